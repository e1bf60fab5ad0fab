// TEMPORARY STUB until resource requests are built.
#include "r_all_mgmt.h"
void r_sink(t_trans *, t_trans *) {}
