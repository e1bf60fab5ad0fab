// Random streams and the random variates of the language.
#pragma once

#include "records.h"

extern t_random_stream g_knuth26_stream;
extern t_random_stream g_ibm_stream;
// A pointer, so the stream it designates can be switched at run time without touching the two
// stream objects above.
extern t_random_stream *g_p_rs;

// A row of the table handed to empirical; its bounds are real numbers, where r_iemp_bkt has 32-bit
// integers.
struct r_emp_bkt {
    double probability, low_bound, high_bound;
};
struct r_iemp_bkt {
    double probability;
    int32_t low_bound, high_bound;
};

double f_random_t_knuth26(t_random_stream *s);
double f_random_t_ibm(t_random_stream *s);
void f_reseed_t_random_stream(t_random_stream *s, long seed);

double expo(double mean, t_random_stream *s);
double uniform(double low, double high, t_random_stream *s);
long iuniform(long low, long high, t_random_stream *s);
int percent(double percentile, t_random_stream *s);
double normal(double mean, double std_dev, int truncate_at_0, t_random_stream *s);
double gamma(double mean, double std_dev, t_random_stream *s);
double erlang(double mean, double std_dev, t_random_stream *s);
double hyper(double mean, double stddev, t_random_stream *s);
double triangular(double min, double mode, double max, t_random_stream *s);
long poisson(double mean, t_random_stream *s);
long binomial(double prob_success, long n_trials, t_random_stream *s);
long geometric(double prob_success, t_random_stream *s);
// The table travels as a bare pointer, so n_bkts must match the rows behind a_bkt.
double empirical(long n_bkts, r_emp_bkt *a_bkt, t_random_stream *s);
long iempirical(long n_bkts, r_iemp_bkt *a_bkt, t_random_stream *s);
// Takes no stream, unlike the variates above, so no caller's stream is passed in to be advanced.
double normal_std(double level);
