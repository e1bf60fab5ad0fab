// Run control of the simulation monitor (reset, clear, go, simulate, stop),
// its timed callbacks (root hooks), and the linking and per-reset
// initialisation of the model's modules.
#include "init.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "diz_dict.h"
#include "ev_hash.h"
#include "exception.h"
#include "glue.h"
#include "microtask.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "r_data_mgmt.h"
#include "report.h"
#include "stats.h"
#include "trace.h"
#include "vez_ir.h"
#include "vez_pa.h"
#include "wp_mgmt.h"

int32_t g_n_reset = 0;
int32_t g_batch = 0;
int32_t g_batch_relative = 0;
double g_tm_end = 1000.0;
double g_tm_tbreak = -1.0;
double g_tm_start = 0.0;
int g_stop = 0;
int g_executing = 0;
int g_resetting = 0;

md *g_p_md_main = nullptr;
qd_head g_md_qh = {nullptr, nullptr};

qd_head g_qh_root_hook_active = {nullptr, nullptr};
qd_head g_qh_root_hook_spent = {nullptr, nullptr};

static const size_t HOOK_OFF = offsetof(root_hook, l);
static const size_t MD_OFF = offsetof(md, next);

#define INIT_ASSERT(c) \
    do {               \
        if (!(c)) cf_assert("init", __LINE__); \
    } while (0)

// A notice made of a fixed lead and outside text: the whole text is cut to
// 1022 characters and ends with a newline.
static void notice_with_text(const char *lead, const char *sep, const char *text) {
    char b[1024];
    snprintf(b, sizeof b - 1, "%s%s%s", lead, text ? sep : "", text ? text : "");
    size_t n = strlen(b);
    b[n] = '\n';
    b[n + 1] = '\0';
    tb_bld_message(b);
}

static void notice_time(const char *fmt, double t) {
    char b[256];
    snprintf(b, sizeof b, fmt, t);
    tb_bld_message(b);
}

// ---- reset, clear, simulate, go, stop -----------------------------------------

// every held and then every pending request of a transaction goes back to
// the pool
static void release_requests(t_trans *t) {
    qd_head *lists[2] = {&t->held_rq, &t->pending_rq};
    for (qd_head *h : lists) {
        rq *next;
        for (rq *r = static_cast<rq *>(h->first); r; r = next) {
            next = static_cast<rq *>(r->l_holder.next);
            r_rq_release(r);
        }
    }
}

// the previous run is taken down: transactions, leaks, counters, hooks
static void reset_previous_run() {
    ev_teardown();
    while (t_trans *t = static_cast<t_trans *>(g_qh_tr.first)) {
        release_requests(t);
        tr_destroy(t, nullptr);
        INIT_ASSERT(g_qh_tr.first != t);
    }
    if (g_n_tr_created != g_n_tr_destroyed)
        tr_exception(TE_WARNING, "transaction buffers lost during model run");
    if (g_n_tr_free != g_n_tr_allocated)
        tr_exception(TE_WARNING, "transactions lost during model run");
    r_reset_check();

    g_n_rq_buffers = 0;
    g_n_ui_buffers = 0;
    g_n_tr_alive = g_n_tr_created = g_n_tr_destroyed = 0;
    g_wait_qh = qd_head{nullptr, nullptr};
    g_block_qh = qd_head{nullptr, nullptr};
    g_join_qh = qd_head{nullptr, nullptr};
    g_qh_tr = qd_head{nullptr, nullptr};
    g_tm_current = 0.0;
    tr_reset_ids();

    tr_reset_root_hook();
    tr_at_reset_init();
    br_at_reset_init();
}

void reset(const char *message) noexcept {
    // the interpreter may act for another transaction while the root runs:
    // both must be the root
    if (g_p_tr != g_p_tr_root || a_trans != g_p_tr_root) {
        tr_exception(TE_ERROR, "only the simulation monitor can reset a model");
        return;
    }
    if (ir_state != 0 && g_n_reset > 0) ir_shell(-2);

    g_resetting = 1;
    pa_bind(nullptr);
    g_n_reset++;
    g_batch_relative = 0;
    g_data_rsc_seqno = 0;

    char lead[32];
    snprintf(lead, sizeof lead, "\nReset %d", (int)g_n_reset);
    notice_with_text(lead, " for ", message && *message ? message : nullptr);

    if (g_n_reset > 1) reset_previous_run();

    g_p_select = a_trans = g_p_tr = g_p_tr_root;
    b_trans = nullptr;
    wp_init();
    ev_init();
    in_clear_stats(0);

    g_executing = 1;
    if (g_p_md_main && g_md_qh.first) md_init(static_cast<md *>(g_md_qh.first));
    g_executing = 0;

    si_reset_cleanup();
    rp_out_user_params();
    report_parameters();

    g_resetting = 0;
    if (ir_state != 0 && g_xdr_open) ir_shell(-1);
}

void clear(si *stat) noexcept {
    if (!stat)
        in_clear_stats(1);
    else if (si_legal(stat))
        si_clear(stat, 1);
    else
        tr_exception(TE_ERROR, "invalid statistic passed to clear");
}

void simulate(double *end, double *interv, int advance) noexcept {
    if (g_n_reset == 0 && g_batch == 0) reset(nullptr);
    double e = *end == DBL_MAX ? *end : g_tm_current + *end;
    go(&e, interv, advance);
}

// the next time the root must wake on its own: the first hook or the time a
// command file waits for, whichever is earlier; negative when neither
static double wake_time() {
    double h = tr_root_hook_time(), b = g_tm_tbreak;
    if (h < 0.0) return b < 0.0 ? -1.0 : b;
    if (b < 0.0) return h;
    return h < b ? h : b;
}

// go calls running inside a go (from a root hook or a command file at its
// time): each runs to its own end, and the outer one then goes on to its
// own end as if the inner had not touched it
static int s_go_depth = 0;

void go(double *end, double *interv, int advance) noexcept {
    t_trans *root = g_p_tr_root;
    INIT_ASSERT(g_p_tr == root);
    if (g_n_reset == 0 && g_batch == 0) reset(nullptr);
    double outer_end = g_tm_end;
    bool nested = s_go_depth > 0;

    // a NaN or infinite end would never be reached
    double e = *end;
    if (!std::isfinite(e) || e < g_tm_current) {
        tr_exception(TE_FATAL, "INVALID end_time in go()");
        return;
    }
    g_tm_end = e;
    s_go_depth++;

    double iv = *interv;
    if (!(iv > 0.0)) {
        if (iv != 0.0)
            tr_exception(TE_WARNING, "INVALID notice interval in go(). No notices will be given.");
        iv = DBL_MAX;
    }

    for (;;) {
        double pe = (iv == DBL_MAX || !(g_tm_current + iv < g_tm_end)) ? g_tm_end
                                                                       : g_tm_current + iv;
        char b[256];
        if (g_tm_end < DBL_MAX)
            snprintf(b, sizeof b, "Model execution time is %g. Stop time scheduled is %g\n",
                     g_tm_current, g_tm_end);
        else
            snprintf(b, sizeof b, "Model execution time is %g.\n", g_tm_current);
        tb_bld_message(b);

        for (;;) {
            double w = wake_time();
            if (g_stop) break;
            bool at_period_end = false;
            if (w >= 0.0 && w <= pe) {
                root->epriority = 0;
                tr_post(root, w > g_tm_current ? w - g_tm_current : 0.0);
            } else {
                root->epriority = INT_MIN;
                if (pe == DBL_MAX) {
                    root->ev_time = DBL_MAX;
                } else {
                    tr_post(root, pe - g_tm_current);
                    at_period_end = true;
                }
            }
            g_executing = 1;
            tr_switch(0);
            g_executing = 0;
            if (g_stop) break;
            if (root->epriority == INT_MIN) {
                // woken at the period end: the clock is exactly there, not
                // off by the rounding of now + (end - now)
                if (at_period_end && g_tm_current == root->ev_time && g_tm_current != pe)
                    ev_reset_time(pe);
                break;
            }
            w = wake_time();
            INIT_ASSERT(w >= 0.0);
            if (w > g_tm_current) ev_reset_time(w);  // never backwards
            tr_do_root_hook();
            if (g_tm_tbreak >= 0.0 && w >= g_tm_tbreak) ir_shell(-5);
            // a go run by them may have taken the clock past this period
            if (g_tm_current >= pe) break;
        }
        if (g_stop) break;
        INIT_ASSERT(pe <= g_tm_end);
        if (g_tm_current < pe && g_tm_tbreak > pe) ev_reset_time(pe);
        if (g_tm_current >= g_tm_end) break;
        if (!ev_next() && !(g_tm_tbreak >= g_tm_current)) break;
    }

    if (g_stop) {
        notice_time("Model execution time is %g.  Go statement stopped. \n", g_tm_current);
        g_stop = 0;
    } else if (!ev_next() && g_tm_current < g_tm_end) {
        notice_time("Model execution time is %g.  Event list is empty\n", g_tm_current);
        if (advance) ev_reset_time(g_tm_end);
    } else {
        notice_time("Model execution time is %g.  Go statement completed\n", g_tm_current);
    }
    s_go_depth--;
    if (nested) g_tm_end = outer_end;
}

void stop(const char *message) noexcept {
    g_stop = 1;
    g_tm_end = g_tm_current;
    if (message && *message) notice_with_text("Stop message: ", "", message);
    t_trans *root = g_p_tr_root;
    if (g_p_tr == root) return;

    // the root runs next, at once, and its go returns; the caller goes on
    // in the next go at the same time
    int executing = ir_is_executing();
    if (!executing) tr_post(g_p_tr, 0.0);
    ev_remove(root);
    root->epriority = INT_MAX;
    tr_post(root, 0.0);
    if (!executing) tr_switch(0);
}

// ---- root hooks ------------------------------------------------------------------

// after the last hook due no later than h (at the head when all are later)
static void insert_by_due(qd_head *head, root_hook *h) {
    root_hook *p = static_cast<root_hook *>(head->last);
    while (p && p->due > h->due) p = static_cast<root_hook *>(p->l.prev);
    qd_inafter(HOOK_OFF, head, p, h);
}

void tr_insert_root_hook(root_hook *h) noexcept { insert_by_due(&g_qh_root_hook_active, h); }

root_hook *tr_post_root_hook(double delay, root_hook_fn fn, void *arg, int mode) noexcept {
    // an infinite delay never comes; a periodic hook of period 0 would run
    // for ever at one time
    if (!(delay >= 0.0) || !std::isfinite(delay) || (mode == -1 && delay == 0.0)) {
        tr_exception(TE_ERROR, "invalid delay time");
        return nullptr;
    }
    if (g_legal_level >= 2) {
        if (fn && !p_legal_level(reinterpret_cast<const void *>(fn), 1)) return nullptr;
        if (arg && !p_legal_level(arg, 1)) return nullptr;
    }
    root_hook *h = static_cast<root_hook *>(calloc(1, sizeof(root_hook)));
    if (!h) {
        tr_exception(TE_FATAL, "cannot add root hook - out of memory");
        return nullptr;
    }
    h->mode = mode;
    h->fn = fn;
    h->arg = arg;
    h->interval = delay;
    h->due = g_tm_current + delay;
    tr_insert_root_hook(h);

    // a hook posted by the model must wake the root in time
    t_trans *root = g_p_tr_root;
    if (g_p_tr != root && !(root->ev_time < h->due)) {
        ev_remove(root);
        root->epriority = 0;
        tr_post(root, delay);
    }
    return h;
}

void tr_do_root_hook() noexcept {
    root_hook *h;
    while ((h = static_cast<root_hook *>(g_qh_root_hook_active.first)) && h->due <= g_tm_current) {
        qd_remove(HOOK_OFF, &g_qh_root_hook_active, h);
        if (h->fn) h->fn(h->arg, &g_qh_root_hook_active);
        switch (h->mode) {
        case 0:
            qd_intail(HOOK_OFF, &g_qh_root_hook_spent, h);
            break;
        case -1:
            h->due = g_tm_current + h->interval;
            tr_insert_root_hook(h);
            break;
        default:  // one-shot, or a mode no list keeps
            free(h);
            break;
        }
    }
}

static bool hook_matches(root_hook *h, root_hook_fn fn, void *arg, root_hook *which) {
    return (!fn || h->fn == fn) && (!arg || h->arg == arg) && (!which || h == which);
}

int tr_remove_root_hook(root_hook_fn fn, void *arg, root_hook *hook) noexcept {
    qd_head *lists[2] = {&g_qh_root_hook_spent, &g_qh_root_hook_active};
    for (qd_head *head : lists)
        for (root_hook *h = static_cast<root_hook *>(head->first); h;
             h = static_cast<root_hook *>(h->l.next))
            if (hook_matches(h, fn, arg, hook)) {
                qd_remove(HOOK_OFF, head, h);
                free(h);
                return 1;
            }
    return 0;
}

void tr_reset_root_hook() noexcept {
    while (root_hook *h = static_cast<root_hook *>(qd_rmhead(HOOK_OFF, &g_qh_root_hook_active))) {
        if (h->mode == 0) {
            insert_by_due(&g_qh_root_hook_spent, h);
        } else if (h->mode == -1) {
            h->due = h->interval;
            insert_by_due(&g_qh_root_hook_spent, h);
        } else {
            free(h);
        }
    }
    g_qh_root_hook_active = g_qh_root_hook_spent;
    g_qh_root_hook_spent = qd_head{nullptr, nullptr};
}

double tr_root_hook_time() {
    root_hook *h = static_cast<root_hook *>(g_qh_root_hook_active.first);
    return h ? h->due : -1.0;
}

// ---- linking --------------------------------------------------------------------

void si_link(md *m) {
    if (m->n_si == 0) {
        m->si_first = m->si_last = nullptr;
        return;
    }
    si *a = m->si_first;  // the a_si table until now
    for (int32_t i = 0; i < m->n_si; i++) {
        a[i].prev = i > 0 ? &a[i - 1] : nullptr;
        a[i].next = i + 1 < m->n_si ? &a[i + 1] : nullptr;
    }
    m->si_last = &a[m->n_si - 1];
}

static void si_unlink(md *m, si *s) {
    if (s->prev)
        s->prev->next = s->next;
    else if (m->si_first == s)
        m->si_first = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else if (m->si_last == s)
        m->si_last = s->prev;
    s->next = s->prev = nullptr;
}

static void si_push_head(md *m, si *s) {
    s->prev = nullptr;
    s->next = m->si_first;
    if (m->si_first)
        m->si_first->prev = s;
    else
        m->si_last = s;
    m->si_first = s;
}

// the model-level statistics of a user module belong to veruve
static void move_model_stats(md *m) {
    static const struct {
        int slot;
        const char *warning;
    } slots[] = {
        {ST_RESPONSE, "redeclaration of model response statistic"},
        {ST_POPULATION, "redeclaration of model population statistic"},
        {ST_INTERARRIVAL, "redeclaration of model interarrival statistic"},
        {ST_QRESPONSE, "redeclaration of model lifetime statistic"},
        {ST_UTILIZATION, "redeclaration of model utilization statistic"},
    };
    for (const auto &sl : slots) {
        si *s = m->st[sl.slot];
        if (!s) continue;
        m->n_si--;
        m->st[sl.slot] = nullptr;
        si_unlink(m, s);
        if (!md_veruve.st[sl.slot]) {
            md_veruve.n_si++;
            md_veruve.st[sl.slot] = s;
            s->h.owner = &md_veruve.h;
            si_push_head(&md_veruve, s);
            si_sa_extend(s, s->p_sa, 0);
        } else {
            tr_exception(TE_WARNING, sl.warning);
        }
    }
}

void md_link(md *m) noexcept {
    if (m->n_md < 0) return;
    if (m != &md_veruve && md_veruve.n_md >= 0) md_link(&md_veruve);

    if ((m->h.flags & HD_LIBRARY) && m != &md_veruve)
        qs_inafter(MD_OFF, &g_md_qh, &md_veruve, m);
    else
        qs_intail(MD_OFF, &g_md_qh, m);

    si_link(m);
    if (m != &md_veruve) move_model_stats(m);
    si_cat_extend(m);

    int32_t n = m->n_md;
    if (n == 0) {
        m->n_md = -1;
        m->ap_md = nullptr;
        return;
    }
    m->n_md = -n;  // linked from here on, so cycles end
    for (int32_t i = 0; i < n; i++) {
        md *d = m->ap_md ? m->ap_md[i] : nullptr;
        if (!d || d->h.kind != K_MD) {
            tr_exceptionf(TE_FATAL, "md_link bad id %lx in module %s pp_md link %lx",
                          d ? (unsigned long)(uint16_t)d->h.kind : 0UL,
                          m->h.name ? m->h.name : "", (unsigned long)(uintptr_t)d);
            return;
        }
        md_link(d);
    }
}

// ---- initialisation -----------------------------------------------------------

void nq_init(md *m) noexcept {
    for (int32_t i = 0; i < m->n_nq; i++) {
        nq *q = &m->a_nq[i];
        if (q->f_discipline) q->f_discipline(q, NQ_INIT, nullptr, nullptr);
    }
}

void md_init(md *m) noexcept {
    for (; m; m = m->next) {
        if (m->last_reset >= g_n_reset) {
            tr_exception(TE_FATAL, "run time error in md_init");
            return;
        }
        m->last_reset++;
        INIT_ASSERT(m->last_reset == g_n_reset);
        if (m->f_init) m->f_init(m);
        nq_init(m);
    }
}

void si_init(md *m, int keep) {
    int32_t n = 0;
    for (si *s = m->si_first; s; s = s->next, n++) {
        si_clear(s, keep);
        for (int32_t j = 0; j < s->n_cells; j++) s->cells[j].value = 0.0;
    }
    if (n != m->n_si) tr_exception(TE_WARNING, "Bad statistic instance count");
}

void sb_init(md *m) {
    for (int32_t i = 0; i < m->n_sb; i++) m->a_sb[i].value = 0.0;
}

void in_clear_stats(int keep) noexcept {
    g_batch++;
    g_batch_relative++;
    g_tm_start = g_tm_current;
    for (md *m = static_cast<md *>(g_md_qh.first); m; m = m->next) si_init(m, keep);
}

void si_reset_cleanup() noexcept {
    for (md *m = static_cast<md *>(g_md_qh.first); m; m = m->next)
        for (si *s = m->si_first; s; s = s->next) {
            int k = s->h.kind;
            if (k == K_QUANTITY && s->h.owner && is_node_kind(s->h.owner->kind))
                si_collect(s, reinterpret_cast<ni *>(s->h.owner)->servers, 0, g_p_tr);
            if (k == K_QUANTITY || k == K_CONTINUOUS) s->max = s->min = s->old_val;
        }
}
