// Evaluation of expression trees, by the group of a node's type.  Integral
// values are computed in the width of their type with two's-complement
// wrap, so that no value ever overflows in the evaluator itself; floating
// values outside an integral type's range saturate at its bounds.
//
// Nodes that read or write memory, call functions or take addresses are
// not evaluable here: they fail, and so does every constant built on them;
// an assignment goes to ev_store.
#include "vez_ev.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "exception.h"
#include "records.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_ty.h"

namespace {

// the form in which an evaluator takes an operand's value
enum form { F_SI, F_UI, F_D, F_P, F_REC, F_V };

// A missing node or type counts as an error, so code past this test may read the type and its
// group without checking.
bool is_error(const ex *e) { return !e || !e->type || e->type->kind == K_ERROR_MARK; }

// the integral type a bit field's values have
const ty *int_type(const ty *t) { return t && t->kind == K_BITFIELD && t->base ? t->base : t; }

// A bit field takes its signedness from its base type; a null type counts as signed.
bool is_unsigned(const ty *t) {
    t = int_type(t);
    return t && (t->flags & TY_UNSIGNED);
}

int group(const ex *e) { return e->type->group; }

long to_signed(double d, int width) {
    if (std::isnan(d)) return 0;
    // The limits are powers of two, which a double holds exactly, unlike LONG_MAX. Testing them
    // first keeps the cast in range, where it is defined: 3e9 at width 32 gives 2147483647.
    double lim = width == 64 ? 9223372036854775808.0 : 2147483648.0;
    if (d >= lim) return width == 64 ? LONG_MAX : INT32_MAX;
    if (d <= -lim) return width == 64 ? LONG_MIN : INT32_MIN;
    return (long)d;
}

// negative values wrap as their signed conversion does
unsigned long to_unsigned(double d, int width) {
    if (std::isnan(d)) return 0;
    // At width 32, -1.0 becomes 4294967295, while -5e9 first saturates at INT32_MIN and so becomes
    // 2147483648.
    if (d < 0) return width == 64 ? (unsigned long)to_signed(d, 64) : (uint32_t)to_signed(d, 32);
    double lim = width == 64 ? 18446744073709551616.0 : 4294967296.0;
    if (d >= lim) return width == 64 ? ULONG_MAX : UINT32_MAX;
    return (unsigned long)d;
}

// a double held in the precision of the node's type
double fit(double d, const ty *t) {
    if (!t || t->kind != K_FLOAT || !std::isfinite(d)) return d;
    if (std::fabs(d) > FLT_MAX) {
        // beyond the largest float by half its last place: infinity
        double edge = (double)FLT_MAX + std::ldexp(1.0, 103);
        // A double between FLT_MAX and the edge rounds back to FLT_MAX; the edge itself, a tie,
        // goes to infinity. Choosing by hand avoids a cast outside float's range.
        double m = std::fabs(d) >= edge ? HUGE_VAL : (double)FLT_MAX;
        return d < 0 ? -m : m;
    }
    return (double)(float)d;
}

// the value of e converted to the integral type t
bool to_int(ex *e, const ty *t, long *out) {
    if (is_error(e)) return false;
    // A floating value is converted directly to t. Going through ev_l would cap 1e19 at LONG_MAX
    // even when t is an unsigned 64-bit type.
    if (group(e) == GP_ARITH) {
        double d;
        if (!ev_d(e, &d)) return false;
        int w = ev_width(t);
        *out = ev_narrow(is_unsigned(t) ? (long)to_unsigned(d, w) : to_signed(d, w), t);
        return true;
    }
    long v;
    if (!ev_l(e, &v)) return false;
    *out = ev_narrow(v, t);
    return true;
}

// the node's value taken from another node in the evaluator's form
ex *take(ex *node, ex *from, form f) {
    // Only the value moves; the node keeps its operator, type and flags, and marking it as cached
    // is left to ev_fold.
    switch (f) {
    case F_SI:
    case F_UI: {
        long v;
        if (!to_int(from, node->type, &v)) return nullptr;
        node->value.l = v;
        return node;
    }
    case F_D: {
        double d;
        if (!ev_d(from, &d)) return nullptr;
        node->value.d = fit(d, node->type);
        return node;
    }
    case F_P: {
        void *p;
        if (!ev_p(from, &p)) return nullptr;
        node->value.p = p;
        return node;
    }
    case F_REC:
        // The value is copied whole, without conversion.
        if (!ev_fold(from)) return nullptr;
        node->value = from->value;
        return node;
    case F_V:
        // The operand is still evaluated, so its stores happen and its failure counts, but its
        // value is dropped.
        if (!ev_fold(from)) return nullptr;
        node->value.l = 0;
        return node;
    }
    return nullptr;
}

// an alias takes its expression's value, a folded constant its
// initializer's; anything else is read from memory
ex *identifier(ex *e, form f) {
    id *i = e->aux.ident;
    ex *o = e->opnd[0];
    if (o && ((i && (i->flags & ID_ALIAS)) || !(o->flags & EX_LVALUE))) return take(e, o, f);
    return nullptr;
}

ex *comma(ex *e, form f) {
    ex *l = e->opnd[0], *r = e->opnd[1];
    if (l && r) {
        // The left side runs first and its value is ignored, yet its failure fails the whole
        // expression.
        if (!ev_fold(l)) return nullptr;
        return take(e, r, f);
    }
    if (l || r) return take(e, l ? l : r, f);
    return e;
}

ex *conditional(ex *e, form f) {
    int c;
    // Only the chosen branch is evaluated, so 1 ? 2 : 1 / 0 reports no division error.
    if (!ev_r(e->opnd[0], &c)) return nullptr;
    return take(e, c ? e->opnd[1] : e->opnd[2], f);
}

// the steps every evaluator shares; null when the operator is not one of them
ex *common(ex *e, form f, bool *handled) {
    *handled = true;
    // A null result may also mean that a shared operator failed, so callers must test handled and,
    // when it is set, return the result as it is.
    switch (e->op) {
    case K_IDENTIFIER:
        return identifier(e, f);
    case ',':
        return comma(e, f);
    case '?':
        return conditional(e, f);
    case K_ALIAS:
        return e;
    case K_CONSTANT:
        return (e->flags & EX_CACHED) ? e : nullptr;
    case '=':
        return ev_store(e);
    case '{':
        // an initialization stores its value; a brace list has one only when cached
        return e->opnd[1] ? ev_store(e) : nullptr;
    default:
        *handled = false;
        return nullptr;
    }
}

// the size of what a pointer-like type points to, in bytes; 0 when unknown
long pointee_size(const ty *t) {
    // Pointer arithmetic divides or scales by this size, so its callers reject 0.
    if (!t) return 0;
    switch (t->kind) {
    case K_CATEGORY:
    case K_PORT:
        return (long)sizeof(ci);
    case K_POINTER:
    case K_REFERENCE:
    case K_STRING:
    case K_ARRAY:
        return t->base ? ty_size(0, t->base) : 0;
    default:
        return 0;
    }
}

ex *compare(ex *e) {
    // Operands are compared in this common type, which is separate from the type of the node's own
    // result.
    ty *c = e->aux.type;
    ex *a = e->opnd[0], *b = e->opnd[1];
    int op = e->op, r;
    // Turns a three-way result (negative, zero, positive) into the answer for the operator.
    auto order = [op](int s) {
        switch (op) {
        case '<': return s < 0;
        case '>': return s > 0;
        case K_LE: return s <= 0;
        case K_GE: return s >= 0;
        case K_EQ: return s == 0;
        default: return s != 0;
        }
    };
    if (!c) return nullptr;
    switch (c->group) {
    case GP_SCALAR: {
        // Strings compare by their text, with null before any other string; other pointers compare
        // by address. Equal pointers are settled first, so strcmp never receives a null.
        void *pa, *pb;
        if (!ev_p(a, &pa) || !ev_p(b, &pb)) return nullptr;
        int s;
        if (pa == pb)
            s = 0;
        else if (c->kind == K_STRING)
            s = !pa ? -1 : !pb ? 1 : strcmp((const char *)pa, (const char *)pb);
        else
            s = (uintptr_t)pa < (uintptr_t)pb ? -1 : 1;
        r = order(s);
        break;
    }
    case GP_ARITH: {
        double x, y;
        if (!ev_d(a, &x) || !ev_d(b, &y)) return nullptr;
        // Doubles do not go through order, because a NaN is neither less, equal nor greater: with
        // one, != gives 1 and the other operators 0.
        switch (op) {
        case '<': r = x < y; break;
        case '>': r = x > y; break;
        case K_LE: r = x <= y; break;
        case K_GE: r = x >= y; break;
        case K_EQ: r = x == y; break;
        default: r = x != y; break;
        }
        break;
    }
    case GP_INTEGRAL: {
        long x, y;
        // Both sides are first brought to the common type: against an unsigned int, -1 becomes
        // 4294967295, so -1 < 1 is false.
        if (!to_int(a, c, &x) || !to_int(b, c, &y)) return nullptr;
        if (is_unsigned(c))
            r = order((unsigned long)x < (unsigned long)y ? -1 : x != y);
        else
            r = order(x < y ? -1 : x != y);
        break;
    }
    default:
        return nullptr;
    }
    e->value.l = r;
    return e;
}

// a pointer difference counts elements
ex *pointer_difference(ex *e) {
    void *pa, *pb;
    if (!ev_p(e->opnd[0], &pa) || !ev_p(e->opnd[1], &pb)) return nullptr;
    long size = pointee_size(e->opnd[0]->type);
    if (size <= 0) return nullptr;
    // Subtracting as unsigned avoids signed overflow. Addresses 16 bytes apart with 4-byte
    // elements give 16 / 4 = 4.
    long bytes = (long)((uintptr_t)pa - (uintptr_t)pb);
    e->value.l = ev_narrow(bytes / size, e->type);
    return e;
}

// A division without a value is an error; a constant one stays without a
// value, so that it is reported once however often it is evaluated.
ex *division_error(ex *e, const char *text) {
    cf_exception(CF_ERROR, text);
    // With this operator the node matches no case in integral, so later evaluations fail without
    // another message.
    if (e->flags & EX_CONSTANT) e->op = K_ERROR_MARK;
    return nullptr;
}

ex *integral(ex *e, bool uns) {
    const ty *t = e->type;
    form f = uns ? F_UI : F_SI;
    bool handled;
    ex *r = common(e, f, &handled);
    if (handled) return r;
    int w = ev_width(t);
    // Arithmetic is done on unsigned longs, where wrap is defined, and then cut to the node's
    // type: for an int, 2147483647 + 1 gives 2147483648, which narrows to -2147483648.
    auto result = [&](unsigned long v) {
        e->value.l = ev_narrow((long)v, t);
        return e;
    };
    auto operand = [&](ex *o, long *v) { return to_int(o, t, v); };
    switch (e->op) {
    case K_CAST:
    case ')': {
        long v;
        if (!to_int(e->opnd[0], t, &v)) return nullptr;
        e->value.l = v;
        return e;
    }
    case K_SIZEOF: {
        long s = ty_size(0, e->aux.type);
        return s > 0 ? result((unsigned long)s) : nullptr;
    }
    case '!':
    case K_ANDAND:
    case K_OROR: {
        if (uns) return nullptr;
        int a, b = 0;
        if (!ev_r(e->opnd[0], &a)) return nullptr;
        if (e->op == '!') return result(!a);
        // The right operand is evaluated only when the left has not decided the result; otherwise
        // the left value, already 0 or 1, is the answer.
        if (e->op == K_ANDAND ? a : !a) {
            if (!ev_r(e->opnd[1], &b)) return nullptr;
        } else {
            b = a;
        }
        return result(b != 0);
    }
    case '<':
    case '>':
    case K_LE:
    case K_GE:
    case K_EQ:
    case K_NE:
        return uns ? nullptr : compare(e);
    case '~':
    case K_UPLUS:
    case K_NEGATE: {
        long a;
        if (!operand(e->opnd[0], &a)) return nullptr;
        unsigned long u = (unsigned long)a;
        // Subtracting from an unsigned zero lets the most negative value wrap to itself instead of
        // overflowing.
        return result(e->op == '~' ? ~u : e->op == K_NEGATE ? 0 - u : u);
    }
    case '-':
        if (uns && ex_group(e->opnd[0]) == GP_SCALAR && ex_group(e->opnd[1]) == GP_SCALAR)
            return pointer_difference(e);
        [[fallthrough]];
    case '+':
    case '*':
    case '&':
    case '^':
    case '|':
    case '/':
    case '%':
    case K_LSHIFT:
    case K_RSHIFT: {
        long a, b;
        if (!operand(e->opnd[0], &a) || !operand(e->opnd[1], &b)) return nullptr;
        unsigned long x = (unsigned long)a, y = (unsigned long)b;
        switch (e->op) {
        case '+': return result(x + y);
        case '-': return result(x - y);
        case '*': return result(x * y);
        case '&': return result(x & y);
        case '^': return result(x ^ y);
        case '|': return result(x | y);
        // The count is reduced modulo the width: at width 32, 1 << 33 shifts by 33 & 31 = 1 and
        // gives 2.
        case K_LSHIFT: return result(x << (y & (unsigned long)(w - 1)));
        case K_RSHIFT: {
            unsigned c = (unsigned)(y & (unsigned long)(w - 1));
            // A signed operand is held sign-extended, so its right shift keeps the sign: -8 >> 1
            // is -4.
            return result(uns ? x >> c : (unsigned long)(a >> c));
        }
        default: break;
        }
        // Only / and % get this far; the other operators have returned.
        if (b == 0) return division_error(e, "division by zero");
        if (uns) return result(e->op == '/' ? x / y : x % y);
        // This quotient does not fit the width: INT32_MIN / -1 would be 2147483648. The remainder
        // is given directly as 0, since computing LONG_MIN % -1 is itself undefined.
        if (b == -1 && a == (w == 64 ? LONG_MIN : (long)INT32_MIN)) {
            if (e->op == '%') return result(0);
            return division_error(e, "integer overflow in division");
        }
        return result((unsigned long)(e->op == '/' ? a / b : a % b));
    }
    default:
        // reads, stores, addresses and calls
        return nullptr;
    }
}

}  // namespace

int ev_width(const ty *t) {
    t = int_type(t);
    if (!t) return 64;
    // A short or a char is computed at 32 bits, like an int.
    switch (t->kind) {
    case K_INT:
    case K_ENUM:
    case K_SHORT:
    case K_CHAR:
        return 32;
    default:
        return 64;
    }
}

long ev_narrow(long v, const ty *t) {
    if (ev_width(t) == 64) return v;
    // A 32-bit value is kept extended to 64 bits by its signedness: the bits 0xFFFFFFFF are held
    // as -1 or as 4294967295. Comparisons and conversions that read the whole long depend on this.
    return is_unsigned(t) ? (long)(uint32_t)v : (long)(int32_t)(uint32_t)v;
}

ex *ev_fold(ex *e) {
    if (is_error(e)) return nullptr;
    // A cached node is not evaluated again, so changing its operands afterwards has no effect on
    // its value.
    if (e->flags & EX_CACHED) return e;
    ex *r;
    switch (group(e)) {
    case GP_VOID: r = ev_v_fold(e); break;
    case GP_OBJECT:
    case GP_RECORD: r = ev_rec_fold(e); break;
    case GP_SCALAR: r = ev_p_fold(e); break;
    case GP_ARITH: r = ev_d_fold(e); break;
    default: r = is_unsigned(e->type) ? ev_ui_fold(e) : ev_si_fold(e); break;
    }
    // Only a constant that succeeded is cached; other nodes are evaluated afresh on each call, and
    // a failed one can be tried again.
    if (r && (e->flags & EX_CONSTANT)) e->flags |= EX_CACHED;
    return r;
}

ex *ev_si_fold(ex *e) { return integral(e, false); }

ex *ev_ui_fold(ex *e) { return integral(e, true); }

ex *ev_d_fold(ex *e) {
    bool handled;
    ex *r = common(e, F_D, &handled);
    if (handled) return r;
    const ty *t = e->type;
    switch (e->op) {
    case K_CAST:
    case ')':
        return take(e, e->opnd[0], F_D);
    case K_UPLUS:
    case K_NEGATE: {
        double a;
        if (!ev_d(e->opnd[0], &a)) return nullptr;
        e->value.d = fit(e->op == K_NEGATE ? -a : a, t);
        return e;
    }
    case '+':
    case '-':
    case '*':
    case '/': {
        double a, b;
        if (!ev_d(e->opnd[0], &a) || !ev_d(e->opnd[1], &b)) return nullptr;
        // Dividing by zero is no error here: it gives an infinity or a NaN, unlike the integral
        // case.
        double v = e->op == '+' ? a + b : e->op == '-' ? a - b : e->op == '*' ? a * b : a / b;
        e->value.d = fit(v, t);
        return e;
    }
    default:
        return nullptr;
    }
}

ex *ev_p_fold(ex *e) {
    bool handled;
    // This must come before common, which rejects a constant that is not yet cached. Once decoded,
    // the literal is returned by common instead.
    if (e->op == K_CONSTANT && !(e->flags & EX_CACHED)) {
        // a string literal's value is its decoded text, kept once
        const char *text = e->aux.text;
        if (!text || text[0] != '"') return nullptr;
        const char *s = ex_string(e, p_ss_lt, p_ht_lt);
        if (!s) return nullptr;
        e->value.p = (void *)s;
        e->flags |= EX_CONSTANT | EX_CACHED;
        return e;
    }
    ex *r = common(e, F_P, &handled);
    if (handled) return r;
    switch (e->op) {
    case ')':
        return take(e, e->opnd[0], F_P);
    case K_CAST: {
        ex *o = e->opnd[0];
        if (is_error(o)) return nullptr;
        if (group(o) == GP_SCALAR) return take(e, o, F_P);
        // An integer becomes a pointer with its bits unchanged; a floating operand is refused.
        unsigned long u;
        if (group(o) != GP_INTEGRAL || !ev_u(o, &u)) return nullptr;
        e->value.l = (long)u;
        return e;
    }
    case K_INDIRECT:
        // the element of a pointer to an array is the array at that address
        if (e->type->kind == K_ARRAY) return take(e, e->opnd[0], F_P);
        return nullptr;
    case '+':
    case '-': {
        ex *p = e->opnd[0], *n = e->opnd[1];
        if (is_error(p) || is_error(n)) return nullptr;
        // An integer may stand on the left of + only. For n - p the operands stay in place and the
        // group test below fails.
        if (e->op == '+' && group(p) == GP_INTEGRAL) {
            p = e->opnd[1];
            n = e->opnd[0];
        }
        if (group(p) != GP_SCALAR || group(n) != GP_INTEGRAL) return nullptr;
        long size = pointee_size(p->type), k;
        void *base;
        if (size <= 0 || !ev_p(p, &base) || !ev_l(n, &k)) return nullptr;
        // A negative count works through wrap: -2 elements of 4 bytes give a step of 2^64 - 8, and
        // adding it moves the address back by 8.
        unsigned long step = (unsigned long)k * (unsigned long)size;
        uintptr_t a = (uintptr_t)base;
        e->value.p = (void *)(e->op == '+' ? a + step : a - step);
        return e;
    }
    default:
        return nullptr;
    }
}

ex *ev_rec_fold(ex *e) {
    // common is not used here, so an identifier or a constant of record type fails.
    switch (e->op) {
    case '=':
        return ev_store(e);
    case '{':
        return e->opnd[1] ? ev_store(e) : nullptr;
    case ',':
        return comma(e, F_REC);
    case '?':
        return conditional(e, F_REC);
    case ')':
        return take(e, e->opnd[0], F_REC);
    case K_ALIAS:
        e->value.l = 0;
        return e;
    default:
        return nullptr;
    }
}

ex *ev_v_fold(ex *e) {
    switch (e->op) {
    case K_CAST:
    case ')':
        return take(e, e->opnd[0], F_V);
    case ',':
        // Both sides are evaluated only for their effects, in order, and either may be absent.
        if (e->opnd[0] && !ev_fold(e->opnd[0])) return nullptr;
        if (e->opnd[1] && !ev_fold(e->opnd[1])) return nullptr;
        e->value.l = 0;
        return e;
    case '?': {
        int c;
        if (!ev_r(e->opnd[0], &c)) return nullptr;
        return take(e, c ? e->opnd[1] : e->opnd[2], F_V);
    }
    case K_ALIAS:
        e->value.l = 0;
        return e;
    default:
        return nullptr;
    }
}

// ---- fetch helpers ---------------------------------------------------------------

namespace {

// the node evaluated when its group is one of those in mask (bits 1 << group)
ex *fetch(ex *e, unsigned mask) {
    // An operand of the wrong group is refused before it is evaluated, so none of its stores take
    // place.
    if (is_error(e) || !(mask & (1u << group(e)))) return nullptr;
    return ev_fold(e);
}

const unsigned M_SCALAR = 1u << GP_SCALAR, M_ARITH = 1u << GP_ARITH, M_INTEGRAL = 1u << GP_INTEGRAL;

}  // namespace

ex *ev_int(ex *e, long *v) {
    if (!fetch(e, M_INTEGRAL)) return nullptr;
    *v = e->value.l;
    return e;
}

ex *ev_l(ex *e, long *v) {
    // Pointers are accepted too and yield their bits; a floating value saturates at the range of a
    // long.
    if (!fetch(e, M_SCALAR | M_INTEGRAL | M_ARITH)) return nullptr;
    *v = group(e) == GP_ARITH ? to_signed(e->value.d, 64) : e->value.l;
    return e;
}

ex *ev_u(ex *e, unsigned long *v) {
    if (!fetch(e, M_SCALAR | M_INTEGRAL | M_ARITH)) return nullptr;
    *v = group(e) == GP_ARITH ? to_unsigned(e->value.d, 64) : (unsigned long)e->value.l;
    return e;
}

ex *ev_p(ex *e, void **v) {
    // A floating operand is refused, while an integral one has its bits read as an address.
    if (!fetch(e, M_SCALAR | M_INTEGRAL)) return nullptr;
    *v = e->value.p;
    return e;
}

ex *ev_r(ex *e, int *v) {
    // A NaN counts as true, because it differs from 0.0.
    if (!fetch(e, M_SCALAR | M_INTEGRAL | M_ARITH)) return nullptr;
    *v = group(e) == GP_ARITH ? e->value.d != 0.0 : e->value.l != 0;
    return e;
}

ex *ev_d(ex *e, double *v) {
    // Pointers have no floating value and fail. An unsigned operand is reread as unsigned long
    // before conversion, so 2^64 - 1 becomes about 1.8e19 and not -1.
    if (!fetch(e, M_INTEGRAL | M_ARITH)) return nullptr;
    if (group(e) == GP_ARITH)
        *v = e->value.d;
    else
        *v = is_unsigned(e->type) ? (double)(unsigned long)e->value.l : (double)e->value.l;
    return e;
}
