<<<<<<< HEAD
// TEMPORARY STUB until object names are built.
#include "misc.h"
const char *unshared_name(void *, int) { return "?"; }
=======
// TEMPORARY STUB until the object names and text forms are built.
#include <cstdio>
#include <cstring>

#include "misc.h"

void gt_ts(char *buf, size_t cap, t_trans *tr) {
    size_t n = strlen(buf);
    if (n < cap) snprintf(buf + n, cap - n, " trans %u", tr ? tr->id : 0u);
}
void gt_trace_tr_location(char *buf, size_t cap, ni *node, mi *submodel) {
    size_t n = strlen(buf);
    if (n < cap) snprintf(buf + n, cap - n, "%s", node && node->h.name ? node->h.name : "?");
}
char misc_name[1024];
void gt_sprint_location(char *buf, size_t cap, hd *object) {}
void gt_sprint_context2(char *buf, size_t cap, hd *object, int all) {}
>>>>>>> diag
