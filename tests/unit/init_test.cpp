// Run control and module initialisation: notices of simulate and go, the
// end of a run (completed, empty calendar, stopped), root hooks in every
// mode and across resets, a second reset taking the previous run down,
// module linking order and model-level statistics, per-reset initialisation.
#include <gtest/gtest.h>

#include <cfloat>
#include <csignal>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "config.h"
#include "ev_hash.h"
#include "init.h"
#include "microtask.h"
#include "queue.h"
#include "r_addr_mgmt.h"
#include "r_all_mgmt.h"
#include "r_data_mgmt.h"
#include "tt.h"

namespace {

// Suspends the calling transaction for d time units. The caller's event is posted first and
// control is given up second; the call returns when the clock has reached that event, d later. It
// acts on g_p_tr, so it belongs in transaction bodies, not in hooks.
void yield_for(double d) {
    tr_post(g_p_tr, d);
    tr_switch(0);
}

// ---- a small model: a source making customers that stay a while ----------------

struct ModelState {
    double interarrival;
    double service;
    int limit;  // customers the source makes; negative: for ever
    int n_init;
    // Compared with n_init in counting_discipline to see which of the two initialisations came
    // first.
    int n_nq_init;
    int nq_after_init;  // queue initialisations that came after their initialiser
    // The source's id at each of the first four initialisations; later ones are not recorded.
    uint32_t source_ids[4];
    int n_sources;
    // a transaction that stops the run
    double stop_at;
    const char *stop_text;
    // The clock when stop() returned to the stopper, which happens in a later go. Tests preset it
    // to -1 to tell "not yet" from time 0.
    double resumed_at;
    // a transaction that posts a root hook
    double hook_from_tr_at;
};
// The parameters and counters shared by the model's bodies. SetUp clears them and
// restore_run_state does not, so a test sets its values after SetUp and before its first reset or
// simulate.
ModelState g_m;

void customer_body(void *) { yield_for(g_m.service); }

// Waits before each customer, so the first arrives one interarrival after the reset, not at time
// 0. With a limit of 0 it returns at once and leaves no event behind.
void source_body(void *) {
    for (int i = 0; g_m.limit < 0 || i < g_m.limit; i++) {
        yield_for(g_m.interarrival);
        tt_spawn(customer_body, nullptr);
    }
}

// Calls stop() from inside a transaction. The line after the call runs when a following go hands
// control back, so resumed_at shows whether the transaction survived the stop.
void stopper_body(void *) {
    yield_for(g_m.stop_at);
    stop(g_m.stop_text);
    g_m.resumed_at = g_tm_current;
}

struct HookCall {
    int tag;
    double t;
};
HookCall g_calls[64];
int g_n_calls;

// The tag is the pointer's own value and is not dereferenced. Calls beyond the 64th are dropped
// without being counted, so g_n_calls stays a valid length for g_calls.
void record_hook(void *arg, qd_head *active) {
    EXPECT_EQ(active, &g_qh_root_hook_active);
    if (g_n_calls < 64) g_calls[g_n_calls++] = {int(reinterpret_cast<intptr_t>(arg)), g_tm_current};
}

// The hook's delay counts from the moment of posting: with hook_from_tr_at at 1, tag 9 is due at 1
// + 2.5 = 3.5.
void hook_poster_body(void *) {
    yield_for(g_m.hook_from_tr_at);
    EXPECT_NE(tr_post_root_hook(2.5, record_hook, reinterpret_cast<void *>(9), 1), nullptr);
}

// The model's initialiser, run at each reset. The source is spawned before the others so that it
// takes the first transaction number, which the reset test checks. A negative stop_at or
// hook_from_tr_at means that transaction is not made.
void model_init(md *) {
    g_m.n_init++;
    t_trans *s = tt_spawn(source_body, nullptr);
    if (g_m.n_sources < 4) g_m.source_ids[g_m.n_sources++] = s->id;
    if (g_m.stop_at >= 0.0) tt_spawn(stopper_body, nullptr);
    if (g_m.hook_from_tr_at >= 0.0) tt_spawn(hook_poster_body, nullptr);
}

// Stands in as the queue's discipline just to see its initialisation; other operations do nothing
// and return 0.
int counting_discipline(nq *, int op, t_trans *, t_trans **) {
    if (op == NQ_INIT) {
        g_m.n_nq_init++;
        // n_init has already grown if the module's initialiser ran first, so the counts are equal:
        // 2 and 2 at the second reset. Had the queue come first, they would be 2 and 1, and
        // nothing would be counted.
        if (g_m.n_nq_init == g_m.n_init) g_m.nq_after_init++;
    }
    return 0;
}

nq g_model_nq;
md g_model;

md blank_md(const char *name, uint16_t flags) {
    md m = {};
    m.h.kind = K_MD;
    m.h.flags = flags;
    m.h.name = name;
    return m;
}

// Everything a run leaves behind goes, so that each test starts afresh.
void restore_run_state() {
    tt_clear_all();
    // Three null arguments match any hook, and each call removes one, so the loop ends when none
    // is left.
    while (tr_remove_root_hook(nullptr, nullptr, nullptr)) {
    }
    // With the reset count back at 0, the next simulate starts with a reset of its own and
    // announces it as number 1.
    g_n_reset = g_batch = g_batch_relative = 0;
    g_stop = 0;
    // Negative means that no command file is waiting; a time left here would keep an empty run
    // going.
    g_tm_tbreak = -1.0;
    g_tm_end = 1000.0;
    g_p_md_main = nullptr;
    // Forgets the linked modules without touching them, so the next md_link builds the list from
    // nothing.
    g_md_qh = qd_head{nullptr, nullptr};
    // veruve as it was first seen, unlinked again
    static md pristine = md_veruve;
    // The static copy is taken at the first call and put back at each call. An earlier test may
    // already have linked the module by then, so the lines below undo linking in the copy too.
    md_veruve = pristine;
    // Linking turns the import count negative. A module with imports gets its count back, -2
    // becoming 2; one without a list was marked -1 and returns to 0.
    if (md_veruve.n_md < 0) md_veruve.n_md = md_veruve.ap_md ? -md_veruve.n_md : 0;
    md_veruve.next = nullptr;
    md_veruve.last_reset = 0;
    // This link lies in the statistic itself, so restoring the module's fields does not bring it
    // back.
    if (md_veruve.si_first && md_veruve.n_si > 0) md_veruve.si_first->prev = nullptr;
    g_p_tr_root->epriority = 0;
}

class Init : public ::testing::Test {
  protected:
    void SetUp() override {
        restore_run_state();
        // Clearing to zero is not enough: 0 is a valid stop time, hook time and customer limit, so
        // the values meaning "none" or "for ever" are set below.
        g_m = {};
        g_m.interarrival = 1.0;
        g_m.service = 0.5;
        g_m.limit = -1;
        g_m.stop_at = -1.0;
        g_m.hook_from_tr_at = -1.0;
        g_n_calls = 0;
        g_model_nq = {};
        g_model_nq.h.kind = K_NQ;
        g_model_nq.f_discipline = counting_discipline;
        g_model = blank_md("model", 0);
        g_model.f_init = model_init;
        g_model.a_nq = &g_model_nq;
        g_model.n_nq = 1;
        // Comes after the initialiser and the queue are filled in. Nothing is reset here: a test
        // either calls reset itself or lets its first simulate do it, which is where the "Reset 1"
        // line comes from.
        md_link(&g_model);
        g_p_md_main = &g_model;
    }
    // The module list may still name modules and statistics that were local to the test, so it is
    // emptied before the next test can follow it.
    void TearDown() override { restore_run_state(); }
};

// The notice given at the start of a go and at each interval. Tests compare whole outputs, so
// spacing and the %g form must match the kernel's text exactly.
std::string period(double now, double end) {
    char b[128];
    snprintf(b, sizeof b, "Model execution time is %g. Stop time scheduled is %g\n", now, end);
    return b;
}
// The closing line of a go. It has two spaces after the full stop, and the newline comes with the
// reason.
std::string ending(double now, const char *how) {
    char b[128];
    snprintf(b, sizeof b, "Model execution time is %g.  %s", now, how);
    return b;
}
const char *COMPLETED = "Go statement completed\n";
const char *EMPTY = "Event list is empty\n";
// The space before the newline is part of the expected text.
const char *STOPPED = "Go statement stopped. \n";

// Gives simulate the addresses of its own copies and returns what it wrote to stderr. A nonzero
// advance moves the clock to the end time when the calendar runs empty before it.
std::string run_simulate(double duration, double interval, int advance) {
    testing::internal::CaptureStderr();
    simulate(&duration, &interval, advance);
    return testing::internal::GetCapturedStderr();
}

// ---- simulate and go ---------------------------------------------------------------

TEST_F(Init, SimulateGivesAPeriodNoticeEveryIntervalAndCompletes) {
    std::string out = run_simulate(540.0, 10.0, 0);
    std::string want = "\nReset 1\n";
    // Notices come at 0, 10, and so on to 530. At 540 the run is complete, and the closing line
    // takes the place of a notice.
    for (int t = 0; t <= 530; t += 10) want += period(t, 540);
    want += ending(540, COMPLETED);
    EXPECT_EQ(out, want);
    EXPECT_EQ(g_tm_current, 540.0);
    EXPECT_EQ(g_tm_end, 540.0);
    EXPECT_EQ(g_n_reset, 1);
    EXPECT_EQ(g_executing, 0);
    EXPECT_EQ(g_resetting, 0);
}

TEST_F(Init, IntervalZeroGivesOneNoticeAndLaterGoesContinueTheRun) {
    std::string out = run_simulate(20.0, 0.0, 0);
    EXPECT_EQ(out, "\nReset 1\n" + period(0, 20) + ending(20, COMPLETED));
    // a second simulate continues from now without a reset
    out = run_simulate(5.0, 0.0, 0);
    // The duration counts from the present clock: 20 + 5 = 25. A missing "Reset" line shows that
    // the run was continued.
    EXPECT_EQ(out, period(20, 25) + ending(25, COMPLETED));
    EXPECT_EQ(g_n_reset, 1);
    EXPECT_EQ(g_batch, 1);
}

TEST_F(Init, NegativeIntervalWarnsAndGivesNoNotices) {
    double d = 7.0, iv = -1.0;
    testing::internal::CaptureStderr();
    simulate(&d, &iv, 0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("INVALID notice interval in go(). No notices will be given."),
              std::string::npos);
    EXPECT_NE(out.find(period(0, 7) + ending(7, COMPLETED)), std::string::npos);
}

TEST_F(Init, UnboundedRunEndsWhenTheCalendarIsEmpty) {
    g_m.limit = 3;  // customers leave at 1.5, 2.5, 3.5
    // DBL_MAX stands for a run without an end, and its opening notice names no stop time.
    double end = DBL_MAX;
    std::string out = run_simulate(end, 0.0, 0);
    EXPECT_EQ(out, "\nReset 1\nModel execution time is 0.\n" + ending(3.5, EMPTY));
    EXPECT_EQ(g_tm_current, 3.5);
}

TEST_F(Init, EmptyCalendarEndsAtTheLastEventOrAdvancesToTheEnd) {
    struct {
        int advance;
        double clock;
    } cases[] = {{0, 3.5}, {1, 100.0}};
    for (auto c : cases) {
        restore_run_state();
        // Builds the model afresh for each case, so that each starts with reset 1. It also sets
        // the limit back to -1, which is why the limit is set after it.
        SetUp();
        g_m.limit = 3;
        std::string out = run_simulate(100.0, 30.0, c.advance);
        // The text is the same in both cases, with 3.5 as the time of the last event; advance
        // changes the clock alone. The interval of 30 is too long for a second notice.
        EXPECT_EQ(out, "\nReset 1\n" + period(0, 100) + ending(3.5, EMPTY)) << c.advance;
        EXPECT_EQ(g_tm_current, c.clock) << c.advance;
    }
}

TEST_F(Init, StopFromATransactionEndsTheGoAndTheTransactionGoesOnNextTime) {
    g_m.stop_at = 7.0;
    g_m.stop_text = "enough";
    g_m.resumed_at = -1.0;
    std::string out = run_simulate(100.0, 5.0, 0);
    EXPECT_EQ(out, "\nReset 1\n" + period(0, 100) + period(5, 100) + "Stop message: enough\n" +
                       ending(7, STOPPED));
    EXPECT_EQ(g_tm_current, 7.0);
    // Stopping pulls the scheduled end back from 100 to the present time.
    EXPECT_EQ(g_tm_end, 7.0);
    EXPECT_EQ(g_stop, 0);
    // Still the preset value: stop() has not yet returned inside the transaction.
    EXPECT_EQ(g_m.resumed_at, -1.0);

    out = run_simulate(3.0, 0.0, 0);
    EXPECT_EQ(out, period(7, 10) + ending(10, COMPLETED));
    // The stopper goes on at 7, before the clock moves, while the new go runs to 7 + 3 = 10.
    EXPECT_EQ(g_m.resumed_at, 7.0);
}

TEST_F(Init, StopByTheRootOnlyMarksTheRun) {
    double d = 1.0, iv = 0.0;
    testing::internal::CaptureStderr();
    simulate(&d, &iv, 0);
    // Outside a go there is nothing to end, so these calls leave g_tm_end at 1 and the flag set
    // for the next go.
    stop(nullptr);
    stop("");
    EXPECT_EQ(g_stop, 1);
    EXPECT_EQ(g_tm_end, 1.0);
    d = 10.0;
    go(&d, &iv, 0);  // sees the stop at once
    std::string out = testing::internal::GetCapturedStderr();
    // go takes an absolute end time where simulate takes a duration: from time 1 the scheduled
    // stop is 10, not 11.
    EXPECT_EQ(out, "\nReset 1\n" + period(0, 1) + ending(1, COMPLETED) + period(1, 10) +
                       ending(1, STOPPED));
    EXPECT_EQ(g_stop, 0);
}

TEST_F(Init, LongMessagesAreCutAndNeverUsedAsFormats) {
    std::string msg(3000, 'm');
    // Used as a format, these conversions would read or write through arguments that were not
    // passed.
    msg.replace(0, 4, "%s%n");
    testing::internal::CaptureStderr();
    reset(msg.c_str());
    std::string out = testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.size(), 1023u);
    // The prefix has 13 characters, counting the leading newline, and the four of the conversions
    // follow unchanged.
    EXPECT_EQ(out.substr(0, 17), "\nReset 1 for %s%n");
    // The cut falls inside the message, and the newline still ends the line.
    EXPECT_EQ(out.back(), '\n');

    testing::internal::CaptureStderr();
    stop(msg.c_str());
    out = testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.size(), 1023u);
    EXPECT_EQ(out.substr(0, 18), "Stop message: %s%n");
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(Init, BadEndTimesAreFatal) {
    // One end before the present time, one that compares false with everything, and one not
    // finite. An unbounded run is asked for with DBL_MAX, not with infinity.
    double ends[] = {-1.0, NAN, INFINITY};
    // Each fatal case runs in a child process. If the call returned, exit(0) would give the wrong
    // code and fail the expectation.
    for (double e : ends) {
        EXPECT_EXIT(
            {
                double iv = 0.0;
                go(&e, &iv, 0);
                exit(0);
            },
            testing::ExitedWithCode(1), "INVALID end_time in go\\(\\)")
            << e;
    }
    // a NaN duration to simulate gives a NaN end
    EXPECT_EXIT(
        {
            double d = NAN;
            double iv = 0.0;
            simulate(&d, &iv, 0);
            exit(0);
        },
        testing::ExitedWithCode(1), "INVALID end_time in go\\(\\)");
}

void resetting_body(void *) { reset("from a transaction"); }

// The calendar is run directly, so that the spawned transaction, not the root, is the current one
// when reset is called.
TEST_F(Init, OnlyTheRootMayReset) {
    EXPECT_EXIT(
        {
            tt_spawn(resetting_body, nullptr);
            tt_run_calendar();
            exit(0);
        },
        testing::ExitedWithCode(1), "only the simulation monitor can reset a model");
}

// ---- resets ---------------------------------------------------------------------

TEST_F(Init, SecondResetTakesThePreviousRunDownAndNumbersFromOne) {
    run_simulate(30.0, 0.0, 0);
    EXPECT_EQ(g_m.n_init, 1);
    EXPECT_EQ(g_m.n_nq_init, 1);
    // The source is alive, and so is the customer made at 30, who would leave at 30.5.
    EXPECT_GT(g_n_tr_alive, 1);
    EXPECT_EQ(g_m.source_ids[0], 1u);
    uint32_t highest = 0;
    for (t_trans *t = qd_first<t_trans>(&g_qh_tr); t; t = qd_nx(TR_OFF(l_live), t))
        if (t->id > highest) highest = t->id;
    // The source is number 1 and the customers made at times 1 to 30 are numbers 2 to 31, so an
    // event due exactly at the end time still runs.
    EXPECT_EQ(highest, 31u);

    testing::internal::CaptureStderr();
    reset("second");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "\nReset 2 for second\n");  // and no leak warnings
    EXPECT_EQ(g_n_reset, 2);
    EXPECT_EQ(g_batch, 2);
    // The batch number goes on across resets, while the relative one starts again at 1.
    EXPECT_EQ(g_batch_relative, 1);
    EXPECT_EQ(g_tm_current, 0.0);
    EXPECT_EQ(g_m.n_init, 2);
    EXPECT_EQ(g_m.n_nq_init, 2);
    EXPECT_EQ(g_m.nq_after_init, 2);
    EXPECT_EQ(g_model.last_reset, 2);
    EXPECT_EQ(md_veruve.last_reset, 2);
    // only the new source lives, and it is number 1 again
    ASSERT_NE(g_qh_tr.first, nullptr);
    EXPECT_EQ(g_qh_tr.first, g_qh_tr.last);
    EXPECT_EQ(g_m.source_ids[1], 1u);
    EXPECT_EQ(g_n_tr_alive, 1);
    EXPECT_EQ(g_n_tr_created, 1);
    EXPECT_EQ(g_p_tr, g_p_tr_root);
    EXPECT_EQ(a_trans, g_p_tr_root);

    out = run_simulate(4.0, 0.0, 0);
    // No "Reset" line: the reset above is the one this run starts from.
    EXPECT_EQ(out, period(0, 4) + ending(4, COMPLETED));
}

// Data units a module initialiser makes are numbered from 1 at every reset;
// the units of the previous run, free or held, and their copies go without
// a warning.
ri g_units = {{K_RI, 0, "units", nullptr, nullptr, nullptr}, {}, {}, {}, {}, f_data_t_data};
ri g_units2 = {{K_RI, 0, "units2", nullptr, nullptr, nullptr}, {}, {}, {}, {}, f_data_t_data};
// One long of data behind its uv, with the size given as a ui plus that long. data_model_init
// passes the address of value, not of the structure.
struct {
    uv p;
    long value;
    long pad;
} g_part = {{{K_UV, 0, "part", nullptr, nullptr, nullptr}, 1, nullptr, 0, {&g_part.p, int32_t(sizeof(ui) + sizeof(long))}}, 5, 0};
// Each initialisation adds four numbers, so there is room for four resets.
intptr_t g_numbers[16];
int g_n_numbers;

// An initialiser that creates four units: three in g_units with a part, of which the holder owns
// the third, and one in g_units2 without a part.
void data_model_init(md *) {
    intptr_t part = reinterpret_cast<intptr_t>(&g_part.value);
    t_trans *holder = tt_spawn(customer_body, nullptr);
    for (ri *r : {&g_units, &g_units2}) {
        // f_method takes its operation from the global g_op, so this is set before the calls it is
        // meant for.
        g_op = RSC_INIT;
        r->f_method(r, -1, nullptr, nullptr, -1, nullptr);
    }
    g_op = RSC_CREATE;
    // The first two units have no owner and stay free; the third is held. That gives the total of
    // 3 and the free quantity of 2 checked later.
    hd *owners[] = {nullptr, nullptr, &holder->h};
    for (hd *own : owners) {
        intptr_t n = 0;
        g_units.f_method(&g_units, part, nullptr, own, -1, &n);
        if (g_n_numbers < 16) g_numbers[g_n_numbers++] = n;
    }
    intptr_t n = 0;
    g_units2.f_method(&g_units2, 0, nullptr, nullptr, -1, &n);
    if (g_n_numbers < 16) g_numbers[g_n_numbers++] = n;
    // Leaves no operation pending for whatever the reset calls next.
    g_op = 0;
}

TEST_F(Init, DataUnitsAreNumberedFromOneAtEveryReset) {
    g_model.f_init = data_model_init;
    g_n_numbers = 0;
    long copies = g_n_ui_buffers;
    testing::internal::CaptureStderr();
    reset(nullptr);
    // Three copies for four units: the unit of g_units2 was created without a part.
    EXPECT_EQ(g_n_ui_buffers, copies + 3);
    reset("again");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "\nReset 1\n\nReset 2 for again\n");
    ASSERT_EQ(g_n_numbers, 8);
    // Numbering runs on across both resources: g_units gives 1, 2, 3 and g_units2 gives 4. The
    // second reset gives 1 to 4 again.
    for (int i = 0; i < 8; i++) EXPECT_EQ(g_numbers[i], i % 4 + 1) << i;
    EXPECT_EQ(g_units.total_quantity, 3);
    EXPECT_EQ(g_units.free_quantity, 2);
    // The copies of the first reset are gone, or there would be six.
    EXPECT_EQ(g_n_ui_buffers, 3);
    restore_run_state();
    r_forget_records(&g_units);
    r_forget_records(&g_units2);
}

// Taking a run down removes its events without reorganizing the calendar:
// the reset finds the buckets as the run left them.
TEST_F(Init, SecondResetKeepsTheCalendarItFinds) {
    g_m.service = 1000.0;  // customers stay posted far ahead
    run_simulate(60.0, 0.0, 0);
    ASSERT_GT(g_ev_length, 40);
    // Brings the calendar to a size fitting its events before the size is noted, so that a change
    // seen afterwards comes from the reset.
    ev_resize();
    uint32_t mask = g_ev_mask;
    double width = g_ev_inv_width;
    // With a small calendar, an unwanted reorganization might leave the size as it was, and the
    // test would prove nothing.
    ASSERT_GT(mask, 15u);
    g_legal_level = 2;
    testing::internal::CaptureStderr();
    reset("again");
    std::string out = testing::internal::GetCapturedStderr();
    // restore_run_state does not set this level, so it is put back here for the tests that follow.
    g_legal_level = 1;
    EXPECT_EQ(out, "\nReset 2 for again\n");
    EXPECT_EQ(g_ev_mask, mask);
    EXPECT_EQ(g_ev_inv_width, width);
}

TEST_F(Init, LostRequestRecordsAreCountedInTheWarning) {
    run_simulate(3.0, 0.0, 0);
    // The warning reports the whole allocation count, not just the surplus, so the expected text
    // is built after the increase. The increase is taken back below to keep later resets from
    // warning.
    g_n_rq_malloc += 1000;  // records the chain does not hold
    char want[96];
    snprintf(want, sizeof want, "resource buffer lost during model run %d\n", (int)g_n_rq_malloc);
    testing::internal::CaptureStderr();
    reset(nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    g_n_rq_malloc -= 1000;
    EXPECT_NE(out.find(want), std::string::npos) << out;
}

TEST_F(Init, ModuleInitialisedTwiceInOneResetIsFatal) {
    // This reset initialises the linked modules once; calling md_init on the first of them again
    // is the second time within the same reset.
    reset(nullptr);
    EXPECT_EXIT(
        {
            md_init(static_cast<md *>(g_md_qh.first));
            exit(0);
        },
        testing::ExitedWithCode(1), "run time error in md_init");
}

// ---- root hooks -----------------------------------------------------------------

TEST_F(Init, RootHooksRunAtTheirTimesAndSurviveAResetByMode) {
    // Mode 1 runs once and is dropped by a reset, mode 0 runs once after each reset, and mode -1
    // repeats at its delay and starts again after a reset.
    tr_post_root_hook(3.0, record_hook, reinterpret_cast<void *>(1), 1);
    tr_post_root_hook(4.0, record_hook, reinterpret_cast<void *>(2), 0);
    tr_post_root_hook(5.0, record_hook, reinterpret_cast<void *>(3), -1);
    std::string out = run_simulate(22.0, 10.0, 0);
    EXPECT_EQ(out, "\nReset 1\n" + period(0, 22) + period(10, 22) + period(20, 22) +
                       ending(22, COMPLETED));
    HookCall want1[] = {{1, 3}, {2, 4}, {3, 5}, {3, 10}, {3, 15}, {3, 20}};
    ASSERT_EQ(g_n_calls, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(g_calls[i].tag, want1[i].tag) << i;
        EXPECT_EQ(g_calls[i].t, want1[i].t) << i;
    }
    // The repeating hook ran at 5, 10, 15 and 20 and is next due at 25; the other two have had
    // their run.
    EXPECT_EQ(tr_root_hook_time(), 25.0);

    g_n_calls = 0;
    testing::internal::CaptureStderr();
    reset(nullptr);
    testing::internal::GetCapturedStderr();
    // Counted anew from time 0: the mode 0 hook is due at 4 and the repeating one at 5, while the
    // mode 1 hook at 3 is gone.
    EXPECT_EQ(tr_root_hook_time(), 4.0);
    run_simulate(16.0, 0.0, 0);
    HookCall want2[] = {{2, 4}, {3, 5}, {3, 10}, {3, 15}};
    ASSERT_EQ(g_n_calls, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(g_calls[i].tag, want2[i].tag) << i;
        EXPECT_EQ(g_calls[i].t, want2[i].t) << i;
    }
}

// Runs a whole simulate from inside a root hook. The argument points to the duration and is read
// when the hook runs, so the variable must live until then.
void nested_simulate(void *arg, qd_head *) {
    double d = *static_cast<double *>(arg), iv = 0.0;
    simulate(&d, &iv, 0);
}

// A go run by a root hook runs to its own end with its own notices; the
// outer go then goes on to its own end and period, also when the inner one
// took the clock past the period.
TEST_F(Init, GoInsideAGoRunsToItsOwnEndAndTheOuterGoesOn) {
    static double short_run = 1.0, long_run = 15.0;
    tr_post_root_hook(2.0, nested_simulate, &short_run, 1);
    tr_post_root_hook(12.0, nested_simulate, &long_run, 1);
    std::string out = run_simulate(30.0, 10.0, 0);
    // The first hook runs from 2 to 3 and the outer notice at 10 is unaffected. The second runs
    // from 12 to 27, past the notice due at 20, which comes late at 27; the outer run then
    // completes at 30.
    EXPECT_EQ(out, "\nReset 1\n" + period(0, 30) + period(2, 3) + ending(3, COMPLETED) +
                       period(10, 30) + period(12, 27) + ending(27, COMPLETED) +
                       period(27, 30) + ending(30, COMPLETED));
    EXPECT_EQ(g_tm_current, 30.0);
    // The inner runs set this to 3 and 27 in turn, and the outer end has been put back.
    EXPECT_EQ(g_tm_end, 30.0);
}

void throwing_hook(void *, qd_head *) { throw 7; }

// An exception never unwinds through the kernel: a throwing hook ends the
// program at once.
TEST_F(Init, AThrowingHookEndsTheProgramAtOnce) {
    // The child must die by the abort signal, with the C++ runtime's own message on stderr; an
    // ordinary exit with an error code would not pass.
    EXPECT_EXIT(
        {
            tr_post_root_hook(1.0, throwing_hook, nullptr, 1);
            double d = 5.0;
            double iv = 0.0;
            simulate(&d, &iv, 0);
            exit(0);
        },
        testing::KilledBySignal(SIGABRT), "terminate");
}

// The go was started with 50 as its end and no hook waiting. A hook posted meanwhile must bring
// the root back at 3.5 instead of at the end.
TEST_F(Init, HookPostedByATransactionWakesTheRootInTime) {
    g_m.hook_from_tr_at = 1.0;
    run_simulate(50.0, 0.0, 0);
    ASSERT_EQ(g_n_calls, 1);
    EXPECT_EQ(g_calls[0].tag, 9);
    EXPECT_EQ(g_calls[0].t, 3.5);
}

TEST_F(Init, HooksOfEqualDueTimeRunInPostingOrderAndCanBeRemoved) {
    root_hook *a = tr_post_root_hook(2.0, record_hook, reinterpret_cast<void *>(1), 1);
    tr_post_root_hook(2.0, record_hook, reinterpret_cast<void *>(2), 1);
    tr_post_root_hook(1.0, record_hook, reinterpret_cast<void *>(3), 1);
    tr_post_root_hook(2.0, record_hook, reinterpret_cast<void *>(4), 1);
    root_hook *e = tr_post_root_hook(2.0, record_hook, reinterpret_cast<void *>(5), 1);
    // Removal by the handle that posting returned. The next calls match by argument or by function
    // and argument, with null for what does not matter, and return 0 when nothing fits.
    EXPECT_EQ(tr_remove_root_hook(nullptr, nullptr, e), 1);
    EXPECT_EQ(tr_remove_root_hook(nullptr, reinterpret_cast<void *>(4), nullptr), 1);
    EXPECT_EQ(tr_remove_root_hook(nullptr, reinterpret_cast<void *>(4), nullptr), 0);
    EXPECT_EQ(tr_remove_root_hook(record_hook, reinterpret_cast<void *>(7), nullptr), 0);
    EXPECT_EQ(tr_root_hook_time(), 1.0);
    run_simulate(3.0, 0.0, 0);
    ASSERT_EQ(g_n_calls, 3);
    // Tag 3 was posted third but is due first, at 1. Tags 1 and 2 share time 2 and keep their
    // posting order; 4 and 5 were removed.
    EXPECT_EQ(g_calls[0].tag, 3);
    EXPECT_EQ(g_calls[1].tag, 1);
    EXPECT_EQ(g_calls[2].tag, 2);
    (void)a;
    // -1 means that no hook is waiting.
    EXPECT_EQ(tr_root_hook_time(), -1.0);
}

TEST_F(Init, BadHookDelaysAreErrors) {
    struct {
        double delay;
        int mode;
    } cases[] = {{-1.0, 1}, {NAN, 1}, {INFINITY, 0}, {0.0, -1}};
    for (auto c : cases) {
        double delay = c.delay;
        int mode = c.mode;
        EXPECT_EXIT(
            {
                tr_post_root_hook(delay, record_hook, nullptr, mode);
                exit(0);
            },
            testing::ExitedWithCode(1), "invalid delay time")
            << delay << " mode " << mode;
    }
}

// Ends the wait by setting the time back to "none", after which the empty run may finish.
void command_file_done(void *, qd_head *) { g_tm_tbreak = -1.0; }

TEST_F(Init, AWaitingCommandFileKeepsAnEmptyRunGoingUntilItsTime) {
    // The source returns at once, so from the start nothing but the waiting file and its hook
    // keeps the run going.
    g_m.limit = 0;
    g_tm_tbreak = 50.0;
    // stands for the shell, which takes the waiting file's time away
    tr_post_root_hook(50.0, command_file_done, nullptr, 1);
    std::string out = run_simulate(100.0, 10.0, 0);
    std::string want = "\nReset 1\n";
    for (int t = 0; t <= 40; t += 10) want += period(t, 100);
    // At 50 the hook takes the wait away and the run ends there, so the closing line stands where
    // a notice would have come.
    want += ending(50, EMPTY);
    EXPECT_EQ(out, want);
    EXPECT_EQ(g_tm_current, 50.0);
}

// ---- clear and statistics batches ---------------------------------------------

TEST_F(Init, ClearStartsANewBatchAndRefusesBadStatistics) {
    reset(nullptr);
    EXPECT_EQ(g_batch, 1);
    double d = 5.0, iv = 0.0;
    testing::internal::CaptureStderr();
    go(&d, &iv, 0);
    testing::internal::GetCapturedStderr();
    clear(nullptr);
    EXPECT_EQ(g_batch, 2);
    // Unlike a reset, clear counts the relative batch on, and it moves the start of the statistics
    // to the present clock, 5.
    EXPECT_EQ(g_batch_relative, 2);
    EXPECT_EQ(g_tm_start, 5.0);
    EXPECT_EXIT(
        {
            clear(reinterpret_cast<si *>(&g_model));
            exit(0);
        },
        testing::ExitedWithCode(1), "invalid statistic passed to clear");
}

// ---- linking -----------------------------------------------------------------------

si blank_si(int kind) {
    si s = {};
    s.h.kind = int16_t(kind);
    return s;
}

TEST_F(Init, LinkOrderPutsVeruveFirstAndLibrariesRightAfterIt) {
    // Takes the fixture's model out of the list, so that the order below concerns this test's
    // modules alone.
    restore_run_state();
    md lib = blank_md("lib", HD_LIBRARY), user = blank_md("user", 0), top = blank_md("top", 0);
    md *imports[] = {&user, &lib};
    top.ap_md = imports;
    top.n_md = 2;
    md_link(&top);
    md_link(&top);  // linked once only
    md *order[] = {&md_veruve, &lib, &top, &user};
    md *m = static_cast<md *>(g_md_qh.first);
    for (md *want : order) {
        ASSERT_EQ(m, want);
        m = m->next;
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(g_md_qh.last, &user);
    // The negative count marks a module as linked, which is how the second md_link can leave it
    // alone. A module without imports gets -1 and keeps its null list.
    EXPECT_EQ(top.n_md, -2);
    EXPECT_EQ(user.n_md, -1);
    EXPECT_EQ(user.ap_md, nullptr);
    EXPECT_EQ(md_veruve.n_md, -1);
}

TEST_F(Init, ModelLevelStatisticsMoveToVeruveAndARedeclarationWarns) {
    restore_run_state();
    // The response and the population are model-level and are entered in top's st below; the
    // discrete one is an ordinary statistic and has to stay behind.
    si a_top[3] = {blank_si(K_RESPONSE), blank_si(K_DISCRETE), blank_si(K_POPULATION)};
    si a_user[1] = {blank_si(K_RESPONSE)};
    md top = blank_md("top", 0), user = blank_md("user", 0);
    top.si_first = a_top;
    top.n_si = 3;
    top.st.st_response = &a_top[0];
    top.st.st_population = &a_top[2];
    user.si_first = a_user;
    user.n_si = 1;
    user.st.st_response = &a_user[0];
    md *imports[] = {&user};
    top.ap_md = imports;
    top.n_md = 1;

    testing::internal::CaptureStderr();
    md_link(&top);
    std::string out = testing::internal::GetCapturedStderr();
    // top is linked first, so its response is the one kept, and the one in user is reported and
    // dropped.
    EXPECT_NE(out.find("redeclaration of model response statistic"), std::string::npos);
    EXPECT_EQ(out.find("population"), std::string::npos);

    // veruve: population then response, the last moved at the head
    EXPECT_EQ(md_veruve.n_si, 2);
    EXPECT_EQ(md_veruve.st.st_response, &a_top[0]);
    EXPECT_EQ(md_veruve.st.st_population, &a_top[2]);
    EXPECT_EQ(md_veruve.si_first, &a_top[2]);
    EXPECT_EQ(a_top[2].next, &a_top[0]);
    EXPECT_EQ(md_veruve.si_last, &a_top[0]);
    // The owner changes along with the list the statistic is in.
    EXPECT_EQ(a_top[0].h.owner, &md_veruve.h);
    // top keeps its own statistic only
    EXPECT_EQ(top.n_si, 1);
    EXPECT_EQ(top.si_first, &a_top[1]);
    EXPECT_EQ(top.si_last, &a_top[1]);
    EXPECT_EQ(a_top[1].next, nullptr);
    EXPECT_EQ(a_top[1].prev, nullptr);
    EXPECT_EQ(top.st.st_response, nullptr);
    // the redeclared one is in no list
    EXPECT_EQ(user.n_si, 0);
    EXPECT_EQ(user.si_first, nullptr);
    EXPECT_EQ(user.st.st_response, nullptr);
    EXPECT_EQ(a_user[0].next, nullptr);
    EXPECT_EQ(a_user[0].prev, nullptr);
}

TEST_F(Init, BadImportIsFatal) {
    restore_run_state();
    md top = blank_md("top", 0);
    // A queue passed off as a module: the kind in its header does not match, and md_link must
    // notice this before using it as one.
    md *imports[] = {reinterpret_cast<md *>(&g_model_nq)};
    top.ap_md = imports;
    top.n_md = 1;
    EXPECT_EXIT(
        {
            md_link(&top);
            exit(0);
        },
        testing::ExitedWithCode(1), "md_link bad id 17a in module top pp_md link ");
}

TEST_F(Init, StatisticInitialisationClearsCellsAndChecksTheCount) {
    r_histogram cells[2] = {{1.0, 5.0}, {2.0, 6.0}};
    si a[2] = {blank_si(K_DISCRETE), blank_si(K_DISCRETE)};
    // One statistic has cells and the other has none, so both cases pass through si_init.
    a[1].cells = cells;
    a[1].n_cells = 2;
    md m = blank_md("m", 0);
    m.si_first = a;
    m.n_si = 2;
    // Turns the array of n_si elements into a linked list, which si_init then walks.
    si_link(&m);
    EXPECT_EQ(a[0].next, &a[1]);
    EXPECT_EQ(a[1].prev, &a[0]);
    testing::internal::CaptureStderr();
    si_init(&m, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cells[0].value, 0.0);
    EXPECT_EQ(cells[1].value, 0.0);
    // Clearing concerns the values; the bounds describe the histogram and must stay.
    EXPECT_EQ(cells[1].bound, 2.0);
    // The list still holds two, so the count no longer agrees. This gives a message and the call
    // returns, unlike a bad import.
    m.n_si = 3;
    testing::internal::CaptureStderr();
    si_init(&m, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Bad statistic instance count"),
              std::string::npos);

    r_histogram sb[2] = {{1.0, 5.0}, {2.0, 6.0}};
    m.a_sb = sb;
    m.n_sb = 2;
    sb_init(&m);
    EXPECT_EQ(sb[0].value, 0.0);
    EXPECT_EQ(sb[1].value, 0.0);
}

TEST_F(Init, LevelStatisticsStartAtTheirCurrentLevel) {
    ni node = {};
    node.h.kind = K_SERVICE_NODE;
    node.servers = 3;
    si a[3] = {blank_si(K_QUANTITY), blank_si(K_CONTINUOUS), blank_si(K_DISCRETE)};
    // Levels and extremes that differ from each other, so that a changed extreme can be told from
    // an untouched one.
    for (si &s : a) {
        s.old_val = 2.5;
        s.max = 9.0;
        s.min = -9.0;
    }
    a[0].h.owner = &node.h;
    md m = blank_md("m", 0);
    m.si_first = a;
    m.n_si = 3;
    si_link(&m);
    // Put in the list by hand, without md_link, so that m is the one module visited. The list is
    // emptied again right after the call because m is local.
    g_md_qh.first = g_md_qh.last = &m;
    si_reset_cleanup();
    g_md_qh = qd_head{nullptr, nullptr};
    // Compared with old_val as it stands after the call, so this holds even if the quantity's
    // level was taken anew; the continuous one below must still be at 2.5.
    EXPECT_EQ(a[0].max, a[0].old_val);
    EXPECT_EQ(a[0].min, a[0].old_val);
    EXPECT_EQ(a[1].max, 2.5);
    EXPECT_EQ(a[1].min, 2.5);
    // A discrete statistic has no current level to start from, so its extremes are left as they
    // were.
    EXPECT_EQ(a[2].max, 9.0);
    EXPECT_EQ(a[2].min, -9.0);
}

}  // namespace
