// A test-only model: a tiny module descriptor and a main function that
// prints its words and, when a word asks, raises a diagnostic, interrupts
// itself (also from inside its report) or faults, so that start-up can be
// run as a user runs it.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "main.h"
#include "records.h"
#include "report.h"
#include "vez_cx.h"
#include "vez_id.h"
#include "vez_ex.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_pr.h"
#include "vez_st.h"
#include "tt_command.h"

static md test_module = {{K_MD, 0, "testmodel", nullptr, nullptr, nullptr}};
md *p_main_module = &test_module;

// the shell's entries, counted in place of the library's seam, which they
// otherwise do as it does; with the word "reread" the end of the run reads
// the -source files on once more
static int s_shell_calls, s_shell_code;
static bool s_reread;
int ir_shell(int code) {
    ++s_shell_calls;
    s_shell_code = code;
    if (code == -3 && s_reread)
        ir_seam_read_sources();
    else
        ir_seam_first_entry();
    return 0;
}

// Statements are echoed as the library's stand-in does, and a block or an
// if hands an inner command up as execution will, so that it ends the parse.
ex *ev_statement(ex *s) {
    if (!s) return nullptr;
    if (sw_feature & 0x2) {
        pr_init(g_f_irkout, 0, 0);
        st_output(LX_PRINT, s);
        pr_end(1);
    }
    ex *c = tt_command_inside(s);
    return c ? c : s;
}

// runs into the stack limit
static int deep(volatile char *p) {
    if (p == (volatile char *)1) return 0;
    volatile char pad[4096];
    pad[0] = p ? p[0] : 0;
    return deep(pad) + pad[1];
}

// The statistics stream seen through a stream of small writes that
// interrupts the program twice at its second write: a break asked for while
// the report is written.
static FILE *s_real_stats;
static int s_writes;
static ssize_t interrupting_write(void *, const char *b, size_t n) {
    if (++s_writes == 2) {
        raise(SIGINT);
        raise(SIGINT);
    }
    return fwrite(b, 1, n, s_real_stats) == n ? (ssize_t)n : -1;
}
static int close_real(void *) { return fclose(s_real_stats); }
static void interrupt_inside_report() {
    s_real_stats = g_f_stats;
    cookie_io_functions_t io = {};
    io.write = interrupting_write;
    io.close = close_real;
    g_f_stats = fopencookie(nullptr, "w", io);
    static char buf[64];
    setvbuf(g_f_stats, buf, _IOFBF, sizeof buf);
}

int f_main(int argc, char **argv) {
    printf("argc %d", argc);
    for (int i = 1; i < argc; ++i) printf(" [%s]", argv[i]);
    printf("\nlevel %d nowarn 0x%x feature 0x%x\n", g_legal_level, sw_nowarnings, sw_feature);
    // what start-up left for the shell
    printf("ir_state %d shell %d/%d", ir_state, s_shell_calls, s_shell_code);
    // the interpreter's outermost scope, once its first entry initialised it
    printf(" scope %s sources", p_cx_dcl && p_cx_dcl->owner ? p_cx_dcl->owner->name : "-");
    for (fl *f = (fl *)g_qh_source.first; f; f = f->next) printf(" [%s]", f->name);
    printf(" params");
    for (fl *f = (fl *)g_qh_param.first; f; f = f->next) printf(" [%s]", f->name);
    printf("\n");
    fflush(stdout);
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        if (!strcmp(w, "warn")) warning("model warning");
        else if (!strcmp(w, "err")) error("model error");
        else if (!strcmp(w, "int2")) {
            raise(SIGINT);
            printf("after first interrupt\n");
            fflush(stdout);
            raise(SIGINT);
        } else if (!strcmp(w, "segv")) {
            volatile int *bad = (int *)(intptr_t)16;
            *bad = 1;
        } else if (!strcmp(w, "deep")) {
            deep(nullptr);
        } else if (!strcmp(w, "report")) {
            report("model report");
        } else if (!strcmp(w, "intreport")) {
            interrupt_inside_report();
            report("model report");
        } else if (!strcmp(w, "reread")) {
            s_reread = true;
        } else if (!strcmp(w, "print")) {
            fprintf(g_f_print, "to the print stream\n");
            fflush(g_f_print);
        }
    }
    printf("model done\n");
    return 0;
}
