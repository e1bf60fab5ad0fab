// Addressed resources: placement by first and best fit, cuts, coalescing,
// the largest free block, creation with its overlap check, destruction,
// hand-over to other transactions, migration, consumption, back-out,
// waiting and the wake-up for the block just freed, defragment, map and the
// queries; every operation is followed by a check of the lists and counts,
// and the resource events each operation announces are checked through the
// trace seam.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "queue.h"
#include "r_addr_mgmt.h"
#include "tt_rsc.h"

namespace {

using tt_rsc::drop_stat;
using tt_rsc::interactively;

// The three links of a record. l_free chains the free list, l_rsc the pool list or the wait list
// of the resource, and l_holder the held or pending list of a transaction.
const size_t L_FREE = offsetof(rq, l_free);
const size_t L_RSC = offsetof(rq, l_rsc);
const size_t L_HOLDER = offsetof(rq, l_holder);

// Two categories for the transactions of the hand-over test, where usage is split by category.
ci g_cat_a = {{K_CATEGORY, 0, "cat_a", nullptr, nullptr, nullptr}};
ci g_cat_b = {{K_CATEGORY, 0, "cat_b", nullptr, nullptr, nullptr}};

// Looks for the record by walking the list. Its links alone would not tell, since the only element
// of a list has zero links just like a record in no list.
bool on(qd_head *h, size_t off, rq *e) {
    for (rq *x = qd_first<rq>(h); x; x = qd_nx(off, x))
        if (x == e) return true;
    return false;
}

// Writes a block as a half-open range, so address 10 with length 5 reads [10,15). The sum is made
// in long because a block that ends at the largest address has an end one past the 32-bit range.
std::string span(const rq *b) {
    return "[" + std::to_string(b->addr) + "," + std::to_string((long)b->addr + b->qty) + ")";
}

// the blocks of r on a list, in list order
std::string blocks(qd_head *h, size_t off, ri *r) {
    std::string s;
    // The lists of a transaction mix records of several resources, so the records of other
    // resources are skipped.
    for (rq *b = qd_first<rq>(h); b; b = qd_nx(off, b))
        if (b->p_ri == r) s += (s.empty() ? "" : " ") + span(b);
    return s;
}
// Shorthands for the two lists the tests compare. Free blocks come out by address, holdings in the
// order of the list, which depends on the order they were taken in.
std::string free_of(ri *r) { return blocks(&r->free_list, L_FREE, r); }
std::string held_of(t_trans *t, ri *r) { return blocks(&t->held_rq, L_HOLDER, r); }

// Everything an addressed resource promises about its lists and counts:
// the pool list ascending without overlaps, the free list ascending with no
// two neighbours touching, the counts equal to the sums, and each record on
// exactly the lists its state implies.  Empty when all holds.
std::string unsound(ri *r, std::initializer_list<t_trans *> ts = {}) {
    std::string bad;
    // Findings are appended and the check goes on, so one run shows everything that is wrong
    // together with the block concerned.
    auto fail = [&](const std::string &what, const rq *b) { bad += what + " " + span(b) + "; "; };
    long total = 0, free_sum = 0;
    int32_t longest = 0;
    rq *prev = nullptr;
    for (rq *b = qd_first<rq>(&r->pool_list); b; prev = b, b = qd_nx(L_RSC, b)) {
        if (b->p_ri != r) fail("pool record of another resource", b);
        if (b->qty <= 0) fail("empty block", b);
        // Touching blocks are allowed on the pool list, since neighbours may differ in state or
        // holder. Only a real overlap or a wrong order counts, hence > and not >=.
        if (prev && (long)prev->addr + prev->qty > b->addr) fail("pool disorder or overlap at", b);
        total += b->qty;
        bool in_free = on(&r->free_list, L_FREE, b);
        // The state decides where else the record has to be: free on the free list without a
        // holder, held on the holder's held list, granted on the holder's pending list, pooled on
        // neither. Other states, such as wanted, have no place in the pool.
        switch (b->state) {
        case resource_state_free:
            if (!in_free || b->holder) fail("free block off the free list", b);
            free_sum += b->qty;
            if (b->qty > longest) longest = b->qty;
            break;
        case resource_state_held:
            if (in_free || !b->holder || !on(&b->holder->held_rq, L_HOLDER, b)) fail("held block misplaced", b);
            break;
        case resource_state_granted:
            if (in_free || !b->holder || !on(&b->holder->pending_rq, L_HOLDER, b))
                fail("granted block misplaced", b);
            break;
        case resource_state_pooled:
            if (in_free || b->holder) fail("pooled block misplaced", b);
            break;
        default: fail("state " + std::to_string(b->state) + " on the pool list", b);
        }
    }
    prev = nullptr;
    for (rq *f = qd_first<rq>(&r->free_list); f; prev = f, f = qd_nx(L_FREE, f)) {
        if (f->state != resource_state_free || !on(&r->pool_list, L_RSC, f)) fail("free list holds", f);
        // Here touching is wrong too, hence >=. Two free neighbours such as [0,5) and [5,9) should
        // have been joined into [0,9).
        if (prev && (long)prev->addr + prev->qty >= f->addr) fail("free disorder or touching at", f);
    }
    // Waiters hang on the wait list by the same link that pool records use, so a record can be on
    // one of the two only. Each one is also pending at the transaction that waits.
    for (rq *w = qd_first<rq>(&r->wait_list); w; w = qd_nx(L_RSC, w))
        if (w->state != resource_state_wanted || !on(&w->holder->pending_rq, L_HOLDER, w))
            fail("waiter misplaced", w);
    // The same rules seen from the transactions. A record left on a held list after its block went
    // out of the pool would not be met by the walk over the pool above.
    for (t_trans *t : ts) {
        for (rq *h = qd_first<rq>(&t->held_rq); h; h = qd_nx(L_HOLDER, h))
            if (h->p_ri == r && (h->state != resource_state_held || h->holder != t || !on(&r->pool_list, L_RSC, h)))
                fail("holding off the pool", h);
        // Pending records may also be requests without a block, which have no place in the pool,
        // so only grants are looked up there.
        for (rq *p = qd_first<rq>(&t->pending_rq); p; p = qd_nx(L_HOLDER, p))
            if (p->p_ri == r && p->state == resource_state_granted && !on(&r->pool_list, L_RSC, p))
                fail("grant off the pool", p);
    }
    // The stored total, free quantity and largest block are compared with values worked out afresh
    // from the lists.
    if (total != r->total_quantity) bad += "total " + std::to_string(r->total_quantity) + " for " + std::to_string(total) + "; ";
    if (free_sum != r->free_quantity) bad += "free " + std::to_string(r->free_quantity) + " for " + std::to_string(free_sum) + "; ";
    if (longest != r->largest) bad += "largest " + std::to_string(r->largest) + " for " + std::to_string(longest) + "; ";
    return bad;
}

// Gives the recorded events as text and starts a new record, so a bare call drops what the
// preparation caused. An entry such as q21:5@20 ends with the length 5 and the address 20.
std::string events() { return tt_rsc::events(); }

// Keeps the resources and transactions of a test. A test usually builds its pools, runs operations
// through call or take, and then compares lists, counts and events.
class Addressed : public tt_rsc::Fixture {
  protected:
    // an addressed resource of `total` addresses, or with the given free
    // blocks {start, length} created into it
    ri *pool(int i, intptr_t total, std::vector<std::pair<int, int>> free_blocks = {},
             ri_method m = f_firstfit_t_addressed) {
        // The index chooses the place of the resource and its name. With free blocks given, total
        // is usually 0, so that exactly those blocks exist.
        ri *r = resource(i, i == 0 ? "mem" : i == 1 ? "disk" : "bus", m, total);
        // The pairs hold start and length, but the call wants the quantity before the address, so
        // the two are swapped here.
        for (auto &b : free_blocks) EXPECT_EQ(call(saved, RSC_CREATE, r, b.second, b.first), 1);
        // Forgets the events of the setup, so a test sees only those of its own operations.
        g_trace_ri_seam_n = 0;
        return r;
    }
    // one whole allocate statement that succeeds
    void take(t_trans *t, ri *r, intptr_t q, intptr_t a = -1, hd *own = nullptr) {
        // Allocation only leaves a grant on the pending list. It is r_finish that turns grants
        // into holdings, and it works on the current transaction, so g_p_tr is set first.
        EXPECT_EQ(call(t, RSC_ALLOCATE, r, q, a, own), 1);
        g_p_tr = t;
        r_finish();
    }
};

// ---- placement ----------------------------------------------------------------------

TEST_F(Addressed, AllocationPlacesAndCutsAsTheRulesSay) {
    // One request on a fresh pool and everything it should leave behind. A q of -1 asks for all
    // there is, or for the rest of the block when an address is given, and an a of -1 accepts any
    // address. For instance 5 from blocks of 9, 7 and 8 by best fit comes from the 7, leaving
    // [25,27).
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> free_blocks;
        bool first_fit;
        intptr_t q, a;
        int result;
        intptr_t out, out_addr;
        const char *free_after;
        int32_t largest_after;
        const char *held;
    } cases[] = {
        {"first fit takes the lower block", {{0, 8}, {40, 5}}, true, 5, -1, 1, 5, 0, "[5,8) [40,45)", 5, "[0,5)"},
        {"best fit takes the smallest block", {{0, 8}, {40, 5}}, false, 5, -1, 1, 5, 40, "[0,8)", 8, "[40,45)"},
        {"best fit ties keep the lower address", {{0, 6}, {10, 6}}, false, 5, -1, 1, 5, 0, "[5,6) [10,16)", 6, "[0,5)"},
        {"best fit stops at an exact fit", {{0, 9}, {20, 5}, {40, 5}}, false, 5, -1, 1, 5, 20, "[0,9) [40,45)", 9, "[20,25)"},
        {"best fit among longer blocks", {{0, 9}, {20, 7}, {40, 8}}, false, 5, -1, 1, 5, 20, "[0,9) [25,27) [40,48)", 9, "[20,25)"},
        {"cut at the front and the back", {{10, 20}}, true, 4, 12, 1, 4, 12, "[10,12) [16,30)", 14, "[12,16)"},
        {"cut at the back only", {{10, 20}}, true, 4, 10, 1, 4, 10, "[14,30)", 16, "[10,14)"},
        {"cut at the front only", {{10, 20}}, true, 5, 25, 1, 5, 25, "[10,25)", 15, "[25,30)"},
        {"the whole block at its start", {{10, 20}}, true, 20, 10, 1, 20, 10, "", 0, "[10,30)"},
        {"the rest of a block from an address", {{10, 20}}, true, -1, 15, 1, 15, 15, "[10,15)", 5, "[15,30)"},
        {"all: every free block", {{0, 3}, {10, 20}}, true, -1, -1, 1, 23, 0, "", 0, "[10,30) [0,3)"},
        {"best fit of any length at an address", {{0, 3}, {10, 2}}, false, -1, 11, 1, 1, 11, "[0,3) [10,11)", 3, "[11,12)"},
        {"too short at the address", {{10, 20}}, true, 10, 25, 0, 0, -1, "[10,30)", 20, ""},
        {"an address outside every free block", {{10, 20}}, true, 2, 5, 0, 0, -1, "[10,30)", 20, ""},
        {"longer than the largest block", {{0, 8}, {20, 8}}, true, 9, -1, 0, 0, -1, "[0,8) [20,28)", 8, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ri *r = pool(0, 0, c.free_blocks, c.first_fit ? f_firstfit_t_addressed : f_bestfit_t_addressed);
        t_trans *t = trans();
        // Values no case expects, so the comparison below also proves that a refused request
        // writes its results, 0 and -1.
        intptr_t out = 77, out_addr = 77;
        EXPECT_EQ(call(t, RSC_ALLOCATE, r, c.q, c.a, nullptr, &out, &out_addr), c.result);
        EXPECT_EQ(unsound(r, {t}), "");
        EXPECT_EQ(free_of(r), c.free_after);
        EXPECT_EQ(r->largest, c.largest_after);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(out_addr, c.out_addr);
        // A refused request leaves a record as well, in the requested state and without a block,
        // which is what a later wait would build on.
        rq *p = static_cast<rq *>(t->pending_rq.first);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->state, c.result ? resource_state_granted : resource_state_requested);
        g_p_tr = t;
        r_finish();
        EXPECT_EQ(unsound(r, {t}), "");
        EXPECT_EQ(held_of(t, r), c.held);
        // After the commit the holding equals the quantity reported by the allocation, and for
        // refused cases both are 0.
        EXPECT_EQ(f_holding_t_addressed(r, t, -1), c.out);
    }
}

TEST_F(Addressed, AllocationOfAllTakesEveryFreeBlock) {
    // The blocks are created out of order on purpose. The free list sorts them, so the events show
    // them being taken by ascending address.
    ri *r = pool(0, 0, {{40, 5}, {0, 8}, {20, 2}});
    t_trans *t = trans(), *u = trans();
    intptr_t out = 0, out_addr = 0;
    EXPECT_EQ(call(t, RSC_ALLOCATE, r, -1, -1, nullptr, &out, &out_addr), 1);
    EXPECT_EQ(out, 15);
    EXPECT_EQ(out_addr, 0);
    EXPECT_EQ(r->free_quantity, 0);
    EXPECT_EQ(r->largest, 0);
    EXPECT_EQ(unsound(r, {t}), "");
    r_finish();
    // Each new holding goes to the head of the list, so the blocks taken in the order 0, 20, 40
    // stand in reverse.
    EXPECT_EQ(held_of(t, r), "[40,45) [20,22) [0,8)");
    EXPECT_EQ(events(), "q21:8@0 q21:2@20 q21:5@40");
    // nothing free: all of nothing
    EXPECT_EQ(call(u, RSC_ALLOCATE, r, -1, -1, nullptr, &out, &out_addr), 1);
    // Asking for all when nothing is free succeeds with quantity 0 and address -1 and leaves no
    // pending record, unlike a refused request.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(out_addr, -1);
    EXPECT_EQ(u->pending_rq.first, nullptr);
    // all that t holds, to u
    take(u, r, -1, -1, &t->h);
    // The blocks of t are moved in the order of its list, 40, 20, 0, and each goes to the head of
    // u's, which turns the order round again.
    EXPECT_EQ(held_of(u, r), "[0,8) [20,22) [40,45)");
    EXPECT_EQ(t->held_rq.first, nullptr);
    EXPECT_EQ(unsound(r, {t, u}), "");
    // Taking a block from another transaction is announced by two events for each block.
    EXPECT_EQ(events(), "r29:5@40 r24:5@40 r29:2@20 r24:2@20 r29:8@0 r24:8@0");
    // and released all together, joined again
    EXPECT_EQ(call(u, RSC_RELEASE, r, -1, -1, nullptr, &out, &out_addr), 1);
    EXPECT_EQ(out, 15);
    EXPECT_EQ(out_addr, 0);
    // None of the three blocks touches another, so they stay separate on the free list.
    EXPECT_EQ(free_of(r), "[0,8) [20,22) [40,45)");
    EXPECT_EQ(unsound(r, {t, u}), "");
}

// ---- the free list -----------------------------------------------------------------

TEST_F(Addressed, ReleaseJoinsFreeNeighboursAndKeepsTheLargest) {
    // The three allocations use up the pool as [0,10) for a, [10,20) for b and [20,30) for c, so
    // b's block lies between the two that are freed first.
    ri *r = pool(0, 30);
    t_trans *a = trans(), *b = trans(), *c = trans();
    take(a, r, 10);
    take(b, r, 10);
    take(c, r, 10);
    EXPECT_EQ(free_of(r), "");
    EXPECT_EQ(r->largest, 0);
    EXPECT_EQ(unsound(r, {a, b, c}), "");
    events();

    intptr_t out = 9, out_addr = 9;
    EXPECT_EQ(call(a, RSC_RELEASE, r, -1, 0, nullptr, &out, &out_addr), 1);  // no neighbour free
    // Releasing at an address reports quantity 0 and the start of the block. Releasing everything
    // without an address reports the sum instead, as the 15 of the test above.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(out_addr, 0);
    EXPECT_EQ(free_of(r), "[0,10)");
    EXPECT_EQ(r->largest, 10);
    // No address is needed because c has a single block of that length, [20,30).
    EXPECT_EQ(call(c, RSC_RELEASE, r, 10), 1);
    EXPECT_EQ(free_of(r), "[0,10) [20,30)");
    EXPECT_EQ(unsound(r, {a, b, c}), "");
    EXPECT_EQ(call(b, RSC_RELEASE, r, 3, 17), 1);  // the back of b's block joins the block after
    EXPECT_EQ(held_of(b, r), "[10,17)");
    EXPECT_EQ(free_of(r), "[0,10) [17,30)");
    // [17,20) joined with [20,30) has length 13 and overtakes the 10 of [0,10).
    EXPECT_EQ(r->largest, 13);
    EXPECT_EQ(unsound(r, {a, b, c}), "");
    EXPECT_EQ(call(b, RSC_RELEASE, r, 3, 10), 1);  // the front joins the block before
    EXPECT_EQ(held_of(b, r), "[13,17)");
    EXPECT_EQ(free_of(r), "[0,13) [17,30)");
    EXPECT_EQ(r->largest, 13);
    EXPECT_EQ(unsound(r, {a, b, c}), "");
    EXPECT_EQ(call(b, RSC_RELEASE, r, -1, 13), 1);  // the rest joins both
    // [13,17) closes the gap between [0,13) and [17,30), so three records become one and both
    // neighbours have to be found.
    EXPECT_EQ(free_of(r), "[0,30)");
    EXPECT_EQ(r->largest, 30);
    EXPECT_EQ(unsound(r, {a, b, c}), "");
    // each release is announced with the block as it was before joining
    EXPECT_EQ(events(), "r32:10@0 r32:10@20 r32:3@17 r32:3@10 r32:4@13");

    // the largest follows cuts: a cut from the longest block recomputes it
    take(a, r, 25, 5);
    // The cut took [5,30) out of the only free block, so the largest has to fall from 30 to 5.
    EXPECT_EQ(free_of(r), "[0,5)");
    EXPECT_EQ(r->largest, 5);
    EXPECT_EQ(unsound(r, {a}), "");
}

TEST_F(Addressed, ReleaseOfMoreOrOtherThanHeldIsRefused) {
    ri *r = pool(0, 20);
    t_trans *a = trans();
    // Gives a the block [10,15), against which the requests below are measured.
    take(a, r, 5, 10);
    events();
    EXPECT_EQ(call(a, RSC_RELEASE, r, 6, 10), 0);  // longer than the block
    EXPECT_EQ(call(a, RSC_RELEASE, r, 1, 3), 0);   // an address not held
    EXPECT_EQ(call(a, RSC_RELEASE, r, 6), 0);      // no block that long
    // Releasing nothing succeeds and changes nothing.
    EXPECT_EQ(call(a, RSC_RELEASE, r, 0), 1);
    EXPECT_EQ(held_of(a, r), "[10,15)");
    EXPECT_EQ(call(a, RSC_RELEASE, r, 2, 11, &a->h), 1);  // to itself: nothing moves
    EXPECT_EQ(held_of(a, r), "[10,15)");
    // Naming itself as the receiver does not skip the check: from 11 only 4 addresses are left in
    // the block, so 9 are refused.
    EXPECT_EQ(call(a, RSC_RELEASE, r, 9, 11, &a->h), 0);
    EXPECT_EQ(unsound(r, {a}), "");
    // Refused, empty and self-directed releases are all silent.
    EXPECT_EQ(events(), "");
}

// ---- creation and destruction ---------------------------------------------------------

TEST_F(Addressed, CreationAddsRangesAndDestructionTakesThemAway) {
    ri *r = pool(0, 10);
    t_trans *a = trans();
    intptr_t out = 0, out_addr = 0;
    EXPECT_EQ(r->total_quantity, 10);
    EXPECT_EQ(call(a, RSC_CREATE, r, 5, 10, nullptr, &out, &out_addr), 1);  // joins [0,10)
    EXPECT_EQ(out, 5);
    EXPECT_EQ(out_addr, 10);
    EXPECT_EQ(free_of(r), "[0,15)");
    EXPECT_EQ(call(a, RSC_CREATE, r, 5, 20, &a->h), 1);  // straight into a
    EXPECT_EQ(held_of(a, r), "[20,25)");
    // The 5 addresses created into a raise the total from 15 to 20, while the free quantity stays
    // at 15.
    EXPECT_EQ(r->total_quantity, 20);
    EXPECT_EQ(r->free_quantity, 15);
    EXPECT_EQ(f_exist_t_addressed(r, -1), 20);
    // With an address the answer is what is left of its block from there on: 22, 23 and 24 make 3.
    // An address in no block, such as 17, gives 0.
    EXPECT_EQ(f_exist_t_addressed(r, 22), 3);
    EXPECT_EQ(f_exist_t_addressed(r, 17), 0);
    EXPECT_EQ(f_last_address_t_addressed(r), 24);
    EXPECT_EQ(unsound(r, {a}), "");
    // Creation into a transaction is announced twice, first as created and then as allocated.
    EXPECT_EQ(events(), "r25:5@10 r25:5@20 q21:5@20");

    EXPECT_EQ(call(a, RSC_DESTROY, r, 3, 2, nullptr, &out, &out_addr), 1);  // from the free space
    EXPECT_EQ(out, 3);
    EXPECT_EQ(out_addr, 2);
    EXPECT_EQ(free_of(r), "[0,2) [5,15)");
    EXPECT_EQ(call(a, RSC_DESTROY, r, 2, 21, &a->h, &out, &out_addr), 1);  // from a's block
    // Taking 2 addresses from the middle of [20,25) splits it, and both remainders stay with a.
    EXPECT_EQ(held_of(a, r), "[20,21) [23,25)");
    EXPECT_EQ(r->total_quantity, 15);
    EXPECT_EQ(unsound(r, {a}), "");
    // The longest free block is [5,15), so 20 are refused even though no address is given.
    EXPECT_EQ(call(a, RSC_DESTROY, r, 20), 0);  // more than any free block
    // Destruction out of a holding announces a release before it, while from the free space there
    // is only the one event.
    EXPECT_EQ(events(), "q26:3@2 r32:2@21 q26:2@21");

    EXPECT_EQ(call(a, RSC_DESTROY, r, -1, -1, &a->h, &out, &out_addr), 1);  // all of a's
    // The sum of the two remainders, 1 and 2, with the lower of their addresses in out_addr.
    EXPECT_EQ(out, 3);
    EXPECT_EQ(out_addr, 20);
    EXPECT_EQ(a->held_rq.first, nullptr);
    EXPECT_EQ(call(a, RSC_DESTROY, r, -1, -1, nullptr, &out, &out_addr), 1);  // all that is free
    EXPECT_EQ(out, 12);
    EXPECT_EQ(out_addr, 0);
    EXPECT_EQ(r->total_quantity, 0);
    EXPECT_EQ(r->pool_list.first, nullptr);
    EXPECT_EQ(f_last_address_t_addressed(r), -1);
    EXPECT_EQ(unsound(r, {a}), "");
    // The holdings are announced block by block, but the destruction of all free space is one
    // event with the sum 2 + 10 = 12.
    EXPECT_EQ(events(), "r32:1@20 q26:1@20 r32:2@23 q26:2@23 r27:12@0");
    EXPECT_EQ(call(a, RSC_DESTROY, r, -1, -1, nullptr, &out, &out_addr), 1);  // nothing free
}

TEST_F(Addressed, StatisticsFollowTotalAndHoldings) {
    ri *r = pool(0, 0);
    si *util = si_create_stat(K_UTILIZATION, &r->h, "used", nullptr, nullptr, nullptr, 0, nullptr);
    si *qty = si_create_stat(K_QUANTITY, &r->h, "size", nullptr, nullptr, nullptr, 0, nullptr);
    t_trans *a = trans();
    EXPECT_EQ(call(a, RSC_CREATE, r, 8, 0), 1);
    take(a, r, 3, 2);
    EXPECT_EQ(call(a, RSC_CREATE, r, 4, 20, &a->h), 1);
    // The size is 8 created plus 4 created into a. The usage is the 3 allocated plus the same 4,
    // since a creation into a transaction is held at once.
    EXPECT_EQ(qty->old_val, 12.0);
    EXPECT_EQ(util->old_val, 7.0);
    EXPECT_EQ(call(a, RSC_RELEASE, r, -1, 2), 1);
    EXPECT_EQ(call(a, RSC_DESTROY, r, -1, -1, &a->h), 1);
    // The release takes the usage from 7 to 4, and the destruction of the other 4 takes it to 0
    // and the size from 12 to 8.
    EXPECT_EQ(util->old_val, 0.0);
    EXPECT_EQ(qty->old_val, 8.0);
    EXPECT_EQ(util->min, 0.0);
    EXPECT_EQ(util->max, 7.0);
    // The resource lets go of the statistics before they are dropped, or it would keep pointers to
    // them.
    r->st.st_utilization = r->st.st_quantity = nullptr;
    drop_stat(util);
    drop_stat(qty);
}

// A creation that overlaps the pool is an error; nothing is created and
// the total stays.
TEST_F(Addressed, OverlappingCreationIsRefused) {
    // Each range meets [5,15) in another way: over its front, on its last address, around the
    // whole of it, across its start by two addresses, and on its first address.
    struct {
        int q, a;
    } cases[] = {{10, 0}, {1, 14}, {20, 0}, {3, 4}, {1, 5}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.a);
        ri *r = pool(0, 0, {{5, 10}});
        t_trans *a = trans();
        // The number of records in use must be the same afterwards, so a record taken for the
        // refused block has to be given back.
        long used = g_n_rq_buffers;
        int res = 9;
        std::string err = interactively([&] { res = call(a, RSC_CREATE, r, c.q, c.a, &a->h); });
        EXPECT_NE(err.find("migrated or created addresses already exist in target pool."), std::string::npos) << err;
        EXPECT_EQ(res, 0);
        EXPECT_EQ(r->total_quantity, 10);
        EXPECT_EQ(free_of(r), "[5,15)");
        EXPECT_EQ(a->held_rq.first, nullptr);
        EXPECT_EQ(g_n_rq_buffers, used);
        EXPECT_EQ(unsound(r, {a}), "");
        EXPECT_EQ(events(), "");
    }
    // beside it is fine
    ri *r = pool(0, 0, {{5, 10}});
    EXPECT_EQ(call(trans(), RSC_CREATE, r, 5, 0), 1);
    // The transaction used here is the one made by trans() in the line before. [0,5) and [15,20)
    // both touch the old block, so all three join.
    EXPECT_EQ(call(made[n_made - 1], RSC_CREATE, r, 5, 15), 1);
    EXPECT_EQ(free_of(r), "[0,20)");
    EXPECT_EQ(unsound(r), "");
}

TEST_F(Addressed, ParameterErrorsAreReported) {
    ri *r = pool(0, 20), *t = pool(1, 5);
    ri tok = {};
    tok.h = {K_RI, 0, "tok", nullptr, nullptr, nullptr};
    tok.f_method = f_token_t_token;
    // The methods take their operation from g_op, not from a parameter, so it has to be set before
    // each direct call.
    g_op = RSC_INIT;
    f_token_t_token(&tok, 3, nullptr, nullptr, -1, nullptr);
    t_trans *a = trans();
    // A -1 means all or any for most operations, but creation needs a real quantity and a real
    // address, so there it is an error as well. The last row passes a pointer that is no object,
    // and the message has to show its value.
    struct {
        int op;
        ri *res;
        intptr_t q, addr;
        hd *own;
        const char *text;
    } cases[] = {
        {RSC_ALLOCATE, r, -2, -1, nullptr, "negative resource quantity requested"},
        {RSC_RELEASE, r, -2, -1, nullptr, "negative resource quantity requested"},
        {RSC_DESTROY, r, -3, -1, nullptr, "negative resource quantity requested"},
        {RSC_CREATE, r, -1, 0, nullptr, "negative resource quantity requested"},
        {RSC_ALLOCATE, r, 2, -5, nullptr, "negative resource address requested"},
        {RSC_RELEASE, r, 2, -2, nullptr, "negative resource address requested"},
        {RSC_DESTROY, r, 2, -7, nullptr, "negative resource address requested"},
        {RSC_CREATE, r, 2, -1, nullptr, "negative resource address requested"},
        {RSC_CREATE, r, 2, 40, &t->h, "illegal resource migration"},
        {RSC_DESTROY, r, 2, -1, &t->h, "illegal resource migration"},
        {RSC_ALLOCATE, &tok, 1, -1, nullptr, "Incompatible resource method selected."},
        {RSC_ALLOCATE, r, 1, -1, &tok.h, "resource classes differ, cannot perform migration"},
        {RSC_ALLOCATE, r, 1, -1, &tt_rsc::g_served_node.h, "migration must be from a resource or a transaction"},
        {RSC_ALLOCATE, r, 1, -1, reinterpret_cast<hd *>(24),
         "invalid pointer 0x18 or corrupt own object value"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        int res = 9;
        // The method is called directly with null for both results, so these cases also show that
        // a caller may leave the results out.
        std::string err = interactively([&] {
            g_p_tr = a;
            g_op = c.op;
            res = f_firstfit_t_addressed(c.res, c.q, nullptr, c.own, c.addr, nullptr);
        });
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_NE(err.find("RUN TIME ERROR"), std::string::npos) << err;
        EXPECT_EQ(res, 0);
        EXPECT_EQ(free_of(r), "[0,20)");
        // An allocation refused for its parameters leaves no pending record, in contrast to one
        // that merely finds no room.
        EXPECT_EQ(a->pending_rq.first, nullptr);
    }
    // An operation number the method does not handle gives a plain message and 0, so it is read
    // straight from stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(a, 4, r, 1), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("invalid call to resource, tr="), std::string::npos) << err;
    EXPECT_NE(err.find("op=4"), std::string::npos) << err;
}

// ---- between transactions and resources -------------------------------------------------

TEST_F(Addressed, HandOverToAnotherTransaction) {
    ri *r = pool(0, 20);
    si *util = si_create_stat(K_UTILIZATION, &r->h, "used", nullptr, nullptr, nullptr, 0, nullptr);
    // With this flag the usage is also kept in one item per category, next to the base.
    util->flags |= SI_BY_CATEGORY;
    t_trans *a = trans(), *b = trans();
    a->ts_category = &g_cat_a;
    b->ts_category = &g_cat_b;
    take(a, r, 10, 0);
    si *item_a = si_find_hd(util, &g_cat_a.h);
    ASSERT_NE(item_a, nullptr);
    events();
    // Restarts the base while 10 are held, so its minimum shows whether the level dipped during
    // the hand-over. A release followed by a new allocation would bring it down to 6.
    si_clear(util, 1);
    int count = util->count;

    intptr_t out = 9, out_addr = 9;
    EXPECT_EQ(call(a, RSC_RELEASE, r, 4, 3, &b->h, &out, &out_addr), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(out_addr, 3);
    EXPECT_EQ(held_of(a, r), "[0,3) [7,10)");
    EXPECT_EQ(held_of(b, r), "[3,7)");
    EXPECT_EQ(unsound(r, {a, b}), "");
    EXPECT_EQ(events(), "r35:4@3 r31:4@3");
    // the level moves between the category items; the base never sees it
    si *item_b = si_find_hd(util, &g_cat_b.h);
    ASSERT_NE(item_b, nullptr);
    EXPECT_EQ(util->old_val, 10.0);
    EXPECT_EQ(util->min, 10.0);
    // An unchanged count shows that the base was not updated at all, even with the same level.
    EXPECT_EQ(util->count, count);
    EXPECT_EQ(item_a->old_val, 6.0);
    EXPECT_EQ(item_b->old_val, 4.0);

    // taken back by a, from b
    take(a, r, -1, 3, &b->h);
    // The block returns to the head of a's list and is not joined with the holdings it touches.
    // Only defragmenting does that.
    EXPECT_EQ(held_of(a, r), "[3,7) [0,3) [7,10)");
    EXPECT_EQ(b->held_rq.first, nullptr);
    EXPECT_EQ(events(), "r29:4@3 r24:4@3");
    EXPECT_EQ(item_a->old_val, 10.0);
    EXPECT_EQ(item_b->old_val, 0.0);
    EXPECT_EQ(util->min, 10.0);
    EXPECT_EQ(util->count, count);
    // a grant from b given back returns to b
    take(b, r, -1, -1, &a->h);
    EXPECT_EQ(held_of(b, r), "[7,10) [0,3) [3,7)");
    // This time the grant is left open. [8,10) is cut from b's [7,10) and is pending at a, while
    // [7,8) stays with b.
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 2, 8, &b->h), 1);
    EXPECT_EQ(held_of(b, r), "[7,8) [0,3) [3,7)");
    g_p_tr = a;
    // Gives back the open grants of the current transaction. Since this one came from b, it
    // returns to b's holdings as a block of its own and not to the free list.
    r_log_and(0, 0);
    EXPECT_EQ(a->pending_rq.first, nullptr);
    EXPECT_EQ(held_of(b, r), "[8,10) [7,8) [0,3) [3,7)");
    EXPECT_EQ(unsound(r, {a, b}), "");
    EXPECT_EQ(f_holding_t_addressed(r, b, -1), 10);
    EXPECT_EQ(f_holding_t_addressed(r, b, 5), 2);
    EXPECT_EQ(f_holding_t_addressed(r, a, -1), 0);

    r->st.st_utilization = nullptr;
    drop_stat(util);
}

TEST_F(Addressed, MigrationMovesAddressesToAnotherPool) {
    ri *r = pool(0, 20), *t = pool(1, 0, {{100, 10}});
    t_trans *a = trans();
    take(a, r, 5, 5);
    events();
    EXPECT_EQ(call(a, RSC_RELEASE, r, -1, 5, &t->h), 1);  // released into t, joined there
    EXPECT_EQ(r->total_quantity, 15);
    EXPECT_EQ(free_of(r), "[0,5) [10,20)");
    EXPECT_EQ(t->total_quantity, 15);
    EXPECT_EQ(free_of(t), "[5,10) [100,110)");
    EXPECT_EQ(unsound(r, {a}), "");
    EXPECT_EQ(unsound(t, {a}), "");
    // The seam entries are read before events(), which starts the record again. The pool that
    // loses the block reports first, the one that gains it second, and each names the other.
    EXPECT_EQ(g_trace_ri_seam[0].r, r);
    EXPECT_EQ(g_trace_ri_seam[0].other, t);
    EXPECT_EQ(g_trace_ri_seam[1].r, t);
    EXPECT_EQ(g_trace_ri_seam[1].other, r) << "the migration's other side";
    EXPECT_EQ(events(), "m28:5@5 m34:5@5");

    // allocated from r and held on t
    take(a, r, 10, 10, &t->h);
    // With another pool as the last argument the block leaves r at the commit and becomes a
    // holding on t, so the totals change by 10 each way.
    EXPECT_EQ(held_of(a, t), "[10,20)");
    EXPECT_EQ(r->total_quantity, 5);
    EXPECT_EQ(t->total_quantity, 25);
    EXPECT_EQ(unsound(r, {a}), "");
    EXPECT_EQ(unsound(t, {a}), "");
    EXPECT_EQ(g_trace_ri_seam[0].other, t);
    EXPECT_EQ(g_trace_ri_seam[1].r, t);
    EXPECT_EQ(g_trace_ri_seam[1].other, r);
    EXPECT_EQ(events(), "m23:10@10 m30:10@10");
    EXPECT_EQ(call(a, RSC_RELEASE, t, 10, 10), 1);
    // [10,20) joins [5,10), which came over by the first migration.
    EXPECT_EQ(free_of(t), "[5,20) [100,110)");
    EXPECT_EQ(unsound(t, {a}), "");
}

// Addresses that the target already has are an error; the migrated block
// is dropped and the transaction holds nothing of it.
TEST_F(Addressed, MigrationOntoExistingAddressesDropsTheBlock) {
    for (int at_commit = 0; at_commit < 2; at_commit++) {
        SCOPED_TRACE(at_commit ? "allocation with migration" : "release with migration");
        // The block [5,10) meets [8,12) in the target at the addresses 8 and 9.
        ri *r = pool(0, 20), *t = pool(1, 0, {{8, 4}});
        t_trans *a = trans();
        if (!at_commit) take(a, r, 5, 5);
        events();
        std::string err = interactively([&] {
            // An allocation migrates only when it is committed, inside take. The two ways
            // therefore reach the overlap check at different moments and have to end alike.
            if (at_commit)
                take(a, r, 5, 5, &t->h);
            else
                EXPECT_EQ(call(a, RSC_RELEASE, r, -1, 5, &t->h), 1);
        });
        EXPECT_NE(err.find("migrated or created addresses already exist in target pool."), std::string::npos) << err;
        // The five addresses have left r but did not arrive in t, so they exist in neither pool.
        // That is also why only the event of the losing side appears.
        EXPECT_EQ(r->total_quantity, 15);
        EXPECT_EQ(t->total_quantity, 4);
        EXPECT_EQ(free_of(r), "[0,5) [10,20)");
        EXPECT_EQ(a->held_rq.first, nullptr);
        EXPECT_EQ(a->pending_rq.first, nullptr);
        EXPECT_EQ(unsound(r, {a}), "");
        EXPECT_EQ(unsound(t, {a}), "");
        EXPECT_EQ(events(), at_commit ? "m23:5@5" : "m28:5@5");
    }
}

TEST_F(Addressed, ConsumptionUsesAddressesUp) {
    ri *r = pool(0, 20);
    t_trans *a = trans();
    // consume is not made by this test, so its total is compared with the value before.
    int32_t before = consume.total_quantity;
    take(a, r, 4, 0, &consume.h);  // allocated and consumed at once
    EXPECT_EQ(r->total_quantity, 16);
    EXPECT_EQ(consume.total_quantity, before + 4);
    EXPECT_EQ(a->held_rq.first, nullptr);
    EXPECT_EQ(free_of(r), "[4,20)");
    EXPECT_EQ(unsound(r, {a}), "");
    take(a, r, 6, 10);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 2, 12, &consume.h), 1);  // part of a holding
    // The two addresses are cut out of [10,16) and both ends stay held.
    EXPECT_EQ(held_of(a, r), "[10,12) [14,16)");
    EXPECT_EQ(r->total_quantity, 14);
    EXPECT_EQ(consume.total_quantity, before + 6);
    // A consumed address is gone from the pool altogether, not merely in use.
    EXPECT_EQ(f_exist_t_addressed(r, 12), 0);
    EXPECT_EQ(unsound(r, {a}), "");
    EXPECT_EQ(events(), "q22:4@0 q21:6@10 r33:2@12");
}

TEST_F(Addressed, WaitGivesBackThePartialGrant) {
    ri *r1 = pool(0, 10), *r2 = pool(1, 4);
    t_trans *a = trans(), *w = trans();
    take(w, r2, 4);
    // a gets [0,6) of r1 but not 5 of r2: the grant goes back and a waits
    EXPECT_EQ(call(a, RSC_ALLOCATE, r1, 6), 1);
    // r2 has only 4 addresses, so this request fails even when all of them are free.
    EXPECT_EQ(call(a, RSC_ALLOCATE, r2, 5), 0);
    EXPECT_EQ(free_of(r1), "[6,10)");
    g_p_tr = a;
    r_wait();
    // Waiting gives the 6 addresses back, so a transaction does not keep part of what it needs
    // while it waits for the rest.
    EXPECT_EQ(free_of(r1), "[0,10)");
    EXPECT_EQ(r1->largest, 10);
    EXPECT_EQ(unsound(r1, {a}), "");
    EXPECT_EQ(unsound(r2, {a, w}), "");
    EXPECT_FALSE(a->status & TR_POSTED);
    events();
    // too little comes free: a stays
    EXPECT_EQ(call(w, RSC_RELEASE, r2, 4), 1);
    EXPECT_FALSE(a->status & TR_POSTED);
    g_p_tr = a;
    // Takes the request of a off the wait list before the test ends.
    r_wait_done();
    r_finish();
}

// Only the block just freed, after joining, counts for a waiter: not a
// free block that came back without a search (a grant given back).
TEST_F(Addressed, WakeUpConsidersOnlyTheBlockJustFreed) {
    ri *r = pool(0, 40), *other = pool(1, 0);
    t_trans *h = trans(), *x = trans();
    take(h, r, 40);
    EXPECT_EQ(call(h, RSC_RELEASE, r, 5, 0), 1);  // [0,5) free
    EXPECT_EQ(call(x, RSC_ALLOCATE, r, 5, 0), 1);  // granted to x for now
    // Each row is a request, whether its transaction is in service at its node, and the release
    // expected to post it. The first release frees [20,30), the second makes it [10,30).
    struct {
        intptr_t q, a;
        bool served;
        int woken;  // by the first release, the second, or never (0)
    } waiters[] = {
        {6, -1, true, 1},    // [20,30) is long enough
        {15, -1, true, 2},   // only the joined [10,30)
        {25, -1, true, 0},   // longer than anything freed
        {-1, 12, true, 2},   // any length at an address in [10,30)
        {4, 28, true, 0},    // would reach past 30
        {3, 0, true, 0},     // [0,5) fits, but it came back without a search
        {5, 14, false, 0},   // not in service at its node
    };
    const int n = sizeof waiters / sizeof waiters[0];
    t_trans *ts[n];
    for (int i = 0; i < n; i++) {
        // Nothing is free at this point, because h has the rest and x has the grant of [0,5), so
        // each request fails and goes to the wait list.
        ts[i] = trans(waiters[i].served);
        EXPECT_EQ(call(ts[i], RSC_ALLOCATE, r, waiters[i].q, waiters[i].a), 0) << i;
        r_wait();
    }
    // The other pool is empty, so this fails and gives x a reason to wait.
    EXPECT_EQ(call(x, RSC_ALLOCATE, other, 1), 0);
    r_wait();  // x waits elsewhere: its grant goes back
    EXPECT_EQ(free_of(r), "[0,5)");
    // Even the request for 3 at address 0 stays asleep, although [0,5) would serve it, because a
    // grant given back starts no search of the wait list.
    for (int i = 0; i < n; i++) EXPECT_FALSE(ts[i]->status & TR_POSTED) << i;
    for (int round = 1; round <= 2; round++) {
        EXPECT_EQ(call(h, RSC_RELEASE, r, 10, round == 1 ? 20 : 10), 1);
        for (int i = 0; i < n; i++)
            EXPECT_EQ(bool(ts[i]->status & TR_POSTED), waiters[i].woken && waiters[i].woken <= round)
                << "waiter " << i << " after release " << round;
    }
    EXPECT_EQ(free_of(r), "[0,5) [10,30)");
    EXPECT_EQ(unsound(r, {h, x}), "");
    // Each waiter is made current in turn, since ending the wait and finishing both work on the
    // current transaction.
    for (t_trans *t : ts) {
        ev_remove(t);
        g_p_tr = t;
        r_wait_done();
        r_finish();
    }
    g_p_tr = x;
    r_wait_done();
    r_finish();
    EXPECT_EQ(r->wait_list.first, nullptr);
}

TEST_F(Addressed, CreationWakesAWaiterItFits) {
    ri *r = pool(0, 0);
    t_trans *w = trans(), *x = trans();
    EXPECT_EQ(call(w, RSC_ALLOCATE, r, 4, 50), 0);
    r_wait();
    EXPECT_EQ(call(x, RSC_ALLOCATE, r, 2), 0);
    r_wait();
    EXPECT_EQ(call(x, RSC_CREATE, r, 3, 10), 1);
    // The new block [10,13) is long enough for x but does not contain address 50.
    EXPECT_FALSE(w->status & TR_POSTED);
    EXPECT_TRUE(x->status & TR_POSTED);
    EXPECT_EQ(call(x, RSC_CREATE, r, 10, 48), 1);
    // [48,58) covers the wanted [50,54), so a waiter with an address needs the whole range from
    // there to fit, not just the length.
    EXPECT_TRUE(w->status & TR_POSTED);
    for (t_trans *t : {w, x}) {
        ev_remove(t);
        g_p_tr = t;
        r_wait_done();
        r_finish();
    }
    EXPECT_EQ(unsound(r), "");
}

// A waiter for another transaction's block is woken when that transaction
// comes to hold a fitting one.
TEST_F(Addressed, ReallocationWatchWokenByCreationIntoTheHolder) {
    ri *r = pool(0, 20);
    t_trans *a = trans(), *b = trans();
    take(b, r, 2, 0);
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 5, -1, &b->h), 0);
    r_wait();
    // The flag sits on the holder, b, and marks that someone waits for what b holds.
    EXPECT_TRUE(b->status & TR_REALLOC_WATCH);
    EXPECT_EQ(call(b, RSC_CREATE, r, 6, 30, &b->h), 1);
    // The creation puts [30,36) into b, which is long enough for the 5 that a wants. The [0,2)
    // that b had before was not.
    EXPECT_TRUE(a->status & TR_POSTED);
    // Being posted brings no grant with it, so a leaves the event list, ends its wait and has to
    // allocate again.
    ev_remove(a);
    g_p_tr = a;
    r_wait_done();
    take(a, r, 5, -1, &b->h);
    EXPECT_EQ(held_of(a, r), "[30,35)");
    EXPECT_EQ(held_of(b, r), "[35,36) [0,2)");
    EXPECT_EQ(unsound(r, {a, b}), "");
}

// A waiter whose source ends retries against the ended transaction's
// record: it finds a source that holds nothing, with no error.
TEST_F(Addressed, WaiterWhoseSourceEndedFindsASourceHoldingNothing) {
    ri *r = pool(0, 20);
    t_trans *a = trans(), *w = trans();
    take(a, r, 2, 4);
    EXPECT_EQ(call(w, RSC_ALLOCATE, r, 3, -1, &a->h), 0);
    r_wait();
    end(a);
    ev_remove(w);
    g_p_tr = w;
    r_wait_done();
    // Against a source that holds nothing only two requests succeed: for 0 addresses and for all
    // of them. An address that the source once held, 4 or 5, no longer helps.
    struct {
        intptr_t q, a;
        int result;
    } cases[] = {{3, -1, 0}, {-1, 5, 0}, {2, 4, 0}, {0, -1, 1}, {-1, -1, 1}};
    for (auto &c : cases) {
        intptr_t out = 5, out_addr = 5;
        EXPECT_EQ(call(w, RSC_ALLOCATE, r, c.q, c.a, &a->h, &out, &out_addr), c.result) << c.q << "@" << c.a;
        EXPECT_EQ(out, 0);
        EXPECT_EQ(out_addr, -1);
        EXPECT_EQ(w->pending_rq.first, nullptr);
        EXPECT_EQ(a->pending_rq.first, nullptr);
    }
    // The ended record stays readable and carries just this flag, so looking at it as a source has
    // not changed it.
    EXPECT_EQ(a->status, uint32_t(TR_DESTROYED));
    r_finish();
    EXPECT_EQ(free_of(r), "[0,20)");
    EXPECT_EQ(unsound(r, {w}), "");
}

TEST_F(Addressed, SinkHandsBlocksToTheHeirOrThePool) {
    ri *r = pool(0, 20);
    t_trans *a = trans(), *b = trans();
    take(a, r, 5, 0);
    take(a, r, 5, 10);
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 2, 18), 1);  // an open grant goes back
    // a now has two holdings and the open grant [18,20), and the two kinds have to go different
    // ways.
    g_p_tr = a;
    r_sink(a, b);
    // The holdings pass to b in the same order, while the grant returns to the pool and joins
    // [15,18) again.
    EXPECT_EQ(held_of(b, r), "[10,15) [0,5)");
    EXPECT_EQ(free_of(r), "[5,10) [15,20)");
    EXPECT_EQ(unsound(r, {a, b}), "");
    g_p_tr = b;
    r_rel_all(b);
    EXPECT_EQ(free_of(r), "[0,20)");
    EXPECT_EQ(unsound(r, {a, b}), "");
}

// ---- defragment, map, queries ----------------------------------------------------------

TEST_F(Addressed, DefragmentJoinsTouchingBlocksOfTheHolder) {
    ri *r = pool(0, 40), *other = pool(1, 10);
    t_trans *a = trans(), *b = trans();
    take(a, r, 10, 10);
    take(a, r, 5, 30);
    take(a, other, 10, 0);
    take(a, r, 10, 20);
    take(a, r, 5, 0);
    take(b, r, 5, 5);
    // The newest holding comes first, so touching blocks are neither in order nor next to each
    // other in the list.
    EXPECT_EQ(held_of(a, r), "[0,5) [20,30) [30,35) [10,20)");
    // The result is the longest block after joining: [10,20), [20,30) and [30,35) make 25. It is
    // not the sum held, which is 30. [0,5) stays apart because b has [5,10).
    EXPECT_EQ(f_defragment_t_addressed(r, a), 25);
    EXPECT_EQ(held_of(a, r), "[0,5) [10,35)");
    EXPECT_EQ(held_of(a, other), "[0,10)");
    EXPECT_EQ(unsound(r, {a, b}), "");
    EXPECT_EQ(f_defragment_t_addressed(r, b), 5);
    EXPECT_EQ(f_defragment_t_addressed(r, trans()), 0);
    EXPECT_EQ(f_holding_t_addressed(r, a, -1), 30);
    // the joined blocks are released as one
    EXPECT_EQ(call(a, RSC_RELEASE, r, -1, 10), 1);
    // The released [10,35) joins the free [35,40).
    EXPECT_EQ(free_of(r), "[10,40)");
    EXPECT_EQ(unsound(r, {a, b}), "");
}

TEST_F(Addressed, MapMarksFreeCharacters) {
    // 100 addresses, 11 characters with the end: 10 addresses a character
    ri *r = pool(0, 100);
    t_trans *a = trans();
    take(a, r, 15, 0);
    take(a, r, 30, 30);
    take(a, r, 9, 91);
    // free: [15,30) [60,91)
    char map[16];
    // Fills the buffer so that a write past the string would show. Ten characters and the end use
    // the indexes 0 to 10, so index 11 must still be x.
    memset(map, 'x', sizeof map);
    EXPECT_EQ(f_map_t_addressed(r, 11, map, 1), 10);
    EXPECT_STREQ(map, " --   ----");  // any free address in a character
    EXPECT_EQ(map[11], 'x');
    EXPECT_EQ(f_map_t_addressed(r, 11, map, 0), 10);
    // The second character stands for 10 to 19, of which 10 to 14 are held, and the last for 90 to
    // 99, of which only 90 is free. Both count as free above but not here.
    EXPECT_STREQ(map, "  -   --- ");  // every address of a character free
    // A length of 2 leaves one character beside the end, so it stands for all 100 addresses.
    EXPECT_EQ(f_map_t_addressed(r, 2, map, 1), 100);
    EXPECT_STREQ(map, "-");
    // few addresses, a long map: one address a character
    ri *s = pool(1, 0, {{2, 2}});
    EXPECT_EQ(f_map_t_addressed(s, 16, map, 1), 1);
    // The last address is 3, so the string stops after four characters instead of filling the 16.
    EXPECT_STREQ(map, "  --");
    EXPECT_EQ(f_map_t_addressed(s, 16, map, 0), 1);
    EXPECT_STREQ(map, "  --");
    ri *e = pool(2, 0);
    EXPECT_EQ(f_map_t_addressed(e, 16, map, 0), 1);
    EXPECT_STREQ(map, " ");
}

// Near the largest address the character count still comes out right.
TEST_F(Addressed, MapNearTheLargestAddress) {
    ri *r = pool(0, 0, {{2147483547, 101}});  // up to the largest address
    // The block ends at 2147483547 + 101 = 2147483648, one more than 32 signed bits hold, so the
    // last address and not the end is reported.
    EXPECT_EQ(f_last_address_t_addressed(r), 2147483647);
    char map[8];
    long cell = f_map_t_addressed(r, 5, map, 1);
    // Four characters of this size cover the whole range, and the block near its end falls into
    // the last one.
    EXPECT_EQ(cell, 536870912);  // ceil(2^31 / 4)
    EXPECT_STREQ(map, "   -");
}

TEST_F(Addressed, MapAndQueryErrors) {
    ri *r = pool(0, 10);
    ri tok = {};
    tok.h = {K_RI, 0, "tok", nullptr, nullptr, nullptr};
    g_op = RSC_INIT;
    f_token_t_token(&tok, 3, nullptr, nullptr, -1, nullptr);
    char map[4];
    // Each query is wrapped in a function, because they differ in their parameters but should fail
    // alike, with a message and the result 0. A map length of 1 is an error since only the end
    // would fit.
    struct {
        std::function<long()> call;
        const char *text;
    } cases[] = {
        {[&] { return f_map_t_addressed(r, 1, map, 0); }, "bad string length passed"},
        {[&] { return f_map_t_addressed(&tok, 4, map, 0); }, "Incompatible resource method selected."},
        {[&] { return f_free_t_addressed(&tok, -1); }, "Incompatible resource method selected."},
        {[&] { return f_exist_t_addressed(&tok, -1); }, "Incompatible resource method selected."},
        {[&] { return f_largest_t_addressed(&tok, -1); }, "Incompatible resource method selected."},
        {[&] { return f_holding_t_addressed(&tok, g_p_tr, -1); }, "Incompatible resource method selected."},
        {[&] { return f_defragment_t_addressed(&tok, g_p_tr); }, "only addressed resources can be defragmented"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        long res = 9;
        std::string err = interactively([&] { res = c.call(); });
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_EQ(res, 0);
    }
    EXPECT_EQ(f_last_address_t_addressed(&tok), -1);  // no kind check
}

TEST_F(Addressed, QueriesAtAnAddress) {
    ri *r = pool(0, 0, {{0, 10}, {20, 10}});
    t_trans *a = trans();
    // Cuts [22,26) out of the second block, so one address lies in a free block, another in a held
    // one.
    take(a, r, 4, 22);
    // free [0,10) [20,22) [26,30)
    EXPECT_EQ(f_free_t_addressed(r, -1), 16);
    EXPECT_EQ(f_free_t_addressed(r, 3), 7);
    // Address 23 is held by a, so nothing is free there, although it exists in the pool.
    EXPECT_EQ(f_free_t_addressed(r, 23), 0);
    EXPECT_EQ(f_free_t_addressed(r, 27), 3);
    EXPECT_EQ(f_largest_t_addressed(r, -1), 10);
    // With an address, the largest block is what is left of the free block there: from 21 to the
    // end of [20,22) is 1.
    EXPECT_EQ(f_largest_t_addressed(r, 21), 1);
    EXPECT_EQ(f_exist_t_addressed(r, 23), 3);
    EXPECT_EQ(f_holding_t_addressed(r, a, 25), 1);
    EXPECT_EQ(f_holding_t_addressed(r, a, 26), 0);
    EXPECT_EQ(f_last_address_t_addressed(r), 29);
}

// A second initialisation starts afresh: what the resource had goes back
// to the record pool.
TEST_F(Addressed, InitialisationStartsAfresh) {
    ri *r = pool(0, 0, {{0, 10}, {20, 10}});
    t_trans *a = trans();
    take(a, r, 5, 0);
    // Three records are in use by this pool: the held [0,5) and the free [5,10) and [20,30).
    long used = g_n_rq_buffers;
    intptr_t out = 0, out_addr = 9;
    g_op = RSC_INIT;
    r->total_quantity = 7;
    // A quantity of -1 keeps the total already stored in the resource, here the 7 set just before,
    // and lays it out as one free block from address 0.
    EXPECT_EQ(r->f_method(r, -1, &out, nullptr, -1, &out_addr), 1);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(out_addr, 0);
    // The three old records go back and one new one is taken, and the holding of a disappears with
    // them.
    EXPECT_EQ(g_n_rq_buffers, used - 3 + 1);
    EXPECT_EQ(a->held_rq.first, nullptr);
    EXPECT_EQ(free_of(r), "[0,7)");
    EXPECT_EQ(r->rq_fn, r_addr_rq_std);
    EXPECT_EQ(unsound(r, {a}), "");
    // Any other negative quantity is reported, yet the call still returns 1 and leaves an empty
    // pool, so the old 7 addresses are gone too.
    std::string err = interactively([&] {
        g_op = RSC_INIT;
        EXPECT_EQ(r->f_method(r, -3, nullptr, nullptr, -1, nullptr), 1);
    });
    EXPECT_NE(err.find("attempted to initialize negative resource quantity"), std::string::npos) << err;
    EXPECT_EQ(r->total_quantity, 0);
    EXPECT_EQ(r->pool_list.first, nullptr);
    EXPECT_EQ(unsound(r), "");
}

}  // namespace
