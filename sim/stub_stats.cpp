// TEMPORARY STUB until statistics are built: counts collections and keeps
// the last level, so that callers can be checked.
#include "stats.h"
double si_collect_statistic(si *s, double value, int mode, t_trans *) {
    s->count++;
    s->old_val = mode == SI_INCREMENT ? s->old_val + value : value;
    return s->old_val;
}
void st_change_cat(si *, double, hd *, hd *, t_trans *, uint32_t) {}
