// Trace records: the transaction-state header and location every trace
// record carries, the status flags, discipline code, resource state, node
// population and statistic block they show, the builder of trace records,
// the time-digits record and the name callback of the text formatters.
#pragma once

#include "diz.h"

// With a stream, every object the header names is introduced first;
// without one dids are addresses.  Without a transaction the header holds
// the sequence number, the clock, the empty name and zeros.
void tb_fill_trace_ts(tb_stream *s, tb_trace_ts *ts, t_trans *tr);
void tb_fill_tr_location(tb_stream *s, tb_tr_location *loc, t_trans *tr);
unsigned long tb_fill_ts_flags(t_trans *tr);
int tb_get_discipline(ni *node);  // 0..5
void tb_fill_ri_state(tb_stream *s, tb_ri_state *state, ri *r);
int tb_ni_population(ni *node);
// value: the value argument (the value before the collection, or 0.0)
void tb_fill_stat(tb_stream *s, tb_stat *block, si *stat, double value);

// A trace record of the tag (32..80) for the transaction with the hook's
// arguments: sent on the record stream, else written as its text line.
void tb_bld_trace_msg(int tag, int animate, t_trans *tr, intptr_t a1, intptr_t a2, intptr_t a3,
                      intptr_t a4);
void tb_bld_time_digits(tb_stream *s, int digits);

// the name callback of the text formatters
const char *gt_did_name(const void *object, tb_name_desc *desc);
