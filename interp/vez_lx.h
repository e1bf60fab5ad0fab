// Macros of the command language ("#define" and "#undef" lines).
#pragma once

#include <cstdint>

struct ss_stack;
struct ht_table;

struct lx_macro_rec {
    const char *name;  // interned: lives as long as the macro
    const char *text;  // interned replacement text
    int32_t len;       // length of text in characters
};

extern ss_stack *p_ss_perm;   // permanent interpreter store
extern ht_table *p_ht_macro;  // the macros by name

lx_macro_rec *lx_macro(const char *name, const char *text);
lx_macro_rec *lx_macro_expand(const char *name);
int lx_undef(const char *name);
// texts equal but for the length and characters of their white-space runs
bool lx_same_text(const char *a, int la, const char *b, int lb);
