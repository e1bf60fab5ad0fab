// TEMPORARY STUB until statistics are built.
#include "stats.h"
void st_add_stats(t_trans *) {}
void st_remove_stats(t_trans *) {}
