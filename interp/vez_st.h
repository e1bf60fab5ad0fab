// Statement builders: statement nodes from the parts the grammar's actions
// hand over, with the checks of what a statement may contain and where it
// may stand; the open-statement list of each declaration context, through
// which break, continue and delay find what encloses them; blocks and the
// scopes of "with"; and the statement unparser.
//
// A statement node is an expression record whose operator is the
// statement's kind: operand 0 the body, 1 the next statement (in a list, or
// in the open-statement list while it is parsed), 2 the operand, 3 the
// condition; aux and the value word per statement.
#pragma once

#include <cstdint>

struct cx;
struct ex;
struct id;
struct ty;

// statement flags
enum : uint32_t {
    ST_COMMAND = 0x10,        // acts on the shell or the command file; a loop with
                              // "nocharacter"; a break or trace record being parsed
    ST_NUMBERED = 0x200,      // the operand is a number
    ST_PARAMETER_FILE = 0x800,  // source of a parameter file
    ST_LEAVES = 0x4000,       // control does not reach the next statement
    ST_UNTRACE = 0x40000,     // untrace statement
    ST_SCOPE = 0x80000,       // break or trace on an expression, not a transaction
    ST_UNTRACE_TRACE = 0x100000,  // untrace of trace specifications
};

// the resource operation of the statement being parsed (3 initialise, 7
// allocate, 8 release, 9 create, 10 destroy), else 0 or another code
extern int st_code;
extern int32_t st_block_num;  // blocks made
extern int32_t n_wp;          // nodes numbered while an allocate condition is rewritten

// ---- blocks and declarations ----
ex *st_compound_begin(cx *c);
// Starts the statement part of a block: takes its pending initialisations
// off and marks the block started; returns them chained, or null.
ex *st_compound_start(cx *c);
ex *st_compound_end(ex *block, ex *list);
ex *st_dcl_begin(uint32_t storage, int kind, id *name);
void st_dcl_end(ex *node);

// ---- simple statements ----
ex *st_expr(ex *e);
ex *st_change(ex *attributes);
ex *st_release(ex *e);
ex *st_create(ex *e);
ex *st_destroy(ex *e);
ex *st_allocate(ex *condition);
ex *st_allocate_sem(ex *node);
ex *st_update(ex *e);
ex *st_sink(ex *attributes, ex *trans);
ex *st_delay(ex *time);
ex *st_source_file(int kind, ex *name);
ex *st_set_env(int kind, ex *e);
ex *st_set(int op, ex *target, ex *value);

// ---- loops and conditions ----
ex *st_if(ex *condition);
ex *st_if_end(ex *node, ex *statement);
void st_else(ex *node);
ex *st_else_end(ex *node, ex *statement);
ex *st_while(ex *condition, int option);
ex *st_while_end(ex *node, ex *body);
ex *st_do(int option);
ex *st_do_end(ex *node, ex *condition, ex *body);
ex *st_for(ex *init, ex *condition, ex *step, int option);
ex *st_for_end(ex *node, ex *body);
ex *st_break();
ex *st_continue(ex *argument);

// ---- with ----
ex *st_with_expr(ex *e);
ex *st_with(ex *list, cx *target);
ex *st_with_begin(ex *list);
ex *st_with_end(ex *node, ex *list);
void st_with_remove(ex *element, cx *c);

// ---- statistics ----
ex *st_collect_begin(int flags, ex *options);
ex *st_collect(ex *collect, ex *object, int kind, cx *context, id *name, const char *description,
               ex *bounds);
ex *st_collect_end(ex *collect, ex *list);
ex *st_collect_sample(int op, ex *statistic, ex *value);

// ---- printing ----
ex *st_print_begin(uint32_t flags);
ex *st_print_expr(ex *e);
ex *st_print_trans(ex *target);
ex *st_print_item(int kind, ex *target);
ex *st_print_type(ty *t, ex *e, id *declaration);
ex *st_print_end(ex *print, ex *items, uint32_t extra);

// ---- breakpoints, traces, steps ----
ex *st_break_begin();
ex *st_trace_begin(int keyword);
ex *st_break_expr(ex *record, int32_t mask, ex *target, ex *condition, ex *action);
ex *st_break_trans(ex *record, int32_t mask, ex *target, ex *condition, ex *action);
ex *st_break_trace(ex *count);
ex *st_unbreak(ex *number);
ex *st_trace(ex *record);
ex *st_trace_expr(ex *record, int32_t mask, ex *target, ex *condition, ex *action);
ex *st_trace_trans(ex *record, int32_t mask, ex *target, ex *condition, ex *action);
ex *st_step(int32_t mask, ex *constraints);
ex *st_step_again(ex *count);

// the constraint kind of a bare expression in a step constraint list (358,
// 396, 325, 347, 416, 364, 361 or 320), or 0
int st_constraint_kind(ex *e);
// takes a statement off the open-statement list of c (when it is there)
void st_unlink(cx *c, ex *statement);

// ---- the unparser ----
// Writes a statement as text on the print channel (4); returns it.
ex *st_output(int channel, ex *s);
void st_output_print_flags(int channel, uint32_t flags);
void st_output_trace_flags(int channel, int32_t mask);
