// TEMPORARY STUB until the generated-code glue is built.
#include "glue.h"
qd_head g_join_qh = {nullptr, nullptr};
qd_head g_block_qh = {nullptr, nullptr};
