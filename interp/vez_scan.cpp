// The scanner's own parts: the keyword table (the text of every kind code,
// the lengths, and the hash of the named codes' texts in both cases, which
// tells the parser's error rule whether a misplaced token was a keyword or
// operator), the log of what the matcher read, the current-line copy, the
// push-back of rewritten text, and the actions of the token rules.
#include "vez_scan.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "escape.h"
#include "exception.h"
#include "hash.h"
#include "stack.h"
#include "vez_ex.h"
#include "vez_gram.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_ty.h"

namespace {

// codes 1..255 are characters: each written as itself, except the control
// and high characters ("?") and the two that are operators of nodes
struct char_texts {
    char t[256][2];
};
constexpr char_texts make_char_texts() {
    char_texts c{};
    for (int i = 0; i < 256; ++i) {
        c.t[i][0] = (i < 32 || i >= 127) ? '?' : char(i);
        c.t[i][1] = 0;
    }
    return c;
}
constexpr char_texts k_chars = make_char_texts();

constexpr std::array<const char *, K_N_KINDS + 1> make_keywords() {
    std::array<const char *, K_N_KINDS + 1> a{};
    for (int i = 1; i < 256; ++i) a[i] = k_chars.t[i];
    a[K_CAST] = "cast";
    a[' '] = " ";
    a[K_FUNCTION] = "function";
    a[K_ARRAY] = "array";
    for (const kind_row &r : a_kind_rows) a[r.code] = r.text;
    a[K_N_KINDS] = nullptr;
    return a;
}

}  // namespace

constinit const std::array<const char *, K_N_KINDS + 1> ap_yy_keyword = make_keywords();
int as_yy_keyword[K_N_KINDS + 1];
ht_table *p_ht_yy;
ss_stack *p_ss_yy;

// a copy of text (len bytes) with its terminating zero on the character store
static char *yy_copy(const char *text, long len) {
    char *c = (char *)ss_push(p_ss_yy, len + 1);
    memcpy(c, text, (size_t)len);
    c[len] = 0;
    return c;
}

int sc_init() {
    if (!p_ss_yy)
        p_ss_yy = ss_create(1, 1024);
    else
        ss_set(p_ss_yy, p_ss_yy->first->base);
    ht_destroy(p_ht_yy);
    p_ht_yy = ht_create(251);
    for (int i = 0; ap_yy_keyword[i]; ++i) {
        long len = (long)strlen(ap_yy_keyword[i]);
        as_yy_keyword[i] = (int)len;
        if (i < K_FIRST_NAMED) continue;
        char *c = yy_copy(ap_yy_keyword[i], len);
        ht_oper(HT_ADD, p_ht_yy, (intptr_t)c, c, len + 1, -1);
        char *u = yy_copy(ap_yy_keyword[i], len);
        for (char *p = u; *p; ++p) *p = (char)toupper((unsigned char)*p);
        if (ht_oper(HT_INTERN, p_ht_yy, (intptr_t)u, u, len + 1, -1) != (intptr_t)u)
            ss_pop(p_ss_yy, len + 1);
    }
    as_yy_keyword[K_N_KINDS] = 0;
    return 0;
}

int sc_keyword(const char *text, int length) {
    if (!text) return 0;
    length = length < 1 ? (int)strlen(text) : (int)strnlen(text, (size_t)length);
    if (length == 1) {
        unsigned char c = (unsigned char)text[0];
        if (isalpha(c) || c == '_' || c == '$') return 0;
    } else {
        // no keyword is this long; the key includes the terminating zero
        char key[64];
        if (length >= (int)sizeof key) return 0;
        memcpy(key, text, (size_t)length);
        key[length] = 0;
        if (!ht_oper(HT_FIND, p_ht_yy, 0, key, length + 1, -1)) return 0;
    }
    cf_exceptionf(CF_ERROR, "invalid syntactic use of a keyword, reserved word, or operator %.*s",
                  length, text);
    return 1;
}

// ---- the read log ------------------------------------------------------------------------

void sc_log::push(intptr_t v) {
    if (n == cap) {
        int c = cap ? cap * 2 : 256;
        intptr_t *q = (intptr_t *)realloc(p, sizeof(intptr_t) * (size_t)c);
        if (!q) cf_exception(CF_FATAL, "scanner: out of memory");
        p = q;
        cap = c;
    }
    p[n++] = v;
}

void sc_log::give_back(int from) {
    for (int i = n; i-- > from;) {
        if (sc_log_is_char(p[i]))
            fl_unput((int)p[i]);
        else
            lx_macro_mark((lx_macro_rec *)p[i]);
    }
    n = from;
}

void sc_log::swap(sc_log &o) {
    sc_log t = *this;
    *this = o;
    o = t;
}

int sc_log_chars(const sc_log &l) {
    int c = 0;
    for (int i = 0; i < l.n; ++i) c += sc_log_is_char(l.p[i]);
    return c;
}

// ---- growing texts ---------------------------------------------------------------------

void sc_buf::put(char c) {
    if (n + 2 > cap) {
        size_t c2 = cap ? cap * 2 : 256;
        char *q = (char *)realloc(p, c2);
        if (!q) cf_exception(CF_FATAL, "scanner: out of memory");
        p = q;
        cap = c2;
    }
    p[n++] = c;
    p[n] = 0;
}

void sc_buf::puts(const char *s, long len) {
    if (len < 0) len = (long)strlen(s);
    for (long i = 0; i < len; ++i) put(s[i]);
}

const char *sc_buf::text() {
    if (!p) {
        put(0);
        n = 0;
    }
    return p;
}

// ---- the current-line copy -------------------------------------------------------------
//
// At most k_line_cap characters are kept; a longer line is kept up to there
// while its length is still counted, so that giving characters back stays
// exact for the part that is kept.

namespace {

const int k_line_cap = 1023;
char s_line[k_line_cap + 1];
int s_line_len;    // characters of the line so far
int s_line_kept;   // of them in s_line
bool s_line_ends;  // the last character was a newline: the next one starts a line

}  // namespace

void sc_line_put(char c) {
    if (s_line_ends) s_line_len = s_line_kept = 0;
    s_line_ends = c == '\n';
    ++s_line_len;
    if (s_line_kept < k_line_cap) s_line[s_line_kept++] = c;
}

void sc_line_drop(int n) {
    s_line_len = n < s_line_len ? s_line_len - n : 0;
    if (s_line_kept > s_line_len) s_line_kept = s_line_len;
    s_line_ends = s_line_kept > 0 && s_line[s_line_kept - 1] == '\n';
}

void sc_token() {
    for (int i = 0; i < yyleng; ++i) sc_line_put(yytext[i]);
}

const char *sc_source_line() {
    s_line[s_line_kept] = 0;
    return s_line;
}

void sc_fatal(const char *msg) {
    if (msg && strstr(msg, "YYLMAX")) {
        printf("Input string too long, limit %d\n", SC_TOKEN_LIMIT);
        exit(1);
    }
    cf_exceptionf(CF_FATAL, "scanner: %s", msg ? msg : "");
    exit(1);
}

// ---- push-back of rewritten text -------------------------------------------------------

void unput_string(long length, const char *text) {
    if (!text) return;
    long n = length < 0 ? (long)strlen(text) : (long)strnlen(text, (size_t)length);
    while (n-- > 0) fl_unput((unsigned char)text[n]);
}

void unput_template(long length, const char *tmpl, long arg_length, const char *arg) {
    if (!tmpl) return;
    long n = length < 0 ? (long)strlen(tmpl) : (long)strnlen(tmpl, (size_t)length);
    long an = !arg ? 0 : arg_length < 0 ? (long)strlen(arg) : (long)strnlen(arg, (size_t)arg_length);
    while (n-- > 0) {
        if (tmpl[n] == '$')
            unput_string(an, arg);
        else
            fl_unput((unsigned char)tmpl[n]);
    }
}

int strcase(const char *text) {
    if (!text || !*text) return -1;
    bool upper = false, lower = false;
    int starts_upper = 0, starts_lower = 0;
    for (int i = 0; text[i]; ++i) {
        unsigned char c = (unsigned char)text[i];
        bool word_start = i == 0 || text[i - 1] == ' ';
        if (c == '\'') {
            if (text[i + 1]) ++i;  // the character after a quote is not looked at
            continue;
        }
        if (isupper(c)) upper = true;
        if (islower(c)) lower = true;
        if (word_start && isalpha(c)) ++(isupper(c) ? starts_upper : starts_lower);
    }
    if (upper && !lower) return 1;
    if (starts_upper && !starts_lower) return 0;
    return -1;
}

// ---- literals ------------------------------------------------------------------------------

namespace {

// Rows of the predefined types: the wide character type (unsigned short)
// and the two string types, arrays of char and of wide characters.
const int k_ty_wide_char = 55, k_ty_string = 62, k_ty_wide_string = 63;
const uint32_t k_literal_flags = EX_CONST | EX_CONSTANT | EX_CACHED;

sc_buf s_text, s_text2;

int constant_token(ex *e, int code) {
    yylval.e = e ? e : p_ex_error;
    return sc_value_token(code);
}

// the text without every occurrence of word
void remove_word(sc_buf &out, const char *in, long len, const char *word) {
    size_t wl = strlen(word);
    out.clear();
    for (long i = 0; i < len;) {
        if ((size_t)(len - i) >= wl && !memcmp(in + i, word, wl)) {
            i += (long)wl;
            continue;
        }
        out.put(in[i++]);
    }
    out.text();
}

}  // namespace

int sc_char_constant() {
    if (yyleng >= SC_TOKEN_LIMIT) cf_exception(CF_FATAL, "character or string constant too long");
    if (yytext[yyleng - 1] == '\n') {
        sc_giveback(1);
        cf_exception(CF_ERROR, "unterminated string or character constant");
        return constant_token(p_ex_error, K_CONSTANT);
    }
    bool wide = yytext[0] == 'L' || yytext[0] == 'l';
    const char *body = yytext + (wide ? 2 : 1);
    const char *after = nullptr;
    long v = cf_str2c(body, &after);
    if (wide) {
        v &= 0xffff;  // wide characters are 16 bits
        return constant_token(ex_literal(yyleng, yytext, k_literal_flags, ap_ty[k_ty_wide_char], &v),
                              K_CONSTANT);
    }
    if (after != yytext + yyleng - 1) cf_exception(CF_ERROR, "invalid character constant");
    v = (long)(signed char)v;
    return constant_token(ex_literal(yyleng, yytext, k_literal_flags, ty_basic(K_CHAR), &v), K_CONSTANT);
}

int sc_integer(int base) {
    const char *digits = base == 16 ? yytext + 2 : yytext;
    bool is_unsigned = base != 10 || strpbrk(yytext, "uU");
    char *end = nullptr;
    errno = 0;
    unsigned long u = is_unsigned ? strtoul(digits, &end, base) : 0;
    long s = is_unsigned ? 0 : strtol(digits, &end, base);
    bool overflow = errno == ERANGE;
    // the language's int is 32 bits; its long (suffix l) is 64
    bool is_long = strpbrk(end, "lL") != nullptr;
    unsigned long limit = is_long ? (is_unsigned ? ULONG_MAX : (unsigned long)LONG_MAX)
                                  : (is_unsigned ? (unsigned long)UINT32_MAX : (unsigned long)INT32_MAX);
    long v = is_unsigned ? (long)u : s;
    if (overflow || (is_unsigned ? u > limit : (unsigned long)s > limit)) {
        cf_exception(CF_WARNING, "data value out of range - truncated");
        v = (long)limit;
    }
    ty *t = ty_mod(end, ty_basic(K_INT));
    return constant_token(ex_literal(yyleng, yytext, k_literal_flags, t, &v), K_CONSTANT);
}

int sc_floating(int form) {
    // "1." and ".5" are converted as "1.0" and "0.5"
    s_text.clear();
    if (form < 0) s_text.put('0');
    for (int i = 0; i < yyleng; ++i) {
        s_text.put(yytext[i]);
        if (form > 0 && yytext[i] == '.') s_text.put('0');
    }
    char *end = nullptr;
    errno = 0;
    double v = strtod(s_text.text(), &end);
    if (errno == ERANGE && fabs(v) > DBL_MAX) {
        cf_exception(CF_WARNING, "data value out of range - truncated");
        v = v < 0 ? -DBL_MAX : DBL_MAX;
    }
    ty *t = ty_mod(end, ty_basic(K_DOUBLE));
    return constant_token(ex_literal(yyleng, yytext, k_literal_flags, t, &v), K_CONSTANT);
}

int sc_string() {
    bool closed = yyleng >= 2 && yytext[yyleng - 1] == '"';
    if (!closed) sc_giveback(1);  // the newline that ended it
    // the hidden word goes first, then each backslash-newline pair
    remove_word(s_text2, yytext, yyleng, "__marrowfen_");
    s_text.clear();
    for (size_t i = 0; i < s_text2.n; ++i) {
        if (s_text2.p[i] == '\\' && i + 1 < s_text2.n && s_text2.p[i + 1] == '\n') {
            ++i;
            continue;
        }
        s_text.put(s_text2.p[i]);
    }
    if (s_text.n >= SC_TOKEN_LIMIT) cf_exception(CF_FATAL, "character or string constant too long");
    if (!closed) {
        cf_exception(CF_ERROR, "unterminated string or character constant");
        return constant_token(p_ex_error, K_STRING_CONSTANT);
    }
    bool wide = yytext[0] == 'L' || yytext[0] == 'l';
    ty *t = ap_ty[wide ? k_ty_wide_string : k_ty_string];
    return constant_token(ex_literal((long)s_text.n, s_text.text(), EX_CONST | EX_CONSTANT, t, nullptr),
                          K_STRING_CONSTANT);
}

// ---- names -----------------------------------------------------------------------------------

int sc_identifier() {
    if (yyleng >= SC_TOKEN_LIMIT - 1) cf_exception(CF_FATAL, "identifier too long");
    const char *name = yytext;
    if (memchr(yytext, '_', (size_t)yyleng) && strstr(yytext, "__")) {
        remove_word(s_text2, yytext, yyleng, "__marrowfen_");
        remove_word(s_text, s_text2.p, (long)s_text2.n, "__quillmark_");
        name = s_text.text();
    }
    id *i = id_new(name);
    if (lx_macro_expand(name)) {
        // the macro's text is read in the name's place
        if (ss_offset(p_ss_id, sizeof(id)) == (void *)i) ss_pop(p_ss_id, sizeof(id));
        return 0;
    }
    yylval.i = i;
    id *seen = i->next;
    bool type_name = seen && (seen->flags & ID_ORDINARY) && id_class(seen) == K_TYPEDEF;
    return sc_value_token(type_name ? K_TYPE_IDENTIFIER : K_IDENTIFIER);
}

// ---- comments and directives ---------------------------------------------------------------

void sc_block_comment() {
    int prev = 0;
    for (int c; (c = sc_getc()); prev = c) {
        if (prev == '*' && c == '/') return;
        if (prev == '/' && c == '*') cf_exception(CF_WARNING, "Comment nested within another comment");
    }
}

void sc_line_comment() {
    for (int c; (c = sc_getc());)
        if (c == '\n') {
            sc_ungetc(c);
            return;
        }
}

namespace {

// A directive is read by hand after its "#": none of its parts has a
// length limit.  s_text2 keeps what was read, to give it back when the
// line is no directive.
int s_c;  // the last character read
int next_char() {
    s_c = sc_getc();
    if (s_c) s_text2.put((char)s_c);
    return s_c;
}
bool white(int c) { return c == ' ' || c == '\t' || c == '\f'; }
bool name_char(int c) { return isalnum(c) || c == '_' || c == '$'; }

// skips white space; whether there was any
bool skip_white() {
    bool any = false;
    while (white(s_c)) {
        any = true;
        next_char();
    }
    return any;
}

// the line read so far goes back to the input, the newline that ended it
// included, and is scanned as ordinary text
void not_a_directive() {
    sc_line_drop((int)s_text2.n);
    unput_string((long)s_text2.n, s_text2.text());
    sc_set_line_start(false);
    cf_exception(CF_ERROR, "invalid preprocessor directive");
}

// the rest of the line, up to its newline (which is left in the input)
void rest_of_line(bool continued) {
    while (s_c && s_c != '\n') {
        if (continued && s_c == '\\') {
            if (next_char() && s_c != '\n') continue;
            if (s_c) next_char();  // a backslash-newline pair continues the line
            continue;
        }
        next_char();
    }
    if (s_c == '\n') {
        sc_ungetc('\n');
        s_text2.p[--s_text2.n] = 0;
    }
}

void pragma_line() {
    rest_of_line(false);
    s_text.clear();
    s_text.put('#');
    s_text.puts(s_text2.text(), (long)s_text2.n);
    lx_pragma(s_text.text());
}

// "#define", white space, a name, white space and a text that is not empty
bool define_line() {
    if (!skip_white()) return false;
    size_t name = s_text2.n - 1;
    if (!(isalpha(s_c) || s_c == '_' || s_c == '$')) return false;
    while (name_char(s_c)) next_char();
    size_t after_name = s_text2.n - 1;
    if (!skip_white()) return false;
    if (s_c == '\n' || !s_c) return false;
    size_t text = s_text2.n - 1;
    rest_of_line(true);
    // the name is the run of letters, digits and "_"; the text starts
    // after the white space behind the name, its continued lines joined
    const char *p = s_text2.p;
    size_t nl = name;
    while (nl < after_name && (isalnum((unsigned char)p[nl]) || p[nl] == '_')) ++nl;
    s_text.clear();
    for (size_t i = text; i < s_text2.n; ++i) {
        if (p[i] == '\\' && i + 1 < s_text2.n && p[i + 1] == '\n') {
            ++i;
            continue;
        }
        s_text.put(p[i]);
    }
    while (s_text.n && isspace((unsigned char)s_text.p[s_text.n - 1])) s_text.p[--s_text.n] = 0;
    lx_macro(lx_create((long)(nl - name), p + name, 0), lt_create((long)s_text.n, s_text.text()));
    return true;
}

// "#undef", white space, a name and the rest of the line with its newline
bool undef_line() {
    if (!skip_white() || !name_char(s_c)) return false;
    size_t name = s_text2.n - 1, nl = name;
    while (name_char(s_c)) next_char();
    const char *p = s_text2.p;
    while (isalnum((unsigned char)p[nl]) || p[nl] == '_') ++nl;
    const char *key = lx_create((long)(nl - name), p + name, 0);
    while (s_c && s_c != '\n') next_char();
    lx_undef(key);
    return true;
}

}  // namespace

void sc_directive() {
    s_text2.clear();
    next_char();
    while (s_c == ' ' || s_c == '\t') next_char();
    static sc_buf word;
    word.clear();
    while (s_c && isalpha(s_c)) {
        word.put((char)s_c);
        next_char();
    }
    const char *w = word.text();
    if ((!strcmp(w, "pragma") || !strcmp(w, "ident")) && (s_c == ' ' || s_c == '\t')) {
        pragma_line();
        return;
    }
    if (!strcmp(w, "define") && define_line()) return;
    if (!strcmp(w, "undef") && undef_line()) return;
    not_a_directive();
}

void sc_invalid_char() {
    unsigned char c = (unsigned char)yytext[0];
    if (c) cf_exceptionf(CF_WARNING, "invalid character \"%s\" in source - ignored", cf_c2str(c));
}
