<<<<<<< HEAD
// TEMPORARY STUB until resource requests are built.
#include "r_all_mgmt.h"

rq *g_rq_qh = nullptr;
=======
// TEMPORARY STUB until resource requests are built: no request records.
#include "r_all_mgmt.h"
qd_head g_wait_qh = {nullptr, nullptr};
long g_n_rq_malloc = 0, g_n_rq_buffers = 0, g_n_ui_buffers = 0;
void r_rq_release(rq *r) {
    (void)r;
}
void r_reset_check() {}
>>>>>>> run
