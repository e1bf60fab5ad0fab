// TEMPORARY STUB until the validity checks are built.
#include "config.h"
int g_legal_level = 1;
unsigned sw_feature = 0;
unsigned sw_nowarnings = 0;
int g_use_v2_unshared_semantics = 0;
int g_no_while_holding_stats = 0;
int g_report_zero_stats = 0;
int tr_legal_level(const void *p) { return p && ((const hd *)p)->kind == K_TR; }
int ni_legal(const void *p) { return p && is_node_kind(((const hd *)p)->kind); }
