// The constant evaluator: every operator over constants at both integer
// widths, unsigned and shift rules, casts with out-of-range doubles,
// division errors, comparisons by common type, string literals, pointer
// arithmetic, the fetch helpers, and the caching of constants.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "exception.h"
#include "fe.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_ty.h"

namespace {

// Builds operand trees with the front end's constructors, folds them with ev_fold and checks the
// value left in the node. ev_fold returns null when there is no value; otherwise integral results
// are read from value.l, floating ones from value.d and strings from value.p. Most cases are table
// rows whose lambda builds a tree when run reaches the row, and the integral tables also compare
// the messages that folding emits. fe_init runs before each test and fe_unhook after it.
struct Evaluator : testing::Test {
    void SetUp() override { fe_init(); }
    void TearDown() override { fe_unhook(); }
};

ty *T(int kind) { return ty_basic(kind); }
ty *U(int kind) { return fe_type(kind, TY_UNSIGNED); }
ex *I(long v) { return fe_int(v); }
ex *L(long v) { return fe_int(v, T(K_LONG)); }
// The value goes in as a 64-bit word, so 2^32 - 1 stays a positive word under an unsigned int
// type.
ex *UI(unsigned long v) { return fe_int((long)v, U(K_INT)); }
// Values above LONG_MAX turn into negative words: ULONG_MAX is passed as -1.
ex *UL(unsigned long v) { return fe_int((long)v, U(K_LONG)); }
ex *D(double v) { return fe_double(v); }
ex *bin(int op, ex *a, ex *b) { return ex_binary(op, a, b); }
ex *cast(ty *t, ex *e) { return ex_cast(t, e); }

const std::string div_zero = fe_lines({"E:division by zero"});
const std::string overflow = fe_lines({"E:integer overflow in division"});

// an expression, whether it evaluates, its value word and what evaluating it says
struct Row {
    const char *what;
    // Called by run, so the tree is new for each row, and messages from building it are not part
    // of said.
    std::function<ex *()> build;
    bool ok;
    long value;
    std::string said = "";
};

void run(const std::vector<Row> &rows) {
    for (const Row &r : rows) {
        ex *e = r.build();
        ex *got = nullptr;
        // Only folding runs inside the capture. A failed EXPECT lets the loop go on, so got is
        // tested again before the value is read.
        EXPECT_EQ(fe_said([&] { got = ev_fold(e); }), r.said) << r.what;
        EXPECT_EQ(got != nullptr, r.ok) << r.what;
        if (r.ok && got) {
            EXPECT_EQ(e->value.l, r.value) << r.what;
        }
    }
}

struct DRow {
    const char *what;
    std::function<ex *()> build;
    double value;
};

void run(const std::vector<DRow> &rows) {
    for (const DRow &r : rows) {
        ex *e = r.build();
        // ASSERT leaves this function at the first row without a value, so the lines after it can
        // rely on value.d.
        ASSERT_NE(ev_fold(e), nullptr) << r.what;
        // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(r.value))
            EXPECT_TRUE(std::isnan(e->value.d)) << r.what;
        else
            EXPECT_EQ(e->value.d, r.value) << r.what;
    }
}

}  // namespace

// Shift counts are reduced modulo 32: 33 acts as 1, -1 as 31 and 40 as 8, so 1 << -1 sets the sign
// bit. Sums and products wrap to 32 bits, and division truncates toward zero. INT_MIN / -1 has no
// 32-bit quotient and fails with a message, whereas INT_MIN % -1 must succeed with 0.
TEST_F(Evaluator, SignedInt) {
    // && and || skip the right side once the left decides, so 0 && 1 / 0 gives 0 in silence while
    // 1 && 1 / 0 fails. A comma evaluates its left side too, so (1 / 0, 2) fails although that
    // value would be dropped.
    run(std::vector<Row>{
        {"-7 / 2", [] { return bin('/', I(-7), I(2)); }, true, -3},
        {"-7 % 2", [] { return bin('%', I(-7), I(2)); }, true, -1},
        {"7 % -2", [] { return bin('%', I(7), I(-2)); }, true, 1},
        {"1 << 33", [] { return bin(K_LSHIFT, I(1), I(33)); }, true, 2},
        {"1 << -1", [] { return bin(K_LSHIFT, I(1), I(-1)); }, true, INT32_MIN},
        {"-8 >> 1", [] { return bin(K_RSHIFT, I(-8), I(1)); }, true, -4},
        {"-1 >> 40", [] { return bin(K_RSHIFT, I(-1), I(40)); }, true, -1},
        {"INT_MAX + 1", [] { return bin('+', I(INT32_MAX), I(1)); }, true, INT32_MIN},
        {"INT_MIN - 1", [] { return bin('-', I(INT32_MIN), I(1)); }, true, INT32_MAX},
        {"65536 * 65536", [] { return bin('*', I(65536), I(65536)); }, true, 0},
        {"-INT_MIN", [] { return ex_unary(K_NEGATE, I(INT32_MIN)); }, true, INT32_MIN},
        {"~0", [] { return ex_unary('~', I(0)); }, true, -1},
        {"+5", [] { return ex_unary(K_UPLUS, I(5)); }, true, 5},
        {"6 & 3, 6 ^ 3, 6 | 3", [] { return bin('+', bin('&', I(6), I(3)), bin('+', bin('^', I(6), I(3)), bin('|', I(6), I(3)))); },
         true, 2 + 5 + 7},
        {"char + char", [] { return bin('+', fe_int(100, T(K_CHAR)), fe_int(100, T(K_CHAR))); }, true, 200},
        {"5 / 0", [] { return bin('/', I(5), I(0)); }, false, 0, div_zero},
        {"5 % 0", [] { return bin('%', I(5), I(0)); }, false, 0, div_zero},
        {"INT_MIN / -1", [] { return bin('/', I(INT32_MIN), I(-1)); }, false, 0, overflow},
        {"INT_MIN % -1", [] { return bin('%', I(INT32_MIN), I(-1)); }, true, 0},
        {"!3", [] { return ex_unary('!', I(3)); }, true, 0},
        {"!0.0", [] { return ex_unary('!', D(0)); }, true, 1},
        {"0 && 1 / 0", [] { return ex_relational(K_ANDAND, I(0), bin('/', I(1), I(0))); }, true, 0},
        {"1 || 1 / 0", [] { return ex_relational(K_OROR, I(1), bin('/', I(1), I(0))); }, true, 1},
        {"2 && 0.5", [] { return ex_relational(K_ANDAND, I(2), D(0.5)); }, true, 1},
        {"0 || 0", [] { return ex_relational(K_OROR, I(0), I(0)); }, true, 0},
        {"1 && 1 / 0", [] { return ex_relational(K_ANDAND, I(1), bin('/', I(1), I(0))); }, false, 0, div_zero},
        {"1 ? 2 : 3", [] { return ex_conditional(I(1), I(2), I(3)); }, true, 2},
        {"0 ? 2 : 3", [] { return ex_conditional(I(0), I(2), bin('/', I(3), I(1))); }, true, 3},
        {"(1, 2)", [] { return ex_expr(I(1), I(2)); }, true, 2},
        {"(1 / 0, 2)", [] { return ex_expr(bin('/', I(1), I(0)), I(2)); }, false, 0, div_zero},
        {"(7)", [] { return ex_paren(I(7)); }, true, 7},
    });
}

TEST_F(Evaluator, Long) {
    // The left operand's type sets the width of a shift: 1L << 33 keeps its bit although the count
    // is an int, and 65 is reduced modulo 64 to 1. An int operand is sign-extended, so -1 + 2^40
    // is 2^40 - 1. 4e9 * 4e9 is 1.6e19, past LONG_MAX; the expected word is computed in unsigned
    // long because signed overflow is undefined in C++.
    run(std::vector<Row>{
        {"1L << 33", [] { return bin(K_LSHIFT, L(1), I(33)); }, true, 1L << 33},
        {"1L << 65", [] { return bin(K_LSHIFT, L(1), I(65)); }, true, 2},
        {"-8L >> 1", [] { return bin(K_RSHIFT, L(-8), I(1)); }, true, -4},
        {"LONG_MAX + 1", [] { return bin('+', L(LONG_MAX), I(1)); }, true, LONG_MIN},
        {"LONG_MIN / -1", [] { return bin('/', L(LONG_MIN), I(-1)); }, false, 0, overflow},
        {"LONG_MIN % -1", [] { return bin('%', L(LONG_MIN), L(-1)); }, true, 0},
        {"1L / 0", [] { return bin('/', L(1), I(0)); }, false, 0, div_zero},
        {"int -1 + long 2^40", [] { return bin('+', I(-1), L(1L << 40)); }, true, (1L << 40) - 1},
        {"-7L / 2", [] { return bin('/', L(-7), L(2)); }, true, -3},
        {"4e9L * 4e9L", [] { return bin('*', L(4000000000L), L(4000000000L)); }, true,
         (long)(4000000000UL * 4000000000UL)},
    });
}

TEST_F(Evaluator, Unsigned) {
    const long two32 = 1L << 32;
    // Unsigned int results sit zero-extended in the 64-bit word, so 0u - 1 reads as 4294967295,
    // while 0ul - 1 uses all 64 bits and reads as -1. Mixed operands become unsigned first: -1 %
    // 10u is 4294967295 % 10 = 5. Right shift brings in zeros: 4294967288 >> 1 is 2147483644.
    // Chars are added as int, so 200 + 100 is 300 and not cut to 8 bits.
    run(std::vector<Row>{
        {"(2^32 - 7) / 2", [=] { return bin('/', UI(two32 - 7), UI(2)); }, true, (1L << 31) - 4},
        {"(2^32 - 8) >> 1", [=] { return bin(K_RSHIFT, UI(two32 - 8), I(1)); }, true, (1L << 31) - 4},
        {"0u - 1", [] { return bin('-', UI(0), UI(1)); }, true, two32 - 1},
        {"5u + -1", [] { return bin('+', UI(5), I(-1)); }, true, 4},
        {"-1 / 2u", [] { return bin('/', I(-1), UI(2)); }, true, (two32 - 1) / 2},
        {"-1 % 10u", [] { return bin('%', I(-1), UI(10)); }, true, (two32 - 1) % 10},
        {"~0u", [] { return ex_unary('~', UI(0)); }, true, two32 - 1},
        {"-1u", [] { return ex_unary(K_NEGATE, UI(1)); }, true, two32 - 1},
        {"1u << 32", [] { return bin(K_LSHIFT, UI(1), I(32)); }, true, 1},
        {"1u / 0", [] { return bin('/', UI(1), UI(0)); }, false, 0, div_zero},
        {"0ul - 1", [] { return bin('-', UL(0), UL(1)); }, true, -1},
        {"ULONG_MAX >> 63", [] { return bin(K_RSHIFT, UL(ULONG_MAX), I(63)); }, true, 1},
        {"ULONG_MAX / 2", [] { return bin('/', UL(ULONG_MAX), UL(2)); }, true, LONG_MAX},
        {"unsigned char + char", [] { return bin('+', fe_int(200, U(K_CHAR)), fe_int(100, U(K_CHAR))); }, true,
         300},
    });
    // an unsigned long beyond the signed range converts to double with 2^64
    ex *big = bin('-', UL(0), UL(1));
    double d;
    // The word in big is -1, and reading it as signed would give -1.0. The literal below rounds to
    // 2^64, as a double has 53 bits of precision.
    ASSERT_TRUE(ev_d(big, &d));
    EXPECT_EQ(d, 18446744073709551615.0);
    ASSERT_TRUE(ev_d(UI(two32 - 1), &d));
    EXPECT_EQ(d, 4294967295.0);
    // A signed -1 must stay negative: the operand's type, not its bits, picks the conversion.
    ASSERT_TRUE(ev_d(I(-1), &d));
    EXPECT_EQ(d, -1.0);
}

TEST_F(Evaluator, Comparisons) {
    ty *str = fe_string_type(), *pc = ty_point(T(K_CHAR));
    const long two32 = 1L << 32;
    // -1 < 1u is false because -1 becomes 4294967295, but against 1L it stays negative. 2^40 == 0
    // must be compared at 64 bits, since its low 32 bits are all zero. Addresses order as
    // unsigned, which puts -8 near the top of the range, above 8. Strings compare by text, so "b"
    // follows "abd" despite being shorter, and a null string sorts before "a".
    run(std::vector<Row>{
        {"-1 < 1", [] { return ex_relational('<', I(-1), I(1)); }, true, 1},
        {"2^32-1 > 1 unsigned", [=] { return ex_relational('>', UI(two32 - 1), UI(1)); }, true, 1},
        {"-1 < 1u", [] { return ex_relational('<', I(-1), UI(1)); }, true, 0},
        {"-1 < 1L", [] { return ex_relational('<', I(-1), L(1)); }, true, 1},
        {"2^40L == 0 int", [] { return ex_relational(K_EQ, L(1L << 40), I(0)); }, true, 0},
        {"1.5 <= 2", [] { return ex_relational(K_LE, D(1.5), I(2)); }, true, 1},
        {"2 >= 2.0", [] { return ex_relational(K_GE, I(2), D(2)); }, true, 1},
        {"NaN == NaN", [] { return ex_relational(K_EQ, bin('/', D(0), D(0)), bin('/', D(0), D(0))); }, true, 0},
        {"NaN != NaN", [] { return ex_relational(K_NE, bin('/', D(0), D(0)), bin('/', D(0), D(0))); }, true, 1},
        {"addresses as unsigned", [=] { return ex_relational('<', cast(pc, I(8)), cast(pc, L(-8))); }, true, 1},
        {"a pointer and null", [=] { return ex_relational(K_NE, cast(pc, I(8)), I(0)); }, true, 1},
        {"one string at one address", [=] {
             ex *s = fe_str("\"same\"");
             return ex_relational(K_EQ, cast(str, s), cast(str, s));
         }, true, 1},
        {"null string < \"a\"", [=] { return ex_relational('<', cast(str, I(0)), cast(str, fe_str("\"a\""))); }, true, 1},
        {"\"a\" < null string", [=] { return ex_relational('<', cast(str, fe_str("\"a\"")), cast(str, I(0))); }, true,
         0},
        {"\"abc\" < \"abd\"", [=] { return ex_relational('<', cast(str, fe_str("\"abc\"")), cast(str, fe_str("\"abd\""))); },
         true, 1},
        {"\"b\" >= \"abd\"", [=] { return ex_relational(K_GE, cast(str, fe_str("\"b\"")), cast(str, fe_str("\"abd\""))); },
         true, 1},
        {"equal texts", [=] { return ex_relational(K_EQ, cast(str, fe_str("\"x\"")), cast(str, fe_str("\"x\""))); }, true,
         1},
    });
}

TEST_F(Evaluator, CastsToIntegral) {
    ty *i = T(K_INT), *ui = U(K_INT), *l = T(K_LONG), *ul = U(K_LONG);
    // Casts between integral types keep the low 32 or 64 bits, with char and short treated as
    // 32-bit values, so (char)300 stays 300. Doubles drop their fraction and saturate beyond the
    // range; NaN gives 0. A double of -1.0 cast to unsigned wraps instead, to 2^32 - 1. Unsigned
    // long results above LONG_MAX read as negative words: 2^63 as LONG_MIN, the saturated 1e30 as
    // -1.
    run(std::vector<Row>{
        {"(int)3.9", [=] { return cast(i, D(3.9)); }, true, 3},
        {"(int)-3.9", [=] { return cast(i, D(-3.9)); }, true, -3},
        {"(char)300 keeps its value", [] { return cast(T(K_CHAR), I(300)); }, true, 300},
        {"(short)70000 keeps its value", [] { return cast(T(K_SHORT), I(70000)); }, true, 70000},
        {"(int)2^32", [=] { return cast(i, L(1L << 32)); }, true, 0},
        {"(int)(2^31 + 5L)", [=] { return cast(i, L((1L << 31) + 5)); }, true, INT32_MIN + 5},
        {"(unsigned)-1", [=] { return cast(ui, I(-1)); }, true, (1L << 32) - 1},
        {"(long)(unsigned)-1", [=] { return cast(l, cast(ui, I(-1))); }, true, (1L << 32) - 1},
        {"(int)1e10 saturates", [=] { return cast(i, D(1e10)); }, true, INT32_MAX},
        {"(int)-1e10 saturates", [=] { return cast(i, D(-1e10)); }, true, INT32_MIN},
        {"(int)NaN", [=] { return cast(i, bin('/', D(0), D(0))); }, true, 0},
        {"(int)inf", [=] { return cast(i, bin('/', D(1), D(0))); }, true, INT32_MAX},
        {"(unsigned)-1.0", [=] { return cast(ui, D(-1)); }, true, (1L << 32) - 1},
        {"(unsigned)1e10 saturates", [=] { return cast(ui, D(1e10)); }, true, (1L << 32) - 1},
        {"(unsigned)-0.5", [=] { return cast(ui, D(-0.5)); }, true, 0},
        {"(long)1e30 saturates", [=] { return cast(l, D(1e30)); }, true, LONG_MAX},
        {"(long)-1e30 saturates", [=] { return cast(l, D(-1e30)); }, true, LONG_MIN},
        {"(unsigned long)-1.0", [=] { return cast(ul, D(-1)); }, true, -1},
        {"(unsigned long)1e30", [=] { return cast(ul, D(1e30)); }, true, -1},
        {"(unsigned long)2^63", [=] { return cast(ul, D(9223372036854775808.0)); }, true, LONG_MIN},
        {"(long)(char *)8", [=] { return cast(l, cast(ty_point(T(K_CHAR)), I(8))); }, true, 8},
    });
}

TEST_F(Evaluator, Floating) {
    ty *f = T(K_FLOAT);
    // Division by 0.0 yields infinity or NaN where the integer form fails. A cast to float must
    // round to float precision, so (float)0.1 equals 0.1f and not 0.1, and float + float is
    // rounded the same way. In 1 ? 2 : 3.5 the chosen int is converted to the common type, so
    // value.d holds 2.0.
    run(std::vector<DRow>{
        {"1.5 + 2", [] { return bin('+', D(1.5), I(2)); }, 3.5},
        {"7 / 2.0", [] { return bin('/', I(7), D(2)); }, 3.5},
        {"1 / 0.0", [] { return bin('/', D(1), D(0)); }, HUGE_VAL},
        {"0 / 0.0", [] { return bin('/', D(0), D(0)); }, NAN},
        {"-(2.5)", [] { return ex_unary(K_NEGATE, D(2.5)); }, -2.5},
        {"+(2.5)", [] { return ex_unary(K_UPLUS, D(2.5)); }, 2.5},
        {"2.0 * 3 - 1", [] { return bin('-', bin('*', D(2), I(3)), I(1)); }, 5.0},
        {"(double)unsigned max", [] { return cast(T(K_DOUBLE), UI((1UL << 32) - 1)); }, 4294967295.0},
        {"(double)-1", [] { return cast(T(K_DOUBLE), I(-1)); }, -1.0},
        {"(float)0.1", [=] { return cast(f, D(0.1)); }, (double)0.1f},
        {"(float)1e300", [=] { return cast(f, D(1e300)); }, HUGE_VAL},
        {"(float)-1e300", [=] { return cast(f, D(-1e300)); }, -HUGE_VAL},
        {"(float)FLT_MAX", [=] { return cast(f, D(FLT_MAX)); }, (double)FLT_MAX},
        {"float + float", [=] { return bin('+', cast(f, D(0.1)), cast(f, D(0.2))); }, (double)(0.1f + 0.2f)},
        {"1 ? 2 : 3.5", [] { return ex_conditional(I(1), I(2), D(3.5)); }, 2.0},
        {"(1, 2.5)", [] { return ex_expr(I(1), D(2.5)); }, 2.5},
    });
}

TEST_F(Evaluator, Pointers) {
    ty *pi = ty_point(T(K_INT)), *pc = ty_point(T(K_CHAR));
    auto p = [=](long a) { return cast(pi, L(a)); };
    ty *inc = fe_tag(K_STRUCT, "Inc");
    // Clearing ID_DEFINED leaves the struct without a usable size, so arithmetic on a pointer to
    // it must fail with the message.
    inc->tag->flags &= ~ID_DEFINED;
    // Offsets count elements: 64 + 2 * 4 = 72 for int, 64 + 3 = 67 for char, and void counts as
    // size 1, giving 65. A difference is divided by the element size: (72 - 64) / 4 = 2. An
    // unsigned -1 is zero-extended before it becomes an address, so it differs from the signed -1.
    run(std::vector<Row>{
        {"(int *)64 + 2", [=] { return bin('+', p(64), I(2)); }, true, 72},
        {"2 + (int *)64", [=] { return bin('+', I(2), p(64)); }, true, 72},
        {"(int *)64 - 2", [=] { return bin('-', p(64), I(2)); }, true, 56},
        {"(char *)64 + 3", [=] { return bin('+', cast(pc, I(64)), I(3)); }, true, 67},
        {"(int *)72 - (int *)64 counts elements", [=] { return bin('-', p(72), p(64)); }, true, 2},
        {"(int *)64 - (int *)72", [=] { return bin('-', p(64), p(72)); }, true, -2},
        {"(void *)64 + 1", [] { return bin('+', cast(ty_point(T(K_VOID)), I(64)), I(1)); }, true, 65},
        {"no element size", [=] { return bin('+', cast(ty_point(inc), I(64)), I(1)); }, false, 0,
         fe_lines({"E:object struct Inc is not completely defined"})},
        {"(int *)-1 as an address", [=] { return p(-1); }, true, -1},
        {"(int *)(unsigned)-1", [=] { return cast(pi, cast(U(K_INT), I(-1))); }, true, (1L << 32) - 1},
    });
    // the difference of two pointers has the type unsigned long
    EXPECT_EQ(bin('-', p(72), p(64))->type, ap_ty[54]);
}

TEST_F(Evaluator, Sizeof) {
    ty *inc = fe_tag(K_STRUCT, "Inc");
    inc->tag->flags &= ~ID_DEFINED;
    // Sizes fold like other constants and can be operands: 3 ints of 4 bytes give 12, and 8 * 2
    // gives 16.
    run(std::vector<Row>{
        {"sizeof(double)", [] { return ex_sizeof(T(K_DOUBLE), nullptr); }, true, 8},
        {"sizeof(int[3])", [] { return ex_sizeof(fe_array(T(K_INT), 3), nullptr); }, true, 12},
        {"sizeof(long) * 2", [] { return bin('*', ex_sizeof(T(K_LONG), nullptr), I(2)); }, true, 16},
        {"sizeof an incomplete struct", [=] { return ex_sizeof(inc, nullptr); }, false, 0,
         fe_lines({"E:object struct Inc is not completely defined"})},
    });
}

TEST_F(Evaluator, StringLiterals) {
    ex *s = fe_str("\"a\\tb\"");
    // opnd[0] links the adjacent literal that follows. Escapes are resolved in both pieces and the
    // texts joined, \x43 being C in ASCII.
    s->opnd[0] = fe_str("\"\\x43\"");
    ASSERT_TRUE(ev_fold(s));
    const char *text = (const char *)s->value.p;
    EXPECT_STREQ(text, "a\tbC");
    EXPECT_TRUE(s->flags & EX_CACHED);
    EXPECT_EQ(ev_fold(s)->value.p, text);
    // another literal of the same text has the same value
    ex *t = fe_str("\"a\\tbC\"");
    ASSERT_TRUE(ev_fold(t));
    EXPECT_EQ(t->value.p, text);
    // a literal that is not a string has no value
    EXPECT_EQ(ev_fold(ex_literal(-1, "c_node", EX_CONST, ty_point(T(K_CHAR)), nullptr)), nullptr);
    // a string's first character through a pointer needs memory
    EXPECT_EQ(ev_fold(ex_index(fe_str("\"xy\""), I(0))), nullptr);
}

TEST_F(Evaluator, Identifiers) {
    // a constant folded to its initializer
    ex *v = fe_var(T(K_INT), "n", EX_LVALUE | EX_CONSTANT | EX_CONST);
    v->opnd[0] = bin('*', I(6), I(7));
    long n = 0;
    ASSERT_TRUE(ev_int(v, &n));
    EXPECT_EQ(n, 42);
    // narrowed to its own type
    ex *c = fe_var(T(K_INT), "c", EX_LVALUE | EX_CONSTANT);
    // The initializer is 4294967299; cut to the 32 bits of int it leaves 3.
    c->opnd[0] = L(1L << 32 | 3);
    ASSERT_TRUE(ev_int(c, &n));
    EXPECT_EQ(n, 3);
    // an alias evaluates its expression
    ex *a = fe_var(T(K_DOUBLE), "a", 0);
    a->aux.ident->flags |= ID_ALIAS;
    a->opnd[0] = D(2.5);
    double d = 0;
    ASSERT_TRUE(ev_d(a, &d));
    EXPECT_EQ(d, 2.5);
    // a variable is read from memory: not here
    EXPECT_EQ(ev_fold(fe_var(T(K_INT))), nullptr);
    // Reading, assigning, taking an address and incrementing all need the variable's storage, so
    // they have no value here, even where the other operand is constant.
    EXPECT_EQ(ev_fold(bin('+', fe_var(T(K_INT)), I(1))), nullptr);
    EXPECT_EQ(ev_fold(ex_assign('=', fe_var(T(K_INT)), I(1))), nullptr);
    EXPECT_EQ(ev_fold(ex_unary(K_ADDRESS, fe_var(T(K_INT)))), nullptr);
    EXPECT_EQ(ev_fold(ex_unary(K_PREINC, fe_var(T(K_INT)))), nullptr);
    // The address 64 is constant, but what lies there would have to be read.
    EXPECT_EQ(ev_fold(ex_unary(K_INDIRECT, cast(ty_point(T(K_INT)), I(64)))), nullptr);
}

TEST_F(Evaluator, ConstantsAreEvaluatedOnce) {
    ex *a = fe_int(2), *b = fe_int(3);
    ex *e = bin('*', a, b);
    ASSERT_TRUE(e->flags & EX_CONSTANT);
    EXPECT_FALSE(e->flags & EX_CACHED);
    ASSERT_TRUE(ev_fold(e));
    EXPECT_EQ(e->value.l, 6);
    EXPECT_TRUE(e->flags & EX_CACHED);
    a->value.l = 5;  // not looked at again
    ASSERT_TRUE(ev_fold(e));
    EXPECT_EQ(e->value.l, 6);
    // an expression that is not constant is computed each time
    ex *x = fe_var(T(K_INT), "x", 0);
    // An alias without EX_CONSTANT makes sum non-constant, so replacing opnd[0] has to show in the
    // result: 10 + 1, then 20 + 1.
    x->aux.ident->flags |= ID_ALIAS;
    x->opnd[0] = fe_int(10);
    ex *sum = bin('+', x, fe_int(1));
    ASSERT_FALSE(sum->flags & EX_CONSTANT);
    ASSERT_TRUE(ev_fold(sum));
    EXPECT_EQ(sum->value.l, 11);
    x->opnd[0] = fe_int(20);
    ASSERT_TRUE(ev_fold(sum));
    EXPECT_EQ(sum->value.l, 21);
    EXPECT_FALSE(sum->flags & EX_CACHED);
    // a failed constant is not cached, and its division is reported once
    ex *bad = bin('/', I(1), I(0));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ev_fold(bad), nullptr); }), div_zero);
    EXPECT_FALSE(bad->flags & EX_CACHED);
    // The failure is remembered although EX_CACHED is clear: the second fold still returns null
    // but prints nothing.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ev_fold(bad), nullptr); }), "");
    EXPECT_EQ(bad->type, T(K_INT));
    // a division by a variable is reported each time
    ex *v = fe_var(T(K_INT), "v", 0);
    v->aux.ident->flags |= ID_ALIAS;
    v->opnd[0] = I(0);
    ex *by_v = bin('/', I(1), v);
    // by_v is not constant, so each fold computes it afresh and reports again; v could have
    // another value by then.
    EXPECT_EQ(fe_said([&] { ev_fold(by_v); }), div_zero);
    EXPECT_EQ(fe_said([&] { ev_fold(by_v); }), div_zero);
}

TEST_F(Evaluator, FetchHelpers) {
    long l;
    unsigned long u;
    void *p;
    int r;
    double d;
    // ev_l and ev_u convert a double as a cast does: 2.9 truncates to 2, -1e30 saturates at
    // LONG_MIN, and -1 becomes ULONG_MAX.
    EXPECT_TRUE(ev_l(D(2.9), &l));
    EXPECT_EQ(l, 2);
    EXPECT_TRUE(ev_l(D(-1e30), &l));
    EXPECT_EQ(l, LONG_MIN);
    EXPECT_TRUE(ev_u(D(-1), &u));
    EXPECT_EQ(u, ULONG_MAX);
    EXPECT_TRUE(ev_u(UI(7), &u));
    EXPECT_EQ(u, 7u);
    // ev_r gives truth as 0 or 1 and tests the value itself, so 0.25 counts as true although it
    // would truncate to 0.
    EXPECT_TRUE(ev_r(D(0.0), &r));
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(ev_r(D(0.25), &r));
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(ev_r(cast(ty_point(T(K_CHAR)), I(4)), &r));
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(ev_p(I(12), &p));
    EXPECT_EQ(p, (void *)12);
    // types outside a helper's groups
    EXPECT_FALSE(ev_int(D(1), &l));
    EXPECT_FALSE(ev_p(D(1), &p));
    EXPECT_FALSE(ev_d(cast(ty_point(T(K_CHAR)), I(4)), &d));
    EXPECT_FALSE(ev_int(fe_var(fe_tag(K_STRUCT, "S")), &l));
    // Null and p_ex_error both yield false, so a caller can pass on a failed build without testing
    // it first.
    EXPECT_FALSE(ev_int(nullptr, &l));
    EXPECT_FALSE(ev_int(p_ex_error, &l));
    EXPECT_FALSE(ev_fold(nullptr));
    EXPECT_FALSE(ev_fold(p_ex_error));
    // an index refused at build time is not evaluated
    fe_said([&] { EXPECT_FALSE(ev_fold(ex_index(fe_var(fe_array(T(K_INT), 2), "a", EX_LVALUE | EX_FIXED_ADDR), I(5)))); });
    // the widths in which integral values are computed
    EXPECT_EQ(ev_width(T(K_CHAR)), 32);
    EXPECT_EQ(ev_width(T(K_ENUM)), 32);
    EXPECT_EQ(ev_width(T(K_LONG)), 64);
    EXPECT_EQ(ev_width(T(K_PHASE)), 64);
    EXPECT_EQ(ev_width(fe_bits(U(K_INT), 3)), 32);
    // A bit-field is computed in the width of its base type: -1 narrows to 2^32 - 1, not to the 7
    // that 3 bits would hold.
    EXPECT_EQ(ev_narrow(-1, fe_bits(U(K_INT), 3)), (1L << 32) - 1);
}

TEST_F(Evaluator, Void) {
    // A cast to void still evaluates its operand, so it succeeds for 1 + 2 and fails for a
    // variable.
    EXPECT_TRUE(ev_fold(cast(T(K_VOID), bin('+', I(1), I(2)))));
    EXPECT_FALSE(ev_fold(cast(T(K_VOID), fe_var(T(K_INT)))));
    ex *e = ex_expr(I(1), cast(T(K_VOID), I(2)));
    ASSERT_TRUE(ev_fold(e));
    // The right side of the comma decides and is void, so the word is 0, not 1 or 2.
    EXPECT_EQ(e->value.l, 0);
    // The condition 0 picks the third operand, whose division fails and is reported even though
    // void discards the result.
    e = ex_conditional(I(0), cast(T(K_VOID), I(1)), cast(T(K_VOID), bin('/', I(1), I(0))));
    EXPECT_EQ(fe_said([&] { EXPECT_FALSE(ev_fold(e)); }), div_zero);
}
