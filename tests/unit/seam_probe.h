// What the tests see of the seams that stand for the shell, statement
// execution and the resource trace hooks: the test program replaces them
// with recording versions.
#pragma once

#include "records.h"

// the shell's answers, set by a test, and what it was asked
struct ir_seam_state {
    int interactive;  // ir_model_interactive answers this
    int shell_calls;  // entries of ir_shell
    int last_code;    // code of the last entry
    void (*on_shell)(int code);  // called at each entry when set
};
extern ir_seam_state g_ir_seam;

// the resource events the hooks were called with: hook 'r' trace_ri, 'q'
// trace_ri_rq (with the record's resource, quantity and address as they
// were), 'm' trace_ri_migrate; the count goes on past the 64 kept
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

// the statements the parser ran, while execution is not built; with
// pass_up set a block, an if or a with hands an inner step or command-form
// delay or continue up, as execution will
struct ev_probe_run {
    int op;              // the statement's kind
    uint32_t flags;
    int operand_op;      // its operand's operator (0 none)
    const char *name;    // the identifier an expression statement names, or ""
    long value;          // the value of a constant operand's first operand
    bool operand_kept;   // its operand's first operand is not the operand itself
    int st_code;         // the parser's statement code when it ran
};
struct ev_probe_state {
    int pass_up;
    int echo;  // write each statement as the stand-in does under -f1
    int ran;  // statements run (the count goes on past the 64 kept)
    ev_probe_run runs[64];
};
extern ev_probe_state g_ev_probe;
