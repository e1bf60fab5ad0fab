// Service at a node: delays, the service clock of tr_service (arrival, the
// wait for a server, intervals at the node's power, departure and the start
// of the successor), sinking, power settings, progress queries, interrupts.
#include "nodes.h"

#include <climits>
#include <cmath>

#include "config.h"
#include "ev_hash.h"
#include "exception.h"
#include "glue.h"
#include "microtask.h"
#include "misc.h"
#include "nq_mgmt.h"
#include "r_all_mgmt.h"
#include "trace.h"

namespace {

// True when at least one of the given bits is set, not necessarily all of them; the service loop
// relies on this to stop on either done or interrupted.
inline bool has(t_trans *t, uint32_t bits) { return (t->status & bits) != 0; }
// Work w at power p occupies w / p of simulated time, so 6 units at power 2 are posted 3 ahead.
// The callers rule out power 0 first, as the division has no guard.
inline void post_work(t_trans *t, double w, double p) { tr_post(t, p == 1.0 ? w : w / p); }
// Tracing turns the short path off, so a traced run goes through the discipline function for each
// step.
inline bool fast_fcfs(nq *q) { return (q->nq_flags & NQ_FAST_FCFS) && !g_trace_on; }
inline bool in_service_node(t_trans *tr) {
    ni *n = tr->env.p_ni;
    return n && n->h.kind == K_SERVICE_NODE;
}
// Once tr_eval_svc has set the evaluated flag, the elapsed time is already in received; counting
// such an interval again would double it.
inline bool interval_running(t_trans *tr) {
    return (tr->status & (TR_SVC_RUNNING | TR_SVC_EVALUATED)) == TR_SVC_RUNNING;
}

// Converting an out-of-range double to an integer is undefined in C++, hence the limits: 1e12
// gives INT32_MAX, not-a-number gives 0 and 2.9 is cut to 2.
int32_t int_of(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

// Closes the interval since svc_start. received grows by clock time, remaining shrinks by work:
// with 10 left at power 2, 3 time units add 3 to received and leave 4. svc_start is not moved, so
// a caller that lets service go on must reset it.
void tr_eval_svc(t_trans *tr, ni *node) {
    double e = g_tm_current - tr->svc_start;
    if (e != 0.0) {
        tr->received += e;
        tr->remaining -= node->power == 1.0 ? e : e * node->power;
        if (tr->remaining < 0.0) tr->remaining = 0.0;
    }
    tr->status &= ~TR_SVC_RUNNING;
    tr->status |= TR_SVC_EVALUATED;
}

// Posts the wake-up before giving up control. A zero delay returns at once, without posting or
// switching, unless ev_current() holds for the priority.
void tr_delay(double d) noexcept {
    t_trans *tr = g_p_tr;
    tr->tm_delay = d;
    if (d == 0.0 && !ev_current(tr->epriority)) return;
    tr_post(tr, d);
    tr_switch(0);
}

int tr_service(double request) noexcept {
    t_trans *tr = g_p_tr;
    ni *node = tr->env.p_ni;
    nq *q = node ? node->p_nq : nullptr;
    if (!q) {
        tr_exception(TE_FATAL, "service requested at a node without a queue");
        return 0;
    }
    // not a number and an infinite request are as impossible as a negative one
    if (!(request >= 0.0) || !std::isfinite(request)) {
        tr_exception(TE_FATAL, "illegal (negative) service time requested");
        return 0;
    }
    t_trans *next = nullptr;
    if (has(tr, TR_QUEUED)) {
        // already in a queue: the discipline reports it, the visit in
        // progress keeps its state
        q->f_discipline(q, NQ_ARRIVE, tr, &next);
        return 0;
    }
    // request and remaining are in units of work, received in units of time; they agree only at
    // power 1.
    tr->remaining = tr->request = request;
    tr->overhead = tr->overhead_left = 0.0;
    tr->received = 0.0;
    tr->share = 1.0;
    // A done flag left from an earlier visit would end this one before any service.
    tr->status &= ~(TR_SVC_DONE | TR_SVC_EVALUATED | TR_SVC_RUNNING);

    if (fast_fcfs(q))
        nq_fast_arrive(q, tr);
    else
        q->f_discipline(q, NQ_ARRIVE, tr, &next);
    // The discipline may complete the service during the arrival call; the departure step below is
    // then skipped.
    if (has(tr, TR_SVC_DONE)) return 0;

    // Each pass obtains a server if needed, starts an interval, waits, and accounts for what ended
    // the wait. A wake-up without a running interval just goes round again for the remaining work.
    while (!has(tr, TR_SVC_DONE | TR_INTERRUPTED)) {
        if (!has(tr, TR_SERVED) && !fast_fcfs(q)) q->f_discipline(q, NQ_WAIT, tr, nullptr);
        if (!has(tr, TR_SVC_RUNNING | TR_INTERRUPTED)) {
            if (has(tr, TR_SERVED)) {
                tr->svc_start = g_tm_current;
                // At power 0 the member holds its server without a completion event, and the
                // interval is not marked as running.
                if (node->power == 0.0) {
                    tr->status &= ~TR_SVC_EVALUATED;
                } else {
                    post_work(tr, tr->remaining, node->power);
                    tr->status |= TR_SVC_RUNNING;
                    tr->status &= ~TR_SVC_EVALUATED;
                }
            }
            // A transaction still without a server also waits here on the short path. It has
            // posted nothing itself: the departing predecessor posts its completion and marks the
            // interval as running, so on waking it is accounted for directly.
            tr_switch(0);
            tr->epriority = tr->epriority_save;
        }
        if (has(tr, TR_SERVED) && interval_running(tr)) {
            if (has(tr, TR_INTERRUPTED)) {
                // An interrupted interval is credited only for the part that elapsed, and
                // remaining keeps the rest.
                tr_eval_svc(tr, node);
            } else {
                tr->received += g_tm_current - tr->svc_start;
                // Set to zero rather than subtracted, so rounding in the division by power cannot
                // leave a trace of work behind.
                tr->remaining = 0.0;
                tr->status &= ~TR_SVC_RUNNING;
                tr->status |= TR_SVC_DONE;
            }
        }
    }

    // Reached after an interrupt as well as after completion, so the server is passed on in both
    // cases.
    next = nullptr;
    if (fast_fcfs(q))
        next = nq_fast_depart(q, tr);
    else
        q->f_discipline(q, NQ_DEPART, tr, &next);
    // An interrupted successor is not started; its own loop ends when it wakes.
    if (next && !has(next, TR_INTERRUPTED)) {
        next->svc_start = g_tm_current;
        if (node->power != 0.0) {
            next->status &= ~TR_SVC_EVALUATED;
            next->status |= TR_SVC_RUNNING;
            // An event still pending for the successor is taken out first, so that it is never
            // posted twice.
            if (has(next, TR_POSTED)) ev_remove(next);
            post_work(next, next->remaining, node->power);
        }
    }
    return 0;
}

// A null tr means the current transaction. Only the running one is destroyed here; another is
// marked interrupted and given an immediate event at the largest priority value, replacing any
// event it was waiting for.
t_trans *tr_sink(t_trans *tr, t_trans *heir) noexcept {
    if (!tr) tr = g_p_tr;
    if (tr == g_p_tr_root) {
        tr_exception(TE_FATAL, "cannot sink the root transaction");
        return tr;
    }
    if (has(tr, TR_PARENT | TR_CHILD))
        tr_exception(TE_ERROR, "Parent or child transaction arrived at SINK instead of JOIN");
    tr->status |= TR_SINK_PENDING;
    if (g_trace_on) trace_sink(tr);
    if (tr == a_trans) {
        tr_destroy(tr, heir);
        return tr;
    }
    r_sink(tr, heir);
    if (has(tr, TR_POSTED)) ev_remove(tr);
    tr->epriority = INT_MAX;
    tr->status |= TR_INTERRUPTED;
    tr_post(tr, 0.0);
    return tr;
}

void tr_power(ni *node, double value, int op) noexcept {
    if (!node || !node->p_nq) {
        tr_exceptionf(TE_ERROR, "attempt to set power at node %s", node ? node_name(node, 0) : "");
        return;
    }
    if (node->h.kind != K_SERVICE_NODE && value != 0.0 && value != 1.0) {
        tr_exceptionf(TE_ERROR, "attempt to set power at node %s to %lg", node_name(node, 0), value);
        return;
    }
    double nv = st_compute_double(op, node->power, value);
    if (!(nv >= 0.0) || !std::isfinite(nv)) {
        tr_exception(TE_ERROR, "illegal (negative) power requested");
        return;
    }
    // An unchanged power causes neither a trace line nor a call of the discipline.
    if (nv == node->power) return;
    if (g_trace_on) trace_set_power(node, &nv);
    t_trans *cur = g_p_tr;
    // The discipline receives the new power through the current transaction's arguments, since the
    // call itself carries no transaction. node->power is not written here.
    cur->args[0] = nv;
    cur->arg_flags = int_of(nv);
    node->p_nq->f_discipline(node->p_nq, NQ_SET_POWER, nullptr, nullptr);
}

// Gives clock time, not work, including the open interval, and changes nothing. A bad pointer
// gives -1.
double tr_svc_time_received(t_trans *tr) {
    if (!tr_legal_level(tr)) {
        tr_exception(TE_WARNING, "bad trans pointer in request to compute service time received");
        return -1.0;
    }
    if (in_service_node(tr) && interval_running(tr))
        return tr->received + (g_tm_current - tr->svc_start);
    return tr->received;
}

// Computes the work left at this moment without closing the interval, unlike tr_update_remaining.
double tr_svc_remaining(t_trans *tr) {
    if (!tr_legal_level(tr)) {
        tr_exception(TE_WARNING, "bad trans pointer in request to compute service remaining");
        return -1.0;
    }
    if (!in_service_node(tr) || !interval_running(tr)) return tr->remaining;
    double e = g_tm_current - tr->svc_start;
    if (e == 0.0) return tr->remaining;
    ni *n = tr->env.p_ni;
    double w;
    // Under processor sharing the elapsed time is divided by the share: 8 time units at share 4
    // count as 2. A share of 0 means no progress and avoids the division.
    if (n->p_nq && n->p_nq->f_discipline == nq_ps)
        w = tr->share == 0.0 ? 0.0 : e / tr->share;
    else
        w = e * n->power;
    // Outstanding overhead is used up before the request: 5 units done with 2 of overhead left
    // take only 3 off remaining.
    double done = w - tr->overhead_left;
    if (done < 0.0) done = 0.0;
    double r = tr->remaining - done;
    return r < 0.0 ? 0.0 : r;
}

// Credits the elapsed part and reopens the interval at the current time. The posted completion
// stays valid because the finish time does not move.
double tr_update_remaining(t_trans *tr) {
    if (!tr_legal_level(tr)) {
        tr_exception(TE_WARNING, "bad trans pointer in request to update service remaining");
        return -1.0;
    }
    if (!in_service_node(tr)) {
        tr_exceptionf(TE_WARNING, "trans %d not at a service node. Cannot adjust svc", (int)tr->id);
        return -1.0;
    }
    ni *n = tr->env.p_ni;
    if (has(tr, TR_SERVED) && has(tr, TR_POSTED) && n->power != 0.0 &&
        tr->svc_start != g_tm_current) {
        tr_eval_svc(tr, n);
        tr->svc_start = g_tm_current;
        tr->status &= ~TR_SVC_EVALUATED;
        tr->status |= TR_SVC_RUNNING;
    }
    return tr->remaining;
}

// Changing request or remaining shifts the other by the same difference. With request 10 and
// remaining 4, setting request to 12 makes remaining 6, while setting remaining to 1 makes request
// 7.
int tr_svc_update(int which, t_trans *tr, double value, int op) {
    if (!tr_legal_level(tr)) {
        tr_exception(TE_ERROR, "bad trans pointer in request to update service request");
        return 0;
    }
    // the sharing and polling disciplines keep their own account of the
    // service: refused before anything of the member changes
    if (in_service_node(tr) && tr->env.p_ni->p_nq) {
        nq_fn f = tr->env.p_ni->p_nq->f_discipline;
        const char *refusal = f == nq_rr        ? "set request/remaining not supported for round robin"
                              : f == nq_ps      ? "set request/remaining not supported for processor sharing"
                              : f == nq_polling ? "set request/remaining not supported for fcfs polling"
                                                : nullptr;
        if (refusal) {
            tr_exception(TE_WARNING, refusal);
            return 0;
        }
    }
    bool req = which == NQ_SET_REQUEST;
    double oldv, nv;
    if (!req) {
        if (tr_update_remaining(tr) < 0.0) return 1;
        oldv = tr->remaining;
        nv = st_compute_double(op, oldv, value);
    } else {
        oldv = tr->request;
        nv = st_compute_double(op, oldv, value);
        if (nv < 0.0) {
            tr_exception(TE_FATAL, "Invalid change to service for set request");
            return 0;
        }
    }
    if (nv == oldv) return 1;
    if (!in_service_node(tr)) {
        tr_exceptionf(TE_WARNING, "trans %d not at a service node. Cannot adjust svc", (int)tr->id);
        return 0;
    }
    ni *n = tr->env.p_ni;
    // the service done so far is counted before the interval restarts
    if (req) tr_update_remaining(tr);
    tr->svc_start = g_tm_current;
    if (!req) {
        // Must come before remaining is overwritten, as the difference is taken from its old
        // value.
        tr->request += nv - tr->remaining;
        tr->remaining = nv > 0.0 ? nv : 0.0;
    } else {
        // Likewise needs the old request, so request is assigned afterwards.
        tr->remaining += nv - tr->request;
        tr->request = nv;
        if (tr->remaining < 0.0) tr->remaining = 0.0;
    }
    if (has(tr, TR_SERVED) && !has(tr, TR_INTERRUPTED) && n->power != 0.0) {
        // The old completion event stands at a finish time that no longer applies. Without a
        // server or at power 0 only the figures change, and an interrupted member keeps its
        // immediate wake-up.
        if (has(tr, TR_POSTED)) ev_remove(tr);
        post_work(tr, tr->remaining, n->power);
        tr->status &= ~TR_SVC_EVALUATED;
        tr->status |= TR_SVC_RUNNING;
    }
    return 1;
}

// Sets the flag and wakes the victim at the current time; a victim in tr_service then credits its
// partial interval and departs from the queue itself.
void tr_zap(t_trans *tr) noexcept {
    // the check reports first; a destroyed record is then named as such
    bool bad = g_legal_level >= 1 && !tr_legal_level(tr);
    if (!tr || (tr->h.kind == K_DESTROYED && tr->status == TR_DESTROYED)) {
        tr_exception(TE_WARNING, "interrupt attempted on non-existent transaction");
        return;
    }
    if (bad) return;
    // A second interrupt before the first is handled has no effect, so the victim is not posted
    // again.
    if (has(tr, TR_INTERRUPTED)) return;
    if (has(tr, TR_POSTED)) ev_remove(tr);
    tr->status |= TR_INTERRUPTED;
    if (g_trace_on) {
        trace_interruptor(g_p_tr, tr);
        trace_interruptee(tr, g_p_tr);
    }
    tr->epriority = tr->epriority_save;
    // the running transaction sees the flag at its next wait; posting it
    // while it runs would post it twice
    if (tr != a_trans) tr_post(tr, 0.0);
}
