// The symbol table: the addresses of the static storage and functions of
// the linked modules, sorted, each named by its identifier or by a plain
// text; and the readable forms of addresses made from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

struct id;

struct sy {
    char *address;
    uintptr_t word;  // the identifier, or a plain text marked with SY_TEXT
    long extent;     // bytes a function's code spans; -1: as its type's size
};
inline constexpr uintptr_t SY_TEXT = uintptr_t(1) << (8 * sizeof(uintptr_t) - 1);

extern sy *g_p_sy;
extern int32_t g_n_sy, g_max_sy;

// builds the table from every linked module (from the modules chained
// from first through their next words)
void sy_load();
void sy_load_modules(md *first);
// adds an entry for the identifier (or the text) at the address; 0, or -1
// when no memory is left
int sy_add(id *i, const char *text, void *address);
// The entry at or below the address, or null; its start, its name and its
// identifier (null when the address lies beyond the identifier's extent).
sy *sy_lookup(const void *address, id **ident, const char **name, char **start);
void *sy_lookup_address(const char *name);
int sy_compare(const void *a, const void *b);
// Append the symbolic form of an address to the text in buf (capacity cap):
// the offset left over (0 when the address is exactly a symbol's start).
long sy_symbolize_safely(const void *address, char *buf, size_t cap);
long sy_symbolize(const void *address, t_trans *tr, char *buf, size_t cap);
// appends the member and index path of the offset inside a value described
// by d
void tt_symbolize(const tt *d, long offset, char *buf, size_t cap);
// the identifier of the innermost member (or variable) that starts at or
// contains the address, or null
id *id_lookup_addr(const void *address);
// appends the identifier's name qualified by the scopes between its
// declaring and its home context
char *id_qualify_field_name(id *i, char *buf, size_t cap);
