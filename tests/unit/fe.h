// Front-end test helpers: the interpreter's units initialised with test
// hooks in the expression seams (a stand-in expression is a number that
// evaluates to itself and is written as its decimal value), the print
// channel's output captured, and builders of record and object types as
// the tag declarations will make them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vez_cx.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ty.h"

// initialises sc, lx, id, ty and cx and installs the hooks
void fe_init();
// removes the hooks: widths and dimensions cannot be evaluated again
void fe_unhook();
// a stand-in constant expression of value v
ex *fe_ex(long v);

// what a call writes to the standard error stream (its diagnostics)
template <class F>
std::string fe_said(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// the print channel written to a temporary file for as long as it lives
struct fe_print {
    FILE *f;
    FILE *old_stream;
    int old_indent, old_column, old_margin;
    unsigned old_flags;
    fe_print();
    ~fe_print();
    std::string text();
};

// The foundation type of a kind ("t_" and its keyword), with its member
// context, as the tags' initialisation makes it.
ty *fe_foundation(int kind);
// A complete tag type of the kind named name, derived from base (the
// foundation type when null), whose member context lies on the base's.
ty *fe_tag(int kind, const char *name, ty *base = nullptr);
// A field appended to a record or object type's member context.
id *fe_field(ty *rec, const char *name, ty *type, uint32_t storage = 0);
ty *fe_bits(ty *integral, long width);
ty *fe_array(ty *element, long n);
// type of a basic kind with flags (uniqued)
ty *fe_type(int kind, uint32_t flags = 0);
