// TEMPORARY STUB until the segmented stacks are built: one fixed chunk.
#include <cstdlib>

#include "stack.h"

struct ss_stack {
    char *base, *top, *end;
};
ss_stack *ss_create(long, long) {
    ss_stack *s = (ss_stack *)malloc(sizeof(ss_stack));
    s->base = s->top = (char *)calloc(1, 1 << 20);
    s->end = s->base + (1 << 20);
    return s;
}
void *ss_push(ss_stack *s, long n) {
    if (s->top + n > s->end) return nullptr;
    char *p = s->top;
    s->top += n;
    return p;
}
void *ss_pop(ss_stack *s, long n) { return s->top -= n; }
void *ss_offset(ss_stack *s, long n) { return s->top - n; }
