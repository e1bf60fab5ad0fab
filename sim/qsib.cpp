// Transaction families: the ring of siblings each transaction belongs to,
// the parent's first child and count of children, the language's walks over
// them, regrouping, and the consistency check of a family.
//
// A live transaction alone has ring links pointing at itself; links are 0
// only while a new record is being linked in.  Adding takes either.
#include "qsib.h"

#include "ev_hash.h"
#include "exception.h"

#define QSIB_ASSERT(c)                          \
    do {                                        \
        if (!(c)) cf_assert("qsib", __LINE__);  \
    } while (0)

static inline t_trans *nx(t_trans *t) { return (t_trans *)t->l_family.next; }
static inline t_trans *pv(t_trans *t) { return (t_trans *)t->l_family.prev; }

void qsib_add(t_trans *after, t_trans *tr) {
    QSIB_ASSERT(nx(tr) == nullptr || nx(tr) == tr);
    if (nx(tr) != nullptr && nx(tr) != tr) return;
    if (after == tr) after = nullptr;
    if (after && !nx(after)) after->l_family.next = after->l_family.prev = after;
    t_trans *p = tr->ts_parent;
    if (!after) {
        tr->l_family.next = tr->l_family.prev = tr;
        tr->ts_sibling = nullptr;
        if (p) p->children = tr;
    } else {
        t_trans *n = nx(after);
        tr->l_family.next = n;
        tr->l_family.prev = after;
        after->l_family.next = tr;
        after->ts_sibling = tr;
        tr->ts_sibling = n;
        n->l_family.prev = tr;
        if (p && !p->children) p->children = tr;
    }
    if (p) p->n_child++;
}

int qsib_remove(t_trans *tr) {
    t_trans *p = tr->ts_parent;
    tr->ts_parent = nullptr;
    if (!nx(tr)) {
        tr->ts_sibling = nullptr;
        return 0;
    }
    t_trans *prev = pv(tr), *next = nx(tr);
    if (next != tr) {
        prev->l_family.next = next;
        next->l_family.prev = prev;
        prev->ts_sibling = nx(prev) == prev ? nullptr : next;
        tr->l_family.next = tr->l_family.prev = tr;
    }
    tr->ts_sibling = nullptr;
    if (!p) return 0;
    if (--p->n_child == 0) {
        p->children = nullptr;
        return 1;
    }
    if (p->children == tr) {
        // the predecessor if it is a child, else the first child going on
        // from it; none left in the ring leaves the parent without an entry
        t_trans *c = nullptr;
        if (prev != tr) {
            t_trans *t = prev;
            do {
                if (t->ts_parent == p) {
                    c = t;
                    break;
                }
                t = nx(t);
            } while (t != prev);
        }
        p->children = c;
    }
    return 0;
}

int qsib_count(t_trans *tr) {
    int n = 0;
    if (!nx(tr)) return 0;
    for (t_trans *t = nx(tr); t != tr; t = nx(t)) n++;
    return n;
}

t_trans *qsib_nx_child(t_trans *parent, t_trans *previous) {
    if (!parent) {
        tr_exception(TE_WARNING, "attempted to find child of nonexistent parent");
        return nullptr;
    }
    if (!previous) return parent->children;
    if (!nx(previous)) return nullptr;
    for (t_trans *t = nx(previous); t && t != previous; t = nx(t)) {
        if (t == parent->children) return nullptr;  // back at the start
        if (t->ts_parent == parent) return t;
        // another parent's children begin: none of this parent's follow
        if (t->ts_parent && t->ts_parent->children == t) return nullptr;
    }
    return nullptr;
}

t_trans *qsib_nx_sibling(t_trans *ref, t_trans *previous) {
    if (!ref) {
        tr_exception(TE_WARNING, "attempted to find siblings of nonexistent transaction");
        return nullptr;
    }
    t_trans *t = nx(previous ? previous : ref);
    return t == ref ? nullptr : t;
}

int qsib_is_sibling(t_trans *a, t_trans *b) {
    if (!b) {
        tr_exception(TE_WARNING, "attempted to find siblings of nonexistent transaction");
        return 0;
    }
    t_trans *t = nx(b);
    while (t && t != a && t != b) t = nx(t);
    return t && t == a && a != b;
}

int qsib_wake_parent(t_trans *p) {
    if (!p || !(p->status & TR_JOIN_WAIT) || (p->status & TR_POSTED)) return 0;
    tr_post(p, 0.0);
    return 1;
}

int qsib_orphan(t_trans *parent) {
    int had = parent->n_child;
    if (t_trans *c = parent->children) {
        t_trans *t = c;
        do {
            if (t->ts_parent == parent) {
                t->ts_parent = nullptr;
                t->status &= ~TR_CHILD;
            }
            t = nx(t);
        } while (t && t != c);
    }
    parent->n_child = 0;
    parent->children = nullptr;
    return had > 0;
}

// tr leaves its family; a parent waiting at its join for its last child goes
// on, so that the join completes.
static void leave_family(t_trans *tr) {
    t_trans *p = tr->ts_parent;
    if (qsib_remove(tr)) qsib_wake_parent(p);
}

// tr (out of any family) becomes a child of parent
static void adopt(t_trans *tr, t_trans *parent, bool clear_child) {
    tr->ts_parent = parent;
    qsib_add(parent->children, tr);
    if (parent->status & TR_PARENT) {
        tr->status |= TR_CHILD;
        tr->status &= ~TR_SPLIT;  // a child is never a clone
    } else if (clear_child) {
        tr->status &= ~TR_CHILD;
    }
}

void st_set_parent(t_trans *tr, t_trans *parent) {
    if (!tr) {
        tr_exception(TE_FATAL, "st_set_parent: bad parameter p_tr");
        return;
    }
    t_trans *next = nx(tr);
    if (next == tr) next = nullptr;
    leave_family(tr);
    if (parent) {
        adopt(tr, parent, false);
    } else {
        tr->status &= ~TR_CHILD;
        if (next) qsib_add(next, tr);
    }
}

void st_set_children(t_trans *parent, t_trans *child) {
    if (!parent) {
        tr_exception(TE_FATAL, "st_set_children: bad parameter p_tr");
        return;
    }
    if (child) {
        if (child->ts_parent == parent) return;
        leave_family(child);
        adopt(child, parent, true);
        return;
    }
    if (qsib_orphan(parent)) qsib_wake_parent(parent);
}

void st_set_siblings(t_trans *tr, t_trans *sibling) {
    if (!tr) {
        tr_exception(TE_FATAL, "st_set_siblings: bad parameter p_tr");
        return;
    }
    leave_family(tr);
    tr->status &= ~TR_CHILD;
    if (sibling) qsib_add(sibling, tr);
}

// ---- consistency check ----------------------------------------------------------

static const char clone_error[] = "child transaction carries the split (clone) flag";

// the next ring member; a broken link ends the walk with a fatal error
static t_trans *walk(t_trans *t) {
    t_trans *n = nx(t);
    if (!n) tr_exception(TE_FATAL, "sibling list is broken");
    return n;
}

// whether x is a member of tr's ring; -1 when the ring is broken
static int in_ring(t_trans *tr, t_trans *x) {
    t_trans *t = tr;
    do {
        if (t == x) return 1;
        if (!(t = walk(t))) return -1;
    } while (t != tr);
    return 0;
}

void qsib_check_fam(t_trans *tr) {
    if (!tr) return;
    t_trans *pf = nullptr;
    int count = 0;
    t_trans *t = tr;
    do {
        if (t_trans *p = t->ts_parent) {
            count++;
            if (!pf) pf = p;
            if (p != pf) {
                tr_exception(TE_FATAL, "Siblings have different parents");
                return;
            }
            if (t->status & TR_SPLIT) {
                tr_exception(TE_FATAL, clone_error);
                return;
            }
        }
        if (!(t = walk(t))) return;
    } while (t != tr);
    if (pf && count != pf->n_child) {
        tr_exception(TE_FATAL, "inconsistent n_child in this sibling list");
        return;
    }
    if (tr->n_child != 0 && !tr->children) {
        tr_exception(TE_FATAL, "children missing from list");
        return;
    }
    if (pf && in_ring(tr, pf->children) == 0) {
        tr_exception(TE_FATAL, "parent's child is missing from sibling list.");
        return;
    }
    if (tr->ts_sibling && (tr->ts_sibling == tr || in_ring(tr, tr->ts_sibling) == 0)) {
        tr_exception(TE_FATAL, "sibling expected but not found");
        return;
    }
    if (t_trans *c = tr->children) {
        int n = 0;
        t = c;
        do {
            // members without a parent may share the ring
            if (t->ts_parent) {
                if (t->ts_parent != tr) {
                    tr_exception(TE_FATAL, "Child does not belong to its parent");
                    return;
                }
                if (t->status & TR_SPLIT) {
                    tr_exception(TE_FATAL, clone_error);
                    return;
                }
                n++;
            }
            if (!(t = walk(t))) return;
        } while (t != c);
        if (n != tr->n_child) {
            tr_exception(TE_FATAL, "inconsistent n_child in this sibling list");
            return;
        }
    }
}
