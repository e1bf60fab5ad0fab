// Diagnostics of the interpreter and the command line: one line naming the
// severity and where the input stands, counted by severity; the failed
// internal checks, which are fatal run-time errors; and the initialisation
// of the interpreter's units.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "diz_dict.h"
#include "exception.h"
#include "init.h"
#include "main.h"
#include "trace.h"
#include "vez_cx.h"
#include "vez_ex.h"
#include "vez_fn.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_scan.h"
#include "vez_tg.h"
#include "vez_ty.h"

int32_t an_cf_errors[4] = {0, 0, 0, 0};
char cf_text[1024];

namespace {

const char *const k_severity[4] = {"SUCCESS", "WARNING", "ERROR", "FATAL"};

// Forms the line into buf (cap bytes); returns the length it needed.
int form_line(char *buf, size_t cap, const char *name, const char *text) {
    const char *tok = yytext;
    if (ir_is_interactive())
        return snprintf(buf, cap, "KEL/rti: %s, line %d, %s near \"%.48s\"\n", name, ir_file_line(),
                        text, tok);
    if (const char *file = ir_file_name())
        return snprintf(buf, cap, "KEL/rti: %s \"%s\":%d, %s near \"%.48s\"\n", name, file,
                        ir_file_line(), text, tok);
    return snprintf(buf, cap, "KEL/rti: %s, %s\n", name, text);
}

void send_line(const char *line, int severity) {
    if (!g_f_irkout) {
        fprintf(stderr, "%s", line);
        fflush(stderr);
    } else {
        tb_bld_exception(line, severity >= 1 && severity <= 3 ? severity : 0);
    }
}

}  // namespace

int cf_exception(int severity, const char *text) {
    int idx = severity < 0 ? 0 : severity > 3 ? 3 : severity;
    ++an_cf_errors[idx];
    if (severity == CF_WARNING && (sw_nowarnings & 1u)) return severity;
    if (!text) text = "";
    // the line has no limit of its own: a long one is formed on the heap
    char err_text[1024];
    int need = form_line(err_text, sizeof err_text, k_severity[idx], text);
    if (need >= (int)sizeof err_text) {
        char *big = (char *)malloc((size_t)need + 1);
        if (big) {
            form_line(big, (size_t)need + 1, k_severity[idx], text);
            send_line(big, severity);
            free(big);
        } else {
            send_line(err_text, severity);
        }
    } else {
        send_line(err_text, severity);
    }
    if (severity >= CF_FATAL) exit(1);
    if (severity == CF_ERROR && c_md && c_md->n_id == 0)
        cf_exception(CF_WARNING, "current module is not compiled with symbols");
    return severity;
}

int cf_exceptionf(int severity, const char *fmt, ...) {
    // the text carries words of the command line and paths: no limit either
    char b[1024];
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int need = vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    char *big = need >= (int)sizeof b ? (char *)malloc((size_t)need + 1) : nullptr;
    if (big) vsnprintf(big, (size_t)need + 1, fmt, again);
    va_end(again);
    int r = cf_exception(severity, big ? big : b);
    free(big);
    return r;
}

void cf_assert(const char *file, int line) {
    snprintf(cf_text, sizeof cf_text, "Assertion failed: file \"%s\", line %d, yylineno %d",
             file ? file : "", line, yylineno);
    tr_exception(TE_FATAL, cf_text);
}

// The interpreter's units, in the order in which they build on one another,
// then the tables of the linked modules.
int ir_init_units() {
    sc_init();
    lx_init();
    id_init();
    ty_init();
    cx_init();
    tg_init();
    ex_init();
    fn_init();
    return ir_init();
}

// Registers the tables of every linked module, in module-list order.
int ir_init() {
    for (md *m = (md *)g_md_qh.first; m; m = m->next) md_load(m);
    return 0;
}
