// Evaluation of expressions: the typed fetch helpers and folding.
#pragma once

struct ex;

// Evaluate a node and store its value: ev_int for integral nodes, ev_l for
// scalar, integral and arithmetic ones (a double truncated toward zero),
// ev_d for arithmetic ones as a double.  Each returns the node, or null
// when it cannot be evaluated.
ex *ev_int(ex *e, long *value);
ex *ev_l(ex *e, long *value);
ex *ev_d(ex *e, double *value);
// Evaluates a tree once, at once (an initialization outside any block);
// the node, or null when it could not be evaluated.
ex *ev_fold(ex *e);
