// Expression pieces shared by the builders, the statement builders and the
// evaluator: the store of canonical nodes and the shared literals, constant
// nodes, the decoding and interning of string literals, and the walking,
// flattening and inspection of trees.
#include <cfloat>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "escape.h"
#include "exception.h"
#include "hash.h"
#include "stack.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_ty.h"

// Keeps one long-lived stack, p_ss_ex, on which ex_init builds a set of shared constant nodes; it
// must run before ex_literal can hand those nodes out. New literals land on whatever stack
// p_ss_curr names, so code that needs a lasting node switches p_ss_curr to p_ss_ex and restores it
// afterwards. Tree walks keep pending nodes on explicit global stacks instead of recursing, and
// ex_apply and ex_find are two fronts to the same walk. The remaining functions rewrite or test
// trees, some of them in place, so a caller must know whether it still shares the nodes.
ss_stack *p_ss_ex;
ex *p_ex_error;
ex *p_ex_i0, *p_ex_i1, *p_ex_im1, *p_ex_null, *p_ex_d0, *p_ex_d1, *p_ex_dmax;
ex *p_ex_in;
ex *p_ex_special;

namespace {

// A growable stack of nodes shared by the walks.  A walk works above the
// height it found, so that a walk started from a visitor keeps the nodes
// of the walk that called it; the room is kept for the next walks.
struct node_stack {
    ex **v = nullptr;
    long n = 0, cap = 0;

    // Doubles the room from 256 entries when full. The realloc may move v, so a pointer into the
    // stack must be taken after the last push.
    void push(ex *e) {
        if (n == cap) {
            long c = cap ? 2 * cap : 256;
            ex **w = (ex **)realloc(v, (size_t)c * sizeof(ex *));
            if (!w) {
                cf_exception(CF_FATAL, "ex_apply: out of memory");
                return;
            }
            v = w;
            cap = c;
        }
        v[n++] = e;
    }
};
node_stack g_walk;   // nodes waiting to be visited
node_stack g_items;   // elements collected by ex_linearize
node_stack g_commas;  // its comma nodes

// The group of the type decides whether value is read as a double or as a long, so the caller must
// point it at the matching kind. With a null value the node's value is not set here.
ex *make_literal(const char *text, long length, uint32_t flags, ty *type, const void *value) {
    ex *n = ex_create(p_ss_curr, K_CONSTANT, nullptr, nullptr);
    n->type = type;
    n->flags = flags;
    n->aux.text = lt_create(length, text);
    if (value) {
        if (type && type->group == GP_ARITH)
            n->value.d = *(const double *)value;
        else
            n->value.l = *(const long *)value;
    }
    return n;
}

// Compares bits, not numbers: -0.0 does not match 0.0, which keeps its sign from being lost to the
// shared 0.0 node.
bool same_double(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

bool is_quoted(const char *t, long len) { return len >= 2 && t[0] == '"' && t[len - 1] == '"'; }

}  // namespace

int ex_group(const ex *e) { return e && e->type ? (int)e->type->group : (int)GP_VOID; }

// Undoes the latest ex_create only: the node is popped when it is the topmost thing on the current
// stack's chunk, and otherwise the call does nothing. The node must not be used afterwards.
void ex_give_back(ex *e) {
    ss_chunk *c = p_ss_curr ? p_ss_curr->current : nullptr;
    if (e && c && c->top == (char *)e + sizeof(ex)) ss_pop(p_ss_curr, sizeof(ex));
}

int ex_init() {
    if (!p_ss_ex)
        p_ss_ex = ss_create(sizeof(ex), 103 * (long)sizeof(ex));  // chunks of 103 nodes
    else
        ss_set(p_ss_ex, p_ss_ex->first->base);
    // A walk that was left before its end would leave its nodes behind, so the heights start again
    // from zero. The room stays allocated.
    g_walk.n = g_items.n = g_commas.n = 0;
    ss_stack *saved = p_ss_curr;
    // make_literal creates on p_ss_curr, so the shared nodes reach p_ss_ex only while this switch
    // holds.
    p_ss_curr = p_ss_ex;
    const uint32_t canon = EX_CONST | EX_CONSTANT | EX_CACHED;
    ty *i = ty_basic(K_INT), *d = ty_basic(K_DOUBLE);
    long zero = 0, one = 1, minus_one = -1;
    double d0 = 0.0, d1 = 1.0, dmax = DBL_MAX;
    p_ex_i0 = make_literal("0", -1, canon, i, &zero);
    p_ex_i1 = make_literal("1", -1, canon, i, &one);
    p_ex_im1 = make_literal("(-1)", -1, canon, i, &minus_one);
    p_ex_null = make_literal("NULL", -1, canon, i, &zero);
    p_ex_d0 = make_literal("0.0", -1, canon, d, &d0);
    p_ex_d1 = make_literal("1.0", -1, canon, d, &d1);
    p_ex_dmax = make_literal("DBL_MAX", -1, canon, d, &dmax);
    p_ex_error = ex_create(p_ss_ex, K_ERROR_MARK, nullptr, nullptr);
    // Has no value and lacks EX_CONSTANT, so ex_null answers 0 for it without evaluating.
    p_ex_in = make_literal("i_n", -1, EX_CONST | EX_VOLATILE, ty_basic(K_LONG), nullptr);
    // A separate node with the contents of p_ex_i0, so comparing pointers tells the two apart.
    p_ex_special = ex_dup(p_ss_ex, p_ex_i0);
    p_ss_curr = saved;
    return 0;
}

// Returns a shared node when value, flags and type all agree, and otherwise makes a new one. The
// caller's text is dropped on a match: an int 1 spelled "0x1" with the shared flags comes back as
// p_ex_i1, whose text is "1". Since the result may be shared, it must not be changed in place.
ex *ex_literal(long length, const char *text, uint32_t flags, ty *type, const void *value) {
    if (value && type && type->group == GP_INTEGRAL) {
        // Narrowing comes first so that the comparison and the stored value both use what the type
        // can hold.
        long v = ev_narrow(*(const long *)value, type);
        for (ex *c : {p_ex_i0, p_ex_i1, p_ex_im1, p_ex_null})
            if (c && c->value.l == v && c->flags == flags && c->type == type) return c;
        return make_literal(text, length, flags, type, &v);
    }
    if (value && type && type->group == GP_ARITH) {
        double v = *(const double *)value;
        for (ex *c : {p_ex_d0, p_ex_d1, p_ex_dmax})
            if (c && same_double(c->value.d, v) && c->flags == flags && c->type == type) return c;
    }
    return make_literal(text, length, flags, type, value);
}

// Gives a node that lives on p_ss_ex, whatever stack is current. A constant e is used as it is or
// copied there, and value is then ignored. Otherwise value 3 gives an int "3", or a long "3l" with
// the suffix; a value outside the 32-bit range becomes long even without it.
ex *ex_dim_literal(ex *e, long value, int long_suffix) {
    if (e && e->op == K_CONSTANT) return ss_resides(p_ss_ex, e) ? e : ex_dup(p_ss_ex, e);
    char text[32];
    snprintf(text, sizeof text, long_suffix ? "%ldl" : "%ld", value);
    bool is_int = !long_suffix && value >= INT32_MIN && value <= INT32_MAX;
    ss_stack *saved = p_ss_curr;
    p_ss_curr = p_ss_ex;
    ex *n = ex_literal(-1, text, EX_CONST | EX_CONSTANT | EX_CACHED, ty_basic(is_int ? K_INT : K_LONG), &value);
    p_ss_curr = saved;
    return n;
}

// Joins a chain of string constants, linked through opnd[0], into one decoded text on store. The
// pieces "ab" and "c\n", quotes included, need 1 + 2 + 3 = 6 bytes; decoding writes four
// characters and a NUL, so one byte is popped again. The result is null without a store or when a
// piece is not a constant with text.
const char *ex_string(ex *first, ss_stack *store, ht_table *table) {
    long need = 1;
    for (ex *p = first; p; p = p->opnd[0]) {
        if (p->op != K_CONSTANT || !p->aux.text) {
            cf_assert("vez_ex_lit", __LINE__);
            return nullptr;
        }
        long len = (long)strlen(p->aux.text);
        need += len - (is_quoted(p->aux.text, len) ? 2 : 0);
    }
    char *buf = store ? (char *)ss_push(store, need) : nullptr;
    if (!buf) return nullptr;
    char *out = buf;
    bool ended = false;
    for (ex *p = first; p && !ended; p = p->opnd[0]) {
        const char *t = p->aux.text;
        long len = (long)strlen(t);
        bool q = is_quoted(t, len);
        const char *s = t + (q ? 1 : 0), *end = t + len - (q ? 1 : 0);
        while (s < end) {
            // cf_str2c also moves s past the escape. Each turn writes one byte and uses up at
            // least one, which is why the undecoded length is enough room.
            char c = *s == '\\' ? (char)cf_str2c(s, &s) : *s++;
            if (c == 0) {  // a NUL ends the text
                ended = true;
                break;
            }
            *out++ = c;
        }
    }
    *out = 0;
    long used = (long)(out - buf) + 1;
    // Popping the tail works only while the buffer is the topmost item on store.
    if (used < need) ss_pop(store, need - used);
    if (table) {
        const char *r = (const char *)ht_oper(HT_INTERN, table, (intptr_t)buf, buf, used, -1);
        // The table already held an equal text, so the new copy is popped and the table's pointer
        // is returned instead.
        if (r != buf) {
            ss_pop(store, used);
            return r;
        }
    }
    return buf;
}

// Turns any nesting of commas into a right-leaning list: each node has an element in opnd[0] and
// the rest in opnd[1], null at the end. For ((a,b),c) the two comma nodes are reused and one is
// added, giving (a,(b,(c,null))). The tree is rewritten in place, and e stays the head because it
// is the first comma collected. A comma under a ')' node is an element and is not opened.
ex *ex_linearize(ex *e) {
    if (!e) return e;
    if (e->op != ',') {
        ex *n = ex_create(p_ss_curr, ',', e, nullptr);
        n->type = e->type;
        n->flags = e->flags & ~(EX_CACHED | EX_UNCOPIED);
        return n;
    }
    // The elements in their order, and the comma nodes of the tree, which
    // become the list's nodes (one more ends the list).
    long walk_base = g_walk.n, base = g_items.n, comma_base = g_commas.n;
    g_walk.push(e);
    while (g_walk.n > walk_base) {
        ex *x = g_walk.v[--g_walk.n];
        if (x->op != ',') {
            g_items.push(x);
            continue;
        }
        g_commas.push(x);
        // The right operand is pushed first so that the left one is popped first and the elements
        // come out in source order.
        if (x->opnd[1]) g_walk.push(x->opnd[1]);
        if (x->opnd[0]) g_walk.push(x->opnd[0]);
    }
    long ne = g_items.n - base;
    if (ne == 0) {  // commas without elements
        g_commas.n = comma_base;
        e->type = p_ty_error;
        return e;
    }
    while (g_commas.n - comma_base < ne) g_commas.push(ex_create(p_ss_curr, ',', nullptr, nullptr));
    // These pointers are taken only now because the pushes above may have moved the arrays.
    ex **items = g_items.v + base, **commas = g_commas.v + comma_base;
    // A comma expression has the type of its last element, so every list node takes its type and
    // flags from there.
    ex *last = items[ne - 1];
    uint32_t flags = last->flags & ~(EX_CACHED | EX_UNCOPIED);
    ex *next = nullptr;
    for (long i = ne - 1; i >= 0; --i) {
        ex *node = commas[i];
        node->opnd[0] = items[i];
        node->opnd[1] = next;
        node->type = last->type;
        node->flags = flags;
        next = node;
    }
    g_items.n = base;
    g_commas.n = comma_base;
    return next;
}

namespace {

// Visits the tree's nodes, each before its operands, the last operand
// first; test answers EX_DESCEND, EX_SKIP (not into the node's operands)
// or EX_FOUND, which ends the walk at that node.
template <class Test>
ex *walk(ex *tree, Test test) {
    if (!tree) return nullptr;
    long base = g_walk.n;
    g_walk.push(tree);
    while (g_walk.n > base) {
        // The node is off the stack before test runs, so a nested walk sees only entries below its
        // own base. Operands are read after test returns, so changes it makes to them are
        // followed.
        ex *node = g_walk.v[--g_walk.n];
        int r = test(node);
        if (r == EX_FOUND) {
            g_walk.n = base;
            return node;
        }
        if (r == EX_SKIP) continue;
        for (ex *o : node->opnd)
            if (o) g_walk.push(o);
    }
    return nullptr;
}

}  // namespace

// Mode 1 stops at the first non-zero answer and returns it; mode 0 stops at the first zero answer
// and returns the node. Any other mode visits the whole tree, passing each answer to the next
// visit, and returns the last one. A null tree returns start.
intptr_t ex_apply(int mode, ex_visitor visit, ex *tree, intptr_t start) {
    intptr_t run = start, stop = 0;
    ex *at = walk(tree, [&](ex *node) {
        intptr_t r = visit(node, run);
        if ((mode == 1 && r) || (mode == 0 && !r)) {
            stop = r;
            return EX_FOUND;
        }
        run = r;
        return EX_DESCEND;
    });
    if (!at) return run;
    return mode == 1 ? stop : (intptr_t)at;
}

ex *ex_find(ex *tree, int (*test)(ex *node, void *arg), void *arg) {
    return walk(tree, [&](ex *node) { return test(node, arg); });
}

// An array decays to a pointer to its first element instead of having its address taken.
ex *ex_point(ex *e) {
    if (e && e->type && e->type->kind == K_ARRAY) return ex_flatten(e);
    return ex_unary(K_ADDRESS, e);
}

ex *ex_flatten(ex *e) {
    if (!e || !e->type || e->type->kind != K_ARRAY || !e->type->base) return e;
    return ex_paren(ex_cast(ty_point(e->type->base), e));
}

ex *ex_subexpr(ex *e) {
    while (e && e->op == ')') e = e->opnd[0];
    return e;
}

// Only a constant of scalar or integral group is evaluated; the answer is 1 when evaluation
// succeeds and gives a null pointer.
int ex_null(ex *e) {
    if (!e || !(e->flags & EX_CONSTANT)) return 0;
    int g = ex_group(e);
    if (g != GP_SCALAR && g != GP_INTEGRAL) return 0;
    void *v;
    return ev_p(e, &v) && !v;
}

ex *ex_nofold(ex *e, int copy) {
    const uint32_t both = EX_CONSTANT | EX_LVALUE;
    if (!e || (e->flags & both) != both) return e;
    // The identifier carries a value in opnd[0] that is not an lvalue; cutting it off leaves the
    // plain variable.
    if (e->op == K_IDENTIFIER && e->opnd[0] && !(e->opnd[0]->flags & EX_LVALUE)) {
        ex *n = copy ? ex_dup(p_ss_curr, e) : e;
        n->flags &= ~EX_CACHED;
        n->opnd[0] = nullptr;
        return n;
    }
    ex *n = e;
    for (int i = 0; i < 4; ++i) {
        ex *o = e->opnd[i], *changed = ex_nofold(o, copy);
        if (changed == o) continue;
        // The parent is copied once, at its first changed operand. Later changes go into the same
        // copy, and untouched operands stay shared with the original.
        if (n == e && copy) n = ex_dup(p_ss_curr, e);
        n->opnd[i] = changed;
        n->flags &= ~EX_CACHED;
    }
    return n;
}

// A visitor for ex_apply. With mode 1 and start 0 it yields the first node that calls, assigns or
// steps a variable, or 0 if there is none.
intptr_t ex_side_effects(ex *node, intptr_t running) {
    int op = node->op;
    // The range test relies on the compound assignment codes being contiguous.
    bool effect = op == K_FUNCTION || op == '=' || (op >= K_LSHIFT_ASSIGN && op <= K_SUB_ASSIGN) ||
                  op == K_PREINC || op == K_PREDEC || op == K_INCR || op == K_DECR;
    return effect ? (intptr_t)node : running;
}

ex *ex_has_p_type(ex *e) {
    if (!e || !e->type) return nullptr;
    int k = e->type->kind;
    return (k == K_POINTER || k == K_REFERENCE) && !(e->flags & EX_CONST) ? e : nullptr;
}

ex *ex_is_biased(ex *e) {
    auto biased = [](ex *n, intptr_t run) -> intptr_t {
        return n->op == K_CONSTANT && (n->flags & EX_PLAIN) ? (intptr_t)n : run;
    };
    return (ex *)ex_apply(1, biased, e, 0);
}
