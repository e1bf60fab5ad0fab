// Resource requests and token resources: grants committed or given back,
// waiting and reallocation watches, consumption, migration, creation and
// release into other transactions, sinking, the iterators, the record pool
// and its reset check, and a run of real transactions woken in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ev_hash.h"
#include "microtask.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "r_tkn_mgmt.h"
#include "stats.h"
#include "unshared.h"
#include "tt.h"

namespace {

// Served records point here through env.p_ni. The release test copies it and sets power to 0.0 in
// the copy, so the shared node keeps its values for the other tests.
ni g_node = {{K_SERVICE_NODE, 0, "n", nullptr, nullptr, nullptr}, nullptr, {}, nullptr, 1, 1.0};

// Overlapping hits count, because each search resumes one character past the last hit: "aa" in
// "aaa" gives 2.
int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

// Transactions as plain records, acted for by the root through g_p_tr.
class Resources : public ::testing::Test {
  protected:
    t_trans *saved = nullptr;
    // Level of g_n_rq_buffers before the test. TearDown expects the same level once the
    // transactions are sunk, so a test that resets the counter must also reset this field.
    long buffers0 = 0;
    // Room for eight transactions. trans() does not check the bound, so a test that needs more
    // must enlarge the array first.
    t_trans *made[8] = {};
    int n_made = 0;
    // Lists and holdings keep pointers to these, so they live in the fixture, which outlasts the
    // sinking in TearDown. GoogleTest builds a new fixture for each test, so every test starts
    // with zeroed resources.
    ri res[4] = {};

    void SetUp() override {
        saved = g_p_tr;
        buffers0 = g_n_rq_buffers;
        // Resource methods take their operation from this global and not from an argument, so it
        // must be set before every direct call of f_method.
        g_op = RSC_INIT;
        consume.f_method(&consume, 0, nullptr, nullptr, -1, nullptr);
    }
    void TearDown() override {
        // Each transaction leaves the calendar first and then gives up its holdings and waits,
        // with g_p_tr naming it while it sinks. No heir is passed, so its units return to the
        // pools.
        for (int i = 0; i < n_made; i++) {
            ev_remove(made[i]);
            g_p_tr = made[i];
            r_sink(made[i], nullptr);
        }
        g_p_tr = saved;
        EXPECT_EQ(g_n_rq_buffers, buffers0) << "records left in use";
        // Freed in a loop of its own, since records of one transaction can point at another
        // (holder, other, companion). No memory may go until every transaction has been sunk.
        for (int i = 0; i < n_made; i++) free(made[i]);
    }
    // The record comes zeroed from calloc, so its lists start empty. With served false it gets
    // neither TR_SERVED nor a node, and a release then leaves it asleep even when its request
    // would fit. The id follows the order of creation: 100, 101 and so on.
    t_trans *trans(double prio = 0.0, bool served = true) {
        t_trans *t = static_cast<t_trans *>(calloc(1, sizeof(t_trans)));
        t->h.kind = K_TR;
        t->h.name = "";
        t->nq_priority = prio;
        t->id = 100 + n_made;
        if (served) {
            t->status |= TR_SERVED;
            t->env.p_ni = &g_node;
        }
        made[n_made++] = t;
        return t;
    }
    // Sets up slot i under method m and runs its initialisation with the given total. A test must
    // use a different index for each resource, since a second call with the same one overwrites
    // the slot in place.
    ri *token(int i, intptr_t total, ri_method m = f_token_t_token) {
        ri *r = &res[i];
        r->h = {K_RI, 0, "r", nullptr, nullptr, nullptr};
        r->f_method = m;
        g_op = RSC_INIT;
        EXPECT_EQ(m(r, total, nullptr, nullptr, -1, nullptr), 1);
        return r;
    }
    // one call of a resource method as transaction t
    int call(t_trans *t, int op, ri *r, intptr_t q, intptr_t *out = nullptr, hd *own = nullptr) {
        // Both globals stay set after the return. The tests rely on this: r_finish() and r_wait()
        // take no arguments and act for the transaction of the last call, so they must follow
        // before another transaction's call.
        g_p_tr = t;
        g_op = op;
        int res = r->f_method(r, q, out, own, -1, nullptr);
        return res;
    }
    // one whole allocate statement that succeeds
    void take(t_trans *t, ri *r, intptr_t q, hd *own = nullptr) {
        // The grant is still pending after the call; r_finish() turns it into a holding, or merges
        // it into the one already there.
        EXPECT_EQ(call(t, RSC_ALLOCATE, r, q, nullptr, own), 1);
        r_finish();
    }
    int records(qd_head *h) {
        int n = 0;
        // Steps along the links at the offset of l_holder, so h must be a list chained through
        // that member, such as held_rq. A list chained through l_rsc would be followed wrongly.
        for (void *e = h->first; e; e = qd_lk(offsetof(rq, l_holder), e)->next) n++;
        return n;
    }
};

TEST_F(Resources, AllocateCommitAndRelease) {
    ri *r = token(0, 10);
    t_trans *a = trans();
    intptr_t out = -5;
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 3, &out), 1);
    // Units leave the free count at the grant, before r_finish() commits it: 10 - 3 = 7. The
    // pending record is what lets a later wait or failed condition put them back.
    EXPECT_EQ(r->free_quantity, 7);
    rq *g = static_cast<rq *>(a->pending_rq.first);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->state, resource_state_granted);
    EXPECT_EQ(r_finish(), 0);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(r_tr_hold(r, a), 3);
    EXPECT_EQ(a->pending_rq.first, nullptr);

    take(a, r, 2);  // merged into the holding
    EXPECT_EQ(records(&a->held_rq), 1);
    EXPECT_EQ(f_holding_t_resource(r, a), 5);

    EXPECT_EQ(call(a, RSC_RELEASE, r, 6), 0);  // more than held: nothing changes
    EXPECT_EQ(r_tr_hold(r, a), 5);
    EXPECT_EQ(r->free_quantity, 5);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 2), 1);
    EXPECT_EQ(r_tr_hold(r, a), 3);
    // A quantity of -1 means all that is held, here the remaining 3, and the emptied record leaves
    // the holder's list.
    EXPECT_EQ(call(a, RSC_RELEASE, r, -1), 1);
    EXPECT_EQ(r_tr_hold(r, a), 0);
    EXPECT_EQ(a->held_rq.first, nullptr);
    EXPECT_EQ(f_free_t_resource(r), 10);
    EXPECT_EQ(f_exist_t_resource(r), 10);
    EXPECT_EQ(call(a, RSC_RELEASE, r, -1), 1);  // nothing held, all of it
    EXPECT_EQ(call(a, RSC_RELEASE, r, 1), 0);
    EXPECT_EQ(f_is_t_token_t_resource(r), 1);
}

TEST_F(Resources, AllocateAllOfNothingGivesZero) {
    ri *r = token(0, 2);
    t_trans *a = trans(), *b = trans();
    take(a, r, 2);
    intptr_t out = 9;
    // With -1 the request is for whatever is free. The pool is empty, so it succeeds with 0 and
    // leaves no pending record, where a request for 1 would be refused.
    EXPECT_EQ(call(b, RSC_ALLOCATE, r, -1, &out), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(b->pending_rq.first, nullptr);
    EXPECT_EQ(call(b, RSC_ALLOCATE, r, 0, &out), 1);
}

TEST_F(Resources, WaitGivesBackPartialGrantWithoutWaking) {
    ri *r1 = token(0, 5), *r2 = token(1, 2);
    t_trans *a = trans(), *w = trans();
    // w waits for 4 units of r1
    EXPECT_EQ(call(w, RSC_ALLOCATE, r1, 4), 1);
    r_finish();
    t_trans *b = trans();
    // w holds 4 of the 5, so only 1 is free and the request for 3 fails. r_wait() then puts b on
    // the wait list.
    EXPECT_EQ(call(b, RSC_ALLOCATE, r1, 3), 0);
    r_wait();
    EXPECT_EQ(call(w, RSC_RELEASE, r1, 4), 1);  // wakes b
    EXPECT_TRUE(b->status & TR_POSTED);
    // Takes b off the calendar and clears its posted mark, while its wanted record stays on the
    // list of r1. Without this the later check could not tell a new wake-up from the old one.
    ev_remove(b);

    // a: 3 of r1 granted, 4 of r2 cannot be met
    a->epriority_save = 7;
    EXPECT_EQ(call(a, RSC_ALLOCATE, r1, 3), 1);
    EXPECT_EQ(call(a, RSC_ALLOCATE, r2, 4), 0);
    EXPECT_EQ(r1->free_quantity, 2);
    r_wait();
    // r_wait() returns the 3 units granted by the first half of the statement: 2 + 3 = 5. That
    // would satisfy b, which still waits for 3, so the next check really shows that a back-out
    // does not search the wait list.
    EXPECT_EQ(r1->free_quantity, 5);
    EXPECT_FALSE(b->status & TR_POSTED) << "a back-out wakes nobody";
    EXPECT_EQ(r_tr_hold(r1, a), 0);
    rq *wanted = static_cast<rq *>(a->pending_rq.first);
    ASSERT_NE(wanted, nullptr);
    EXPECT_EQ(wanted->state, resource_state_wanted);
    EXPECT_EQ(r2->wait_list.first, wanted);
    EXPECT_TRUE(a->status & TR_ALLOCATING);
    EXPECT_EQ(g_wait_qh.first, a);

    r_wait_done();
    // r_wait_done() restores the priority from epriority_save, which was set to 7 above, and takes
    // the wanted record off both the transaction and the resource.
    EXPECT_EQ(a->epriority, 7);
    EXPECT_EQ(a->pending_rq.first, nullptr);
    EXPECT_EQ(r2->wait_list.first, nullptr);
    r_finish();
    EXPECT_FALSE(a->status & TR_ALLOCATING);
    EXPECT_NE(g_wait_qh.first, a);
    // b never retried after its wake-up, so its wait is ended by hand here, as the current
    // transaction.
    g_p_tr = b;
    r_wait_done();
    r_finish();
}

TEST_F(Resources, AndOfConditionsGivesBackInnerGrants) {
    ri *r = token(0, 10);
    t_trans *a = trans();
    // Each grant belongs to the expression level in force when it was made. A failed condition
    // gives back only grants of the current level, so here the 2 units of level 0 must outlast the
    // failure at level 1.
    g_expr_level = 0;
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 2), 1);
    g_expr_level = 1;
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 3), 1);
    EXPECT_EQ(r_log_and(1, 1), 1);
    // Both conditions true: nothing goes back, and 10 - 2 - 3 = 5 stay free. The false right-hand
    // side next returns the inner 3, which gives 8.
    EXPECT_EQ(r->free_quantity, 5);
    EXPECT_EQ(r_log_and(1, 0), 0);
    EXPECT_EQ(r->free_quantity, 8);  // only the level-1 grant went back
    // The level is a global that the calls do not reset, so it goes back to 0 before the statement
    // is finished.
    g_expr_level = 0;
    r_finish();
    EXPECT_EQ(r_tr_hold(r, a), 2);
}

TEST_F(Resources, ConsumedResourceUsesUnitsUp) {
    ri *c = token(0, 10, f_consumed_t_consumed);
    t_trans *a = trans();
    // consume is shared by the whole program, so its total is compared with a reading taken
    // beforehand and not with a fixed number.
    int32_t before = consume.total_quantity;
    take(a, c, 3);
    // Consumed units leave the total as well as the free count, 10 - 3 = 7 for both, and nobody
    // holds them afterwards. They are added to the total of consume instead.
    EXPECT_EQ(f_exist_t_resource(c), 7);
    EXPECT_EQ(f_free_t_resource(c), 7);
    EXPECT_EQ(consume.total_quantity, before + 3);
    EXPECT_EQ(a->held_rq.first, nullptr);
    EXPECT_EQ(a->pending_rq.first, nullptr);
}

TEST_F(Resources, ReleaseIntoConsume) {
    ri *r = token(0, 6);
    t_trans *a = trans();
    int32_t before = consume.total_quantity;
    take(a, r, 4);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 3, nullptr, &consume.h), 1);
    // The 3 units leave the resource instead of going back to its pool: the total drops from 6 to
    // 3, made up of the 2 that were free all along and the 1 still held.
    EXPECT_EQ(r->total_quantity, 3);
    EXPECT_EQ(r->free_quantity, 2);
    EXPECT_EQ(consume.total_quantity, before + 3);
    EXPECT_EQ(r_tr_hold(r, a), 1);
}

TEST_F(Resources, MigrationToAnotherTokenResource) {
    ri *r = token(0, 6), *t = token(1, 1);
    t_trans *a = trans();
    take(a, r, 2, &t->h);  // allocated from r, held on t
    // Migration lowers both counts of the source, 6 to 4. The target's total grows by 2, but its
    // free count stays at 1, because the units arrive already held.
    EXPECT_EQ(r->total_quantity, 4);
    EXPECT_EQ(r->free_quantity, 4);
    EXPECT_EQ(t->total_quantity, 3);
    EXPECT_EQ(t->free_quantity, 1);
    EXPECT_EQ(r_tr_hold(r, a), 0);
    EXPECT_EQ(r_tr_hold(t, a), 2);
    take(a, r, 1, &t->h);  // joins the holding on t
    EXPECT_EQ(records(&a->held_rq), 1);
    EXPECT_EQ(r_tr_hold(t, a), 3);

    take(a, r, 3);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 3, nullptr, &t->h), 1);  // released units move
    EXPECT_EQ(r->total_quantity, 0);
    // t had 1 of its own, gained 2 and 1 through the allocations, and now 3 released ones: 7. The
    // released units arrive free, so 1 + 3 = 4 are free and a still holds 3.
    EXPECT_EQ(t->total_quantity, 7);
    EXPECT_EQ(t->free_quantity, 4);
}

// Descriptions laid down by the model compiler are texts in the read-only
// image; such a resource is as good an own object as any other.
TEST_F(Resources, MigrationToResourceWithReadOnlyDescription) {
    ri *r = token(0, 4), *t = token(1, 0);
    static const char text[] = "spare units";
    t->h.description = text;
    t_trans *a = trans();
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 2, nullptr, &t->h), 1);
    r_finish();
    EXPECT_EQ(r_tr_hold(t, a), 2);
    // The same move in the other direction: both units go back to r free, so its total and its
    // free count return to 4.
    EXPECT_EQ(call(a, RSC_RELEASE, t, 2, nullptr, &r->h), 1);
    EXPECT_EQ(r->total_quantity, 4);
    EXPECT_EQ(r->free_quantity, 4);
}

TEST_F(Resources, ReallocationFromAnotherTransaction) {
    ri *r = token(0, 8);
    t_trans *a = trans(), *b = trans();
    take(b, r, 4);
    intptr_t out = 0;
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 1, &out, &b->h), 1);
    r_finish();
    EXPECT_EQ(out, 1);
    EXPECT_EQ(r_tr_hold(r, a), 1);
    EXPECT_EQ(r_tr_hold(r, b), 3);
    // Reallocation moves units between holders and does not touch the pool: 4 free + 1 with a + 3
    // with b = 8.
    EXPECT_EQ(r->free_quantity, 4);
    take(a, r, -1, &b->h);  // all that b holds: b's record itself moves
    EXPECT_EQ(r_tr_hold(r, a), 4);
    EXPECT_EQ(records(&a->held_rq), 1);
    EXPECT_EQ(b->held_rq.first, nullptr);

    // a back-out returns a partly taken grant to its owner
    EXPECT_EQ(call(b, RSC_ALLOCATE, r, 2, nullptr, &a->h), 1);
    EXPECT_EQ(r_tr_hold(r, a), 2);
    // A false condition at the current level, 0, undoes the open grant. Its units go back to the
    // transaction they came from and not to the pool, and rejoin the record a still has.
    r_log_and(0, 0);
    EXPECT_EQ(r_tr_hold(r, a), 4);
    EXPECT_EQ(records(&a->held_rq), 1);
    // and a whole one goes back as it was
    EXPECT_EQ(call(b, RSC_ALLOCATE, r, 4, nullptr, &a->h), 1);
    EXPECT_EQ(a->held_rq.first, nullptr);
    r_log_and(0, 0);
    EXPECT_EQ(r_tr_hold(r, a), 4);
    r_finish();
}

TEST_F(Resources, ReallocationWatchWokenByCreation) {
    ri *r = token(0, 8);
    t_trans *a = trans(), *b = trans();
    take(b, r, 2);
    // b holds only 2, so 5 cannot be taken from it. The 6 free units do not count, since the
    // request names b as its source.
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 5, nullptr, &b->h), 0);
    r_wait();
    rq *wanted = static_cast<rq *>(a->pending_rq.first);
    rq *watch = static_cast<rq *>(b->pending_rq.first);
    ASSERT_NE(wanted, nullptr);
    ASSERT_NE(watch, nullptr);
    // The wait makes a pair of records: the wanted one with a, and a watch among the pending
    // records of b. Each points to the other, so that either side can find and drop its partner.
    EXPECT_EQ(wanted->companion, watch);
    EXPECT_EQ(watch->companion, wanted);
    EXPECT_EQ(watch->state, resource_state_reallocation);
    EXPECT_TRUE(b->status & TR_REALLOC_WATCH);
    // The pool has 6 free, enough for 5, so a would be posted here if the search treated it as an
    // ordinary waiter.
    r_tkn_search(r);  // a waits for b, not for the pool
    EXPECT_FALSE(a->status & TR_POSTED);

    // a watched transaction's statements keep its watch records
    take(b, r, 1);
    EXPECT_EQ(b->pending_rq.first, watch);
    EXPECT_FALSE(a->status & TR_POSTED);  // 3 held, 5 watched

    // Units created into a watched holder count for its watcher: 3 + 4 = 7 covers the 5 wanted, so
    // a is posted.
    EXPECT_EQ(call(b, RSC_CREATE, r, 4, nullptr, &b->h), 1);  // created into b: 7
    EXPECT_EQ(r_tr_hold(r, b), 7);
    EXPECT_EQ(records(&b->held_rq), 1);
    EXPECT_TRUE(a->status & TR_POSTED);
    ev_remove(a);

    g_p_tr = a;
    r_wait_done();  // drops the watch too
    EXPECT_EQ(b->pending_rq.first, nullptr);
    take(a, r, 5, &b->h);
    EXPECT_FALSE(a->status & TR_ALLOCATING);
    EXPECT_EQ(r_tr_hold(r, a), 5);
    EXPECT_EQ(r_tr_hold(r, b), 2);
    g_p_tr = b;
    // With the last watch dropped the search finds nothing to wake, and the mark that says b is
    // watched must be gone afterwards.
    EXPECT_EQ(r_realoc_search(b), 0);
    EXPECT_FALSE(b->status & TR_REALLOC_WATCH);
}

TEST_F(Resources, CreationIntoTransactionAndDestruction) {
    ri *r = token(0, 4);
    t_trans *a = trans(), *b = trans();
    take(a, r, 2);
    intptr_t out = 0;
    EXPECT_EQ(call(b, RSC_CREATE, r, 5, &out, &a->h), 1);
    EXPECT_EQ(out, 5);
    // Created units go straight into the holding of a, 2 + 5 = 7, and raise the total to 9. The
    // pool keeps its 2 free.
    EXPECT_EQ(r_tr_hold(r, a), 7);
    EXPECT_EQ(records(&a->held_rq), 1);
    EXPECT_EQ(r->total_quantity, 9);
    EXPECT_EQ(r->free_quantity, 2);
    EXPECT_EQ(call(b, RSC_CREATE, r, 3, nullptr, &b->h), 1);  // new holding
    EXPECT_EQ(r_tr_hold(r, b), 3);
    EXPECT_EQ(call(b, RSC_CREATE, r, 1), 1);  // into the pool
    EXPECT_EQ(r->free_quantity, 3);

    EXPECT_EQ(call(b, RSC_DESTROY, r, 4, nullptr, &a->h), 1);
    EXPECT_EQ(r_tr_hold(r, a), 3);
    EXPECT_EQ(call(b, RSC_DESTROY, r, 4, nullptr, &a->h), 0);
    EXPECT_EQ(call(b, RSC_DESTROY, r, 4), 0);  // only 3 free
    // For a destruction without an owner, -1 means all free units, here 3. What remains is held: 3
    // by a and 3 by b, total 6.
    EXPECT_EQ(call(b, RSC_DESTROY, r, -1, &out), 1);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(r->free_quantity, 0);
    EXPECT_EQ(r->total_quantity, 6);
    EXPECT_EQ(call(b, RSC_DESTROY, r, -1, nullptr, &b->h), 1);
    EXPECT_EQ(b->held_rq.first, nullptr);
    EXPECT_EQ(r->total_quantity, 3);
}

TEST_F(Resources, ReleaseToAnotherTransactionKeepsOneRecordEach) {
    ri *r = token(0, 10);
    t_trans *a = trans(), *b = trans();
    take(a, r, 5);
    take(b, r, 1);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 2, nullptr, &b->h), 1);
    EXPECT_EQ(r_tr_hold(r, a), 3);
    EXPECT_EQ(r_tr_hold(r, b), 3);
    EXPECT_EQ(records(&a->held_rq), 1);
    EXPECT_EQ(records(&b->held_rq), 1);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 3, nullptr, &a->h), 1);  // to itself: nothing moves
    EXPECT_EQ(r_tr_hold(r, a), 3);
    EXPECT_EQ(records(&a->held_rq), 1);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 4, nullptr, &a->h), 0);  // more than held, even so
    t_trans *d = trans();
    EXPECT_EQ(call(d, RSC_RELEASE, r, 1, nullptr, &d->h), 0);  // holds nothing
    EXPECT_EQ(call(d, RSC_RELEASE, r, -1, nullptr, &d->h), 1);

    r_rel_to(a, b, nullptr);
    // The 3 units of a join the 3 of b in one record. The pool is not involved, so 10 - 6 = 4 stay
    // free.
    EXPECT_EQ(r_tr_hold(r, b), 6);
    EXPECT_EQ(a->held_rq.first, nullptr);
    EXPECT_EQ(r->free_quantity, 4);
    t_trans *c = trans();
    take(c, r, 4);
    r_rel_to(b, c, r);  // c holds already: one record of 10
    EXPECT_EQ(r_tr_hold(r, c), 10);
    EXPECT_EQ(records(&c->held_rq), 1);
    r_rel_all(c);
    EXPECT_EQ(r->free_quantity, 10);
    EXPECT_EQ(c->held_rq.first, nullptr);
}

// A holding handed to a transaction of another category moves between the
// category items of the utilization; the base level never sees it.
TEST_F(Resources, HandOverMovesOnlyTheCategoryItems) {
    static ci cat_a = {{K_CATEGORY, 0, "cat_a", nullptr, nullptr, nullptr}};
    static ci cat_b = {{K_CATEGORY, 0, "cat_b", nullptr, nullptr, nullptr}};
    ri *r = token(0, 10);
    si *util = si_create_stat(K_UTILIZATION, &r->h, "busy", nullptr, nullptr, nullptr, 0, nullptr);
    util->flags |= SI_BY_CATEGORY;
    t_trans *a = trans(), *b = trans(), *c = trans();
    a->ts_category = &cat_a;
    b->ts_category = c->ts_category = &cat_b;
    take(a, r, 6);
    // Clearing after the allocation makes the present level of 6 the starting point. From here a
    // passing dip or a needless update at the base level would show in min or count.
    si_clear(util, 1);
    si *ia = si_find_hd(util, &cat_a.h);
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(call(a, RSC_RELEASE, r, 2, nullptr, &b->h), 1);
    si *ib = si_find_hd(util, &cat_b.h);
    ASSERT_NE(ib, nullptr);
    // The hand-over of 2 units splits the 6 between the categories, 4 and 2, while the base level
    // stays at 6.
    EXPECT_EQ(ia->old_val, 4.0);
    EXPECT_EQ(ib->old_val, 2.0);
    EXPECT_EQ(util->old_val, 6.0);
    EXPECT_EQ(util->min, 6.0);
    EXPECT_EQ(util->count, 0);
    int ib_count = ib->count;
    // Between transactions of one category the item's level does not change, so it must not record
    // an update either. The unchanged count shows that.
    EXPECT_EQ(call(b, RSC_RELEASE, r, 2, nullptr, &c->h), 1);  // equal categories
    EXPECT_EQ(ib->count, ib_count);
    take(a, r, 2, &c->h);  // taken back: the reallocation moves it the other way
    EXPECT_EQ(ia->old_val, 6.0);
    EXPECT_EQ(ib->old_val, 0.0);
    EXPECT_EQ(util->min, 6.0);
    EXPECT_EQ(util->count, 0);
    EXPECT_EQ(r_tr_hold(r, a), 6);
    // The resource ends with the fixture, so it is parted from its statistic here, and the
    // statistic leaves the module's list below.
    r->st.st_utilization = nullptr;
    md *m = si_module(util);
    // The category items stand directly behind their statistic in the list. The walk unlinks util
    // and then each following entry marked SI_ITEM, and stops at the first one that is not an
    // item.
    for (si *s = util; s && (s == util || (s->flags & SI_ITEM));) {  // off the module's list
        si *n = s->next;
        (s->prev ? s->prev->next : m->si_first) = s->next;
        (s->next ? s->next->prev : m->si_last) = s->prev;
        m->n_si--;
        s = n;
    }
}

TEST_F(Resources, SinkHandsHoldingsToHeirOrPool) {
    ri *r1 = token(0, 5), *r2 = token(1, 5);
    t_trans *a = trans(), *b = trans();
    take(a, r1, 3);
    take(a, r2, 2);
    EXPECT_EQ(call(a, RSC_ALLOCATE, r1, 1), 1);  // an open grant is given back
    r_sink(a, b);
    EXPECT_EQ(r_tr_hold(r1, b), 3);
    EXPECT_EQ(r_tr_hold(r2, b), 2);
    EXPECT_EQ(a->held_rq.first, nullptr);
    EXPECT_EQ(a->pending_rq.first, nullptr);
    // 5 - 3 = 2: the open grant of 1 returned to the pool, and only the committed 3 passed to the
    // heir.
    EXPECT_EQ(r1->free_quantity, 2);
    r_sink(b, b);  // the heir is itself: back to the pools
    EXPECT_EQ(r1->free_quantity, 5);
    EXPECT_EQ(r2->free_quantity, 5);
}

TEST_F(Resources, SinkWithWatchersWarnsOnceAndWakesEach) {
    ri *r1 = token(0, 5), *r2 = token(1, 5);
    t_trans *a = trans(), *w1 = trans(), *w2 = trans();
    take(a, r1, 1);
    take(a, r2, 1);
    EXPECT_EQ(call(w1, RSC_ALLOCATE, r1, 3, nullptr, &a->h), 0);
    r_wait();
    EXPECT_EQ(call(w2, RSC_ALLOCATE, r2, 3, nullptr, &a->h), 0);
    r_wait();
    testing::internal::CaptureStderr();
    r_sink(a, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "Pending reallocation depends on sinking transaction"), 1) << err;
    // Sinking the source ends both waits: each waiter is posted to try again, and its wanted
    // record is removed together with the watch on a.
    EXPECT_TRUE(w1->status & TR_POSTED);
    EXPECT_TRUE(w2->status & TR_POSTED);
    EXPECT_EQ(w1->pending_rq.first, nullptr);
    EXPECT_EQ(w2->pending_rq.first, nullptr);
    EXPECT_EQ(a->pending_rq.first, nullptr);
}

// A waiter whose source ends retries against the ended transaction's
// record: it finds a source that holds nothing, with no error and nothing
// written into the record.
TEST_F(Resources, WaiterWhoseSourceEndedFindsASourceHoldingNothing) {
    ri *r = token(0, 8);
    t_trans *a = trans(), *w = trans();
    take(a, r, 1);
    EXPECT_EQ(call(w, RSC_ALLOCATE, r, 3, nullptr, &a->h), 0);
    r_wait();
    testing::internal::CaptureStderr();
    g_p_tr = a;
    r_sink(a, nullptr);
    testing::internal::GetCapturedStderr();
    // Kind and status are overwritten to imitate a destroyed record. The status is set to exactly
    // TR_DESTROYED, so the comparison further down would catch any flag the retry wrote, such as a
    // watch mark.
    a->h.kind = K_DESTROYED;  // as destruction leaves the record
    a->status = TR_DESTROYED;
    ASSERT_TRUE(w->status & TR_POSTED);
    ev_remove(w);
    g_p_tr = w;
    r_wait_done();
    intptr_t out = 5;
    EXPECT_EQ(call(w, RSC_ALLOCATE, r, 3, &out, &a->h), 0);  // never met
    EXPECT_EQ(out, 0);
    EXPECT_EQ(w->pending_rq.first, nullptr);
    EXPECT_EQ(a->pending_rq.first, nullptr);
    EXPECT_EQ(a->status, uint32_t(TR_DESTROYED));
    out = 5;
    // All of what an ended source holds is 0 units, so the request succeeds at once, whereas a
    // fixed quantity is refused.
    EXPECT_EQ(call(w, RSC_ALLOCATE, r, -1, &out, &a->h), 1);  // all of nothing
    EXPECT_EQ(out, 0);
    r_finish();
    EXPECT_EQ(w->held_rq.first, nullptr);
    EXPECT_FALSE(w->status & TR_ALLOCATING);
    EXPECT_EQ(r->free_quantity, 8);
}

TEST_F(Resources, SinkWhileWaitingLeavesTheWaitList) {
    ri *r = token(0, 1);
    t_trans *a = trans(), *b = trans();
    take(a, r, 1);
    EXPECT_EQ(call(b, RSC_ALLOCATE, r, 1), 0);
    r_wait();
    // A waiter is linked in two places: itself in the global wait queue and its wanted record in
    // the resource's list. Sinking must undo both, or the lists would point at freed memory once
    // TearDown has run.
    r_sink(b, nullptr);
    EXPECT_FALSE(b->status & TR_ALLOCATING);
    EXPECT_EQ(b->l_wait.next, nullptr);
    EXPECT_NE(g_wait_qh.first, b);
    EXPECT_EQ(r->wait_list.first, nullptr);
}

TEST_F(Resources, WaitListByQueuePriorityThenArrival) {
    // With a total of 0 every request fails, so all four wait and only the order of the list is
    // tested.
    ri *r = token(0, 0);
    t_trans *lo1 = trans(1.0), *lo2 = trans(1.0), *hi = trans(5.0), *lo3 = trans(0.5);
    for (t_trans *t : {lo1, lo2, hi, lo3}) {
        EXPECT_EQ(call(t, RSC_ALLOCATE, r, 1), 0);
        r_wait();
    }
    t_trans *order[4];
    int n = 0;
    // Follows the resource's links from the head. The bound on n protects order[] should the list
    // be longer than expected.
    for (rq *w = qd_first<rq>(&r->wait_list); w && n < 4; w = qd_nx(offsetof(rq, l_rsc), w))
        order[n++] = w->holder;
    ASSERT_EQ(n, 4);
    EXPECT_EQ(order[0], hi);
    EXPECT_EQ(order[1], lo1);
    EXPECT_EQ(order[2], lo2);
    EXPECT_EQ(order[3], lo3);
    for (t_trans *t : {lo1, lo2, hi, lo3}) {
        g_p_tr = t;
        r_wait_done();
        r_finish();
    }
}

TEST_F(Resources, ReleasePostsEveryFittingServedWaiter) {
    ri *r = token(0, 4);
    t_trans *a = trans();
    take(a, r, 4);
    // After the release 4 units are free. The waiters for 3 and for 4 are both woken although
    // together they need 7: a wake-up reserves nothing, it only lets each try again. The others
    // stay asleep: one wants 5, one is not served, and one sits on a node without power.
    struct {
        int want;
        bool served;
        double power;
        bool woken;
    } cases[] = {{3, true, 1.0, true},  {4, true, 1.0, true},   {5, true, 1.0, false},
                 {2, false, 1.0, false}, {1, true, 0.0, false}};
    ni stopped = g_node;
    stopped.power = 0.0;
    t_trans *ts[5];
    for (int i = 0; i < 5; i++) {
        ts[i] = trans(0.0, cases[i].served);
        if (cases[i].power == 0.0) ts[i]->env.p_ni = &stopped;
        EXPECT_EQ(call(ts[i], RSC_ALLOCATE, r, cases[i].want), 0);
        r_wait();
    }
    EXPECT_EQ(call(a, RSC_RELEASE, r, 4), 1);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(bool(ts[i]->status & TR_POSTED), cases[i].woken) << "case " << i;
        ev_remove(ts[i]);
        g_p_tr = ts[i];
        r_wait_done();
        r_finish();
    }
}

TEST_F(Resources, IteratorOverResourceFreeEntryThenRecords) {
    ri *r = token(0, 5), *other = token(1, 5);
    t_trans *a = trans(), *b = trans();
    take(a, r, 2);
    rq *cur = nullptr, *next = nullptr;
    // The outputs start out non-null, so the null checks below show that the iterator really
    // writes them for the free entry.
    void *value = &cur;
    long q = 0, addr = 0;
    t_trans *holder = a, *oth = a;
    int state = 0;
    // Null cur and next start a walk. For a token resource the first entry stands for the free
    // units, 5 - 2 = 3, with no holder and address -1.
    ASSERT_EQ(rq_next_by_rsc(r, &cur, &next, &value, &q, &addr, &holder, &oth, &state, 0), 1);
    EXPECT_NE(cur, nullptr);
    EXPECT_EQ(q, 3);
    EXPECT_EQ(addr, -1);
    EXPECT_EQ(state, resource_state_free);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(value, nullptr);
    ASSERT_EQ(rq_next_by_rsc(r, &cur, &next, &value, &q, &addr, &holder, &oth, &state, 0), 1);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(state, resource_state_held);
    EXPECT_EQ(holder, a);
    EXPECT_EQ(oth, nullptr);
    EXPECT_EQ(rq_next_by_rsc(r, &cur, &next, &value, &q, &addr, &holder, &oth, &state, 0), 0);

    // a waiter comes after the pool, and the walk ends after it
    EXPECT_EQ(call(b, RSC_ALLOCATE, r, 4, nullptr, &a->h), 0);
    r_wait();
    cur = next = nullptr;
    int n = 0;
    // Three entries are expected: the free units, the holding of a and the wait of b. The limit of
    // 10 keeps a faulty walk from running forever.
    while (rq_next_by_rsc(r, &cur, &next, nullptr, &q, nullptr, &holder, &oth, &state, 0) && n < 10)
        n++;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(state, resource_state_wanted);
    EXPECT_EQ(holder, b);
    EXPECT_EQ(oth, a);

    // a record of another resource in the cursor ends the walk
    take(a, other, 1);
    // next is where the walk resumes. The iterator checks that the record belongs to the resource
    // asked for before it uses it, so a cursor left on another resource's record ends the walk.
    next = static_cast<rq *>(a->held_rq.first);
    ASSERT_EQ(next->p_ri, other);
    EXPECT_EQ(rq_next_by_rsc(r, &cur, &next, nullptr, &q, nullptr, nullptr, nullptr, nullptr, 0), 0);
    g_p_tr = b;
    r_wait_done();
    r_finish();
}

TEST_F(Resources, IteratorOverTransaction) {
    ri *r1 = token(0, 5), *r2 = token(1, 0);
    t_trans *a = trans(), *b = trans();
    rq *cur = nullptr, *next = nullptr;
    EXPECT_EQ(rq_next_by_trans(a, &cur, &next, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    take(a, r1, 2);
    take(b, r1, 1);
    EXPECT_EQ(call(a, RSC_ALLOCATE, r2, 1), 0);
    r_wait();
    EXPECT_EQ(call(b, RSC_ALLOCATE, r1, 3, nullptr, &a->h), 0);  // b watches a
    r_wait();
    // Expected order: holdings first, then pending records in the order they were added. The last
    // is the watch b placed on a; it reports b as the other transaction and the 3 units b wants.
    struct {
        ri *res;
        int state;
        t_trans *other;
        long q;
    } want[] = {{r1, resource_state_held, nullptr, 2},
                {r2, resource_state_wanted, nullptr, 1},
                {r1, resource_state_reallocation, b, 3}};
    cur = next = nullptr;
    int n = 0;
    ri *res;
    t_trans *oth;
    int state;
    long q;
    while (rq_next_by_trans(a, &cur, &next, nullptr, &q, nullptr, &res, &oth, &state, 0)) {
        ASSERT_LT(n, 3);
        EXPECT_EQ(res, want[n].res) << n;
        EXPECT_EQ(state, want[n].state) << n;
        EXPECT_EQ(oth, want[n].other) << n;
        EXPECT_EQ(q, want[n].q) << n;
        n++;
    }
    EXPECT_EQ(n, 3);
    for (t_trans *t : {a, b}) {
        g_p_tr = t;
        r_wait_done();
        r_finish();
    }
}

TEST_F(Resources, PoolBlocksAndReleaseUnlinksEverywhere) {
    long malloc0 = g_n_rq_malloc;
    rq *got[65];
    // Records are allocated 64 at a time, so 65 cannot come from a single block.
    for (int i = 0; i < 65; i++) got[i] = r_get_rq(nullptr, 0);
    EXPECT_GT(g_n_rq_malloc, malloc0 > 0 ? malloc0 - 1 : 0);
    EXPECT_EQ(g_n_rq_malloc % 64, 0);
    // The all_next chain runs through every record ever allocated, free or in use, so its length
    // must equal the allocation count.
    long chain = 0;
    for (rq *e = g_rq_qh; e; e = e->all_next) chain++;
    EXPECT_EQ(chain, g_n_rq_malloc);
    EXPECT_EQ(g_n_rq_buffers, buffers0 + 65);
    for (int i = 0; i < 65; i++) r_rq_release(got[i]);
    EXPECT_EQ(g_rq_free_qh.first, got[64]);  // pushed on the head

    // a free unit sits on its resource's pool and free lists: both let go
    ri *r = token(0, 0);
    rq *u = r_get_rq(r, 0);
    u->state = resource_state_free;
    qd_intail(offsetof(rq, l_rsc), &r->pool_list, u);
    qd_intail(offsetof(rq, l_free), &r->free_list, u);
    // A resource's cursor may rest on a record. Releasing the record has to clear the cursor as
    // well, or the next use would start from one already back in the free pool.
    r->cursor[1] = u;
    r_rq_release(u);
    EXPECT_EQ(r->pool_list.first, nullptr);
    EXPECT_EQ(r->free_list.first, nullptr);
    EXPECT_EQ(r->cursor[1], nullptr);
    EXPECT_EQ(u->l_rsc.next, nullptr);
    EXPECT_EQ(u->p_ri, nullptr);

    // pending records
    t_trans *a = trans();
    g_p_tr = a;
    // A nonzero second argument makes a pending request for the current transaction: state, holder
    // and list link are set at once. With 0, as above, the caller places the record itself, and
    // g_p_tr does not matter.
    rq *p = r_get_rq(r, 1);
    EXPECT_EQ(p->state, resource_state_requested);
    EXPECT_EQ(p->holder, a);
    EXPECT_EQ(a->pending_rq.first, p);
    EXPECT_EQ(p->rq_fn, r_tkn_rq_std);
    r_rq_release(p);
    EXPECT_EQ(a->pending_rq.first, nullptr);
}

TEST_F(Resources, DataCopiesAreFreedOnceAndUncached) {
    ri d = {};
    d.h = {K_RI, 0, "d", nullptr, nullptr, nullptr};
    d.method_kind = 2;
    t_trans *a = trans(), *b = trans();
    // Builds a data copy by hand: a ui header with room for one long behind it. It counts itself
    // in g_n_ui_buffers, since releasing the owning record takes one off that counter.
    auto copy_of = [](long v) {
        ui *u = static_cast<ui *>(malloc(sizeof(ui) + sizeof(long)));
        u->proto = nullptr;
        u->size = sizeof(ui) + sizeof(long);
        *static_cast<long *>(ui_value(u)) = v;
        g_n_ui_buffers++;
        return u;
    };
    long ui0 = g_n_ui_buffers;

    // a unit held by a: its value is delivered, and the cache lets go of it
    rq *u = r_get_rq(&d, 0);
    u->qty = 1;
    u->addr = 4;
    u->holder = a;
    u->state = resource_state_held;
    u->data = copy_of(42);
    qd_intail(offsetof(rq, l_rsc), &d.pool_list, u);
    qd_intail(offsetof(rq, l_holder), &a->held_rq, u);
    // The transaction's cache points at the same copy. When the record is released, the cache must
    // fall back to ui_null, or it would keep the address of freed memory.
    a->p_rq_ui_cache = u->data;
    EXPECT_EQ(*static_cast<long *>(rq_get_data(u)), 42);
    rq *cur = nullptr, *next = nullptr;
    void *value = nullptr;
    long addr = 0;
    // No entry for free units comes first here, unlike with a token resource: the walk delivers
    // the unit itself, with its address and data.
    ASSERT_EQ(rq_next_by_rsc(&d, &cur, &next, &value, nullptr, &addr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(value, rq_get_data(u));
    EXPECT_EQ(addr, 4);
    EXPECT_EQ(rq_next_by_rsc(&d, &cur, &next, &value, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    r_rq_release(u);
    EXPECT_EQ(g_n_ui_buffers, ui0);
    EXPECT_EQ(a->p_rq_ui_cache, &ui_null);
    EXPECT_EQ(a->held_rq.first, nullptr);

    // a wanted unit and its watch share one copy
    g_p_tr = a;
    rq *w = r_get_rq(&d, 1);
    w->qty = 1;
    w->addr = -1;
    w->other = b;
    w->data = copy_of(7);
    // The watch in the pending list of b gets the same data pointer, not a second copy. Releasing
    // w removes both records but may free the data once only, so the counter must come back to
    // exactly ui0.
    r_add_watch(&d, w);
    rq *watch = static_cast<rq *>(b->pending_rq.first);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->data, w->data);
    // only a waiter on the wait list: the walk starts and ends there
    cur = next = nullptr;
    int n = 0;
    while (rq_next_by_rsc(&d, &cur, &next, &value, nullptr, nullptr, nullptr, nullptr, nullptr, 0) && n < 5)
        n++;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(*static_cast<long *>(value), 7);
    r_rq_release(w);
    EXPECT_EQ(g_n_ui_buffers, ui0);
    EXPECT_EQ(b->pending_rq.first, nullptr);
    EXPECT_EQ(d.wait_list.first, nullptr);
}

TEST_F(Resources, ResetCheckWarnsOnlyForLostRecords) {
    ri *r = token(0, 3);
    t_trans *a = trans();
    take(a, r, 1);
    r_sink(a, nullptr);
    testing::internal::CaptureStderr();
    r_reset_check();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("lost during model run"), std::string::npos) << err;

    // This record is on no list of a transaction or resource, so sinking cannot find it. Only the
    // reset check, which knows all allocated records, can report it.
    r_get_rq(r, 0);  // taken and never placed
    testing::internal::CaptureStderr();
    r_reset_check();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("resource rq lost during model run"), std::string::npos) << err;
    EXPECT_EQ(err.find("resource buffer lost"), std::string::npos) << err;
    EXPECT_EQ(g_n_rq_buffers, 0);
    EXPECT_EQ(g_wait_qh.first, nullptr);
    // The reset set the count of records in use to 0, so TearDown has to compare with 0 and not
    // with the level saved in SetUp.
    buffers0 = 0;
}

TEST_F(Resources, InvalidOperationWarnsAndRefuses) {
    ri *r = token(0, 3);
    t_trans *a = trans();
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(a, 99, r, 1), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("invalid call to resource, tr="), std::string::npos) << err;
    EXPECT_NE(err.find("op=99"), std::string::npos) << err;
}

TEST_F(Resources, ParameterErrorsAreReported) {
    ri *r = token(0, 3), *r2 = token(1, 3);
    // A resource with a method_kind other than that of the token resources, yet given a token
    // method. It serves as a mismatched target and as an incompatible own object.
    ri data = {};
    data.h = {K_RI, 0, "d", nullptr, nullptr, nullptr};
    data.method_kind = 2;
    data.f_method = f_token_t_token;
    t_trans *a = trans();
    struct {
        int op;
        ri *res;
        intptr_t q;
        hd *own;
        const char *text;
    } cases[] = {
        {RSC_ALLOCATE, r, -2, nullptr, "negative resource quantity requested"},
        {RSC_RELEASE, r, -3, nullptr, "negative resource quantity requested"},
        {RSC_CREATE, r, -1, nullptr, "negative resource quantity requested"},
        {RSC_DESTROY, r, -2, nullptr, "negative resource quantity requested"},
        {RSC_CREATE, &consume, 1, nullptr, "cannot create a consumed resource"},
        {RSC_CREATE, r, 1, &r2->h, "illegal resource migration"},
        {RSC_DESTROY, r, 1, &r2->h, "illegal resource migration"},
        {RSC_ALLOCATE, &data, 1, nullptr, "Incompatible resource method selected."},
        {RSC_ALLOCATE, r, 1, &data.h, "resource classes differ, cannot perform migration"},
        {RSC_ALLOCATE, r, 1, &g_node.h, "migration must be from a resource or a transaction"},
        {RSC_ALLOCATE, r, 1, reinterpret_cast<hd *>(16),
         "invalid pointer 0x10 or corrupt own object value"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        g_p_tr = a;
        g_op = c.op;
        // The call runs in a child process, so nothing it changes reaches the next case. It passes
        // if the error ends the process with status 1, or if the call returns 0 and the body exits
        // with 7. A call that succeeds gives 8 and fails the test.
        EXPECT_EXIT(
            {
                int res = c.res->f_method(c.res, c.q, nullptr, c.own, -1, nullptr);
                exit(res == 0 ? 7 : 8);  // an interactive run goes on with 0
            },
            [](int status) {
                return WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 7);
            },
            c.text);
    }
}

TEST_F(Resources, InitialisationOfNegativeTotalBecomesZero) {
    ri r = {};
    r.h = {K_RI, 0, "neg", nullptr, nullptr, nullptr};
    g_op = RSC_INIT;
    EXPECT_EXIT(
        {
            f_token_t_token(&r, -4, nullptr, nullptr, -1, nullptr);
            exit(r.total_quantity == 0 && r.free_quantity == 0 ? 7 : 8);
        },
        [](int status) {
            return WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 7);
        },
        "attempted to initialize negative resource quantity");
    intptr_t out = 0;
    // The child process above worked on its own copy of r, so the total is set here. Unlike -4, a
    // quantity of -1 is no error: it keeps the total of 6 and makes all of it free.
    r.total_quantity = 6;
    EXPECT_EQ(f_token_t_token(&r, -1, &out, nullptr, -1, nullptr), 1);  // keeps the total
    EXPECT_EQ(r.free_quantity, 6);
    EXPECT_EQ(r.rq_fn, r_tkn_rq_std);
    EXPECT_EQ(rq_set_std(&r, nullptr), r_tkn_rq_std);
}

// ---- real transactions that wait and are woken ---------------------------------------

struct Step {
    double time;
    uint32_t id;
    int got;  // 1 granted, 0 refused
};
// Shared by all transaction bodies of one run. Attempts are logged in the order they happen; n
// stops at 16, and later ones are dropped without notice.
struct Scenario {
    ri *r;
    Step log[16];
    int n;
};
struct Body {
    Scenario *run;
    double start, hold, prio;
    intptr_t want;
};

void delay(double d) {
    // Puts the current transaction on the calendar d time units ahead and gives up control; the
    // switch returns when its turn comes.
    tr_post(g_p_tr, d);
    tr_switch(0);
}

// an allocate node: try, wait to be woken, try again
void acquire(Scenario *run, intptr_t q) {
    // Being woken is not being granted: another waiter may have taken the units first. So each
    // round makes a fresh request and logs its outcome before it commits or waits again.
    for (;;) {
        g_op = RSC_ALLOCATE;
        int ok = run->r->f_method(run->r, q, nullptr, nullptr, -1, nullptr);
        if (run->n < 16) run->log[run->n++] = {g_tm_current, g_p_tr->id, ok};
        if (ok) {
            r_finish();
            return;
        }
        // Order matters: r_wait() returns partial grants and joins the wait list before control is
        // given up, and r_wait_done() removes that wait before the next attempt. Otherwise the
        // retry would meet its own old wanted record.
        r_wait();
        tr_switch(0);
        r_wait_done();
    }
}

void holder_body(void *arg) {
    Body *b = static_cast<Body *>(arg);
    g_p_tr->status |= TR_SERVED;
    g_p_tr->env.p_ni = &g_node;
    g_p_tr->nq_priority = b->prio;
    if (b->start > 0.0) delay(b->start);
    acquire(b->run, b->want);
    delay(b->hold);
    // Set again because other transactions ran during the delay and left their own operation in
    // this global.
    g_op = RSC_RELEASE;
    EXPECT_EQ(b->run->r->f_method(b->run->r, -1, nullptr, nullptr, -1, nullptr), 1);
}

TEST(ResourcesRun, WaitersWokenInWaitListOrder) {
    // Starts from an empty calendar and fresh ids, since the expected log names the transactions
    // 1, 2 and 3.
    tt_clear_all();
    static ri r;
    r = {};
    r.h = {K_RI, 0, "servers", nullptr, nullptr, nullptr};
    r.f_method = f_token_t_token;
    g_op = RSC_INIT;
    ASSERT_EQ(r.f_method(&r, 2, nullptr, nullptr, -1, nullptr), 1);
    si *util = si_create_stat(K_UTILIZATION, &r.h, "busy", nullptr, nullptr, nullptr, 0, nullptr);
    si *qty = si_create_stat(K_QUANTITY, &r.h, "units", nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(r.st.st_utilization, util);
    ASSERT_EQ(r.st.st_quantity, qty);

    Scenario run = {};
    run.r = &r;
    // ids 1, 2, 3: the later, higher-priority waiter goes first
    Body b1 = {&run, 0.0, 4.0, 0.0, 2}, b2 = {&run, 1.0, 3.0, 1.0, 2}, b3 = {&run, 2.0, 2.0, 2.0, 1};
    tt_spawn(holder_body, &b1);
    tt_spawn(holder_body, &b2);
    tt_spawn(holder_body, &b3);
    tt_run_calendar();

    // At time 4 transaction 1 returns 2 units and both waiters are woken. Transaction 3 has the
    // higher priority and takes 1, so transaction 2, which needs 2, is refused again. It succeeds
    // at 6, when 3 is done, and holds until 6 + 3 = 9.
    Step want[] = {{0, 1, 1}, {1, 2, 0}, {2, 3, 0}, {4, 3, 1}, {4, 2, 0}, {6, 2, 1}};
    ASSERT_EQ(run.n, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(run.log[i].time, want[i].time) << i;
        EXPECT_EQ(run.log[i].id, want[i].id) << i;
        EXPECT_EQ(run.log[i].got, want[i].got) << i;
    }
    EXPECT_EQ(g_tm_current, 9.0);
    EXPECT_EQ(r.free_quantity, 2);
    EXPECT_EQ(r.wait_list.first, nullptr);
    EXPECT_EQ(r.pool_list.first, nullptr);
    EXPECT_EQ(g_wait_qh.first, nullptr);

    // held: 2 on [0,4), 1 on [4,6), 2 on [6,9)
    double dur = 0, mean = 0, var = 0, lo = 0, hi = 0, last = 0;
    ASSERT_EQ(get_utilization(util, nullptr, &dur, &mean, &var, &lo, &hi, &last, nullptr), 1);
    EXPECT_EQ(dur, 9.0);
    // Level times duration: 2*4 + 1*2 + 2*3 = 16 over 9 time units. For the variance the squared
    // levels give 4*4 + 1*2 + 4*3 = 30.
    EXPECT_DOUBLE_EQ(mean, 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(var, 30.0 / 9.0 - (16.0 / 9.0) * (16.0 / 9.0));
    EXPECT_EQ(hi, 2.0);
    EXPECT_EQ(last, 0.0);
    ASSERT_EQ(get_quantity(qty, nullptr, &dur, &mean, &var, &lo, &hi, &last, nullptr), 1);
    // Allocating and releasing do not change how many units exist, so this statistic stays at 2
    // for the whole run.
    EXPECT_EQ(mean, 2.0);
    EXPECT_EQ(last, 2.0);
    r.st.st_utilization = r.st.st_quantity = nullptr;
    // the statistics leave their module's list, so that later tests do not
    // meet them
    for (si *s : {util, qty}) {
        // Head and tail need their own branches, because an entry without a neighbour on one side
        // is referred to by the module's first or last pointer instead.
        md *m = si_module(s);
        if (s->prev)
            s->prev->next = s->next;
        else
            m->si_first = s->next;
        if (s->next)
            s->next->prev = s->prev;
        else
            m->si_last = s->prev;
        m->n_si--;
    }
    tt_clear_all();
}

}  // namespace
