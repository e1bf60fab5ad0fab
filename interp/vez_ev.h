// Evaluation of expression trees: ev_fold computes a node's value into its
// value word, by the group of its type; the fetch helpers hand the value
// over in the form a caller needs.
#pragma once

struct ex;
struct ty;

// the node when its value is now in its value word, else null; a constant
// node is evaluated once and then cached
ex *ev_fold(ex *e);
ex *ev_si_fold(ex *e);   // signed integral
ex *ev_ui_fold(ex *e);   // unsigned integral
ex *ev_d_fold(ex *e);    // floating
ex *ev_p_fold(ex *e);    // pointers, strings, categories, ports
ex *ev_rec_fold(ex *e);  // objects and records: their address
ex *ev_v_fold(ex *e);    // void

// Evaluate a node and store its value; each returns the node, or null for
// a null or error node, a failed evaluation or a type outside its groups.
ex *ev_int(ex *e, long *value);           // integral
ex *ev_l(ex *e, long *value);             // scalar, integral, floating (truncated toward zero)
ex *ev_u(ex *e, unsigned long *value);    // scalar, integral, floating
ex *ev_p(ex *e, void **value);            // scalar, integral
ex *ev_r(ex *e, int *value);              // scalar, integral, floating: 1 for non-zero, else 0
ex *ev_d(ex *e, double *value);           // integral, floating

// the width in bits in which values of an integral type are computed (32
// for int, enum, short and char, 64 for long and phase), and a value
// wrapped to that width and the type's sign
int ev_width(const ty *t);
long ev_narrow(long value, const ty *t);

// Addresses of expressions, and the report of one that cannot be
// addressed: null on failure.
ex *ev_address(ex *e, void **place);
ex *ev_exception_ref(ex *e);
// An assignment's value stored into its target: the node, or null.  Until
// execution exists this is a seam; tests install a hook here.
ex *ev_store(ex *e);
struct ev_seam_state {
    ex *(*store)(ex *e);
};
extern ev_seam_state g_ev_seam;

// Runs a statement: the statement, 0 on failure, or the node that tells the
// caller how to go on (a step, or a command-form delay or continue, ends
// the parse).
ex *ev_statement(ex *s);
