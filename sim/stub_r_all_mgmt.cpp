// TEMPORARY STUB until resource requests are built.
#include "r_all_mgmt.h"
int r_finish() { return 0; }
