// Intrusive lists: every operation of the doubly and singly linked lists,
// the links cleared on removal, one record in several lists at once, and the
// assertion on inserting a null or linked element.
#include <gtest/gtest.h>

#include <vector>

#include "queue.h"

namespace {

// Each record carries its own links, so a list needs no nodes of its own. The list functions reach
// a link by its byte offset, which is what lets one record stand in three lists without the links
// disturbing each other.
struct elem {
    int v;
    qd_link a;  // two doubly linked lists ...
    qd_link b;
    qs_link s;  // ... and a singly linked one
};
// The first argument of each list call. A list has to be worked with the same offset throughout,
// because the head does not record which link its elements are chained by.
const size_t A = offsetof(elem, a), B = offsetof(elem, b), S = offsetof(elem, s);

// Collects the values from first to last. The head type is the same for both kinds of list, so the
// caller has to say through single which link type lies at off.
std::vector<int> walk(size_t off, qd_head *h, bool single = false) {
    std::vector<int> r;
    for (void *e = h->first; e; e = single ? qs_lk(off, e)->next : qd_lk(off, e)->next)
        r.push_back(static_cast<elem *>(e)->v);
    return r;
}
// Follows prev from the last element, always through link a. Compared with walk it shows that both
// directions describe the same order, which a forward walk alone would not notice.
std::vector<int> walk_back(qd_head *h) {
    std::vector<int> r;
    for (void *e = h->last; e; e = qd_lk(A, e)->prev) r.push_back(static_cast<elem *>(e)->v);
    return r;
}

class Queue : public ::testing::Test {
  protected:
    elem e[6];
    qd_head h = {}, g = {};
    // elem{i} sets v to the index and zeroes the three links. The zeroing matters because
    // inserting an element whose links are set is an assertion.
    void SetUp() override {
        for (int i = 0; i < 6; i++) e[i] = elem{i};
    }
};

TEST_F(Queue, InsertsInEveryPlaceKeepBothDirections) {
    qd_intail(A, &h, &e[2]);
    // The list grows as 2, then 0 2, 0 1 2, 0 1 2 4, 0 1 2 3 4, and at last 5 goes to the front.
    qd_inhead(A, &h, &e[0]);
    qd_inafter(A, &h, &e[0], &e[1]);
    qd_inbefore(A, &h, nullptr, &e[4]);  // null: last
    qd_inbefore(A, &h, &e[4], &e[3]);
    qd_inafter(A, &h, nullptr, &e[5]);  // null: first
    EXPECT_EQ(walk(A, &h), (std::vector<int>{5, 0, 1, 2, 3, 4}));
    EXPECT_EQ(walk_back(&h), (std::vector<int>{4, 3, 2, 1, 0, 5}));
    EXPECT_EQ(qd_lk(A, h.first)->prev, nullptr);
    EXPECT_EQ(qd_lk(A, h.last)->next, nullptr);
    // A null element stands for the place outside the list, so next gives the first element and
    // prev gives the last.
    EXPECT_EQ(qd_next(A, &h, nullptr), &e[5]);
    EXPECT_EQ(qd_prev(A, &h, nullptr), &e[4]);
    EXPECT_EQ(qd_next(A, &h, &e[2]), &e[3]);
    EXPECT_EQ(qd_prev(A, &h, &e[2]), &e[1]);
}

TEST_F(Queue, RemovalClearsLinksAndTheOnlyElementEmptiesTheHead) {
    qd_intail(A, &h, &e[0]);
    EXPECT_EQ(qd_remove(A, &h, &e[0]), &e[0]);
    EXPECT_EQ(h.first, nullptr);
    EXPECT_EQ(h.last, nullptr);
    EXPECT_EQ(e[0].a.next, nullptr);
    EXPECT_EQ(e[0].a.prev, nullptr);
    for (int i = 0; i < 4; i++) qd_intail(A, &h, &e[i]);
    EXPECT_EQ(qd_rmhead(A, &h), &e[0]);
    // The list is 1 2 3 here, so taking what follows 1 removes 2 and leaves 1 3.
    EXPECT_EQ(qd_rmafter(A, &h, &e[1]), &e[2]);
    EXPECT_EQ(qd_rmafter(A, &h, &e[3]), nullptr);  // after the last: nothing
    EXPECT_EQ(qd_rmafter(A, &h, nullptr), &e[1]);  // null: the first
    EXPECT_EQ(walk(A, &h), (std::vector<int>{3}));
    EXPECT_EQ(qd_rmhead(A, &h), &e[3]);
    EXPECT_EQ(qd_rmhead(A, &h), nullptr);
}

TEST_F(Queue, AppendAndMoveTheRestOfAList) {
    for (int i = 0; i < 3; i++) qd_intail(A, &h, &e[i]);
    for (int i = 3; i < 6; i++) qd_intail(A, &g, &e[i]);
    qd_append(A, &h, &g);
    EXPECT_EQ(walk(A, &h), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(g.first, nullptr);
    EXPECT_EQ(walk_back(&h), (std::vector<int>{5, 4, 3, 2, 1, 0}));

    // everything after 2 moves to the head of g
    EXPECT_EQ(qd_inlist(A, &h, &e[2], &g, nullptr), &e[2]);
    EXPECT_EQ(walk(A, &h), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(h.last, &e[2]);
    EXPECT_EQ(walk(A, &g), (std::vector<int>{3, 4, 5}));
    // after an element of the destination, in order
    qd_inlist(A, &g, &e[3], &h, &e[0]);
    // h was 0 1 2 and g was 3 4 5. The part behind 3, which is 4 5, goes in behind 0, so 1 has to
    // become the successor of 5.
    EXPECT_EQ(walk(A, &h), (std::vector<int>{0, 4, 5, 1, 2}));
    EXPECT_EQ(walk_back(&h), (std::vector<int>{2, 1, 5, 4, 0}));
    EXPECT_EQ(walk(A, &g), (std::vector<int>{3}));
    // from the last element, or from null, nothing moves
    qd_inlist(A, &h, &e[2], &g, nullptr);
    qd_inlist(A, &h, nullptr, &g, nullptr);
    EXPECT_EQ(walk(A, &h), (std::vector<int>{0, 4, 5, 1, 2}));
    EXPECT_EQ(walk(A, &g), (std::vector<int>{3}));
}

TEST_F(Queue, OneRecordInSeveralListsAtOnce) {
    qd_head hb = {}, hs = {};
    for (int i = 0; i < 4; i++) {
        qd_intail(A, &h, &e[i]);
        // Inserting at the head gives this list the reverse order, so a mix-up of the two offsets
        // would show in the walks below.
        qd_inhead(B, &hb, &e[i]);
        qs_intail(S, &hs, &e[i]);
    }
    qd_remove(A, &h, &e[1]);
    EXPECT_EQ(walk(A, &h), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(walk(B, &hb), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(walk(S, &hs, true), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Queue, SinglyLinkedOperations) {
    // The list grows as 1, then 0 1, 0 1 2, and finally 5 0 1 2, since a null position means the
    // front.
    qs_intail(S, &h, &e[1]);
    qs_inhead(S, &h, &e[0]);
    qs_inafter(S, &h, &e[1], &e[2]);
    qs_inafter(S, &h, nullptr, &e[5]);
    EXPECT_EQ(walk(S, &h, true), (std::vector<int>{5, 0, 1, 2}));
    EXPECT_EQ(h.last, &e[2]);
    EXPECT_EQ(qs_next(S, &h, nullptr), &e[5]);
    EXPECT_EQ(qs_rmhead(S, &h), &e[5]);
    EXPECT_EQ(qs_rmafter(S, &h, &e[1]), &e[2]);  // the last: the given one becomes last
    EXPECT_EQ(h.last, &e[1]);
    // Here a missing element is an ordinary result, null, and the list stays as it was. A null
    // element is what the doubly linked removal below asserts on.
    EXPECT_EQ(qs_remove(S, &h, &e[4]), nullptr);  // not in the list
    EXPECT_EQ(walk(S, &h, true), (std::vector<int>{0, 1}));
    EXPECT_EQ(qs_remove(S, &h, &e[1]), &e[1]);
    EXPECT_EQ(h.last, &e[0]);
    EXPECT_EQ(qs_remove(S, &h, &e[0]), &e[0]);
    EXPECT_EQ(h.first, nullptr);
    EXPECT_EQ(h.last, nullptr);

    // These records can go in again only because the removals above cleared their links.
    for (int i = 0; i < 4; i++) qs_intail(S, &h, &e[i]);
    // The result is the new first element, 3, and the former first one, 0, has to become last, or
    // a later insert at the tail would go wrong.
    EXPECT_EQ(qs_reverse(S, &h), &e[3]);
    EXPECT_EQ(walk(S, &h, true), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(h.last, &e[0]);
    qd_head src = {};
    EXPECT_EQ(qs_append(S, &g, &src), nullptr);  // empty source
    qs_intail(S, &src, &e[4]);
    EXPECT_EQ(qs_append(S, &h, &src), &e[4]);
    EXPECT_EQ(walk(S, &h, true), (std::vector<int>{3, 2, 1, 0, 4}));
    EXPECT_EQ(src.first, nullptr);
}

TEST_F(Queue, InsertingANullOrLinkedElementIsAnInternalError) {
    // the only element of a list has zero links, as one in no list, and is
    // still a member
    qd_intail(A, &h, &e[0]);
    EXPECT_TRUE(qd_member(A, &h, &e[0]));
    EXPECT_FALSE(qd_member(A, &h, &e[3]));
    // The links of e[0] are both zero, so the assertion has to come from the head pointing at it.
    // EXPECT_EXIT runs the call in a child process, so h is unchanged for the lines that follow.
    EXPECT_EXIT(qd_inhead(A, &h, &e[0]), testing::ExitedWithCode(1), "Assertion failed");
    qd_intail(A, &h, &e[3]);
    // With a second element in the list, e[0] now has a next link, so this is the other way in
    // which an element counts as linked.
    EXPECT_EXIT(qd_intail(A, &h, &e[0]), testing::ExitedWithCode(1), "Assertion failed: file \"queue\"");
    EXPECT_EXIT(qd_inhead(A, &h, nullptr), testing::ExitedWithCode(1), "Assertion failed");
    EXPECT_EXIT(qd_inafter(A, &h, &e[0], &e[3]), testing::ExitedWithCode(1), "Assertion failed");
    EXPECT_EXIT(qd_remove(A, &h, nullptr), testing::ExitedWithCode(1), "Assertion failed");
    qs_intail(S, &g, &e[1]);
    qs_intail(S, &g, &e[2]);
    EXPECT_EXIT(qs_intail(S, &g, &e[1]), testing::ExitedWithCode(1), "Assertion failed");
    EXPECT_EXIT(qs_inhead(S, &g, nullptr), testing::ExitedWithCode(1), "Assertion failed");
}

}  // namespace
