// TEMPORARY STUB until run control and module linking are built.
#include "init.h"
int g_executing = 0;
md *g_p_md_main = nullptr;
void md_link(md *) {}
