// The machine layout the command language shares with the compiled model:
// the size and alignment of every kind, the lazy sizing of types, the field
// layout of records and object types, parameter offsets and the address
// check for a type.  Sizes and alignments of types are counted in bits.
#pragma once

#include <cstdint>

struct ty;

struct a_layout_row {
    int32_t kind;
    int32_t align;  // bytes
    int32_t size;   // bytes; for an object kind its built-in record
};
enum { N_LAYOUT = 54 };
extern const a_layout_row a_layout[N_LAYOUT];  // [kind - K_MODULE]

// flags of ty_size: quiet (no diagnostics), and one that nested calls carry
enum : uint32_t { TS_QUIET = 0x4000, TS_NESTED = 0x8000 };

int ty_size_align(int kind, long *size, long *align);
long ty_size(uint32_t flags, ty *t);
int ty_p_legal(ty *t, const void *address);
int tg_layout(ty *t);
int fn_layout_params(ty *f);
