// Node queues and their disciplines.
#pragma once

#include "records.h"

int nq_fcfs(nq *q, int op, t_trans *tr, t_trans **next);
int nq_fcfs_overhead(nq *q, int op, t_trans *tr, t_trans **next);
int nq_priority(nq *q, int op, t_trans *tr, t_trans **next);
int nq_lcfspr(nq *q, int op, t_trans *tr, t_trans **next);
int nq_polling(nq *q, int op, t_trans *tr, t_trans **next);
int nq_ps(nq *q, int op, t_trans *tr, t_trans **next);
int nq_rr(nq *q, int op, t_trans *tr, t_trans **next);

int nq_set(nq *q, int op, t_trans *tr, int ivalue, double value);
void nq_set_priority(t_trans *tr, double value, int op);  // st_trans_nq_priority
void nq_reeval(nq *q, int n);
double nq_find_util(t_trans *tr);

// the language's discipline names with their functions and flags
struct nq_discipline {
    const char *name;
    const char *print_name;
    nq_fn fn;
    uint16_t flags;
};
extern const nq_discipline a_nq_disciplines[30];
const nq_discipline *nq_find_discipline(const char *name);
