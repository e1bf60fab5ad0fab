// TEMPORARY STUB until object names are built.
#include "misc.h"
const char *unshared_name(void *, int) { return "?"; }
