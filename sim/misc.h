// Object names, location paths, searches, glob matching, resumable lookups
// and the failure reporters that generated code calls; also the text forms
// of transaction states and locations used by error boxes and reports.
#pragma once

#include <cstddef>

#include "records.h"

extern char misc_name[1024];

// language built-ins
const char *category_name(ci *c, int full);
const char *phase_name(long phase, int full);
const char *port_name(ci *c, int full);
const char *module_name(md *m, int full);
const char *submodel_name(mi *m, int full);
const char *node_name(ni *n, int full);
const char *resource_name(ri *r, int full);
const char *random_stream_name(t_random_stream *s, int full);
const char *fh_name(fh *f, int full);
const char *function_name(void *code, int full);
const char *statistic_name(si *s, int type, int full);
const char *unshared_name(void *data, int full);
t_trans *tr_find_id(long id);  // lookup_trans
ci *ci_lookup(const char *pattern, long n, int kind);
ni *ni_lookup(const char *pattern, long n, int kind);
void *pa_lookup(const char *pattern, long n);
si *si_lookup(const char *pattern, long n, int kind);
long queue_length(ni *node, ci *category);
long get_num_dimensions(hd *object);
long get_object_index(hd *object, long i);
md *tr_find_module(hd *object);
unsigned hd_get_flags(hd *object);
unsigned hd_set_flags(hd *object, unsigned flags);

// failure reporters
void st_no_allocate();
void st_no_create();
void st_no_destroy();
void st_no_release();
void ts_noselect();
void i_range(long i, long n);
void tr_method();
int tr_port_method();
int i_strcmp(const char *a, const char *b);

// searches
hd *get_env(int kind, hd *object);
hd *get_hd(int kind, hd *object);
bool id_match(int k1, int k2);
md *tr_find_md(t_trans *tr);
mi *tr_find_submodel(hd *object);
t_trans *tr_find_name(const char *name, t_trans *tr);
const char *pm_match(const char *pattern, const char *text);  // null on a match

// text forms, appended to a buffer of the given capacity (cut, never overrun)
void gt_sprint_location(char *buf, size_t cap, hd *object);
void gt_sprint_context(char *buf, size_t cap, hd *object, int all);
void gt_sprint_context2(char *buf, size_t cap, hd *object, int all);
void gt_ts(char *buf, size_t cap, t_trans *tr);  // state text with time and sequence number
void gt_trans_state(char *buf, size_t cap, t_trans *tr);
void gt_trace_tr_location(char *buf, size_t cap, ni *node, mi *submodel);
const char *tb_time_format();
