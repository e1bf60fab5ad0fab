// Segmented stacks: growable stacks of chunks released as a whole.
#pragma once

struct ss_stack;

ss_stack *ss_create(long elem_size, long chunk_size);
void *ss_push(ss_stack *s, long n);
void *ss_pop(ss_stack *s, long n);
void *ss_offset(ss_stack *s, long n);  // the address n bytes below the top
