// TEMPORARY STUB until the generated-code glue is built.
#include "glue.h"
fr *fr_next(t_trans *, fr *frame) { return frame ? frame->prev : nullptr; }
