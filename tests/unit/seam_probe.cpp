// Recording versions of the shell's seams (in place of the library's, which
// are weak) and of the resource trace hooks (wrapped), so that the tests see
// what the run-time asked of them.
#include "seam_probe.h"

#include "config.h"
#include "main.h"
#include "trace.h"
#include "vez_lx.h"
#include "vez_pr.h"
#include "vez_id.h"
#include "vez_ex.h"
#include "vez_ir.h"
#include "vez_st.h"
#include "tt_command.h"

ir_seam_state g_ir_seam = {};

int ir_model_interactive() { return g_ir_seam.interactive; }
int ir_shell(int code) {
    ++g_ir_seam.shell_calls;
    g_ir_seam.last_code = code;
    if (g_ir_seam.on_shell) g_ir_seam.on_shell(code);
    return 0;
}

trace_ri_seam_call g_trace_ri_seam[64];
int g_trace_ri_seam_n;
static void trace_ri_seam(const trace_ri_seam_call &c) {
    if (g_trace_ri_seam_n < 64) g_trace_ri_seam[g_trace_ri_seam_n] = c;
    g_trace_ri_seam_n++;
}
// The resource hooks are wrapped at link time: each event is kept, then the
// hook itself runs.
extern "C" {
void __real_trace_ri(t_trans *, ri *, long, long, int);
void __real_trace_ri_rq(t_trans *, rq *, int);
void __real_trace_ri_migrate(t_trans *, ri *, ri *, long, long, int);
void __wrap_trace_ri(t_trans *t, ri *r, long q, long a, int kind) {
    trace_ri_seam({'r', kind, t, r, nullptr, nullptr, q, a});
    __real_trace_ri(t, r, q, a, kind);
}
void __wrap_trace_ri_rq(t_trans *t, rq *req, int kind) {
    trace_ri_seam({'q', kind, t, req->p_ri, nullptr, req, req->qty, req->addr});
    __real_trace_ri_rq(t, req, kind);
}
void __wrap_trace_ri_migrate(t_trans *t, ri *r, ri *other, long q, long a, int kind) {
    trace_ri_seam({'m', kind, t, r, other, nullptr, q, a});
    __real_trace_ri_migrate(t, r, other, q, a, kind);
}
}

ev_probe_state g_ev_probe;

ex *ev_statement(ex *s) {
    if (g_ev_probe.ran < 64) {
        // the nodes live in the temporary stores: what the tests read is copied
        ev_probe_run &r = g_ev_probe.runs[g_ev_probe.ran];
        ex *o = s->opnd[2];
        r.op = s->op;
        r.flags = s->flags;
        r.operand_op = o ? o->op : 0;
        r.name = s->op == ';' && o && o->op == K_IDENTIFIER && o->aux.ident ? o->aux.ident->name : "";
        r.value = o && o->opnd[0] && o->opnd[0]->op == K_CONSTANT ? o->opnd[0]->value.l : 0;
        r.operand_kept = o && o->opnd[0] && o->opnd[0] != o;
        r.st_code = st_code;
    }
    ++g_ev_probe.ran;
    if (g_ev_probe.echo && (sw_feature & 0x2)) {
        pr_init(g_f_irkout, 0, 0);
        st_output(LX_PRINT, s);
        pr_end(1);
    }
    ex *c = g_ev_probe.pass_up ? tt_command_inside(s) : nullptr;
    return c ? c : s;
}
