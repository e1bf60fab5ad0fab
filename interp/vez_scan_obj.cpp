// The five object statements of the scanner (Create, Delete, Find, Foreach,
// Generate): each is rewritten into ordinary command-language text, which
// goes back into the input and is scanned in its place.
#include <cctype>
#include <cstring>

#include "exception.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_scan.h"

namespace {

sc_buf s_out;    // the rewritten text
sc_buf s_name;   // the object name as written
sc_buf s_args;   // an argument list with the white space after it
sc_buf s_cond;   // a with condition

const int k_statement_limit = 1023;

bool white(int c) { return c == ' ' || c == '\t' || c == '\f' || c == '\n'; }

void statement_read() {
    if (g_p_fl) g_p_fl->prompt = "Command...";
    if (yyleng >= k_statement_limit) cf_exception(CF_FATAL, "Marrowfen statement too long");
}

// The parts of a matched statement: keyword, white space W, the name (its
// trailing white space goes to ws), and the character that ended it.
struct parts {
    const char *w, *name, *ws;
    long wl, nl, wsl;
    char term;
};

parts split(long kw_len) {
    parts p{};
    const char *s = yytext + kw_len, *end = yytext + yyleng - 1;
    p.term = *end;
    p.w = s;
    while (s < end && white(*s)) ++s;
    p.wl = s - p.w;
    p.name = s;
    const char *e = s;
    if (*s == '\'') {
        e = (const char *)memchr(s + 1, '\'', (size_t)(end - s - 1));
        e = e ? e + 1 : end;
    } else {
        e = end;
        while (e > s && white(e[-1])) --e;
    }
    p.nl = e - s;
    p.ws = e;
    p.wsl = end - e;
    return p;
}

// Reads the rest of an argument list after its "(" up to the first ")"
// outside string and character constants, then the white space after it,
// onto s_args (which already holds the "(").
void input_parameters() {
    char quote = 0;
    for (;;) {
        int c = sc_getc();
        if (!c) {
            cf_exception(CF_ERROR, "missing close paren in parameter list");
            return;
        }
        s_args.put((char)c);
        if (quote) {
            if (c == '\\') {
                int d = sc_getc();
                if (d == '\n') {
                    cf_exception(CF_ERROR, "unterminated string or character constant");
                    quote = 0;
                }
                if (d) s_args.put((char)d);
            } else if (c == '\n') {
                cf_exception(CF_ERROR, "unterminated string or character constant");
                quote = 0;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = (char)c;
        } else if (c == ')') {
            break;
        }
    }
    int c;
    while ((c = sc_getc()) && white(c)) s_args.put((char)c);
    sc_ungetc(c);
}

// the name quoted unless it is
const char *quoted(const char *name, long len) {
    static sc_buf q;
    q.clear();
    if (len > 0 && name[0] == '\'') {
        q.puts(name, len);
    } else {
        q.put('\'');
        q.puts(name, len);
        q.put('\'');
    }
    return q.text();
}

void put_template(sc_buf &out, const char *tmpl, const char *arg) {
    for (const char *t = tmpl; *t; ++t) {
        if (*t == '$')
            out.puts(arg);
        else
            out.put(*t);
    }
}

void push_back_out() { unput_string((long)s_out.n, s_out.text()); }

}  // namespace

void sc_object_error(const char *text) {
    if (g_p_fl) g_p_fl->prompt = "Command...";
    cf_exception(CF_ERROR, text);
}

namespace {

// the statement read, split after its 18-character keyword; the display
// form of its name, with s_args holding the white space after the name
const char *begin_create_or_delete(parts &p) {
    statement_read();
    p = split(18);
    s_name.clear();
    s_name.puts(p.name, p.nl);
    s_args.clear();
    s_args.puts(p.ws, p.wsl);
    return lx_quote_name(s_name.text());
}

}  // namespace

void sc_create() {
    parts p;
    const char *n = begin_create_or_delete(p);
    char next = p.term;
    if (p.term == '(') {
        s_args.put('(');
        input_parameters();
        int c = sc_getc();
        next = (char)c;
        if (c != '{') sc_ungetc(c);
    } else {
        s_args.puts("()");
        if (p.term == ';') sc_ungetc(';');
    }
    s_out.clear();
    s_out.puts(p.w, p.wl);
    if (next == '{') {
        s_out.puts("{ int __id= ");
        s_out.puts(n);
        s_out.puts("._Create");
        s_out.puts(s_args.text());
        s_out.puts("; ");
        s_out.puts(n);
        s_out.puts(" := ");
        s_out.puts(n);
        s_out.puts("._Key0(__id);");
    } else {
        s_out.puts(n);
        s_out.puts("._Create");
        s_out.puts(s_args.text());
    }
    push_back_out();
}

void sc_delete() {
    parts p;
    const char *n = begin_create_or_delete(p);
    int after = ';';
    if (p.term == '(') {
        s_args.put('(');
        input_parameters();
        after = sc_getc();
        if (after != ';') cf_exception(CF_ERROR, "invalid Delete syntax");
    }
    sc_ungetc(after);
    s_out.clear();
    s_out.puts(p.w, p.wl);
    s_out.puts(n);
    s_out.puts(s_args.text());
    s_out.puts("._Delete()");
    push_back_out();
}

namespace {

// The object name of Find and Foreach: after optional white space a quoted
// name, or the characters up to a newline, "{", "->" or a "with" between
// white space (that one and the terminator go back; trailing white space
// is not part of the name).  False for an unterminated quoted name.
bool input_name() {
    s_name.clear();
    int c;
    while ((c = sc_getc()) && white(c)) {}
    if (c == '\'') {
        s_name.put('\'');
        while ((c = sc_getc()) && c != '\'' && c != '\n') s_name.put((char)c);
        if (c != '\'') {
            sc_ungetc(c);
            cf_exception(CF_ERROR, "unterminated backquoted object name");
            return false;
        }
        s_name.put('\'');
        return true;
    }
    for (;; c = sc_getc()) {
        if (!c) break;
        if (c == '\n' || c == '{') {
            sc_ungetc(c);
            break;
        }
        if (c == '-') {
            int d = sc_getc();
            if (d == '>') {
                sc_ungetc(d);
                sc_ungetc(c);
                break;
            }
            sc_ungetc(d);
        }
        s_name.put((char)c);
        // "with" with white space before and after it ends the name
        size_t k = s_name.n;
        if (k >= 5 && !memcmp(s_name.p + k - 4, "with", 4) && white(s_name.p[k - 5])) {
            int d = sc_getc();
            if (white(d)) {
                sc_ungetc(d);
                unput_string(4, "with");
                sc_line_drop(4);
                s_name.n -= 4;
                break;
            }
            sc_ungetc(d);
        }
    }
    while (s_name.n && white(s_name.p[s_name.n - 1])) --s_name.n;
    s_name.p[s_name.n] = 0;
    return true;
}

// What follows the name: "{", or "with", white space, the condition up to a
// "{" outside constants, and the "{".  0 when it is wrong (reported).
bool input_with() {
    s_cond.clear();
    int c;
    while ((c = sc_getc()) && white(c)) {}
    if (c == '{') return true;
    const char *w = "with";
    int k = 0;
    while (k < 4 && c == w[k]) {
        ++k;
        c = sc_getc();
    }
    if (k < 4 || !white(c)) {
        sc_ungetc(c);
        cf_exception(CF_ERROR, "invalid Find or Foreach with expression syntax");
        return false;
    }
    char quote = 0;
    for (;;) {
        c = sc_getc();
        if (!c || (!quote && c == ';')) {
            cf_exception(CF_ERROR, "missing open brace after with expression");
            return false;
        }
        if (quote) {
            if (c == '\\') {
                s_cond.put((char)c);
                c = sc_getc();
                if (!c) continue;
            } else if (c == quote || c == '\n') {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = (char)c;
        } else if (c == '{') {
            break;
        }
        s_cond.put((char)c);
    }
    bool blank = true;
    for (size_t i = 0; i < s_cond.n; ++i) blank = blank && white(s_cond.p[i]);
    if (blank) {
        cf_exception(CF_ERROR, "invalid Find or Foreach with expression syntax");
        return false;
    }
    return true;
}

}  // namespace

void sc_find(int each) {
    statement_read();
    if (!input_name()) {
        cf_exception(CF_ERROR, "invalid Find or Foreach object name syntax");
        return;
    }
    if (!input_with()) return;
    static sc_buf n_text, t_text;
    n_text.clear();
    n_text.puts(quoted(s_name.text(), (long)s_name.n));
    const char *n = n_text.text();
    // the record type named after the object, in the name's own case
    int k = strcase(n);
    t_text.clear();
    t_text.puts(n, (long)n_text.n - 1);
    t_text.puts(k == 1 ? " OBJECT'" : k == 0 ? " Object'" : " object'");
    const char *t = t_text.text();
    s_out.clear();
    if (!each) {
        s_out.puts("for(private int _Done=0,private int _OneShot=1;");
        s_out.puts("!_Done; _OneShot=0) if(_OneShot || !++_Done)");
        put_template(s_out, "for(private void*$__,private struct $*$_=0,$:=*$_;!_Done&&", n);
    } else {
        put_template(s_out, "for(private void*$__,private struct $*$_=0,$:=*$_;", n);
    }
    put_template(s_out, "rq_next_data($", t);
    put_template(s_out, ",&$_,&$__,&$_);){", n);
    if (s_cond.n) put_template(s_out, "if(!($))continue;", s_cond.text());
    if (!each) s_out.puts("_Done=1;");
    push_back_out();
}

void sc_generate() {
    statement_read();
    parts p = split(20);
    s_name.clear();
    const char *q = quoted(p.name, p.nl);
    for (const char *c = q, *colon = strchr(q, ':'); *c; ++c) {
        s_name.put(*c);
        if (c == colon && c[1] != ' ') s_name.put(' ');
    }
    s_out.clear();
    s_out.puts(p.w, p.wl);
    s_out.put('_');
    s_out.puts(s_name.text());
    s_out.puts(p.ws, p.wsl);
    if (p.term == '(') {
        s_out.put('(');
    } else {
        const char *colon = (const char *)memchr(yytext, ':', (size_t)yyleng);
        long before = colon ? colon - yytext : yyleng;
        bool a = false;
        for (long i = 0; i + 1 < before; ++i) a = a || (yytext[i] == '-' && yytext[i + 1] == 'A');
        s_out.puts(a ? "()" : "(with this)");
        s_out.put(';');
    }
    push_back_out();
}
