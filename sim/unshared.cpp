// Memory blocks of a transaction (reference counted, owned by the frame that
// allocated them, shared with the transactions it creates) and unshared
// variables: one instance per transaction, packed at the bottom of its stack
// buffer and made on first use from the root's value; data-resource units
// carry instances too, and lookups see those first.
#include "unshared.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "init.h"
#include "microtask.h"

// A value starts directly behind its 16-byte header, and instance sizes are multiples of 16, so
// alignment carries from one instance to the next. A header of another size would misplace every
// value in the area.
static_assert(sizeof(ui) == 16, "instance headers keep values 16-byte aligned");
// The root uses the value stored inside the prototype, so the embedded header needs the same
// alignment as one in a stack buffer.
static_assert(offsetof(uv, ihdr) % 16 == 0, "the root's value is 16-byte aligned");

static const size_t MA_DATA = offsetof(ma_block, data);

// ---- memory blocks ------------------------------------------------------------

static ma_block *ma_block_of(void *data) {
    // Plain pointer arithmetic without a check: the result means something only for an address
    // ma_new returned, so callers test the magic before they use the block.
    return reinterpret_cast<ma_block *>(static_cast<char *>(data) - MA_DATA);
}

// Returns zeroed memory; a negative size counts as 0. The new handle goes to the head of the
// current transaction's list with the current frame as owner. ma_release_frame depends on that
// order, since it looks only at the head.
void *ma_new(long size) {
    if (size < 0) size = 0;
    ma_handle *h = static_cast<ma_handle *>(malloc(sizeof(ma_handle)));
    ma_block *b = static_cast<ma_block *>(calloc(1, MA_DATA + (size_t)size));
    // Either allocation may have failed alone; free accepts null, so both are released without
    // telling the cases apart.
    if (!h || !b) {
        free(h);
        free(b);
        tr_exception(TE_FATAL, "ma_new - out of memory");
        return nullptr;
    }
    t_trans *tr = g_p_tr;
    b->magic = MA_BLOCK_MAGIC;
    b->count = 1;
    h->magic = MA_HANDLE_MAGIC;
    h->next = tr->p_ma;
    h->block = b;
    h->owner = tr->p_fr;
    tr->p_ma = h;
    return b->data;
}

static bool ma_block_ok(ma_block *b) {
    return b && b->magic == MA_BLOCK_MAGIC && b->count >= 1;
}

static int ma_bad_handle(const void *h) {
    tr_exceptionf(TE_FATAL, "invalid pointer 0x%lx or corrupt ma", (unsigned long)(uintptr_t)h);
    return 0;
}

static int ma_bad_block(const void *b) {
    tr_exceptionf(TE_FATAL, "invalid pointer 0x%lx or corrupt ma data",
                  (unsigned long)(uintptr_t)b);
    return 0;
}

// Drops one handle, and the block only with its last reference: with a count of 2 after one
// duplication, the first call leaves 1 and the second frees the memory. A null tr means the
// current transaction. Returns 1, or 0 after raising an exception.
int ma_free(ma_handle *h, t_trans *tr) {
    if (!h || h->magic != MA_HANDLE_MAGIC) return ma_bad_handle(h);
    ma_block *b = h->block;
    if (!ma_block_ok(b)) return ma_bad_block(b);
    if (!tr) tr = g_p_tr;
    ma_handle **pp = &tr->p_ma;
    while (*pp && *pp != h) pp = &(*pp)->next;
    // A genuine handle from another transaction's list ends here, before the reference count is
    // touched.
    if (!*pp) return ma_bad_handle(h);
    *pp = h->next;
    if (--b->count == 0) {
        b->magic = 0;
        free(b);
    }
    h->magic = 0;
    free(h);
    return 1;
}

// Looks for the block's handle in the current transaction only. Other transactions that share the
// block keep it alive through their own handles.
int ma_free_data(void *data) {
    if (!data) return ma_bad_block(nullptr);
    ma_block *b = ma_block_of(data);
    if (!ma_block_ok(b)) return ma_bad_block(b);
    for (ma_handle *h = g_p_tr->p_ma; h; h = h->next)
        if (h->block == b) return ma_free(h, g_p_tr);
    return ma_bad_block(b);
}

// Pops handles while the head belongs to the frame and stops at the first with another owner, so
// handles of one frame must lie together at the front.
void ma_release_frame(t_trans *tr, fr *frame) {
    while (tr->p_ma && tr->p_ma->owner == frame) ma_free(tr->p_ma, tr);
}

// Copies the handles in their order, owner included, and adds one reference per copy; the data
// itself stays shared. The old list of the target is overwritten without being released, so the
// target must hold no handles yet.
void ma_dup_all(t_trans *to, t_trans *from) {
    ma_handle **tail = &to->p_ma;
    *tail = nullptr;
    for (ma_handle *h = from->p_ma; h; h = h->next) {
        ma_handle *c = static_cast<ma_handle *>(malloc(sizeof(ma_handle)));
        if (!c) {
            tr_exception(TE_FATAL, "tr_alloc - out of memory");
            return;
        }
        *c = *h;
        c->next = nullptr;
        h->block->count++;
        *tail = c;
        tail = &c->next;
    }
}

void ma_free_all(t_trans *tr) {
    while (tr->p_ma) ma_free(tr->p_ma, tr);
}

// ---- unshared instances ----------------------------------------------------------

ui ui_null = {nullptr, 0};

static inline ui *ui_header(void *value) {
    return reinterpret_cast<ui *>(static_cast<char *>(value) - sizeof(ui));
}
static inline void *uv_value(uv *p) { return ui_value(&p->ihdr); }
// instances stay multiples of 16 bytes so that every value is aligned
static inline int32_t ui_round(int32_t size) {
    // A size of 20 gives 35 & ~15 = 32, while 32 gives 47 & ~15 = 32 and stays as it is.
    return (size + 15) & ~int32_t(15);
}
// Needs a size of at least one header, or a walk would not advance; the loops test the size before
// they step.
static inline ui *ui_after(ui *u) {
    return reinterpret_cast<ui *>(reinterpret_cast<char *>(u) + u->size);
}

// the data buffer of a request, when it is one of a data resource
static inline ui *rq_buffer(rq *r) {
    // Null when the request has no resource, when the resource is of another kind, or when no data
    // is attached yet.
    return r->p_ri && r->p_ri->method_kind == 2 ? static_cast<ui *>(r->data) : nullptr;
}

// an instance of p in the transaction's request buffers: the held requests,
// then the pending ones (only those granted in this statement when asked);
// *any tells whether any request carries a buffer at all
static ui *rq_search(t_trans *tr, uv *p, bool granted_only, bool *any) {
    *any = false;
    for (rq *r = static_cast<rq *>(tr->held_rq.first); r; r = static_cast<rq *>(r->l_holder.next))
        if (ui *u = rq_buffer(r)) {
            *any = true;
            if (u->proto == p) return u;
        }
    for (rq *r = static_cast<rq *>(tr->pending_rq.first); r;
         r = static_cast<rq *>(r->l_holder.next)) {
        ui *u = rq_buffer(r);
        if (!u) continue;
        *any = true;
        // A pending request may carry a buffer before it is granted; with granted_only such a
        // buffer still sets *any but is not returned.
        if (u->proto == p && (!granted_only || r->state == resource_state_granted)) return u;
    }
    return nullptr;
}

// a lookup in the request buffers, through the request cache
static ui *rq_lookup(t_trans *tr, uv *p, bool granted_only) {
    // The cache has three states: null says no request carries a buffer and skips the search,
    // &ui_null forces a search, and anything else is the instance found last. Code that attaches a
    // buffer must therefore make a null cache non-null, or lookups will miss it.
    ui *c = static_cast<ui *>(tr->p_rq_ui_cache);
    if (!c) return nullptr;
    if (c != &ui_null && c->proto == p) return c;
    bool any;
    ui *u = rq_search(tr, p, granted_only, &any);
    // When buffers exist but none matches p, the cache stays unchanged, so the next lookup
    // searches again.
    if (u)
        tr->p_rq_ui_cache = u;
    else if (!any)
        tr->p_rq_ui_cache = nullptr;
    return u;
}

// the transaction's own instance of p, through the own cache
static ui *own_lookup(t_trans *tr, uv *p) {
    // Unlike the request cache, a null here does not mean "none": the packed area from stk_base to
    // ui_top is still walked.
    ui *c = static_cast<ui *>(tr->p_ui_cache);
    if (c && c->proto == p) return c;
    for (ui *u = reinterpret_cast<ui *>(tr->stk_base); reinterpret_cast<char *>(u) < tr->ui_top;
         u = ui_after(u)) {
        if (u->size < (int32_t)sizeof(ui)) break;  // corrupt area: stop walking
        if (u->proto == p) {
            tr->p_ui_cache = u;
            return u;
        }
    }
    return nullptr;
}

// a new instance at the top of the area: a copy of src (header and value)
// or only its header
static ui *own_append(t_trans *tr, ui *src, uv *p, bool copy_value) {
    // The caller must have made room; nothing is checked here. For a source size of 24, 32 bytes
    // are cleared and 24 copied, so the padding is zero. Without copy_value the whole value is
    // zero.
    int32_t size = ui_round(src->size);
    ui *u = reinterpret_cast<ui *>(tr->ui_top);
    memset(u, 0, size);
    memcpy(u, src, copy_value ? src->size : sizeof(ui));
    u->proto = p;
    u->size = size;
    tr->ui_top += size;
    tr->p_ui_cache = u;
    return u;
}

// Climbs the owner chain to the nearest enclosing module; null when there is none.
static md *uv_module(uv *p) {
    for (hd *o = p->h.owner; o; o = o->owner)
        if (o->kind == K_MD) return reinterpret_cast<md *>(o);
    return nullptr;
}

// Tries held and granted request buffers first, then the transaction's own area, and only then
// creates an instance. The returned address lies in the stack buffer for an own instance, so a
// purge of an earlier instance moves it.
void *uv_ref(t_trans *tr, uv *p) {
    if (ui *u = rq_lookup(tr, p, true)) return ui_value(u);
    if (ui *u = own_lookup(tr, p)) return ui_value(u);
    // The root works on the prototype's value directly; later implicit copies in other
    // transactions start from what it holds at that moment.
    if (tr == g_p_tr_root) return uv_value(p);
    if (g_legal_level >= 1 && !uv_legal_level(p)) {
        tr_exception(TE_FATAL, "variable is not an unshared prototype");
        return nullptr;
    }
    if (!(p->h.flags & HD_NO_IMPLICIT)) {
        int32_t size = ui_round(p->ihdr.size);
        // Instances grow upwards from the base towards stk_sp, and the gap between them is the
        // free room. own_append reads ui_top only after the extension, so it sees any change made
        // there.
        if (tr->stk_sp - tr->ui_top < size) tr_extend(tr, size);
        return ui_value(own_append(tr, &p->ihdr, p, true));
    }
    md *m = uv_module(p);
    const char *name = p->h.name ? p->h.name : "";
    if (m && (m->h.flags & HD_INSTANCE_WORDING))
        tr_exceptionf(TE_ERROR, "instance of %s does not exist", name);
    else
        tr_exceptionf(TE_ERROR, "unshared instance %s does not exist", name);
    return nullptr;
}

// Accepts the root's value as well as an instance, since both have a header in front. It steps
// back to that header and returns null unless the header names an unshared prototype and has a
// plausible size.
ui *ui_ref(void *value) {
    if (!value) return nullptr;
    ui *h = ui_header(value);
    if (!ui_legal_level(h)) return nullptr;
    if (!h->proto || h->proto->h.kind != K_UV || h->size < (int32_t)sizeof(ui)) return nullptr;
    return h;
}

uv *uv_uv(void *value) {
    ui *h = ui_ref(value);
    return h ? h->proto : nullptr;
}

void *uv_tt(void *value) {
    uv *p = uv_uv(value);
    return p ? p->tt : nullptr;
}

// A pure query: it creates nothing, counts buffers of requests not yet granted, and does not fall
// back to the prototype's value for the root. The value may come from any transaction, as only its
// prototype matters.
void *f_has_unshared_t_trans(t_trans *tr, void *value) {
    if (!tr_legal_level(tr)) return nullptr;
    ui *h = ui_ref(value);
    if (!h) return nullptr;
    if (ui *u = rq_lookup(tr, h->proto, false)) return ui_value(u);
    if (ui *u = own_lookup(tr, h->proto)) return ui_value(u);
    return nullptr;
}

void *f_reference_unshared_t_trans(t_trans *tr, void *value) {
    if (!tr_legal_level(tr)) return nullptr;
    ui *h = ui_ref(value);
    return h ? uv_ref(tr, h->proto) : nullptr;
}

// A null value empties the whole own area. Returns 1 if something was removed, else 0; instances
// in request buffers are not affected.
int f_purge_unshared_t_trans(t_trans *tr, void *value) {
    if (!tr_legal_level(tr)) return 0;
    if (!value) {
        if (tr->ui_top == tr->stk_base) return 0;
        tr->ui_top = tr->stk_base;
        tr->p_ui_cache = nullptr;
        return 1;
    }
    ui *h = ui_ref(value);
    if (!h) return 0;
    ui *u = own_lookup(tr, h->proto);
    if (!u) return 0;
    char *at = reinterpret_cast<char *>(u);
    char *above = at + u->size;
    // Saved before the move, which overwrites this instance's header.
    size_t size = u->size;
    // Closes the gap to keep the area packed. With instances of 32, 48 and 32 bytes, purging the
    // second moves the third from offset 80 to 32 and ui_top from 112 to 64. Addresses of values
    // above the purged one become stale.
    memmove(at, above, tr->ui_top - above);
    tr->ui_top -= size;
    // The cache must point at the start of a header: the instance that slid into the gap, else the
    // first one, else null for an empty area.
    if (at < tr->ui_top)
        tr->p_ui_cache = at;
    else
        tr->p_ui_cache = tr->ui_top > tr->stk_base ? tr->stk_base : nullptr;
    return 1;
}

int ui_delete(t_trans *tr, void *value) { return f_purge_unshared_t_trans(tr, value); }

// Returns the transaction's existing own instance if there is one, without looking at request
// buffers. Otherwise size and contents come from the given value, which may be another
// transaction's instance rather than the prototype's. Null for the root, and for a no-implicit
// prototype when no_implicit is set.
ui *ui_create(t_trans *tr, void *value, int no_implicit, int copy) {
    if (!tr_legal_level(tr)) return nullptr;
    ui *h = ui_ref(value);
    if (!h) return nullptr;
    uv *p = h->proto;
    if (ui *u = own_lookup(tr, p)) return u;
    if (!uv_legal_level(p)) {
        tr_exception(TE_FATAL, "variable is not an unshared prototype");
        return nullptr;
    }
    if (tr == g_p_tr_root || (no_implicit && (p->h.flags & HD_NO_IMPLICIT))) return nullptr;
    int32_t size = ui_round(h->size);
    // Extends on an exact fit too: with 32 bytes free and 32 wanted, uv_ref would not extend, but
    // this does.
    if (!(size < tr->stk_sp - tr->ui_top)) tr_extend(tr, size);
    return own_append(tr, h, p, copy != 0);
}

// the instance of an area [base, top) whose value holds the address
static ui *area_find(char *base, char *top, char *a) {
    for (ui *u = reinterpret_cast<ui *>(base); reinterpret_cast<char *>(u) < top; u = ui_after(u)) {
        if (u->size < (int32_t)sizeof(ui) || !u->proto) return nullptr;
        char *v = static_cast<char *>(ui_value(u));
        // Only the value's bytes count, so an address inside a header finds nothing.
        if (a >= v && a < reinterpret_cast<char *>(u) + u->size) return u;
    }
    return nullptr;
}

// Tries the given transaction first, then the live ones from the end of their list. *place is
// written only on success.
ui *ui_find(t_trans *tr, void *addr, t_trans **place) {
    char *a = static_cast<char *>(addr);
    t_trans *t = nullptr;
    if (tr && a >= tr->stk_base && a < tr->ui_top) {
        t = tr;
    } else {
        for (t = static_cast<t_trans *>(g_qh_tr.last); t; t = static_cast<t_trans *>(t->l_live.prev))
            if (a > t->stk_base && a < t->ui_top) break;
    }
    if (!t) return nullptr;
    ui *u = area_find(t->stk_base, t->ui_top, a);
    if (u && place) *place = t;
    return u;
}

// the next request after r (r null: the first) that carries a data buffer,
// the held list first and then the pending one
static rq *next_buffer_rq(t_trans *tr, rq *r) {
    // The two lists share the same link field, so r alone does not show which one it is in; the
    // held list is scanned to find out whether the pending list still has to follow.
    bool in_held = false;
    if (r) {
        for (rq *x = static_cast<rq *>(tr->held_rq.first); x; x = static_cast<rq *>(x->l_holder.next))
            if (x == r) {
                in_held = true;
                break;
            }
    }
    rq *x;
    if (!r)
        x = static_cast<rq *>(tr->held_rq.first);
    else
        x = static_cast<rq *>(r->l_holder.next);
    if (!r || in_held) {
        for (; x; x = static_cast<rq *>(x->l_holder.next))
            if (rq_buffer(x)) return x;
        x = static_cast<rq *>(tr->pending_rq.first);
    }
    for (; x; x = static_cast<rq *>(x->l_holder.next))
        if (rq_buffer(x)) return x;
    return nullptr;
}

// Iterator: start with *inst null and pass both results back unchanged. Request buffers come
// first, with *req set; a null *req marks the own area. At the end it returns 0 with *inst null,
// so another call would start over.
int ui_next(t_trans *tr, ui **inst, rq **req) {
    if (!tr || tr == g_p_tr_root) return 0;
    ui *cur = *inst;
    // *req is read only once *inst is set, so it needs no initial value.
    rq *r = cur ? *req : nullptr;
    ui *u = nullptr;
    if (!cur || r) {
        // still among the request buffers
        if (rq *x = next_buffer_rq(tr, r)) {
            *inst = rq_buffer(x);
            *req = x;
            return 1;
        }
        u = reinterpret_cast<ui *>(tr->stk_base);
    } else {
        u = ui_after(cur);
    }
    *req = nullptr;
    // The bound is tested before the size is read, since at ui_top there is no header to read.
    if (reinterpret_cast<char *>(u) < tr->ui_top && u->size >= (int32_t)sizeof(ui)) {
        *inst = u;
        return 1;
    }
    *inst = nullptr;
    return 0;
}

// ---- model parameters by address --------------------------------------------------

extern "C" char etext[], end[];  // bounds of the program's data (see end(3))

pa *pa_find(void *addr) {
    char *a = static_cast<char *>(addr);
    // Rejects addresses outside the program's static data, such as heap or stack, before any
    // module is visited.
    if (a < etext || a >= end) return nullptr;
    for (md *m = static_cast<md *>(g_md_qh.first); m; m = m->next) {
        if (!m->a_pa) continue;
        // The array ends at n_pa or at the first entry of kind 0, whichever comes first.
        for (int32_t i = 0; i < m->n_pa && m->a_pa[i].h.kind != 0; i++) {
            pa *p = &m->a_pa[i];
            char *v = static_cast<char *>(p->value);
            // Any byte of the parameter matches: for one of 8 bytes, v + 7 is found and v + 8 is
            // not.
            if (v && a >= v && a < v + p->size) return p;
        }
    }
    return nullptr;
}
