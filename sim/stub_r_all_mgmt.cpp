// TEMPORARY STUB until resource requests are built.
#include "r_all_mgmt.h"

rq *g_rq_qh = nullptr;
