// TEMPORARY STUB until the node queues are built.
#include "nq_mgmt.h"
double nq_find_util(t_trans *) { return 1.0; }

double nq_find_util(t_trans *tr) { return (tr->status & TR_HAS_SERVER) ? 1.0 : 0.0; }
