// Intrusive lists: a head {first, last} of element addresses and links at a
// byte offset inside each element, so one record can sit in several lists.
#pragma once

#include "records.h"

// doubly linked: every operation takes the link offset first, then the head
void *qd_inhead(size_t off, qd_head *h, void *e);
void *qd_intail(size_t off, qd_head *h, void *e);
void *qd_inafter(size_t off, qd_head *h, void *after, void *e);
void *qd_inbefore(size_t off, qd_head *h, void *before, void *e);
void *qd_remove(size_t off, qd_head *h, void *e);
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
