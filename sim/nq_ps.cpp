// Processor sharing: members stand in descending priority; while servers are
// free each member has one of its own, otherwise the members of one class share
// the servers the classes above leave over, each progressing at an equal
// fraction of the node's power.  A visit runs whole inside the arrival
// operation, and only the member that will finish first is on the calendar.
#include <cfloat>

#include "config.h"
#include "exception.h"
#include "nq_mgmt.h"

using namespace nq_mgmt;

namespace {

inline bool unit_power(double p) { return p == 0.0 || p == 1.0; }

// the divisor of a member of n sharing m servers at power p; 1, 1 for a
// member with a server of its own
inline double share_of(int n, int m, double p) {
    return unit_power(p) ? double(n) / m : double(n) / (m * p);
}

// the number of servers the class of t (n members) holds
int ps_num_servers(t_trans *t, int n, double p) {
    if (!has(t, TR_HAS_SERVER)) return 0;
    if (has(t, TR_DEDICATED)) return n;
    if (t->share == 0.0) return 0;
    return int((unit_power(p) ? n / t->share : n / (t->share * p)) + 0.5);
}

inline void ps_util(ni *n, t_trans *t, double before) {
    double after = ps_contribution(t, n->power);
    if (after != before) util(n, after - before, t);
}

// progress since svc_start at the member's share, overhead first
void ps_eval_svc(ni *n, t_trans *t) {
    double e = g_tm_current - t->svc_start;
    if (e != 0.0) {
        t->received += e;
        if (n->power != 0.0 && t->share != 0.0) {
            double w = e / t->share;
            double oh = t->overhead_left < w ? t->overhead_left : w;
            t->overhead_left -= oh;
            t->remaining -= w - oh;
            if (t->remaining < 0.0) t->remaining = 0.0;
        }
        t->svc_start = g_tm_current;
    }
    t->status &= ~TR_SVC_RUNNING;
    t->status |= TR_SVC_EVALUATED;
}

// the time still needed at the present share, counted from now
void ps_find_duration(ni *n, t_trans *t) {
    if (n->power == 0.0) {
        t->tm_delay = 0.0;
        return;
    }
    t->tm_delay = (t->overhead_left + t->remaining) * t->share;
    t->svc_start = g_tm_current;
    t->status = (t->status | TR_SVC_RUNNING) & ~TR_SVC_EVALUATED;
}

void forget_posted(nq *q) {
    t_trans *p = q->p_posted;
    if (!p) return;
    if (!has(p, TR_INTERRUPTED)) unpost(p);
    q->p_posted = nullptr;
    q->nq_key = DBL_MAX;
}

// t replaces the posted member when it finishes strictly earlier
void ps_post_cond(nq *q, t_trans *t) {
    if (q_node(q)->power != 0.0) {
        double f = t->svc_start + t->tm_delay;
        if (!q->p_posted || f < q->nq_key) {
            forget_posted(q);
            q->p_posted = t;
            q->nq_key = f;
            if (!has(t, TR_INTERRUPTED)) {
                unpost(t);
                double d = f - g_tm_current;
                tr_post(t, d > 0.0 ? d : 0.0);
            }
        }
    }
    if (has(t, TR_INTERRUPTED) && !has(t, TR_POSTED)) tr_post(t, 0.0);
}

// best becomes t when t finishes strictly earlier (the first of equals
// stays); a member interrupted is posted at once
inline void ps_pick(t_trans *t, t_trans **best, double *bf) {
    if (has(t, TR_INTERRUPTED) && !has(t, TR_POSTED)) tr_post(t, 0.0);
    double f = t->svc_start + t->tm_delay;
    if (!*best || f < *bf) {
        *best = t;
        *bf = f;
    }
}

// the earliest finisher among the holders is posted when it finishes before
// the posted member
void ps_search_ev_nx(nq *q) {
    t_trans *best = nullptr;
    double bf = 0.0;
    for (t_trans *t = q_first(q); t && has(t, TR_HAS_SERVER); t = q_nx(t)) ps_pick(t, &best, &bf);
    if (best) ps_post_cond(q, best);
}

// Gives the n members from first (one class) m servers.  Every member's share
// is set afresh from n, m and the power, so that the members of a class
// progress at equal rates whatever share they came with; members without a
// server take one now.  The utilization follows each member's part, and the
// earliest finisher is posted.
void ps_share_class(nq *q, t_trans *first, int n, int m) {
    ni *nd = q_node(q);
    double p = nd->power;
    // the holders of a priority are one class: the posted member's finish
    // time changes with it
    t_trans *posted = q->p_posted;
    if (posted && has(posted, TR_HAS_SERVER) && posted->nq_priority == first->nq_priority)
        forget_posted(q);
    bool search = !q->p_posted;  // then among every holder, in list order
    t_trans *best = nullptr;
    double bf = 0.0;
    if (search)
        for (t_trans *t = q_first(q); t != first && has(t, TR_HAS_SERVER); t = q_nx(t))
            ps_pick(t, &best, &bf);
    bool ded = n <= m;
    double sh = ded ? share_of(1, 1, p) : share_of(n, m, p);
    t_trans *t = first;
    for (int i = 0; i < n; i++, t = q_nx(t)) {
        double before = ps_contribution(t, p);
        if (has(t, TR_HAS_SERVER)) ps_eval_svc(nd, t);
        t->share = sh;
        t->status |= TR_HAS_SERVER | TR_SERVED;
        if (ded)
            t->status |= TR_DEDICATED;
        else
            t->status &= ~TR_DEDICATED;
        ps_util(nd, t, before);
        ps_find_duration(nd, t);
        ps_pick(t, &best, &bf);
    }
    if (search)
        for (; t && has(t, TR_HAS_SERVER); t = q_nx(t)) ps_pick(t, &best, &bf);
    if (best) ps_post_cond(q, best);
}

// a waiting member about to take a server in its class
void ps_receive(ni *nd, t_trans *t) {
    qpop(nd, -1.0, t);
    wait_end(nd, t);
    t->overhead_left = t->overhead;
    t->tm_arrival = t->svc_start = g_tm_current;
}

void ps_immediate_svc(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    t_trans *last = q->p_last_in_svc;
    cls_position(q, tr);
    cls_add_synch(q, tr);
    tr->share = share_of(1, 1, nd->power);
    tr->status |= TR_DEDICATED | TR_HAS_SERVER | TR_SERVED;
    if (!(last && last->nq_priority < tr->nq_priority)) q->p_last_in_svc = tr;
    ps_find_duration(nd, tr);
    ps_post_cond(q, tr);
    tr_in_service(tr);
}

// tr joins the last class, which has its priority
void ps_add_to_class(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    t_trans *last = q->p_last_in_svc;
    int n;
    t_trans *first = cls_back(last, &n);
    int m = ps_num_servers(last, n, nd->power);
    qd_inafter(QOFF, &q->members, last, tr);
    q->p_last_in_svc = tr;
    cls_add_synch(q, tr);
    ps_share_class(q, first, n + 1, m);
    tr_in_service(tr);
}

// waiting members of the last class's priority standing right after it join it
void ps_merge(nq *q) {
    t_trans *last = q->p_last_in_svc;
    if (!last) return;
    t_trans *w = q_nx(last);
    double pri = last->nq_priority;
    if (!w || w->nq_priority != pri) return;
    ni *nd = q_node(q);
    int n;
    t_trans *first = cls_back(last, &n);
    int m = ps_num_servers(last, n, nd->power);
    for (; w && w->nq_priority == pri; w = q_nx(w)) {
        ps_receive(nd, w);
        q->p_last_in_svc = w;
        n++;
    }
    ps_share_class(q, first, n, m);
    for (w = q_nx(last); w != q_nx(q->p_last_in_svc); w = q_nx(w)) tr_in_service(w);
}

// k servers are taken from the class ending at last; returns the change
int ps_preempt_svc(nq *q, t_trans *last, int k) {
    ni *nd = q_node(q);
    double p = nd->power;
    int n;
    t_trans *first = cls_back(last, &n);
    int m = ps_num_servers(last, n, p);
    int m2 = m - k > 0 ? m - k : 0;
    t_trans *stop = q_nx(last);
    if (g_trace_on)
        for (t_trans *t = first; t != stop; t = q_nx(t)) trace_q_preempt(t);
    if (m2 >= 1) {
        ps_share_class(q, first, n, m2);
        return m2 - m;
    }
    // the whole class waits again
    t_trans *before = q_pv(first);
    for (t_trans *t = first; t != stop; t = q_nx(t)) {
        ps_eval_svc(nd, t);
        if (t == q->p_posted) forget_posted(q);
    }
    for (t_trans *t = first; t != stop; t = q_nx(t)) {
        double c = ps_contribution(t, p);
        t->status &= ~(TR_DEDICATED | TR_HAS_SERVER | TR_SERVED);
        if (c != 0.0) util(nd, -c, t);
        if (q->nq_flags & NQ_RESTART) t->remaining = t->request;
        qpop(nd, 1.0, t);
        wait_begin(nd, t);
    }
    if (last == q->p_last_in_svc) q->p_last_in_svc = before;
    if (!q->p_posted && p != 0.0) ps_search_ev_nx(q);
    return m2 - m;
}

// a member that received its server at this instant gives it back
void ps_give_back(nq *q, t_trans *t) {
    ni *nd = q_node(q);
    double c = ps_contribution(t, nd->power);
    if (t == q->p_posted)
        forget_posted(q);
    else if (has(t, TR_POSTED) && !has(t, TR_INTERRUPTED))
        ev_remove(t);
    ps_eval_svc(nd, t);
    t->status &= ~(TR_HAS_SERVER | TR_SERVED | TR_DEDICATED);
    if (c != 0.0) util(nd, -c, t);
    if (t == q->p_last_in_svc) q->p_last_in_svc = q_pv(t);
    qd_remove(QOFF, &q->members, t);
    nq_position(q, t, q->p_last_in_svc);
    q->n_synch--;
    if (has(t, TR_INTERRUPTED) && !has(t, TR_POSTED)) tr_post(t, 0.0);
    qpop(nd, 1.0, t);
    wait_begin(nd, t);
    if (g_trace_on) trace_q_unsynch(t);
}

// Same-instant displacement: tr, of higher priority, arrives at an instant at
// which members of lower classes received their servers; up to k of those
// servers are given back, as if tr had arrived first.  The last class keeps
// its members and shares fewer servers (all wait when it keeps none); an
// earlier class has a server per member, so its latest members received now
// wait again.  Returns the number of servers freed.
int ps_unsynch(nq *q, t_trans *tr, int k) {
    ni *nd = q_node(q);
    double now = g_tm_current;
    t_trans *c = q->p_synch;
    q->p_synch = nullptr;
    if (!k || !c || !(c->nq_priority < tr->nq_priority) || !has(c, TR_HAS_SERVER)) return 0;
    int wanted = k, freed = 0;
    t_trans *cl = cls_last(c);
    while (cl && cl->nq_priority < tr->nq_priority && wanted > 0) {
        t_trans *first = cls_first(cl), *before = q_pv(first), *stop = q_nx(cl);
        double pri = cl->nq_priority;
        int n = 0, s = 0;
        for (t_trans *t = first; t != stop; t = q_nx(t)) {
            n++;
            if (t->tm_arrival == now) s++;
        }
        int m = ps_num_servers(cl, n, nd->power);
        int keep = m < n - s ? m : n - s;
        int give = m - keep < wanted ? m - keep : wanted;
        if (give > 0) {
            bool last_class = cl == q->p_last_in_svc;
            if (last_class && m - give >= 1) {
                ps_share_class(q, first, n, m - give);
            } else {
                // the latest `leave` members received now, moved in list order
                int leave = last_class ? n : give, found = 0;
                t_trans *lead = nullptr;
                for (t_trans *t = cl; t != before && found < leave; t = q_pv(t))
                    if (t->tm_arrival == now) {
                        lead = t;
                        found++;
                    }
                // those moved go behind the class, so the walk meets each once
                for (t_trans *t = lead, *nx; t && found > 0; t = nx) {
                    nx = q_nx(t);
                    if (has(t, TR_HAS_SERVER) && t->tm_arrival == now) {
                        ps_give_back(q, t);
                        found--;
                    }
                }
            }
            wanted -= give;
            freed += give;
        }
        if (!q->p_synch)  // the staying member received now that is nearest the tail
            for (t_trans *t = before ? q_nx(before) : q_first(q);
                 t && has(t, TR_HAS_SERVER) && t->nq_priority == pri; t = q_nx(t))
                if (t->tm_arrival == now) q->p_synch = t;
        cl = before;
    }
    if (!q->p_synch && q->n_synch != 0)
        q->p_synch = cls_received_now(q->p_last_in_svc, tr->nq_priority);
    if (!q->p_posted && nd->power != 0.0) ps_search_ev_nx(q);
    return freed;
}

// After the holder tr left: its class or the server it freed is reassigned.
void ps_nx_class(nq *q, t_trans *tr) {
    ni *nd = q_node(q);
    double p = nd->power, now = g_tm_current;
    bool ded = has(tr, TR_DEDICATED);
    int nb, nf;
    t_trans *first = cls_back(tr, &nb), *last = cls_fwd(tr, &nf);
    int n = nb + nf - 1;
    int m = ps_num_servers(tr, n, p);
    double c = ps_contribution(tr, p);
    if (tr == q->p_last_in_svc) q->p_last_in_svc = q_pv(tr);
    if (first == tr) first = last == tr ? nullptr : q_nx(tr);
    qd_remove(QOFF, &q->members, tr);
    q->n_members--;
    tr->status &= ~(TR_HAS_SERVER | TR_SERVED | TR_DEDICATED);
    if (c != 0.0) util(nd, -c, tr);
    tr_q_remove(tr);
    n--;

    t_trans *cls = nullptr;  // the class to share out again
    int cn = 0, cm = 0;
    t_trans *got = nullptr, *got_end = nullptr;  // members that take a server now
    if (!ded) {
        cls = first;
        cn = n;
        cm = m;
    } else {
        t_trans *lst = q->p_last_in_svc;
        t_trans *w = lst ? q_nx(lst) : q_first(q);
        if (w && lst && w->nq_priority > lst->nq_priority) {
            // a waiting member of higher priority takes the server alone
            qd_remove(QOFF, &q->members, w);
            nq_position(q, w, nullptr);
            cls = got = got_end = w;
            cn = cm = 1;
        } else if (lst && !has(lst, TR_DEDICATED)) {
            cls = cls_back(lst, &cn);
            cm = ps_num_servers(lst, cn, p) + 1;
        } else if (w) {
            // the first waiting class gets the server; of the last class's
            // priority, it joins that class
            double pri = w->nq_priority;
            int wn = 0;
            got = w;
            for (t_trans *t = w; t && t->nq_priority == pri; t = q_nx(t)) {
                got_end = t;
                wn++;
            }
            q->p_last_in_svc = got_end;
            if (lst && lst->nq_priority == pri) {
                int ln;
                cls = cls_back(lst, &ln);
                cn = ln + wn;
                cm = ps_num_servers(lst, ln, p) + 1;
            } else {
                cls = w;
                cn = wn;
                cm = 1;
            }
        }
    }
    if (got) {
        int k = 0;
        for (t_trans *t = got;; t = q_nx(t)) {
            ps_receive(nd, t);
            k++;
            if (t == got_end) break;
        }
        if (q->tm_synch != now || !q->p_synch) q->n_synch = 0;
        q->n_synch += k;
        q->p_synch = got_end;
        q->tm_synch = now;
    }
    if (cls)
        ps_share_class(q, cls, cn, cm);
    else if (!q->p_posted && p != 0.0)
        ps_search_ev_nx(q);
    if (got)
        for (t_trans *t = got;; t = q_nx(t)) {
            tr_in_service(t);
            if (t == got_end) break;
        }
    t_trans *lst = q->p_last_in_svc;
    if (lst && q_nx(lst) && q_nx(lst)->nq_priority == lst->nq_priority) {
        if (!(q->nq_flags & NQ_NONPREEMPTIVE)) cf_assert("nq_ps", __LINE__);
        ps_merge(q);
        lst = q->p_last_in_svc;
    }
    if (q->n_members > 0 && !lst) cf_assert("nq_ps", __LINE__);
    if (cls && !has(cls, TR_DEDICATED) && cls_last(cls) != lst) cf_assert("nq_ps", __LINE__);
}

// The whole visit: arrival, shared service, departure.
int ps_visit(nq *q, t_trans *tr) {
    // a second arrival changes nothing of the visit in progress
    if (has(tr, TR_QUEUED)) {
        queued_twice(TE_WARNING);
        return 0;
    }
    ni *nd = q_node(q);
    double now = g_tm_current;
    uint16_t f = q->nq_flags;
    double pri = 0.0, oh = 0.0;
    if (f & NQ_OVERHEAD) {
        if (f & NQ_NONPREEMPTIVE) {
            pri = q_arg(q, 0);
            oh = q_arg(q, 1);
        } else if (f & NQ_PREEMPTIVE) {
            pri = q_arg(q, 1);
            oh = q_arg(q, 0);
        } else {
            oh = q_arg(q, 0);
        }
    } else if (f & (NQ_NONPREEMPTIVE | NQ_PREEMPTIVE)) {
        pri = q_arg(q, 0);
    }
    if (oh < 0.0) {
        tr_exception(TE_WARNING, "illegal overhead value in ps queue");
        oh = 0.0;
    }
    tr->epriority_save = tr->epriority;
    visit_begin(nd, tr);
    tr->nq_priority = pri;
    tr->overhead = tr->overhead_left = oh;
    tr->svc_start = now;
    tr->status &= ~(TR_SERVED | TR_HAS_SERVER | TR_SVC_EVALUATED | TR_SVC_RUNNING | TR_DEDICATED);
    tr->status |= TR_QUEUED;

    if (q->n_members++ < nd->servers) {
        ps_immediate_svc(q, tr);
        util(nd, 1.0, tr);
    } else {
        t_trans *last = q->p_last_in_svc;
        t_trans *w = last ? q_nx(last) : q_first(q);
        if (w && w->nq_priority >= pri) {
            cls_wait(q, tr, w);
        } else if ((f & NQ_PREEMPTIVE) && last && pri > last->nq_priority) {
            ps_preempt_svc(q, last, 1);
            ps_immediate_svc(q, tr);
            util(nd, 1.0, tr);
        } else if ((f & NQ_NONPREEMPTIVE) && q->p_synch && q->tm_synch == now &&
                   pri > q->p_synch->nq_priority) {
            if (ps_unsynch(q, tr, 1)) {
                ps_immediate_svc(q, tr);
                util(nd, 1.0, tr);
                ps_merge(q);
            } else {
                cls_wait(q, tr, q->p_last_in_svc);
            }
        } else if (last && (!(f & (NQ_NONPREEMPTIVE | NQ_PREEMPTIVE)) || pri == last->nq_priority)) {
            ps_add_to_class(q, tr);
        } else {
            cls_wait(q, tr, last);
        }
    }

    while (!has(tr, TR_SVC_DONE)) {
        tr_switch(0);
        tr->epriority = tr->epriority_save;
        if (q->p_posted == tr) {
            q->p_posted = nullptr;
            q->nq_key = DBL_MAX;
        }
        tr->status |= TR_SVC_DONE;
        if (has(tr, TR_INTERRUPTED)) {
            if (has(tr, TR_HAS_SERVER)) ps_eval_svc(nd, tr);
        } else if (has(tr, TR_SERVED)) {
            tr->received += g_tm_current - tr->svc_start;
            tr->overhead_left = tr->remaining = 0.0;
        }
        tr->status &= ~TR_SVC_RUNNING;
    }

    tr->status &= ~TR_QUEUED;
    if (q->p_synch == tr) q->p_synch = nullptr;
    if (has(tr, TR_HAS_SERVER)) {
        ps_nx_class(q, tr);
    } else {
        bool after_last = q_pv(tr) == q->p_last_in_svc;
        qd_remove(QOFF, &q->members, tr);
        q->n_members--;
        wait_end(nd, tr);
        qpop(nd, -1.0, tr);
        tr_q_remove(tr);
        if ((f & NQ_NONPREEMPTIVE) && after_last) ps_merge(q);
    }
    visit_end(nd, tr);
    return 0;
}

int ps_set(nq *q, int op, double value) {
    ni *nd = q_node(q);
    switch (op) {
    case NQ_SET_POWER: {
        if (value < 0.0) {
            tr_exception(TE_FATAL, "Invalid power for set power");
            return 0;
        }
        double p = nd->power;
        if (value == p) return 0;
        forget_posted(q);
        bool keep = unit_power(p) && unit_power(value);
        for (t_trans *t = q_first(q); t && has(t, TR_HAS_SERVER);) {
            int n;
            t_trans *last = cls_fwd(t, &n), *stop = q_nx(last);
            double sh = share_of(n, ps_num_servers(last, n, p), value);
            for (; t != stop; t = q_nx(t)) {
                if (has(t, TR_POSTED) && !has(t, TR_INTERRUPTED)) ev_remove(t);
                ps_eval_svc(nd, t);
                if (!keep) t->share = has(t, TR_DEDICATED) ? share_of(1, 1, value) : sh;
            }
        }
        nd->power = value;
        for (t_trans *t = q_first(q); t && has(t, TR_HAS_SERVER); t = q_nx(t)) ps_find_duration(nd, t);
        ps_search_ev_nx(q);
        return 0;
    }
    case NQ_SET_SERVERS:
        tr_exception(TE_FATAL, "set servers not yet implemented for ps queues");
        return 0;
    default:
        tr_exception(TE_FATAL, "selected set function not implemented for ps");
        return 0;
    }
}

}  // namespace

int nq_ps(nq *q, int op, t_trans *tr, t_trans **) {
    switch (op) {
    case NQ_ARRIVE:
        return ps_visit(q, tr);
    case NQ_INIT:
        if (nq_init_whole_visit(q, "ps")) return 0;
        q->p_posted = nullptr;
        q->nq_key = DBL_MAX;
        return 0;
    case NQ_SET_POWER:
    case NQ_SET_REQUEST:
    case NQ_SET_SERVERS:
    case NQ_SET_REMAINING:
        return ps_set(q, op, g_p_tr->args[0]);
    default:
        return nq_unexpected(tr);
    }
}

int ps_qresp_test(double response) {
    ni *nd = g_p_tr->env.p_ni;
    nq *q = nd ? nd->p_nq : nullptr;
    if (response < 0.0) {
        tr_exception(TE_FATAL, "Response time < 0");
        return 0;
    }
    if (!q) return 0;
    int bounded = q->n_members < nd->servers ? q->n_members : nd->servers;
    t_trans *cur = g_p_tr;
    if (nd->st.st_qresponse && q->f_discipline != nq_rr) {
        double d = cur->tm_waited + cur->received - response;
        if (d > 0.001 || d < -0.001) {
            tr_exception(TE_FATAL, "Bad qresponse computation");
            return bounded;
        }
    }
    double level = nd->st.st_utilization ? nd->st.st_utilization->old_val : bounded;
    double d = level - bounded;
    if (d > 0.001 || d < -0.001 || nq_svc_count() != bounded)
        tr_exception(TE_FATAL, "Bad utilization computation");
    return bounded;
}
