// Trace specifications, the trace decision and the trace message on a small
// model (one submodel with an array of five nodes and a service node, a
// second submodel, a category, a statistic and a resource), driven through
// the event hooks with transactions as plain records: ranges, numbers,
// names and their lifecycle, the two origins, the monitor rule, actions,
// flow control, the pause and the interrupt, the untrace messages, and every
// hook with its categories, objects and trace line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "break.h"
#include "diz_print.h"
#include "exception.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "queue.h"
#include "seam_probe.h"
#include "trace.h"
#include "tt.h"
#include "tt_irk.h"
#include "tt_fl.h"
#include "vez_ir.h"

namespace {

// ---- the test model ------------------------------------------------------------------

struct TraceModel {
    mi sub, sub2;
    ni n[5];  // ts.n[0] .. ts.n[4], delay nodes
    ni gate;  // ts.gate, a service node
    ni far;   // ts2.far
    ci cat;
    si waits;  // a discrete statistic of the gate
    ri res, pool;
};
// One shared model, rebuilt before each test of the fixture. The headers point at one another by
// address (gate to sub, waits to gate), so the model must stay in place and cannot be copied per
// test.
TraceModel M;
// The node headers keep pointers to these strings, so they need storage that outlives setup_model.
// Eight bytes hold "n[0]" to "n[4]" with their terminators.
char g_names[5][8];

// The memset also clears the trace chains and header flags left by the previous test, so it must
// come before the headers are filled in. The owner links built here are what yields names such as
// ts.gate and ts.gate.waits in the expected lines.
void setup_model() {
    memset(&M, 0, sizeof M);
    M.sub.h = {K_MI, 0, "ts", &tt_module.h, nullptr, nullptr};
    M.sub2.h = {K_MI, 0, "ts2", &tt_module.h, nullptr, nullptr};
    for (int i = 0; i < 5; i++) {
        snprintf(g_names[i], sizeof g_names[i], "n[%d]", i);
        M.n[i].h = {K_DELAY_NODE, 0, g_names[i], &M.sub.h, nullptr, nullptr};
    }
    M.gate.h = {K_SERVICE_NODE, 0, "gate", &M.sub.h, nullptr, nullptr};
    M.far.h = {K_DELAY_NODE, 0, "far", &M.sub2.h, nullptr, nullptr};
    M.cat.h = {K_CATEGORY, 0, "c1", &tt_module.h, nullptr, nullptr};
    M.waits.h = {K_DISCRETE, 0, "waits", &M.gate.h, nullptr, nullptr};
    // A minimum above the maximum stands for an empty range: no value has been collected yet.
    M.waits.min = 1e308;
    M.waits.max = -1e308;
    M.res.h = {K_RI, 0, "res", &M.sub.h, nullptr, nullptr};
    // These two quantities reappear in the expected resource lines as "(free=2, tot=5)". The hooks
    // get the quantity moved as an argument and leave the resource itself unchanged here.
    M.res.free_quantity = 2;
    M.res.total_quantity = 5;
    M.pool.h = {K_RI, 0, "pool", &tt_module.h, nullptr, nullptr};
}

// transactions as plain records in the list of live ones
std::vector<t_trans *> g_made;
// Makes a record without a stack or frames, enough for the hooks to read. It is linked into the
// kernel's list of live transactions, so it must be unlinked before it is freed; g_made remembers
// it for TearDown. Nothing is traced by making one: a test calls tr_trace_trans_reborn or
// trace_tr_create itself.
t_trans *trans(uint32_t id, ni *at, mi *sub) {
    t_trans *t = static_cast<t_trans *>(calloc(1, sizeof(t_trans)));
    t->h.kind = K_TR;
    t->h.name = "";
    t->id = id;
    t->env.p_ni = at;
    t->env.p_mi = sub;
    t->create_op = CR_CREATE;
    qd_intail(TR_OFF(l_live), &g_qh_tr, t);
    g_made.push_back(t);
    return t;
}

// what the clauses and the printer were asked
struct Clause {
    int is_break;
    uint32_t number;
    ex *action;
};
std::vector<Clause> g_actions;
// An answer of 1 closes the origin of the specification that ran the action; 0 leaves it open, so
// an older match of the same origin may run its action as well.
std::function<int(ex *)> g_action_result;  // what an action answers; 1 when unset
std::vector<std::pair<int, uint32_t>> g_confirmations;  // reason, number

// Takes the place of the statement interpreter. It logs the call before it asks for the answer, so
// an action that causes further events still appears in g_actions in starting order.
int fake_do(ex *s, int is_break, uint32_t number) {
    g_actions.push_back({is_break, number, s});
    return g_action_result ? g_action_result(s) : 1;
}
// Copies the number during the call instead of keeping spec, because the record of a removed
// specification may be used again for a new one.
void fake_confirm(int is_trace, int change, const tb_spec_desc *spec) {
    if (!is_trace) return;  // a breakpoint's
    g_confirmations.push_back({change, spec->number});
}

// distinct statements standing for actions
char g_act_storage[8];
// The result is an address to compare and nothing more; it points at a char and must not be
// dereferenced as an ex. That works because br_do and br_if are replaced wherever such a pointer
// is used. Valid indexes are 0 to 7, and slot 5 serves as a condition in some tests.
ex *act(int i) { return reinterpret_cast<ex *>(&g_act_storage[i]); }

// Walks the list of specifications in use. With number 0 it counts them all; otherwise it counts
// the records sharing that number, which can be several: a range of five nodes gives 5, a named
// specification with one copy gives 2.
int count_used(uint32_t number = 0) {
    int n = 0;
    for (trace_spec *s = qd_first<trace_spec>(&qh_trace_used); s; s = qd_nx(offsetof(trace_spec, l_list), s))
        if (!number || s->number == number) n++;
    return n;
}

// Restarts from the head after each removal, since one number may take several records off the
// list. TC_INSPECTOR is needed because an inspector's specification is refused to a plain user;
// the head would then stay in place and the loop would not end.
void remove_all_specs() {
    while (trace_spec *s = qd_first<trace_spec>(&qh_trace_used)) tr_untrace(s->number, TC_INSPECTOR);
}

class Tracing : public ::testing::Test {
  protected:
    FILE *capture = nullptr;
    FILE *saved_trace = nullptr, *saved_irkout = nullptr, *saved_irkin = nullptr;
    t_trans *saved_tr = nullptr;
    uint32_t saved_seq = 0;
    t_trans *t = nullptr, *t2 = nullptr;

    // Saves the globals it replaces, then sets up a batch run with tracing on, no interactive
    // input and empty seams. The model has to exist before trans is called, since the two records
    // point into it. Afterwards t, number 7 at ts.n[0], is the running transaction, and t2, number
    // 8, sits at ts2.far.
    void SetUp() override {
        setup_model();
        saved_tr = g_p_tr;
        saved_trace = g_f_trace;
        saved_irkout = g_f_irkout;
        saved_irkin = g_f_irkin;
        g_f_irkin = nullptr;
        fresh_capture();
        g_trace_on = TRACE_ON;
        g_trace_count = 0;
        g_flow_control = flow_control = 0;
        g_ir_seam = {};
        g_trace_seam = {};
        g_trace_seam.br_do = fake_do;
        g_trace_seam.pr_trace_or_break = fake_confirm;
        g_actions.clear();
        g_confirmations.clear();
        g_action_result = nullptr;
        saved_seq = g_tr_id_seq;
        // Numbers up to 10 count as given out. So 7 and 8 are live, 5 has no record and counts as
        // destroyed, and 12 is still to come; the tests on transaction numbers depend on this
        // split.
        g_tr_id_seq = 10;  // the numbers given so far
        t = trans(7, &M.n[0], &M.sub);
        t2 = trans(8, &M.far, &M.sub2);
        g_p_tr = t;
    }
    // Order matters. Specifications and breakpoints go first, while the transactions and objects
    // whose chains hold them still exist. The trace files are restored before capture is closed,
    // so no global is left pointing at a closed file. The records of g_made are unlinked from the
    // live list and freed last.
    void TearDown() override {
        g_p_tr = saved_tr;
        g_ir_seam = {};
        // Runs while fake_confirm is still installed, so a confirmation during the removal would
        // go to the log and not to the real printer. The trace seam is emptied just afterwards.
        remove_all_specs();
        g_trace_seam = {};
        while (break_spec *b = qd_first<break_spec>(&qh_break_used)) br_unbreak_any(b, TR_REMOVED_ALL);
        br_step_cancel();
        g_break = 0;
        tr_interrupt_clear();
        g_trace_on = 0;
        g_flow_control = flow_control = 0;
        g_f_trace = saved_trace;
        g_f_irkout = saved_irkout;
        g_f_irkin = saved_irkin;
        fclose(capture);
        tt_module.h.flags = 0;
        for (t_trans *x : g_made) {
            qd_remove(TR_OFF(l_live), &g_qh_tr, x);
            free(x->ts_name);
            free(x);
        }
        g_made.clear();
        g_tr_id_seq = saved_seq;
    }
    // Starting a new file, rather than rewinding the old one, means that the next read finds just
    // what was written in between. Both output globals are moved to the new file before anything
    // can write to the closed one.
    void fresh_capture() {
        if (capture) fclose(capture);
        capture = tmpfile();
        g_f_trace = g_f_irkout = capture;
    }
    // the trace lines written since the last call, each without its
    // transaction state (of a statistic's text, its first line)
    std::vector<std::string> events() {
        // The flush is needed because the hooks write through the same buffered stream that is now
        // read back. Reading ends with a fresh capture, so a second call straight away returns an
        // empty list.
        fflush(capture);
        rewind(capture);
        std::vector<std::string> out;
        char b[1024];
        while (fgets(b, sizeof b, capture)) {
            std::string l = b;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            size_t at = l.find(" # ");
            if (at == std::string::npos) continue;  // a statistic text goes on
            // Skips the word after the mark and keeps the space in front of the text. For "X # 12
            // created at node ts.n[0]" the search starts at "12", and the result is " created at
            // node ts.n[0]". This is why the expected texts begin with a space.
            at = l.find(' ', at + 3);
            out.push_back(at == std::string::npos ? "" : l.substr(at));
        }
        fresh_capture();
        return out;
    }
    // Like events, but keeps the lines as written, with the transaction state in front and the
    // newline at the end. It serves the test that has to see which transaction a line belongs to.
    std::vector<std::string> whole_lines() {
        fflush(capture);
        rewind(capture);
        std::vector<std::string> out;
        char b[1024];
        while (fgets(b, sizeof b, capture)) out.push_back(b);
        fresh_capture();
        return out;
    }
    // one node-entry event of t at node i
    void enter(int i) { trace_ni_entry(&M.n[i]); }
    // With a null object the specification goes to the global chain, which is consulted for events
    // of any transaction. Returns the command's number, or 0 when the command was ignored.
    int global(int mode, uint32_t categories, ex *action = nullptr) {
        return tr_scope(mode, nullptr, 0, 1, 1, categories, nullptr, action, 1);
    }
};

using Events = std::vector<std::string>;

}  // namespace

// ---- ranges, numbers, confirmations ------------------------------------------------

TEST_F(Tracing, ARangeIsOneCommandConfirmedOnce) {
    // Confirmations are made in an interactive run only, so without this line the comparisons of
    // g_confirmations below would find nothing. The end of the test switches it off to show just
    // that.
    g_ir_seam.interactive = 1;
    int n = tr_scope(1, &M.n[0].h, 1, 5, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr, 1);
    EXPECT_GT(n, 0);
    EXPECT_EQ(count_used(), 5);
    EXPECT_EQ(count_used(n), 5) << "one number for the whole range";
    for (ni &x : M.n) EXPECT_NE(x.h.trace_chain, nullptr);
    EXPECT_EQ(g_confirmations, (std::vector<std::pair<int, uint32_t>>{{TR_ADDED, (uint32_t)n}}));
    // Node 3 lies inside the range. The gate directly follows n[4] in TraceModel, so a range
    // running one element too far would trace it and add a second line here.
    enter(3);
    trace_ni_entry(&M.gate);
    EXPECT_EQ(events(), Events{" entering ts.n[3] (pop=0)"});
    g_confirmations.clear();
    tr_untrace(n, 0);
    EXPECT_EQ(count_used(), 0);
    for (ni &x : M.n) EXPECT_EQ(x.h.trace_chain, nullptr);
    EXPECT_EQ(g_confirmations, (std::vector<std::pair<int, uint32_t>>{{TR_REMOVED, (uint32_t)n}}));

    // the same by description: object by object, confirmed once
    n = tr_scope(-1, &M.n[0].h, 1, 5, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr, 1);
    g_confirmations.clear();
    testing::internal::CaptureStderr();
    // The last argument is part of the description. The five specifications were made with mode
    // -1, which suppresses; kind 1 looks for tracing ones and finds none, so all five stay. Kind 2
    // in the next call finds and removes them, with one confirmation for the shared number.
    tr_scope(0, &M.n[0].h, 1, 5, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr, 1);  // trace kind: none
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No matching trace command found."), std::string::npos);
    EXPECT_EQ(count_used(), 5);
    tr_scope(0, &M.n[0].h, 1, 5, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr, 2);
    EXPECT_EQ(count_used(), 0);
    EXPECT_EQ(g_confirmations, (std::vector<std::pair<int, uint32_t>>{{TR_REMOVED, (uint32_t)n}}));
    // a batch run confirms nothing
    g_ir_seam.interactive = 0;
    g_confirmations.clear();
    tr_scope(1, &M.n[0].h, 1, 5, sizeof(ni), TC_NODE_ENTER, nullptr, nullptr, 1);
    EXPECT_TRUE(g_confirmations.empty());
}

TEST_F(Tracing, ANumberNotYetCreatedTakesEffectAtCreation) {
    // 12 is above the last number given out, 10, so no transaction can have it yet and the
    // specification waits in the unborn list.
    int n = tr_trans_id(1, 12, TC_CREATE, nullptr, nullptr, 1);
    ASSERT_NE(qh_trace_unborn.first, nullptr);
    t_trans *t11 = trans(11, &M.n[1], &M.sub), *t12 = trans(12, &M.n[2], &M.sub);
    // Both records exist before either is announced, so it is the number that decides: 11 passes
    // by and leaves the waiting specification alone, 12 takes it. The same record moves from the
    // unborn list to the transaction's chain and loses its unborn mark.
    tr_trace_trans_reborn(t11);
    EXPECT_EQ(t11->h.trace_chain, nullptr) << "not its number";
    tr_trace_trans_reborn(t12);
    trace_spec *s = static_cast<trace_spec *>(t12->h.trace_chain);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tr, t12);
    EXPECT_EQ(s->kind, TS_TRANS | TS_TRACE);
    EXPECT_EQ(qh_trace_unborn.first, nullptr);
    trace_tr_create(t11);
    trace_tr_create(t12);
    EXPECT_EQ(events(), Events{" created at node ts.n[2]"});

    // its transaction dies: held until a reset, then waiting for the number again
    tr_trace_trans_destroyed(t12);
    EXPECT_EQ(t12->h.trace_chain, nullptr);
    EXPECT_EQ(qh_trace_at_reset.first, s);
    EXPECT_EQ(s->kind, TS_TRANS | TS_TRACE | TS_AT_RESET);
    EXPECT_EQ(s->tr, nullptr);
    // Must come before tr_at_reset_init. With the sequence back at 0, number 12 lies ahead again
    // and the specification can wait for it.
    g_tr_id_seq = 0;  // a reset gives the numbers again
    tr_at_reset_init();
    EXPECT_EQ(qh_trace_at_reset.first, nullptr);
    EXPECT_EQ(qh_trace_unborn.first, s);
    EXPECT_EQ(s->kind, TS_TRANS | TS_TRACE | TS_UNBORN);
    tr_trace_trans_reborn(t12);
    EXPECT_EQ(t12->h.trace_chain, s);
    EXPECT_EQ(count_used(n), 1);
}

TEST_F(Tracing, ADeadNumberWarnsAndWaitsForAReset) {
    testing::internal::CaptureStderr();
    // 5 is not above 10, and no live record carries it, so its transaction is taken as destroyed.
    // The command is still accepted, but goes to the at-reset list instead of the unborn one.
    tr_trans_id(1, 5, TC_CREATE, nullptr, nullptr, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Transaction 5 already destroyed. Trace ineffective until reset."),
              std::string::npos);
    EXPECT_NE(qh_trace_at_reset.first, nullptr);
    // A record with the right number is not enough: while the specification is in the at-reset
    // list, the announcement does not find it. After the reset the same two calls produce the
    // line.
    t_trans *t5 = trans(5, &M.n[1], &M.sub);
    tr_trace_trans_reborn(t5);
    trace_tr_create(t5);
    EXPECT_EQ(events(), Events{}) << "not before the reset";
    g_tr_id_seq = 0;
    tr_at_reset_init();
    tr_trace_trans_reborn(t5);
    trace_tr_create(t5);
    EXPECT_EQ(events(), Events{" created at node ts.n[1]"});
}

TEST_F(Tracing, ATransactionCreatedByTheKernelTakesItsNumbersTrace) {
    g_p_tr = g_p_tr_root;  // the creator
    // tt_clear_all destroys whatever is in the live list as a real transaction, which these plain
    // records are not, so they have to leave it first. Emptying g_made afterwards keeps TearDown
    // from freeing them a second time.
    for (t_trans *x : g_made) {  // only the kernel's transactions live here
        qd_remove(TR_OFF(l_live), &g_qh_tr, x);
        free(x);
    }
    g_made.clear();
    // Also restarts the numbering, so the first transaction spawned below gets number 1, the one
    // traced, and the second gets 2.
    tt_clear_all();
    tr_trans_id(1, 1, TC_CREATE | TC_SWITCH, nullptr, nullptr, 1);
    // Static because the lambdas are passed as plain function pointers and cannot capture. It is
    // set on a line of its own so that a repeated run of the test starts from 0 again.
    static int ran;
    ran = 0;
    tt_spawn([](void *) { ran++; }, nullptr, CR_CREATE);
    tt_spawn([](void *) { ran++; }, nullptr, CR_CREATE);
    tt_run_calendar();
    EXPECT_EQ(ran, 2);
    std::vector<std::string> l = whole_lines();
    ASSERT_FALSE(l.empty());
    // Transaction 2 runs through the same events, so a line starting with "{2," would mean that
    // the specification had leaked to it.
    for (auto &x : l) EXPECT_EQ(x.substr(0, 3), "{1,") << x;
    EXPECT_NE(l[0].find(" created at node "), std::string::npos) << l[0];
    tt_clear_all();
}

// ---- names ------------------------------------------------------------------------------

TEST_F(Tracing, NamedSpecificationsFollowTheNames) {
    f_set_name_t_trans(t, "bob");
    // The named specification itself matches no event; it puts a copy with the same number on the
    // chain of a transaction bearing the name. Here that is t, which makes two records in use.
    int n = tr_trans_name(1, "bob", TC_CREATE, nullptr, nullptr, 1);
    EXPECT_EQ(count_used(n), 2) << "the named specification and its copy";
    trace_tr_create(t);
    trace_tr_create(t2);
    EXPECT_EQ(events(), Events{" created at node ts.n[0]"});
    // Giving t2 the name adds a copy to its chain, and renaming t takes the copy off there. One
    // comes and one goes, so the count is 2 again and the line now comes from t2.
    f_set_name_t_trans(t2, "bob");
    f_set_name_t_trans(t, "al");
    trace_tr_create(t);
    trace_tr_create(t2);
    EXPECT_EQ(events(), Events{" created at node ts2.far"});
    EXPECT_EQ(t->h.trace_chain, nullptr) << "the copy left with the name";
    EXPECT_EQ(count_used(n), 2);

    // removed, the named specification takes its copies with it
    tr_untrace(n, 0);
    EXPECT_EQ(count_used(), 0) << "no copy left in use";
    EXPECT_EQ(t2->h.trace_chain, nullptr);
    EXPECT_EQ(qh_trace_named.first, nullptr);
    trace_tr_create(t2);
    EXPECT_EQ(events(), Events{});
    // records reused afterwards carry nothing of them
    tr_trans_name(1, "carl", TC_CREATE, nullptr, nullptr, 1);
    EXPECT_EQ(count_used(), 1);
}

TEST_F(Tracing, ANameOfNoneIsAnError) {
    g_ir_seam.interactive = 1;  // the error returns
    testing::internal::CaptureStderr();
    EXPECT_EQ(tr_trans_name(1, nullptr, TC_CREATE, nullptr, nullptr, 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("transaction name string is NULL"), std::string::npos);
    EXPECT_EQ(count_used(), 0);
}

// ---- the decision ------------------------------------------------------------------------

TEST_F(Tracing, TwoOriginsDecideTheRecordAndItsAnimateWord) {
    // A record stream is used because the animate word is not visible in the trace text. The table
    // shows two separate answers: the record is sent if either origin traces the event, while
    // animate is 1 exactly when the user's does. With the user at -1 and the inspector at 1, the
    // record is sent with animate 0.
    tt_record_stream rs;
    rs.open();
    struct {
        const char *label;
        int user_mode, inspector_mode;  // 0: none
        bool sent;
        int animate;
    } cases[] = {
        {"user and inspector", 1, 1, true, 1},  {"inspector only", 0, 1, true, 0},
        {"user only", 1, 0, true, 1},           {"user suppresses", -1, 1, true, 0},
        {"inspector suppresses", 1, -1, true, 1}, {"both suppress", -1, -1, false, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.user_mode) global(c.user_mode, TC_CREATE);
        if (c.inspector_mode) global(c.inspector_mode, TC_CREATE | TC_INSPECTOR);
        // Discards what the commands above may have written, so that the records read after the
        // event come from the event alone.
        rs.records();
        trace_tr_create(t);
        std::vector<irk::record> r = rs.records();
        int sent = 0, animate = -1;
        for (auto &x : r)
            if (x.tag == 72) {
                sent++;
                animate = (int)x.i("animate");
            }
        EXPECT_EQ(sent, c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(animate, c.animate);
        }
        // Needed in each round: a specification left over would take part in the next case's
        // decision.
        remove_all_specs();
    }
    rs.close();
}

TEST_F(Tracing, ASuppressionsActionStillRuns) {
    // Mode -1 suppresses the event. Matching and running the action do not depend on whether a
    // record is sent, so the action is logged with the command's number while no line appears.
    int n = global(-1, TC_CREATE, act(1));
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{}) << "no record";
    ASSERT_EQ(g_actions.size(), 1u);
    EXPECT_EQ(g_actions[0].number, (uint32_t)n);
    EXPECT_EQ(g_actions[0].action, act(1));
    EXPECT_EQ(g_actions[0].is_break, 0);
}

// Matches are tried from the newest to the oldest, separately for the user and the inspector. For
// the user c answers 0 and leaves the origin open, b answers 1 and closes it, so a does not run.
// The inspector's e has an origin of its own. That gives the order c, b, e.
TEST_F(Tracing, EachOriginRunsOneActionThatGoesOn) {
    int a = global(1, TC_CREATE, act(1));  // oldest: last in the chain
    int b = global(1, TC_CREATE, act(2));
    int c = global(1, TC_CREATE, act(3));
    int e = global(1, TC_CREATE | TC_INSPECTOR, act(4));
    (void)a;
    g_action_result = [](ex *s) { return s == act(3) ? 0 : 1; };  // c leaves its origin open
    trace_tr_create(t);
    std::vector<uint32_t> ran;
    for (auto &x : g_actions) ran.push_back(x.number);
    EXPECT_EQ(ran, (std::vector<uint32_t>{(uint32_t)c, (uint32_t)b, (uint32_t)e}));
    EXPECT_EQ(events().size(), 1u) << "one record";
    // a newer match without an action closes its origin: no user action runs
    global(1, TC_CREATE);
    g_actions.clear();
    trace_tr_create(t);
    ran.clear();
    for (auto &x : g_actions) ran.push_back(x.number);
    EXPECT_EQ(ran, (std::vector<uint32_t>{(uint32_t)e}));
}

TEST_F(Tracing, TheMonitorRule) {
    // A monitor's events are skipped by the global chain and the node's chain unless the
    // specification includes TC_SOURCE. t2 is no monitor and serves as the control. A
    // specification on the transaction's own chain names it directly and needs no TC_SOURCE.
    t->status |= TR_MONITOR;
    global(1, TC_CREATE);
    trace_tr_create(t);
    trace_tr_create(t2);
    EXPECT_EQ(events(), Events{" created at node ts2.far"}) << "a monitor only with source";
    global(1, TC_CREATE | TC_SOURCE);
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{" created at node ts.n[0]"});
    remove_all_specs();
    tr_trans(1, t, TC_CREATE, nullptr, nullptr, 1);
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{" created at node ts.n[0]"}) << "its own chain has no such rule";
    remove_all_specs();
    tr_scope(1, &M.n[0].h, 0, 1, 1, TC_CREATE, nullptr, nullptr, 1);
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{}) << "nor its node's, without source";
    // The root needs no TR_MONITOR set by the test; it counts as a monitor already, so a global
    // switch trace without source stays silent.
    g_p_tr = g_p_tr_root;
    global(1, TC_SWITCH);
    trace_switch_in();
    EXPECT_EQ(events(), Events{}) << "the root is a monitor";
}

TEST_F(Tracing, ChainsByKindOfObject) {
    // a node event reaches the node, its transaction's submodel, that
    // submodel's owner and the global chain; the other object and its owners
    struct {
        const char *label;
        hd *target;
        bool traced;
    } cases[] = {{"the node", &M.n[0].h, true},         {"another node", &M.n[1].h, false},
                 {"the submodel", &M.sub.h, true},      {"the module", &tt_module.h, true},
                 {"the other object", &M.gate.h, true}, {"another submodel", &M.sub2.h, false},
                 {"the category", &M.cat.h, true}};
    // Links t to the category so that its chain is reached as well. The arc runs from n[0] to gate
    // inside ts, so n[1] and the second submodel are the cases that must stay silent.
    t->ts_category = &M.cat;
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        tr_scope(1, c.target, 0, 1, 1, TC_PORT, nullptr, nullptr, 1);
        trace_arc(1, &M.n[0], &M.gate, nullptr);
        EXPECT_EQ(events().size(), c.traced ? 1u : 0u);
        remove_all_specs();
    }
    // an object of another kind is a warning
    testing::internal::CaptureStderr();
    // A resource header does not fit the event kind passed here. The check gives a warning and
    // answers 0, not traced, instead of following the header as another kind of object.
    EXPECT_EQ(tr_trace_check(TC_RESOURCE, 21, &M.res.h, t, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unexpected header id in trace_check"),
              std::string::npos);
}

// trace_hd sets the switch of one object and returns its former state, so the first call gives 1
// and the second 0; a null object gives 0. The flag outranks the global specification, whether it
// sits on the node, on the transaction's module or on the transaction itself.
TEST_F(Tracing, NoTraceFlags) {
    global(1, TC_CREATE);
    EXPECT_EQ(trace_hd(&M.n[0].h, 0), 1) << "it was traced";
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{});
    EXPECT_EQ(trace_hd(&M.n[0].h, 1), 0) << "it was not";
    trace_tr_create(t);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(trace_hd(nullptr, 1), 0);
    tt_module.h.flags |= HD_NO_TRACE;  // the transaction's module
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{});
    tt_module.h.flags = 0;
    t->h.flags |= HD_NO_TRACE;
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{});
}

TEST_F(Tracing, ConditionsDecideTheMatch) {
    static int asked;
    asked = 0;
    // The condition is asked once per event and answers 0 first and 1 the second time, so of two
    // equal events the second alone is traced. The counter is static because the lambda captures
    // nothing.
    g_trace_seam.br_if = [](ex *, int kind, uint32_t) {
        EXPECT_EQ(kind, 0);
        return ++asked == 2 ? 1 : 0;
    };
    ex *cond = reinterpret_cast<ex *>(&g_act_storage[5]);
    tr_scope(1, nullptr, 0, 1, 1, TC_CREATE, cond, nullptr, 1);
    trace_tr_create(t);
    trace_tr_create(t);
    EXPECT_EQ(events().size(), 1u) << "only while the condition holds";
    EXPECT_EQ(asked, 2);
}

// A condition's own events are traced as an action's are: they decide
// nothing of the event whose condition is being tested.
TEST_F(Tracing, AConditionsEventsLeaveTheDecisionAlone) {
    g_trace_seam.br_if = [](ex *, int, uint32_t) {
        trace_text("inside", nullptr, g_p_tr, 0);
        return 1;
    };
    // The nested text is suppressed while the outer creation is traced. If the nested decision
    // overwrote the outer one, the creation line would disappear; if the texts were not
    // suppressed, a second line would show.
    tr_scope(-1, nullptr, 0, 1, 1, TC_DEFAULT_EVENT, nullptr, nullptr, 1);  // texts suppressed
    tr_scope(1, nullptr, 0, 1, 1, TC_CREATE, reinterpret_cast<ex *>(&g_act_storage[5]), nullptr, 1);
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{" created at node ts.n[0]"});
}

// ---- faults -------------------------------------------------------------------------------

// An action that untraces a specification the same event matched: that one's
// action must not run, nor that of a specification reusing its record.
TEST_F(Tracing, AnActionUntracingAnotherMatchOfTheSameEvent) {
    // The action needs the number of the older command, and a lambda without captures can reach it
    // only through a static variable.
    static int a;
    a = global(1, TC_CREATE, act(1));
    global(1, TC_CREATE, act(2));  // newer: its action runs first
    g_action_result = [](ex *s) {
        if (s == act(2)) {
            tr_untrace(a, 0);
            // Made right after the removal so that it gets the record just given back. The event
            // had already matched that record for command a, so running on from there would
            // wrongly call act(3). Returning 0 below leaves the origin open, which makes the
            // search actually reach that place.
            tr_scope(1, nullptr, 0, 1, 1, TC_CREATE, nullptr, act(3), 1);  // reuses the record
            return 0;  // leaves the origin open
        }
        return 1;
    };
    trace_tr_create(t);
    ASSERT_EQ(g_actions.size(), 1u);
    EXPECT_EQ(g_actions[0].action, act(2));
    // The matches held during the event must be released afterwards, even though one of them was
    // removed in the middle.
    EXPECT_EQ(g_p_trace_taken, nullptr);
    EXPECT_EQ(qh_trace_taken.first, nullptr);
}

// An action whose events the same specification matches: they send their
// records but run no action, so the action runs once.
TEST_F(Tracing, ActionsDoNotRecurse) {
    tr_scope(1, nullptr, 0, 1, 1, TC_DEFAULT_EVENT, nullptr, act(1), 1);
    static int depth;
    depth = 0;
    g_action_result = [](ex *) {
        // The limit of five is a brake for the test itself: if actions did recurse, the test would
        // fail on the count of actions instead of running out of stack.
        if (++depth < 5) trace_text("inside", nullptr, g_p_tr, 0);
        return 1;
    };
    trace_text("outside", nullptr, t, 0);
    EXPECT_EQ(g_actions.size(), 1u);
    EXPECT_EQ(events(), (Events{" outside", " inside"})) << "the outer record goes before its action";
    // The counter of running actions must return to 0; left above it, later events would be
    // treated as coming from inside an action.
    EXPECT_EQ(g_break_or_trace_do, 0);
}

TEST_F(Tracing, AnActionRunsInTheEventsTransactionAndLeavesItAsItWas) {
    global(1, TC_CREATE, act(1));
    g_action_result = [](ex *) {
        // The action switches to the root on purpose. After the event the running transaction must
        // be t again, or the code that caused the event would go on as another transaction.
        g_p_tr = g_p_tr_root;
        return 1;
    };
    trace_tr_create(t);
    EXPECT_EQ(g_p_tr, t);
    EXPECT_EQ(b_trans, t);
}

// ---- flow control, pause, interrupt, breaks ---------------------------------------------

TEST_F(Tracing, FlowControlPromptsEveryThirdMessageAfterTheFourth) {
    // With a limit of 3 the first three messages pass and the fourth prompts, after which three
    // more lead to each new prompt: 4, 7, 10. The prompt is seen as a shell call with code -1.
    global(1, TC_CREATE);
    g_flow_control = 3;
    flow_control = 0;
    std::vector<int> prompted;
    for (int i = 1; i <= 10; i++) {
        int before = g_ir_seam.shell_calls;
        trace_tr_create(t);
        if (g_ir_seam.shell_calls != before) {
            EXPECT_EQ(g_ir_seam.last_code, -1);
            prompted.push_back(i);
        }
    }
    EXPECT_EQ(prompted, (std::vector<int>{4, 7, 10}));
    // messages of a command read from the interactive input neither count nor prompt
    {
        // The object makes the interactive input the current command source until the end of the
        // block. Messages written in between answer the person typing, so they leave the counter
        // as it was.
        tt_cmd_file in("stdin", "", 1, true);
        uint32_t counter = flow_control;
        for (int i = 0; i < 5; i++) trace_tr_create(t);
        EXPECT_EQ(flow_control, counter);
    }
    // lowered below the counter: effective at the next message
    g_flow_control = 1;
    // The counter is now above the new limit of 1. The prompt has to come with the next message,
    // so the comparison must hold for a counter already beyond the limit, not just equal to it.
    int before = g_ir_seam.shell_calls;
    trace_tr_create(t);
    EXPECT_EQ(g_ir_seam.shell_calls, before + 1);
    // 0: never
    g_flow_control = 0;
    before = g_ir_seam.shell_calls;
    for (int i = 0; i < 20; i++) trace_tr_create(t);
    EXPECT_EQ(g_ir_seam.shell_calls, before);
}

TEST_F(Tracing, PausedTracingLetsOnlyBreaksStepsAndInterruptsThrough) {
    // The presence of this file is what turns the off switch into a pause. Without it,
    // trace_switch(0) in a later test clears the flags altogether. The value returned is the state
    // before the call.
    g_f_irkin = stdin;  // an interactive input exists: the switch pauses
    g_ir_seam.interactive = 1;
    global(1, TC_ALL);
    EXPECT_EQ(trace(-1), (int)TRACE_ON);
    EXPECT_EQ(g_trace_on, (unsigned)(TRACE_ON | TRACE_PAUSED));
    trace_tr_create(t);
    trace_st_discrete(t, &M.waits, &M.waits, &M.waits.old_val);
    EXPECT_EQ(events(), Events{}) << "nothing, statistics included";
    EXPECT_EQ(g_ir_seam.shell_calls, 0);

    // a completed step: traced, and the break taken
    step_request one = {};
    one.requested = TC_CREATE;
    br_step_setup(&one);
    trace_tr_create(t);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(g_ir_seam.shell_calls, 1);
    EXPECT_EQ(g_ir_seam.last_code, -4);
    EXPECT_EQ(g_break, 0);
    trace_tr_create(t);
    EXPECT_EQ(events().size(), 0u) << "the step is done";

    // a breakpoint: only its own categories
    int b = br_scope(1, nullptr, 0, 1, 0, TC_CREATE, nullptr, nullptr);
    trace_tr_create(t);
    trace_post(t);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(g_ir_seam.shell_calls, 2);
    br_unbreak(b);

    // an interrupt
    int calls = g_ir_seam.shell_calls;
    // The request makes the next event go through, calls the shell with code 0 and is used up by
    // that. The pause itself remains, as the old state returned by trace(1) shows.
    tr_interrupt_request();
    trace_tr_create(t);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(g_ir_seam.shell_calls, calls + 1);
    EXPECT_EQ(g_ir_seam.last_code, 0);
    EXPECT_FALSE(tr_interrupt_pending());
    EXPECT_EQ(trace(1), (int)(TRACE_ON | TRACE_PAUSED));
    EXPECT_EQ(g_trace_on, (unsigned)TRACE_ON);
}

// The interrupt request lives in its own word: an assignment of the flags
// in main code does not lose it, and the next traced event honours it.
TEST_F(Tracing, TheInterruptRequestSurvivesTheFlagsBeingRewritten) {
    g_ir_seam.interactive = 1;
    tr_interrupt_request();
    // Drops the interrupt bit from the flags while the separate request word keeps it. The test
    // has no specification at all, so the line and the shell call below come from the request
    // alone.
    g_trace_on = TRACE_ON;  // a read-modify-write that missed the request
    trace_tr_create(t);
    EXPECT_EQ(g_ir_seam.shell_calls, 1);
    EXPECT_EQ(g_ir_seam.last_code, 0);
    EXPECT_EQ(events().size(), 1u) << "the event is traced for the interrupt";
    tr_interrupt_request();
    // Turning tracing off must keep a pending request, so the interrupt bit remains as the sole
    // flag. Clearing the request then empties both the bit and the separate word.
    tr_trace_set(0);
    EXPECT_EQ(g_trace_on, (unsigned)TRACE_INTERRUPT) << "still asked for";
    tr_interrupt_clear();
    EXPECT_EQ(g_trace_on, 0u);
    EXPECT_EQ(g_trace_interrupt, 0);
}

TEST_F(Tracing, TheTraceSwitchWithoutAnInteractiveInput) {
    EXPECT_EQ(trace_switch(0), (int)TRACE_ON);
    EXPECT_EQ(g_trace_on, 0u);
    EXPECT_EQ(trace_switch(1), 0);
    EXPECT_EQ(g_trace_on, (unsigned)TRACE_ON);
    testing::internal::CaptureStderr();
    // A value the switch does not know gives a warning and leaves the flags alone, as the check
    // below confirms.
    trace(5);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unexpected parameter value in function trace()"),
              std::string::npos);
    EXPECT_EQ(g_trace_on, (unsigned)TRACE_ON);
    // without a trace file or a record stream, the trace goes to -irkout or
    // the standard error stream
    g_f_trace = nullptr;
    // With both globals null there is no file left to choose, so switching tracing on falls back
    // to the standard error stream. The capture file is still held by the fixture and is closed in
    // TearDown.
    g_f_irkout = nullptr;
    trace(1);
    EXPECT_EQ(g_f_trace, stderr);
}

// A command is ignored, with number 0 returned and no record made, when three things hold
// together: the run is interactive, the ignore switch is set, and no action is running. Lifting
// either the first or the last lets the command through again.
TEST_F(Tracing, TheModelsOwnCommandsMayBeIgnoredInAnInteractiveRun) {
    g_ir_seam.interactive = 1;
    g_ignore_sim_trace = 1;
    EXPECT_EQ(global(1, TC_CREATE), 0);
    EXPECT_EQ(count_used(), 0);
    g_break_or_trace_do = 1;  // so is one of an action
    EXPECT_GT(global(1, TC_CREATE), 0);
    g_break_or_trace_do = 0;
    g_ir_seam.interactive = 0;  // so is everything in a batch run
    EXPECT_GT(global(1, TC_CREATE), 0);
    g_ignore_sim_trace = 0;
}

// ---- categories and the untrace messages -------------------------------------------------

TEST(TraceCategories, Conventions) {
    // Zero, all ones, or a set without any event category gives the default 0x5fff. TC_INSPECTOR
    // and TC_TABLE are kept beside it, and TC_SOURCE yields 0x7fff. An illegal bit is masked out
    // first: 0x14 with 0x8000 leaves 0x14, while 0x8000 alone leaves nothing and so gives the
    // default. Both of these warn.
    struct {
        uint32_t in, out;
        bool warns;
    } cases[] = {{0xffffffffu, 0x5fff, false},  {0, 0x5fff, false},
                 {TC_INSPECTOR, TC_INSPECTOR | 0x5fff, false},
                 {TC_SOURCE, 0x7fff, false},    {TC_SOURCE | TC_TABLE, TC_TABLE | 0x7fff, false},
                 {0x14, 0x14, false},          {0x14 | 0x8000, 0x14, true},
                 {0x8000, 0x5fff, true}};
    for (auto &c : cases) {
        // The warning counter is global and keeps its value between tests, so the difference is
        // compared and not the total.
        int warnings = an_cf_errors[CF_WARNING];
        testing::internal::CaptureStderr();
        EXPECT_EQ(tr_flag_conventions(c.in), c.out) << std::hex << c.in;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(an_cf_errors[CF_WARNING] - warnings, c.warns ? 1 : 0) << std::hex << c.in;
        if (c.warns) {
            EXPECT_NE(err.find("illegal trace control flags; masking out illegal flags"), std::string::npos);
        }
    }
    // updates by mode
    EXPECT_EQ(tr_flags_update(1, 0x4u << 15, 0x4 | 0x8), 0xcu) << "tracing clears the suppression";
    // The opposite direction: the tracing bit 0x4 is replaced by its high counterpart.
    // TC_INSPECTOR is not an event category, so it is stored unshifted.
    EXPECT_EQ(tr_flags_update(-1, 0x4, 0x4 | TC_INSPECTOR), (0x4u << 15) | TC_INSPECTOR);
    // Mode 0 takes categories out of both halves: 0x8 leaves 0xc, and the suppressed 0x10 goes as
    // well, so 0x4 remains. Mode -2 below reduces 0xc by 0x4 to 0x8. An unknown mode changes
    // nothing and warns.
    EXPECT_EQ(tr_flags_update(0, 0xc | (0x10u << 15), 0x8 | 0x10), 0x4u);
    EXPECT_EQ(tr_flags_update(-2, 0xc, 0x4), 0x8u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tr_flags_update(3, 0xc, 0x4), 0xcu);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "unrecognized value for add_scope parmater in trace control routine"),
              std::string::npos);
}

TEST_F(Tracing, UntraceMessages) {
    auto says = [](const std::function<void()> &f) {
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_NE(says([] { tr_untrace(-1, 0); }).find("No trace commands found. Could not do untrace."),
              std::string::npos);
    EXPECT_NE(says([] { tr_untrace(0, 0); }).find("No current trace command available to untrace."),
              std::string::npos);
    EXPECT_NE(says([] { tr_untrace(99, 0); }).find("Trace command 99 not found."), std::string::npos);
    // two commands alike cannot be told apart by description
    tr_scope(1, &M.gate.h, 0, 1, 1, TC_CREATE, nullptr, nullptr, 1);
    tr_scope(1, &M.gate.h, 0, 1, 1, TC_CREATE, nullptr, nullptr, 1);
    int errors = an_cf_errors[CF_ERROR];
    EXPECT_NE(says([&] { tr_scope(0, &M.gate.h, 0, 1, 1, TC_CREATE, nullptr, nullptr, 1); })
                  .find("Multiple matching trace commands. Must untrace by trace number."),
              std::string::npos);
    EXPECT_EQ(an_cf_errors[CF_ERROR], errors + 1);
    EXPECT_EQ(count_used(), 2);
    // an inspector's specification is the inspector's to remove
    int n = global(1, TC_CREATE | TC_INSPECTOR);
    EXPECT_NE(says([&] { tr_untrace(n, 0); }).find("Trace originated with an inspector. Cannot be untraced by user."),
              std::string::npos);
    EXPECT_EQ(count_used(n), 1);
    // -1 removes the two user specifications and passes over the inspector's, so one remains. That
    // one goes when its number is given together with TC_INSPECTOR.
    tr_untrace(-1, 0);  // every user specification
    EXPECT_EQ(count_used(), 1);
    tr_untrace(n, TC_INSPECTOR);
    EXPECT_EQ(count_used(), 0);
}

TEST_F(Tracing, UntraceOfCategories) {
    g_ir_seam.interactive = 1;
    int n = tr_trans(1, t, TC_CREATE | TC_SWITCH, nullptr, nullptr, 1);
    g_confirmations.clear();
    // Mode -2 takes single categories away from an existing specification. Creation remains, so
    // this is confirmed as a modification under the same number. When creation is taken away too,
    // nothing is left to trace, and the specification is removed with a reason of its own.
    tr_trans(-2, t, TC_SWITCH, nullptr, nullptr, 1);
    EXPECT_EQ(g_confirmations, (std::vector<std::pair<int, uint32_t>>{{TR_MODIFIED, (uint32_t)n}}));
    trace_post(t);
    trace_tr_create(t);
    EXPECT_EQ(events(), Events{" created at node ts.n[0]"});
    g_confirmations.clear();
    tr_trans(-2, t, TC_CREATE, nullptr, nullptr, 1);
    EXPECT_EQ(g_confirmations, (std::vector<std::pair<int, uint32_t>>{{TR_REMOVED_EMPTY, (uint32_t)n}}));
    EXPECT_EQ(count_used(), 0);
    // for a name, its copies follow
    f_set_name_t_trans(t2, "bob");
    tr_trans_name(1, "bob", TC_CREATE | TC_SWITCH, nullptr, nullptr, 1);
    // The change is made to the named specification but has to reach the copy on the chain of t2,
    // since it is the copy that matches events. Creation is now silent and scheduling still
    // traced.
    tr_trans_name(-2, "bob", TC_CREATE, nullptr, nullptr, 1);
    trace_tr_create(t2);
    trace_post(t2);
    EXPECT_EQ(events().size(), 1u) << "only the switch event";
}

TEST_F(Tracing, ConfirmationsAsRecordsForAFrontEnd) {
    g_ir_seam.interactive = 1;
    tt_record_stream rs;
    rs.open();
    // TC_TABLE sends the confirmation to the front end as a record, so the printer must not be
    // called. The command after it lacks the flag and takes the other way: no record, one call of
    // the printer. One confirmation never goes both ways.
    int n = global(1, TC_CREATE | TC_TABLE);  // a front end's table: a record
    std::vector<irk::record> r = rs.records();
    ASSERT_EQ(tt_tags(r), (std::vector<int>{TB_TAG_TRACE}));
    EXPECT_EQ(r[0].i("number"), n);
    EXPECT_EQ(r[0].i("reason"), TR_ADDED);
    EXPECT_TRUE(g_confirmations.empty());
    global(1, TC_CREATE);  // a user's: the printer
    EXPECT_TRUE(rs.records().empty());
    EXPECT_EQ(g_confirmations.size(), 1u);
    rs.close();
}

// ---- every hook ------------------------------------------------------------------------------

TEST_F(Tracing, EveryHookWithItsCategoriesObjectAndLine) {
    // Static because the lambdas in the table use value and req without capturing them. The 2.5
    // shows up again in the expected power and priority lines.
    static double value = 2.5;
    static rq req;
    memset(&req, 0, sizeof req);
    req.p_ri = &M.res;
    req.qty = 2;
    // These are read by the hooks and appear in the texts: 4.5 as the activation time of
    // trace_post, 1.5 as the priority in the two preemption lines.
    t->ev_time = 4.5;
    t->nq_priority = 1.5;
    // One row per hook: the categories it belongs to, an object through which it must be found,
    // the call with t and t2, and the exact text. Categories of 0 mark a statistic event, which
    // the loop below handles differently.
    struct Case {
        const char *name;
        uint32_t categories;
        hd *object;
        std::function<void(t_trans *, t_trans *)> call;
        std::string text;
    };
    // The printed state of t2 and t, starting with their numbers 8 and 7. The hooks naming a
    // second transaction put it into their text in this form.
    std::string s2 = "{8,NULL,0,NULL}", s1 = "{7,NULL,0,NULL}";
    Case cases[] = {
        {"trace_arc", TC_PORT, &M.n[0].h, [](t_trans *, t_trans *) { trace_arc(2, &M.n[0], &M.gate, "to_gate"); },
         " traversed arc to_gate from n to gate in submodel ts"},
        {"trace_post", TC_SWITCH, &M.n[0].h, [](t_trans *a, t_trans *) { trace_post(a); },
         " at ts.n[0] scheduled to be activated at time=4.5"},
        {"trace_switch_in", TC_SWITCH, &M.n[0].h, [](t_trans *, t_trans *) { trace_switch_in(); },
         " activated at ts.n[0]"},
        {"trace_switch_out", TC_DELAY, &M.n[0].h, [](t_trans *, t_trans *) { trace_switch_out(); },
         " deactivated at ts.n[0]"},
        {"trace_interruptee", TC_INTERRUPT | TC_DISCIPLINE, &M.n[0].h,
         [](t_trans *a, t_trans *b) { trace_interruptee(a, b); }, " interrupted at ts.n[0] by " + s2 + " at ts2.far"},
        {"trace_interruptor", TC_INTERRUPT | TC_DISCIPLINE, &M.n[0].h,
         [](t_trans *a, t_trans *b) { trace_interruptor(a, b); }, " at ts.n[0] interrupted " + s2 + " at ts2.far"},
        {"trace_join_bypass", TC_FORK, &M.n[0].h, [](t_trans *a, t_trans *) { trace_join_bypass(a); },
         " passing thru without joining at ts.n[0]"},
        {"trace_join_child", TC_FORK | TC_CREATE, &M.n[0].h,
         [](t_trans *a, t_trans *b) { trace_join_child(a, b, 2); },
         " joined & destroyed at ts.n[0], was child of " + s2 + " at ts2.far"},
        {"trace_join_done", TC_FORK, &M.n[0].h, [](t_trans *a, t_trans *) { trace_join_done(a); },
         "  completed join as parent at ts.n[0]"},
        {"trace_join_parent", TC_FORK, &M.n[0].h,
         [](t_trans *a, t_trans *) {
             // Set inside the call because the same record is used for the whole table and another
             // row sets it to 1. The two rows together also cover the plural and singular wording.
             a->n_child = 2;
             trace_join_parent(a);
         },
         " joining as parent at ts.n[0], has 2 children"},
        {"trace_join_pending", TC_FORK, &M.n[0].h,
         [](t_trans *a, t_trans *) {
             a->n_child = 1;
             trace_join_pending(a);
         },
         " at ts.n[0] is parent, now has 1 child"},
        {"trace_mi_entry", TC_SUBMODEL_ENTER, &M.sub.h, [](t_trans *, t_trans *) { trace_mi_entry(&M.sub2); },
         " entering ts from ts2"},
        {"trace_mi_exit", TC_SUBMODEL_RETURN, &M.sub.h, [](t_trans *, t_trans *) { trace_mi_exit(&M.sub2); },
         " returning from ts to ts2"},
        {"trace_ni_entry", TC_NODE_ENTER, &M.gate.h, [](t_trans *, t_trans *) { trace_ni_entry(&M.gate); },
         " entering ts.gate (pop=0)"},
        {"trace_ni_exit", TC_NODE_RETURN, &M.n[0].h, [](t_trans *, t_trans *) { trace_ni_exit(); },
         " exiting ts.n[0] (pop=0)"},
        {"trace_in_q", TC_DISCIPLINE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_in_q(a); }, " q'd at ts.n[0]"},
        {"trace_q_remove", TC_DISCIPLINE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_q_remove(a); },
         " de-q'd at ts.n[0]"},
        {"trace_in_service", TC_DISCIPLINE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_in_service(a); },
         " in svc at ts.n[0]"},
        {"trace_q_preempt", TC_DISCIPLINE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_q_preempt(a); },
         " preempted at ts.n[0], pri=1.5"},
        {"trace_q_unsynch", TC_DISCIPLINE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_q_unsynch(a); },
         " preempted in synch at ts.n[0], pri=1.5"},
        {"trace_ri", TC_RESOURCE, &M.res.h, [](t_trans *a, t_trans *) { trace_ri(a, &M.res, 3, -1, 21); },
         " allocated 3 token(s) at ts.n[0] from ts.res(free=2, tot=5)"},
        {"trace_ri_rq", TC_RESOURCE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_ri_rq(a, &req, 32); },
         " released 2 token(s) at ts.n[0] to ts.res(free=2, tot=5)"},
        {"trace_ri_migrate", TC_RESOURCE, &M.res.h,
         [](t_trans *a, t_trans *) { trace_ri_migrate(a, &M.res, &M.pool, 2, 0, 28); },
         " migrated 2 token(s) at ts.n[0] from ts.res(free=2, tot=5) to pool"},
        {"trace_set_power", TC_SET, &M.gate.h, [](t_trans *, t_trans *) { trace_set_power(&M.gate, &value); },
         " at ts.n[0] set power of node ts.gate to 2.5"},
        {"trace_set_priority_by", TC_SET | TC_DISCIPLINE, &M.far.h,
         [](t_trans *, t_trans *b) { trace_set_priority_by(b, &value); },
         " at ts2.far q priority=2.5, set by " + s1 + " at ts.n[0]"},
        {"trace_set_priority_of", TC_SET, &M.n[0].h, [](t_trans *, t_trans *b) { trace_set_priority_of(b, &value); },
         " at ts.n[0] set q priority=2.5 of " + s2 + " at ts2.far"},
        {"trace_sink", TC_CREATE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_sink(a); }, " sunk at node ts.n[0]"},
        {"trace_sink_pending", TC_CREATE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_sink_pending(a); },
         " pending sink at node ts.n[0]"},
        {"trace_tr_create", TC_CREATE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_tr_create(a); },
         " created at node ts.n[0]"},
        {"trace_tr_forked", TC_CREATE, &M.n[0].h,
         [](t_trans *a, t_trans *b) {
             // A new transaction is described with the running one as its creator, so t2 has to be
             // running for this call. The run helper sets g_p_tr back to t afterwards.
             g_p_tr = b;
             trace_tr_forked(a);
         },
         " created via fork at ts.n[0] by " + s2},
        {"trace_tr_forking", TC_FORK | TC_CREATE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_tr_forking(a, 3); },
         " forking 3 children at ts.n[0]"},
        {"trace_tr_populate", TC_CREATE, &M.sub.h, [](t_trans *a, t_trans *) { trace_tr_populate(a); },
         " populated into submodel ts.n[0]"},
        {"trace_tr_split", TC_CREATE, &M.n[0].h,
         [](t_trans *a, t_trans *b) {
             g_p_tr = b;
             trace_tr_split(a);
         },
         " created via split at ts.n[0] by " + s2},
        {"trace_tr_splitting", TC_CREATE, &M.n[0].h, [](t_trans *a, t_trans *) { trace_tr_splitting(a, 1); },
         " splitting 1 sibling at ts.n[0]"},
        {"trace_text", TC_DEFAULT_EVENT, &M.gate.h, [](t_trans *a, t_trans *) { trace_text("hi", &M.gate.h, a, 1); },
         " hi in ts.n[0]"},
        {"trace_st_continuous", 0, &M.waits.h,
         [](t_trans *a, t_trans *) { trace_st_continuous(a, &M.waits, &M.waits, &value); },
         " at ts.n[0] collected category ALL of ts.gate.discrete named ts.gate.waits "},
        {"trace_st_discrete", 0, &M.waits.h,
         [](t_trans *a, t_trans *) { trace_st_discrete(a, &M.waits, &M.waits, &value); },
         " at ts.n[0] collected category ALL of ts.gate.discrete named ts.gate.waits "},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&] {
            g_p_tr = t;
            c.call(t, t2);
            g_p_tr = t;
            return events();
        };
        bool statistic = c.categories == 0;
        unsigned long seq = g_trace_count;
        // its categories traced globally, and through its object
        if (!statistic) {
            global(1, c.categories);
            EXPECT_EQ(run(), Events{c.text});
            EXPECT_EQ(g_trace_count, seq + 1) << "one sequence number";
            remove_all_specs();
            // The counterpart of the global check: with every category except the hook's own, no
            // line may appear. For a hook with two categories both are taken out, since one of
            // them is enough for a match.
            global(1, TC_ALL & ~c.categories);
            EXPECT_EQ(run(), Events{}) << "other categories";
            remove_all_specs();
        } else {
            // Even a global specification of all categories does not reach a statistic event, and
            // the sequence counter stays unchanged. The line is obtained below by a specification
            // on the statistic itself.
            global(1, TC_ALL);
            EXPECT_EQ(run(), Events{}) << "a statistic event looks at its statistic only";
            EXPECT_EQ(g_trace_count, seq) << "and has no sequence number";
            remove_all_specs();
        }
        tr_scope(1, c.object, 0, 1, 1, statistic ? TC_DEFAULT : c.categories, nullptr, nullptr, 1);
        std::string obj = c.object->name;
        EXPECT_EQ(run(), Events{c.text}) << "through " << obj;
        remove_all_specs();
    }
    // the switch-out of a transaction that creates nothing is not an event
    global(1, TC_ALL);
    // Changes what the deactivation reports on: t was made with CR_CREATE, for which
    // trace_switch_out gave a line in the table above. With CR_POPULATE the same call is silent
    // despite the specification of all categories.
    t->create_op = CR_POPULATE;
    trace_switch_out();
    EXPECT_EQ(events(), Events{});
    // a text naming an object that fails its check traces nothing; a text
    // without an object traces
    static ni broken;
    // An all-zero header has no valid kind, so the object fails its check and the text is dropped
    // even though a global specification matches. The message about it is captured to keep it out
    // of the test output.
    memset(&broken, 0, sizeof broken);
    testing::internal::CaptureStderr();
    trace_text("no", &broken.h, t, 0);
    testing::internal::GetCapturedStderr();
    // The last argument places the location: -1 puts it before the text, 1 after it as in " hi in
    // ts.n[0]", and 0 leaves it out as in " outside".
    trace_text("yes", nullptr, t, -1);
    EXPECT_EQ(events(), Events{" in ts.n[0] yes"});
    // nor while tracing is off
    g_trace_on = 0;
    trace_text("off", nullptr, t, 0);
    EXPECT_EQ(events(), Events{});
}

TEST_F(Tracing, TheBuiltInsTakeTheLibrarysParameters) {
    // Assigning to pointers of the exact type makes the compiler check the parameter lists: a
    // changed signature would stop the build here, before any test runs.
    int (*scope)(int, hd *, int, void *) = trace_scope;
    int (*by_trans)(int, t_trans *, int, void *) = trace_trans;
    EXPECT_GT(scope(1, &M.gate.h, TC_CREATE, nullptr), 0);
    EXPECT_GT(by_trans(-1, t, TC_CREATE, nullptr), 0);
    EXPECT_GT(trace_trans_id(1, 8, TC_CREATE), 0);
    EXPECT_EQ(count_used(), 3);
    // The gate's specification matches neither event, as both transactions are elsewhere. t has a
    // suppression on its own chain, and t2 is reached through its number 8, which is live and so
    // takes effect at once.
    trace_tr_create(t);   // suppressed for t itself
    trace_tr_create(t2);  // traced by number
    EXPECT_EQ(events(), Events{" created at node ts2.far"});
}
