// Data resources: identity numbers, allocation by number, by data type and
// any, number order with insertion order among equals, the unit's copy of an
// unshared value seen by its holder and copied back, hand-over, migration,
// consumption and destruction with their statistics (utilization, quantity,
// residence, lifetime, data-type and while-holding items), waiting and
// wake-up, the queries, the walk over the units, and copies kept beyond their
// unit; the resource events each operation announces are checked through the
// trace seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "init.h"
#include "queue.h"
#include "r_addr_mgmt.h"
#include "r_data_mgmt.h"
#include "tt.h"
#include "tt_rsc.h"
#include "unshared.h"
#include "veruve.h"

namespace {

using tt_rsc::drop_stat;
using tt_rsc::interactively;

// A unit can be chained into its resource's free list, its resource's pool and its holder's list
// at the same time, through a separate link member for each. The offset given to qd_nx decides
// which chain is followed, so a list head must be walked with the offset that belongs to it.
const size_t L_FREE = offsetof(rq, l_free);
const size_t L_RSC = offsetof(rq, l_rsc);
const size_t L_HOLDER = offsetof(rq, l_holder);

using Var = tt_var;
Var g_x, g_y;
ci g_cat_a = {{K_CATEGORY, 0, "cat_a", nullptr, nullptr, nullptr}};
ci g_cat_b = {{K_CATEGORY, 0, "cat_b", nullptr, nullptr, nullptr}};

// Allocation reports the carried copy as an address in an integer, and this reads the long stored
// there.
long value_at(intptr_t v) { return *reinterpret_cast<long *>(v); }
// The data type is found through the copy: the unit points to its copy, and the copy to the
// prototype it was made from. A unit without data gives null.
uv *type_of(rq *u) { return u->data ? static_cast<ui *>(u->data)->proto : nullptr; }
char type_letter(rq *u) {
    uv *t = type_of(u);
    return t == &g_x.p ? 'x' : t == &g_y.p ? 'y' : '-';
}

// the units of r on a list: number and data type, in list order
std::string units(qd_head *h, size_t off, ri *r) {
    // Each entry is the number followed by the type letter, as in "2- 5x" for a unit 2 without
    // data and a unit 5 carrying x. Units of other resources are skipped, because a transaction's
    // held list can mix the units of several resources.
    std::string s;
    for (rq *u = qd_first<rq>(h); u; u = qd_nx(off, u))
        if (u->p_ri == r) s += (s.empty() ? "" : " ") + std::to_string(u->addr) + type_letter(u);
    return s;
}
std::string free_of(ri *r) { return units(&r->free_list, L_FREE, r); }
std::string pool_of(ri *r) { return units(&r->pool_list, L_RSC, r); }
std::string held_of(t_trans *t, ri *r) { return units(&t->held_rq, L_HOLDER, r); }

// Everything a data resource promises about its lists and counts; empty
// when all holds.
std::string unsound(ri *r) {
    // Violations are collected rather than returned at the first one, so a failing test shows them
    // all together.
    std::string bad;
    long total = 0, n_free = 0;
    rq *prev = nullptr;
    // The pool must contain free and held units alike, each with quantity 1. Equal numbers may
    // stand side by side, so only a strictly greater predecessor counts as disorder.
    for (rq *u = qd_first<rq>(&r->pool_list); u; prev = u, u = qd_nx(L_RSC, u)) {
        total++;
        if (u->p_ri != r || u->qty != 1) bad += "odd unit " + std::to_string(u->addr) + "; ";
        if (prev && prev->addr > u->addr) bad += "pool disorder at " + std::to_string(u->addr) + "; ";
        if (u->rq_flags & RQ_MOVING) bad += "unit left moving; ";
        // State and list are compared in both directions: a free unit missing from the free list
        // is as wrong as a held one still on it.
        bool in_free = false;
        for (rq *f = qd_first<rq>(&r->free_list); f; f = qd_nx(L_FREE, f)) in_free |= f == u;
        if ((u->state == resource_state_free) != in_free) bad += "free state and list differ; ";
        if (u->state == resource_state_held) {
            bool found = false;
            for (rq *h = qd_first<rq>(&u->holder->held_rq); h; h = qd_nx(L_HOLDER, h)) found |= h == u;
            if (!found) bad += "held unit off its holder's list; ";
        }
    }
    prev = nullptr;
    for (rq *f = qd_first<rq>(&r->free_list); f; prev = f, f = qd_nx(L_FREE, f)) {
        n_free++;
        if (prev && prev->addr > f->addr) bad += "free disorder at " + std::to_string(f->addr) + "; ";
    }
    if (total != r->total_quantity) bad += "total " + std::to_string(r->total_quantity) + " for " + std::to_string(total) + "; ";
    if (n_free != r->free_quantity) bad += "free " + std::to_string(r->free_quantity) + " for " + std::to_string(n_free) + "; ";
    // A data unit is not divisible, so the largest free piece is 1 when at least one unit is free
    // and 0 otherwise.
    if (r->largest != (n_free > 0)) bad += "largest " + std::to_string(r->largest) + "; ";
    // Cursor 1 points into the pool, cursors 0 and 2 into the free list, and each may be null. A
    // cursor left on a unit that has gone from its list would start the next search in the wrong
    // chain.
    for (int c = 0; c < 3; c++) {
        rq *cur = static_cast<rq *>(r->cursor[c]);
        if (!cur) continue;
        bool found = false;
        qd_head *h = c == 1 ? &r->pool_list : &r->free_list;
        for (rq *u = qd_first<rq>(h); u; u = qd_nx(c == 1 ? L_RSC : L_FREE, u)) found |= u == cur;
        if (!found) bad += "cursor " + std::to_string(c) + " off its list; ";
    }
    return bad;
}

// Reading the events also empties the record. That is why tests call this without using the
// result: it drops what the setup announced, so that the next comparison shows only the operations
// in between.
std::string events() { return tt_rsc::events(false); }

// The items of a statistic follow it directly in the chain, so the walk ends at the first entry
// that is not an item. With hold left at 0 only ordinary items match; a while-holding item with
// the same key has to be asked for explicitly.
si *item(si *s, hd *key, uint32_t hold = 0) {
    for (si *it = s->next; it && (it->flags & SI_ITEM); it = it->next)
        if (it->key == key && (it->flags & SI_WHILE_HOLDING) == hold) return it;
    return nullptr;
}

// Each test runs with its own x and y, number counter and model statistics. The count of data
// copies is taken before the test and compared after it, so a copy that an operation leaves behind
// fails the test that caused it.
class Data : public tt_rsc::Fixture {
  protected:
    long copies0 = 0;
    // The statistics attached to the global model object are set aside here during a test, and put
    // back by TearDown.
    st_slots model_slots = {};
    std::vector<si *> stats;

    // The counter starts from 0 so that tests can name units literally: the first unit created
    // without a number is 1.
    void SetUp() override {
        Fixture::SetUp();
        copies0 = g_n_ui_buffers;
        model_slots = md_veruve.st;
        md_veruve.st = {};
        g_x.init("x");
        g_y.init("y");
        g_data_rsc_seqno = 0;
    }
    // The test's statistics are dropped while the model's slots still belong to the test; only
    // then are the saved slots restored. The copies are counted last, when everything that could
    // still own one has been taken down.
    void TearDown() override {
        Fixture::TearDown();
        for (si *s : stats) drop_stat(s);
        md_veruve.st = model_slots;
        EXPECT_EQ(g_n_ui_buffers, copies0) << "data copies left";
    }
    ri *data(int i) { return resource(i, i == 0 ? "orders" : i == 1 ? "archive" : "spare", f_data_t_data, 0); }
    // a statistic of an object with items on demand for every key kind
    si *stat(int kind, hd *owner) {
        si *s = si_create_stat(kind, owner, "st", nullptr, nullptr, nullptr, 0, nullptr);
        s->flags |= SI_BREAKDOWN_ALL;
        // The statistic is remembered here because TearDown has to drop it; a test must not drop
        // it itself.
        stats.push_back(s);
        return s;
    }
    // a unit created into the pool (or into own), with data v; its number
    intptr_t make(ri *r, intptr_t v, intptr_t n = -1, hd *own = nullptr) {
        // -2 is not a possible answer, since -1 stands for no number and lower ones are refused. A
        // create that fails to report its number is therefore noticed. The saved transaction is
        // current again afterwards, whichever one received the unit.
        intptr_t got = -2;
        EXPECT_EQ(call(saved, RSC_CREATE, r, v, n, own, nullptr, &got), 1);
        g_p_tr = saved;
        return got;
    }
    // one whole allocate statement that succeeds; the unit's number
    intptr_t take(t_trans *t, ri *r, intptr_t v = 0, intptr_t n = -1, hd *own = nullptr) {
        // The allocation alone only grants the unit, which waits on the pending list. r_finish
        // ends the statement and makes it a held one. Tests that look at the state in between use
        // call directly instead.
        intptr_t out = 0, out_n = -2;
        EXPECT_EQ(call(t, RSC_ALLOCATE, r, v, n, own, &out, &out_n), 1);
        g_p_tr = t;
        r_finish();
        return out_n;
    }
};

// ---- numbers and order ------------------------------------------------------------

TEST_F(Data, NumbersComeFromOneCounterForAllDataResources) {
    // The counter gives 1 and 2, is passed over by the explicit 40, then gives 3, and goes on to 4
    // for the other resource. In the pool 40 comes last although it was created third, while the
    // events keep the order of creation.
    ri *a = data(0), *b = data(1);
    EXPECT_EQ(make(a, 0), 1);
    EXPECT_EQ(make(a, 0), 2);
    EXPECT_EQ(make(a, 0, 40), 40);  // a number given leaves the counter alone
    EXPECT_EQ(make(a, 0), 3);
    EXPECT_EQ(make(b, 0), 4);
    EXPECT_EQ(g_data_rsc_seqno, 4);
    EXPECT_EQ(pool_of(a), "1- 2- 3- 40-");
    EXPECT_EQ(f_last_address_t_data(a), 40);
    // A resource without units has no last number and answers -1.
    EXPECT_EQ(f_last_address_t_data(data(2)), -1);
    EXPECT_EQ(events(), "r25:1 r25:2 r25:40 r25:3 r25:4");
    EXPECT_EQ(unsound(a), "");
}

// Many units in a scrambled order of numbers, with repeats: both lists stay
// in number order, equal numbers in the order they came, whichever way the
// cursors lead the search.
TEST_F(Data, ListsKeepNumberOrderWithInsertionOrderAmongEquals) {
    ri *r = data(0);
    t_trans *t = trans();
    struct Unit {
        int n, seq;
    };
    std::vector<Unit> want;
    uint32_t s = 12345;
    for (int i = 0; i < 300; i++) {
        // The fixed seed gives the same scramble on every run, and the unsigned arithmetic wraps
        // by definition. The upper bits are used because the low bits of such a generator repeat
        // quickly.
        s = s * 1103515245u + 12345u;
        int n = int((s >> 16) % 60);
        if (i % 7 == 0) n = 59;  // a run at the tail
        if (i % 11 == 0) n = 0;  // and at the head
        // Units with an odd index carry x, which makes the 150 of 300 counted further down.
        make(r, i % 2 ? g_x.root() : 0, n);
        want.push_back({n, i});
        // Checking after each insertion names the first step that breaks a list, not just the
        // final state.
        ASSERT_EQ(unsound(r), "") << i;
    }
    // The comparison looks at the number alone, and the stable sort keeps the creation order among
    // equals, so this is the very order the lists must have.
    std::stable_sort(want.begin(), want.end(), [](const Unit &a, const Unit &b) { return a.n < b.n; });
    // the units carry their creation order in their data
    auto order = [&](qd_head *h, size_t off) {
        std::vector<int> got;
        for (rq *u = qd_first<rq>(h); u; u = qd_nx(off, u)) got.push_back(u->addr);
        return got;
    };
    std::vector<int> numbers;
    for (auto &u : want) numbers.push_back(u.n);
    EXPECT_EQ(order(&r->pool_list, L_RSC), numbers);
    EXPECT_EQ(order(&r->free_list, L_FREE), numbers);
    // equal numbers keep their creation order: take every unit numbered 17
    // one by one (each the first free one of that number) and give them back
    std::vector<rq *> seventeen;
    // The units are collected before the first is taken, because taking one unlinks it from the
    // list being walked.
    for (rq *u = qd_first<rq>(&r->free_list); u; u = qd_nx(L_FREE, u))
        if (u->addr == 17) seventeen.push_back(u);
    for (rq *u : seventeen) {
        take(t, r, 0, 17);
        // A newly held unit goes to the head of the holder's list, so the head must be exactly the
        // unit that stood first among those numbered 17.
        EXPECT_EQ(t->held_rq.first, u);
    }
    events();
    // The transaction holds nothing but units numbered 17, so each release by that number finds
    // one until the list is empty.
    while (t->held_rq.last) {
        g_p_tr = t;
        EXPECT_EQ(call(t, RSC_RELEASE, r, 0, 17), 1);
        ASSERT_EQ(unsound(r), "");
    }
    EXPECT_EQ(order(&r->free_list, L_FREE), numbers);
    EXPECT_EQ(f_exist_t_data(r, nullptr, 17), (long)seventeen.size());
    EXPECT_EQ(f_exist_t_data(r, nullptr, -1), 300);
    EXPECT_EQ(f_exist_t_data(r, &g_x.value, -1), 150);
    EXPECT_EQ(f_free_t_data(r, &g_x.value, 59), f_exist_t_data(r, &g_x.value, 59));
}

// ---- allocation ---------------------------------------------------------------------

TEST_F(Data, AllocationByNumberByTypeAndAny) {
    // In these cases a null type and the number -1 mean that anything fits. Each starts from the
    // same six units. They are created out of order, and the three numbered 2 keep their order of
    // creation: y, none, x. Asking for x with number 2 must therefore pass 2y and 2- and leave "2y
    // 2- 5x 7x 9y".
    struct Case {
        const char *name;
        Var *type;
        intptr_t n;
        int result;
        intptr_t number;
        const char *free_after;
    } cases[] = {
        {"any: the first free unit", nullptr, -1, 1, 2, "2- 2x 5x 7x 9y"},
        {"by number: the first of that number", nullptr, 2, 1, 2, "2- 2x 5x 7x 9y"},
        {"by type: the first unit of that type", &g_y, -1, 1, 2, "2- 2x 5x 7x 9y"},
        {"by type, in number order", &g_x, -1, 1, 2, "2y 2- 5x 7x 9y"},
        {"by number and type", &g_y, 9, 1, 9, "2y 2- 2x 5x 7x"},
        {"by number and type, past others of that number", &g_x, 2, 1, 2, "2y 2- 5x 7x 9y"},
        {"a number not free", nullptr, 4, 0, -1, "2y 2- 2x 5x 7x 9y"},
        {"a number not of that type", &g_y, 7, 0, -1, "2y 2- 2x 5x 7x 9y"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ri *r = data(0);
        for (auto [n, v] : std::initializer_list<std::pair<int, Var *>>{
                 {5, &g_x}, {2, &g_y}, {9, &g_y}, {7, &g_x}, {2, nullptr}, {2, &g_x}})
            make(r, v ? v->root() : 0, n);
        EXPECT_EQ(free_of(r), "2y 2- 2x 5x 7x 9y");
        t_trans *t = trans();
        // Both outputs start at 9, so a refused request has to write its 0 and -1 and cannot pass
        // by leaving them alone.
        intptr_t out = 9, out_n = 9;
        EXPECT_EQ(call(t, RSC_ALLOCATE, r, c.type ? c.type->root() : 0, c.n, nullptr, &out, &out_n),
                  c.result);
        EXPECT_EQ(out_n, c.number);
        // Something is pending in both outcomes: the granted unit itself, or a record of the
        // request. The record is on neither list of the resource, so its counts stay sound.
        rq *p = static_cast<rq *>(t->pending_rq.first);
        ASSERT_NE(p, nullptr);
        if (c.result) {
            EXPECT_EQ(p->state, resource_state_granted);
            EXPECT_EQ(out, p->data ? reinterpret_cast<intptr_t>(ui_value(static_cast<ui *>(p->data))) : 0);
            EXPECT_EQ(t->p_rq_ui_cache, p->data ? p->data : nullptr);
        } else {
            EXPECT_EQ(p->state, resource_state_requested);
            EXPECT_EQ(out, 0);
            // The record of an unmet request names the wanted type through the same data member a
            // unit uses, and has none when any type would do.
            EXPECT_EQ(type_of(p), c.type ? &c.type->p : nullptr);
        }
        EXPECT_EQ(free_of(r), c.free_after);
        EXPECT_EQ(unsound(r), "");
        g_p_tr = t;
        // Ending the statement turns a grant into a held unit and discards an unmet request, so
        // the transaction holds 1 or 0 units afterwards.
        r_finish();
        EXPECT_EQ(unsound(r), "");
        EXPECT_EQ(f_holding_t_data(r, t, nullptr, -1), c.result);
    }
}

// While a transaction holds a unit carrying x, its references to x reach
// the unit's copy; when it gives the unit up its own x has the last value.
TEST_F(Data, TheHolderSeesTheUnitsCopyAndKeepsItsLastValue) {
    ri *r = data(0);
    t_trans *t = trans();
    g_x.value = 11;
    make(r, g_x.root());
    // The unit took its copy of x when it was created, so clearing the prototype now must not
    // change the 11 the holder will see.
    g_x.value = 0;
    long *own = static_cast<long *>(uv_ref(t, &g_x.p));  // t's own x first
    *own = 5;
    intptr_t out = 0;
    g_p_tr = t;
    // The reference is checked between the grant and r_finish as well as after it: the unit's copy
    // takes the place of the own instance as soon as the unit is granted.
    EXPECT_EQ(call(t, RSC_ALLOCATE, r, g_x.root(), -1, nullptr, &out), 1);
    long *seen = static_cast<long *>(uv_ref(t, &g_x.p));
    EXPECT_NE(seen, own);
    EXPECT_EQ(reinterpret_cast<intptr_t>(seen), out);
    EXPECT_EQ(*seen, 11);
    r_finish();
    seen = static_cast<long *>(uv_ref(t, &g_x.p));
    EXPECT_EQ(*seen, 11);
    *seen = 42;  // the model changes x while it holds the unit
    EXPECT_EQ(*own, 5);
    // On release the unit's last value is copied into the transaction's own instance, and the
    // address reported is that instance. References made from now on reach it again, with 42
    // replacing the earlier 5.
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0, -1, nullptr, &out), 1);
    EXPECT_EQ(reinterpret_cast<long *>(out), own);
    EXPECT_EQ(*own, 42);
    EXPECT_EQ(static_cast<long *>(uv_ref(t, &g_x.p)), own);
    // the unit keeps the value for the next holder
    t_trans *u = trans();
    take(u, r, g_x.root());
    EXPECT_EQ(*static_cast<long *>(uv_ref(u, &g_x.p)), 42);
    EXPECT_EQ(g_x.value, 0) << "the root's x is untouched";
    EXPECT_EQ(unsound(r), "");
}

// A transaction without its own instance gets one at release; the root's
// own instance is the prototype's value.
TEST_F(Data, ReleaseMakesTheOwnInstanceAndTheRootUsesThePrototype) {
    ri *r = data(0);
    t_trans *t = trans();
    g_x.value = 3;
    make(r, g_x.root());
    take(t, r);
    *static_cast<long *>(uv_ref(t, &g_x.p)) = 8;
    // As long as x is reached only through the unit, the transaction needs no instance of its own
    // and its stack stays empty. The release must have a place for the value 8, so it makes the
    // instance, and ui_top moves.
    EXPECT_EQ(t->ui_top, t->stk_base) << "no own instance yet";
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0), 1);
    EXPECT_NE(t->ui_top, t->stk_base);
    EXPECT_EQ(*static_cast<long *>(uv_ref(t, &g_x.p)), 8);
    take(saved, r);
    *static_cast<long *>(uv_ref(saved, &g_x.p)) = 13;
    // The saved transaction is the root here, so the value handed back lands in the prototype.
    EXPECT_EQ(call(saved, RSC_RELEASE, r, 0), 1);
    EXPECT_EQ(g_x.value, 13);
}

// ---- statistics -------------------------------------------------------------------------

// Handing a unit to a transaction of another category moves the
// utilization between the category items; the base level and the model's
// utilization never see it.
TEST_F(Data, HandOverMovesOnlyTheCategoryItems) {
    ri *r = data(0);
    si *util = stat(K_UTILIZATION, &r->h);
    si *model = stat(K_UTILIZATION, &md_veruve.h);
    t_trans *a = trans(true, &g_cat_a), *b = trans(true, &g_cat_b), *c = trans(true, &g_cat_b);
    make(r, g_x.root());
    make(r, g_x.root());
    take(a, r);
    take(a, r);
    // Clearing restarts count and minimum but keeps the current level of 2. Anything recorded by
    // the following hand-overs then shows up, even a change that is undone at once.
    si_clear(util, 1);
    si_clear(model, 1);
    EXPECT_EQ(util->old_val, 2.0);
    EXPECT_EQ(model->old_val, 2.0);
    si *ia = item(util, &g_cat_a.h), *ix = item(util, &g_x.p.h), *mx = item(model, &g_x.p.h);
    ASSERT_NE(ia, nullptr);
    ASSERT_NE(ix, nullptr);
    ASSERT_NE(mx, nullptr);
    EXPECT_EQ(item(model, &g_cat_a.h), nullptr) << "the model's utilization has no category items";
    events();

    // The most recently taken unit, 2, goes from a to b. Category a drops from 2 to 1 and category
    // b rises to 1, in an item made on demand, while the item for x stays at 2 because the type
    // has not changed.
    EXPECT_EQ(call(a, RSC_RELEASE, r, 0, -1, &b->h), 1);
    si *ib = item(util, &g_cat_b.h);
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ia->old_val, 1.0);
    EXPECT_EQ(ib->old_val, 1.0);
    EXPECT_EQ(ix->old_val, 2.0);
    EXPECT_EQ(mx->old_val, 2.0);
    // A release followed by a separate allocation would end at the same level of 2, but with a
    // minimum of 1 and a count above 0. These checks exclude that.
    for (si *s : {util, model}) {
        EXPECT_EQ(s->old_val, 2.0);
        EXPECT_EQ(s->min, 2.0);
        EXPECT_EQ(s->count, 0);
    }
    EXPECT_EQ(held_of(b, r), "2x");
    EXPECT_EQ(events(), "r35:2 r31:2");
    // between equal categories nothing moves at all
    int counts[] = {ib->count, util->count, model->count};
    // Both b and c belong to the second category, so even taking 1 away and adding it back would
    // be visible in the counts.
    EXPECT_EQ(call(b, RSC_RELEASE, r, 0, -1, &c->h), 1);
    EXPECT_EQ(ib->count, counts[0]);
    EXPECT_EQ(util->count, counts[1]);
    EXPECT_EQ(model->count, counts[2]);
    EXPECT_EQ(events(), "r35:2 r31:2");
    // taken back by a from c: the reallocation moves it the other way
    take(a, r, 0, -1, &c->h);
    // Category a has one unit left and gets the one c held, which makes 2, and the second category
    // falls back to 0.
    EXPECT_EQ(ia->old_val, 2.0);
    EXPECT_EQ(ib->old_val, 0.0);
    EXPECT_EQ(util->old_val, 2.0);
    EXPECT_EQ(util->min, 2.0);
    EXPECT_EQ(model->min, 2.0);
    EXPECT_EQ(events(), "r29:2 r24:2");
    EXPECT_EQ(unsound(r), "");
}

TEST_F(Data, ConsumptionFeedsResidenceAndLifetime) {
    ri *r = data(0);
    si *res = stat(K_RESPONSE, &r->h);
    si *life = stat(K_LIFETIME, &r->h);
    si *qty = stat(K_QUANTITY, &r->h);
    si *model_life = stat(K_LIFETIME, &md_veruve.h);
    // The lifetime statistic of a resource is kept in the slot st_qresponse.
    ASSERT_EQ(r->st.st_qresponse, life);
    t_trans *t = trans();
    ev_reset_time(1.0);
    make(r, g_x.root());
    make(r, 0);
    EXPECT_EQ(qty->old_val, 2.0);
    ev_reset_time(3.0);
    take(t, r, g_x.root());
    ev_reset_time(7.0);
    // The consume resource is global and its total may already be above zero, so only the
    // difference is tested.
    int32_t before = consume.total_quantity;
    events();
    // Residence runs from creation at 1 to consumption at 7, which gives 6. The allocation at 3
    // does not restart it; counting from there would give 4.
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0, -1, &consume.h), 1);
    EXPECT_EQ(consume.total_quantity, before + 1);
    EXPECT_EQ(r->total_quantity, 1);
    EXPECT_EQ(t->held_rq.first, nullptr);
    EXPECT_EQ(events(), "r33:1");
    EXPECT_EQ(res->count, 1);
    EXPECT_EQ(res->old_val, 6.0);  // in the pool from 1 to 7
    EXPECT_EQ(life->old_val, 6.0);
    EXPECT_EQ(model_life->count, 1);
    EXPECT_EQ(model_life->old_val, 6.0);
    si *ix = item(res, &g_x.p.h), *mx = item(model_life, &g_x.p.h);
    ASSERT_NE(ix, nullptr);
    ASSERT_NE(mx, nullptr);
    EXPECT_EQ(ix->old_val, 6.0);
    EXPECT_EQ(mx->old_val, 6.0);
    EXPECT_EQ(qty->old_val, 1.0);
    // allocated and consumed at once
    ev_reset_time(10.0);
    // This unit goes from the pool to consumption without being held. It was created at 1 as well,
    // so its residence at time 10 is 9, and a single event covers the whole operation.
    take(t, r, 0, -1, &consume.h);
    EXPECT_EQ(r->total_quantity, 0);
    EXPECT_EQ(consume.total_quantity, before + 2);
    EXPECT_EQ(res->count, 2);
    EXPECT_EQ(res->old_val, 9.0);
    EXPECT_EQ(life->old_val, 9.0);
    EXPECT_EQ(ix->count, 1) << "a unit without data feeds no data-type item";
    EXPECT_EQ(events(), "q22:2");
    EXPECT_EQ(unsound(r), "");
}

// Two units of one resource held at once: the while-holding contribution
// changes when the first arrives and when the last leaves, not between.
TEST_F(Data, WhileHoldingChangesAtTheFirstArrivalAndTheLastDeparture) {
    ri *r = data(0);
    si *pop = stat(K_POPULATION, &md_veruve.h);
    t_trans *t = trans();
    make(r, g_x.root());
    make(r, g_x.root());
    take(t, r);
    // The transaction counts once for the resource and once for the type however many units it
    // holds, so the level is 1 with one unit and still 1 with two.
    si *held_r = item(pop, &r->h, SI_WHILE_HOLDING), *held_x = item(pop, &g_x.p.h, SI_WHILE_HOLDING);
    ASSERT_NE(held_r, nullptr);
    ASSERT_NE(held_x, nullptr);
    EXPECT_EQ(held_r->old_val, 1.0);
    EXPECT_EQ(held_x->old_val, 1.0);
    int counts[] = {held_r->count, held_x->count};
    take(t, r);
    // One unit carrying x remains, so neither item may record anything. Only the release of unit 2
    // brings the level to 0 and adds one to the count.
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0, 1), 1);
    EXPECT_EQ(held_r->count, counts[0]);
    EXPECT_EQ(held_x->count, counts[1]);
    EXPECT_EQ(held_r->old_val, 1.0);
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0, 2), 1);
    EXPECT_EQ(held_r->old_val, 0.0);
    EXPECT_EQ(held_x->old_val, 0.0);
    EXPECT_EQ(held_r->count, counts[0] + 1);
    // with while-holding statistics switched off nothing moves
    g_no_while_holding_stats = 1;
    take(t, r);
    // The switch is global and is reset straight after the allocation, so that later tests are not
    // affected.
    g_no_while_holding_stats = 0;
    EXPECT_EQ(held_r->old_val, 0.0);
    EXPECT_EQ(held_r->count, counts[0] + 1);
}

// ---- moving units ---------------------------------------------------------------------

TEST_F(Data, MigrationToAnotherDataResource) {
    ri *r = data(0), *s = data(1);
    si *res = stat(K_RESPONSE, &r->h);
    si *sq = stat(K_QUANTITY, &s->h);
    t_trans *t = trans();
    make(r, g_x.root(), 8);
    make(s, 0, 3);
    make(s, 0, 12);
    ev_reset_time(2.0);
    take(t, r);
    events();
    // Giving a resource as the new owner moves the unit into that resource's pool. It keeps its
    // number and is sorted in between 3 and 12, and its residence in r ends after 2 time units.
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0, -1, &s->h), 1);  // released into s
    EXPECT_EQ(r->total_quantity, 0);
    EXPECT_EQ(free_of(s), "3- 8x 12-");
    EXPECT_EQ(sq->old_val, 3.0);
    EXPECT_EQ(res->count, 1);
    EXPECT_EQ(res->old_val, 2.0);
    EXPECT_EQ(events(), "m28:8 m34:8");
    // The first of the two events names the resource the unit leaves.
    EXPECT_EQ(g_trace_ri_seam[0].r, r);
    // allocated from s and held on r
    take(t, s, g_x.root(), -1, &r->h);
    // Here the resource given with the allocation is the destination: the unit is taken from s,
    // joins the pool of r, and is held there by the transaction.
    EXPECT_EQ(held_of(t, r), "8x");
    EXPECT_EQ(free_of(s), "3- 12-");
    EXPECT_EQ(pool_of(r), "8x");
    EXPECT_EQ(events(), "m23:8 m30:8");
    EXPECT_EQ(unsound(r), "");
    EXPECT_EQ(unsound(s), "");
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0), 1);
    EXPECT_EQ(free_of(r), "8x");
}

TEST_F(Data, CreationIntoATransactionAndDestruction) {
    ri *r = data(0);
    si *util = stat(K_UTILIZATION, &r->h);
    si *life = stat(K_LIFETIME, &r->h);
    t_trans *t = trans();
    g_x.value = 6;
    // With a transaction as owner the new unit is held at once, without an allocation. It counts
    // as utilization, and x already refers to the unit's copy.
    intptr_t n = make(r, g_x.root(), -1, &t->h);
    EXPECT_EQ(held_of(t, r), "1x");
    EXPECT_EQ(util->old_val, 1.0);
    EXPECT_EQ(*static_cast<long *>(uv_ref(t, &g_x.p)), 6);
    EXPECT_EQ(events(), "r25:1 q21:1");
    make(r, 0, 4);
    ev_reset_time(5.0);
    intptr_t out = 0, out_n = 0;
    // Without an owner, destruction looks only among the free units, so it finds 4 although unit 1
    // comes earlier in the pool. Once 4 is gone the next attempt returns 0, and the held unit can
    // be reached only by naming its holder.
    EXPECT_EQ(call(saved, RSC_DESTROY, r, 0, -1, nullptr, &out, &out_n), 1);  // the free one
    EXPECT_EQ(out_n, 4);
    EXPECT_EQ(r->free_quantity, 0);
    EXPECT_EQ(r->largest, 0);
    EXPECT_EQ(call(saved, RSC_DESTROY, r, 0), 0);  // nothing free
    EXPECT_EQ(call(saved, RSC_DESTROY, r, 0, n, &t->h, &out, &out_n), 1);
    EXPECT_EQ(out_n, 1);
    EXPECT_EQ(t->held_rq.first, nullptr);
    EXPECT_EQ(util->old_val, 0.0);
    // Both units lived from time 0 to 5, whether they were held or free.
    EXPECT_EQ(life->count, 2);
    EXPECT_EQ(life->old_val, 5.0);
    EXPECT_EQ(r->total_quantity, 0);
    EXPECT_EQ(events(), "r25:4 q26:4 r32:1 q26:1");
    EXPECT_EQ(unsound(r), "");
}

TEST_F(Data, BackOutReturnsTheUnit) {
    ri *r = data(0), *other = data(1);
    t_trans *a = trans(), *b = trans();
    make(r, g_x.root(), 3);
    make(r, 0, 5);
    take(b, r, 0, 5);
    // a takes 3 from the pool and 5 from b, then waits for other
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 0, 3), 1);
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, 0, 5, &b->h), 1);
    EXPECT_EQ(b->held_rq.first, nullptr);
    EXPECT_EQ(a->p_rq_ui_cache, static_cast<rq *>(a->pending_rq.last)->data);
    // The third allocation of the statement cannot be met, and a transaction does not keep part of
    // a statement while it waits.
    EXPECT_EQ(call(a, RSC_ALLOCATE, other, 0), 0);
    g_p_tr = a;
    // Going to wait undoes the two grants: 3 returns to the free list and 5 to b, the holder it
    // came from, not to the pool. The cached copy is reset to the address of ui_null, since the
    // transaction no longer has the unit it belonged to.
    r_wait();
    EXPECT_EQ(free_of(r), "3x");
    EXPECT_EQ(held_of(b, r), "5-");
    EXPECT_EQ(a->p_rq_ui_cache, &ui_null);
    EXPECT_EQ(unsound(r), "");
    r_wait_done();
    r_finish();
}

TEST_F(Data, WaitersAreWokenByAFittingUnit) {
    ri *r = data(0);
    t_trans *h = trans();
    make(r, g_x.root(), 4);
    make(r, g_y.root(), 6);
    // Both units are held before the waiters arrive, so every one of their requests fails.
    take(h, r, 0, 4);
    take(h, r, 0, 6);
    struct {
        Var *type;
        intptr_t n;
        bool served;
        bool woken;  // by the release of 4x
    } waiters[] = {
        {nullptr, -1, true, true}, {&g_x, -1, true, true}, {&g_y, -1, true, false},
        {nullptr, 4, true, true},  {nullptr, 6, true, false}, {&g_x, 4, false, false},
    };
    t_trans *ts[6];
    for (int i = 0; i < 6; i++) {
        ts[i] = trans(waiters[i].served);
        EXPECT_EQ(call(ts[i], RSC_ALLOCATE, r, waiters[i].type ? waiters[i].type->root() : 0, waiters[i].n), 0);
        r_wait();
    }
    events();
    // Unit 4x fits the requests for anything, for x and for number 4. It does not fit y or number
    // 6. The last waiter asks for just this unit but is not served, so it stays asleep.
    EXPECT_EQ(call(h, RSC_RELEASE, r, 0, 4), 1);
    EXPECT_EQ(events(), "r32:4");
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(bool(ts[i]->status & TR_POSTED), waiters[i].woken) << i;
        // No calendar runs in this test, so a woken transaction is removed from the events by hand
        // before its wait is ended.
        ev_remove(ts[i]);
        g_p_tr = ts[i];
        r_wait_done();
        r_finish();
    }
}

// A transaction that waits for another's unit of type x is woken when that
// one comes to hold one.
TEST_F(Data, ReallocationWatchForAType) {
    ri *r = data(0);
    t_trans *a = trans(), *b = trans();
    make(r, g_y.root(), -1, &b->h);
    // The holder b has only a y, so the request fails and b is marked as watched. A second y
    // handed to b leaves the waiter asleep; the unit with x, number 3, wakes it.
    EXPECT_EQ(call(a, RSC_ALLOCATE, r, g_x.root(), -1, &b->h), 0);
    r_wait();
    EXPECT_TRUE(b->status & TR_REALLOC_WATCH);
    make(r, g_y.root(), -1, &b->h);
    EXPECT_FALSE(a->status & TR_POSTED);
    make(r, g_x.root(), -1, &b->h);
    EXPECT_TRUE(a->status & TR_POSTED);
    ev_remove(a);
    g_p_tr = a;
    r_wait_done();
    take(a, r, g_x.root(), -1, &b->h);
    EXPECT_EQ(held_of(a, r), "3x");
    // The holder's list shows the newest unit first.
    EXPECT_EQ(held_of(b, r), "2y 1y");
}

// A waiter whose source ends retries against the ended transaction's
// record: it finds a source that holds nothing, with no error.
TEST_F(Data, WaiterWhoseSourceEndedFindsASourceHoldingNothing) {
    ri *r = data(0);
    t_trans *a = trans(), *w = trans();
    make(r, g_x.root(), -1, &a->h);
    EXPECT_EQ(call(w, RSC_ALLOCATE, r, g_y.root(), -1, &a->h), 0);
    r_wait();
    // The waiter still names this transaction as its source, so the record must remain readable
    // after the end.
    end(a);
    ev_remove(w);
    g_p_tr = w;
    r_wait_done();
    // Unit 1x has returned to the pool and would fit both requests, but the named source limits
    // the search to what that transaction holds, which is nothing. Unlike an ordinary refusal,
    // this leaves no request record pending.
    for (intptr_t v : {intptr_t(0), g_x.root()}) {
        intptr_t out = 5, out_n = 5;
        EXPECT_EQ(call(w, RSC_ALLOCATE, r, v, -1, &a->h, &out, &out_n), 0);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(out_n, -1);
        EXPECT_EQ(w->pending_rq.first, nullptr);
    }
    EXPECT_EQ(a->status, uint32_t(TR_DESTROYED));
    r_finish();
    EXPECT_EQ(free_of(r), "1x");
    EXPECT_EQ(unsound(r), "");
}

// With version-2 semantics the value given back also reaches the next held
// unit of the same type.
TEST_F(Data, VersionTwoCopiesIntoTheNextHeldUnit) {
    ri *r = data(0);
    t_trans *t = trans();
    make(r, g_x.root());
    make(r, g_x.root());
    take(t, r, 0, 1);
    take(t, r, 0, 2);
    // The newest unit stands at the head, so the head is unit 2 and the next one on the holder's
    // list is unit 1.
    rq *second = static_cast<rq *>(t->held_rq.first);
    rq *first = qd_nx(L_HOLDER, second);
    ASSERT_EQ(first->addr, 1);
    *static_cast<long *>(ui_value(static_cast<ui *>(first->data))) = 77;
    // The first round runs with the switch off and the second with it on. The copy of unit 2 is
    // zeroed in each, so the 77 can only come from this release; unit 1 keeps its 77 and is taken
    // again for the next round.
    for (int v2 = 0; v2 < 2; v2++) {
        g_use_v2_unshared_semantics = v2;
        long *other = static_cast<long *>(ui_value(static_cast<ui *>(second->data)));
        *other = 0;
        EXPECT_EQ(call(t, RSC_RELEASE, r, 0, 1), 1);
        EXPECT_EQ(*other, v2 ? 77 : 0);
        take(t, r, 0, 1);
    }
    g_use_v2_unshared_semantics = 0;
}

// ---- queries and walks -----------------------------------------------------------------

TEST_F(Data, QueriesCountByNumberAndType) {
    ri *r = data(0);
    t_trans *t = trans();
    // After the y is added, the pool is 3-, 7x, 7x, 7x, 7y. Taking number 7 removes the first 7x
    // from the free units, which leaves four free, three of them numbered 7 and two of those
    // carrying x.
    for (int n : {7, 3, 7, 7}) make(r, n == 3 ? 0 : g_x.root(), n);
    make(r, g_y.root(), 7);
    take(t, r, 0, 7);
    EXPECT_EQ(f_exist_t_data(r, nullptr, 7), 4);
    EXPECT_EQ(f_exist_t_data(r, nullptr, -1), 5);
    EXPECT_EQ(f_exist_t_data(r, &g_y.value, -1), 1);
    EXPECT_EQ(f_exist_t_data(r, &g_x.value, 7), 3);
    EXPECT_EQ(f_free_t_data(r, nullptr, -1), 4);
    EXPECT_EQ(f_free_t_data(r, nullptr, 7), 3);
    EXPECT_EQ(f_free_t_data(r, &g_x.value, 7), 2);
    EXPECT_EQ(f_holding_t_data(r, t, nullptr, -1), 1);
    EXPECT_EQ(f_holding_t_data(r, t, &g_x.value, 7), 1);
    EXPECT_EQ(f_holding_t_data(r, t, &g_y.value, -1), 0);
    EXPECT_EQ(f_last_address_t_data(r), 7);
}

TEST_F(Data, WalkOverTheUnits) {
    ri *r = data(0);
    // The null cur is what starts a walk. The next pointer holds a bad address on purpose: it must
    // be overwritten without being followed.
    rq *cur = nullptr, *next = reinterpret_cast<rq *>(8);
    void *value = &cur;
    EXPECT_EQ(rq_next_data(r, &cur, &next, &value), 0);
    EXPECT_EQ(cur, nullptr);
    EXPECT_EQ(next, nullptr);
    t_trans *t = trans();
    make(r, g_x.root(), 5);
    make(r, 0, 2);
    take(t, r, 0, 5);
    std::string seen;
    // The walk follows the pool, so held units appear too. After the last one it sets cur to null,
    // and the same variables can start another walk.
    while (rq_next_data(r, &cur, &next, &value)) {
        seen += std::to_string(cur->addr) + (cur->state == resource_state_held ? "h" : "f");
        seen += value ? "v " : "0 ";
    }
    EXPECT_EQ(seen, "2f0 5hv ");
    EXPECT_EQ(cur, nullptr);
    EXPECT_EQ(next, nullptr);
    // a unit moved to another resource ends a walk that would reach it
    ri *s = data(1);
    EXPECT_EQ(rq_next_data(r, &cur, &next, nullptr), 1);
    EXPECT_EQ(cur->addr, 2);
    // When unit 2 is delivered, next already points to unit 5. Once that has moved to s its pool
    // link leads through the list of s, so the walk compares the unit's resource and stops.
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0, 5, &s->h), 1);
    EXPECT_EQ(next->p_ri, s);
    EXPECT_EQ(rq_next_data(r, &cur, &next, nullptr), 0);
    EXPECT_EQ(cur, nullptr);
}

// A copy kept to outlive its unit is freed only once the unit is gone;
// while a unit still carries it, freeing it warns and leaves it alone.
TEST_F(Data, PreservedCopyIsFreedOnlyAfterItsUnit) {
    ri *r = data(0);
    t_trans *t = trans();
    g_x.value = 21;
    make(r, g_x.root());
    intptr_t out = 0;
    EXPECT_EQ(call(t, RSC_ALLOCATE, r, 0, -1, nullptr, &out), 1);
    r_finish();
    rq *u = static_cast<rq *>(t->held_rq.first);
    long copies = g_n_ui_buffers;
    rq_preserve_t_data(u);
    // The copy is still the holder's x at this point, so freeing it is refused with a warning, and
    // both the count and the value 21 stay.
    std::string err = interactively([&] { rq_free_t_data(reinterpret_cast<void *>(out)); });
    EXPECT_NE(err.find("unshared data x still carried by a resource unit, not freed"), std::string::npos) << err;
    EXPECT_EQ(value_at(out), 21);
    EXPECT_EQ(g_n_ui_buffers, copies);
    // Consuming a unit normally frees its copy. The count does not change here because the copy
    // was marked to be kept, and from now on it is up to the caller to free it.
    EXPECT_EQ(call(t, RSC_RELEASE, r, 0, -1, &consume.h), 1);  // the unit ends
    EXPECT_EQ(g_n_ui_buffers, copies);
    EXPECT_EQ(value_at(out), 21) << "the kept copy outlives its unit";
    rq_free_t_data(reinterpret_cast<void *>(out));
    EXPECT_EQ(g_n_ui_buffers, copies - 1);
    rq_free_t_data(reinterpret_cast<void *>(out));  // freed already: nothing is read
    EXPECT_EQ(g_n_ui_buffers, copies - 1);
    // An address that is not a kept copy, such as the prototype's own value, is ignored just like
    // null.
    rq_free_t_data(&g_x.value);  // not a kept copy
    rq_free_t_data(nullptr);
    EXPECT_EQ(g_n_ui_buffers, copies - 1);
}

// ---- errors ---------------------------------------------------------------------------------

TEST_F(Data, ParameterErrorsAreReported) {
    ri *r = data(0), *s = data(1);
    // A token resource is set up by hand to have a resource of another class, for calls through
    // the wrong method and for a migration between classes.
    ri tok = {};
    tok.h = {K_RI, 0, "tok", nullptr, nullptr, nullptr};
    g_op = RSC_INIT;
    f_token_t_token(&tok, 3, nullptr, nullptr, -1, nullptr);
    // The address passed is that of the third element, so the memory just before it can be read
    // but is not the header of a data copy.
    static long not_unshared[4] = {0, 0, 0, 0};
    make(r, 0, 3);
    t_trans *a = trans();
    // The number -1 is valid and means any, so the refused ones begin at -2. Where the address in
    // a message differs from run to run, only the fixed part of the text is compared.
    struct {
        int op;
        ri *res;
        intptr_t v, n;
        hd *own;
        const char *text;
    } cases[] = {
        {RSC_ALLOCATE, r, 0, -2, nullptr, "negative resource address requested"},
        {RSC_CREATE, r, 0, -3, nullptr, "negative resource address requested"},
        {RSC_ALLOCATE, r, reinterpret_cast<intptr_t>(&not_unshared[2]), -1, nullptr,
         "or corrupt quantity unshared value"},
        {RSC_CREATE, r, 3, -1, nullptr, "invalid pointer 0x3 or corrupt quantity unshared value"},
        {RSC_CREATE, r, 0, -1, &consume.h, "cannot create a consumed resource"},
        {RSC_CREATE, r, 0, -1, &s->h, "illegal resource migration"},
        {RSC_DESTROY, r, 0, -1, &s->h, "illegal resource migration"},
        {RSC_ALLOCATE, &tok, 0, -1, nullptr, "Incompatible resource method selected."},
        {RSC_ALLOCATE, r, 0, -1, &tok.h, "resource classes differ, cannot perform migration"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        int res = 9;
        std::string err = interactively([&] {
            g_p_tr = a;
            // The method takes its operation and transaction from globals, so both are set right
            // before each call.
            g_op = c.op;
            res = f_data_t_data(c.res, c.v, nullptr, c.own, c.n, nullptr);
        });
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_EQ(res, 0);
        // A refused call must leave no trace: no unit added to or removed from the pool, and no
        // record on the pending list.
        EXPECT_EQ(pool_of(r), "3-");
        EXPECT_EQ(a->pending_rq.first, nullptr);
    }
    std::string err = interactively([&] {
        EXPECT_EQ(f_free_t_data(&tok, nullptr, -1), 0);
        EXPECT_EQ(f_map_t_addressed(&tok, 4, nullptr, 0), 0);
    });
    EXPECT_NE(err.find("Incompatible resource method selected."), std::string::npos) << err;
}

TEST_F(Data, InitialisationZeroesAndRefusesAQuantity) {
    ri *r = data(0);
    t_trans *t = trans();
    make(r, g_x.root());
    make(r, g_x.root(), -1, &t->h);
    long copies = g_n_ui_buffers;
    g_op = RSC_INIT;
    // One unit is free and one held when the resource is initialized. Both copies are freed, and
    // the held unit also disappears from its holder's list, which would otherwise point to a unit
    // that no longer exists.
    EXPECT_EQ(f_data_t_data(r, -1, nullptr, nullptr, -1, nullptr), 1);  // units left over: no error
    EXPECT_EQ(g_n_ui_buffers, copies - 2);
    EXPECT_EQ(r->total_quantity, 0);
    EXPECT_EQ(t->held_rq.first, nullptr);
    std::string err = interactively([&] {
        g_op = RSC_INIT;
        // A data resource has no units without creation, so the quantity 5 is reported and
        // ignored: the call still succeeds and the total stays 0.
        EXPECT_EQ(f_data_t_data(r, 5, nullptr, nullptr, -1, nullptr), 1);
    });
    EXPECT_NE(err.find("attempted to initialize non-zero resource quantity"), std::string::npos) << err;
    EXPECT_EQ(r->total_quantity, 0);
    EXPECT_EQ(r->method_kind, 2);
    EXPECT_EQ(r->rq_fn, r_data_rq_std);
    EXPECT_EQ(unsound(r), "");
}

TEST_F(Data, MapOverTheFreeNumbers) {
    ri *r = data(0);
    t_trans *t = trans();
    for (int n : {0, 1, 5, 9}) make(r, 0, n);
    take(t, r, 0, 1);
    char map[16];
    // The position in the map is the number: a dash stands for a free unit and a blank for a
    // number that is held or does not exist. Number 1 is held, so only 0, 5 and 9 show.
    EXPECT_EQ(f_map_t_addressed(r, 16, map, 1), 1);
    EXPECT_STREQ(map, "-    -   -");
    // Ten characters and the terminator just fit into 11, so one number per character is still
    // enough.
    EXPECT_EQ(f_map_t_addressed(r, 11, map, 0), 1);
    EXPECT_STREQ(map, "-    -   -");
    // Five characters are left beside the terminator, so the ten numbers are taken in pairs. With
    // the last argument 1, a pair shows a dash if either number is free: 0 of 0-1, 5 of 4-5 and 9
    // of 8-9.
    EXPECT_EQ(f_map_t_addressed(r, 6, map, 1), 2);  // two numbers a character
    EXPECT_STREQ(map, "- - -");
    // With 0 both numbers of a pair must be free, and no pair meets that here.
    EXPECT_EQ(f_map_t_addressed(r, 6, map, 0), 2);
    EXPECT_STREQ(map, "     ");
}

// ---- real transactions ---------------------------------------------------------------------

struct Shared {
    // The workers share this without a lock: control passes from one to another only where a
    // worker switches away itself.
    ri *r;
    long seen[4];
    int n;
};

// The current transaction is posted d time units ahead and gives up control; the call returns when
// the clock gets there.
void delay(double d) {
    tr_post(g_p_tr, d);
    tr_switch(0);
}

// Takes a unit carrying x, changes x, holds it a while and gives it up.
void worker(void *arg) {
    Shared *s = static_cast<Shared *>(arg);
    // A spawned transaction is marked as served by hand, because a waiter that is not served would
    // not be woken by a release.
    g_p_tr->status |= TR_SERVED;
    g_p_tr->env.p_ni = &tt_rsc::g_served_node;
    for (;;) {
        // The operation is set again in each round, since other workers change the global while
        // this one sleeps. Being woken does not hand over the unit, so the worker has to ask for
        // it again.
        g_op = RSC_ALLOCATE;
        if (s->r->f_method(s->r, g_x.root(), nullptr, nullptr, -1, nullptr)) break;
        r_wait();
        tr_switch(0);
        r_wait_done();
    }
    r_finish();
    long *x = static_cast<long *>(uv_ref(g_p_tr, &g_x.p));
    // The value found is stored before the change, so the sequence shows what each holder received
    // from the one before.
    if (s->n < 4) s->seen[s->n++] = *x;
    *x += 10;
    delay(2.0);
    g_op = RSC_RELEASE;
    EXPECT_EQ(s->r->f_method(s->r, 0, nullptr, nullptr, -1, nullptr), 1);
    // The pointer x still refers to the unit's copy, while uv_ref now reaches the worker's own
    // instance. They are compared before any switch, so the next holder cannot have changed the
    // copy yet.
    EXPECT_EQ(*static_cast<long *>(uv_ref(g_p_tr, &g_x.p)), *x);
}

TEST(DataRun, TheUnitsValueGoesFromHolderToHolder) {
    tt_clear_all();
    g_x.init("x");
    static ri r;
    // The static resource outlasts the test body, so it is zeroed again in case the test is
    // repeated in the same process.
    r = {};
    r.h = {K_RI, 0, "token_box", nullptr, nullptr, nullptr};
    r.f_method = f_data_t_data;
    g_op = RSC_INIT;
    ASSERT_EQ(f_data_t_data(&r, 0, nullptr, nullptr, -1, nullptr), 1);
    g_x.value = 1;
    g_op = RSC_CREATE;
    ASSERT_EQ(f_data_t_data(&r, g_x.root(), nullptr, nullptr, -1, nullptr), 1);
    Shared s = {&r, {}, 0};
    // Three workers compete for one unit that starts with the value 1. Each adds 10 and holds it
    // for 2 time units, so they find 1, 11 and 21 one after the other, and the clock ends at 6.
    for (int i = 0; i < 3; i++) tt_spawn(worker, &s);
    tt_run_calendar();
    ASSERT_EQ(s.n, 3);
    EXPECT_EQ(s.seen[0], 1);
    EXPECT_EQ(s.seen[1], 11);
    EXPECT_EQ(s.seen[2], 21);
    EXPECT_EQ(g_tm_current, 6.0);
    // The workers changed only the unit's copy and their own instances, so the prototype still has
    // its starting value.
    EXPECT_EQ(g_x.value, 1);
    EXPECT_EQ(r.free_quantity, 1);
    r_forget_records(&r);
    tt_clear_all();
}

}  // namespace
