// Recording versions of the shell's seams (in place of the library's, which
// are weak) and of the resource trace hooks (wrapped), so that the tests see
// what the run-time asked of them.
#include "seam_probe.h"

#include "trace.h"
#include "vez_ir.h"

ir_seam_state g_ir_seam = {};

int ir_model_interactive() { return g_ir_seam.interactive; }
int ir_shell(int code) {
    ++g_ir_seam.shell_calls;
    g_ir_seam.last_code = code;
    return 0;
}
int ir_is_interactive() { return g_ir_seam.reading_interactive; }
const char *ir_file_name() { return g_ir_seam.file_name; }
int ir_file_line() { return g_ir_seam.file_line; }
int fl_unput(int c) {
    if (c && g_ir_seam.n_unput < (int)sizeof g_ir_seam.unput) g_ir_seam.unput[g_ir_seam.n_unput++] = (char)c;
    return c;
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
