// Expression builders: the usual conversions, arithmetic, comparisons,
// unary operators, casts, the conditional, assignment and its conversions,
// indexing, sizeof and predicates, each against result type, flags and the
// diagnostics in order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_lx.h"
#include "vez_ty.h"

namespace {

// Keeps the warning switches as they were when the fixture was constructed and puts them back in
// TearDown, so a test may set bits in sw_nowarnings without affecting the next one.
struct Expressions : testing::Test {
    unsigned nowarnings = sw_nowarnings;
    void SetUp() override { fe_init(); }
    void TearDown() override {
        sw_nowarnings = nowarnings;
        fe_unhook();
    }
};

// The tests compare types by pointer, so these helpers rely on equal requests giving the same ty
// object: two separate calls of ptr(T(K_INT)) must compare equal.
ty *T(int kind) { return ty_basic(kind); }
ty *ptr(ty *t) { return ty_point(t); }
ty *U(int kind) { return fe_type(kind, TY_UNSIGNED); }
ty *C(int kind) { return fe_type(kind, TY_CONST); }

ex *err() { return p_ex_error; }

// Looks at the type and not at the pointer, so it also accepts an expression of the error type
// other than p_ex_error itself.
bool is_error(ex *e) { return e->type->kind == K_ERROR_MARK; }

// One table entry for run(). The expression is given as a function so that it is built inside
// fe_said, which collects the diagnostics raised on the way.
struct Row {
    const char *what;
    std::function<ex *()> build;
    std::function<ty *()> type;  // null: the error type
    uint32_t flags;              // checked under mask
    // The complete expected diagnostics in order. An empty string demands silence, which for an
    // operand that is already an error means that it is not reported a second time.
    std::string said;
};

// Builds each row and compares diagnostics, type and flags. The default mask leaves out bits such
// as EX_CACHED and EX_PLAIN, so a row does not fail because of them; tests that care about those
// bits look at them directly.
void run(const std::vector<Row> &rows, uint32_t mask = EX_CONSTANT | EX_CONST | EX_VOLATILE | EX_LVALUE | EX_FIXED_ADDR) {
    for (const Row &r : rows) {
        ex *e = nullptr;
        EXPECT_EQ(fe_said([&] { e = r.build(); }), r.said) << r.what;
        // A fatal assertion leaves run() alone: the remaining rows are skipped, but the calling
        // test continues after its call.
        ASSERT_NE(e, nullptr) << r.what;
        // For an error row the flags column is not read, so the 0 written there says nothing about
        // the result.
        if (!r.type) {
            EXPECT_TRUE(is_error(e)) << r.what;
            continue;
        }
        EXPECT_EQ(e->type, r.type()) << r.what;
        EXPECT_EQ(e->flags & mask, r.flags) << r.what;
    }
}

// The counter gives every call a new tag name (S1, S2 and so on), so two calls yield different
// struct types. A test that needs the same struct twice keeps the result in a variable.
ty *S() {
    static int n;
    return fe_tag(K_STRUCT, ("S" + std::to_string(++n)).c_str());
}

}  // namespace

TEST_F(Expressions, UsualConversionsAndArithmetic) {
    const uint32_t K = EX_CONSTANT | EX_CONST;
    // Serves both as the expected type of a row and, when called, as the type of an operand.
    auto pi = [] { return ptr(T(K_INT)); };
    ty *s = S();
    // Two chars stay char instead of widening to int, and unsigned int wins over int on either
    // side. With unlike kinds the higher one wins, so float / long is float. Constant flags
    // survive only if both operands are constant. For pointers the accepted forms are pointer -
    // int, int + pointer and pointer - pointer; the other pairs give the error type and a message
    // naming the operator. An operand that is already an error yields an error without a new
    // message.
    std::vector<Row> rows = {
        {"int constant + double constant", [] { return ex_binary('+', fe_int(1), fe_double(2.5)); },
         [] { return T(K_DOUBLE); }, K, ""},
        {"char + char stays char", [] { return ex_binary('+', fe_var(T(K_CHAR)), fe_var(T(K_CHAR))); },
         [] { return T(K_CHAR); }, 0, ""},
        {"unsigned int + int", [] { return ex_binary('+', fe_var(U(K_INT)), fe_var(T(K_INT))); },
         [] { return U(K_INT); }, 0, ""},
        {"int + unsigned int", [] { return ex_binary('+', fe_var(T(K_INT)), fe_var(U(K_INT))); },
         [] { return U(K_INT); }, 0, ""},
        {"short * long", [] { return ex_binary('*', fe_var(T(K_SHORT)), fe_var(T(K_LONG))); },
         [] { return T(K_LONG); }, 0, ""},
        {"float / long", [] { return ex_binary('/', fe_var(T(K_FLOAT)), fe_var(T(K_LONG))); },
         [] { return T(K_FLOAT); }, 0, ""},
        {"double - long double", [] { return ex_binary('-', fe_var(T(K_DOUBLE)), fe_var(T(K_T_LONG_DOUBLE))); },
         [] { return T(K_T_LONG_DOUBLE); }, 0, ""},
        {"constant and variable", [] { return ex_binary('+', fe_int(1), fe_var(T(K_INT))); },
         [] { return T(K_INT); }, 0, ""},
        {"pointer - int", [=] { return ex_binary('-', fe_var(pi()), fe_int(2)); }, pi, 0, ""},
        {"int + pointer", [=] { return ex_binary('+', fe_int(2), fe_var(pi())); }, pi, 0, ""},
        {"pointer - pointer", [=] { return ex_binary('-', fe_var(pi()), fe_var(pi())); },
         [] { return ap_ty[54]; }, 0, ""},
        {"pointer * 2", [=] { return ex_binary('*', fe_var(pi()), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:operands of * must be arithmetic"})},
        {"pointer << 1", [=] { return ex_binary(K_LSHIFT, fe_var(pi()), fe_int(1)); }, nullptr, 0,
         fe_lines({"E:operands of << must be integral"})},
        {"int - pointer", [=] { return ex_binary('-', fe_int(2), fe_var(pi())); }, nullptr, 0,
         fe_lines({"E:invalid operand of -"})},
        {"pointer + pointer", [=] { return ex_binary('+', fe_var(pi()), fe_var(pi())); }, nullptr, 0,
         fe_lines({"E:invalid operand of +"})},
        {"double % int", [] { return ex_binary('%', fe_double(1), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:operands of % must be integral"})},
        {"int << double", [] { return ex_binary(K_RSHIFT, fe_int(1), fe_double(2)); }, nullptr, 0,
         fe_lines({"E:operands of >> must be integral"})},
        {"struct * struct", [=] { return ex_binary('*', fe_var(s), fe_var(s)); }, nullptr, 0,
         fe_lines({"E:operands of * must be arithmetic"})},
        {"struct + int", [=] { return ex_binary('+', fe_var(s), fe_int(1)); }, nullptr, 0,
         fe_lines({"E:type promotion for operator + requires an explicit cast"})},
        {"pointer to int - pointer to char",
         [=] { return ex_binary('-', fe_var(pi()), fe_var(ptr(T(K_CHAR)))); }, nullptr, 0,
         fe_lines({"E:type char and type int are incompatible",
                   "E:type promotion for operator - requires an explicit cast"})},
        {"2 * pointer", [=] { return ex_binary('*', fe_int(2), fe_var(pi())); }, nullptr, 0,
         fe_lines({"E:type promotion for operator * requires an explicit cast"})},
        {"error right operand", [] { return ex_binary('+', fe_int(1), err()); }, nullptr, 0, ""},
        {"error left operand", [] { return ex_binary('%', err(), fe_double(1)); }, nullptr, 0, ""},
    };
    run(rows);
    // the difference of two arrays' elements: both decay to pointers
    ty *arr = fe_array(T(K_INT), 4);
    // The same array type is used on both sides, so the result has the same type as the difference
    // of two plain pointers in the table above.
    ex *d = ex_binary('-', fe_var(arr), fe_var(arr));
    EXPECT_EQ(d->type, ap_ty[54]);
    // The decay appears as a cast wrapped around the array operand. EX_PLAIN marks it as one that
    // the source did not write.
    EXPECT_EQ(d->opnd[0]->op, K_CAST);
    EXPECT_EQ(d->opnd[0]->type, pi());
    EXPECT_TRUE(d->opnd[0]->flags & EX_PLAIN);
}

TEST_F(Expressions, PointerPairsMeetInACommonType) {
    ty *vp = ptr(T(K_VOID)), *ip = ptr(T(K_INT)), *cp = ptr(T(K_CHAR)), *str = fe_string_type();
    // The column want is the type in which the two operands meet. It is also the type of the
    // inserted cast, if there is one.
    struct {
        ty *a, *b, *want;
        int cast;  // which operand got a conversion (-1 none)
    } rows[] = {
        {vp, ip, vp, 1},    // the right side converts to the left
        {ip, vp, ip, 1},    // a pointer to void goes into any pointer
        {str, cp, str, 1},  // a character pointer converts to string
        {cp, str, str, -1}, // string stays: the result is string without a conversion
        {ip, ip, ip, -1},
    };
    for (auto &r : rows) {
        ex *e = nullptr;
        // A comparison is used because its own type is int whatever the operands are, while
        // aux.type records the common type they were brought to.
        EXPECT_EQ(fe_said([&] { e = ex_relational(K_EQ, fe_var(r.a), fe_var(r.b)); }), "");
        EXPECT_EQ(e->type, T(K_INT));
        EXPECT_EQ(e->aux.type, r.want);
        // Checks both operands, so a cast on the wrong side fails as well. In the first row (void
        // * against int *) opnd[1] must be a cast to void * and opnd[0] must stay as it was; with
        // -1 neither index matches and no cast is allowed.
        for (int i = 0; i < 2; ++i) {
            bool converted = e->opnd[i]->op == K_CAST;
            EXPECT_EQ(converted, r.cast == i);
            if (converted) {
                EXPECT_TRUE(e->opnd[i]->flags & EX_PLAIN);
                EXPECT_EQ(e->opnd[i]->type, r.want);
            }
        }
    }
    // a null constant meets any pointer
    ex *e = ex_relational(K_NE, fe_var(ip), fe_int(0));
    EXPECT_EQ(e->aux.type, ip);
    // The order does not matter: with the constant on the left the common type is still the
    // pointer's.
    e = ex_relational(K_NE, fe_int(0), fe_var(ip));
    EXPECT_EQ(e->aux.type, ip);
    // Only the value zero counts as a null pointer. A 3 against a pointer is refused, and the
    // result is the shared error expression.
    EXPECT_EQ(fe_said([&] { e = ex_relational('<', fe_int(3), fe_var(ip)); }),
              fe_lines({"E:type promotion for operator < requires an explicit cast"}));
    EXPECT_EQ(e, p_ex_error);
}

TEST_F(Expressions, Comparisons) {
    const uint32_t K = EX_CONSTANT | EX_CONST;
    ty *s = S();
    auto i = [] { return T(K_INT); };
    // A struct operand is reported but the result is still an int expression, so checking can go
    // on around it. An operand that is already an error turns the result into the error type,
    // without a message. The result is constant only when both operands are, as in 1 < 2.0.
    std::vector<Row> rows = {
        {"int < double", [] { return ex_relational('<', fe_int(1), fe_double(2)); }, i, K, ""},
        {"&& of variables", [] { return ex_relational(K_ANDAND, fe_var(T(K_INT)), fe_var(T(K_DOUBLE))); }, i, 0, ""},
        {"struct == struct", [=] { return ex_relational(K_EQ, fe_var(s), fe_var(s)); }, i, 0,
         fe_lines({"E:operands of == must be scalar"})},
        {"struct || int", [=] { return ex_relational(K_OROR, fe_var(s), fe_int(1)); }, i, 0,
         fe_lines({"E:operands of || must be scalar"})},
        {"error operand", [] { return ex_relational(K_GE, err(), fe_int(1)); }, nullptr, 0, ""},
        {"error in &&", [] { return ex_relational(K_ANDAND, fe_int(1), err()); }, nullptr, 0, ""},
    };
    run(rows);
    // The operator stays K_LE and the operands meet in long, although the result itself is int.
    ex *e = ex_relational(K_LE, fe_var(U(K_INT)), fe_var(T(K_LONG)));
    EXPECT_EQ(e->op, K_LE);
    EXPECT_EQ(e->aux.type, T(K_LONG));
    e = ex_relational(K_ANDAND, fe_var(T(K_INT)), fe_var(T(K_CHAR)));
    // The operands of && are each tested for zero on their own and need no common type, so none is
    // recorded.
    EXPECT_EQ(e->aux.type, nullptr);
}

TEST_F(Expressions, UnaryOperators) {
    const uint32_t K = EX_CONSTANT | EX_CONST;
    ty *s = S(), *pi = ptr(T(K_INT)), *pci = ptr(C(K_INT));
    // Wraps a type that already exists in the function form that a Row wants.
    auto t = [](ty *x) { return [x] { return x; }; };
    // A failed operand check does not always give an error expression: ! still yields int, and ~,
    // unary + and -, ++ and -- keep the operand's type after the message. Failures of * and & do
    // give the error type. The results of ! and ~ on a constant carry EX_CONSTANT without
    // EX_CONST. Dereferencing a constant pointer gives an object with a fixed address, and in
    // return the address of a fixed variable is a constant.
    std::vector<Row> rows = {
        {"!double", [] { return ex_unary('!', fe_double(2)); }, t(T(K_INT)), EX_CONSTANT, ""},
        {"!struct", [=] { return ex_unary('!', fe_var(s)); }, t(T(K_INT)), 0,
         fe_lines({"E:operand of ! must be scalar"})},
        {"~int", [] { return ex_unary('~', fe_int(1)); }, t(T(K_INT)), EX_CONSTANT, ""},
        {"~double", [] { return ex_unary('~', fe_double(1)); }, t(T(K_DOUBLE)), EX_CONSTANT,
         fe_lines({"E:operand of ~ must be integral"})},
        {"+pointer", [=] { return ex_unary(K_UPLUS, fe_var(pi)); }, t(pi), 0, ""},
        {"+struct", [=] { return ex_unary(K_UPLUS, fe_var(s)); }, t(s), 0,
         fe_lines({"E:operand of unary + must be scalar"})},
        {"-pointer", [=] { return ex_unary(K_NEGATE, fe_var(pi)); }, t(pi), 0,
         fe_lines({"E:operand of unary - must be arithmetic"})},
        {"++variable", [] { return ex_unary(K_PREINC, fe_var(T(K_INT))); }, t(T(K_INT)), 0, ""},
        {"postfix -- of a pointer", [=] { return ex_unary(K_DECR, fe_var(pi)); }, t(pi), 0, ""},
        {"++constant", [] { return ex_unary(K_PREINC, fe_int(1)); }, t(T(K_INT)), EX_CONSTANT,
         fe_lines({"E:operand of ++ must be a modifiable lvalue"})},
        {"postfix ++ of a const", [] { return ex_unary(K_INCR, fe_var(C(K_INT))); }, t(C(K_INT)), 0,
         fe_lines({"E:operand of ++ must be a modifiable lvalue"})},
        {"-- of a struct", [=] { return ex_unary(K_PREDEC, fe_var(s)); }, t(s), 0,
         fe_lines({"E:operand of -- must be scalar"})},
        {"*pointer", [=] { return ex_unary(K_INDIRECT, fe_var(pi)); }, t(T(K_INT)), EX_LVALUE, ""},
        {"*constant pointer", [=] { return ex_unary(K_INDIRECT, fe_int(64, pi)); }, t(T(K_INT)),
         EX_LVALUE | EX_FIXED_ADDR, ""},
        {"*pointer to const", [=] { return ex_unary(K_INDIRECT, fe_var(pci)); }, t(C(K_INT)),
         EX_LVALUE | EX_CONST, ""},
        {"*int", [] { return ex_unary(K_INDIRECT, fe_int(1)); }, nullptr, 0,
         fe_lines({"E:operand of * must be a pointer"})},
        {"*category", [] { return ex_unary(K_INDIRECT, fe_var(T(K_CATEGORY))); }, nullptr, 0,
         fe_lines({"E:operand of * must be a pointer"})},
        {"&constant", [] { return ex_unary(K_ADDRESS, fe_int(1)); }, nullptr, 0,
         fe_lines({"E:expression is not an lvalue"})},
        {"&bit field", [] { return ex_unary(K_ADDRESS, fe_var(fe_bits(T(K_INT), 3))); }, nullptr, 0,
         fe_lines({"E:cannot address a bit field"})},
        {"&variable", [] { return ex_unary(K_ADDRESS, fe_var(T(K_INT))); }, [] { return ptr(T(K_INT)); }, 0, ""},
        {"&fixed variable", [] { return ex_unary(K_ADDRESS, fe_var(T(K_INT), "f", EX_LVALUE | EX_FIXED_ADDR)); },
         [] { return ptr(T(K_INT)); }, EX_CONSTANT, ""},
        {"error operand", [] { return ex_unary('!', err()); }, nullptr, 0, ""},
        {"* of error", [] { return ex_unary(K_INDIRECT, err()); }, nullptr, 0, ""},
    };
    run(rows);
    (void)K;
    // the address of an array is the decayed pointer to its first element
    ty *arr = fe_array(T(K_CHAR), 4);
    ex *a = fe_var(arr, "a", EX_LVALUE | EX_FIXED_ADDR);
    // No K_ADDRESS node is made here: the result is the decay cast around the array, with type
    // char * and not pointer to array.
    ex *e = ex_unary(K_ADDRESS, a);
    EXPECT_EQ(e->op, K_CAST);
    EXPECT_EQ(e->opnd[0], a);
    EXPECT_EQ(e->type, ptr(T(K_CHAR)));
    // All flags are compared, not a masked part. The fixed address of the array makes the pointer
    // constant, and the result is no lvalue.
    EXPECT_EQ(e->flags, EX_PLAIN | EX_CONSTANT);
    // the address of a dereference of p is p itself, through parentheses
    ex *p = fe_var(pi, "p");
    // The two operators cancel without a new node, so the result must be the very same pointer as
    // p. The parentheses between them are looked through.
    EXPECT_EQ(ex_unary(K_ADDRESS, ex_paren(ex_unary(K_INDIRECT, p))), p);
    // a reference's address is the reference taken as a pointer
    ty *ri = ty_build(ty_create(K_REFERENCE, nullptr), T(K_INT));
    ex *r = fe_var(ri, "r");
    e = ex_unary(K_ADDRESS, ex_unary(K_INDIRECT, r));
    // Unlike the pointer case, the result is a separate expression. It names the same identifier
    // as r but has the type int * in place of the reference type.
    EXPECT_NE(e, r);
    EXPECT_EQ(e->aux.ident, r->aux.ident);
    EXPECT_EQ(e->type, pi);
    // a register variable has no address
    ex *reg = fe_var(T(K_INT), "reg");
    // The storage class is set on the identifier after the expression was built, so the check has
    // to read it from there when & is applied.
    reg->aux.ident->storage = K_REGISTER;
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_unary(K_ADDRESS, reg), p_ex_error); }),
              fe_lines({"E:cannot take the address of a register object"}));
    // the address of a comma expression addresses its last element
    ex *x = fe_var(T(K_DOUBLE), "x"), *first = fe_var(T(K_INT), "i");
    ex *list = ex_paren(ex_expr(first, x));
    // Set by hand, because & refuses an operand without EX_LVALUE, as the row "&constant" shows.
    list->flags |= EX_LVALUE;
    e = ex_unary(K_ADDRESS, list);
    // The parentheses stay outermost and the & moves inward onto x, so the address of (i, x)
    // becomes (i, &x). This must hold before the lines below follow the operand pointers.
    ASSERT_EQ(e->op, ')');
    ex *l = e->opnd[0];
    ASSERT_EQ(l->op, ',');
    EXPECT_EQ(l->opnd[0], first);
    EXPECT_EQ(l->type, ptr(T(K_DOUBLE)));
    // A comma list is a chain: opnd[0] holds an element and opnd[1] the next comma node. The last
    // element x is therefore found under the second comma node, and not directly in opnd[1].
    ASSERT_EQ(l->opnd[1]->op, ',');
    EXPECT_EQ(l->opnd[1]->opnd[0]->op, K_ADDRESS);
    EXPECT_EQ(l->opnd[1]->opnd[0]->opnd[0], x);
}

TEST_F(Expressions, AddressUndoesFolding) {
    // a constant variable folded to its initializer is addressed as the variable
    ex *init = fe_int(5, C(K_INT));
    // EX_CACHED together with the initializer in opnd[0] gives the folded form of the variable,
    // whose value 5 is used in place of its storage.
    ex *v = fe_var(C(K_INT), "n", EX_LVALUE | EX_CONSTANT | EX_CACHED | EX_FIXED_ADDR | EX_CONST);
    v->opnd[0] = init;
    ex *a = ex_unary(K_ADDRESS, v);
    ASSERT_EQ(a->op, K_ADDRESS);
    ex *o = a->opnd[0];
    EXPECT_NE(o, v);  // a copy: the folded reference stays as it was
    // The copy has lost both the initializer and EX_CACHED, so the address is taken of the
    // variable n and not of the constant 5.
    EXPECT_EQ(o->opnd[0], nullptr);
    EXPECT_FALSE(o->flags & EX_CACHED);
    EXPECT_EQ(v->opnd[0], init);
    EXPECT_TRUE(v->flags & EX_CACHED);
    // The fixed address makes the result a constant. The comparison is exact, so EX_CONST and
    // EX_LVALUE of the operand must not carry over.
    EXPECT_EQ(a->flags, EX_CONSTANT);
}

TEST_F(Expressions, Casts) {
    ty *pi = ptr(T(K_INT)), *pc = ptr(T(K_CHAR)), *s = S();
    auto t = [](ty *x) { return [x] { return x; }; };
    // Numbers convert among each other, and integers convert to and from pointers, but a pointer
    // and a double do not convert either way. A struct may be cast to void and to nothing else
    // shown here, and void converts to no value. A cast to the operand's own type keeps EX_LVALUE.
    // A cast to a reference gives an lvalue of the referred type, here int, whatever the operand
    // was. An error on either side passes through silently.
    std::vector<Row> rows = {
        {"int to double", [] { return ex_cast(T(K_DOUBLE), fe_int(3)); }, t(T(K_DOUBLE)), EX_CONSTANT | EX_CONST, ""},
        {"double to int", [] { return ex_cast(T(K_INT), fe_var(T(K_DOUBLE))); }, t(T(K_INT)), 0, ""},
        {"pointer to long", [=] { return ex_cast(T(K_LONG), fe_var(pi)); }, t(T(K_LONG)), 0, ""},
        {"int to pointer", [=] { return ex_cast(pi, fe_int(0)); }, t(pi), EX_CONSTANT | EX_CONST, ""},
        {"pointer to double", [=] { return ex_cast(T(K_DOUBLE), fe_var(pi)); }, nullptr, 0,
         fe_lines({"E:illegal type conversion"})},
        {"double to pointer", [=] { return ex_cast(pi, fe_double(1)); }, nullptr, 0,
         fe_lines({"E:illegal type conversion"})},
        {"struct to int", [=] { return ex_cast(T(K_INT), fe_var(s)); }, nullptr, 0,
         fe_lines({"E:illegal type conversion"})},
        {"int to struct", [=] { return ex_cast(s, fe_int(1)); }, nullptr, 0, fe_lines({"E:illegal type conversion"})},
        {"int to a node", [=] { return ex_cast(T(K_SINK_NODE), fe_int(1)); }, nullptr, 0,
         fe_lines({"E:illegal type conversion"})},
        {"struct to void", [=] { return ex_cast(T(K_VOID), fe_var(s)); }, t(T(K_VOID)), 0, ""},
        {"void to int", [] { return ex_cast(T(K_INT), fe_var(T(K_VOID))); }, nullptr, 0,
         fe_lines({"E:illegal type conversion"})},
        {"to its own type", [] { return ex_cast(T(K_INT), fe_var(T(K_INT))); }, t(T(K_INT)), EX_LVALUE, ""},
        {"to a reference", [=] { return ex_cast(ty_build(ty_create(K_REFERENCE, nullptr), T(K_INT)), fe_var(pc)); },
         t(T(K_INT)), EX_LVALUE, ""},
        {"of an error", [] { return ex_cast(T(K_INT), err()); }, nullptr, 0, ""},
        {"to the error type", [] { return ex_cast(p_ty_error, fe_int(1)); }, nullptr, 0, ""},
    };
    run(rows);
    // the operand is decayed and parenthesized
    ex *a = fe_var(fe_array(T(K_INT), 3));
    ex *c = ex_cast(T(K_LONG), a);
    // The expected nesting from outside in is the written cast, the parentheses, the decay cast
    // and then the array itself.
    ASSERT_EQ(c->opnd[0]->op, ')');
    EXPECT_EQ(c->opnd[0]->opnd[0]->op, K_CAST);
    EXPECT_EQ(c->opnd[0]->opnd[0]->opnd[0], a);
    // a pointer conversion of a pointer conversion converts the first operand
    ex *p = fe_var(pi);
    c = ex_cast(ptr(T(K_VOID)), ex_cast(pc, p));
    // The inner cast to char * is dropped, so (void *)(char *)p is built as (void *)p. ex_subexpr
    // looks through the parentheses that ex_cast puts around its operand.
    EXPECT_EQ(ex_subexpr(c->opnd[0]), p);
    // but an integral conversion in between stays
    c = ex_cast(ptr(T(K_VOID)), ex_cast(T(K_INT), p));
    // An int may be narrower than a pointer, so the step through it can change the value and must
    // not be skipped.
    EXPECT_EQ(ex_subexpr(c->opnd[0])->op, K_CAST);
    // a cast of a cached constant is not cached itself: its value is its own
    c = ex_cast(T(K_DOUBLE), fe_int(3));
    EXPECT_FALSE(c->flags & EX_CACHED);
}

TEST_F(Expressions, Conditional) {
    ty *pi = ptr(T(K_INT)), *s = S();
    ex *c = fe_var(T(K_INT), "c");
    // The second and third operands meet in a common type as those of an arithmetic operator do:
    // int and double give double. The type of the condition plays no part.
    ex *e = ex_conditional(c, fe_int(1), fe_double(2));
    EXPECT_EQ(e->op, '?');
    EXPECT_EQ(e->type, T(K_DOUBLE));
    EXPECT_EQ(e->opnd[0], c);
    // Both arms are constants, but the variable c decides between them, so the whole is not one.
    EXPECT_EQ(e->flags & EX_CONSTANT, 0u);
    e = ex_conditional(fe_int(1), fe_int(1), fe_int(2));
    // With a constant condition as well, the result is constant.
    EXPECT_EQ(e->flags & EX_SHARED, EX_CONSTANT | EX_CONST);
    e = ex_conditional(c, fe_var(pi), fe_int(0));
    // The null constant takes the type of the pointer in the other arm.
    EXPECT_EQ(e->type, pi);
    EXPECT_EQ(fe_said([&] { e = ex_conditional(fe_var(s), fe_int(1), fe_int(2)); }),
              fe_lines({"E:predicate must be scalar"}));
    EXPECT_EQ(e, p_ex_error);
    // An arm that is already an error makes the whole an error, and no further message is given.
    EXPECT_EQ(fe_said([&] { e = ex_conditional(c, fe_int(1), err()); }), "");
    EXPECT_TRUE(is_error(e));
    // the condition is checked for an assignment
    ex *x = fe_var(T(K_INT), "x");
    // The assignment is built before fe_said starts collecting, so the warning expected below
    // comes from ex_conditional alone.
    ex *assign = ex_assign('=', x, fe_int(1));
    EXPECT_EQ(fe_said([&] { e = ex_conditional(assign, fe_int(1), fe_int(2)); }),
              fe_lines({"W:operator = used in predicate has suspicious side effects"}));
}

TEST_F(Expressions, Assignment) {
    ty *pi = ptr(T(K_INT)), *pc = ptr(T(K_CHAR)), *str = fe_string_type(), *s = S();
    auto t = [](ty *x) { return [x] { return x; }; };
    // The closing message of an assignment whose value does not fit the target. A more exact
    // message may come before it, and the rows fix that order.
    const char *cast_required = "E:explicit cast required for assignment";
    // Widening is silent, while double into int needs a cast. A compound operator is checked as
    // its plain form first and then as an assignment of the result: int *= 2.0 yields a double,
    // which does not go back into the int. The target must be a modifiable lvalue, but '{' may
    // initialize a const variable. Accepted rows with a numeric constant on the right expect
    // EX_CONST, yet neither EX_CONSTANT nor EX_LVALUE, since an assignment is no constant and no
    // object.
    std::vector<Row> rows = {
        {"double into int", [] { return ex_assign('=', fe_var(T(K_INT)), fe_double(1.5)); }, nullptr, 0,
         fe_lines({cast_required})},
        {"int into double", [] { return ex_assign('=', fe_var(T(K_DOUBLE)), fe_var(T(K_INT))); }, t(T(K_DOUBLE)), 0, ""},
        {"double cast to int into int",
         [] { return ex_assign('=', fe_var(T(K_INT)), ex_cast(T(K_INT), fe_double(1.5))); }, t(T(K_INT)),
         EX_CONST, ""},
        {"<<= by a double", [] { return ex_assign(K_LSHIFT_ASSIGN, fe_var(T(K_INT)), fe_double(2)); }, nullptr, 0,
         fe_lines({"E:operands of <<= must be integral", cast_required})},
        {"%= of ints", [] { return ex_assign(K_MOD_ASSIGN, fe_var(T(K_INT)), fe_var(T(K_CHAR))); }, t(T(K_INT)), 0, ""},
        {"*= by a double into int", [] { return ex_assign(K_MUL_ASSIGN, fe_var(T(K_INT)), fe_double(2)); }, nullptr, 0,
         fe_lines({cast_required})},
        {"/= by an int into double", [] { return ex_assign(K_DIV_ASSIGN, fe_var(T(K_DOUBLE)), fe_int(2)); },
         t(T(K_DOUBLE)), EX_CONST, ""},
        {"*= of a pointer", [=] { return ex_assign(K_MUL_ASSIGN, fe_var(pi), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:operands of *= must be arithmetic", cast_required})},
        {"+= of a pointer", [=] { return ex_assign(K_ADD_ASSIGN, fe_var(pi), fe_int(2)); }, t(pi), EX_CONST, ""},
        {"-= of a pointer to void", [] { return ex_assign(K_SUB_ASSIGN, fe_var(ptr(T(K_VOID))), fe_int(2)); },
         nullptr, 0, fe_lines({"E:invalid operand of -=", cast_required})},
        {"+= of a double into int", [] { return ex_assign(K_ADD_ASSIGN, fe_var(T(K_INT)), fe_double(2)); }, nullptr,
         0, fe_lines({cast_required})},
        {"int into a pointer", [=] { return ex_assign('=', fe_var(pi), fe_int(3)); }, nullptr, 0,
         fe_lines({"E:type * and type int are incompatible", cast_required})},
        {"null into a pointer", [=] { return ex_assign('=', fe_var(pi), fe_int(0)); }, t(pi), EX_CONST, ""},
        {"struct into int", [=] { return ex_assign('=', fe_var(T(K_INT)), fe_var(s)); }, nullptr, 0,
         fe_lines({"E:type int and type struct are incompatible", cast_required})},
        {"struct into struct", [=] { return ex_assign('=', fe_var(s), fe_var(s)); }, t(s), 0, ""},
        {"into a constant", [] { return ex_assign('=', fe_int(1), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:assignment must be to a modifiable lvalue"})},
        {"into a const variable", [] { return ex_assign('=', fe_var(C(K_INT)), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:assignment must be to a modifiable lvalue"})},
        {"initializing a const variable", [] { return ex_assign('{', fe_var(C(K_INT)), fe_int(2)); },
         t(C(K_INT)), EX_CONST, ""},
        {"into void", [] { return ex_assign('=', fe_var(T(K_VOID)), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:cannot assign value to void object"})},
        {"into a node", [] { return ex_assign('=', fe_var(T(K_SINK_NODE)), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:cannot assign value to tagged object"})},
        {"into an int array", [] { return ex_assign('=', fe_var(fe_array(T(K_INT), 2)), fe_int(2)); }, nullptr, 0,
         fe_lines({"E:cannot assign value to array or function"})},
        {"char pointer into string", [=] { return ex_assign('=', fe_var(str), fe_var(pc)); }, t(str), 0,
         fe_lines({"W:non-literal string values are not memory managed"})},
        {"string literal into string", [=] { return ex_assign('=', fe_var(str), fe_str("\"abc\"")); }, t(str), 0,
         ""},
        {"string into string", [=] { return ex_assign('=', fe_var(str), fe_var(str)); }, t(str), 0, ""},
        {"error on the right", [] { return ex_assign('=', fe_var(T(K_INT)), err()); }, nullptr, 0, ""},
        {"error on the left", [] { return ex_assign('=', err(), fe_int(1)); }, nullptr, 0, ""},
    };
    run(rows);
    // the warning about strings is switched off by bit 8
    sw_nowarnings |= 0x100;
    EXPECT_EQ(fe_said([&] { ex_assign('=', fe_var(str), fe_var(pc)); }), "");
    // an accepted conversion is a cast the unparser does not write
    ex *e = ex_assign('=', fe_var(T(K_DOUBLE)), fe_var(T(K_INT)));
    EXPECT_EQ(e->op, '=');
    // The right side is an int and the target a double, so the value is wrapped in a cast to
    // double before it is stored.
    EXPECT_EQ(e->opnd[1]->op, K_CAST);
    EXPECT_TRUE(e->opnd[1]->flags & EX_PLAIN);
    // a bit field takes its integral type's conversion
    e = ex_assign('=', fe_var(fe_bits(T(K_SHORT), 3)), fe_var(T(K_CHAR)));
    EXPECT_EQ(e->opnd[1]->type, T(K_SHORT));
}

TEST_F(Expressions, StringIntoCharacterArray) {
    // The array must hold the characters and the final NUL. "abc" needs 4 places and does not fit
    // into 3, while "ab" needs exactly 3. Escapes count as the character they stand for, so the
    // three \x sequences again need 4. The last row needs only 2, the letter a and its NUL.
    struct {
        const char *literal;
        long dim;
        bool ok;
    } rows[] = {
        {"\"abc\"", 3, false}, {"\"ab\"", 3, true}, {"\"\\x41\\x42\\x43\"", 3, false},
        {"\"a\\0bcdef\"", 3, true},  // the text ends at its NUL
    };
    for (auto &r : rows) {
        ex *e = nullptr;
        // The literal is passed with its quotes and escapes as in source text, so the length has
        // to be measured on the decoded characters.
        std::string said = fe_said([&] { e = ex_assign('=', fe_var(fe_array(T(K_CHAR), r.dim)), fe_str(r.literal)); });
        if (r.ok) {
            EXPECT_EQ(said, "") << r.literal;
            // The flag marks the assignment as a copy of characters, and the right side stays the
            // literal itself with no cast around it.
            EXPECT_TRUE(e->flags & EX_STRCPY) << r.literal;
            EXPECT_EQ(e->opnd[1]->op, K_CONSTANT);
        } else {
            EXPECT_EQ(said, fe_lines({"E:string initializer is too long"})) << r.literal;
            EXPECT_EQ(e, p_ex_error);
        }
    }
    // a chain of pieces counts as one text
    ex *two = fe_str("\"a\"");
    // Each piece would fit by itself, with 2 and 3 places for "a" and "bc". Joined they hold 3
    // characters and a NUL, which makes 4, one more than the array has.
    two->opnd[0] = fe_str("\"bc\"");
    EXPECT_EQ(fe_said([&] { ex_assign('=', fe_var(fe_array(T(K_CHAR), 3)), two); }),
              fe_lines({"E:string initializer is too long"}));
}

TEST_F(Expressions, ArgumentAndReferenceConversions) {
    ty *ri = ty_build(ty_create(K_REFERENCE, nullptr), T(K_INT));
    ex *x = fe_var(T(K_INT), "x");
    // a reference parameter's default keeps the object; an argument passes its address
    EXPECT_EQ(ex_assign_promote('(', ri, x), x);
    // The first argument is the operator on whose behalf the value is converted. With the same
    // reference type and the same object, '(' returned x unchanged above, while '=' returns its
    // address.
    ex *a = ex_assign_promote('=', ri, x);
    EXPECT_EQ(a->op, K_ADDRESS);
    EXPECT_EQ(a->type, ptr(T(K_INT)));
    EXPECT_EQ(a->opnd[0], x);
    // of a derived type through a reference to its base: converted
    ty *base = S(), *derived = fe_tag(K_STRUCT, "Derived", base);
    ty *rb = ty_build(ty_create(K_REFERENCE, nullptr), base);
    // The address of the derived object has the type pointer to Derived, so it needs a further
    // cast to pointer to base. EX_PLAIN marks this cast as an implied one.
    a = ex_assign_promote('=', rb, fe_var(derived));
    EXPECT_EQ(a->op, K_CAST);
    EXPECT_EQ(a->type, ptr(base));
    EXPECT_TRUE(a->flags & EX_PLAIN);
    // an initializer needs an object with a fixed address
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_assign_promote('{', ri, x), p_ex_error); }),
              fe_lines({"E:object does not have a fixed address"}));
    // The same call failed for x just above. The difference is EX_FIXED_ADDR, which this variable
    // carries.
    ex *fixed = fe_var(T(K_INT), "f", EX_LVALUE | EX_FIXED_ADDR);
    EXPECT_EQ(ex_assign_promote('{', ri, fixed)->type, ptr(T(K_INT)));
    // a value of another type cannot be bound
    ty *rs = ty_build(ty_create(K_REFERENCE, nullptr), S());
    // The message names the type of the value and then the kind of type the reference refers to,
    // which is a struct here and an array in the next case.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_assign_promote('=', rs, fe_int(1)), p_ex_error); }),
              fe_lines({"E:object of type int cannot be assigned to struct reference"}));
    ty *rarr = ty_build(ty_create(K_REFERENCE, nullptr), fe_array(T(K_INT), 2));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_assign_promote('=', rarr, fe_int(1)), p_ex_error); }),
              fe_lines({"E:object of type int cannot be assigned to array reference"}));
    // arguments convert as assignments do
    ex *c = ex_assign_promote('(', T(K_DOUBLE), fe_int(2));
    EXPECT_EQ(c->op, K_CAST);
    EXPECT_EQ(c->type, T(K_DOUBLE));
    // With '(' a double into an int is refused just as with '=', and with the same message.
    EXPECT_EQ(fe_said([&] { ex_assign_promote('(', T(K_INT), fe_double(2)); }),
              fe_lines({"E:explicit cast required for assignment"}));
    // A node type cannot be passed at all. The specific message comes first and the general one
    // about the cast follows.
    EXPECT_EQ(fe_said([&] { ex_assign_promote('(', T(K_SERVICE_NODE), fe_int(2)); }),
              fe_lines({"E:operands of function must be scalars, structs, or unions",
                        "E:explicit cast required for assignment"}));
    // an error target or operand
    EXPECT_EQ(ex_assign_promote('=', p_ty_error, fe_int(1)), p_ex_error);
    // An error on either side returns the shared error expression itself, so callers can compare
    // pointers.
    EXPECT_EQ(ex_assign_promote('=', T(K_INT), p_ex_error), p_ex_error);
}

TEST_F(Expressions, Indexing) {
    ty *a3 = fe_array(T(K_INT), 3), *pi = ptr(T(K_INT));
    auto t = [](ty *x) { return [x] { return x; }; };
    ty *inc = fe_tag(K_STRUCT, "Inc");
    // Without ID_DEFINED the struct counts as declared but not completed. Its elements then have
    // no size, and a pointer to it cannot be indexed.
    inc->tag->flags &= ~ID_DEFINED;
    // The element keeps a fixed address only if both the base and the index are fixed: fixed
    // array[2] has one, fixed array[i] does not. A constant pointer such as 64 counts as a fixed
    // base. The index may have any of the integral types used here, such as long, but not double.
    // A const element type shows up as EX_CONST in the result.
    std::vector<Row> rows = {
        {"array[2]", [=] { return ex_index(fe_var(a3), fe_int(2)); }, t(T(K_INT)), EX_LVALUE, ""},
        {"fixed array[2]", [=] { return ex_index(fe_var(a3, "a", EX_LVALUE | EX_FIXED_ADDR), fe_int(2)); },
         t(T(K_INT)), EX_LVALUE | EX_FIXED_ADDR, ""},
        {"fixed array[i]", [=] { return ex_index(fe_var(a3, "a", EX_LVALUE | EX_FIXED_ADDR), fe_var(T(K_INT))); },
         t(T(K_INT)), EX_LVALUE, ""},
        {"array[variable]", [=] { return ex_index(fe_var(a3), fe_var(T(K_LONG))); }, t(T(K_INT)), EX_LVALUE, ""},
        {"constant pointer[1]", [=] { return ex_index(fe_int(64, pi), fe_int(1)); }, t(T(K_INT)),
         EX_LVALUE | EX_FIXED_ADDR, ""},
        {"pointer to const[1]", [=] { return ex_index(fe_var(ptr(C(K_INT))), fe_int(1)); }, t(C(K_INT)),
         EX_LVALUE | EX_CONST, ""},
        {"string[0]", [=] { return ex_index(fe_var(fe_string_type()), fe_int(0)); }, t(T(K_CHAR)), EX_LVALUE, ""},
        {"int[0]", [] { return ex_index(fe_var(T(K_INT)), fe_int(0)); }, nullptr, 0,
         fe_lines({"E:reference is not an array or pointer"})},
        {"function pointer[0]",
         [] {
             ty *f = ty_build(ty_create(K_FUNCTION, nullptr), T(K_INT));
             return ex_index(fe_var(ptr(f)), fe_int(0));
         },
         nullptr, 0, fe_lines({"E:cannot index a pointer to a function"})},
        {"incomplete element", [=] { return ex_index(fe_var(ptr(inc)), fe_int(0)); }, nullptr, 0,
         fe_lines({"E:cannot index zero length elements"})},
        {"double index", [=] { return ex_index(fe_var(a3), fe_double(1)); }, nullptr, 0,
         fe_lines({"E:index not integral"})},
        {"error index", [=] { return ex_index(fe_var(a3), err()); }, nullptr, 0, ""},
        {"error array", [] { return ex_index(err(), fe_int(1)); }, nullptr, 0, ""},
    };
    run(rows);
    // The valid indexes of int[3] are 0 to 2, so 3 and -1 are the nearest values outside on either
    // side.
    for (long i : {3L, -1L}) {
        ex *e = nullptr;
        EXPECT_EQ(fe_said([&] { e = ex_index(fe_var(a3), fe_int(i)); }), fe_lines({"E:array index out of bounds"}));
        // The operator of the result is checked here, not its type, so the reference as a whole
        // has been replaced by an error.
        EXPECT_EQ(e->op, K_ERROR_MARK);
    }
    // a pointer is not checked
    EXPECT_EQ(fe_said([&] { ex_index(fe_var(pi), fe_int(7)); }), "");
}

TEST_F(Expressions, Sizeof) {
    ex *e = ex_sizeof(T(K_DOUBLE), fe_var(T(K_DOUBLE)));
    EXPECT_EQ(e->op, K_SIZEOF);
    // The measured type is kept in aux.type, apart from the type of the sizeof expression itself,
    // which is a const long.
    EXPECT_EQ(e->aux.type, T(K_DOUBLE));
    EXPECT_EQ(e->type, C(K_LONG));
    EXPECT_EQ(e->flags, EX_CONSTANT | EX_CONST);
    ty *f = ty_build(ty_create(K_FUNCTION, nullptr), T(K_INT));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_sizeof(f, fe_var(f)), p_ex_error); }),
              fe_lines({"E:cannot take size of a function"}));
    // The operand may be null, as for a size asked of a type alone, and it then stays null in the
    // result.
    EXPECT_EQ(ex_sizeof(T(K_INT), nullptr)->opnd[0], nullptr);
    EXPECT_EQ(ex_sizeof(p_ty_error, nullptr), p_ex_error);
}

TEST_F(Expressions, Predicates) {
    ex *x = fe_var(T(K_INT), "x"), *y = fe_var(T(K_INT), "y");
    // Each call builds a new tree, so no row depends on what ex_predicate did with the tree of
    // another.
    auto assign = [&] { return ex_assign('=', fe_var(T(K_INT), "x"), fe_int(1)); };
    auto incr = [&] { return ex_unary(K_INCR, fe_var(T(K_INT), "x")); };
    const std::string warn_eq = fe_lines({"W:operator = used in predicate has suspicious side effects"});
    const std::string warn_inc = fe_lines({"W:operator ++ used in predicate has suspicious side effects"});
    // An assignment warns in either mode, an increment only in mode 1. At the top level the
    // element before a comma is discarded and may assign freely, while the last one is the
    // condition and warns. Inside a nested comma expression the discarded element warns as well,
    // unless a cast to void shows that its value is not wanted.
    struct {
        const char *what;
        std::function<ex *()> cond;
        int mode;
        std::string said;
    } rows[] = {
        {"assignment", assign, 0, warn_eq},
        {"assignment in a comparison", [&] { return ex_relational(K_EQ, assign(), y); }, 0, warn_eq},
        {"increment", incr, 0, ""},
        {"increment, side-effect mode", incr, 1, warn_inc},
        {"assignment before a comma", [&] { return ex_expr(assign(), y); }, 0, ""},
        {"assignment after a comma", [&] { return ex_expr(y, assign()); }, 0, warn_eq},
        {"assignment inside a comma",
         [&] { return ex_binary('+', ex_paren(ex_expr(assign(), y)), fe_int(1)); }, 0, warn_eq},
        {"assignment cast to void inside a comma",
         [&] { return ex_binary('+', ex_paren(ex_expr(ex_cast(T(K_VOID), assign()), y)), fe_int(1)); }, 0, ""},
        {"plain", [&] { return ex_relational('<', x, y); }, 1, ""},
    };
    for (auto &r : rows) {
        // Built outside fe_said, so the text compared below holds only what ex_predicate says. The
        // expression must also come back as the same pointer, with or without a warning.
        ex *c = r.cond();
        EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_predicate(c, r.mode), c); }), r.said) << r.what;
    }
    // This bit silences the warning about assignments. It is still set for the struct below, which
    // shows that it does not hold back errors.
    sw_nowarnings |= 0x40;
    EXPECT_EQ(fe_said([&] { ex_predicate(assign(), 0); }), "");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_predicate(fe_var(S()), 0), p_ex_error); }),
              fe_lines({"E:predicate must be scalar"}));
    // A missing condition is allowed and stays missing, without a scalar check.
    EXPECT_EQ(ex_predicate(nullptr, 0), nullptr);
    EXPECT_EQ(ex_predicate(p_ex_error, 1), p_ex_error);
}

TEST_F(Expressions, CommaAndParentheses) {
    ex *a = fe_int(1), *b = fe_var(T(K_DOUBLE));
    ex *c = ex_expr(a, b);
    EXPECT_EQ(c->op, ',');
    EXPECT_EQ(c->type, T(K_DOUBLE));
    // The comma expression takes over the type and the flags of its last element, here the double
    // variable, and nothing of the constant 1 before it.
    EXPECT_EQ(c->flags, b->flags);
    // With no second element the first one supplies the type.
    c = ex_expr(a, nullptr);
    EXPECT_EQ(c->type, T(K_INT));
    EXPECT_EQ(c->flags, EX_CONST | EX_CONSTANT);  // without the cached value
    // With no elements at all there is nothing to take a type from, so the result has the error
    // type. The node itself still exists.
    EXPECT_EQ(ex_expr(nullptr, nullptr)->type, p_ty_error);
    ex *p = ex_paren(a);
    EXPECT_EQ(p->op, ')');
    EXPECT_EQ(p->flags, EX_CONST | EX_CONSTANT);
    // Parentheses around parentheses add no second node, so wrapping an expression repeatedly
    // leaves the tree unchanged.
    EXPECT_EQ(ex_paren(p), p);
}
