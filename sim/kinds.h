// Kind codes: one numbering for tokens, type kinds, operators, statement
// kinds, storage classes and the kind words of run-time objects, generated
// from the table in kinds.def.
#pragma once

#include <cstdint>

enum : int16_t {
#define KIND(code, name, text, scan, tok) K_##name = code,
#include "kinds.def"
#undef KIND
    K_N_KINDS,  // codes 0 .. K_N_KINDS - 1 have a text

    // character codes that are kinds of their own
    K_CAST = 0,         // the operator of a cast node
    K_DESTROYED = 0,    // the kind word of a destroyed object
    K_REFERENCE = '&',  // declarator kinds of types
    K_FUNCTION = '(',
    K_POINTER = '*',
    K_BITFIELD = ':',
    K_ARRAY = '[',
};

// scanner rule of a code, and how it is declared to the parser
enum kind_scan : int8_t { KS_NONE, KS_CLASS, KS_OP, KS_WORD };
enum kind_tok : int8_t { KT_NONE, KT_PLAIN, KT_ALIAS };

struct kind_row {
    int16_t code;
    const char *name;  // the enumerator without its K_ prefix
    const char *text;
    kind_scan scan;
    kind_tok tok;
};

inline constexpr kind_row a_kind_rows[] = {
#define KIND(code, name, text, scan, tok) {code, #name, text, KS_##scan, KT_##tok},
#include "kinds.def"
#undef KIND
};
inline constexpr int K_FIRST_NAMED = 256;

constexpr bool kind_rows_in_order() {
    int want = K_FIRST_NAMED;
    for (const kind_row &r : a_kind_rows)
        if (r.code != want++) return false;
    return want == K_N_KINDS;
}
static_assert(kind_rows_in_order(), "kinds.def must list every code from 256 up, in order");
