// The lexicon: interned names, literal texts and strings (equal exactly when
// their addresses are), the three forms of a scanned name, #pragma switches,
// the two text writers of the unparsers, the interpreter's permanent and
// per-statement stores, and the macros of "#define" and "#undef" lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ss_stack;
struct ht_table;

// interning stores and their tables
extern ss_stack *p_ss_lx, *p_ss_lt, *p_ss_ls;
extern ht_table *p_ht_lx, *p_ht_lt, *p_ht_ls;
// records that outlive a statement, records of one statement, and the store
// the builders take their records from
extern ss_stack *p_ss_perm, *p_ss_temp, *p_ss_curr;

extern const char *lx_p_empty;
extern const char *lx_p_submodel, *lx_p_node, *lx_p_resource, *lx_p_random_stream;
extern const char *lx_p_print;
extern const char *lx_p_default;  // "f_method", every object type's default method
extern int lx_is_dup;             // the last lx_create, lx_hash or ls_create found the text
extern int sw_margin;             // layout margin of lx_output (80 when left 0)

int lx_init();
// The interned name of the first length bytes of text (length < 0: all of
// it); with truncate set, a name of 65 or more characters is cut to 59
// followed by "__" and three hexadecimal digits of its hash.
const char *lx_create(long length, const char *text, int truncate);
// Interns a text that lives as long as the process without copying it.
const char *lx_hash(long length, const char *text);
const char *lt_create(long length, const char *text);
const char *ls_create(long length, const char *text);

// key form (interned), display form (interned), generated form (not
// interned; valid until the next name-form call)
const char *lx_normalize_name(const char *text);
const char *lx_quote_name(const char *text);
const char *lx_legalize_name(const char *text);

int lx_pragma(const char *line);
// Reader of the #pragma lines that hold no switches, given the text after
// the word "pragma": the module-table generator's directives.  Null in the
// interpreter, which ignores such lines.
extern int (*lx_p_directive)(const char *text);

// Text writers of the unparsers' channels 0..5; only the print channel
// writes.  lx_output interprets layout codes, lx_put writes verbatim; both
// pad to length with blanks.  They return 0, or 2 after a write failed.
enum { LX_CHANNELS = 6, LX_PRINT = 4 };
int lx_output(int channel, long length, const char *text);
extern char lx_last_char;  // the last character the writers wrote
int lx_put(int channel, long length, const char *text);
int lx_newline();

// text as a C literal: "NULL", P_LX(index) for a name of the lexicon, or the
// escaped text in double quotes (interned as a literal text)
const char *lx_cref(const char *text);
FILE *cf_tmpfile();

// n bytes on a store, rounded up to 8 so that every record stays aligned
void *lx_push(ss_stack *s, long n);

// A text that grows as it is built, so that no name is ever cut; its
// storage is kept for reuse, and lives as long as the object.
struct lx_text {
    char *p = nullptr;
    size_t n = 0, cap = 0;

    void clear() { n = 0; }
    void reserve(size_t more);
    void put(char c);
    void puts(const char *s, long len = -1);
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    const char *text();  // the text so far, terminated
};

// ---- macros ------------------------------------------------------------------
struct lx_macro_rec {
    const char *name;  // interned: lives as long as the macro
    const char *text;  // interned replacement text
    int32_t len;       // length of text in characters
    int32_t active;    // marks of the end of its text in push-back stacks
};

extern ht_table *p_ht_macro;  // the macros by name

lx_macro_rec *lx_macro(const char *name, const char *text);
// Pushes the macro's text back, with a mark where it ends, unless the text
// is still being read (the macro is then not expanded again).
lx_macro_rec *lx_macro_expand(const char *name);
// pushes back the mark of the end of the macro's text again
void lx_macro_mark(lx_macro_rec *m);
int lx_undef(const char *name);
// texts equal but for the length and characters of their white-space runs
bool lx_same_text(const char *a, int la, const char *b, int lb);
