// Run-time error reports: the boxed text of a warning, error, fatal error or
// break, sent to the front end and the standard error stream, and what the
// run does next (go on, final report and exit, or the shell).
#include "exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diz_dict.h"
#include "diz_trace.h"
#include "init.h"
#include "microtask.h"
#include "misc.h"
#include "print_trace.h"
#include "report.h"
#include "trace.h"
#include "vez_ir.h"
#include "vez_pr.h"

namespace {

enum { BOX_SIZE = 512 };
char error_string[BOX_SIZE];

// Set while a box is built and sent, and while a batch run writes its final
// report: a report met then (or while a batch run's report is written) must
// neither overwrite the box being sent nor start a second final report.
int g_reporting = 0;

const char k_closing[] = "|-------------------------------------------------\n";
const char k_state[] = "|     current transaction:";
const char k_at_node[] = "|-->> at node ";

const char *header_of(int level) {
    switch (level) {
    case TE_FATAL: return "|---- kelrtl: RUN TIME FATAL ERROR ---------------\n";
    case TE_ERROR: return "|---- kelrtl: RUN TIME ERROR ---------------\n";
    case TE_BREAK: return "|---- kelrtl: BREAK DURING EXECUTION -------------\n";
    default: return "|---- kelrtl: RUN TIME WARNING -------------------\n";
    }
}

// Appends prefix, body and "\n" as one line, cutting the body so that the
// line leaves `reserve` bytes (plus the terminating zero) free in the buffer.
void put_line(char *b, size_t &n, size_t cap, const char *prefix, const char *body,
              size_t reserve) {
    size_t lp = strlen(prefix);
    size_t room = cap - 1 - n - reserve;  // callers keep room >= lp + 1
    size_t lb = strlen(body);
    if (lp + lb + 1 > room) lb = room - lp - 1;
    memcpy(b + n, prefix, lp);
    memcpy(b + n + lp, body, lb);
    n += lp + lb;
    b[n++] = '\n';
    b[n] = 0;
}

void put(char *b, size_t &n, size_t cap, const char *s) {
    size_t l = strlen(s);
    if (l > cap - 1 - n) l = cap - 1 - n;
    memcpy(b + n, s, l);
    n += l;
    b[n] = 0;
}

// The whole box in b (cap bytes); always well formed: every line ends in a
// newline and the last line is the location or the closing line.  The state
// and location texts are cut first, at a third of the buffer each; the
// caller's text gets what is left.
void build_box(char *b, size_t cap, int level, const char *text) {
    char state[BOX_SIZE / 3], where[BOX_SIZE / 3];
    size_t n = 0;
    int at_node = g_executing != 0 && g_p_tr;
    state[0] = where[0] = 0;
    // the current transaction as a trace header names it, objects by address
    tb_trace_ts ts;
    tb_tr_location loc;
    tb_fill_trace_ts(nullptr, &ts, g_p_tr);
    tb_fill_tr_location(nullptr, &loc, g_p_tr);
    tb_text_names(gt_did_name, ir_multi_module());
    gt_ts(state, sizeof state, &ts);
    if (at_node) gt_trace_tr_location(where, sizeof where, &loc);
    size_t tail = at_node ? strlen(k_at_node) + strlen(where) + 1 : sizeof k_closing - 1;
    size_t state_line = strlen(k_state) + strlen(state) + 1;
    b[0] = 0;
    put(b, n, cap, "\n");
    put(b, n, cap, header_of(level));
    put_line(b, n, cap, "|     ", text ? text : "", state_line + tail);
    put_line(b, n, cap, k_state, state, tail);
    if (at_node)
        put_line(b, n, cap, k_at_node, where, 0);
    else
        put(b, n, cap, k_closing);
}

}  // namespace

volatile sig_atomic_t g_break_request = 0;

void tr_take_break() {
    if (!g_break_request || g_reporting || rp_busy) return;
    tr_exception(TE_BREAK, "signal SIGINT - model execution interrupted");
}

int tr_exception(int level, const char *text) {
    // (a batch run's report written now would land inside the one being
    // written)
    int nested = g_reporting || (rp_busy && !ir_model_interactive());
    if (nested) {
        // Reported from inside another report: its own box, in its own
        // buffer, so that the outer box stays whole; an error here cannot be
        // recovered from.
        char box[BOX_SIZE];
        build_box(box, sizeof box, level, text);
        tb_bld_exception(box, level == TE_BREAK ? TE_ERROR : level);
        if (level < TE_ERROR) return 0;
        exit(1);
    }
    g_reporting = 1;
    build_box(error_string, sizeof error_string, level, text);
    tb_bld_exception(error_string, level == TE_BREAK ? TE_ERROR : level);
    if (level < TE_ERROR || pr_orig_inspec || pr_orig_table) {
        g_reporting = 0;
        return 0;
    }
    // the interrupt and break requests are acted on here: the run ends or
    // the shell is entered
    tr_interrupt_clear();
    g_break_request = 0;
    if (!ir_model_interactive()) {
        report(level == TE_BREAK ? "DUMPING STATS AFTER BREAK" : "DUMPING STATS AFTER FATAL ERROR");
        // a file this report could not write is named, as after a normal run
        fl_close_reports();
        exit(1);
    }
    g_reporting = 0;
    b_trans = g_p_tr;
    ir_shell(-4);
    tr_interrupt_clear();
    if (level == TE_FATAL) exit(1);
    return 0;
}

int tr_exceptionf(int level, const char *fmt, ...) {
    char b[BOX_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return tr_exception(level, b);
}

int warning(const char *t) { return tr_exception(TE_WARNING, t); }
int error(const char *t) { return tr_exception(TE_ERROR, t); }
int fatal(const char *t) { return tr_exception(TE_FATAL, t); }
