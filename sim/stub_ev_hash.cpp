// TEMPORARY STUB until the event calendar is built: posting only marks the
// transaction.
#include "ev_hash.h"
#include "microtask.h"

void tr_post(t_trans *tr, double delay) {
    tr->status |= TR_POSTED;
    tr->ev_time = g_tm_current + delay;
}
t_trans *ev_remove(t_trans *tr) {
    tr->status &= ~TR_POSTED;
    return tr;
}
