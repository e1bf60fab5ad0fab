// Intrusive doubly and singly linked lists.  A zero link means "in no list";
// inserting a null or linked element is an internal assertion failure.
#include "queue.h"

#include "exception.h"

#define QASSERT(c) \
    do {           \
        if (!(c)) cf_assert("queue", __LINE__); \
    } while (0)

// Out-of-line end of QD_CHECK, which spares the header the exception include; the line it receives
// is one of queue.h.
void qd_assert_failed(int line) { cf_assert("queue", line); }







void *qd_rmhead(size_t off, qd_head *h) {
    return h->first ? qd_remove(off, h, h->first) : nullptr;
}

void *qd_rmafter(size_t off, qd_head *h, void *e) {
    // A null e stands for the place before the first element, so the head is what gets removed.
    void *n = e ? qd_lk(off, e)->next : h->first;
    return n ? qd_remove(off, h, n) : nullptr;
}

void *qd_next(size_t off, qd_head *h, void *e) { return e ? qd_lk(off, e)->next : h->first; }
void *qd_prev(size_t off, qd_head *h, void *e) { return e ? qd_lk(off, e)->prev : h->last; }

void qd_append(size_t off, qd_head *dst, qd_head *src) {
    // An empty source has to stop here, or its null last would overwrite the tail of dst.
    if (!src->first) return;
    if (dst->last) {
        qd_lk(off, dst->last)->next = src->first;
        qd_lk(off, src->first)->prev = dst->last;
    } else {
        dst->first = src->first;
    }
    dst->last = src->last;
    src->first = src->last = nullptr;
}

// Moves everything behind from_e, which itself stays. With A B C cut after A and X Y spliced after
// X, the lists become A and X B C Y. The work is constant whatever the length, and both lists must
// use the same link offset.
void *qd_inlist(size_t off, qd_head *from_h, void *from_e, qd_head *to_h, void *to_e) {
    if (!from_e) return from_e;
    void *first = qd_lk(off, from_e)->next;
    if (!first) return from_e;
    // Read before from_h->last is moved back to from_e, as the tail is needed for the splice.
    void *last = from_h->last;
    // cut [first, last] out of the from list
    qd_lk(off, from_e)->next = nullptr;
    from_h->last = from_e;
    // splice it after to_e (or at the head of the to list)
    void *succ = to_e ? qd_lk(off, to_e)->next : to_h->first;
    qd_lk(off, first)->prev = to_e;
    qd_lk(off, last)->next = succ;
    if (to_e)
        qd_lk(off, to_e)->next = first;
    else
        to_h->first = first;
    if (succ)
        qd_lk(off, succ)->prev = last;
    else
        to_h->last = last;
    return from_e;
}

// ---- singly linked ----

void *qs_inhead(size_t off, qd_head *h, void *e) {
    QASSERT(e);
    qs_lk(off, e)->next = h->first;
    if (!h->first) h->last = e;
    h->first = e;
    return e;
}

void *qs_intail(size_t off, qd_head *h, void *e) {
    // The null link checked here also ends the list once e is the tail, which is why next isn't
    // written below.
    QASSERT(e && !qs_lk(off, e)->next);
    if (h->last)
        qs_lk(off, h->last)->next = e;
    else
        h->first = e;
    h->last = e;
    return e;
}

void *qs_inafter(size_t off, qd_head *h, void *after, void *e) {
    if (!after) return qs_inhead(off, h, e);
    QASSERT(e);
    qs_lk(off, e)->next = qs_lk(off, after)->next;
    qs_lk(off, after)->next = e;
    if (h->last == after) h->last = e;
    return e;
}

void *qs_rmafter(size_t off, qd_head *h, void *e) {
    void *r = e ? qs_lk(off, e)->next : h->first;
    if (!r) return nullptr;
    void *n = qs_lk(off, r)->next;
    if (e)
        qs_lk(off, e)->next = n;
    else
        h->first = n;
    // When the tail goes, its predecessor e takes over; if r was the sole element the list is
    // empty and last must be null too.
    if (h->last == r) h->last = h->first ? e : nullptr;
    qs_lk(off, r)->next = nullptr;
    return r;
}

void *qs_rmhead(size_t off, qd_head *h) { return qs_rmafter(off, h, nullptr); }

// There is no back link, so the predecessor is searched from the head; an element not found leaves
// the list as it was and gives null.
void *qs_remove(size_t off, qd_head *h, void *e) {
    void *prev = nullptr;
    for (void *p = h->first; p; prev = p, p = qs_lk(off, p)->next)
        if (p == e) return qs_rmafter(off, h, prev);
    return nullptr;
}

void *qs_next(size_t off, qd_head *h, void *e) { return e ? qs_lk(off, e)->next : h->first; }

void *qs_reverse(size_t off, qd_head *h) {
    void *prev = nullptr, *p = h->first;
    // The old head ends up as the tail, so it is recorded before the links are turned round.
    h->last = p;
    while (p) {
        void *n = qs_lk(off, p)->next;
        qs_lk(off, p)->next = prev;
        prev = p;
        p = n;
    }
    h->first = prev;
    return prev;
}

void *qs_append(size_t off, qd_head *dst, qd_head *src) {
    if (!src->first) return nullptr;
    if (dst->last)
        qs_lk(off, dst->last)->next = src->first;
    else
        dst->first = src->first;
    dst->last = src->last;
    src->first = src->last = nullptr;
    // The new tail of dst; an empty src gives null instead, even if dst has elements.
    return dst->last;
}
