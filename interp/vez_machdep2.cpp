// The machine layout shared with the compiled model: sizes and alignments
// of the kinds taken from the run-time's own records, the lazy sizing of
// types, the field layout of records and object types (bit fields from the
// least significant bit, as g++ lays them out), parameter slots, and the
// address check for a type.
#include "vez_machdep2.h"

#include <cstdio>

#include "config.h"
#include "exception.h"
#include "records.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_id.h"
#include "vez_scan.h"
#include "vez_ty.h"

#define ROW(kind, type) {kind, int32_t(alignof(type)), int32_t(sizeof(type))}
#define NODE(kind) ROW(kind, ni)
#define STAT(kind) ROW(kind, si)

constexpr a_layout_row a_layout[N_LAYOUT] = {
    ROW(K_MODULE, md),
    ROW(K_SUBMODEL, mi),
    NODE(K_ALLOCATE_NODE), NODE(K_BLOCK_NODE), NODE(K_BRANCH_NODE), NODE(K_CALL_NODE),
    NODE(K_CREATE_NODE), NODE(K_DELAY_NODE), NODE(K_DESTROY_NODE), NODE(K_ENTER_NODE),
    NODE(K_FORK_NODE), NODE(K_INTERRUPT_NODE), NODE(K_JOIN_NODE), NODE(K_RELEASE_NODE),
    NODE(K_RESUME_NODE), NODE(K_RETURN_NODE), NODE(K_SERVICE_NODE), NODE(K_SET_NODE),
    NODE(K_SINK_NODE), NODE(K_SOURCE_NODE), NODE(K_SPLIT_NODE), NODE(K_SUPER_NODE),
    NODE(K_USER_NODE),
    ROW(K_RESOURCE, ri),
    ROW(K_RANDOM_STREAM, t_random_stream),
    STAT(K_STATISTIC), STAT(K_CONTINUOUS), STAT(K_DISCRETE), STAT(K_ARC), STAT(K_LIFETIME),
    STAT(K_INTERARRIVAL), STAT(K_POPULATION), STAT(K_QPOPULATION), STAT(K_QRESPONSE),
    STAT(K_QUANTITY), STAT(K_RESPONSE), STAT(K_UTILIZATION),
    ROW(K_TRANS, t_trans),
    {K_STRUCT, 1, 0},
    {K_UNION, 1, 0},
    ROW(K_CATEGORY, ci *),
    ROW(K_PHASE, intptr_t),
    ROW(K_PORT, ci *),
    ROW(K_STRING, char *),
    ROW(K_T_LONG_DOUBLE, double),  // the language's long double is a double
    ROW(K_DOUBLE, double),
    ROW(K_FLOAT, float),
    ROW(K_LONG, long),
    ROW(K_INT, int),
    ROW(K_ENUM, int),
    ROW(K_SHORT, short),
    ROW(K_CHAR, char),
    {K_VOID, 1, 1},
    {K_ERROR_MARK, 1, 1},
};

constexpr bool layout_rows_in_order() {
    for (int i = 0; i < N_LAYOUT; ++i)
        if (a_layout[i].kind != K_MODULE + i) return false;
    return true;
}
static_assert(layout_rows_in_order(), "a_layout has one row per kind from module to error_mark");

namespace {

const long PTR_BITS = 8 * (long)sizeof(void *);
// the room an unshared field takes before its value: the prototype header
const long UNSHARED_BITS = 8 * (long)sizeof(uv);
const long UNSHARED_ALIGN = 8 * (long)alignof(uv);
const long MAX_ALIGN = 64;  // no language type needs more than 8-byte alignment

const char *kw(int kind) { return kind >= 0 && kind < K_N_KINDS ? ap_yy_keyword[kind] : "?"; }

const a_layout_row *layout_of(int kind) {
    return kind >= K_MODULE && kind <= K_ERROR_MARK ? &a_layout[kind - K_MODULE] : nullptr;
}

long round_up(long long v, long a) { return a > 1 ? (long)((v + a - 1) / a * a) : (long)v; }

bool f1() { return sw_feature & 0x2; }

// a record's alignment: its members' largest, capped, but never below the
// prototype header of an unshared field
long record_align(long max_align, long unshared_align) {
    long a = max_align > MAX_ALIGN ? MAX_ALIGN : max_align;
    return unshared_align > a ? unshared_align : a;
}

// first computation of a type's size and alignment; -1 when a bit field's
// width cannot be evaluated
long compute(uint32_t flags, ty *t) {
    bool quiet = flags & TS_QUIET;
    long size = 0, align = 0;
    int k = t->kind;
    if (k == K_POINTER || k == K_REFERENCE) {
        size = PTR_BITS;
        align = 8 * (long)alignof(void *);
    } else if (k == K_BITFIELD) {
        long w;
        if (!ev_int(t->dim, &w)) return -1;
        size = w;
        if (w) {
            align = 1;
        } else {
            if (!t->base || ty_size(flags, t->base) < 0 || !t->base->align) return -1;
            align = t->base->align;
        }
    } else if (k == K_ARRAY) {
        ty *e = t->base;
        if (e) ty_size(flags, e);
        align = e && e->align > 8 ? e->align : 8;
        long n;
        if (e && ev_int(t->dim, &n) && n >= 1) {
            long long bits = (long long)e->size * n;
            if (bits > INT32_MAX)
                cf_exception(CF_ERROR, "type size is too large");
            else
                size = (long)bits;
        }
    } else if (ty_is_tag_kind(k) && t->tag) {
        id *g = t->tag;
        if (!(g->flags & ID_DEFINED)) {
            if (quiet) return 0;  // reported by the next sizing that may speak
            cf_exceptionf(CF_ERROR, "object %s %s is not completely defined", kw(k), g->name ? g->name : "");
            align = 1;
        } else if (g->type == t || !g->type) {
            tg_layout(t);
            return 0;
        } else {
            ty_size(flags, g->type);
            size = g->type->size;
            align = g->type->align;
        }
    } else if (const a_layout_row *r = layout_of(k)) {
        size = 8L * r->size;
        align = 8L * r->align;
    }
    if (!align) {
        if (quiet) return 0;
        cf_exception(CF_ERROR, "unknown type size");
        align = 1;
    }
    t->size = (int32_t)size;
    t->align = (uint8_t)align;
    if (f1()) fprintf(stderr, "type %s size=%ld, align=%d\n", kw(k), (size + 7) / 8, (int)(align + 7) / 8);
    return 0;
}

}  // namespace

int ty_size_align(int kind, long *size, long *align) {
    long s = 0, a = 0;
    if (kind == K_POINTER || kind == K_REFERENCE) {
        s = (long)sizeof(void *);
        a = (long)alignof(void *);
    } else if (const a_layout_row *r = layout_of(kind)) {
        s = r->size;
        a = r->align;
    }
    if (ty_is_tag_kind(kind) && a < 1) a = 1;
    if (size) *size = s;
    if (align) *align = a;
    return 0;
}

long ty_size(uint32_t flags, ty *t) {
    if (!t) return 0;
    if (t->kind == K_FUNCTION) {
        if (!(flags & TS_QUIET)) {
            cf_exception(CF_ERROR, "functions have no size property");
            t->align = 32;
        }
        return 0;
    }
    if (!t->align && compute(flags, t) < 0) return -1;
    return ((long)t->size + 7) / 8;
}

int ty_p_legal(ty *t, const void *address) {
    if (ty_size(TS_QUIET, t) <= 0) return 1;
    int a = (t->align + 7) / 8;
    if (p_legal(address, a)) return 1;
    if (!address)
        cf_exception(CF_ERROR, "bad address NULL");
    else
        cf_exceptionf(CF_ERROR, "bad address 0x%lx or alignment %d", (unsigned long)address, a);
    return 0;
}

int tg_layout(ty *t) {
    if (!t) return 0;
    int k = t->kind;
    const a_layout_row *r = layout_of(k);
    long base = r ? 8L * r->size : 0;
    long max_align = r ? 8L * r->align : 8;
    if (max_align < 1) max_align = 1;
    // provisional, so that a member of the type itself does not lay it out again
    t->size = (int32_t)base;
    t->align = (uint8_t)max_align;
    long long off = base, extent = base;
    long unshared_align = 0;
    bool is_union = k == K_UNION;
    const char *tname = t->tag && t->tag->gname ? t->tag->gname : "";
    cx *chain[CX_MAX_CHAIN];
    int n = t->members ? cx_chain(t->members, chain) : 0;
    if (n < 0) {
        cf_exceptionf(CF_ERROR, "too many levels of derivation for %s %s", kw(k),
                      t->tag && t->tag->name ? t->tag->name : "");
        n = 0;
    }
    // from the outermost base inwards; the last context is the foundation,
    // whose part is the built-in record
    for (int lv = n - 2; lv >= 0; --lv) {
        // a derived level starts after its base's padding, so that storing a
        // base record never reaches a derived field
        if (lv < n - 2 && !is_union) extent = off = round_up(off, record_align(max_align, unshared_align));
        for (id *f = chain[lv]->first; f; f = f->next) {
            int cls = id_class(f);
            if (cls == K_EXTERN || cls == K_STATIC || (f->flags & (ID_TAG | ID_LABEL | ID_NO_FIELD))) continue;
            if (k == K_TRANS) {
                // the transaction's saved context follows its record
                cf_exceptionf(CF_ERROR, "trans type %s cannot have data field %s",
                              t->tag && t->tag->name ? t->tag->name : "", f->name ? f->name : "");
                continue;
            }
            ty *ft = f->type;
            if (!ft) continue;
            bool bitfield = ft->kind == K_BITFIELD;
            if (ty_size(TS_NESTED, ft) == 0 && !bitfield)
                cf_exception(CF_WARNING, "could not compute size of field");
            long a = ft->align ? ft->align : 1, s = ft->size;
            if (bitfield) {
                ty *it = ft->base;
                if (it) ty_size(TS_NESTED, it);
                long unit = it ? it->size : 32, ia = it && it->align ? it->align : 1;
                if (!ft->align) s = 0;  // a width that cannot be evaluated
                if (s > 0) a = s > round_up(off, unit) - off ? ia : 1;
                // a named bit field gives the record its type's alignment
                if (f->name && *f->name && ia > max_align) max_align = ia;
            }
            if (f->storage & STG_UNSHARED) {
                s += UNSHARED_BITS;
                if (a < UNSHARED_ALIGN) a = UNSHARED_ALIGN;
                if (a > unshared_align) unshared_align = a;
            }
            off = round_up(off, a);
            f->address = (intptr_t)off;
            if (f1())
                fprintf(stderr, "struct %s field %s size=%ld(%ld), align=%ld(%d), offset=%ld(%ld)\n", tname,
                        f->name ? f->name : "", (s + 7) / 8, s, (a + 7) / 8, (int)a, (long)(off / 8), (long)off);
            off += s;
            if (!bitfield && a > max_align) max_align = a;
            if (off > extent) extent = off;
            if (is_union) off = 0;
        }
    }
    long align = record_align(max_align, unshared_align);
    long long size = round_up(extent, align);
    if (size > INT32_MAX) {
        cf_exception(CF_ERROR, "type size is too large");
        size = 0;
    }
    t->align = (uint8_t)align;
    t->size = (int32_t)size;
    if (f1()) fprintf(stderr, "struct %s size=%ld, align=%d\n", tname, (long)(size + 7) / 8, (int)(align + 7) / 8);
    return 0;
}

int fn_layout_params(ty *f) {
    if (!f || !f->members) return 0;
    for (id *i = f->members->first; i; i = i->next) i->address = -1;
    long slots = 0;
    for (id *i = f->members->first; i; i = i->next) {
        if ((i->flags & (ID_TAG | ID_LABEL | ID_PARAM)) != ID_PARAM) continue;
        if (i->type && i->type->group == GP_VOID) continue;
        i->address = 64 * slots++;  // one 64-bit slot per parameter
    }
    f->size = (int32_t)(64 * slots);
    return 0;
}
