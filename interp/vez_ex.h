// Expression records and their text.  (The record itself comes with the
// expression builders; until then only what the types need is declared.)
#pragma once

#include <cstdint>

struct ex;
struct id;
struct ty;

// Writes an expression as text on the print channel; returns it.
ex *ex_output(int channel, ex *e);
// The literal that a constant width or dimension of this value becomes in
// the expression store: e itself when it is a literal there, a copy of it
// when it is a literal elsewhere, else a new literal of the decimal value
// (with the suffix "l" when long_suffix is set).
ex *ex_dim_literal(ex *e, long value, int long_suffix);

// Until expressions, their evaluation, declarations text and tags exist,
// their entry points are seams: without a hook a width or dimension cannot
// be evaluated and no text is written.  Tests install hooks here.
struct ex_seam_state {
    ex *(*eval)(ex *e, long *value, int integral_only);
    ex *(*literal)(ex *e, long value, int long_suffix);
    ex *(*output)(int channel, ex *e);
    int (*id_output)(int channel, id *i, uint32_t flags);
    int (*tg_output)(int channel, ty *t, uint32_t flags);
};
extern ex_seam_state g_ex_seam;
