// Tests of the run-time library's default node and submodel methods, driven
// through a small model laid out the way generated code lays out its
// submodels: a submodel record followed by one node of every kind, node
// queues for the service, allocate and block nodes, and a token resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ev_hash.h"
#include "exception.h"
#include "glue.h"
#include "init.h"
#include "microtask.h"
#include "misc.h"
#include "nodes.h"
#include "nq_mgmt.h"
#include "qsib.h"
#include "r_addr_mgmt.h"
#include "r_all_mgmt.h"
#include "r_tkn_mgmt.h"
#include "tt.h"
#include "veruve.h"

namespace vt {

// A static model and its descriptor tables are driven by lambdas or functions that run as
// transactions. The path is start, which spawns body; body enters model.m, runs one step that
// calls node methods directly, and leaves again. Steps record letters and times with mark, and
// after the calendar has run the root compares the string from marks with the expected order.
// reset_model has to come before start, since queues, pools, notes and the spawned list are shared
// by the tests. Later tests call the default submodel method and the module initialiser from the
// root, or check the library's tables.
struct model_t {
    mi m;
    ni service, allocate, block, branch, call, create, delay, destroy, enter, fork, interrupt,
        join, release, resume, ret, set, sink, source, split, super, user;
};
// Declared ahead because the tables point at each other: queues name their nodes as owners, nodes
// name their queues, and the headers name the module.
extern model_t model;
extern md module;

// These values index queues, so their order must match its initialiser. N_Q counts the real
// entries and leaves out the zeroed one at the end.
enum { Q_SERVICE, Q_ALLOCATE, Q_BLOCK, N_Q };

// The zeroed second entry closes the table. The argument size of one pointer matches the args
// struct that body builds.
fh fhs[2] = {
    {{K_FH, 0, "vt::body", &module.h, nullptr, nullptr}, nullptr, int32_t(sizeof(mi *)), 0},
    {},
};

#define VT_Q(node) {{K_NQ, 0, "q_fcfs", &model.node.h, "fcfs", nullptr}, nq_fcfs, 0}
nq queues[N_Q + 1] = {VT_Q(service), VT_Q(allocate), VT_Q(block), {}};

#define VT_HD(kind, name) {int16_t(kind), 0, name, &model.m.h, nullptr, nullptr}
// The method is stored as a generic function pointer because node methods take different
// arguments; the tests call them by name. Without a queue, servers and power are zero.
#define VT_NODE(kind, name, method) \
    {VT_HD(kind, name), nullptr, {}, reinterpret_cast<any_fn>(method), 0, 0.0}
// Nodes with a queue get one server and power 1.0, the same values that reset_model restores.
#define VT_QNODE(kind, name, q, method) \
    {VT_HD(kind, name), &queues[q], {}, reinterpret_cast<any_fn>(method), 1, 1.0}

// The initialisers are positional and must follow the member order of model_t, or a node would
// carry the wrong kind and method. The submodel's own method stays null since body enters it
// without one.
model_t model = {
    {{K_MI, 0, "vt", &module.h, nullptr, nullptr}, {}, nullptr, &fhs[0]},
    VT_QNODE(K_SERVICE_NODE, "service", Q_SERVICE, f_method_t_service_node),
    VT_QNODE(K_ALLOCATE_NODE, "allocate", Q_ALLOCATE, f_method_t_allocate_node),
    VT_QNODE(K_BLOCK_NODE, "block", Q_BLOCK, f_method_t_block_node),
    VT_NODE(K_BRANCH_NODE, "branch", f_method_t_branch_node),
    VT_NODE(K_CALL_NODE, "call", f_method_t_call_node),
    VT_NODE(K_CREATE_NODE, "create", f_method_t_create_node),
    VT_NODE(K_DELAY_NODE, "delay", f_method_t_delay_node),
    VT_NODE(K_DESTROY_NODE, "destroy", f_method_t_destroy_node),
    VT_NODE(K_ENTER_NODE, "enter", f_method_t_enter_node),
    VT_NODE(K_FORK_NODE, "fork", f_method_t_fork_node),
    VT_NODE(K_INTERRUPT_NODE, "interrupt", f_method_t_interrupt_node),
    VT_NODE(K_JOIN_NODE, "join", f_method_t_join_node),
    VT_NODE(K_RELEASE_NODE, "release", f_method_t_release_node),
    VT_NODE(K_RESUME_NODE, "resume", f_method_t_resume_node),
    VT_NODE(K_RETURN_NODE, "return", f_method_t_return_node),
    VT_NODE(K_SET_NODE, "set", f_method_t_set_node),
    VT_NODE(K_SINK_NODE, "sink", f_method_t_sink_node),
    VT_NODE(K_SOURCE_NODE, "source", f_method_t_source_node),
    VT_NODE(K_SPLIT_NODE, "split", f_method_t_split_node),
    VT_NODE(K_SUPER_NODE, "super", f_method_t_super_node),
    VT_NODE(K_USER_NODE, "user", f_method_t_user_node),
};

// submodels left to the default submodel method
#define VT_DEFAULT(name) \
    {{K_MI, 0, name, &module.h, nullptr, nullptr}, {}, f_method_t_submodel, &fhs[0]}
// Three are needed because the warned flag stays set in a submodel: two serve the warning test,
// and the reset test needs one whose flag is still clear.
mi def1 = VT_DEFAULT("def1"), def2 = VT_DEFAULT("def2"), def3 = VT_DEFAULT("def3");

md module = {{K_MD, 0, "vtest", nullptr, nullptr, nullptr}, nullptr, 0, {}, nullptr, 0,
             nullptr, 0, nullptr, nullptr, 0, nullptr, 0, queues, N_Q, nullptr, 0, nullptr,
             0, fhs, 1};

ri pool = {{K_RI, 0, "pool", &module.h, nullptr, nullptr}, {}, {}, {}, {}, f_token_t_resource};
ri pool2 = {{K_RI, 0, "pool2", &module.h, nullptr, nullptr}, {}, {}, {}, {}, f_token_t_resource};

// Category and port serve as identities: the tests compare their addresses in created
// transactions.
ci cat = {{K_CATEGORY, 0, "vt_cat", &module.h, nullptr, nullptr}};
ci port = {{K_PORT, 0, "vt_port", &module.h, nullptr, nullptr}};

// What the transactions saw, in the order they saw it.  Kept outside every
// transaction's stack so that the root reads it after the run.
struct note {
    uint32_t id;
    char what;
    double t;
};
note notes[64];
int n_notes;
void mark(char what) {
    // Notes beyond 64 are dropped rather than written past the array, and a longer run would then
    // fail on its expected string.
    if (n_notes < 64) notes[n_notes++] = {g_p_tr->id, what, g_tm_current};
}
std::string marks() {
    std::string s;
    for (int i = 0; i < n_notes; i++) s += notes[i].what;
    return s;
}

// Transactions that other transactions act on, by spawn order.
t_trans *spawned[8];

typedef void (*step_fn)(fr *body);

// The submodel body: enters the test submodel the way generated code does,
// runs one step of the test and leaves.  A transaction created with the
// image cut at the body must not return past it: such steps end in a sink
// or join.
void body(void *arg) {
    // The step travels through the void pointer argument of tt_spawn, cast there in start and back
    // here.
    step_fn step = reinterpret_cast<step_fn>(arg);
    struct {
        mi *m;
    } args = {&model.m};
    fr frame;
    // The frame address must be taken in this function itself: it marks where a created
    // transaction's stack image ends when the stack is not copied whole.
    fr_fill(&frame, &args, __builtin_dwarf_cfa());
    t_trans *tr = g_p_tr;
    // Submodel, node and time are read before entry, because entering changes the environment and
    // leaving needs the earlier values.
    mi *prev_mi = tr->env.p_mi;
    ni *prev_ni = tr->env.p_ni;
    double t_entry = g_tm_current;
    intptr_t saved[3];
    EXPECT_EQ(sm_f_submodel(&model.m, &fhs[0], saved, &frame), 1);
    step(&frame);
    em_f_submodel(&model.m, prev_mi, saved, t_entry, &frame);
    // Goes through g_p_tr, the running transaction. A local such as tr would still name the
    // creator if the stack were copied to another transaction.
    g_p_tr->env.p_ni = prev_ni;
}

t_trans *start(step_fn step, int op = CR_POPULATE) {
    t_trans *t = tt_spawn(body, reinterpret_cast<void *>(step), op);
    // Takes the first empty slot, so the index equals the spawn order counted from the last reset.
    // A ninth transaction runs but is not listed.
    for (auto &s : spawned)
        if (!s) {
            s = t;
            break;
        }
    return t;
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    // Moves on by one character after a match, so overlapping occurrences would count too. The
    // search ends when find returns npos.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

void init_pool(ri *r, intptr_t total) {
    *r = ri{r->h, {}, {}, {}, {}, f_token_t_resource};
    // The resource method reads its operation from the global g_op, so it is set for this call and
    // put back to 0 for the ones that follow.
    g_op = RSC_INIT;
    r->f_method(r, total, nullptr, nullptr, -1, nullptr);
    g_op = 0;
}

void reset_model() {
    // Transactions go first, since those left over from an earlier run may still hold tokens or
    // sit in the queues that are rebuilt below.
    tt_clear_all();
    model.m.population = 0;
    model.m.members = {};
    for (ni *n : {&model.service, &model.allocate, &model.block}) {
        n->servers = 1;
        n->power = 1.0;
        // The discipline empties the queue itself; the loop covers the three nodes that have one.
        n->p_nq->f_discipline(n->p_nq, NQ_INIT, nullptr, nullptr);
    }
    init_pool(&pool, 2);
    init_pool(&pool2, 3);
    n_notes = 0;
    // Empty slots make the next start begin again at index 0, on which the steps with spawned[0]
    // rely.
    for (auto &s : spawned) s = nullptr;
}

}  // namespace vt

using namespace vt;

class Veruve : public ::testing::Test {
  protected:
    void SetUp() override { reset_model(); }
    void TearDown() override { tt_clear_all(); }
};

namespace {

char *round16(void *p) {
    // Adds 15 and clears the low four bits: 0x1001 becomes 0x1010, and 0x1000 stays as it is.
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}

}  // namespace

// ---- delay, service, sink ------------------------------------------------------

TEST_F(Veruve, DelayAdvancesTheClockAndLeavesTheNode) {
    start([](fr *) {
        t_trans *t = g_p_tr;
        f_method_t_delay_node(&model.delay, 2.5);
        mark('d');
        // On leaving, the node moves from p_ni, the current one, to p_ni2, the one left last. The
        // node tests below rely on this pair.
        EXPECT_EQ(t->env.p_ni2, &model.delay);
        EXPECT_EQ(t->env.p_ni, nullptr);
        EXPECT_FALSE(t->status & TR_DELAYING);
        EXPECT_EQ(t->p_fr->object, &model.m.h);  // the node's frame record is gone
    });
    start([](fr *) {
        tr_delay(1.0);
        t_trans *d = spawned[0];
        // A condition that fails is recorded as '?', so it shows up in the comparison of marks
        // after the run.
        mark((d->status & TR_DELAYING) && d->env.p_ni == &model.delay ? 'w' : '?');
    });
    tt_run_calendar();
    EXPECT_EQ(marks(), "wd");
    EXPECT_EQ(notes[1].t, 2.5);
}

TEST_F(Veruve, InterruptedDelayKeepsTheMarkOnlyForOrdinaryTransactions) {
    for (int op : {CR_POPULATE, CR_MONITOR}) {
        SCOPED_TRACE(op);
        // Both cases use slot 0 and expect a clock at 0, so the model is rebuilt between them.
        reset_model();
        start(
            [](fr *) {
                f_method_t_delay_node(&model.delay, 10.0);
                // The flag is read after the delay has returned: an ordinary transaction still
                // carries the interruption, while a monitor finds it cleared.
                mark(g_p_tr->status & TR_INTERRUPTED ? 'I' : 'c');
            },
            op);
        start([](fr *) {
            tr_delay(1.0);
            tr_zap(spawned[0]);
        });
        tt_run_calendar();
        EXPECT_EQ(marks(), op == CR_MONITOR ? "c" : "I");
        // The zap at 1 cuts the delay of 10 short, for both kinds of transaction.
        EXPECT_EQ(notes[0].t, 1.0);
    }
}

TEST_F(Veruve, ServiceTakesItsTimeAndQueuesTheNextArrivalFirstComeFirstServed) {
    start([](fr *) {
        f_method_t_service_node(&model.service, 3.0);
        mark('1');
        EXPECT_EQ(g_p_tr->received, 3.0);
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.service);
    });
    start([](fr *) {
        tr_delay(1.0);
        // Arrives at 1 while the server is busy until 3, so its 2 units of service end at 5.
        f_method_t_service_node(&model.service, 2.0);
        mark('2');
    });
    start([](fr *) {
        tr_delay(2.0);
        // The queue's member count includes the transaction in service: one served and one waiting
        // make 2.
        bool queued = queues[Q_SERVICE].n_members == 2 && !(spawned[1]->status & TR_HAS_SERVER);
        mark(queued ? 'q' : '?');
    });
    tt_run_calendar();
    ASSERT_EQ(marks(), "q12");
    EXPECT_EQ(notes[1].t, 3.0);
    EXPECT_EQ(notes[2].t, 5.0);
    EXPECT_EQ(queues[Q_SERVICE].n_members, 0);
}

TEST_F(Veruve, SinkDestroysTheTransaction) {
    // Counted before the start, so that the later comparison shows that the transaction has really
    // gone.
    long alive = g_n_tr_alive;
    start([](fr *) {
        tr_delay(1.0);
        f_method_t_sink_node(&model.sink);
        // Control does not come back from a sink, so this letter must be missing from the marks.
        mark('x');
    });
    EXPECT_EQ(g_n_tr_alive, alive + 1);
    tt_run_calendar();
    EXPECT_EQ(marks(), "");
    EXPECT_EQ(g_n_tr_alive, alive);
    // The sink ends the transaction inside the submodel, without the leave call in body, so the
    // population must have been corrected on the way out.
    EXPECT_EQ(model.m.population, 0);
    EXPECT_EQ(model.m.members.first, nullptr);
}

// ---- resources -----------------------------------------------------------------

TEST_F(Veruve, AllocateWaitsForTheResourceAndReleaseWakesWaitersInOrder) {
    start([](fr *) {
        // Takes the whole pool of 2 from time 0 to 5, so both later requests for 1 have to wait.
        f_method_t_allocate_node(&model.allocate, &pool, 2);
        mark('a');
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.allocate);
        f_method_t_delay_node(&model.delay, 5.0);
        f_method_t_release_node(&model.release, &pool, 2);
        mark('r');
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.release);
    });
    start([](fr *) {
        tr_delay(1.0);
        f_method_t_allocate_node(&model.allocate, &pool, 1);
        mark('b');
        EXPECT_EQ(f_holding_t_resource(&pool, g_p_tr), 1);
    });
    start([](fr *) {
        tr_delay(2.0);
        f_method_t_allocate_node(&model.allocate, &pool, 1);
        mark('c');
        EXPECT_EQ(f_holding_t_resource(&pool, g_p_tr), 1);
    });
    start([](fr *) {
        tr_delay(3.0);
        // the first waiter holds the node's server, the second waits for it
        bool waiting = (spawned[1]->status & TR_ALLOCATING) && pool.free_quantity == 0 &&
                       queues[Q_ALLOCATE].n_members == 2;
        mark(waiting ? 'w' : '?');
    });
    tt_run_calendar();
    // The releasing transaction goes on before those it wakes, hence 'r' ahead of 'b' and 'c'
    // although the three share time 5.
    ASSERT_EQ(marks(), "awrbc");
    EXPECT_EQ(notes[0].t, 0.0);
    EXPECT_EQ(notes[3].t, 5.0);
    EXPECT_EQ(notes[4].t, 5.0);
}

// An addressed pool behind the same nodes: the second transaction waits for
// its block and the release of the first one's block, joined with what was
// free, wakes it.
ri apool = {{K_RI, 0, "apool", &module.h, nullptr, nullptr}, {}, {}, {}, {}, f_firstfit_t_addressed};

TEST_F(Veruve, AllocateNodeWaitsForABlockOfAnAddressedPool) {
    // Forgets the pool's records before its descriptor is overwritten, and again at the end of the
    // test, so that no block of one setup is carried into another.
    r_forget_records(&apool);
    apool = ri{apool.h, {}, {}, {}, {}, f_firstfit_t_addressed};
    g_op = RSC_INIT;
    apool.f_method(&apool, 4, nullptr, nullptr, -1, nullptr);
    g_op = 0;
    start([](fr *) {
        // Takes 3 of 4 and leaves 1 free. The later request for 2 does not fit until the release
        // joins both parts into 4.
        f_method_t_allocate_node(&model.allocate, &apool, 3);
        mark('a');
        EXPECT_EQ(f_holding_t_addressed(&apool, g_p_tr, 0), 3);
        f_method_t_delay_node(&model.delay, 5.0);
        f_method_t_release_node(&model.release, &apool, 3);
        mark('r');
    });
    start([](fr *) {
        tr_delay(1.0);
        f_method_t_allocate_node(&model.allocate, &apool, 2);
        mark('b');
        EXPECT_EQ(f_holding_t_addressed(&apool, g_p_tr, 0), 2);  // first fit in the joined block
        // A quantity of -1 gives back whatever is held, here 2, which brings the free amount to 4
        // again.
        f_method_t_release_node(&model.release, &apool, -1);
    });
    start([](fr *) {
        tr_delay(2.0);
        mark((spawned[1]->status & TR_ALLOCATING) && apool.free_quantity == 1 ? 'w' : '?');
    });
    tt_run_calendar();
    ASSERT_EQ(marks(), "awrb");
    EXPECT_EQ(notes[2].t, 5.0);
    EXPECT_EQ(notes[3].t, 5.0);
    EXPECT_EQ(apool.free_quantity, 4);
    EXPECT_EQ(f_free_t_addressed(&apool, 0), 4);  // one block again
    EXPECT_EQ(apool.wait_list.first, nullptr);
    r_forget_records(&apool);
}

TEST_F(Veruve, InterruptedAllocationLeavesWithoutTheTokens) {
    // Keeps both tokens until 10, so the second transaction is still waiting when it is zapped at
    // 2.
    start([](fr *) {
        f_method_t_allocate_node(&model.allocate, &pool, 2);
        f_method_t_delay_node(&model.delay, 10.0);
    });
    start([](fr *) {
        f_method_t_allocate_node(&model.allocate, &pool, 1);
        mark('i');
        EXPECT_EQ(f_holding_t_resource(&pool, g_p_tr), 0);
        EXPECT_FALSE(g_p_tr->status & TR_ALLOCATING);
        // The abandoned request must leave this list as well as the pool's wait list; a leftover
        // could be granted to a transaction that has moved on.
        EXPECT_EQ(g_p_tr->pending_rq.first, nullptr);
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.allocate);
    });
    start([](fr *) {
        tr_delay(2.0);
        tr_zap(spawned[1]);
    });
    // Stops at 3, before the first holder would end its delay, so the zero free quantity below
    // still reflects its 2 tokens.
    tt_run_until(3.0);
    ASSERT_EQ(marks(), "i");
    EXPECT_EQ(notes[0].t, 2.0);
    EXPECT_EQ(queues[Q_ALLOCATE].n_members, 0);
    EXPECT_EQ(pool.wait_list.first, nullptr);
    EXPECT_EQ(pool.free_quantity, 0);
}

TEST_F(Veruve, CreateAndDestroyChangeTheTotal) {
    start([](fr *) {
        // The pool starts at 2 with nothing allocated: creating 3 gives 5, and destroying 4 leaves
        // 1, in both the total and the free amount.
        f_method_t_create_node(&model.create, &pool, 3);
        EXPECT_EQ(pool.total_quantity, 5);
        EXPECT_EQ(pool.free_quantity, 5);
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.create);
        f_method_t_destroy_node(&model.destroy, &pool, 4);
        EXPECT_EQ(pool.total_quantity, 1);
        EXPECT_EQ(pool.free_quantity, 1);
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.destroy);
        mark('k');
    });
    tt_run_calendar();
    EXPECT_EQ(marks(), "k");
}

TEST_F(Veruve, CreatedTokensWakeAWaitingAllocation) {
    start([](fr *) {
        // Asks for 3 from a pool whose total is 2, so no release could satisfy it; the token
        // created at 1 does.
        f_method_t_allocate_node(&model.allocate, &pool, 3);
        mark('a');
    });
    start([](fr *) {
        tr_delay(1.0);
        f_method_t_create_node(&model.create, &pool, 1);
    });
    tt_run_calendar();
    ASSERT_EQ(marks(), "a");
    EXPECT_EQ(notes[0].t, 1.0);
}

TEST_F(Veruve, ReleaseWithoutPoolReleasesEverything) {
    start([](fr *) {
        t_trans *t = g_p_tr;
        f_method_t_allocate_node(&model.allocate, &pool, 1);
        f_method_t_allocate_node(&model.allocate, &pool2, 2);
        EXPECT_EQ(pool.free_quantity, 1);
        EXPECT_EQ(pool2.free_quantity, 1);
        // Without a pool the release covers the transaction's holdings in both, whatever the
        // quantity says: 1 of pool and 2 of pool2 come back.
        f_method_t_release_node(&model.release, nullptr, 0);
        EXPECT_EQ(f_holding_t_resource(&pool, t), 0);
        EXPECT_EQ(f_holding_t_resource(&pool2, t), 0);
        EXPECT_EQ(t->held_rq.first, nullptr);
        EXPECT_EQ(pool.free_quantity, 2);
        EXPECT_EQ(pool2.free_quantity, 3);
        mark('k');
    });
    tt_run_calendar();
    EXPECT_EQ(marks(), "k");
}

// ---- fork, join, split ---------------------------------------------------------

namespace {

int copy_stack_flag;
// Kept at file scope because every transaction has its own copy of the locals on its stack, and
// the children have to count together.
int children_run;

void fork_step(fr *body) {
    t_trans *self = g_p_tr;
    char *self_top = self->stk_top;
    // The call returns four times: once in the parent and once in each of the 3 children, which
    // continue at this same point.
    f_method_t_fork_node(&model.fork, 3, &cat, 7, &port, 0, copy_stack_flag, 0);
    // In a child self still names the parent, as it was copied with the stack; comparing it with
    // g_p_tr tells the two apart.
    t_trans *t = g_p_tr;
    if (t != self) {
        // Numbers the children 0, 1 and 2, which gives delays of 1, 2 and 3 and puts the last join
        // at 3.
        int k = children_run++;
        mark('c');
        EXPECT_EQ(t->ts_parent, self);
        EXPECT_TRUE(t->status & TR_CHILD);
        EXPECT_EQ(t->create_op, CR_FORK);
        EXPECT_EQ(t->ts_category, &cat);
        EXPECT_EQ(t->ts_phase, 7);
        EXPECT_EQ(t->ts_port, &port);
        EXPECT_EQ(t->env.p_ni2, &model.fork);
        EXPECT_EQ(t->env.p_ni, nullptr);
        EXPECT_EQ(t->env.p_mi, &model.m);
        // the image ends at the submodel body, or takes the whole stack
        EXPECT_EQ(t->stk_top, copy_stack_flag ? self_top : round16(body->cfa));
        f_method_t_delay_node(&model.delay, 1.0 + k);
        // A child's join ends it and counts down the parent's n_child, so the lines after it are
        // reached only if that fails.
        f_method_t_join_node(&model.join);
        ADD_FAILURE() << "a child came back from its join";
        // Keeps a child that did return from running past the end of its stack image.
        f_method_t_sink_node(&model.sink);
    }
    mark('p');
    EXPECT_EQ(self->n_child, 3);
    // The parent goes on before its children run, which the leading 'p' in the marks shows too.
    EXPECT_EQ(children_run, 0);
    EXPECT_TRUE(self->status & TR_PARENT);
    EXPECT_EQ(self->create_op, CR_CREATOR);
    EXPECT_EQ(self->env.p_ni2, &model.fork);
    // Waits until the third child has joined; the parent and waiting flags must then be gone.
    f_method_t_join_node(&model.join);
    mark('j');
    EXPECT_EQ(self->n_child, 0);
    EXPECT_FALSE(self->status & (TR_PARENT | TR_JOIN_WAIT));
    EXPECT_EQ(self->env.p_ni2, &model.join);
}

}  // namespace

TEST_F(Veruve, ForkMakesChildrenThatResumeAfterTheNodeAndJoinWaitsForThem) {
    // The same expectations hold for both image sizes; what differs is where the child's stack
    // ends.
    for (int copy : {0, 1}) {
        SCOPED_TRACE(copy ? "whole stack" : "stack up to the body");
        reset_model();
        copy_stack_flag = copy;
        children_run = 0;
        long alive = g_n_tr_alive;
        start(fork_step);
        tt_run_calendar();
        ASSERT_EQ(marks(), "pcccj");
        for (int i = 1; i <= 3; i++) EXPECT_EQ(notes[i].t, 0.0);
        EXPECT_EQ(notes[4].t, 3.0);  // the last child joined then
        EXPECT_EQ(g_n_tr_alive, alive);
    }
}

TEST_F(Veruve, JoinWithoutChildrenPasses) {
    start([](fr *) {
        // With no children outstanding there is nothing to wait for, so the join returns at once.
        f_method_t_join_node(&model.join);
        mark('j');
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.join);
    });
    tt_run_calendar();
    EXPECT_EQ(marks(), "j");
}

TEST_F(Veruve, SplitMakesSiblings) {
    start([](fr *) {
        t_trans *self = g_p_tr;
        // Runs on in the original and in 2 new transactions. Unlike a fork it sets no parent and
        // no child count, so nobody has to join.
        f_method_t_split_node(&model.split, 2, &cat, 3, nullptr, 0, 0, 0);
        t_trans *t = g_p_tr;
        if (t != self) {
            mark('s');
            EXPECT_TRUE(t->status & TR_SPLIT);
            EXPECT_FALSE(t->status & TR_CHILD);
            EXPECT_EQ(t->ts_parent, nullptr);
            EXPECT_EQ(t->create_op, CR_SPLIT);
            EXPECT_EQ(t->ts_category, &cat);
            EXPECT_EQ(t->ts_phase, 3);
            EXPECT_EQ(t->env.p_ni2, &model.split);
            // The new transactions end here, since their stack image stops at the body and they
            // must not return from it.
            f_method_t_sink_node(&model.sink);
        }
        mark('o');
        // After the split g_p_tr_tmp refers to one of the new transactions, which must be linked
        // to the original as a sibling.
        EXPECT_TRUE(qsib_is_sibling(g_p_tr_tmp, self));
        EXPECT_FALSE(self->status & TR_PARENT);
        EXPECT_EQ(self->n_child, 0);
        EXPECT_EQ(self->env.p_ni2, &model.split);
    });
    tt_run_calendar();
    EXPECT_EQ(marks(), "oss");
}

// ---- block -----------------------------------------------------------------------

TEST_F(Veruve, BlockWithAFalsePredicateWaitsUntilInterrupted) {
    start([](fr *) {
        f_method_t_block_node(&model.block, 0);
        mark('u');
        EXPECT_EQ(g_p_tr->env.p_ni2, &model.block);
        EXPECT_FALSE(g_p_tr->status & TR_BLOCKING);
    });
    start([](fr *) {
        // A true predicate passes at time 0 although an earlier transaction is already blocked in
        // the same node.
        f_method_t_block_node(&model.block, 1);
        mark('t');
    });
    start([](fr *) {
        tr_delay(4.0);
        t_trans *b = spawned[0];
        mark((b->status & TR_BLOCKING) && b->env.p_ni == &model.block ? 'b' : '?');
        // The predicate was passed by value and cannot become true later, so the zap is what ends
        // this wait.
        tr_zap(b);
    });
    tt_run_calendar();
    ASSERT_EQ(marks(), "tbu");
    EXPECT_EQ(notes[0].t, 0.0);
    EXPECT_EQ(notes[2].t, 4.0);
    EXPECT_EQ(queues[Q_BLOCK].n_members, 0);
}

// ---- source ----------------------------------------------------------------------

namespace {

void source_step(fr *) {
    t_trans *gen = g_p_tr;
    gen->ts_category = &cat;
    gen->ts_phase = 5;
    gen->ts_port = &port;
    // The generator first waits a zero delay; if it comes through undisturbed, one new transaction
    // continues from here with it.
    f_method_t_source_node(&model.source);
    t_trans *t = g_p_tr;
    if (t != gen) {
        mark('n');
        EXPECT_EQ(t->create_op, CR_CREATE);
        EXPECT_EQ(t->ts_category, &cat);
        EXPECT_EQ(t->ts_phase, 5);
        EXPECT_EQ(t->ts_port, &port);
        EXPECT_EQ(t->env.p_ni2, &model.source);
        EXPECT_EQ(t->env.p_ni, nullptr);
        f_method_t_sink_node(&model.sink);
    }
    // The '!' would mean that the interruption is still marked. The interrupted case expects 'g',
    // so the mark is cleared and no transaction is created.
    mark(gen->status & TR_INTERRUPTED ? '!' : 'g');
    EXPECT_EQ(gen->env.p_ni2, &model.source);
}

}  // namespace

TEST_F(Veruve, SourceStepCreatesOneTransactionUnlessInterrupted) {
    struct {
        const char *name;
        step_fn other;  // runs while the generator waits in its zero delay
        const char *marks;
    } cases[] = {
        {"not interrupted", nullptr, "gn"},
        {"interrupted", [](fr *) { tr_zap(spawned[0]); }, "g"},
        {"sunk", [](fr *) { tr_sink(spawned[0], nullptr); }, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_model();
        long alive = g_n_tr_alive;
        start(source_step);
        // Started second, so it runs at time 0 after the generator has entered its delay, where
        // slot 0 can be zapped or sunk.
        if (c.other) start(c.other);
        tt_run_calendar();
        EXPECT_EQ(marks(), c.marks);
        EXPECT_EQ(g_n_tr_alive, alive);
    }
}

// ---- nodes that only pass --------------------------------------------------------

namespace {

void pass_step(fr *) {
    t_trans *t = g_p_tr;
    struct {
        ni *n;
        void (*method)(ni *);
    } nodes[] = {
        {&model.branch, f_method_t_branch_node},       {&model.call, f_method_t_call_node},
        {&model.enter, f_method_t_enter_node},         {&model.interrupt, f_method_t_interrupt_node},
        {&model.resume, f_method_t_resume_node},       {&model.ret, f_method_t_return_node},
        {&model.set, f_method_t_set_node},             {&model.super, f_method_t_super_node},
        {&model.user, f_method_t_user_node},
    };
    for (auto &e : nodes) {
        // These methods take just the node, so one table can hold them; the checks confirm that
        // each was entered and left with its frame record removed.
        e.method(e.n);
        EXPECT_EQ(t->env.p_ni2, e.n) << e.n->h.name;
        EXPECT_EQ(t->env.p_ni, nullptr) << e.n->h.name;
        EXPECT_EQ(t->p_fr->object, &model.m.h) << e.n->h.name;
    }
    mark('p');
}

}  // namespace

// No other test passes these nodes: the warnings below are the first of the
// whole run.
TEST_F(Veruve, UnspecifiedMethodsPassAndWarnOnlyTheFirstTimeInTheRun) {
    // Five of the nine nodes in pass_step have a warning; branch, enter, resume and return are
    // expected to stay silent.
    static const char *const texts[] = {
        "unspecified call node method", "unspecified interrupt node method",
        "unspecified set node method", "unspecified super node method",
        "unspecified user node method"};
    // Two transactions pass in the first round and still give one warning per text. The second
    // round gives none, even though the model was reset.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        reset_model();
        testing::internal::CaptureStderr();
        start(pass_step);
        start(pass_step);
        tt_run_calendar();
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(marks(), "pp");
        EXPECT_EQ(notes[1].t, 0.0);
        for (const char *text : texts) EXPECT_EQ(count_of(err, text), pass == 0 ? 1 : 0) << text;
        // Counting the general heading catches a warning from a node that is not in the list of
        // texts.
        EXPECT_EQ(count_of(err, "RUN TIME WARNING"), pass == 0 ? 5 : 0) << err;
    }
}

// ---- the default submodel method -----------------------------------------------------

TEST_F(Veruve, DefaultSubmodelMethodPassesAndWarnsOncePerSubmodel) {
    testing::internal::CaptureStderr();
    start([](fr *) {
        t_trans *t = g_p_tr;
        f_method_t_submodel(&def1);
        EXPECT_EQ(t->env.p_mi, &model.m);
        EXPECT_EQ(t->env.p_ni, nullptr);
        // The default method leaves by the library's own out port, so that is the last node seen,
        // not one of the model's.
        EXPECT_EQ(t->env.p_ni2, &veruve_out_port);
        EXPECT_EQ(t->p_fr->object, &model.m.h);
        EXPECT_EQ(def1.population, 0);
        // The one member is this transaction, which is back in the outer submodel after the call.
        EXPECT_EQ(model.m.population, 1);
        f_method_t_submodel(&def1);
        f_method_t_submodel(&def2);
        mark('d');
    });
    tt_run_calendar();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(marks(), "d");
    // Three calls but two submodels: the second call on def1 finds its flag set and adds no
    // warning.
    EXPECT_EQ(count_of(err, "default submodel method called"), 2) << err;
    EXPECT_TRUE(def1.h.flags & HD_DEFAULT_WARNED);
    EXPECT_TRUE(def2.h.flags & HD_DEFAULT_WARNED);
    EXPECT_EQ(def1.members.first, nullptr);
    EXPECT_EQ(model.m.population, 0);
}

TEST_F(Veruve, DefaultSubmodelMethodAtResetStartsNothingButRecordsTheReset) {
    int32_t saved_reset = g_n_reset;
    int32_t module_reset = module.last_reset, library_reset = md_veruve.last_reset;
    // The new count must exceed both the saved one and the library's own, or the call would take
    // this reset as already done.
    g_n_reset = std::max(saved_reset, veruve_n_reset) + 1;
    t_trans *root = g_p_tr;
    ASSERT_EQ(root, g_p_tr_root);
    // Environment and frame chain are copied beforehand to show that the root comes back
    // unchanged.
    te env = root->env;
    fr *frames = root->p_fr;
    long alive = g_n_tr_alive;
    // Cleared so that the checks can see the method fill in both fields.
    def3.p_fh = nullptr;
    def3.n_src_reset = 0;
    testing::internal::CaptureStderr();
    f_method_t_submodel(&def3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(def3.n_src_reset, g_n_reset);
    EXPECT_EQ(def3.p_fh, &a_fh_veruve[FH_M_SUBMODEL]);
    EXPECT_EQ(veruve_n_reset, g_n_reset);
    EXPECT_EQ(g_n_tr_alive, alive);
    // An empty calendar shows that no source transaction was scheduled.
    EXPECT_EQ(ev_next(), nullptr);
    EXPECT_FALSE(def3.h.flags & HD_DEFAULT_WARNED);
    EXPECT_EQ(def3.members.first, nullptr);
    EXPECT_EQ(root->env.p_mi, env.p_mi);
    EXPECT_EQ(root->env.p_ni, env.p_ni);
    EXPECT_EQ(root->p_fr, frames);
    // module initialisation keeps its own counters
    EXPECT_EQ(module.last_reset, module_reset);
    EXPECT_EQ(md_veruve.last_reset, library_reset);
    // once per reset
    def3.p_fh = nullptr;
    // With the reset count unchanged the call does nothing for the submodel, so the pointer
    // cleared just before stays null.
    f_method_t_submodel(&def3);
    EXPECT_EQ(def3.p_fh, nullptr);
    g_n_reset = saved_reset;
}

// ---- errors and the initialiser -------------------------------------------------------
// Each case runs in a child process: errors end a batch run, and the
// initialiser's batch counter is process state.

TEST(VeruveDeathTest, MissingPoolsAndRefusalsAreRunTimeErrors) {
    struct {
        const char *text;
        step_fn step;
    } cases[] = {
        {"unspecified allocate node method",
         [](fr *) { f_method_t_allocate_node(&model.allocate, nullptr, 1); }},
        {"unspecified create node method",
         [](fr *) { f_method_t_create_node(&model.create, nullptr, 1); }},
        {"unspecified destroy node method",
         [](fr *) { f_method_t_destroy_node(&model.destroy, nullptr, 1); }},
        {"unsuccessful attempt to destroy resources",
         [](fr *) { f_method_t_destroy_node(&model.destroy, &pool, 5); }},
        {"unsuccessful attempt to release resources",
         [](fr *) {
             // Holds 1 token and then releases 2, so the refusal comes from the amount held and
             // not from a missing pool.
             f_method_t_allocate_node(&model.allocate, &pool, 1);
             f_method_t_release_node(&model.release, &pool, 2);
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        step_fn step = c.step;
        // The whole run takes place in the child, from the reset on. Getting past the error prints
        // a line and exits with 0, which does not match the expected code 1.
        EXPECT_EXIT(
            {
                reset_model();
                start(step);
                tt_run_calendar();
                fprintf(stderr, "the run went on\n");
                exit(0);
            },
            testing::ExitedWithCode(1), std::string("RUN TIME ERROR -+\n\\|     ") + c.text);
    }
}

namespace {

[[noreturn]] void fail_child(const char *why) {
    fprintf(stderr, "%s\n", why);
    // Code 2 differs from both a normal end and a run-time error, and the printed reason appears
    // in the death test's output.
    exit(2);
}

void module_initialiser_child() {
    fr *frames = g_p_tr->p_fr;
    auto marked = [] {
        // The 5 is a marker: it survives when the initialiser skips consume and turns to 0 when
        // consume is initialised.
        consume.total_quantity = 5;
        consume.free_quantity = 5;
    };
    // bring the initialiser's batch counter up to this batch
    g_batch = 1000;
    // Calls the initialiser until the marker survives, which means it has nothing left to do for
    // this batch. The limit of 2000 lies above the 1000 batches set, so a counter rising by one
    // per call still gets there.
    for (int calls = 0;; calls++) {
        marked();
        f_module_veruve(&md_veruve);
        if (consume.total_quantity == 5) break;
        if (calls > 2000) fail_child("the initialiser never caught up with the batch");
    }
    g_batch++;
    marked();
    f_module_veruve(&md_veruve);
    if (consume.total_quantity != 0 || consume.free_quantity != 0)
        fail_child("consume not initialised in a new batch");
    // The marker is set again without touching g_batch, so a second initialisation in the same
    // batch would be noticed.
    marked();
    f_module_veruve(&md_veruve);
    if (consume.total_quantity != 5) fail_child("consume initialised twice in one batch");
    if (g_p_tr->p_fr != frames) fail_child("frame record left behind");
    fprintf(stderr, "consume initialised once per batch\n");
    exit(0);
}

}  // namespace

TEST(VeruveDeathTest, ModuleInitialiserResetsConsumeOncePerBatch) {
    EXPECT_EXIT(module_initialiser_child(), testing::ExitedWithCode(0),
                "consume initialised once per batch");
}

// ---- the module's descriptor and tables -----------------------------------------------

TEST(VeruveModule, DescriptorTablesAndPorts) {
    static const char *const names[] = {
        "method::t_submodel", "::in::method::t_submodel", "method::t_allocate_node",
        "method::t_block_node", "method::t_branch_node", "method::t_call_node",
        "method::t_create_node", "method::t_delay_node", "method::t_destroy_node",
        "method::t_enter_node", "method::t_fork_node", "method::t_interrupt_node",
        "method::t_join_node", "method::t_release_node", "method::t_resume_node",
        "method::t_return_node", "method::t_service_node", "method::t_set_node",
        "method::t_sink_node", "method::t_source_node", "method::t_split_node",
        "method::t_super_node", "method::t_user_node", "reseed::t_random_stream",
        "f_module_veruve", "ef_module_veruve"};
    // Ties the list of names to the library's table, which the loop below walks with the same
    // index.
    static_assert(sizeof names / sizeof names[0] == FH_VERUVE_COUNT);
    EXPECT_EQ(md_veruve.h.kind, K_MD);
    EXPECT_TRUE(md_veruve.h.flags & HD_LIBRARY);
    EXPECT_STREQ(md_veruve.h.name, "veruve");
    EXPECT_EQ(md_veruve.a_fh, a_fh_veruve);
    EXPECT_EQ(md_veruve.a_ci, a_ci_veruve);
    EXPECT_EQ(md_veruve.n_ci, 5);
    EXPECT_EQ(md_veruve.f_init, f_module_veruve);
    EXPECT_EQ(md_veruve.f_exit, ef_module_veruve);
    EXPECT_EQ(md_veruve.ap_md[0], &md_veruve);
    for (int i = 0; i < FH_VERUVE_COUNT; i++) {
        SCOPED_TRACE(names[i]);
        const fh &f = a_fh_veruve[i];
        EXPECT_EQ(f.h.kind, K_FH);
        EXPECT_STREQ(f.h.name, names[i]);
        // The in port belongs to the submodel method's own entry, while the others belong to the
        // module.
        EXPECT_EQ(f.h.owner, i == FH_IN_PORT ? &a_fh_veruve[0].h : &md_veruve.h);
        EXPECT_NE(f.code, nullptr);
        // every method's frame shows its arguments; only the exit function has none
        if (i == FH_MODULE_EXIT)
            EXPECT_EQ(f.arg_bytes, 0);
        else
            EXPECT_GE(f.arg_bytes, int32_t(sizeof(void *)));
    }
    // One entry past the count is still part of the array: a zeroed record that closes it.
    EXPECT_EQ(a_fh_veruve[FH_VERUVE_COUNT].h.kind, 0);
    EXPECT_EQ(a_fh_veruve[FH_VERUVE_COUNT].code, nullptr);
    EXPECT_EQ(a_fh_veruve[FH_M_SINK].code, reinterpret_cast<void *>(f_method_t_sink_node));
    EXPECT_EQ(a_fh_veruve[FH_IN_PORT].code, reinterpret_cast<void *>(tr_port_method));

    EXPECT_EQ(veruve_in_port.h.kind, K_ENTER_NODE);
    EXPECT_STREQ(veruve_in_port.h.name, "in::method::t_submodel");
    EXPECT_EQ(veruve_in_port.h.owner, &a_fh_veruve[FH_IN_PORT].h);
    EXPECT_EQ(veruve_in_port.f_method, reinterpret_cast<any_fn>(tr_port_method));
    EXPECT_EQ(veruve_out_port.h.kind, K_RETURN_NODE);
    EXPECT_STREQ(veruve_out_port.h.name, "out::method::t_submodel");
    EXPECT_EQ(veruve_out_port.f_method, reinterpret_cast<any_fn>(f_method_t_return_node));

    ci *ports[] = {di_begin, di_continue, di_break, di_do, di_end};
    static const char *const port_names[] = {"di_begin", "di_continue", "di_break", "di_do",
                                             "di_end"};
    for (int i = 0; i < 5; i++) {
        // The named port pointers must lead into the table in this order, since the module lists
        // its ports through that table.
        EXPECT_EQ(ports[i], &a_ci_veruve[i]);
        EXPECT_EQ(ports[i]->h.kind, K_PORT);
        EXPECT_STREQ(ports[i]->h.name, port_names[i]);
    }
    EXPECT_EQ(di_loop_save, nullptr);
    EXPECT_EQ(consume.h.owner, &md_veruve.h);
    EXPECT_EQ(consume.f_method, f_token_t_resource);
}
