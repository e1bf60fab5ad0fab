// A test-only model: a tiny module descriptor and a main function that
// prints its words and, when a word asks, raises a diagnostic, interrupts
// itself or faults, so that start-up can be run as a user runs it.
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
#include "vez_ir.h"

static md test_module = {{K_MD, 0, "testmodel", nullptr, nullptr, nullptr}};
md *p_main_module = &test_module;

// runs into the stack limit
static int deep(volatile char *p) {
    if (p == (volatile char *)1) return 0;
    volatile char pad[4096];
    pad[0] = p ? p[0] : 0;
    return deep(pad) + pad[1];
}

int f_main(int argc, char **argv) {
    printf("argc %d", argc);
    for (int i = 1; i < argc; ++i) printf(" [%s]", argv[i]);
    printf("\nlevel %d nowarn 0x%x feature 0x%x\n", g_legal_level, sw_nowarnings, sw_feature);
    // what start-up left for the shell
    printf("ir_state %d shell %d/%d", ir_state, g_ir_seam.shell_calls, g_ir_seam.last_code);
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
        } else if (!strcmp(w, "print")) {
            fprintf(g_f_print, "to the print stream\n");
            fflush(g_f_print);
        }
    }
    printf("model done\n");
    return 0;
}
