// Resource requests and the protocol shared by all resource kinds.
#pragma once

#include "records.h"

extern int g_op;
extern int g_expr_level;
extern qd_head g_rq_free_qh;
extern rq *g_rq_qh;  // chain of every record ever allocated
extern long g_n_rq_malloc, g_n_rq_buffers, g_n_ui_buffers;
extern qd_head g_wait_qh;
extern int g_copy_to_held_unshared;

rq *r_get_rq(ri *r, int pending);
void r_rq_release(rq *r);
int r_log_and(int level, int condition);
void r_wait();
void r_wait_done();
int r_finish();
void r_add_watch(ri *r, rq *req);
int r_realoc_search(t_trans *t);
t_trans *r_rel_all(t_trans *t);
void r_sink(t_trans *t, t_trans *heir);
long r_tr_hold(ri *r, t_trans *t);
void r_rel_to(t_trans *t, t_trans *heir, ri *r);
rq_fn_t rq_set_std(ri *r, rq_fn_t fn);
void *rq_get_data(rq *r);
int rq_next_by_rsc(ri *r, rq **current, rq **next, void **value, long *quantity, long *address,
                   t_trans **holder, t_trans **other, int *state, int copy);
int rq_next_by_trans(t_trans *t, rq **current, rq **next, void **value, long *quantity,
                     long *address, ri **resource, t_trans **other, int *state, int copy);
// 1 when own is the record of a transaction that has ended (destroyed; its
// record may wait on the free list): a waiter retrying to take from it
// finds a source that holds nothing
int r_ended_transaction(const hd *own);
// 1 when a waiter may be woken: not posted, in service at a node whose power
// is not 0.0
int r_may_wake(t_trans *t);
// a holding handed from one transaction to another: the resource's
// utilization moves between their category items
void r_util_hand_over(ri *r, double q, t_trans *from, t_trans *to);
// the pool check of a second and later reset: records still held or pending
// go back to the pool, lost records are reported for run g_n_reset, the
// counters and the wait list are cleared
void r_reset_check();
