// Service at a node: delays, service under the node queue's discipline,
// sinking, power settings, service-progress queries and interrupts.
#pragma once

#include "records.h"
#include "stats.h"

void tr_delay(double d) noexcept;
int tr_service(double request) noexcept;
t_trans *tr_sink(t_trans *tr, t_trans *heir) noexcept;
void tr_power(ni *node, double value, int op) noexcept;
double tr_svc_time_received(t_trans *tr);  // get_received
double tr_svc_remaining(t_trans *tr);      // get_remaining
double tr_update_remaining(t_trans *tr);
int tr_svc_update(int which, t_trans *tr, double value, int op);
void tr_zap(t_trans *tr) noexcept;
void tr_eval_svc(t_trans *tr, ni *node);

// feeding a statistic slot that may be empty
inline void st_increment(si *s, double v, t_trans *tr) {
    if (s) si_collect_statistic(s, v, SI_INCREMENT, tr);
}
inline void st_sample(si *s, double v, t_trans *tr) {
    if (s) si_collect_statistic(s, v, SI_SAMPLE, tr);
}
