// TEMPORARY STUB until the generated-code glue is built.
#include "glue.h"
<<<<<<< HEAD
fh *fh_find(void *) { return nullptr; }
fr *fr_next(t_trans *, fr *frame) { return frame ? frame->prev : nullptr; }

fr *fr_next(t_trans *tr, fr *frame) { return frame ? frame->prev : (tr ? tr->p_fr : nullptr); }
=======
qd_head g_join_qh = {nullptr, nullptr};
qd_head g_block_qh = {nullptr, nullptr};
>>>>>>> run
