// The event calendar: a calendar queue of posted transactions ordered by
// time, event priority (higher first) and posting order.
#pragma once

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

void tr_post(t_trans *tr, double delay) noexcept;
t_trans *ev_remove(t_trans *tr) noexcept;
t_trans *ev_current(int min_priority) noexcept;
t_trans *ev_next() noexcept;
double ev_next_time() noexcept;
void tr_cond_switch() noexcept;
void ev_init() noexcept;
// the run is being taken down: removals leave the buckets as they are (the
// size and width survive the reset; ev_init sets the thresholds again)
void ev_teardown() noexcept;
void ev_reset_time(double t) noexcept;
void ev_resize() noexcept;
// through the printer (after pr_init); printer flag 0x400 lists the events
// sorted by time instead of bucket by bucket
void pr_events();
void ev_print();

// Fetches the event fields of t ahead of their use.
inline void ev_prefetch(const t_trans *t) {
    __builtin_prefetch(&t->ev_time);
    __builtin_prefetch(&t->vbn);
    __builtin_prefetch(&t->l_event);
}

// What every removal does once the transaction is unlinked from its bucket.
inline t_trans *ev_taken(t_trans *t) {
    if (g_ev_future == t) g_ev_future = nullptr;
    if (g_ev_current == t) g_ev_current = nullptr;
    t->status &= ~TR_POSTED;
    ++g_remove_count;
    --g_ev_length;
    return t;
}

// The switcher's next event: the earliest one, taken inline when it lies a
// few bucket numbers ahead and the order check is off (else through
// ev_remove); null when the calendar is empty.
__attribute__((always_inline)) inline t_trans *ev_take_next() {
    if (__builtin_expect(g_legal_level >= 3 || g_ev_length < g_ev_shrink_thresh, 0))
        return ev_remove(nullptr);
    if (g_ev_length == 0) return nullptr;
    uint32_t v = g_ev_vbn;
    qd_head *h = g_ev_p_qh;
    t_trans *t = static_cast<t_trans *>(h->first);
    for (int k = 0; !t || t->vbn != v; ++k) {
        if (k == 8 || v == 0xffffffffu) return ev_remove(nullptr);
        ++v;
        h = &g_ev_calendar[v & g_ev_mask];
        t = static_cast<t_trans *>(h->first);
    }
    g_ev_vbn = v;
    g_ev_p_qh = h;
    t_trans *n = static_cast<t_trans *>(t->l_event.next);
    h->first = n;
    if (n) {
        n->l_event.prev = nullptr;
        ev_prefetch(n);
    } else {
        h->last = nullptr;
        --g_ev_nonempty;
    }
    // the next candidate, while the taken transaction runs
    if (t_trans *c = static_cast<t_trans *>(g_ev_calendar[(v + 1) & g_ev_mask].first))
        ev_prefetch(c);
    t->l_event.next = nullptr;
    return ev_taken(t);
}
