// Segmented stacks: growable stacks made of chunks, on which the interpreter
// keeps its stores and releases them as a whole by popping back to a mark.
#pragma once

#include <cstddef>

struct ss_chunk {
    ss_chunk *next;
    char *base;
    char *end;
    char *top;  // the used part is [base, top)
};

struct ss_stack {
    ss_chunk *first;
    ss_chunk *current;  // where pushing happens; later chunks are kept for reuse
    long chunk_size;
    long elem_size;
};

// reporter of ss_dump: (0, element size, arg), (1, used bytes, base) per
// chunk, (-1, sum of the earlier results, arg)
typedef long (*ss_dump_fn)(int what, long n, void *p);

ss_stack *ss_create(long elem_size, long chunk_size);
void *ss_push(ss_stack *s, long n);
void *ss_pop(ss_stack *s, long n);
void *ss_set(ss_stack *s, void *mark);
int ss_resides(ss_stack *s, const void *addr);
long ss_index(ss_stack *s, const void *addr);
void *ss_pnt(ss_stack *s, long i);
void *ss_offset(ss_stack *s, long n);
long ss_dump(ss_stack *s, ss_dump_fn fn, void *arg);
void ss_destroy(ss_stack *s);
ss_chunk *sc_allocate(ss_stack *s, long n);
