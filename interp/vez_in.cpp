// Initializers: the constant records that category, phase and port
// constants declared at the prompt point at, and the matching of braced
// initializer lists against scalars, arrays, statistic buckets, records and
// object types, with brace elision and named fields.
#include "vez_in.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exception.h"
#include "records.h"
#include "stack.h"
#include "veruve.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_scan.h"
#include "vez_tg.h"
#include "vez_ty.h"

namespace {

const char *name_of(const id *i) { return i && i->name ? i->name : ""; }
int kind_of(const ty *t) { return t ? t->kind : int(K_ERROR_MARK); }
// A null expression or one without a type counts as an error too, so callers that pass this test
// may read e->type freely.
bool error_typed(const ex *e) { return !e || e == p_ex_error || kind_of(e->type) == K_ERROR_MARK; }

// ---- constant records ----------------------------------------------------------------

lx_text g_ci_name;

// the number of records an array of constants needs; 0 when a dimension
// cannot be evaluated
long records_needed(ty *t) {
    // The dimensions multiply: [2][3] gives 6, and a type that is no array gives 1. Dividing 2^30
    // by d before multiplying keeps the product within 2^30, so it cannot overflow.
    long n = 1;
    for (; t && t->kind == K_ARRAY; t = t->base) {
        long d;
        if (!ev_int(t->dim, &d) || d < 1 || n > (1L << 30) / d) return 0;
        n *= d;
    }
    return n;
}

// the records of t at where, named after name (and its subscripts)
void make_records(id *i, ty *t, lx_text &name, char *where, ci *&next) {
    // Recurses one dimension at a time down to the element type, where it fills one record and
    // stores its address in the variable's own word. next is shared by the whole recursion, so the
    // records leave the pool in row order.
    if (t->kind == K_ARRAY) {
        long n = 0;
        ev_int(t->dim, &n);
        // The bytes of pointer words one element spans. For [2][3] with 8-byte pointers the outer
        // step is 24 and the inner 8, so [1][2] lies at where + 40.
        long step = records_needed(t->base) * (long)sizeof(ci *);
        size_t mark = name.n;
        for (long k = 0; k < n; ++k) {
            // Cuts the name back to its length before this subscript, so that "[1]" replaces "[0]"
            // and whatever deeper levels appended instead of following it.
            name.n = mark;
            name.printf("[%ld]", k);
            make_records(i, t->base, name, where + k * step, next);
        }
        name.n = mark;
        return;
    }
    ci *c = next++;
    *c = ci{};
    c->h.kind = t->kind;
    c->h.name = lx_create((long)name.n, name.text(), 0);
    c->h.owner = &md_veruve.h;
    c->h.description = i->description;
    memcpy(where, &c, sizeof c);
}

}  // namespace

// Returns 0 on every path; success shows only in the records made and the words that point at
// them.
int in_ci_initializer(id *i, ty *t) {
    intptr_t where = 0;
    // only a variable of its own has a word to point at its records
    if (!i || !t || !id_address(i, &where) || !(i->flags & ID_FIXED) || !where) return 0;
    cx *home = i->home;
    // The home is switched to the module's context just while the qualified name is formed. It
    // must be put back before any of the returns below.
    i->home = home && home->module ? home->module : p_cx_module;
    const char *name = id_field_name(i);
    i->home = home;
    long n = records_needed(t);
    if (n <= 0) {
        cf_exceptionf(CF_ERROR, "cannot evaluate array dimension for %s %s", sc_text(kind_of(ty_element(t))), name_of(i));
        i->address = 0;
        return 0;
    }
    // One block holds every record, n of them side by side; make_records takes exactly as many,
    // since both counts come from the same dimensions.
    ci *pool = (ci *)ss_push(p_ss_ci, n * (long)sizeof(ci));
    if (!pool) return 0;
    lx_text &b = g_ci_name;
    b.clear();
    b.puts(name);
    make_records(i, t, b, reinterpret_cast<char *>(where), pool);
    return 0;
}

// ---- initializer lists ------------------------------------------------------------------

namespace {

ex **match(id *i, ty *t, ex **at);

void error1(const char *fmt, const id *i) { cf_exceptionf(CF_ERROR, fmt, name_of(i)); }

// "%s %s %s": the type's kind and tag, the identifier
void error3(const char *fmt, ty *t, const id *i) {
    cf_exceptionf(CF_ERROR, fmt, sc_text(t->kind), t->tag ? name_of(t->tag) : "", name_of(i));
}

// Constants of type array of char or of short both count. Whether the target can take a string is
// decided separately by is_character, which accepts short only when it is unsigned.
bool is_string_literal(const ex *e) {
    const ty *t = e ? e->type : nullptr;
    return e && e->op == K_CONSTANT && t && t->kind == K_ARRAY && t->base &&
           (t->base->kind == K_CHAR || t->base->kind == K_SHORT);
}

bool is_character(const ty *t) {
    return t && (t->kind == K_CHAR || (t->kind == K_SHORT && (t->flags & TY_UNSIGNED)));
}

// completes a missing array dimension
void set_dim(ty *t, long n) {
    char b[32];
    snprintf(b, sizeof b, "%ld", n);
    // The type changes in place, so it leaves the hash table first and goes back only if it was
    // there. The old alignment and size are cleared because they were not worked out with this
    // dimension.
    bool hashed = ty_unhash(t);
    t->dim = ex_literal(-1, b, EX_CONST | EX_CONSTANT | EX_CACHED, ty_basic(K_LONG), &n);
    t->align = 0;
    t->size = 0;
    if (hashed) ty_rehash(t);
}

bool named(const ex *item) { return item && item->aux.text; }

// the initializable fields of a record or object type, outermost base first
struct field_list {
    id **f;  // malloc'd; freed by the caller
    int n;
};

bool initializable(const id *m, bool outermost) {
    int cls = id_class(m);
    if (cls == K_EXTERN || cls == K_STATIC || (m->flags & (ID_TAG | ID_LABEL | ID_NO_FIELD))) return false;
    if (!m->type) return false;
    if (m->type->kind == K_BITFIELD && m->name == lx_p_empty) return false;
    if (ty_is_const_constant(ty_element(m->type))) return false;
    return !outermost || m->init;
}

// Walks the context chain from its last entry to its first, once to count and once to fill. Both
// passes must apply the same test, or the second would write past the array. The caller hands in n
// as 0; if the allocation fails it stays 0 and the type appears to have no fields.
void fields_of(ty *t, field_list &out) {
    cx *chain[CX_MAX_CHAIN];
    int n = t->members ? cx_chain(t->members, chain) : 0;
    if (n < 0) n = CX_MAX_CHAIN;
    int count = 0;
    for (int k = n - 1; k >= 0; --k)
        for (id *m = chain[k]->first; m; m = m->next) count += initializable(m, k == n - 1);
    out.f = count ? (id **)malloc(sizeof(id *) * (size_t)count) : nullptr;
    if (count && !out.f) return;
    for (int k = n - 1; k >= 0; --k)
        for (id *m = chain[k]->first; m; m = m->next)
            if (initializable(m, k == n - 1)) out.f[out.n++] = m;
}

int field_named(const field_list &fl, const char *text) {
    // Keys are unique by address, so the text is normalized first and then compared as a pointer.
    // If two fields share a key, the earlier one in the list is found.
    const char *key = lx_normalize_name(text);
    for (int k = 0; k < fl.n; ++k)
        if (fl.f[k]->key == key) return k;
    return -1;
}

// The elements of a braced record matched field by field (a named element
// moves the position to its field), then relinked in field order; fields
// without an element get the placeholder.
bool braced_record(id *i, ty *t, ex *braces, const field_list &fl) {
    struct range {
        ex *first, *last;
    };
    // One slot per field, holding the first and last list node given to it. With fields a, b, c
    // and elements for a and c, slots 0 and 2 are filled and slot 1 stays null until the
    // placeholder step.
    range *r = fl.n ? (range *)calloc((size_t)fl.n, sizeof(range)) : nullptr;
    if (fl.n && !r) return false;
    bool ok = true, any = false;
    int cursor = 0;
    ex **p = &braces->opnd[0];
    while (ok && *p) {
        ex *item = *p;
        if (named(item)) {
            // Elements without a name after this one carry on from the field named here, because
            // cursor is advanced from its new value.
            cursor = field_named(fl, item->aux.text);
            if (cursor < 0) {
                cf_exceptionf(CF_ERROR, "field %s is not initializable or is not in %s %s %s", item->aux.text,
                              sc_text(t->kind), t->tag ? name_of(t->tag) : "", name_of(i));
                ok = false;
                break;
            }
        }
        if (cursor >= fl.n) {
            // Looks ahead only to word the message: a later named element shows where the surplus
            // elements stop.
            const ex *later = item->opnd[1];
            while (later && !named(later)) later = later->opnd[1];
            if (!fl.n)
                error3("there are no fields in %s %s %s", t, i);
            else if (later)
                cf_exceptionf(CF_ERROR, "too many initializers for %s %s %s before named field %s", sc_text(t->kind),
                              t->tag ? name_of(t->tag) : "", name_of(i), later->aux.text);
            else
                error3("too many initializers for %s %s %s", t, i);
            ok = false;
            break;
        }
        // One field may take several nodes when its own braces are left out, so the end of its
        // range has to be found from the returned link.
        ex **after = match(i, fl.f[cursor]->type, p);
        if (!after) {
            ok = false;
            break;
        }
        // the consumed nodes run from item to the one whose link is after
        ex *last = item;
        while (&last->opnd[1] != after && last->opnd[1]) last = last->opnd[1];
        // A field given twice keeps its last range; the earlier nodes drop out when the list is
        // relinked.
        r[cursor] = {item, last};
        any = true;
        ++cursor;
        p = after;
    }
    // Reached with empty braces: a record needs at least one element.
    if (ok && !any) {
        error3("there are no fields in %s %s %s", t, i);
        ok = false;
    }
    if (ok) {
        // Relinking waits until all elements are matched, since it overwrites the links that the
        // walk above follows. It also puts named elements given out of order into field order.
        ex *head = nullptr, **tail = &head;
        for (int k = 0; k < fl.n; ++k) {
            if (!r[k].first) {
                ex *gap = ex_create(p_ss_curr, ',', p_ex_special, nullptr);
                gap->type = p_ex_special ? p_ex_special->type : p_ty_error;
                r[k] = {gap, gap};
            }
            *tail = r[k].first;
            tail = &r[k].last->opnd[1];
        }
        *tail = nullptr;
        braces->opnd[0] = head;
    }
    free(r);
    return ok;
}

// Picks the matcher by type. The range test relies on the statistic kinds being consecutive in the
// enumeration. A reference to a statistic is matched as a statistic, while other references go the
// scalar way.
ex **match(id *i, ty *t, ex **at) {
    if (!t || !at) return nullptr;
    if (t->kind == K_ARRAY) return in_ary_initializer(i, t, at);
    ty *s = t->kind == K_REFERENCE ? t->base : t;
    if (s && s->kind >= K_STATISTIC && s->kind <= K_UTILIZATION) return in_sd_initializer(i, t, at);
    if (ty_is_tag_kind(t->kind)) return in_tg_initializer(i, t, at);
    return in_id_initializer(i, t, at);
}

}  // namespace

// Consumes exactly one element, or none when the list has ended, which is not an error here.
ex **in_id_initializer(id *i, ty *t, ex **at) {
    if (!at || !*at) return at;
    ex *e = (*at)->opnd[0];
    if (e && e->op == '{') {
        ex *l = e->opnd[0];
        // A scalar may have one pair of braces around one element: {5} passes, while {}, {1, 2}
        // and {{5}} are refused.
        if (!l || l->opnd[1] || (l->opnd[0] && l->opnd[0]->op == '{')) {
            error1("identifier %s cannot have a compound initializer", i);
            return nullptr;
        }
        e = l->opnd[0];
    }
    // The placeholder for a field without an element passes through unchecked and unconverted.
    if (e != p_ex_special) {
        if (error_typed(e)) return nullptr;
        bool reference = t->kind == K_REFERENCE;
        // The waiver holds only when STG_REEVAL is the sole modifier; with any other modifier bit
        // set, the constant rule applies.
        bool only_reeval = (i->storage & STG_MODIFIERS) == STG_REEVAL;
        int k = kind_of(e->type);
        bool fixed_address = (k == K_ARRAY || k == K_FUNCTION) && (e->flags & EX_FIXED_ADDR);
        if (!(e->flags & EX_CONSTANT) && !reference && !only_reeval && !fixed_address) {
            error1("initializer for %s must be a link time constant", i);
            return nullptr;
        }
        // The converted value replaces the element in its list node, so {5} is stored as its plain
        // value without the braces.
        e = ex_assign_promote('{', t, e);
        if (error_typed(e)) {
            error1("invalid initializer for %s", i);
            return nullptr;
        }
    }
    (*at)->opnd[0] = e;
    return &(*at)->opnd[1];
}

ex **in_ary_initializer(id *i, ty *t, ex **at) {
    if (!at) return at;
    ty *b = t->base;
    long n = -1, v;
    // n stays -1 when the dimension is missing, cannot be evaluated or is below 1; the elements
    // then decide the size.
    if (t->dim && ev_int(t->dim, &v) && v >= 1) n = v;
    ex *e = *at ? (*at)->opnd[0] : nullptr;
    // a string, or a string in braces of its own
    ex *str = e;
    if (e && e->op == '{' && e->opnd[0] && !e->opnd[0]->opnd[1]) str = e->opnd[0]->opnd[0];
    // Braces that hold a single element other than a string are an ordinary list again.
    if (!is_string_literal(str)) str = e;
    if (is_character(b) && is_string_literal(str)) {
        if (const char *s = ex_string(str, p_ss_curr, nullptr)) {
            // only the length is wanted: the text leaves the store again
            long len = (long)strlen(s);
            ss_pop(p_ss_curr, len + 1);
            // The terminating zero must fit: "abc" completes an open dimension to 4, is accepted
            // for 4 or more, and is too long for 3.
            if (n < 0) {
                set_dim(t, len + 1);
            } else if (len >= n) {
                cf_exception(CF_ERROR, "string initializer is too long");
                return nullptr;
            }
            return &(*at)->opnd[1];
        }
    }
    bool braced = e && e->op == '{';
    // With braces the elements come from the array's own list; without them they are drawn from
    // the enclosing list, and what is left over belongs to whatever follows.
    ex **p = braced ? &e->opnd[0] : at;
    long count = 0;
    while (*p && (n < 0 || count < n)) {
        if (!braced && count > 0 && named(*p)) break;  // a field of an enclosing record
        p = match(i, b, p);
        if (!p) return nullptr;
        // Counts elements of this array, not list nodes: for [][2] and {1, 2, 3, 4} each inner
        // match takes two nodes, so the open dimension becomes 2. Fewer elements than a given
        // dimension are accepted.
        ++count;
    }
    if (braced && *p) {
        error1("too many initializers for %s", i);
        return nullptr;
    }
    if (!count) {
        error1("%s has no elements", i);
        return nullptr;
    }
    if (n < 0) set_dim(t, count);
    return braced ? &(*at)->opnd[1] : p;
}

// Checks the bucket bounds without converting or storing them. Without braces it takes all
// elements up to the end or the next named one, as a statistic has no fixed number of bounds.
ex **in_sd_initializer(id *i, ty *t, ex **at) {
    if (!at || !*at) return at;
    ex *e = (*at)->opnd[0];
    bool braced = e && e->op == '{';
    ex **p = braced ? &e->opnd[0] : at;
    bool have = false;
    double previous = 0.0;
    while (*p) {
        if (!braced && have && named(*p)) break;
        ex *bound = (*p)->opnd[0];
        if (bound == p_ex_special) {
            cf_exception(CF_ERROR, "must explicitly specify bounds");
            return nullptr;
        }
        if (error_typed(bound)) return nullptr;
        double d;
        if (!(bound->flags & EX_CONSTANT) || bound->type->group < GP_ARITH || !ev_d(bound, &d)) {
            cf_exception(CF_ERROR, "invalid bucket initializer");
            return nullptr;
        }
        // Bounds must rise strictly, so 1, 5, 5 fails at the second 5. The negated comparison also
        // refuses a NaN after the first bound.
        if (have && !(d > previous)) {
            cf_exception(CF_ERROR, "bucket bound out of order");
            return nullptr;
        }
        previous = d;
        have = true;
        p = &(*p)->opnd[1];
    }
    return braced ? &(*at)->opnd[1] : p;
}

ex **in_tg_initializer(id *i, ty *t, ex **at) {
    if (!at) return at;
    if (!t->tag || !(t->tag->flags & ID_DEFINED)) {
        error3("object %s %s %s must be defined before it is initialized", t, i);
        return nullptr;
    }
    // n must start at 0 because fields_of appends through it.
    field_list fl = {nullptr, 0};
    fields_of(t, fl);
    ex *e = *at ? (*at)->opnd[0] : nullptr;
    ex **p = at;
    if (e && e->op == '{') {
        p = braced_record(i, t, e, fl) ? &(*at)->opnd[1] : nullptr;
    } else {
        // without braces the fields take the elements that follow, in order
        int k = 0;
        for (; p && k < fl.n && *p; ++k) {
            // A name on the first element was meant for the field that holds this record; a name
            // on a later one returns control to the enclosing braced list.
            if (k > 0 && named(*p)) break;
            p = match(i, fl.f[k]->type, p);
        }
        // Errors set p to null instead of returning, so that the field array is freed on every
        // path from here.
        if (p && !k) {
            error3("there are no fields in %s %s %s", t, i);
            p = nullptr;
        }
    }
    free(fl.f);
    return p;
}

ex *in_initializer(id *i, ty *t, ex *init) {
    if (!i || !t || !init || kind_of(t) == K_ERROR_MARK) return nullptr;
    // A brace list is let through whatever its own type; its elements are checked one by one as
    // they are matched.
    if (init->op != '{' && error_typed(init)) return nullptr;
    // the outermost braces are the type's own; a scalar's stand for their
    // element
    ex *holder;
    bool aggregate = t->kind == K_ARRAY || ty_is_tag_kind(t->kind) ||
                     (t->kind == K_REFERENCE && t->base && ty_is_tag_kind(t->base->kind));
    if (init->op == '{' && !aggregate) {
        // For int x = {5} the matcher sees the node of 5 directly, and a statistic sees its bounds
        // as an unbraced list.
        holder = init->opnd[0];
    } else if (init->op == '{') {
        // The one-node list lets the matcher meet the braces as a single element, just as it would
        // inside an outer list.
        holder = ex_create(p_ss_curr, ',', init, nullptr);
    } else if (ty_is_tag_kind(t->kind) && !ty_mismatch(TM_ASSIGN, TQ_ASSIGN, t, init->type)) {
        // a whole record of the type
        ex *v = ex_assign_promote('{', t, init);
        if (error_typed(v)) {
            cf_exceptionf(CF_ERROR, "invalid initializer for %s %s", sc_text(t->kind), name_of(i));
            return nullptr;
        }
        return v;
    } else {
        holder = ex_create(p_ss_curr, ',', init, nullptr);
        holder->type = init->type;
    }
    // holder itself serves as the link to the first node, so matchers can treat the head like any
    // other link. A non-null link on return means elements were left over.
    ex **after = match(i, t, &holder);
    if (!after) return nullptr;
    if (*after) {
        cf_exceptionf(CF_ERROR, "too many initializers for %s %s", sc_text(t->kind), name_of(i));
        return nullptr;
    }
    ty *e = ty_element(t);
    if (e && e->group == GP_OBJECT && ex_apply(1, ex_global_expr, holder, 0)) {
        cf_exceptionf(CF_ERROR, "invalid initializer for %s %s", sc_text(t->kind), name_of(i));
        return nullptr;
    }
    // The scalar form keeps its brace node, with the matched list put back under it; the other
    // forms return the element and drop the wrapping node.
    if (init->op == '{' && !aggregate) {
        init->opnd[0] = holder;
        return init;
    }
    return holder ? holder->opnd[0] : nullptr;
}
