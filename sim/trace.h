// Trace event hooks and the trace and breakpoint lifecycle operations.  The
// kernel calls a hook only while g_trace_on is non-zero.
#pragma once

#include <cstdio>

#include "records.h"

enum : unsigned { TRACE_ON = 0x1, TRACE_INTERRUPT = 0x2, TRACE_PAUSED = 0x4 };
extern unsigned g_trace_on;
extern unsigned long g_trace_count;
extern int g_ignore_sim_trace;

void trace_arc(int arc, ni *left, ni *entered, const char *label);
void trace_post(t_trans *t);
void trace_switch_in();
void trace_switch_out();
void trace_interruptee(t_trans *t, t_trans *interrupter);
void trace_interruptor(t_trans *t, t_trans *victim);
void trace_join_bypass(t_trans *t);
void trace_join_child(t_trans *t, t_trans *parent, int count);
void trace_join_done(t_trans *t);
void trace_join_parent(t_trans *t);
void trace_join_pending(t_trans *t);
void trace_mi_entry(mi *left);
void trace_mi_exit(mi *returned_to);
void trace_ni_entry(ni *node);
void trace_ni_exit();
void trace_in_q(t_trans *t);
void trace_q_remove(t_trans *t);
void trace_in_service(t_trans *t);
void trace_q_preempt(t_trans *t);
void trace_q_unsynch(t_trans *t);
void trace_ri(t_trans *t, ri *r, long quantity, long address, int kind);
void trace_ri_rq(t_trans *t, rq *r, int kind);
void trace_ri_migrate(t_trans *t, ri *r, ri *other, long quantity, long address, int kind);
void trace_set_power(ni *node, double *power);
void trace_set_priority_by(t_trans *t, double *priority);
void trace_set_priority_of(t_trans *t, double *priority);
void trace_sink(t_trans *t);
void trace_sink_pending(t_trans *t);
void trace_tr_create(t_trans *t);
void trace_tr_forked(t_trans *t);
void trace_tr_forking(t_trans *t, int n);
void trace_tr_populate(t_trans *t);
void trace_tr_split(t_trans *t);
void trace_tr_splitting(t_trans *t, int n);
void trace_text(const char *text, hd *object, t_trans *t, int position);
void trace_st_continuous(t_trans *t, si *item, si *stat, double *prev);
void trace_st_discrete(t_trans *t, si *item, si *stat, double *prev);

// lifecycle of trace specifications, breakpoints and watch points
void tr_trace_trans_reborn(t_trans *t);
void br_find_id(t_trans *t);
void tr_trace_trans_destroyed(t_trans *t);
void br_break_trans_destroyed(t_trans *t);
void tr_trace_renamed(t_trans *t);
void br_trans_renamed(t_trans *t);
void tr_at_reset_init();
void br_at_reset_init();
void wp_init();
extern int32_t wp_table_size;  // the watch-point table's requested size, a language variable

// the language's trace commands: the switch, and the default events of an
// object or a transaction; the command's number, or 0
int trace_switch(int on);
int trace_scope(int mode, hd *object, int categories, void *user_function);
int trace_trans(int mode, t_trans *tr, int categories, void *user_function);

extern FILE *rd_stream;  // the value reader's stream
