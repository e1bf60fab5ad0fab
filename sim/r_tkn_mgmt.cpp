// Token and consumed resources: counted pools of identical units, with
// reallocation between transactions, migration between token resources,
// consumption into `consume`, creation and destruction, and the queries.
#include "r_tkn_mgmt.h"

#include "config.h"
#include "exception.h"
#include "ev_hash.h"
#include "init.h"
#include "microtask.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "stats.h"
#include "trace.h"

// The operation code in g_op selects a handler that adjusts the counters and, for an allocation,
// leaves a request record that is granted or still waiting. That record's rq_fn later settles it
// by commit or back out, and a release to another party goes through it too. Units sit either in
// free_quantity or in records on pool_list, so whatever moves them must keep both in step.
// Consumption raises only the total_quantity of this object, not its free_quantity, so consumed
// units do not become available again.
ri consume = {
    .h = {K_RI, 0, "consume", &md_veruve.h, nullptr, nullptr},
    .f_method = f_token_t_resource,
    .rq_fn = r_tkn_rq_std,
};

// A record carries two independent links, so it can be on one list of its resource and one list of
// its transaction at the same time. Lists that share a link exclude each other.
static const size_t L_RSC = offsetof(rq, l_rsc);
static const size_t L_HOLDER = offsetof(rq, l_holder);

// A null statistic is skipped, so callers need not test for it. v is a signed change, not a new
// level.
static inline void feed(si *s, double v, t_trans *t) {
    if (s) si_collect_statistic(s, v, SI_INCREMENT, t);
}
// Tokens have no position, so -1 is passed where an address would go.
static inline void trc(t_trans *t, ri *r, long q, int kind) {
    if (g_trace_on) trace_ri(t, r, q, -1, kind);
}
static inline void trc_rq(t_trans *t, rq *req, int kind) {
    if (g_trace_on) trace_ri_rq(t, req, kind);
}
// a migration's event names the resource on the other side
static inline void trc_mv(t_trans *t, ri *r, ri *other, long q, int kind) {
    if (g_trace_on) trace_ri_migrate(t, r, other, q, -1, kind);
}

// Returns 0 so that a handler can report and fail in a single return statement.
static int neg_quantity() {
    tr_exception(TE_ERROR, "negative resource quantity requested");
    return 0;
}
static int bad_migration() {
    tr_exception(TE_ERROR, "illegal resource migration");
    return 0;
}

// The held list mixes records of all resources, hence the comparison. Callers treat the first
// match as the whole holding, which works because new units are merged into an existing record.
rq *r_first_held(ri *r, t_trans *t) {
    for (rq *h = qd_first<rq>(&t->held_rq); h; h = qd_nx(L_HOLDER, h))
        if (h->p_ri == r) return h;
    return nullptr;
}

// Must run after free_quantity has been raised, since waiters are measured against it. The loop
// reserves nothing: with 5 units free, waiters for 3 and for 4 both pass the test.
void r_tkn_search(ri *r) {
    for (rq *w = qd_first<rq>(&r->wait_list); w; w = qd_nx(L_RSC, w)) {
        // A waiter with other set wants units from a particular transaction, so free units do not
        // help it.
        if (w->other || w->qty > r->free_quantity) continue;
        if (r_may_wake(w->holder)) tr_post(w->holder, 0.0);
    }
}

// a new held record of q units for t, first on the resource's pool and t's
// held list
static rq *r_new_held(ri *r, t_trans *t, int32_t q) {
    rq *req = r_get_rq(r, 0);
    req->qty = q;
    req->addr = -1;
    req->holder = t;
    req->state = resource_state_held;
    qd_inhead(L_RSC, &r->pool_list, req);
    qd_inhead(L_HOLDER, &t->held_rq, req);
    return req;
}

// the own object of a call: a transaction or a compatible resource; null
// when it fails (the failure is reported).  Names and descriptions are
// texts, often in the read-only image: readable suffices, as in the
// validity checks.
bool r_own_ok(ri *r, hd *own) {
    // The order of the tests matters: own itself is checked before its owner, description and name
    // are read. Null is accepted for those three.
    bool sound = p_legal_obj(own, 4, sizeof(hd)) == 3 &&
                 (!own->owner || p_legal(own->owner, 4) == 3) &&
                 (!own->description || p_legal(own->description, 1) != 0) &&
                 (!own->name || p_legal(own->name, 1) != 0);
    if (!sound) {
        tr_exceptionf(TE_ERROR, "invalid pointer 0x%lx or corrupt own object value",
                      (unsigned long)own);
        return false;
    }
    if (own->kind == K_TR) return true;
    // consume is accepted whatever the method kind of r; any other resource must be of the same
    // kind.
    if (own->kind == K_RI) {
        ri *o = reinterpret_cast<ri *>(own);
        if (o == &consume || o->method_kind == r->method_kind) return true;
        tr_exception(TE_ERROR, "resource classes differ, cannot perform migration");
        return false;
    }
    tr_exception(TE_ERROR, "migration must be from a resource or a transaction");
    return false;
}

// Returns 0 for a rejected call, 1 to go on, and 2 for an allocation from a transaction that has
// ended. On 1, *own is never null.
int r_method_entry(ri *r, int kind, hd **own) {
    if (!ri_legal_level(r)) return 0;
    // Initialization is exempt from the kind check because it is what sets method_kind.
    if (r->method_kind != kind && g_op != RSC_INIT) {
        tr_exception(TE_ERROR, "Incompatible resource method selected.");
        return 0;
    }
    if (!*own) {
        *own = &r->h;
        return 1;
    }
    // Tested before r_own_ok, so an ended transaction gets its own answer instead of going through
    // validation.
    if (g_op == RSC_ALLOCATE && r_ended_transaction(*own)) return 2;
    return r_own_ok(r, *own) ? 1 : 0;
}

// Taking from a transaction that has ended, as from one that holds
// nothing: all of nothing is done at once; a quantity is never met, and
// there is nothing left to watch for it.
static int tkn_from_ended(intptr_t q, intptr_t *out) {
    if (out) *out = 0;
    if (q < -1) return neg_quantity();
    // Requests for -1 or 0 succeed with nothing taken; a request for 3 returns 0 and leaves no
    // waiting record.
    return q <= 0;
}

// A q of -1 keeps the total already stored in the resource; any other value replaces it.
static int tkn_init(ri *r, intptr_t q, intptr_t *out) {
    if (q != -1) r->total_quantity = (int32_t)q;
    if (r->total_quantity < 0) {
        tr_exception(TE_ERROR, "attempted to initialize negative resource quantity");
        r->total_quantity = 0;
    }
    // Identical units are never fragmented, so largest moves together with free_quantity here and
    // in every later change.
    r->free_quantity = r->largest = r->total_quantity;
    r->method_kind = 0;
    r->rq_fn = r_tkn_rq_std;
    r->cursor[0] = r->cursor[1] = r->cursor[2] = nullptr;
    // The list heads are simply overwritten and the records on them are not visited, so no record
    // of this resource may still be in use.
    r->free_list = r->pool_list = r->wait_list = qd_head{nullptr, nullptr};
    if (r->total_quantity) feed(r->st.st_quantity, r->total_quantity, g_p_tr);
    if (out) *out = q;
    return 1;
}

// Returns 1 when the request is met at once. A 0 after the quantity check means that a request
// record stays behind, ungranted.
static int tkn_allocate(ri *r, intptr_t q, intptr_t *out, hd *own) {
    if (q < -1) return neg_quantity();
    if (q == 0) return 1;
    t_trans *cur = g_p_tr;
    if (own->kind == K_RI) {
        // -1 takes whatever is free. If that is nothing, the call succeeds without making a
        // record.
        if (q == -1) q = r->free_quantity;
        if (q == 0) return 1;
        rq *req = r_get_rq(r, 1);
        req->qty = (int32_t)q;
        req->addr = -1;
        req->out_qty = out;
        // The target decides what commit does: r itself gives a plain holding, consume uses the
        // units up, and another resource receives them by migration.
        req->target = reinterpret_cast<ri *>(own);
        if (out) *out = q;
        // The record already exists at this point, so a shortage leaves it waiting with its full
        // quantity. With 2 free and 5 wanted, nothing is taken.
        if (r->free_quantity < q) return 0;
        // Units leave the free count at the grant, not at commit, so no other request can take
        // them meanwhile. With 10 free and 4 granted, 6 remain, and a back out restores 10.
        r->free_quantity -= (int32_t)q;
        r->largest -= (int32_t)q;
        qd_inhead(L_RSC, &r->pool_list, req);
        req->state = resource_state_granted;
        return 1;
    }
    t_trans *o = reinterpret_cast<t_trans *>(own);
    rq *h = r_first_held(r, o);
    // For a transaction, -1 means its entire holding; holding nothing counts as success.
    if (q == -1) {
        if (!h) return 1;
        q = h->qty;
    }
    if (h && q <= h->qty) {
        rq *req;
        if (q == h->qty) {
            // the whole holding changes hands
            req = h;
            // The record is reused, so what a fresh request would need is set by hand: the new
            // holder, the expression level and a cleared target. It must leave the held list
            // before joining the pending one, as both use the same link.
            qd_remove(L_HOLDER, &o->held_rq, h);
            qd_intail(L_HOLDER, &cur->pending_rq, h);
            h->target = nullptr;
            h->holder = cur;
            h->expr_level = (uint8_t)g_expr_level;
        } else {
            // From a holding of 10, a request for 3 leaves 7 with o and puts 3 in a new record.
            // The units were not free before, so free_quantity stays as it is.
            h->qty -= (int32_t)q;
            req = r_get_rq(r, 1);
            req->qty = (int32_t)q;
            req->addr = -1;
            qd_inhead(L_RSC, &r->pool_list, req);
        }
        req->state = resource_state_granted;
        // Remembers the source: back out returns the units to o, and commit moves the utilization
        // from o to the new holder.
        req->other = o;
        req->out_qty = out;
        if (out) *out = q;
        return 1;
    }
    rq *req = r_get_rq(r, 1);  // waits for o to release
    req->qty = (int32_t)q;
    req->addr = -1;
    req->other = o;
    req->out_qty = out;
    return 0;
}

// The units come from the current transaction's holding. Asking for more than it holds returns 0
// and changes nothing.
static int tkn_release(ri *r, intptr_t q, intptr_t *out, hd *own) {
    if (q < -1) return neg_quantity();
    if (q == 0) return 1;
    t_trans *cur = g_p_tr;
    rq *h = r_first_held(r, cur);
    if (!h) return q == -1;
    if (q == -1) q = h->qty;
    if (q > h->qty) return 0;
    if (own == &cur->h) return 1;  // handing to oneself changes nothing
    // Giving back to the resource itself needs no separate record. Releasing 4 of 10 leaves the
    // holding at 6, and the record goes only when it reaches zero.
    if (own == &r->h) {
        feed(r->st.st_utilization, -(double)q, cur);
        r->free_quantity += (int32_t)q;
        r->largest += (int32_t)q;
        h->qty -= (int32_t)q;
        if (h->qty == 0) r_rq_release(h);
        trc(cur, r, q, 32);
        r_tkn_search(r);
        return 1;
    }
    rq *req = h;
    // The request function moves a whole record, so a partial release is first split off into a
    // record of exactly q units.
    if (q < h->qty) {
        h->qty -= (int32_t)q;
        req = r_new_held(r, cur, (int32_t)q);
    }
    if (own->kind == K_RI)
        req->target = reinterpret_cast<ri *>(own);
    else
        req->other = reinterpret_cast<t_trans *>(own);
    req->out_qty = out;
    // The destination must be set before this call, because the request function picks its branch
    // from other and target.
    req->rq_fn(req, RQ_RELEASE);
    return 1;
}

// Unlike the other operations, -1 has no meaning here and is reported as a negative quantity.
static int tkn_create(ri *r, intptr_t q, intptr_t *out, hd *own) {
    if (q == 0) return 1;
    if (q < 0) return neg_quantity();
    if (r == &consume) {
        tr_exception(TE_ERROR, "cannot create a consumed resource");
        return 0;
    }
    if (own->kind == K_RI && own != &r->h) return bad_migration();
    t_trans *cur = g_p_tr;
    r->total_quantity += (int32_t)q;
    feed(r->st.st_quantity, (double)q, cur);
    if (out) *out = q;
    // Units created for a transaction are held from the start: total, holding and utilization rise
    // while free_quantity does not.
    if (own->kind == K_TR) {
        t_trans *o = reinterpret_cast<t_trans *>(own);
        rq *h = r_first_held(r, o);
        if (h) {
            // a creation into an existing holding is traced as its own grant
            trc(o, r, q, 25);
            trc(o, r, q, 21);
            h->qty += (int32_t)q;
        } else {
            trc_rq(o, r_new_held(r, o, (int32_t)q), 21);
        }
        feed(r->st.st_utilization, (double)q, o);
        // The holding of o has grown, so a search is made when o is flagged as watched for
        // reallocation.
        if (o->status & TR_REALLOC_WATCH) r_realoc_search(o);
        return 1;
    }
    r->free_quantity += (int32_t)q;
    r->largest += (int32_t)q;
    trc(cur, r, q, 25);
    r_tkn_search(r);
    return 1;
}

// Takes units from a transaction's holding or from the free pool, and -1 means all that is there.
// With 6 free of 10, destroying 7 returns 0 and changes nothing; destroying 6 leaves a total of 4.
static int tkn_destroy(ri *r, intptr_t q, intptr_t *out, hd *own) {
    if (q < -1) return neg_quantity();
    if (q == 0) return 1;
    t_trans *cur = g_p_tr;
    if (own->kind == K_TR) {
        t_trans *o = reinterpret_cast<t_trans *>(own);
        rq *h = r_first_held(r, o);
        if (!h) return q == -1;
        if (q == -1) q = h->qty;
        if (q > h->qty) return 0;
        feed(r->st.st_utilization, -(double)q, o);
        trc(o, r, q, 32);
        h->qty -= (int32_t)q;
        if (h->qty == 0) r_rq_release(h);
    } else {
        if (own != &r->h) return bad_migration();
        if (q == -1) q = r->free_quantity;
        if (q == 0) return 1;
        if (q > r->free_quantity) return 0;
        r->free_quantity -= (int32_t)q;
        r->largest -= (int32_t)q;
    }
    if (out) *out = q;
    r->total_quantity -= (int32_t)q;
    feed(r->st.st_quantity, -(double)q, cur);
    trc(cur, r, q, 26);
    return 1;
}

int f_token_t_token(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                    intptr_t *out_addr) {
    int entry = r_method_entry(r, 0, &own);
    if (entry != 1) return entry == 2 ? tkn_from_ended(q, out) : 0;
    // Cleared before dispatch, so handlers that return early with nothing done leave 0 behind.
    if (out) *out = 0;
    switch (g_op) {
    case RSC_INIT: return tkn_init(r, q, out);
    case RSC_ALLOCATE: return tkn_allocate(r, q, out, own);
    case RSC_RELEASE: return tkn_release(r, q, out, own);
    case RSC_CREATE: return tkn_create(r, q, out, own);
    case RSC_DESTROY: return tkn_destroy(r, q, out, own);
    default:
        tr_exceptionf(TE_WARNING, "invalid call to resource, tr=%lx op=%d", (unsigned long)g_p_tr,
                      g_op);
        return 0;
    }
}

int f_token_t_resource(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                       intptr_t *out_addr) {
    return f_token_t_token(r, q, out, own, in_addr, out_addr);
}

int f_consumed_t_consumed(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                          intptr_t *out_addr) {
    // An allocation consumes free units at commit, while a release consumes held units at once.
    // For other operations the null becomes r itself in r_method_entry.
    hd *to = (g_op == RSC_ALLOCATE || g_op == RSC_RELEASE) ? &consume.h : nullptr;
    return f_token_t_token(r, q, out, to, in_addr, out_addr);
}

// ---- the request function ------------------------------------------------------------------
static void forget_out(rq *req, intptr_t value) {
    // The pointer is dropped after this one write, so later operations on the same record cannot
    // write to the caller's variable again.
    if (req->out_qty) *req->out_qty = value;
    req->out_qty = nullptr;
}

// a granted or released record joins the holder's holding of its resource,
// or becomes that holding
static void tkn_hold(rq *req, t_trans *h) {
    rq *mine = r_first_held(req->p_ri, h);
    // Keeps one held record per resource: 5 held plus 3 granted become a single record of 8, and
    // the request record is released.
    if (mine && mine != req) {
        mine->qty += req->qty;
        r_rq_release(req);
        return;
    }
    qd_remove(L_HOLDER, &h->pending_rq, req);
    req->state = resource_state_held;
    // Without a target, a later release falls back to the record's own resource.
    req->target = nullptr;
    qd_inhead(L_HOLDER, &h->held_rq, req);
}

// The destination is tested in order: another transaction, the resource itself, consume, then
// migration. The whole record moves in each case.
static int tkn_rq_release(rq *req, ri *r, t_trans *h, t_trans *o, ri *t, int32_t q) {
    forget_out(req, 0);
    if (o == h) {  // handing to oneself changes nothing
        req->other = nullptr;
        return 1;
    }
    if (o) {
        trc(h, r, q, 35);
        rq *mine = r_first_held(r, o);
        if (mine) {
            mine->qty += q;
            r_rq_release(req);
        } else {
            qd_remove(L_HOLDER, &h->held_rq, req);
            req->holder = o;
            req->other = nullptr;
            qd_intail(L_HOLDER, &o->held_rq, req);
        }
        trc(o, r, q, 31);
        // The units stay in use under a new holder, so utilization is handed over and the free
        // count is untouched.
        r_util_hand_over(r, q, h, o);
        if (o->status & TR_REALLOC_WATCH) r_realoc_search(o);
        return 1;
    }
    if (t == r) {
        feed(r->st.st_utilization, -(double)q, h);
        r->free_quantity += q;
        r->largest += q;
        trc(h, r, q, 32);
        r_rq_release(req);
        r_tkn_search(r);
        return 1;
    }
    // From here the units leave r altogether, so both its utilization and its total drop.
    feed(r->st.st_utilization, -(double)q, h);
    r->total_quantity -= q;
    feed(r->st.st_quantity, -(double)q, h);
    if (t == &consume) {
        consume.total_quantity += q;
        feed(consume.st.st_quantity, (double)q, h);
        trc(h, r, q, 33);
        r_rq_release(req);
        return 1;
    }
    trc_mv(h, r, t, q, 28);
    // Released units arrive in t as free ones, which is why the waiters of t are searched and not
    // those of r.
    t->free_quantity += q;
    t->largest += q;
    t->total_quantity += q;
    feed(t->st.st_quantity, (double)q, h);
    trc_mv(h, t, r, q, 34);
    r_rq_release(req);
    r_tkn_search(t);
    return 1;
}

// Only for granted records: the quantity is given back without checking that it was ever taken.
static int tkn_rq_back_out(rq *req, ri *r, t_trans *h, t_trans *o, int32_t q) {
    forget_out(req, 0);
    if (!o) {
        r->free_quantity += q;
        r->largest += q;
        r_rq_release(req);
        return 1;
    }
    rq *mine = r_first_held(r, o);
    // If o kept 7 and 3 were granted away, its record returns to 10. If the whole holding was
    // taken, o has none left and the record itself goes back.
    if (mine) {
        mine->qty += q;
        r_rq_release(req);
        return 1;
    }
    qd_remove(L_HOLDER, &h->pending_rq, req);
    req->holder = o;
    req->other = nullptr;
    req->state = resource_state_held;
    qd_inhead(L_HOLDER, &o->held_rq, req);
    return 1;
}

// free_quantity is not touched, because the grant already reduced it.
static int tkn_rq_commit(rq *req, ri *r, t_trans *h, t_trans *o, ri *t, int32_t q) {
    forget_out(req, q);
    if (o) {
        trc(o, r, q, 29);
        trc(h, r, q, 24);
        r_util_hand_over(r, q, o, h);
        // Cleared so that a later release is not mistaken for a hand-over to o.
        req->other = nullptr;
    } else if (t == r) {
        trc_rq(h, req, 21);
        feed(r->st.st_utilization, (double)q, h);
    } else if (t == &consume) {
        r->total_quantity -= q;
        feed(r->st.st_quantity, -(double)q, h);
        trc_rq(h, req, 22);
        consume.total_quantity += q;
        feed(consume.st.st_quantity, (double)q, h);
        // Nothing remains to be held, so this branch ends before tkn_hold.
        r_rq_release(req);
        return 1;
    } else {
        r->total_quantity -= q;
        feed(r->st.st_quantity, -(double)q, h);
        qd_remove(L_RSC, &r->pool_list, req);
        trc_mv(h, r, t, q, 23);
        // The record must belong to t before tkn_hold looks for an existing holding. Migrating 4
        // of 10 leaves r with a total of 6 and adds 4 to t, held and not free.
        req->p_ri = t;
        qd_inhead(L_RSC, &t->pool_list, req);
        t->total_quantity += q;
        feed(t->st.st_quantity, (double)q, h);
        feed(t->st.st_utilization, (double)q, h);
        trc_mv(h, t, r, q, 30);
    }
    tkn_hold(req, h);
    return 1;
}

int r_tkn_rq_std(rq *req, int op) {
    ri *r = req->p_ri;
    t_trans *h = req->holder, *o = req->other;
    // A record without a target acts on its own resource.
    ri *t = req->target ? req->target : r;
    int32_t q = req->qty;
    switch (op) {
    case RQ_RELEASE: return tkn_rq_release(req, r, h, o, t, q);
    case RQ_BACK_OUT: return tkn_rq_back_out(req, r, h, o, q);
    case RQ_COMMIT: return tkn_rq_commit(req, r, h, o, t, q);
    default: tr_exception(TE_FATAL, "unexpected function in r_tkn_rq_std"); return 0;
    }
}

// ---- queries -------------------------------------------------------------------------------
long f_exist_t_resource(ri *r) { return ri_legal_level(r) ? r->total_quantity : 0; }
long f_free_t_resource(ri *r) { return ri_legal_level(r) ? r->free_quantity : 0; }
long f_holding_t_resource(ri *r, t_trans *t) { return r_tr_hold(r, t); }
// Kind 0 is what tkn_init stores; the level check comes first so that method_kind is read only
// after it passes.
int f_is_t_token_t_resource(ri *r) { return ri_legal_level(r) && r->method_kind == 0; }
