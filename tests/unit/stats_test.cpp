// Statistics: accumulators of every kind, histograms, breakdown items,
// moving contributions, transaction statistics, creation checks and replay.
// Statistic records are made by hand and the clock is set directly between
// collections; nothing here switches transactions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "config.h"
#include "init.h"
#include "microtask.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "stats.h"
#include "tt.h"

namespace {

// Hand-made records stand in for a linked model: a module owns a submodel, which owns a service
// node, which has a queue. The owner pointers matter, because creation climbs them to find the
// module whose list takes the statistic. Statistics go into mod through make or si_create_stat,
// are fed with tr as the acting transaction, and are read through the getters or straight from
// their fields.
class Stats : public ::testing::Test {
protected:
    md mod{};
    mi sub{};
    ni node{};
    nq q{};
    ci cat_a{}, cat_b{}, cat_c{};
    t_trans tr{};
    double saved_tm = 0.0;

    // The clock is a global, so it is saved and set to zero before anything else. A statistic made
    // without moving the clock therefore has a collection period that starts at 0.
    void SetUp() override {
        saved_tm = g_tm_current;
        g_tm_current = 0.0;
        mod.h = {K_MD, 0, "tmod", nullptr, nullptr, nullptr};
        sub.h = {K_MI, 0, "sub", &mod.h, nullptr, nullptr};
        node.h = {K_SERVICE_NODE, 0, "node", &sub.h, nullptr, nullptr};
        node.p_nq = &q;
        node.servers = 2;
        node.power = 1.0;
        q.h = {K_NQ, 0, "q", &node.h, "fcfs", nullptr};
        // Set here so that CreateChecks can see it go away when a statistic is created on the
        // node.
        q.nq_flags = NQ_FAST_FCFS;
        cat_a.h = {K_CATEGORY, 0, "a", &mod.h, nullptr, nullptr};
        cat_b.h = {K_CATEGORY, 0, "b", &mod.h, nullptr, nullptr};
        cat_c.h = {K_CATEGORY, 0, "c", &mod.h, nullptr, nullptr};
        // Feeds made with tr go to category a unless a test changes ts_category first.
        init_tr(tr, &cat_a);
    }
    void TearDown() override { g_tm_current = saved_tm; }

    static void init_tr(t_trans &t, ci *cat) {
        t.h.kind = K_TR;
        t.ts_category = cat;
    }

    // a base statistic of the test module, cleared at the current time
    si *make(int kind, uint32_t flags = 0, std::vector<double> bounds = {}) {
        // The zeroed allocation gives a null key, which marks a base statistic, and cells that
        // start at zero. The clear below does not reset cells, so they have to start that way.
        si *s = static_cast<si *>(calloc(1, sizeof(si)));
        s->h.kind = (int16_t)kind;
        s->h.name = "s";
        s->h.owner = &mod.h;
        s->label = "x";
        s->flags = flags;
        if (!bounds.empty()) {
            // There is one cell more than there are bounds, so that values above the last bound
            // have a place: bounds 1, 2, 3 give four cells, the fourth bounded by DBL_MAX.
            s->n_cells = (int)bounds.size() + 1;
            s->cells = static_cast<r_histogram *>(calloc(s->n_cells, sizeof(r_histogram)));
            for (size_t i = 0; i < bounds.size(); i++) s->cells[i].bound = bounds[i];
            s->cells[bounds.size()].bound = DBL_MAX;
        }
        si_list_append(&mod, s);
        // The accumulators are not usable straight from zeroed memory: the clear sets the starting
        // minimum and maximum to opposite extremes and the start time to now.
        si_clear(s, 0);
        return s;
    }

    // Names the module's statistics in list order. Breakdown items appear under their key's name
    // and bases under their label, so a test can check both the sorting of items and which base
    // they follow.
    std::vector<std::string> list_names() {
        std::vector<std::string> v;
        for (si *s = mod.si_first; s; s = s->next)
            v.push_back(s->key ? s->key->name : std::string("base:") + s->label);
        return v;
    }
};

// One row of input values with the results the reader should give. The variance is the sample
// variance, divided by n - 1.
struct sample_case {
    int kind;
    std::vector<double> in;
    double mean, var, min, max, last;
};

TEST_F(Stats, SampleKindsAccumulate) {
    // For 3, 1, 4, 1, 5 the sum is 14 and the mean 2.8. The squares add up to 52, less 5 * 7.84
    // leaves 12.8, and 12.8 / 4 gives 3.2. The single value 7 has variance 0 instead of a division
    // by zero.
    const std::vector<sample_case> cases = {
        {K_DISCRETE, {3, 1, 4, 1, 5}, 2.8, 3.2, 1, 5, 5},
        {K_RESPONSE, {3, 1, 4, 1, 5}, 2.8, 3.2, 1, 5, 5},
        {K_LIFETIME, {2, 2, 2}, 2, 0, 2, 2, 2},
        {K_QRESPONSE, {-1, 1}, 0, 2, -1, 1, 1},
        {K_ARC, {7}, 7, 0, 7, 7, 7},
    };
    for (const auto &c : cases) {
        si *s = make(c.kind);
        for (double v : c.in) si_collect_statistic(s, v, SI_SAMPLE, &tr);
        int n;
        double mean, var, mn, mx, last;
        EXPECT_EQ(gt_discrete(s, nullptr, &n, &mean, &var, &mn, &mx, nullptr, &last), 1);
        EXPECT_EQ(n, (int)c.in.size()) << c.kind;
        EXPECT_DOUBLE_EQ(mean, c.mean) << c.kind;
        EXPECT_NEAR(var, c.var, 1e-12) << c.kind;
        EXPECT_EQ(mn, c.min) << c.kind;
        EXPECT_EQ(mx, c.max) << c.kind;
        EXPECT_EQ(last, c.last) << c.kind;
    }
}

// si_collect takes a value in either mode and turns it into what the kind stores: samples for
// discrete kinds, level changes for time-weighted ones.
TEST_F(Stats, LanguageCollectConvertsModes) {
    si *d = make(K_DISCRETE);
    si_collect(d, 4.0, SI_SAMPLE, &tr);
    si_collect(d, 2.0, SI_INCREMENT, &tr);  // a change: sample 6
    EXPECT_EQ(d->old_val, 6.0);
    // The increment is added to the last sample, 4 + 2 = 6, and that 6 is collected, so the sum is
    // 4 + 6 and not 4 + 2.
    EXPECT_EQ(d->sum, 10.0);

    si *c = make(K_CONTINUOUS);
    si_collect(c, 5.0, SI_SAMPLE, &tr);  // absolute level
    g_tm_current = 2.0;
    si_collect(c, -1.0, SI_INCREMENT, &tr);
    EXPECT_EQ(c->old_val, 4.0);
    // Level 5 held from 0 to 2 weighs 10. The new level 4 has had no time yet and adds nothing.
    EXPECT_EQ(c->sum, 10.0);

    si *arc = make(K_ARC);
    si_collect(arc, 3.0, SI_SAMPLE, &tr);  // later than now: ignored
    EXPECT_EQ(arc->count, 0);
    si_collect(arc, 1.5, SI_SAMPLE, &tr);
    EXPECT_EQ(arc->count, 1);
}

// The statistic measures gaps between collections, so n collections give n - 1 gaps. The count
// includes the first collection, while mean, variance, minimum and maximum leave it out.
TEST_F(Stats, InterarrivalFirstCollectionOnlySetsReference) {
    si *s = make(K_INTERARRIVAL);
    g_tm_current = 2.0;
    si_collect_statistic(s, 0.0, SI_SAMPLE, &tr);
    int n;
    double mean, var, mn, mx, last;
    get_interarrival(s, nullptr, &n, &mean, &var, &mn, &mx, nullptr, &last);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(s->sum, 0.0);
    // The minimum is still at its cleared value, which shows that the first collection was kept
    // out of the accumulators.
    EXPECT_EQ(mn, DBL_MAX);
    // The last value is still set by the first collection: it is the time since the clear, 2 - 0.
    EXPECT_EQ(last, 2.0);
    g_tm_current = 5.0;
    si_collect_statistic(s, 123.0, SI_SAMPLE, &tr);  // the value is not used
    g_tm_current = 9.0;
    si_collect_statistic(s, 0.0, SI_SAMPLE, &tr);
    get_interarrival(s, nullptr, &n, &mean, &var, &mn, &mx, nullptr, &last);
    EXPECT_EQ(n, 3);
    // The gaps are 5 - 2 = 3 and 9 - 5 = 4. Their sum 7 is divided by 2, not by the count of 3.
    EXPECT_DOUBLE_EQ(mean, 3.5);
    EXPECT_DOUBLE_EQ(var, 0.5);
    EXPECT_EQ(mn, 3.0);
    EXPECT_EQ(mx, 4.0);
    EXPECT_EQ(last, 4.0);
    // after a clear the next collection is a first one again
    si_clear(s, 0);
    g_tm_current = 10.0;
    si_collect_statistic(s, 0.0, SI_SAMPLE, &tr);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(s->sum, 0.0);
    // The clear happened at 9 and the collection at 10, so the last value is 1 even though the sum
    // stays 0.
    EXPECT_EQ(s->old_val, 1.0);
}

// The five time-weighted kinds share one accumulator: each change first weighs the old level by
// the time it was held, then moves the level.
TEST_F(Stats, TimeWeightedKindsWithUnevenIntervals) {
    // level 0 on [0,1), 2 on [1,4), 3 on [4,4.5), 0 on [4.5,8), 1 on [8,10]
    struct step {
        double t, inc;
    };
    const std::vector<step> steps = {{1, 2}, {4, 1}, {4.5, -3}, {8, 1}};
    for (int kind : {K_CONTINUOUS, K_POPULATION, K_QPOPULATION, K_QUANTITY, K_UTILIZATION}) {
        // The clock goes back to 0 before each make, because the start of the period is taken from
        // the clock at the clear.
        g_tm_current = 0.0;
        si *s = make(kind);
        for (auto st : steps) {
            g_tm_current = st.t;
            si_collect_statistic(s, st.inc, SI_INCREMENT, &tr);
        }
        g_tm_current = 10.0;
        double d, mean, var, mn, mx, last;
        EXPECT_EQ(gt_continuous(s, nullptr, &d, &mean, &var, &mn, &mx, &last, nullptr), 1);
        EXPECT_EQ(d, 10.0);
        // The area is 2 * 3 + 3 * 0.5 + 0 * 3.5 + 1 * 2 = 9.5, and 9.5 over 10 time units is 0.95.
        EXPECT_DOUBLE_EQ(mean, 0.95) << kind;
        // The squared levels weigh 4 * 3 + 9 * 0.5 + 1 * 2 = 18.5, so the mean square is 1.85. The
        // variance of a time-weighted kind is over the whole period, with no n - 1 correction.
        EXPECT_NEAR(var, 1.85 - 0.95 * 0.95, 1e-12) << kind;
        EXPECT_EQ(mn, 0.0);
        EXPECT_EQ(mx, 3.0);
        EXPECT_EQ(last, 1.0);
        // Four changes and one read make 5. Reading is not free of side effects on these kinds, so
        // a test that compares counts has to allow for its own reads.
        EXPECT_EQ(s->count, 5) << "reading brings the level up to now, as a collection";
    }
}

// A level held for no time has no weight in the mean, but it still counts for the extremes: the
// maximum is 5 although the level dropped to 2 at the same instant.
TEST_F(Stats, SameInstantChangesWeighOnlyTheLastLevel) {
    si *s = make(K_POPULATION);
    g_tm_current = 2.0;
    si_collect_statistic(s, 5.0, SI_INCREMENT, &tr);
    si_collect_statistic(s, -3.0, SI_INCREMENT, &tr);
    EXPECT_EQ(s->count, 2);
    g_tm_current = 4.0;
    double d, mean, var, mn, mx, last;
    get_population(s, nullptr, &d, &mean, &var, &mn, &mx, &last, nullptr);
    EXPECT_EQ(mean, 1.0);  // 2 over [2,4) in 4
    EXPECT_EQ(mx, 5.0);
    EXPECT_EQ(last, 2.0);
    EXPECT_EQ(s->count, 3);
}

// No time has passed since the clear, so a mean by area would be 0 / 0. The reader gives the
// current level as mean, minimum and maximum instead, with variance 0.
TEST_F(Stats, ReadingAtTheClearInstantGivesTheLevel) {
    si *s = make(K_QUANTITY);
    si_collect_statistic(s, 4.0, SI_INCREMENT, &tr);
    double d, mean, var, mn, mx, last;
    get_quantity(s, nullptr, &d, &mean, &var, &mn, &mx, &last, nullptr);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(mean, 4.0);
    EXPECT_EQ(mn, 4.0);
    EXPECT_EQ(mx, 4.0);
    EXPECT_EQ(var, 0.0);
}

// A bound belongs to the cell it closes: 1.0 falls in the first cell with 0.0, and 2.0 in the
// second with 1.5. 3.0 is alone in the third, and 3.5 and 1e300 go to the last.
TEST_F(Stats, SampleHistogramAtBounds) {
    si *s = make(K_DISCRETE, 0, {1, 2, 3});
    for (double v : {1.0, 1.5, 2.0, 3.0, 3.5, 0.0, 1e300}) si_collect_statistic(s, v, SI_SAMPLE, &tr);
    r_histogram h[4];
    gt_discrete(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, h, nullptr);
    const double bounds[] = {1, 2, 3, DBL_MAX}, values[] = {2, 2, 1, 2};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(h[i].bound, bounds[i]);
        EXPECT_EQ(h[i].value, values[i]) << i;
    }
}

// The levels jump over cells in both directions, from 2 up to 5 and from 5 down to 1, so the cell
// search has to move more than one step either way.
TEST_F(Stats, TimeWeightedHistogramWalksBothWays) {
    si *s = make(K_CONTINUOUS, 0, {1, 2, 3});
    // levels: 0 for 1, 2 for 3, 5 for 2, 1 for 1, 2.5 for 0.5, 3 up to 10
    const double t[] = {1, 4, 6, 7, 7.5}, lv[] = {2, 5, 1, 2.5, 3};
    for (int i = 0; i < 5; i++) {
        g_tm_current = t[i];
        si_collect(s, lv[i], SI_SAMPLE, &tr);
    }
    g_tm_current = 10.0;
    r_histogram h[4];
    get_continuous(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, h);
    // The cells hold time, not counts: level 0 for 1 and level 1 for 1 make 2.0 in the first cell,
    // and 2.5 for 0.5 with 3 for 2.5 make 3.0 in the third. Together they cover the 10 units of
    // the period.
    const double values[] = {2.0, 3.0, 3.0, 2.0};  // [<=1], (1,2], (2,3], above
    for (int i = 0; i < 4; i++) EXPECT_EQ(h[i].value, values[i]) << i;
}

TEST_F(Stats, CategoryItemsOrderedByKeyName) {
    si *s = make(K_DISCRETE, SI_BY_CATEGORY);
    si *other = make(K_DISCRETE);  // next base: items stay before it
    // The keys arrive out of order and b comes twice, so the test covers insertion in front of,
    // behind and onto an existing item.
    for (ci *c : {&cat_b, &cat_a, &cat_c, &cat_b}) {
        tr.ts_category = c;
        si_collect_statistic(s, c == &cat_b ? 2.0 : 1.0, SI_SAMPLE, &tr);
        si_collect_statistic(other, 1.0, SI_SAMPLE, &tr);
    }
    EXPECT_EQ(list_names(), (std::vector<std::string>{"base:x", "a", "b", "c", "base:x"}));
    // The module's count includes items as well as bases: two bases and three items.
    EXPECT_EQ(mod.n_si, 5);
    EXPECT_EQ(s->count, 4);
    int n;
    double mean;
    EXPECT_EQ(gt_discrete(s, &cat_b.h, &n, &mean, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(mean, 2.0);
    si *ib = si_find_hd(s, &cat_b.h);
    ASSERT_NE(ib, nullptr);
    EXPECT_TRUE(ib->flags & SI_ITEM);
    EXPECT_EQ(ib->key, &cat_b.h);
    // A null key stands for the base itself, which is how the readers get at the whole statistic.
    EXPECT_EQ(si_find_hd(s, nullptr), s);
    EXPECT_EQ(si_find_hd(other, &cat_a.h), nullptr);
    // an absent key reads as zeros and result 0
    n = 9;
    mean = 9;
    // The outputs were set to 9 beforehand to show that the reader overwrites them when the key
    // has no item, so a caller does not see stale values.
    EXPECT_EQ(gt_discrete(other, &cat_a.h, &n, &mean, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(mean, 0.0);
}

// Without a breakdown flag a collection reaches only the base. With SI_BREAKDOWN_ALL the first
// collection for a category makes its item and feeds it at once.
TEST_F(Stats, ItemsOnDemandFollowTheFlags) {
    si *none = make(K_DISCRETE);
    si *all = make(K_DISCRETE, SI_BREAKDOWN_ALL);
    si_collect_statistic(none, 1.0, SI_SAMPLE, &tr);
    si_collect_statistic(all, 1.0, SI_SAMPLE, &tr);
    EXPECT_EQ(si_find_hd(none, &cat_a.h), nullptr);
    si *it = si_find_hd(all, &cat_a.h);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->count, 1);
    EXPECT_TRUE(it->flags & SI_TOUCHED);
}

TEST_F(Stats, ItemMadeLaterStartsAtTheBaseClearTime) {
    si *s = make(K_POPULATION, SI_BY_CATEGORY, {1});
    // With no category the first change reaches the base alone, so the item is made later than the
    // base's first collection.
    tr.ts_category = nullptr;
    g_tm_current = 3.0;
    si_collect_statistic(s, 1.0, SI_INCREMENT, &tr);
    tr.ts_category = &cat_a;
    si_collect_statistic(s, 1.0, SI_INCREMENT, &tr);
    si *it = si_find_hd(s, &cat_a.h);
    ASSERT_NE(it, nullptr);
    // The item takes over the base's start time and not its own creation time of 3. Its mean is
    // then over the same period as the base's, with level 0 for the time before it existed.
    EXPECT_EQ(it->tm_start, 0.0);
    EXPECT_EQ(it->old_val, 1.0);
    ASSERT_EQ(it->n_cells, 2);
    // The bounds are copied into cells of the item's own. Shared cells would mix the item's time
    // with the base's.
    EXPECT_NE(it->cells, s->cells);
    EXPECT_EQ(it->cells[1].bound, DBL_MAX);
    EXPECT_EQ(it->cells[0].value, 3.0);  // level 0 held since the base's clear
}

// A collection also feeds items for what the acting transaction holds: one keyed by the data
// resource and one keyed by the type of the unit's data. The base must have SI_BY_HOLDING for
// this.
TEST_F(Stats, WhileHoldingItemsOfDataUnits) {
    ri data{};
    data.h = {K_RI, 0, "data", &mod.h, nullptr, nullptr};
    data.method_kind = 2;
    ri token{};
    token.h = {K_RI, 0, "token", &mod.h, nullptr, nullptr};
    uv proto{};
    proto.h = {K_UV, 0, "job", &mod.h, nullptr, nullptr};
    // The unit's data starts with a pointer to its type record, and the type item is keyed by that
    // record.
    ui inst{&proto, (int32_t)sizeof(ui)};
    rq u1{}, u2{}, t1{};
    u1.p_ri = u2.p_ri = &data;
    u1.data = &inst;
    t1.p_ri = &token;
    // The queue routines are given the offset of the link inside the record, so one rq can be on
    // several lists. l_holder is the link for the holder's list, l_rsc the one for the resource's
    // pool.
    const size_t off = offsetof(rq, l_holder);
    for (rq *r : {&u1, &u2, &t1}) qd_intail(off, &tr.held_rq, r);

    si *s = make(K_DISCRETE, SI_BY_HOLDING | SI_BY_CATEGORY);
    si_collect_statistic(s, 2.0, SI_SAMPLE, &tr);
    si *wh = si_find_hd(s, &data.h);
    ASSERT_NE(wh, nullptr);
    EXPECT_TRUE(wh->flags & SI_WHILE_HOLDING);
    EXPECT_EQ(wh->count, 1) << "two units of one resource feed its item once";
    si *ty = si_find_hd(s, &proto.h);
    ASSERT_NE(ty, nullptr);
    EXPECT_EQ(ty->count, 1);
    EXPECT_EQ(si_find_hd(s, &token.h), nullptr) << "token holdings have no items";
    si_collect_statistic(s, 2.0, SI_SAMPLE, &tr);
    EXPECT_EQ(wh->count, 2);

    // a unit being moved, or the pool being replayed, is left out
    u1.rq_flags = RQ_MOVING;
    // Both units have to be marked. If one were left unmarked, it would still feed the resource's
    // item.
    u2.rq_flags = RQ_MOVING;
    si_collect_statistic(s, 2.0, SI_SAMPLE, &tr);
    EXPECT_EQ(wh->count, 2);
    // The marks are taken off so that the next collection is held back by g_active_pool alone.
    u1.rq_flags = u2.rq_flags = 0;
    g_active_pool = &data;
    si_collect_statistic(s, 2.0, SI_SAMPLE, &tr);
    g_active_pool = nullptr;
    EXPECT_EQ(wh->count, 2);

    // switched off: no while-holding feed, category items still fed
    int saved = g_no_while_holding_stats;
    g_no_while_holding_stats = 1;
    si_collect_statistic(s, 2.0, SI_SAMPLE, &tr);
    g_no_while_holding_stats = saved;
    EXPECT_EQ(wh->count, 2);
    // All five collections reached the category item, while the three that were barred left the
    // holding item at 2.
    EXPECT_EQ(si_find_hd(s, &cat_a.h)->count, 5);
}

// A transaction that changes category takes its present share along: the old category's item goes
// down and the new one's goes up by the same amount, and the base does not move.
TEST_F(Stats, ChangeOfCategoryMovesTheContribution) {
    ri res{};
    res.h = {K_RI, 0, "res", &mod.h, nullptr, nullptr};
    rq held{};
    held.p_ri = &res;
    held.qty = 3;
    qd_intail(offsetof(rq, l_holder), &tr.held_rq, &held);
    si *pop = make(K_POPULATION, SI_BY_CATEGORY);
    si *util = make(K_UTILIZATION, SI_BY_CATEGORY);
    si *resp = make(K_RESPONSE, SI_BY_CATEGORY);
    // The update finds the statistics through these slots: the node's from tr.env.p_ni, the
    // resource's from the units on tr.held_rq.
    node.st.st_population = pop;
    res.st.st_utilization = util;
    node.st.st_response = resp;
    tr.env.p_ni = &node;
    si_collect_statistic(pop, 1.0, SI_INCREMENT, &tr);
    si_collect_statistic(util, 3.0, SI_INCREMENT, &tr);
    g_tm_current = 1.0;
    // The shares are 1 for the population and the held quantity of 3 for the utilization. The old
    // and new keys are passed in, and the test sets the transaction's own category afterwards.
    EXPECT_EQ(st_cat_stat_update(&tr, &cat_a.h, &cat_b.h, 0), 1);
    tr.ts_category = &cat_b;
    EXPECT_EQ(pop->old_val, 1.0);
    EXPECT_EQ(si_find_hd(pop, &cat_a.h)->old_val, 0.0);
    EXPECT_EQ(si_find_hd(pop, &cat_b.h)->old_val, 1.0);
    EXPECT_EQ(si_find_hd(util, &cat_a.h)->old_val, 0.0);
    EXPECT_EQ(si_find_hd(util, &cat_b.h)->old_val, 3.0);
    // equal keys change nothing; sample kinds get the item but no feed
    EXPECT_EQ(st_cat_stat_update(&tr, &cat_b.h, &cat_b.h, 0), 1);
    EXPECT_EQ(si_find_hd(pop, &cat_b.h)->count, 1);
    st_change_cat(resp, 1.0, &cat_a.h, &cat_c.h, &tr, 0);
    ASSERT_NE(si_find_hd(resp, &cat_c.h), nullptr);
    // Past samples stay with the category they were collected under, so the new item exists but is
    // empty.
    EXPECT_EQ(si_find_hd(resp, &cat_c.h)->count, 0);
}

TEST_F(Stats, TransactionCreationAndDestruction) {
    // md_veruve is a global that stands for the whole model. It is copied whole and put back at
    // the end, since its slots would otherwise go on pointing at this test's statistics.
    md saved = md_veruve;
    si *pop = make(K_POPULATION);
    si *arr = make(K_INTERARRIVAL);
    si *resp = make(K_RESPONSE);
    si *spop = make(K_POPULATION);
    si *sutil = make(K_UTILIZATION);
    si *npop = make(K_POPULATION);
    md_veruve.st.st_population = pop;
    md_veruve.st.st_interarrival = arr;
    md_veruve.st.st_response = resp;
    sub.st.st_population = spop;
    sub.st.st_utilization = sutil;
    node.st.st_population = npop;
    tr.env.p_mi = &sub;
    tr.env.p_ni = &node;
    g_tm_current = 2.0;
    // A creation raises the level of the model, the submodel and the node by 1, counts an arrival
    // and stamps tm_create. The stamp is needed later for the response time.
    st_add_stats(&tr);
    EXPECT_EQ(tr.tm_create, 2.0);
    for (si *s : {pop, spop, sutil, npop}) EXPECT_EQ(s->old_val, 1.0);
    EXPECT_EQ(arr->count, 1);
    g_tm_current = 7.0;
    st_remove_stats(&tr);
    for (si *s : {pop, spop, sutil, npop}) EXPECT_EQ(s->old_val, 0.0);
    EXPECT_EQ(resp->count, 1);
    // The response is the time of destruction less the stamped creation time, 7 - 2 = 5.
    EXPECT_EQ(resp->old_val, 5.0);
    // a source monitor's end changes nothing
    tr.status = TR_MONITOR;
    st_remove_stats(&tr);
    // If the monitor's end had been counted, the level would be -1 here and the response count 2.
    EXPECT_EQ(pop->old_val, 0.0);
    EXPECT_EQ(resp->count, 1);
    md_veruve = saved;
}

// One NaN or infinity in a sum would spoil every later result, so the value is turned away at each
// of the three ways in: a direct feed, a language collect and a category change.
TEST_F(Stats, NonFiniteValuesAreRefused) {
    si *d = make(K_DISCRETE);
    si *p = make(K_POPULATION);
    si_collect_statistic(d, 2.0, SI_SAMPLE, &tr);
    si_collect_statistic(p, 2.0, SI_INCREMENT, &tr);
    testing::internal::CaptureStderr();
    si_collect_statistic(d, NAN, SI_SAMPLE, &tr);
    si_collect(p, INFINITY, SI_SAMPLE, &tr);
    st_change_cat(p, NAN, &cat_a.h, &cat_b.h, &tr, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a finite number and was ignored"), std::string::npos) << err;
    EXPECT_EQ(d->count, 1);
    EXPECT_EQ(d->sum, 2.0);
    EXPECT_EQ(p->count, 1);
    EXPECT_EQ(p->old_val, 2.0);
    EXPECT_EQ(si_find_hd(d, &cat_a.h), nullptr);
}

// The second argument of si_clear keeps the current level. It suits level kinds, where the
// transactions counted are still there after the clear. Sample kinds have no level and start from
// nothing either way.
TEST_F(Stats, ClearKeepsTheLevelOnlyWhenAsked) {
    si *p = make(K_POPULATION);
    si *d = make(K_DISCRETE, 0, {1});
    si_collect_statistic(p, 3.0, SI_INCREMENT, &tr);
    si_collect_statistic(d, 0.5, SI_SAMPLE, &tr);
    g_tm_current = 4.0;
    si_clear(p, 1);
    EXPECT_EQ(p->old_val, 3.0);
    // The kept level is also the first minimum and maximum of the new period, because it is in
    // force from the first instant.
    EXPECT_EQ(p->min, 3.0);
    EXPECT_EQ(p->max, 3.0);
    EXPECT_EQ(p->tm_start, 4.0);
    EXPECT_EQ(p->count, 0);
    si_clear(p, 0);
    EXPECT_EQ(p->old_val, 0.0);
    si_clear(d, 1);
    EXPECT_EQ(d->old_val, 0.0);
    EXPECT_EQ(d->max, -DBL_MAX);
    EXPECT_EQ(d->cells[0].value, 1.0) << "cells are left to the caller";
}

// The level kinds are brought up to now when read. Doing that to an interarrival statistic would
// count a false arrival, so the reader warns and leaves count and tm_last as they were, though
// time has moved from 1 to 4.
TEST_F(Stats, ContinuousReaderOnSampleKindWarnsAndLeavesItAlone) {
    si *s = make(K_INTERARRIVAL);
    g_tm_current = 1.0;
    si_collect_statistic(s, 0.0, SI_SAMPLE, &tr);
    g_tm_current = 4.0;
    testing::internal::CaptureStderr();
    double mean;
    EXPECT_EQ(gt_continuous(s, nullptr, nullptr, &mean, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("gt_continuous: unknown statistic passed"), std::string::npos);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(s->tm_last, 1.0);
}

TEST_F(Stats, ModuleBreakdownsAppliedOnceAtLinking) {
    hd *keys[] = {&cat_b.h, &cat_a.h};
    // A breakdown list is a row of entries closed by one with a null pointer and count 0, whose
    // last field holds the flags for the statistic. In an entry with keys that field is 0 for an
    // array of pointers, or the record size for an array of records.
    sa bd[] = {{keys, 2, 0}, {nullptr, 0, (int32_t)SI_BY_CATEGORY}};
    si *s = make(K_DISCRETE);
    s->p_sa = bd;
    si *plain = make(K_DISCRETE);
    si_cat_extend(&mod);
    // The keys were given as b, a, but the items are sorted by name. The second base has no list
    // of its own and gets nothing.
    EXPECT_EQ(list_names(), (std::vector<std::string>{"base:x", "a", "b", "base:x"}));
    EXPECT_TRUE(s->flags & SI_BY_CATEGORY);
    EXPECT_TRUE(si_find_hd(s, &cat_a.h)->flags & SI_BY_CATEGORY);
    EXPECT_FALSE(plain->flags & SI_BY_CATEGORY);
    EXPECT_EQ(mod.n_si, 4);
}

TEST_F(Stats, AllocatedRecordsAreZeroed) {
    si *r = si_alloc_stats(3);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r[i].h.kind, 0);
    // A request for no records gives null and not an empty block, so callers must not take null as
    // a failure when the count can be 0.
    EXPECT_EQ(si_alloc_stats(0), nullptr);
    free(r);
}

// ---- creation -------------------------------------------------------------------------

TEST_F(Stats, CreateChecks) {
    // Equal neighbouring bounds are accepted. Only a bound lower than the one before it is
    // refused, as with 2, 1 below.
    double ok[] = {1.0, 1.0, 2.0};
    si *s = si_create_stat(K_RESPONSE, &node.h, "resp", "desc", nullptr, nullptr, 3, ok);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(node.st.st_response, s);
    EXPECT_EQ(s->n_cells, 4);
    EXPECT_EQ(s->cells[1].bound, 1.0);
    EXPECT_EQ(s->cells[3].bound, DBL_MAX);
    EXPECT_EQ(s->cell_cache, s->cells);
    EXPECT_STREQ(s->label, "response");
    EXPECT_EQ(s->h.owner, &node.h);
    // The node owns the statistic, but the list is the module's, reached from the node by way of
    // its submodel.
    EXPECT_EQ(mod.si_last, s);
    EXPECT_EQ(mod.n_si, 1);
    EXPECT_FALSE(q.nq_flags & NQ_FAST_FCFS);

    double down[] = {2.0, 1.0}, top[] = {1.0, DBL_MAX}, nan_b[] = {1.0, NAN};
    ci bad_obj{};
    bad_obj.h = {K_RS, 0, "stream", nullptr, nullptr, nullptr};
    // An unknown kind number gives another message than bad_obj, whose kind is known but cannot
    // have statistics.
    hd not_obj = {7, 0, "", nullptr, nullptr, nullptr};
    struct bad {
        int kind;
        hd *obj;
        int n;
        double *b;
        const char *msg;
    } cases[] = {
        {K_DISCRETE, &sub.h, 2, down, "Cannot create statistic. Buckets not in increasing order"},
        {K_DISCRETE, &sub.h, 2, top, "Cannot create statistic. Unexpected DBL_MAX bucket bound."},
        {K_DISCRETE, &sub.h, 2, nan_b, "Cannot create statistic. Bucket bound is not a number"},
        {K_DISCRETE, &sub.h, -1, nullptr, "Cannot create statistic. Invalid number of buckets"},
        {K_DISCRETE, &sub.h, 2, nullptr, "Cannot create statistic. Bad address for bucket list"},
        {K_ARC, &sub.h, 0, nullptr, "Cannot create arc statistic at runtime"},
        {K_STATISTIC, &sub.h, 0, nullptr, "Cannot create statistic. Unknown statistic type."},
        {K_DISCRETE, &bad_obj.h, 0, nullptr, "Cannot create statistic. Invalid object for collection"},
        {K_DISCRETE, &not_obj, 0, nullptr,
         "Cannot create statistic. Invalid object pointer for statistics collection"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(si_create_stat(c.kind, c.obj, nullptr, nullptr, nullptr, nullptr, c.n, c.b), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.msg), std::string::npos) << c.msg << " / " << err;
    }
    // The count still stands at the one good statistic, so none of the refused requests was linked
    // in before its check failed.
    EXPECT_EQ(mod.n_si, 1);
}

TEST_F(Stats, CreateIntoOccupiedSlot) {
    si rec{};
    // A record supplied by the caller is filled in and returned, with nothing allocated in its
    // place.
    si *s = si_create_stat(K_POPULATION, &node.h, "pop", nullptr, &rec, nullptr, 0, nullptr);
    ASSERT_EQ(s, &rec);
    const char *msg = "Requested statistic already being collected";
    double b[] = {1.0};
    struct {
        const char *name;
        int n;
        double *b;
        bool warns;
    } cases[] = {{"pop", 0, nullptr, false}, {nullptr, 0, nullptr, false}, {"other", 0, nullptr, true},
                 {"pop", 1, b, true}};
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        // Node and kind pick a slot, and a taken slot gives back the statistic already in it. The
        // warning comes only when the request differs from it: another name, or bounds that would
        // not be applied. A null name asks for nothing in particular and passes quietly.
        EXPECT_EQ(si_create_stat(K_POPULATION, &node.h, c.name, nullptr, nullptr, nullptr, c.n, c.b), s);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find(msg) != std::string::npos, c.warns) << (c.name ? c.name : "-") << c.n;
    }
    EXPECT_EQ(mod.n_si, 1);
    // slotless kinds make a new statistic every time; a function header has no slot
    fh f{};
    f.h = {K_FH, 0, "fn", &mod.h, nullptr, nullptr};
    si *c1 = si_create_stat(K_POPULATION, &f.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    si *c2 = si_create_stat(K_POPULATION, &f.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(c1, nullptr);
    EXPECT_NE(c1, c2);
    EXPECT_STREQ(c1->h.name, "");
    si *k1 = si_create_stat(K_CONTINUOUS, &node.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    si *k2 = si_create_stat(K_CONTINUOUS, &node.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_NE(k1, k2);
    // One population in the node's slot, two on the function header and two continuous ones on the
    // node.
    EXPECT_EQ(mod.n_si, 5);
}

TEST_F(Stats, CreateForTheModelUsesVeruve) {
    md saved = md_veruve;
    // The list and slots are emptied first, because an occupied slot would return an existing
    // statistic and the count could not be compared with 1.
    md_veruve.si_first = md_veruve.si_last = nullptr;
    md_veruve.n_si = 0;
    md_veruve.st = {};
    // A null object means the whole model, so the owner, the slot and the list are those of
    // md_veruve.
    si *s = si_create_stat(K_INTERARRIVAL, nullptr, "arr", nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(md_veruve.st.st_interarrival, s);
    EXPECT_EQ(s->h.owner, &md_veruve.h);
    EXPECT_EQ(md_veruve.si_first, s);
    EXPECT_EQ(md_veruve.n_si, 1);
    md_veruve = saved;
}

// ---- replay ------------------------------------------------------------------------------

class StatsReplay : public Stats {
protected:
    // Three queue members: m[0] of category a is being served, m[1] and m[2] of category b are
    // waiting. With the running transaction there are four at the node. A statistic created now
    // has to start from this state, which creation rebuilds by replaying it.
    t_trans m[3]{};
    t_trans *saved_a = nullptr;
    te saved_env{};
    uint32_t saved_status = 0;

    void SetUp() override {
        Stats::SetUp();
        ci *cats[] = {&cat_a, &cat_b, &cat_b};
        for (int i = 0; i < 3; i++) {
            init_tr(m[i], cats[i]);
            m[i].env.p_ni = &node;
            m[i].env.p_mi = &sub;
            m[i].status = TR_QUEUED;
            // The members are linked by hand, so the count beside the list has to be raised by
            // hand as well.
            qd_intail(offsetof(t_trans, l_queue), &q.members, &m[i]);
            q.n_members++;
        }
        m[0].status |= TR_HAS_SERVER;
        // the running transaction is at the node, outside the queue
        saved_a = a_trans;
        saved_env = a_trans->env;
        saved_status = a_trans->status;
        a_trans->env.p_ni = &node;
        // Without the queued flag the running transaction counts toward the node's population but
        // not toward its queue.
        a_trans->status &= ~TR_QUEUED;
    }
    void TearDown() override {
        // a_trans is the program's own running transaction and outlives the test, so its
        // environment must not go on pointing at the fixture's node.
        a_trans->env = saved_env;
        a_trans->status = saved_status;
        Stats::TearDown();
    }
};

TEST_F(StatsReplay, PopulationOnANodeWithQueueMembers) {
    g_tm_current = 5.0;
    si *pop = si_create_stat(K_POPULATION, &node.h, "pop", nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(pop, nullptr);
    // Three queue members and the running transaction.
    EXPECT_EQ(pop->old_val, 4.0);
    EXPECT_EQ(pop->tm_start, 5.0);
    si *qp = si_create_stat(K_QPOPULATION, &node.h, "qp", nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(qp->old_val, 2.0) << "members holding a server and the running one are not queued";
    si *ut = si_create_stat(K_UTILIZATION, &node.h, "ut", nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(ut->old_val, 1.0);
    si *qt = si_create_stat(K_QUANTITY, &node.h, "qt", nullptr, nullptr, nullptr, 0, nullptr);
    // A node's quantity is its number of servers, set to 2 in the fixture.
    EXPECT_EQ(qt->old_val, 2.0);
    g_tm_current = 7.0;
    double mean;
    get_population(pop, nullptr, nullptr, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The level of 4 is weighed from the creation at 5 only. Counted from time 0 the mean would be
    // 4 * 2 / 7.
    EXPECT_EQ(mean, 4.0);
}

TEST_F(StatsReplay, BreakdownByCategoryWithReinit) {
    // created with a flags entry: items for the categories present, at their shares
    sa by_cat[] = {{nullptr, 0, (int32_t)SI_BY_CATEGORY}};
    si *qp = si_create_stat(K_QPOPULATION, &node.h, "qp", nullptr, nullptr, by_cat, 0, nullptr);
    ASSERT_NE(qp, nullptr);
    EXPECT_EQ(qp->old_val, 2.0);
    // The only member of category a holds a server, so nothing of that category is queued and no
    // item is made for it.
    EXPECT_EQ(si_find_hd(qp, &cat_a.h), nullptr);
    ASSERT_NE(si_find_hd(qp, &cat_b.h), nullptr);
    EXPECT_EQ(si_find_hd(qp, &cat_b.h)->old_val, 2.0);

    // applied later to a statistic in use, through its occupied slot
    si *pop = si_create_stat(K_POPULATION, &node.h, "pop", nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(si_find_hd(pop, &cat_b.h), nullptr);
    testing::internal::CaptureStderr();
    // The other name brings the warning, yet the breakdown list is still applied to the statistic
    // in the slot.
    EXPECT_EQ(si_create_stat(K_POPULATION, &node.h, "other", nullptr, nullptr, by_cat, 0, nullptr), pop);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Requested statistic already being collected"), std::string::npos);
    // Replaying into the base as well would have doubled it to 8. Only the new items are fed.
    EXPECT_EQ(pop->old_val, 4.0) << "the base is not fed again";
    ASSERT_NE(si_find_hd(pop, &cat_a.h), nullptr);
    EXPECT_EQ(si_find_hd(pop, &cat_a.h)->old_val, 1.0);
    EXPECT_EQ(si_find_hd(pop, &cat_b.h)->old_val, 2.0);
    EXPECT_TRUE(pop->flags & SI_BY_CATEGORY);

    // a list of keys: one item each, replayed alone
    si *ut = si_create_stat(K_UTILIZATION, &node.h, "ut", nullptr, nullptr, nullptr, 0, nullptr);
    hd *keys[] = {&cat_c.h, &cat_a.h};
    sa by_keys[] = {{keys, 2, 0}, {nullptr, 0, 0}};
    si_sa_extend(ut, by_keys, 1);
    EXPECT_EQ(ut->old_val, 1.0);
    EXPECT_EQ(si_find_hd(ut, &cat_a.h)->old_val, 1.0);
    // A key that is listed gets its item even when nothing present belongs to it, unlike a
    // category flag, which makes items only for what is found.
    EXPECT_EQ(si_find_hd(ut, &cat_c.h)->old_val, 0.0);
    // The replay is steered by these globals. They have to be back at rest, or later collections
    // would still be treated as part of it.
    EXPECT_EQ(g_init_accumulator, 0);
    EXPECT_EQ(g_new_accumulator, nullptr);
}

TEST_F(StatsReplay, ResourceQuantityAndUtilization) {
    ri res{};
    res.h = {K_RI, 0, "res", &mod.h, nullptr, nullptr};
    res.total_quantity = 10;
    rq h1{}, h2{}, w{};
    h1.state = h2.state = resource_state_held;
    h1.qty = 4;
    h2.qty = 1;
    h1.holder = &m[1];
    h2.holder = &m[2];
    h1.p_ri = h2.p_ri = &res;
    w.state = resource_state_granted;
    w.qty = 3;
    w.holder = &m[0];
    // The granted request is put between the two held ones, so the walk over the pool has to pass
    // over it and go on.
    for (rq *r : {&h1, &w, &h2}) qd_intail(offsetof(rq, l_rsc), &res.pool_list, r);
    sa by_cat[] = {{nullptr, 0, (int32_t)SI_BY_CATEGORY}};
    si *qt = si_create_stat(K_QUANTITY, &res.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    si *ut = si_create_stat(K_UTILIZATION, &res.h, nullptr, nullptr, nullptr, by_cat, 0, nullptr);
    ASSERT_NE(qt, nullptr);
    ASSERT_NE(ut, nullptr);
    EXPECT_EQ(qt->old_val, 10.0);
    // Only held units count, 4 + 1. The 3 that are granted are not in use yet. Both holders are of
    // category b, so its item below has the full 5.
    EXPECT_EQ(ut->old_val, 5.0);
    EXPECT_EQ(si_find_hd(ut, &cat_b.h)->old_val, 5.0);
}

TEST_F(StatsReplay, ModuleAndSubmodelPopulation) {
    for (int i = 0; i < 3; i++) {
        qd_intail(offsetof(t_trans, l_member), &sub.members, &m[i]);
    }
    m[2].status |= TR_MONITOR;
    si *sp = si_create_stat(K_POPULATION, &sub.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // The source monitor is a member of the submodel but is not counted.
    EXPECT_EQ(sp->old_val, 2.0);
    // a node that is not a queueing node counts the submodel's members there
    ni delay{};
    delay.h = {K_DELAY_NODE, 0, "delay", &sub.h, nullptr, nullptr};
    m[1].env.p_ni = &delay;
    si *dp = si_create_stat(K_POPULATION, &delay.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // This node has no queue record to walk, so the submodel's members are searched for those
    // standing at it. Only m[1] was moved there.
    EXPECT_EQ(dp->old_val, 1.0);
    // a submodel's utilization counts transactions with a frame of it
    si *su = si_create_stat(K_UTILIZATION, &sub.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // The members were linked in by hand and have no frames of the submodel, so none counts as
    // being inside it.
    EXPECT_EQ(su->old_val, 0.0);
}

TEST_F(StatsReplay, DataResourceUnitsAndTheirTypes) {
    ri data{};
    data.h = {K_RI, 0, "data", &mod.h, nullptr, nullptr};
    data.method_kind = 2;
    uv proto{};
    proto.h = {K_UV, 0, "job", &mod.h, nullptr, nullptr};
    ui inst{&proto, (int32_t)sizeof(ui)};
    // u1 is held and has a job, u2 is pooled and has a job, and u3 is held without data. The sums
    // below tell apart every mix of state and type.
    rq u1{}, u2{}, u3{};
    u1.state = u3.state = resource_state_held;
    u2.state = resource_state_pooled;
    u1.holder = &m[1];
    u3.holder = &m[2];
    u1.data = u2.data = &inst;
    for (rq *r : {&u1, &u2, &u3}) {
        r->p_ri = &data;
        r->qty = 1;
        qd_intail(offsetof(rq, l_rsc), &data.pool_list, r);
    }
    qd_intail(offsetof(rq, l_holder), &m[1].held_rq, &u1);
    hd *keys[] = {&proto.h};
    sa by_type[] = {{keys, 1, 0}, {nullptr, 0, 0}};
    si *qt = si_create_stat(K_QUANTITY, &data.h, nullptr, nullptr, nullptr, by_type, 0, nullptr);
    ASSERT_NE(qt, nullptr);
    // Each unit of a data resource counts for the quantity, whether held or pooled.
    EXPECT_EQ(qt->old_val, 3.0);
    // the type gets a while-holding item and, on a data resource, a plain one
    si *wh = qt->next, *plain = qt->next->next;
    ASSERT_TRUE(wh && plain);
    EXPECT_EQ(wh->key, &proto.h);
    EXPECT_EQ(plain->key, &proto.h);
    EXPECT_TRUE(wh->flags & SI_WHILE_HOLDING);
    EXPECT_FALSE(plain->flags & SI_WHILE_HOLDING);
    // The while-holding item starts empty although m[1] holds a unit with a job: holdings from the
    // pool being replayed are left out.
    EXPECT_EQ(wh->old_val, 0.0);
    // Both u1 and u2 have a job. In the utilization below only u1 counts for the type, since u2 is
    // not held.
    EXPECT_EQ(plain->old_val, 2.0);
    si *ut = si_create_stat(K_UTILIZATION, &data.h, nullptr, nullptr, nullptr, by_type, 0, nullptr);
    EXPECT_EQ(ut->old_val, 2.0);
    EXPECT_EQ(ut->next->next->old_val, 1.0);
    EXPECT_EQ(g_active_pool, nullptr);

    // the model's utilization: held data units of the whole program
    rq *saved_chain = g_rq_qh;
    u1.all_next = &u2;
    u2.all_next = &u3;
    g_rq_qh = &u1;
    sa all[] = {{nullptr, 0, (int32_t)SI_BREAKDOWN_ALL}};
    si *mu = si_create_stat(K_UTILIZATION, &mod.h, nullptr, nullptr, nullptr, all, 0, nullptr);
    // The chain is restored before the first assertion, because a failed ASSERT leaves the test at
    // once and the global would keep pointing at local records.
    g_rq_qh = saved_chain;
    ASSERT_NE(mu, nullptr);
    EXPECT_EQ(mod.st.st_utilization, mu);
    EXPECT_EQ(mu->old_val, 2.0);
    ASSERT_NE(si_find_hd(mu, &proto.h), nullptr);
    EXPECT_EQ(si_find_hd(mu, &proto.h)->old_val, 1.0);
}

TEST_F(StatsReplay, KeyListsAndKeyRecords) {
    si *pop = si_create_stat(K_POPULATION, &node.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // The item for c is made before the null is met, and the key after it is not reached, so a
    // gets none.
    hd *keys[] = {&cat_c.h, nullptr, &cat_a.h};  // a bad pointer ends the entry
    ci recs[2];
    recs[0].h = {K_CATEGORY, 0, "b", &mod.h, nullptr, nullptr};
    recs[1].h = {K_CATEGORY, 0, "d", &mod.h, nullptr, nullptr};
    // An entry with a null pointer but a count is skipped and the list goes on. Only a null
    // pointer with count 0 ends it.
    sa bd[] = {{keys, 3, 0}, {nullptr, 5, 0}, {recs, 2, (int32_t)sizeof(ci)}, {nullptr, 0, 0}};
    si_sa_extend(pop, bd, 1);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"base:population", "b", "c", "d"}));
    EXPECT_EQ(si_find_hd(pop, &cat_a.h), nullptr);
    // keys given as records are the records themselves, not the fixture's categories
    EXPECT_EQ(si_find_hd(pop, &recs[0].h)->old_val, 0.0);
    EXPECT_EQ(pop->old_val, 4.0);
    // The closing entry has no flags, so the listed keys get items without turning on a breakdown
    // by category.
    EXPECT_EQ(pop->flags, 0u);
}

// These take the result out of the spawned transaction, which has ended by the time the test looks
// at it.
static si *g_sub_util;
static double g_sub_util_seen;
static void create_sub_util(void *) {
    // running: the frame chain of this transaction holds the submodel's frame
    g_sub_util = si_create_stat(K_UTILIZATION, &tt_submodel.h, nullptr, nullptr, nullptr, nullptr, 0,
                                nullptr);
    // -1 marks a failed creation and cannot be mistaken for a count of 0.
    g_sub_util_seen = g_sub_util ? g_sub_util->old_val : -1.0;
}

TEST(StatsRun, SubmodelUtilizationCountsTransactionsInside) {
    // The statistic is entered in records shared by the whole test program, so the module's list
    // and the submodel's slots are saved here and put back once the calendar has run.
    md saved_mod = tt_module;
    st_slots saved_st = tt_submodel.st;
    tt_spawn(create_sub_util, nullptr);
    tt_run_calendar();
    // The one transaction inside the submodel is the one that created the statistic, found through
    // its own frames. In ModuleAndSubmodelPopulation, without frames, the same kind gives 0.
    EXPECT_EQ(g_sub_util_seen, 1.0);
    EXPECT_NE(g_sub_util, nullptr);
    tt_submodel.st = saved_st;
    tt_module = saved_mod;
    tt_clear_all();
}

}  // namespace
