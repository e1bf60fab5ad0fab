// Attribute lists of the transaction statements: the checking and ordering
// of a list, the attribute node of the change statement, their text, and
// the builders of branch arcs, for_resource, for_trans and transaction
// attribute nodes.
//
// An attribute is a node whose operator is its code and whose operand 0 is
// its value; a list is a chain of ',' nodes.  Nodes that carry attributes
// set bit (1 << code) in their flags for each one they hold:
//   change (393), for_resource (398), for_trans (399), fork (400):
//     operand 2 the list (without the quantity), operand 3 the quantity;
//     for_resource and for_trans: aux the constraint attribute
//   case (295): operand 1 the next arc, operand 2 the other attributes,
//     operand 3 the probability
//   trans (361): operand 0 the char value, operand 2 the change node of its
//     port, phase and category, operand 3 the quantity, aux the starting
//     vertex
#pragma once

struct ex;

enum {
    TS_DEFAULT, TS_VPROB, TS_LPROB, TS_CPROB, TS_PROB, TS_CHAR, TS_QUANTITY, TS_ENTER, TS_UNSHARED,
    TS_QPRIORITY, TS_AUTO, TS_IF, TS_RESOURCE, TS_SUBMODEL, TS_SIBLING, TS_PARENT, TS_NODE, TS_TRANS,
    TS_PORT, TS_PHASE, TS_CATEGORY, TS_N_CODES
};
extern const char *const ap_ts[TS_N_CODES];

// the accepted attributes, highest code first (equal codes in their order)
ex *ts_tstate(ex *list);
ex *ts_change(ex *list);

// attribute texts on the print channel; each returns its node
ex *ts_cha_output(int channel, ex *change);
ex *ts_for_res_output(int channel, ex *node);
ex *ts_for_output(int channel, ex *node);
ex *ts_tra_output(int channel, ex *node);
ex *ts_cas_output(int channel, ex *list);

ex *ts_case(ex *list);
// the arcs of a branch with one more; returns the first arc
ex *ts_cas_merge(ex *arc, ex *arcs);
ex *ts_cas_setup(int channel, ex *arcs, ex *stream);
ex *ts_for_res(ex *list);
ex *ts_for_trans(ex *list);
ex *ts_trans(ex *list);
