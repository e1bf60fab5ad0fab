// TEMPORARY STUB until the validity checks are built.
#include "config.h"
static int kind_of(const void *p) { return p ? ((const hd *)p)->kind : -1; }
int ni_legal_level(const void *p) { return p && is_node_kind(kind_of(p)); }
int nq_legal_level(const void *p) { return kind_of(p) == K_NQ; }
int mi_legal_level(const void *p) { return kind_of(p) == K_MI; }
int tr_legal(const void *p) { return kind_of(p) == K_TR; }
int fr_legal(const void *p) { return p != nullptr; }
int fh_legal(const void *p) { return kind_of(p) == K_FH; }
int ri_legal(const void *p) { return kind_of(p) == K_RI; }
int rs_legal(const void *p) { return kind_of(p) == K_RS; }
