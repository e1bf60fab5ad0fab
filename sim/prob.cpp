// Random streams (the knuth26 and ibm generators, the predefined streams of
// the run-time library) and the random variates of the language.  Every
// variate draws its uniforms through the stream's method; the derived
// constants of the last parameters are kept process-wide, shared by all
// streams.
#include "prob.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "exception.h"
#include "init.h"

// Turns the state of a stream into uniforms strictly between 0 and 1, and those into samples of
// continuous and discrete distributions. A variate checks its parameters, derives its constants
// again only if they differ from the cached ones, then calls draw(), which advances the stream
// through its f_method and rejects unusable results. Rejection methods use a varying number of
// uniforms, so changing how many a variate draws shifts everything later taken from that stream.
// Errors go to tr_exception, and the code after it still returns a fallback value in case control
// comes back. normal_std stands apart: it interpolates a table and uses no stream.
t_random_stream g_knuth26_stream = {
    {K_RS, 0, "g_knuth26_stream", &md_veruve.h, nullptr, nullptr}, f_random_t_knuth26, 314159};
t_random_stream g_ibm_stream = {
    {K_RS, 0, "g_ibm_stream", &md_veruve.h, nullptr, nullptr}, f_random_t_ibm, 314159};
// Starts out as the knuth26 stream; the variates here do not consult it but take their stream as
// an argument.
t_random_stream *g_p_rs = &g_knuth26_stream;

// ---- generators -----------------------------------------------------------------

double f_random_t_knuth26(t_random_stream *s) {
    // A state of 0xFFFFFFFF wraps to 0 here and is replaced by 1, so it continues exactly like a
    // state of 0: x = 1, new state 1664525, result about 0.000388.
    uint32_t x = s->state + 1u;
    if (x == 0) x = 1;
    s->state = x * 1664525u;  // odd multiplier: a non-zero x never gives 0
    return s->state / 4294967296.0;
}

static const int32_t IBM_M = 2147483647;

// Multiplies the state by 16807 modulo 2^31 - 1 and scales the result into (0, 1). The state is
// read as signed, so a reseed may leave it negative; after one step it lies in 1..IBM_M - 1.
double f_random_t_ibm(t_random_stream *s) {
    int32_t st = (int32_t)s->state;
    // multiples of the modulus would be fixed points giving 1.0 for ever
    if (st == 0 || st == IBM_M || st == -IBM_M) st = 1;
    // Splitting the state works because IBM_M = 127773 * 16807 + 2836, which keeps t strictly
    // between -IBM_M and IBM_M, so one addition completes the reduction. A state of 127773 gives
    // hi = 1, lo = 0, t = -2836, and then 2147480811, which is 16807 * 127773.
    int64_t hi = st / 127773, lo = st % 127773;
    int64_t t = 16807 * lo - 2836 * hi;
    if (t <= 0) t += IBM_M;
    s->state = (uint32_t)(int32_t)t;
    return (double)t * (1.0 / 2147483647.0);
}

void f_reseed_t_random_stream(t_random_stream *s, long seed) {
    if (!s) {
        tr_exception(TE_FATAL, "reseed: no random stream");
        return;
    }
    // Only the low 32 bits of the seed are kept. A seed of 0 is usable, since both generators
    // above replace it by 1 before multiplying.
    s->state = (uint32_t)seed;
}

// ---- drawing ---------------------------------------------------------------------

// Retry loops of the rejection methods accept with probability well above
// one half; this many failures in a row means the stream is degenerate.
static const int MAX_TRIES = 100000;

// Only reports; each caller then returns its own fallback, such as the mean, 0.5 or -1.
static void degenerate() { tr_exception(TE_FATAL, "random stream returns degenerate values"); }

// One uniform from the stream; a value outside (0, 1) would make the
// variates loop or return infinities.
static double draw(t_random_stream *s) {
    if (!s || !s->f_method) {
        tr_exception(TE_FATAL, "random variate: no random stream");
        return 0.5;
    }
    double u = s->f_method(s);
    // Written as a negated range test so that a NaN from the stream's method is caught as well.
    if (!(u > 0.0 && u < 1.0)) {
        degenerate();
        return 0.5;
    }
    return u;
}

// ---- variates --------------------------------------------------------------------

double expo(double mean, t_random_stream *s) { return -mean * log(draw(s)); }

// Accepts the bounds in either order: (20, 10) and (10, 20) both give 12.5 for a uniform of 0.25.
// Equal bounds are an error here, unlike in iuniform.
double uniform(double low, double high, t_random_stream *s) {
    double d = fabs(low - high);
    if (d == 0.0) {
        tr_exception(TE_FATAL, "UNIF_X upper bound = lower bound");
        return low;
    }
    return draw(s) * d + (low < high ? low : high);
}

// Both bounds are possible results, and they may come in either order. For 1 and 6, d is 5; a
// uniform of 0.99 gives x = 5.94, k = 5 and the result 6.
long iuniform(long low, long high, t_random_stream *s) {
    if (low == high) return low;
    long lo = low < high ? low : high;
    // the width of the whole range of long does not fit a long
    uint64_t d = (uint64_t)(low < high ? high : low) - (uint64_t)lo;
    double x = ((double)d + 1.0) * draw(s);
    // Converting a double of 2^64 or more to uint64_t is undefined, so that case is settled before
    // the cast.
    uint64_t k = x >= 18446744073709551616.0 ? d : (uint64_t)x;
    if (k > d) k = d;  // rounding of d + 1 for very wide ranges
    // The addition is done unsigned because k may exceed the largest long; wrapping modulo 2^64
    // still lands on the right value when lo is negative.
    return (long)((uint64_t)lo + k);
}

int percent(double percentile, t_random_stream *s) {
    double p = percentile / 100.0;
    // The error does not end the call: a uniform is still drawn, and a p below 0 then yields 0
    // while a p above 1 yields 1.
    if (p < 0.0 || p > 1.0) tr_exception(TE_ERROR, "percentile must be in [100,0]");
    return draw(s) < p ? 1 : 0;
}

// The polar method yields two normals at a time; the second waits here for the next call with the
// same mean and std_dev. index is the next value to hand out, and 2 means none is left.
static struct {
    double mean, std_dev;
    double value[2];
    int index;
} g_normal = {0.0, 0.0, {0.0, 0.0}, 2};

// A call either hands out the waiting second value, drawing nothing, or makes a new pair by the
// polar method. Changed parameters discard a waiting value.
double normal(double mean, double std_dev, int truncate_at_0, t_random_stream *s) {
    if (std_dev < 0.0) {
        tr_exception(TE_FATAL, "standard deviation (normal distribution) must be >= 0.0");
        return mean;
    }
    if (std_dev == 0.0) return mean;
    double v;
    if (g_normal.index <= 1 && g_normal.mean == mean && g_normal.std_dev == std_dev) {
        v = g_normal.value[g_normal.index++];
    } else {
        double x, y, q;
        int tries = 0;
        do {
            if (++tries > MAX_TRIES) {
                degenerate();
                return mean;
            }
            x = 2.0 * draw(s) - 1.0;
            y = 2.0 * draw(s) - 1.0;
            // The point (x, y) must fall inside the unit circle, which happens with probability
            // pi/4, about 0.785 per try.
            q = x * x + y * y;
        } while (q > 1.0 || q == 0.0);  // q == 0 would give log(0)
        double f = sqrt(-2.0 * log(q) / q);
        g_normal.mean = mean;
        g_normal.std_dev = std_dev;
        g_normal.value[0] = x * f * std_dev + mean;
        g_normal.value[1] = y * f * std_dev + mean;
        g_normal.index = 1;
        v = g_normal.value[0];
    }
    // Truncation comes after the pair is stored, so the cached value stays untruncated and the
    // next call may use another flag. Results are held between 0 and 2 * mean: with mean 10, -3
    // becomes 0 and 25 becomes 20; with mean -10, -25 becomes -20.
    if (truncate_at_0) {
        if ((v < 0.0) != (mean < 0.0)) return 0.0;
        if (fabs(v) > fabs(2.0 * mean)) return 2.0 * mean;
    }
    return v;
}

// Cached in two levels: alpha and scale depend on both parameters, the remaining constants on
// alpha alone. Going from (4, 2) to (8, 4) keeps alpha at 4 and recomputes only the scale.
static struct {
    double mean, std_dev, alpha, scale;
    double shape_alpha;  // alpha the constants below were derived for
    double c1, c2;       // alpha < 1: 1/alpha, 1/(1 - alpha)
    double a, b, q;      // alpha >= 1
} g_gamma = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Converts mean and deviation to shape alpha and scale, e.g. (4, 2) to alpha 4, scale 1, and
// samples by rejection, with one method for alpha below 1 and another from 1 up. Equal mean and
// deviation mean alpha 1, which is the exponential distribution.
double gamma(double mean, double std_dev, t_random_stream *s) {
    if (!(mean > 0.0)) {
        tr_exception(TE_FATAL, "mean for gamma distribution must be > 0.0");
        return mean;
    }
    if (std_dev < 0.0) {
        tr_exception(TE_FATAL, "standard deviation (gamma distribution) must be >= 0.0");
        return mean;
    }
    if (std_dev == 0.0) return mean;
    if (mean == std_dev) return expo(mean, s);
    if (mean != g_gamma.mean || std_dev != g_gamma.std_dev) {
        g_gamma.mean = mean;
        g_gamma.std_dev = std_dev;
        g_gamma.alpha = mean * mean / (std_dev * std_dev);
        g_gamma.scale = mean / g_gamma.alpha;
        if (g_gamma.alpha != g_gamma.shape_alpha) {
            double al = g_gamma.shape_alpha = g_gamma.alpha;
            if (al < 1.0) {
                g_gamma.c1 = 1.0 / al;
                g_gamma.c2 = 1.0 / (1.0 - al);
            } else {
                g_gamma.a = 1.0 / sqrt(2.0 * al - 1.0);
                g_gamma.b = al - log(4.0);
                g_gamma.q = al + 1.0 / g_gamma.a;
            }
        }
    }
    double al = g_gamma.alpha;
    if (al < 1.0) {
        double y1, y2;
        int tries = 0;
        do {
            if (++tries > MAX_TRIES) {
                degenerate();
                return mean;
            }
            y1 = pow(draw(s), g_gamma.c1);
            y2 = pow(draw(s), g_gamma.c2);
        } while (!(y1 + y2 <= 1.0) || y1 + y2 == 0.0);
        // y1 / (y1 + y2) is a beta variate with parameters alpha and 1 - alpha; multiplied by an
        // exponential of mean 1 it becomes a gamma variate of shape alpha.
        return -log(draw(s)) * y1 / (y1 + y2) * g_gamma.scale;
    }
    // d is 1 + log(theta), so theta * z - d is a tangent that never lies below log(z). The first
    // test at the return can thus accept without computing the logarithm and does not change the
    // distribution.
    const double theta = 4.5, d = 2.5040774;
    for (int tries = 0; tries < MAX_TRIES; tries++) {
        double u1 = draw(s);
        double v = g_gamma.a * log(u1 / (1.0 - u1));
        double x = al * exp(v);
        double z = u1 * u1 * draw(s);
        double r = g_gamma.b + g_gamma.q * v - x;
        if (r + d - theta * z >= 0.0 || r > log(z)) return x * std_dev * std_dev / mean;
    }
    degenerate();
    return mean;
}

static struct {
    double mean, std_dev, p, theta;
    double k;  // phases; a double, since 1/c^2 may pass the range of long
} g_erlang = {0, 0, 0, 0, 0};

// Samples a sum of k exponential phases of mean theta, where 1/k would be the squared coefficient
// of variation c2. When 1/c2 is no integer, k is rounded up and, with probability p, a single
// phase is used instead, which keeps both requested moments.
double erlang(double mean, double std_dev, t_random_stream *s) {
    if (!(mean > 0.0) || !(std_dev > 0.0)) {
        tr_exception(TE_FATAL, "erlang mean or standard deviation not positive");
        return mean;
    }
    if (mean < std_dev) {
        tr_exception(TE_FATAL, "given mean and standard deviation not erlang");
        return mean;
    }
    if (mean != g_erlang.mean || std_dev != g_erlang.std_dev) {
        double c2 = std_dev * std_dev / (mean * mean);
        double r = 1.0 / c2;
        double k = floor(r);
        double p = 0.0;
        // For mean 3 and deviation 2, r = 2.25, so k = 3, p is about 0.155 and theta about 1.116.
        // With r = 1 this block is skipped, which avoids dividing by k - 1 = 0.
        if (r != k) {
            k += 1.0;
            p = (2.0 * k * c2 + k - 2.0 - sqrt(k * k + 4.0 - 4.0 * k * c2)) /
                (2.0 * (k - 1.0) * (1.0 + c2));
        }
        g_erlang.mean = mean;
        g_erlang.std_dev = std_dev;
        g_erlang.k = k;
        g_erlang.p = p;
        g_erlang.theta = mean / (k - (k - 1.0) * p);
    }
    double product = draw(s), sum = 0.0;
    // The second uniform is drawn only when p is not 0; its outcome decides between one phase and
    // all k.
    if (g_erlang.p == 0.0 || draw(s) >= g_erlang.p) {
        for (double i = 1; i < g_erlang.k; i++) {
            // One logarithm of a product replaces k logarithms; the product is moved into sum
            // before it can underflow to 0 for large k.
            if (product < 1e-37) {
                sum += log(product);
                product = 1.0;
            }
            product *= draw(s);
        }
    }
    return -g_erlang.theta * (sum + log(product));
}

static struct {
    double mean, stddev, p;
} g_hyper = {0, 0, 0};

// Mixes two exponentials, chosen with probability p and 1 - p, each contributing half the mean.
// Mean 1 and deviation 2 give c2 = 4, p about 0.113 and branch means of about 4.44 and 0.56. The
// deviation must exceed the mean.
double hyper(double mean, double stddev, t_random_stream *s) {
    if (!(mean > 0.0) || !(stddev > 0.0)) {
        tr_exception(TE_FATAL, "hyper mean or standard deviation not positive");
        return mean;
    }
    if (mean != g_hyper.mean || stddev != g_hyper.stddev) {
        double c2 = (stddev / mean) * (stddev / mean);
        if (c2 <= 1.0) {
            tr_exception(TE_FATAL, "given mean and standard deviation not hyper");
            return mean;
        }
        double p = (1.0 + c2 - sqrt(c2 * c2 - 1.0)) / (2.0 * (1.0 + c2));
        if (!(p > 0.0 && p < 1.0)) {
            tr_exception(TE_FATAL, "hyper - generated p not in [0, 1]");
            return mean;
        }
        // Stored only after both checks, so rejected parameters never match the cache on a later
        // call.
        g_hyper.mean = mean;
        g_hyper.stddev = stddev;
        g_hyper.p = p;
    }
    double p = g_hyper.p;
    double factor = draw(s) > p ? 0.5 / (1.0 - p) : 0.5 / p;
    return -mean * factor * log(draw(s));
}

static struct {
    double min, mode, max, w, c;
} g_tri = {0, 0, 0, 0, 0};

// Inverts the distribution function, whose value at the mode is c. For 0, 2, 10, c is 0.2: a
// uniform of 0.05 takes the rising side and gives 1, one of 0.5 the falling side and gives about
// 3.68.
double triangular(double min, double mode, double max, t_random_stream *s) {
    if (min > mode || mode > max) {
        tr_exception(TE_FATAL, "invalid paramters in triangular distribution.");
        return mode;
    }
    // Also protects the cache: its initial zeros would match a call with three zeros, and the
    // width would be a zero divisor.
    if (min == max) return min;
    if (min != g_tri.min || mode != g_tri.mode || max != g_tri.max) {
        g_tri.min = min;
        g_tri.mode = mode;
        g_tri.max = max;
        g_tri.w = max - min;
        g_tri.c = (mode - min) / g_tri.w;
    }
    double u = draw(s);
    if (u <= g_tri.c) return min + sqrt(g_tri.w * (mode - min) * u);
    return max - sqrt((max - mode) * g_tri.w * (1.0 - u));
}

// Largest mean whose results stay well inside the range of long.
static const double POISSON_MAX_MEAN = 9.2e18;

// x log(x/np) + np - x without cancellation when x is near np
static double bd0(double x, double np) {
    // Near np the direct formula subtracts almost equal numbers: for x = 101, np = 100 it is
    // 1.00498 - 1. The series in v sums the small result itself and stops once a term no longer
    // changes it.
    if (fabs(x - np) < 0.1 * (x + np)) {
        double v = (x - np) / (x + np), s = (x - np) * v, ej = 2.0 * x * v;
        v *= v;
        for (int j = 1; j < 1000; j++) {
            ej *= v;
            double s1 = s + ej / (2 * j + 1);
            if (s1 == s) break;
            s = s1;
        }
        return s;
    }
    return x * log(x / np) + np - x;
}

// lgamma(n + 1) - ((n + 0.5) log n - n + log sqrt(2 pi)), for n >= 1
static double stirlerr(double n) {
    if (n <= 15.0) return lgamma(n + 1.0) - (n + 0.5) * log(n) + n - 0.5 * log(2.0 * M_PI);
    double nn = n * n;
    return (1.0 / 12 - (1.0 / 360 - (1.0 / 1260 - 1.0 / (1680 * nn)) / nn) / nn) / n;
}

// Builds the log probability from Stirling's error and bd0 rather than from k * log(mean) - mean -
// lgamma(k + 1), whose huge terms would cancel. Zero is handled apart because the logarithm of k
// is needed otherwise.
static double log_poisson_pmf(double k, double mean) {
    if (k == 0.0) return -mean;
    return -stirlerr(k) - bd0(k, mean) - 0.5 * log(2.0 * M_PI * k);
}

// Transformed rejection (Hormann) for means whose e^-mean underflows; the
// density is evaluated in logs, accurate for every mean a long can hold.
static long poisson_large(double mean, t_random_stream *s) {
    double sl = sqrt(mean);
    double b = 0.931 + 2.53 * sl, a = -0.059 + 0.02483 * b;
    double inv_alpha = 1.1239 + 1.1328 / (b - 3.4), vr = 0.9277 - 3.6224 / (b - 2.0);
    for (int tries = 0; tries < MAX_TRIES; tries++) {
        double u = draw(s) - 0.5, v = draw(s);
        double us = 0.5 - fabs(u);
        double k = floor((2.0 * a / us + b) * u + mean + 0.43);
        // A small us can throw k far outside the range, so it is tested before any cast to long.
        if (k < 0.0 || k >= 9223372036854775807.0) continue;
        // Quick acceptance that spares the logarithms; the next line is the matching quick
        // rejection, and only the remaining points need the exact density.
        if (us >= 0.07 && v <= vr) return (long)k;
        if (us < 0.013 && v > us) continue;
        if (log(v) + log(inv_alpha) - log(a / (us * us) + b) <= log_poisson_pmf(k, mean))
            return (long)k;
    }
    degenerate();
    return (long)mean;
}

// Adds up probabilities from 0 until they reach the uniform. For mean 2 and a uniform of 0.5 the
// sums are 0.135, 0.406, 0.677, so the result is 2. Above a mean of about 708, e^-mean falls below
// DBL_MIN and poisson_large takes over.
long poisson(double mean, t_random_stream *s) {
    if (!(mean > 0.0)) {
        tr_exception(TE_FATAL, "invalid mean for poisson distribution");
        return 0;
    }
    if (!(mean <= POISSON_MAX_MEAN)) {
        tr_exception(TE_FATAL, "mean of poisson distribution too large.");
        return 0;
    }
    double p = exp(-mean);
    if (p < DBL_MIN) return poisson_large(mean, s);
    double u = draw(s), cumulative = p;
    long k = 0;
    while (cumulative < u) {
        k++;
        p = p * mean / k;
        cumulative += p;
        if (p == 0.0 && k > mean) break;  // rounding left the sum short of u
    }
    return k;
}

// Draws one uniform per trial, so time and stream use grow with n_trials. Uniforms are strictly
// inside (0, 1), so probability 0 gives no success and 1 gives n_trials.
long binomial(double prob_success, long n_trials, t_random_stream *s) {
    if (!(prob_success >= 0.0 && prob_success <= 1.0)) {
        tr_exception(TE_FATAL, "invalid success probability in binomial");
        return 0;
    }
    if (n_trials <= 0) {
        tr_exception(TE_FATAL, "invalid number of trials in binomial");
        return 0;
    }
    long n = 0;
    for (long i = 0; i < n_trials; i++)
        if (draw(s) <= prob_success) n++;
    return n;
}

// Counts the failures before the first success by inversion: with probability 0.5 and a uniform of
// 0.2, log(0.2) / log(0.5) is 2.32, truncated to 2.
long geometric(double prob_success, t_random_stream *s) {
    if (!(prob_success >= 0.0 && prob_success <= 1.0)) {
        tr_exception(TE_FATAL, "invalid probability of success in geometric");
        return 0;
    }
    // 1: no failure comes before the first success
    if (prob_success == 0.0 || prob_success == 1.0) return 0;
    // log1p keeps small probabilities, for which 1 - p rounds to 1
    double q = prob_success < 0.5 ? log1p(-prob_success) : log(1.0 - prob_success);
    double n = trunc(log(draw(s)) / q);
    // Checked as a double, before the cast: 2^63 is the first value a long cannot hold, and the
    // negated form also catches NaN.
    if (!(n < 9223372036854775808.0)) {
        tr_exception(TE_FATAL, "result of geometric distribution out of range");
        return 9223372036854775807L;
    }
    return (long)n;
}

// The bucket whose cumulative probability first reaches a uniform; -1 after
// a fatal error.
template <class B>
static long find_bucket(long n_bkts, const B *a_bkt, t_random_stream *s) {
    if (n_bkts > 0 && !a_bkt) {
        tr_exception(TE_FATAL, "empirical distr. no bucket table");
        return -1;
    }
    // Probabilities 0.2, 0.3, 0.5 and a uniform of 0.4 give index 1. A bucket of probability 0 is
    // never chosen. The table is validated only as far as the search reads it. If rounding leaves
    // a total within 1e-12 of 1 but below the uniform, another uniform is drawn.
    for (int tries = 0; tries < MAX_TRIES; tries++) {
        double u = draw(s), sum = 0.0;
        for (long i = 0; i < n_bkts; i++) {
            double p = a_bkt[i].probability;
            if (!(p >= 0.0 && p <= 1.0)) {
                tr_exception(TE_FATAL, "empirical distr. invalid bucket probability");
                return -1;
            }
            sum += p;
            if (sum > 1.000000000001) {
                tr_exception(TE_FATAL, "empirical distr. cumulative probability > 1");
                return -1;
            }
            if (sum >= u) return i;
        }
        if (sum < 0.999999999999) {
            tr_exception(TE_FATAL, "empirical distr. cumulative probability < 1");
            return -1;
        }
    }
    degenerate();
    return -1;
}

// Takes one uniform to choose the bucket and a second to place the result evenly within it; a
// chosen bucket with equal bounds raises the error of uniform().
double empirical(long n_bkts, r_emp_bkt *a_bkt, t_random_stream *s) {
    long i = find_bucket(n_bkts, a_bkt, s);
    if (i < 0) return 0.0;
    return uniform(a_bkt[i].high_bound, a_bkt[i].low_bound, s);
}

long iempirical(long n_bkts, r_iemp_bkt *a_bkt, t_random_stream *s) {
    long i = find_bucket(n_bkts, a_bkt, s);
    if (i < 0) return 0;
    return iuniform(a_bkt[i].high_bound, a_bkt[i].low_bound, s);
}

// ---- standard normal quantiles -------------------------------------------------------

static struct {
    float p, z, level;
} g_ns_table[] = {
    {0.5000f, 0.00f, 0.0f}, {0.5279f, 0.07f, 0.0f}, {0.5517f, 0.13f, 0.0f}, {0.5753f, 0.19f, 0.0f},
    {0.5987f, 0.25f, 0.0f}, {0.6255f, 0.32f, 0.0f}, {0.6517f, 0.39f, 0.0f}, {0.6772f, 0.46f, 0.0f},
    {0.6985f, 0.52f, 0.0f}, {0.7257f, 0.60f, 0.0f}, {0.7486f, 0.67f, 0.0f}, {0.7734f, 0.75f, 0.0f},
    {0.7995f, 0.84f, 0.0f}, {0.8264f, 0.94f, 0.0f}, {0.8508f, 1.04f, 0.0f}, {0.8749f, 1.15f, 0.0f},
    {0.8997f, 1.28f, 0.0f}, {0.9099f, 1.34f, 0.0f}, {0.9207f, 1.41f, 0.0f}, {0.9306f, 1.48f, 0.0f},
    {0.9406f, 1.56f, 0.0f}, {0.9505f, 1.65f, 0.0f}, {0.9599f, 1.75f, 0.0f}, {0.9656f, 1.82f, 0.0f},
    {0.9706f, 1.89f, 0.0f}, {0.9750f, 1.96f, 0.0f}, {0.9798f, 2.05f, 0.0f}, {0.9850f, 2.17f, 0.0f},
    {0.9901f, 2.33f, 0.0f}, {0.9920f, 2.41f, 0.0f}, {0.9940f, 2.51f, 0.0f}, {0.9960f, 2.65f, 0.0f},
    {0.9970f, 2.75f, 0.0f}, {0.9980f, 2.88f, 0.0f}, {0.99852f, 2.97f, 0.0f}, {0.9990f, 3.09f, 0.0f},
    {0.9992f, 3.15f, 0.0f}, {0.9994f, 3.24f, 0.0f}, {0.9996f, 3.35f, 0.0f}, {0.9998f, 3.55f, 0.0f},
    {0.9999f, 3.75f, 0.0f}, {0.999955f, 3.89f, 0.0f},
    {1.0f, 5.0f, 0.0f},
};
static int g_ns_n = 0;

// Gives the z for which a standard normal lies within -z..z with probability level, interpolating
// between rows. For 0.9 the neighbours are level 0.8812 (z 1.56) and 0.9010 (z 1.65), giving about
// 1.645.
double normal_std(double level) {
    if (!(level >= 0.0 && level <= 0.9999)) {
        tr_exception(TE_FATAL, "normal_std: bad confidence level parameter");
        return 0.0;
    }
    if (g_ns_n == 0) {
        for (int i = 0; g_ns_table[i].p < 1.0f; i++, g_ns_n++)
            g_ns_table[i].level = (float)(2.0 * ((double)g_ns_table[i].p - 0.5));
    }
    int lo = 0, hi = g_ns_n - 1, mid = -1, last;
    // Bisection that ends when mid repeats. Since mid stays below the last counted row, row a + 1
    // below is one whose level has been filled.
    do {
        last = mid;
        mid = (lo + hi) / 2;
        if (level > g_ns_table[mid].level)
            lo = mid;
        else
            hi = mid;
    } while (mid != last);
    int a = level > g_ns_table[mid].level ? mid : mid - 1;
    if (a < 0) a = 0;  // a level of 0 meets the first row
    const auto &ra = g_ns_table[a], &rb = g_ns_table[a + 1];
    return ra.z + (level - ra.level) * (rb.z - ra.z) / (rb.level - ra.level);
}
