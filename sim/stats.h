// Statistic instances: collection, breakdown items, clearing, reading, and
// run-time creation with breakdown specifications and replay.
#pragma once

#include "records.h"

// Interface through which a running model feeds, moves, clears and reads statistics and makes new
// ones. Raw values go to si_collect, which fits the mode to the kind, while si_collect_statistic
// expects that to be done already. Records are linked into a module's list with breakdown items
// behind their base, and the item functions rely on that order. The three globals are state shared
// by collection and replay: they change what the same collect calls do and must be back at their
// earlier values when a replay ends.
extern int g_init_accumulator;  // 0 normal, 1 re-initialise one item, 2 make implied items
extern si *g_new_accumulator;   // the item being re-initialised
extern ri *g_active_pool;       // data resource being replayed (no while-holding feed)

double si_collect_statistic(si *s, double value, int mode, t_trans *tr);
void si_collect(si *s, double value, int mode, t_trans *tr);
void si_collect_accumulator(si *base, double value, int mode, t_trans *tr, hd *key, uint32_t hold);
// The value is the transaction's present share in the statistic; it is taken from the old key's
// item and given to the new key's.
void st_change_cat(si *s, double value, hd *old_key, hd *new_key, t_trans *tr, uint32_t hold);
int st_cat_stat_update(t_trans *tr, hd *old_key, hd *new_key, uint32_t hold);
void st_add_stats(t_trans *tr);
void st_remove_stats(t_trans *tr);
si *si_extend(si *base, hd *key, uint32_t hold);
si *si_find_hd(si *s, hd *key);
// A nonzero keep carries the level of a time-weighted kind over the clear; sample kinds ignore it.
void si_clear(si *s, int keep);
bool si_is_timed(int kind);  // time-weighted kinds
void si_update(si *s);       // brings a time-weighted statistic up to now

// Returns 1 if a record for the key was found, or 0 with the numeric outputs zeroed and the
// histogram untouched. Any output pointer may be null.
int gt_discrete(si *s, hd *key, int *count, double *mean, double *variance, double *min,
                double *max, r_histogram *hist, double *last);
// Reading is not passive: a time-weighted record is first brought up to now, which changes its
// sums.
int gt_continuous(si *s, hd *key, double *duration, double *mean, double *variance, double *min,
                  double *max, double *last, r_histogram *hist);

// the language's readers: sample kinds
int get_interarrival(si *stat, hd *stat_cat, int *count, double *mean, double *variance,
                     double *minumum, double *maximum, r_histogram *histogram, double *last_val);
int get_discrete(si *stat, hd *stat_cat, int *count, double *mean, double *variance,
                 double *minumum, double *maximum, r_histogram *histogram, double *last_val);
int get_arc(si *stat, hd *stat_cat, int *count, double *mean, double *variance, double *minumum,
            double *maximum, r_histogram *histogram, double *last_val);
int get_lifetime(si *stat, hd *stat_cat, int *count, double *mean, double *variance,
                 double *minumum, double *maximum, r_histogram *histogram, double *last_val);
int get_qresponse(si *stat, hd *stat_cat, int *count, double *mean, double *variance,
                  double *minumum, double *maximum, r_histogram *histogram, double *last_val);
int get_response(si *stat, hd *stat_cat, int *count, double *mean, double *variance,
                 double *minumum, double *maximum, r_histogram *histogram, double *last_val);
// time-weighted kinds
int get_continuous(si *stat, hd *stat_cat, double *duration, double *mean, double *variance,
                   double *minumum, double *maximum, double *last_value, r_histogram *histogram);
int get_population(si *stat, hd *stat_cat, double *duration, double *mean, double *variance,
                   double *minumum, double *maximum, double *last_value, r_histogram *histogram);
int get_qpopulation(si *stat, hd *stat_cat, double *duration, double *mean, double *variance,
                    double *minumum, double *maximum, double *last_value, r_histogram *histogram);
int get_quantity(si *stat, hd *stat_cat, double *duration, double *mean, double *variance,
                 double *minumum, double *maximum, double *last_value, r_histogram *histogram);
int get_utilization(si *stat, hd *stat_cat, double *duration, double *mean, double *variance,
                    double *minumum, double *maximum, double *last_value, r_histogram *histogram);

// A null record means one is allocated. n_bounds does not count the final open cell, which is
// added on top.
si *si_create_stat(int kind, hd *object, const char *name, const char *description, si *record,
                   sa *breakdown, int n_bounds, double *bounds);
si *si_alloc_stats(int n);
// The breakdown array ends at an entry whose count is 0, and that entry's stride carries flag
// bits. Pass reinit nonzero when the statistic is already running, so that new items get their
// present level.
void si_sa_extend(si *s, sa *breakdown, int reinit);
void si_cat_extend(md *m);
// The mode takes the values of g_init_accumulator; the item matters in mode 1 only.
void si_init_accumulators(si *s, int mode, si *item);

// shared by the statistics sources
md *si_module(si *s);                    // module whose list holds the statistic
void si_list_append(md *m, si *s);       // at the end of the module's list, counted
si *si_extend_made(si *base, hd *key, uint32_t hold, int *made);  // si_extend, tells if new
