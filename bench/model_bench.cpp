// The Tarnwick model run for a long horizon through the same model code and
// run control as the batch run; reports transactions and calendar events per
// second of CPU time and the peak memory.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

#include "ev_hash.h"
#include "init.h"
#include "microtask.h"
#include "main.h"
#include "report.h"
#include "sy_machdep.h"


static double cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

int main(int argc, char **argv) {
    double horizon = argc > 1 ? atof(argv[1]) : 540.0;
    if (!(horizon > 0)) {
        fprintf(stderr, "model_bench: the horizon must be a positive time\n");
        return 2;
    }
    fr f = {};
    f.p_fh = &fh_main;
    f.cfa = __builtin_dwarf_cfa();
    g_p_md_main = p_main_module;
    md_link(p_main_module);
    tr_ini_root(&f, &fh_main);
    g_p_tr_root->p_fr = &f;
    FILE *null = fopen("/dev/null", "w");
    g_f_stats = g_f_tab = null;

    // the start-up cost of the symbol table over the module tables
    const int loads = 200;
    double s0 = cpu_seconds();
    for (int k = 0; k < loads; ++k) sy_load();
    double sy_us = (cpu_seconds() - s0) / loads * 1e6;

    double t0 = cpu_seconds();
    double interv = 0.0;  // one notice, at the start
    simulate(&horizon, &interv, 0);
    double cpu = cpu_seconds() - t0;
    report("model_bench");

    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    long users = long(horizon / 1.35);
    printf("horizon %g: %ld transactions created, %ld events posted\n", horizon, g_n_tr_created,
           g_post_count);
    printf("transactions per cpu second %.0f, events per cpu second %.0f, peak memory %ld KB\n",
           cpu > 0 ? double(g_n_tr_created) / cpu : 0.0, cpu > 0 ? double(g_post_count) / cpu : 0.0,
           ru.ru_maxrss);
    printf("user_transactions %ld cpu_seconds %.3f\n", users, cpu);
    printf("sy_load over the module tables: %.1f us, %d symbols\n", sy_us, (int)g_n_sy);
    return 0;
}
