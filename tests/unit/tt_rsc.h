// Test helpers for resources: transactions as plain records that the root
// acts for through g_p_tr, the resource events the trace seam kept, code run
// as in an interactive run (where an error returns), and statistics taken
// off their module's list again.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ev_hash.h"
#include "microtask.h"
#include "r_addr_mgmt.h"
#include "r_all_mgmt.h"
#include "r_tkn_mgmt.h"
#include "stats.h"
#include "trace.h"
#include "seam_probe.h"
#include "vez_ir.h"

namespace tt_rsc {

// Runs f as in an interactive run, where an error returns to the caller;
// gives what f wrote on the standard error stream.
inline std::string interactively(const std::function<void()> &f) {
    g_ir_seam.interactive = 1;
    testing::internal::CaptureStderr();
    f();
    std::string err = testing::internal::GetCapturedStderr();
    g_ir_seam.interactive = 0;
    return err;
}

// The resource events announced since the last call: hook letter, kind,
// quantity (when asked) and address, e.g. "r32:4@13 q21:5@20".
inline std::string events(bool with_quantity = true) {
    std::string s;
    for (int i = 0; i < g_trace_ri_seam_n && i < 64; i++) {
        const trace_ri_seam_call &c = g_trace_ri_seam[i];
        s += (s.empty() ? "" : " ") + std::string(1, c.hook) + std::to_string(c.kind) + ":";
        if (with_quantity) s += std::to_string(c.quantity) + "@";
        s += std::to_string(c.address);
    }
    g_trace_ri_seam_n = 0;
    return s;
}

// A statistic and its items leave their module's list.
inline void drop_stat(si *s) {
    md *m = si_module(s);
    for (bool base = true; s && (base || (s->flags & SI_ITEM)); base = false) {
        si *next = s->next;
        (s->prev ? s->prev->next : m->si_first) = s->next;
        (s->next ? s->next->prev : m->si_last) = s->prev;
        m->n_si--;
        s = next;
    }
}

// a node of power 1.0 for transactions in service
inline ni g_served_node = {{K_SERVICE_NODE, 0, "n", nullptr, nullptr, nullptr}, nullptr, {}, nullptr, 1, 1.0};

// Transactions as plain records; resources the test initialises in res[],
// whose records all go back to the pool at the end; resource events on.
class Fixture : public ::testing::Test {
  protected:
    t_trans *saved = nullptr;
    long buffers0 = 0;
    t_trans *made[32] = {};
    int n_made = 0;
    ri res[3] = {};

    void SetUp() override {
        saved = g_p_tr;
        buffers0 = g_n_rq_buffers;
        g_op = RSC_INIT;
        consume.f_method(&consume, 0, nullptr, nullptr, -1, nullptr);
        g_trace_on = TRACE_ON;
        g_trace_ri_seam_n = 0;
    }
    void TearDown() override {
        for (int i = 0; i < n_made; i++) {
            ev_remove(made[i]);
            g_p_tr = made[i];
            r_sink(made[i], nullptr);
        }
        for (ri &r : res) {
            r.st = {};
            r_forget_records(&r);
        }
        g_trace_on = 0;
        g_p_tr = saved;
        ev_reset_time(0.0);
        EXPECT_EQ(g_n_rq_buffers, buffers0) << "records left in use";
        for (int i = 0; i < n_made; i++) {
            free(made[i]->stk_base);
            free(made[i]);
        }
    }
    t_trans *trans(bool served = true, ci *category = nullptr) {
        EXPECT_LT(n_made, 32);
        t_trans *t = static_cast<t_trans *>(calloc(1, sizeof(t_trans)));
        t->h.kind = K_TR;
        t->h.name = "";
        t->id = 200 + n_made;
        t->ts_category = category;
        if (served) {
            t->status |= TR_SERVED;
            t->env.p_ni = &g_served_node;
        }
        made[n_made++] = t;
        return t;
    }
    // resource i afresh, of method m, initialised with quantity q
    ri *resource(int i, const char *name, ri_method m, intptr_t q) {
        ri *r = &res[i];
        r_forget_records(r);
        *r = ri{};
        r->h = {K_RI, 0, name, nullptr, nullptr, nullptr};
        r->f_method = m;
        g_op = RSC_INIT;
        EXPECT_EQ(m(r, q, nullptr, nullptr, -1, nullptr), 1);
        return r;
    }
    // t sinks (quietly) and its record is left as destruction leaves it
    void end(t_trans *t) {
        testing::internal::CaptureStderr();
        g_p_tr = t;
        r_sink(t, nullptr);
        testing::internal::GetCapturedStderr();
        t->h.kind = K_DESTROYED;
        t->status = TR_DESTROYED;
    }
    // one call of a resource method as transaction t
    int call(t_trans *t, int op, ri *r, intptr_t q, intptr_t a = -1, hd *own = nullptr,
             intptr_t *out = nullptr, intptr_t *out_addr = nullptr) {
        g_p_tr = t;
        g_op = op;
        return r->f_method(r, q, out, own, a, out_addr);
    }
};

}  // namespace tt_rsc
