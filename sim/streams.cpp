// Streams named by words: the standard streams, the streams already opened
// for an option, a descriptor number or a path; command-file records and
// the queues that start-up fills for the shell.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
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

}  // namespace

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

