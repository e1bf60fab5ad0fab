// Statement builders.
#pragma once

struct cx;
struct ex;

// Starts the statement part of a block: takes its pending initialisations
// off and marks the block started; returns them chained, or null.
ex *st_compound_start(cx *c);

// the resource operation of the statement being parsed (3 initialise, 7
// allocate, 8 release, 9 create, 10 destroy), else 0 or another code
extern int st_code;
