<<<<<<< HEAD
// TEMPORARY STUB until the statistics are built.
#include "stats.h"
bool si_is_timed(int) { return false; }
void si_update(si *) {}
=======
// TEMPORARY STUB until statistics are built.
#include "stats.h"
void si_clear(si *, int) {}
void si_collect(si *, double, int, t_trans *) {}
void si_sa_extend(si *, sa *, int) {}
void si_cat_extend(md *) {}
>>>>>>> run
