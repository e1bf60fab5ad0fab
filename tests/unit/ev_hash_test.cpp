// Tests of the event calendar, driven directly as the root: transactions are
// plain records, and the clock moves to each taken event's time as the
// switcher would move it.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "config.h"
#include "ev_hash.h"
#include "microtask.h"
#include "vez_pr.h"

namespace {

// Posts transaction records to the event calendar and checks that they leave by time, then by
// falling priority, then in posting order. The fixture gives each test an empty calendar at clock
// 0, and its take helpers move g_tm_current to the taken event's time, because tr_post counts
// delays from that clock. Several tests also set the calendar's globals by hand or call ev_resize
// to reach growth, width changes and the order check. That state is global, so the fixture empties
// the calendar and restores the legal level after each test.
class EvHash : public ::testing::Test {
protected:
    std::vector<t_trans *> made;
    uint32_t next_id = 0;
    int saved_level = 0;

    void SetUp() override {
        saved_level = g_legal_level;
        g_legal_level = 1;
        // a fresh 16-bucket calendar of width 1 (size and width survive ev_init)
        free(g_ev_calendar);
        g_ev_calendar = nullptr;
        // Bucket numbers are the time multiplied by this factor, so at 1.0 an event due at 2.5
        // gets number 2.
        g_ev_inv_width = 1.0;
        ev_init();
        ev_reset_time(0.0);
    }
    void TearDown() override {
        // Empty the calendar before freeing: posted records are linked into it through l_event, so
        // the other order would leave it pointing at freed memory.
        ev_init();
        ev_reset_time(0.0);
        for (t_trans *t : made) free(t);
        g_legal_level = saved_level;
    }
    // calloc leaves status zero, hence not posted. Ids restart at 1 in each test, since GoogleTest
    // builds a new fixture object for each, and texts expected further down depend on that.
    t_trans *mk(int32_t prio = 0) {
        t_trans *t = static_cast<t_trans *>(calloc(1, sizeof(t_trans)));
        t->h.kind = K_TR;
        t->id = ++next_id;
        t->epriority = prio;
        made.push_back(t);
        return t;
    }
    // the switcher's step: take the next event and move the clock to it
    t_trans *take() {
        t_trans *t = ev_take_next();
        if (t) g_tm_current = t->ev_time;
        return t;
    }
    t_trans *take_slow() {
        t_trans *t = ev_remove(nullptr);
        if (t) g_tm_current = t->ev_time;
        return t;
    }
    std::vector<uint32_t> drain_ids() {
        std::vector<uint32_t> ids;
        while (t_trans *t = take()) ids.push_back(t->id);
        return ids;
    }
};

TEST_F(EvHash, ZeroDelayPriorityOrder) {
    t_trans *a = mk(0), *b = mk(1), *c = mk(0);
    tr_post(a, 0.0);
    tr_post(b, 0.0);
    tr_post(c, 0.0);
    EXPECT_EQ(drain_ids(), (std::vector<uint32_t>{b->id, a->id, c->id}));
    EXPECT_EQ(g_ev_length, 0);
}

TEST_F(EvHash, ZeroDelayHigherPriorityLeavesFirst) {
    // events due at 5 posted earlier with positive delays, one of them taken
    t_trans *x = mk(2), *y = mk(2), *z = mk(0);
    tr_post(x, 5.0);
    tr_post(y, 5.0);
    tr_post(z, 5.0);
    ASSERT_EQ(take(), x);
    EXPECT_EQ(g_tm_current, 5.0);
    // With the clock at 5, a zero delay also means due at 5, so these join y and z. The order is
    // hi (3), then y before eq (both 2), then z before lo (both 0), the earlier posting leading in
    // each tie.
    t_trans *hi = mk(3), *eq = mk(2), *lo = mk(0);
    tr_post(lo, 0.0);
    tr_post(hi, 0.0);
    tr_post(eq, 0.0);
    EXPECT_EQ(drain_ids(), (std::vector<uint32_t>{hi->id, y->id, eq->id, z->id, lo->id}));
}

TEST_F(EvHash, EqualTimesKeepPriorityThenPostingOrder) {
    struct {
        double delay;
        int32_t prio;
    } posts[] = {{2, 0}, {1, 0}, {2, 5}, {2, 0}, {1, 7}, {3, 0}, {2, 5}, {1, 0}, {0, 0}, {2, -1}};
    std::vector<t_trans *> t;
    for (auto &p : posts) {
        t.push_back(mk(p.prio));
        tr_post(t.back(), p.delay);
    }
    EXPECT_EQ(drain_ids(), (std::vector<uint32_t>{t[8]->id, t[4]->id, t[1]->id, t[7]->id,
                                                  t[2]->id, t[6]->id, t[0]->id, t[3]->id,
                                                  t[9]->id, t[5]->id}));
}

// Random postings and removals against an ordered reference.
TEST_F(EvHash, RandomAgainstReference) {
    using key = std::tuple<double, int32_t, long, t_trans *>;  // time, -priority, sequence
    for (unsigned seed = 1; seed <= 6; ++seed) {
        ev_init();
        ev_reset_time(0.0);
        g_legal_level = seed % 3 == 0 ? 3 : 1;
        std::mt19937 rng(seed);
        // The set sorts by time, then by negated priority so that higher ones come first, then by
        // sequence. Sequence numbers are unique within a seed, so the pointer never decides the
        // order.
        std::set<key> ref;
        std::vector<t_trans *> posted;  // may hold stale entries
        long seq = 0;
        std::vector<t_trans *> pool;
        for (int i = 0; i < 3000; ++i) pool.push_back(mk());
        size_t free_next = 0;
        std::vector<t_trans *> spare;
        bool grew = false;
        testing::internal::CaptureStderr();
        for (int step = 0; step < 40000; ++step) {
            // Phases of 5000 steps alternate between 65 and 35 percent postings, so the calendar
            // fills far enough to grow and then drains again.
            const bool filling = (step / 5000) % 2 == 0;
            const unsigned r = rng() % 100;
            const unsigned post_pct = filling ? 65 : 35;
            // When all 3000 records are posted, a posting roll falls through to a take, since r is
            // then below 90.
            if (r < post_pct && (free_next < pool.size() || !spare.empty())) {
                t_trans *t;
                if (!spare.empty()) {
                    t = spare.back();
                    spare.pop_back();
                } else {
                    t = pool[free_next++];
                }
                t->epriority = static_cast<int32_t>(rng() % 3);
                double d;
                // Delays are multiples of 0.25, which doubles hold exactly, so times summed here
                // and in the calendar can be compared for equality. About three in ten are zero.
                const unsigned k = rng() % 10;
                if (k < 3)
                    d = 0.0;
                else if (k < 6)
                    d = 0.25 * (1 + rng() % 4);  // many equal times
                else
                    d = 0.25 * (1 + rng() % 400);
                tr_post(t, d);
                ref.insert(key(g_tm_current + d, -t->epriority, seq++, t));
                posted.push_back(t);
            } else if (r < 90 || posted.empty()) {
                t_trans *t = (step & 1) ? take() : take_slow();
                if (ref.empty()) {
                    ASSERT_EQ(t, nullptr);
                    continue;
                }
                ASSERT_NE(t, nullptr);
                ASSERT_EQ(t, std::get<3>(*ref.begin())) << "seed " << seed << " step " << step;
                ASSERT_EQ(t->status & TR_POSTED, 0u);
                ref.erase(ref.begin());
                spare.push_back(t);
            } else {
                size_t j = rng() % posted.size();
                t_trans *t = posted[j];
                posted[j] = posted.back();
                posted.pop_back();
                // Read the flag before ev_remove clears it. An entry is stale once its transaction
                // was taken by the branch above; if it was posted again since, posted holds it
                // twice and the entry drawn first removes it. Only a real removal may touch ref
                // and spare, or one record would be handed out twice.
                bool was = (t->status & TR_POSTED) != 0;
                ASSERT_EQ(ev_remove(t), t);
                if (was) {
                    auto it = std::find_if(ref.begin(), ref.end(),
                                           [t](const key &k) { return std::get<3>(k) == t; });
                    ASSERT_NE(it, ref.end());
                    ref.erase(it);
                    spare.push_back(t);
                }
            }
            ASSERT_EQ(g_ev_length, static_cast<long>(ref.size()));
            if (g_ev_mask > 15) grew = true;
            if (step % 997 == 0) {
                double nt = ev_next_time();
                ASSERT_EQ(nt, ref.empty() ? -1.0 : std::get<0>(*ref.begin()));
            }
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("ev_remove -"), std::string::npos) << err.substr(0, 400);
        EXPECT_TRUE(grew) << "seed " << seed;
        while (!ref.empty()) {
            t_trans *t = take();
            ASSERT_EQ(t, std::get<3>(*ref.begin()));
            ref.erase(ref.begin());
        }
        EXPECT_EQ(take(), nullptr);
        EXPECT_EQ(g_ev_mask, 15u) << "shrinks back when emptied";
    }
}

TEST_F(EvHash, GrowsWhenWellOccupiedAndShrinksBack) {
    std::vector<t_trans *> t;
    for (int i = 0; i < 40; ++i) {
        t.push_back(mk());
        tr_post(t.back(), 0.5 + i);
    }
    // Times 0.5 to 39.5 spread the 40 events over all 16 buckets. That is past the expand limit of
    // 32, yet the postings alone have left the size as it was.
    ASSERT_EQ(g_ev_mask, 15u);
    ev_resize();
    EXPECT_EQ(g_ev_mask, 31u);
    EXPECT_EQ(g_ev_expand_thresh, 64);
    EXPECT_EQ(g_ev_shrink_thresh, 16);
    EXPECT_EQ(g_ev_reorganized, 1);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(take(), t[i]);
    EXPECT_EQ(g_ev_length, 15);
    // The 25th take still found 16 events, which is not below the shrink limit, so the size holds
    // although 15 remain.
    EXPECT_EQ(g_ev_mask, 31u);
    ASSERT_EQ(take(), t[25]);  // the removal that finds fewer than 16
    EXPECT_EQ(g_ev_mask, 15u);
    for (int i = 26; i < 40; ++i) ASSERT_EQ(take(), t[i]);
}

TEST_F(EvHash, CrowdedBucketsDoNotGrow) {
    // Times 0.01 to 0.40 all give bucket number 0. One bucket used out of 16 is 0.0625, below the
    // minimum occupancy of 0.25 that ev_print lists, so 40 events do not cause growth.
    for (int i = 0; i < 40; ++i) tr_post(mk(), 0.01 * (i + 1));  // one bucket
    ev_resize();
    EXPECT_EQ(g_ev_mask, 15u);
    EXPECT_EQ(g_ev_reorganized, 0);
}

TEST_F(EvHash, ResetKeepsSizeAndWidth) {
    for (int i = 0; i < 40; ++i) tr_post(mk(), 0.5 + i);
    ev_resize();
    ASSERT_EQ(g_ev_mask, 31u);
    double w = g_ev_inv_width;
    ev_init();
    EXPECT_EQ(g_ev_mask, 31u);
    EXPECT_EQ(g_ev_inv_width, w);
    EXPECT_EQ(g_ev_length, 0);
    EXPECT_EQ(ev_next(), nullptr);
}

TEST_F(EvHash, HugeTimesForceWidth) {
    t_trans *small = mk(), *huge = mk(), *huger = mk();
    tr_post(small, 10.0);
    tr_post(huge, 3e9);
    // 3e9 times the old factor 1.0 would exceed 2147483646, so the factor drops to about 0.716 and
    // the latest event lands on that number.
    EXPECT_DOUBLE_EQ(g_ev_inv_width, 2147483646.0 / 3e9);
    tr_post(huger, 1e300);
    EXPECT_DOUBLE_EQ(g_ev_inv_width, 2147483646.0 / 1e300);
    EXPECT_LE(huger->vbn, 2147483647u);
    // Under the last factor the times 10 and 3e9 both map to bucket number 0, so their order must
    // come from the times themselves.
    EXPECT_EQ(drain_ids(), (std::vector<uint32_t>{small->id, huge->id, huger->id}));
}

TEST_F(EvHash, LargeTimesDoNotOverflowBucketNumbers) {
    // a clock beyond the representable bucket numbers saturates
    ev_reset_time(1e30);
    EXPECT_EQ(g_ev_vbn, 0xffffffffu);
    t_trans *a = mk(), *b = mk(1);
    tr_post(a, 0.0);
    tr_post(b, 0.0);
    EXPECT_EQ(drain_ids(), (std::vector<uint32_t>{b->id, a->id}));
}

TEST_F(EvHash, SearchWrapWarns) {
    t_trans *a = mk();
    tr_post(a, 3.0);
    // position just below the wrap of bucket numbers
    g_ev_vbn = 0xfffffffeu;
    // The queue head has to match the number set by hand: 0xfffffffe & 15 is bucket 14. The event
    // has number 3, so the search steps past 0xffffffff to 0 and warns before finding it.
    g_ev_p_qh = &g_ev_calendar[g_ev_vbn & g_ev_mask];
    testing::internal::CaptureStderr();
    EXPECT_EQ(take_slow(), a);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("event list bucket index overflow"), std::string::npos) << err;
}

TEST_F(EvHash, RemoveByTransaction) {
    t_trans *a = mk(), *b = mk(), *c = mk(), *idle = mk();
    tr_post(a, 0.0);
    tr_post(b, 0.0);
    tr_post(c, 2.0);
    EXPECT_EQ(ev_remove(idle), idle);  // not posted: unchanged
    EXPECT_EQ(ev_remove(b), b);
    EXPECT_EQ(b->l_event.next, nullptr);
    EXPECT_EQ(b->l_event.prev, nullptr);
    EXPECT_EQ(ev_remove(c), c);
    // c was the one event posted with a positive delay. a is still posted, so zero-delay events
    // are not held on g_ev_future.
    EXPECT_EQ(g_ev_future, nullptr);
    tr_post(b, 0.0);  // b may be posted again, after a
    tr_post(c, 2.0);
    EXPECT_EQ(drain_ids(), (std::vector<uint32_t>{a->id, b->id, c->id}));
}

TEST_F(EvHash, CurrentAndNext) {
    EXPECT_EQ(ev_next(), nullptr);
    EXPECT_EQ(ev_next_time(), -1.0);
    t_trans *a = mk(1), *b = mk(0);
    tr_post(b, 4.0);
    EXPECT_EQ(ev_current(INT_MIN), nullptr);  // nothing due now
    EXPECT_EQ(ev_next_time(), 4.0);
    tr_post(a, 0.0);
    // The argument is the lowest priority accepted: a has 1, so 1 finds it and 2 does not.
    EXPECT_EQ(ev_current(1), a);
    EXPECT_EQ(ev_current(2), nullptr);
    EXPECT_EQ(ev_next(), a);
    EXPECT_EQ(g_ev_length, 2);
}

TEST_F(EvHash, CondSwitchWithNothingDue) {
    t_trans *self = mk(0), *was = g_p_tr;
    // self becomes the running transaction. The event posted next has the higher priority 5 but is
    // due only at 1, so self must keep control.
    g_p_tr = self;
    tr_post(mk(5), 1.0);
    tr_cond_switch();
    EXPECT_EQ(self->status & TR_POSTED, 0u);
    EXPECT_EQ(g_ev_length, 1);
    g_p_tr = was;
}

TEST_F(EvHash, SamplesReestimateWidth) {
    // postings that need a backward search feed the width estimate: with
    // delays near 0.01 the width shrinks from 1 by more than the threshold
    std::mt19937 rng(7);
    tr_post(mk(), 1000.0);
    for (int i = 0; i < 200; ++i) tr_post(mk(), 0.001 + 0.02 * (rng() % 1000) / 1000.0);
    EXPECT_GT(g_ev_inv_width, 9.0);
    EXPECT_GE(g_ev_reorganized, 1);
    double last = 0.0;
    while (t_trans *t = take()) {
        ASSERT_GE(t->ev_time, last);
        last = t->ev_time;
    }
}

TEST_F(EvHash, ReorganizingWarnsAtLevelTwo) {
    g_legal_level = 2;
    for (int i = 0; i < 40; ++i) tr_post(mk(), 0.5 + i);
    testing::internal::CaptureStderr();
    ev_resize();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("reorganizing calendar from 1 by 16 to 1 by 32"), std::string::npos) << err;
}

TEST_F(EvHash, OrderCheckReportsAndContinues) {
    g_legal_level = 3;
    t_trans *a = mk(4), *b = mk(0);
    tr_post(a, 5.0);
    tr_post(b, 6.0);
    g_ev_time = 5.5;  // as if a later event had been taken already
    testing::internal::CaptureStderr();
    EXPECT_EQ(take(), a);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nev_remove - time error removal=0,id=1,time=5\n"), std::string::npos)
        << err;
    // No event had been taken yet, hence id 0 and the largest int as priority, which no removal at
    // the same time can exceed.
    EXPECT_NE(err.find("\nev_remove - previous was id=0,time=5.5,epri=2147483647\n"),
              std::string::npos)
        << err;
    // same time, higher priority than the last taken
    t_trans *c = mk(9);
    tr_post(c, 1.0);
    g_ev_time = 6.0;
    // c is due at 5 + 1 = 6, equal to the faked last time, so there is no time error; its priority
    // 9 above the faked 1 is what gets reported. b follows with 0 after 9, which is in order.
    g_ev_epriority = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(take(), c);  // due at 6 too, ahead of b
    EXPECT_EQ(take(), b);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("time error"), std::string::npos) << err;
    EXPECT_NE(err.find("priority error"), std::string::npos) << err;
}

TEST_F(EvHash, PrintTexts) {
    t_trans *a = mk(1);
    tr_post(a, 2.5);
    testing::internal::CaptureStderr();
    ev_print();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Calandar=\n  min samples=100\n  width threshold=8\n  minimum occupancy=0.25\n"
              "  calendar size=16\n  expand=32\n  shrink=0\n  bkt width=1\n  bucket[2]=\n"
              "    id=1,time=2.5,epriority=1,vbn=2,\n");
    tr_post(mk(0), 1.0);
    // Flag 0x400 selects a plain list of id @ time/priority; without it events are grouped by
    // bucket and the bucket number is added.
    for (unsigned flags : {0u, 0x400u}) {
        FILE *f = tmpfile();
        pr_init(f, 0, flags);
        pr_events();
        pr_end(1);
        rewind(f);
        char buf[4096];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        buf[n] = 0;
        fclose(f);
        std::string s(buf);
        EXPECT_NE(s.find("Event Info = {\n  c_time = 0\n  length = 2\n"), std::string::npos) << s;
        EXPECT_NE(s.find("\n  posts = 2\n"), std::string::npos) << s;
        if (flags)
            EXPECT_NE(s.find("Event List = {\n  2 @ 1/0\n  1 @ 2.5/1\n}"), std::string::npos)
                << s;
        else
            EXPECT_NE(s.find("Event List (calendar format) = {\n  Bucket 1\n  2 @ 1/0/1\n"
                             "  Bucket 2\n  1 @ 2.5/1/2\n}"),
                      std::string::npos)
                << s;
    }
}

using EvHashDeathTest = EvHash;

TEST_F(EvHashDeathTest, IllegalTimesAreFatal) {
    // This style starts the binary again for a death check and runs the test from its beginning in
    // the child, so the fatal call leaves the parent's calendar alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct {
        double now, delay;
        const char *shown;
    } cases[] = {{0.0, -1.0, "-1"},
                 {0.0, std::nan(""), "nan"},
                 {0.0, HUGE_VAL, "inf"},
                 {1e308, DBL_MAX, "1.79769e\\+308"}};
    // The last case overflows in the sum 1e308 + DBL_MAX, while the message shows the delay asked
    // for. Its plus is escaped because the expected text is a regular expression.
    for (auto &c : cases) {
        ev_reset_time(c.now);
        t_trans *t = mk();
        EXPECT_DEATH(tr_post(t, c.delay), std::string("illegal event time requested ") + c.shown);
        EXPECT_EQ(t->status & TR_POSTED, 0u);
    }
}

TEST_F(EvHashDeathTest, PostingPostedIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    t_trans *t = mk();
    tr_post(t, 1.0);
    // A transaction carries one pair of event links, so it can stand in the calendar only once and
    // must leave it before being posted again.
    EXPECT_DEATH(tr_post(t, 1.0), "ev_hash");
}

}  // namespace
