// Resource requests: the record pool, the statement-level protocol shared by
// every resource kind (commit, back-out, waiting, reallocation watches,
// release of everything, sinking), and the iterators over the records of a
// resource or of a transaction.
#include "r_all_mgmt.h"

#include <cstdlib>
#include <cstring>

#include "config.h"
#include "ev_hash.h"
#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "misc.h"
#include "queue.h"
#include "r_data_mgmt.h"
#include "stats.h"
#include "unshared.h"

// Takes one statement's requests from first try to end or wait. A record enters the current
// transaction's pending list as requested, or as granted when the resource kind finds a match;
// r_finish then commits the grants, while r_wait backs them out and turns open requests into
// waiters, which r_wait_done withdraws before the next try. A request aimed at another transaction
// also leaves a watch on that transaction's pending list, and r_realoc_search wakes the waiter
// once the holdings suffice. A record's state tells which list heads its links belong to, so state
// and membership have to change together.
int g_op = 0;
int g_expr_level = 0;
qd_head g_rq_free_qh = {nullptr, nullptr};
rq *g_rq_qh = nullptr;
// The first counts records ever allocated, the second those now out of the pool, the third the
// data copies owned by records; r_reset_check compares them with what it finds.
long g_n_rq_malloc = 0, g_n_rq_buffers = 0, g_n_ui_buffers = 0;
qd_head g_wait_qh = {nullptr, nullptr};
int g_copy_to_held_unshared = 0;

enum { RQ_BLOCK = 64 };

// L_RSC serves both the pool list and the wait list of a resource, and L_HOLDER both the held and
// the pending list of a transaction, so a record can be on only one list of each pair at a time.
static const size_t L_FREE = offsetof(rq, l_free);
static const size_t L_RSC = offsetof(rq, l_rsc);
static const size_t L_HOLDER = offsetof(rq, l_holder);
static const size_t L_WAIT = offsetof(t_trans, l_wait);

// cursor word standing for the free-quantity entry of a token resource
static char r_free_entry;

int r_ended_transaction(const hd *own) {
    // The pointer test comes first, because kind and status may be read only from an object of
    // sufficient size.
    if (p_legal_obj(own, alignof(t_trans), sizeof(t_trans)) != 3) return 0;
    return own->kind == K_DESTROYED && reinterpret_cast<const t_trans *>(own)->status == TR_DESTROYED;
}

int r_may_wake(t_trans *t) {
    if (!t || (t->status & TR_POSTED) || !(t->status & TR_SERVED)) return 0;
    return t->env.p_ni && t->env.p_ni->power != 0.0;
}

// ---- the pool ---------------------------------------------------------------------
rq *r_get_rq(ri *r, int pending) {
    rq *req = static_cast<rq *>(qd_rmhead(L_FREE, &g_rq_free_qh));
    if (!req) {
        rq *block = static_cast<rq *>(calloc(RQ_BLOCK, sizeof(rq)));
        if (!block) {
            tr_exception(TE_FATAL, "Out of memory. Unable to alloc resource buffer");
            return nullptr;
        }
        g_n_rq_malloc += RQ_BLOCK;
        for (int i = 0; i < RQ_BLOCK; i++) {
            block[i].all_next = g_rq_qh;
            g_rq_qh = &block[i];
            // Records 0 to 62 of a new block go to the free list; record 63 stays off it and is
            // the one returned.
            if (i < RQ_BLOCK - 1) qd_intail(L_FREE, &g_rq_free_qh, &block[i]);
        }
        req = &block[RQ_BLOCK - 1];
    }
    g_n_rq_buffers++;
    req->p_ri = r;
    // The function is copied into the record, so a later rq_set_std does not reach records already
    // handed out.
    req->rq_fn = r ? r->rq_fn : nullptr;
    req->expr_level = static_cast<uint8_t>(g_expr_level);
    // Without pending the record is on no list and has no holder; the caller sets state and links
    // itself, as r_add_watch does.
    if (pending) {
        req->holder = g_p_tr;
        req->state = resource_state_requested;
        qd_intail(L_HOLDER, &g_p_tr->pending_rq, req);
    }
    return req;
}

// moves the data-resource cursors that point at a record on to the next unit
static void r_cursors_off(ri *r, rq *req) {
    // Cursors 0 and 2 run along the free list, cursor 1 along the pool list. The successor is read
    // from the record's own links, so this must come before the record is unlinked.
    if (r->cursor[0] == req) r->cursor[0] = req->l_free.next;
    if (r->cursor[2] == req) r->cursor[2] = req->l_free.next;
    if (r->cursor[1] == req) r->cursor[1] = req->l_rsc.next;
}

// The record leaves every list it is on (the state says which head each link
// belongs to), so a released record never stays linked anywhere.
static void r_unlink_all(rq *req) {
    ri *r = req->p_ri;
    // A watch is linked on the pending list of the transaction it watches, which is in other; its
    // holder is the waiter.
    t_trans *owner = req->state == resource_state_reallocation ? req->other : req->holder;
    if (owner) {
        qd_head *h = req->state == resource_state_held ? &owner->held_rq : &owner->pending_rq;
        // Membership is tested because a holder alone does not prove a link: a unit under creation
        // can name its holder before it is on any list.
        if (qd_member(L_HOLDER, h, req)) qd_remove(L_HOLDER, h, req);
    }
    if (r) {
        r_cursors_off(r, req);
        qd_head *h = req->state == resource_state_wanted ? &r->wait_list : &r->pool_list;
        if (qd_member(L_RSC, h, req)) qd_remove(L_RSC, h, req);
        if (qd_member(L_FREE, &r->free_list, req)) qd_remove(L_FREE, &r->free_list, req);
    }
}

static void r_drop_data(rq *req) {
    if (!req->data) return;
    // The holder's cached reference must not outlive the data it points to.
    if (req->holder && req->holder->p_rq_ui_cache == req->data) req->holder->p_rq_ui_cache = &ui_null;
    // An owned copy is freed and uncounted. A preserved one lives on, and only its tie to this
    // record is cut; a borrowed pointer, such as a watch's, is just dropped.
    if (!(req->rq_flags & RQ_DATA_NOT_OWNED)) {
        free(req->data);
        g_n_ui_buffers--;
    } else if (req->rq_flags & RQ_PRESERVED) {
        r_data_detach(req);
    }
    req->data = nullptr;
}

void r_rq_release(rq *req) {
    if (!req) return;
    rq *mate = req->companion;
    if (mate) {
        // A wanted record and its watch go together. Both links are cleared before the nested
        // call, so that call finds no companion and the recursion ends there.
        if (mate->companion != req) cf_assert("r_all_mgmt", __LINE__);
        mate->companion = nullptr;
        req->companion = nullptr;
        r_rq_release(mate);
    }
    r_unlink_all(req);
    r_drop_data(req);
    // This wipes state, holder and flags, so unlinking and dropping the data must come first. The
    // all_next link has to lie before qty in the record, or the chain walked at reset would be
    // cut.
    memset(&req->qty, 0, sizeof(rq) - offsetof(rq, qty));
    qd_inhead(L_FREE, &g_rq_free_qh, req);
    g_n_rq_buffers--;
}

// ---- one statement ------------------------------------------------------------------
int r_log_and(int level, int condition) {
    // On a false condition only grants from level up to the current expression level are undone.
    // With level 2 and a current level of 3, grants made at level 1 stay and those at 2 and 3 are
    // backed out.
    if (condition) return 1;
    t_trans *t = g_p_tr;
    rq *next;
    for (rq *req = qd_first<rq>(&t->pending_rq); req; req = next) {
        // The successor is read first because a back-out takes the record off this list.
        next = qd_nx(L_HOLDER, req);
        if (req->state == resource_state_granted && req->expr_level >= level &&
            req->expr_level <= g_expr_level)
            req->rq_fn(req, RQ_BACK_OUT);
    }
    return 0;
}

int r_finish() {
    t_trans *t = g_p_tr;
    rq *next;
    for (rq *req = qd_first<rq>(&t->pending_rq); req; req = next) {
        next = qd_nx(L_HOLDER, req);
        switch (req->state) {
        case resource_state_granted: req->rq_fn(req, RQ_COMMIT); break;
        // This request failed although the statement as a whole succeeded, so it is no longer
        // needed.
        case resource_state_requested: r_rq_release(req); break;
        // Watches here belong to other transactions waiting for what this one holds, so they stay.
        case resource_state_reallocation: break;
        // A wanted record is an error at this point: r_wait_done must have withdrawn it before the
        // statement was tried again.
        default: cf_assert("r_all_mgmt", __LINE__);
        }
    }
    if (t->status & TR_ALLOCATING) {
        qd_remove(L_WAIT, &g_wait_qh, t);
        t->status &= ~TR_ALLOCATING;
    }
    // The commits may have given this transaction just what a waiter watches for; the result is
    // the number of waiters posted.
    return (t->status & TR_REALLOC_WATCH) ? r_realoc_search(t) : 0;
}

void r_wait() {
    t_trans *t = g_p_tr;
    rq *next;
    for (rq *req = qd_first<rq>(&t->pending_rq); req; req = next) {
        next = qd_nx(L_HOLDER, req);
        switch (req->state) {
        // Nothing granted is kept during a wait, so others can use it and the statement starts
        // over as a whole.
        case resource_state_granted: req->rq_fn(req, RQ_BACK_OUT); break;
        case resource_state_requested: r_add_watch(req->p_ri, req); break;
        case resource_state_reallocation: break;
        default: cf_assert("r_all_mgmt", __LINE__);
        }
    }
    // The flag mirrors membership of the wait list, so a second failed try does not link the
    // transaction twice.
    if (!(t->status & TR_ALLOCATING)) {
        qd_inhead(L_WAIT, &g_wait_qh, t);
        t->status |= TR_ALLOCATING;
    }
}

void r_add_watch(ri *r, rq *req) {
    if (req->state != resource_state_requested) cf_assert("r_all_mgmt", __LINE__);
    double prio = req->holder->nq_priority;
    // behind every waiter of at least this priority, searching from the tail
    rq *w = static_cast<rq *>(r->wait_list.last);
    while (w && w->holder->nq_priority < prio) w = qd_pv(L_RSC, w);
    // With waiters of priority 5, 3, 3 and 1, a new 3 goes in after the second 3, so equal
    // priorities keep their order of arrival.
    qd_inafter(L_RSC, &r->wait_list, w, req);
    req->state = resource_state_wanted;
    t_trans *o = req->other;
    // A request to the resource itself needs no watch; its place on the wait list is enough.
    if (!o) return;
    rq *c = r_get_rq(r, 0);
    c->qty = req->qty;
    c->addr = req->addr;
    c->rq_fn = req->rq_fn;
    c->holder = req->holder;
    c->other = o;
    // the copy belongs to the wanted record; its watch only refers to it
    c->rq_flags = req->rq_flags | RQ_DATA_NOT_OWNED;
    c->data = req->data;
    c->companion = req;
    req->companion = c;
    c->state = resource_state_reallocation;
    // The watch goes on the source's pending list, not the waiter's, so that a change in the
    // source's holdings can find it.
    qd_intail(L_HOLDER, &o->pending_rq, c);
    o->status |= TR_REALLOC_WATCH;
}

// Clears the way for another try of the statement. TR_ALLOCATING stays set until r_finish, so a
// renewed wait keeps its place on the wait list.
void r_wait_done() {
    t_trans *t = g_p_tr;
    t->epriority = t->epriority_save;
    // a release also drops the companion, which may sit on this same list,
    // so the walk starts again after each one
    rq *req = qd_first<rq>(&t->pending_rq);
    while (req) {
        if (req->state == resource_state_wanted) {
            r_rq_release(req);
            req = qd_first<rq>(&t->pending_rq);
        } else {
            req = qd_nx(L_HOLDER, req);
        }
    }
}

static bool r_watch_met(rq *w, rq *h) {
    // One holding must cover the whole quantity: a watch for 5 is not met by holdings of 3 and 4.
    if (h->p_ri != w->p_ri || h->qty < w->qty) return false;
    // Address -1 accepts any address.
    if (w->addr != -1 && h->addr != w->addr) return false;
    // For data resources a watch that names a type also needs a unit of that same type.
    if (w->p_ri && w->p_ri->method_kind == 2 && w->data)
        return h->data && static_cast<ui *>(h->data)->proto == static_cast<ui *>(w->data)->proto;
    return true;
}

int r_realoc_search(t_trans *t) {
    if (!t || !(t->status & TR_REALLOC_WATCH)) return 0;
    int n = 0;
    bool watched = false;
    for (rq *w = qd_first<rq>(&t->pending_rq); w; w = qd_nx(L_HOLDER, w)) {
        if (w->state != resource_state_reallocation) continue;
        watched = true;
        for (rq *h = qd_first<rq>(&t->held_rq); h; h = qd_nx(L_HOLDER, h)) {
            if (!r_watch_met(w, h)) continue;
            if (r_may_wake(w->holder)) {
                tr_post(w->holder, 0.0);
                n++;
            }
            // The first sufficient holding settles this watch, so it posts its waiter at most once
            // per search. The watch itself stays until the waiter withdraws it.
            break;
        }
    }
    // Releasing a watch leaves the flag set, so it is cleared here once a search meets no watch.
    if (!watched) t->status &= ~TR_REALLOC_WATCH;
    return n;
}

// ---- releasing everything --------------------------------------------------------------
t_trans *r_rel_all(t_trans *t) {
    if (!t) t = g_p_tr;
    rq *req;
    // The head is fetched afresh each time, since a release changes the list.
    while ((req = qd_first<rq>(&t->held_rq))) {
        req->target = nullptr;
        req->other = nullptr;
        req->rq_fn(req, RQ_RELEASE);
        if (t->held_rq.first == req) r_rq_release(req);  // never loop on a stuck record
    }
    return t;
}

void r_sink(t_trans *t, t_trans *heir) {
    if (!t) return;
    // A transaction cannot inherit from itself: the holdings would stay on its own list, so this
    // counts as having no heir.
    if (heir == t) heir = nullptr;
    rq *req;
    while ((req = qd_first<rq>(&t->held_rq))) {
        req->target = nullptr;
        req->other = heir;
        req->rq_fn(req, RQ_RELEASE);
        if (t->held_rq.first == req) r_rq_release(req);
    }
    bool warned = false;
    while ((req = qd_first<rq>(&t->pending_rq))) {
        if (req->state == resource_state_granted) {
            req->rq_fn(req, RQ_BACK_OUT);
        } else if (req->state == resource_state_reallocation) {
            if (!warned) {
                tr_exception(TE_WARNING, "Pending reallocation depends on sinking transaction");
                warned = true;
            }
            t_trans *waiter = req->holder;
            // The source is going away, so the waiter is posted without asking r_may_wake.
            if (waiter && !(waiter->status & TR_POSTED)) tr_post(waiter, 0.0);
            // This also takes the waiter's wanted record off its lists, through the companion
            // link.
            r_rq_release(req);
        } else {
            r_rq_release(req);
        }
        // A record that its back-out left at the head is released by force, so the loop comes to
        // an end.
        if (t->pending_rq.first == req) r_rq_release(req);
    }
    t->status &= ~TR_REALLOC_WATCH;
    // a transaction that ends while it waits must not stay on the wait list
    if (t->status & TR_ALLOCATING) {
        qd_remove(L_WAIT, &g_wait_qh, t);
        t->status &= ~TR_ALLOCATING;
    }
}

// A holding handed to a transaction of another category moves between the
// category items of the resource's utilization; the level itself stays.
void r_util_hand_over(ri *r, double q, t_trans *from, t_trans *to) {
    si *s = r->st.st_utilization;
    // Both transactions must be non-null, but either may lack a category, which is passed on as
    // null.
    if (!s || from->ts_category == to->ts_category) return;
    st_change_cat(s, q, from->ts_category ? &from->ts_category->h : nullptr,
                  to->ts_category ? &to->ts_category->h : nullptr, to, 0);
}

// ---- run-time library operations ----------------------------------------------------------
long r_tr_hold(ri *r, t_trans *t) {
    // Both arguments are checked before returning, so a call with two bad ones reports both.
    int ok_t = tr_legal_level(t);
    int ok_r = ri_legal_level(r);
    if (!ok_t || !ok_r) return 0;  // reported; nothing safe to walk
    long sum = 0;
    for (rq *h = qd_first<rq>(&t->held_rq); h; h = qd_nx(L_HOLDER, h))
        if (h->p_ri == r) sum += h->qty;
    return sum;
}

void r_rel_to(t_trans *t, t_trans *heir, ri *r) {
    if (!t) t = g_p_tr;
    // Without an heir the release below would return the holdings to the resource instead of
    // handing them over.
    if (!heir || heir == t) return;
    rq *next;
    for (rq *req = qd_first<rq>(&t->held_rq); req; req = next) {
        next = qd_nx(L_HOLDER, req);
        // A null resource selects the holdings of every resource.
        if (r && req->p_ri != r) continue;
        req->target = nullptr;
        req->other = heir;
        req->rq_fn(req, RQ_RELEASE);
    }
}

rq_fn_t rq_set_std(ri *r, rq_fn_t fn) {
    if (!ri_legal(r)) return nullptr;
    rq_fn_t old = r->rq_fn;
    // A null function changes nothing, so such a call just reads the current one.
    if (fn) r->rq_fn = fn;
    return old;
}

// The result points into the record's own data and is valid only as long as that data; records
// without data and other resource kinds give null.
void *rq_get_data(rq *req) {
    if (!rq_legal_level(req)) return nullptr;
    if (req->data && req->p_ri && req->p_ri->method_kind == 2)
        return ui_value(static_cast<ui *>(req->data));
    return nullptr;
}

// ---- iterators ------------------------------------------------------------------------------
// The value an iterator delivers for a record: its data copy, or with copy
// set the current transaction's own instance refreshed from the copy.
static void *rq_value(rq *req, int copy) {
    if (!req->data || !req->p_ri || req->p_ri->method_kind != 2) return nullptr;
    ui *d = static_cast<ui *>(req->data);
    void *own = ui_value(d);
    if (!copy) return own;
    void *v = uv_ref(g_p_tr, d->proto);
    if (!v) return own;
    ui *inst = reinterpret_cast<ui *>(static_cast<char *>(v) - sizeof(ui));
    // Here the transaction's references already reach the copy of a unit it holds. Copying would
    // overwrite that unit's value, so unless the global switch allows it, the record's own copy is
    // delivered.
    if (inst == g_p_tr->p_rq_ui_cache && !g_copy_to_held_unshared) {
        tr_exceptionf(TE_WARNING, "unshared data %s not copied to held resource",
                      unshared_name(own, 0));
        return own;
    }
    // Header and value are copied together, so the instance needs room for d->size bytes.
    memcpy(inst, d, d->size);
    return v;
}

// A wanted record is on the wait list, where the walk ends; every other
// record of the resource is on the pool list, which the wait list follows.
static rq *rsc_successor(ri *r, rq *req) {
    rq *nx = qd_nx(L_RSC, req);
    if (!nx && req->state != resource_state_wanted) nx = static_cast<rq *>(r->wait_list.first);
    return nx;
}

// To start, the caller sets *current to null, then passes both cursors back unchanged. The
// successor is saved ahead, so the walk goes on even if the caller releases the current record.
int rq_next_by_rsc(ri *r, rq **current, rq **next, void **value, long *quantity, long *address,
                   t_trans **holder, t_trans **other, int *state, int copy) {
    rq *req;
    if (!r) return 0;
    if (!*current) {
        ri_legal_level(r);
        rq *start = static_cast<rq *>(r->pool_list.first);
        if (!start) start = static_cast<rq *>(r->wait_list.first);
        // The free quantity of a token resource has no record, so it is delivered first under a
        // marker address. That address only makes *current non-null and must not be used as a
        // record.
        if (r->method_kind == 0 && r->free_quantity != 0) {
            *current = reinterpret_cast<rq *>(&r_free_entry);
            *next = start;
            if (value) *value = nullptr;
            if (quantity) *quantity = r->free_quantity;
            if (address) *address = -1;
            if (holder) *holder = nullptr;
            if (other) *other = nullptr;
            if (state) *state = resource_state_free;
            return 1;
        }
        req = start;
    } else {
        req = *next;
    }
    // The saved successor may have been released or reused between two calls; if it no longer
    // belongs to this resource, the walk ends.
    if (!req || req->p_ri != r) return 0;
    *current = req;
    *next = rsc_successor(r, req);
    if (quantity) *quantity = req->qty;
    if (address) *address = req->addr;
    if (state) *state = req->state;
    t_trans *h = req->holder, *o = nullptr;
    // A watch keeps the waiter in holder, so the two are swapped to report the watched transaction
    // as the holder.
    if (req->state == resource_state_reallocation) {
        h = req->other;
        o = req->holder;
    } else if (req->state == resource_state_wanted) {
        o = req->other;
    }
    if (holder) *holder = h;
    if (other) *other = o;
    if (value) *value = rq_value(req, copy);
    return 1;
}

static bool rq_of_trans(t_trans *t, rq *req) {
    return req->state == resource_state_reallocation ? req->other == t : req->holder == t;
}

int rq_next_by_trans(t_trans *t, rq **current, rq **next, void **value, long *quantity,
                     long *address, ri **resource, t_trans **other, int *state, int copy) {
    rq *req;
    if (!t) return 0;
    if (!*current) {
        tr_legal_level(t);
        req = static_cast<rq *>(t->held_rq.first);
        if (!req) req = static_cast<rq *>(t->pending_rq.first);
    } else {
        req = *next;
    }
    // Ends the walk if the saved record has meanwhile passed to another transaction.
    if (!req || !rq_of_trans(t, req)) return 0;
    *current = req;
    rq *nx = qd_nx(L_HOLDER, req);
    // The end of the held list leads on to the pending list, whose own end finishes the walk.
    if (!nx && req->state == resource_state_held) nx = static_cast<rq *>(t->pending_rq.first);
    *next = nx;
    if (quantity) *quantity = req->qty;
    if (address) *address = req->addr;
    if (state) *state = req->state;
    if (resource) *resource = req->p_ri;
    if (other) {
        *other = req->state == resource_state_reallocation ? req->holder
                 : req->state == resource_state_wanted     ? req->other
                                                           : nullptr;
    }
    if (value) *value = rq_value(req, copy);
    return 1;
}

// ---- reset ------------------------------------------------------------------------------
void r_reset_check() {
    long n = 0;
    // This chain also reaches records that are on no list. Releasing leaves it intact, and a
    // companion released early is skipped when its turn comes.
    for (rq *req = g_rq_qh; req; req = req->all_next) {
        n++;
        if (req->state != resource_state_none) r_rq_release(req);
    }
    if (n != g_n_rq_malloc)
        tr_exceptionf(TE_WARNING, "resource buffer lost during model run %d", (int)g_n_rq_malloc);
    if (g_n_rq_buffers != 0)
        tr_exceptionf(TE_WARNING, "resource rq lost during model run %d", (int)g_n_reset);
    // Copies kept by rq_preserve_t_data and not yet freed still count here. The counter is then
    // cleared, which is why rq_free_t_data subtracts only copies kept in the current run.
    if (g_n_ui_buffers != 0)
        tr_exceptionf(TE_WARNING, "resource ui lost during model run %d", (int)g_n_reset);
    g_n_rq_buffers = 0;
    g_n_ui_buffers = 0;
    t_trans *t;
    while ((t = static_cast<t_trans *>(qd_rmhead(L_WAIT, &g_wait_qh)))) t->status &= ~TR_ALLOCATING;
}
