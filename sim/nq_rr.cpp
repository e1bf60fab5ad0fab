// Round robin: members stand in descending priority; while servers are free
// each member has one of its own and runs to completion.  Otherwise the
// members of the last class holding servers take turns: one quantum plus the
// overhead owed, then the server passes to the next member of the class that
// waits for a turn.  A visit runs whole inside the arrival operation.
#include "config.h"
#include "exception.h"
#include "nq_mgmt.h"

using namespace nq_mgmt;

namespace {

// The quantum (tm_delay) is in time units.  While a turn cut short by a change
// of power goes on, share holds the fraction of the quantum still to run (it
// is 1.0 otherwise, as outside processor sharing).
inline double turn_left(t_trans *t) { return t->tm_delay * t->share; }
inline bool running(t_trans *t) {
    return (t->status & (TR_SVC_RUNNING | TR_SVC_EVALUATED)) == TR_SVC_RUNNING;
}

// posts the turn of t: the whole remaining service when it has a server of its
// own, else one quantum of it, the overhead owed first
void rr_post(ni *nd, t_trans *t) {
    if (has(t, TR_INTERRUPTED)) {
        if (!has(t, TR_POSTED)) tr_post(t, 0.0);
        return;
    }
    double p = nd->power;
    if (p == 0.0) return;
    if (running(t)) nq_ohsvc_eval(t, nd);
    double w = t->remaining;
    if (!has(t, TR_DEDICATED) && turn_left(t) * p < w) w = turn_left(t) * p;
    w += t->overhead_left;
    if (w < 0.0) w = 0.0;
    t->svc_start = g_tm_current;
    t->status = (t->status | TR_SVC_RUNNING) & ~TR_SVC_EVALUATED;
    unpost(t);
    post_work(t, w, p);
}

// t loses its server of its own: its present run ends with the quantum
void rr_retro_interval(ni *nd, t_trans *t) {
    t->status &= ~TR_DEDICATED;
    double p = nd->power;
    if (p == 0.0 || has(t, TR_INTERRUPTED) || !has(t, TR_POSTED)) return;
    double limit = t->svc_start + (p == 1.0 ? t->overhead_left : t->overhead_left / p) + turn_left(t);
    if (t->ev_time <= limit) return;
    ev_remove(t);
    if (limit > g_tm_current) {
        tr_post(t, limit - g_tm_current);
        t->status = (t->status | TR_SVC_RUNNING) & ~TR_SVC_EVALUATED;
    } else {
        // past its quantum already: the progress counts the overhead first
        if (running(t)) nq_ohsvc_eval(t, nd);
        tr_post(t, 0.0);
    }
}

void rr_cut_back(ni *nd, t_trans *first, t_trans *last) {
    for (t_trans *t = first;; t = q_nx(t)) {
        if (has(t, TR_DEDICATED)) rr_retro_interval(nd, t);
        if (t == last) break;
    }
}

// After the turns of the class of t changed: with nobody waiting for a turn
// (those waiting follow the members that have one) every member has a server
// of its own and runs its whole remaining service.
void rr_settle(nq *q, t_trans *t, t_trans *taker) {
    ni *nd = q_node(q);
    t_trans *lst = q->p_last_in_svc;
    t_trans *end = lst && lst->nq_priority == t->nq_priority ? lst : cls_last(t);
    if (!has(end, TR_SERVED)) return;
    for (t_trans *m = cls_first(t);; m = q_nx(m)) {
        if (!has(m, TR_DEDICATED)) {
            m->status |= TR_DEDICATED;
            m->share = 1.0;
            if (m != taker && has(m, TR_POSTED) && !has(m, TR_INTERRUPTED)) rr_post(nd, m);
        }
        if (m == end) break;
    }
}

// t takes a turn
void rr_give_turn(t_trans *t) {
    t->status |= TR_HAS_SERVER | TR_SERVED;
    t->overhead_left = t->overhead;  // owed again at every turn
    t->share = 1.0;
}

void rr_immediate_svc(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    t_trans *last = q->p_last_in_svc;
    cls_position(q, tr);
    cls_add_synch(q, tr);
    tr->status |= TR_DEDICATED | TR_HAS_SERVER | TR_SERVED;
    if (!(last && last->nq_priority < tr->nq_priority)) q->p_last_in_svc = tr;
    rr_post(nd, tr);
    tr_in_service(tr);
}

// tr joins the last class and waits for a turn
void rr_add_to_class(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    t_trans *last = q->p_last_in_svc;
    // with members waiting for a turn (behind the others) none runs alone
    if (has(last, TR_SERVED)) rr_cut_back(nd, cls_first(last), last);
    qd_inafter(QOFF, &q->members, last, tr);
    q->p_last_in_svc = tr;
    cls_add_synch(q, tr);
    tr->status |= TR_HAS_SERVER;
    tr_in_service(tr);
}

// a waiting member joins the last class and waits for a turn
void rr_receive(nq *q, t_trans *w) {
    ni *nd = q_node(q);
    qpop(nd, -1.0, w);
    wait_end(nd, w);
    w->tm_arrival = w->svc_start = g_tm_current;
    w->overhead_left = w->overhead;
    w->share = 1.0;
    w->status |= TR_HAS_SERVER;
    q->p_last_in_svc = w;
    tr_in_service(w);
}

// waiting members of the last class's priority standing right after it join it
void rr_merge(nq *q) {
    t_trans *last = q->p_last_in_svc;
    if (!last) return;
    double pri = last->nq_priority;
    t_trans *w = q_nx(last);
    if (!w || w->nq_priority != pri) return;
    if (has(last, TR_SERVED)) rr_cut_back(q_node(q), cls_first(last), last);
    for (; w && w->nq_priority == pri; w = q_nx(w)) rr_receive(q, w);
}

// the end of tr's turn with work left: the next member of its class waiting
// for a turn takes it and tr goes to the end of the class; with nobody
// waiting, tr keeps its server for the rest of its service
void rr_nx_in_class(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    t_trans *x = nullptr;
    if (tr != q->p_last_in_svc)
        for (t_trans *t = q_nx(tr); t && has(t, TR_HAS_SERVER) && t->nq_priority == tr->nq_priority;
             t = q_nx(t))
            if (!has(t, TR_SERVED)) {
                x = t;
                break;
            }
    if (!x) {
        tr->status |= TR_DEDICATED;
        tr->overhead_left = 0.0;
        tr->share = 1.0;
        rr_post(nd, tr);
        return;
    }
    rr_give_turn(x);
    rr_post(nd, x);
    util_pass(nd, tr, x);
    tr->status &= ~TR_SERVED;
    // turns are taken in the last class, which ends at the last holder
    t_trans *lst = q->p_last_in_svc;
    t_trans *end = lst->nq_priority == tr->nq_priority ? lst : cls_last(tr);
    if (end != tr) {
        bool was_last = end == q->p_last_in_svc;
        qd_remove(QOFF, &q->members, tr);
        qd_inafter(QOFF, &q->members, end, tr);
        if (was_last) q->p_last_in_svc = tr;
    }
}

// a higher arrival takes one turn from the class ending at last
void rr_preempt_svc(nq *q, t_trans *last) {
    ni *nd = q_node(q);
    t_trans *first = cls_first(last), *before = q_pv(first);
    t_trans *victim = nullptr;
    int turns = 0;
    for (t_trans *t = last; t != before; t = q_pv(t)) {
        if (g_trace_on) trace_q_preempt(t);
        if (has(t, TR_SERVED)) {
            turns++;
            if (!victim) victim = t;
        }
    }
    if (victim) {
        if (running(victim)) nq_ohsvc_eval(victim, nd);
        victim->status &= ~(TR_SERVED | TR_SVC_RUNNING);
        util(nd, -1.0, victim);
        if (!has(victim, TR_INTERRUPTED)) unpost(victim);
    }
    if (turns - 1 >= 1) {
        for (t_trans *t = first; t != q_nx(last); t = q_nx(t))
            if (has(t, TR_DEDICATED) && has(t, TR_SERVED) && !has(t, TR_INTERRUPTED))
                rr_retro_interval(nd, t);
            else
                t->status &= ~TR_DEDICATED;
        return;
    }
    for (t_trans *t = first; t != q_nx(last); t = q_nx(t)) {
        t->status &= ~(TR_HAS_SERVER | TR_SERVED | TR_DEDICATED);
        if (q->nq_flags & NQ_RESTART) t->remaining = t->request;
        qpop(nd, 1.0, t);
        wait_begin(nd, t);
    }
    if (last == q->p_last_in_svc) q->p_last_in_svc = before;
}

// a member that received its server at this instant waits again
void rr_send_back(nq *q, t_trans *t) {
    ni *nd = q_node(q);
    bool turn = has(t, TR_SERVED);
    if (has(t, TR_POSTED) && !has(t, TR_INTERRUPTED)) ev_remove(t);
    t->status &= ~(TR_DEDICATED | TR_SVC_RUNNING | TR_HAS_SERVER | TR_SERVED);
    t->share = 1.0;
    if (turn) util(nd, -1.0, t);
    if (t == q->p_last_in_svc) q->p_last_in_svc = q_pv(t);
    qd_remove(QOFF, &q->members, t);
    nq_position(q, t, q->p_last_in_svc);
    q->n_synch--;
    if (has(t, TR_INTERRUPTED) && !has(t, TR_POSTED)) tr_post(t, 0.0);
    qpop(nd, 1.0, t);
    wait_begin(nd, t);
    if (g_trace_on) trace_q_unsynch(t);
}

// sends back `count` members received now, the latest ones, in list order
// (those moved go behind the class, so the walk meets each once)
void rr_send_back_latest(nq *q, t_trans *first, t_trans *last, int count) {
    double now = g_tm_current;
    t_trans *lead = nullptr;
    int found = 0;
    for (t_trans *t = last; t != q_pv(first) && found < count; t = q_pv(t))
        if (t->tm_arrival == now) {
            lead = t;
            found++;
        }
    for (t_trans *t = lead, *nx; t && found > 0; t = nx) {
        nx = q_nx(t);
        if (has(t, TR_HAS_SERVER) && t->tm_arrival == now) {
            rr_send_back(q, t);
            found--;
        }
    }
}

// Same-instant displacement: tr, of higher priority, arrives at an instant at
// which members of lower classes received their servers.  In the last class,
// members received now that hold no turn the older members could not take
// wait again; when a turn can be freed, the class keeps its members on one
// server fewer (all wait when it keeps none).  An earlier class has a server
// per member, so its latest member received now waits again.  Returns
// non-zero when a server was freed.
int rr_unsynch(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    double now = g_tm_current;
    q->p_synch = nullptr;
    int freed = 0;
    for (t_trans *cl = q->p_last_in_svc; cl && cl->nq_priority < tr->nq_priority && !freed;) {
        t_trans *first = cls_first(cl), *before = q_pv(first);
        int n = 0, s = 0, h = 0;
        for (t_trans *t = first; t != q_nx(cl); t = q_nx(t)) {
            n++;
            if (t->tm_arrival == now) s++;
            if (has(t, TR_SERVED)) h++;
        }
        bool last_class = cl == q->p_last_in_svc;
        if (s == 0) {
            // nothing received now
        } else if (!last_class) {
            rr_send_back_latest(q, first, cl, 1);
            freed = 1;
        } else if (n - s >= h || h == 1) {
            // those received now wait again; their turns go to the others
            freed = n - s < h;
            rr_send_back_latest(q, first, cl, s);
            t_trans *lst = before ? q_nx(before) : q_first(q);
            if (lst && has(lst, TR_HAS_SERVER) && lst->nq_priority == cl->nq_priority) {
                t_trans *f2 = lst, *l2 = cls_last(lst);
                int turns = 0;
                for (t_trans *t = f2; t != q_nx(l2); t = q_nx(t))
                    if (has(t, TR_SERVED)) turns++;
                for (t_trans *t = f2; t != q_nx(l2) && turns < h; t = q_nx(t))
                    if (!has(t, TR_SERVED)) {
                        rr_give_turn(t);
                        rr_post(nd, t);
                        util(nd, 1.0, t);
                        turns++;
                    }
                rr_settle(q, f2, nullptr);
            }
        } else {
            // one turn less: the latest member received now with a turn waits
            // for its next one at the end of the class
            t_trans *y = nullptr;
            for (t_trans *t = cl; t != before && !y; t = q_pv(t))
                if (has(t, TR_SERVED) && t->tm_arrival == now) y = t;
            if (!y) {  // more turns than older members: one was received now
                cf_assert("nq_rr", __LINE__);
                break;
            }
            if (has(y, TR_POSTED) && !has(y, TR_INTERRUPTED)) ev_remove(y);
            y->status &= ~(TR_SERVED | TR_DEDICATED | TR_SVC_RUNNING);
            y->share = 1.0;
            util(nd, -1.0, y);
            if (y != cl) {
                qd_remove(QOFF, &q->members, y);
                qd_inafter(QOFF, &q->members, cl, y);
                q->p_last_in_svc = y;
            }
            rr_cut_back(nd, cls_first(q->p_last_in_svc), q->p_last_in_svc);
            freed = 1;
        }
        cl = before;
    }
    if (!q->p_synch) q->p_synch = cls_received_now(q->p_last_in_svc, tr->nq_priority);
    return freed;
}

// tr leaves with the turn: the turn or the server it frees passes on
void rr_nx_class(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    t_trans *x = nullptr;
    bool ded = has(tr, TR_DEDICATED);
    if (!ded) {
        for (t_trans *t = q_nx(tr); t && has(t, TR_HAS_SERVER) && t->nq_priority == tr->nq_priority;
             t = q_nx(t))
            if (!has(t, TR_SERVED)) {
                x = t;
                break;
            }
    }
    if (tr == q->p_last_in_svc) q->p_last_in_svc = q_pv(tr);
    qd_remove(QOFF, &q->members, tr);
    tr->status &= ~(TR_HAS_SERVER | TR_SERVED | TR_DEDICATED);
    if (!x) {
        // a whole server is free
        t_trans *lst = q->p_last_in_svc;
        t_trans *w = lst ? q_nx(lst) : q_first(q);
        if ((q->nq_flags & NQ_NONPREEMPTIVE) && nd->servers >= 2 && lst && has(lst, TR_SERVED) && w &&
            w->nq_priority > lst->nq_priority) {
            qd_remove(QOFF, &q->members, w);
            nq_position(q, w, nullptr);
            qpop(nd, -1.0, w);
            wait_end(nd, w);
            w->tm_arrival = w->svc_start = g_tm_current;
            cls_add_synch(q, w);
            tr_in_service(w);
            x = w;
        } else {
            // members waiting for a turn follow those that have one
            if (lst && !has(lst, TR_SERVED)) {
                x = lst;
                for (t_trans *t = q_pv(lst); t && !has(t, TR_SERVED) &&
                                             t->nq_priority == lst->nq_priority;
                     t = q_pv(t))
                    x = t;
            }
            if (!x && w) {
                // the next class takes the server; of the last class's
                // priority, it joins that class and turns begin there
                double pri = w->nq_priority;
                if (lst && lst->nq_priority == pri) rr_cut_back(nd, cls_first(lst), lst);
                for (t_trans *t = w; t && t->nq_priority == pri; t = q_nx(t)) {
                    rr_receive(q, t);
                    cls_add_synch(q, t);
                }
                x = w;
            }
        }
    }
    if (x) {
        rr_give_turn(x);
        rr_settle(q, x, x);
        rr_post(nd, x);
        util_pass(nd, tr, x);
    } else {
        util(nd, -1.0, tr);
    }
    t_trans *lst = q->p_last_in_svc;
    if (lst && q_nx(lst) && q_nx(lst)->nq_priority == lst->nq_priority) rr_merge(q);
}

// The whole visit: arrival, turns, departure.
int rr_visit(nq *q, t_trans *tr) {
    // a second arrival changes nothing of the visit in progress
    if (has(tr, TR_QUEUED)) {
        queued_twice(TE_WARNING);
        return 0;
    }
    ni *nd = q_node(q);
    double now = g_tm_current;
    uint16_t f = q->nq_flags;
    double pri = 0.0, oh = 0.0;
    int qi;  // the argument that gives the quantum
    if (f & NQ_NONPREEMPTIVE) {
        pri = q_arg(q, 0);
        if (f & NQ_OVERHEAD) oh = q_arg(q, 1);
        qi = f & NQ_OVERHEAD ? 2 : 1;
    } else if (f & NQ_PREEMPTIVE) {
        if (f & NQ_OVERHEAD) {
            pri = q_arg(q, 1);
            oh = q_arg(q, 0);
            qi = f & NQ_RESTART ? 3 : 2;
        } else {
            pri = q_arg(q, 0);
            qi = f & NQ_RESTART ? 2 : 1;
        }
    } else if (f & NQ_OVERHEAD) {
        oh = q_arg(q, 0);
        qi = 1;
    } else {
        qi = 0;
    }
    double quantum = q_arg(q, qi);
    if (oh < 0.0) {
        tr_exception(TE_WARNING, "illegal overhead value in rr queue");
        oh = 0.0;
    }
    if (!(quantum > 0.0)) {
        tr_exception(TE_WARNING, "illegal rr interval value in rr queue");
        quantum = q->nq_defaults[qi];
        // turns of no length would repeat at one instant for ever
        if (!(quantum > 0.0)) {
            tr_exception(TE_FATAL, "illegal rr interval value in rr queue");
            return 0;
        }
    }
    tr->epriority_save = tr->epriority;
    visit_begin(nd, tr);
    tr->nq_priority = pri;
    tr->overhead = tr->overhead_left = oh;
    tr->tm_delay = quantum;
    tr->share = 1.0;
    tr->svc_start = now;
    tr->status &= ~(TR_SERVED | TR_HAS_SERVER | TR_SVC_EVALUATED | TR_SVC_RUNNING | TR_DEDICATED);
    tr->status |= TR_QUEUED;

    if (q->n_members++ < nd->servers) {
        rr_immediate_svc(q, tr);
        util(nd, 1.0, tr);
    } else {
        t_trans *last = q->p_last_in_svc;
        if ((f & NQ_PREEMPTIVE) && last && pri > last->nq_priority) {
            rr_preempt_svc(q, last);
            rr_immediate_svc(q, tr);
            util(nd, 1.0, tr);
        } else if ((f & NQ_NONPREEMPTIVE) && q->tm_synch == now && q->p_synch &&
                   q->p_synch->nq_priority < pri) {
            if (rr_unsynch(q, tr)) {
                rr_immediate_svc(q, tr);
                util(nd, 1.0, tr);
            } else {
                cls_wait(q, tr, q->p_last_in_svc);
            }
        } else if (last && pri == last->nq_priority) {
            t_trans *w = q_nx(last);
            if (w && w->nq_priority >= pri)
                cls_wait(q, tr, last);
            else
                rr_add_to_class(q, tr);
        } else {
            cls_wait(q, tr, last);
        }
    }

    while (!has(tr, TR_SVC_DONE)) {
        tr_switch(0);
        tr->epriority = tr->epriority_save;
        if (has(tr, TR_INTERRUPTED)) {
            if (running(tr)) nq_ohsvc_eval(tr, nd);
            tr->status |= TR_SVC_DONE;
            break;
        }
        if (!has(tr, TR_SERVED)) {
            cf_assert("nq_rr", __LINE__);
            tr->status |= TR_SVC_DONE;
            break;
        }
        if (!has(tr, TR_SVC_EVALUATED)) {
            tr->received += g_tm_current - tr->svc_start;
            tr->overhead_left = 0.0;
            tr->status |= TR_SVC_EVALUATED;
            if (has(tr, TR_DEDICATED)) {
                tr->remaining = 0.0;
            } else {
                tr->remaining -= turn_left(tr) * nd->power;
                if (tr->remaining < 0.0) tr->remaining = 0.0;
            }
        }
        tr->share = 1.0;
        if (tr->remaining <= 0.0)
            tr->status |= TR_SVC_DONE;
        else
            rr_nx_in_class(q, tr);
    }
    tr->status &= ~TR_SVC_RUNNING;

    tr->status &= ~TR_QUEUED;
    q->n_members--;
    tr_q_remove(tr);
    if (q->p_synch == tr) q->p_synch = nullptr;
    if (has(tr, TR_SERVED)) {
        rr_nx_class(q, tr);
    } else {
        bool held = has(tr, TR_HAS_SERVER);
        bool after_last = !held && q_pv(tr) == q->p_last_in_svc;
        if (tr == q->p_last_in_svc) q->p_last_in_svc = q_pv(tr);
        qd_remove(QOFF, &q->members, tr);
        if (!held) {
            wait_end(nd, tr);
            qpop(nd, -1.0, tr);
        }
        tr->status &= ~TR_HAS_SERVER;
        if ((f & NQ_NONPREEMPTIVE) && after_last) rr_merge(q);
    }
    visit_end(nd, tr);
    if ((q->p_last_in_svc == nullptr) != (q->n_members == 0)) cf_assert("nq_rr", __LINE__);
    return 0;
}

// Set power: every turn in progress is evaluated at the old power and goes on
// at the new one for what is left of its quantum.
int rr_set_power(nq *q, double p2) {
    ni *nd = q_node(q);
    if (p2 < 0.0) {
        tr_exception(TE_FATAL, "Invalid power for set power");
        return 1;
    }
    double p = nd->power;
    if (p2 == p) return 1;
    double now = g_tm_current;
    for (t_trans *t = q_first(q); t && has(t, TR_HAS_SERVER); t = q_nx(t)) {
        double owed = t->overhead_left, d = 0.0;
        bool ran = running(t);
        if (ran) {
            d = (now - t->svc_start) * p;
            nq_ohsvc_eval(t, nd);
        }
        if (p != 0.0 && has(t, TR_POSTED) && !has(t, TR_INTERRUPTED)) ev_remove(t);
        if (!has(t, TR_SERVED)) continue;
        if (ran && d > owed && !has(t, TR_DEDICATED)) {
            double used = p == 1.0 ? d - owed : (d - owed) / p;
            double rest = turn_left(t) - used;
            t->share = rest > 0.0 ? rest / t->tm_delay : 0.0;
        }
        t->svc_start = now;
    }
    nd->power = p2;
    if (p2 == 0.0) return 1;
    for (t_trans *t = q_first(q); t && has(t, TR_HAS_SERVER); t = q_nx(t)) {
        if (!has(t, TR_SERVED) || has(t, TR_POSTED)) continue;
        if (t->remaining <= 0.0)
            tr_post(t, 0.0);
        else
            rr_post(nd, t);
    }
    return 1;
}

}  // namespace

int nq_rr(nq *q, int op, t_trans *tr, t_trans **) {
    switch (op) {
    case NQ_ARRIVE:
        return rr_visit(q, tr);
    case NQ_INIT:
        nq_init_whole_visit(q, "rr");
        return 0;
    case NQ_SET_POWER:
        return rr_set_power(q, g_p_tr->args[0]);
    case NQ_SET_SERVERS:
        tr_exception(TE_FATAL, "set servers not implemented for RR queue ");
        return 1;
    case NQ_SET_REQUEST:
    case NQ_SET_REMAINING:
        return 1;
    default:
        return nq_unexpected(tr);
    }
}
