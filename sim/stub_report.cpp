// TEMPORARY STUB until the statistics file and tab report are built.
#include <cstdio>

#include "report.h"

FILE *g_f_stats = nullptr;
FILE *g_f_tab = nullptr;

const char *report(const char *comment) {
    if (g_f_stats) {
        fprintf(g_f_stats, ".COMMENT\n%s\n.END_COMMENT\n", comment ? comment : "");
        fflush(g_f_stats);
    }
    return comment;
}
void rp_out_init() {}
