// TEMPORARY STUB until module linking is built.
#include "init.h"
qd_head g_md_qh;
