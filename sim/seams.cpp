// Seams: the calls into units that are not built yet.  Each group is replaced
// by its unit when that unit is built; with a group empty the system behaves
// as a batch run without that unit.
//
//   break, wp_mgmt: breakpoints, steps and watch points; the shell's
//     clauses and the printer's confirmations of trace commands
//   vez_st: statements written as text
//   vez_ev/vez_rti shell: interactive shell, the input's position, push-back
//   vez_pe, vez_pa: printing values by type, model parameters
//   vez_pe, vez_st: custom print methods, the start of a block's statements
//   vez_ev, vez_rti, vez_gram: addresses of expressions (execution), the
//     shell's command being executed, the statement code of the parser
//
// The seams marked KEL_SEAM are weak: a test program that must see what
// they were asked replaces them with its own definitions.
#include <cstdio>

#include "records.h"
#include "trace.h"
#include "diz.h"
#include "diz_dict.h"
#include "vez_ir.h"
#include "main.h"
#include "misc.h"
#include "vez_pa.h"
#include "vez_pr.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_cx.h"
#include "vez_id.h"
#include "vez_pe.h"
#include "vez_st.h"
#include "vez_ty.h"

#define KEL_SEAM __attribute__((weak))

// ---- break, wp_mgmt: breakpoints, steps and watch points ----
void br_find_id(t_trans *) {}
void br_break_trans_destroyed(t_trans *) {}
void br_trans_renamed(t_trans *) {}
void br_at_reset_init() {}
void wp_init() {}
int32_t wp_table_size = 1024;

// the trace decision's questions to breakpoints and steps, the shell's
// clauses and the object printer's confirmations, through hooks tests fill
trace_seam_state g_trace_seam = {};
int g_n_break = 0;
int br_break_check(uint32_t c, t_trans *tr, hd *other) {
    return g_trace_seam.break_check ? g_trace_seam.break_check(c, tr, other) : 0;
}
int br_step_check(uint32_t c, int kind, t_trans *tr, hd *other) {
    return g_trace_seam.step_check ? g_trace_seam.step_check(c, kind, tr, other) : 0;
}
int br_break() { return g_trace_seam.brk ? g_trace_seam.brk() : 0; }
int br_if(ex *e, int kind, uint32_t number) {
    return !e || !g_trace_seam.br_if ? 1 : g_trace_seam.br_if(e, kind, number);
}
int br_do(st *s, int is_break, uint32_t number) {
    return !s || !g_trace_seam.br_do ? 1 : g_trace_seam.br_do(s, is_break, number);
}
void pr_trace_or_break(int is_trace, int change, const tb_spec_desc *spec) {
    if (g_trace_seam.pr_trace_or_break) g_trace_seam.pr_trace_or_break(is_trace, change, spec);
}

FILE *rd_stream = nullptr;


// ---- vez_st: statements written as text ----
st_seam_state g_st_seam = {};
st *st_output(int channel, st *s) { return g_st_seam.output ? g_st_seam.output(channel, s) : s; }

// ---- vez_ev/vez_rti shell: interactive shell ----
int ir_state = 0;
static char seam_no_token[1] = "";
char *yytext = seam_no_token;
int yylineno = 0;
md *c_md = nullptr;
te c_te = {};

void ir_seam_first_entry() {
    if (ir_state == IR_START) {  // the first entry initialises the interpreter
        tb_bld_id();
        ir_state = IR_INITIALISING;
        ir_init_units();
        ir_state = IR_IDLE;
    }
}
KEL_SEAM int ir_model_interactive() { return 0; }
KEL_SEAM int ir_shell(int) {
    ir_seam_first_entry();
    return 0;
}
int ir_is_executing() { return ir_state >= 4; }
KEL_SEAM int ir_is_interactive() { return 0; }
KEL_SEAM const char *ir_file_name() { return nullptr; }  // null: no command file
KEL_SEAM int ir_file_line() { return 0; }
KEL_SEAM int fl_unput(int c) { return c; }

// the interpreter's constants made at run time are not built yet
int is_phase_name(const void *p) { return ci_find_phase((intptr_t)p) != nullptr; }

// ---- vez_pe, vez_pa: printing values by type, model parameters ----
int pa_bind(void *) { return 0; }
bool pe_print_param(pa *) { return false; }
bool pa_numeric_value(pa *, double *) { return false; }

// ---- vez_pe, vez_st: custom print methods, the start of a block's statements ----
ex_seam_state g_ex_seam = {};
id *pe_custom_print(ty *t, id *method) { return g_ex_seam.custom_print ? g_ex_seam.custom_print(t, method) : nullptr; }
ex *st_compound_start(cx *c) {
    if (c) c->flags |= CX_BLOCK_STARTED;
    return nullptr;
}

// ---- vez_ev, vez_rti, vez_gram: addresses, the executing command, the statement code ----
// Without execution no expression has an address and no command executes;
// without the parser no resource statement is being built.
ex *ev_address(ex *, void **) { return nullptr; }
ex *ev_exception_ref(ex *) { return nullptr; }
ev_seam_state g_ev_seam = {};
ex *ev_store(ex *e) { return g_ev_seam.store && e ? g_ev_seam.store(e) : nullptr; }
int ir_executing_cmd() { return 0; }
int st_code = 0;
