// TEMPORARY STUB until object names are built.
#include "misc.h"
const char *node_name(ni *n, int) { return n && n->h.name ? n->h.name : ""; }
