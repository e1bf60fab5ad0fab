// Print state and printer core.  Every formatted output of the interpreter
// and of the reports goes through pr_puts, which wraps at the margin and
// indents new lines; in record-text mode the text collects into text records
// of at most 510 characters for the front end.
#include "vez_pr.h"

#include <cstring>

#include "config.h"
#include "exception.h"
#include "diz_dict.h"
#include "diz_print.h"
#include "trace.h"

extern FILE *g_f_irkout;
extern FILE *g_f_print;

FILE *pr_stream;
int pr_indent;
// This has two meanings: with a stream it is the output column, and without one it is the write
// index into pr_puts_buf.
int pr_column;
int pr_margin = 132;
const char *pr_separator = " ";
int pr_max_str_len = 1024;
unsigned pr_flags;
char pr_buf[2048];
char pr_puts_buf[2048];
char pr_arb_text_buf[512];
int pr_arb_text_len;
int pr_tb_tag = 26;
int pr_orig_inspec;
int pr_orig_table;
int pr_q_count_limit;
int pr_no_union;
char lx_blanks[1024];

static const int TEXT_RECORD_MAX = 510;

// True when any record flag is set, or when PR_DICT is the only flag. The aggregate functions then
// write nothing and leave the indentation alone, so the flags must not change between an opening
// and its closing call.
bool pr_silent() {
    return pr_flags != 0 && ((pr_flags & PR_RECORD) || pr_flags == PR_DICT);
}

static bool record_text() { return (pr_flags & PR_RECORD_TEXT) != 0; }

void pr_diz_send() {
    if (!pr_arb_text_len) return;
    pr_arb_text_buf[pr_arb_text_len] = 0;
    tb_bld_text_arb(pr_tb_tag, pr_arb_text_buf);
    pr_arb_text_len = 0;
}

void pr_diz_putc(int c) {
    // Sending at 510 keeps the index inside the 512-byte buffer and leaves room for the zero that
    // pr_diz_send appends.
    if (pr_arb_text_len >= TEXT_RECORD_MAX) pr_diz_send();
    pr_arb_text_buf[pr_arb_text_len++] = char(c);
}

void pr_diz_fwrite(const char *text, int len) {
    // Pending text goes out first when the new piece would not fit behind it, so a piece is split
    // only if it exceeds 510 by itself. With 500 pending and 20 more, the 500 are sent and the 20
    // start a new record.
    if (pr_arb_text_len + len >= TEXT_RECORD_MAX + 1) pr_diz_send();
    // The buffer is empty here, since any such length has already forced the send above. A piece
    // of 1200 goes out as 510 and 510, and 180 stay pending.
    while (len > TEXT_RECORD_MAX) {  // too long even for an empty buffer
        memcpy(pr_arb_text_buf, text, TEXT_RECORD_MAX);
        pr_arb_text_len = TEXT_RECORD_MAX;
        pr_diz_send();
        text += TEXT_RECORD_MAX;
        len -= TEXT_RECORD_MAX;
    }
    memcpy(pr_arb_text_buf + pr_arb_text_len, text, size_t(len));
    pr_arb_text_len += len;
}

static void out(const char *text, int len) {
    if (record_text())
        pr_diz_fwrite(text, len);
    else
        fwrite(text, 1, size_t(len), pr_stream);
}

void pr_init(FILE *stream, int indent, unsigned flags) {
    if (!lx_blanks[0]) memset(lx_blanks, ' ', sizeof lx_blanks);
    pr_stream = stream ? stream : g_f_irkout ? g_f_irkout : g_f_print;
    pr_indent = indent;
    // The flags must be set before record_text() is asked below, because it reads them.
    pr_flags = flags;
    if (record_text()) {
        tb_bld_record(pr_stream, 24);
        pr_tb_tag = 26;
        pr_arb_text_len = 0;
    }
}

void pr_end_record(int newline) {
    if (!pr_silent() && newline) pr_puts("\n");
    if (record_text()) {
        // The pending text has to leave before the closing record, or it would land behind it.
        pr_diz_send();
        tb_bld_record(pr_stream, 25);
    }
}

void pr_end(int newline) {
    pr_end_record(newline);
    // From here until the next pr_init, pr_puts collects into pr_puts_buf instead of writing.
    pr_stream = nullptr;
    pr_orig_inspec = pr_orig_table = 0;
}

int pr_puts(const char *text) {
    if (!pr_stream) {
        // collect into pr_puts_buf, newlines turned into blanks
        for (const char *p = text;; p++) {
            if (pr_column >= int(sizeof pr_puts_buf)) return 0;
            char c = *p == '\n' ? ' ' : *p;
            pr_puts_buf[pr_column] = c;
            // The zero is stored but not counted, so the next call overwrites it and appends.
            if (!*p) return 0;
            pr_column++;
        }
    }
    while (*text) {
        const char *nl = strchr(text, '\n');
        int n = nl ? int(nl - text) + 1 : int(strlen(text));
        // A piece runs up to and including its newline and is never broken inside. At column 120
        // with margin 132, a piece of 20 would reach 140, so it moves to a new line.
        if (n + pr_column > pr_margin) {
            out("\n", 1);
            pr_column = 0;
        }
        // Indentation is written only when the next piece arrives, so a change of pr_indent after
        // a newline still applies to that line.
        if (pr_column == 0) {
            for (int left = pr_indent; left > 0;) {
                int k = left < int(sizeof lx_blanks) ? left : int(sizeof lx_blanks);
                out(lx_blanks, k);
                left -= k;
            }
            pr_column = pr_indent;
        }
        if (text[n - 1] == '\n')
            pr_column = 0;
        else
            pr_column += n;
        out(text, n);
        text += n;
    }
    return 0;
}

void pr_name(int newline, const char *label, const char *qualifier) {
    if (newline) pr_puts("\n");
    if (!label) return;
    pr_puts(label);
    // The qualifier is left out under PR_REREAD; otherwise label x with qualifier y gives x "y" =
    // .
    if (qualifier && *qualifier && !(pr_flags & PR_REREAD)) {
        pr_puts(" \"");
        pr_puts(qualifier);
        pr_puts("\"");
    }
    pr_puts(" = ");
}

void pr_list(int newline, const char *label, const char *qualifier) {
    if (pr_silent()) return;
    pr_name(1, label, qualifier);
    pr_puts(newline ? "{\n" : "{");
    pr_indent += 2;
}

void pr_array(int newline, const char *label, const char *qualifier) {
    pr_list(newline, label, qualifier);
}

void pr_end_agg(int newline) {
    if (pr_silent()) return;
    // The indentation drops before the brace is written, so that a brace on its own line aligns
    // with the line that opened the aggregate.
    pr_indent -= 2;
    pr_puts(newline ? "\n}" : "}");
}

void pr_comma(int newline) {
    if (pr_silent()) return;
    pr_puts(newline ? "\n" : pr_separator);
}

// Ends a partly filled line without going through pr_puts, so neither wrapping nor indentation
// applies. With no stream and no record text it only rewinds the collecting index.
void pr_flush() {
    if (pr_column == 0) return;
    if (record_text())
        pr_diz_putc('\n');
    else if (pr_stream)
        fputc('\n', pr_stream);
    pr_column = 0;
}

// the print state put aside around a shell entry
static struct {
    bool saved;
    FILE *stream, *rd;
    int margin, indent, column, inspec, table, arb_len;
    char buf[2048];
    char arb[512];
} pr_saved;

// There is a single slot: a second save before a restore replaces the first, and a restore works
// once per save.
void pr_context(int save) {
    if (save) {
        if (!pr_stream && !rd_stream) return;
        pr_saved.saved = true;
        pr_saved.stream = pr_stream;
        pr_saved.rd = rd_stream;
        pr_saved.margin = pr_margin;
        pr_saved.indent = pr_indent;
        pr_saved.column = pr_column;
        pr_saved.inspec = pr_orig_inspec;
        pr_saved.table = pr_orig_table;
        memcpy(pr_saved.buf, pr_buf, sizeof pr_buf);
        memcpy(pr_saved.arb, pr_arb_text_buf, sizeof pr_arb_text_buf);
        pr_saved.arb_len = pr_arb_text_len;
        pr_stream = nullptr;
        pr_orig_inspec = pr_orig_table = 0;
    } else {
        if (!pr_saved.saved) return;
        pr_stream = pr_saved.stream;
        rd_stream = pr_saved.rd;
        pr_margin = pr_saved.margin;
        pr_indent = pr_saved.indent;
        pr_column = pr_saved.column;
        pr_orig_inspec = pr_saved.inspec;
        pr_orig_table = pr_saved.table;
        memcpy(pr_buf, pr_saved.buf, sizeof pr_buf);
        memcpy(pr_arb_text_buf, pr_saved.arb, sizeof pr_arb_text_buf);
        pr_arb_text_len = pr_saved.arb_len;
        pr_saved.saved = false;
    }
}

void pr_dict(const void *object, int dimensions, int count, int element_size) {
    if (!hd_legal(object)) {
        cf_exceptionf(CF_ERROR, "cannot print dictionary info for object at %lx",
                      (unsigned long)object);
        return;
    }
    const char *first = static_cast<const char *>(object);
    // Points at the start of the last element, not past it: 10 elements of 4 bytes give first +
    // 36. A count of zero or less gives first itself.
    const char *last = first + long(count > 0 ? count - 1 : 0) * element_size;
    tb_bld_dict_print(pr_stream, first, last, dimensions);
}

void pr_pointer_val(const void *addr, const char *label, const char *qualifier) {
    pr_name(0, label, qualifier);
    char b[32];
    snprintf(b, sizeof b, "0x%lx", (unsigned long)addr);
    pr_puts(b);
}

// Returns 1 for a usable address. Otherwise the address is printed in place of the value and the
// result is the severity from cf_exceptionf.
int pr_p_legal(const void *addr, int align, const char *label, const char *qualifier) {
    if (p_legal(addr, align)) return 1;
    pr_pointer_val(addr, label, qualifier);
    if (label)
        return cf_exceptionf(CF_ERROR, "bad address 0x%lx or alignment %d for %s",
                             (unsigned long)addr, align, label);
    return cf_exceptionf(CF_ERROR, "bad address 0x%lx or alignment %d", (unsigned long)addr, align);
}

bool pr_str_legal(const char *text, int limit) {
    if (!text || !p_legal(text, 1)) return false;
    for (int i = 0;; i++) {
        // The limit is tested before the byte is read: with limit 4, "ab" passes and "abc" fails.
        if (i + 1 >= limit) return false;
        const char *p = text + i;
        // Legality is checked again at each 4096-byte boundary, because the next page may not be
        // readable.
        if ((reinterpret_cast<uintptr_t>(p) & 4095) == 0 && !p_legal(p, 1)) return false;
        unsigned char c = static_cast<unsigned char>(*p);
        if (!c) return true;
        if (c & 0x80) return false;
    }
}

// Returns the character after the width and precision of the first conversion, or 0 if there is
// none: "100%% %8.3f" gives 'f'. Flags and length modifiers are not skipped, so "%ld" gives 'l'.
int pr_format_code(const char *format) {
    for (const char *p = format; (p = strchr(p, '%'));) {
        p++;
        if (*p == '%') {
            p++;
            continue;
        }
        while (*p >= '0' && *p <= '9') p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9') p++;
        }
        return static_cast<unsigned char>(*p);
    }
    return 0;
}

int pr_center_field(char *buf, int start, int width, int end) {
    int w = width < 0 ? -width : width;
    int len = end < 0 ? int(strlen(buf + start)) : end - start;
    if (len < w) {
        // An odd blank goes to the right: 3 characters in a width of 10 get 3 blanks before and 4
        // after. The text must move before the left blanks are set, which would overwrite it, and
        // buf needs start + w + 1 bytes.
        int left = (w - len) / 2;
        memmove(buf + start + left, buf + start, size_t(len));
        memset(buf + start, ' ', size_t(left));
        memset(buf + start + left + len, ' ', size_t(w - len - left));
        buf[start + w] = 0;
    }
    return start + w;
}
