// Unit-test main: builds the root transaction and the calendar first, so
// that every test runs inside a transaction system, as the root.
#include <gtest/gtest.h>

#include <climits>

#include "ev_hash.h"
#include "microtask.h"
#include "queue.h"
#include "tt.h"

md tt_module = {{K_MD, 0, "tt", nullptr, nullptr, nullptr}};
fh tt_fh_body = {{K_FH, 0, "body", &tt_module.h, nullptr, nullptr}, nullptr, 8, 0};
mi tt_submodel = {{K_MI, 0, "sub", &tt_module.h, nullptr, nullptr}};

// Control comes back from tr_split twice: in the new transaction g_p_tr equals the returned t, so
// it runs fn and destroys itself, while the creator pops the frame and returns t.
t_trans *tt_spawn(void (*fn)(void *), void *arg, int op, long extra, int copy_unshared) {
    fr f = {};
    f.object = &tt_submodel.h;
    f.p_fh = &tt_fh_body;
    f.cfa = __builtin_dwarf_cfa();
    f.prev = g_p_tr->p_fr;
    g_p_tr->p_fr = &f;
    t_trans *t = tr_split(op, nullptr, 0, nullptr, extra, copy_unshared, K_MI);
    if (t == g_p_tr) {  // the new transaction
        fn(arg);
        tr_destroy(nullptr, nullptr);
    }
    g_p_tr->p_fr = f.prev;
    return t;
}

void tt_run_calendar() {
    while (ev_next()) tr_switch(0);
}

// The root posts itself at time t with the lowest priority value and switches away. It is taken
// off the calendar afterwards, and a clock still short of t is moved up to it.
void tt_run_until(double t) {
    t_trans *root = g_p_tr_root;
    root->epriority = INT_MIN;
    tr_post(root, t - g_tm_current);
    tr_switch(0);
    ev_remove(root);
    root->epriority = 0;
    if (g_tm_current < t) ev_reset_time(t);
}

void tt_clear_all() {
    while (t_trans *t = qd_first<t_trans>(&g_qh_tr)) tr_destroy(t, nullptr);
    ev_init();
    g_tm_current = 0.0;
    ev_reset_time(0.0);
    tr_reset_ids();
}

int main(int argc, char **argv) {
    fr f = {};
    f.p_fh = &fh_main;
    f.cfa = __builtin_dwarf_cfa();
    tr_ini_root(&f, &fh_main);
    // Must follow tr_ini_root, since g_p_tr_root is read here. The frame f lives in main, so it
    // stays valid for as long as the tests run.
    f.prev = g_p_tr_root->p_fr;
    g_p_tr_root->p_fr = &f;
    ev_init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
