// TEMPORARY STUB until module linking is built: the module list only.
#include "init.h"
qd_head g_md_qh = {nullptr, nullptr};
md *g_p_md_main = nullptr;
int32_t g_n_reset = 0;
// TEMPORARY STUB until module linking is built.

md md_veruve = {{K_MD, 0, "veruve", nullptr, nullptr, nullptr}};
