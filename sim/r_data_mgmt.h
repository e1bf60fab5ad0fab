// Data resources.
#pragma once

#include "records.h"

extern int32_t g_data_rsc_seqno;  // identity numbers handed out; zeroed at every reset

int f_data_t_data(ri *r, intptr_t value, intptr_t *out_value, hd *own, intptr_t in_addr,
                  intptr_t *out_addr);
int r_data_rq_std(rq *u, int op);

void r_data_infree(rq *u);
void r_data_inpool(ri *r, rq *u);
void r_data_insert(size_t link, qd_head *list, void **cursor, rq *u);
rq *r_data_from_free(ri *r, uv *type, intptr_t number);
void r_data_record(rq *u, t_trans *t);
void r_data_search(rq *u);
void r_data_update_holding(rq *u, t_trans *t, int adding);

long f_free_t_data(ri *r, void *value, intptr_t number);
long f_exist_t_data(ri *r, void *value, intptr_t number);
long f_holding_t_data(ri *r, t_trans *p_tr, void *value, intptr_t number);
long f_last_address_t_data(ri *r);

int rq_next_data(ri *r, rq **current, rq **next, void **value);
void rq_preserve_t_data(rq *u);
void rq_free_t_data(void *value);
// a unit whose copy was preserved is released: the copy may now be freed
void r_data_detach(rq *u);
