// Segmented stacks.  An object never straddles two chunks; chunks after the
// current one stay allocated and their contents count as popped.
#include "stack.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "exception.h"

// element size used for index arithmetic (a size of 0 counts bytes)
static long unit(const ss_stack *s) { return s->elem_size > 0 ? s->elem_size : 1; }

ss_stack *ss_create(long elem_size, long chunk_size) {
    if (elem_size < 0) {
        cf_exception(CF_FATAL, "ss_create: invalid parameters");
        return nullptr;
    }
    // A non-positive size asks for the default: 16384 bytes rounded up to whole elements. With
    // 24-byte elements this gives 683 * 24 = 16392, so the multiple-of-element check below holds.
    if (chunk_size < 1) {
        long e = elem_size > 0 ? elem_size : 1;
        chunk_size = (16384 + e - 1) / e * e;
    }
    if (chunk_size < elem_size || (elem_size > 0 && chunk_size % elem_size != 0)) {
        cf_exception(CF_FATAL, "ss_create: invalid parameters");
        return nullptr;
    }
    ss_stack *s = (ss_stack *)calloc(1, sizeof(ss_stack));
    ss_chunk *c = (ss_chunk *)calloc(1, sizeof(ss_chunk));
    char *b = (char *)calloc(1, (size_t)chunk_size);
    if (!s || !c || !b) {
        free(s);
        free(c);
        free(b);
        cf_exception(CF_FATAL, "ss_create: out of memory");
        return nullptr;
    }
    c->base = c->top = b;
    c->end = b + chunk_size;
    s->first = s->current = c;
    s->chunk_size = chunk_size;
    s->elem_size = elem_size;
    return s;
}

ss_chunk *sc_allocate(ss_stack *s, long n) {
    // Rounds the request up to whole multiples of chunk_size, so one large object gets a chunk of
    // its own: with a chunk_size of 100, n = 250 gives k = 3 and 300 bytes.
    long k = n <= 0 ? 1 : (n + s->chunk_size - 1) / s->chunk_size;
    // If the byte count would overflow a long, k = 0 skips the buffer allocation and the request
    // ends as out of memory.
    if (k > LONG_MAX / s->chunk_size) k = 0;
    ss_chunk *c = (ss_chunk *)calloc(1, sizeof(ss_chunk));
    char *b = k ? (char *)calloc((size_t)k, (size_t)s->chunk_size) : nullptr;
    if (!c || !b) {
        free(c);
        free(b);
        cf_exception(CF_FATAL, "sc_allocate: out of memory");
        return nullptr;
    }
    c->base = c->top = b;
    c->end = b + k * s->chunk_size;
    // Linked in directly after the current chunk. A following chunk that was too small for this
    // request stays in the chain behind it for later pushes.
    c->next = s->current->next;
    s->current->next = c;
    s->current = c;
    return c;
}

// Returns the start of n contiguous bytes. What does not fit leaves the tail of the current chunk
// unused, and top marks where its contents end. Bytes reused after a pop keep their old contents;
// only newly allocated chunks start zeroed.
void *ss_push(ss_stack *s, long n) {
    ss_chunk *c = s->current;
    if (n < 0) n = 0;
    if (n <= c->end - c->top) {
        char *old = c->top;
        c->top += n;
        return old;
    }
    ss_chunk *nx = c->next;
    if (nx && n <= nx->end - nx->base) {
        s->current = nx;
    } else {
        nx = sc_allocate(s, n);
        if (!nx) return nullptr;
    }
    // Set from base, not advanced, because a reused chunk may still carry the top it had before
    // ss_set moved back past it.
    nx->top = nx->base + n;
    return nx->base;
}

// the chunk before c in the chain, or null for the first
static ss_chunk *prev_chunk(ss_stack *s, ss_chunk *c) {
    ss_chunk *p = s->first;
    if (p == c) return nullptr;
    while (p && p->next != c) p = p->next;
    return p;
}

// the top after popping n bytes, and the chunk that is then current; false
// when the result would lie below the current chunk's base
static bool pop_target(ss_stack *s, long n, char **top, ss_chunk **chunk) {
    ss_chunk *c = s->current;
    if (n < 0 || n > c->top - c->base) return false;
    char *t = c->top - n;
    // Strictly greater: a pop that empties a chunk falls through to the previous one, so the new
    // top is where that chunk's contents end. Only the first chunk can become current and empty
    // this way.
    if (t > c->base) {
        *top = t;
        *chunk = c;
        return true;
    }
    ss_chunk *p = prev_chunk(s, c);
    *chunk = p ? p : c;
    *top = p ? p->top : c->base;
    return true;
}

void *ss_pop(ss_stack *s, long n) {
    char *t;
    ss_chunk *c;
    if (!pop_target(s, n, &t, &c)) {
        cf_exception(CF_FATAL, "ss_pop: pointer is not on stack");
        return nullptr;
    }
    if (c != s->current) {
        s->current->top = s->current->base;
        s->current = c;
    }
    c->top = t;
    return t;
}

// Cuts the stack back to a mark taken earlier. A mark equal to top is accepted, which leaves that
// chunk unchanged. Later chunks keep their old tops, which is why every walk stops at the current
// chunk.
void *ss_set(ss_stack *s, void *mark) {
    char *m = (char *)mark;
    for (ss_chunk *c = s->first; c; c = c->next) {
        if (m >= c->base && m <= c->top) {
            s->current = c;
            c->top = m;
            return mark;
        }
        if (c == s->current) break;
    }
    cf_exception(CF_FATAL, "ss_set: pointer is not on stack");
    return nullptr;
}

// only chunks up to the current one hold live elements
int ss_resides(ss_stack *s, const void *addr) {
    const char *a = (const char *)addr;
    for (ss_chunk *c = s->first; c; c = c->next) {
        if (a >= c->base && a < c->top) return (a - c->base) % unit(s) == 0;
        if (c == s->current) break;
    }
    return 0;
}

// Elements are numbered across chunks, without counting unused tails. With 8-byte elements and 80
// bytes used in the first chunk, an address 16 bytes into the second gives 10 + 2 = 12. An address
// inside an element gives that element's index.
long ss_index(ss_stack *s, const void *addr) {
    const char *a = (const char *)addr;
    long i = 0;
    for (ss_chunk *c = s->first; c; c = c->next) {
        if (a >= c->base && a < c->top) return i + (a - c->base) / unit(s);
        if (c == s->current) break;
        i += (c->top - c->base) / unit(s);
    }
    cf_exception(CF_ERROR, "ss_index: item not stacked");
    return 0;
}

// The inverse of ss_index. An index past the last element returns null without a report, so
// callers can use it to end a loop; a negative one is fatal.
void *ss_pnt(ss_stack *s, long i) {
    if (i < 0) {
        cf_exception(CF_FATAL, "ss_pnt: invalid index");
        return nullptr;
    }
    for (ss_chunk *c = s->first; c; c = c->next) {
        long k = (c->top - c->base) / unit(s);
        if (i < k) return c->base + i * unit(s);
        i -= k;
        if (c == s->current) break;
    }
    return nullptr;
}

// Finds the address ss_pop would return for n, but leaves the stack unchanged.
void *ss_offset(ss_stack *s, long n) {
    char *t;
    ss_chunk *c;
    if (!pop_target(s, n, &t, &c)) {
        cf_exception(CF_FATAL, "ss_pop: pointer is not on stack");
        return nullptr;
    }
    return t;
}

// Calls fn with 0 to open, 1 for each chunk up to the current one, and -1 to close. The last
// argument is the chunk's base in the middle calls and arg in the other two. The closing call
// receives the sum of the earlier results, and its own result is returned.
long ss_dump(ss_stack *s, ss_dump_fn fn, void *arg) {
    long sum = fn(0, s->elem_size, arg);
    for (ss_chunk *c = s->first; c; c = c->next) {
        sum += fn(1, (long)(c->top - c->base), c->base);
        if (c == s->current) break;
    }
    return fn(-1, sum, arg);
}

void ss_destroy(ss_stack *s) {
    if (!s) return;
    ss_chunk *c = s->first;
    while (c) {
        // Read before the chunk is freed. The walk goes past the current chunk, since the spare
        // ones are owned here too.
        ss_chunk *nx = c->next;
        free(c->base);
        free(c);
        c = nx;
    }
    free(s);
}
