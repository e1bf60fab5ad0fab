// Expression records: the node that every expression and statement is
// built of, its flags, the shared error node and placeholder, and the
// builders, tree utilities and text of expressions that declarations use.
#pragma once

#include <cstdint>

struct ex;
struct id;
struct ty;
struct ss_stack;

struct ex {
    ex *opnd[4];  // operands; statements: body, next, operand, condition
    ty *type;     // result type; a fresh node has the error type
    int16_t op;   // operator: a kind code
    uint32_t flags;
    union {
        id *ident;         // identifier and member references, alias definitions
        const char *text;  // literal text; the member name of a named initializer item
        ty *type;          // comparison type, measured type of sizeof
        void *p;
    } aux;
    union {  // the evaluated value
        int64_t i;
        void *p;
        double d;
    } value;
};

enum : uint32_t {
    EX_CONST = 0x1,
    EX_VOLATILE = 0x2,
    EX_LVALUE = 0x1000,
    EX_FIXED_ADDR = 0x2000,
    EX_PLAIN = 0x4000,
    EX_CONSTANT = 0x10000,
    EX_CACHED = 0x20000,
    EX_STRCPY = 0x80000,
};

// the node that builders return when they refuse their operands, and the
// placeholder of a left-out operand
extern ex *p_ex_error;
extern ex *p_ex_special;

// a new node on the store: the operator and the first two operands, of the
// error type; a copy of a node on the store
ex *ex_create(ss_stack *store, int op, ex *o0, ex *o1);
ex *ex_dup(ss_stack *store, ex *e);

int ex_init();
// reference to an identifier
ex *ex_ref(id *i);
// e converted for assignment to the type (op '=', '(' argument passing,
// '{' initialization, or a compound assignment)
ex *ex_assign_promote(int op, ty *t, ex *e);
// a constant node of the text (length < 0: all of it), with a value when
// value is given
ex *ex_literal(long length, const char *text, uint32_t flags, ty *t, const void *value);
// the decoded text of a string literal chain
const char *ex_string(ex *e, ss_stack *store, struct ht_table *table);
// A walk of every node, each before its operands.  Mode 0: the node at
// which the visitor returned 0, or the last running value; mode 1: the
// first non-zero running value, or the last one.
typedef intptr_t (*ex_visitor)(ex *node, intptr_t value);
intptr_t ex_apply(int mode, ex_visitor visit, ex *tree, intptr_t start);
// visitor: the node when it cannot be evaluated before the run starts
intptr_t ex_global_expr(ex *node, intptr_t value);

// Writes an expression as text on the print channel; returns it.
ex *ex_output(int channel, ex *e);
// The literal that a constant width or dimension of this value becomes in
// the expression store: e itself when it is a literal there, a copy of it
// when it is a literal elsewhere, else a new literal of the decimal value
// (with the suffix "l" when long_suffix is set).
ex *ex_dim_literal(ex *e, long value, int long_suffix);

// Until the expression builders and their evaluation exist, their entry
// points are seams: without a hook nothing is converted, folded or
// evaluated and no text is written.  Tests install hooks here.
struct ex_seam_state {
    ex *(*eval)(ex *e, long *value, int integral_only);
    ex *(*literal)(ex *e, long value, int long_suffix);
    ex *(*output)(int channel, ex *e);
    ex *(*ref)(id *i);
    ex *(*assign_promote)(int op, ty *t, ex *e);
    ex *(*new_literal)(long length, const char *text, uint32_t flags, ty *t, const void *value);
    const char *(*string)(ex *e);
    intptr_t (*apply)(int mode, ex_visitor visit, ex *tree, intptr_t start);
    intptr_t (*global_expr)(ex *node, intptr_t value);
    ex *(*fold)(ex *e);
    ex *(*eval_d)(ex *e, double *value);
    id *(*custom_print)(ty *t, id *method);
};
extern ex_seam_state g_ex_seam;
