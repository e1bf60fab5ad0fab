// Text of trace records: the trace line of each trace tag, and the helpers
// that name objects from their dids through a name callback (dotted
// locations, constant names, transaction states and locations, times) and
// compute a statistic's mean and variance.  The error box, the print texts
// and the name built-ins use the same helpers.
//
// Every helper appends to the zero-terminated text already in buf (capacity
// cap, with its terminating zero); a text that does not fit is cut, never
// written past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diz.h"

// The name callback and the module-name switch of the gt_ helpers below
// (the tb_ ones take theirs as arguments).  The formatters set them; so does
// anyone who writes a state or location text outside them.
void tb_text_names(tb_name_fn fn, int multi_module);

// The printf format of times: "%.Ne" for 5 < N < 16 digits (N =
// g_time_digits), else "%lg" after setting g_time_digits back to 5.
const char *tb_time_format();

// "{id,category,phase,port[,"name"]}": constants by name, a phase number in
// decimal, the name escaped (at most 256 characters of it)
void gt_trans_state(char *buf, size_t cap, uint32_t id, tb_did category, intptr_t phase,
                    int32_t phase_is_object, tb_did port, const char *name);
// the state text of a header, then " @ " the time and " # " the sequence number
void gt_ts(char *buf, size_t cap, const tb_trace_ts *ts);
// a category, phase or port constant's name; "NULL" for none
void gt_trace_category(char *buf, size_t cap, tb_did constant);
// where a transaction stands: its node's path, " from " its submodel when
// the node belongs to another
void gt_trace_tr_location(char *buf, size_t cap, const tb_tr_location *loc);

// The dotted location of an object (owners first); whether it wrote.  The
// second form is the recursive part: a module alone names itself only in
// the first.
bool tb_sprint_location(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi_module);
bool tb_sprint_location2(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi_module);
// A name without trailing index groups "[digits]": n < 0 all of them, n > 0
// exactly n (unchanged when it has fewer), 0 none; a "]" that closes no group
// of digits leaves the name unchanged.
void tb_strip_indices(const char *text, char *out, size_t cap, int n);
// A constant's name, with "::module" before its index part when module names
// are shown; the stripped form first removes n index groups.
void tb_sprint_context(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi_module);
void tb_sprint_stripped_context(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi_module,
                                int n);
// The name a dictionary print shows: a constant's name or another object's
// location, with n trailing index groups removed.
void tb_sprint_dict_name(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi_module, int n);

// Mean, variance and duration of a statistic (dictionary type 10..20) from
// its block: sampled kinds by count, time-weighted kinds over the duration
// extended to now.  No samples give the largest double as mean and variance.
void tb_compute_mean_and_variance(int type, double value, double sum, double sum_sq, double elapsed,
                                  int32_t count, double tm_last, double now, double *mean,
                                  double *variance, double *duration);

// the kind word of a statistic of dictionary type 10..20 (an arc
// statistic's label when it has one)
const char *tb_stat_word(int type, const char *label);
