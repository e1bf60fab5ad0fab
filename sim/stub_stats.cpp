// TEMPORARY STUB until the statistics are built.
#include "stats.h"
bool si_is_timed(int) { return false; }
void si_update(si *) {}
