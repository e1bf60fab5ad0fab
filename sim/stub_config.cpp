// TEMPORARY STUB until the validity checks are built: kind tests only.
#include "config.h"
int p_legal(const void *p, int) { return (uintptr_t)p >= 4096 ? 3 : 0; }
int p_legal_obj(const void *p, int a, long) { return p_legal(p, a); }
int ri_legal(const void *p) { return p && ((const hd *)p)->kind == K_RI; }
int ri_legal_level(const void *p) { return ri_legal(p); }
int rq_legal_level(const void *p) {
    return p && ((const rq *)p)->state >= 1 && ((const rq *)p)->state <= 7;
}
int hd_legal(const void *p) { return (uintptr_t)p >= 4096; }
