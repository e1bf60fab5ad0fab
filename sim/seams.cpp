// Seams: the calls into units that are not built yet.  Each group is replaced
// by its unit when that unit is built; with a group empty the system behaves
// as a batch run without that unit.
//
//   trace, break, wp_mgmt: trace hooks, trace and breakpoint lifecycle,
//     watch points
//   print_print, print_trace: the text of print and trace records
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
#include "vez_pa.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_cx.h"
#include "vez_id.h"
#include "vez_pe.h"
#include "vez_st.h"
#include "vez_ty.h"

#define KEL_SEAM __attribute__((weak))

// ---- trace, break, wp_mgmt ----
unsigned g_trace_on = 0;
unsigned long g_trace_count = 0;
int g_ignore_sim_trace = 0;

void trace_arc(int, ni *, ni *, const char *) {}
void trace_post(t_trans *) {}
void trace_switch_in() {}
void trace_switch_out() {}
void trace_interruptee(t_trans *, t_trans *) {}
void trace_interruptor(t_trans *, t_trans *) {}
void trace_join_bypass(t_trans *) {}
void trace_join_child(t_trans *, t_trans *, int) {}
void trace_join_done(t_trans *) {}
void trace_join_parent(t_trans *) {}
void trace_join_pending(t_trans *) {}
void trace_mi_entry(mi *) {}
void trace_mi_exit(mi *) {}
void trace_ni_entry(ni *) {}
void trace_ni_exit() {}
void trace_in_q(t_trans *) {}
void trace_q_remove(t_trans *) {}
void trace_in_service(t_trans *) {}
void trace_q_preempt(t_trans *) {}
void trace_q_unsynch(t_trans *) {}
KEL_SEAM void trace_ri(t_trans *, ri *, long, long, int) {}
KEL_SEAM void trace_ri_rq(t_trans *, rq *, int) {}
KEL_SEAM void trace_ri_migrate(t_trans *, ri *, ri *, long, long, int) {}
void trace_set_power(ni *, double *) {}
void trace_set_priority_by(t_trans *, double *) {}
void trace_set_priority_of(t_trans *, double *) {}
void trace_sink(t_trans *) {}
void trace_sink_pending(t_trans *) {}
void trace_tr_create(t_trans *) {}
void trace_tr_forked(t_trans *) {}
void trace_tr_forking(t_trans *, int) {}
void trace_tr_populate(t_trans *) {}
void trace_tr_split(t_trans *) {}
void trace_tr_splitting(t_trans *, int) {}
void trace_text(const char *, hd *, t_trans *, int) {}
void trace_st_continuous(t_trans *, si *, si *, double *) {}
void trace_st_discrete(t_trans *, si *, si *, double *) {}

void tr_trace_trans_reborn(t_trans *) {}
void br_find_id(t_trans *) {}
void tr_trace_trans_destroyed(t_trans *) {}
void br_break_trans_destroyed(t_trans *) {}
void tr_trace_renamed(t_trans *) {}
void br_trans_renamed(t_trans *) {}
void tr_at_reset_init() {}
void br_at_reset_init() {}
void wp_init() {}
int32_t wp_table_size = 1024;
int trace_switch(int) { return 0; }
int trace_scope(int, hd *, int, void *) { return 0; }
int trace_trans(int, t_trans *, int, void *) { return 0; }

FILE *rd_stream = nullptr;

// ---- text of print and trace records: until the formatters exist a record
// has no text ----
int tb_sprint_print(char *buf, size_t cap, const tb_chunk *, tb_name_fn, int) {
    if (cap) buf[0] = 0;
    return 0;
}
int tb_sprint_trace(char *buf, size_t cap, const tb_chunk *, tb_name_fn, int) {
    if (cap) buf[0] = 0;
    return 0;
}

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

int is_phase_name(const void *) { return 0; }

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
