// Start-up and the command line: links the model, builds the root, reads
// the options and opens the streams they name, runs the model's main
// function, closes the report files and exits; and the signal handler that
// turns faults and interrupts into run-time errors and break requests.
#include "main.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "diz.h"
#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "queue.h"
#include "report.h"
#include "sy_machdep.h"
#include "trace.h"
#include "vez_ir.h"

// ---- options -------------------------------------------------------------------------
namespace {

enum opt_kind { O_ARGS, O_SOURCE, O_IRKIN, O_PARIN, O_STREAM, O_STD, O_BOTH };

struct option_entry {
    const char *word;
    opt_kind kind;
    const char *mode;
    FILE **stream;  // the stream set (O_STREAM), the standard stream re-bound (O_STD)
};

FILE *s_std_in = stdin;
FILE *s_std_out = stdout;
FILE *s_std_err = stderr;

const option_entry k_options[] = {
    {"-args", O_ARGS, nullptr, nullptr},     {"-source", O_SOURCE, "r", nullptr},
    {"-irkin", O_IRKIN, "r", nullptr},       {"-irkout", O_STREAM, "w", &g_f_irkout},
    {"-parin", O_PARIN, "r", nullptr},       {"-parout", O_STREAM, "w", &g_f_parout},
    {"-print", O_STREAM, "w", &g_f_print},   {"-rtlin", O_STREAM, "r", &g_f_rtlin},
    {"-rtlout", O_STREAM, "w", &g_f_rtlout}, {"-sta", O_STREAM, "w", &g_f_stats},
    {"-trace", O_STREAM, "w", &g_f_trace},   {"-stdin", O_STD, "r", &s_std_in},
    {"-stdout", O_STD, "w", &s_std_out},     {"-stderr", O_STD, "w", &s_std_err},
    {"<", O_STD, "r", &s_std_in},            {">", O_STD, "w", &s_std_out},
    {">&", O_BOTH, "w", nullptr},            {"-tab", O_STREAM, "w", &g_f_tab},
};
const int k_n_options = sizeof k_options / sizeof k_options[0];

const char *s_word_irkout = nullptr;  // names the record stream in its diagnostics

[[noreturn]] void invalid_argument(const char *w) {
    cf_exceptionf(CF_FATAL, "invalid argument %s", w);
    exit(1);  // not reached
}

// -w n, -f n, -l n and -o; returns false when the word is no switch
bool take_switch(const char *w) {
    if (w[0] != '-') return false;
    char c = (char)tolower((unsigned char)w[1]);
    if (c == 'o' && !w[2]) {
        g_legal_level = 0;
        return true;
    }
    if (c != 'w' && c != 'f' && c != 'l') return false;
    const char *rest = w + 2;
    long n = 0;
    if (*rest) {
        if (!isdigit((unsigned char)*rest)) invalid_argument(w);
        char *e = nullptr;
        errno = 0;
        n = strtol(rest, &e, 10);
        if (*e || errno == ERANGE) invalid_argument(w);
    }
    if (c == 'l') {
        if (n > INT_MAX) invalid_argument(w);
        g_legal_level = (int)n;
    } else {
        if (n >= 32) invalid_argument(w);
        (c == 'w' ? sw_nowarnings : sw_feature) |= 1u << n;
    }
    return true;
}

const option_entry *find_option(const char *w) {
    for (int i = k_n_options - 1; i >= 0; --i)
        if (!strcasecmp(w, k_options[i].word)) return &k_options[i];
    return nullptr;
}

bool open_option(const option_entry &o, const char *file) {
    switch (o.kind) {
    case O_SOURCE: return ir_source(file) != nullptr;
    case O_PARIN: return fl_open(o.mode, file, &g_qh_param) != nullptr;
    case O_IRKIN: {
        fl *r = fl_open(o.mode, file, nullptr);
        if (!r) return false;
        fl *old = g_p_fl_irkin;  // a later -irkin replaces an earlier one
        g_p_fl_irkin = r;
        g_f_irkin = r->stream;
        if (old) {
            if (!fl_stream_held(old->stream, old)) fclose(old->stream);
            free(old);
        }
        return true;
    }
    case O_STREAM: {
        FILE *f = fl_open_stream(o.mode, file);
        if (!f) return false;
        FILE *old = *o.stream;  // a later option replaces an earlier one
        *o.stream = f;
        if (old && old != f && !fl_stream_held(old, o.stream)) fclose(old);
        fl_name_stream(o.stream, file);
        if (o.stream == &g_f_irkout) s_word_irkout = file;
        return true;
    }
    case O_STD: return fl_open_fd(o.mode, file, *o.stream) != nullptr;
    case O_BOTH:
        if (!fl_open_fd(o.mode, file, stdout)) return false;
        fflush(stderr);
        dup2(fileno(stdout), fileno(stderr));
        return true;
    default: return true;
    }
}

// Reads the options from argv[1] on; the words consumed are removed and
// the count drops.  Parsing ends at "-args" or when no word is left.
// Returns the new count; seen_print tells whether "-print" was given.
int parse_options(int argc, char **argv, bool &seen_print) {
    int first = 1;
    seen_print = false;
    while (first < argc) {
        const char *w = argv[first++];
        if (take_switch(w)) continue;
        const option_entry *o = find_option(w);
        if (!o) invalid_argument(w);
        if (o->kind == O_ARGS) break;
        if (first >= argc) {
            cf_exceptionf(CF_FATAL, "missing file specifier for %s", w);
            exit(1);
        }
        const char *file = argv[first++];
        if (o->stream == &g_f_print) seen_print = true;
        if (!open_option(*o, file)) cf_exceptionf(CF_ERROR, "could not open file specifier for %s", w);
    }
    int left = argc - first;
    memmove(argv + 1, argv + first, sizeof(char *) * (size_t)(left + 1));  // with the null
    return left + 1;
}

}  // namespace

int kel_main(int argc, char **argv) {
    // nothing opened later may take a standard descriptor's number, and a
    // write to a closed pipe is an error of that write, not the end
    fl_std_null();
    signal(SIGPIPE, SIG_IGN);
    g_f_print = stderr;
    g_p_md_main = p_main_module;
    if (!md_legal(p_main_module)) cf_assert("main", __LINE__);
    md_link(p_main_module);

    fr frame = {};
    frame.p_fh = &fh_main;
    frame.args = &argv;
    frame.cfa = __builtin_dwarf_cfa();
    tr_ini_root(&frame, &fh_main);
    frame.prev = g_p_tr_root->p_fr;
    g_p_tr_root->p_fr = &frame;

    sy_load();

    bool seen_print = false;
    argc = parse_options(argc, argv, seen_print);

    if (g_p_fl_irkin) qd_intail(offsetof(fl, next), &g_qh_source, g_p_fl_irkin);
    if (g_f_irkout) {
        xdr_vez_stream_open(g_f_irkout, s_word_irkout);
        if (!seen_print) g_f_print = g_f_irkout;
    }
    if (!g_f_rtlin && !g_p_fl_rtlin)
        g_p_fl_rtlin = g_p_fl_irkin ? g_p_fl_irkin : fl_open("r", "stdin", nullptr);
    if (!g_f_rtlout) g_f_rtlout = g_f_irkout ? g_f_irkout : stdout;
    if (!g_f_stats) g_f_stats = fl_open_stream("w", "/dev/null");
    if (!g_f_tab) g_f_tab = fl_open_stream("w", "/dev/null");
    if (g_f_trace || g_f_irkout) g_trace_on = 1;

    g_ignore_sim_trace = (sw_feature >> 11) & 1;
    g_use_v2_unshared_semantics = (sw_feature >> 16) & 1;
    g_no_while_holding_stats = (sw_feature >> 17) & 1;
    g_report_zero_stats = (sw_feature >> 18) & 1;

    if (g_qh_source.first) {
        ir_state = IR_START;
        ir_shell(-2);
    }
    f_main(argc, argv);
    tr_take_break();
    rp_out_init();

    int status = fl_close_reports();
    tr_take_break();  // asked for while the files were closed: they are whole
    if (g_qh_source.first) ir_shell(-3);
    if (g_xdr_stream.error) status = 1;  // the front end lost records
    g_p_tr_root->p_fr = frame.prev;
    exit(status);
}
