// Node queues and their disciplines.
#pragma once

#include <climits>

#include "ev_hash.h"
#include "exception.h"
#include "microtask.h"
#include "nodes.h"
#include "queue.h"
#include "records.h"
#include "stats.h"
#include "trace.h"

int nq_fcfs(nq *q, int op, t_trans *tr, t_trans **next);
int nq_fcfs_overhead(nq *q, int op, t_trans *tr, t_trans **next);
int nq_priority(nq *q, int op, t_trans *tr, t_trans **next);
int nq_lcfspr(nq *q, int op, t_trans *tr, t_trans **next);
int nq_polling(nq *q, int op, t_trans *tr, t_trans **next);
int nq_ps(nq *q, int op, t_trans *tr, t_trans **next);
int nq_rr(nq *q, int op, t_trans *tr, t_trans **next);

int nq_set(nq *q, int op, t_trans *tr, int ivalue, double value);
void nq_set_priority(t_trans *tr, double value, int op);  // st_trans_nq_priority
void nq_reeval(nq *q, int n);
void nq_poll_reeval(nq *q, int n);  // set servers at a polling node

// Inspection of a node's queue (read-only) and consistency checks.
t_trans *nq_q_navigate(ni *node, t_trans *tr);  // the member after tr in service order
t_trans *q_navigate(ni *node, t_trans *tr);     // the same, checked and warned
int nq_q_counts(ni *node, int *population, int *queued, int *in_service, int *extra);
int nq_q_search(int n, ni *node, void (*fn)(t_trans *));
bool nq_synchronizing(t_trans *tr, nq *q);
bool is_synchronizing(t_trans *tr);
double nq_find_util(t_trans *tr, ni *node);
int nq_svc_count();
int nq_q_check();  // the number of findings, each also a warning
int ps_qresp_test(double response);

// checks shared by every discipline's initialisation, then an empty queue;
// returns 0 when the node and queue are fit to run
int nq_init_common(nq *q);
// the same for processor sharing and round robin, whose visits run whole
// inside the arrival: refused at allocate and block nodes
int nq_init_whole_visit(nq *q, const char *discipline);
// the message of an operation a discipline does not accept (fatal)
int nq_unexpected(t_trans *tr);

// steps of the priority family
void nq_position(nq *q, t_trans *tr, t_trans *after);
void nq_reposition(nq *q, t_trans *tr);
t_trans *nq_nx_to_svc(nq *q);
void nq_preempt(nq *q, t_trans *tr);
void nq_do_overhead(t_trans *tr);
void nq_eval_ovhd(t_trans *tr);
void nq_ohsvc_eval(t_trans *tr, ni *node);
void nq_add_synch(nq *q, t_trans *tr, int departure, t_trans *departed);
void nq_find_synch(nq *q);
void nq_preempt_synch(nq *q, t_trans *tr);
void nq_prio_add_to_q(t_trans *tr, ni *node, nq *q, t_trans **next, int readd);
void nq_prio_remove_from_q(t_trans *tr, nq *q, t_trans **next, int readd);

// Small steps every discipline unit (nq_mgmt, nq_ps, nq_rr) shares: walks of
// the member list, the arguments of a visit, posting, the queue statistics
// and the discipline trace hooks.
namespace nq_mgmt {

const size_t QOFF = TR_OFF(l_queue);
// below every ordinary event of an instant: overhead and same-instant waits
const int32_t EPRI_SYNCH = INT32_MIN + 1;

inline ni *q_node(nq *q) { return reinterpret_cast<ni *>(q->h.owner); }
inline t_trans *q_nx(t_trans *t) { return qd_nx(QOFF, t); }
inline t_trans *q_pv(t_trans *t) { return qd_pv(QOFF, t); }
inline t_trans *q_first(nq *q) { return qd_first<t_trans>(&q->members); }
inline bool has(t_trans *t, uint32_t bits) { return (t->status & bits) != 0; }

// an argument of this visit, or the queue's default
inline double q_arg(nq *q, int i) {
    t_trans *cur = g_p_tr;
    return (cur->arg_flags & (1 << i)) ? cur->args[i] : q->nq_defaults[i];
}

inline bool event_due_now() { return ev_current(INT_MIN) != nullptr; }

inline void unpost(t_trans *t) {
    if (t->status & TR_POSTED) ev_remove(t);
}

// post after w units of work at power p
inline void post_work(t_trans *t, double w, double p) { tr_post(t, p == 1.0 ? w : w / p); }

// queue statistics
inline void qpop(ni *n, double v, t_trans *t) { st_increment(n->st.st_qpopulation, v, t); }
inline void util(ni *n, double v, t_trans *t) { st_increment(n->st.st_utilization, v, t); }
inline void wait_begin(ni *n, t_trans *t) {
    if (n->st.st_qresponse) t->tm_wait_start = g_tm_current;
}
inline void wait_end(ni *n, t_trans *t) {
    if (n->st.st_qresponse) t->tm_waited += g_tm_current - t->tm_wait_start;
}
inline void visit_begin(ni *n, t_trans *t) {
    if (n->st.st_qresponse) {
        t->tm_waited = 0.0;
        t->tm_wait_start = g_tm_current;
    }
}
inline void visit_end(ni *n, t_trans *t) { st_sample(n->st.st_qresponse, t->tm_waited, t); }
// a server passes from one transaction to another
inline void util_pass(ni *n, t_trans *from, t_trans *to) {
    if (n->st.st_utilization && from->ts_category != to->ts_category)
        st_change_cat(n->st.st_utilization, 1.0, reinterpret_cast<hd *>(from->ts_category),
                      reinterpret_cast<hd *>(to->ts_category), to, 0);
}

inline void tr_in_q(t_trans *t) {
    if (g_trace_on) trace_in_q(t);
}
inline void tr_in_service(t_trans *t) {
    if (g_trace_on) trace_in_service(t);
}
inline void tr_q_remove(t_trans *t) {
    if (g_trace_on) trace_q_remove(t);
}

inline int queued_twice(int level) {
    tr_exception(level, "Attempted to queue same transaction twice.");
    return 1;
}


// Classes of the sharing disciplines (processor sharing, round robin): a class
// is a maximal run of holders of equal priority.
// the first member of t's class; *n counts the members from it to t
inline t_trans *cls_back(t_trans *t, int *n) {
    *n = 1;
    for (t_trans *p = q_pv(t); p && has(p, TR_HAS_SERVER) && p->nq_priority == t->nq_priority;
         p = q_pv(p)) {
        t = p;
        ++*n;
    }
    return t;
}
// the last member of t's class; *n counts the members from t to it
inline t_trans *cls_fwd(t_trans *t, int *n) {
    *n = 1;
    for (t_trans *x = q_nx(t); x && has(x, TR_HAS_SERVER) && x->nq_priority == t->nq_priority;
         x = q_nx(x)) {
        t = x;
        ++*n;
    }
    return t;
}
inline t_trans *cls_first(t_trans *t) {
    int n;
    return cls_back(t, &n);
}
inline t_trans *cls_last(t_trans *t) {
    int n;
    return cls_fwd(t, &n);
}
// a member that received its server now joins the same-instant group; the
// candidate for displacement is the one of lowest priority, the latest of equals
inline void cls_add_synch(nq *q, t_trans *tr) {
    tr->tm_arrival = g_tm_current;
    if (q->p_synch && q->tm_synch == g_tm_current) {
        q->n_synch++;
        if (!(q->p_synch->nq_priority < tr->nq_priority)) q->p_synch = tr;
    } else {
        q->n_synch = 1;
        q->p_synch = tr;
        q->tm_synch = g_tm_current;
    }
}
// a member taking a server at once goes in by priority among the holders:
// after the last holder when none is below it (where the walk from the head
// would end too)
inline void cls_position(nq *q, t_trans *tr) {
    t_trans *last = q->p_last_in_svc;
    nq_position(q, tr, last && !(last->nq_priority < tr->nq_priority) ? last : nullptr);
}
// tr waits after `after`
inline void cls_wait(nq *q, t_trans *tr, t_trans *after) {
    nq_position(q, tr, after);
    qpop(q_node(q), 1.0, tr);
    tr_in_q(tr);
}
// the first holder that received its server now, walking from t towards the
// head, among members of priority below pri
inline t_trans *cls_received_now(t_trans *t, double pri) {
    for (; t; t = q_pv(t))
        if (has(t, TR_HAS_SERVER) && t->tm_arrival == g_tm_current && t->nq_priority < pri) return t;
    return nullptr;
}
// a processor-sharing member's part of the node's utilization: 1 with a server
// of its own, m/n in a class of n sharing m servers
inline double ps_contribution(t_trans *t, double power) {
    if (!has(t, TR_HAS_SERVER)) return 0.0;
    if (has(t, TR_DEDICATED)) return 1.0;
    if (t->share == 0.0) return 0.0;
    return 1.0 / ((power == 0.0 ? 1.0 : power) * t->share);
}

}  // namespace nq_mgmt

// the language's discipline names with their functions and flags
struct nq_discipline {
    const char *name;
    const char *print_name;
    nq_fn fn;
    uint16_t flags;
};
extern const nq_discipline a_nq_disciplines[30];
const nq_discipline *nq_find_discipline(const char *name);

// The plain first-come-first-served queue handled by its callers without a
// discipline call (NQ_FAST_FCFS, tracing off): no statistics, no traces.
inline void nq_fast_arrive(nq *q, t_trans *tr) {
    tr->status &= ~(TR_SVC_RUNNING | TR_HAS_SERVER | TR_SVC_EVALUATED | TR_SVC_DONE | TR_SERVED);
    tr->nq_priority = 0.0;
    tr->status |= TR_HAS_SERVER | TR_QUEUED | TR_SERVED;
    qd_intail(TR_OFF(l_queue), &q->members, tr);
    ni *node = reinterpret_cast<ni *>(q->h.owner);
    if (++q->n_members > node->servers) {
        tr->status &= ~(TR_HAS_SERVER | TR_SERVED);
        tr_switch(0);  // the departing predecessor posts our completion
    } else {
        q->p_last_in_svc = tr;
    }
}
// returns the member that now holds the freed server, or null
inline t_trans *nq_fast_depart(nq *q, t_trans *tr) {
    const size_t off = TR_OFF(l_queue);
    tr->status &= ~TR_QUEUED;
    t_trans *next = nullptr;
    if (--q->n_members == 0) {
        q->members.first = q->members.last = nullptr;
        q->p_last_in_svc = nullptr;
        tr->l_queue.next = tr->l_queue.prev = nullptr;
        return nullptr;
    }
    if (tr->status & TR_HAS_SERVER) {
        t_trans *last = q->p_last_in_svc;
        next = last ? qd_nx(off, last) : qd_first<t_trans>(&q->members);
        if (next) {
            q->p_last_in_svc = next;
            next->status |= TR_HAS_SERVER | TR_SERVED;
        } else if (tr == last) {
            q->p_last_in_svc = qd_pv(off, tr);
        }
    }
    qd_remove(off, &q->members, tr);
    return next;
}
