// Breakpoints and steps at traced events: time breakpoints and their
// retirement until a reset, breakpoints on transaction numbers across
// creation, destruction and resets, named and scope breakpoints, removal and
// its messages, the steps' filters, counts and intervals, and the faults of
// an interrupt meeting a break, a range without objects and an action that
// removes another taken breakpoint.  Stops are seen as the shell's entries,
// confirmations and actions through the shell's and the printer's seams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "break.h"
#include "diz_print.h"
#include "ev_hash.h"
#include "exception.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "queue.h"
#include "seam_probe.h"
#include "trace.h"
#include "tt.h"
#include "unshared.h"
#include "vez_ir.h"

namespace {

// ---- the test model ---------------------------------------------------------------------

struct BreakModel {
    mi sub, sub2;
    ni n[5];  // bs.n[0] .. bs.n[4]
    ni far;   // bs2.far
    ci cat;
    ri res, pool;
};
BreakModel M;
char g_names[5][8];

void setup_model() {
    memset(&M, 0, sizeof M);
    M.sub.h = {K_MI, 0, "bs", &tt_module.h, nullptr, nullptr};
    M.sub2.h = {K_MI, 0, "bs2", &tt_module.h, nullptr, nullptr};
    for (int i = 0; i < 5; i++) {
        snprintf(g_names[i], sizeof g_names[i], "n[%d]", i);
        M.n[i].h = {K_DELAY_NODE, 0, g_names[i], &M.sub.h, nullptr, nullptr};
    }
    M.far.h = {K_DELAY_NODE, 0, "far", &M.sub2.h, nullptr, nullptr};
    M.cat.h = {K_CATEGORY, 0, "c1", &tt_module.h, nullptr, nullptr};
    M.res.h = {K_RI, 0, "res", &M.sub.h, nullptr, nullptr};
    M.pool.h = {K_RI, 0, "pool", &tt_module.h, nullptr, nullptr};
}

// ---- what the shell and the printer were asked ---------------------------------------------

struct Stop {
    int code;
    double time;
    bool operator==(const Stop &o) const { return code == o.code && time == o.time; }
};
std::ostream &operator<<(std::ostream &o, const Stop &s) { return o << "{" << s.code << " at " << s.time << "}"; }
using Stops = std::vector<Stop>;
Stops g_stops;
std::function<void(int)> g_in_shell;  // what the user does at a stop
void on_shell(int code) {
    g_stops.push_back({code, g_tm_current});
    if (g_in_shell) g_in_shell(code);
}

using Confirms = std::vector<std::pair<int, uint32_t>>;  // reason, number
Confirms g_confirms;
tb_spec_desc g_last_desc;  // of the last confirmation
void confirm_seam(int is_trace, int change, const tb_spec_desc *spec) {
    if (is_trace) return;
    g_confirms.push_back({change, spec->number});
    g_last_desc = *spec;
}

std::vector<uint32_t> g_done;  // the breakpoints whose action ran
std::function<int(uint32_t)> g_do;  // what an action answers; 1 when unset
int do_seam(ex *, int is_break, uint32_t number) {
    EXPECT_EQ(is_break, 1);
    g_done.push_back(number);
    return g_do ? g_do(number) : 1;
}

char g_clause_storage[8];
ex *act(int i) { return reinterpret_cast<ex *>(&g_clause_storage[i]); }
ex *cond(int i) { return reinterpret_cast<ex *>(&g_clause_storage[i]); }

std::vector<uint32_t> numbers(qd_head *list) {
    std::vector<uint32_t> out;
    for (break_spec *s = qd_first<break_spec>(list); s; s = qd_nx(offsetof(break_spec, l_kind), s))
        out.push_back(s->number);
    return out;
}
using Numbers = std::vector<uint32_t>;

void remove_every_breakpoint() {
    while (break_spec *b = qd_first<break_spec>(&qh_break_used)) br_unbreak_any(b, TR_REMOVED_ALL);
    br_step_cancel();
    br_step_pending = {};
}

// what every test of stops starts from: tracing on, an interactive shell
// seen through its seam, trace lines in a file of their own
class StopsSeen : public ::testing::Test {
  protected:
    FILE *capture = nullptr, *saved_trace = nullptr, *saved_irkout = nullptr;
    t_trans *saved_tr = nullptr;

    void SetUp() override {
        saved_tr = g_p_tr;
        saved_trace = g_f_trace;
        saved_irkout = g_f_irkout;
        fresh_capture();
        g_trace_on = TRACE_ON;
        g_ir_seam = {};
        g_ir_seam.interactive = 1;
        g_ir_seam.on_shell = on_shell;
        g_trace_seam = {};
        g_trace_seam.br_do = do_seam;
        g_trace_seam.pr_trace_or_break = confirm_seam;
        g_stops.clear();
        g_confirms.clear();
        g_done.clear();
        g_do = nullptr;
        g_in_shell = nullptr;
    }
    void TearDown() override {
        remove_every_breakpoint();
        g_ir_seam = {};
        g_trace_seam = {};
        g_do = nullptr;
        g_in_shell = nullptr;
        g_break = 0;
        tr_interrupt_clear();
        g_trace_on = 0;
        g_p_tr = saved_tr;
        g_f_trace = saved_trace;
        g_f_irkout = saved_irkout;
        fclose(capture);
        c_te = {};
    }
    void fresh_capture() {
        if (capture) fclose(capture);
        capture = tmpfile();
        g_f_trace = g_f_irkout = capture;
    }
    // the number of trace lines written since the last call
    int traced() {
        fflush(capture);
        rewind(capture);
        int n = 0;
        char b[1024];
        while (fgets(b, sizeof b, capture))
            if (strstr(b, " # ")) n++;
        fresh_capture();
        return n;
    }
};

// Transactions as plain records in the list of live ones, at a clock the
// test sets.
class Breaks : public StopsSeen {
  public:
    std::vector<t_trans *> made;
    uint32_t saved_seq = 0;
    t_trans *t = nullptr, *t2 = nullptr;

    void SetUp() override {
        StopsSeen::SetUp();
        setup_model();
        saved_seq = g_tr_id_seq;
        g_tr_id_seq = 10;  // the numbers given so far
        t = trans(7, &M.n[0], &M.sub);
        t2 = trans(8, &M.far, &M.sub2);
        g_p_tr = t;
    }
    void TearDown() override {
        StopsSeen::TearDown();
        for (t_trans *x : made) {
            qd_remove(TR_OFF(l_live), &g_qh_tr, x);
            free(x->ts_name);
            free(x);
        }
        g_tr_id_seq = saved_seq;
        g_tm_current = 0.0;
    }
    t_trans *trans(uint32_t id, ni *at, mi *sub) {
        t_trans *x = static_cast<t_trans *>(calloc(1, sizeof(t_trans)));
        x->h.kind = K_TR;
        x->h.name = "";
        x->id = id;
        x->env.p_ni = at;
        x->env.p_mi = sub;
        x->create_op = CR_CREATE;
        qd_intail(TR_OFF(l_live), &g_qh_tr, x);
        made.push_back(x);
        return x;
    }
    void at(double time) { g_tm_current = time; }
    // a creation event of x, as the current transaction
    void create(t_trans *x) {
        g_p_tr = x;
        trace_tr_create(x);
    }
    // x enters node i of the array
    void enter(t_trans *x, int i) {
        g_p_tr = x;
        x->env.p_ni = &M.n[i];
        trace_ni_entry(&M.n[i]);
    }
    // what a reset does for breakpoints
    void reset_breaks() {
        at(0.0);
        br_at_reset_init();
    }
    int global(uint32_t categories, ex *action = nullptr, ex *condition = nullptr) {
        return br_scope(1, nullptr, 0, 1, 0, categories, condition, action);
    }
};

std::string stderr_of(const std::function<void()> &f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}
bool has(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }

}  // namespace

// ---- time breakpoints ---------------------------------------------------------------------

TEST_F(Breaks, ATimeBreakpointStopsAtEveryEventAtItsTimeThenRetiresUntilAReset) {
    int b = br_time(1, 10.0, TC_CREATE, nullptr, nullptr);
    ASSERT_GT(b, 0);
    EXPECT_EQ(numbers(&qh_break_misc), Numbers{(uint32_t)b});
    at(5.0);
    create(t);
    EXPECT_EQ(traced(), 0) << "tracing itself traces nothing";
    at(10.0);
    create(t);
    create(t2);
    trace_post(t);  // not its category
    EXPECT_EQ(g_stops, (Stops{{-4, 10.0}, {-4, 10.0}}));
    EXPECT_EQ(traced(), 2) << "the events it stops at are traced";
    at(12.0);
    create(t);  // the first matching event after a stop past its time retires it
    EXPECT_EQ(traced(), 0);
    EXPECT_EQ(numbers(&qh_break_at_reset), Numbers{(uint32_t)b});
    at(15.0);
    create(t);
    EXPECT_EQ(g_stops.size(), 2u) << "retired until the next reset";
    EXPECT_EQ(g_confirms, (Confirms{{TR_ADDED, b}, {BR_TAKING, b}, {BR_TAKING, b}}));

    reset_breaks();
    EXPECT_EQ(numbers(&qh_break_misc), Numbers{(uint32_t)b});
    at(10.0);
    create(t);
    EXPECT_EQ(g_stops.size(), 3u);
}

TEST_F(Breaks, ATimeBreakpointWithNoEventAtItsTimeStopsOnceAfterIt) {
    br_time(1, 10.0, TC_CREATE, nullptr, nullptr);
    at(5.0);
    create(t);
    at(12.0);
    create(t);
    at(13.0);
    create(t);
    at(14.0);
    create(t);
    EXPECT_EQ(g_stops, (Stops{{-4, 12.0}}));
}

TEST_F(Breaks, ATimeAlreadyPastIsHeldUntilTheResetAndConfirmedOnce) {
    at(20.0);
    int b = 0;
    std::string err = stderr_of([&] { b = br_time(1, 10.0, TC_CREATE, nullptr, nullptr); });
    EXPECT_TRUE(has(err, "break time is prior to current simulation time")) << err;
    EXPECT_EQ(g_confirms, (Confirms{{TR_ADDED, b}}));
    EXPECT_EQ(g_last_desc.time, 10.0);
    EXPECT_EQ(g_last_desc.categories, (uint32_t)TC_CREATE);
    EXPECT_EQ(g_last_desc.kind, BK_TIME | BK_BREAK | BK_AT_RESET);
    break_spec *s = qd_first<break_spec>(&qh_break_at_reset);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, BK_TIME | BK_BREAK | BK_AT_RESET);
    EXPECT_EQ(s->tr_id, 1u);
    create(t);
    at(30.0);
    create(t);
    EXPECT_TRUE(g_stops.empty());
    reset_breaks();
    at(10.0);
    create(t);
    EXPECT_EQ(g_stops, (Stops{{-4, 10.0}}));

    // a time before 0 is refused
    g_stops.clear();
    err = stderr_of([&] { EXPECT_EQ(br_time(1, -1.0, TC_CREATE, nullptr, nullptr), 0); });
    EXPECT_TRUE(has(err, "break time is invalid")) << err;
    EXPECT_EQ(g_n_break, 1);
}

// ---- transactions by number, by name, scopes ---------------------------------------------------

TEST_F(Breaks, NamedBreakpointsFollowTheNames) {
    f_set_name_t_trans(t, "alpha");
    int b = br_trans_name(1, "alpha", TC_CREATE, nullptr, nullptr);
    EXPECT_STREQ(g_last_desc.name, "alpha");
    EXPECT_TRUE(t->h.flags & HD_HAS_BREAK);
    EXPECT_FALSE(t2->h.flags & HD_HAS_BREAK);
    create(t);
    create(t2);
    EXPECT_EQ(g_stops.size(), 1u);
    f_set_name_t_trans(t2, "alpha");  // renamed into it
    EXPECT_TRUE(t2->h.flags & HD_HAS_BREAK);
    create(t2);
    EXPECT_EQ(g_stops.size(), 2u);
    f_set_name_t_trans(t, "beta");  // renamed out of it
    create(t);
    EXPECT_EQ(g_stops.size(), 2u);
    br_trans_name(0, "alpha", TC_CREATE, nullptr, nullptr);
    EXPECT_EQ(g_n_break, 0);
    EXPECT_FALSE(t2->h.flags & HD_HAS_BREAK) << "no breakpoint names it any more";
    EXPECT_EQ(g_confirms.back(), std::make_pair((int)TR_REMOVED, (uint32_t)b));
}

TEST_F(Breaks, ABoundTransactionBreakpointStopsOnlyItsTransactionsEvents) {
    int b = br_trans(1, t, TC_NODE_ENTER, nullptr, nullptr);
    EXPECT_EQ(br_trans_id(1, 8, TC_CREATE, nullptr, nullptr), b + 1) << "a live number binds";
    EXPECT_EQ(numbers(&qh_break_trans), (Numbers{(uint32_t)b, (uint32_t)b + 1}));
    enter(t, 1);
    enter(t2, 1);
    create(t);
    create(t2);
    EXPECT_EQ(g_stops.size(), 2u);
    // destroyed: held until the reset, then waiting for the number again
    br_break_trans_destroyed(t);
    EXPECT_EQ(numbers(&qh_break_at_reset), Numbers{(uint32_t)b});
    reset_breaks();
    EXPECT_EQ(numbers(&qh_break_unborn), Numbers{(uint32_t)b});
    EXPECT_EQ(g_br_new_trans_id, 7u);
    br_trans(0, t2, TC_CREATE, nullptr, nullptr);
    EXPECT_FALSE(t2->h.flags & HD_HAS_BREAK);
}

TEST_F(Breaks, OverlappingScopesRemovedOneAtATime) {
    int a = br_scope(1, &M.n[0].h, 1, 3, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr);  // n[0..2]
    int b = br_scope(1, &M.n[2].h, 1, 3, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr);  // n[2..4]
    for (ni &x : M.n) EXPECT_TRUE(x.h.flags & HD_HAS_BREAK);
    EXPECT_FALSE(M.far.h.flags & HD_HAS_BREAK);
    enter(t, 2);
    EXPECT_EQ(g_confirms, (Confirms{{TR_ADDED, a}, {TR_ADDED, b}, {BR_TAKING, a}, {BR_TAKING, b}}))
        << "both take an object they share";
    EXPECT_EQ(g_stops.size(), 1u);

    br_scope(0, &M.n[0].h, 1, 3, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr);
    EXPECT_FALSE(M.n[0].h.flags & HD_HAS_BREAK);
    EXPECT_FALSE(M.n[1].h.flags & HD_HAS_BREAK);
    for (int i = 2; i < 5; i++) EXPECT_TRUE(M.n[i].h.flags & HD_HAS_BREAK) << i;
    g_stops.clear();
    for (int i = 0; i < 5; i++) enter(t, i);
    EXPECT_EQ(g_stops.size(), 3u) << "the other one keeps all of its objects";
    br_unbreak(b);
    for (ni &x : M.n) EXPECT_FALSE(x.h.flags & HD_HAS_BREAK);

    // a range of no objects (an array whose size is unknown) is refused
    std::string err = stderr_of([&] {
        EXPECT_EQ(br_scope(1, &M.n[0].h, 1, 0, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr), 0);
    });
    EXPECT_TRUE(has(err, "invalid breakpoint range")) << err;
    EXPECT_EQ(g_n_break, 0);
    EXPECT_FALSE(M.n[0].h.flags & HD_HAS_BREAK);
}

// The other object of resource and set events; the transaction's category.
TEST_F(Breaks, ScopesOnTheEventsOtherObjectsAndTheTransactionsCategory) {
    br_scope(1, &M.res.h, 0, 1, sizeof(ri), TC_RESOURCE, nullptr, nullptr);
    br_scope(1, &M.cat.h, 0, 1, sizeof(ci), TC_CREATE, nullptr, nullptr);
    trace_ri(t, &M.pool, 1, 0, 21);
    EXPECT_TRUE(g_stops.empty());
    trace_ri(t, &M.res, 1, 0, 21);
    EXPECT_EQ(g_stops.size(), 1u);
    create(t);
    EXPECT_EQ(g_stops.size(), 1u);
    t->ts_category = &M.cat;
    create(t);
    EXPECT_EQ(g_stops.size(), 2u);
}

TEST_F(Breaks, GlobalBreakpointsAndTheMonitorRule) {
    global(TC_CREATE);
    t->status |= TR_MONITOR;  // a source's monitor
    create(t);
    EXPECT_TRUE(g_stops.empty()) << "a monitor's events need the source category";
    global(TC_CREATE | TC_SOURCE);
    create(t);
    EXPECT_EQ(g_stops.size(), 1u);
    t->status &= ~TR_MONITOR;
}

TEST_F(Breaks, ConditionsAndActionsDecideTheStop) {
    static int asked;
    asked = 0;
    g_trace_seam.br_if = [](ex *, int kind, uint32_t) {
        EXPECT_EQ(kind, 1);
        return ++asked == 2 ? 1 : 0;
    };
    int b = global(TC_CREATE, nullptr, cond(1));
    create(t);
    create(t);
    EXPECT_EQ(g_stops.size(), 1u) << "only while the condition holds";
    br_unbreak(b);
    // an action that goes on (continue) does not stop; the answers are ORed
    int go_on = global(TC_CREATE, act(1)), stop = global(TC_CREATE, act(2));
    g_do = [go_on](uint32_t n) { return n == (uint32_t)go_on ? 0 : 1; };
    create(t);
    EXPECT_EQ(g_done, (std::vector<uint32_t>{(uint32_t)stop, (uint32_t)go_on})) << "newest first";
    EXPECT_EQ(g_stops.size(), 2u);
    br_unbreak(stop);
    create(t);
    EXPECT_EQ(g_stops.size(), 2u);
    EXPECT_EQ(p_last_break->number, (uint32_t)go_on);
}

TEST_F(Breaks, UnbreakRightAfterAStopRemovesTheOneJustTaken) {
    int a = global(TC_CREATE), b = global(TC_NODE_ENTER);
    g_in_shell = [](int) { br_unbreak(0); };
    enter(t, 1);
    EXPECT_EQ(g_confirms.back(), std::make_pair((int)TR_REMOVED, (uint32_t)b));
    EXPECT_EQ(numbers(&qh_break_misc), Numbers{(uint32_t)a});
    g_in_shell = nullptr;
    enter(t, 1);
    EXPECT_EQ(g_stops.size(), 1u);
    std::string err = stderr_of([] { br_unbreak(0); });
    EXPECT_TRUE(has(err, "There is no current breakpoint to unbreak.")) << err;
}

TEST_F(Breaks, TheUnbreakMessages) {
    struct {
        std::function<void()> command;
        const char *message;
    } cases[] = {
        {[] { br_unbreak(-1); }, "No breakpoints found. Could not do unbreak."},
        {[] { br_unbreak(99); }, "Breakpoint 99 not found."},
        {[] { br_time(0, 3.0, TC_CREATE, nullptr, nullptr); }, "No breakpoint matches the request unbreak"},
    };
    for (auto &c : cases) {
        std::string err = stderr_of(c.command);
        EXPECT_TRUE(has(err, c.message)) << err;
    }
    global(TC_CREATE);
    global(TC_CREATE);
    std::string err = stderr_of([] { br_scope(0, nullptr, 0, 1, 0, TC_CREATE, nullptr, nullptr); });
    EXPECT_TRUE(has(err, "Multiple matching breakpoints. Must unbreak by break number.")) << err;
    EXPECT_EQ(g_n_break, 2);
    int c = br_time(1, 3.0, TC_CREATE, nullptr, nullptr);
    g_confirms.clear();
    br_unbreak(-1);
    EXPECT_EQ(g_n_break, 0);
    EXPECT_EQ(g_confirms.size(), 3u);
    EXPECT_EQ(g_confirms.front(), std::make_pair((int)TR_REMOVED_ALL, (uint32_t)c)) << "newest first";
    // numbers are never given again
    EXPECT_EQ(global(TC_CREATE), c + 1);
}

// ---- faults -------------------------------------------------------------------------------

// An interrupt request and a breakpoint (or a completed step) at one event:
// the shell is entered for the interrupt, and nothing is left over for the
// next traced event.
TEST_F(Breaks, AnInterruptTakesTheStopOfItsEvent) {
    global(TC_CREATE, act(1));
    tr_interrupt_request();
    create(t);
    EXPECT_EQ(g_stops, (Stops{{0, 0.0}}));
    trace_post(t);  // matches no breakpoint
    EXPECT_EQ(g_stops.size(), 1u) << "no stale break";
    EXPECT_TRUE(g_done.empty()) << "no action for the interrupted event";
    create(t);
    EXPECT_EQ(g_stops.size(), 2u);
    EXPECT_EQ(g_done.size(), 1u);
    remove_every_breakpoint();

    step_request one = {};
    one.requested = TC_CREATE;
    br_step_setup(&one);
    tr_interrupt_request();
    create(t);
    EXPECT_EQ(g_stops.size(), 3u);
    EXPECT_EQ(g_stops.back().code, 0);
    // a later breakpoint whose action goes on stops nothing
    global(TC_CREATE, act(2));
    g_do = [](uint32_t) { return 0; };
    create(t);
    EXPECT_EQ(g_stops.size(), 3u) << "the step was completed at the interrupted event";
}

// An action removes another breakpoint that the same event took: that one's
// action does not run, nor is it confirmed.
TEST_F(Breaks, AnActionRemovingAnotherTakenBreakpoint) {
    static int older;
    older = global(TC_CREATE, act(1));
    int newer = global(TC_CREATE, act(2));
    g_do = [](uint32_t n) {
        if (n != (uint32_t)older) br_unbreak(older);
        return 1;
    };
    create(t);
    EXPECT_EQ(g_done, std::vector<uint32_t>{(uint32_t)newer});
    EXPECT_EQ(g_confirms.back(), std::make_pair((int)TR_REMOVED, (uint32_t)older));
    EXPECT_EQ(qh_break_taken.first, nullptr);
    EXPECT_EQ(g_n_break, 1);
    EXPECT_EQ(g_stops.size(), 1u);
}

// An action's events match its own breakpoint: neither stopped at nor run
// again.
TEST_F(Breaks, BreakActionsDoNotRecurse) {
    global(TC_DEFAULT_EVENT, act(1));
    static int depth;
    depth = 0;
    g_do = [](uint32_t) {
        if (++depth < 5) trace_text("inside", nullptr, g_p_tr, 0);
        return 1;
    };
    trace_text("outside", nullptr, t, 0);
    EXPECT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(traced(), 1) << "only the event it stopped at";
    EXPECT_EQ(g_break_or_trace_do, 0);
}

// ---- steps ---------------------------------------------------------------------------------

TEST_F(Breaks, AStepOnOneTransactionCompletesWhenItSinks) {
    step_request r = {};
    r.flags = SR_TRANS | SR_UNBOUND;  // the current transaction
    r.count = 3;
    g_p_tr = t;
    br_step_setup(&r);
    EXPECT_EQ(br_step_pending.tr_id, 7u);
    EXPECT_FALSE(br_step_pending.flags & SR_UNBOUND);
    enter(t, 1);
    enter(t2, 1);  // another transaction's
    EXPECT_TRUE(g_stops.empty());
    t->status |= TR_SINK_PENDING;
    g_p_tr = t;
    trace_sink(t);
    EXPECT_EQ(g_stops, (Stops{{-4, 0.0}})) << "its last event ends the step";
    EXPECT_EQ(br_step_pending.remaining, 1);
    EXPECT_TRUE(br_step_pending.flags & SR_UNBOUND);
    t->status &= ~TR_SINK_PENDING;
    enter(t, 2);
    EXPECT_EQ(g_stops.size(), 1u);

    // again at the shell of the root: the step stays unbound and counts
    // any transaction's events, three of them
    g_p_tr = g_p_tr_root;
    br_step_again(1);
    EXPECT_TRUE(br_step_pending.flags & SR_UNBOUND);
    EXPECT_EQ(br_step_pending.remaining, 3);
    enter(t2, 0);
    enter(t, 0);
    EXPECT_EQ(g_stops.size(), 1u);
    enter(t2, 0);
    EXPECT_EQ(g_stops.size(), 2u);
}

TEST_F(Breaks, AStepWithAnIntervalAndTheStepAgain) {
    step_request r = {};
    r.flags = SR_INTERVAL;
    r.interval = 5.0;
    r.requested = TC_CREATE;
    br_step_setup(&r);
    for (double time : {2.0, 4.0, 5.0, 6.0}) {
        at(time);
        create(t);
    }
    EXPECT_EQ(g_stops, (Stops{{-4, 5.0}}));
    br_step_again(2);  // two more intervals
    for (double time : {10.0, 12.0, 15.0, 16.0}) {
        at(time);
        create(t);
    }
    EXPECT_EQ(g_stops, (Stops{{-4, 5.0}, {-4, 15.0}}));
    // again after a long pause: the next interval from now
    at(40.0);
    br_step_again(1);
    EXPECT_EQ(br_step_pending.next_time, 45.0);
    // a step again with nothing before it: one event of the default set
    br_step_pending = {};
    br_step_again(0);
    enter(t, 0);
    EXPECT_EQ(g_stops.size(), 3u);
}

// Each filter of a step, one at a time: the index of the event that
// completes a step of one event.
TEST_F(Breaks, TheFiltersOfAStep) {
    t2->env.p_mi = &M.sub2;
    struct Case {
        const char *name;
        std::function<void(step_request &)> request;
        std::function<void(Breaks &)> world;  // set before the events
        int completes;
    };
    // events: 0 t2 at far (sub2), 1 t at n[0], 2 t at n[2], 3 t creates
    // on res, 4 t creates with category c1
    auto events = [](Breaks &f) -> int {
        int before = (int)g_stops.size();
        g_p_tr = f.t2;
        trace_ni_entry(&M.far);
        if ((int)g_stops.size() > before) return 0;
        f.enter(f.t, 0);
        if ((int)g_stops.size() > before) return 1;
        f.enter(f.t, 2);
        if ((int)g_stops.size() > before) return 2;
        g_p_tr = f.t;
        trace_ri(f.t, &M.res, 1, 0, 21);
        if ((int)g_stops.size() > before) return 3;
        f.t->ts_category = &M.cat;
        f.create(f.t);
        f.t->ts_category = nullptr;
        if ((int)g_stops.size() > before) return 4;
        return -1;
    };
    Case cases[] = {
        {"no filter", [](step_request &) {}, nullptr, 0},
        {"submodel", [](step_request &r) { r.flags = SR_SUBMODEL; r.mi_first = r.mi_last = &M.sub; }, nullptr, 1},
        {"node range",
         [](step_request &r) { r.flags = SR_NODE; r.ni_first = &M.n[1]; r.ni_last = &M.n[3]; }, nullptr, 2},
        {"object", [](step_request &r) { r.flags = SR_OBJECT; r.obj_first = r.obj_last = &M.res.h; }, nullptr, 3},
        {"category", [](step_request &r) { r.flags = SR_CATEGORY; r.cat_first = r.cat_last = &M.cat; }, nullptr, 4},
        {"the current node", [](step_request &r) { r.flags = SR_NODE; },
         [](Breaks &) { c_te.p_ni = &M.n[2]; }, 2},
        {"the current submodel", [](step_request &r) { r.flags = SR_SUBMODEL; },
         [](Breaks &) { c_te.p_mi = &M.sub; }, 1},
        {"a name", [](step_request &r) { r.flags = SR_NAME; r.name = const_cast<char *>("alpha"); },
         [](Breaks &f) { f_set_name_t_trans(f.t, "alpha"); }, 1},
        {"a number", [](step_request &r) { r.flags = SR_TRANS; r.tr_id = 7; }, nullptr, 1},
        {"the categories", [](step_request &r) { r.requested = TC_RESOURCE | TC_CREATE; }, nullptr, 3},
        {"a condition", [](step_request &r) { r.flags = SR_CONDITION; r.condition = cond(1); },
         [](Breaks &) {
             g_trace_seam.br_if = [](ex *, int kind, uint32_t) {
                 EXPECT_EQ(kind, 2);
                 return g_p_tr->env.p_ni == &M.n[2] ? 1 : 0;
             };
         },
         2},
    };
    for (Case &c : cases) {
        step_request r = {};
        c.request(r);
        c_te = {};
        g_trace_seam.br_if = nullptr;
        f_set_name_t_trans(t, "");
        if (c.world) c.world(*this);
        g_p_tr = g_p_tr_root;
        br_step_setup(&r);
        EXPECT_EQ(events(*this), c.completes) << c.name;
        EXPECT_EQ(br_step_pending.categories, 0u) << c.name;
        br_step_cancel();
    }
}

// A range requested without bounds follows the interpreter's current
// object at every step again; a fixed one stays.
TEST_F(Breaks, AnUnfixedRangeFollowsTheCurrentNode) {
    step_request r = {};
    r.flags = SR_NODE;
    c_te.p_ni = &M.n[2];
    br_step_setup(&r);
    EXPECT_FALSE(br_step_pending.flags & SR_NODE_FIXED);
    EXPECT_TRUE(br_step_pending.flags & SR_SUBMODEL_FIXED) << "not requested";
    enter(t, 1);
    enter(t, 2);
    EXPECT_EQ(g_stops.size(), 1u);
    c_te.p_ni = &M.n[3];
    br_step_again(1);
    enter(t, 2);
    enter(t, 3);
    EXPECT_EQ(g_stops.size(), 2u);
    r.ni_first = r.ni_last = &M.n[4];
    br_step_setup(&r);
    EXPECT_TRUE(br_step_pending.flags & SR_NODE_FIXED);
    br_step_again(1);
    EXPECT_EQ(br_step_pending.ni_first, &M.n[4]);
}

// ---- with the kernel: numbers across creation, destruction and resets; a
// step on the holders of an unshared variable -------------------------------------------------

namespace {

void live_a_while(void *) {
    tr_post(g_p_tr, 1.0);
    tr_switch(0);
}

class BreaksInARun : public StopsSeen {
  protected:
    void SetUp() override {
        tt_clear_all();
        StopsSeen::SetUp();
    }
    void TearDown() override {
        StopsSeen::TearDown();
        tt_clear_all();
    }
    // what a reset does: every transaction destroyed, numbers from 1
    void reset_run() {
        tt_clear_all();
        br_at_reset_init();
    }
    // n transactions created by the root, one after the other
    std::vector<uint32_t> spawn(int n) {
        std::vector<uint32_t> ids;
        for (int i = 0; i < n; i++) ids.push_back(tt_spawn(live_a_while, nullptr)->id);
        return ids;
    }
};

}  // namespace

TEST_F(BreaksInARun, ANumberAcrossCreationDestructionAndTwoResets) {
    int b = br_trans_id(1, 3, TC_CREATE, nullptr, nullptr);
    EXPECT_EQ(g_br_new_trans_id, 3u);
    EXPECT_EQ(numbers(&qh_break_unborn), Numbers{(uint32_t)b});
    EXPECT_EQ(spawn(3), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(g_stops.size(), 1u) << "at the creation of number 3";
    EXPECT_EQ(numbers(&qh_break_trans), Numbers{(uint32_t)b});
    EXPECT_EQ(g_br_new_trans_id, 0u);
    tt_run_calendar();  // they die
    EXPECT_EQ(numbers(&qh_break_at_reset), Numbers{(uint32_t)b});
    // number 2 is used already: held until the reset, in order of number
    int b2 = br_trans_id(1, 2, TC_CREATE, nullptr, nullptr);
    EXPECT_EQ(numbers(&qh_break_at_reset), (Numbers{(uint32_t)b2, (uint32_t)b}));
    spawn(2);
    EXPECT_EQ(g_stops.size(), 1u);

    for (int round = 0; round < 2; round++) {
        reset_run();
        EXPECT_EQ(numbers(&qh_break_unborn), (Numbers{(uint32_t)b2, (uint32_t)b})) << round;
        EXPECT_EQ(g_br_new_trans_id, 2u);
        g_stops.clear();
        spawn(4);
        EXPECT_EQ(g_stops.size(), 2u) << "numbers 2 and 3, round " << round;
        tt_run_calendar();
    }
}

namespace {

tt_var g_holder_var;
void hold_then_speak(void *arg) {
    if (arg) uv_ref(g_p_tr, &g_holder_var.p);
    tr_post(g_p_tr, 1.0);
    tr_switch(0);
    trace_text(arg ? "holder" : "other", nullptr, g_p_tr, 0);
}

}  // namespace

TEST_F(BreaksInARun, AStepOnTheHoldersOfAnUnsharedVariable) {
    g_holder_var.init("v");
    t_trans *other = tt_spawn(hold_then_speak, nullptr);
    t_trans *holder = tt_spawn(hold_then_speak, &g_holder_var);
    (void)other;
    step_request r = {};
    r.flags = SR_UNSHARED;
    r.unshared = &g_holder_var.p;
    r.requested = TC_DEFAULT_EVENT;
    br_step_setup(&r);
    static uint32_t stopped_in;
    stopped_in = 0;
    g_in_shell = [](int) { stopped_in = g_p_tr->id; };
    uint32_t holder_id = holder->id;
    tt_run_calendar();
    EXPECT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(stopped_in, holder_id);
}
