// TEMPORARY STUB until the coroutine kernel is merged: the clock only.
#include "microtask.h"

double g_tm_current = 0.0;
