// What the grammar's actions call: the builders of statements, expressions,
// declarations, types and tags, and the actions of the grammar itself.
#pragma once

#include <cstdint>

#include "exception.h"
#include "kinds.h"
#include "stack.h"
#include "vez_cx.h"
#include "vez_ex.h"
#include "vez_fn.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_st.h"
#include "vez_tg.h"
#include "vez_ts.h"
#include "vez_ty.h"

// the parser's stacks: 150 entries first, then as many as memory allows
#define YYINITDEPTH 150
#define YYMAXDEPTH (1L << 40)

int yylex();
void yyerror(const char *);
extern int yychar;

// parser state shared by the actions
extern int gr_positional;      // the next positional attribute code (20, 19, 18; 0 none)
extern int gr_collect_flags;   // flags of the collect statement being parsed
extern ex *gr_collect;         // its collect record
extern ex *gr_reserve_default; // the default quantity of a reserve declaration

// ---- statements ----
// Runs a parsed top-level statement; true when the parse must end.
bool gr_run_statement(ex *s);
void gr_statement_begin();
ex *gr_append(ex *list, int32_t errors, ex *s);
ex *gr_empty_statement();
void gr_statement_start();
ex *gr_declaration_statement();
ex *gr_error_node();
void gr_syntax_error(const char *text);
void gr_forget_last();
ex *gr_join(ex *a, ex *b);
ex *gr_for_declaration(id *d, const char *description, int has_init, ex *init);
ss_stack *gr_store(ss_stack *s);
ex *gr_unbreak(ex *b);
int32_t gr_constant_mask(ex *e);
ex *gr_print_typedef(id *scanned);
ex *gr_node(int op, ex *e);
ex *gr_step_constraint(ex *e);
ex *gr_untrace(ex *outer, ex *inner);
ex *gr_positional_attribute(ex *e);
ex *gr_attribute(int code, ex *e);
ty *gr_statistic_suffix(ty *suffixes, ty *suffix);

// ---- declarations ----
void gr_reserve(id *scanned, ex *quantity);
ss_stack *gr_topology_store();
void gr_declare(id *d, const char *description);
void gr_initializer_begin(id *d, const char *description);
void gr_initialize(ex *init);
id *gr_bit_field(id *d, ex *width);
ty *gr_bit_field_type(ty *declarator, ex *width);
id *gr_apply(id *d, ty *t);
id *gr_declarator_name(id *scanned, cx *qualifier);
ty *gr_array_suffix(ex *dimension);
ty *gr_parameters_begin();
ty *gr_function_suffix(ty *f, int qualifiers, cx *qualifier);
void gr_ellipsis(ty *f);
ss_stack *gr_default_begin(id *p);
void gr_parameter_default(ex *value);
id *gr_parameter(id *d, ty *abstract);
ex *gr_braced(ex *list);
ex *gr_named_item(ex *list, id *name, ex *item);
ex *gr_repeat(ex *list, ex *multiplier, ex *braced);
ty *gr_specifiers(ty *t);
ty *gr_incr_type(ty *acc, ty *given);
ty *gr_typedef_type(id *scanned);
ty *gr_incr_storage(uint32_t storage_class, ty *acc);
uint32_t gr_linkage(int storage_class, ex *text);
const char *gr_description(ex *strings);
cx *gr_module_scope();
cx *gr_typeof_scope(ex *e);
cx *gr_named_scope(id *name, cx *inner);
id *gr_enumerator(id *previous, id *e);
id *gr_enumerator_declare(id *e);
id *gr_enumerator_value(id *e, ex *value);

// ---- expressions ----
ex *gr_string_chain(ex *first, ex *rest);
ex *gr_arguments(ex *list);
ex *gr_member(int op, ex *base, id *name, cx *qualifier);
ex *gr_named_argument(const char *name, ex *value);
const char *gr_argument_name(id *scanned);
