// TEMPORARY STUB until start-up is built: the print stream.
#include "init.h"

FILE *g_f_print = nullptr;
