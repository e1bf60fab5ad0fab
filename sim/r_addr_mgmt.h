// Addressed resources.
#pragma once

#include "records.h"

int f_firstfit_t_addressed(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                           intptr_t *out_addr);
int f_bestfit_t_addressed(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                          intptr_t *out_addr);
int r_addr_method(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                  intptr_t *out_addr, int first_fit);
int r_addr_rq_std(rq *b, int op);

// free space: a free block cut to (q, a) and taken off the free list; a
// block of t cut to (q, a); a block back to the free list (the block it
// became after joining); a block into a resource's pool (null on overlap);
// the wake-up search for a block just freed
rq *r_addr_available(ri *r, int first_fit, intptr_t q, intptr_t a);
rq *r_addr_held(ri *r, int first_fit, intptr_t q, intptr_t a, t_trans *t);
rq *r_addr_infree(rq *b);
rq *r_addr_inpool(ri *r, rq *b);
void r_addr_search(rq *b);

long f_free_t_addressed(ri *r, intptr_t in_addr);
long f_exist_t_addressed(ri *r, intptr_t in_addr);
long f_largest_t_addressed(ri *r, intptr_t in_addr);
long f_holding_t_addressed(ri *r, t_trans *p_tr, intptr_t in_addr);
long f_last_address_t_addressed(ri *r);
long f_defragment_t_addressed(ri *r, t_trans *p_tr);
long f_map_t_addressed(ri *r, int maplen, char *p_map, int ctl);

// every record a resource still names goes back to the record pool (at
// initialisation, so that nothing points into the lists it starts afresh)
void r_forget_records(ri *r);
