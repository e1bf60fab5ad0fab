// TEMPORARY STUB until statistics are built: collection does nothing.
#include "stats.h"
double si_collect_statistic(si *, double, int, t_trans *) { return 0.0; }
void st_change_cat(si *, double, hd *, hd *, t_trans *, uint32_t) {}
