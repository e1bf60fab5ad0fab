// TEMPORARY STUB until run control is built.
#include "init.h"
int32_t g_n_reset = 0;
