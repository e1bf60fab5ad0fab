// The kernel's own demonstration: a few transactions created by copying the
// creator's stack, switched through the calendar in time order, and
// destroyed, with the kernel's counters at the end.
#include <cstdio>

#include "ev_hash.h"
#include "microtask.h"

// Each call of demo_body links a frame record into the running transaction and splits off a copy,
// which steps through worker and destroys itself while the creator unlinks the record and returns
// to main. main then switches away for as long as ev_next reports an event, so the workers' lines
// interleave by clock time. The root transaction and the calendar must be set up before the first
// split.
static md demo_module = {{K_MD, 0, "demo", nullptr, nullptr, nullptr}};
static fh demo_fh = {{K_FH, 0, "demo_body", &demo_module.h, nullptr, nullptr}, nullptr, 8, 0};
static mi demo_sub = {{K_MI, 0, "demo_sub", &demo_module.h, nullptr, nullptr}};

static void worker(int n, double step) {
    for (int i = 0; i < 3; i++) {
        tr_post(g_p_tr, step);
        tr_switch(0);
        printf("  t=%5.2f  transaction %lu (worker %d) step %d\n", g_tm_current,
               (unsigned long)g_p_tr->id, n, i + 1);
    }
}

__attribute__((noinline)) static void demo_body(int n, double step) {
    fr f = {};
    f.object = &demo_sub.h;
    f.p_fh = &demo_fh;
    f.cfa = __builtin_dwarf_cfa();
    f.prev = g_p_tr->p_fr;
    g_p_tr->p_fr = &f;
    t_trans *t = tr_split(CR_POPULATE, nullptr, 0, nullptr, 0, 0, K_MI);
    // Creator and copy both continue from tr_split; only the copy finds itself in t.
    if (t == g_p_tr) {
        worker(n, step);
        tr_destroy(nullptr, nullptr);
    }
    // f lives in this stack frame, so it must be unlinked before the return.
    g_p_tr->p_fr = f.prev;
}

int main() {
    fr f = {};
    f.p_fh = &fh_main;
    f.cfa = __builtin_dwarf_cfa();
    tr_ini_root(&f, &fh_main);
    g_p_tr_root->p_fr = &f;
    ev_init();
    printf("kernel demonstration: three workers stepping 1.0, 1.5 and 2.5 time units\n");
    demo_body(1, 1.0);
    demo_body(2, 1.5);
    demo_body(3, 2.5);
    while (ev_next()) tr_switch(0);
    printf("clock %g; created %ld, destroyed %ld, records %ld (%ld kept for reuse)\n",
           g_tm_current, g_n_tr_created, g_n_tr_destroyed, g_n_tr_allocated, g_n_tr_free);
    return 0;
}
