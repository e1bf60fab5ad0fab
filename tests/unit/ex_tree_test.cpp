// Literals, strings and tree utilities: the canonical nodes and their reuse,
// dimension literals, string chains and their escapes, flattening of comma
// trees, tree walks of any depth, undoing folding, and the unparser's text
// for every kind of node.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "exception.h"
#include "fe.h"
#include "hash.h"
#include "stack.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_pr.h"
#include "vez_ty.h"

namespace {

// GoogleTest makes a new Tree object for each TEST_F, so fe_init runs before each body and
// fe_unhook after it, even when an assertion has failed. The canonical nodes, the stores and the
// printer's settings are globals, not fields of this fixture.
struct Tree : testing::Test {
    void SetUp() override { fe_init(); }
    void TearDown() override { fe_unhook(); }
};

ty *T(int kind) { return ty_basic(kind); }

// The flags the canonical constants carry. They take part in the lookup: a literal 1 asked for
// with flags 0 is a node of its own, not p_ex_i1. A test that needs a separate node must therefore
// pass other flags than this default.
const uint32_t CANON = EX_CONST | EX_CONSTANT | EX_CACHED;

// ex_literal takes the value through a pointer, here to a long whatever integral type t names;
// narrowing to the type happens inside it. The length -1 takes the text up to its NUL, and a null
// t stands for int.
ex *lit_int(long v, uint32_t flags = CANON, ty *t = nullptr, const char *text = "x") {
    return ex_literal(-1, text, flags, t ? t : T(K_INT), &v);
}

ex *lit_dbl(double v, uint32_t flags = CANON) { return ex_literal(-1, "x", flags, T(K_DOUBLE), &v); }

// The fe_print object has to exist before ex_output runs, because the text is read back from it.
// It is local, so each call compares only its own output.
std::string text(ex *e) {
    fe_print p;
    ex_output(LX_PRINT, e);
    return p.text();
}

// the elements of a list
std::vector<ex *> elements(ex *l) {
    std::vector<ex *> v;
    for (; l; l = l->opnd[1]) {
        // The check is not fatal because ASSERT_EQ needs a function that returns void. A node with
        // another op is reported and the walk goes on through opnd[1] to the null that ends the
        // list.
        EXPECT_EQ(l->op, ',');
        v.push_back(l->opnd[0]);
    }
    return v;
}

}  // namespace

TEST_F(Tree, CanonicalNodes) {
    struct {
        ex *e;
        const char *text;
        int kind;
    } rows[] = {
        {p_ex_i0, "0", K_INT},       {p_ex_i1, "1", K_INT},         {p_ex_im1, "(-1)", K_INT},
        {p_ex_null, "NULL", K_INT},  {p_ex_d0, "0.0", K_DOUBLE},    {p_ex_d1, "1.0", K_DOUBLE},
        {p_ex_dmax, "DBL_MAX", K_DOUBLE},
    };
    for (auto &r : rows) {
        EXPECT_EQ(r.e->op, K_CONSTANT) << r.text;
        EXPECT_STREQ(r.e->aux.text, r.text);
        EXPECT_EQ(r.e->aux.text, lt_create(-1, r.text));  // interned
        EXPECT_EQ(r.e->type, T(r.kind));
        EXPECT_EQ(r.e->flags, CANON);
        EXPECT_TRUE(ss_resides(p_ss_ex, r.e));
    }
    EXPECT_EQ(p_ex_im1->value.l, -1);
    EXPECT_EQ(p_ex_null->value.l, 0);
    EXPECT_EQ(p_ex_d1->value.d, 1.0);
    EXPECT_EQ(p_ex_dmax->value.d, DBL_MAX);
    EXPECT_EQ(p_ex_error->op, K_ERROR_MARK);
    EXPECT_EQ(p_ex_error->type, p_ty_error);
    EXPECT_STREQ(p_ex_in->aux.text, "i_n");
    EXPECT_EQ(p_ex_in->type, T(K_LONG));
    EXPECT_EQ(p_ex_in->flags, EX_CONST | EX_VOLATILE);
    // The special node has the same value 0 as p_ex_i0, so only its address tells the two apart.
    // Code that compares values cannot distinguish them.
    EXPECT_NE(p_ex_special, p_ex_i0);
    EXPECT_EQ(p_ex_special->value.l, 0);
    EXPECT_TRUE(ss_resides(p_ss_ex, p_ex_special));
    // made again in the same emptied store
    ex *old = p_ex_i0;
    ex_init();
    // The address stays the same because the nodes are laid out again from the start of the store.
    // A pointer kept across ex_init thus leads to the new node.
    EXPECT_EQ(p_ex_i0, old);
    EXPECT_EQ(p_ex_i0->value.l, 0);
}

TEST_F(Tree, LiteralsReuseCanonicalNodes) {
    EXPECT_EQ(lit_int(1), p_ex_i1);
    // The spelling plays no part in the match: an int 0 with the canonical flags gives p_ex_i0
    // even when its text is "NULL", and not p_ex_null.
    EXPECT_EQ(lit_int(0, CANON, nullptr, "NULL"), p_ex_i0);
    EXPECT_EQ(lit_int(-1), p_ex_im1);
    ex *n = lit_int(1, 0);
    EXPECT_NE(n, p_ex_i1);
    EXPECT_EQ(n->op, K_CONSTANT);
    EXPECT_EQ(n->flags, 0u);
    EXPECT_EQ(n->value.l, 1);
    // The type is part of the match as well, so a long 1 does not become the int node.
    EXPECT_NE(lit_int(1, CANON, T(K_LONG)), p_ex_i1);
    EXPECT_NE(lit_int(2), p_ex_i1);
    EXPECT_EQ(lit_dbl(1.0), p_ex_d1);
    EXPECT_EQ(lit_dbl(0.0), p_ex_d0);
    EXPECT_EQ(lit_dbl(DBL_MAX), p_ex_dmax);
    // -0.0 == 0.0 holds in C++, so a lookup by plain comparison would return p_ex_d0 here and lose
    // the sign.
    EXPECT_NE(lit_dbl(-0.0), p_ex_d0);
    ex *f = lit_dbl(1.5);
    EXPECT_EQ(f->value.d, 1.5);
    EXPECT_STREQ(f->aux.text, "x");
    // without a value: a new node without one
    ex *none = ex_literal(3, "abcdef", EX_CONST, T(K_INT), nullptr);
    EXPECT_STREQ(none->aux.text, "abc");
    EXPECT_FALSE(ev_fold(none));
    // an integral value is held in its type's width
    EXPECT_EQ(lit_int((1L << 32) + 5, 0)->value.l, 5);
    // The same -1 is held as 4294967295 for unsigned int, its 32 bits widened with zeros, while
    // the long below keeps -1.
    EXPECT_EQ(lit_int(-1, 0, fe_type(K_INT, TY_UNSIGNED))->value.l, (1L << 32) - 1);
    EXPECT_EQ(lit_int(-1, 0, T(K_LONG))->value.l, -1);
    // made in the current store
    EXPECT_TRUE(ss_resides(p_ss_curr, n) || p_ss_curr->elem_size != (long)sizeof(ex));
}

TEST_F(Tree, DimensionLiterals) {
    ex *here = p_ex_i1;
    // A literal that already lives in p_ss_ex is returned as it is. One made elsewhere, like the 5
    // below, is copied there, and the caller must use the returned node.
    EXPECT_EQ(ex_dim_literal(here, 1, 0), here);
    ex *elsewhere = lit_int(5, 0);
    ex *copy = ex_dim_literal(elsewhere, 5, 0);
    EXPECT_NE(copy, elsewhere);
    EXPECT_TRUE(ss_resides(p_ss_ex, copy));
    EXPECT_EQ(copy->value.l, 5);
    ex *expr = ex_binary('*', fe_int(3), fe_int(4));
    // An operand that is not a literal is replaced by a new one whose text is written from the
    // value: 3 * 4 gives "12". With a third argument of 1 the literal is a long and its text ends
    // in "l".
    ex *twelve = ex_dim_literal(expr, 12, 0);
    EXPECT_TRUE(ss_resides(p_ss_ex, twelve));
    EXPECT_STREQ(twelve->aux.text, "12");
    EXPECT_EQ(twelve->type, T(K_INT));
    EXPECT_EQ(twelve->value.l, 12);
    ex *lng = ex_dim_literal(expr, 12, 1);
    EXPECT_STREQ(lng->aux.text, "12l");
    EXPECT_EQ(lng->type, T(K_LONG));
    EXPECT_EQ(ex_dim_literal(expr, 1, 0), p_ex_i1);
    // 5000000000 is above the largest 32-bit int, 2147483647, so the literal becomes a long
    // although the third argument is 0.
    EXPECT_EQ(ex_dim_literal(expr, 5000000000L, 0)->type, T(K_LONG));
}

TEST_F(Tree, WidthsAndDimensionsInTypes) {
    // every width from 0 to the integral type's bits; beyond is refused
    for (long w = 0; w <= 32; ++w) {
        ty *b = fe_bits(T(K_INT), w);
        ASSERT_NE(b, p_ty_error) << w;
        EXPECT_TRUE(ss_resides(p_ss_ex, b->dim)) << w;
        // The size is the width rounded up to whole bytes: 0 bits take 0 bytes, 1 and 8 take 1, 9
        // takes 2 and 32 takes 4.
        EXPECT_EQ(ty_size(0, b), (w + 7) / 8) << w;
    }
    for (long w : {33L, 64L, -1L})
        EXPECT_EQ(fe_said([&] { EXPECT_EQ(fe_bits(T(K_INT), w), p_ty_error); }),
                  fe_lines({"E:invalid bit field width"}));
    // The limit follows the base type: 8 bits just fit a char, and 9 are refused although an int
    // would take them.
    EXPECT_NE(fe_bits(T(K_CHAR), 8), p_ty_error);
    EXPECT_EQ(fe_said([&] { fe_bits(T(K_CHAR), 9); }), fe_lines({"E:invalid bit field width"}));
    // a width written as an expression becomes its literal
    ty *d = ty_create(K_BITFIELD, nullptr);
    d->dim = ex_binary('+', fe_int(2), fe_int(3));
    // ty_build puts the prepared type over its base and replaces the width expression by its
    // literal, so dim has to be set before this call.
    ty *b = ty_build(d, T(K_INT));
    EXPECT_EQ(b->dim->op, K_CONSTANT);
    EXPECT_STREQ(b->dim->aux.text, "5");
    // a dimension expression becomes its literal, "l" for long elements
    ty *a = ty_create(K_ARRAY, nullptr);
    a->dim = ex_binary('*', fe_int(2), fe_int(3));
    EXPECT_STREQ(ty_build(a, T(K_LONG))->dim->aux.text, "6l");
    // ty_dim multiplies the dimensions of nested arrays, 3 * 4 = 12, and the size is that count
    // times the 2 bytes of a short, 24.
    EXPECT_EQ(ty_dim(fe_array(fe_array(T(K_SHORT), 4), 3)), 12);
    EXPECT_EQ(ty_size(0, fe_array(fe_array(T(K_SHORT), 4), 3)), 24);
    // an array of arrays needs its inner dimension
    ty *inner = ty_create(K_ARRAY, T(K_INT));
    ty *outer = ty_create(K_ARRAY, nullptr);
    outer->dim = fe_int(2);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_build(outer, inner), p_ty_error); }),
              fe_lines({"E:lower order array dimension is undefined"}));
    // a dimension that divides by zero is not known
    ty *z = ty_create(K_ARRAY, nullptr);
    z->dim = ex_binary('/', fe_int(1), fe_int(0));
    ty *zt = nullptr;
    // Building the type reports only the division. The dimension stays unknown until ty_dim asks
    // for it, which gives a second message and the result 0, so zt must outlive the first lambda.
    EXPECT_EQ(fe_said([&] { zt = ty_build(z, T(K_INT)); }), fe_lines({"E:division by zero"}));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_dim(zt), 0); }), fe_lines({"E:cannot compute array dimension"}));
}

TEST_F(Tree, Strings) {
    ex *s = fe_str("\"ab\"");
    // The pieces of a concatenated string are chained through opnd[0], and ex_string decodes them
    // in that order into one text.
    s->opnd[0] = fe_str("\"c\\n\"");
    ss_stack *store = ss_create(1, 256);
    const char *t = ex_string(s, store, nullptr);
    ASSERT_NE(t, nullptr);
    // The length is given so that the closing NUL is compared too: a, b, c, the newline and the
    // NUL make five bytes.
    EXPECT_EQ(std::string(t, 5), std::string("abc\n\0", 5));
    EXPECT_EQ(store->current->top, t + 5);  // the rest given back
    // interned: the same text twice is one text
    ht_table *table = ht_create(31);
    const char *a = ex_string(s, store, table), *b = ex_string(s, store, table);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "abc\n");
    // The second call decoded its own copy, found the text in the table and released the copy.
    // Otherwise the top would stand past a + 5.
    EXPECT_EQ(store->current->top, a + 5);
    struct {
        std::vector<const char *> pieces;
        std::string want;
    } rows[] = {
        {{"\"\\x41\\x42\""}, "AB"},
        {{"\"\\012x\""}, "\nx"},
        {{"\"a\\0b\"", "\"cd\""}, "a"},  // a NUL ends the text
        {{"\"\\\"q\\\\\""}, "\"q\\"},
        {{"\"\""}, ""},
        {{"\"x\"", "\"\"", "\"y\""}, "xy"},
        {{"\"tab\\there\""}, "tab\there"},
    };
    for (auto &r : rows) {
        ex *first = nullptr, **link = &first;
        for (const char *p : r.pieces) {
            *link = fe_str(p);
            // link moves to the opnd[0] slot of the node just added, so the next piece is appended
            // behind it and the source order is kept.
            link = &(*link)->opnd[0];
        }
        const char *got = ex_string(first, store, nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), r.want) << r.pieces[0];
        // The store keeps just the text and its NUL. For the pieces "a\0b" and "cd" that is 2
        // bytes, so what follows the embedded NUL is given back as well.
        EXPECT_EQ(store->current->top, got + r.want.size() + 1) << r.pieces[0];
    }
    // The table goes first because the text it was given lies in the store.
    ht_destroy(table);
    ss_destroy(store);
}

TEST_F(Tree, Linearize) {
    ex *a = fe_int(1), *b = fe_double(2), *c = fe_var(T(K_CHAR));
    ex *left = ex_expr(ex_expr(a, b), c);
    ex *right = ex_expr(a, ex_expr(b, c));
    // (a, b), c and a, (b, c) differ in shape but evaluate their operands in the same order, so
    // both must give the same list.
    for (ex *tree : {left, right}) {
        ex *l = ex_linearize(tree);
        EXPECT_EQ(elements(l), (std::vector<ex *>{a, b, c}));
        // A comma expression has the type of its last operand, so each list node is a char here,
        // although a is an int and b a double.
        for (ex *n = l; n; n = n->opnd[1]) EXPECT_EQ(n->type, T(K_CHAR));
    }
    // both operands commas
    ex *d = fe_int(4);
    ex *both = ex_expr(ex_expr(a, b), ex_expr(c, d));
    EXPECT_EQ(elements(ex_linearize(both)), (std::vector<ex *>{a, b, c, d}));
    // one element
    ex *one = ex_linearize(b);
    EXPECT_EQ(elements(one), std::vector<ex *>{b});
    EXPECT_EQ(one->type, T(K_DOUBLE));
    EXPECT_EQ(one->flags, EX_CONST | EX_CONSTANT);
    // a list stays the list it is
    ex *list = ex_linearize(right);
    // Linearizing is idempotent: a tree that already has the list shape comes back as the same
    // node, so callers may apply it again.
    EXPECT_EQ(ex_linearize(list), list);
    EXPECT_EQ(elements(list).size(), 3u);
}

TEST_F(Tree, LongListsAndDeepTrees) {
    const int N = 100000;
    std::vector<ex *> items;
    // The values run from 2 to 8 and so avoid 0, 1 and -1, for which canonical nodes exist. The
    // comparisons below are of node addresses, not of values.
    for (int i = 0; i < N; ++i) items.push_back(fe_int(i % 7 + 2));
    ex *right = nullptr, *left = nullptr;
    // The right-leaning tree is built from the last item backwards, each step putting one comma in
    // front. The left-leaning one below grows forwards. Both are N - 1 commas deep, so recursion
    // on either operand would need that many frames.
    for (int i = N - 1; i >= 0; --i) right = right ? ex_expr(items[i], right) : items[i];
    for (int i = 0; i < N; ++i) left = left ? ex_expr(left, items[i]) : items[i];
    EXPECT_EQ(elements(ex_linearize(right)), items);
    EXPECT_EQ(elements(ex_linearize(left)), items);
    // a walk visits every node of a chain far deeper than any fixed stack
    ex *chain = fe_int(1);
    for (int i = 0; i < N; ++i) chain = ex_unary(K_NEGATE, chain);
    auto count = [](ex *, intptr_t n) -> intptr_t { return n + 1; };
    // The visitor gets the previous result and adds one, which gives N negations plus the
    // constant. Mode 0 stops when a visitor returns 0, but the first call already returns 1, so
    // the walk runs to its end.
    EXPECT_EQ(ex_apply(0, count, chain, 0), N + 1);
    // and a wide tree
    ex *wide = ex_linearize(right);
    // Each of the N elements counts twice, once for itself and once for the list node that holds
    // it.
    EXPECT_EQ(ex_apply(0, count, wide, 0), 2 * N);
}

TEST_F(Tree, Apply) {
    ex *x = fe_var(T(K_INT), "x"), *y = fe_var(T(K_INT), "y");
    ex *assign = ex_assign('=', x, fe_int(3));
    ex *tree = ex_binary('+', ex_paren(assign), y);
    // Mode 1 stops at the first result that is not 0. ex_side_effects returns the node itself as
    // an integer, so the cast recovers the assignment from inside the parentheses.
    EXPECT_EQ((ex *)ex_apply(1, ex_side_effects, tree, 0), assign);
    EXPECT_EQ(ex_apply(1, ex_side_effects, ex_binary('+', x, y), 0), 0);
    // the node before its operands, the last operand first
    static std::vector<ex *> order;
    // The vector is static so that the visitor can reach it without a capture, and a lambda
    // without captures converts to a plain function pointer. Being static it also outlives the
    // test body, so it is emptied before use.
    order.clear();
    auto record = [](ex *n, intptr_t r) -> intptr_t {
        order.push_back(n);
        return r;
    };
    ex *sum = ex_binary('-', x, y);
    ex_apply(0, record, sum, 1);
    EXPECT_EQ(order, (std::vector<ex *>{sum, y, x}));
    // mode 0 stops at the first node for which the visitor gives 0
    auto not_y = [](ex *n, intptr_t r) -> intptr_t { return n->aux.ident && !strcmp(n->aux.ident->name, "y") ? 0 : r; };
    // When mode 0 stops, ex_apply returns the node it stopped at and not the visitor's 0. A walk
    // that finishes returns the last result, such as the 7 below.
    EXPECT_EQ((ex *)ex_apply(0, not_y, sum, 1), y);
    EXPECT_EQ(ex_apply(0, not_y, x, 7), 7);
    // An empty tree calls no visitor and hands back the starting value.
    EXPECT_EQ(ex_apply(1, ex_side_effects, nullptr, 9), 9);
    // the side effects a predicate looks for
    for (ex *e : {ex_unary(K_PREINC, x), ex_unary(K_DECR, x), ex_assign(K_ADD_ASSIGN, x, fe_int(1)), assign})
        EXPECT_EQ((ex *)ex_side_effects(e, 0), e);
    // On a node without a side effect ex_side_effects passes its second argument through, which
    // lets ex_apply carry a result from node to node.
    EXPECT_EQ(ex_side_effects(ex_unary('!', x), 5), 5);
}

TEST_F(Tree, Inspection) {
    ty *pi = ty_point(T(K_INT));
    EXPECT_EQ(ex_null(fe_int(0)), 1);
    EXPECT_EQ(ex_null(ex_cast(pi, fe_int(0))), 1);
    // The expression is folded before the test: 2 - 2 counts as a null constant although no
    // literal 0 is written. A double zero, a variable and a missing node do not count.
    EXPECT_EQ(ex_null(ex_binary('-', fe_int(2), fe_int(2))), 1);
    EXPECT_EQ(ex_null(fe_int(1)), 0);
    EXPECT_EQ(ex_null(fe_double(0)), 0);
    EXPECT_EQ(ex_null(fe_var(T(K_INT))), 0);
    EXPECT_EQ(ex_null(nullptr), 0);
    ex *p = fe_var(pi);
    EXPECT_EQ(ex_has_p_type(p), p);
    // A pointer that is itself const is not accepted, so the result is null and not the node.
    EXPECT_EQ(ex_has_p_type(fe_var(ty_make_const(pi))), nullptr);
    EXPECT_EQ(ex_has_p_type(fe_var(T(K_INT))), nullptr);
    ex *in = ex_paren(ex_paren(p));
    EXPECT_EQ(ex_subexpr(in), p);
    // the first constant that a builder's conversion marked
    ex *biased = fe_int(5, T(K_LONG));
    // The mark is set on a copy, so that biased stays unmarked for the second check, which must
    // find nothing.
    ex *marked = ex_dup(p_ss_curr, biased);
    marked->flags |= EX_PLAIN;
    EXPECT_EQ(ex_is_biased(ex_binary('+', fe_int(2), marked)), marked);
    EXPECT_EQ(ex_is_biased(ex_binary('+', fe_int(2), biased)), nullptr);
    // pointers to expressions
    ex *arr = fe_var(fe_array(T(K_CHAR), 4), "a", EX_LVALUE | EX_FIXED_ADDR);
    ex *f = ex_flatten(arr);
    ASSERT_EQ(f->op, ')');
    EXPECT_EQ(f->type, ty_point(T(K_CHAR)));
    EXPECT_EQ(ex_subexpr(f)->op, K_CAST);
    EXPECT_EQ(ex_flatten(p), p);
    // For an array the result points to its first element, char *, and not to the whole array. For
    // the pointer variable below, a real address node of type int ** is made.
    EXPECT_EQ(ex_point(arr)->type, ty_point(T(K_CHAR)));
    ex *pp = ex_point(p);
    EXPECT_EQ(pp->op, K_ADDRESS);
    EXPECT_EQ(pp->type, ty_point(pi));
}

TEST_F(Tree, NoFold) {
    auto folded = [] {
        // Each call makes a fresh variable whose opnd[0] holds the constant it folds to. ex_nofold
        // may change its argument in place, so the cases cannot share one node.
        ex *v = fe_var(fe_type(K_INT, TY_CONST), "n", EX_LVALUE | EX_CONSTANT | EX_CACHED | EX_CONST);
        v->opnd[0] = fe_int(5);
        return v;
    };
    // without the copy flag the node itself changes
    ex *v = folded();
    EXPECT_EQ(ex_nofold(v, 0), v);
    // Unfolding clears the constant in opnd[0] and the EX_CACHED flag, so later evaluation cannot
    // take the value from either.
    EXPECT_EQ(v->opnd[0], nullptr);
    EXPECT_FALSE(v->flags & EX_CACHED);
    // with it, a copy changes
    v = folded();
    ex *init = v->opnd[0];
    ex *c = ex_nofold(v, 1);
    EXPECT_NE(c, v);
    EXPECT_EQ(v->opnd[0], init);
    EXPECT_EQ(c->opnd[0], nullptr);
    // through the operands of a constant lvalue, copying each changed node once
    ex *arr = fe_var(fe_array(T(K_INT), 3), "a", EX_LVALUE | EX_FIXED_ADDR);
    ex *idx = folded();
    ex *elem = ex_index(arr, idx);
    // The element is marked as a constant lvalue by hand. Without that ex_nofold would return it
    // as it is and never reach the folded index below it.
    elem->flags |= EX_CONSTANT | EX_CACHED;
    ex *e2 = ex_nofold(elem, 1);
    EXPECT_NE(e2, elem);
    EXPECT_EQ(elem->opnd[1], idx);
    EXPECT_NE(e2->opnd[1], idx);
    EXPECT_EQ(e2->opnd[1]->opnd[0], nullptr);
    EXPECT_FALSE(e2->flags & EX_CACHED);
    // Only the nodes on the path to the change are copied, here the element and its index. The
    // array is shared between the old and the new tree, so changing it through one shows in the
    // other.
    EXPECT_EQ(e2->opnd[0], arr);
    // nodes that are not constant lvalues stay
    ex *plain = fe_var(T(K_INT));
    EXPECT_EQ(ex_nofold(plain, 1), plain);
    ex *k = fe_int(3);
    EXPECT_EQ(ex_nofold(k, 1), k);
    // an alias to a variable is not a folded constant
    ex *alias = fe_var(T(K_INT), "al", EX_LVALUE | EX_CONSTANT);
    ex *target = fe_var(T(K_INT), "t");
    alias->opnd[0] = target;
    // opnd[0] leads to another variable here and not to a constant. Clearing it would cut the
    // alias off from its target, so the node must come back untouched.
    EXPECT_EQ(ex_nofold(alias, 1), alias);
}

TEST_F(Tree, Unparser) {
    ty *pi = ty_point(T(K_INT)), *str = fe_string_type();
    ex *x = fe_var(T(K_INT), "x"), *y = fe_var(T(K_INT), "y"), *p = fe_var(pi, "p");
    ty *ri = ty_build(ty_create(K_REFERENCE, nullptr), T(K_INT));
    ex *r = fe_var(ri, "r");
    ty *s = fe_tag(K_STRUCT, "S");
    id *m = fe_field(s, "m", T(K_INT));
    ex *sv = fe_var(s, "s");
    auto member = [&](int op, ex *base) {
        // ex_create fills in only the operator and the operands here, so the member's identifier
        // and type have to be set by hand before the node is printed.
        ex *n = ex_create(p_ss_curr, op, base, nullptr);
        n->aux.ident = m;
        n->type = m->type;
        return n;
    };
    ex *chain = fe_str("\"ab\"");
    chain->opnd[0] = fe_str("\"c\"");
    ex *alias = ex_create(p_ss_curr, K_ALIAS, x, nullptr);
    alias->aux.ident = fe_var(T(K_INT), "n")->aux.ident;
    ex *with = ex_create(p_ss_curr, K_WITH, sv, nullptr);
    ex *brace = ex_create(p_ss_curr, '{', fe_int(1), nullptr);
    // The expected texts show the spacing rule: an identifier is followed by a space and a
    // constant is not, so x + 1 ends without one and x = y ends with one. The what field only
    // names the row when a check fails.
    struct {
        const char *what;
        ex *e;
        std::string want;
    } rows[] = {
        {"x + 1", ex_binary('+', x, fe_int(1)), "x + 1"},
        {"assignment", ex_assign('=', x, y), "x = y "},
        {"compound", ex_assign(K_LSHIFT_ASSIGN, x, fe_int(2)), "x <<= 2"},
        {"comparison", ex_relational(K_LE, x, y), "x <= y "},
        {"logical", ex_relational(K_OROR, x, y), "x || y "},
        {"shift", ex_binary(K_RSHIFT, x, fe_int(1)), "x >> 1"},
        {"remainder", ex_binary('%', x, y), "x % y "},
        {"negation", ex_unary(K_NEGATE, x), "-x "},
        {"not", ex_unary('!', x), "!x "},
        {"complement", ex_unary('~', x), "~x "},
        {"unary plus", ex_unary(K_UPLUS, x), "+x "},
        {"address", ex_unary(K_ADDRESS, x), "&x "},
        {"prefix", ex_unary(K_PREINC, x), "++x "},
        {"postfix", ex_unary(K_DECR, x), "x --"},
        {"dereference", ex_unary(K_INDIRECT, p), "*p "},
        {"dereference of a reference", ex_paren(ex_unary(K_INDIRECT, r)), "r "},
        {"member", member('.', sv), "s .m "},
        {"arrow", member(K_ARROW, p), "p ->m "},
        {"comma", ex_expr(x, y), "x ,y "},
        {"comma without a right side", ex_expr(x, nullptr), "x "},
        {"parentheses", ex_paren(x), "(x )"},
        {"conditional", ex_conditional(x, y, fe_int(0)), "x ?y :0"},
        {"index", ex_index(p, fe_int(2)), "p [2]"},
        {"brace", brace, "{1}"},
        {"builder's conversion", ex_assign('=', fe_var(T(K_DOUBLE), "d"), x), "d = (x )"},
        {"cast", ex_cast(T(K_DOUBLE), x), "(double )(x )"},
        {"pointer cast", ex_cast(ty_point(T(K_CHAR)), p), "(char *)(p )"},
        {"same base and flags", ex_cast(str, fe_var(ty_point(T(K_CHAR)), "cp")), "(cp )"},
        {"decayed array", ex_upromote(fe_var(fe_array(T(K_INT), 2), "arr")), "arr "},
        {"sizeof expression", ex_sizeof(T(K_INT), x), "sizeof x "},
        {"sizeof type", ex_sizeof(pi, nullptr), "sizeof (int *)"},
        {"constant", fe_double(2.5), "2.5"},
        {"string chain", chain, "\"ab\"\"c\""},
        {"alias", alias, "n:= x "},
        {"with", with, "with s "},
        {"error", p_ex_error, "ERROR_MARK "},
        {"none", nullptr, ""},
    };
    for (auto &row : rows) EXPECT_EQ(text(row.e), row.want) << row.what;
    // other channels write nothing
    {
        fe_print pr;
        ex_output(0, ex_binary('+', x, y));
        EXPECT_EQ(pr.text(), "");
    }
    // void dereferences and elements are reported
    ex *vp = fe_var(ty_point(T(K_VOID)), "vp");
    // The message does not stop the output: the text is still written in full, and both are
    // checked in one call.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(text(ex_unary(K_INDIRECT, vp)), "*vp "); }),
              fe_lines({"E:invalid use of void in expresion"}));
}

TEST_F(Tree, UnparsedCalls) {
    ty *f = ty_build(ty_create(K_FUNCTION, nullptr), T(K_INT));
    ex *fn = fe_var(f, "f");
    // An argument list is a chain of comma nodes, the value in opnd[0] and the next slot in
    // opnd[1], with null at the end.
    auto slot = [](ex *value, ex *next) { return ex_create(p_ss_curr, ',', value, next); };
    ex *call = ex_create(p_ss_curr, K_FUNCTION, fn, slot(fe_var(T(K_INT), "a"), nullptr));
    call->type = T(K_INT);
    EXPECT_EQ(text(call), "f (a )");
    // the indentation is raised from before the callee to after the parenthesis
    ex *args = slot(fe_var(T(K_INT), "aaaa"), slot(fe_var(T(K_INT), "bbbb"), slot(fe_var(T(K_INT), "cccc"), nullptr)));
    call->opnd[1] = args;
    {
        fe_print pr;
        pr_margin = 16;
        ex_output(LX_PRINT, call);
        // "f (aaaa ,bbbb " fills 14 columns and ",cccc " needs 6 more, which passes the margin of
        // 16. The line therefore breaks before the comma, and the rest starts at the raised
        // indentation.
        EXPECT_EQ(pr.text(), "f (aaaa ,bbbb \n  ,cccc )");
        // The indentation is global, so a call that did not restore it would shift whatever is
        // printed next.
        EXPECT_EQ(pr_indent, 0);
    }
    // an instance the call supplied is not written
    call->opnd[2] = fe_var(T(K_SERVICE_NODE), "c_node");
    // A node in opnd[2] means that the first slot is the supplied instance, so aaaa is left out
    // along with its comma. The slot itself stays in the list.
    EXPECT_EQ(text(call), "f (bbbb ,cccc )");
    // unless the method is static and the instance is an ordinary argument
    ty *sf = ty_dup(f);
    // The flag is set on a copy because fn and call share f with whatever else uses it. ty_hash
    // then gives the type to be used in place of the copy. opnd[2] stays set, so only the static
    // flag brings aaaa back.
    sf->flags |= TY_STATIC;
    fn->type = ty_hash(sf);
    EXPECT_EQ(text(call), "f (aaaa ,bbbb ,cccc )");
}

TEST_F(Tree, NodesStayAlignedAfterTextsOnTheirStore) {
    // An odd length leaves the top of the store off the boundary an ex needs, so ex_create has to
    // round up before it places the node. The push of 5 below puts ex_dup to the same test.
    ss_push(p_ss_curr, 3);
    ex *n = ex_create(p_ss_curr, ',', nullptr, nullptr);
    EXPECT_EQ((uintptr_t)n % alignof(ex), 0u);
    ss_push(p_ss_curr, 5);
    ex *d = ex_dup(p_ss_curr, n);
    EXPECT_EQ((uintptr_t)d % alignof(ex), 0u);
    // the text a length check decodes leaves the store again
    char *top = p_ss_curr->current->top;
    ex_assign('=', fe_var(fe_array(T(K_CHAR), 8)), fe_str("\"abc\""));
    // New nodes may stay on the store, but they take whole multiples of the alignment. The decoded
    // text "abc" with its NUL is 4 bytes and, if left behind, would show as a remainder with an
    // alignment of 8.
    EXPECT_EQ((p_ss_curr->current->top - top) % (long)alignof(ex), 0);
}
