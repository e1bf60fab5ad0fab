// TEMPORARY STUB until service at nodes is built.
#include "microtask.h"
#include "nodes.h"
#include "nq_mgmt.h"
t_trans *tr_sink(t_trans *tr, t_trans *heir) { return tr_destroy(tr, heir); }
int nq_ps(nq *, int, t_trans *, t_trans **) { return 0; }
int nq_rr(nq *, int, t_trans *, t_trans **) { return 0; }
