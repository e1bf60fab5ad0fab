// Seams: the calls into units that are not built yet.  Each group is replaced
// by its unit when that unit is built; with a group empty the system behaves
// as a batch run without that unit.
//
//   vez_ev, vez_pr: the shell's clauses of traces, breakpoints and steps;
//     the printer's confirmations of trace and break commands
//   vez_ev/vez_rti shell: the interactive shell, statement execution
//   vez_pe, vez_pa: printing values by type, model parameters
//   vez_pe: custom print methods
//   vez_ev, vez_rti: addresses of expressions (execution), the shell's
//     command being executed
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
#include "vez_lx.h"
#include "vez_pr.h"
#include "queue.h"
#include "init.h"
#include "config.h"
#include "exception.h"

#define KEL_SEAM __attribute__((weak))

// ---- vez_ev, vez_pr: the clauses of traces, breakpoints and steps, and the
// object printer's confirmations, through hooks tests fill ----
trace_seam_state g_trace_seam = {};
int br_if(ex *e, int kind, uint32_t number) {
    return !e || !g_trace_seam.br_if ? 1 : g_trace_seam.br_if(e, kind, number);
}
int br_do(ex *s, int is_break, uint32_t number) {
    return !s || !g_trace_seam.br_do ? 1 : g_trace_seam.br_do(s, is_break, number);
}
void pr_trace_or_break(int is_trace, int change, const tb_spec_desc *spec) {
    if (g_trace_seam.pr_trace_or_break) g_trace_seam.pr_trace_or_break(is_trace, change, spec);
}

FILE *rd_stream = nullptr;


// ---- vez_ev/vez_rti shell: interactive shell ----
int ir_state = 0;
md *c_md = nullptr;
te c_te = {};

int ir_wait_for_prompt = 0;

// Reads each -source file on, as the shell's pass over the queue would at
// the start of the run; a file read to its end is closed.
void ir_seam_read_sources() {
    const size_t link = offsetof(fl, next);
    ir_state = IR_READING;
    for (fl *f = (fl *)g_qh_source.first; f;) {
        if (f == g_p_fl_irkin) {
            f = f->next;
            continue;
        }
        g_p_fl = f;
        f->prompt = "Command";
        ir_state = IR_EXECUTING;
        int r = ir_parse();
        ir_state = IR_READING;
        fl *cur = g_p_fl ? g_p_fl : f;  // a file sourced meanwhile may stand in its place
        bool ended = cur->stream && feof(cur->stream);
        if (r && !ended) cf_exception(CF_FATAL, "fatal parser condition - probably out of memory");
        if (ended && cur->n_unput <= 0) {
            fl *before = cur->prev;
            fl_close(cur, &g_qh_source);
            f = before ? (fl *)qd_next(link, &g_qh_source, before) : (fl *)g_qh_source.first;
        } else {
            f = cur->next;
        }
    }
    g_p_fl = nullptr;
    g_tm_tbreak = -1.0;  // the files that wait are not read again
    ir_state = IR_IDLE;
}

void ir_seam_first_entry() {
    if (ir_state != IR_START) return;  // the first entry initialises the interpreter
    tb_bld_id();
    ir_state = IR_INITIALISING;
    if (!g_f_irkout) g_f_irkout = stderr;
    ir_init_units();
    ir_state = IR_IDLE;
    ir_seam_read_sources();
}
KEL_SEAM int ir_model_interactive() { return 0; }
KEL_SEAM int ir_shell(int) {
    ir_seam_first_entry();
    return 0;
}
int ir_is_executing() { return ir_state >= 4; }

// the interpreter's constants made at run time are not built yet
int is_phase_name(const void *p) { return ci_find_phase((intptr_t)p) != nullptr; }

// Until statements are executed, one is echoed under bit 1 of sw_feature
// and handed back as it was: a step or a command-form delay or continue
// then ends the parse.
KEL_SEAM ex *ev_statement(ex *s) {
    if (!s) return nullptr;
    if (sw_feature & 0x2) {
        pr_init(g_f_irkout, 0, 0);
        st_output(LX_PRINT, s);
        pr_end(1);
    }
    return s;
}

// ---- vez_pe, vez_pa: printing values by type, model parameters ----
int pa_bind(void *) { return 0; }
bool pe_print_param(pa *) { return false; }
bool pa_numeric_value(pa *, double *) { return false; }

// ---- vez_pe: custom print methods ----
ex_seam_state g_ex_seam = {};
id *pe_custom_print(ty *t, id *method) { return g_ex_seam.custom_print ? g_ex_seam.custom_print(t, method) : nullptr; }
// ---- vez_ev, vez_rti: addresses, the executing command ----
// Without execution no expression has an address and no command executes.
ex *ev_address(ex *, void **) { return nullptr; }
ex *ev_exception_ref(ex *) { return nullptr; }
ev_seam_state g_ev_seam = {};
ex *ev_store(ex *e) { return g_ev_seam.store && e ? g_ev_seam.store(e) : nullptr; }
int ir_executing_cmd() { return 0; }
