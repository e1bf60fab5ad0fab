// What the tests see of the seams that stand for the shell and the resource
// trace hooks: the test program replaces them with recording versions.
#pragma once

#include "records.h"

// the shell's answers, set by a test, and what it was asked
struct ir_seam_state {
    int interactive;  // ir_model_interactive answers this
    int shell_calls;  // entries of ir_shell
    int last_code;    // code of the last entry
};
extern ir_seam_state g_ir_seam;

// the resource events the hooks were called with, while tracing is not built:
// hook 'r' trace_ri, 'q' trace_ri_rq (with the record's resource, quantity
// and address as they were), 'm' trace_ri_migrate; the count goes on past
// the 64 kept
struct trace_ri_seam_call {
    char hook;
    int kind;
    t_trans *t;
    ri *r, *other;
    rq *req;
    long quantity, address;
};
extern trace_ri_seam_call g_trace_ri_seam[64];
extern int g_trace_ri_seam_n;
