// Configuration switches and the validity checks graded by g_legal_level.
#pragma once

#include "records.h"

extern int g_legal_level;
extern unsigned sw_feature;
extern unsigned sw_nowarnings;
extern int g_use_v2_unshared_semantics;
extern int g_no_while_holding_stats;
extern int g_report_zero_stats;
extern volatile char *probe_addr;
// called by the signal handler on a fault during a probe: the probe fails
[[noreturn]] void probe_fail();

// memory class: 0 not an object address, 1 read-only, 3 readable and writable
int p_legal(const void *p, int align);
int p_legal_obj(const void *p, int align, long size);
int p_legal_level(const void *p, int align);

// full checks (always probe), graded checks (as g_legal_level asks)
int fh_legal(const void *p);
int fh_legal_level(const void *p);
int fr_legal(const void *p);
int fr_legal_level(const void *p);
int hd_legal(const void *p);
int hd_legal_level(const void *p);
int md_legal(const void *p);
int md_legal_level(const void *p);
int mi_legal(const void *p);
int mi_legal_level(const void *p);
int ni_legal(const void *p);
int ni_legal_level(const void *p);
int nq_legal(const void *p);
int nq_legal_level(const void *p);
int pa_legal(const void *p);
int pa_legal_level(const void *p);
int ri_legal(const void *p);
int ri_legal_level(const void *p);
int rq_legal(const void *p);
int rq_legal_level(const void *p);
int rs_legal(const void *p);
int rs_legal_level(const void *p);
int si_legal(const void *p);
int si_legal_level(const void *p);
int tr_legal(const void *p);
int tr_legal_level(const void *p);
int ui_legal(const void *p);
int ui_legal_level(const void *p);
int uv_legal(const void *p);
int uv_legal_level(const void *p);

// silent language tests: the kind code or 0
int is_allocate_node(const void *p);
int is_block_node(const void *p);
int is_category(const void *p);
int is_function(const void *p);
int is_module(const void *p);
int is_node(const void *p);
int is_phase(intptr_t value);
int is_port(const void *p);
int is_random_stream(const void *p);
int is_resource(const void *p);
int is_service_node(const void *p);
int is_statistic(const void *p);
int is_submodel(const void *p);
int is_unshared(const void *p, const void *q);
