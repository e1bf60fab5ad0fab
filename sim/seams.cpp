// Seams: the calls into units that are not built yet.  Each group is replaced
// by its unit when that unit is built; with a group empty the system behaves
// as a batch run without that unit.
//
//   trace, diz_*, break, wp_mgmt: trace hooks, trace and breakpoint
//     lifecycle, watch points, the record stream and its notices
//   vez_ev/vez_rti shell: interactive shell, the input's position, push-back
//   vez_pe, vez_pa: printing values by type, model parameters
//   nq_polling, nq_ps, nq_rr: polling, processor sharing, round robin
//   vez_ex, vez_ev, vez_pe, vez_st: the error node and placeholder, the
//     builders, literals, tree walks and text of expressions, their
//     evaluation and folding, the interpreter's environment, custom print
//     methods, the start of a block's statements
#include <cstdio>

#include "records.h"
#include "nq_mgmt.h"
#include "trace.h"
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

// ---- vez_ex, vez_ev, vez_pe, vez_st: expressions and their evaluation ----
// Without a hook no conversion is accepted, nothing is folded or evaluated
// and no text is written.
ex_seam_state g_ex_seam = {};
static ex seam_error_node, seam_special_node;
ex *p_ex_error = &seam_error_node;
ex *p_ex_special = &seam_special_node;
te c_te = {};
int ex_init() {
    seam_error_node = ex{};
    seam_error_node.op = K_ERROR_MARK;
    seam_error_node.type = p_ty_error;
    seam_special_node = ex{};
    seam_special_node.op = K_CONSTANT;
    seam_special_node.type = ty_basic(K_INT);
    seam_special_node.flags = EX_CONST | EX_CONSTANT | EX_CACHED;
    return 0;
}
ex *ev_int(ex *e, long *v) { return g_ex_seam.eval && e ? g_ex_seam.eval(e, v, 1) : nullptr; }
ex *ev_l(ex *e, long *v) { return g_ex_seam.eval && e ? g_ex_seam.eval(e, v, 0) : nullptr; }
ex *ev_d(ex *e, double *v) { return g_ex_seam.eval_d && e ? g_ex_seam.eval_d(e, v) : nullptr; }
ex *ev_fold(ex *e) { return g_ex_seam.fold && e ? g_ex_seam.fold(e) : nullptr; }
ex *ex_dim_literal(ex *e, long value, int long_suffix) {
    return g_ex_seam.literal ? g_ex_seam.literal(e, value, long_suffix) : e;
}
ex *ex_output(int channel, ex *e) { return g_ex_seam.output ? g_ex_seam.output(channel, e) : e; }
ex *ex_ref(id *i) { return g_ex_seam.ref ? g_ex_seam.ref(i) : p_ex_error; }
ex *ex_assign_promote(int op, ty *t, ex *e) {
    return g_ex_seam.assign_promote ? g_ex_seam.assign_promote(op, t, e) : p_ex_error;
}
ex *ex_literal(long length, const char *text, uint32_t flags, ty *t, const void *value) {
    return g_ex_seam.new_literal ? g_ex_seam.new_literal(length, text, flags, t, value) : nullptr;
}
const char *ex_string(ex *e, ss_stack *, ht_table *) { return g_ex_seam.string ? g_ex_seam.string(e) : nullptr; }
intptr_t ex_apply(int mode, ex_visitor visit, ex *tree, intptr_t start) {
    return g_ex_seam.apply ? g_ex_seam.apply(mode, visit, tree, start) : start;
}
intptr_t ex_global_expr(ex *node, intptr_t value) {
    return g_ex_seam.global_expr ? g_ex_seam.global_expr(node, value) : value;
}
id *pe_custom_print(ty *t, id *method) { return g_ex_seam.custom_print ? g_ex_seam.custom_print(t, method) : nullptr; }
ex *st_compound_start(cx *c) {
    if (c) c->flags |= CX_BLOCK_STARTED;
    return nullptr;
}
