// Tracing: trace specifications and their commands, the trace decision and
// the trace message, the event hooks the kernel calls while g_trace_on is
// non-zero, and the trace and breakpoint lifecycle operations.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "records.h"
#include "wp_mgmt.h"  // wp_init at every reset; wp_table_size, a language variable

struct ex;
struct tb_spec_desc;

// g_trace_on: 0 off, else flags.  The fast paths of the kernel test it as a
// plain word.  The signal handler's interrupt request lives in a word of
// its own (g_trace_interrupt) and is mirrored in TRACE_INTERRUPT, so that a
// read-modify-write of g_trace_on in main code never loses it.
enum : unsigned { TRACE_ON = 0x1, TRACE_INTERRUPT = 0x2, TRACE_PAUSED = 0x4 };
extern unsigned g_trace_on;
extern volatile sig_atomic_t g_trace_interrupt;
extern unsigned long g_trace_count;  // sequence number of traced events
extern int g_ignore_sim_trace;       // the model's own trace commands are ignored
inline bool tr_interrupt_pending() { return g_trace_interrupt || (g_trace_on & TRACE_INTERRUPT); }
void tr_interrupt_request();  // the first SIGINT (from the signal handler)
void tr_interrupt_clear();
void tr_trace_set(unsigned flags);  // assigns g_trace_on, keeping a pending interrupt

// ---- event categories and specification kinds -------------------------------------
enum : uint32_t {
    TC_SUBMODEL_ENTER = 0x1,
    TC_SUBMODEL_RETURN = 0x2,
    TC_NODE_ENTER = 0x4,
    TC_NODE_RETURN = 0x8,
    TC_SET = 0x10,
    TC_INTERRUPT = 0x20,
    TC_DISCIPLINE = 0x40,
    TC_RESOURCE = 0x80,
    TC_PORT = 0x100,
    TC_CREATE = 0x200,
    TC_SWITCH = 0x400,
    TC_DELAY = 0x800,
    TC_FORK = 0x1000,
    TC_SOURCE = 0x2000,
    TC_DEFAULT_EVENT = 0x4000,
    TC_ALL = 0x7fff,
    TC_DEFAULT = 0x5fff,          // everything but source
    TC_SUPPRESSED = 0x3fff8000,   // the suppressed categories, category << 15
    TC_TABLE = 0x40000000,        // made by a front end's table
    TC_INSPECTOR = 0x80000000,    // made by a front end's inspector
    TC_ORIGIN = 0xc0000000,
};
enum : uint32_t {
    TS_TRACE = 0x1,
    TS_SUPPRESS = 0x2,
    TS_SCOPE = 0x100,
    TS_TRANS = 0x200,
    TS_NAME = 0x400,
    TS_UNBORN = 0x4000,    // waiting for its transaction to be created
    TS_AT_RESET = 0x8000,  // its transaction was destroyed: effective after a reset
};
// confirmation reasons
enum { TR_ADDED = 1, TR_ADDED_SUPPRESS = 2, TR_REMOVED = 4, TR_REMOVED_ALL = 8,
       TR_REMOVED_EMPTY = 16, TR_MODIFIED = 32 };

// ---- trace specifications ------------------------------------------------------------
struct trace_spec {
    uint32_t number;      // command number, shared by every specification of a command
    uint32_t kind;        // TS_ bits
    uint32_t tr_id;       // transaction number (transaction kinds)
    char *name;           // transaction name (name kind; owned by the named specification)
    t_trans *tr;          // the transaction it is bound to
    hd *scope;            // first object of the range; null for the global chain
    uint32_t dimensions;
    uint32_t count;       // objects in the range
    uint32_t stride;      // bytes from one object of the range to the next
    uint32_t categories;  // traced categories, suppressed ones << 15, origin bits
    ex *condition;        // null: always
    ex *action;           // null: none
    qd_link l_list;       // used or free list
    qd_link l_head;       // a chain-head list, while it heads a chain
    qs_link l_taken;      // the taken list
    uint32_t requested;   // the categories as the command gave them (normalised)
    hd *object;           // the object whose chain holds it
    trace_spec *next;     // next in its chain
};

// chains: each object header's trace_chain, and the global chain
extern trace_spec *g_p_trace_spec;
extern qd_head qh_trace_used, qh_trace_free;
extern qd_head qh_trace_objects, qh_trace_named, qh_trace_unborn, qh_trace_at_reset;
extern qd_head qh_trace_taken;
extern uint32_t last_trace_id;
extern int trace_do_count;  // specifications in use with an action
// the decision of the current event by user and by inspector specifications:
// 1 trace, -1 suppress, 0 undecided
extern int g_trace_user_send, g_trace_prio_send;
extern trace_spec *g_p_trace_taken;  // the specification whose action runs now
extern int g_break_or_trace_do;      // a break or trace action runs
extern uint32_t g_flow_control;      // a flow-synchronisation prompt every that many messages
extern uint32_t flow_control;        // its down-counter
extern int g_break;                  // a breakpoint or step matched this event

// Commands.  The mode is 1 trace, -1 trace_suppress, 0 untrace, -2 untrace
// of categories; for an untrace the kind selects trace (1) or suppression
// (anything else) specifications.  Each returns the command's number, or 0.
int trace(int mode);  // the trace switch; returns the previous g_trace_on
int tr_scope(int mode, hd *first, uint32_t dimensions, uint32_t count, uint32_t stride,
             uint32_t categories, ex *condition, ex *action, int kind);
int tr_trans(int mode, t_trans *tr, uint32_t categories, ex *condition, ex *action, int kind);
int tr_trans_id(int mode, long id, uint32_t categories, ex *condition, ex *action, int kind);
int tr_trans_name(int mode, const char *name, uint32_t categories, ex *condition, ex *action,
                  int kind);
// by number: -1 every user specification, 0 the one whose action runs now
int tr_untrace(long number, uint32_t categories);
int trace_honor();
uint32_t tr_flag_conventions(uint32_t categories);
uint32_t tr_flags_update(int mode, uint32_t word, uint32_t categories);
// built-ins of the language and generated code
int trace_switch(int on);
int trace_scope(int mode, hd *object, int categories, void *user_function);
int trace_trans(int mode, t_trans *tr, int categories, void *user_function);
int trace_trans_id(int mode, long number, int categories);
int trace_hd(hd *object, int on);

// Confirms a trace (is_trace 1) or break command to the user or front end
// while the model runs interactively.
void tr_confirm_trace_or_break(int is_trace, int reason, const tb_spec_desc *spec);

// The decision and the message: whether the event is to be traced, stepped
// on or broken at, and what follows when it is.
int tr_trace_check(uint32_t categories, int kind, hd *object, t_trans *tr, hd *other);
void trace_msg(int kind, t_trans *tr, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4);

// ---- what the decision asks of breakpoints and steps ---------------------------------
extern int g_n_break;  // live breakpoints
int br_break_check(uint32_t categories, t_trans *tr, hd *other);
// at every traced event but statistic ones: 0 at once when no step is pending
int br_step_check(uint32_t categories, int kind, t_trans *tr, hd *other);
int br_break();

// Until the shell's clauses and the object printer exist, tracing and
// breakpoints reach them through these hooks; empty, a condition holds, an
// action goes on (1) and a text confirmation prints nothing.  Tests fill
// them.
struct trace_seam_state {
    int (*br_if)(ex *condition, int kind, uint32_t number);
    int (*br_do)(ex *action, int is_break, uint32_t number);
    void (*pr_trace_or_break)(int is_trace, int change, const tb_spec_desc *spec);
};
extern trace_seam_state g_trace_seam;

void trace_arc(int arc, ni *left, ni *entered, const char *label);
void trace_post(t_trans *t);
void trace_switch_in();
void trace_switch_out();
void trace_interruptee(t_trans *t, t_trans *interrupter);
void trace_interruptor(t_trans *t, t_trans *victim);
void trace_join_bypass(t_trans *t);
void trace_join_child(t_trans *t, t_trans *parent, int count);
void trace_join_done(t_trans *t);
void trace_join_parent(t_trans *t);
void trace_join_pending(t_trans *t);
void trace_mi_entry(mi *left);
void trace_mi_exit(mi *returned_to);
void trace_ni_entry(ni *node);
void trace_ni_exit();
void trace_in_q(t_trans *t);
void trace_q_remove(t_trans *t);
void trace_in_service(t_trans *t);
void trace_q_preempt(t_trans *t);
void trace_q_unsynch(t_trans *t);
// Resource events, kind 21..35: for a data resource the quantity of
// trace_ri and trace_ri_migrate is the unit's datum (its instance header),
// or 0; a migration's other resource is the one on the other side.  Plain
// symbol names, never cloned or inlined across units, so that a test
// program can wrap them at link time and see every event the resource
// units announce.
extern "C" {
__attribute__((noipa)) void trace_ri(t_trans *t, ri *r, long quantity, long address, int kind);
__attribute__((noipa)) void trace_ri_rq(t_trans *t, rq *r, int kind);
__attribute__((noipa)) void trace_ri_migrate(t_trans *t, ri *r, ri *other, long quantity,
                                             long address, int kind);
}
void trace_set_power(ni *node, double *power);
void trace_set_priority_by(t_trans *t, double *priority);
void trace_set_priority_of(t_trans *t, double *priority);
void trace_sink(t_trans *t);
void trace_sink_pending(t_trans *t);
void trace_tr_create(t_trans *t);
void trace_tr_forked(t_trans *t);
void trace_tr_forking(t_trans *t, int n);
void trace_tr_populate(t_trans *t);
void trace_tr_split(t_trans *t);
void trace_tr_splitting(t_trans *t, int n);
void trace_text(const char *text, hd *object, t_trans *t, int position);
void trace_st_continuous(t_trans *t, si *item, si *stat, double *prev);
void trace_st_discrete(t_trans *t, si *item, si *stat, double *prev);

// lifecycle of trace specifications and breakpoints
void tr_trace_trans_reborn(t_trans *t);
void br_find_id(t_trans *t);
void tr_trace_trans_destroyed(t_trans *t);
void br_break_trans_destroyed(t_trans *t);
void tr_trace_renamed(t_trans *t);
void br_trans_renamed(t_trans *t);
void tr_at_reset_init();
void br_at_reset_init();

extern FILE *rd_stream;  // the value reader's stream
