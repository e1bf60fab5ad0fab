// Expression trees of the command language: the record every expression and
// statement is built of, its flags, the shared error node and canonical
// literals, the builders of operator, name, member and call nodes with their
// type rules, the tree utilities and the unparser.
#pragma once

#include <cstdint>

#include "kinds.h"

struct ex;
struct id;
struct ty;
struct cx;
struct ss_stack;
struct ht_table;

// per operator: identifier record, literal text, comparison or sizeof type,
// implicit instance
union ex_aux {
    id *ident;
    const char *text;
    ty *type;
    ex *e;
    void *p;
};

// the evaluated value: an integral value (sign- or zero-extended from the
// width of its type), a pointer or a double
union ex_value {
    long l;
    void *p;
    double d;
};

struct ex {
    ex *opnd[4];  // operand words; statements: body, next, operand, condition
    ty *type;     // result type; error_mark in a fresh node
    int16_t op;   // operator: a kind code
    uint32_t flags;
    ex_aux aux;
    ex_value value;
};
static_assert(sizeof(ex_value) == 8, "the value word holds a 64-bit integer, a pointer or a double");

inline constexpr uint32_t EX_CONST = 0x1;
inline constexpr uint32_t EX_VOLATILE = 0x2;
inline constexpr uint32_t EX_LVALUE = 0x1000;
inline constexpr uint32_t EX_FIXED_ADDR = 0x2000;
inline constexpr uint32_t EX_PLAIN = 0x4000;      // a conversion the builder inserted; an unshared prototype itself
inline constexpr uint32_t EX_CONSTANT = 0x10000;  // the value is fixed when the node is built
inline constexpr uint32_t EX_CACHED = 0x20000;    // value holds the node's value
inline constexpr uint32_t EX_UNCOPIED = 0x40000;  // not carried to nodes that copy their operand's flags
inline constexpr uint32_t EX_STRCPY = 0x80000;    // a string assigned to a character array: its characters are copied
inline constexpr uint32_t EX_CV = EX_CONST | EX_VOLATILE;
inline constexpr uint32_t EX_SHARED = EX_CONSTANT | EX_CONST | EX_VOLATILE;  // flags common operands pass on

// ---- canonical nodes and the store that holds them ----------------------------------

extern ss_stack *p_ss_ex;
extern ex *p_ex_error;  // the error node
extern ex *p_ex_i0, *p_ex_i1, *p_ex_im1, *p_ex_null, *p_ex_d0, *p_ex_d1, *p_ex_dmax;
extern ex *p_ex_in;       // the literal "i_n" without a value
extern ex *p_ex_special;  // the placeholder of an omitted operand

// makes or empties the store of canonical nodes and makes them; 0
int ex_init();

// ---- records and operators ----------------------------------------------------------

ex *ex_create(ss_stack *store, int op, ex *a, ex *b);
ex *ex_dup(ss_stack *store, ex *e);
ex *ex_expr(ex *a, ex *b);
ex *ex_paren(ex *e);
ex *ex_upromote(ex *e);
ex *ex_promote(int op, ex *a, ex *b);
ex *ex_binary(int op, ex *a, ex *b);
ex *ex_relational(int op, ex *a, ex *b);
ex *ex_unary(int op, ex *e);
ex *ex_cast(ty *t, ex *e);
ex *ex_conditional(ex *c, ex *a, ex *b);
ex *ex_assign(int op, ex *left, ex *right);
// e converted for assignment to t: op '=' or a compound assignment, '(' for
// a default value of a parameter, '{' for an initializer
ex *ex_assign_promote(int op, ty *t, ex *e);
ex *ex_index(ex *a, ex *index);
ex *ex_sizeof(ty *t, ex *e);
// mode non-zero: warn about any side effect, else only about '='
ex *ex_predicate(ex *e, int mode);

// ---- literals, strings and tree utilities ---------------------------------------------

// A constant node of the text (length < 0: up to its NUL), flags and type,
// with the value at value (a long for integral and scalar types, a double
// for floating ones) when given; a canonical node when one is equal.
ex *ex_literal(long length, const char *text, uint32_t flags, ty *type, const void *value);
// The literal that a constant width or dimension of this value becomes in
// the store of canonical nodes: e itself when it is a literal there, a copy
// of it when it is a literal elsewhere, else a new literal of the decimal
// value (with the suffix "l" when long_suffix is set).
ex *ex_dim_literal(ex *e, long value, int long_suffix);
// The decoded text of a chain of string literal pieces, on the store; with
// a table, interned there.  Null when the store has no room.
const char *ex_string(ex *first, ss_stack *store, ht_table *table);
ex *ex_linearize(ex *e);
// Visits every node of the tree, each before its operands (the last operand
// first), with the running value.  Mode 0 stops at the first node for
// which the visitor returns 0 and returns that node; mode 1 stops at the
// first non-zero value.  Otherwise the last running value is returned.
typedef intptr_t (*ex_visitor)(ex *node, intptr_t running);
intptr_t ex_apply(int mode, ex_visitor visit, ex *tree, intptr_t start);
// The first node of the tree (visited as by ex_apply) for which test
// answers EX_FOUND; EX_SKIP passes over the node's operands.
enum { EX_DESCEND = 0, EX_SKIP = 1, EX_FOUND = 2 };
ex *ex_find(ex *tree, int (*test)(ex *node, void *arg), void *arg);
ex *ex_point(ex *e);
ex *ex_flatten(ex *e);
ex *ex_subexpr(ex *e);
int ex_null(ex *e);
ex *ex_nofold(ex *e, int copy);
intptr_t ex_side_effects(ex *node, intptr_t running);
ex *ex_has_p_type(ex *e);
ex *ex_is_biased(ex *e);

// writes an expression as text on the print channel; returns it
ex *ex_output(int channel, ex *e);

// the group of a node's type (void for a null type)
int ex_group(const ex *e);
// the top of the current store is this node: give it back
void ex_give_back(ex *e);

// ---- names, members and calls -------------------------------------------------------

// set by the grammar: fold const category fields of objects to their
// initializer; give references to members of object and record types a
// fixed address
extern int ex_fold_ci_fields, ex_fix_fields;

// a reference to the identifier, the referred object for a reference type
ex *ex_id(id *i);
ex *ex_ref(id *i);
// the name scanned (its record remembers the visible declaration), resolved
// in the context when one is given; kind 40 for a callee
ex *ex_id_context(id *scanned, cx *context, int kind);
// the current environment's object for the names c_node, c_submodel,
// c_resource and c_random_stream, else null
ex *ex_c_env(const char *name);
// members: op '.' or '->'
ex *ex_field(int op, ex *base, const char *name);
ex *ex_field_context(int op, ex *base, const char *name, cx *context);
// the object's statistic of the kind
ex *ex_spc_field(int op, ex *object, int kind);
ex *ex_call(ex *callee, ex *actuals, int fill);
// Matches the actuals to the formals of the callee's function type: the
// callee (rewritten for a with alias) and the argument slots come back
// through the pointers; 0.
int ex_call_actuals(const char *call, ex **callee, ex **actuals, int fill, int suspending);
// the function-local variable whose address the expression yields, or null
id *ex_autoref(ex *e, int addressed);
// an alias definition (':=', '&:=') or removal ('~')
ex *ex_name(int op, id *scanned, ex *e);
// references to run-time functions and variables, declared on first use;
// null when an existing declaration does not fit
ex *ex_builtin_fun(const char *name, ty *ret);
ex *ex_builtin_var(const char *name, ty *t);
// visitor of ex_apply: the node when it cannot be evaluated before the run
intptr_t ex_global_expr(ex *node, intptr_t running);

// Until printing values by type exists, custom print methods are checked
// through a seam; tests install a hook here.
struct ex_seam_state {
    id *(*custom_print)(ty *t, id *method);
};
extern ex_seam_state g_ex_seam;
