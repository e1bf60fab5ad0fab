// TEMPORARY STUB until the node queues are built.
#include "nq_mgmt.h"
double nq_find_util(t_trans *) { return 1.0; }
