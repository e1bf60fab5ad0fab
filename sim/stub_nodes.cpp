// TEMPORARY STUB until service at nodes, node queues and the glue are built.
#include "glue.h"
#include "microtask.h"
#include "nodes.h"
#include "nq_mgmt.h"
// Gives service, node and submodel calls bodies that return at once, mostly with zero or null, and
// leave their arguments alone. The exceptions are tr_sink, which hands its transaction to
// tr_destroy, and fr_next, which steps back one frame.
int i_n;
t_trans *g_p_tr_tmp;
double g_pri_tmp;
long g_n_select;
qd_head g_join_qh, g_block_qh;
t_trans *tr_sink(t_trans *tr, t_trans *heir) { return tr_destroy(tr, heir); }
int nq_ps(nq *, int, t_trans *, t_trans **) { return 0; }
int nq_rr(nq *, int, t_trans *, t_trans **) { return 0; }
int nq_fcfs(nq *, int, t_trans *, t_trans **) { return 0; }
double nq_find_util(t_trans *) { return 0.0; }
// The transaction is ignored, so a walk must start from a frame; a null one gives null.
fr *fr_next(t_trans *, fr *frame) { return frame ? frame->prev : nullptr; }
fh *fh_find(void *) { return nullptr; }
int sm_f_submodel(mi *, fh *, intptr_t *, fr *) { return 0; }
void em_f_submodel(mi *, mi *, intptr_t *, double, fr *) {}
void sl_f_node(ni *, fh *, fr *) {}
void el_f_node(ni *, ni *, double, fr *) {}
void sl_f_tm0_node(ni *, fh *, fr *) {}
void el_f_tm0_node(ni *, ni *, fr *) {}
void sl_f_source_node(ni *, fh *, fr *) {}
void el_f_source_node(ni *, ni *, fr *) {}
int st_alloc_done(int) { return 0; }
int st_block_done(int, int, void **) { return 0; }
int st_join_done(ni *, t_trans *) { return 0; }
// Simulated time does not advance here.
void tr_delay(double) {}
int tr_service(double) { return 0; }
