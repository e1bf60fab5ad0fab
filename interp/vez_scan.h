// The keyword table of the scanner: the text of every kind code, the
// lengths, and the hash of the texts from code 256 up (as written and in
// upper case) that the parser's error rule consults.
#pragma once

#include <array>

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
