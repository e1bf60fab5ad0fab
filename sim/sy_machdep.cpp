// The symbol table: built at start-up from the identifier tables of the
// linked modules, grown by declarations at the prompt, searched by address
// (a binary search) and by name; and the readable forms of addresses that
// printers and messages show: a variable with its members and subscripts,
// an unshared instance with its transaction, a parameter, an object, or a
// name and an offset.
#include "sy_machdep.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "init.h"
#include "misc.h"
#include "unshared.h"
#include "vez_cx.h"
#include "vez_id.h"
#include "vez_machdep2.h"
#include "vez_ty.h"

// Keeps one array of entries sorted by address, each with an extent and a word that holds either
// an id pointer or, marked by SY_TEXT, a plain text. sy_load_modules rebuilds the array and sy_add
// inserts in order; sy_lookup takes the last entry at or below an address, and the other address
// forms go down from its type to an element or member. sy_symbolize starts from that answer and,
// when it is not exact, tries unshared instances, parameters and object headers. Ids and texts are
// referred to, not copied, so they must outlive the table.
sy *g_p_sy;
int32_t g_n_sy, g_max_sy;

namespace {

// MAX_DEPTH ends a descent through types or contexts that loop or nest too far; STEP is the unit,
// in bytes, in which the table is allocated.
enum { MAX_DEPTH = 64, STEP = 1024 };

// The mark must be tested before the word is used as an id; a text entry gives null here.
id *ident(const sy &e) { return e.word & SY_TEXT ? nullptr : reinterpret_cast<id *>(e.word); }
const char *text_of(const sy &e) { return reinterpret_cast<const char *>(e.word & ~SY_TEXT); }
const char *name_of(const sy &e) {
    if (e.word & SY_TEXT) return text_of(e);
    id *i = ident(e);
    return i && i->name ? i->name : "";
}

// Only what has one lasting address can be found by address, so other storage classes need
// ID_FIXED to get in.
bool enters(const id *i) {
    int cls = id_class(i);
    return i->address && (i->flags & ID_ORDINARY) &&
           (cls == K_EXTERN || cls == K_STATIC || (i->flags & ID_FIXED));
}

bool is_function(const id *i) { return i && i->type && i->type->kind == K_FUNCTION; }

// bytes of a type; the sizes of module tables are laid down with them
long size_of(ty *t) {
    if (!t) return 0;
    // A nonzero align is taken to mean that the size is already laid down, in bits: 12 bits give
    // (12 + 7) / 8 = 2 bytes.
    if (t->align) return ((long)t->size + 7) / 8;
    return ty_size(TS_QUIET | TS_NESTED, t);
}

long extent_of(const sy &e) {
    // A negative extent was left open when the entry was made and is worked out from the type at
    // each call; a text entry then gets 0.
    if (e.extent >= 0) return e.extent;
    id *i = ident(e);
    return i ? size_of(i->type) : 0;
}

bool by_address(const sy &a, const sy &b) { return a.address < b.address; }

// capacity in whole entries of a table of that many bytes, rounded down to
// the step
int32_t entries_in(long bytes) { return (int32_t)(bytes / STEP * STEP / (long)sizeof(sy)); }

// The members of a record or object type (and of its bases) that hold
// data: the one that starts at off (exact), or that contains it.
id *member_at(ty *t, long off, bool exact) {
    cx *chain[CX_MAX_CHAIN];
    int n = t->members ? cx_chain(t->members, chain) : 0;
    if (n < 0) n = CX_MAX_CHAIN;
    for (int k = n - 1; k >= 0; --k)
        for (id *m = chain[k]->first; m; m = m->next) {
            int cls = id_class(m);
            if ((m->flags & (ID_TAG | ID_LABEL | ID_NO_FIELD)) || cls == K_EXTERN || cls == K_STATIC) continue;
            if (!m->type || m->address < 0) continue;
            // A member's address is its bit offset in the record: bit 32 is byte 4, and with 4
            // bytes of size it contains offsets 4 to 7.
            long start = (long)(m->address / 8), size = size_of(m->type);
            if (start == off) return m;
            if (!exact && off > start && off < start + size) return m;
        }
    return nullptr;
}

// the module name of an identifier's declaration, when several modules show
const char *module_name_of(id *i) {
    cx *c = i->declaring ? i->declaring->module : nullptr;
    return c && c->owner && c->owner->name ? c->owner->name : nullptr;
}

}  // namespace

// ---- building --------------------------------------------------------------------

void sy_load() { sy_load_modules(static_cast<md *>(g_md_qh.first)); }

// Frees the old table first, so pointers into it and the entries sy_add made are lost, and a
// failed allocation leaves an empty table.
void sy_load_modules(md *first) {
    free(g_p_sy);
    g_p_sy = nullptr;
    g_n_sy = g_max_sy = 0;
    long n = 0;
    for (md *m = first; m; m = m->next)
        for (int32_t k = 0; k < m->n_id; ++k)
            if (enters(&m->a_id[k])) ++n;
    if (!n) return;
    // Rounded up to whole steps: with 24-byte entries, 100 symbols need 2400 bytes, get 3072 and
    // leave a capacity of 128.
    long bytes = (n * (long)sizeof(sy) + STEP - 1) / STEP * STEP;
    sy *p = static_cast<sy *>(malloc((size_t)bytes));
    if (!p) {
        tr_exception(TE_ERROR, "could not allocate memory for symbols");
        return;
    }
    long used = 0;
    for (md *m = first; m; m = m->next)
        for (int32_t k = 0; k < m->n_id; ++k) {
            id *i = &m->a_id[k];
            if (!enters(i)) continue;
            sy e = {reinterpret_cast<char *>(i->address), reinterpret_cast<uintptr_t>(i), -1};
            // a module initialiser's code reaches to its module's exit function
            if (i->gname && !strncmp(i->gname, "f_module_", 9)) {
                long d = m->f_exit ? (long)(reinterpret_cast<char *>(m->f_exit) - e.address) : 0;
                // With no exit function, or one at a lower address, the extent is 0 and only the
                // exact start matches.
                e.extent = d > 0 ? d : 0;
            }
            p[used++] = e;
        }
    // equal addresses keep their table order: the later one may replace
    std::stable_sort(p, p + used, by_address);
    long w = 0;
    for (long r = 0; r < used; ++r) {
        if (p[r].word & SY_TEXT) continue;
        // Entries merge only when address and gname both agree with the last one kept; different
        // names for one address stay side by side. An undefined earlier entry gives way to the
        // later one.
        if (w > 0 && p[w - 1].address == p[r].address) {
            id *a = ident(p[w - 1]), *b = ident(p[r]);
            if (a->gname && b->gname && !strcmp(a->gname, b->gname)) {
                if (!(a->flags & ID_DEFINED)) p[w - 1] = p[r];
                continue;
            }
        }
        p[w++] = p[r];
    }
    // a defined function's code reaches to the next function
    for (long k = 0; k < w; ++k) {
        id *i = ident(p[k]);
        if (!is_function(i) || p[k].extent >= 0) continue;
        p[k].extent = 0;
        if (!(i->flags & ID_DEFINED)) continue;
        // Variables and other names of the same address are passed over, so functions at 0x100 and
        // 0x180 give the first an extent of 0x80. The last function finds no successor and keeps
        // 0.
        for (long j = k + 1; j < w; ++j)
            if (p[j].address != p[k].address && is_function(ident(p[j]))) {
                p[k].extent = (long)(p[j].address - p[k].address);
                break;
            }
    }
    g_p_sy = p;
    g_n_sy = (int32_t)w;
    g_max_sy = entries_in(bytes);
}

// Returns 0, or -1 with the table unchanged when memory runs out. Growing may move the table and
// inserting shifts later entries, so sy pointers from earlier lookups must not be kept across a
// call.
int sy_add(id *i, const char *text, void *address) {
    if (g_n_sy >= g_max_sy) {
        // Adds at least one step, also from an empty table: with 24-byte entries the capacity goes
        // from 0 to 42 (1024 bytes), then to 85 (2048 bytes).
        long bytes = ((long)g_max_sy * (long)sizeof(sy) + 2 * STEP - 1) / STEP * STEP;
        sy *p = static_cast<sy *>(realloc(g_p_sy, (size_t)bytes));
        if (!p) {
            tr_exception(TE_ERROR, "could not allocate memory for symbols");
            return -1;
        }
        g_p_sy = p;
        g_max_sy = entries_in(bytes);
    }
    sy e = {static_cast<char *>(address),
            i ? reinterpret_cast<uintptr_t>(i) : (reinterpret_cast<uintptr_t>(text ? text : "") | SY_TEXT), -1};
    // after every entry at the same address: the table stays sorted
    sy *at = std::upper_bound(g_p_sy, g_p_sy + g_n_sy, e, by_address);
    // The insertion point has to be found after any realloc, since it points into the table;
    // memmove is needed because the ranges overlap.
    memmove(at + 1, at, (size_t)(g_p_sy + g_n_sy - at) * sizeof(sy));
    *at = e;
    ++g_n_sy;
    return 0;
}

// The same order as by_address in three-way form; comparing avoids squeezing a pointer difference
// into an int.
int sy_compare(const void *a, const void *b) {
    const char *x = static_cast<const sy *>(a)->address, *y = static_cast<const sy *>(b)->address;
    return x < y ? -1 : x > y ? 1 : 0;
}

// ---- lookups ---------------------------------------------------------------------

sy *sy_lookup(const void *address, id **out_id, const char **out_name, char **out_start) {
    if (out_id) *out_id = nullptr;
    if (out_name) *out_name = nullptr;
    if (out_start) *out_start = nullptr;
    if (!g_n_sy) return nullptr;
    sy key = {const_cast<char *>(static_cast<const char *>(address)), 0, 0};
    // upper_bound gives the first entry above the address, so the one before it is the answer:
    // with entries at 0x100 and 0x140, 0x13f finds the first, 0x140 the second and 0xff none.
    // Among equal addresses the last entry wins.
    sy *at = std::upper_bound(g_p_sy, g_p_sy + g_n_sy, key, by_address);
    if (at == g_p_sy) return nullptr;
    sy *e = at - 1;
    if (out_start) *out_start = e->address;
    if (out_name) *out_name = name_of(*e);
    if (out_id) {
        id *i = ident(*e);
        const char *a = static_cast<const char *>(address);
        // Past the extent only the id is withheld; entry, name and start are still given, so a
        // caller can print a name and an offset. The exact start counts even when the extent is 0.
        if (i && a != e->address && a >= e->address + extent_of(*e)) i = nullptr;
        *out_id = i;
    }
    return e;
}

void *sy_lookup_address(const char *name) {
    if (!name || !*name) return nullptr;
    // The order is by address, so a name needs a full scan. Ids are matched by gname, not by the
    // name sy_lookup reports, and the lowest address wins.
    for (int32_t k = 0; k < g_n_sy; ++k) {
        const sy &e = g_p_sy[k];
        const char *n = e.word & SY_TEXT ? text_of(e) : ident(e)->gname;
        if (n && !strcmp(n, name)) return e.address;
    }
    return nullptr;
}

id *id_lookup_addr(const void *address) {
    id *i;
    char *start;
    if (!sy_lookup(address, &i, nullptr, &start) || !i) return nullptr;
    long off = (long)(static_cast<const char *>(address) - start);
    if (off < 1) return i;
    ty *t = i->type;
    for (int depth = 0; t && depth < MAX_DEPTH; ++depth) {
        if (t->kind == K_ARRAY) {
            long es = size_of(t->base);
            if (es <= 0) return nullptr;
            // Only the place within one element matters: with 8-byte elements offset 28 becomes 4.
            // At an element's start the array's own id is returned, as elements have none.
            off %= es;
            if (off == 0) return i;
            t = t->base;
        } else if (ty_is_tag_kind(t->kind)) {
            id *m = member_at(t, off, false);
            if (!m) return nullptr;
            long start_m = (long)(m->address / 8);
            // The outermost member starting here is returned, even if it is a record whose first
            // member starts at the same byte.
            if (start_m == off) return m;
            off -= start_m;
            i = m;
            t = m->type;
        } else {
            return i;  // inside a variable or member of its own
        }
    }
    return nullptr;
}

// ---- text forms --------------------------------------------------------------------

char *id_qualify_field_name(id *i, char *buf, size_t cap) {
    txt t(buf, cap);
    if (!i) return buf;
    const char *n = i->name ? i->name : "";
    // A name declared in its home context needs no qualifier; bit 7 of sw_feature turns qualifiers
    // off altogether.
    if (i->declaring == i->home || (sw_feature & (1u << 7))) {
        t.put(n);
        return buf;
    }
    // Splits the name after its leading identifier so that the contexts go between: "size(int)"
    // declared in Base becomes "size::Base(int)". If the rest starts with a colon, no context is
    // added.
    const char *rest = n;
    while (isalnum((unsigned char)*rest) || *rest == '_' || *rest == '$') ++rest;
    t.putf("%.*s", (int)(rest - n), n);
    if (*rest != ':') {
        cx *c = i->declaring;
        for (int depth = 0; c && c != i->home && depth < MAX_DEPTH; ++depth, c = c->enclosing) {
            int k = c->type ? c->type->kind : 0;
            if (!ty_is_tag_kind(k) && k != K_FUNCTION) break;
            t.put("::");
            t.put(c->owner && c->owner->name ? c->owner->name : "");
            if (k == K_FUNCTION) {
                // a method's context names its object type as well; the
                // walk ends there
                ty *o = c->type->applies;
                if (o && o->tag) {
                    t.put("::");
                    t.put(o->tag->name);
                }
                break;
            }
        }
    }
    t.put(rest);
    return buf;
}

// Returns the offset left over at the end: 0 when the text is exact, or the address itself when no
// entry lies at or below it. The memory at the address is not read.
long sy_symbolize_safely(const void *address, char *buf, size_t cap) {
    txt t(buf, cap);
    id *i;
    const char *name;
    char *start;
    if (!sy_lookup(address, &i, &name, &start)) {
        t.putf("0x%lx", (unsigned long)address);
        return (long)address;
    }
    long off = (long)(static_cast<const char *>(address) - start);
    if (!i) {
        if (off)
            t.putf("%s+0x%lx", name, (unsigned long)off);
        else
            t.put(name);
        return off;
    }
    if (ir_multi_module())
        if (const char *m = module_name_of(i)) {
            t.put(m);
            t.put(".");
        }
    id_qualify_field_name(i, buf, cap);
    // The name was written through another txt, so this one's length must catch up before more is
    // appended.
    t.len = strnlen(buf, cap);
    ty *ty_ = i->type;
    for (int depth = 0; off > 0 && ty_ && depth < MAX_DEPTH; ++depth) {
        if (ty_->kind == K_ARRAY) {
            long es = size_of(ty_->base);
            if (es <= 0) break;
            // For an array a of 8-byte records with a member b at byte 4, offset 20 gives [2] and
            // leaves 4, then .b leaves 0: "a[2].b". Offset 0 never enters the loop and shows plain
            // "a".
            t.putf("[%ld]", off / es);
            off %= es;
            ty_ = ty_->base;
        } else if (ty_is_tag_kind(ty_->kind)) {
            id *m = member_at(ty_, off, false);
            if (!m) break;
            t.put(".");
            t.put(m->name);
            off -= (long)(m->address / 8);
            ty_ = m->type;
        } else {
            break;
        }
    }
    if (off) t.putf("+0x%lx", (unsigned long)off);
    return off;
}

// Unlike the loop in sy_symbolize_safely, this one goes on at offset 0, so the start of an array
// of records shows as "[0]" and its first member.
void tt_symbolize(const tt *d, long off, char *buf, size_t cap) {
    txt t(buf, cap);
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        if (!d) {
            // A missing descriptor shows the raw offset, even when it is 0.
            t.putf("+0x%lx", (unsigned long)off);
            return;
        }
        if (d->kind == K_ARRAY) {
            const tt *e = static_cast<const tt *>(d->sub);
            long es = e ? (long)(e->bits + 7) / 8 : 0;
            if (es <= 0) return;
            t.putf("[%d]", (int)(off / es));
            off %= es;
            d = e;
        } else if (ty_is_tag_kind(d->kind)) {
            const tt *found = nullptr;
            // The members lie directly after their record's descriptor; the first entry of another
            // kind ends them.
            for (const tt *m = d + 1; m->kind == '.' || m->kind == -'.'; ++m) {
                if (m->kind != '.') continue;  // a static member: not inside the value
                const tt *mt = static_cast<const tt *>(m->sub);
                long start = (long)(m->bits / 8), size = mt ? (long)(mt->bits + 7) / 8 : 0;
                if (off >= start && off < start + size) {
                    found = m;
                    break;
                }
            }
            if (!found) return;
            t.put(".");
            t.put(found->name ? found->name : "**unnamed**");
            off -= (long)(found->bits / 8);
            d = static_cast<const tt *>(found->sub);
        } else {
            return;  // another kind ends the text
        }
    }
}

namespace {

// a sound object header of a simulation object or a function header
hd *object_at(const void *address) {
    // The address may be any number, so it is checked before the header is read. The owner,
    // description and name may be null, but a set pointer that fails its check rejects the whole
    // object.
    if (p_legal_obj(address, alignof(hd), sizeof(hd)) == 0) return nullptr;
    hd *h = static_cast<hd *>(const_cast<void *>(address));
    if (!((h->kind >= K_UNSHARED && h->kind <= K_PORT) || h->kind == K_FUNCTION)) return nullptr;
    if (h->owner && !p_legal(h->owner, alignof(hd))) return nullptr;
    if (h->description && !p_legal(h->description, 1)) return nullptr;
    if (h->name && !p_legal(h->name, 1)) return nullptr;
    return h;
}

}  // namespace

long sy_symbolize(const void *address, t_trans *tr, char *buf, size_t cap) {
    // Remembers where the caller's text ends, so a better form can replace the table's answer and
    // keep what stood before it.
    size_t mark = buf && cap ? strnlen(buf, cap) : 0;
    long r = sy_symbolize_safely(address, buf, cap);
    if (r == 0 || !buf || !cap) return r;
    void *a = const_cast<void *>(address);
    t_trans *owner = nullptr;
    if (ui *u = ui_find(tr, a, &owner)) {
        buf[mark] = 0;
        txt t(buf, cap);
        // The transaction is named only when the instance belongs to another one than tr.
        if (owner && owner != tr) t.putf("trans %ld ", (long)owner->id);
        gt_sprint_location(buf, cap, &u->proto->h);
        // The offset returned counts from the start of the value, so it can be nonzero although
        // the text names the exact member.
        long off = (long)(static_cast<char *>(a) - static_cast<char *>(ui_value(u)));
        tt_symbolize(static_cast<const tt *>(u->proto->tt), off, buf, cap);
        return off;
    }
    if (pa *p = pa_find(a)) {
        buf[mark] = 0;
        gt_sprint_location(buf, cap, &p->h);
        long off = (long)(static_cast<char *>(a) - static_cast<char *>(p->value));
        tt_symbolize(static_cast<const tt *>(p->tt), off, buf, cap);
        return off;
    }
    // Tried last and only with checking switched on, because it reads the memory at the address as
    // an object header.
    if (g_legal_level > 0)
        if (hd *h = object_at(address)) {
            buf[mark] = 0;
            if (h->kind == K_TRANS) {
                txt t(buf, cap);
                t.putf("trans %ld", (long)reinterpret_cast<t_trans *>(h)->id);
            } else {
                gt_sprint_location(buf, cap, h);
            }
            // The address is the object's own start, so the text is exact.
            return 0;
        }
    return r;
}
