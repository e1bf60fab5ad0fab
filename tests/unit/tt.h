// Test helpers: the unit-test main builds the root transaction and the
// calendar before any test runs, so every test runs inside a transaction
// system as the root.
#pragma once

#include <cstring>

#include "microtask.h"
#include "records.h"

// An unshared variable as generated code lays it out: its prototype
// followed by the root's value.
struct tt_var {
    uv p;
    long value;
    void init(const char *name) {
        memset(this, 0, sizeof *this);
        p.h.kind = K_UV;
        p.h.name = name;
        p.n = 1;
        p.ihdr.proto = &p;
        p.ihdr.size = int32_t(sizeof(ui) + sizeof(long));
    }
    intptr_t root() { return reinterpret_cast<intptr_t>(&value); }
};
static_assert(offsetof(tt_var, value) == offsetof(uv, ihdr) + sizeof(ui));

// A small static module with one submodel, used by tests that need one.
extern md tt_module;
extern mi tt_submodel;
extern fh tt_fh_body;

// Creates a transaction (operation op, default populate) that runs fn(arg)
// and is destroyed when fn returns; the creator continues at once.  The new
// transaction's stack image stops at tt_spawn's own frame; extra bytes and
// the unshared-copy flag are passed to tr_split.
t_trans *tt_spawn(void (*fn)(void *), void *arg, int op = CR_POPULATE, long extra = 0,
                  int copy_unshared = 0);

// The root lets the model run until the calendar is empty.
void tt_run_calendar();
// The root lets the model run until time t (the clock is then t).
void tt_run_until(double t);
// Destroys every live transaction and empties the calendar; the clock and
// ids start again from 0.
void tt_clear_all();
