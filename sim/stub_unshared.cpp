// TEMPORARY STUB until unshared variables are built.
#include "unshared.h"
ui ui_null = {nullptr, 0};
void *uv_ref(t_trans *, uv *) { return nullptr; }
