// TEMPORARY STUB until the generated-code glue is built.
#include "glue.h"
fh *fh_find(void *) { return nullptr; }
