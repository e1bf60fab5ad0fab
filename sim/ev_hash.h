// The event calendar: a calendar queue of posted transactions ordered by
// time, event priority (higher first) and posting order.
#pragma once

#include <cstdio>

#include "config.h"
#include "records.h"

// buckets and position
extern qd_head *g_ev_calendar;
extern uint32_t g_ev_mask;
extern uint32_t g_ev_vbn;
extern qd_head *g_ev_p_qh;
extern long g_ev_length, g_ev_max_length;
extern long g_ev_nonempty;  // buckets holding at least one event
extern t_trans *g_ev_current, *g_ev_future;
extern double g_ev_inv_width;

// width estimation
extern double g_ev_sum;
extern long g_ev_count;
extern double g_ev_max_time;
extern double g_ev_truncate;

// tuning and thresholds
extern long g_ev_samples;
extern double g_ev_width_thresh;
extern double g_ev_min_occupancy;
extern long g_ev_expand_thresh, g_ev_shrink_thresh;

// order check: the last event taken
extern double g_ev_time;
extern int32_t g_ev_epriority;
extern t_trans *g_ev_last_tr;
extern ni *g_ev_last_ni;

// statistics
extern long g_post_count, g_remove_count, g_ev_reorganized;
extern long g_ev_searched, g_ev_current_searched, g_ev_current_postings, g_ev_future_searched,
    g_ev_future_postings;

void tr_post(t_trans *tr, double delay);
t_trans *ev_remove(t_trans *tr);
t_trans *ev_current(int min_priority);
t_trans *ev_next();
double ev_next_time();
void tr_cond_switch();
void ev_init();
void ev_reset_time(double t);
void ev_resize();
void pr_events();
// the figures and events as "name = value" lines on f; flag 0x400 lists the
// events sorted by time instead of bucket by bucket
void pr_events_to(FILE *f, unsigned flags);
void ev_print();

// The switcher's next event: the current bucket's head when its bucket
// number is current and the order check is off, else the earliest event;
// null when the calendar is empty.
inline t_trans *ev_take_next() {
    qd_head *h = g_ev_p_qh;
    t_trans *t = static_cast<t_trans *>(h->first);
    if (__builtin_expect(t == nullptr || t->vbn != g_ev_vbn || g_legal_level >= 3 ||
                             g_ev_length < g_ev_shrink_thresh,
                         0))
        return ev_remove(nullptr);
    t_trans *n = static_cast<t_trans *>(t->l_event.next);
    h->first = n;
    if (n) {
        n->l_event.prev = nullptr;
    } else {
        h->last = nullptr;
        --g_ev_nonempty;
    }
    t->l_event.next = nullptr;
    if (g_ev_future == t) g_ev_future = nullptr;
    if (g_ev_current == t) g_ev_current = nullptr;
    t->status &= ~TR_POSTED;
    ++g_remove_count;
    --g_ev_length;
    return t;
}
