// Transaction families on plain transaction records: rings of siblings,
// parents' children, the walks, regrouping (with the post of a parent
// waiting at its join), and the findings of the family check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "ev_hash.h"
#include "qsib.h"

namespace {

struct Qsib : testing::Test {
    std::vector<t_trans *> all;
    ni join{}, delay{};

    void SetUp() override {
        join.h.kind = K_JOIN_NODE;
        delay.h.kind = K_DELAY_NODE;
    }
    void TearDown() override {
        for (t_trans *t : all) {
            if (t->status & TR_POSTED) ev_remove(t);
            free(t);
        }
    }
    // a live transaction alone
    t_trans *make(uint32_t status = 0) {
        t_trans *t = (t_trans *)calloc(1, sizeof(t_trans));
        t->h.kind = K_TR;
        t->id = (uint32_t)all.size() + 1;
        t->status = status;
        all.push_back(t);
        qsib_add(nullptr, t);
        return t;
    }
    // a record being created: ring links still 0
    t_trans *fresh(uint32_t status = 0) {
        t_trans *t = make(status);
        t->l_family.next = t->l_family.prev = nullptr;
        return t;
    }
    // a forked child of p, linked the way creation links it
    t_trans *fork(t_trans *p) {
        t_trans *c = fresh(TR_CHILD);
        c->ts_parent = p;
        p->status |= TR_PARENT;
        qsib_add(p->children, c);
        return c;
    }
    static t_trans *nx(t_trans *t) { return (t_trans *)t->l_family.next; }
    static bool alone(t_trans *t) {
        return t->l_family.next == t && t->l_family.prev == t && !t->ts_sibling;
    }
    // the ring is consistent both ways and ts_sibling follows it
    static void expect_ring(t_trans *start, size_t n) {
        std::set<t_trans *> seen;
        t_trans *t = start;
        do {
            EXPECT_TRUE(seen.insert(t).second);
            t_trans *next = nx(t);
            EXPECT_EQ(next->l_family.prev, t);
            EXPECT_EQ(t->ts_sibling, n == 1 ? nullptr : next);
            t = next;
        } while (t != start && seen.size() <= n);
        EXPECT_EQ(seen.size(), n);
    }
};

}  // namespace

TEST_F(Qsib, AddThreeChildren) {
    t_trans *p = make();
    t_trans *a = fork(p), *b = fork(p), *c = fork(p);
    EXPECT_EQ(p->n_child, 3);
    EXPECT_EQ(p->children, a);
    expect_ring(a, 3);
    EXPECT_EQ(qsib_count(a), 2);
    EXPECT_EQ(qsib_count(p), 0);
    EXPECT_TRUE(qsib_is_sibling(b, a));
    EXPECT_TRUE(qsib_is_sibling(c, b));
    EXPECT_FALSE(qsib_is_sibling(a, a));
    EXPECT_FALSE(qsib_is_sibling(p, a));
    qsib_check_fam(p);
    qsib_check_fam(a);
    qsib_check_fam(c);
}

TEST_F(Qsib, NextChildWalk) {
    t_trans *p = make();
    std::set<t_trans *> kids = {fork(p), fork(p), fork(p)};
    // a split of one child shares the ring without a parent
    t_trans *s = fresh(TR_SPLIT);
    qsib_add(p->children, s);
    std::set<t_trans *> seen;
    int steps = 0;
    for (t_trans *c = qsib_nx_child(p, nullptr); c && steps < 10; c = qsib_nx_child(p, c), steps++)
        EXPECT_TRUE(seen.insert(c).second);
    EXPECT_EQ(seen, kids);
    qsib_check_fam(p);
    qsib_check_fam(s);

    t_trans *lone = make();
    EXPECT_EQ(qsib_nx_child(lone, nullptr), nullptr);
    // from a ring of another parent's children nothing is found
    EXPECT_EQ(qsib_nx_child(lone, s), nullptr);
    EXPECT_EQ(qsib_nx_child(lone, p->children), nullptr);
}

TEST_F(Qsib, NextSibling) {
    t_trans *lone = make();
    EXPECT_EQ(qsib_nx_sibling(lone, nullptr), nullptr);
    t_trans *a = make(), *b = fresh(TR_SPLIT), *c = fresh(TR_SPLIT);
    qsib_add(a, b);
    qsib_add(a, c);
    std::set<t_trans *> seen;
    for (t_trans *t = qsib_nx_sibling(a, nullptr); t; t = qsib_nx_sibling(a, t))
        EXPECT_TRUE(seen.insert(t).second);
    EXPECT_EQ(seen, (std::set<t_trans *>{b, c}));
    expect_ring(a, 3);
}

TEST_F(Qsib, RemoveChildren) {
    t_trans *p = make();
    t_trans *a = fork(p), *b = fork(p), *c = fork(p);
    // the first child leaves: the entry moves to another child
    EXPECT_EQ(qsib_remove(a), 0);
    EXPECT_EQ(p->n_child, 2);
    EXPECT_TRUE(p->children == b || p->children == c);
    EXPECT_TRUE(alone(a));
    EXPECT_EQ(a->ts_parent, nullptr);
    expect_ring(b, 2);
    qsib_check_fam(p);
    EXPECT_EQ(qsib_remove(p->children == b ? c : b), 0);
    expect_ring(p->children, 1);
    qsib_check_fam(p);
    // the last one: result 1 and no children left
    EXPECT_EQ(qsib_remove(p->children), 1);
    EXPECT_EQ(p->n_child, 0);
    EXPECT_EQ(p->children, nullptr);
    qsib_check_fam(p);

    // a record in no ring only loses its family fields
    t_trans *f = fresh();
    f->ts_parent = p;
    EXPECT_EQ(qsib_remove(f), 0);
    EXPECT_EQ(f->ts_parent, nullptr);
    EXPECT_EQ(f->l_family.next, nullptr);
}

TEST_F(Qsib, RemoveThenAddAgain) {
    t_trans *a = make(), *b = fresh(TR_SPLIT), *c = make();
    qsib_add(a, b);
    EXPECT_EQ(qsib_remove(b), 0);
    EXPECT_TRUE(alone(b));
    EXPECT_TRUE(alone(a));
    // a transaction left alone can be linked in again
    qsib_add(c, b);
    expect_ring(c, 2);
    EXPECT_EQ(qsib_remove(b), 0);
    qsib_add(nullptr, b);
    EXPECT_TRUE(alone(b));
    qsib_check_fam(b);
}

TEST_F(Qsib, AddLinkedIsAnAssertion) {
    t_trans *a = make(), *b = make(), *c = make();
    qsib_add(a, b);
    EXPECT_EXIT(qsib_add(c, b), testing::ExitedWithCode(1), "Assertion failed: file \"qsib\"");
}

TEST_F(Qsib, SetParent) {
    t_trans *p = make(TR_PARENT), *q = make();
    t_trans *a = fork(p), *b = fork(p);
    t_trans *s = make(TR_SPLIT);
    st_set_parent(s, p);
    EXPECT_EQ(s->ts_parent, p);
    EXPECT_EQ(p->n_child, 3);
    EXPECT_TRUE(s->status & TR_CHILD);
    EXPECT_FALSE(s->status & TR_SPLIT);
    qsib_check_fam(p);
    qsib_check_fam(s);

    // a parent without the parent flag gives no child flag
    t_trans *t = make();
    st_set_parent(t, q);
    EXPECT_EQ(q->children, t);
    EXPECT_FALSE(t->status & TR_CHILD);

    // no parent: out of the family, back after its former next sibling
    t_trans *next = nx(a);
    st_set_parent(a, nullptr);
    EXPECT_EQ(a->ts_parent, nullptr);
    EXPECT_FALSE(a->status & TR_CHILD);
    EXPECT_EQ(p->n_child, 2);
    EXPECT_EQ(next->l_family.next, a);
    expect_ring(b, 3);
    qsib_check_fam(p);
    qsib_check_fam(a);
    EXPECT_EXIT(st_set_parent(nullptr, p), testing::ExitedWithCode(1),
                "st_set_parent: bad parameter p_tr");
}

TEST_F(Qsib, SetChildren) {
    t_trans *p = make(TR_PARENT), *q = make(TR_PARENT), *r = make();
    t_trans *a = fork(p), *b = fork(p), *x = fork(q);
    st_set_children(p, a);  // already p's child: left alone
    EXPECT_EQ(p->n_child, 2);
    st_set_children(p, x);
    EXPECT_EQ(x->ts_parent, p);
    EXPECT_EQ(p->n_child, 3);
    EXPECT_EQ(q->n_child, 0);
    EXPECT_EQ(q->children, nullptr);
    EXPECT_TRUE(x->status & TR_CHILD);
    qsib_check_fam(p);
    qsib_check_fam(q);
    // the child flag follows the new parent's flag
    st_set_children(r, b);
    EXPECT_FALSE(b->status & TR_CHILD);
    EXPECT_EQ(r->children, b);

    // no child: the former children keep no parent
    st_set_children(p, nullptr);
    EXPECT_EQ(p->n_child, 0);
    EXPECT_EQ(p->children, nullptr);
    for (t_trans *c : {a, x}) {
        EXPECT_EQ(c->ts_parent, nullptr);
        EXPECT_FALSE(c->status & TR_CHILD);
    }
    expect_ring(a, 2);
    qsib_check_fam(p);
    qsib_check_fam(a);
    EXPECT_EXIT(st_set_children(nullptr, a), testing::ExitedWithCode(1),
                "st_set_children: bad parameter p_tr");
}

TEST_F(Qsib, SetSiblings) {
    t_trans *p = make(TR_PARENT), *z = make();
    t_trans *a = fork(p);
    fork(p);
    st_set_siblings(a, z);
    EXPECT_EQ(a->ts_parent, nullptr);
    EXPECT_FALSE(a->status & TR_CHILD);
    EXPECT_EQ(p->n_child, 1);
    EXPECT_EQ(z->ts_sibling, a);
    expect_ring(z, 2);
    st_set_siblings(a, nullptr);
    EXPECT_TRUE(alone(a));
    expect_ring(z, 1);
    qsib_check_fam(p);
    EXPECT_EXIT(st_set_siblings(nullptr, a), testing::ExitedWithCode(1),
                "st_set_siblings: bad parameter p_tr");
}

// Only a parent that waits at its join is posted when its last child leaves;
// one that merely stands at a join node (it has not reached its wait, or is
// posted already) is left alone, since its next wait would find itself
// posted.
TEST_F(Qsib, LastChildLeavingPostsParentWaitingAtJoin) {
    t_trans *p = make(TR_PARENT | TR_JOIN_WAIT), *q = make(TR_PARENT), *r = make(TR_PARENT | TR_JOIN_WAIT);
    t_trans *s = make(TR_PARENT);
    p->env.p_ni = &join;
    q->env.p_ni = &delay;
    r->env.p_ni = &join;
    s->env.p_ni = &join;
    t_trans *a = fork(p), *b = fork(p);
    st_set_siblings(a, nullptr);
    EXPECT_FALSE(p->status & TR_POSTED);
    st_set_parent(b, nullptr);
    EXPECT_TRUE(p->status & TR_POSTED);

    t_trans *c = fork(q);
    st_set_siblings(c, nullptr);
    EXPECT_FALSE(q->status & TR_POSTED);  // not at a join

    t_trans *d = fork(s);
    st_set_siblings(d, nullptr);
    EXPECT_FALSE(s->status & TR_POSTED);  // at a join node, not waiting there
    fork(s);
    st_set_children(s, nullptr);
    EXPECT_FALSE(s->status & TR_POSTED);

    fork(r);
    fork(r);
    st_set_children(r, nullptr);
    EXPECT_TRUE(r->status & TR_POSTED);
    // a parent already posted is not posted twice
    t_trans *e = fork(r);
    st_set_children(r, nullptr);
    EXPECT_EQ(e->ts_parent, nullptr);
    EXPECT_TRUE(r->status & TR_POSTED);
}

TEST_F(Qsib, Warnings) {
    t_trans *a = make();
    EXPECT_EQ(qsib_nx_child(nullptr, a), nullptr);
    EXPECT_EQ(qsib_nx_sibling(nullptr, a), nullptr);
    EXPECT_EQ(qsib_is_sibling(a, nullptr), 0);
    auto any = [](int) { return true; };
    EXPECT_EXIT(
        {
            qsib_nx_child(nullptr, a);
            exit(0);
        },
        any, "attempted to find child of nonexistent parent");
    EXPECT_EXIT(
        {
            qsib_nx_sibling(nullptr, a);
            exit(0);
        },
        any, "attempted to find siblings of nonexistent transaction");
    EXPECT_EXIT(
        {
            qsib_is_sibling(a, nullptr);
            exit(0);
        },
        any, "attempted to find siblings of nonexistent transaction");
}

TEST_F(Qsib, CheckFindings) {
    auto fatal = testing::ExitedWithCode(1);
    {
        t_trans *p1 = make(TR_PARENT), *p2 = make(TR_PARENT);
        t_trans *a = fork(p1), *b = fork(p2);
        qsib_remove(b);
        b->ts_parent = p2;
        qsib_add(a, b);
        EXPECT_EXIT(qsib_check_fam(a), fatal, "Siblings have different parents");
    }
    {
        t_trans *p = make(TR_PARENT), *a = fork(p);
        a->status |= TR_SPLIT;
        EXPECT_EXIT(qsib_check_fam(a), fatal, "child transaction carries the split");
        EXPECT_EXIT(qsib_check_fam(p), fatal, "child transaction carries the split");
    }
    {
        t_trans *p = make(TR_PARENT), *a = fork(p);
        fork(p);
        p->n_child = 3;
        EXPECT_EXIT(qsib_check_fam(a), fatal, "inconsistent n_child in this sibling list");
        EXPECT_EXIT(qsib_check_fam(p), fatal, "inconsistent n_child in this sibling list");
    }
    {
        t_trans *t = make();
        t->n_child = 1;
        EXPECT_EXIT(qsib_check_fam(t), fatal, "children missing from list");
    }
    {
        t_trans *p = make(TR_PARENT), *a = fork(p), *other = make();
        p->children = other;
        EXPECT_EXIT(qsib_check_fam(a), fatal, "parent's child is missing from sibling list\\.");
    }
    {
        t_trans *a = make(), *b = make();
        a->ts_sibling = b;
        EXPECT_EXIT(qsib_check_fam(a), fatal, "sibling expected but not found");
    }
    {
        t_trans *p = make(TR_PARENT), *q = make(), *a = fork(q);
        p->children = a;
        p->n_child = 1;
        EXPECT_EXIT(qsib_check_fam(p), fatal, "Child does not belong to its parent");
    }
    {
        t_trans *a = make(), *b = fresh();
        a->l_family.next = b;  // b's own links are still 0
        EXPECT_EXIT(qsib_check_fam(a), fatal, "sibling list is broken");
        a->l_family.next = a;
    }
}
