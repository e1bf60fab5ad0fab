// Seams: the calls into units that are not built yet.  Each group is replaced
// by its unit when that unit is built; with a group empty the system behaves
// as a batch run without that unit.
//
//   trace, diz_*, break, wp_mgmt: trace hooks, trace and breakpoint
//     lifecycle, watch points, the record stream and its notices
//   vez_ev/vez_rti shell: interactive shell, the input's position, push-back
//   symtab: the symbol table
//   vez_pe, vez_pa: printing values by type, model parameters
//   nq_polling, nq_ps, nq_rr: polling, processor sharing, round robin
//   vez_id, vez_tg: declaration and tag text
//   vez_ev: addresses of expressions (execution)
#include <cstdio>

#include "records.h"
#include "nq_mgmt.h"
#include "trace.h"
#include "vez_ir.h"
#include "main.h"
#include "vez_pa.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_tg.h"

// ---- trace, diz_*, break, wp_mgmt ----
unsigned g_trace_on = 0;
unsigned long g_trace_count = 0;
int g_ignore_sim_trace = 0;
int g_xdr_open = 0;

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
void trace_ri(t_trans *, ri *, long, long, int) {}
void trace_ri_rq(t_trans *, rq *, int) {}
void trace_ri_migrate(t_trans *, ri *, ri *, long, long, int) {}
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

// without a record stream a notice and a diagnostic reach the standard error
// stream only
void tb_bld_message(const char *text) {
    fputs(text, stderr);
    fflush(stderr);
}
void tb_bld_exception(const char *text, int) {
    fputs(text ? text : "", stderr);
    fflush(stderr);
}
void tb_bld_null(int) {}
tb_text_seam_call g_tb_text_seam[8];
int g_tb_text_seam_n;
void tb_bld_text_arb(int tag, const char *text) {
    if (g_tb_text_seam_n < 8) {
        tb_text_seam_call &c = g_tb_text_seam[g_tb_text_seam_n++];
        c.tag = tag;
        snprintf(c.text, sizeof c.text, "%s", text ? text : "");
    }
    fputs(text ? text : "", stdout);
}
void tb_bld_record(FILE *, int) {}
void tb_bld_dict_print(FILE *, const void *, const void *, int) {}
FILE *rd_stream = nullptr;
int xdr_vez_stream_open(FILE *) { return 0; }

// ---- vez_ev/vez_rti shell: interactive shell ----
int ir_state = 0;
ir_seam_state g_ir_seam = {};
static char seam_no_token[1] = "";
char *yytext = seam_no_token;
int yylineno = 0;
md *c_md = nullptr;

int ir_model_interactive() { return g_ir_seam.interactive; }
int ir_shell(int code) {
    ++g_ir_seam.shell_calls;
    g_ir_seam.last_code = code;
    if (ir_state == IR_START) {  // the first entry initialises the interpreter
        ir_state = IR_INITIALISING;
        ir_init_units();
        ir_state = IR_IDLE;
    }
    return 0;
}
int ir_is_executing() { return ir_state >= 4; }
int ir_is_interactive() { return g_ir_seam.reading_interactive; }
const char *ir_file_name() { return g_ir_seam.file_name; }  // null: no command file
int ir_file_line() { return g_ir_seam.file_line; }
int fl_unput(int c) {
    if (c && g_ir_seam.n_unput < (int)sizeof g_ir_seam.unput) g_ir_seam.unput[g_ir_seam.n_unput++] = (char)c;
    return c;
}

int is_phase_name(const void *) { return 0; }

// ---- symtab ----
void sy_load() {}

// ---- vez_pe, vez_pa: printing values by type, model parameters ----
int pa_bind(void *) { return 0; }
bool pe_print_param(pa *) { return false; }
bool pa_numeric_value(pa *, double *) { return false; }

// ---- nq_polling, nq_ps, nq_rr: polling, processor sharing, round robin ----
// Until they are built, only their initialisation checks run; a queue that
// names one of them refuses every other operation.
static int nq_later(nq *q, int op, t_trans *tr) {
    if (op == NQ_INIT) {
        nq_init_common(q);
        return 0;
    }
    return nq_unexpected(tr);
}
int nq_polling(nq *q, int op, t_trans *tr, t_trans **) { return nq_later(q, op, tr); }
int nq_ps(nq *q, int op, t_trans *tr, t_trans **) { return nq_later(q, op, tr); }
int nq_rr(nq *q, int op, t_trans *tr, t_trans **) { return nq_later(q, op, tr); }

// ---- vez_id, vez_tg: declaration and tag text ----
ex_seam_state g_ex_seam = {};
int id_output(int channel, id *i, uint32_t flags) {
    return g_ex_seam.id_output ? g_ex_seam.id_output(channel, i, flags) : 0;
}
int tg_output(int channel, ty *t, uint32_t flags) {
    return g_ex_seam.tg_output ? g_ex_seam.tg_output(channel, t, flags) : 0;
}

// ---- vez_ev: addresses of expressions ----
// Without execution no expression has an address.
ex *ev_address(ex *, void **) { return nullptr; }
ex *ev_exception_ref(ex *) { return nullptr; }
