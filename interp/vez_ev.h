// Evaluation of expressions: the typed fetch helpers.
#pragma once

struct ex;

// Evaluate a node and store its value: ev_int for integral nodes, ev_l for
// scalar, integral and arithmetic ones (a double truncated toward zero).
// Each returns the node, or null when it cannot be evaluated.
ex *ev_int(ex *e, long *value);
ex *ev_l(ex *e, long *value);
