// Front-end test helpers: the interpreter's units initialised with test
// hooks in the seams that later units fill (a custom print method is
// accepted; an assignment evaluated at once stores a constant into a
// variable at a fixed address), literals, variables, lists and strings
// built by the real builders, the print channel's output captured, and
// builders of record and object types as the tag declarations make them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "vez_cx.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ty.h"

// initialises the interpreter's units with the hooks installed
void fe_init();
// removes the hook
void fe_unhook();
// a constant literal of value v (int when it fits, else long)
ex *fe_ex(long v);
// a constant expression that cannot be evaluated
ex *fe_unknown();
// a constant of the given type (integral value, or a double)
ex *fe_const(ty *t, long v);
// a string literal of the text (without escapes), of type array of char
ex *fe_string(const char *text);
// a list of ',' nodes, and a braced initializer of a list
ex *fe_list(std::initializer_list<ex *> items);
ex *fe_braces(std::initializer_list<ex *> items);
// a list item that names the field it initializes
ex *fe_named(const char *field, ex *value);
// the assignments the store hook evaluated, in order
int fe_folds();
// the calls of the custom-print seam
int fe_custom_prints();

// The symbol table of the process saved and an empty one given to the
// test, for as long as it lives.
struct sy;
struct fe_symbols {
    sy *p;
    int32_t n, max;
    fe_symbols();
    ~fe_symbols();
};

// A test that declares: the front end initialised, the switches and the
// symbol table saved and the declaration stack, the current module and the
// environment given back afterwards.
struct fe_declaring : testing::Test {
    unsigned feature = 0, nowarn = 0;
    fe_symbols *symbols = nullptr;
    void SetUp() override;
    void TearDown() override;
};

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
// context, as the tags' initialisation made it.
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
// a function type returning ret with the flags
ty *fe_function(ty *ret, uint32_t flags);
// a declaration as the grammar makes it: a new identifier of the name, its
// type and storage word, declared in the current context
id *fe_declare(const char *name, ty *type, uint32_t storage, int follows);

// ---- expressions -----------------------------------------------------------------

// literals as the scanner makes them: constant, const and cached
ex *fe_int(long v, ty *type = nullptr);  // int when no type is given
ex *fe_double(double v, ty *type = nullptr);  // double when no type is given
// a string literal piece of the text as written (with its quotes)
ex *fe_str(const char *quoted);
// a reference to a variable named name of the type, with the node flags
ex *fe_var(ty *type, const char *name = "v", uint32_t flags = 0x1000 /* EX_LVALUE */);
// the string type (a character pointer the run-time manages)
ty *fe_string_type();
// the diagnostics lines a call writes, built from texts: "E:..." an error,
// "W:..." a warning
std::string fe_lines(std::initializer_list<const char *> texts);
