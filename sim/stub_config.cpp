// TEMPORARY STUB until the validity checks are built: kind tests only.
<<<<<<< HEAD
#include <cstdio>

#include "config.h"
#include "exception.h"

static int kind_in(const void *p, int lo, int hi, const char *what) {
    int k = p ? ((const hd *)p)->kind : -1;
    if (k >= lo && k <= hi) return 1;
    tr_exceptionf(1, "invalid pointer 0x%lx or corrupt %s", (unsigned long)p, what);
    return 0;
}
int p_legal(const void *p, int) { return (unsigned long)p >= 4096 ? 3 : 0; }
int hd_legal(const void *p) {
    int k = p ? ((const hd *)p)->kind : -1;
    if ((k >= 320 && k <= 366) || k == 40) return 1;
    return kind_in(p, 1, 0, "object");
}
int hd_legal_level(const void *p) { return hd_legal(p); }
int md_legal(const void *p) { return kind_in(p, K_MD, K_MD, "module"); }
int mi_legal(const void *p) { return kind_in(p, K_MI, K_MI, "submodel"); }
int ri_legal(const void *p) { return kind_in(p, K_RI, K_RI, "resource"); }
int rs_legal(const void *p) { return kind_in(p, K_RS, K_RS, "random_stream"); }
int fh_legal(const void *p) { return kind_in(p, K_FH, K_FH, "function"); }
int si_legal(const void *p) { return kind_in(p, K_STATISTIC, K_UTILIZATION, "statistic"); }
int uv_legal(const void *p) { return kind_in(p, K_UV, K_UV, "unshared prototype"); }
int ui_legal(const void *p) { return p && ((const ui *)p)->proto ? 1 : 0; }
int is_category(const void *p) { return p && ((const hd *)p)->kind == K_CATEGORY ? K_CATEGORY : 0; }
int is_port(const void *p) { return p && ((const hd *)p)->kind == K_PORT ? K_PORT : 0; }
int p_legal_obj(const void *p, int a, long) { return p_legal(p, a); }
int ri_legal_level(const void *p) { return ri_legal(p); }
int rq_legal_level(const void *p) {
    return p && ((const rq *)p)->state >= 1 && ((const rq *)p)->state <= 7;
// TEMPORARY STUB until the validity checks are built.
#include <cstdint>


int p_legal(const void *p, int align) {
    if (!p) return 0;
    if (align > 8) align = 8;
    if (align > 1 && (uintptr_t)p % (uintptr_t)align) return 0;
    return 3;
}
int hd_legal(const void *p) {
    if (!p_legal(p, 4)) return 0;
    int k = static_cast<const hd *>(p)->kind;
    return k == K_FH || (k >= 320 && k <= 366);
}
=======
#include "config.h"
int p_legal_level(const void *, int) { return 1; }
int si_legal(const void *p) { return p && is_stat_kind(((const hd *)p)->kind); }
int uv_legal_level(const void *p) { return p && ((const hd *)p)->kind == K_UV; }
int ui_legal_level(const void *p) { return p != nullptr; }
>>>>>>> run
