// Intrusive lists: a head {first, last} of element addresses and links at a
// byte offset inside each element, so one record can sit in several lists.
#pragma once

#include "records.h"

// doubly linked: every operation takes the link offset first, then the head
void *qd_rmhead(size_t off, qd_head *h);
void *qd_rmafter(size_t off, qd_head *h, void *e);
void *qd_next(size_t off, qd_head *h, void *e);
void *qd_prev(size_t off, qd_head *h, void *e);
void qd_append(size_t off, qd_head *dst, qd_head *src);
void *qd_inlist(size_t off, qd_head *from_h, void *from_e, qd_head *to_h, void *to_e);

// singly linked
void *qs_inhead(size_t off, qd_head *h, void *e);
void *qs_intail(size_t off, qd_head *h, void *e);
void *qs_inafter(size_t off, qd_head *h, void *after, void *e);
void *qs_rmhead(size_t off, qd_head *h);
void *qs_rmafter(size_t off, qd_head *h, void *e);
void *qs_remove(size_t off, qd_head *h, void *e);
void *qs_next(size_t off, qd_head *h, void *e);
void *qs_reverse(size_t off, qd_head *h);
void *qs_append(size_t off, qd_head *dst, qd_head *src);

// the link pair of an element
inline qd_link *qd_lk(size_t off, void *e) {
    return reinterpret_cast<qd_link *>(static_cast<char *>(e) + off);
}
inline qs_link *qs_lk(size_t off, void *e) {
    return reinterpret_cast<qs_link *>(static_cast<char *>(e) + off);
}
// typed walk helpers for the hot paths
template <class T>
inline T *qd_first(qd_head *h) { return static_cast<T *>(h->first); }
template <class T>
inline T *qd_nx(size_t off, T *e) { return static_cast<T *>(qd_lk(off, e)->next); }
template <class T>
inline T *qd_pv(size_t off, T *e) { return static_cast<T *>(qd_lk(off, e)->prev); }

// the inserts and the removal are inline: they are on every hot path
void qd_assert_failed(int line);
#define QD_CHECK(c) \
    do {            \
        if (__builtin_expect(!(c), 0)) qd_assert_failed(__LINE__); \
    } while (0)
// whether e is in the list h: linked to a neighbour, or its sole member
inline bool qd_member(size_t off, const qd_head *h, const void *e) {
    const qd_link *l = reinterpret_cast<const qd_link *>(static_cast<const char *>(e) + off);
    return l->next || l->prev || h->first == e;
}
inline void *qd_inhead(size_t off, qd_head *h, void *e) {
    QD_CHECK(e && !qd_member(off, h, e));
    qd_link *l = qd_lk(off, e);
    l->prev = nullptr;
    l->next = h->first;
    if (h->first)
        qd_lk(off, h->first)->prev = e;
    else
        h->last = e;
    h->first = e;
    return e;
}
inline void *qd_intail(size_t off, qd_head *h, void *e) {
    QD_CHECK(e && !qd_member(off, h, e));
    qd_link *l = qd_lk(off, e);
    l->next = nullptr;
    l->prev = h->last;
    if (h->last)
        qd_lk(off, h->last)->next = e;
    else
        h->first = e;
    h->last = e;
    return e;
}
inline void *qd_inafter(size_t off, qd_head *h, void *after, void *e) {
    if (!after) return qd_inhead(off, h, e);
    QD_CHECK(e && !qd_member(off, h, e));
    qd_link *a = qd_lk(off, after), *l = qd_lk(off, e);
    l->prev = after;
    l->next = a->next;
    if (a->next)
        qd_lk(off, a->next)->prev = e;
    else
        h->last = e;
    a->next = e;
    return e;
}
inline void *qd_inbefore(size_t off, qd_head *h, void *before, void *e) {
    if (!before) return qd_intail(off, h, e);
    QD_CHECK(e && !qd_member(off, h, e));
    qd_link *b = qd_lk(off, before), *l = qd_lk(off, e);
    l->next = before;
    l->prev = b->prev;
    if (b->prev)
        qd_lk(off, b->prev)->next = e;
    else
        h->first = e;
    b->prev = e;
    return e;
}
inline void *qd_remove(size_t off, qd_head *h, void *e) {
    QD_CHECK(e);
    qd_link *l = qd_lk(off, e);
    if (l->prev)
        qd_lk(off, l->prev)->next = l->next;
    else
        h->first = l->next;
    if (l->next)
        qd_lk(off, l->next)->prev = l->prev;
    else
        h->last = l->prev;
    l->next = l->prev = nullptr;
    return e;
}
