// The statistics file and the tab-separated report.
#pragma once

#include <cstdio>

extern FILE *g_f_stats;
extern FILE *g_f_tab;

const char *report(const char *comment);
// non-zero while report writes: a run-time error met then must not start a
// report of its own into the streams being written
extern int rp_busy;
void rp_out_init();
void report_user_value(const char *name, double value);
void report_user_sample(const char *name, double value);
void report_parameters();
void rp_out_user_params();
int rp_f_init();
// the headers count as not yet written, as at the start of a run
void rp_out_forget();
