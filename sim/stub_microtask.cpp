<<<<<<< HEAD
// TEMPORARY STUB until the coroutine kernel is built: the clock, the current
// transaction and a switch that does nothing.
#include "microtask.h"

double g_tm_current = 0.0;
t_trans *g_p_tr = nullptr;
void tr_switch(int) {}
=======
// TEMPORARY STUB until the coroutine kernel is merged: the clock only.
#include "microtask.h"

double g_tm_current = 0.0;
>>>>>>> rand
