// TEMPORARY STUB until statistics are built: keeps the running sum only.
#include "stats.h"
double si_collect_statistic(si *s, double v, int, t_trans *) { return s->sum += v; }
