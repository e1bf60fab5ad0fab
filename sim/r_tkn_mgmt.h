// Token and consumed resources.
#pragma once

#include "records.h"

extern ri consume;  // the predefined resource that collects consumed units

int f_token_t_token(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                    intptr_t *out_addr);
int f_token_t_resource(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                       intptr_t *out_addr);
int f_consumed_t_consumed(ri *r, intptr_t q, intptr_t *out, hd *own, intptr_t in_addr,
                          intptr_t *out_addr);
int r_tkn_rq_std(rq *r, int op);
rq *r_first_held(ri *r, t_trans *t);
void r_tkn_search(ri *r);
long f_exist_t_resource(ri *r);
long f_free_t_resource(ri *r);
long f_holding_t_resource(ri *r, t_trans *t);
int f_is_t_token_t_resource(ri *r);
// the own object of a resource call: a transaction, `consume` or a resource
// of the same class; false after reporting why not
bool r_own_ok(ri *r, hd *own);
// what every resource method checks first: the resource, its method kind
// (any at initialisation) and the own object, null standing for the
// resource itself.  1 to go on; 0 after reporting why not; 2 for an
// allocation from a transaction that has ended, which the method answers
// as one from a transaction that holds nothing
int r_method_entry(ri *r, int kind, hd **own);
