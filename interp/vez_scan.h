// The scanner: the keyword table (the text of every kind code, the
// lengths, and the hash of the texts from code 256 up, as written and in
// upper case, that the parser's error rule consults), the token rules and
// the helpers of their actions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kinds.h"

struct ht_table;
struct ss_stack;

// texts of codes 0 .. K_N_KINDS - 1; the entry K_N_KINDS is null
extern const std::array<const char *, K_N_KINDS + 1> ap_yy_keyword;
extern int as_yy_keyword[K_N_KINDS + 1];  // their lengths, filled by sc_init
// the text of a kind code, "?" for a code without one
inline const char *sc_text(int kind) { return kind >= 0 && kind < K_N_KINDS ? ap_yy_keyword[kind] : "?"; }
extern ht_table *p_ht_yy;
extern ss_stack *p_ss_yy;

int sc_init();
// 1 after reporting text (length below 1: its own) as a misplaced keyword,
// reserved word or operator; 0 when it is an ordinary name
int sc_keyword(const char *text, int length);

// ---- the scanner -----------------------------------------------------------------------

// the longest token; a longer one ends the program
enum { SC_TOKEN_LIMIT = 1024 };
extern char yytext[];
extern int yyleng;
int yylex();

// Prepares the scanner for a turn of the file being read: nothing of an
// earlier turn is held, the start-of-line state is kept.
void sc_begin_turn();
// Gives the last token returned back to the file being read, exactly as it
// was read: the parse ended with it as its look-ahead.
void sc_unput_last_token();

// a copy of the current source line up to the current token
void sc_token();
const char *sc_source_line();

// 1 when text has upper-case letters and no lower-case ones; 0 when every
// word (from the start and after each blank) that starts with a letter
// starts upper-case and one does; -1 otherwise.  A character after a
// single quote is not looked at.
int strcase(const char *text);
// Pushes back the first length characters of text (all when length < 0),
// so that they are read in their order.
void unput_string(long length, const char *text);
// Pushes back the template (its first length characters), each "$" in it
// replaced by the first arg_length characters of arg, to be read in order.
void unput_template(long length, const char *tmpl, long arg_length, const char *arg);

// ---- inside the scanner's rules ----------------------------------------------------------

// What the matcher read, in order: characters (1..255) and the words of the
// macro marks passed before them.
struct sc_log {
    intptr_t *p;
    int n, cap;
    void push(intptr_t v);
    // pushes back entries from the last down to index from, marks included
    void give_back(int from);
    void swap(sc_log &o);
};
// a text that grows as it is built (kept in static storage by its users:
// scanner frames hold nothing that must be destroyed)
struct sc_buf {
    char *p;
    size_t n, cap;
    void clear() {
        n = 0;
        if (p) p[0] = 0;
    }
    void put(char c);
    void puts(const char *s, long len = -1);
    const char *text();  // terminated
};

inline bool sc_log_is_char(intptr_t v) { return v > 0 && v < 256; }
int sc_log_chars(const sc_log &l);

// the fl_input hook: a macro's text ended before the next character
void sc_mark_passed(void *mark);
// whether the current token read past the end of that macro text
int sc_macro_in_token(const void *mark);

// the token's code as the parser gets it (also its value for keywords and
// operators), and a token whose value the rule set
int sc_code(int code);
int sc_value_token(int code);
// characters read and pushed back by a rule itself, past its token
int sc_getc();
void sc_ungetc(int c);
// the last n characters of the token go back to the input
void sc_giveback(int n);
void sc_line_put(char c);
void sc_line_drop(int n);
[[noreturn]] void sc_fatal(const char *msg);

int sc_char_constant();
int sc_integer(int base);
int sc_floating(int form);
int sc_string();
int sc_identifier();
void sc_block_comment();
void sc_line_comment();
void sc_directive();
void sc_blank();
// the next character starts a line (only blanks since the last newline)
void sc_set_line_start(bool at_start);
void sc_invalid_char();
void sc_create();
void sc_delete();
void sc_find(int each);
void sc_generate();
void sc_object_error(const char *text);
