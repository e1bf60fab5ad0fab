// Expression records and the builders of operator nodes: each checks the
// types of its operands as it builds, gives the node its type, flags and
// operator, and reports what it cannot accept.  A refused operand makes the
// error node, and an operand that is already the error node is passed on
// without a second message.
#include <cstring>

#include "config.h"
#include "exception.h"
#include "stack.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_ty.h"

namespace {

// A node without a type counts as an error too, so code that gets past this test can read e->type
// without a null check of its own.
bool is_error(const ex *e) { return !e || !e->type || e->type->kind == K_ERROR_MARK; }


// A missing type falls into the void group, so callers can compare groups without first testing
// the type for null.
int grp(const ty *t) { return t ? (int)t->group : (int)GP_VOID; }

int kind(const ex *e) { return e && e->type ? e->type->kind : 0; }

// Reports and returns the shared p_ex_error, so a builder can end with "return refuse(...)". Since
// that node is shared, it must not be written to; ex_promote works on a copy for this reason.
ex *refuse(const char *fmt, int op = 0) {
    cf_exceptionf(CF_ERROR, fmt, sc_text(op));
    return p_ex_error;
}

ex *node(int op, ex *a, ex *b = nullptr) { return ex_create(p_ss_curr, op, a, b); }

// Of the flags in EX_SHARED, a result keeps those that both operands carry; one operand without a
// flag is enough to lose it.
uint32_t common(const ex *a, const ex *b) { return a->flags & b->flags & EX_SHARED; }

// a conversion the builder inserts: the unparser writes only its operand
ex *plain_cast(ty *t, ex *e) {
    // ex_cast hands e itself back when the type already matches. The test against e keeps a cast
    // that the user wrote from being marked as an inserted one.
    ex *c = ex_cast(t, e);
    if (c != e && c->op == K_CAST) c->flags |= EX_PLAIN;
    return c;
}

// A pointer whose target type is the error type. ex_promote lets it pass, so the operator adds no
// promotion message of its own.
bool points_to_error(const ty *t) {
    return t && t->kind == K_POINTER && t->base && t->base->kind == K_ERROR_MARK;
}

// operators that ex_binary refuses for a pointer operand itself
bool pointer_refused(int op) {
    // Take p & 1 with a pointer p that no conversion fits: ex_promote settles on p's type, and
    // ex_binary then reports that the operands must be integral, instead of a message asking for a
    // cast.
    switch (op) {
    case '*':
    case '/':
    case '%':
    case '&':
    case '^':
    case '|':
    case K_LSHIFT:
    case K_RSHIFT:
        return true;
    default:
        return false;
    }
}

bool is_char_array(const ty *t) { return t && t->kind == K_ARRAY && t->base && t->base->kind == K_CHAR; }

// the report of a refused assignment conversion
ex *refuse_conversion() {
    // cf_text may hold a more exact reason, which is reported first. Callers must empty it before
    // the comparison that can fail, or a stale reason would be printed.
    if (cf_text[0]) cf_exception(CF_ERROR, cf_text);
    cf_exception(CF_ERROR, "explicit cast required for assignment");
    return p_ex_error;
}

// the warning for a value stored in a string that is not a literal
void check_string_value(ex *e) {
    // Bit 0x100 of sw_nowarnings turns this warning off.
    if (sw_nowarnings & 0x100) return;
    // Walks down through casts and parentheses. A string type or a constant on the way ends the
    // search quietly, so a string cast to a char pointer passes; any other operator, such as a
    // plain char pointer variable, gets the warning.
    while (e && e->type && e->type->kind != K_STRING) {
        if (e->op == K_CONSTANT) return;
        if (e->op != K_CAST && e->op != ')') {
            cf_exception(CF_WARNING, "non-literal string values are not memory managed");
            return;
        }
        e = e->opnd[0];
    }
}

// a type with the kind pointer in place of reference
ty *as_pointer(ty *ref) {
    // The reference type is copied before it is changed, since other nodes may use it. The size
    // and alignment copied with it are cleared, and callers must use the type that ty_hash
    // returns, not the copy.
    ty *p = ty_dup(ref);
    p->kind = K_POINTER;
    p->size = p->align = 0;
    return ty_hash(p);
}

// Declared ahead because this function and ex_unary call each other.
ex *address_of_list(ex *n, ex *list);

}  // namespace

namespace {

// room for a node, aligned even after texts of odd lengths went on the store
ex *node_room(ss_stack *store) {
    // Negating the address and masking it gives the distance to the next boundary: with an
    // alignment of 8, a top ending in 5 needs 3 bytes, and an aligned top needs 0 and pushes
    // nothing.
    if (size_t pad = -(uintptr_t)store->current->top & (alignof(ex) - 1)) ss_push(store, (long)pad);
    return (ex *)ss_push(store, sizeof(ex));
}

}  // namespace

// The node starts with cleared fields and the error type, so it counts as an error until its
// builder sets a type.
ex *ex_create(ss_stack *store, int op, ex *a, ex *b) {
    ex *n = node_room(store);
    *n = ex{};
    n->op = (int16_t)op;
    n->opnd[0] = a;
    n->opnd[1] = b;
    n->type = p_ty_error;
    return n;
}

// A shallow copy: the operands are shared with the original, and the flags and value word come
// along, so a caller that changes the meaning must reset them.
ex *ex_dup(ss_stack *store, ex *e) {
    ex *n = node_room(store);
    *n = *e;
    return n;
}

// The list takes type and flags from its right part, or from the left when there is no right part.
// EX_CACHED is dropped because it speaks of the value word of the operand, not of this new node.
ex *ex_expr(ex *a, ex *b) {
    ex *n = node(',', a, b);
    ex *from = b ? b : a;
    if (from) {
        n->type = from->type;
        n->flags = from->flags & ~(EX_CACHED | EX_UNCOPIED);
    }
    return n;
}

// Parentheses are not doubled, and an error node passes through unwrapped so that callers still
// recognise it.
ex *ex_paren(ex *e) {
    if (!e || e->op == ')' || is_error(e)) return e;
    ex *n = node(')', e);
    n->type = e->type;
    n->flags = e->flags & ~(EX_CACHED | EX_UNCOPIED);
    return n;
}

// An array becomes a pointer to its element and a function a pointer to itself: char[4] turns into
// a char pointer. Other types come back unchanged.
ex *ex_upromote(ex *e) {
    if (!e || !e->type) return e;
    ty *t;
    if (e->type->kind == K_ARRAY && e->type->base)
        t = ty_point(e->type->base);
    else if (e->type->kind == K_FUNCTION)
        t = ty_point(e->type);
    else
        return e;
    ex *c = node(K_CAST, e);
    c->type = t;
    // The flags are built afresh, so the result is no longer an lvalue. An object at a fixed
    // address has a constant address, hence the change from one flag to the other.
    c->flags = EX_PLAIN | ((e->flags & EX_FIXED_ADDR) ? EX_CONSTANT : 0);
    return c;
}

// Finds the common type of two operands and converts them to it where needed. The result starts as
// a copy of the error node, so the caller must set operator and flags itself, and reads the
// promoted operands from opnd[0] and opnd[1].
ex *ex_promote(int op, ex *a, ex *b) {
    ex *n = ex_dup(p_ss_curr, p_ex_error);
    a = n->opnd[0] = ex_upromote(a);
    b = n->opnd[1] = ex_upromote(b);
    // An operand already in error returns here with the error type still set and no new message.
    if (is_error(a) || is_error(b)) return n;
    ty *ta = a->type, *tb = b->type, *r = nullptr;
    int ga = ta->group, gb = tb->group;
    bool additive = op == '+' || op == '-';
    cf_text[0] = 0;
    if (ta == tb) {
        r = ta;
    } else if (ga == GP_INTEGRAL && gb == GP_INTEGRAL) {
        // The lower kind number wins, so the numbering of the kinds acts as their rank. For equal
        // kinds the unsigned type wins from either side: a signed left operand yields to the right
        // one.
        r = ta->kind < tb->kind ? ta : tb->kind < ta->kind ? tb : (ta->flags & TY_UNSIGNED) ? ta : tb;
    } else if (ga >= GP_ARITH && gb >= GP_ARITH) {
        r = ta->kind < tb->kind ? ta : tb;
    } else if (ga != GP_SCALAR) {
        // An integral meets a pointer only in an addition or subtraction, or as a null constant.
        // This also lets 1 - p through with the pointer's type; ex_binary refuses it afterwards.
        if (ga == GP_INTEGRAL && gb == GP_SCALAR && (additive || ex_null(a))) r = tb;
    } else if (gb == GP_INTEGRAL && (additive || ex_null(b))) {
        // The mirrored case, which covers p + 1 and also c ? p : 0, where the null constant takes
        // the pointer's type without a cast.
        r = ta;
    } else if (!ty_mismatch(TM_EXACT, TQ_EXACT, ta, tb)) {
        r = ta;
    } else if (!ty_mismatch(TM_ASSIGN, TQ_ASSIGN, ta, tb)) {
        // When one side is a string, the string type wins and no cast is inserted, whichever
        // direction the conversion would go.
        if (tb->kind == K_STRING && ta->kind != K_STRING) {
            r = tb;
        } else {
            r = ta;
            n->opnd[1] = plain_cast(ta, b);
        }
    } else if (!ty_mismatch(TM_ASSIGN, TQ_ASSIGN, tb, ta)) {
        if (ta->kind == K_STRING && tb->kind != K_STRING) {
            r = ta;
        } else {
            r = tb;
            n->opnd[0] = plain_cast(tb, a);
        }
    } else if (points_to_error(ta) || points_to_error(tb) || pointer_refused(op)) {
        // the operator's own check reports a pointer operand
        r = ta;
    }
    // A type was found but an inserted cast may have failed. ex_cast has reported that already, so
    // the promotion message is kept for the case where no type was found.
    if (!r || is_error(n->opnd[0]) || is_error(n->opnd[1])) {
        if (!r) {
            if (cf_text[0]) cf_exception(CF_ERROR, cf_text);
            cf_exceptionf(CF_ERROR, "type promotion for operator %s requires an explicit cast", sc_text(op));
        }
        n->type = p_ty_error;
        return n;
    }
    n->type = r;
    return n;
}

ex *ex_binary(int op, ex *a, ex *b) {
    ex *n = ex_promote(op, a, b);
    if (is_error(n)) return n;
    n->op = (int16_t)op;
    a = n->opnd[0];
    b = n->opnd[1];
    n->flags = common(a, b);
    // The group of the common type, gr, is what most checks below use; the single groups matter
    // where pointers are allowed, in addition and subtraction.
    int ga = grp(a->type), gb = grp(b->type), gr = grp(n->type);
    switch (op) {
    case '-':
        // an integral minus a pointer has no value
        if (ga == GP_SCALAR && gb == GP_INTEGRAL) return n;
        if (ga == GP_SCALAR && gb == GP_SCALAR) {
            n->type = ap_ty[54];  // unsigned long
            return n;
        }
        if (gr >= GP_ARITH) return n;
        return refuse("invalid operand of %s", op);
    case '+':
        if ((ga == GP_SCALAR && gb == GP_INTEGRAL) || (ga == GP_INTEGRAL && gb == GP_SCALAR) || gr >= GP_ARITH)
            return n;
        return refuse("invalid operand of %s", op);
    case '*':
    case '/':
        if (gr >= GP_ARITH) return n;
        return refuse("operands of %s must be arithmetic", op);
    case '%':
    case '&':
    case '^':
    case '|':
    case K_LSHIFT:
    case K_RSHIFT:
        if (gr == GP_INTEGRAL) return n;
        return refuse("operands of %s must be integral", op);
    default:
        cf_assert("vez_ex", __LINE__);
        return p_ex_error;
    }
}

// && and || test each operand on its own and need no common type. A comparison does, and keeps it
// in aux.type because the node's own type becomes int.
ex *ex_relational(int op, ex *a, ex *b) {
    if (is_error(a) || is_error(b)) return p_ex_error;
    ex *n;
    if (op == K_ANDAND || op == K_OROR) {
        n = node(op, a, b);
    } else {
        n = ex_promote(op, a, b);
        if (is_error(n)) return p_ex_error;
        n->aux.type = n->type;
    }
    // This reports without making an error node: the int node is still returned.
    if (grp(n->opnd[0]->type) < GP_SCALAR || grp(n->opnd[1]->type) < GP_SCALAR)
        cf_exceptionf(CF_ERROR, "operands of %s must be scalar", sc_text(op));
    n->op = (int16_t)op;
    n->type = ty_basic(K_INT);
    n->flags = common(n->opnd[0], n->opnd[1]);
    return n;
}

// The wrong group for an arithmetic operator is reported but the node is kept; a refused * or &
// gives the error node instead. Some & cases return an existing or different tree, so the node
// made here is given back first.
ex *ex_unary(int op, ex *e) {
    ex *n = node(op, e);
    n->type = e ? e->type : p_ty_error;
    if (is_error(e)) return n;
    int g = grp(e->type);
    switch (op) {
    case '!':
    case '~':
    case K_UPLUS:
    case K_NEGATE:
    case K_PREINC:
    case K_PREDEC:
    case K_INCR:
    case K_DECR:
        // Only constancy passes up. The lvalue flag is left behind, so the result of these
        // operators cannot be assigned to or incremented again.
        n->flags = e->flags & EX_CONSTANT;
        break;
    default:
        break;
    }
    switch (op) {
    case '!':
        if (g < GP_SCALAR) cf_exception(CF_ERROR, "operand of ! must be scalar");
        n->type = ty_basic(K_INT);
        return n;
    case '~':
        if (g != GP_INTEGRAL) cf_exception(CF_ERROR, "operand of ~ must be integral");
        return n;
    case K_UPLUS:
        if (g < GP_SCALAR) cf_exception(CF_ERROR, "operand of unary + must be scalar");
        return n;
    case K_NEGATE:
        if (g < GP_ARITH) cf_exception(CF_ERROR, "operand of unary - must be arithmetic");
        return n;
    case K_PREINC:
    case K_PREDEC:
    case K_INCR:
    case K_DECR:
        if (g < GP_SCALAR)
            cf_exceptionf(CF_ERROR, "operand of %s must be scalar", sc_text(op));
        else if (!(e->flags & EX_LVALUE) || (e->flags & EX_CONST))
            cf_exceptionf(CF_ERROR, "operand of %s must be a modifiable lvalue", sc_text(op));
        return n;
    case K_INDIRECT: {
        // A function is turned into a pointer to itself first, so indirection on it yields the
        // function again.
        if (e->type->kind == K_FUNCTION) n->opnd[0] = e = ex_upromote(e);
        int k = e->type->kind;
        if (grp(e->type) != GP_SCALAR || k == K_CATEGORY || k == K_PHASE || k == K_PORT) {
            ex_give_back(n);
            return refuse("operand of * must be a pointer");
        }
        ty *to = e->type->base;
        if (!to) {
            cf_assert("vez_ex", __LINE__);
            return p_ex_error;
        }
        n->type = to;
        // The target type's const and volatile bits go straight into the node's flags, so types
        // and expressions must use the same bits. A constant pointer reaches an object at a fixed
        // address, the reverse of what & does below.
        n->flags = EX_LVALUE | (to->flags & EX_CV) | ((e->flags & EX_CONSTANT) ? EX_FIXED_ADDR : 0);
        return n;
    }
    case K_ADDRESS: {
        if (!(e->flags & EX_LVALUE)) {
            ex_give_back(n);
            return refuse("expression is not an lvalue");
        }
        int k = e->type->kind;
        // The address of an array is a pointer to its first element, not to the whole array. n
        // goes back before ex_upromote builds its cast on the same store.
        if (k == K_ARRAY || k == K_FUNCTION) {
            ex_give_back(n);
            return ex_upromote(e);
        }
        if (k == K_BITFIELD) {
            ex_give_back(n);
            return refuse("cannot address a bit field");
        }
        ex *s = ex_subexpr(e);
        if (s->op == ',') return address_of_list(n, s);
        // & of an indirection cancels out: &*p gives p itself. For an alias the same is tried on
        // the expression held in its first operand.
        ex *deref = s;
        if (s->op == K_IDENTIFIER && s->aux.ident && (s->aux.ident->flags & ID_ALIAS) && s->opnd[0])
            deref = ex_subexpr(s->opnd[0]);
        if (deref->op == K_INDIRECT && deref->opnd[0]) {
            ex_give_back(n);
            ex *p = deref->opnd[0];
            if (kind(p) != K_REFERENCE) return p;
            // The reference node is copied before it gets the pointer type, because the original
            // stays in use in its own expression.
            ex *c = ex_dup(p_ss_curr, p);
            c->type = as_pointer(p->type);
            return c;
        }
        if (s->op == K_IDENTIFIER && s->aux.ident && id_class(s->aux.ident) == K_REGISTER) {
            ex_give_back(n);
            return refuse("cannot take the address of a register object");
        }
        n->opnd[0] = ex_nofold(e, 1);
        n->type = ty_point(e->type);
        n->flags = (e->flags & EX_FIXED_ADDR) ? EX_CONSTANT : 0;
        return n;
    }
    default:
        cf_assert("vez_ex", __LINE__);
        return p_ex_error;
    }
}

namespace {

// '&' of a comma expression: a copy of the list whose last element is
// addressed, every list node taking the address's type and flags
ex *address_of_list(ex *n, ex *list) {
    ex_give_back(n);
    // The loops below need the elements in the first operands and the rest of the list in the
    // second, with null at the end.
    list = ex_linearize(list);
    ex *last = list;
    while (last->opnd[1]) last = last->opnd[1];
    // Only the last element gives the list its value, so &(a, b) becomes (a, &b). Going through
    // ex_unary applies all its checks, such as those for registers and bit fields, to that
    // element.
    ex *a = ex_unary(K_ADDRESS, last->opnd[0]);
    if (is_error(a)) return p_ex_error;
    ex *head = nullptr, **link = &head;
    for (ex *l = list; l; l = l->opnd[1]) {
        ex *c = ex_dup(p_ss_curr, l);
        c->opnd[0] = l == last ? a : l->opnd[0];
        c->type = a->type;
        c->flags = a->flags & ~(EX_CACHED | EX_UNCOPIED);
        *link = c;
        link = &c->opnd[1];
    }
    return ex_paren(head);
}

}  // namespace

ex *ex_cast(ty *t, ex *e) {
    // This comes before the error test, so casting to the type a node already has costs no node.
    if (e && e->type == t) return e;
    if (is_error(e) || !t || t->kind == K_ERROR_MARK) return p_ex_error;
    ex *o = ex_paren(ex_upromote(e));
    int go = grp(o->type), gt = t->group;
    bool ok;
    if (t->kind == K_REFERENCE)
        ok = go == GP_INTEGRAL || go == GP_SCALAR;
    else if (gt == GP_VOID)
        ok = o->type->kind != K_VOID;
    else if (gt == GP_SCALAR)
        ok = go == GP_INTEGRAL || go == GP_SCALAR;
    else if (gt == GP_ARITH)
        ok = go >= GP_ARITH;  // a pointer has no floating value
    else if (gt == GP_INTEGRAL)
        ok = go >= GP_SCALAR;
    else
        ok = false;
    if (!ok) return refuse("illegal type conversion");
    // With this, a cast to char pointer of a cast to int pointer of x converts x directly. An
    // inner cast to an integral type is kept, since it can change the value.
    ex *s = ex_subexpr(o);
    // a pointer conversion of a pointer conversion converts the first operand
    if (gt == GP_SCALAR && t->kind != K_REFERENCE && s->op == K_CAST && grp(s->type) == GP_SCALAR && s->opnd[0])
        o = s->opnd[0];
    ex *n = node(K_CAST, o);
    n->type = t;
    // The flags come from the expression as given, not from the promoted or stripped operand.
    n->flags = e->flags & EX_SHARED;
    // A cast to a reference ends in an indirection, so the result is an lvalue of the referenced
    // type.
    if (t->kind == K_REFERENCE) return ex_unary(K_INDIRECT, n);
    return n;
}

ex *ex_conditional(ex *c, ex *a, ex *b) {
    // The two values are matched first, while they sit in slots 0 and 1. They then move up one
    // slot, the last one first so that it is not overwritten, and the condition takes slot 0.
    ex *n = ex_promote('?', a, b);
    if (is_error(n)) return n;
    ex *p = ex_predicate(c, 0);
    if (p == p_ex_error || is_error(p)) return p_ex_error;
    n->op = '?';
    n->opnd[2] = n->opnd[1];
    n->opnd[1] = n->opnd[0];
    n->opnd[0] = p;
    n->flags = common(n->opnd[1], n->opnd[2]) & p->flags;
    return n;
}

ex *ex_assign(int op, ex *l, ex *r) {
    if (is_error(l) || is_error(r)) return p_ex_error;
    // The operator '{' marks an initialization, which may set a const object; other assignments
    // may not.
    if (!(l->flags & EX_LVALUE) || (op != '{' && (l->flags & EX_CONST)))
        return refuse("assignment must be to a modifiable lvalue");
    ty *t = l->type;
    if (t->kind == K_VOID) return refuse("cannot assign value to void object");
    if (t->group == GP_OBJECT) return refuse("cannot assign value to tagged object");
    uint32_t strcpy_flag = 0;
    if (op == '=' && r->op == K_CONSTANT && is_char_array(r->type) && is_char_array(t)) {
        strcpy_flag = EX_STRCPY;
        long dim;
        // The length is checked only when the dimension can be evaluated. The text is taken off
        // the store again, with its terminator, as soon as it is measured.
        if (ev_int(t->dim, &dim)) {
            const char *text = ex_string(r, p_ss_curr, nullptr);
            long len = text ? (long)strlen(text) : 0;
            if (text) ss_pop(p_ss_curr, len + 1);
            // The terminator needs room too: char[4] holds "abc", while "abcd" with length 4 is
            // refused.
            if (len >= dim) return refuse("string initializer is too long");
        }
    } else if (t->kind == K_ARRAY || t->kind == K_FUNCTION) {
        return refuse("cannot assign value to array or function");
    } else {
        r = ex_assign_promote(op, t, r);
        if (is_error(r)) return p_ex_error;
    }
    ex *n = node(op, l, r);
    n->type = t;
    n->flags = (r->flags & EX_CV) | strcpy_flag;
    return n;
}

namespace {

// Binding a reference to a value that is not an object of its type: the
// value converted, held in a temporary.
ex *bind_temporary(int op, ty *ref, ex *e, ex *converted);

ex *to_reference(int op, ty *t, ex *e) {
    ty *rt = t->base;
    if (!rt) return p_ex_error;
    int k = e->type->kind;
    bool referable = k != K_BITFIELD && k != K_REFERENCE;
    // An lvalue of a fitting type is bound directly, by its address. The types are compared as
    // references, so e's type is wrapped in one first.
    if ((e->flags & EX_LVALUE) && referable &&
        !ty_mismatch(TM_ASSIGN, TQ_ASSIGN, t, ty_build(ty_create(K_REFERENCE, nullptr), e->type))) {
        // For '(' the operand is only checked and comes back as it is, here and in the conversion
        // case below.
        if (op == '(') return e;
        if (op == '{' && !(e->flags & EX_FIXED_ADDR)) return refuse("object does not have a fixed address");
        ex *x = (e->flags & EX_CONSTANT) ? ex_nofold(e, 1) : e;
        return plain_cast(ty_point(rt), ex_unary(K_ADDRESS, x));
    }
    // A record can be held in a temporary only while the current declaration is a function.
    bool record_ok = p_cx_dcl && p_cx_dcl->type && p_cx_dcl->type->kind == K_FUNCTION;
    if (rt->kind != K_ARRAY && (rt->group >= GP_SCALAR || (rt->group == GP_RECORD && record_ok))) {
        ex *c = ex_assign_promote(op, rt, e);
        if (!is_error(c)) {
            if (op == '(') return e;
            return bind_temporary(op, rt, e, c);
        }
    }
    // A failed conversion also ends here, so this message follows the one that the conversion
    // gave.
    cf_exceptionf(CF_ERROR, "object of type %s cannot be assigned to %s reference", sc_text(e->type->kind), sc_text(rt->kind));
    return p_ex_error;
}

ex *bind_temporary(int op, ty *rt, ex *e, ex *converted) {
    id *tmp = id_create(ID_ORDINARY, id_prefix("v", ""));
    ty *plain = ty_dup(rt);
    // Without const the assignment to the temporary below passes the lvalue check in ex_assign.
    plain->flags &= ~(TY_CONST | TY_VOLATILE);
    tmp->type = ty_hash(plain);
    if (!id_in_function(p_cx_dcl)) tmp->storage = K_STATIC;
    // A change made through the reference reaches only the temporary. That matters for a variable,
    // so constants and plain values give no warning, nor does anything when bit 0x80 is set.
    if ((e->flags & EX_LVALUE) && !(e->flags & EX_CONSTANT) && !(sw_nowarnings & 0x80))
        cf_exception(CF_WARNING, "temporary generated for reference, original variable will not change");
    if (op == '{') {
        tmp = id_declare(tmp, 1);
        if (!tmp || !id_initializer(tmp, converted)) return p_ex_error;
        return ex_unary(K_ADDRESS, ex_id(tmp));
    }
    tmp = id_declare(tmp, 0);
    if (!tmp) return p_ex_error;
    ex *set = ex_assign('=', ex_id(tmp), converted);
    if (is_error(set)) return p_ex_error;
    // The result is the list (v = value, &v): the temporary is filled before its address is used.
    return ex_paren(ex_expr(set, ex_unary(K_ADDRESS, ex_id(tmp))));
}

}  // namespace

// Checks that e may be stored in type t by op and returns the value to store, with a cast inserted
// where one is needed. References go their own way before the decay of arrays, since they bind to
// the object itself.
ex *ex_assign_promote(int op, ty *t, ex *e) {
    if (is_error(e)) return e;
    if (!t || t->kind == K_ERROR_MARK) return p_ex_error;
    cf_text[0] = 0;
    if (t->kind == K_REFERENCE) return to_reference(op, t, e);
    e = ex_upromote(e);
    ty *te = e->type;
    int gt = t->group, ge = te->group;
    bool ok = false;
    switch (op) {
    case '=':
    case '(':
    case '{':
        if (gt < GP_RECORD) {
            cf_exceptionf(CF_ERROR, "operands of %s must be scalars, structs, or unions", sc_text(op));
            return refuse_conversion();
        }
        if (!ty_mismatch(TM_EXACT, TQ_EXACT, t, te) || (gt == GP_SCALAR && ex_null(e))) {
            if (t->kind == K_STRING) check_string_value(e);
            return e;
        }
        // The failed exact comparison may have left a reason, which must not appear in the report
        // of the next one.
        cf_text[0] = 0;
        // An integral value goes into a floating target without a cast, but not the reverse.
        if (gt >= GP_ARITH && ge >= GP_ARITH)
            ok = ge >= gt;
        else
            ok = !ty_mismatch(TM_ASSIGN, TQ_ASSIGN, t, te);
        if (!ok) return refuse_conversion();
        if (t->kind == K_STRING) check_string_value(e);
        // A bit field's value is converted to its underlying type.
        return plain_cast(t->kind == K_BITFIELD && t->base ? t->base : t, e);
    case K_LSHIFT_ASSIGN:
    case K_RSHIFT_ASSIGN:
    case K_AND_ASSIGN:
    case K_XOR_ASSIGN:
    case K_OR_ASSIGN:
    case K_MOD_ASSIGN:
        if (gt == GP_INTEGRAL && ge == GP_INTEGRAL) return e;
        cf_exceptionf(CF_ERROR, "operands of %s must be integral", sc_text(op));
        return refuse_conversion();
    case K_MUL_ASSIGN:
    case K_DIV_ASSIGN:
        // d *= i is accepted for a floating d and an integral i, while i *= d needs an explicit
        // cast.
        if (gt >= GP_ARITH && ge >= GP_ARITH) {
            if (gt <= ge) return e;
        } else {
            cf_exceptionf(CF_ERROR, "operands of %s must be arithmetic", sc_text(op));
        }
        return refuse_conversion();
    case K_ADD_ASSIGN:
    case K_SUB_ASSIGN: {
        // A pointer to void cannot be moved by an integral; it falls through to the invalid
        // operand report.
        bool to_void = t->base && t->base->kind == K_VOID;
        if (gt == GP_SCALAR && !to_void && ge == GP_INTEGRAL) return e;
        if (gt >= GP_ARITH && ge >= GP_ARITH) {
            if (gt <= ge) return e;
        } else {
            cf_exceptionf(CF_ERROR, "invalid operand of %s", sc_text(op));
        }
        return refuse_conversion();
    }
    default:
        cf_assert("vez_ex", __LINE__);
        return p_ex_error;
    }
}

ex *ex_index(ex *a, ex *i) {
    if (is_error(a)) return p_ex_error;
    int k = a->type->kind;
    // The array is taken before it decays to a pointer, because its dimension is needed for the
    // bounds check.
    if (k != K_ARRAY && k != K_POINTER && k != K_STRING) return refuse("reference is not an array or pointer");
    ty *elem = a->type->base;
    if (!elem) return refuse("reference is not an array or pointer");
    if (k == K_POINTER && elem->kind == K_FUNCTION) return refuse("cannot index a pointer to a function");
    if (ty_size(TS_QUIET, elem) == 0) return refuse("cannot index zero length elements");
    if (is_error(i)) return p_ex_error;
    if (grp(i->type) != GP_INTEGRAL) return refuse("index not integral");
    ex *n = node('[', a, i);
    n->type = elem;
    n->flags = EX_LVALUE | (elem->flags & EX_CV);
    long index, dim;
    // Only a constant index can be checked here: for a dimension of 4, the values 0 to 3 pass and
    // -1 or 4 is reported.
    if ((i->flags & EX_CONSTANT) && ev_int(i, &index)) {
        if (k == K_ARRAY && ev_int(a->type->dim, &dim) && (index < 0 || index >= dim)) {
            cf_exception(CF_ERROR, "array index out of bounds");
            // The operator is marked as an error but the element type stays, so is_error is false
            // for this node and the enclosing builders go on checking types.
            n->op = K_ERROR_MARK;
            return n;
        }
        // The element has a fixed address if the index is constant and the base is too: for an
        // array that means its place, for a pointer or string its value.
        if (k == K_ARRAY ? (a->flags & EX_FIXED_ADDR) : (a->flags & EX_CONSTANT)) n->flags |= EX_FIXED_ADDR;
    }
    return n;
}

ex *ex_sizeof(ty *t, ex *e) {
    if (e && kind(e) == K_FUNCTION) return refuse("cannot take size of a function");
    if (!t || t->kind == K_ERROR_MARK || (e && is_error(e))) return p_ex_error;
    ex *n = node(K_SIZEOF, e);
    // The measured type is kept in aux.type and no size is worked out here; the node is constant
    // even when its operand is not.
    n->aux.type = t;
    n->type = ap_ty[56];  // const long
    n->flags = EX_CONSTANT | EX_CONST;
    return n;
}

namespace {

// the first '=' of a condition, outside void subtrees; of a comma list only
// the last element is searched
int assign_test(ex *n, void *) {
    if (n->type && n->type->kind == K_VOID) return EX_SKIP;
    return n->op == '=' ? EX_FOUND : EX_DESCEND;
}

ex *ex_assign_check(ex *e) {
    while (e && e->op == ',') e = e->opnd[1] ? e->opnd[1] : e->opnd[0];
    return ex_find(e, assign_test, nullptr);
}

}  // namespace

// Returns the condition unchanged, as its side effects only cause a warning. With mode 0 just a
// plain '=' counts, as in if (a = b); otherwise whatever ex_side_effects finds does. Bit 0x40
// turns the search off.
ex *ex_predicate(ex *e, int mode) {
    if (is_error(e)) return e;
    if (grp(e->type) < GP_SCALAR) return refuse("predicate must be scalar");
    if (!(sw_nowarnings & 0x40)) {
        ex *found = mode ? (ex *)ex_apply(1, ex_side_effects, e, 0) : ex_assign_check(e);
        if (found)
            cf_exceptionf(CF_WARNING, "operator %s used in predicate has suspicious side effects", sc_text(found->op));
    }
    return e;
}
