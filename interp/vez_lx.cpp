// The lexicon: every name, literal text and string of the command language
// kept once (so that equal texts have equal addresses), the three forms of
// a scanned name, the switches of #pragma lines, the layout and verbatim
// text writers of the unparsers, and the macros of "#define" lines.
#include "vez_lx.h"

#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "escape.h"
#include "exception.h"
#include "hash.h"
#include "stack.h"
#include "vez_ir.h"
#include "vez_pr.h"
#include "vez_scan.h"

// Each of the three stores is paired with its own table: the store holds the bytes, the table
// finds them. lx_init winds back a store and rebuilds its table together, since entries kept from
// before would point into reused room.
ss_stack *p_ss_lx, *p_ss_lt, *p_ss_ls;
ht_table *p_ht_lx, *p_ht_lt, *p_ht_ls;
ss_stack *p_ss_perm, *p_ss_temp, *p_ss_curr;
ht_table *p_ht_macro;

const char *lx_p_empty;
const char *lx_p_submodel, *lx_p_node, *lx_p_resource, *lx_p_random_stream;
const char *lx_p_print;
const char *lx_p_default;
int lx_is_dup;
char lx_last_char;
int sw_margin;

namespace {

// the work buffer in which the name forms and literals are built
lx_text lx_name;

bool is_ws(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Takes a long because a decoded escape can lie outside one byte. The range test must come first,
// as isalnum is undefined for such values.
bool is_name_char(long c) { return c >= 0 && c < 256 && (isalnum((int)c) || c == '_' || c == '$'); }
bool is_printable(long c) { return c >= 0 && c < 256 && isprint((int)c); }

const char *skip_ws(const char *p) {
    while (is_ws((unsigned char)*p)) ++p;
    return p;
}

// Find-or-add of a copy of text (len bytes plus a terminating zero): the
// copy is given back when an equal text was interned before.
const char *intern(ss_stack *s, ht_table *t, const char *text, long len, int *dup) {
    // The copy is pushed before the lookup, so that a new text is already at its final address
    // when it enters the table.
    char *c = (char *)ss_push(s, len + 1);
    memcpy(c, text, (size_t)len);
    c[len] = 0;
    // The key length counts the terminating zero. lx_hash uses the same length, so copied and
    // uncopied texts find each other. The result is c itself for a new text, and another address
    // when an equal one was there.
    intptr_t r = ht_oper(HT_INTERN, t, (intptr_t)c, c, len + 1, -1);
    if (r != (intptr_t)c) {
        ss_pop(s, len + 1);
        if (dup) *dup = 1;
        return (const char *)r;
    }
    if (dup) *dup = 0;
    return c;
}

// a store made with the given chunk, or emptied back to its first byte
void fresh_store(ss_stack *&s, long elem, long chunk) {
    // Winding back keeps the store for reuse, but the addresses it gave out earlier will then be
    // overwritten: no name may be kept across a second lx_init.
    if (!s)
        s = ss_create(elem, chunk);
    else
        ss_set(s, s->first->base);
}

void fresh_table(ht_table *&t, long buckets) {
    ht_destroy(t);
    t = ht_create(buckets);
}

}  // namespace

// For example, n = 1 and n = 8 take 8 bytes and n = 9 takes 16. Whoever pops such a record must
// pop the rounded size, as k_macro_size does.
void *lx_push(ss_stack *s, long n) { return ss_push(s, (n + 7) & ~7L); }

// ---- growing text ------------------------------------------------------------------

void lx_text::reserve(size_t more) {
    // The extra byte is for the terminating zero. The capacity doubles from 1024: with n = 1000
    // and more = 2000, 3001 bytes are needed and 4096 are taken. realloc may move the text, so a
    // pointer from an earlier text() does not survive growth.
    if (n + more + 1 <= cap) return;
    size_t c = cap ? cap : 1024;
    while (c < n + more + 1) c *= 2;
    char *q = (char *)realloc(p, c);
    if (!q) {
        cf_exception(CF_FATAL, "lx_name: out of memory");
        return;
    }
    p = q;
    cap = c;
}

void lx_text::put(char c) {
    reserve(1);
    p[n++] = c;
    p[n] = 0;
}

// s must not point into this object's own buffer, because reserve may move that buffer before the
// copy is made.
void lx_text::puts(const char *s, long len) {
    size_t l = len < 0 ? strlen(s) : (size_t)len;
    reserve(l);
    memcpy(p + n, s, l);
    n += l;
    p[n] = 0;
}

void lx_text::printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char small[128];
    int w = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (w < 0) return;
    // A result of up to 127 characters fits in small with its zero. From 128 on, the text is
    // formatted again straight into the grown buffer, with ap restarted because the first
    // vsnprintf used it up.
    if ((size_t)w < sizeof small) {
        puts(small, w);
        return;
    }
    reserve((size_t)w);
    va_start(ap, fmt);
    vsnprintf(p + n, (size_t)w + 1, fmt, ap);
    va_end(ap);
    n += (size_t)w;
}

const char *lx_text::text() {
    // Makes sure a buffer exists even when nothing was put yet, so that the zero has a place.
    reserve(0);
    p[n] = 0;
    return p;
}

static void macro_passed(void *mark);

int lx_init() {
    if (sw_margin == 0) sw_margin = 80;
    fresh_store(p_ss_lx, 1, 512);
    fresh_table(p_ht_lx, 1021);
    lx_p_empty = nullptr;
    // The empty name is interned directly, because lx_create answers an empty text with lx_p_empty
    // itself, which is still null here. It must be set before any other name is made.
    lx_p_empty = intern(p_ss_lx, p_ht_lx, "", 0, nullptr);
    lx_p_submodel = lx_create(-1, "c_submodel", 0);
    lx_p_node = lx_create(-1, "c_node", 0);
    lx_p_resource = lx_create(-1, "c_resource", 0);
    lx_p_random_stream = lx_create(-1, "c_random_stream", 0);
    lx_p_print = lx_create(-1, "print", 0);
    fresh_store(p_ss_lt, 1, 256);
    fresh_table(p_ht_lt, 997);
    fresh_store(p_ss_ls, 1, 256);
    fresh_table(p_ht_ls, 997);
    fresh_store(p_ss_perm, 1, 16384);
    fresh_store(p_ss_temp, 1, 16384);
    lx_p_default = lx_create(-1, "f_method", 0);
    memset(lx_blanks, ' ', sizeof lx_blanks);
    fresh_table(p_ht_macro, 61);
    // The hook takes back the count that lx_macro_mark adds, so it has to be in place before the
    // first macro is expanded.
    g_fl_mark_hook = macro_passed;
    return 0;
}

const char *lx_create(long length, const char *text, int truncate) {
    if (!text) text = "";
    if (length < 0) length = (long)strlen(text);
    if (length == 0) {
        lx_is_dup = 0;
        return lx_p_empty;
    }
    // 59 characters, two underscores and three digits make 64, which with the zero fill cut
    // exactly. A name of 64 characters is left whole. The hash covers the full text, so long names
    // that share their first 59 characters can still differ.
    if (truncate && length >= 65) {
        char cut[65];
        memcpy(cut, text, 59);
        snprintf(cut + 59, 6, "__%.3lx", (unsigned long)ht_hash(2048, text, length));
        return intern(p_ss_lx, p_ht_lx, cut, 64, &lx_is_dup);
    }
    return intern(p_ss_lx, p_ht_lx, text, length, &lx_is_dup);
}

const char *lx_hash(long length, const char *text) {
    if (!text) text = "";
    if (length < 0) length = (long)strlen(text);
    if (length == 0) {
        lx_is_dup = 0;
        return lx_p_empty;
    }
    // only a text that ends there can itself be the interned copy
    if (text[length] != 0) return lx_create(length, text, 0);
    // Here text itself may become the interned copy, so the caller must neither change nor free it
    // afterwards.
    intptr_t r = ht_oper(HT_INTERN, p_ht_lx, (intptr_t)text, text, length + 1, -1);
    lx_is_dup = r != (intptr_t)text;
    return (const char *)r;
}

const char *lt_create(long length, const char *text) {
    if (!text) text = "";
    if (length < 0) length = (long)strlen(text);
    // Passing null leaves lx_is_dup alone, so making a literal text between lx_create and a test
    // of lx_is_dup does no harm.
    return intern(p_ss_lt, p_ht_lt, text, length, nullptr);
}

const char *ls_create(long length, const char *text) {
    if (!text) text = "";
    if (length < 0) length = (long)strlen(text);
    return intern(p_ss_ls, p_ht_ls, text, length, &lx_is_dup);
}

// ---- name forms ----------------------------------------------------------------

namespace {

// The key form (display false) or the display form of a name: white-space
// runs become one "_" or one blank, quotes are dropped, escapes decoded; a
// display form that needs quotes gets them.
const char *key_or_display(const char *text, bool display) {
    if (!text) return lx_p_empty;
    const char *p = skip_ws(text);
    if (!*p) return lx_p_empty;
    const char blank = display ? ' ' : '_';
    lx_name.clear();
    if (display) lx_name.put('\'');  // kept only when the name needs quotes
    bool quotes = false;
    while (*p) {
        unsigned char c = (unsigned char)*p;
        if (is_name_char(c)) {
            lx_name.put((char)c);
            ++p;
        } else if (is_ws(c)) {
            const char *q = skip_ws(p);
            // A run at the end or just before a quote leaves nothing behind. The key form of "  a
            // b " is a_b: the leading run is skipped above, the middle one gives one "_", the last
            // one none.
            if (*q && *q != '\'') lx_name.put(blank);
            quotes = true;
            p = q;
        } else if (c == '\'') {
            ++p;
        } else if (c == '\\') {
            long v = cf_str2c(p, &p);
            if (!is_name_char(v)) quotes = true;
            // A decoded quote cannot stand inside a quoted name, so it becomes the blank character
            // of the form. In the display form a decoded blank is printable and stays, while a
            // decoded tab is spelled by cf_c2str.
            if (v == '\'' || (!display && v < 256 && is_ws((int)v)))
                lx_name.put(blank);
            else if (is_printable(v))
                lx_name.put((char)v);
            else
                lx_name.puts(cf_c2str(v));
        } else {
            lx_name.put((char)c);
            quotes = true;
            ++p;
        }
    }
    if (!display) return lx_create((long)lx_name.n, lx_name.text(), 0);
    // a text of quotes only builds nothing: the empty name
    if (lx_name.n == 1) return lx_p_empty;
    // p[1] is the first character after the provisional quote. From abc the buffer holds 'abc and
    // the name starts at offset 1; from a+b it holds 'a+b and gets its closing quote below.
    if (!quotes && is_name_char((unsigned char)lx_name.p[1]))
        return lx_create((long)lx_name.n - 1, lx_name.text() + 1, 0);
    lx_name.put('\'');
    return lx_create((long)lx_name.n, lx_name.text(), 0);
}

}  // namespace

const char *lx_normalize_name(const char *text) { return key_or_display(text, false); }

const char *lx_quote_name(const char *text) { return key_or_display(text, true); }

const char *lx_legalize_name(const char *text) {
    if (!text) return lx_p_empty;
    const char *p = skip_ws(text);
    if (!*p) return lx_p_empty;
    lx_name.clear();
    char hex[8];
    bool quoted = false;
    if (*p == '\'') {
        quoted = true;
        ++p;
    }
    // A generated name must not begin with a digit: 3x becomes __3x. A leading special character
    // gets the prefix as well as its own code, so +a becomes ____2ba.
    if (isdigit((unsigned char)*p) || !is_name_char((unsigned char)*p)) lx_name.puts("__");
    while (*p) {
        unsigned char c = (unsigned char)*p;
        if (is_name_char(c)) {
            lx_name.put((char)c);
            ++p;
        } else if (is_ws(c)) {
            // Within quotes each white-space character counts by itself, outside them a run counts
            // once: 'a  b' with two blanks gives a__b, the same text without quotes a_b.
            if (quoted) {
                if (p[1] && p[1] != '\'') lx_name.put('_');
                ++p;
            } else {
                const char *q = skip_ws(p);
                if (*q && *q != '\'') lx_name.put('_');
                p = q;
            }
        } else if (c == '\'') {
            quoted = !quoted;
            ++p;
        } else if (c == '\\') {
            long v = cf_str2c(p, &p);
            if (is_name_char(v)) {
                lx_name.put((char)v);
            } else if (v == '\'' || (v < 256 && is_ws((int)v))) {
                lx_name.put('_');
            } else {
                snprintf(hex, sizeof hex, "__%1x%1x", (unsigned)(v >> 4) & 15, (unsigned)v & 15);
                lx_name.puts(hex);
            }
        } else {
            snprintf(hex, sizeof hex, "__%1x%1x", c >> 4, c & 15);
            lx_name.puts(hex);
            ++p;
        }
    }
    // This is the shared work buffer, which lx_cref also rebuilds for texts outside the lexicon.
    // Copy or write out the result before calling either.
    return lx_name.text();
}

const char *lx_cref(const char *text) {
    if (!text) return "NULL";
    // The test is on the address, not the contents: an equal text held elsewhere, such as one
    // lx_hash took over without copying, is written as a quoted literal.
    if (p_ss_lx && ss_resides(p_ss_lx, text)) {
        char b[40];
        snprintf(b, sizeof b, "P_LX(%ldl)", ss_index(p_ss_lx, text));
        return lt_create(-1, b);
    }
    // a valid C literal: quotes, backslashes and unprintable bytes escaped
    lx_name.clear();
    lx_name.put('"');
    char esc[8];
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        switch (*p) {
        case '"': lx_name.puts("\\\""); break;
        case '\\': lx_name.puts("\\\\"); break;
        case '\b': lx_name.puts("\\b"); break;
        case '\t': lx_name.puts("\\t"); break;
        case '\n': lx_name.puts("\\n"); break;
        case '\v': lx_name.puts("\\v"); break;
        case '\f': lx_name.puts("\\f"); break;
        case '\r': lx_name.puts("\\r"); break;
        default:
            if (is_printable(*p)) {
                lx_name.put((char)*p);
            } else {
                // Three octal digits are the most a C escape takes, so a digit that follows stays
                // separate: byte 1 followed by the character 2 gives \0012.
                snprintf(esc, sizeof esc, "\\%03o", *p);
                lx_name.puts(esc);
            }
        }
    }
    lx_name.put('"');
    return lt_create((long)lx_name.n, lx_name.text());
}

FILE *cf_tmpfile() { return tmpfile(); }

int lx_newline() { return 0; }

// ---- pragma lines ------------------------------------------------------------------

namespace {

bool line_end(const char *p) { return !*p || (*p == '\n' && !p[1]); }

int bad_switch(const char *from) {
    int len = (int)strlen(from);
    if (len && from[len - 1] == '\n') --len;
    snprintf(cf_text, sizeof cf_text, "invalid command switch near %.*s\n", len, from);
    cf_exception(CF_WARNING, cf_text);
    return 0;
}

const char *skip_blanks(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

}  // namespace

int (*lx_p_directive)(const char *line);

int lx_pragma(const char *line) {
    if (!line) return 0;
    const char *p = skip_blanks(line);
    if (*p != '#') return 0;
    p = skip_blanks(p + 1);
    if (strncmp(p, "pragma", 6) != 0) return 0;
    p += 6;
    if (*p != ' ' && *p != '\t') return 0;
    p = skip_blanks(p);
    // Anything but a sign followed by a letter is no switch and goes to the directive reader, if
    // one is set.
    if ((*p != '-' && *p != '+') || !isalpha((unsigned char)p[1])) return lx_p_directive ? lx_p_directive(p) : 0;
    for (;;) {
        const char *sw = p;
        char sign = *p++;
        char letter = (char)tolower((unsigned char)*p);
        if (letter != 'w' && letter != 'f' && letter != 'l') return bad_switch(sw);
        ++p;
        char *end;
        errno = 0;
        long n = strtol(p, &end, 10);
        // Numbers for w and f select a bit of a 32-bit word, and a shift by 32 or more would be
        // undefined. ERANGE is checked because strtol clamps an overflowing number.
        bool range = errno != ERANGE && (letter == 'l' ? n >= 0 && n <= INT_MAX : n >= 0 && n < 32);
        if (!range) return bad_switch(sw);
        // The sign has no effect on l: -l2 and +l2 both set level 2. For the other letters, -w3
        // sets bit 3 (value 8) of sw_nowarnings and +w3 clears it.
        if (letter == 'l') {
            g_legal_level = (int)n;
        } else {
            unsigned &word = letter == 'w' ? sw_nowarnings : sw_feature;
            if (sign == '-')
                word |= 1u << n;
            else
                word &= ~(1u << n);
        }
        // The next switch may follow directly or after blanks, as in -w3+f1. Switches already read
        // stay in force when a later one is rejected.
        p = end;
        if (line_end(p)) return 0;
        const char *q = skip_blanks(p);
        if (line_end(q)) return bad_switch(p);
        if (*q != '-' && *q != '+') return bad_switch(q);
        p = q;
    }
}

// ---- text writers ----------------------------------------------------------------

namespace {

// failure of the current writer call
int w_failed;
// errno of the first failed write, kept because later calls may overwrite it before w_end reports.
int w_errno;
bool w_had_error;

void w_begin() {
    w_failed = 0;
    // An error already standing on the stream is remembered, so that w_end does not report it
    // again for this call.
    w_had_error = pr_stream && ferror(pr_stream);
}

void w_out(const char *s, size_t n) {
    if (!n) return;
    lx_last_char = s[n - 1];
    if (pr_flags & PR_RECORD_TEXT) {
        pr_diz_fwrite(s, (int)n);
        return;
    }
    if (!pr_stream) return;
    if (fwrite(s, 1, n, pr_stream) != n && !w_failed) {
        w_failed = 1;
        w_errno = errno;
    }
}

void w_blanks(long n) {
    while (n > 0) {
        long k = n < (long)sizeof lx_blanks ? n : (long)sizeof lx_blanks;
        w_out(lx_blanks, (size_t)k);
        n -= k;
    }
}

void end_line() {
    w_out("\n", 1);
    pr_column = 0;
}

void start_line() {
    if (pr_indent > 0) w_blanks(pr_indent);
    // pr_column is the 1-based column of the next character, and 0 means that the line has not
    // been started. With an indent of 4, text begins at column 5.
    pr_column = pr_indent + 1;
}

void pad(long n) {
    w_blanks(n);
    pr_column = pr_column ? pr_column + (int)n : (int)n + 1;
}

int w_end() {
    if (!w_failed && !w_had_error && pr_stream && !(pr_flags & PR_RECORD_TEXT) && ferror(pr_stream)) {
        w_failed = 1;
        w_errno = errno;
    }
    if (!w_failed) return 0;
    errno = w_errno;
    perror("ruvuvo");
    return cf_exception(CF_ERROR, "could not write file");
}

// the print channel writes; the other channels are silent
bool w_channel(int channel) {
    if (channel < 0 || channel >= LX_CHANNELS) {
        cf_assert("vez_lx", __LINE__);
        return false;
    }
    return channel == LX_PRINT;
}

// Leaves at least 20 columns for text: a margin of 80 caps the indent at 60.
int indent_cap() { return (sw_margin ? sw_margin : 80) - 20; }

}  // namespace

int lx_output(int channel, long length, const char *text) {
    if (!w_channel(channel)) return 0;
    if (!text) text = "";
    w_begin();
    const unsigned char *p = (const unsigned char *)text;
    long walked = 0;
    while (*p) {
        if (isprint(*p)) {
            const unsigned char *q = p;
            while (*q && isprint(*q)) ++q;
            long n = q - p;
            // A printable run, blanks included, is never split; it moves to a new line instead.
            // With pr_margin 80 and column 70, a run of 8 stays (78) and one of 9 moves (79). A
            // run longer than the line is written whole.
            if (pr_column != 0 && pr_column + n >= pr_margin - 1) end_line();
            if (pr_column == 0) start_line();
            w_out((const char *)p, (size_t)n);
            pr_column += (int)n;
            walked += n;
            p = q;
            continue;
        }
        switch (*p) {
        case '\b':
            pr_indent = pr_indent > 2 ? pr_indent - 2 : 0;
            break;
        case '\t':
            if (pr_column != 0) end_line();
            if (pr_indent < indent_cap()) pr_indent = std::min(pr_indent + 2, indent_cap());
            break;
        case '\n':
            end_line();
            break;
        case '\v':
            // The line is opened before the indent grows, so the current line keeps the old indent
            // and only later ones move in.
            if (pr_column == 0) start_line();
            if (pr_indent < indent_cap()) pr_indent = std::min(pr_indent + 2, indent_cap());
            break;
        case '\f':
            if (pr_column != 0) end_line();
            pr_indent = pr_indent > 2 ? pr_indent - 2 : 0;
            break;
        case '\r':
            if (pr_column > 1) end_line();
            break;
        default:
            w_out((const char *)p, 1);
            ++pr_column;
        }
        ++p;
        ++walked;
    }
    // walked counts layout codes as well as printed characters. length only pads here and never
    // cuts the text, whereas lx_put stops at it.
    if (length > walked) pad(length - walked);
    return w_end();
}

int lx_put(int channel, long length, const char *text) {
    if (!w_channel(channel)) return 0;
    if (!text) text = "";
    if (length < 0) length = (long)strlen(text);
    w_begin();
    if (pr_column != 0 && pr_column + length >= pr_margin - 1) end_line();
    if (pr_column == 0) start_line();
    long i = 0;
    for (; i < length && text[i]; ++i) {
        // This loop only follows the column; the bytes themselves go out unchanged in one write
        // after it.
        switch (text[i]) {
        case '\b':
            if (pr_column >= 2) --pr_column;
            break;
        case '\t': {
            // Tab stops are at columns 1, 9, 17 and so on. From column 5 the formula gives 1,
            // which is not ahead, so 9 is taken; from 8 it gives 9 at once; from 9 it leads to 17.
            int next = pr_column / 8 * 8 + 1;
            pr_column = next > pr_column ? next : next + 8;
            break;
        }
        case '\n':
        case '\r':
            // A line break that ends the text leaves column 0, so the next writer call indents.
            // One followed by more text leaves column 1, as verbatim text brings its own indent.
            pr_column = i + 1 < length && text[i + 1] ? 1 : 0;
            break;
        default:
            ++pr_column;
        }
    }
    w_out(text, (size_t)i);
    if (i < length) pad(length - i);
    return w_end();
}

// ---- macros ---------------------------------------------------------------------

namespace {

lx_macro_rec *find(const char *name) {
    // The key length leaves out the terminating zero, unlike in intern. lx_macro and lx_undef must
    // pass the same length, or an entry would not be found again.
    return (lx_macro_rec *)ht_oper(HT_FIND, p_ht_macro, 0, name, (int)strlen(name), -1);
}

bool blank(char c) { return isspace((unsigned char)c) != 0; }

const long k_macro_size = (sizeof(lx_macro_rec) + 7) & ~7L;

}  // namespace

bool lx_same_text(const char *a, int la, const char *b, int lb) {
    int i = 0, j = 0;
    while (i < la && j < lb) {
        // A run matches only another run: "a  b" equals "a b" but not "ab". White space at the end
        // counts too, so "a" and "a " differ.
        if (blank(a[i]) || blank(b[j])) {
            if (!blank(a[i]) || !blank(b[j])) return false;
            while (i < la && blank(a[i])) ++i;
            while (j < lb && blank(b[j])) ++j;
        } else if (a[i++] != b[j++]) {
            return false;
        }
    }
    return i == la && j == lb;
}

lx_macro_rec *lx_macro(const char *name, const char *text) {
    if (!text) text = "";
    lx_macro_rec *m = (lx_macro_rec *)lx_push(p_ss_perm, sizeof(lx_macro_rec));
    if (!m) {
        cf_exception(CF_ERROR, "could not allocate memory for macro definition");
        return nullptr;
    }
    m->name = name;
    m->text = text;
    m->len = (int32_t)strlen(text);
    m->active = 0;
    int nl = (int)strlen(name);
    lx_macro_rec *old = find(name);
    if (!old) {
        ht_oper(HT_ADD, p_ht_macro, (intptr_t)m, name, nl, -1);
        return m;
    }
    if (!lx_same_text(old->text, old->len, text, m->len)) {
        cf_exceptionf(CF_WARNING, "macro %s redefined", name);
        // The old record is changed in place, so marks and pointers to it stay valid. The record
        // pushed above was needed only for a new name and is given back.
        old->text = text;
        old->len = m->len;
    }
    ss_pop(p_ss_perm, k_macro_size);
    return old;
}

// Reading past the mark: the macro's text has been read.
static void macro_passed(void *mark) {
    // active counts the marks still in push-back. Only when it is back to 0 may lx_macro_expand
    // push the text again.
    --((lx_macro_rec *)mark)->active;
    sc_mark_passed(mark);
}

void lx_macro_mark(lx_macro_rec *m) {
    ++m->active;
    fl_unput_mark(m);
}

lx_macro_rec *lx_macro_expand(const char *name) {
    lx_macro_rec *m = find(name);
    // Without a current reader this is a plain lookup. Otherwise a null result means either that
    // no such macro exists or that it is being expanded, and the name then stands for itself.
    if (!m || !g_p_fl) return m;
    // a macro inside its own text, directly or through others, stays a name
    if (m->active > 0 || sc_macro_in_token(m)) return nullptr;
    if (m->len > 0) {
        // What is pushed last is read first, so the mark goes in before the text and the text goes
        // in from its end: for "ab" the order is mark, b, a. An empty macro pushes nothing and is
        // still returned as found.
        lx_macro_mark(m);
        for (int i = m->len; i-- > 0;) fl_unput((unsigned char)m->text[i]);
    }
    return m;
}

// Returns 1 when a macro was removed and 0 when the name was unknown. The record's room is
// recovered only if it lies on top of p_ss_perm; otherwise it stays occupied, as other records lie
// above it.
int lx_undef(const char *name) {
    lx_macro_rec *m = find(name);
    if (!m) return 0;
    ht_oper(HT_REMOVE, p_ht_macro, (intptr_t)m, name, (int)strlen(name), -1);
    // a record whose text is still being read stays for its mark
    if (!m->active && ss_offset(p_ss_perm, k_macro_size) == (void *)m) ss_pop(p_ss_perm, k_macro_size);
    return 1;
}
