// Initializers: the constant records of category, phase and port constants
// declared at the prompt, and the matching of braced initializer lists
// against arrays, statistics, records and object types.
#pragma once

struct id;
struct ty;
struct ex;

int in_ci_initializer(id *i, ty *t);
// The initializer matched against the type, its elements converted in
// place (a missing array dimension completed); null after an error.
ex *in_initializer(id *i, ty *t, ex *init);
// The matching by type: each consumes elements of the list at *at and
// returns the link after the last one consumed, or null after an error.
ex **in_id_initializer(id *i, ty *t, ex **at);
ex **in_ary_initializer(id *i, ty *t, ex **at);
ex **in_sd_initializer(id *i, ty *t, ex **at);
ex **in_tg_initializer(id *i, ty *t, ex **at);
