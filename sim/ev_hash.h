// The event calendar: a calendar queue of posted transactions ordered by
// time, event priority (higher first) and posting order.
#pragma once

#include "records.h"

extern qd_head *g_ev_calendar;
extern uint32_t g_ev_mask;
extern uint32_t g_ev_vbn;
extern qd_head *g_ev_p_qh;
extern long g_ev_length, g_ev_max_length;
extern t_trans *g_ev_current, *g_ev_future;
extern double g_ev_inv_width;
extern long g_post_count, g_remove_count, g_ev_reorganized;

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
void ev_print();

// The switcher's next event: the current bucket's head when its bucket
// number is current and the order check is off, else the earliest event;
// null when the calendar is empty.
t_trans *ev_take_next();
