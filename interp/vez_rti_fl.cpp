// Command files as the scanner reads them: characters one at a time through
// the push-back stack and the stream, the push-back itself, closing a
// record, sourcing a file (the command-source queue is also the include
// stack), and where the input stands.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "queue.h"
#include "vez_ir.h"

fl *g_p_fl = nullptr;
void (*g_fl_mark_hook)(void *word) = nullptr;

namespace {

const size_t k_link = offsetof(fl, next);

// A mark is its word's bytes with a NUL on top: no character pushed back is
// NUL, so a NUL on top of the stack is always a mark.
const int k_mark_size = (int)sizeof(void *) + 1;

void make_room(fl *f, int n) {
    if (f->n_unput + n <= f->unput_size) return;
    int size = f->unput_size;
    while (size < f->n_unput + n) size += 1024;
    char *b = (char *)realloc(f->unput_buf, (size_t)size);
    if (!b) cf_exception(CF_FATAL, "fl_unput : could not allocate memory");
    f->unput_buf = b;
    f->unput_size = size;
}

// the word of the mark on top of the stack, taken off
void *pop_mark(fl *f) {
    void *w;
    f->n_unput -= k_mark_size;
    memcpy(&w, f->unput_buf + f->n_unput, sizeof w);
    return w;
}

void pending_newline_taken(fl *f) {
    if (f->n_unput < 0) f->n_unput = 0;
}

}  // namespace

int fl_input() {
    errno = 0;
    fl *f = g_p_fl;
    if (!f) {
        cf_assert("vez_rti", __LINE__);
        return 0;
    }
    int c;
    for (;;) {
        if (f->n_unput > 0) {
            c = (unsigned char)f->unput_buf[f->n_unput - 1];
            if (c == 0) {
                void *w = pop_mark(f);
                if (g_fl_mark_hook) g_fl_mark_hook(w);
                continue;
            }
            --f->n_unput;
        } else if (f->n_unput < 0) {
            f->n_unput = 0;
            c = '\n';
        } else {
            // the interactive input's prompts come with the shell
            c = f->stream ? getc(f->stream) : EOF;
            if (c == EOF) return 0;
            if (c == 0) continue;  // would read as the end of the input
        }
        break;
    }
    if (c == '\n') yylineno = ++f->lineno;
    return c;
}

int fl_unput(int c) {
    fl *f = g_p_fl;
    c &= 0xff;
    if (!c || !f) return c;
    pending_newline_taken(f);
    make_room(f, 1);
    f->unput_buf[f->n_unput++] = (char)c;
    if (c == '\n') yylineno = --f->lineno;
    return c;
}

void fl_unput_mark(void *word) {
    fl *f = g_p_fl;
    if (!f) return;
    pending_newline_taken(f);
    make_room(f, k_mark_size);
    memcpy(f->unput_buf + f->n_unput, &word, sizeof word);
    f->n_unput += k_mark_size;
    f->unput_buf[f->n_unput - 1] = 0;
}

void fl_close(fl *r, qd_head *queue) {
    if (!r) return;
    if (queue && qd_member(k_link, queue, r)) qd_remove(k_link, queue, r);
    if (g_p_fl_irkin == r) g_p_fl_irkin = nullptr;
    if (g_p_fl_rtlin == r) g_p_fl_rtlin = nullptr;
    if (g_p_fl == r) g_p_fl = nullptr;
    FILE *s = r->stream;
    if (s && s != g_f_irkin && !fl_stream_held(s, r)) fclose(s);
    // the marks it still holds end here
    while (r->n_unput > 0) {
        if (r->unput_buf[r->n_unput - 1]) {
            --r->n_unput;
            continue;
        }
        void *w = pop_mark(r);
        if (g_fl_mark_hook) g_fl_mark_hook(w);
    }
    free(r->unput_buf);
    free(r);
}

fl *ir_source(const char *name) {
    fl *r = fl_open("r", name, nullptr);
    if (!r) {
        cf_exceptionf(CF_ERROR, "could not open file %s", name);
        return nullptr;
    }
    if (g_p_fl) {
        // read in place of the file that sources it, until it ends
        if (qd_member(k_link, &g_qh_source, g_p_fl))
            qd_inbefore(k_link, &g_qh_source, g_p_fl, r);
        else
            qd_inhead(k_link, &g_qh_source, r);
        g_p_fl = r;
        yylineno = r->lineno;
        return r;
    }
    fl *before = g_p_fl_irkin && qd_member(k_link, &g_qh_source, g_p_fl_irkin) ? g_p_fl_irkin : nullptr;
    qd_inbefore(k_link, &g_qh_source, before, r);
    r->wait_time = g_tm_current;
    g_tm_tbreak = g_tm_current;
    return r;
}

int ir_is_interactive() { return g_p_fl && g_p_fl == g_p_fl_irkin; }
const char *ir_file_name() { return g_p_fl ? g_p_fl->name : nullptr; }
int ir_file_line() { return g_p_fl ? g_p_fl->lineno : 0; }

int ir_is_smooth() {
    for (md *m = (md *)g_md_qh.first; m; m = m->next)
        if (m->h.name && !strcmp(m->h.name, "smooth")) return 1;
    return 0;
}
