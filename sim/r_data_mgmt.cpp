// Data resources: distinguishable units, each with an identity number and
// perhaps a copy of an unshared variable's value.  While a transaction holds
// a unit its references to that variable reach the unit's copy, and the
// value comes back into its own instance when it gives the unit up.  Units
// are kept in number order; a data resource's statistics break down by data
// type and measure how long units stay and live.
#include "r_data_mgmt.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "config.h"
#include "ev_hash.h"
#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "misc.h"
#include "queue.h"
#include "r_addr_mgmt.h"
#include "r_all_mgmt.h"
#include "r_tkn_mgmt.h"
#include "stats.h"
#include "trace.h"
#include "unshared.h"
#include "veruve.h"

int32_t g_data_rsc_seqno = 0;

static const size_t L_FREE = offsetof(rq, l_free);
static const size_t L_RSC = offsetof(rq, l_rsc);
static const size_t L_HOLDER = offsetof(rq, l_holder);

// the resource's cursors
enum { FREE_INSERT = 0, POOL_INSERT = 1, FREE_SEARCH = 2 };
// below this many units a list is searched from its tail without the cursors
enum { FEW_UNITS = 10 };

static inline uv *type_of(const rq *u) {
    return u->data ? static_cast<ui *>(u->data)->proto : nullptr;
}
static inline void *value_of(const rq *u) { return u->data ? ui_value(static_cast<ui *>(u->data)) : nullptr; }

// A unit's events carry its datum, whose header names the unit's data type
// in the trace line.
static inline long datum(const rq *u) { return (long)reinterpret_cast<intptr_t>(u->data); }
static inline void trc(t_trans *t, ri *r, rq *u, int kind) {
    if (g_trace_on) trace_ri(t, r, datum(u), u->addr, kind);
}
static inline void trc_rq(t_trans *t, rq *u, int kind) {
    if (g_trace_on) trace_ri_rq(t, u, kind);
}
// a migration's event names the resource on the other side
static inline void trc_mv(t_trans *t, ri *r, ri *other, rq *u, int kind) {
    if (g_trace_on) trace_ri_migrate(t, r, other, datum(u), u->addr, kind);
}

static int refuse(const char *text) {
    tr_exception(TE_ERROR, text);
    return 0;
}

// The data type a value of an unshared variable names: its instance header
// must be sound (an aligned, writable header whose prototype is a writable
// prototype object).  A null value names none.  False after the error.
static bool type_named(intptr_t v, uv **type) {
    *type = nullptr;
    if (!v) return true;
    ui *h = reinterpret_cast<ui *>(v - (intptr_t)sizeof(ui));
    bool sound = p_legal_obj(h, alignof(ui), sizeof(ui)) == 3 &&
                 p_legal_obj(h->proto, alignof(uv), sizeof(uv)) == 3 && h->proto->h.kind == K_UV &&
                 h->size >= (int32_t)sizeof(ui);
    if (!sound) {
        tr_exceptionf(TE_ERROR, "invalid pointer 0x%lx or corrupt quantity unshared value",
                      (unsigned long)v);
        return false;
    }
    *type = h->proto;
    return true;
}

static inline bool matches(const rq *u, ri *r, intptr_t n, uv *type) {
    return u->p_ri == r && (n == -1 || u->addr == n) && (!type || type_of(u) == type);
}

static rq *first_held(t_trans *t, ri *r, intptr_t n, uv *type) {
    for (rq *u = qd_first<rq>(&t->held_rq); u; u = qd_nx(L_HOLDER, u))
        if (matches(u, r, n, type)) return u;
    return nullptr;
}

// ---- statistics of a unit -----------------------------------------------------------

// One of the resource's statistics: the base with its category and
// while-holding items (the resource itself left out of those while `active`)
// and the item of the unit's data type.
static void feed_rsc(si *s, ri *r, rq *u, double v, int mode, t_trans *t, bool active) {
    if (!s) return;
    ri *pool = g_active_pool;
    if (active) g_active_pool = r;
    si_collect_statistic(s, v, mode, t);
    g_active_pool = pool;
    if (uv *p = type_of(u)) si_collect_accumulator(s, v, mode, t, &p->h, 0);
}

// One of the model's statistics: its base and data-type item only.
static void feed_model(si *s, rq *u, double v, int mode, t_trans *t) {
    if (!s) return;
    si_collect_accumulator(s, v, mode, t, nullptr, 0);
    if (uv *p = type_of(u)) si_collect_accumulator(s, v, mode, t, &p->h, 0);
}

static void held(rq *u, ri *r, t_trans *t, double d) {
    feed_rsc(r->st.st_utilization, r, u, d, SI_INCREMENT, t, true);
    feed_model(md_veruve.st.st_utilization, u, d, SI_INCREMENT, t);
}
static void quantity(rq *u, ri *r, t_trans *t, double d) {
    feed_rsc(r->st.st_quantity, r, u, d, SI_INCREMENT, t, true);
}
// the unit leaves the resource's pool
static void residence(rq *u, ri *r, t_trans *t) {
    u->tm_pooled = g_tm_current - u->tm_pooled;
    feed_rsc(r->st.st_response, r, u, u->tm_pooled, SI_SAMPLE, t, false);
}
// the unit ends
static void lifetime(rq *u, ri *r, t_trans *t) {
    u->tm_created = g_tm_current - u->tm_created;
    feed_rsc(r->st.st_qresponse, r, u, u->tm_created, SI_SAMPLE, t, false);
    feed_model(md_veruve.st.st_qresponse, u, u->tm_created, SI_SAMPLE, t);
}
// a unit used up into `consume`
static void consumed(rq *u, ri *r, t_trans *t) {
    r->total_quantity--;
    quantity(u, r, t, -1.0);
    residence(u, r, t);
    consume.total_quantity++;
    if (consume.st.st_quantity) si_collect_statistic(consume.st.st_quantity, 1.0, SI_INCREMENT, t);
    lifetime(u, r, t);
}

void r_data_update_holding(rq *u, t_trans *t, int adding) {
    if (!t || g_no_while_holding_stats) return;
    ri *r = u->p_ri;
    uv *p = type_of(u);
    bool same_rsc = false, same_type = false;
    for (rq *h = qd_first<rq>(&t->held_rq); h; h = qd_nx(L_HOLDER, h)) {
        if (h == u || !h->p_ri || h->p_ri->method_kind != 2) continue;
        if (h->p_ri == r) same_rsc = true;
        if (p && type_of(h) == p) same_type = true;
    }
    auto move = [&](hd *key) {
        st_cat_stat_update(t, adding ? nullptr : key, adding ? key : nullptr, SI_WHILE_HOLDING);
    };
    if (!same_rsc) move(&r->h);
    if (p && !same_type) move(&p->h);
}

// ---- lists in number order ------------------------------------------------------------

// the last unit, searching back from x, whose number is not above n
static rq *back_from(rq *x, size_t off, int64_t n) {
    while (x && x->addr > n) x = qd_pv(off, x);
    return x;
}
// the last unit, searching forward from x (null: the head), whose number is
// not above n; x's own number is not above n
static rq *forward_from(qd_head *h, rq *x, size_t off, int64_t n) {
    rq *y = x ? qd_nx(off, x) : qd_first<rq>(h);
    while (y && y->addr <= n) {
        x = y;
        y = qd_nx(off, y);
    }
    return x;
}

void r_data_insert(size_t off, qd_head *h, void **cursor, rq *u) {
    rq *head = qd_first<rq>(h), *tail = static_cast<rq *>(h->last);
    rq *cur = static_cast<rq *>(*cursor);
    int64_t n = u->addr;
    if (!tail || n >= tail->addr) {
        qd_intail(off, h, u);
        return;
    }
    if (n < head->addr) {
        qd_inhead(off, h, u);
        return;
    }
    if (!cur) {
        qd_inafter(off, h, back_from(tail, off, n), u);
        *cursor = u;
        return;
    }
    int64_t c = cur->addr, d_end, d_cur;
    rq *after;
    if (n >= c) {
        d_end = tail->addr - n;
        d_cur = n - c;
        after = d_end <= d_cur ? back_from(tail, off, n) : forward_from(h, cur, off, n);
    } else {
        d_end = n - head->addr;
        d_cur = c - n;
        after = d_end <= d_cur ? forward_from(h, nullptr, off, n) : back_from(cur, off, n);
    }
    qd_inafter(off, h, after, u);
    if (!(d_end <= d_cur / 16)) *cursor = u;
}

// after the units of equal number; `count` is the list's count with u in it
static void insert_ordered(size_t off, qd_head *h, void **cursor, int32_t count, rq *u) {
    if (count < FEW_UNITS || !*cursor) {
        qd_inafter(off, h, back_from(static_cast<rq *>(h->last), off, u->addr), u);
        *cursor = u;
        return;
    }
    r_data_insert(off, h, cursor, u);
}

void r_data_infree(rq *u) {
    ri *r = u->p_ri;
    r->free_quantity++;
    r->largest = 1;
    u->state = resource_state_free;
    u->holder = nullptr;
    insert_ordered(L_FREE, &r->free_list, &r->cursor[FREE_INSERT], r->free_quantity, u);
}

void r_data_inpool(ri *r, rq *u) {
    u->p_ri = r;
    r->total_quantity++;
    u->tm_pooled = g_tm_current;
    insert_ordered(L_RSC, &r->pool_list, &r->cursor[POOL_INSERT], r->total_quantity, u);
}

// leaving the free list or the pool list, the cursors move on
static void leave_free(ri *r, rq *u) {
    for (int c : {FREE_INSERT, FREE_SEARCH})
        if (r->cursor[c] == u) r->cursor[c] = u->l_free.next;
    qd_remove(L_FREE, &r->free_list, u);
}
static void leave_pool(ri *r, rq *u) {
    if (r->cursor[POOL_INSERT] == u) r->cursor[POOL_INSERT] = u->l_rsc.next;
    qd_remove(L_RSC, &r->pool_list, u);
}

rq *r_data_from_free(ri *r, uv *type, intptr_t n) {
    rq *u = qd_first<rq>(&r->free_list);
    void **cursor = &r->cursor[FREE_SEARCH];
    if (n == -1) {
        if (!type) return u;
        while (u && type_of(u) != type) u = qd_nx(L_FREE, u);
        *cursor = u;
        return u;
    }
    rq *c = static_cast<rq *>(*cursor);
    bool keep = r->free_quantity >= FEW_UNITS && c;
    if (keep && n > c->addr) u = c;
    while (u && u->addr < n) u = qd_nx(L_FREE, u);
    while (u && u->addr == n && type && type_of(u) != type) u = qd_nx(L_FREE, u);
    if (u && u->addr != n) u = nullptr;
    if (!keep) *cursor = u;
    return u;
}

void r_data_search(rq *u) {
    ri *r = u->p_ri;
    uv *type = type_of(u);
    for (rq *w = qd_first<rq>(&r->wait_list); w; w = qd_nx(L_RSC, w)) {
        if (w->other || !r_may_wake(w->holder)) continue;
        if (w->addr != -1 && w->addr != u->addr) continue;
        if (type_of(w) && type_of(w) != type) continue;
        tr_post(w->holder, 0.0);
    }
}

// ---- copies of values --------------------------------------------------------------------

// the value bytes both instances have room for; the headers stay
static void copy_value(ui *to, const ui *from) {
    int32_t n = (to->size < from->size ? to->size : from->size) - (int32_t)sizeof(ui);
    if (n > 0) memcpy(ui_value(to), ui_value(const_cast<ui *>(from)), (size_t)n);
}

// A unit's own copy of an instance, as long as a transaction's own instance
// of the variable, so that either can be copied over the other.
static ui *copy_instance(const ui *src) {
    int32_t size = (src->size + 15) & ~int32_t(15);
    ui *c = static_cast<ui *>(calloc(1, (size_t)size));
    if (!c) {
        tr_exception(TE_FATAL, "out of memory in data resource method");
        return nullptr;
    }
    memcpy(c, src, (size_t)src->size);
    c->size = size;
    g_n_ui_buffers++;
    return c;
}

static void forget_outs(rq *u, void *value, intptr_t number) {
    if (u->out_qty) *u->out_qty = (intptr_t)value;
    if (u->out_addr) *u->out_addr = number;
    u->out_qty = u->out_addr = nullptr;
}

void r_data_record(rq *u, t_trans *t) {
    void *value = nullptr;
    if (ui *d = static_cast<ui *>(u->data)) {
        // the root's own instance is the prototype's value
        ui *own = !t ? nullptr : t == g_p_tr_root ? &d->proto->ihdr : ui_create(t, ui_value(d), 0, 1);
        if (own) {
            copy_value(own, d);
            value = ui_value(own);
            if (g_use_v2_unshared_semantics && t)
                for (rq *h = qd_first<rq>(&t->held_rq); h; h = qd_nx(L_HOLDER, h))
                    if (h != u && h->data && type_of(h) == d->proto) {
                        copy_value(static_cast<ui *>(h->data), d);
                        break;
                    }
        } else {
            value = ui_value(d);
        }
    }
    forget_outs(u, value, u->addr);
}

// ---- the request function -------------------------------------------------------------------

// The unit leaves its holder's held or pending list; the holder's references
// no longer stop at its copy.
static void leave_holder(rq *u, t_trans *h, qd_head *list) {
    qd_remove(L_HOLDER, list, u);
    h->p_rq_ui_cache = &ui_null;
}
// The unit becomes held by t, first on its held list.
static void hold(rq *u, t_trans *t, bool at_head) {
    u->holder = t;
    u->other = nullptr;
    u->state = resource_state_held;
    if (at_head)
        qd_inhead(L_HOLDER, &t->held_rq, u);
    else
        qd_intail(L_HOLDER, &t->held_rq, u);
    if (u->data) t->p_rq_ui_cache = u->data;
}

// each returns whether the unit still exists
static bool data_rq_release(rq *u, ri *r, t_trans *h, t_trans *o, ri *t) {
    if (o == h) {  // handing to oneself changes nothing
        forget_outs(u, nullptr, u->addr);
        u->other = nullptr;
        return true;
    }
    r_data_record(u, h);
    r_data_update_holding(u, h, 0);
    if (o) {
        leave_holder(u, h, &h->held_rq);
        trc(h, r, u, 35);
        hold(u, o, false);
        trc(o, r, u, 31);
        r_util_hand_over(r, 1.0, h, o);
        r_data_update_holding(u, o, 1);
        r_realoc_search(o);
        return true;
    }
    held(u, r, h, -1.0);
    if (t == &consume) {
        consumed(u, r, h);
        trc(h, r, u, 33);
        r_rq_release(u);
        return false;
    }
    leave_holder(u, h, &h->held_rq);
    int kind = 32;
    if (t != r) {  // migrated into t
        r->total_quantity--;
        quantity(u, r, h, -1.0);
        leave_pool(r, u);
        residence(u, r, h);
        trc_mv(h, r, t, u, 28);
        r_data_inpool(t, u);
        quantity(u, t, h, 1.0);
        kind = 34;
    }
    u->target = nullptr;
    r_data_infree(u);
    if (kind == 34)
        trc_mv(h, t, r, u, 34);
    else
        trc(h, r, u, 32);
    r_data_search(u);
    return true;
}

static bool data_rq_create(rq *u, ri *r, t_trans *o) {
    t_trans *cur = g_p_tr;
    u->tm_created = g_tm_current;
    r_data_record(u, cur);
    r_data_inpool(r, u);
    quantity(u, r, cur, 1.0);
    if (!o) {
        r_data_infree(u);
        trc(cur, r, u, 25);
        r_data_search(u);
        return true;
    }
    trc(cur, r, u, 25);
    hold(u, o, true);
    trc_rq(o, u, 21);
    held(u, r, o, 1.0);
    r_data_update_holding(u, o, 1);
    r_realoc_search(o);
    return true;
}

static bool data_rq_destroy(rq *u, ri *r) {
    t_trans *cur = g_p_tr;
    r_data_record(u, cur);
    residence(u, r, cur);
    lifetime(u, r, cur);
    if (u->state == resource_state_held) {
        t_trans *h = u->holder;
        r_data_update_holding(u, h, 0);
        held(u, r, h, -1.0);
        trc(h, r, u, 32);
    } else {
        r->free_quantity--;
        r->largest = r->free_quantity > 0;
    }
    r->total_quantity--;
    quantity(u, r, cur, -1.0);
    trc_rq(cur, u, 26);
    r_rq_release(u);
    return false;
}

static bool data_rq_back_out(rq *u, t_trans *h, t_trans *o) {
    forget_outs(u, nullptr, -1);
    leave_holder(u, h, &h->pending_rq);
    if (o) {
        hold(u, o, true);
        return true;
    }
    u->target = nullptr;
    r_data_infree(u);
    return true;
}

static bool data_rq_commit(rq *u, ri *r, t_trans *h, t_trans *o, ri *t) {
    if (o) {
        r_data_update_holding(u, o, 0);
        trc(o, r, u, 29);
        trc(h, r, u, 24);
        r_util_hand_over(r, 1.0, o, h);
        u->other = nullptr;
    } else if (t == &consume) {
        consumed(u, r, h);
        trc_rq(h, u, 22);
        r_data_record(u, h);
        r_rq_release(u);
        return false;
    } else if (t != r) {
        r->total_quantity--;
        quantity(u, r, h, -1.0);
        residence(u, r, h);
        leave_pool(r, u);
        trc_mv(h, r, t, u, 23);
        r_data_inpool(t, u);
        quantity(u, t, h, 1.0);
        held(u, t, h, 1.0);
        trc_mv(h, t, r, u, 30);
    } else {
        trc_rq(h, u, 21);
        held(u, r, h, 1.0);
    }
    forget_outs(u, value_of(u), u->addr);
    r_data_update_holding(u, h, 1);
    qd_remove(L_HOLDER, &h->pending_rq, u);
    u->target = nullptr;
    hold(u, h, true);
    return true;
}

int r_data_rq_std(rq *u, int op) {
    ri *r = u->p_ri;
    t_trans *h = u->holder, *o = u->other;
    ri *t = u->target ? u->target : r;
    bool kept;
    // while it moves the unit counts in no while-holding item
    u->rq_flags |= RQ_MOVING;
    switch (op) {
    case RQ_RELEASE: kept = data_rq_release(u, r, h, o, t); break;
    case RQ_CREATE: kept = data_rq_create(u, r, h); break;
    case RQ_DESTROY: kept = data_rq_destroy(u, r); break;
    case RQ_BACK_OUT: kept = data_rq_back_out(u, h, o); break;
    case RQ_COMMIT: kept = data_rq_commit(u, r, h, o, t); break;
    default:
        u->rq_flags &= ~RQ_MOVING;
        tr_exception(TE_FATAL, "unexpected function in r_data_rq_std");
        return 0;
    }
    if (kept) u->rq_flags &= ~RQ_MOVING;
    return 1;
}

// ---- the method ------------------------------------------------------------------------------

static int data_init(ri *r, intptr_t q) {
    // a reset leaves units of the previous run behind: they go, silently
    if (q != 0 && q != -1) tr_exception(TE_ERROR, "attempted to initialize non-zero resource quantity");
    r_forget_records(r);
    r->total_quantity = r->free_quantity = r->largest = 0;
    r->method_kind = 2;
    r->rq_fn = r_data_rq_std;
    r->free_list = r->pool_list = r->wait_list = qd_head{nullptr, nullptr};
    r->cursor[0] = r->cursor[1] = r->cursor[2] = nullptr;
    return 1;
}

static void aim(rq *u, hd *own) {
    if (own->kind == K_RI)
        u->target = reinterpret_cast<ri *>(own);
    else
        u->other = reinterpret_cast<t_trans *>(own);
}

static int data_allocate(ri *r, uv *type, intptr_t *out, hd *own, intptr_t n,
                         intptr_t *out_addr) {
    t_trans *cur = g_p_tr;
    rq *u;
    if (own->kind == K_TR) {
        t_trans *o = reinterpret_cast<t_trans *>(own);
        if ((u = first_held(o, r, n, type))) leave_holder(u, o, &o->held_rq);
    } else if ((u = r_data_from_free(r, type, n))) {
        leave_free(r, u);
        r->free_quantity--;
        r->largest = r->free_quantity > 0;
    }
    if (!u) {
        rq *w = r_get_rq(r, 1);  // stays requested: the transaction will wait
        w->qty = 1;
        w->addr = (int32_t)n;
        if (type) {
            // the prototype's own header only names the type
            w->data = &type->ihdr;
            w->rq_flags |= RQ_DATA_NOT_OWNED;
        }
        aim(w, own);
        return 0;
    }
    u->state = resource_state_granted;
    u->expr_level = (uint8_t)g_expr_level;
    u->holder = cur;
    aim(u, own);
    qd_inhead(L_HOLDER, &cur->pending_rq, u);
    if (u->data) cur->p_rq_ui_cache = u->data;
    if (out) *out = (intptr_t)value_of(u);
    if (out_addr) *out_addr = u->addr;
    u->out_qty = out;
    u->out_addr = out_addr;
    return 1;
}

static int data_release(ri *r, uv *type, intptr_t *out, hd *own, intptr_t n, intptr_t *out_addr) {
    t_trans *cur = g_p_tr;
    rq *u = first_held(cur, r, n, type);
    if (!u) return 0;
    if (own == &cur->h) return 1;  // handing to oneself changes nothing
    aim(u, own);
    u->out_qty = out;
    u->out_addr = out_addr;
    u->rq_fn(u, RQ_RELEASE);
    return 1;
}

static int data_create(ri *r, intptr_t v, intptr_t *out, hd *own, intptr_t n, intptr_t *out_addr) {
    if (own == &consume.h) return refuse("cannot create a consumed resource");
    if (own->kind == K_RI && own != &r->h) return refuse("illegal resource migration");
    rq *u = r_get_rq(r, 0);
    u->qty = 1;
    u->addr = n == -1 ? ++g_data_rsc_seqno : (int32_t)n;
    u->state = resource_state_pooled;
    if (own->kind == K_TR) u->holder = reinterpret_cast<t_trans *>(own);
    if (v && !(u->data = copy_instance(reinterpret_cast<ui *>(v - (intptr_t)sizeof(ui))))) {
        r_rq_release(u);
        return 0;
    }
    u->out_qty = out;
    u->out_addr = out_addr;
    u->rq_fn(u, RQ_CREATE);
    return 1;
}

static int data_destroy(ri *r, uv *type, intptr_t *out, hd *own, intptr_t n, intptr_t *out_addr) {
    rq *u;
    if (own->kind == K_RI) {
        if (own != &r->h) return refuse("illegal resource migration");
        u = r_data_from_free(r, type, n);
    } else {
        u = first_held(reinterpret_cast<t_trans *>(own), r, n, type);
    }
    if (!u) return 0;
    u->out_qty = out;
    u->out_addr = out_addr;
    u->rq_fn(u, RQ_DESTROY);
    return 1;
}

int f_data_t_data(ri *r, intptr_t v, intptr_t *out, hd *own, intptr_t n, intptr_t *out_addr) {
    int entry = r_method_entry(r, 2, &own);
    if (entry == 0) return 0;
    uv *type = nullptr;
    if (g_op != RSC_INIT && !type_named(v, &type)) return 0;
    if (out) *out = 0;
    if (out_addr) *out_addr = -1;
    bool op_ok = g_op == RSC_ALLOCATE || g_op == RSC_RELEASE || g_op == RSC_CREATE || g_op == RSC_DESTROY;
    if (op_ok && n < -1) return refuse("negative resource address requested");
    // from a transaction that has ended, as from one that holds nothing: a
    // unit is never met, and there is nothing to watch for it
    if (entry == 2) return 0;
    switch (g_op) {
    case RSC_INIT: return data_init(r, v);
    case RSC_ALLOCATE: return data_allocate(r, type, out, own, n, out_addr);
    case RSC_RELEASE: return data_release(r, type, out, own, n, out_addr);
    case RSC_CREATE: return data_create(r, v, out, own, n, out_addr);
    case RSC_DESTROY: return data_destroy(r, type, out, own, n, out_addr);
    default:
        tr_exceptionf(TE_WARNING, "invalid call to resource, tr=%lx op=%d", (unsigned long)g_p_tr,
                      g_op);
        return 0;
    }
}

// ---- queries -----------------------------------------------------------------------------------

static bool data_kind(ri *r) {
    if (!ri_legal_level(r)) return false;
    if (r->method_kind == 2) return true;
    return refuse("Incompatible resource method selected.");
}

static long count_units(qd_head *h, size_t off, ri *r, uv *type, intptr_t n) {
    long k = 0;
    for (rq *u = qd_first<rq>(h); u; u = qd_nx(off, u))
        if (matches(u, r, n, type)) k++;
    return k;
}

long f_free_t_data(ri *r, void *value, intptr_t n) {
    uv *type;
    if (!data_kind(r) || !type_named((intptr_t)value, &type)) return 0;
    if (!type && n == -1) return r->free_quantity;
    return count_units(&r->free_list, L_FREE, r, type, n);
}

long f_exist_t_data(ri *r, void *value, intptr_t n) {
    uv *type;
    if (!data_kind(r) || !type_named((intptr_t)value, &type)) return 0;
    if (!type && n == -1) return r->total_quantity;
    return count_units(&r->pool_list, L_RSC, r, type, n);
}

long f_holding_t_data(ri *r, t_trans *t, void *value, intptr_t n) {
    uv *type;
    if (!data_kind(r) || !tr_legal_level(t) || !type_named((intptr_t)value, &type)) return 0;
    return count_units(&t->held_rq, L_HOLDER, r, type, n);
}

long f_last_address_t_data(ri *r) { return data_kind(r) ? f_last_address_t_addressed(r) : -1; }

// ---- walking the units, and copies kept beyond their unit ------------------------------------------

int rq_next_data(ri *r, rq **current, rq **next, void **value) {
    rq *u = nullptr;
    if (!*current) {
        if (r && ri_legal_level(r)) u = qd_first<rq>(&r->pool_list);
    } else {
        u = *next;
    }
    if (!u || u->p_ri != r) {
        *current = *next = nullptr;
        return 0;
    }
    *current = u;
    *next = qd_nx(L_RSC, u);
    // the language may pass the same variable as current and value
    if (value) *value = r->method_kind == 2 ? value_of(u) : nullptr;
    return 1;
}

// A copy kept to outlive its unit: the unit that still carries it (null once
// the unit's record is gone) and the run it was kept in.
struct kept_copy {
    ui *copy;
    rq *unit;
    int32_t run;
    kept_copy *next;
};
static kept_copy *g_kept;

void rq_preserve_t_data(rq *u) {
    if (!rq_legal_level(u)) return;
    bool own_copy = u->data && !(u->rq_flags & RQ_DATA_NOT_OWNED) && u->p_ri &&
                    u->p_ri->method_kind == 2;
    if (own_copy) {
        kept_copy *k = static_cast<kept_copy *>(malloc(sizeof(kept_copy)));
        if (!k) {
            tr_exception(TE_FATAL, "out of memory in data resource method");
            return;
        }
        *k = {static_cast<ui *>(u->data), u, g_n_reset, g_kept};
        g_kept = k;
        u->rq_flags |= RQ_PRESERVED;
    }
    u->rq_flags |= RQ_DATA_NOT_OWNED;
}

void r_data_detach(rq *u) {
    for (kept_copy *k = g_kept; k; k = k->next)
        if (k->unit == u) k->unit = nullptr;
}

void rq_free_t_data(void *value) {
    if (!value) return;
    // found by address alone: a copy already freed is never read again
    ui *h = reinterpret_cast<ui *>(static_cast<char *>(value) - sizeof(ui));
    for (kept_copy **pp = &g_kept; *pp; pp = &(*pp)->next) {
        kept_copy *k = *pp;
        if (k->copy != h) continue;
        if (k->unit) {
            tr_exceptionf(TE_WARNING, "unshared data %s still carried by a resource unit, not freed",
                          unshared_name(value, 0));
            return;
        }
        *pp = k->next;
        if (k->run == g_n_reset) g_n_ui_buffers--;  // a reset has counted earlier ones
        free(h);
        free(k);
        return;
    }
}
