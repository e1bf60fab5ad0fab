// Streams named by words: the standard streams, the streams already opened
// for an option, a descriptor number or a path; command-file records and
// the queues that start-up fills for the shell.  A file that an open stream
// already writes is not opened a second time: the words share its stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exception.h"
#include "main.h"
#include "queue.h"
#include "report.h"
#include "vez_ir.h"

FILE *g_f_print = nullptr;
FILE *g_f_irkout = nullptr;
FILE *g_f_parout = nullptr;
FILE *g_f_rtlin = nullptr;
FILE *g_f_rtlout = nullptr;
FILE *g_f_trace = nullptr;
FILE *g_f_irkin = nullptr;
fl *g_p_fl_irkin = nullptr;
fl *g_p_fl_rtlin = nullptr;
qd_head g_qh_source = {nullptr, nullptr};
qd_head g_qh_param = {nullptr, nullptr};

namespace {

const char k_label[] = "KEL/rtl";

// a descriptor number of one or two digits, else -1
int fd_word(const char *w) {
    if (!isdigit((unsigned char)w[0])) return -1;
    if (!w[1]) return w[0] - '0';
    if (isdigit((unsigned char)w[1]) && !w[2]) return (w[0] - '0') * 10 + (w[1] - '0');
    return -1;
}

// the stream variables of the options; those opened for writing can share
// a file with a later word
const struct {
    FILE **var;
    bool writes;
} k_stream_vars[] = {{&g_f_print, true},  {&g_f_irkout, true}, {&g_f_parout, true},
                     {&g_f_rtlin, false}, {&g_f_rtlout, true}, {&g_f_trace, true},
                     {&g_f_irkin, false}, {&g_f_stats, true},  {&g_f_tab, true}};

// the streams open for writing, the standard ones first
FILE *const *write_holders(int *n) {
    static FILE *list[2 + sizeof k_stream_vars / sizeof k_stream_vars[0]];
    int k = 0;
    list[k++] = stdout;
    list[k++] = stderr;
    for (auto &v : k_stream_vars)
        if (v.writes && *v.var) list[k++] = *v.var;
    *n = k;
    return list;
}

// an open stream writing the file st describes, or null
FILE *writer_of(const struct stat &st) {
    int n;
    FILE *const *w = write_holders(&n);
    for (int i = 0; i < n; i++) {
        struct stat ws;
        int fd = fileno(w[i]);
        if (fd >= 0 && fstat(fd, &ws) == 0 && ws.st_dev == st.st_dev && ws.st_ino == st.st_ino)
            return w[i];
    }
    return nullptr;
}

// the stream already writing what the word (a descriptor number or a
// path) names, or null
FILE *writer_of_word(const char *word, int fd) {
    struct stat st;
    if (fd >= 0 ? fstat(fd, &st) != 0 : stat(word, &st) != 0) return nullptr;
    return writer_of(st);
}

bool holds(const fl *r, FILE *f, const void *self) { return r && r != self && r->stream == f; }

}  // namespace

void fl_std_null() {
    // in order: the lowest free number, which open takes, is the closed one
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

bool fl_stream_held(FILE *f, const void *self) {
    if (!f) return false;
    if (f == stdin || f == stdout || f == stderr) return true;
    for (auto &v : k_stream_vars)
        if (v.var != self && *v.var == f) return true;
    if (holds(g_p_fl_irkin, f, self) || holds(g_p_fl_rtlin, f, self)) return true;
    qd_head *queues[] = {&g_qh_source, &g_qh_param};
    for (qd_head *q : queues)
        for (fl *r = static_cast<fl *>(q->first); r; r = r->next)
            if (holds(r, f, self)) return true;
    return false;
}

// the words the report streams were named by, for the diagnostics
static const char *s_word_stats = "/dev/null";
static const char *s_word_tab = "/dev/null";
static const char *s_word_trace = "trace";

void fl_name_stream(FILE **var, const char *word) {
    if (var == &g_f_stats) s_word_stats = word;
    if (var == &g_f_tab) s_word_tab = word;
    if (var == &g_f_trace) s_word_trace = word;
}

int fl_close_reports() {
    // each distinct stream once: several options may share one
    struct {
        FILE *f;
        const char *word;
        bool close;
    } e[] = {{g_f_stats, s_word_stats, true},
             {g_f_tab, s_word_tab, true},
             {g_f_trace, s_word_trace, false}};
    g_f_stats = g_f_tab = nullptr;
    int status = 0;
    for (size_t i = 0; i < sizeof e / sizeof e[0]; i++) {
        FILE *f = e[i].f;
        bool seen = !f;
        for (size_t j = 0; j < i && !seen; j++) seen = e[j].f == f;
        if (seen) continue;
        bool ok = fflush(f) == 0 && !ferror(f);
        // closed once, after its last holder is done with it; one the trace
        // or another option still holds stays open until the process ends
        if (e[i].close && !fl_stream_held(f, nullptr)) ok = fclose(f) == 0 && ok;
        if (!ok) {
            perror(k_label);
            cf_exceptionf(CF_ERROR, "could not write file %s", e[i].word);
            status = 1;
        }
    }
    return status;
}

FILE *fl_open_stream(const char *mode, const char *word) {
    static const struct {
        const char *word;
        FILE **stream;
    } named[] = {{"irkin", &g_f_irkin},   {"irkout", &g_f_irkout}, {"rtlin", &g_f_rtlin},
                 {"rtlout", &g_f_rtlout}, {"parout", &g_f_parout}, {"print", &g_f_print},
                 {"stats", &g_f_stats},   {"trace", &g_f_trace}};
    if (!strcmp(word, "stdin")) return stdin;
    if (!strcmp(word, "stdout")) return stdout;
    if (!strcmp(word, "stderr")) return stderr;
    for (auto &n : named)
        if (!strcmp(word, n.word)) return *n.stream;
    int fd = fd_word(word);
    FILE *f = nullptr;
    if (fd == 0) return stdin;
    if (fd == 1) return stdout;
    if (fd == 2) return stderr;
    if (mode[0] == 'w')
        if (FILE *w = writer_of_word(word, fd)) return w;
    f = fd > 0 ? fdopen(fd, mode) : fopen(word, mode);
    if (!f) perror(k_label);
    return f;
}

fl *fl_open(const char *mode, const char *word, qd_head *queue) {
    FILE *f = fl_open_stream(mode, word);
    if (!f) return nullptr;
    size_t n = strlen(word);
    fl *r = (fl *)calloc(1, sizeof(fl) + n);
    if (!r) cf_exception(CF_FATAL, "fl_open - could not allocate memory");
    r->stream = f;
    r->wait_time = -1.0;
    r->n_unput = -1;
    r->prompt = "Command";
    memcpy(r->name, word, n + 1);
    if (queue) qd_intail(offsetof(fl, next), queue, r);
    return r;
}

// Re-binds the descriptor of a standard stream to the file the word names;
// a file opened for writing is truncated.
FILE *fl_open_fd(const char *mode, const char *word, FILE *stream) {
    int target = fileno(stream);
    int src = -1;
    bool opened = false;
    if (!strcmp(word, "stdin")) src = 0;
    else if (!strcmp(word, "stdout")) src = 1;
    else if (!strcmp(word, "stderr")) src = 2;
    else src = fd_word(word);
    FILE *shared = src < 0 && mode[0] == 'w' ? writer_of_word(word, -1) : nullptr;
    if (shared) src = fileno(shared);  // not opened again, not truncated
    if (src < 0) {
        int flags = mode[0] == 'r' && mode[1] == 'w' ? O_RDWR | O_CREAT
                    : mode[0] == 'r'                 ? O_RDONLY
                                                     : O_WRONLY | O_CREAT | O_TRUNC;
        src = open(word, flags, 0666);
        if (src < 0) {
            perror(k_label);
            return nullptr;
        }
        opened = true;
    }
    fflush(stream);
    if (src != target && dup2(src, target) < 0) {
        perror(k_label);
        if (opened) close(src);
        return nullptr;
    }
    if (opened) close(src);
    clearerr(stream);
    return stream;
}

