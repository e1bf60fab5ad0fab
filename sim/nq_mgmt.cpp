// Node queues: the operation protocol of the first-come-first-served family
// (plain, with overhead, priorities with preemption, restart and same-instant
// displacement, last-come-first-served preemptive), the setting operations
// shared by them, and the table of the language's discipline names.
#include "nq_mgmt.h"

#include <climits>
#include <cstring>

#include "config.h"
#include "ev_hash.h"
#include "exception.h"
#include "glue.h"
#include "misc.h"
#include "nodes.h"
#include "stats.h"
#include "trace.h"

using namespace nq_mgmt;

namespace {

// the inline path is taken only where it cannot miss statistics or checks
void fcfs_decide_fast(nq *q) {
    // The flag rests on power, server count and statistics slots, which can change during a run,
    // so init and the setting operations both come back here to recompute it. The overhead
    // discipline calls this too, and since its function is not nq_fcfs the flag is then cleared.
    ni *n = q_node(q);
    bool fast = q->f_discipline == nq_fcfs && g_legal_level <= 1 && !n->st.st_utilization &&
                !n->st.st_qpopulation && !n->st.st_qresponse && n->servers >= 1 &&
                n->power == 1.0;
    if (fast)
        q->nq_flags |= NQ_FAST_FCFS;
    else
        q->nq_flags &= uint16_t(~NQ_FAST_FCFS);
}

// Departure shared by nq_fcfs and nq_fcfs_overhead.
void fcfs_depart(nq *q, t_trans *tr, t_trans **next, bool overhead) {
    ni *n = q_node(q);
    bool held = has(tr, TR_HAS_SERVER);
    q->n_members--;
    // The step back to the previous member has to precede qd_remove, because the links of tr are
    // gone afterwards. The member behind the last holder is the first waiting one. With two
    // servers and members A, B, C, when A leaves, B stays last and C is next; with one server, A
    // leaving makes the pointer null and B is taken from the head.
    if (tr == q->p_last_in_svc) q->p_last_in_svc = q_pv(tr);
    qd_remove(QOFF, &q->members, tr);
    tr->status &= ~TR_QUEUED;
    tr_q_remove(tr);
    t_trans *nx = nullptr;
    if (held) {
        t_trans *last = q->p_last_in_svc;
        nx = last ? q_nx(last) : q_first(q);
        if (nx) {
            q->p_last_in_svc = nx;
            nx->status |= TR_HAS_SERVER;
            // The server goes straight from tr to nx, so utilization is handed over and not
            // lowered and raised again. The population falls by one because nx stops waiting.
            util_pass(n, tr, nx);
            qpop(n, -1.0, nx);
            wait_end(n, nx);
            tr_in_service(nx);
            // A successor that owes overhead is not ready to be served, so it starts its overhead
            // here and the caller gets null in next. It reaches TR_SERVED later, through its own
            // wait operation.
            if (overhead && nx->overhead != 0.0) {
                nq_do_overhead(nx);
                nx = nullptr;
            } else {
                nx->status |= TR_SERVED;
            }
        } else {
            util(n, -1.0, tr);
        }
    } else {
        // A member that leaves while still waiting gives up no server, so utilization stays as it
        // is and just the waiting population and its wait interval are closed.
        qpop(n, -1.0, tr);
        wait_end(n, tr);
    }
    visit_end(n, tr);
    if (next) *next = nx;
}

// Operations every discipline of the family handles alike.
int family_init(nq *q, bool priority) {
    // nq_init_common answers nonzero after reporting an error, and the remaining fields are then
    // left alone. The result is 0 in either case, so the callers learn nothing from it.
    if (nq_init_common(q)) return 0;
    if (priority) {
        q->p_synch = nullptr;
        q->n_synch = 0;
        q->nq_key = 0.0;
    }
    return 0;
}

// The new value is read from the argument fields of the current transaction g_p_tr, while tr is
// the member acted on. The two may differ, so whoever asks for a setting operation has to fill
// arg_flags and args[0] of g_p_tr first, as nq_set_priority does.
inline int set_op(nq *q, int op, t_trans *tr) {
    t_trans *cur = g_p_tr;
    return nq_set(q, op, tr, cur->arg_flags, cur->args[0]);
}

bool is_queue_node_kind(int k) {
    return k == K_ALLOCATE_NODE || k == K_BLOCK_NODE || k == K_SERVICE_NODE;
}

// a displaced or demoted holder owes its overhead again and waits
void lose_server(ni *n, t_trans *v, t_trans *gainer) {
    // This resets overhead_left and clears TR_SERVED, both of which stop_holder reads, so
    // stop_holder must run first. With a gainer the server changes hands and utilization is passed
    // on; without one, as when servers are taken away, utilization drops by one. In both cases v
    // joins the waiting population.
    v->overhead_left = v->overhead;
    v->status &= ~(TR_HAS_SERVER | TR_SERVED);
    if (gainer)
        util_pass(n, v, gainer);
    else
        util(n, -1.0, v);
    qpop(n, 1.0, v);
    wait_begin(n, v);
}

// stops whatever v is doing with its server: service progress is kept
// (or given up under restart), overhead is evaluated
void stop_holder(nq *q, ni *n, t_trans *v) {
    // TR_SERVED tells which kind of work is under way: service if set, overhead if not. An
    // interrupted member is not unposted. Under NQ_RESTART the remaining service goes back to the
    // full request, although the time spent has already been evaluated.
    if (has(v, TR_SERVED)) {
        if (!has(v, TR_INTERRUPTED)) unpost(v);
        if (n->h.kind == K_SERVICE_NODE) {
            // an interval already evaluated is not counted twice
            if (!has(v, TR_SVC_EVALUATED)) tr_eval_svc(v, n);
            v->status &= ~TR_SVC_RUNNING;
            if (q->nq_flags & NQ_RESTART) v->remaining = v->request;
        }
    } else {
        nq_eval_ovhd(v);
        if (!has(v, TR_INTERRUPTED)) unpost(v);
    }
}

}  // namespace

// Default branch of the discipline functions: an operation the discipline does not handle is
// reported as fatal and answered with 0.
int nq_unexpected(t_trans *tr) {
    tr_exceptionf(TE_FATAL, "unexpected queueing function, tr =  %lx\n",
                  (unsigned long)(uintptr_t)tr);
    return 0;
}

// Initialization for disciplines that do the whole visit in the arrival. It returns 1 when the
// queue cannot be used and 0 on success, the same sense as nq_init_common.
int nq_init_whole_visit(nq *q, const char *discipline) {
    if (nq_init_common(q)) return 1;
    ni *n = q_node(q);
    if (n->h.kind == K_ALLOCATE_NODE || n->h.kind == K_BLOCK_NODE) {
        // their protocols wait after the arrival, which these disciplines refuse
        tr_exceptionf(TE_FATAL, "%s queue not allowed at allocate or block node %s", discipline,
                      node_name(n, 0));
        return 1;
    }
    q->p_synch = nullptr;
    q->n_synch = 0;
    return 0;
}

// Returns 0 on success and 1 after a reported error. The null checks come first because the
// structure checks, made at legality level 1 and above, and the node fields need valid pointers.
// Negative power is refused but zero is accepted, since a node may be frozen; at least one server
// is required.
int nq_init_common(nq *q) {
    ni *n = q ? q_node(q) : nullptr;
    if (!q || !n || (g_legal_level >= 1 && (!ni_legal_level(n) || !nq_legal_level(q)))) {
        tr_exception(TE_FATAL, "cannot continue");
        return 1;
    }
    if (n->power < 0.0) {
        tr_exceptionf(TE_FATAL, "power < 0.0 for node %s", node_name(n, 0));
        return 1;
    }
    if (n->servers <= 0) {
        tr_exceptionf(TE_FATAL, "servers <= 0 for node %s", node_name(n, 0));
        return 1;
    }
    q->n_members = 0;
    q->p_last_in_svc = nullptr;
    q->members.first = q->members.last = nullptr;
    return 0;
}

// ---- nq_fcfs ------------------------------------------------------------------

int nq_fcfs(nq *q, int op, t_trans *tr, t_trans **next) {
    ni *n = q_node(q);
    switch (op) {
    case NQ_ARRIVE:
        if (has(tr, TR_QUEUED)) return queued_twice(TE_FATAL);
        tr->nq_priority = 0.0;
        visit_begin(n, tr);
        // The server is granted in advance and taken back below when the node turns out to be
        // full. Stale bits of an earlier visit are cleared first, because the status word outlives
        // the visit.
        tr->status &= ~(TR_SERVED | TR_HAS_SERVER | TR_SVC_EVALUATED | TR_UNUSED_10000);
        tr->status |= TR_HAS_SERVER | TR_QUEUED | TR_SERVED;
        qd_intail(QOFF, &q->members, tr);
        if (next) *next = nullptr;
        // The count already includes tr: with two servers the third arrival makes it 3 and has to
        // wait. A waiting arrival gives up control in tr_switch; the departure that later picks it
        // sets its server bits and closes its wait statistics in fcfs_depart.
        if (++q->n_members > n->servers) {
            tr->status &= ~(TR_HAS_SERVER | TR_SERVED);
            qpop(n, 1.0, tr);
            tr_in_q(tr);
            tr_switch(0);
        } else {
            // Arrivals join at the tail and a free server means nobody is waiting, so the newcomer
            // is also the last holder. This keeps the holders a prefix of the list that ends at
            // p_last_in_svc.
            q->p_last_in_svc = tr;
            util(n, 1.0, tr);
            tr_in_service(tr);
        }
        return 1;
    // Nothing is left to wait for, because the arrival has already done the waiting itself.
    case NQ_WAIT:
        return 1;
    case NQ_INIT:
        family_init(q, false);
        fcfs_decide_fast(q);
        return 0;
    case NQ_DEPART:
        fcfs_depart(q, tr, next, false);
        return 0;
    case NQ_SET_POWER:
    case NQ_SET_REQUEST:
    case NQ_SET_SERVERS:
    case NQ_SET_REMAINING:
        set_op(q, op, tr);
        fcfs_decide_fast(q);
        return 1;
    default:
        return nq_unexpected(tr);
    }
}

// ---- nq_fcfs_overhead -------------------------------------------------------------

int nq_fcfs_overhead(nq *q, int op, t_trans *tr, t_trans **next) {
    ni *n = q_node(q);
    switch (op) {
    case NQ_ARRIVE: {
        if (has(tr, TR_QUEUED)) return queued_twice(TE_FATAL);
        // The overhead is evaluated and checked before the queue is touched, so a negative value
        // leaves the list and the counts unchanged.
        double oh = q_arg(q, 1);
        if (oh < 0.0) {
            tr_exception(TE_FATAL, "negative overhead value in queueing discipline");
            return 1;
        }
        tr->nq_priority = 0.0;
        tr->overhead = tr->overhead_left = oh;
        visit_begin(n, tr);
        tr->status &= ~(TR_SERVED | TR_HAS_SERVER | TR_SVC_EVALUATED | TR_UNUSED_10000);
        tr->status |= TR_QUEUED;
        qd_intail(QOFF, &q->members, tr);
        if (next) *next = nullptr;
        if (++q->n_members > n->servers) {
            qpop(n, 1.0, tr);
            tr_in_q(tr);
            tr_switch(0);
            // A departure that hands over the server may have raised the event priority to
            // EPRI_SYNCH in nq_do_overhead, so the saved one is put back once tr runs again.
            tr->epriority = tr->epriority_save;
        } else {
            q->p_last_in_svc = tr;
            tr->status |= TR_HAS_SERVER;
            util(n, 1.0, tr);
            tr_in_service(tr);
            // TR_SERVED marks that the overhead is finished. Without overhead it is set at once;
            // otherwise nq_do_overhead sets it after the overhead has elapsed, or NQ_WAIT does.
            if (tr->overhead != 0.0)
                nq_do_overhead(tr);
            else
                tr->status |= TR_SERVED;
        }
        return 1;
    }
    case NQ_WAIT:
        // Waking up does not prove that a server was obtained, so the test is repeated until tr
        // holds one or is interrupted.
        while (!has(tr, TR_HAS_SERVER | TR_INTERRUPTED)) {
            tr_switch(0);
            tr->epriority = tr->epriority_save;
        }
        if (has(tr, TR_HAS_SERVER)) {
            // tm_arrival marks the start of the current overhead interval. If it lies in the past,
            // the elapsed time is charged now, and a finished overhead is then set to exactly zero
            // so that no rounding rest remains.
            if (tr->tm_arrival != g_tm_current) {
                nq_eval_ovhd(tr);
                if (!has(tr, TR_INTERRUPTED)) tr->overhead_left = 0.0;
            }
            if (!has(tr, TR_INTERRUPTED | TR_SERVED)) tr->status |= TR_SERVED;
        }
        return 1;
    case NQ_INIT:
        family_init(q, false);
        fcfs_decide_fast(q);
        return 0;
    case NQ_DEPART:
        fcfs_depart(q, tr, next, true);
        return 0;
    case NQ_SET_POWER:
    case NQ_SET_REQUEST:
    case NQ_SET_SERVERS:
    case NQ_SET_REMAINING:
        set_op(q, op, tr);
        fcfs_decide_fast(q);
        return 1;
    default:
        return nq_unexpected(tr);
    }
}

// ---- the priority family ------------------------------------------------------------

void nq_position(nq *q, t_trans *tr, t_trans *after) {
    // Skipping members of equal priority keeps first-come-first-served order among equals: a new 3
    // put into 5, 3, 3, 1 lands just before the 1. Passing the last holder as after keeps a
    // waiting member behind the holders even when its priority is higher than theirs. If the walk
    // runs off the end, tr becomes the tail.
    t_trans *m = after ? q_nx(after) : q_first(q);
    while (m && m->nq_priority >= tr->nq_priority) m = q_nx(m);
    qd_inbefore(QOFF, &q->members, m, tr);
}

void nq_reposition(nq *q, t_trans *tr) {
    // Moves tr to the place its changed nq_priority calls for without changing who holds a server.
    // The caller must store the new priority beforehand. A waiting member is placed among those
    // behind the last holder, a holder within the holders' prefix.
    bool holder = has(tr, TR_HAS_SERVER);
    if (tr == q->p_last_in_svc) q->p_last_in_svc = q_pv(tr);
    qd_remove(QOFF, &q->members, tr);
    if (!holder) {
        nq_position(q, tr, q->p_last_in_svc);
        return;
    }
    t_trans *m = q_first(q), *last = nullptr;
    while (m && has(m, TR_HAS_SERVER) && m->nq_priority >= tr->nq_priority) {
        last = m;
        m = q_nx(m);
    }
    qd_inafter(QOFF, &q->members, last, tr);
    // The last holder is found again by a scan, since tr may have been last and moved forward, or
    // may have moved behind the old last one. With holders 5, 4, 2, lowering the 5 to 3 gives 4,
    // 3, 2 and the last is still 2.
    last = nullptr;
    for (m = q_first(q); m && has(m, TR_HAS_SERVER); m = q_nx(m)) last = m;
    q->p_last_in_svc = last;
}

t_trans *nq_nx_to_svc(nq *q) {
    // Picks the first member without a server and marks it as a holder. The departing member must
    // already be out of the list. The result is null when nobody waits, and p_last_in_svc is then
    // simply brought up to date.
    t_trans *m = q_first(q), *last = nullptr;
    while (m && has(m, TR_HAS_SERVER)) {
        last = m;
        m = q_nx(m);
    }
    q->p_last_in_svc = last;
    if (!m) return nullptr;
    m->status |= TR_HAS_SERVER;
    // In a nonpreemptive queue a waiting member may outrank a running holder. It is moved into
    // priority order among the holders, and the last holder stays last: with holders 4, 2 and a
    // waiting 3 the order becomes 4, 3, 2.
    if ((q->nq_flags & NQ_NONPREEMPTIVE) && last && m->nq_priority > last->nq_priority) {
        qd_remove(QOFF, &q->members, m);
        nq_position(q, m, nullptr);
    } else {
        q->p_last_in_svc = m;
    }
    return m;
}

void nq_eval_ovhd(t_trans *tr) {
    ni *n = tr->env.p_ni;
    // Charges the overhead done since tm_arrival. The time at the node grows by the elapsed time,
    // while overhead_left shrinks by the work, which is time multiplied by power: 2 time units at
    // power 1.5 remove 3. Moving tm_arrival to the present makes a second call at the same instant
    // add nothing.
    double e = g_tm_current - tr->tm_arrival;
    tr->received += e;
    if (e != 0.0) {
        double p = n ? n->power : 1.0;
        tr->overhead_left -= p == 1.0 ? e : e * p;
        if (tr->overhead_left < 0.0) tr->overhead_left = 0.0;
        tr->tm_arrival = g_tm_current;
    }
}

void nq_ohsvc_eval(t_trans *tr, ni *node) {
    // The mark is set even when no time has passed, so that the callers testing it do not evaluate
    // the same interval again.
    tr->status |= TR_SVC_EVALUATED;
    double e = g_tm_current - tr->svc_start;
    if (e == 0.0) return;
    tr->svc_start = g_tm_current;
    tr->received += e;
    if (node->power == 0.0) return;
    // The work of the interval pays for leftover overhead first and for service with the rest. At
    // power 2 over 3 time units the work is 6; with overhead_left 4, the overhead falls to zero
    // and remaining falls by 2. At power zero the time counts as received but no work is done.
    double w = e * node->power;
    double from_oh = w < tr->overhead_left ? w : tr->overhead_left;
    tr->overhead_left -= from_oh;
    tr->remaining -= w - from_oh;
    if (tr->remaining < 0.0) tr->remaining = 0.0;
}

void nq_do_overhead(t_trans *tr) {
    if (has(tr, TR_INTERRUPTED)) return;
    ni *n = tr->env.p_ni;
    bool current = tr == g_p_tr;
    // The shortcut needs an instant with no other event due. If one is due, even a member without
    // overhead goes through the event below, because another arrival of this same instant may
    // still take its server.
    if (!event_due_now() && tr->overhead == 0.0 && has(tr, TR_HAS_SERVER) && current) {
        tr->status |= TR_SERVED;
        return;
    }
    tr->epriority = EPRI_SYNCH;
    tr->tm_arrival = g_tm_current;
    // A member without a server, or one at a frozen node, gets no event here. It waits until a
    // departure, a change of servers or a change of power sets it going.
    if (n->power != 0.0 && has(tr, TR_HAS_SERVER)) {
        unpost(tr);
        post_work(tr, tr->overhead_left, n->power);
    }
    // tr_switch can suspend the current transaction but not another one, so for a successor
    // started by a departure the function ends here.
    if (!current) return;  // it finishes through the wait operation
    tr_switch(0);
    tr->epriority = tr->epriority_save;
    nq *q = n->p_nq;
    if ((q->nq_flags & NQ_OVERHEAD) && tr->overhead != 0.0) nq_eval_ovhd(tr);
    // While tr was suspended it may have been interrupted or have lost its server. An interrupted
    // member keeps its leftover overhead, and one without a server does not get TR_SERVED; it goes
    // on waiting in NQ_WAIT.
    if (has(tr, TR_INTERRUPTED)) return;
    tr->overhead_left = 0.0;
    if (has(tr, TR_HAS_SERVER) && !has(tr, TR_SERVED)) tr->status |= TR_SERVED;
}

void nq_find_synch(nq *q) {
    // Looks for the member that gives way first among those that got a server at this instant: the
    // walk goes backward from the last holder, so the first match is the one nearest the end.
    // Untouched overhead and a missing TR_SERVED show that it has not really begun. With no match
    // the group is dissolved.
    for (t_trans *m = q->p_last_in_svc; m; m = q_pv(m)) {
        if (m->tm_arrival == g_tm_current && m->overhead_left == m->overhead &&
            !has(m, TR_SERVED)) {
            q->p_synch = m;
            return;
        }
    }
    q->p_synch = nullptr;
    q->n_synch = 0;
}

void nq_preempt_synch(nq *q, t_trans *tr) {
    // Takes the server from the group's candidate and gives it to tr, which the caller has already
    // marked as a holder and counted in n_synch. p_synch must not be null here.
    t_trans *c = q->p_synch;
    ni *n = q_node(q);
    if (!has(c, TR_INTERRUPTED)) unpost(c);
    if (c == q->p_last_in_svc) q->p_last_in_svc = q_pv(c);
    // back among the waiting members by priority, and ahead of those of its
    // own priority: it came before every one of them
    qd_remove(QOFF, &q->members, c);
    t_trans *m = q->p_last_in_svc ? q_nx(q->p_last_in_svc) : q_first(q);
    while (m && m->nq_priority > c->nq_priority) m = q_nx(m);
    qd_inbefore(QOFF, &q->members, m, c);
    c->status &= ~TR_HAS_SERVER;
    q->n_synch--;
    // With two or more left, a new candidate is searched for. With fewer, tr is the sole member of
    // the group: a group of one plus tr counts 2, drops to 1, and tr becomes the candidate.
    if (q->n_synch >= 2)
        nq_find_synch(q);
    else
        q->p_synch = tr;
    util_pass(n, c, tr);
    qpop(n, 1.0, c);
    wait_begin(n, c);
    if (g_trace_on) trace_q_unsynch(c);
}

void nq_add_synch(nq *q, t_trans *tr, int departure, t_trans *departed) {
    // p_synch and n_synch describe the holders that got their server at the instant tm_synch. A
    // group from an earlier instant is void, so tr starts a new one.
    if (!q->p_synch || q->tm_synch != g_tm_current) {
        q->tm_synch = g_tm_current;
        q->n_synch = 1;
        q->p_synch = tr;
        return;
    }
    q->n_synch++;
    // An arrival into a full queue can reach this point just because it outranks the candidate, so
    // it takes the candidate's server. With a free server both keep theirs, and the one of lower
    // priority, or the newer of two equals, becomes the candidate.
    if (!departure) {
        if (q->n_members > q_node(q)->servers) {
            nq_preempt_synch(q, tr);
            return;
        }
        if (tr->nq_priority > q->p_synch->nq_priority) return;
        q->p_synch = tr;
        return;
    }
    // A departing member is taken off the count if it belonged to the group, either as the
    // candidate or because it got its server now and had not begun. One that arrived earlier was
    // never counted, so just the candidate changes.
    if (q->p_synch == departed) {
        q->n_synch--;
    } else if (departed->tm_arrival != g_tm_current) {
        q->p_synch = tr;
        return;
    } else if (departed->overhead_left == departed->overhead && !has(departed, TR_SERVED)) {
        q->n_synch--;
    }
    q->p_synch = tr;
}

// Under last-come-first-served the newest holder (the highest stamp) gives
// way; under priorities the last holder, the lowest.
static t_trans *preemption_victim(nq *q, t_trans *tr) {
    if (!(q->nq_flags & NQ_LCFS)) return q->p_last_in_svc;
    t_trans *v = nullptr;
    // The walk ends at the last holder because no holders follow it. The arrival tr is already
    // listed at this point and must not be chosen as its own victim.
    for (t_trans *m = q_first(q); m; m = q_nx(m)) {
        if (m != tr && has(m, TR_HAS_SERVER) && (!v || m->nq_priority > v->nq_priority)) v = m;
        if (m == q->p_last_in_svc) break;
    }
    return v;
}

void nq_preempt(nq *q, t_trans *tr) {
    ni *n = q_node(q);
    t_trans *v = preemption_victim(q, tr);
    // tr has been inserted before this call, so with one server the step back lands on tr: holder
    // 3 and arrival 5 give the list 5, 3, and 5 becomes the last holder.
    if (v == q->p_last_in_svc) q->p_last_in_svc = q_pv(v);
    // The victim's progress has to be settled before lose_server wipes the status bits and
    // overhead it is computed from.
    stop_holder(q, n, v);
    tr->status |= TR_HAS_SERVER;
    if (tr->overhead == 0.0 && !event_due_now()) tr->status |= TR_SERVED;
    lose_server(n, v, tr);
    // Example with two servers and stamps 1, 0 in service: arrival 2 goes to the head and
    // displaces 1, the newest holder. Stamp 1 is moved behind the last holder, giving 2, 0, 1, so
    // the holders are again a prefix ending at 0.
    if (q->nq_flags & NQ_LCFS) {
        // a holder from inside the holders leaves them for the waiting ones
        qd_remove(QOFF, &q->members, v);
        nq_position(q, v, q->p_last_in_svc);
    }
    if (g_trace_on) trace_q_preempt(v);
}

void nq_prio_add_to_q(t_trans *tr, ni *node, nq *q, t_trans **next, int readd) {
    tr->status |= TR_QUEUED;
    tr->overhead_left = tr->overhead;
    tr->tm_arrival = g_tm_current;
    // k is the population before this arrival, so k >= servers means that all servers are taken.
    // Three outcomes follow: tr preempts a holder, tr waits, or tr gets a server. Preemption needs
    // a strictly higher priority; an equal one waits.
    int k = q->n_members++;
    if (next) *next = nullptr;
    t_trans *last = q->p_last_in_svc;
    t_trans *c = q->p_synch;
    if (k >= node->servers && (q->nq_flags & NQ_PREEMPTIVE) && last &&
        tr->nq_priority > last->nq_priority) {
        nq_position(q, tr, nullptr);
        nq_preempt(q, tr);
    } else if (q->n_members > node->servers &&
               !((q->nq_flags & NQ_NONPREEMPTIVE) && c && q->tm_synch == g_tm_current &&
                 c->nq_priority < tr->nq_priority && !has(c, TR_SERVED))) {
        nq_position(q, tr, last);
        if (readd) tr->tm_wait_start = g_tm_current;
        qpop(node, 1.0, tr);
    } else {
        nq_position(q, tr, nullptr);
        // tr becomes the last holder if it landed right behind the previous one, which includes
        // the empty queue, where both pointers are null.
        if (q_pv(tr) == last) q->p_last_in_svc = tr;
        tr->status |= TR_HAS_SERVER;
        nq_add_synch(q, tr, 0, nullptr);
        // Utilization rises just when a free server is taken. If tr displaced another member,
        // nq_preempt_synch has already passed the utilization on.
        if (q->n_members <= node->servers) util(node, 1.0, tr);
    }
    if (g_trace_on) {
        if (has(tr, TR_HAS_SERVER))
            trace_in_service(tr);
        else
            trace_in_q(tr);
    }
    // This comes last because it may suspend tr; list, statistics and trace must be complete
    // before other transactions run.
    nq_do_overhead(tr);
}

void nq_prio_remove_from_q(t_trans *tr, nq *q, t_trans **next, int readd) {
    // With readd set, the member is taken out just to be put back with another priority. Its visit
    // goes on, so the removal record and the end of the visit are skipped.
    ni *n = q_node(q);
    bool held = has(tr, TR_HAS_SERVER);
    q->n_members--;
    if (tr == q->p_last_in_svc) q->p_last_in_svc = q_pv(tr);
    qd_remove(QOFF, &q->members, tr);
    tr->status &= ~TR_QUEUED;
    if (!readd) tr_q_remove(tr);
    if (next) *next = nullptr;
    if (held) {
        t_trans *nx = nq_nx_to_svc(q);
        if (nx) {
            util_pass(n, tr, nx);
            qpop(n, -1.0, nx);
            wait_end(n, nx);
            tr_in_service(nx);
            nx->tm_arrival = g_tm_current;
            nx->overhead_left = nx->overhead;
            // With no overhead and nothing else due now, the successor can start at once and is
            // returned through next for the caller to set going. Otherwise it joins the
            // same-instant group and stays displaceable until its own event comes. With readd set
            // this shortcut is barred, because set_queue_priority has no way to start a returned
            // successor.
            if (nx->overhead == 0.0 && !event_due_now() && !readd) {
                q->p_synch = nullptr;
                if (!has(nx, TR_POSTED)) nx->epriority = nx->epriority_save;
                nx->status |= TR_SERVED;
                if (next) *next = nx;
            } else {
                nq_add_synch(q, nx, 1, tr);
                nq_do_overhead(nx);
            }
        } else {
            util(n, -1.0, tr);
        }
    } else {
        qpop(n, -1.0, tr);
        wait_end(n, tr);
    }
    if (!readd) visit_end(n, tr);
    tr->status &= ~(TR_QUEUED | TR_HAS_SERVER | TR_SERVED);
    // The group must not keep pointing at a member that has left the list. The status bits were
    // cleared just before, and tr is already unlinked, so the search cannot find it again.
    if (q->p_synch == tr) nq_find_synch(q);
}

namespace {

// the wait of the priority family and of polling: until tr holds a server,
// then the rest of its overhead
void prio_wait(nq *q, t_trans *tr) {
    while (!has(tr, TR_HAS_SERVER | TR_INTERRUPTED)) {
        tr_switch(0);
        tr->epriority = tr->epriority_save;
    }
    // Overhead is charged when time has passed since it began. A holder whose overhead starts at
    // the present instant has nothing to charge.
    if (has(tr, TR_HAS_SERVER) && !has(tr, TR_SERVED) && (q->nq_flags & NQ_OVERHEAD) &&
        tr->overhead_left != 0.0 && tr->tm_arrival != g_tm_current) {
        nq_eval_ovhd(tr);
        if (!has(tr, TR_INTERRUPTED)) tr->overhead_left = 0.0;
    }
    if (!has(tr, TR_INTERRUPTED | TR_SERVED)) tr->status |= TR_SERVED;
}

}  // namespace

int nq_priority(nq *q, int op, t_trans *tr, t_trans **next) {
    ni *n = q_node(q);
    switch (op) {
    case NQ_ARRIVE: {
        // a second arrival changes nothing of the visit in progress
        if (has(tr, TR_QUEUED)) return queued_twice(TE_WARNING);
        uint16_t f = q->nq_flags;
        double oh, pri;
        // The order of the discipline's arguments depends on its flags: nonpreemptive queues take
        // priority then overhead, the others overhead then priority. Last-come-first-served takes
        // no priority argument and uses the running stamp nq_key instead.
        if (f & NQ_NONPREEMPTIVE) {
            pri = q_arg(q, 1);
            oh = (f & NQ_OVERHEAD) ? q_arg(q, 2) : 0.0;
        } else if (f & NQ_LCFS) {
            oh = (f & NQ_OVERHEAD) ? q_arg(q, 1) : 0.0;
            pri = q->nq_key;
        } else if (f & NQ_OVERHEAD) {
            oh = q_arg(q, 1);
            pri = q_arg(q, 2);
        } else {
            oh = 0.0;
            pri = q_arg(q, 1);
        }
        if (oh < 0.0) {
            tr_exception(TE_FATAL, "negative overhead value in queueing discipline");
            return 1;
        }
        // Later arrivals get higher stamps, 0, 1, 2 and so on, which turns last-come-first-served
        // into ordinary priority preemption. The stamp advances after the overhead check, so a
        // refused arrival does not use one up.
        if ((f & NQ_LCFS) && !(f & NQ_NONPREEMPTIVE)) q->nq_key += 1.0;
        // The event priority is saved before nq_prio_add_to_q, which raises it to EPRI_SYNCH for
        // the duration of the wait.
        tr->epriority_save = tr->epriority;
        visit_begin(n, tr);
        tr->nq_priority = pri;
        tr->overhead = oh;
        tr->overhead_left = oh;
        tr->tm_arrival = g_tm_current;
        tr->status &= ~(TR_SERVED | TR_HAS_SERVER | TR_SVC_EVALUATED | TR_UNUSED_10000);
        nq_prio_add_to_q(tr, n, q, next, 0);
        return 1;
    }
    case NQ_WAIT:
        prio_wait(q, tr);
        return 1;
    case NQ_INIT:
        family_init(q, true);
        return 0;
    case NQ_DEPART:
        nq_prio_remove_from_q(tr, q, next, 0);
        return 0;
    case NQ_SET_POWER:
    case NQ_SET_REQUEST:
    case NQ_SET_SERVERS:
    case NQ_SET_REMAINING:
    case NQ_SET_PRIORITY:
        set_op(q, op, tr);
        return 1;
    default:
        return nq_unexpected(tr);
    }
}

int nq_lcfspr(nq *q, int op, t_trans *tr, t_trans **next) {
    // The flags are set again at each operation, so the table entries for this discipline need to
    // carry just the overhead and restart bits.
    q->nq_flags |= NQ_PREEMPTIVE | NQ_LCFS;
    return nq_priority(q, op, tr, next);
}

// ---- setting operations -------------------------------------------------------------

namespace {

int set_power(nq *q, double p) {
    // Settles each member's work at the old power and posts what is left at the new one. It
    // returns 0 after a refused value or node kind and 1 otherwise, also when the power does not
    // change. Allocate and block nodes accept just 0 and 1, because a power there can merely
    // freeze or release them.
    ni *n = q_node(q);
    if (p < 0.0) {
        tr_exception(TE_FATAL, "Invalid power for set power");
        return 0;
    }
    int kind = n->h.kind;
    bool service = kind == K_SERVICE_NODE;
    if (kind == K_ALLOCATE_NODE || kind == K_BLOCK_NODE) {
        if (p != 0.0 && p != 1.0) {
            tr_exception(TE_FATAL, "Invalid power for block or allocate node.");
            return 0;
        }
    } else if (!service) {
        tr_exceptionf(TE_FATAL, "attempt to set power at node %s", node_name(n, 0));
        return 0;
    }
    if (p == n->power) return 1;
    double old = n->power;
    if (q->n_members == 0) {
        n->power = p;
        return 1;
    }
    double now = g_tm_current;
    // n->power keeps its old value throughout the loop, because nq_eval_ovhd and tr_eval_svc
    // compute the work done from it. Storing p earlier would charge the past interval at the wrong
    // rate.
    for (t_trans *m = q_first(q); m; m = q_nx(m)) {
        if (old == 0.0 && has(m, TR_HAS_SERVER)) {
            // the frozen time counts as time at the node
            if (has(m, TR_SERVED))
                m->received += now - m->svc_start;
            else if (now != m->tm_arrival) {
                m->received += now - m->tm_arrival;
                if (q->f_discipline == nq_polling) m->status |= TR_DEDICATED;
            }
        } else {
            // The pending event was timed for the old power, so it is removed before the progress
            // is evaluated. It is posted again below unless the new power is zero.
            if (has(m, TR_POSTED) && !has(m, TR_INTERRUPTED)) ev_remove(m);
            if (service && has(m, TR_SVC_RUNNING) && !has(m, TR_SVC_EVALUATED)) tr_eval_svc(m, n);
            if (has(m, TR_HAS_SERVER) && !has(m, TR_INTERRUPTED | TR_SERVED)) {
                if (m->overhead == 0.0)
                    tr_post(m, 0.0);
                else
                    nq_eval_ovhd(m);
            }
        }
        if (p != 0.0 && !has(m, TR_POSTED)) {
            if (service) {
                // A holder still in its overhead continues with overhead_left, and one in service
                // with remaining. Their start stamps move to the present, so the next evaluation
                // covers just the interval at the new power.
                if (has(m, TR_HAS_SERVER) && !has(m, TR_SERVED)) {
                    post_work(m, m->overhead_left, p);
                    m->tm_arrival = now;
                } else if (has(m, TR_SERVED)) {
                    post_work(m, m->remaining, p);
                    m->status |= TR_SVC_RUNNING;
                    m->status &= ~TR_SVC_EVALUATED;
                    m->svc_start = now;
                }
            } else if (has(m, TR_HAS_SERVER)) {
                tr_post(m, 0.0);
            }
        }
        // Freezing stamps both start times, and the first branch of a later call measures from
        // them: frozen at 10 and released at 14, a holder gets 4 added to its time at the node but
        // no work done.
        if (p == 0.0 && has(m, TR_HAS_SERVER)) m->tm_arrival = m->svc_start = now;
    }
    n->power = p;
    return 1;
}

int set_queue_priority(nq *q, t_trans *tr, double np) {
    // Two ways lead to the new priority. If the change leaves the set of holders as it is, the
    // member is just moved in the list. Otherwise it is removed and added again, so that the usual
    // rules for departures and arrivals decide who runs.
    uint16_t f = q->nq_flags;
    if (!(f & (NQ_NONPREEMPTIVE | NQ_PREEMPTIVE))) {
        tr_exception(TE_WARNING, "set priority only supported for fcfs priority queues.");
        return 1;
    }
    if (q->n_members == 1) {
        tr->nq_priority = np;
        return 1;
    }
    double now = g_tm_current;
    t_trans *last = q->p_last_in_svc;
    t_trans *firstw = last ? q_nx(last) : q_first(q);
    // tr itself may be the first waiting member; the comparison needs the first one other than tr.
    if (firstw == tr) firstw = q_nx(tr);
    bool served = has(tr, TR_SERVED), holder = has(tr, TR_HAS_SERVER);
    // A synching member got its server at this instant and has not begun, so it can still lose the
    // server without any progress to settle.
    bool synching = holder && !served && tr->tm_arrival == now && tr->overhead_left == tr->overhead;
    bool at_least_first = !firstw || np >= firstw->nq_priority;
    t_trans *c = q->p_synch;
    bool reorder = false, research = false;
    // Example for one server under preemption with a holder of 5 and a waiting 3: lowering the
    // holder to 4 keeps it in service, while lowering it to 2 leads to the removal below, where
    // the 3 takes the server and tr waits. In a nonpreemptive queue a served holder keeps its
    // server whatever the new priority is.
    if (served && (f & NQ_NONPREEMPTIVE))
        reorder = true;
    else if (served && (f & NQ_PREEMPTIVE) && at_least_first)
        reorder = true;
    else if (holder && !served && !synching)
        reorder = true;
    else if (!holder && last && np <= last->nq_priority)
        reorder = true;
    else if (!holder && (f & NQ_NONPREEMPTIVE) &&
             !(q->tm_synch == now && c && !has(c, TR_SERVED) && c->nq_priority < np))
        reorder = true;
    else if (synching && at_least_first)
        reorder = research = true;
    if (reorder) {
        tr->nq_priority = np;
        nq_reposition(q, tr);
        if (research) nq_find_synch(q);
        return 1;
    }
    ni *n = q_node(q);
    t_trans *nx1 = nullptr, *nx2 = nullptr;
    nq_prio_remove_from_q(tr, q, &nx1, 1);
    tr->nq_priority = np;
    // TR_SVC_RUNNING survives the removal above and still tells whether service has to be
    // evaluated. The evaluation must come before the member is added again, since that resets
    // overhead_left.
    if (!has(tr, TR_INTERRUPTED)) unpost(tr);
    if (n->h.kind == K_SERVICE_NODE) {
        if (has(tr, TR_SVC_RUNNING) && !has(tr, TR_SVC_EVALUATED)) nq_ohsvc_eval(tr, n);
        if (f & NQ_RESTART) tr->remaining = tr->request;
        tr->status &= ~(TR_SVC_RUNNING | TR_SVC_EVALUATED);
    }
    nq_prio_add_to_q(tr, n, q, &nx2, 1);
    // Both calls ran with readd set, which keeps next null, so a successor returned here would be
    // one that nobody starts.
    if (nx1 || nx2) cf_assert("nq_mgmt", __LINE__);
    return 1;
}

// gives m the server it was promoted to and sets it going, as a departure
// does for its successor
void start_holder(nq *q, ni *n, t_trans *m) {
    // An interrupted member gets fresh stamps and its full overhead but no event.
    m->tm_arrival = g_tm_current;
    m->overhead_left = m->overhead;
    if (has(m, TR_INTERRUPTED)) return;
    if (m->overhead != 0.0) {
        nq_do_overhead(m);
        return;
    }
    m->status |= TR_SERVED;
    unpost(m);
    m->epriority = m->epriority_save;
    if (n->h.kind == K_SERVICE_NODE) {
        m->svc_start = g_tm_current;
        // At a frozen node service cannot run, so no event is posted; set_power sets the member
        // going when the power returns.
        if (n->power == 0.0) return;
        m->status &= ~TR_SVC_EVALUATED;
        m->status |= TR_SVC_RUNNING;
        post_work(m, m->remaining, n->power);
    } else if (n->power != 0.0 && !m->pending_rq.first) {
        tr_post(m, 0.0);
    }
}

// A changed number of servers.  Promoted members are set going as if a
// departure had handed them the server; demoted holders stop like preempted
// ones (their progress kept) and wait for a server again.
void promote(nq *q, ni *n, t_trans *m) {
    // The callers go through the waiting members in list order, so storing m as the last holder
    // keeps that pointer right after each step.
    m->status |= TR_HAS_SERVER;
    q->p_last_in_svc = m;
    util(n, 1.0, m);
    qpop(n, -1.0, m);
    wait_end(n, m);
    tr_in_service(m);
    start_holder(q, n, m);
}
void demote(nq *q, ni *n, t_trans *m) {
    stop_holder(q, n, m);
    // TR_SERVED is tested here because lose_server clears it. TR_RESTART records that service had
    // begun and was given up.
    if (has(m, TR_SERVED) && (q->nq_flags & NQ_RESTART)) m->status |= TR_RESTART;
    lose_server(n, m, nullptr);
    if (g_trace_on) trace_q_preempt(m);
}

}  // namespace

void nq_reeval(nq *q, int nserv) {
    ni *n = q_node(q);
    int old = n->servers;
    n->servers = nserv;
    // The holders are counted, not taken from the old server count, since fewer members than
    // servers may be present. Going from 2 servers to 4 with 3 members promotes one; going from 4
    // to 2 with 3 holders demotes one.
    int held = 0;
    for (t_trans *m = q_first(q); m && has(m, TR_HAS_SERVER); m = q_nx(m)) held++;
    if (nserv > old) {
        t_trans *m = q->p_last_in_svc ? q_nx(q->p_last_in_svc) : q_first(q);
        for (; m && held < nserv; m = q_nx(m), held++) promote(q, n, m);
    } else if (nserv < old) {
        // Servers are taken from the end of the holders' prefix, so those of lowest priority lose
        // theirs first and the rest remain a prefix. If the same-instant candidate was among them,
        // another one is looked for.
        t_trans *m = q->p_last_in_svc;
        while (m && held > nserv) {
            t_trans *pv = q_pv(m);
            demote(q, n, m);
            held--;
            m = pv;
        }
        q->p_last_in_svc = m;
        if (q->p_synch && !has(q->p_synch, TR_HAS_SERVER)) nq_find_synch(q);
    }
}

int nq_set(nq *q, int op, t_trans *tr, int ivalue, double value) {
    // The server count comes in ivalue, power and priority in value. The result is 0 after an
    // error and 1 otherwise; changes of request and remaining time are accepted with nothing to do
    // at the queue.
    switch (op) {
    case NQ_SET_POWER:
        return set_power(q, value);
    case NQ_SET_SERVERS:
        if (ivalue < 1) {
            tr_exception(TE_FATAL, "Invalid number of servers for set servers");
            return 0;
        }
        if (q->f_discipline == nq_polling)
            nq_poll_reeval(q, ivalue);
        else
            nq_reeval(q, ivalue);
        return 1;
    case NQ_SET_PRIORITY:
        return set_queue_priority(q, tr, value);
    case NQ_SET_REQUEST:
    case NQ_SET_REMAINING:
        return 1;
    default:
        return nq_unexpected(tr);
    }
}

static int32_t int_of(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Combines the old priority with value as op directs and passes the result to the node's
// discipline. Bad or unqueued transactions bring a warning and no change.
void nq_set_priority(t_trans *tr, double value, int op) {
    if (!tr_legal(tr)) {
        tr_exception(TE_WARNING, "Cannot set queue priority. Bad trans pointer.");
        return;
    }
    ni *n = tr->env.p_ni;
    if (!has(tr, TR_QUEUED) || !n || !is_queue_node_kind(n->h.kind) || !n->p_nq) {
        tr_exceptionf(TE_WARNING, "Cannot set queue priority. Trans %ld not queued.", (long)tr->id);
        return;
    }
    double nv = st_compute_double(op, tr->nq_priority, value);
    // An unchanged priority must not touch the list, since repositioning would move the member
    // behind others of equal priority.
    if (nv == tr->nq_priority) return;
    if (g_trace_on) {
        trace_set_priority_by(g_p_tr, &nv);
        trace_set_priority_of(tr, &nv);
    }
    // set_op reads the value from the current transaction, whatever member is being changed, so
    // this overwrites the caller's own argument fields.
    g_p_tr->args[0] = nv;
    g_p_tr->arg_flags = int_of(nv);
    n->p_nq->f_discipline(n->p_nq, NQ_SET_PRIORITY, tr, nullptr);
}

// ---- discipline names ---------------------------------------------------------------

const nq_discipline a_nq_disciplines[30] = {
    {"q_fcfs", "fcfs", nq_fcfs, 0},
    {"q_fcfs_overhead", "fcfs_overhead", nq_fcfs_overhead, NQ_OVERHEAD},
    {"q_fcfs_nonpreemptive", "fcfs_nonpreemptive", nq_priority, NQ_NONPREEMPTIVE},
    {"q_fcfs_nonpreemptive_overhead", "fcfs_nonpreemptive_overhead", nq_priority,
     NQ_NONPREEMPTIVE | NQ_OVERHEAD},
    {"q_fcfs_preemptive", "fcfs_preemptive", nq_priority, NQ_PREEMPTIVE},
    {"q_fcfs_preemptive_restart", "fcfs_preemptive_restart", nq_priority,
     NQ_PREEMPTIVE | NQ_RESTART},
    {"q_fcfs_overhead_preemptive", "fcfs_overhead_preemptive", nq_priority,
     NQ_OVERHEAD | NQ_PREEMPTIVE},
    {"q_fcfs_overhead_preemptive_restart", "fcfs_overhead_preemptive_restart", nq_priority,
     NQ_OVERHEAD | NQ_PREEMPTIVE | NQ_RESTART},
    {"q_fcfs_polling", "fcfs_polling", nq_polling, 0},
    {"q_fcfs_overhead_polling", "fcfs_overhead_polling", nq_polling, NQ_OVERHEAD},
    {"q_lcfspr", "lcfspr", nq_lcfspr, 0},
    {"q_lcfspr_overhead", "lcfspr_overhead", nq_lcfspr, NQ_OVERHEAD},
    {"q_lcfspr_restart", "lcfspr_restart", nq_lcfspr, NQ_RESTART},
    {"q_lcfspr_overhead_restart", "lcfspr_overhead_restart", nq_lcfspr,
     NQ_OVERHEAD | NQ_RESTART},
    {"q_ps", "ps", nq_ps, 0},
    {"q_nonpreemptive_ps", "nonpreemptive_ps", nq_ps, NQ_NONPREEMPTIVE},
    {"q_nonpreemptive_overhead_ps", "nonpreemptive_overhead_ps", nq_ps,
     NQ_NONPREEMPTIVE | NQ_OVERHEAD},
    {"q_overhead_ps", "overhead_ps", nq_ps, NQ_OVERHEAD},
    {"q_preemptive_ps", "preemptive_ps", nq_ps, NQ_PREEMPTIVE},
    {"q_overhead_preemptive_ps", "overhead_preemptive_ps", nq_ps, NQ_OVERHEAD | NQ_PREEMPTIVE},
    {"q_preemptive_ps_restart", "preemptive_ps_restart", nq_ps, NQ_PREEMPTIVE | NQ_RESTART},
    {"q_overhead_preemptive_ps_restart", "overhead_preemptive_ps_restart", nq_ps,
     NQ_OVERHEAD | NQ_PREEMPTIVE | NQ_RESTART},
    {"q_rr", "rr", nq_rr, 0},
    {"q_nonpreemptive_rr", "nonpreemptive_rr", nq_rr, NQ_NONPREEMPTIVE},
    {"q_nonpreemptive_overhead_rr", "nonpreemptive_overhead_rr", nq_rr,
     NQ_NONPREEMPTIVE | NQ_OVERHEAD},
    {"q_overhead_rr", "overhead_rr", nq_rr, NQ_OVERHEAD},
    {"q_preemptive_rr", "preemptive_rr", nq_rr, NQ_PREEMPTIVE},
    {"q_overhead_preemptive_rr", "overhead_preemptive_rr", nq_rr, NQ_OVERHEAD | NQ_PREEMPTIVE},
    {"q_preemptive_restart_rr", "preemptive_restart_rr", nq_rr, NQ_PREEMPTIVE | NQ_RESTART},
    {"q_overhead_preemptive_restart_rr", "overhead_preemptive_restart_rr", nq_rr,
     NQ_OVERHEAD | NQ_PREEMPTIVE | NQ_RESTART},
};

// Exact, case-sensitive lookup by linear search. The result points into the constant table, so
// callers do not own it; an unknown or null name gives null.
const nq_discipline *nq_find_discipline(const char *name) {
    if (!name) return nullptr;
    for (const nq_discipline &d : a_nq_disciplines)
        if (strcmp(d.name, name) == 0) return &d;
    return nullptr;
}

// ---- polling ----------------------------------------------------------------------
// The servers visit the keys (nq_priority) cyclically in descending order from
// the key served last (nq_key): first the keys not above it, then those above,
// equal keys in arrival order.  The list is in descending key order;
// p_last_in_svc is the member that was last in the list when the latest
// arrival came, where navigation and server changes start.

namespace {

// Steps round the list, from the tail back to the head. A sole member is its own neighbour, so
// loops built on this need a counter or a stop member to end.
inline t_trans *cyc_nx(nq *q, t_trans *t) {
    t_trans *x = q_nx(t);
    return x ? x : q_first(q);
}
inline t_trans *cyc_pv(nq *q, t_trans *t) {
    t_trans *x = q_pv(t);
    return x ? x : static_cast<t_trans *>(q->members.last);
}

// a comes strictly before b in the polling order from the polled key
bool poll_precedes(nq *q, t_trans *a, t_trans *b) {
    // With the polled key at 5, members 7, 5, 3 are visited in the order 5, 3, 7. When just one of
    // the two keys lies above the polled one, the other member comes first. For equal keys the
    // list itself decides: a precedes b if b is found further on.
    double k = q->nq_key;
    bool above_a = a->nq_priority > k, above_b = b->nq_priority > k;
    if (above_a != above_b) return above_b;
    if (a->nq_priority != b->nq_priority) return a->nq_priority > b->nq_priority;
    for (t_trans *t = q_nx(a); t && t->nq_priority == a->nq_priority; t = q_nx(t))
        if (t == b) return true;
    return false;
}

// received its server now with its overhead untouched
inline bool poll_synching(nq *q, t_trans *t) {
    return t->tm_arrival == g_tm_current &&
           (!(q->nq_flags & NQ_OVERHEAD) || t->overhead_left == t->overhead);
}

// the polled key moves on and the same-instant group is accounted for
void nq_update_last_pri(nq *q, t_trans *tr) {
    t_trans *c = q->p_synch;
    // A group from an earlier instant can no longer be displaced, so the polled key settles on its
    // candidate. A null tr asks for this step alone, as an arrival does.
    if (c && q->tm_synch < g_tm_current) {
        q->nq_key = c->nq_priority;
        q->p_synch = nullptr;
        q->n_synch = 0;
        return;
    }
    if (!tr || !c) return;
    // Once one member of the group goes ahead, the rest keep their servers too: each is marked
    // TR_DEDICATED and the key moves to the candidate. The walk goes backward from the candidate
    // and is bounded by the population, since the list is circular here.
    if (!has(tr, TR_DEDICATED | TR_INTERRUPTED) && (tr == c || poll_synching(q, tr))) {
        tr->status |= TR_DEDICATED;
        q->n_synch--;
        t_trans *m = c;
        for (int i = 0; i < q->n_members && q->n_synch >= 1; i++, m = cyc_pv(q, m)) {
            if (has(m, TR_HAS_SERVER) && !has(m, TR_DEDICATED) && poll_synching(q, m)) {
                m->status |= TR_DEDICATED;
                q->n_synch--;
            }
        }
        q->nq_key = c->nq_priority;
        q->p_synch = nullptr;
    } else if (tr == c && has(tr, TR_INTERRUPTED)) {
        if (--q->n_synch <= 0) {
            q->p_synch = nullptr;
            return;
        }
        q->p_synch = nullptr;
        for (t_trans *m = cyc_pv(q, tr); m != tr; m = cyc_pv(q, m))
            if (has(m, TR_HAS_SERVER) && !has(m, TR_DEDICATED) && poll_synching(q, m)) {
                q->p_synch = m;
                break;
            }
    } else if (tr->tm_arrival == g_tm_current && !has(tr, TR_DEDICATED)) {
        if (!((q->nq_flags & NQ_OVERHEAD) && tr->overhead_left != tr->overhead)) q->n_synch--;
    }
}

// tr received its server now: the group's candidate is the member that comes
// last in the polling order; an arrival into a full queue displaces it
void nq_poll_add_synch(nq *q, t_trans *tr, int departure) {
    // The caller must have set TR_HAS_SERVER on tr, because the search below may choose tr itself
    // as the new candidate.
    tr->tm_arrival = g_tm_current;
    t_trans *c = q->p_synch;
    if (!c || q->tm_synch != g_tm_current) {
        q->tm_synch = g_tm_current;
        q->n_synch = 1;
        q->p_synch = tr;
        return;
    }
    q->n_synch++;
    ni *n = q_node(q);
    // With enough servers, or on a departure, nobody is displaced, and the candidate is whichever
    // of the two comes later in the polling order.
    if (departure || q->n_members <= n->servers) {
        if (!poll_precedes(q, tr, c)) q->p_synch = tr;
        return;
    }
    c->status &= ~TR_HAS_SERVER;
    if (g_trace_on) trace_q_unsynch(c);
    if (!has(c, TR_INTERRUPTED)) unpost(c);
    q->n_synch--;
    // A count below 2 leaves tr as the sole member. Otherwise the cycle is searched backward from
    // c for a holder that got its server at this instant and has not begun; the count says that
    // there must be one.
    if (q->n_synch < 2) {
        q->p_synch = tr;
    } else {
        t_trans *m = cyc_pv(q, c), *found = nullptr;
        for (int i = 0; i < q->n_members && !found; i++, m = cyc_pv(q, m))
            if (m != c && has(m, TR_HAS_SERVER) && !has(m, TR_DEDICATED | TR_SERVED) &&
                m->tm_arrival == q->tm_synch &&
                (!(q->nq_flags & NQ_OVERHEAD) || m->overhead_left == m->overhead))
                found = m;
        if (!found) cf_assert("nq_mgmt", __LINE__);
        q->p_synch = found;
    }
    util_pass(n, c, tr);
    qpop(n, 1.0, c);
    wait_begin(n, c);
}

// the member to serve next when the holder tr leaves (tr still listed)
t_trans *nq_find_nx_poll(nq *q, t_trans *tr) {
    // tr is still counted, so a population no larger than the number of servers means that nobody
    // waits.
    if (q->n_members <= q_node(q)->servers) return nullptr;
    t_trans *m;
    // The search starts behind the candidate if there is one, else behind tr if it carries the
    // polled key. With polled key 5, tr at 5 and waiting members 7 and 3, the 3 is next; without
    // the 3 the walk wraps round to the 7.
    if (q->p_synch) {
        m = cyc_nx(q, q->p_synch);
    } else if (tr->nq_priority == q->nq_key) {
        m = cyc_nx(q, tr);
    } else {
        // the first key not above the polled one; with none, from the head
        for (m = q_first(q); m && m->nq_priority > q->nq_key; m = q_nx(m)) {}
        if (!m) m = q_first(q);
    }
    for (int i = 0; i < q->n_members; i++, m = cyc_nx(q, m))
        if (!has(m, TR_HAS_SERVER)) return m;
    return nullptr;
}

// tr leaves the list; the starting point stays a member
void poll_unlink(nq *q, t_trans *tr) {
    // This must come before the removal, while tr still has neighbours. Going round the list keeps
    // the pointer on a member even if tr was the head; it becomes null when tr was the sole
    // member.
    if (tr == q->p_last_in_svc) q->p_last_in_svc = q->n_members > 1 ? cyc_pv(q, tr) : nullptr;
    qd_remove(QOFF, &q->members, tr);
    q->n_members--;
    tr_q_remove(tr);
}

void poll_depart(nq *q, t_trans *tr, t_trans **next) {
    ni *n = q_node(q);
    tr->status &= ~TR_QUEUED;
    if (has(tr, TR_HAS_SERVER)) {
        // The polled key is brought up to date and the successor chosen while tr is still linked,
        // because both steps start from its place in the list. Just then is tr unlinked.
        nq_update_last_pri(q, tr);
        t_trans *nx = nq_find_nx_poll(q, tr);
        poll_unlink(q, tr);
        if (nx) {
            util_pass(n, tr, nx);
            qpop(n, -1.0, nx);
            wait_end(n, nx);
            nx->status |= TR_HAS_SERVER;
            nx->tm_arrival = g_tm_current;
            nx->overhead_left = nx->overhead;
            tr_in_service(nx);
            // A successor with overhead, or one starting at an instant with further events due,
            // joins the group and leaves the polled key open. Otherwise it starts at once, the key
            // moves to it, and the caller gets it through next.
            if (nx->overhead != 0.0 || event_due_now()) {
                nq_poll_add_synch(q, nx, 1);
                nq_do_overhead(nx);
            } else {
                q->p_synch = nullptr;
                q->nq_key = nx->nq_priority;
                if (!has(nx, TR_POSTED)) nx->epriority = nx->epriority_save;
                nx->status |= TR_SERVED;
                if (next) *next = nx;
            }
        } else {
            util(n, -1.0, tr);
        }
    } else {
        qpop(n, -1.0, tr);
        wait_end(n, tr);
        poll_unlink(q, tr);
    }
    visit_end(n, tr);
    tr->status &= ~(TR_SERVED | TR_HAS_SERVER);
    if (q->p_synch == tr) q->p_synch = nullptr;
}

int poll_arrive(nq *q, t_trans *tr) {
    ni *n = q_node(q);
    if (has(tr, TR_QUEUED)) return queued_twice(TE_FATAL);
    double oh = 0.0, key;
    if (q->nq_flags & NQ_OVERHEAD) {
        oh = q_arg(q, 1);
        key = q_arg(q, 2);
    } else {
        key = q_arg(q, 1);
    }
    if (oh < 0.0) {
        tr_exception(TE_FATAL, "negative overhead value queueing discipline");
        return 1;
    }
    tr->epriority_save = tr->epriority;
    visit_begin(n, tr);
    tr->nq_priority = key;
    tr->overhead = tr->overhead_left = oh;
    tr->status &= ~(TR_DEDICATED | TR_HAS_SERVER | TR_SVC_EVALUATED | TR_SERVED | TR_UNUSED_10000);
    tr->tm_arrival = g_tm_current;
    tr->status |= TR_QUEUED;
    // A group left from an earlier instant must be closed first, since poll_precedes below
    // compares with the polled key.
    nq_update_last_pri(q, nullptr);
    // The tail is read before tr is inserted, so the starting point is a member that was there
    // already; into an empty queue tr itself goes.
    q->p_last_in_svc = static_cast<t_trans *>(q->members.last);
    nq_position(q, tr, nullptr);
    if (!q->p_last_in_svc) q->p_last_in_svc = tr;
    // The test uses the population before the arrival. Utilization rises for a free server; in the
    // next branch tr displaces the candidate inside nq_poll_add_synch, which passes the
    // utilization on.
    if (q->n_members++ < n->servers) {
        tr->status |= TR_HAS_SERVER;
        nq_poll_add_synch(q, tr, 0);
        util(n, 1.0, tr);
    } else if (q->p_synch && q->tm_synch == g_tm_current && poll_precedes(q, tr, q->p_synch)) {
        tr->status |= TR_HAS_SERVER;
        nq_poll_add_synch(q, tr, 0);
    } else {
        qpop(n, 1.0, tr);
    }
    if (has(tr, TR_HAS_SERVER))
        tr_in_service(tr);
    else
        tr_in_q(tr);
    // tr may be suspended here, so the statistics and the trace call come first.
    nq_do_overhead(tr);
    return 1;
}

}  // namespace

int nq_polling(nq *q, int op, t_trans *tr, t_trans **next) {
    if (next) *next = nullptr;
    switch (op) {
    case NQ_ARRIVE:
        return poll_arrive(q, tr);
    case NQ_WAIT:
        prio_wait(q, tr);
        // Here the result tells whether the wait ended normally: 0 after an interrupt, 1
        // otherwise.
        return has(tr, TR_INTERRUPTED) ? 0 : 1;
    case NQ_INIT:
        if (nq_init_common(q)) return 0;
        q->p_synch = nullptr;
        q->n_synch = 0;
        q->nq_key = 0.0;
        return 0;
    case NQ_DEPART:
        poll_depart(q, tr, next);
        return 0;
    case NQ_SET_POWER:
    case NQ_SET_SERVERS:
        set_op(q, op, tr);
        return 1;
    default:
        return nq_unexpected(tr);
    }
}

// Set servers at a polling node: as for the first-come-first-served family,
// a member given a server starts as if a departure had handed it over and a
// holder that loses one keeps its progress, but the walk goes round the list
// from the starting point.
void nq_poll_reeval(nq *q, int nserv) {
    ni *n = q_node(q);
    int old = n->servers;
    n->servers = nserv;
    // Holders of a polling queue may stand anywhere in the list, so all members are examined, not
    // just a prefix.
    int held = 0;
    for (t_trans *m = q_first(q); m; m = q_nx(m))
        if (has(m, TR_HAS_SERVER)) held++;
    if (q->n_members == 0) return;
    if (nserv > old) {
        // Servers are given out going forward from behind the starting point and taken away going
        // backward from it. The counter bounds both walks to one round. promote moves
        // p_last_in_svc to the member it serves, but m carries the walk on by itself.
        t_trans *m = q->p_last_in_svc ? cyc_nx(q, q->p_last_in_svc) : q_first(q);
        for (int i = 0; i < q->n_members && held < nserv; i++, m = cyc_nx(q, m))
            if (!has(m, TR_HAS_SERVER)) {
                promote(q, n, m);
                held++;
            }
    } else if (nserv < old) {
        t_trans *m = q->p_last_in_svc ? q->p_last_in_svc : static_cast<t_trans *>(q->members.last);
        for (int i = 0; i < q->n_members && held > nserv; i++, m = cyc_pv(q, m))
            if (has(m, TR_HAS_SERVER)) {
                demote(q, n, m);
                held--;
            }
        // No replacement candidate is searched for; the next member to receive a server starts a
        // new group.
        if (q->p_synch && !has(q->p_synch, TR_HAS_SERVER)) q->p_synch = nullptr;
    }
}

// ---- inspection and consistency checks -------------------------------------------

namespace {

// where a walk of a polling queue in service order starts: the member in
// service at the polling position
t_trans *poll_nav_start(nq *q) {
    // Without a candidate the position is the first key below the polled one, or equal to it and
    // already being served, and the head if there is none. From there the first holder is taken.
    // If nobody holds a server, the position itself is returned.
    t_trans *m = q->p_synch;
    if (!m) {
        for (m = q_first(q); m; m = q_nx(m))
            if (m->nq_priority < q->nq_key ||
                (m->nq_priority == q->nq_key && has(m, TR_SERVED | TR_DEDICATED)))
                break;
        if (!m) m = q_first(q);
    }
    t_trans *s = m;
    for (int i = 0; i < q->n_members; i++, s = cyc_nx(q, s))
        if (has(s, TR_HAS_SERVER)) return s;
    return m;
}

// True means that the node cannot be used, and the warning has then been given. The node is
// checked before its queue because the queue is reached through it.
bool bad_node(ni *node) {
    if (node && ni_legal_level(node) && node->p_nq && nq_legal_level(node->p_nq)) return false;
    tr_exception(TE_WARNING, "bad node pointer in request to navigate node queue");
    return true;
}

inline int servers_in_use_bound(nq *q) {
    int s = q_node(q)->servers;
    return q->n_members < s ? q->n_members : s;
}

}  // namespace

t_trans *nq_q_navigate(ni *node, t_trans *tr) {
    // A null tr asks for the first member, and null comes back after the last one. In a polling
    // queue the start is worked out afresh at each call and the walk ends on reaching it again, so
    // the queue must not change during a walk.
    nq *q = node ? node->p_nq : nullptr;
    if (!q || !q->n_members) return nullptr;
    if (q->f_discipline != nq_polling) return tr ? q_nx(tr) : q_first(q);
    t_trans *start = poll_nav_start(q);
    if (!tr) return start;
    t_trans *nx = cyc_nx(q, tr);
    return nx == start ? nullptr : nx;
}

t_trans *q_navigate(ni *node, t_trans *tr) {
    if (tr && !tr_legal(tr)) {
        tr_exception(TE_WARNING, "bad trans pointer in request to navigate node queue");
        return nullptr;
    }
    if (bad_node(node)) return nullptr;
    // A member of another node's queue would lead the walk along a different list, so tr has to be
    // queued at this very node.
    if (tr && (!has(tr, TR_QUEUED) || tr->env.p_ni != node)) {
        tr_exceptionf(TE_WARNING, "trans %d not queued at the node to be navigated", (int)tr->id);
        return nullptr;
    }
    return nq_q_navigate(node, tr);
}

// Each output pointer may be null. The number waiting is returned as well when queued is given,
// and otherwise the result is 0. The extra count covers holders without a turn under nq_rr and
// holders without a dedicated server under nq_ps.
int nq_q_counts(ni *node, int *population, int *queued, int *in_service, int *extra) {
    if (bad_node(node)) return 0;
    nq *q = node->p_nq;
    int held = 0, more = 0;
    for (t_trans *t = nq_q_navigate(node, nullptr); t; t = nq_q_navigate(node, t)) {
        if (!has(t, TR_HAS_SERVER)) continue;
        held++;
        if ((q->f_discipline == nq_rr && !has(t, TR_SERVED)) ||
            (q->f_discipline == nq_ps && !has(t, TR_DEDICATED)))
            more++;
    }
    if (population) *population = q->n_members;
    if (in_service) *in_service = held;
    if (extra) *extra = more;
    if (!queued) return 0;
    return *queued = q->n_members - held;
}

int nq_q_search(int n, ni *node, void (*fn)(t_trans *)) {
    nq *q = node ? node->p_nq : nullptr;
    if (!q || !q->n_members || q->f_discipline == nq_polling) return n;
    // Calls fn for at most the first n members. The successor is read before the call, so fn may
    // unlink the member it is given. The result is -1 when n were visited, otherwise the number
    // lacking: n = 5 with 3 members gives 2. Empty and polling queues return n unchanged.
    int visited = 0;
    for (t_trans *t = q_first(q), *nx; t && visited < n; t = nx, visited++) {
        nx = q_nx(t);
        fn(t);
    }
    return visited == n ? -1 : n - visited;
}

bool nq_synchronizing(t_trans *tr, nq *q) {
    if (!tr || !q) return false;
    // True while tr holds a server but has not begun, so that an event of this same instant may
    // still take it away. Preemptive queues are excused from the tm_synch test because a member
    // that preempted a holder got its server without entering the group.
    return has(tr, TR_QUEUED) && (q->nq_flags & NQ_PRIORITY_MASK) && has(tr, TR_HAS_SERVER) &&
           tr->epriority == EPRI_SYNCH &&
           (q->tm_synch == g_tm_current || (q->nq_flags & NQ_PREEMPTIVE)) &&
           tr->tm_arrival == g_tm_current && tr->overhead_left == tr->overhead;
}

bool is_synchronizing(t_trans *tr) {
    ni *n = tr ? tr->env.p_ni : nullptr;
    return n && n->p_nq && nq_synchronizing(tr, n->p_nq);
}

double nq_find_util(t_trans *tr, ni *node) {
    // Gives the part of one server that tr uses. Outside processor sharing this is 1 for a holder,
    // except under nq_rr, where a holder without a turn uses nothing. A zero share is reported and
    // counted as 0.
    if (!tr || !node || tr->env.p_ni != node || !node->p_nq || !has(tr, TR_QUEUED) ||
        !has(tr, TR_HAS_SERVER))
        return 0.0;
    nq *q = node->p_nq;
    if (q->f_discipline == nq_ps) {
        if (tr->share == 0.0) {
            tr_exception(TE_WARNING, "nq_find_util: unable to compute utilization, bad transaction data");
            return 0.0;
        }
        return ps_contribution(tr, node->power);
    }
    if (q->f_discipline == nq_rr && !has(tr, TR_SERVED)) return 0.0;
    return 1.0;
}

// Servers in use at the current transaction's node.  Under processor sharing
// each member counts its part of a server (its rate divided by the power).
int nq_svc_count() {
    ni *n = g_p_tr->env.p_ni;
    if (!n || !is_queue_node_kind(n->h.kind) || !n->p_nq) return 0;
    nq *q = n->p_nq;
    if (q->f_discipline == nq_ps) {
        double sum = 0.0;
        for (t_trans *t = q_first(q); t; t = q_nx(t))
            if (has(t, TR_SERVED)) sum += ps_contribution(t, n->power);
        // Adding a half rounds to the nearest integer. Shares that should make 2 may add up to
        // 1.9999, which the cast alone would turn into 1.
        return int(sum + 0.5);
    }
    int k = 0;
    // Under nq_rr holding a place is not the same as having the turn, so TR_SERVED is counted
    // there instead of TR_HAS_SERVER.
    uint32_t bit = q->f_discipline == nq_rr ? TR_SERVED : TR_HAS_SERVER;
    for (t_trans *t = q_first(q); t; t = q_nx(t))
        if (has(t, bit)) k++;
    return k;
}

int nq_q_check() {
    // Walks the queue of the current transaction's node once and returns the number of warnings
    // given. Faults of order and position are collected in flags, so each kind is reported once
    // however many members show it.
    ni *n = g_p_tr->env.p_ni;
    nq *q = n ? n->p_nq : nullptr;
    if (!q) return 0;
    int findings = 0;
    auto warn = [&findings](const char *text) {
        tr_exception(TE_WARNING, text);
        findings++;
    };
    int bound = servers_in_use_bound(q);
    nq_fn f = q->f_discipline;
    bool ps = f == nq_ps, rr = f == nq_rr;
    bool fcfs_family = !ps && !rr && f != nq_polling;
    if (si *u = n->st.st_utilization) {
        // The recorded utilization should equal the smaller of population and servers. The
        // tolerance of 0.01 absorbs rounding from fractional contributions.
        double d = u->old_val - bound;
        if (d > 0.01 || d < -0.01) warn("utilization stat inconsistent with q length");
    }
    t_trans *last = q->p_last_in_svc;
    if (q->n_members > 0 && !last) warn("queue's pointer to last in service is NULL");
    bool over_full = q->n_members > n->servers;
    bool ded_err = false, pre_err = false, non_err = false, pos_err = false;
    // This stays true up to and including the last holder, so it also states whether the current
    // member should hold a server.
    bool before_last = last != nullptr;
    int i = 0, turns = 0, past_last = last ? 0 : 1;  // members since the last holder
    t_trans *prev = nullptr;
    // The walk may go one member beyond the recorded population: with 3 recorded and 5 linked, i
    // ends at 4 and the length error shows. The same bound stops it in a list whose links form a
    // loop.
    for (t_trans *t = q_first(q); t && i <= q->n_members; prev = t, t = q_nx(t)) {
        i++;
        if (ps && !ded_err && !has(t, TR_DEDICATED) &&
            (over_full ? before_last && t != last && t->nq_priority > last->nq_priority : true))
            ded_err = true;
        if (prev && t->nq_priority > prev->nq_priority) {
            // under last-come-first-served the newest holder gives way, so
            // only the waiting members keep the order of their stamps
            if ((q->nq_flags & NQ_PREEMPTIVE) && !((q->nq_flags & NQ_LCFS) && past_last <= 1))
                pre_err = true;
            // The first waiting member may outrank the last holder, since it cannot preempt; that
            // one pair is exempt from the order.
            if ((q->nq_flags & NQ_NONPREEMPTIVE) && prev != last) non_err = true;
        }
        // With 5 members and 2 servers the last holder must be the second in the list; with 1
        // member it must be the first.
        if (fcfs_family && t == last && i != bound) pos_err = true;
        // the holders form a prefix that ends at the last holder
        if ((ps || rr) && has(t, TR_HAS_SERVER) != before_last) pos_err = true;
        if (has(t, TR_SERVED | TR_DEDICATED)) turns++;
        if (t == last) before_last = false;
        if (!before_last) past_last++;
    }
    if (ded_err) warn("dedicated server flag not set");
    if (pre_err) warn("order error in preemptive queue");
    if (non_err) warn("order error in nonpreemptive queue");
    // before_last still being true after the walk means that the last holder was never met in the
    // list.
    if (pos_err || (last && before_last)) warn("queues p_last_in_svc misplaced");
    if (i != q->n_members) warn("queue length error");
    if (rr && turns != bound) warn("incorrect number of servers in use in RR queue");
    return findings;
}
