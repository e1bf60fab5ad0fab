// Transactions as coroutines: locals survive switches in every kind of
// storage, nested creation, buffer sizing and recycling, destruction of the
// running transaction, growth of the unshared area into the image, the
// root's own stack surviving transactions that run over it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "config.h"
#include "ev_hash.h"
#include "microtask.h"
#include "queue.h"
#include "tt.h"

namespace {

// The running transaction must post itself before it switches away; without an event in the
// calendar nothing would bring it back. The call returns when the clock has reached the posted
// time.
void yield_for(double d) {
    tr_post(g_p_tr, d);
    tr_switch(0);
}

struct LocalsResult {
    int seed;
    int checks_ok;
    int checks_bad;
    double finish_time;
};

// a frame below the transaction's own: takes the address of an outer local
__attribute__((noinline)) void inner_frame(long *outer, int seed, LocalsResult *r) {
    // The expected value follows from the seed alone, so a mix-up with the frame of another
    // transaction shows. Volatile forces a read from the stack after each switch.
    volatile long mine = seed * 7L;
    for (int i = 0; i < 20; i++) {
        yield_for(0.5);
        // The outer local is reached through its address, so it must be back at the same place
        // after a switch. It grows by one per round, which makes its value in round i seed * 1000
        // + i.
        if (*outer == seed * 1000L + i && mine == seed * 7L)
            r->checks_ok++;
        else
            r->checks_bad++;
        (*outer)++;
    }
}

void locals_body(void *arg) {
    LocalsResult *r = static_cast<LocalsResult *>(arg);
    int seed = r->seed;
    // The locals cover different kinds of storage: volatile scalars, an array, and a variable
    // reached through a pointer. All start from the seed, so no two transactions hold the same
    // values.
    volatile int i32 = seed;
    volatile double dbl = seed * 1.25;
    int arr[64];
    for (int i = 0; i < 64; i++) arr[i] = seed * 100 + i;
    long addr_taken = seed * 1000L;
    long *p = &addr_taken;
    for (int round = 0; round < 50; round++) {
        // The delays are 0, 1 or 2 depending on the seed, so the transactions overtake each other
        // and switches at an unchanged clock occur too.
        yield_for(double(seed % 3));
        // The address is compared as well as the contents: a pointer into the stack stays valid
        // only if the image comes back to exactly where it was.
        bool ok = i32 == seed + round && dbl == seed * 1.25 + round && *p == seed * 1000L &&
                  p == &addr_taken;
        for (int i = 0; i < 64; i++) ok = ok && arr[i] == seed * 100 + i + round;
        ok ? r->checks_ok++ : r->checks_bad++;
        i32 = i32 + 1;
        dbl = dbl + 1.0;
        for (int i = 0; i < 64; i++) arr[i]++;
    }
    inner_frame(&addr_taken, seed, r);
    r->finish_time = g_tm_current;
}

class Microtask : public ::testing::Test {
  protected:
    // Transactions and calendar are global, so each test clears them for the next; the ids
    // expected in IdsAreNumberedAndWrapWithAWarning start at 1 for that reason.
    void TearDown() override { tt_clear_all(); }
};

TEST_F(Microtask, LocalsOfEveryKindSurviveManySwitches) {
    LocalsResult res[5];
    for (int k = 0; k < 5; k++) {
        res[k] = {k + 1, 0, 0, -1};
        tt_spawn(locals_body, &res[k]);
    }
    tt_run_calendar();
    for (int k = 0; k < 5; k++) {
        // 50 rounds in locals_body and 20 in inner_frame make 70 checks.
        EXPECT_EQ(res[k].checks_ok, 70) << "seed " << res[k].seed;
        EXPECT_EQ(res[k].checks_bad, 0) << "seed " << res[k].seed;
        // Fifty delays of seed % 3 are followed by twenty of 0.5. Seed 2 ends at 50 * 2 + 10 =
        // 110, seed 3 at 10.
        EXPECT_DOUBLE_EQ(res[k].finish_time, 50.0 * ((k + 1) % 3) + 10.0);
    }
    EXPECT_EQ(g_qh_tr.first, nullptr);
}

struct Nest {
    int depth;
    int *done;
};

void nest_body(void *arg) {
    // The argument is copied into the transaction's own frame; depth and done are read again after
    // the switch, so the copy has to survive it as well.
    Nest n = *static_cast<Nest *>(arg);
    int mark[16];
    // The values are 0 to 15 at depth 0 and 31 to 46 at depth 1, so marks from different depths
    // never coincide.
    for (int i = 0; i < 16; i++) mark[i] = n.depth * 31 + i;
    if (n.depth < 4) {
        Nest child = {n.depth + 1, n.done};
        // Creation returns to the creator, which is still the running transaction; the child is
        // only entered in the calendar. The two records show their roles in create_op.
        t_trans *c = tt_spawn(nest_body, &child);
        EXPECT_NE(c, g_p_tr);
        EXPECT_EQ(c->create_op, CR_POPULATE);
        EXPECT_EQ(g_p_tr->create_op, CR_CREATOR);
    }
    yield_for(1.0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(mark[i], n.depth * 31 + i);
    n.done[n.depth]++;
}

TEST_F(Microtask, NestedCreation) {
    int done[5] = {};
    Nest top = {0, done};
    tt_spawn(nest_body, &top);
    tt_run_calendar();
    // Each transaction above depth 4 creates exactly one child, so the five depths are each
    // counted once.
    for (int d = 0; d < 5; d++) EXPECT_EQ(done[d], 1) << d;
}

struct BigResult {
    long buffer;
    long image;
    long freed_before;
};

void big_body(void *arg) {
    BigResult *r = static_cast<BigResult *>(arg);
    r->freed_before = g_n_tr_freed;
    yield_for(1.0);
}

TEST_F(Microtask, LargeCreatureGetsItsOwnBufferAndIsFreed) {
    BigResult r = {};
    t_trans *t = tt_spawn(big_body, &r, CR_POPULATE, 100000);
    // The image is the saved stack, from stk_sp up to the end of the buffer.
    long image = t->stk_end - t->stk_sp;
    // The size is rounded up to a multiple of 512. An image of 300 bytes would need 256 + 300 +
    // 100000 = 100556, which becomes 100864.
    long expect = (256 + image + 100000 + 511) / 512 * 512;
    EXPECT_EQ(t->stk_end - t->stk_base, expect);
    long freed = g_n_tr_freed, free_count = g_n_tr_free;
    tt_run_calendar();
    // A buffer of special size is given back at the end; it does not join the free records, so
    // their number is unchanged.
    EXPECT_EQ(g_n_tr_freed, freed + 1);
    EXPECT_EQ(g_n_tr_free, free_count);
}

void nothing_body(void *) {}

TEST_F(Microtask, DefaultSizeRecordsAreRecycled) {
    tt_spawn(nothing_body, nullptr);
    tt_run_calendar();
    // The first transaction has left a record on the free list. The hundred that follow run one at
    // a time and all use it, so the allocation count stands still.
    long allocated = g_n_tr_allocated;
    ASSERT_GE(g_n_tr_free, 1);
    for (int i = 0; i < 100; i++) {
        tt_spawn(nothing_body, nullptr);
        tt_run_calendar();
    }
    EXPECT_EQ(g_n_tr_allocated, allocated);
    t_trans *a = tt_spawn(nothing_body, nullptr);
    // The first of the two is still alive, so its record cannot be reused and b needs another one.
    t_trans *b = tt_spawn(nothing_body, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->stk_end - a->stk_base, g_stack_default);
    tt_run_calendar();
}

TEST_F(Microtask, ChangedDefaultSizeFreesOldRecordsWhenMet) {
    tt_spawn(nothing_body, nullptr);
    tt_run_calendar();
    ASSERT_GE(g_n_tr_free, 1);
    int32_t saved = g_stack_default;
    // The records on the free list now have the wrong size. The next creation frees each one it
    // meets and allocates a new one, so the list ends empty and the freed count grows by its
    // former length.
    g_stack_default = 4096;
    long freed = g_n_tr_freed, free_count = g_n_tr_free;
    t_trans *t = tt_spawn(nothing_body, nullptr);
    EXPECT_EQ(t->stk_end - t->stk_base, 4096);
    EXPECT_EQ(g_n_tr_freed, freed + free_count);
    EXPECT_EQ(g_n_tr_free, 0);
    tt_run_calendar();
    g_stack_default = saved;
    // records of the other size are dropped once met again
    tt_spawn(nothing_body, nullptr);
    tt_run_calendar();
}

struct DestroyProbe {
    int after_destroy;
    int other_ran;
};

void self_destroy_body(void *arg) {
    DestroyProbe *p = static_cast<DestroyProbe *>(arg);
    yield_for(1.0);
    // A null transaction means the running one. The call does not return, as its stack is gone;
    // control goes to the next event, and after_destroy must stay 0.
    tr_destroy(nullptr, nullptr);
    p->after_destroy = 1;
}

void other_body(void *arg) {
    yield_for(2.0);
    static_cast<DestroyProbe *>(arg)->other_ran = 1;
}

TEST_F(Microtask, DestroyingTheRunningTransactionSwitchesToTheNextEvent) {
    DestroyProbe p = {};
    tt_spawn(self_destroy_body, &p);
    tt_spawn(other_body, &p);
    tt_run_calendar();
    EXPECT_EQ(p.after_destroy, 0);
    EXPECT_EQ(p.other_ran, 1);
    EXPECT_EQ(g_n_tr_alive, 0);
}

void wait_then_note(void *arg) {
    // The argument carries the delay in and the clock out, so the value read after the run is the
    // time at which the transaction resumed.
    double *out = static_cast<double *>(arg);
    yield_for(*out);
    *out = g_tm_current;
}

struct GrowProbe {
    long extended_before, extended_after;
    long size_before, size_after;
    int pattern_ok;
    int locals_ok;
};

void grow_body(void *arg) {
    GrowProbe *g = static_cast<GrowProbe *>(arg);
    t_trans *me = g_p_tr;
    int locals[32];
    for (int i = 0; i < 32; i++) locals[i] = i * i;
    // let the unshared area reach far into where the image will be saved
    me->ui_top = me->stk_end - 64;
    me->p_ui_cache = me->stk_base;
    // The mask 0x7f keeps the values from 0 to 127, so the comparison holds whether char is signed
    // or not.
    for (char *p = me->stk_base; p < me->ui_top; p++) *p = char((p - me->stk_base) & 0x7f);
    g->size_before = me->stk_end - me->stk_base;
    g->extended_before = g_n_tr_extended;
    // Only 64 bytes are left above the unshared area, too few for the image with its 32 locals.
    // The switch therefore has to enlarge the buffer before it saves the stack.
    yield_for(1.0);
    g->extended_after = g_n_tr_extended;
    g->size_after = me->stk_end - me->stk_base;
    int ok = 1;
    // The loop reads stk_base and ui_top again from the record, because enlarging may have moved
    // the buffer.
    for (char *p = me->stk_base; p < me->ui_top; p++) ok &= *p == char((p - me->stk_base) & 0x7f);
    g->pattern_ok = ok;
    ok = 1;
    for (int i = 0; i < 32; i++) ok &= locals[i] == i * i;
    g->locals_ok = ok;
    // p_ui_cache pointed to the start of the old buffer, so it must have moved along with it.
    EXPECT_EQ(me->p_ui_cache, me->stk_base);
}

TEST_F(Microtask, UnsharedAreaGrowingIntoTheImageEnlargesTheBuffer) {
    GrowProbe g = {};
    double other = 0.5;  // something else to switch to
    tt_spawn(grow_body, &g);
    tt_spawn(wait_then_note, &other);
    tt_run_calendar();
    EXPECT_EQ(g.extended_after, g.extended_before + 1);
    EXPECT_GT(g.size_after, g.size_before);
    // An enlarged buffer still has a size that is a multiple of g_stack_increment.
    EXPECT_EQ(g.size_after % g_stack_increment, 0);
    EXPECT_EQ(g.pattern_ok, 1);
    EXPECT_EQ(g.locals_ok, 1);
}

// The root runs the calendar from deep frames that lie where the
// transactions' stack images run; its own frames must survive.
__attribute__((noinline)) int root_deep(int depth) {
    // Thirteen frames of this size take at least 6656 bytes, more than the 4096 of scratch in
    // deep_runner, so the images run across them.
    volatile char pad[512];
    for (int i = 0; i < 512; i++) pad[i] = char(depth + i);
    int r = 0;
    if (depth == 0)
        tt_run_calendar();
    else
        r = root_deep(depth - 1);
    // Each frame counts its changed bytes after the calendar has run, and the sum goes up to the
    // caller; 0 means that no frame was touched.
    for (int i = 0; i < 512; i++) r += pad[i] != char(depth + i);
    return r;
}

void deep_runner(void *) {
    volatile char scratch[4096];
    (void)scratch;
    for (int i = 0; i < 4096; i++) scratch[i] = char(i);
    yield_for(1.0);
    // The contents are inverted between the switches, so the second saved image differs from the
    // first.
    for (int i = 0; i < 4096; i++) scratch[i] = char(~i);
    yield_for(1.0);
}

TEST_F(Microtask, RootFramesBelowTransactionImagesSurvive) {
    for (int i = 0; i < 3; i++) tt_spawn(deep_runner, nullptr);
    EXPECT_EQ(root_deep(12), 0);
    EXPECT_EQ(g_qh_tr.first, nullptr);
}

TEST_F(Microtask, ClockFollowsTheEventsTaken) {
    double d[4] = {3.0, 1.0, 2.5, 0.0};
    // The posting order differs from the time order; each transaction must still see the clock at
    // its own delay, including the one with delay 0.
    for (double &x : d) tt_spawn(wait_then_note, &x);
    tt_run_calendar();
    EXPECT_DOUBLE_EQ(d[0], 3.0);
    EXPECT_DOUBLE_EQ(d[1], 1.0);
    EXPECT_DOUBLE_EQ(d[2], 2.5);
    EXPECT_DOUBLE_EQ(d[3], 0.0);
}

TEST_F(Microtask, IdsAreNumberedAndWrapWithAWarning) {
    t_trans *a = tt_spawn(nothing_body, nullptr);
    t_trans *b = tt_spawn(nothing_body, nullptr);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(b->id, 2u);
    tt_run_calendar();
    // The next number would wrap to 0. The sequence goes on with 1 instead and warns, since a
    // transaction with that id may still exist.
    g_tr_id_seq = UINT32_MAX;
    testing::internal::CaptureStderr();
    t_trans *c = tt_spawn(nothing_body, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c->id, 1u);
    EXPECT_NE(err.find("transaction id overflow, reusing id's"), std::string::npos) << err;
    tt_run_calendar();
}

TEST_F(Microtask, NamesAreSetReplacedAndRemoved) {
    t_trans *t = tt_spawn(nothing_body, nullptr);
    f_set_name_t_trans(t, "abc");
    ASSERT_NE(t->ts_name, nullptr);
    EXPECT_STREQ(t->ts_name, "abc");
    // The buffer size counts the terminator and is rounded up to 8: "abc" needs 4 and gets 8,
    // "abcdef" needs 7 and still fits, and the 30 characters of the long name need 31 and get 32.
    EXPECT_EQ(t->name_size, 8);
    char *buf = t->ts_name;
    f_set_name_t_trans(t, "abcdef");
    EXPECT_EQ(t->ts_name, buf);  // fits: same buffer
    f_set_name_t_trans(t, "a longer name of a transaction");
    EXPECT_STREQ(t->ts_name, "a longer name of a transaction");
    EXPECT_EQ(t->name_size, 32);
    // An empty name removes the buffer altogether, so "no name" is a null pointer with size 0.
    f_set_name_t_trans(t, "");
    EXPECT_EQ(t->ts_name, nullptr);
    EXPECT_EQ(t->name_size, 0);
    f_set_name_t_trans(nullptr, "x");
    tt_run_calendar();
}

TEST_F(Microtask, StatusOfABadTransactionIsZeroWithAWarning) {
    t_trans *t = tt_spawn(nothing_body, nullptr);
    // The second argument selects the status bits to return, so a bit that is not set gives 0.
    EXPECT_EQ(f_get_status_t_trans(t, 0x800), 0x800ul);  // posted
    EXPECT_EQ(f_get_status_t_trans(t, 0x10), 0ul);       // not running
    int saved = g_legal_level;
    for (int level : {0, 1}) {
        g_legal_level = level;
        testing::internal::CaptureStderr();
        // All bits are asked for, so a result of 0 shows that none was made up for the null
        // transaction. Both legality levels must give the same answer and the warning.
        unsigned long s = f_get_status_t_trans(nullptr, ~0ul);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s, 0ul) << "level " << level;
        EXPECT_NE(err.find("bad trans pointer in request to f_m_get_status_t_trans()"),
                  std::string::npos)
            << "level " << level << ": " << err;
    }
    g_legal_level = saved;
    tt_run_calendar();
}

void overflow_body(void *arg) {
    long *room = static_cast<long *>(arg);
    // The result is the room that would remain after the given number of further bytes; null means
    // the running transaction. Asking with 100 must therefore give 100 less.
    room[0] = tr_overflow(0, nullptr);
    room[1] = tr_overflow(100, nullptr);
    yield_for(1.0);
}

TEST_F(Microtask, FreeRoomOfTheRunningAndSwitchedOutTransaction) {
    long room[2] = {};
    t_trans *t = tt_spawn(overflow_body, room);
    long before = tr_overflow(0, t);  // not run yet: image to unshared area
    EXPECT_EQ(before, t->stk_sp - t->ui_top);
    tt_run_calendar();
    EXPECT_GT(room[0], 0);
    EXPECT_EQ(room[0] - room[1], 100);
    EXPECT_GT(tr_overflow(0, g_p_tr_root), 1 << 20);
}

}  // namespace

namespace {
struct Family {
    t_trans *parent, *child;
};
void child_waits(void *) { yield_for(100.0); }
void parent_forks(void *arg) {
    Family *f = static_cast<Family *>(arg);
    f->parent = g_p_tr;
    f->child = tt_spawn(child_waits, nullptr, CR_FORK);
    // Parent and child both wait until 100, so both are still alive when the test stops the run at
    // 1.0.
    yield_for(100.0);
}
void idle_body(void *) { yield_for(100.0); }
}  // namespace

// A destroyed parent leaves no trace in its children: the child that leaves
// its family later must not write into the record, which the next creation
// reuses.
TEST_F(Microtask, DestroyedParentDetachesItsChildren) {
    Family f = {};
    tt_spawn(parent_forks, &f);
    tt_run_until(1.0);
    ASSERT_NE(f.child, nullptr);
    ASSERT_EQ(f.child->ts_parent, f.parent);
    ASSERT_EQ(f.parent->n_child, 1);
    tr_destroy(f.parent, nullptr);
    EXPECT_EQ(f.child->ts_parent, nullptr);
    EXPECT_FALSE(f.child->status & TR_CHILD);
    t_trans *reused = tt_spawn(idle_body, nullptr);
    // The rest of the test depends on this reuse: a child still pointing at its old parent would
    // now change the counts of an unrelated transaction when it is destroyed.
    ASSERT_EQ(reused, f.parent);  // the free list gives the same record back
    tr_destroy(f.child, nullptr);
    EXPECT_EQ(reused->n_child, 0);
    EXPECT_EQ(reused->children, nullptr);
}
