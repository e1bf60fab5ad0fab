// TEMPORARY STUB until the validity checks are built.
#include <cstdint>

#include "config.h"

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
