// Types: the predefined types, the type store and its hash, specifier
// accumulation, declarators, literal suffixes, array dimensions, constant
// versions, the compatibility check with its reason, composites and the
// declaration text of a type.
#include "vez_ty.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "exception.h"
#include "hash.h"
#include "records.h"
#include "stack.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_tg.h"

// Builds, shares, compares and prints the types of the interpreter. ty_init sets up the record
// store, the hash and the predefined types, and has to run before the rest. A declaration's
// specifiers gather in one private record through ty_incr, ty_build wraps the declarators round
// the result, and ty_hash swaps a finished record for the equal one already known, so a comparison
// can often stop at equal pointers. Hashed records are shared, so code that needs a variant copies
// first. ty_mismatch leaves its reason in cf_text, ty_composite merges two declarations, and
// ty_output writes a type back as text.
const char *const ap_gp[6] = {"void", "object", "record", "scalar", "arithmetic", "integral"};
ty *ap_ty[TY_N_BASIC];
ty *p_ty_error;
// Owns the type records; ty_init destroys it, so no type pointer may be kept across that call.
ss_stack *p_ss_ty;
// Finds a record by its first TY_KEY_SIZE bytes; the records themselves stay in the store.
ht_table *p_ht_ty;

// the type pairs being compared, innermost first; the entries live in the
// frames of ty_mismatch
struct ty_pair {
    ty *a, *b;
    ty_pair *next;
};
ty_pair *g_p_mismatch;

namespace {

// The predefined types: kind, group, base as a row of this table (or -1),
// flags.  Rows 0..53 are the kinds 324..377 in order.
struct basic_row {
    int16_t kind;
    uint8_t group;
    int8_t base;
    uint32_t flags;
};

// The range tests depend on their order, each taking what those above left over. K_MODULE is the
// lowest kind and would count as an object without the first test, and K_PHASE is picked out
// before the scalar range is tried.
constexpr uint8_t group_of(int k) {
    if (k == K_MODULE || k == K_VOID || k == K_ERROR_MARK) return GP_VOID;
    if (k <= K_RANDOM_STREAM) return GP_OBJECT;
    if (k <= K_UNION) return GP_RECORD;
    if (k == K_PHASE) return GP_INTEGRAL;
    if (k <= K_STRING) return GP_SCALAR;
    if (k <= K_FLOAT) return GP_ARITH;
    return GP_INTEGRAL;
}

constexpr int row_of(int kind) { return kind - K_MODULE; }

struct basic_table {
    basic_row r[TY_N_BASIC];
};
constexpr basic_table make_basic() {
    basic_table t{};
    // The row number is the kind less K_MODULE, so one loop fills rows 0 to 53 and a kind finds
    // its plain type without a search.
    for (int k = K_MODULE; k <= K_ERROR_MARK; ++k) {
        uint32_t f = k >= K_SUBMODEL && k <= K_RANDOM_STREAM ? uint32_t(TY_OBJECT) : 0u;
        t.r[row_of(k)] = {int16_t(k), group_of(k), -1, f};
    }
    // These rows start at 54, and a base given as a number counts from the start of the whole
    // table: 55 is the unsigned short and 61 the constant char. Inserting a row means adjusting
    // those numbers and the loop count below.
    const basic_row more[] = {
        {K_LONG, GP_INTEGRAL, -1, TY_UNSIGNED},
        {K_SHORT, GP_INTEGRAL, -1, TY_UNSIGNED},
        {K_LONG, GP_INTEGRAL, -1, TY_CONST},
        {K_SHORT, GP_INTEGRAL, -1, TY_CONST},
        {K_DOUBLE, GP_ARITH, -1, TY_CONST},
        {K_LONG, GP_INTEGRAL, -1, TY_CONST},  // the same as row 56: the hash gives row 56 back
        {K_INT, GP_INTEGRAL, -1, TY_CONST},
        {K_CHAR, GP_INTEGRAL, -1, TY_CONST},
        {K_ARRAY, GP_SCALAR, row_of(K_CHAR), 0},
        {K_ARRAY, GP_SCALAR, 55, 0},
        {K_INT, GP_INTEGRAL, -1, TY_LONG_WORD},
        {K_CATEGORY, GP_SCALAR, -1, TY_CONST},
        {K_PHASE, GP_INTEGRAL, -1, TY_CONST},
        {K_PORT, GP_SCALAR, -1, TY_CONST},
        {K_POINTER, GP_SCALAR, 61, TY_CONST},
        {K_POINTER, GP_SCALAR, row_of(K_TRANS), TY_CONST},
        {K_POINTER, GP_SCALAR, row_of(K_VOID), 0},
        {K_POINTER, GP_SCALAR, row_of(K_LONG), 0},
        {K_POINTER, GP_SCALAR, row_of(K_CHAR), 0},
        {K_POINTER, GP_SCALAR, 61, 0},
        {K_POINTER, GP_SCALAR, row_of(K_VOID), TY_CONST},
    };
    for (int i = 0; i < 21; ++i) t.r[54 + i] = more[i];
    return t;
}
constexpr basic_table a_basic = make_basic();

// A base of -1 means none and passes in any row. A base at or after its own row would be read from
// ap_ty before ty_init has filled it.
constexpr bool bases_come_first() {
    for (int i = 0; i < TY_N_BASIC; ++i)
        if (a_basic.r[i].base >= i) return false;
    return true;
}
static_assert(bases_come_first(), "ty_init builds a predefined type after its base");

const char *kw(int kind) {
    return kind >= 0 && kind < K_N_KINDS ? ap_yy_keyword[kind] : "?";
}

const char *tag_name(ty *t) { return t && t->tag ? t->tag->name : nullptr; }

// Two missing names are equal, so two untagged types get past the name test and are judged by
// their fields.
bool same_name(const char *a, const char *b) { return a == b || (a && b && !strcmp(a, b)); }

bool is_declarator(int k) {
    return k == K_POINTER || k == K_REFERENCE || k == K_STRING || k == K_FUNCTION || k == K_ARRAY ||
           k == K_BITFIELD;
}

bool pointer_like(int k) { return k == K_POINTER || k == K_REFERENCE || k == K_STRING; }

bool has_params(ty *f) {
    if (!f->members) return false;
    // The context may hold other identifiers besides parameters, hence the test of the flag
    // instead of a non-empty list.
    for (id *i = f->members->first; i; i = i->next)
        if (i->flags & ID_PARAM) return true;
    return false;
}

// the record at the top of the type store
bool store_top(ty *t) { return p_ss_ty && p_ss_ty->current->top == (char *)t + sizeof(ty); }

// every field of src, with the accumulated flags and storage word kept
void take_type(ty *acc, const ty *src) {
    // While specifiers are being gathered, count holds the storage class and modifiers. It and the
    // flags must outlive the copy, as in "static const int", where both precede the kind.
    uint32_t f = acc->flags, st = acc->count;
    *acc = *src;
    acc->flags |= f;
    acc->count = st;
}

// Turns the accumulator itself into an error type. ty_incr hands such a record straight back, so
// one bad specifier gives one message and not one for each word after it.
ty *to_error(ty *acc) {
    *acc = *p_ty_error;
    acc->flags = 0;
    acc->count = 0;
    return acc;
}

ty *refuse(ty *acc, const char *fmt, int spec) {
    cf_exceptionf(CF_ERROR, fmt, kw(spec));
    return to_error(acc);
}

// a copy of t with its kind changed to the plain type of kind, keeping
// t's flags
ty *with_kind(ty *t, int kind) {
    ty *n = ty_dup(t);
    take_type(n, ty_basic(kind));
    n->flags |= t->flags;
    return n;
}

// The limit is that of a 32-bit signed integer. ty_build applies it to a size in bits, ty_dim to a
// number of elements.
bool long_enough(long long bits) { return bits <= INT32_MAX; }

}  // namespace

int ty_init() {
    ss_destroy(p_ss_ty);
    ht_destroy(p_ht_ty);
    p_ss_ty = ss_create(sizeof(ty), 171 * (long)sizeof(ty));  // chunks of 171 records
    p_ht_ty = ht_create(997);
    p_ty_error = nullptr;
    // the run-time library's table lays the foundation types down: those
    // records are the predefined types of their kinds
    ty *laid[N_TAG] = {};
    tg_table_foundations(laid);
    for (int i = 0; i < TY_N_BASIC; ++i) {
        const basic_row &r = a_basic.r[i];
        bool tag_kind = ty_is_tag_kind(r.kind) || r.kind == K_ENUM;
        if (tag_kind && i < N_TAG && laid[i]) {
            // An adopted foundation type is used as it stands: it is neither copied nor hashed, so
            // the library and the interpreter share one record.
            ap_ty[i] = laid[i];
            continue;
        }
        ty *t = ty_create(r.kind, r.base >= 0 ? ap_ty[r.base] : nullptr);
        t->group = r.group;
        t->flags = r.flags;
        // Tagged kinds stay out of the hash, since two of them with equal bytes are still separate
        // types; the others are interned here.
        ap_ty[i] = tag_kind ? t : ty_hash(t);
    }
    p_ty_error = ty_basic(K_ERROR_MARK);
    g_p_mismatch = nullptr;
    return 0;
}

// The chain runs through stack frames. If a comparison was left without returning, the pointer
// would lead into dead frames, so it is cleared.
int ty_reinit() {
    cx_reinit();
    g_p_mismatch = nullptr;
    return 0;
}

// The record starts zeroed and private to the caller; it is shared only after ty_hash.
ty *ty_create(int kind, ty *base) {
    ty *t = (ty *)ss_push(p_ss_ty, sizeof(ty));
    *t = ty{};
    t->kind = (int16_t)kind;
    t->base = base;
    return t;
}

ty *ty_dup(ty *t) {
    ty *n = (ty *)ss_push(p_ss_ty, sizeof(ty));
    *n = *t;
    return n;
}

// The caller must go on with the returned record and forget t, which may have been released.
// Interning needs the contents to be final, because the key is the record's own bytes.
ty *ty_hash(ty *t) {
    if (!t) return t;
    // A record with qualifiers or a sign but no kind becomes an int, as in a plain "unsigned".
    if (t->kind == 0) ty_incr(K_INT, t, nullptr);
    ty *r = (ty *)ht_oper(HT_INTERN, p_ht_ty, (intptr_t)t, (const char *)t, TY_KEY_SIZE, -1);
    // Only the topmost record can be given back to the stack; a duplicate further down stays in
    // the store until ty_init.
    if (r != t && store_top(t)) ss_pop(p_ss_ty, sizeof(ty));
    return r;
}

// Changing key bytes while a record is in the table would leave it filed under its old contents,
// so it is taken out first and put back with ty_rehash. The result is false when t is not itself
// the interned record, in which case nothing is removed.
bool ty_unhash(ty *t) {
    if (!t || !p_ht_ty) return false;
    if (ht_oper(HT_FIND, p_ht_ty, (intptr_t)t, (const char *)t, TY_KEY_SIZE, -1) != (intptr_t)t) return false;
    ht_oper(HT_REMOVE, p_ht_ty, (intptr_t)t, (const char *)t, TY_KEY_SIZE, -1);
    return true;
}

void ty_rehash(ty *t) {
    if (t && p_ht_ty) ht_oper(HT_INTERN, p_ht_ty, (intptr_t)t, (const char *)t, TY_KEY_SIZE, -1);
}

// ---- specifiers ----------------------------------------------------------------

ty *ty_incr(int spec, ty *acc, ty *given) {
    // The first specifier of a declaration may come with no accumulator. Callers must take the
    // returned pointer in any case, since the string specifier also returns a new record.
    if (!acc) acc = ty_create(0, nullptr);
    if (acc->kind == K_ERROR_MARK) return acc;
    const uint32_t CV = TY_CONST | TY_VOLATILE, SIGN = TY_UNSIGNED | TY_SIGNED;
    const uint32_t PR = STG_PARAMETER | STG_REEVAL;
    // One word holds two things: the class as the kind of its keyword, and the modifiers as
    // separate bits.
    uint32_t st = acc->count, cls = st & STG_CLASS, mods = st & STG_MODIFIERS;
    bool basic = acc->kind != 0;
    bool sign = acc->flags & SIGN;
    bool class_ok = cls == 0 || cls == K_EXTERN || cls == K_STATIC;
    // const or volatile may not join a declaration that is both parameter and reeval
    auto cv_ok = [&](uint32_t m) { return (m & PR) != PR || !(acc->flags & CV); };
    const char *MOD = "invalid type modifier %s", *CLASS = "invalid storage class %s",
               *SPEC = "invalid type specifier %s";
    // a type name stands for its whole type, whatever its kind
    if (given) {
        // The type name has to be the sole source of the kind, so both "int T" and "unsigned T"
        // are refused. Qualifiers seen earlier are merged by take_type.
        if (basic || sign) return refuse(acc, SPEC, spec);
        take_type(acc, given);
        return acc;
    }
    switch (spec) {
    case K_CONST:
    case K_VOLATILE: {
        uint32_t b = spec == K_CONST ? TY_CONST : TY_VOLATILE;
        if ((acc->flags & b) || (mods & PR) == PR) return refuse(acc, MOD, spec);
        acc->flags |= b;
        return acc;
    }
    case K_UNSIGNED:
    case K_SIGNED:
        // A sign may come before the kind or after an integral one, but not twice and not with a
        // type such as double.
        if ((basic && acc->group != GP_INTEGRAL) || sign) return refuse(acc, MOD, spec);
        acc->flags |= spec == K_UNSIGNED ? TY_UNSIGNED : TY_SIGNED;
        return acc;
    case K_AUTO:
    case K_REGISTER:
    case K_TYPEDEF:
        // These classes must come before any other storage word, modifiers included, while extern
        // and static below object only to another class.
        if (st) return refuse(acc, CLASS, spec);
        acc->count |= (uint32_t)spec;
        return acc;
    case K_EXTERN:
    case K_STATIC:
        if (cls) return refuse(acc, CLASS, spec);
        acc->count |= (uint32_t)spec;
        return acc;
    case K_DEFAULT:
        if (mods || (acc->flags & CV) || !class_ok) return refuse(acc, CLASS, spec);
        acc->count |= STG_DEFAULT;
        return acc;
    case K_PARAMETER:
    case K_REEVAL: {
        uint32_t b = spec == K_PARAMETER ? STG_PARAMETER : STG_REEVAL;
        if ((mods & (b | STG_DEFAULT | STG_UNSHARED)) || !class_ok || !cv_ok(mods | b))
            return refuse(acc, CLASS, spec);
        acc->count |= b;
        return acc;
    }
    case K_UNSHARED:
    case K_PUBLIC:
    case K_PROTECTED:
    case K_PRIVATE: {
        uint32_t b = spec == K_UNSHARED ? STG_UNSHARED
                     : spec == K_PUBLIC ? STG_PUBLIC
                     : spec == K_PROTECTED ? STG_PROTECTED
                                           : STG_PRIVATE;
        if ((mods & (b | STG_DEFAULT)) || !class_ok || !cv_ok(mods | b)) return refuse(acc, CLASS, spec);
        acc->count |= b;
        return acc;
    }
    case K_LONG:
        if (!basic) {
            take_type(acc, ty_basic(K_LONG));
            // TY_LONG_WORD marks a long or short that came as a bare word, so that a following int
            // can still join it. In "int long" the pair is already complete and no mark is set.
            acc->flags |= TY_LONG_WORD;
        } else if (acc->kind == K_INT) {
            take_type(acc, ty_basic(K_LONG));
        } else if (acc->kind == K_DOUBLE && !sign) {
            take_type(acc, ty_basic(K_T_LONG_DOUBLE));
        } else {
            return refuse(acc, SPEC, spec);
        }
        return acc;
    case K_SHORT:
        if (!basic) {
            take_type(acc, ty_basic(K_SHORT));
            acc->flags |= TY_LONG_WORD;
        } else if (acc->kind == K_INT) {
            take_type(acc, ty_basic(K_SHORT));
        } else {
            return refuse(acc, SPEC, spec);
        }
        return acc;
    case K_INT:
        if (!basic)
            take_type(acc, ty_basic(K_INT));
        else if ((acc->kind == K_LONG || acc->kind == K_SHORT) && (acc->flags & TY_LONG_WORD))
            acc->flags &= ~TY_LONG_WORD;
        else
            return refuse(acc, SPEC, spec);
        return acc;
    case K_DOUBLE:
        // "long double" is recognised by the mark left by long. With a sign, as in "unsigned long
        // double", it is refused.
        if (basic && acc->kind == K_LONG && (acc->flags & TY_LONG_WORD) && !sign) {
            take_type(acc, ty_basic(K_T_LONG_DOUBLE));
            // take_type keeps the accumulated flags, the mark among them, so the mark has to be
            // cleared by hand.
            acc->flags &= ~TY_LONG_WORD;
        } else if (!basic && !sign) {
            take_type(acc, ty_basic(K_DOUBLE));
        } else {
            return refuse(acc, SPEC, spec);
        }
        return acc;
    case K_CHAR:
        if (basic) return refuse(acc, SPEC, spec);
        take_type(acc, ty_basic(K_CHAR));
        return acc;
    case K_STRING: {
        if ((basic && acc->kind != K_CHAR && acc->kind != K_SHORT) || sign) return refuse(acc, SPEC, spec);
        if (!basic) take_type(acc, ty_basic(K_CHAR));
        // What was gathered so far describes the characters: "const string" is a string of
        // constant char. Only the storage word moves on to the string, and qualifiers that follow
        // apply to the string itself.
        ty *ch = ty_hash(acc);
        ty *s = ty_dup(ty_basic(K_STRING));
        s->base = ch;
        s->count = st;
        return s;
    }
    default: {
        // Kinds outside the predefined range have no plain type to copy and are refused.
        const ty *src = spec >= K_MODULE && spec <= K_ERROR_MARK ? ty_basic(spec) : nullptr;
        if (basic || sign || !src) return refuse(acc, SPEC, spec);
        take_type(acc, src);
        return acc;
    }
    }
}

// ---- declarators -----------------------------------------------------------------

namespace {

ty *cannot_build(ty *d, ty *t) {
    cf_exceptionf(CF_ERROR, "cannot build %s types from %s types", kw(d->kind), kw(t->kind));
    return p_ty_error;
}

ty *build_error(const char *text) {
    cf_exception(CF_ERROR, text);
    return p_ty_error;
}

}  // namespace

// The chain is ordered from the base outwards: its first record is applied directly to the base
// and its last becomes the result. For "int *a[3]" it holds the pointer, then the array. The
// chain's records are rewritten and may be released by hashing, so it cannot be used again.
ty *ty_build(ty *chain, ty *base) {
    if (!base) {
        cf_assert("vez_ty", __LINE__);
        return p_ty_error;
    }
    ty *t = base;
    for (ty *d = chain; d;) {
        // The base field serves as the chain's link until it is overwritten on the next line, so
        // the successor is saved first.
        ty *next = d->base;
        d->base = t;
        long v;
        switch (d->kind) {
        case K_BITFIELD:
            if (t->group != GP_INTEGRAL) return cannot_build(d, t);
            // A bit field declared on long is stored on the int type with the same flags, and its
            // width is then measured against int.
            if (t->kind == K_LONG) d->base = t = ty_hash(with_kind(t, K_INT));
            if (ev_l(d->dim, &v)) {
                // With a four-byte type widths 0 to 32 pass and 33 is refused. A width that cannot
                // be evaluated is not checked.
                if (v < 0 || v > ty_size(TS_QUIET | TS_NESTED, t) * 8) return build_error("invalid bit field width");
                d->dim = ex_dim_literal(d->dim, v, 0);
            }
            d->group = GP_INTEGRAL;
            break;
        case K_POINTER:
        case K_REFERENCE:
        case K_STRING:
            if (t->kind == K_BITFIELD || t->kind == K_REFERENCE) return cannot_build(d, t);
            d->group = GP_SCALAR;
            break;
        case K_FUNCTION:
            if (t->kind == K_FUNCTION || t->kind == K_BITFIELD || t->kind == K_ARRAY || t->group == GP_OBJECT)
                return cannot_build(d, t);
            // A return type must have a known size, void excepted; a record returned by value
            // draws just a warning.
            if (t->kind != K_VOID && ty_size(TS_QUIET | TS_NESTED, t) <= 0)
                return build_error("function return size is unknown");
            if (t->group == GP_RECORD) cf_exception(CF_WARNING, "functions should not return a record by value");
            d->group = GP_SCALAR;
            // A function declared without parameters gets an empty context, so that code reading
            // its members finds one. The unnamed owner carries the return type.
            if (!d->members) {
                id *owner = id_create(ID_ORDINARY, "");
                owner->type = t;
                d->members = cx_create(d, owner);
                d->members->flags |= CX_PARAMS;
            }
            break;
        case K_ARRAY: {
            int k = t->kind;
            if (k == K_FUNCTION || k == K_BITFIELD || k == K_REFERENCE || k == K_ENTER_NODE || k == K_RESUME_NODE)
                return cannot_build(d, t);
            // Only the first dimension written may be left open: "a[][3]" is built from the 3
            // inwards and passes, while "a[3][]" meets an element without a dimension.
            if (k == K_ARRAY && (!t->dim || ty_size(TS_QUIET | TS_NESTED, t) <= 0))
                return build_error("lower order array dimension is undefined");
            d->group = GP_SCALAR;
            if (ev_l(d->dim, &v)) {
                long elem = ty_size(TS_QUIET | TS_NESTED, t);
                // The size in bits must fit in 32 signed bits. For four-byte elements 67108863 is
                // the last dimension accepted; one more gives 2147483648 bits. The product is
                // formed in long long so that it is not cut off before the test.
                if (v > 0 && elem > 0 && !long_enough((long long)elem * 8 * v))
                    return build_error("type size is too large");
                d->dim = ex_dim_literal(d->dim, v, ty_element(t)->kind == K_LONG);
            }
            break;
        }
        case K_ERROR_MARK:
            return p_ty_error;
        default:
            cf_assert("vez_ty", __LINE__);
            return p_ty_error;
        }
        // an array whose element has no dimension stays a record of its own
        if (d->kind != K_ARRAY || t->dim) d = ty_hash(d);
        ty_size(TS_QUIET | TS_NESTED, d);
        t = d;
        d = next;
    }
    return t;
}

ty *ty_point(ty *t) { return ty_build(ty_create(K_POINTER, nullptr), t); }

ty *ty_mod(const char *suffix, ty *t) {
    if (!t || !suffix || !*suffix) return t;
    // The plain type is shared, so the suffix letters work on a copy.
    ty *n = ty_dup(t);
    for (const char *p = suffix; *p; ++p) {
        switch (*p) {
        case 'U':
        case 'u':
            n->flags |= TY_UNSIGNED;
            break;
        case 'L':
        case 'l':
            // On a floating literal the letter gives long double; on an integer it gives long and
            // keeps an unsigned already set, so "ul" and "lu" end in the same type.
            if (n->group == GP_ARITH) {
                take_type(n, ty_basic(K_T_LONG_DOUBLE));
            } else {
                uint32_t f = n->flags;
                take_type(n, ty_basic(K_LONG));
                n->flags |= f;
            }
            break;
        case 'F':
        case 'f':
            if (n->group == GP_ARITH) {
                take_type(n, ty_basic(K_FLOAT));
                break;
            }
            [[fallthrough]];
        default:
            // An f on an integer literal arrives here too. The letter is reported and skipped, and
            // the remaining ones still take effect.
            cf_exceptionf(CF_ERROR, "invalid literal modifier %c", *p);
        }
    }
    return ty_hash(n);
}

// ---- arrays ----------------------------------------------------------------------

ty *ty_element(ty *t) {
    while (t && t->kind == K_ARRAY) t = t->base;
    return t;
}

int ty_n_dim(ty *t) {
    int n = 0;
    for (; t && t->kind == K_ARRAY; t = t->base) ++n;
    return n;
}

// Multiplies the dimensions of all levels: 6 for [2][3], and 1 for a type that is no array. After
// a diagnostic it returns 0, so callers can take anything below 1 as failure.
long ty_dim(ty *t) {
    long long n = 1;
    for (; t && t->kind == K_ARRAY; t = t->base) {
        long v;
        if (!ev_int(t->dim, &v) || v < 1) {
            cf_exception(CF_ERROR, "cannot compute array dimension");
            return 0;
        }
        n *= v;
        if (!long_enough(n)) {
            cf_exception(CF_ERROR, "type size is too large");
            return 0;
        }
    }
    return (long)n;
}

char *ty_index_text(char *buf, size_t cap, ty *t, long index) {
    if (!buf || !cap) return buf;
    size_t n = 0;
    buf[0] = 0;
    for (; t && t->kind == K_ARRAY && n < cap; t = t->base) {
        // The number of elements under one step of this level. For [2][3] and index 5 it is 3,
        // which writes [1] and leaves 2; the next level has 1 and writes [2]. The outermost
        // dimension is never read, so it may be open, and the index is not checked against it.
        long sub = ty_dim(t->base);
        if (sub < 1) break;
        int w = snprintf(buf + n, cap - n, "[%ld]", index / sub);
        index %= sub;
        if (w < 0 || (size_t)w >= cap - n) {  // only whole subscripts
            buf[n] = 0;
            break;
        }
        n += (size_t)w;
    }
    return buf;
}

// Constness is carried down to what lies beneath: an array gets constant elements, and a pointer
// becomes constant along with its target. The given type is left alone, and is itself returned
// when nothing has to change.
ty *ty_make_const(ty *t) {
    if (!t) return t;
    switch (t->kind) {
    case K_FUNCTION:
        return t;
    case K_ARRAY:
    case K_STRING:
    case K_REFERENCE:
    case K_POINTER: {
        ty *b = ty_make_const(t->base);
        // Of these four kinds only the pointer takes the flag itself; the others show it through
        // their base.
        bool self = t->kind == K_POINTER && !(t->flags & TY_CONST);
        if (b == t->base && !self) return t;
        ty *n = ty_dup(t);
        n->base = b;
        if (self) n->flags |= TY_CONST;
        return ty_hash(n);
    }
    default: {
        if (t->flags & TY_CONST) return t;
        ty *n = ty_dup(t);
        n->flags |= TY_CONST;
        return ty_hash(n);
    }
    }
}

// ---- compatibility ------------------------------------------------------------------

uint32_t ty_mismatched_flags(const char *word, uint32_t bits) {
    if (!bits) return 0;
    static const struct {
        uint32_t bit;
        const char *text;
    } order[] = {{TY_CONST, " const,"},     {TY_VOLATILE, " volatile,"},       {TY_SIGNED, " signed,"},
                 {TY_UNSIGNED, " unsigned,"}, {TY_NOCHARACTER, " nocharacter,"}, {TY_STATIC, " static,"}};
    int n = snprintf(cf_text, sizeof cf_text, "type %s", word ? word : "");
    for (auto &o : order)
        if ((bits & o.bit) && n >= 0 && n < (int)sizeof cf_text)
            n += snprintf(cf_text + n, sizeof cf_text - (size_t)n, "%s", o.text);
    if (n >= 0 && n < (int)sizeof cf_text)
        snprintf(cf_text + n, sizeof cf_text - (size_t)n, " qualifiers are incompatible");
    return bits;
}

namespace {

// Returns 1 so that a failed test can report and return in one statement. An outer level that
// fails because of an inner one writes over the inner reason.
int reason(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int reason(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(cf_text, sizeof cf_text, fmt, ap);
    va_end(ap);
    return 1;
}

// In assignments an object of a derived type goes into a place of its base
// type: the level of t2's chain of member contexts owned by t1's tag.
ty *as_base_of(ty *t1, ty *t2) {
    const char *want = tag_name(t1);
    // The count bounds the walk even if the contexts form a ring. When no level matches, t2 comes
    // back unchanged and the tag test in the caller decides.
    int n = 0;
    for (cx *c = t2->members; c && n < CX_MAX_CHAIN; c = c->base, ++n)
        if (c->owner && same_name(c->owner->name, want) && c->type) return c->type;
    return t2;
}

// Follows both base chains in step, loosening or tightening the two modes on the way. Returns 0
// for compatible types, or 1 with the reason in cf_text. t1 is the destination and t2 the source
// when assigning, so the order of arguments matters.
int mismatch_walk(int mode, int qmode, ty *t1, ty *t2) {
    const uint32_t CV = TY_CONST | TY_VOLATILE, SIGN = TY_UNSIGNED | TY_SIGNED;
    for (;;) {
        if (t1 == t2) return 0;
        if (!t1 || !t2) return reason("base type %s is incompatible", kw((t1 ? t1 : t2)->kind));
        int k1 = t1->kind, k2 = t2->kind;
        if (k1 != k2) {
            // Below a void pointer any kinds match. In an assignment a general statistic takes a
            // specific one, and pointers, references and strings may replace each other.
            bool ok = mode == TM_UNDER_VOID ||
                      (mode == TM_ASSIGN && ((k1 == K_STATISTIC && is_stat_kind(k2)) ||
                                             (pointer_like(k1) && pointer_like(k2))));
            if (!ok) return reason("type %s and type %s are incompatible", kw(k1), kw(k2));
        }
        bool tagged = ty_is_tag_kind(k1) || k1 == K_ENUM;
        if (mode == TM_ASSIGN && tagged && (k2 == k1 || (k1 == K_STATISTIC && is_stat_kind(k2))))
            t2 = as_base_of(t1, t2);
        // Tagged types match by name and fields, not by address, since one type may have been
        // declared twice; exact mode also wants the same member context. The walk ends here
        // because such a type has no further level to compare.
        if (tagged) {
            const char *n1 = tag_name(t1), *n2 = tag_name(t2);
            if (!same_name(n1, n2) || (mode == TM_EXACT && t1->members != t2->members) ||
                cx_mismatch(TM_REDECL, t1->members, t2->members))
                return reason("type %s %s and type %s %s have incompatabile tags or fields", kw(k1),
                              n1 ? n1 : "", kw(t2->kind), n2 ? n2 : "");
            if (t1->group == GP_OBJECT && t2->group == GP_OBJECT && t1->method && t2->method &&
                ty_mismatch(mode, qmode, t1->method->type, t2->method->type))
                return reason("type %s %s and type %s %s default methods are different", kw(k1),
                              n1 ? n1 : "", kw(t2->kind), n2 ? n2 : "");
            return 0;
        }
        if (k1 == K_FUNCTION) {
            bool p1 = t1->flags & TY_PROTOTYPE, p2 = t2->flags & TY_PROTOTYPE;
            // A function with neither prototype nor parameters says nothing about its arguments
            // and so fits any list, except in exact mode.
            bool open = mode != TM_EXACT && ((!p1 && !has_params(t1)) || (!p2 && !has_params(t2)));
            if (!open && (p1 != p2 || cx_mismatch(mode, t1->members, t2->members)))
                return reason("methods have different prototypes");
            // The leniency of an assignment must not reach return types: a function returning one
            // kind of pointer is not accepted for one returning another.
            int sub = mode == TM_REDECL ? TM_REDECL : TM_EXACT;
            if (ty_mismatch(sub, TQ_EXACT, t1->base, t2->base)) return reason("methods have different return types");
            if (ty_mismatch(sub, TQ_EXACT, t1->applies, t2->applies))
                return reason("methods apply to different base types");
            return ty_mismatched_flags("prototype", (t1->flags ^ t2->flags) & (TY_CONST | TY_NOCHARACTER | TY_STATIC))
                       ? 1
                       : 0;
        }
        long a, b;
        if (k1 == K_ARRAY) {
            // A dimension that cannot be evaluated matches any other, so an open array fits a
            // sized one.
            if (ev_int(t1->dim, &a) && ev_int(t2->dim, &b) && a != b)
                return reason("arrays have different dimensions");
        } else if (k1 == K_BITFIELD) {
            if (!ev_int(t1->dim, &a) || !ev_int(t2->dim, &b) || a != b)
                return reason("bit fields have different widths");
            return 0;
        }
        uint32_t diff = 0;
        // The outermost qualifiers of an assignment are ignored. One level down the target must
        // have at least the source's const and volatile: a pointer to char goes into a pointer to
        // const char, but not the other way round.
        if (qmode == TQ_ASSIGN) {
            qmode = TQ_BELOW;
        } else if (qmode == TQ_BELOW) {
            if (mode != TM_UNDER_VOID) diff |= (t1->flags ^ t2->flags) & SIGN;
            diff |= t2->flags & ~t1->flags & CV;
            if (k1 != K_POINTER && t2->kind != K_REFERENCE) qmode = TQ_EXACT;
        } else {
            diff = (t1->flags ^ t2->flags) & (CV | SIGN);
        }
        if (diff) return ty_mismatched_flags(kw(k1), diff) ? 1 : 0;
        // Chooses the rule for the next level: exact beneath anything that is not like a pointer,
        // and almost free when either side points to void.
        if (mode == TM_ASSIGN) {
            if (!pointer_like(k1))
                mode = TM_EXACT;
            else if ((t1->base && t1->base->kind == K_VOID) || (t2->base && t2->base->kind == K_VOID))
                mode = TM_UNDER_VOID;
        }
        t1 = t1->base;
        t2 = t2->base;
    }
}

}  // namespace

int ty_mismatch(int mode, int qmode, ty *t1, ty *t2) {
    // A pair already being compared further out is taken as compatible, in either order. Without
    // this a struct that holds a pointer to itself would recurse without end; a real difference is
    // still found by the outer comparison.
    for (ty_pair *p = g_p_mismatch; p; p = p->next)
        if ((p->a == t1 && p->b == t2) || (p->a == t2 && p->b == t1)) return 0;
    ty_pair guard = {t1, t2, g_p_mismatch};
    g_p_mismatch = &guard;
    int r = mismatch_walk(mode, qmode, t1, t2);
    g_p_mismatch = guard.next;
    return r;
}

// Merges two declarations of one thing, with t1 as the model and t2 filling its gaps. With one
// type missing the other is returned; a failure gives a diagnostic and mostly the error type.
ty *ty_composite(int mode, ty *t1, ty *t2) {
    if (!t1 || !t2) return t1 ? t1 : t2;
    if (t1 == t2) return t1;
    if (t1->kind != t2->kind) {
        cf_exception(CF_ERROR, "cannot generate composite of dissimilar types");
        return p_ty_error;
    }
    auto incompatible = [] {
        cf_exception(CF_WARNING, "types are not compatible");
        return p_ty_error;
    };
    ty *r = t1;
    auto own = [&] {
        // t1 may be shared through the hash, so it is copied before the first change and no more
        // than once. Size and alignment came with the copy and no longer hold for the changed
        // type, so they are reset.
        if (r == t1) {
            r = ty_dup(t1);
            r->size = 0;
            r->align = 0;
        }
    };
    if (t1->base && t2->base) {
        ty *b = ty_composite(mode, t1->base, t2->base);
        if (b == p_ty_error) return b;
        if (b != t1->base) {
            own();
            r->base = b;
        }
    }
    long a, b;
    switch (t1->kind) {
    case K_FUNCTION: {
        bool h1 = has_params(t1), h2 = has_params(t2);
        if (!h1 || !h2) {
            if (!h1 && h2) {
                // A function that has been defined without parameters cannot take over a list from
                // another declaration.
                if (t1->flags & TY_DEFINED) return incompatible();
                own();
                r->members = t2->members;
            }
            break;
        }
        if ((t1->flags ^ t2->flags) & (TY_PROTOTYPE | TY_STATIC | TY_NOCHARACTER)) return incompatible();
        // The parameters of a definition are kept as they are.
        if (t1->flags & TY_DEFINED) break;
        const uint32_t P = ID_ORDINARY | ID_PARAM;
        id *i = t1->members->first, *j = t2->members->first;
        for (;;) {
            while (i && (i->flags & P) != P) i = i->next;
            while (j && (j->flags & P) != P) j = j->next;
            // Parameters are paired by position, skipping other identifiers in both contexts;
            // surplus ones in the longer list are not examined.
            if (!i || !j) break;
            ty *c = ty_composite(mode, i->type, j->type);
            if (c == p_ty_error) return t1;
            // The merged type goes into t1's own parameter, so this change is visible wherever
            // that context is used, even though no copy of the function type is made.
            i->type = c;
            if (mode == TM_ASSIGN && !i->init) i->init = j->init;
            i = i->next;
            j = j->next;
        }
        break;
    }
    case K_ARRAY:
        // For example "a[]" merged with "a[5]" gives a copy of the first with dimension 5. Two
        // known dimensions that differ are refused.
        if (!t1->dim && t2->dim) {
            own();
            r->dim = t2->dim;
        } else if (ev_int(t1->dim, &a) && ev_int(t2->dim, &b) && a != b) {
            return incompatible();
        }
        break;
    default:
        if (ty_mismatch(mode, TQ_EXACT, t1, t2)) return incompatible();
    }
    return ty_hash(r);
}

// ---- declaration text ----------------------------------------------------------------

namespace {

// One declarator level around the name; the levels of one type are linked
// from the innermost outwards through the frames that walk the type.
struct ty_level {
    ty *t;
    ty_level *outer;
};

void put(int ch, const char *text) { lx_output(ch, -1, text); }

void write_base(int ch, ty *t, uint32_t flags) {
    if (!t) return;
    int k = t->kind;
    // The const of category, phase and port types is left out of the text.
    if ((t->flags & TY_CONST) && k != K_CATEGORY && k != K_PHASE && k != K_PORT) put(ch, "const ");
    if (t->flags & TY_VOLATILE) put(ch, "volatile ");
    if (t->flags & TY_UNSIGNED)
        put(ch, "unsigned ");
    else if (t->flags & TY_SIGNED)
        put(ch, "signed ");
    if (t->tag && (flags & 0x200)) {
        tg_output(ch, t, flags);
        put(ch, " ");
        return;
    }
    put(ch, kw(k));
    put(ch, " ");
    if (t->tag) {
        put(ch, t->tag->name);
        put(ch, " ");
    }
}

void write_level(int ch, ty *t) {
    switch (t->kind) {
    case K_POINTER:
    case K_REFERENCE:
    case K_STRING:
        put(ch, kw(t->kind));
        if (t->kind == K_STRING) put(ch, " ");
        if (t->flags & TY_CONST) put(ch, "const ");
        if (t->flags & TY_VOLATILE) put(ch, "volatile ");
        break;
    case K_ARRAY:
        put(ch, "[\v");
        ex_output(ch, t->dim);
        put(ch, "\b]");
        break;
    case K_BITFIELD:
        put(ch, ":");
        ex_output(ch, t->dim);
        break;
    case K_FUNCTION: {
        put(ch, "(\v");
        bool wrote = false;
        if (t->members && t->members->first && (t->members->first->flags & ID_PARAM))
            for (id *p = t->members->first; p; p = p->next) {
                if (!(p->flags & ID_PARAM)) continue;
                if (wrote) put(ch, ",");
                id_output(ch, p, 0x8800);
                wrote = true;
            }
        if (!(t->flags & TY_PROTOTYPE) && wrote) put(ch, ",...");
        put(ch, "\b)");
        if (t->flags & TY_CONST) put(ch, " const");
        if (t->flags & TY_NOCHARACTER) put(ch, " nocharacter");
        if (t->flags & TY_STATIC) put(ch, " static");
        break;
    }
    }
}

// the levels from l outwards around the name: a prefix level in front of
// those inside it (in parentheses when it applies to a suffix or a
// reference), a suffix level after them
void write_levels(int ch, const char *name, ty_level *l) {
    if (!l) {
        if (name) put(ch, name);
        return;
    }
    ty *t = l->t;
    int k = t->kind;
    if (k == K_POINTER || k == K_REFERENCE || k == K_STRING) {
        int b = t->base ? t->base->kind : 0;
        // A suffix binds tighter than a prefix, so a pointer to an array needs the form (*p)[3];
        // without parentheses it would read as an array of pointers.
        bool paren = b == K_FUNCTION || b == K_ARRAY || b == K_BITFIELD || b == K_REFERENCE;
        if (paren) put(ch, "(");
        write_level(ch, t);
        write_levels(ch, name, l->outer);
        if (paren) put(ch, ")");
    } else {
        write_levels(ch, name, l->outer);
        write_level(ch, t);
    }
}

// Descends from the outermost declarator to the base type, which has to be printed first, and
// links the levels on the way so that they can be written in reverse. For an array of pointers the
// array is met first, yet the pointer is the head of the list when the base is reached.
void write_decl(int ch, const char *name, ty *t, ty_level *outer, uint32_t flags) {
    if (t && is_declarator(t->kind)) {
        // The level lives in this frame, which is still active when write_levels follows the links
        // from the deeper call.
        ty_level l = {t, outer};
        write_decl(ch, name, t->base, &l, flags);
        return;
    }
    write_base(ch, t, flags);
    write_levels(ch, name, outer);
}

}  // namespace

int ty_output(int channel, const char *name, ty *t, uint32_t flags) {
    // On any other channel the type is not written; empty text is passed on and that call's result
    // returned.
    if (channel != LX_PRINT) return lx_output(channel, -1, "");
    write_decl(channel, name, t, nullptr, flags);
    return 0;
}
