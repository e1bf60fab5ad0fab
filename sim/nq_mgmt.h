// Node queues and their disciplines.
#pragma once

#include "microtask.h"
#include "queue.h"
#include "records.h"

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
double nq_find_util(t_trans *tr);

// checks shared by every discipline's initialisation, then an empty queue;
// returns 0 when the node and queue are fit to run
int nq_init_common(nq *q);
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
