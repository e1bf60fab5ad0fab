// TEMPORARY STUB until the calendar is built: a plain ordered list.
#include "ev_hash.h"
#include "microtask.h"
#include "queue.h"
// Keeps the posted transactions in one linked list ordered by event time, so the next one due is
// at the head. Removing a transaction unlinks it and lowers the count but does not move the clock.
qd_head *g_ev_calendar;
uint32_t g_ev_mask;
uint32_t g_ev_vbn;
qd_head *g_ev_p_qh;
long g_ev_length, g_ev_max_length;
t_trans *g_ev_current, *g_ev_future;
double g_ev_inv_width = 1.0;
long g_post_count, g_remove_count, g_ev_reorganized;
static qd_head q;
void tr_post(t_trans *tr, double d) {
    tr->ev_time = g_tm_current + d;
    tr->status |= TR_POSTED;
    t_trans *e = (t_trans *)q.last;
    // Searching back from the tail keeps equal times and priorities in posting order; at equal
    // times a higher epriority goes ahead.
    while (e && (e->ev_time > tr->ev_time || (e->ev_time == tr->ev_time && e->epriority < tr->epriority)))
        e = (t_trans *)e->l_event.prev;
    qd_inafter(TR_OFF(l_event), &q, e, tr);
    g_ev_length++;
}
t_trans *ev_remove(t_trans *tr) {
    if (!tr) tr = (t_trans *)q.first;
    if (!tr) return nullptr;
    // One that is not posted is not in the list, so unlinking it would spoil the links and the
    // count.
    if (!(tr->status & TR_POSTED)) return tr;
    qd_remove(TR_OFF(l_event), &q, tr);
    tr->status &= ~TR_POSTED;
    g_ev_length--;
    return tr;
}
t_trans *ev_take_next() { return ev_remove(nullptr); }
t_trans *ev_next() { return (t_trans *)q.first; }
void ev_init() { q.first = q.last = nullptr; g_ev_length = 0; }
void ev_reset_time(double t) { g_tm_current = t; }
t_trans *ev_current(int) { return nullptr; }
