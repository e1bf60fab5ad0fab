// Breakpoints and steps: the breakpoint records, their pool and lists, the
// commands that add and remove them, their lifecycle with the transactions
// they name, the search the trace decision makes at every traced event, the
// break that trace_msg takes, and the one pending step request.
#pragma once

#include <cstdint>

#include "diz_print.h"
#include "records.h"
#include "trace.h"

struct ex;
struct uv;

// kind word of a breakpoint
enum : uint32_t {
    BK_BREAK = 0x1,       // every breakpoint
    BK_TAKEN = 0x40,      // a time breakpoint that has been taken
    BK_SCOPE = 0x100,
    BK_TRANS = 0x200,
    BK_NAME = 0x400,
    BK_TIME = 0x800,
    BK_GLOBAL = 0x1000,
    BK_UNBORN = 0x4000,   // waiting for its transaction number to be created
    BK_AT_RESET = 0x8000, // held until the next reset
};
// confirmation reason of a breakpoint being taken (the others are tracing's)
enum { BR_TAKING = 64 };

struct break_spec {
    uint32_t number;      // counted up from 1, never reused
    uint32_t kind;        // BK_ bits; 0 once removed
    uint32_t tr_id;       // transaction number; a time breakpoint: 1 when held for a past time
    char *name;           // transaction name (name kind), owned
    t_trans *tr;          // the bound transaction
    hd *first;            // first object of a scope range
    uint32_t dimensions;
    uint32_t count;       // objects in the range (at least 1)
    uint32_t stride;      // bytes between objects of the range
    uint32_t categories;  // category word
    ex *condition;        // null: always
    ex *action;           // null: stop
    qd_link l_list;       // the used or the free list
    qd_link l_kind;       // the list of its kind
    qs_link l_taken;      // the taken list
    double time;          // break time of a time breakpoint
};

extern qd_head qh_break_used;      // every breakpoint, newest first
extern qd_head qh_break_free;
extern qd_head qh_break_misc;      // global and time breakpoints
extern qd_head qh_break_scope;
extern qd_head qh_break_trans;     // bound to a live transaction
extern qd_head qh_break_unborn;    // transaction numbers not yet created, ascending
extern qd_head qh_break_at_reset;  // held until the next reset
extern qd_head qh_break_named;
extern qd_head qh_break_taken;     // matched at the current event
extern uint32_t last_break_id;
extern uint32_t g_br_new_trans_id;  // the number heading qh_break_unborn, or 0
extern break_spec *p_last_break;    // taken last

// Commands: mode 0 removes the breakpoint the description matches, any
// other mode adds one.  The categories are normalised as a trace command's.
// Each returns the new breakpoint's number, or 0.
int br_scope(int mode, hd *first, uint32_t dimensions, uint32_t count, uint32_t stride,
             uint32_t categories, ex *condition, ex *action);  // no object: global
int br_trans(int mode, t_trans *tr, uint32_t categories, ex *condition, ex *action);
int br_trans_id(int mode, long number, uint32_t categories, ex *condition, ex *action);
int br_trans_name(int mode, const char *name, uint32_t categories, ex *condition, ex *action);
int br_time(int mode, double time, uint32_t categories, ex *condition, ex *action);
int br_misc(int mode, uint32_t kind, double time, uint32_t categories, ex *condition, ex *action);
// -1 every breakpoint, 0 the one taken last, otherwise by number
int br_unbreak(long number);
void br_unbreak_any(break_spec *s, int reason);
// what confirmations and listings show of a breakpoint
tb_spec_desc br_describe(const break_spec *s);

// ---- steps ----------------------------------------------------------------------------
enum : uint32_t {
    SR_SUBMODEL = 0x1,
    SR_INTERVAL = 0x2,
    SR_TRANS = 0x4,      // one transaction
    SR_UNBOUND = 0x8,    // ... not bound to one yet: the current one
    SR_SUBMODEL_FIXED = 0x10,
    SR_CONDITION = 0x20,
    SR_NODE = 0x40,
    SR_NODE_FIXED = 0x80,
    SR_COMPLETED = 0x100,
    SR_OBJECT = 0x200,
    SR_OBJECT_FIXED = 0x400,
    SR_NAME = 0x800,
    SR_CATEGORY = 0x1000,
    SR_CATEGORY_FIXED = 0x2000,
    SR_UNSHARED = 0x4000,  // transactions holding an instance of the variable
};

// A range not fixed follows the interpreter's current submodel, node or
// resource, or the current transaction's category.
struct step_request {
    uint32_t flags;
    uint32_t categories;  // in force; 0: no step pending
    uint32_t requested;
    t_trans *tr;
    uint32_t tr_id;
    char *name;
    mi *mi_first, *mi_last;
    ni *ni_first, *ni_last;
    hd *obj_first, *obj_last;
    ci *cat_first, *cat_last;
    uv *unshared;  // prototype
    ex *condition;
    double interval;
    double next_time;
    int32_t count;
    int32_t remaining;
};
extern step_request br_step_pending;
void br_step_setup(const step_request *request);
void br_step_again(long n);  // the previous request for n more rounds
void br_step_cancel();       // no step pending, no next due time

// The interrupt took this event's stop: the breakpoints it matched and a
// completed step are consumed without their actions.
void br_break_discard();
