<<<<<<< HEAD
<<<<<<< HEAD
<<<<<<< HEAD
// TEMPORARY STUB until module linking is built: the module list only.
#include "init.h"
qd_head g_md_qh = {nullptr, nullptr};
md *g_p_md_main = nullptr;
int32_t g_n_reset = 0;
// TEMPORARY STUB until module linking is built.

md md_veruve = {{K_MD, 0, "veruve", nullptr, nullptr, nullptr}};
=======
// TEMPORARY STUB until run control and module linking are built.
#include "init.h"
int g_executing = 0;
md *g_p_md_main = nullptr;
void md_link(md *) {}
int32_t g_n_reset = 0;
int32_t g_batch = 0;
int32_t g_batch_relative = 0;
double g_tm_start = 0.0;
qd_head g_md_qh = {nullptr, nullptr};
>>>>>>> diag
=======
// TEMPORARY STUB until start-up is built: the print stream.
#include "init.h"

FILE *g_f_print = nullptr;
>>>>>>> cal
=======
// TEMPORARY STUB until run control and module initialisation are built.
#include "init.h"

md md_veruve;
>>>>>>> rand
