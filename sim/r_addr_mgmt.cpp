// Addressed resources: an address space handed out in contiguous blocks,
// placed by first fit or best fit.  Free blocks stay in address order and
// join when neighbours are freed; blocks move between transactions and
// addressed resources, are consumed, created and destroyed; and the queries
// (free, exist, largest, holding, last address, defragment, map).
#include "r_addr_mgmt.h"

#include <cstring>

#include "config.h"
#include "ev_hash.h"
#include "exception.h"
#include "microtask.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "r_tkn_mgmt.h"
#include "stats.h"
#include "trace.h"

// A record has three link pairs. L_RSC serves the pool list and the wait list, L_HOLDER serves a
// transaction's held and pending lists, so a block must leave one list of such a pair before it
// enters the other.
static const size_t L_FREE = offsetof(rq, l_free);
static const size_t L_RSC = offsetof(rq, l_rsc);
static const size_t L_HOLDER = offsetof(rq, l_holder);

// ends are computed in 64 bits: a block may reach the largest address
static inline int64_t end_of(const rq *b) { return (int64_t)b->addr + b->qty; }
// The range is half open: a block at 10 of length 5 holds 10 to 14, not 15.
static inline bool holds_addr(const rq *b, int64_t a) { return a >= b->addr && a < end_of(b); }

// A null s means that the statistic isn't kept, and the value is dropped.
static inline void feed(si *s, double v, t_trans *t) {
    if (s) si_collect_statistic(s, v, SI_INCREMENT, t);
}
static inline void trc(t_trans *t, ri *r, long q, long a, int kind) {
    if (g_trace_on) trace_ri(t, r, q, a, kind);
}
static inline void trc_rq(t_trans *t, rq *b, int kind) {
    if (g_trace_on) trace_ri_rq(t, b, kind);
}
// a migration's event names the resource on the other side
static inline void trc_mv(t_trans *t, ri *r, ri *other, long q, long a, int kind) {
    if (g_trace_on) trace_ri_migrate(t, r, other, q, a, kind);
}

// Returns 0 so that a caller can report and fail in one statement; the queries use the same 0 as
// their answer.
static int refuse(const char *text) {
    tr_exception(TE_ERROR, text);
    return 0;
}
static int neg_quantity() { return refuse("negative resource quantity requested"); }
static int neg_address() { return refuse("negative resource address requested"); }
// the checks of allocation, release and destruction: 0 after an error, 1
// when nothing is asked for, -1 to go on
static int asked(intptr_t q, intptr_t a) {
    // In a quantity, -1 means all, and in an address it means anywhere, so errors start at -2. A
    // zero quantity is settled before the address is looked at: q = 0 with a = -5 gives 1 and no
    // error.
    if (q < -1) return neg_quantity();
    if (q == 0) return 1;
    if (a < -1) return neg_address();
    return -1;
}

// The loops take the head again on each pass, so they end only because r_rq_release unlinks the
// record. Free blocks are on the pool list as well as the free list.
void r_forget_records(ri *r) {
    while (rq *b = qd_first<rq>(&r->pool_list)) r_rq_release(b);
    while (rq *w = qd_first<rq>(&r->wait_list)) r_rq_release(w);
    while (rq *f = qd_first<rq>(&r->free_list)) r_rq_release(f);
}

// ---- free space ---------------------------------------------------------------------

// The block of a list to take for length q at address a: at any address the
// first that is long enough (first fit) or the shortest (best fit; the
// first among equals, an exact fit at once); at an address the block that
// holds it, refused when too short.  Only a list in address order may stop
// at the first block beyond the address.
static rq *choose(qd_head *h, size_t off, ri *r, bool first_fit, int64_t q, int64_t a,
                  bool ordered) {
    // For q = 4 and blocks of length 8, 5, 5 in list order, first fit takes the 8 and best fit the
    // first 5, because the comparison below is strict.
    rq *best = nullptr;
    for (rq *b = qd_first<rq>(h); b; b = qd_nx(off, b)) {
        // A transaction's held list mixes the blocks of different resources.
        if (b->p_ri != r) continue;
        if (a != -1) {
            if (ordered && b->addr > a) return nullptr;
            if (!holds_addr(b, a)) continue;
            // Blocks don't overlap, so no later one can hold a and the search ends here either
            // way. Block [10, 20) serves a = 15 with q = 5, but q = 6 would need 21 and is
            // refused.
            return (q != -1 && end_of(b) < a + q) ? nullptr : b;
        }
        if (q != -1 && b->qty < q) continue;
        if (first_fit || b->qty == q) return b;
        if (!best || b->qty < best->qty) best = b;
    }
    return best;
}

// Cuts len addresses off the front or the back of b into a record of its
// own, in the same state and beside it on every list b is on.
static void split_off(rq *b, int32_t len, bool front) {
    // With b = [0, 10) and len = 3, a front cut gives p = [0, 3) and b = [3, 10); a back cut gives
    // p = [7, 10) and b = [0, 7). The record b stays the caller's block, and p is the remainder.
    ri *r = b->p_ri;
    rq *p = r_get_rq(r, 0);
    p->rq_fn = b->rq_fn;
    p->tm_pooled = b->tm_pooled;
    p->tm_created = b->tm_created;
    p->state = b->state;
    p->holder = b->holder;
    p->qty = len;
    if (front) {
        p->addr = b->addr;
        b->addr += len;
    } else {
        p->addr = b->addr + b->qty - len;
    }
    b->qty -= len;
    // The front piece goes before b and the back piece after it, which keeps the pool and free
    // lists in address order.
    auto put = front ? qd_inbefore : qd_inafter;
    put(L_RSC, &r->pool_list, b, p);
    // A block that isn't free is taken to be on its holder's held list, so a granted block, which
    // is on the pending list, must not be cut.
    if (b->state == resource_state_free)
        put(L_FREE, &r->free_list, b, p);
    else
        put(L_HOLDER, &b->holder->held_rq, b, p);
}

// b becomes [a, a + q): a = -1 keeps its start, q = -1 keeps its end
static void cut(rq *b, int64_t q, int64_t a) {
    // The front goes first because it changes b->qty, which the second test compares with q.
    // Cutting [0, 100) to q = 10 at a = 20 first gives [20, 100) and then [20, 30). The caller
    // must have checked that the range lies inside b.
    if (a != -1 && a != b->addr) split_off(b, (int32_t)(a - b->addr), true);
    if (q != -1 && q != b->qty) split_off(b, b->qty - (int32_t)q, false);
}

static int32_t longest_free(ri *r) {
    int32_t n = 0;
    for (rq *f = qd_first<rq>(&r->free_list); f; f = qd_nx(L_FREE, f))
        if (f->qty > n) n = f->qty;
    return n;
}

// Takes a block out of the free space and returns it as pooled, on the pool list but with no
// holder; the caller must then grant or destroy it. Null means that nothing fits and nothing has
// changed.
rq *r_addr_available(ri *r, int first_fit, intptr_t q, intptr_t a) {
    if (q == 0 || q < -1 || a < -1) return nullptr;
    // largest is kept equal to the longest free block, so a hopeless request is refused without a
    // walk.
    if (q != -1 && q > r->largest) return nullptr;
    rq *b = choose(&r->free_list, L_FREE, r, first_fit, q, a, true);
    if (!b) return nullptr;
    // Noted before the cut, which shortens b.
    bool was_largest = b->qty == r->largest;
    cut(b, q, a);
    r->free_quantity -= b->qty;
    qd_remove(L_FREE, &r->free_list, b);
    b->state = resource_state_pooled;
    // The scan has to follow the cut and the removal, so that the remainders count and b doesn't.
    // Taking 10 from free blocks of 50 and 30 leaves largest at 40.
    if (was_largest) r->largest = longest_free(r);
    return b;
}

// The block is cut to size but stays on t's held list, and so do the pieces cut off it; unlinking
// is left to the caller.
rq *r_addr_held(ri *r, int first_fit, intptr_t q, intptr_t a, t_trans *t) {
    if (q == 0 || q < -1 || a < -1) return nullptr;
    rq *b = choose(&t->held_rq, L_HOLDER, r, first_fit, q, a, false);
    if (b) cut(b, q, a);
    return b;
}

// Returns b to the free space and joins it with its neighbours. b must be on the pool list and on
// no free or holder list. Use the returned record from then on, as b may have been released. With
// [0, 10) and [20, 30) free, freeing [10, 20) first makes b [10, 30), then the lower block [0,
// 30).
rq *r_addr_infree(rq *b) {
    ri *r = b->p_ri;
    // Added before the joins, while b->qty is still just the part that comes back.
    r->free_quantity += b->qty;
    b->state = resource_state_free;
    b->holder = nullptr;
    rq *before = nullptr;
    for (rq *f = qd_first<rq>(&r->free_list); f && f->addr < b->addr; f = qd_nx(L_FREE, f))
        before = f;
    qd_inafter(L_FREE, &r->free_list, before, b);
    rq *after = qd_nx(L_FREE, b);
    if (after && end_of(b) == after->addr) {
        b->qty += after->qty;
        r_rq_release(after);
    }
    if (before && end_of(before) == b->addr) {
        before->qty += b->qty;
        r_rq_release(b);
        b = before;
    }
    if (b->qty > r->largest) r->largest = b->qty;
    return b;
}

// Files b in r's pool by address and adds it to the total. On an overlap b is on no pool list and
// the total is unchanged, so the caller must release the record.
rq *r_addr_inpool(ri *r, rq *b) {
    b->p_ri = r;
    rq *before = nullptr, *after = qd_first<rq>(&r->pool_list);
    while (after && after->addr <= b->addr) {
        before = after;
        after = qd_nx(L_RSC, after);
    }
    // The pool is sorted and free of overlaps, so checking the two neighbours is enough. Between
    // [0, 10) and [20, 30), a new [10, 20) fits, while [5, 8) runs into the first.
    if ((before && end_of(before) > b->addr) || (after && end_of(b) > after->addr)) {
        tr_exception(TE_ERROR, "migrated or created addresses already exist in target pool.");
        return nullptr;
    }
    qd_inafter(L_RSC, &r->pool_list, before, b);
    r->total_quantity += b->qty;
    b->tm_pooled = g_tm_current;
    return b;
}

// Posts each waiter that b alone could satisfy. Nothing is reserved, so several may be posted for
// the same block.
void r_addr_search(rq *b) {
    ri *r = b->p_ri;
    for (rq *w = qd_first<rq>(&r->wait_list); w; w = qd_nx(L_RSC, w)) {
        // A request with other set waits for blocks of a transaction, which free space can't
        // answer.
        if (w->other || !r_may_wake(w->holder)) continue;
        bool fits = w->addr != -1
                        ? holds_addr(b, w->addr) && (w->qty == -1 || end_of(b) >= (int64_t)w->addr + w->qty)
                        : w->qty == -1 || w->qty <= b->qty;
        if (fits) tr_post(w->holder, 0.0);
    }
}

// ---- the method -----------------------------------------------------------------------

// where a statement sends a block: to another resource (target) or to
// another transaction (other)
static void aim(rq *b, hd *own) {
    // Writes just the field that matches the kind; the request function looks at other first and
    // at target only when other is null.
    if (own->kind == K_RI)
        b->target = reinterpret_cast<ri *>(own);
    else
        b->other = reinterpret_cast<t_trans *>(own);
}

// The block now sits on cur's pending list, where a commit makes it held and a back-out returns
// it. The source recorded by aim is what tells those two where it came from. Callers must have
// unlinked b from its free or held list.
static void grant(rq *b, t_trans *cur, hd *own) {
    b->state = resource_state_granted;
    b->holder = cur;
    b->expr_level = (uint8_t)g_expr_level;
    aim(b, own);
    qd_intail(L_HOLDER, &cur->pending_rq, b);
}

static void tell(intptr_t *out, intptr_t *out_addr, int64_t q, int64_t a) {
    if (out) *out = (intptr_t)q;
    if (out_addr) *out_addr = (intptr_t)a;
}

static int addr_init(ri *r, intptr_t q, intptr_t *out, intptr_t *out_addr) {
    r_forget_records(r);
    // A quantity of -1 keeps the total already stored in the resource.
    if (q != -1) r->total_quantity = (int32_t)q;
    // A negative total is reported, but the setup goes on with 0 and still returns 1.
    if (r->total_quantity < 0) {
        tr_exception(TE_ERROR, "attempted to initialize negative resource quantity");
        r->total_quantity = 0;
    }
    int32_t total = r->total_quantity;
    r->free_quantity = r->largest = total;
    r->cursor[0] = r->cursor[1] = r->cursor[2] = nullptr;
    r->free_list = r->pool_list = r->wait_list = qd_head{nullptr, nullptr};
    r->method_kind = 1;
    r->rq_fn = r_addr_rq_std;
    // An empty resource gets no block at all, and the outputs keep the 0 and -1 set by
    // r_addr_method.
    if (total) {
        feed(r->st.st_quantity, total, g_p_tr);
        rq *b = r_get_rq(r, 0);
        b->qty = total;
        b->addr = 0;
        b->state = resource_state_free;
        b->tm_pooled = b->tm_created = g_tm_current;
        qd_intail(L_RSC, &r->pool_list, b);
        qd_intail(L_FREE, &r->free_list, b);
        tell(out, out_addr, total, 0);
    }
    return 1;
}

static int addr_allocate(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t a,
                         intptr_t *out_addr, bool first_fit) {
    if (int done = asked(q, a); done >= 0) return done;
    t_trans *cur = g_p_tr;
    bool from_rsc = own->kind == K_RI;
    t_trans *o = from_rsc ? nullptr : reinterpret_cast<t_trans *>(own);
    // Asking for all never waits: it takes what there is, and finding nothing still succeeds with
    // quantity 0 and address -1.
    if (q == -1 && a == -1) {
        int64_t sum = 0, low = -1;
        qd_head *src = from_rsc ? &r->free_list : &o->held_rq;
        size_t off = from_rsc ? L_FREE : L_HOLDER;
        rq *next;
        for (rq *b = qd_first<rq>(src); b; b = next) {
            // Fetched first, since removal clears the link and, for a held block, the grant reuses
            // it for the pending list.
            next = qd_nx(off, b);
            if (b->p_ri != r) continue;
            qd_remove(off, src, b);
            grant(b, cur, own);
            sum += b->qty;
            // A held list isn't in address order, so the lowest address has to be tracked.
            if (low == -1 || b->addr < low) low = b->addr;
        }
        if (from_rsc) r->free_quantity = r->largest = 0;
        tell(out, out_addr, sum, low);
        return 1;
    }
    rq *b = from_rsc ? r_addr_available(r, first_fit, q, a) : r_addr_held(r, first_fit, q, a, o);
    if (!b) {
        // The wait record keeps q and a as asked, -1 included, for r_addr_search to match against
        // freed blocks.
        rq *w = r_get_rq(r, 1);  // stays requested: the transaction will wait
        w->qty = (int32_t)q;
        w->addr = (int32_t)a;
        aim(w, own);
        return 0;
    }
    // r_addr_available has already unlinked its block, r_addr_held has not; the pending list needs
    // this same link pair.
    if (!from_rsc) qd_remove(L_HOLDER, &o->held_rq, b);
    grant(b, cur, own);
    // Kept in the record so that commit or back-out can write the caller's variables again.
    b->out_qty = out;
    b->out_addr = out_addr;
    tell(out, out_addr, b->qty, b->addr);
    return 1;
}

static int addr_release(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t a,
                        intptr_t *out_addr, bool first_fit) {
    if (int done = asked(q, a); done >= 0) return done;
    t_trans *cur = g_p_tr;
    bool to_self = own == &cur->h;  // handing to oneself changes nothing
    if (q == -1 && a == -1) {
        if (to_self) return 1;
        int64_t sum = 0, low = -1;
        rq *next;
        for (rq *b = qd_first<rq>(&cur->held_rq); b; b = next) {
            next = qd_nx(L_HOLDER, b);
            if (b->p_ri != r) continue;
            // Quantity and address are read before the release call, after which b may have been
            // joined to another block or dropped.
            sum += b->qty;
            if (low == -1 || b->addr < low) low = b->addr;
            aim(b, own);
            b->rq_fn(b, RQ_RELEASE);
        }
        tell(out, out_addr, sum, low);
        return 1;
    }
    // Answers whether a fitting block is held, without cutting it or filling in the outputs.
    if (to_self) return choose(&cur->held_rq, L_HOLDER, r, first_fit, q, a, false) != nullptr;
    rq *b = r_addr_held(r, first_fit, q, a, cur);
    if (!b) return 0;
    tell(out, out_addr, b->qty, b->addr);
    b->out_qty = out;
    b->out_addr = out_addr;
    aim(b, own);
    b->rq_fn(b, RQ_RELEASE);
    return 1;
}

static int addr_create(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t a,
                       intptr_t *out_addr) {
    // There is no "all" or "anywhere" when creating, so -1 is an error here for both quantity and
    // address.
    if (q == 0) return 1;
    if (q < 0) return neg_quantity();
    if (a < 0) return neg_address();
    if (own->kind == K_RI && own != &r->h) return refuse("illegal resource migration");
    t_trans *cur = g_p_tr;
    rq *b = r_get_rq(r, 0);
    b->qty = (int32_t)q;
    b->addr = (int32_t)a;
    b->state = resource_state_pooled;
    b->tm_created = g_tm_current;
    if (!r_addr_inpool(r, b)) {
        // The refused block was never linked into the pool, so dropping the record undoes the
        // attempt.
        r_rq_release(b);
        return 0;
    }
    feed(r->st.st_quantity, (double)q, cur);
    tell(out, out_addr, q, a);
    if (own->kind == K_TR) {
        trc(cur, r, q, a, 25);
        t_trans *o = reinterpret_cast<t_trans *>(own);
        // A created block is held at once; it skips the pending list, so there is no commit to
        // wait for.
        b->state = resource_state_held;
        b->holder = o;
        qd_inhead(L_HOLDER, &o->held_rq, b);
        trc_rq(o, b, 21);
        feed(r->st.st_utilization, (double)q, o);
        r_realoc_search(o);
        return 1;
    }
    // the line shows the new range among the free ones
    rq *f = r_addr_infree(b);
    trc(cur, r, q, a, 25);
    // The search uses the joined block, which can satisfy a longer request than the new range
    // alone: creating [10, 20) beside a free [0, 10) can serve a waiter for 20.
    r_addr_search(f);
    return 1;
}

// a destroyed block leaves the resource for good
static void addr_gone(ri *r, rq *b, t_trans *cur) {
    // free_quantity isn't touched: a held block isn't counted in it, and r_addr_available has
    // already subtracted a free one.
    r->total_quantity -= b->qty;
    feed(r->st.st_quantity, -(double)b->qty, cur);
    trc_rq(cur, b, 26);
    r_rq_release(b);
}

static int addr_destroy(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t a,
                        intptr_t *out_addr, bool first_fit) {
    if (int done = asked(q, a); done >= 0) return done;
    if (own->kind == K_RI && own != &r->h) return refuse("illegal resource migration");
    t_trans *cur = g_p_tr;
    t_trans *o = own->kind == K_TR ? reinterpret_cast<t_trans *>(own) : nullptr;
    if (q == -1 && a == -1) {
        int64_t sum = 0, low = -1;
        if (o) {
            rq *next;
            for (rq *b = qd_first<rq>(&o->held_rq); b; b = next) {
                next = qd_nx(L_HOLDER, b);
                if (b->p_ri != r) continue;
                sum += b->qty;
                if (low == -1 || b->addr < low) low = b->addr;
                // Told on each pass with the running sum, so the last block leaves the full
                // figures and no block leaves 0 and -1.
                tell(out, out_addr, sum, low);
                feed(r->st.st_utilization, -(double)b->qty, o);
                trc(o, r, b->qty, b->addr, 32);
                addr_gone(r, b, cur);
            }
            return 1;
        }
        rq *f = qd_first<rq>(&r->free_list);
        if (!f) return 1;
        // Saved because the counter is reset below, after the records are gone.
        int32_t freed = r->free_quantity;
        // The free list is in address order, so its head has the lowest address.
        low = f->addr;
        while ((f = qd_first<rq>(&r->free_list))) r_rq_release(f);
        tell(out, out_addr, freed, low);
        r->total_quantity -= freed;
        r->free_quantity = r->largest = 0;
        feed(r->st.st_quantity, -(double)freed, cur);
        trc(cur, r, freed, low, 27);
        return 1;
    }
    rq *b;
    if (o) {
        // Nothing fitting simply fails; unlike allocation, no wait record is left behind.
        if (!(b = r_addr_held(r, first_fit, q, a, o))) return 0;
        feed(r->st.st_utilization, -(double)b->qty, o);
        trc(o, r, b->qty, b->addr, 32);
    } else if (!(b = r_addr_available(r, first_fit, q, a))) {
        return 0;
    }
    tell(out, out_addr, b->qty, b->addr);
    addr_gone(r, b, cur);
    return 1;
}

int r_addr_method(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t a, intptr_t *out_addr,
                  int first_fit) {
    int entry = r_method_entry(r, 1, &own);
    // own is passed by address because the entry check may replace it.
    if (entry == 0) return 0;
    // Preset so that the early returns below leave defined outputs.
    tell(out, out_addr, 0, -1);
    if (entry == 2) {
        // from a transaction that has ended, as from one that holds nothing:
        // all of nothing at once; a block is never met, with nothing to watch
        if (int done = asked(q, a); done >= 0) return done;
        return q == -1 && a == -1;
    }
    switch (g_op) {
    case RSC_INIT: return addr_init(r, q, out, out_addr);
    case RSC_ALLOCATE: return addr_allocate(r, q, out, own, a, out_addr, first_fit);
    case RSC_RELEASE: return addr_release(r, q, out, own, a, out_addr, first_fit);
    case RSC_CREATE: return addr_create(r, q, out, own, a, out_addr);
    case RSC_DESTROY: return addr_destroy(r, q, out, own, a, out_addr, first_fit);
    default:
        tr_exceptionf(TE_WARNING, "invalid call to resource, tr=%lx op=%d", (unsigned long)g_p_tr,
                      g_op);
        return 0;
    }
}

// First fit and best fit differ only in the last argument; the request checks and the bookkeeping
// are shared.
int f_firstfit_t_addressed(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                           intptr_t *out_addr) {
    return r_addr_method(r, q, out, own, in_addr, out_addr, 1);
}

int f_bestfit_t_addressed(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                          intptr_t *out_addr) {
    return r_addr_method(r, q, out, own, in_addr, out_addr, 0);
}

// ---- the request function -----------------------------------------------------------------

static void forget_outs(rq *b, intptr_t q, intptr_t a) {
    tell(b->out_qty, b->out_addr, q, a);
    // Cleared after writing, so that a later move of the block doesn't write through an earlier
    // statement's pointers.
    b->out_qty = b->out_addr = nullptr;
}

static int addr_rq_release(rq *b, ri *r, t_trans *h, t_trans *o, ri *t) {
    // Copied because joining free blocks may change b or release it before the trace lines are
    // written.
    int32_t len = b->qty, start = b->addr;
    forget_outs(b, 0, start);
    if (o == h) {
        b->other = nullptr;
        return 1;
    }
    if (o) {
        // A block passed to another transaction stays in r's pool, so neither the total nor the
        // free quantity changes.
        qd_remove(L_HOLDER, &h->held_rq, b);
        trc(h, r, len, start, 35);
        b->holder = o;
        b->other = nullptr;
        qd_intail(L_HOLDER, &o->held_rq, b);
        trc(o, r, len, start, 31);
        r_util_hand_over(r, len, h, o);
        r_realoc_search(o);
        return 1;
    }
    feed(r->st.st_utilization, -(double)len, h);
    qd_remove(L_HOLDER, &h->held_rq, b);
    if (t == r) {
        rq *f = r_addr_infree(b);
        trc(h, r, len, start, 32);
        r_addr_search(f);
        return 1;
    }
    // From here the block leaves r, whether consumed or migrated, so the total falls in both
    // cases.
    r->total_quantity -= len;
    feed(r->st.st_quantity, -(double)len, h);
    if (t == &consume) {
        // Consumed units survive just as a count; their addresses go with the record.
        consume.total_quantity += len;
        feed(consume.st.st_quantity, (double)len, h);
        trc(h, r, len, start, 33);
        r_rq_release(b);
        return 1;
    }
    // Both pools use the same link pair, so b must leave r's pool before r_addr_inpool links it
    // into t's.
    qd_remove(L_RSC, &r->pool_list, b);
    trc_mv(h, r, t, len, start, 28);
    b->state = resource_state_pooled;
    b->holder = nullptr;
    b->target = nullptr;
    if (!r_addr_inpool(t, b)) {  // the addresses are dropped
        r_rq_release(b);
        return 1;
    }
    feed(t->st.st_quantity, (double)len, h);
    rq *f = r_addr_infree(b);
    trc_mv(h, t, r, len, start, 34);
    r_addr_search(f);
    return 1;
}

// Undoes a grant. No statistic is corrected, since grant feeds none and leaves that to the commit.
static int addr_rq_back_out(rq *b, t_trans *h, t_trans *o) {
    forget_outs(b, b->qty, b->addr);
    qd_remove(L_HOLDER, &h->pending_rq, b);
    if (!o) {
        b->target = nullptr;
        // Adds the length back to free_quantity and joins the remainders again: [20, 30) granted
        // out of a free [0, 100) ends as [0, 100) if the rest is still free.
        r_addr_infree(b);
        return 1;
    }
    b->holder = o;
    b->other = nullptr;
    b->state = resource_state_held;
    qd_inhead(L_HOLDER, &o->held_rq, b);
    return 1;
}

// Turns a granted block into a held one and books the statistics that grant left open.
// free_quantity already fell when the block was taken from the free list, so only the totals move
// here.
static int addr_rq_commit(rq *b, ri *r, t_trans *h, t_trans *o, ri *t) {
    int32_t len = b->qty, start = b->addr;
    forget_outs(b, len, start);
    if (o) {
        trc(o, r, len, start, 29);
        trc(h, r, len, start, 24);
        r_util_hand_over(r, len, o, h);
        b->other = nullptr;
    } else if (t == &consume) {
        // The units leave r for good without ever being held by h.
        r->total_quantity -= len;
        feed(r->st.st_quantity, -(double)len, h);
        trc_rq(h, b, 22);
        consume.total_quantity += len;
        feed(consume.st.st_quantity, (double)len, h);
        r_rq_release(b);
        return 1;
    } else if (t != r) {
        r->total_quantity -= len;
        feed(r->st.st_quantity, -(double)len, h);
        qd_remove(L_RSC, &r->pool_list, b);
        trc_mv(h, r, t, len, start, 23);
        if (!r_addr_inpool(t, b)) {  // the grant is dropped
            r_rq_release(b);
            return 1;
        }
        feed(t->st.st_quantity, (double)len, h);
        feed(t->st.st_utilization, (double)len, h);
        trc_mv(h, t, r, len, start, 30);
    } else {
        trc_rq(h, b, 21);
        feed(r->st.st_utilization, (double)len, h);
    }
    // The pending and held lists share a link pair, so the removal has to come before the
    // insertion below.
    qd_remove(L_HOLDER, &h->pending_rq, b);
    b->state = resource_state_held;
    b->target = nullptr;
    qd_inhead(L_HOLDER, &h->held_rq, b);
    return 1;
}

int r_addr_rq_std(rq *b, int op) {
    ri *r = b->p_ri;
    t_trans *h = b->holder, *o = b->other;
    // No target means the block's own resource, so t == r marks the ordinary case without
    // migration; when o is set, t plays no part.
    ri *t = b->target ? b->target : r;
    switch (op) {
    case RQ_RELEASE: return addr_rq_release(b, r, h, o, t);
    case RQ_BACK_OUT: return addr_rq_back_out(b, h, o);
    case RQ_COMMIT: return addr_rq_commit(b, r, h, o, t);
    default: tr_exception(TE_FATAL, "unexpected function in r_addr_rq_std"); return 0;
    }
}

// ---- queries -----------------------------------------------------------------------------

static bool addressed(ri *r) {
    if (!ri_legal_level(r)) return false;
    if (r->method_kind == 1) return true;
    return refuse("Incompatible resource method selected.");
}

// the length from a to the end of the block of r on the list that holds a
static long rest_from(qd_head *h, size_t off, ri *r, intptr_t a) {
    // For a = 14 in block [10, 20) the answer is 6; an address in no block of r gives 0.
    for (rq *b = qd_first<rq>(h); b; b = qd_nx(off, b))
        if (b->p_ri == r && holds_addr(b, a)) return (long)(end_of(b) - a);
    return 0;
}

long f_free_t_addressed(ri *r, intptr_t a) {
    if (!addressed(r)) return 0;
    return a == -1 ? r->free_quantity : rest_from(&r->free_list, L_FREE, r, a);
}

long f_exist_t_addressed(ri *r, intptr_t a) {
    if (!addressed(r)) return 0;
    // The pool list has free and taken blocks alike, and neighbours in different states are
    // separate records. With [0, 10) held and [10, 20) free, address 5 gives 5, not 15.
    return a == -1 ? r->total_quantity : rest_from(&r->pool_list, L_RSC, r, a);
}

long f_largest_t_addressed(ri *r, intptr_t a) {
    if (!addressed(r)) return 0;
    return a == -1 ? r->largest : rest_from(&r->free_list, L_FREE, r, a);
}

long f_holding_t_addressed(ri *r, t_trans *t, intptr_t a) {
    if (!addressed(r) || !tr_legal_level(t)) return 0;
    // Granted blocks are still on the pending list, so they don't count as held until the commit.
    if (a != -1) return rest_from(&t->held_rq, L_HOLDER, r, a);
    long sum = 0;
    for (rq *b = qd_first<rq>(&t->held_rq); b; b = qd_nx(L_HOLDER, b))
        if (b->p_ri == r) sum += b->qty;
    return sum;
}

long f_last_address_t_addressed(ri *r) {
    if (!ri_legal_level(r)) return -1;
    // The pool is in address order without overlaps, so its last block ends highest.
    rq *b = static_cast<rq *>(r->pool_list.last);
    return b ? (long)(end_of(b) - 1) : -1;
}

// Joins touching blocks of r that t holds and returns the longest result, 0 if there are none. For
// held [20, 30), [0, 10), [10, 20) in list order, the first skips [0, 10), grows to [10, 30) with
// the third, then starts over and reaches [0, 30).
long f_defragment_t_addressed(ri *r, t_trans *t) {
    if (!ri_legal_level(r) || !tr_legal_level(t)) return 0;
    if (r->method_kind != 1) return refuse("only addressed resources can be defragmented");
    int32_t longest = 0;
    for (rq *b = qd_first<rq>(&t->held_rq); b; b = qd_nx(L_HOLDER, b)) {
        if (b->p_ri != r) continue;
        for (rq *c = qd_nx(L_HOLDER, b); c;) {
            bool touches = c->p_ri == r && (end_of(c) == b->addr || end_of(b) == c->addr);
            if (!touches) {
                c = qd_nx(L_HOLDER, c);
                continue;
            }
            if (end_of(c) == b->addr) b->addr = c->addr;
            b->qty += c->qty;
            r_rq_release(c);
            c = qd_nx(L_HOLDER, b);  // a join may make an earlier-seen block touch
        }
        if (b->qty > longest) longest = b->qty;
    }
    return longest;
}

long f_map_t_addressed(ri *r, int maplen, char *p_map, int ctl) {
    if (!ri_legal_level(r)) return 0;
    if (r->method_kind != 1 && r->method_kind != 2)
        return refuse("Incompatible resource method selected.");
    // One character is needed for the terminator and one for the map; a shorter length would also
    // make the division below fail.
    if (maplen < 2) return refuse("bad string length passed");
    if (p_legal_obj(p_map, 1, maplen) != 3) {
        tr_exceptionf(TE_ERROR, "invalid pointer 0x%lx or corrupt map string", (unsigned long)p_map);
        return 0;
    }
    int64_t top = 0;
    for (rq *b = qd_first<rq>(&r->pool_list); b; b = qd_nx(L_RSC, b)) {
        if (b->addr < 0 || b->qty < 0) cf_assert("r_addr_mgmt", __LINE__);
        if (end_of(b) - 1 > top) top = end_of(b) - 1;
    }
    // Addresses per character, rounded up so that the map and its terminator fit. With top = 24
    // and maplen = 11, cell is 34 / 10 = 3 and n is 27 / 3 = 9 characters.
    int64_t cell = (top + 1 + maplen - 2) / (maplen - 1);
    int64_t n = (top + cell) / cell;
    // The two modes treat a partly free character differently: with ctl set it shows '-' if it
    // covers any free address, otherwise it shows ' ' if it covers any address that isn't free.
    memset(p_map, ctl ? ' ' : '-', (size_t)n);
    p_map[n] = '\0';
    // the characters that cover any of the addresses [from, to)
    auto mark = [&](int64_t from, int64_t to, char c) {
        // With cell = 3, the range [4, 7) marks characters 1 and 2. The from < to test is needed
        // because an empty range such as [4, 4) would still round out to character 1.
        for (int64_t i = from / cell; from < to && i < (to + cell - 1) / cell && i < n; i++)
            p_map[i] = c;
    };
    // The end of the free space seen so far; the gap up to the next free block is what gets
    // blanked, which relies on the address order of the free list.
    int64_t at = 0;
    for (rq *f = qd_first<rq>(&r->free_list); f; f = qd_nx(L_FREE, f)) {
        if (ctl) {
            mark(f->addr, end_of(f), '-');
        } else {
            mark(at, f->addr, ' ');
            if (end_of(f) > at) at = end_of(f);
        }
    }
    // The stretch behind the last free block has no successor to trigger its marking.
    if (!ctl) mark(at, top + 1, ' ');
    return (long)cell;
}
