// Expression records: the making and copying of nodes on a store.
#include "vez_ex.h"

#include "stack.h"
#include "vez_lx.h"
#include "vez_ty.h"

ex *ex_create(ss_stack *store, int op, ex *o0, ex *o1) {
    ex *e = (ex *)lx_push(store, sizeof(ex));
    *e = ex{};
    e->op = (int16_t)op;
    e->opnd[0] = o0;
    e->opnd[1] = o1;
    e->type = p_ty_error;
    return e;
}

ex *ex_dup(ss_stack *store, ex *e) {
    ex *n = (ex *)lx_push(store, sizeof(ex));
    *n = *e;
    return n;
}
