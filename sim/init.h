// Run control (reset, clear, go, simulate, stop), root hooks, and module
// linking and initialisation.
#pragma once

#include <cstdio>

#include "records.h"

// Drives the model from the root transaction: reset takes down any earlier run and initialises the
// modules, then go alternates between letting events run and firing the hooks that have come due.
// md_link has to chain the modules into g_md_qh before reset, which walks that list.
extern FILE *g_f_print;  // the print stream (standard error unless -print)

extern int32_t g_n_reset;
extern int32_t g_batch;
extern int32_t g_batch_relative;
extern double g_tm_end;
extern double g_tm_tbreak;
extern double g_tm_start;
extern int g_stop;
extern int g_executing;
extern int g_resetting;

extern md *p_main_module;  // the model's descriptor
extern md *g_p_md_main;
extern qd_head g_md_qh;
extern md md_veruve;

void reset(const char *message) noexcept;
void clear(si *stat) noexcept;
void go(double *end, double *interv, int advance) noexcept;
// Here end counts from the current clock, while go takes an absolute time: at 50, an end of 100
// runs to 150.
void simulate(double *end, double *interv, int advance) noexcept;
void stop(const char *message) noexcept;

struct root_hook;
typedef void (*root_hook_fn)(void *arg, qd_head *active);
struct root_hook {
    qd_link l;
    int32_t mode;  // 1 one-shot, 0 kept until reset, -1 periodic
    root_hook_fn fn;
    void *arg;
    double interval;
    // Absolute time; the active list is sorted by it, ties in insertion order.
    double due;
};
extern qd_head g_qh_root_hook_active;
extern qd_head g_qh_root_hook_spent;
root_hook *tr_post_root_hook(double delay, root_hook_fn fn, void *arg, int mode) noexcept;
int tr_remove_root_hook(root_hook_fn fn, void *arg, root_hook *hook) noexcept;
void tr_do_root_hook() noexcept;
double tr_root_hook_time();
void tr_insert_root_hook(root_hook *h) noexcept;
void tr_reset_root_hook() noexcept;

// Makes a nonzero n_md negative before following imports, so cycles end.
void md_link(md *m) noexcept;
void si_link(md *m);
void md_init(md *m) noexcept;
void nq_init(md *m) noexcept;
void si_init(md *m, int keep);
void sb_init(md *m);
void in_clear_stats(int keep) noexcept;
void si_reset_cleanup() noexcept;
