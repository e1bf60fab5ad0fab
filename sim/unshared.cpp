// TEMPORARY STUB until memory blocks and unshared variables are built.
#include "unshared.h"
void ma_dup_all(t_trans *, t_trans *) {}
void ma_free_all(t_trans *) {}
