// TEMPORARY STUB until the coroutine kernel is merged: the globals read by
// the searches.
#include "microtask.h"
t_trans *g_p_tr = nullptr;
t_trans *g_p_tr_root = nullptr;
qd_head g_qh_tr = {nullptr, nullptr};
double g_tm_current = 0.0;
uint32_t g_tr_id_seq = 0;
long g_tr_id_seq_overflow = 0;
