// TEMPORARY STUB until the validity checks are built: kind tests only.
#include "config.h"
int p_legal_level(const void *, int) { return 1; }
int si_legal(const void *p) { return p && is_stat_kind(((const hd *)p)->kind); }
int uv_legal_level(const void *p) { return p && ((const hd *)p)->kind == K_UV; }
int ui_legal_level(const void *p) { return p != nullptr; }
