// Statement builders.
#pragma once

struct cx;
struct ex;

// Starts the statement part of a block: takes its pending initialisations
// off and marks the block started; returns them chained, or null.
ex *st_compound_start(cx *c);
