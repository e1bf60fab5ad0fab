// Watch points with transactions blocked at a block node as generated code
// blocks them (the predicate read, its variable's address in the watch
// array, the array registered, a switch until woken): the table's size rules,
// the order in which the watchers of one address are woken, what an update
// posts, and that no watch entry outlives the transaction or its visit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "glue.h"
#include "microtask.h"
#include "nq_mgmt.h"
#include "queue.h"
#include "tt.h"
#include "wp_mgmt.h"

namespace {

mi g_sub;
ni g_block;
nq g_q;
fh g_fh_node = {{K_FH, 0, "wt_node", &tt_module.h, nullptr, nullptr}, nullptr, 8, 0};

// the block node, with a queue of that many servers or without one
void setup_node(int servers) {
    memset(&g_sub, 0, sizeof g_sub);
    memset(&g_block, 0, sizeof g_block);
    memset(&g_q, 0, sizeof g_q);
    g_sub.h = {K_MI, 0, "wt", &tt_module.h, nullptr, nullptr};
    g_block.h = {K_BLOCK_NODE, 0, "gate", &g_sub.h, nullptr, nullptr};
    g_block.power = 1.0;
    g_block.servers = servers;
    if (!servers) return;
    const nq_discipline *d = nq_find_discipline("q_fcfs_nonpreemptive");
    g_block.p_nq = &g_q;
    g_q.h = {K_NQ, 0, d->name, &g_block.h, d->print_name, nullptr};
    g_q.f_discipline = d->fn;
    g_q.nq_flags = d->flags;
    g_q.f_discipline(&g_q, NQ_INIT, nullptr, nullptr);
}

long g_level;  // the variable the predicates read
enum { N_WATCH = 4 };  // one variable, the node, the transaction, the end

struct Watcher {
    char name;
    double priority;
    long threshold;        // blocked while g_level is below it
    bool removes = true;   // unregisters after each wake, as generated code does
    wp_entry *array = nullptr;
    t_trans *tr = nullptr;
    bool passed = false;
};
char g_woken[16];
int g_n_woken;

void watcher(void *p) {
    Watcher *w = static_cast<Watcher *>(p);
    t_trans *tr = g_p_tr;
    w->tr = tr;
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    ni *prev = tr->env.p_ni;
    sl_f_node(&g_block, &g_fh_node, &f);
    tr->args[1] = w->priority;
    tr->arg_flags = 2;
    void *arr = nullptr;
    int r = st_block_done(0, N_WATCH, &arr);
    w->array = static_cast<wp_entry *>(arr);
    while (r == 1 && g_level < w->threshold) {
        w->array[0].addr = &g_level;
        wp_post(N_WATCH);
        tr_switch(0);  // until an update wakes it
        if (w->removes) wp_remove();
        if (g_n_woken < (int)sizeof g_woken) g_woken[g_n_woken++] = w->name;
        r = st_block_done(1, N_WATCH, &arr);
    }
    if (r == 1) st_block_done(2, N_WATCH, &arr);
    w->passed = true;
    el_f_node(&g_block, prev, 0, &f);
}

bool table_empty() {
    for (uint32_t i = 0; i <= wp_table_mask; i++)
        if (g_a_qh_wp[i].first) return false;
    return true;
}

// the watchers of an address in their bucket's order
std::string watchers_of(const void *address, const wp_entry *any) {
    std::string out;
    for (wp_entry *e = static_cast<wp_entry *>(g_a_qh_wp[any->bucket].first); e; e = e->next)
        if (e->addr == address) out += static_cast<char>(e->tr->id + '0');
    return out;
}

class Watch : public ::testing::Test {
  protected:
    void SetUp() override {
        tt_clear_all();
        wp_init();  // built at the first reset, emptied at every one
        g_level = 0;
        g_n_woken = 0;
        memset(g_woken, 0, sizeof g_woken);
    }
    void TearDown() override {
        tt_clear_all();
        EXPECT_TRUE(table_empty());
    }
};

}  // namespace

TEST(WatchTable, SizesAndBucketCounts) {
    struct {
        int requested, buckets, size;
        const char *warning;
    } cases[] = {
        {1000, 1024, 1000, nullptr},
        {33, 64, 33, nullptr},
        {32, 32, 32, nullptr},
        {64, 64, 64, nullptr},
        {10, 1024, 1024, nullptr},
        {-5, 1024, 1024, nullptr},
        {32768, 32768, 32768, nullptr},
        {40000, 65536, 40000, "watch point table size suspiciously large."},
        {1048576, 1048576, 1048576, "watch point table size suspiciously large."},
        {2000000, 1048576, 1048576, "watch point table size too large."},
    };
    for (auto &c : cases) {
        int size = c.requested;
        testing::internal::CaptureStderr();
        uint32_t n = wp_bucket_count(&size);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(n, (uint32_t)c.buckets) << c.requested;
        EXPECT_EQ(size, c.size) << c.requested;
        if (c.warning) {
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.requested << err;
        }
        int warnings = 0;
        for (size_t at = err.find("watch point table"); at != std::string::npos;
             at = err.find("watch point table", at + 1))
            warnings++;
        EXPECT_EQ(warnings, c.warning ? 1 : 0) << c.requested << err;
    }
}

TEST(WatchTable, BuiltOnceAtTheFirstResetThenOnlyEmptied) {
    wp_init();
    ASSERT_NE(g_a_qh_wp, nullptr);
    uint32_t mask = wp_table_mask;
    EXPECT_EQ(mask & (mask + 1), 0u) << "a power of two";
    int saved = wp_table_size;
    wp_table_size = 64;
    wp_init();
    EXPECT_EQ(wp_table_mask, mask) << "a later size changes nothing";
    wp_table_size = saved;
}

TEST_F(Watch, WatchersOfOneAddressAreWokenByPriorityThenInTheirOrder) {
    setup_node(3);
    Watcher a{'a', 1.0, 1}, b{'b', 2.0, 1}, c{'c', 1.0, 1};
    tt_spawn(watcher, &a);
    tt_spawn(watcher, &b);
    tt_spawn(watcher, &c);
    tt_run_calendar();
    ASSERT_NE(a.array, nullptr);
    char want[4] = {char(b.tr->id + '0'), char(a.tr->id + '0'), char(c.tr->id + '0'), 0};
    EXPECT_EQ(watchers_of(&g_level, a.array), want);
    EXPECT_EQ(watchers_of(a.tr, &a.array[N_WATCH - 2]), std::string(1, want[1])) << "each watches itself";
    EXPECT_EQ(a.array[N_WATCH - 3].addr, &g_block) << "and its node";
    EXPECT_EQ(a.array[N_WATCH - 1].tr, nullptr) << "the end of the array";

    EXPECT_EQ(wp_update(&g_level), 3) << "woken to look again";
    EXPECT_EQ(wp_update(&g_level), 0) << "already posted: not again";
    tt_run_calendar();
    EXPECT_EQ(std::string(g_woken), "bac");
    EXPECT_FALSE(a.passed || b.passed || c.passed);
    EXPECT_EQ(watchers_of(&g_level, a.array), want) << "registered again, once each";
    g_n_woken = 0;
    g_level = 5;
    EXPECT_EQ(wp_update(&g_level), 3);
    tt_run_calendar();
    EXPECT_EQ(std::string(g_woken, 3), "bac");
    EXPECT_TRUE(a.passed && b.passed && c.passed);
    EXPECT_EQ(g_q.n_members, 0);
}

TEST_F(Watch, AnUpdateOfAnUnwatchedAddressPostsNothing) {
    setup_node(0);
    Watcher a{'a', 0.0, 1};
    tt_spawn(watcher, &a);
    tt_run_calendar();
    long other = 0;
    EXPECT_EQ(wp_update(&other), 0);
    EXPECT_EQ(wp_update(nullptr), 0);
    EXPECT_FALSE(a.passed);
    g_level = 1;
    EXPECT_EQ(wp_update(&g_level), 1);
    tt_run_calendar();
    EXPECT_TRUE(a.passed);
}

// A watcher destroyed while it waits, and one that leaves its node without
// unregistering: no entry of a freed array stays in the table.
TEST_F(Watch, NoEntryOutlivesItsTransactionOrItsVisit) {
    setup_node(0);
    Watcher a{'a', 0.0, 100};
    tt_spawn(watcher, &a);
    tt_run_calendar();
    EXPECT_FALSE(table_empty());
    tr_destroy(a.tr, nullptr);
    EXPECT_TRUE(table_empty());
    EXPECT_EQ(wp_update(&g_level), 0);

    // woken and leaving the node without unregistering
    setup_node(1);
    Watcher b{'b', 0.0, 1};
    b.removes = false;
    tt_spawn(watcher, &b);
    tt_run_calendar();
    g_level = 1;
    EXPECT_EQ(wp_update(&g_level), 1);
    tt_run_calendar();
    EXPECT_TRUE(b.passed);
    EXPECT_TRUE(table_empty());
}

// Woken while its predicate stays false and registered again without
// unregistering: each entry is in the table once.
TEST_F(Watch, RegisteredAgainWithoutUnregistering) {
    setup_node(1);
    Watcher a{'a', 0.0, 2};
    a.removes = false;
    tt_spawn(watcher, &a);
    tt_run_calendar();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(wp_update(&g_level), 1) << i;
        tt_run_calendar();
        EXPECT_EQ(watchers_of(&g_level, a.array), std::string(1, char(a.tr->id + '0'))) << i;
    }
    g_level = 2;
    wp_update(&g_level);
    tt_run_calendar();
    EXPECT_TRUE(a.passed);
}

TEST_F(Watch, RegisteringFewerThanThreeEntriesIsAnInternalFailure) {
    EXPECT_EXIT(wp_post(2), testing::ExitedWithCode(1), "Assertion failed");
}
