// Random streams and variates: generator arithmetic, known draws from fixed
// states, draw counts, distributions over many draws, parameter errors and
// degenerate streams.  The known draws are worked out from the generator and
// variate formulas by prob_ref.py, which prints each of them in the order
// the tests below expect them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

#include "init.h"
#include "prob.h"

namespace {

// Builds a local stream with a chosen state, so that a test neither depends on the predefined
// streams nor advances them. The variates draw through f_method, which is why ibm and constant
// only have to replace that pointer.
t_random_stream knuth(uint32_t state) {
    t_random_stream s{};
    s.h.kind = K_RS;
    s.f_method = f_random_t_knuth26;
    s.state = state;
    return s;
}
t_random_stream ibm(uint32_t state) {
    t_random_stream s = knuth(state);
    s.f_method = f_random_t_ibm;
    return s;
}

// a stream that returns one value for ever
double g_const_value = 0.5;
// Ignores the stream, so the state stays as it was and redrawing can never bring a different
// value.
double const_method(t_random_stream *) { return g_const_value; }
// The value lives in one global, not in the stream: a later call changes what earlier constant
// streams return as well. Finish with one such stream before making the next.
t_random_stream constant(double v) {
    g_const_value = v;
    t_random_stream s = knuth(0);
    s.f_method = const_method;
    return s;
}

// the normal variate hands out the second value of its pair to any caller:
// two calls with fresh parameters leave nothing pending
void flush_normal() {
    // The pending value outlives a test, so tests that compare normal draws with known values call
    // this first. The mean of -987.5 appears in no other call here, which keeps these draws apart
    // from those of the tests.
    t_random_stream s = knuth(1);
    normal(-987.5, 1.0, 0, &s);
    normal(-987.5, 1.0, 0, &s);
}

struct Moments {
    double mean, var;
};
// running mean and variance (Welford): exact enough for very large means
Moments moments(int n, const std::function<double()> &f) {
    double m = 0, m2 = 0;
    for (int i = 1; i <= n; i++) {
        double x = f(), d = x - m;
        m += d / i;
        // This needs the deviation from the old mean in d and the new mean in m, so it must follow
        // the update of m.
        m2 += d * (x - m);
    }
    return {m, m2 / n};
}

}  // namespace

// The two streams differ only in name and generator; kind, first state and owner are the same, and
// g_p_rs points at the knuth26 one.
TEST(Prob, PredefinedStreams) {
    EXPECT_EQ(g_p_rs, &g_knuth26_stream);
    for (t_random_stream *s : {&g_knuth26_stream, &g_ibm_stream}) {
        EXPECT_EQ(s->h.kind, K_RS);
        EXPECT_EQ(s->state, 314159u);
        EXPECT_EQ(s->h.owner, &md_veruve.h);
    }
    EXPECT_STREQ(g_knuth26_stream.h.name, "g_knuth26_stream");
    EXPECT_STREQ(g_ibm_stream.h.name, "g_ibm_stream");
    EXPECT_EQ(g_knuth26_stream.f_method, &f_random_t_knuth26);
    EXPECT_EQ(g_ibm_stream.f_method, &f_random_t_ibm);

    // (314159 + 1) * 1664525 mod 2^32 = 3236131184, over 2^32; the ibm
    // generator's first step from 314159 gives 985103019 (prob_ref.py)
    t_random_stream k = g_knuth26_stream, i = g_ibm_stream;
    // The draws are made on copies, so the global streams keep their first state for other tests.
    // Exact comparison works because the state is a 32-bit integer and a double holds its quotient
    // by 2^32 without rounding.
    EXPECT_EQ(k.f_method(&k), 0.7534705065190792);
    EXPECT_EQ(k.state, 3236131184u);
    EXPECT_EQ(i.f_method(&i), 0.4587243401718905);
    EXPECT_EQ(i.state, 985103019u);
}

TEST(Prob, GeneratorEdgeStates) {
    // Adding 1 to 0xffffffff wraps to 0, and the product would then be 0 and the uniform 0.0. The
    // expected state is the one reached from 0 instead, (0 + 1) * 1664525, so both streams end
    // alike.
    t_random_stream a = knuth(0xffffffffu), b = knuth(0);
    f_random_t_knuth26(&a);
    f_random_t_knuth26(&b);
    EXPECT_EQ(a.state, 1664525u);
    EXPECT_EQ(b.state, 1664525u);

    // A multiplicative generator can never leave 0, so state 0 is taken as 1 and the first step
    // gives 16807. After that both streams run in step.
    t_random_stream z = ibm(0), one = ibm(1);
    EXPECT_EQ(f_random_t_ibm(&z), f_random_t_ibm(&one));
    EXPECT_EQ(z.state, 16807u);
    EXPECT_EQ(f_random_t_ibm(&one), f_random_t_ibm(&z));
    t_random_stream z2 = ibm(0);
    EXPECT_EQ(f_random_t_ibm(&z2), 7.826369259425611e-06);  // 16807 / (2^31 - 1)

    // the modulus and its negative would be fixed points returning 1.0
    for (uint32_t st : {2147483647u, (uint32_t)-2147483647}) {
        t_random_stream m = ibm(st);
        EXPECT_EQ(f_random_t_ibm(&m), 7.826369259425611e-06);
        EXPECT_EQ(m.state, 16807u);
    }
    // negative states still give values strictly inside (0, 1)
    t_random_stream n = ibm(0x80000000u);
    for (int i = 0; i < 1000; i++) {
        double u = f_random_t_ibm(&n);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

// The seed becomes the state unchanged, so the first draw equals that of the predefined knuth26
// stream.
TEST(Prob, Reseed) {
    t_random_stream s = knuth(1);
    f_reseed_t_random_stream(&s, 314159);
    EXPECT_EQ(f_random_t_knuth26(&s), 0.7534705065190792);
}

// the values prob_ref.py prints for a knuth26 stream from state 12345
TEST(Prob, KnownDraws) {
    // The stream is set back to 12345 before each group, so the groups can be checked by hand from
    // the same uniforms, which begin 0.78472, 0.82907, 0.49942.
    t_random_stream s = knuth(12345);
    EXPECT_EQ(f_random_t_knuth26(&s), 0.7847222653217614);
    EXPECT_EQ(f_random_t_knuth26(&s), 0.8290722572710365);

    s = knuth(12345);
    EXPECT_EQ(expo(2.5, &s), 0.6060635648508876);
    EXPECT_EQ(expo(2.5, &s), 0.4686199141943775);
    EXPECT_EQ(expo(2.5, &s), 1.735761502948234);

    s = knuth(12345);
    // The bounds may come in either order: 3 + 4 * 0.78472 = 6.13889 for both (7, 3) and (3, 7).
    EXPECT_EQ(uniform(7, 3, &s), 6.1388890612870455);
    EXPECT_EQ(uniform(3, 7, &s), 6.316289029084146);
    EXPECT_EQ(uniform(7, 3, &s), 4.997686497867107);

    s = knuth(12345);
    // Both bounds can occur, so 3 to 7 has five values: 5 * 0.78472 = 3.92 is cut to 3, and 3 + 3
    // = 6. The range from -10 to 10 has 21 values: 16.48 is cut to 16, giving 6.
    for (long v : {6, 7, 5, 6, 3, 6, 7, 5}) EXPECT_EQ(iuniform(7, 3, &s), v);
    s = knuth(12345);
    for (long v : {6, 7, 0, 6, -10, 5, 7, 0}) EXPECT_EQ(iuniform(-10, 10, &s), v);

    s = knuth(12345);
    // The result is 1 when the uniform is at most about 0.30; only the fifth of these draws is
    // that small.
    for (int v : {0, 0, 0, 0, 1, 0, 0, 0}) EXPECT_EQ(percent(30, &s), v);

    s = knuth(12345);
    // The mode 2 lies a quarter of the way from 1 to 5. As 0.78472 is above 0.25, the upper branch
    // applies: 5 - sqrt((1 - 0.78472) * 4 * 3) = 3.3927.
    EXPECT_EQ(triangular(1, 2, 5, &s), 3.3927250340595534);
    EXPECT_EQ(triangular(1, 2, 5, &s), 3.567822318024903);
    EXPECT_EQ(triangular(1, 2, 5, &s), 2.5490939417434464);
    EXPECT_EQ(triangular(1, 2, 5, &s), 3.3746499976673743);

    s = knuth(12345);
    // One uniform is compared with the cumulative probabilities: for mean 3.5 they are about 0.725
    // up to 4 and 0.858 up to 5, so 0.78472 gives 5.
    for (long v : {5, 5, 3, 5, 0, 4, 5, 3}) EXPECT_EQ(poisson(3.5, &s), v);
    s = knuth(12345);
    for (long v : {2, 2, 2, 2}) EXPECT_EQ(binomial(0.3, 10, &s), v);
    s = knuth(12345);
    // The result counts the failures before the first success: ln 0.78472 / ln 0.8 = 1.09 is cut
    // to 1, and ln 0.82907 / ln 0.8 = 0.84 to 0.
    for (long v : {1, 0, 3, 1, 23, 1, 0, 3}) EXPECT_EQ(geometric(0.2, &s), v);
    s = knuth(12345);
    for (long v : {0, 0, 0, 0, 4, 0, 0, 0}) EXPECT_EQ(geometric(0.7, &s), v);
}

// the values (and states after them) prob_ref.py prints from state 12345
TEST(Prob, KnownDrawsShapes) {
    // Without this the first expected value could be a leftover from another test. The four calls
    // that follow use up two whole pairs.
    flush_normal();
    t_random_stream s = knuth(12345);
    EXPECT_EQ(normal(10, 2, 0, &s), 10.97548742082328);
    EXPECT_EQ(normal(10, 2, 0, &s), 11.127435001077464);
    EXPECT_EQ(normal(10, 2, 0, &s), 9.993702321395846);
    EXPECT_EQ(normal(10, 2, 0, &s), 13.047198347980896);
    // The state after a group fixes the number of uniforms used as well as the values, which
    // matters for methods that reject and redraw.
    EXPECT_EQ(s.state, 3349443621u);

    flush_normal();
    s = knuth(12345);
    // Truncation moves a value to the nearest limit and does not redraw. The first deviate,
    // 0.4877, gives 2 + 5 * 0.4877 = 4.44, which becomes 4; the third gives 1.98 and stays.
    for (double v : {4.0, 4.0, 1.9842558034896127, 4.0, 4.0, 1.6113768157934343})
        EXPECT_EQ(normal(2, 5, 1, &s), v);

    s = knuth(12345);
    // The shape is (mean / deviation)^2, here 9, while gamma(1, 2) below has shape 0.25. Shapes
    // above and below 1 are both covered.
    EXPECT_EQ(gamma(3, 1, &s), 4.105420102709648);
    EXPECT_EQ(gamma(3, 1, &s), 2.998317151364899);
    EXPECT_EQ(gamma(3, 1, &s), 4.265658704092152);
    EXPECT_EQ(s.state, 2072305873u);
    s = knuth(12345);
    EXPECT_EQ(gamma(1, 2, &s), 1.6756484985438598);
    EXPECT_EQ(gamma(1, 2, &s), 1.5582266658072645);
    EXPECT_EQ(gamma(1, 2, &s), 1.441489820955259);
    EXPECT_EQ(s.state, 2610164006u);

    s = knuth(12345);
    EXPECT_EQ(erlang(4, 2, &s), 1.3728276850092012);
    EXPECT_EQ(erlang(4, 2, &s), 6.523552540117298);
    EXPECT_EQ(erlang(4, 2, &s), 4.270286008350055);
    EXPECT_EQ(s.state, 1224581693u);
    s = knuth(12345);
    // (4 / 3)^2 is about 1.78 and not a whole number, so this case mixes numbers of phases, unlike
    // erlang(4, 2) with exactly 4.
    EXPECT_EQ(erlang(4, 3, &s), 1.9944586957860007);
    EXPECT_EQ(erlang(4, 3, &s), 0.529417790055529);
    EXPECT_EQ(erlang(4, 3, &s), 2.2581120338766603);
    EXPECT_EQ(s.state, 2072305873u);

    s = knuth(12345);
    EXPECT_EQ(hyper(2, 4, &s), 0.2112569790383659);
    EXPECT_EQ(hyper(2, 4, &s), 0.2802323440831003);
    EXPECT_EQ(hyper(2, 4, &s), 2.9438527569875252);

    // A bucket is a probability, a lower and an upper bound. The first uniform, 0.78472, passes
    // the cumulative 0.25 and 0.75 and picks the third bucket; the second places the value in it:
    // 100 + 0.5 * 0.82907 = 100.41454.
    r_emp_bkt tab[] = {{0.25, 0.0, 1.0}, {0.5, 10.0, 20.0}, {0.25, 100.0, 100.5}};
    s = knuth(12345);
    for (double v : {100.41453612863552, 17.798531141597778, 0.717647262616083, 100.24124815512914})
        EXPECT_EQ(empirical(3, tab, &s), v);
    // The bucket from 10 to 10 uses no second uniform, since iuniform draws nothing for equal
    // bounds. So the first two results take one uniform each, while the third takes one for the
    // bucket and one for the value 3.
    r_iemp_bkt itab[] = {{0.5, 1, 3}, {0.5, 10, 10}};
    s = knuth(12345);
    for (long v : {10, 10, 3, 3, 10, 1}) EXPECT_EQ(iempirical(2, itab, &s), v);
}

TEST(Prob, DrawCounts) {
    // Parameters that leave a single possible result are answered without touching the stream. The
    // state is checked because an extra draw would shift whatever the stream produces next.
    t_random_stream s = knuth(777);
    EXPECT_EQ(iuniform(5, 5, &s), 5);
    EXPECT_EQ(s.state, 777u);
    EXPECT_EQ(normal(3.25, 0.0, 0, &s), 3.25);
    EXPECT_EQ(s.state, 777u);
    EXPECT_EQ(gamma(3.25, 0.0, &s), 3.25);
    EXPECT_EQ(triangular(2, 2, 2, &s), 2.0);
    EXPECT_EQ(geometric(0.0, &s), 0);
    EXPECT_EQ(geometric(1.0, &s), 0);
    EXPECT_EQ(s.state, 777u);

    // one pair of uniforms serves two calls, whatever stream the second names
    flush_normal();
    normal(50, 7, 0, &s);
    uint32_t after_pair = s.state;
    // This stream is only passed along: its state stays 5, because the call returns the value kept
    // from the pair drawn on s. The third call then has to draw again.
    t_random_stream other = knuth(5);
    normal(50, 7, 0, &other);
    EXPECT_EQ(other.state, 5u);
    normal(50, 7, 0, &s);
    EXPECT_NE(s.state, after_pair);

    // one uniform per call for these
    for (auto f : std::initializer_list<std::function<void(t_random_stream *)>>{
             [](t_random_stream *p) { expo(1, p); },
             [](t_random_stream *p) { uniform(0, 1, p); },
             [](t_random_stream *p) { iuniform(0, 9, p); },
             [](t_random_stream *p) { percent(50, p); },
             [](t_random_stream *p) { poisson(4, p); },
             [](t_random_stream *p) { geometric(0.5, p); },
             [](t_random_stream *p) { triangular(0, 1, 3, p); },
             [](t_random_stream *p) { erlang(2, 2, p); }}) {
        // Two streams start alike; one goes through the variate and the other is stepped once by
        // hand. Equal states mean exactly one uniform was used. The erlang case has equal mean and
        // deviation, hence a single phase.
        t_random_stream a = knuth(99), b = knuth(99);
        f(&a);
        f_random_t_knuth26(&b);
        EXPECT_EQ(a.state, b.state);
    }
    // hyper takes two; binomial one per trial
    t_random_stream a = knuth(99), b = knuth(99);
    hyper(1, 2, &a);
    for (int i = 0; i < 2; i++) f_random_t_knuth26(&b);
    EXPECT_EQ(a.state, b.state);
    // Both streams go on from the state reached after hyper, so the seven trials are counted from
    // there.
    binomial(0.5, 7, &a);
    for (int i = 0; i < 7; i++) f_random_t_knuth26(&b);
    EXPECT_EQ(a.state, b.state);
}

TEST(Prob, SpecialCases) {
    // gamma with mean equal to the deviation, erlang with c = 1: exponential
    t_random_stream a = knuth(4242), b = knuth(4242), c = knuth(4242);
    // Equality is exact, not approximate, so the three functions must use the same uniform in the
    // same formula when the shape is 1.
    for (int i = 0; i < 5; i++) {
        double e = expo(1.5, &a);
        EXPECT_EQ(gamma(1.5, 1.5, &b), e);
        EXPECT_EQ(erlang(1.5, 1.5, &c), e);
    }
    // truncation keeps a positive mean's values in [0, 2 mean]
    t_random_stream s = knuth(31);
    // With mean 2 and deviation 5 about two thirds of the plain normal values lie outside 0 to 4,
    // so both limits are met often in 20000 draws.
    for (int i = 0; i < 20000; i++) {
        double v = normal(2.0, 5.0, 1, &s);
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 4.0);
    }
    for (int i = 0; i < 2000; i++) {
        long v = iuniform(7, 3, &s);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 7);
    }
}

TEST(Prob, Distributions) {
    const int n = 200000;
    // All cases draw from this one stream in table order. Results repeat from run to run, but
    // adding, removing or moving a case changes the draws of those after it.
    t_random_stream s = knuth(20201);
    struct Case {
        const char *name;
        std::function<double()> f;
        double mean, var, tol_mean, tol_var;
    };
    // tolerances are several standard errors for n draws
    Case cases[] = {
        {"expo", [&] { return expo(2, &s); }, 2, 4, 0.03, 0.2},
        {"uniform", [&] { return uniform(-1, 3, &s); }, 1, 16.0 / 12, 0.01, 0.02},
        {"iuniform", [&] { return (double)iuniform(1, 6, &s); }, 3.5, 35.0 / 12, 0.02, 0.04},
        {"percent", [&] { return (double)percent(25, &s); }, 0.25, 0.1875, 0.005, 0.005},
        {"normal", [&] { return normal(5, 2, 0, &s); }, 5, 4, 0.02, 0.08},
        {"gamma<1", [&] { return gamma(1, 2, &s); }, 1, 4, 0.03, 0.3},
        {"gamma>1", [&] { return gamma(3, 1, &s); }, 3, 1, 0.01, 0.03},
        {"erlang4", [&] { return erlang(4, 2, &s); }, 4, 4, 0.02, 0.1},
        {"erlang-mix", [&] { return erlang(4, 3, &s); }, 4, 9, 0.03, 0.3},
        {"hyper", [&] { return hyper(2, 4, &s); }, 2, 16, 0.05, 1.5},
        {"triangular", [&] { return triangular(1, 2, 5, &s); }, 8.0 / 3,
         (1 + 4 + 25 - 2 - 5 - 10) / 18.0, 0.01, 0.02},
        {"poisson", [&] { return (double)poisson(3.5, &s); }, 3.5, 3.5, 0.02, 0.08},
        {"binomial", [&] { return (double)binomial(0.3, 10, &s); }, 3, 2.1, 0.01, 0.04},
        {"geometric", [&] { return (double)geometric(0.2, &s); }, 4, 20, 0.05, 0.8},
    };
    // For expo the standard error of the mean is 2 / sqrt(200000) = 0.0045, so its tolerance of
    // 0.03 is over six times that. A change to n calls for new tolerances.
    for (auto &c : cases) {
        Moments m = moments(n, c.f);
        EXPECT_NEAR(m.mean, c.mean, c.tol_mean) << c.name;
        EXPECT_NEAR(m.var, c.var, c.tol_var) << c.name;
    }
    // 1112 phases: the product of uniforms would underflow unless rescaled
    Moments m = moments(20000, [&] { return erlang(1, 0.03, &s); });
    EXPECT_NEAR(m.mean, 1, 0.001);
    EXPECT_NEAR(m.var, 0.0009, 0.00005);
}

TEST(Prob, PoissonLargeMeans) {
    // e^-mean underflows from about 708 on; the results must still follow the
    // distribution and stay in the range of long
    t_random_stream s = knuth(808);
    // The means 700 and 750 lie on either side of the underflow point, and the larger ones reach
    // far beyond it.
    for (double mean : {700.0, 750.0, 1e4, 1e9, 1e15}) {
        Moments m = moments(100000, [&] { return (double)poisson(mean, &s); });
        // The variance of a Poisson variate equals its mean, which gives the standard error here
        // and the ratio of 1 tested below. The extra mean * 1e-15 allows for rounding in the
        // running mean.
        double se = sqrt(mean / 100000.0);
        EXPECT_NEAR(m.mean, mean, 6 * se + mean * 1e-15) << mean;
        EXPECT_NEAR(m.var / mean, 1.0, 0.03) << mean;
    }
    // LONG_MAX is about 9.22e18, so this mean is close to the top of the range, and an overflow
    // would show as a negative result.
    EXPECT_GT(poisson(9e18, &s), 0);
}

TEST(Prob, IuniformWideRanges) {
    t_random_stream s = knuth(1);
    // The full range has 2^64 values, a count that fits neither long nor unsigned long, so the
    // width cannot be formed in plain integer arithmetic.
    for (int i = 0; i < 1000; i++) {
        long v = iuniform(LONG_MIN, LONG_MAX, &s);
        (void)v;  // every long is a valid result; the point is no overflow
    }
    // This is the largest uniform a knuth26 stream can return, so each narrow range must yield its
    // upper bound: 4 * (1 - 2^-32) is cut to 3, hence LONG_MIN + 3.
    t_random_stream top = constant(1.0 - 1.0 / 4294967296.0);
    EXPECT_EQ(iuniform(LONG_MAX, LONG_MIN, &top) <= LONG_MAX, true);
    EXPECT_EQ(iuniform(LONG_MAX - 1, LONG_MAX, &top), LONG_MAX);
    EXPECT_EQ(iuniform(LONG_MIN, LONG_MIN + 3, &top), LONG_MIN + 3);
    // Made only after the last use of top, because both share one value. 1e-12 * 2^64 =
    // 18446744.07, cut to 18446744 above the lower bound.
    t_random_stream low = constant(1e-12);
    EXPECT_EQ(iuniform(LONG_MIN, LONG_MAX, &low), LONG_MIN + 18446744);
}

TEST(Prob, GeometricSmallProbabilities) {
    // 1 - p rounds to 1 for these; the result is still about -ln U / p
    t_random_stream half = constant(0.5);
    // The expected value is 0.693 * 1e17, about 6.9e16, which still fits a long. With p = 1e-300
    // it would be near 7e299, so the program ends with an error.
    EXPECT_NEAR((double)geometric(1e-17, &half), log(2.0) * 1e17, 1e3);
    EXPECT_EXIT(geometric(1e-300, &half), testing::ExitedWithCode(1),
                "result of geometric distribution out of range");
}

TEST(Prob, NormalStd) {
    // The level is two-sided: 0.95 leaves 2.5 percent in either tail, which gives the familiar
    // 1.96.
    EXPECT_EQ(normal_std(0.0), 0.0);
    EXPECT_NEAR(normal_std(0.95), 1.96, 1e-5);
    EXPECT_NEAR(normal_std(0.90), 1.645, 0.002);
    // Small levels are interpolated linearly between z = 0 with 0.5 and z = 0.07 with 0.5279.
    // Level 0.01 needs 0.505, so z = 0.07 * 0.005 / 0.0279 = 0.0125.
    EXPECT_NEAR(normal_std(0.01), 0.07 * 0.01 / (2 * (0.5279 - 0.5)), 1e-5);
    // Starting below 0 lets the first result pass. The loop then checks that z never falls as the
    // level grows, across the joins between interpolated stretches too.
    double last = -1;
    for (double l = 0; l <= 0.9999; l += 0.001) {
        double z = normal_std(l);
        ASSERT_GE(z, last) << l;
        last = z;
    }
    EXPECT_LT(normal_std(0.9999), 3.89);
    EXPECT_GT(normal_std(0.9999), 3.75);
}

TEST(Prob, EmpiricalTolerances) {
    // a sum just short of 1 redraws until a bucket is reached
    r_emp_bkt tab[] = {{0.4999999999995, 0, 1}, {0.5, 2, 3}};
    t_random_stream s = knuth(3);
    for (int i = 0; i < 1000; i++) {
        double v = empirical(2, tab, &s);
        ASSERT_TRUE((v >= 0 && v <= 1) || (v >= 2 && v <= 3));
    }
    r_iemp_bkt itab[] = {{0.4999999999995, 1, 1}, {0.5, 2, 2}};
    t_random_stream big = constant(0.99999999999999);
    // the redraws meet the same uniform for ever: a degenerate stream
    EXPECT_EXIT(iempirical(2, itab, &big), testing::ExitedWithCode(1),
                "random stream returns degenerate values");
    // This sum of 0.99 is too far below 1 to count as rounding, so a uniform of 0.995, past the
    // last bucket, is an error and not a redraw.
    r_emp_bkt short_tab[] = {{0.5, 0, 1}, {0.49, 2, 3}};
    t_random_stream hi = constant(0.995);
    EXPECT_EXIT(empirical(2, short_tab, &hi), testing::ExitedWithCode(1),
                "empirical distr. cumulative probability < 1");
    // The table is judged only as far as the search goes: 0.3 falls in the first bucket, so the
    // short sum goes unnoticed, and the value is 0 + 1 * 0.3.
    t_random_stream lo = constant(0.3);
    EXPECT_EQ(empirical(2, short_tab, &lo), 0.3);
}

TEST(Prob, ParameterErrors) {
    t_random_stream s = knuth(1);
    r_emp_bkt bad_p[] = {{1.5, 0, 1}};
    // The sum passes 1 only at the second bucket, 0.7 + 0.7 = 1.4, so the uniform must be above
    // 0.7 for the search to get there.
    r_emp_bkt over[] = {{0.7, 0, 1}, {0.7, 0, 1}};
    // The bucket itself is accepted, but its equal bounds are handed to uniform, whose message is
    // the one expected.
    r_emp_bkt flat[] = {{1.0, 2, 2}};
    t_random_stream hi = constant(0.99);  // past the first bucket of `over`
    struct Case {
        std::function<void()> f;
        const char *message;
    } cases[] = {
        {[&] { uniform(2, 2, &s); }, "UNIF_X upper bound = lower bound"},
        {[&] { normal(0, -1, 0, &s); }, "standard deviation \\(normal distribution\\) must be >= 0.0"},
        {[&] { gamma(0, 1, &s); }, "mean for gamma distribution must be > 0.0"},
        {[&] { gamma(1, -1, &s); }, "standard deviation \\(gamma distribution\\) must be >= 0.0"},
        {[&] { erlang(0, 1, &s); }, "erlang mean or standard deviation not positive"},
        {[&] { erlang(1, 0, &s); }, "erlang mean or standard deviation not positive"},
        {[&] { erlang(1, 2, &s); }, "given mean and standard deviation not erlang"},
        {[&] { hyper(-1, 2, &s); }, "hyper mean or standard deviation not positive"},
        {[&] { hyper(2, 1, &s); }, "given mean and standard deviation not hyper"},
        {[&] { triangular(2, 1, 3, &s); }, "invalid paramters in triangular distribution."},
        {[&] { triangular(1, 4, 3, &s); }, "invalid paramters in triangular distribution."},
        {[&] { poisson(0, &s); }, "invalid mean for poisson distribution"},
        {[&] { poisson(1e19, &s); }, "mean of poisson distribution too large."},
        {[&] { binomial(1.1, 3, &s); }, "invalid success probability in binomial"},
        {[&] { binomial(0.5, 0, &s); }, "invalid number of trials in binomial"},
        {[&] { geometric(-0.1, &s); }, "invalid probability of success in geometric"},
        {[&] { empirical(1, bad_p, &s); }, "empirical distr. invalid bucket probability"},
        {[&] { empirical(2, over, &hi); }, "empirical distr. cumulative probability > 1"},
        {[&] { empirical(1, flat, &s); }, "UNIF_X upper bound = lower bound"},
        {[&] { normal_std(0.99995); }, "normal_std: bad confidence level parameter"},
        {[&] { normal_std(-0.1); }, "normal_std: bad confidence level parameter"},
    };
    // EXPECT_EXIT runs the call in a child process, so the fatal exit does not end the test
    // program and draws made there do not move s here. The messages are regular expressions, hence
    // the escaped parentheses.
    for (auto &c : cases) EXPECT_EXIT(c.f(), testing::ExitedWithCode(1), c.message) << c.message;

    // percent reports an error (not fatal) with the given value
    EXPECT_EXIT(
        {
            int r = percent(150, &s);
            exit(r == 1 ? 0 : 2);
        },
        [](int) { return true; }, "percentile must be in \\[100,0\\]");

    // Equal bounds are an error for empirical but not here, because iuniform accepts them and
    // returns the bound.
    r_iemp_bkt iflat[] = {{1.0, 4, 4}};
    EXPECT_EQ(iempirical(1, iflat, &s), 4);
}

TEST(Prob, DegenerateStreams) {
    struct Case {
        double value;
        std::function<void(t_random_stream *)> f;
    } cases[] = {
        {1.0, [](t_random_stream *p) { expo(1, p); }},
        {0.0, [](t_random_stream *p) { iuniform(0, 9, p); }},
        {0.5, [](t_random_stream *p) { normal(1, 1, 0, p); }},     // x = y = 0
        {0.99, [](t_random_stream *p) { normal(1, 2, 0, p); }},    // never inside the circle
        {0.99, [](t_random_stream *p) { gamma(1, 2, p); }},        // never y1 + y2 <= 1
        {0.9999999, [](t_random_stream *p) { poisson(1e6, p); }},  // rejection never accepts
    };
    // The normal pair is flushed inside the child, because a pending value would be returned
    // without consulting the constant stream. For 0.99 the point is x = y = 0.98, and 0.98^2 +
    // 0.98^2 = 1.92 lies outside the unit circle on each try, so the number of tries has to be
    // limited.
    for (auto &c : cases) {
        EXPECT_EXIT(
            {
                flush_normal();
                t_random_stream s = constant(c.value);
                c.f(&s);
            },
            testing::ExitedWithCode(1), "random stream returns degenerate values")
            << c.value;
    }
    // an ibm stream reseeded to its modulus goes on with ordinary values
    t_random_stream s = ibm(0);
    f_reseed_t_random_stream(&s, 2147483647);
    for (int i = 0; i < 100; i++) ASSERT_LT(f_random_t_ibm(&s), 1.0);
}
