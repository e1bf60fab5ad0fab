// Service nodes and their queues driven the way generated code drives them:
// a small model (one submodel followed by one service node whose queue names
// the discipline under test), arrivals that delay to their time, enter the
// submodel and the node, ask for service and leave, and a controller that
// changes the node while they are served.  Also the glue of submodel and node
// entry and exit and the allocate protocol.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "ev_hash.h"
#include "glue.h"
#include "microtask.h"
#include "nodes.h"
#include "nq_mgmt.h"
#include "queue.h"
#include "stats.h"
#include "trace.h"
#include "tt.h"
#include "tt_irk.h"
#include "unshared.h"
#include "vez_pr.h"

namespace {

// ---- the test model -----------------------------------------------------------------

struct TestModel {
    mi sub;
    ni node;
};
// One model and one queue serve the whole file. setup_model clears them in place, so pointers to
// g_m and g_q stay valid from test to test while their contents do not.
TestModel g_m;
nq g_q;
// Frame headers handed to the glue on entry, one for the submodel body and one for the node
// method. They are not cleared by setup_model, as the tests share them.
fh g_fh_body = {{K_FH, 0, "nt_body", &tt_module.h, nullptr, nullptr}, nullptr, 8, 0};
fh g_fh_node = {{K_FH, 0, "nt_node", &tt_module.h, nullptr, nullptr}, nullptr, 8, 0};

// Rebuilds the model from nothing. Both objects are zeroed first, so statistics pointers, queue
// defaults and flags that a test needs must be set after this call. A null discipline leaves p_nq
// null, which makes a node without a queue. An unknown name fails the assertion, which returns
// from this helper but not from the test that called it.
void setup_model(const char *discipline, int servers, double power, int kind = K_SERVICE_NODE) {
    memset(&g_m, 0, sizeof g_m);
    memset(&g_q, 0, sizeof g_q);
    g_m.sub.h = {K_MI, 0, "nt_sub", &tt_module.h, nullptr, nullptr};
    // The node's header names the submodel as its parent, and the queue's header below names the
    // node. The cast is needed because an int variable would be a narrowing conversion inside the
    // braces.
    g_m.node.h = {int16_t(kind), 0, "nt_node", &g_m.sub.h, nullptr, nullptr};
    g_m.node.servers = servers;
    g_m.node.power = power;
    if (!discipline) return;
    const nq_discipline *d = nq_find_discipline(discipline);
    ASSERT_NE(d, nullptr) << discipline;
    g_m.node.p_nq = &g_q;
    g_q.h = {K_NQ, 0, d->name, &g_m.node.h, d->print_name, nullptr};
    g_q.f_discipline = d->fn;
    g_q.nq_flags = d->flags;
    // Initialisation comes last because it reads what was set above: the node's kind, servers and
    // power decide whether it is accepted, and the fatal messages quote the node's name.
    g_q.f_discipline(&g_q, NQ_INIT, nullptr, nullptr);
}

// one arrival: its time, request, discipline arguments and category
struct Visit {
    // The first three fields are filled by position in V, V1, V2 and VA, so their order must not
    // change. Bit i of argmask says that argument i was given.
    const char *name;
    double at;
    double req;
    double a1 = 0, a2 = 0;
    int argmask = 0;
    double a0 = 0, a3 = 0;
    ci *cat = nullptr;
    // results
    double depart = -1;
    // These start at -1, which no completed visit leaves behind. A transaction that is sunk never
    // reaches the end of visitor, so its depart is still -1 and the scenario tables expect exactly
    // that.
    double remaining = -1, received = -1;
    int seq = -1;  // place in the order of departures
    t_trans *tr = nullptr;
};

// priority argument (1) or overhead argument (1)
Visit V(const char *n, double at, double req) { return Visit{n, at, req}; }
// Mask 2 is bit 1: argument 1 was given and argument 0 was not.
Visit V1(const char *n, double at, double req, double a1) {
    Visit v{n, at, req};
    v.a1 = a1;
    v.argmask = 2;
    return v;
}
// Mask 6 is bits 1 and 2. In the overhead disciplines that also have a priority or a polling key,
// argument 1 is the overhead and argument 2 the priority or key.
Visit V2(const char *n, double at, double req, double a1, double a2) {
    Visit v{n, at, req};
    v.a1 = a1;
    v.a2 = a2;
    v.argmask = 6;
    return v;
}
// arguments from 0 (processor sharing, round robin), each one given
Visit VA(const char *n, double at, double req, std::initializer_list<double> a) {
    // Values fill the slots from argument 0 upwards, at most four because slot has four entries.
    // For {1, 0.25, 1} the loop ends with i = 3, and (1 << 3) - 1 = 7 marks arguments 0, 1 and 2
    // as given.
    Visit v{n, at, req};
    double *slot[4] = {&v.a0, &v.a1, &v.a2, &v.a3};
    int i = 0;
    for (double x : a) *slot[i++] = x;
    v.argmask = (1 << i) - 1;
    return v;
}
// Works on a copy and returns it, so it can be wrapped around V or VA inside a list of visits.
Visit in_cat(Visit v, ci *c) {
    v.cat = c;
    return v;
}

// Consistency of the test node's queue, checked from whichever transaction
// runs: the number of findings so far.
int g_findings;
// Counts visits that came back from their service. visitor takes its place number from here, and
// run_visits starts it at 0 again.
int g_departures;
// Adds to g_findings instead of failing on the spot, since it runs inside transactions and in the
// root alike; run_visits looks at the sum once the run is over.
void check_queue() {
    if (!g_m.node.p_nq) return;
    t_trans *cur = g_p_tr;
    ni *saved = cur->env.p_ni;
    // nq_q_check takes no argument and works on the node of the current transaction. The caller
    // may be the root or the controller, which are not at the node, so the node is put in for the
    // call and the old one put back.
    cur->env.p_ni = &g_m.node;
    g_findings += nq_q_check();
    cur->env.p_ni = saved;
}

// The body of one arrival. It works on the test's own Visit through the pointer, so the results
// are still there when the transaction has ended. The two entries are undone in reverse order,
// each with the values saved before its own entry.
void visitor(void *p) {
    Visit *v = static_cast<Visit *>(p);
    t_trans *tr = g_p_tr;
    // Recorded before the first delay, so that the controller can find the transaction even when
    // it acts at time 0 or before the arrival has reached the node.
    v->tr = tr;
    // Visit times are absolute. This is the first wait, so for a visit at 0 the delay is 0, which
    // still lets the other events due at 0 go first.
    tr_delay(v->at - g_tm_current);
    fr fs = {};
    // The builtin gives the frame address of the function that contains it, so it must be written
    // here and not moved into a helper. Both glue frames of this function carry the same address.
    fs.cfa = __builtin_dwarf_cfa();
    intptr_t saved[3];
    double t_sub = g_tm_current;
    // Entering the submodel changes env.p_mi, so the old value has to be read before the call;
    // leaving needs it to restore the environment. The same holds for p_ni below.
    mi *pm = tr->env.p_mi;
    sm_f_submodel(&g_m.sub, &g_fh_body, saved, &fs);
    fr fn = {};
    fn.cfa = __builtin_dwarf_cfa();
    ni *pn = tr->env.p_ni;
    double t_node = g_tm_current;
    sl_f_node(&g_m.node, &g_fh_node, &fn);
    // The category and the arguments must be in place before tr_service, as the discipline reads
    // the arguments on arrival and statistics kept by category charge the service to it.
    if (v->cat) tr->ts_category = v->cat;
    tr->args[0] = v->a0;
    tr->args[1] = v->a1;
    tr->args[2] = v->a2;
    tr->args[3] = v->a3;
    tr->arg_flags = v->argmask;
    tr_service(v->req);
    // Read straight after the service returns. For a service of 5 interrupted at 2 these are 3 and
    // 2; after a full service remaining is 0.
    v->remaining = tr->remaining;
    v->received = tr->received;
    v->seq = g_departures++;
    // The departing transaction has left the queue but not yet the node, a state that the checks
    // made by the root between instants do not see.
    check_queue();
    ps_qresp_test(g_tm_current - t_node);  // fatal when the queue's figures disagree
    el_f_node(&g_m.node, pn, t_node, &fn);
    em_f_submodel(&g_m.sub, pm, saved, t_sub, &fs);
    v->depart = g_tm_current;
}

// changes made while the visits run
enum ActKind {
    // For the setters, value is the operand: a new power, a number of servers, a priority or an
    // amount of service. Zap, sink, probe and inspect take no value, so the tables put 0 there.
    A_POWER,
    A_SERVERS,
    A_ZAP,
    A_PRIORITY,
    A_PROBE,
    A_SVC_REMAINING,
    A_SVC_REQUEST,
    A_SINK,
    A_INSPECT
};
// The actions of a run must be listed in ascending time, since the controller waits for the
// difference to the current time. {2, A_PRIORITY, 5, 2} gives the visit with index 2 the priority
// 5 at time 2.
struct Action {
    double at;
    ActKind kind;
    double value;
    int target = -1;  // index of a visit
};

// Links the controller to the test. visits and actions point at vectors owned by the caller, which
// must outlive the run and must not be resized during it. A probe adds one entry to both result
// vectors, so equal indices belong together.
struct VisitRun {
    std::vector<Visit> *visits;
    std::vector<Action> *actions;
    std::vector<double> probe_remaining, probe_received;
    std::function<void(t_trans *)> inspect = [](t_trans *) {};
};
// The controller is spawned with a null argument and reaches its work through this pointer, which
// run_visits sets before it spawns.
VisitRun *g_run;

// A single transaction carries out the actions one after the other and then ends. It does not
// enter the submodel or the node, so it adds nothing to their populations.
void controller(void *) {
    for (Action &a : *g_run->actions) {
        tr_delay(a.at - g_tm_current);
        // Looked up after the delay, because tr is null until the visitor has run for the first
        // time. With no target index the pointer is null, which A_INSPECT passes on to the
        // callback.
        t_trans *target = a.target >= 0 ? (*g_run->visits)[a.target].tr : nullptr;
        switch (a.kind) {
        case A_POWER:
            tr_power(&g_m.node, a.value, '=');
            break;
        case A_SERVERS:
            // NQ_SET_SERVERS gets the new number through the current transaction's arg_flags, as
            // the call itself carries no value. The controller is the current transaction here.
            g_p_tr->arg_flags = int(a.value);
            g_q.f_discipline(&g_q, NQ_SET_SERVERS, nullptr, nullptr);
            break;
        case A_ZAP:
            tr_zap(target);
            break;
        case A_PRIORITY:
            nq_set_priority(target, a.value, '=');
            break;
        case A_SVC_REMAINING:
            // The plus sign adds to what is left. In the scenario that uses it, A has 3 of 4 left
            // at time 1, one more makes 4, and A leaves at 5 instead of 4.
            tr_svc_update(NQ_SET_REMAINING, target, a.value, '+');
            break;
        case A_SVC_REQUEST:
            // The request is replaced, but the work done counts. A request of 4 set to 6 at time 1
            // leaves 5 to do, so the visit ends at 6.
            tr_svc_update(NQ_SET_REQUEST, target, a.value, '=');
            break;
        case A_SINK:
            tr_sink(target, nullptr);
            break;
        case A_PROBE:
            g_run->probe_remaining.push_back(tr_svc_remaining(target));
            g_run->probe_received.push_back(tr_svc_time_received(target));
            break;
        case A_INSPECT:
            g_run->inspect(target);
            break;
        }
        check_queue();
    }
}

// The root lets the model run instant by instant and checks the queue after
// each; a run that does not end is cut off.
void run_checked() {
    // One pass of the loop is one instant: the run goes up to the time of the next event, then
    // control is back in the root. ev_next is null when the calendar is empty, which ends the
    // loop.
    for (int steps = 0; ev_next(); steps++) {
        // A discipline that keeps making events would otherwise hang the test program. The failure
        // is recorded and the caller goes on to its own checks; TearDown clears what is left.
        if (steps > 100000) {
            ADD_FAILURE() << "the run does not end";
            return;
        }
        tt_run_until(ev_next_time());
        check_queue();
    }
}

// per_instant: the root also checks the queue after each instant (being due
// then, it makes every departure of the instant take the same-instant road)
void run_visits(std::vector<Visit> &visits, std::vector<Action> &actions, VisitRun &run,
                bool per_instant = true) {
    // Results are written into the caller's visits and into run, so both can be examined
    // afterwards. The counters are reset here, before the first transaction is spawned.
    run.visits = &visits;
    run.actions = &actions;
    g_run = &run;
    g_findings = g_departures = 0;
    // The visitors are spawned before the controller, so an arrival at 0 has taken place when an
    // action at 0 is carried out. The polling scenario that interrupts A at 0 and the test of
    // synchronizing members depend on this order.
    for (Visit &v : visits) tt_spawn(visitor, &v);
    if (!actions.empty()) tt_spawn(controller, nullptr);
    if (per_instant)
        run_checked();
    else
        tt_run_calendar();
    EXPECT_EQ(g_findings, 0) << "nq_q_check findings";
}

// Takes its lists by value so that a death test can write a whole run as one statement. The
// results are dropped; a death test runs in a child process, so they could not be read in the
// parent anyway.
void run_only(std::vector<Visit> vs, std::vector<Action> as) {
    VisitRun run;
    run_visits(vs, as, run);
}

// Puts spawning and running into one call, for death tests of a single transaction. There is no
// check between instants.
void spawn_and_run(void (*fn)(void *)) {
    tt_spawn(fn, nullptr);
    tt_run_calendar();
}

class Nodes : public ::testing::Test {
  protected:
    // Runs after a failed assertion too. Tests change the trace switch and the legal level and may
    // stop with transactions still alive, and the next test must find none of that.
    void TearDown() override {
        g_trace_on = 0;
        tt_clear_all();
        g_legal_level = 1;
    }
};


// ---- scenarios of the disciplines -----------------------------------------------------

struct Scenario {
    // The fields after departs have defaults, so a plain scenario ends with its departure times.
    // departs follows the visits as listed, with -1 for one that is sunk. order holds visit
    // indices: {1, 0, 2} means that the second visit left first.
    const char *label;
    const char *discipline;
    int servers;
    double power;
    std::vector<Visit> visits;
    std::vector<Action> actions;
    std::vector<double> departs;  // in visit order
    int legal_level = 1;
    unsigned trace = 0;
    std::vector<int> order = {};  // visits in the order they left, when it matters
};

// each scenario runs twice: as a batch run would, and checked at every instant
void run_scenarios(const std::vector<Scenario> &table) {
    for (int per_instant = 0; per_instant < 2; per_instant++) {
        // The scenario is copied on purpose. The run writes departures into its visits, and the
        // second round has to start from the untouched table.
        for (Scenario s : table) {
            SCOPED_TRACE(s.label);
            SCOPED_TRACE(per_instant ? "checked at every instant" : "as a batch run");
            // The legal level must be set before setup_model, because initialisation uses it to
            // decide whether plain FCFS may take its fast path. Set afterwards, the scenario
            // through the discipline would test the fast path again.
            g_legal_level = s.legal_level;
            g_trace_on = s.trace;
            setup_model(s.discipline, s.servers, s.power);
            VisitRun run;
            run_visits(s.visits, s.actions, run, per_instant);
            // On a mismatch this returns from the whole function: the loop below indexes departs
            // by visit and would run past its end.
            ASSERT_EQ(s.visits.size(), s.departs.size());
            for (size_t i = 0; i < s.visits.size(); i++)
                EXPECT_DOUBLE_EQ(s.visits[i].depart, s.departs[i]) << s.visits[i].name;
            // Visits that leave at the same instant cannot be told apart by time, so the order is
            // checked through seq.
            for (size_t i = 0; i < s.order.size(); i++)
                EXPECT_EQ(s.visits[s.order[i]].seq, int(i)) << s.visits[s.order[i]].name;
            // Whatever happened to the visits, normal end, interrupt or sinking, nobody may be
            // left counted in the queue, in service or in the submodel.
            EXPECT_EQ(g_q.n_members, 0);
            EXPECT_EQ(g_q.p_last_in_svc, nullptr);
            EXPECT_EQ(g_m.sub.population, 0);
            // One test runs many models, so it cleans up between them as TearDown does between
            // tests.
            g_trace_on = 0;
            tt_clear_all();
            g_legal_level = 1;
        }
    }
}

// Departure times are worked out by hand from the visits. For "preemptive", A works on [0,1), B
// with the higher priority on [1,3), A finishes its other 3 at 6 and C its 1 at 7. With restart A
// begins its 4 again at 3, which gives 7 for A and 8 for C. For "fewer servers keeps the service
// done", B gives up its server at 1 with 3 left, waits for A until 4 and leaves at 7.
std::vector<Scenario> scenarios() {
    // Nonpreemptive queues still let an arrival displace one that got its server at the same
    // instant. With two servers, A holds one from 0; at 1 B takes the other, D displaces it and
    // leaves at 3, then B runs to 5 and C to 7. In "preemption owes the overhead again", A pays 1
    // and works 1 by time 2, B takes 2 and leaves at 4, and A pays 1 again before its last 3,
    // ending at 8.
    return {
        {"fcfs one server", "q_fcfs", 1, 1.0,
         {V("A", 0, 3), V("B", 1, 2), V("C", 2, 1)}, {}, {3, 5, 6}},
        {"fcfs through the discipline", "q_fcfs", 1, 1.0,
         {V("A", 0, 3), V("B", 1, 2), V("C", 2, 1)}, {}, {3, 5, 6}, 2},
        {"fcfs with tracing on", "q_fcfs", 1, 1.0,
         {V("A", 0, 3), V("B", 1, 2), V("C", 2, 1)}, {}, {3, 5, 6}, 1, TRACE_ON},
        {"priorities with tracing on", "q_fcfs_nonpreemptive", 1, 1.0,
         {V1("P1", 0, 1, 1), V1("P3", 0, 1, 3), V1("P2", 0, 1, 2)}, {}, {3, 1, 2}, 1, TRACE_ON},
        {"sunk while waiting", "q_fcfs", 1, 1.0, {V("A", 0, 3), V("B", 0, 1), V("C", 0, 1)},
         {{1, A_SINK, 0, 1}}, {3, -1, 4}},
        {"sunk while waiting, priority queue", "q_fcfs_preemptive", 1, 1.0,
         {V1("A", 0, 3, 1), V1("B", 0, 1, 1), V1("C", 0, 1, 1)}, {{1, A_SINK, 0, 1}}, {3, -1, 4}},
        {"sunk in service", "q_fcfs_overhead", 1, 1.0, {V1("A", 0, 3, 1), V1("B", 0, 1, 1)},
         {{2, A_SINK, 0, 0}}, {-1, 4}},
        {"fcfs two servers", "q_fcfs", 2, 1.0,
         {V("A", 0, 3), V("B", 0, 3), V("C", 1, 1)}, {}, {3, 3, 4}},
        {"fcfs power 2", "q_fcfs", 1, 2.0, {V("A", 0, 4), V("B", 0, 2)}, {}, {2, 3}},
        {"fcfs zero service", "q_fcfs", 1, 1.0, {V("A", 2, 0)}, {}, {2}},
        {"nonpreemptive same instant", "q_fcfs_nonpreemptive", 1, 1.0,
         {V1("P1", 0, 1, 1), V1("P3", 0, 1, 3), V1("P2", 0, 1, 2)}, {}, {3, 1, 2}},
        {"nonpreemptive later arrival waits", "q_fcfs_nonpreemptive", 1, 1.0,
         {V1("A", 0, 3, 1), V1("B", 1, 1, 9)}, {}, {3, 4}},
        {"preemptive", "q_fcfs_preemptive", 1, 1.0,
         {V1("A", 0, 4, 1), V1("B", 1, 2, 2), V1("C", 2, 1, 1)}, {}, {6, 3, 7}},
        {"preemptive equal priority waits", "q_fcfs_preemptive", 1, 1.0,
         {V1("A", 0, 2, 1), V1("B", 1, 2, 1)}, {}, {2, 4}},
        {"preemptive restart", "q_fcfs_preemptive_restart", 1, 1.0,
         {V1("A", 0, 4, 1), V1("B", 1, 2, 2), V1("C", 2, 1, 1)}, {}, {7, 3, 8}},
        {"preemptive two servers", "q_fcfs_preemptive", 2, 1.0,
         {V1("A", 0, 4, 1), V1("B", 0, 4, 1), V1("C", 1, 1, 2)}, {}, {4, 5, 2}},
        {"lcfspr", "q_lcfspr", 1, 1.0,
         {V("A", 0, 3), V("B", 1, 3), V("C", 2, 1)}, {}, {7, 5, 3}},
        {"nonpreemptive two servers: the displaced one keeps its arrival order",
         "q_fcfs_nonpreemptive", 2, 1.0,
         {V1("A", 0, 10, 0), V1("B", 1, 2, 1), V1("C", 1, 2, 1), V1("D", 1, 2, 2)}, {},
         {10, 5, 7, 3}},
        {"lcfspr two servers: the newest arrival preempts the newest holder", "q_lcfspr", 2, 1.0,
         {V("A", 0, 10), V("B", 1, 10), V("C", 2, 1)}, {}, {10, 12, 3}},
        {"lcfspr restart", "q_lcfspr_restart", 1, 1.0,
         {V("A", 0, 3), V("B", 1, 3), V("C", 2, 1)}, {}, {9, 6, 3}},
        {"fcfs overhead", "q_fcfs_overhead", 1, 1.0,
         {V1("A", 0, 2, 1), V1("B", 0, 1, 1)}, {}, {3, 5}},
        {"nonpreemptive overhead displaces", "q_fcfs_nonpreemptive_overhead", 1, 1.0,
         {V2("P1", 0, 1, 1, 1), V2("P2", 0, 1, 2, 1)}, {}, {4, 2}},
        {"preemption owes the overhead again", "q_fcfs_overhead_preemptive", 1, 1.0,
         {V2("A", 0, 4, 1, 1), V2("B", 2, 1, 1, 2)}, {}, {8, 4}},
        {"power raised during service", "q_fcfs", 1, 1.0, {V("A", 0, 4), V("B", 0, 2)},
         {{1, A_POWER, 2.0}}, {2.5, 3.5}},
        {"power frozen and restored", "q_fcfs", 1, 1.0, {V("A", 0, 4), V("B", 0, 2)},
         {{1, A_POWER, 0.0}, {3, A_POWER, 1.0}}, {6, 8}},
        {"power frozen in a priority queue", "q_fcfs_preemptive", 1, 1.0,
         {V1("A", 0, 4, 1)}, {{1, A_POWER, 0.0}, {3, A_POWER, 1.0}}, {6}},
        {"interrupt in service", "q_fcfs", 1, 1.0, {V("A", 0, 5), V("B", 0, 1)},
         {{2, A_ZAP, 0, 0}}, {2, 3}},
        {"interrupt while waiting", "q_fcfs", 1, 1.0, {V("A", 0, 3), V("B", 0, 1)},
         {{1, A_ZAP, 0, 1}}, {3, 1}},
        {"more servers", "q_fcfs", 1, 1.0, {V("A", 0, 4), V("B", 0, 4)},
         {{1, A_SERVERS, 2}}, {4, 5}},
        {"more servers, priority queue", "q_fcfs_nonpreemptive", 1, 1.0,
         {V1("A", 0, 4, 1), V1("B", 0, 4, 1)}, {{1, A_SERVERS, 2}}, {4, 5}},
        {"fewer servers keeps the service done", "q_fcfs", 2, 1.0,
         {V("A", 0, 4), V("B", 0, 4)}, {{1, A_SERVERS, 1}}, {4, 7}},
        {"fewer servers, priority queue", "q_fcfs_preemptive", 2, 1.0,
         {V1("A", 0, 4, 1), V1("B", 0, 4, 1)}, {{1, A_SERVERS, 1}}, {4, 7}},
        {"priority raised while waiting reorders", "q_fcfs_nonpreemptive", 1, 1.0,
         {V1("A", 0, 3, 1), V1("B", 1, 1, 1), V1("C", 1, 1, 1)}, {{2, A_PRIORITY, 5, 2}},
         {3, 5, 4}},
        {"remaining raised during service", "q_fcfs", 1, 1.0, {V("A", 0, 4), V("B", 0, 1)},
         {{1, A_SVC_REMAINING, 1, 0}}, {5, 6}},
        {"request raised during service keeps the work done", "q_fcfs", 1, 1.0,
         {V("A", 0, 4)}, {{1, A_SVC_REQUEST, 6, 0}}, {6}},
        {"priority raised while waiting preempts", "q_fcfs_preemptive", 1, 1.0,
         {V1("A", 0, 3, 1), V1("B", 1, 1, 1)}, {{2, A_PRIORITY, 5, 1}}, {4, 3}},
    };
}

TEST_F(Nodes, DisciplineScenarios) { run_scenarios(scenarios()); }

// Two arrivals leave nq_key at 2. Initialising the drained queue again must bring it back to 0,
// while the discipline's flags are there throughout the run.
TEST_F(Nodes, LcfsStampsStartAgainAtInitialisation) {
    setup_model("q_lcfspr", 1, 1.0);
    std::vector<Visit> vs = {V("A", 0, 1), V("B", 0, 1)};
    std::vector<Action> none;
    VisitRun run;
    run_visits(vs, none, run);
    EXPECT_EQ(g_q.nq_key, 2.0);
    EXPECT_TRUE((g_q.nq_flags & (NQ_PREEMPTIVE | NQ_LCFS)) == (NQ_PREEMPTIVE | NQ_LCFS));
    g_q.f_discipline(&g_q, NQ_INIT, nullptr, nullptr);
    EXPECT_EQ(g_q.nq_key, 0.0);
}

// The choice of the fast path is made when the queue is initialised, so a change of statistics or
// level takes effect only with the NQ_INIT that follows it. A population statistic does not rule
// the fast path out; utilization, legal level 2, a power other than 1 and an overhead do.
TEST_F(Nodes, FastPathIsChosenOnlyWhenNothingIsMissed) {
    setup_model("q_fcfs", 1, 1.0);
    EXPECT_TRUE(g_q.nq_flags & NQ_FAST_FCFS);
    // These statistics live on the test's stack. The later setup_model calls clear the node, so it
    // no longer points at them when the test returns.
    si pop = {}, util = {};
    g_m.node.st.st_population = &pop;
    g_q.f_discipline(&g_q, NQ_INIT, nullptr, nullptr);
    EXPECT_TRUE(g_q.nq_flags & NQ_FAST_FCFS);
    g_m.node.st.st_utilization = &util;
    g_q.f_discipline(&g_q, NQ_INIT, nullptr, nullptr);
    EXPECT_FALSE(g_q.nq_flags & NQ_FAST_FCFS);
    g_m.node.st.st_utilization = nullptr;
    g_legal_level = 2;
    g_q.f_discipline(&g_q, NQ_INIT, nullptr, nullptr);
    EXPECT_FALSE(g_q.nq_flags & NQ_FAST_FCFS);
    // The level goes back to 1 before the next two models, so that the power and the discipline
    // are the only reasons left for the flag to be off.
    g_legal_level = 1;
    setup_model("q_fcfs", 1, 2.0);
    EXPECT_FALSE(g_q.nq_flags & NQ_FAST_FCFS);
    setup_model("q_fcfs_overhead", 1, 1.0);
    EXPECT_FALSE(g_q.nq_flags & NQ_FAST_FCFS);
}

TEST_F(Nodes, InterruptedServiceReturnsItsRemainder) {
    setup_model("q_fcfs", 1, 1.0);
    std::vector<Visit> vs = {V("A", 0, 5)};
    std::vector<Action> as = {{2, A_ZAP, 0, 0}};
    VisitRun run;
    run_visits(vs, as, run);
    EXPECT_DOUBLE_EQ(vs[0].depart, 2);
    EXPECT_DOUBLE_EQ(vs[0].remaining, 3);
    EXPECT_DOUBLE_EQ(vs[0].received, 2);
}

// received is time spent in service, not work done. A works on [0,1), stands still with its server
// on [1,3) and works on [3,6): 4 units of work, but 6 of time.
TEST_F(Nodes, FrozenTimeCountsAsReceived) {
    setup_model("q_fcfs", 1, 1.0);
    std::vector<Visit> vs = {V("A", 0, 4)};
    std::vector<Action> as = {{1, A_POWER, 0.0}, {3, A_POWER, 1.0}};
    VisitRun run;
    run_visits(vs, as, run);
    EXPECT_DOUBLE_EQ(vs[0].depart, 6);
    EXPECT_DOUBLE_EQ(vs[0].received, 6);
    EXPECT_DOUBLE_EQ(vs[0].remaining, 0);
}

// The two queries use different units. At time 1 a server of power 2 has done 2 of the 4 units, so
// 2.0 of work remain, while the time received is 1.0.
TEST_F(Nodes, ProgressQueriesHalfWay) {
    setup_model("q_fcfs", 1, 2.0);
    std::vector<Visit> vs = {V("A", 0, 4)};
    std::vector<Action> as = {{1, A_PROBE, 0, 0}};
    VisitRun run;
    run_visits(vs, as, run);
    ASSERT_EQ(run.probe_remaining.size(), 1u);
    EXPECT_DOUBLE_EQ(run.probe_remaining[0], 2.0);
    EXPECT_DOUBLE_EQ(run.probe_received[0], 1.0);
    EXPECT_DOUBLE_EQ(vs[0].depart, 2.0);
}

// A works on [0,1), C on [1,2), A again on [2,3) and B on [3,4). A received 2 because the time it
// stood preempted is not counted.
TEST_F(Nodes, PreemptedVictimKeepsItsPlaceAheadOfLowerWaiters) {
    setup_model("q_fcfs_preemptive", 1, 1.0);
    // B (priority 0) waits behind A; C preempts A; A resumes before B
    std::vector<Visit> vs = {V1("A", 0, 2, 1), V1("B", 0.5, 1, 0), V1("C", 1, 1, 2)};
    std::vector<Action> none;
    VisitRun run;
    run_visits(vs, none, run);
    EXPECT_DOUBLE_EQ(vs[2].depart, 2);
    EXPECT_DOUBLE_EQ(vs[0].depart, 3);
    EXPECT_DOUBLE_EQ(vs[1].depart, 4);
    EXPECT_DOUBLE_EQ(vs[0].received, 2);
}

// ---- delays and sinking ---------------------------------------------------------------

std::string g_order;

// The characters land in g_order in the order in which the transactions get past their delay, and
// that string is all the test looks at.
void append_after_zero_delay(void *p) {
    tr_delay(0.0);
    g_order += static_cast<const char *>(p);
}
void append_now(void *p) { g_order += static_cast<const char *>(p); }

// The first transaction runs first but gives way at its zero delay, so the second appends before
// it and the result is 21.
TEST_F(Nodes, ZeroDelayLetsEventsDueNowRunFirst) {
    g_order.clear();
    tt_spawn(append_after_zero_delay, (void *)"1");
    tt_spawn(append_now, (void *)"2");
    tt_run_calendar();
    EXPECT_EQ(g_order, "21");
}

void zero_delay_alone(void *p) {
    // Cleared first, so that a switch inside tr_delay would leave a trace in it. The test spawns
    // this transaction alone, so nothing else is due at that instant.
    g_p_select = nullptr;
    tr_delay(0.0);
    *static_cast<bool *>(p) = g_p_select == nullptr;  // no switch took place
}

TEST_F(Nodes, ZeroDelayWithNothingDueDoesNotSwitch) {
    bool no_switch = false;
    tt_spawn(zero_delay_alone, &no_switch);
    tt_run_calendar();
    EXPECT_TRUE(no_switch);
}

// The fields keep what the transaction saw at each stage. status is copied on waking, since the
// transaction no longer exists when the test reads it.
struct SinkProbe {
    t_trans *tr = nullptr;
    double woke = -1;
    uint32_t status = 0;
    bool passed_entry = false;
};

// Publishes its transaction before it sleeps, as sinker needs the pointer at time 1. The last line
// can be reached only if the node entry returns, which it must not do once the sink is pending.
void sleeper(void *p) {
    SinkProbe *s = static_cast<SinkProbe *>(p);
    s->tr = g_p_tr;
    tr_delay(10);
    s->woke = g_tm_current;
    s->status = g_p_tr->status;
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    sl_f_node(&g_m.node, &g_fh_node, &f);
    s->passed_entry = true;
}

void sinker(void *p) {
    tr_delay(1);
    tr_sink(static_cast<SinkProbe *>(p)->tr, nullptr);
}

// Sinking does not remove the sleeper at once. It cuts the delay of 10 short at time 1 and marks
// the transaction, which then runs on by itself until it enters a node. Both flags are therefore
// visible on waking.
TEST_F(Nodes, SinkingASwitchedOutTransactionEndsItAtItsNextNodeEntry) {
    setup_model("q_fcfs", 1, 1.0);
    si pop = {};
    g_m.node.st.st_population = &pop;
    SinkProbe s;
    tt_spawn(sleeper, &s);
    tt_spawn(sinker, &s);
    tt_run_calendar();
    EXPECT_DOUBLE_EQ(s.woke, 1.0);
    EXPECT_TRUE(s.status & TR_INTERRUPTED);
    EXPECT_TRUE(s.status & TR_SINK_PENDING);
    EXPECT_FALSE(s.passed_entry);
    EXPECT_EQ(pop.count, 0);  // sunk before the node's statistics
    // No transaction may be left in this list, neither the one that was sunk nor the one that sank
    // it.
    EXPECT_EQ(g_qh_tr.first, nullptr);
}

// The transaction is static storage made to look destroyed, so the call can read it. The general
// check speaks first and the specific message second, and its status must come out unchanged.
TEST_F(Nodes, InterruptOfADestroyedTransactionWarnsTwice) {
    static t_trans gone;
    memset(&gone, 0, sizeof gone);
    gone.h.kind = K_DESTROYED;
    gone.status = TR_DESTROYED;
    testing::internal::CaptureStderr();
    tr_zap(&gone);
    std::string err = testing::internal::GetCapturedStderr();
    size_t check = err.find("corrupt transaction");
    size_t gone_text = err.find("interrupt attempted on non-existent transaction");
    EXPECT_NE(check, std::string::npos) << err;
    EXPECT_NE(gone_text, std::string::npos) << err;
    EXPECT_LT(check, gone_text);
    EXPECT_EQ(gone.status, uint32_t(TR_DESTROYED));
}

TEST_F(Nodes, SinkingTheRootIsFatal) {
    EXPECT_DEATH(tr_sink(g_p_tr_root, nullptr), "cannot sink the root transaction");
}

TEST_F(Nodes, NegativeOrNonFiniteServiceIsFatal) {
    // NaN compares false with everything, so a test for values below zero alone would let it
    // through; infinity passes such a test as well. The three must end with the same message.
    for (double req : {-1.0, double(NAN), double(INFINITY)}) {
        setup_model("q_fcfs", 1, 1.0);
        EXPECT_DEATH(run_only({V("A", 0, req)}, {}), "illegal \\(negative\\) service time requested")
            << req;
    }
}

// ---- setting operations and their errors --------------------------------------------

TEST_F(Nodes, PriorityOfAPlainFcfsQueueCannotBeSet) {
    setup_model("q_fcfs", 1, 1.0);
    // At time 1 A is in service and B waits. The priority is refused for the waiting member
    // because plain FCFS has no operation to set one.
    EXPECT_DEATH(run_only({V("A", 0, 3), V("B", 0, 1)}, {{1, A_PRIORITY, 4, 1}}),
                 "unexpected queueing function, tr =  [0-9a-f]+");
}

// Arrives once by calling the discipline directly and then again through tr_service. The second
// arrival must be turned down before it writes its own request over the first. Under plain FCFS
// the program ends at that point, so the checks below it run only for the other discipline.
void arrive_twice(void *) {
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    sl_f_node(&g_m.node, &g_fh_node, &f);
    t_trans *tr = g_p_tr;
    g_q.f_discipline(&g_q, NQ_ARRIVE, tr, nullptr);  // queued by hand: holds the server
    double before_req = tr->request;
    // Values that neither arrival would produce, so that an overwrite by the second one with its
    // request of 1.0 would show in the comparisons.
    tr->request = 7.0;
    tr->remaining = 5.0;
    tr->nq_priority = 42.0;
    tr->epriority_save = 3;
    tr_service(1.0);  // a second arrival: refused, nothing of the visit changes
    EXPECT_DOUBLE_EQ(tr->request, 7.0);
    EXPECT_DOUBLE_EQ(tr->remaining, 5.0);
    EXPECT_DOUBLE_EQ(tr->nq_priority, 42.0);
    EXPECT_EQ(tr->epriority_save, 3);
    EXPECT_EQ(g_q.n_members, 1);
    (void)before_req;
    t_trans *next = nullptr;
    // The first arrival was made by hand, so the departure has to be made by hand too; otherwise
    // the test would still find one member in the queue.
    g_q.f_discipline(&g_q, NQ_DEPART, tr, &next);
}

TEST_F(Nodes, SecondArrivalLeavesTheVisitAlone) {
    setup_model("q_fcfs_preemptive", 1, 1.0);
    tt_spawn(arrive_twice, nullptr);
    tt_run_calendar();
    EXPECT_EQ(g_q.n_members, 0);
}

TEST_F(Nodes, SecondArrivalAtPlainFcfsIsFatal) {
    setup_model("q_fcfs", 1, 1.0);
    EXPECT_DEATH(spawn_and_run(arrive_twice), "Attempted to queue same transaction twice.");
}

// Initialisation is passed on to the common routine; an arrival or a departure throws.
int throwing_discipline(nq *q, int op, t_trans *, t_trans **) {
    if (op == NQ_INIT) return nq_init_common(q);
    throw 7;
}

// A discipline that throws under a node method ends the program at once:
// nothing unwinds through the transaction's copied frames.
TEST_F(Nodes, AThrowingDisciplineEndsTheProgramAtOnce) {
    // The whole setup runs in the child process, so the changed queue does not reach later tests.
    // The flags are zeroed because the fast path would serve the visit without calling the
    // discipline. If the exception were swallowed, exit(0) would end the child normally and the
    // test would fail, as it asks for SIGABRT.
    EXPECT_EXIT(
        {
            setup_model("q_fcfs", 1, 1.0);
            g_q.f_discipline = throwing_discipline;
            g_q.nq_flags = 0;
            run_only({V("A", 0, 1)}, {});
            exit(0);
        },
        testing::KilledBySignal(SIGABRT), "terminate");
}

// setup_model itself dies here, in its NQ_INIT call. The three names cover plain FCFS, the
// priority function and processor sharing.
TEST_F(Nodes, InitialisationChecksTheNode) {
    EXPECT_DEATH(setup_model("q_fcfs", 0, 1.0), "servers <= 0 for node nt_node");
    EXPECT_DEATH(setup_model("q_fcfs_preemptive", 1, -1.0), "power < 0.0 for node nt_node");
    EXPECT_DEATH(setup_model("q_ps", 0, 1.0), "servers <= 0 for node nt_node");
}

TEST_F(Nodes, SharingAndPollingRefuseTheOperationsTheyDoNotHave) {
    setup_model("q_ps", 1, 1.0);
    // Outside a run the current transaction is the root, so the number of servers goes into the
    // root's arg_flags.
    g_p_tr->arg_flags = 2;
    EXPECT_DEATH(g_q.f_discipline(&g_q, NQ_SET_SERVERS, nullptr, nullptr),
                 "set servers not yet implemented for ps queues");
    EXPECT_DEATH(g_q.f_discipline(&g_q, NQ_SET_REQUEST, nullptr, nullptr),
                 "selected set function not implemented for ps");
    EXPECT_DEATH(g_q.f_discipline(&g_q, NQ_WAIT, g_p_tr, nullptr), "unexpected queueing function");
    setup_model("q_rr", 1, 1.0);
    EXPECT_DEATH(g_q.f_discipline(&g_q, NQ_SET_SERVERS, nullptr, nullptr),
                 "set servers not implemented for RR queue \n");
    EXPECT_DEATH(g_q.f_discipline(&g_q, NQ_DEPART, g_p_tr, nullptr), "unexpected queueing function");
    // Round robin answers this operation with a return value of 1 instead of ending the program,
    // which is why it is not a death test like its neighbours.
    EXPECT_EQ(g_q.f_discipline(&g_q, NQ_SET_REMAINING, nullptr, nullptr), 1);
    setup_model("q_fcfs_polling", 1, 1.0);
    EXPECT_DEATH(g_q.f_discipline(&g_q, NQ_SET_REQUEST, nullptr, nullptr),
                 "unexpected queueing function");
    // a queue priority cannot be set at a polling node
    EXPECT_DEATH(run_only({V1("A", 0, 3, 1), V1("B", 0, 1, 1)}, {{1, A_PRIORITY, 4, 1}}),
                 "unexpected queueing function, tr =  [0-9a-f]+");
}

TEST_F(Nodes, SharingQueuesAreRefusedAtAllocateAndBlockNodes) {
    EXPECT_DEATH(setup_model("q_ps", 1, 1.0, K_ALLOCATE_NODE),
                 "ps queue not allowed at allocate or block node nt_node");
    EXPECT_DEATH(setup_model("q_overhead_preemptive_ps", 1, 1.0, K_BLOCK_NODE),
                 "ps queue not allowed at allocate or block node nt_node");
    EXPECT_DEATH(setup_model("q_rr", 1, 1.0, K_BLOCK_NODE),
                 "rr queue not allowed at allocate or block node nt_node");
    setup_model("q_fcfs_polling", 1, 1.0, K_ALLOCATE_NODE);  // polling waits as FCFS does
    EXPECT_EQ(g_q.n_members, 0);
}

// Power belongs to nodes that serve. A delay node refuses a new power, and so does an allocate
// node unless the power is 0.
TEST_F(Nodes, PowerSettingErrors) {
    setup_model(nullptr, 1, 1.0, K_DELAY_NODE);
    EXPECT_DEATH(tr_power(&g_m.node, 2.0, '='), "attempt to set power at node nt_node");
    setup_model("q_fcfs", 1, 1.0, K_ALLOCATE_NODE);
    EXPECT_DEATH(tr_power(&g_m.node, 2.0, '='), "attempt to set power at node nt_node to 2");
    setup_model("q_fcfs", 1, 1.0);
    // The check looks at the result and not at the operand: 2.0 is a legal number, but 1.0 - 2.0
    // gives -1.
    EXPECT_DEATH(tr_power(&g_m.node, 2.0, '-'), "illegal \\(negative\\) power requested");
    for (double p : {double(NAN), double(INFINITY)})
        EXPECT_DEATH(tr_power(&g_m.node, p, '='), "illegal \\(negative\\) power requested") << p;
    // Zero is the one value tried here that an allocate node accepts, and it must really be
    // stored.
    setup_model("q_fcfs", 1, 1.0, K_ALLOCATE_NODE);
    tr_power(&g_m.node, 0.0, '=');
    EXPECT_EQ(g_m.node.power, 0.0);
}

// The second argument is the old value and the third the operand, so '/' gives 3 / 2 = 1.5 and '='
// returns the operand, 2.
TEST_F(Nodes, ComputeDouble) {
    EXPECT_EQ(st_compute_double('*', 3, 2), 6);
    EXPECT_EQ(st_compute_double('+', 3, 2), 5);
    EXPECT_EQ(st_compute_double('-', 3, 2), 1);
    EXPECT_EQ(st_compute_double('/', 3, 2), 1.5);
    EXPECT_EQ(st_compute_double('=', 3, 2), 2);
    EXPECT_DEATH(st_compute_double('%', 3, 2), "invalid argument op");
}

// Counts how many table entries share each discipline function. fns and expect run in parallel, so
// a new discipline means raising the number at the index of its function.
TEST_F(Nodes, DisciplineTable) {
    int per_fn[7] = {};
    nq_fn fns[7] = {nq_fcfs, nq_fcfs_overhead, nq_priority, nq_polling, nq_lcfspr, nq_ps, nq_rr};
    for (const nq_discipline &d : a_nq_disciplines)
        for (int i = 0; i < 7; i++)
            if (d.fn == fns[i]) per_fn[i]++;
    int expect[7] = {1, 1, 6, 2, 4, 8, 8};
    for (int i = 0; i < 7; i++) EXPECT_EQ(per_fn[i], expect[i]) << i;
    const nq_discipline *d = nq_find_discipline("q_fcfs_overhead_preemptive_restart");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, NQ_OVERHEAD | NQ_PREEMPTIVE | NQ_RESTART);
    EXPECT_STREQ(nq_find_discipline("q_fcfs")->print_name, "fcfs");
    EXPECT_EQ(nq_find_discipline("q_nothing"), nullptr);
}

// ---- glue ---------------------------------------------------------------------------

struct Reentry {
    double t_out = -1;
};

// Enters the same node twice, as a method that calls another method of its node would. The inner
// exit is given the node itself as the previous one and the outer exit the node from before.
// Afterwards the environment is back to the outer node, p_ni2 names the node just left and both
// frames are off the chain.
void reenter_node(void *p) {
    t_trans *tr = g_p_tr;
    fr f1 = {}, f2 = {};
    f1.cfa = f2.cfa = __builtin_dwarf_cfa();
    ni *outer = tr->env.p_ni;
    sl_f_node(&g_m.node, &g_fh_node, &f1);
    double t1 = g_tm_current;
    sl_f_node(&g_m.node, &g_fh_node, &f2);  // a nested method of the same node
    tr_delay(1);
    el_f_node(&g_m.node, &g_m.node, t1, &f2);
    el_f_node(&g_m.node, outer, t1, &f1);
    static_cast<Reentry *>(p)->t_out = g_tm_current;
    EXPECT_EQ(tr->env.p_ni, outer);
    EXPECT_EQ(tr->env.p_ni2, &g_m.node);
    EXPECT_EQ(tr->p_fr, f1.prev);
}

TEST_F(Nodes, ReentryCollectsNoStatistics) {
    setup_model("q_fcfs", 1, 1.0);
    si pop = {}, ia = {}, resp = {};
    // The statistics are built by hand on the stack instead of by si_create_stat, so their kinds
    // have to be filled in here.
    pop.h.kind = K_POPULATION;
    ia.h.kind = K_INTERARRIVAL;
    resp.h.kind = K_RESPONSE;
    g_m.node.st.st_population = &pop;
    g_m.node.st.st_interarrival = &ia;
    g_m.node.st.st_response = &resp;
    Reentry r;
    tt_spawn(reenter_node, &r);
    tt_run_calendar();
    EXPECT_DOUBLE_EQ(r.t_out, 1.0);
    // The inner entry and exit would have made this 4. The response of 1.0 is likewise recorded
    // once, for the outer visit.
    EXPECT_EQ(pop.count, 2);  // one entry, one exit
    EXPECT_EQ(pop.old_val, 0.0);
    EXPECT_EQ(ia.count, 1);
    EXPECT_EQ(resp.count, 1);
    EXPECT_DOUBLE_EQ(resp.old_val, 1.0);
}

// Checks the state on both sides of a delay of 2. The result is 1 for a transaction that is
// counted; the submodel then has it as its first member, and the frame becomes the top of its
// chain and points at the submodel. The flag is set last, so it also shows that the exit returned.
void submodel_visit(void *p) {
    t_trans *tr = g_p_tr;
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    intptr_t saved[3];
    int r = sm_f_submodel(&g_m.sub, &g_fh_body, saved, &f);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g_m.sub.population, 1);
    EXPECT_EQ(g_m.sub.members.first, tr);
    EXPECT_EQ(tr->p_fr, &f);
    EXPECT_EQ(f.object, &g_m.sub.h);
    tr_delay(2);
    // The null given as the previous submodel becomes the new env.p_mi. The entry time is 0.0, so
    // the response recorded is 2.
    em_f_submodel(&g_m.sub, nullptr, saved, 0.0, &f);
    EXPECT_EQ(g_m.sub.population, 0);
    EXPECT_EQ(tr->env.p_mi, nullptr);
    EXPECT_EQ(tr->env.p_mi2, &g_m.sub);
    *static_cast<bool *>(p) = true;
}

TEST_F(Nodes, SubmodelEntryAndExit) {
    setup_model("q_fcfs", 1, 1.0);
    si pop = {}, resp = {}, ia = {}, util = {};
    g_m.sub.st.st_population = &pop;
    g_m.sub.st.st_response = &resp;
    g_m.sub.st.st_interarrival = &ia;
    g_m.sub.st.st_utilization = &util;
    bool done = false;
    tt_spawn(submodel_visit, &done);
    tt_run_calendar();
    EXPECT_TRUE(done);
    EXPECT_EQ(pop.count, 2);
    EXPECT_EQ(pop.old_val, 0.0);
    EXPECT_EQ(util.count, 2);
    EXPECT_EQ(ia.count, 1);
    EXPECT_DOUBLE_EQ(resp.old_val, 2.0);
}

// The root may enter, but it is no member: entry returns 0, and neither the population nor the
// member list changes. The exit still has to restore the environment.
TEST_F(Nodes, RootEntersSubmodelWithoutCounting) {
    setup_model("q_fcfs", 1, 1.0);
    t_trans *root = g_p_tr;
    mi *before = root->env.p_mi;
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    intptr_t saved[3];
    EXPECT_EQ(sm_f_submodel(&g_m.sub, &g_fh_body, saved, &f), 0);
    EXPECT_EQ(g_m.sub.population, 0);
    em_f_submodel(&g_m.sub, before, saved, 0.0, &f);
    EXPECT_EQ(root->env.p_mi, before);
    EXPECT_EQ(g_m.sub.members.first, nullptr);
}

// Offers the transaction's own bottom frame to the exit glue. There is no caller below it to go
// back to, so the return is refused.
void leave_bottom(void *) {
    intptr_t saved[3] = {};
    em_f_submodel(&g_m.sub, nullptr, saved, 0.0, g_p_tr->p_fr_bottom);
}

TEST_F(Nodes, LeavingTheBottomFrameIsFatal) {
    setup_model("q_fcfs", 1, 1.0);
    EXPECT_DEATH(spawn_and_run(leave_bottom), "transaction attempted an invalid return");
}

// left tells when the visit was over, and granted stays at -1 if the allocation was never tried.
struct AllocProbe {
    double granted = -1, left = -1;
    int result0 = -1;
    bool interrupt = false;
};

// The allocate protocol as generated code follows it: st_alloc_done(0) asks for a turn, 1 means
// try now and 0 means go on without, and st_alloc_done(2) reports success and must answer 0. The
// turn at the queue is held until that report.
void allocate_visit(void *p) {
    AllocProbe *a = static_cast<AllocProbe *>(p);
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    ni *prev = g_p_tr->env.p_ni;
    double t0 = g_tm_current;
    sl_f_node(&g_m.node, &g_fh_node, &f);
    // The flag is set directly, so the transaction is already interrupted when it asks and must be
    // turned away without a try.
    if (a->interrupt) g_p_tr->status |= TR_INTERRUPTED;
    a->result0 = st_alloc_done(0);
    if (a->result0 == 1) {
        a->granted = g_tm_current;
        tr_delay(2);  // holds what it allocated
        EXPECT_EQ(st_alloc_done(2), 0);
    }
    el_f_node(&g_m.node, prev, t0, &f);
    a->left = g_tm_current;
}

// Without a queue both transactions get their answer at time 0. a tries at once and leaves at 2;
// b, marked as interrupted, is told 0 and leaves at 0.
TEST_F(Nodes, AllocateWithoutAQueueTriesAtOnce) {
    setup_model(nullptr, 1, 1.0, K_ALLOCATE_NODE);
    AllocProbe a, b;
    b.interrupt = true;
    tt_spawn(allocate_visit, &a);
    tt_spawn(allocate_visit, &b);
    tt_run_calendar();
    EXPECT_EQ(a.result0, 1);
    EXPECT_DOUBLE_EQ(a.granted, 0);
    EXPECT_DOUBLE_EQ(a.left, 2);
    EXPECT_EQ(b.result0, 0);
    EXPECT_DOUBLE_EQ(b.left, 0);
}

// With one server b cannot try until a reports success at 2; it then takes its own 2 and leaves at
// 4. The level is set before setup_model, which reads it, and the two levels must give the same
// times.
TEST_F(Nodes, AllocateWaitsForTheQueue) {
    for (int legal : {1, 2}) {
        SCOPED_TRACE(legal);
        g_legal_level = legal;
        setup_model("q_fcfs", 1, 1.0, K_ALLOCATE_NODE);
        AllocProbe a, b;
        tt_spawn(allocate_visit, &a);
        tt_spawn(allocate_visit, &b);
        tt_run_calendar();
        EXPECT_DOUBLE_EQ(a.granted, 0);
        EXPECT_DOUBLE_EQ(b.granted, 2);
        EXPECT_DOUBLE_EQ(b.left, 4);
        EXPECT_EQ(g_q.n_members, 0);
        tt_clear_all();
    }
}

// ---- queue statistics ------------------------------------------------------------

// statistics created for a test leave the module's list as they found it
struct StatListGuard {
    // Remembers the ends and the length of the list on construction and puts them back in the
    // destructor, which also runs when an assertion leaves the test early. Declare it before the
    // first si_create_stat of a test.
    si *first = tt_module.si_first, *last = tt_module.si_last;
    int32_t n = tt_module.n_si;
    ~StatListGuard() {
        tt_module.si_first = first;
        tt_module.si_last = last;
        tt_module.n_si = n;
    }
};

TEST_F(Nodes, QueueStatisticsOfAPlainFcfsNode) {
    StatListGuard guard;
    setup_model("q_fcfs", 1, 1.0);
    // Statistics are created after setup_model, which would wipe their pointers from the node, and
    // before the run, so that they cover it from time 0.
    si *pop = si_create_stat(K_POPULATION, &g_m.node.h, "pop", nullptr, nullptr, nullptr, 0, nullptr);
    si *qp = si_create_stat(K_QPOPULATION, &g_m.node.h, "qp", nullptr, nullptr, nullptr, 0, nullptr);
    si *ut = si_create_stat(K_UTILIZATION, &g_m.node.h, "ut", nullptr, nullptr, nullptr, 0, nullptr);
    si *qr = si_create_stat(K_QRESPONSE, &g_m.node.h, "qr", nullptr, nullptr, nullptr, 0, nullptr);
    si *rs = si_create_stat(K_RESPONSE, &g_m.node.h, "rs", nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(pop && qp && ut && qr && rs);
    // setup_model had chosen the fast path for this node. Creating the statistics has to take that
    // choice back without another NQ_INIT from the test.
    EXPECT_FALSE(g_q.nq_flags & NQ_FAST_FCFS);
    std::vector<Visit> vs = {V("A", 0, 3), V("B", 1, 2), V("C", 2, 1)};
    std::vector<Action> none;
    VisitRun run;
    run_visits(vs, none, run);
    // The means below are areas divided by the time observed, so they hold only if the run ended
    // at exactly 6.
    ASSERT_DOUBLE_EQ(g_tm_current, 6.0);
    double d, mean;
    int n;
    // at the node: 1, 2, 3 on [0,3), then 2 on [3,5), 1 on [5,6)
    gt_continuous(pop, nullptr, &d, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(d, 6.0);
    // The area is 1 + 2 + 3 on the first three units, 2 times 2 on [3,5) and 1 on the last, 11 in
    // all.
    EXPECT_DOUBLE_EQ(mean, 11.0 / 6.0);
    // waiting: B on [1,3), C on [2,5)
    gt_continuous(qp, nullptr, &d, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(mean, 5.0 / 6.0);
    gt_continuous(ut, nullptr, &d, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(mean, 1.0);
    // waits 0, 2, 3; times at the node 3, 4, 4
    gt_discrete(qr, nullptr, &n, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(mean, 5.0 / 3.0);
    gt_discrete(rs, nullptr, &n, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(mean, 11.0 / 3.0);
}

// Utilization counts busy servers, so with two of them its mean can exceed 1. The area is 2 times
// 4 plus 1, which is 9 over 5 units of time.
TEST_F(Nodes, UtilizationOfTwoServersWithPreemption) {
    StatListGuard guard;
    setup_model("q_fcfs_preemptive", 2, 1.0);
    si *ut = si_create_stat(K_UTILIZATION, &g_m.node.h, "ut", nullptr, nullptr, nullptr, 0, nullptr);
    si *qp = si_create_stat(K_QPOPULATION, &g_m.node.h, "qp", nullptr, nullptr, nullptr, 0, nullptr);
    std::vector<Visit> vs = {V1("A", 0, 4, 1), V1("B", 0, 4, 1), V1("C", 1, 1, 2)};
    std::vector<Action> none;
    VisitRun run;
    run_visits(vs, none, run);
    ASSERT_DOUBLE_EQ(g_tm_current, 5.0);
    double mean;
    // two busy on [0,4), one on [4,5); B waits on [1,2) while preempted
    gt_continuous(ut, nullptr, nullptr, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(mean, 9.0 / 5.0);
    gt_continuous(qp, nullptr, nullptr, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(mean, 1.0 / 5.0);
    // After its departure A holds no share of a server at the node.
    EXPECT_DOUBLE_EQ(nq_find_util(vs[0].tr, &g_m.node), 0.0);
}

// ---- block and join protocols -------------------------------------------------------

struct BlockProbe {
    double passed = -1;
    bool cleared = false, freed = false;
};

// The block protocol in its three steps: 0 starts a visit and hands back an array of watch
// entries, 1 prepares another test of the condition, and 2 ends the visit. While the visit lasts,
// p_wp points at the array and TR_BLOCKING is set.
void block_visit(void *p) {
    BlockProbe *b = static_cast<BlockProbe *>(p);
    t_trans *tr = g_p_tr;
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    ni *prev = tr->env.p_ni;
    sl_f_node(&g_m.node, &g_fh_node, &f);
    void *arr = nullptr;
    int r = st_block_done(0, 3, &arr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(tr->p_wp, arr);
    EXPECT_TRUE(tr->status & TR_BLOCKING);
    if (!g_m.node.p_nq) {
        wp_entry *w = static_cast<wp_entry *>(arr);
        // Plants an address in one entry so that the next step can be seen to clear it. The
        // address is only a marker. This part is left out when there is a queue.
        w[1].addr = &b->passed;
        EXPECT_EQ(st_block_done(1, 3, &arr), 1);
        b->cleared = w[1].addr == nullptr;
    }
    b->passed = g_tm_current;
    tr_delay(2);  // the condition becomes true later
    EXPECT_EQ(st_block_done(2, 3, &arr), 0);
    // The end of the visit has to undo both marks that its start made on the transaction.
    b->freed = tr->p_wp == nullptr && !(tr->status & TR_BLOCKING);
    el_f_node(&g_m.node, prev, 0, &f);
}

TEST_F(Nodes, BlockWithoutAQueue) {
    setup_model(nullptr, 1, 1.0, K_BLOCK_NODE);
    BlockProbe b;
    tt_spawn(block_visit, &b);
    tt_run_calendar();
    EXPECT_DOUBLE_EQ(b.passed, 0);
    EXPECT_TRUE(b.cleared);
    EXPECT_TRUE(b.freed);
}

// The two visits go through the queue one at a time. a passes at 0 and ends its visit at 2, and
// that is when b gets its turn.
TEST_F(Nodes, BlockWaitsForTheQueue) {
    setup_model("q_fcfs_nonpreemptive", 1, 1.0, K_BLOCK_NODE);
    BlockProbe a, b;
    tt_spawn(block_visit, &a);
    tt_spawn(block_visit, &b);
    tt_run_calendar();
    EXPECT_DOUBLE_EQ(a.passed, 0);
    EXPECT_DOUBLE_EQ(b.passed, 2);
    EXPECT_TRUE(b.freed);
    EXPECT_EQ(g_q.n_members, 0);
}

// outer and inner receive the arrays of the two visits. inner must still be null at the end, as a
// refused visit hands out nothing.
struct NestedBlock {
    void *outer = nullptr, *inner = nullptr, *wp_after = nullptr;
    int result = -1;
    bool blocking_after = false, freed = false;
};

// A second block visit while the first one still queues the transaction is
// refused; the first visit's watch entries and flags stay as they were.
void nested_block_visit(void *p) {
    NestedBlock *b = static_cast<NestedBlock *>(p);
    t_trans *tr = g_p_tr;
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    ni *prev = tr->env.p_ni;
    sl_f_node(&g_m.node, &g_fh_node, &f);
    // The first visit asks for 2 entries and the second for 3. p_wp and the flag are noted between
    // the refusal and the end of the first visit, which must still find its own array and release
    // it.
    EXPECT_EQ(st_block_done(0, 2, &b->outer), 1);
    b->result = st_block_done(0, 3, &b->inner);
    b->wp_after = tr->p_wp;
    b->blocking_after = tr->status & TR_BLOCKING;
    EXPECT_EQ(st_block_done(2, 2, &b->outer), 0);
    b->freed = tr->p_wp == nullptr && !(tr->status & TR_BLOCKING);
    el_f_node(&g_m.node, prev, 0, &f);
}

TEST_F(Nodes, BlockRefusedWhileQueuedKeepsTheVisitInProgress) {
    setup_model("q_fcfs_preemptive", 1, 1.0, K_BLOCK_NODE);
    NestedBlock b;
    testing::internal::CaptureStderr();
    tt_spawn(nested_block_visit, &b);
    tt_run_calendar();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Attempted to queue same transaction twice."), std::string::npos);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.inner, nullptr);
    EXPECT_NE(b.outer, nullptr);
    EXPECT_EQ(b.wp_after, b.outer);
    EXPECT_TRUE(b.blocking_after);
    EXPECT_TRUE(b.freed);
    EXPECT_EQ(g_q.n_members, 0);
}

// children_returned should stay at 0, and waits counts how often the parent had to switch out at
// the join.
struct JoinProbe {
    double child_time[2] = {-1, -1};
    double parent_left = -1;
    int children_returned = 0;
    int waits = 0;
};

// Forks two children that reach the join at 1 and 3 and then waits for them. The probe belongs to
// the test, so parent and children write to the same one.
void join_parent(void *p) {
    JoinProbe *j = static_cast<JoinProbe *>(p);
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    intptr_t saved[3];
    mi *pm = g_p_tr->env.p_mi;
    sm_f_submodel(&g_m.sub, &g_fh_body, saved, &f);
    for (int i = 0; i < 2; i++) {
        // The split is left by two transactions. The child finds itself in the result, the parent
        // finds the child. i has the value it had at the split, so the children write different
        // entries of child_time. As a child ends in the join, it does not go on with the loop and
        // fork again.
        t_trans *t = tr_split(CR_FORK, nullptr, 0, nullptr, 0, 0, K_MI);
        if (t == g_p_tr) {  // a child
            tr_delay(i == 0 ? 1.0 : 3.0);
            j->child_time[i] = g_tm_current;
            st_join_done(&g_m.node, nullptr);
            j->children_returned++;  // never reached: the child ends at the join
        }
    }
    // A nonzero answer means that children are still out, so the parent switches out and asks
    // again on waking. It asks a second time at 3, not at 1: the arrival of the first child does
    // not wake it, and waits ends at 1.
    while (st_join_done(&g_m.node, nullptr)) {
        j->waits++;
        tr_switch(0);
    }
    j->parent_left = g_tm_current;
    EXPECT_FALSE(g_p_tr->status & (TR_PARENT | TR_JOIN_WAIT));
    em_f_submodel(&g_m.sub, pm, saved, 0.0, &f);
}

TEST_F(Nodes, JoinWaitsForBothChildren) {
    setup_model(nullptr, 1, 1.0, K_JOIN_NODE);
    JoinProbe j;
    tt_spawn(join_parent, &j);
    tt_run_calendar();
    EXPECT_DOUBLE_EQ(j.child_time[0], 1.0);
    EXPECT_DOUBLE_EQ(j.child_time[1], 3.0);
    EXPECT_DOUBLE_EQ(j.parent_left, 3.0);
    EXPECT_EQ(j.waits, 1);
    EXPECT_EQ(j.children_returned, 0);
    // Both lists must be empty: no parent is left waiting at a join, and the children as well as
    // the parent are gone.
    EXPECT_EQ(g_join_qh.first, nullptr);
    EXPECT_EQ(g_qh_tr.first, nullptr);
}

void join_alone(void *p) {
    *static_cast<int *>(p) = st_join_done(&g_m.node, nullptr);
}

// A transaction with no children and no parent has nobody to wait for, so the join answers 0 at
// once.
TEST_F(Nodes, JoinWithoutAFamilyIsBypassed) {
    int r = -1;
    tt_spawn(join_alone, &r);
    tt_run_calendar();
    EXPECT_EQ(r, 0);
}

// ---- walking frames and the transactions at a node -------------------------------

struct WalkProbe {
    Visit *in_service;
    hd *found_node = nullptr, *found_sub = nullptr, *found_other = nullptr;
    int frames = 0;
    // snap2 starts as a pointer that is not null, so finding null in it later proves that the
    // snapshot wrote its end mark.
    t_trans *first = nullptr, *snap0 = nullptr, *snap1 = nullptr, *snap2 = (t_trans *)1;
    size_t off = 0, safe_off = 0;
};

// Acts at time 1, when A is switched out in its service and B waits in the queue. It looks at both
// from outside, through A's saved frames and through the node's queue.
void walker(void *p) {
    WalkProbe *w = static_cast<WalkProbe *>(p);
    tr_delay(1);
    t_trans *a = w->in_service->tr;  // switched out in its service
    w->found_node = f_contains_t_trans(a, &g_m.node.h, 0, 0);
    w->found_sub = f_contains_t_trans(a, &g_m.sub.h, 0, 0);
    // A node under the same submodel that A has not entered. The search must give null for it,
    // which shows that objects are compared and not just their parents.
    static ni other = {{K_SERVICE_NODE, 0, "other", &g_m.sub.h, nullptr, nullptr}};
    w->found_other = f_contains_t_trans(a, &other.h, 0, 0);
    for (fr *f = fr_next(a, nullptr); f; f = fr_next(a, f)) w->frames++;
    qd_head *head = nullptr;
    w->first = sl_node_setup(&g_m.node, &w->off, &head);
    t_trans **snap = nullptr;
    // The safe form copies the members into an array that ends with null, so a loop over it does
    // not depend on the links. It answers with a step of 1, where the plain form gives the offset
    // of the queue link.
    sl_safe_node_setup(&g_m.node, &w->safe_off, &head, &snap);
    w->snap0 = snap[0];
    w->snap1 = snap[1];
    w->snap2 = snap[2];
}

TEST_F(Nodes, FramesAndMembersOfASwitchedOutTransaction) {
    setup_model("q_fcfs", 1, 1.0);
    std::vector<Visit> vs = {V("A", 0, 3), V("B", 0, 1)};
    // Started by hand instead of through run_visits, because the walker has to be spawned along
    // with the visits. There are no actions, so no controller is needed.
    WalkProbe w;
    w.in_service = &vs[0];
    std::vector<Action> none;
    VisitRun run;
    run.visits = &vs;
    run.actions = &none;
    g_run = &run;
    for (Visit &v : vs) tt_spawn(visitor, &v);
    tt_spawn(walker, &w);
    tt_run_calendar();
    EXPECT_EQ(w.found_node, &g_m.node.h);
    EXPECT_EQ(w.found_sub, &g_m.sub.h);
    EXPECT_EQ(w.found_other, nullptr);
    EXPECT_GE(w.frames, 3);  // node, submodel, the creator's
    EXPECT_EQ(w.off, TR_OFF(l_queue));
    EXPECT_EQ(w.first, vs[0].tr);
    EXPECT_EQ(w.safe_off, 1u);
    EXPECT_EQ(w.snap0, vs[0].tr);
    EXPECT_EQ(w.snap1, vs[1].tr);
    EXPECT_EQ(w.snap2, nullptr);
}

TEST_F(Nodes, SnapshotOfAMiscountedQueueStaysInItsBlock) {
    setup_model("q_fcfs", 1, 1.0);
    static t_trans a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    // The two are linked in by hand, without the discipline, so n_members can be given a value
    // that disagrees with the list.
    qd_intail(TR_OFF(l_queue), &g_q.members, &a);
    qd_intail(TR_OFF(l_queue), &g_q.members, &b);
    g_q.n_members = 1;  // one fewer than the list holds
    size_t off = 0;
    qd_head *head = nullptr;
    t_trans **snap = nullptr;
    // while inspecting, the assertion reports to the front end and returns
    tt_record_stream rs;
    rs.open();
    pr_orig_inspec = 1;
    testing::internal::CaptureStderr();
    t_trans *first = sl_safe_node_setup(&g_m.node, &off, &head, &snap);
    std::string err = testing::internal::GetCapturedStderr();
    // Switched back before the checks, so that a failure from here on is reported in the normal
    // way.
    pr_orig_inspec = 0;
    EXPECT_EQ(err, "");  // nothing echoed for an inspector
    std::vector<irk::record> r = rs.records();
    rs.close();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].s("text").find("Assertion failed"), std::string::npos) << r[0].s("text");
    EXPECT_EQ(uint32_t(r[0].i("level")), 0x80000003u);
    EXPECT_EQ(first, &a);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap[0], &a);
    // The block is made for the one member that was counted. The copy has to stop there and put
    // null after it, although the list goes on to b.
    EXPECT_EQ(snap[1], nullptr);
    // The snapshot belongs to whoever asked for it. The two members are then taken out of the
    // list, as the test put them there and no departure will.
    ma_free_data(snap);
    g_q.members.first = g_q.members.last = nullptr;
    g_q.n_members = 0;
}


// ---- processor sharing, round robin and polling -------------------------------------

TEST_F(Nodes, ProcessorSharingScenarios) {
    // A member progresses at the power times the servers per member, but no faster than one
    // server. In "three members on two servers" the rate is 2/3, so A's 1 unit takes until 1.5; B
    // has 1 and C 2 left, each now has a server, and they end at 2.5 and 3.5. In "joining a class
    // at power 2", A has 2 left at 1 and ends at 3, when B has 1 left and does it at 2 per unit,
    // ending at 3.5.
    run_scenarios({
        // each progresses at half the power; the one posted first leaves first
        {"two members share one server", "q_ps", 1, 1.0, {V("A", 0, 1), V("B", 0, 1)}, {}, {2, 2},
         1, 0, {0, 1}},
        // at two thirds until A is done, then one server each
        {"three members on two servers", "q_ps", 2, 1.0,
         {V("A", 0, 1), V("B", 0, 2), V("C", 0, 3)}, {}, {1.5, 2.5, 3.5}},
        {"a member alone at power 2", "q_ps", 1, 2.0, {V("A", 0, 4)}, {}, {2}},
        // from 1 on each runs at 1 (power 2 shared by two): the joiner too
        {"joining a class at power 2", "q_ps", 1, 2.0, {V("A", 0, 4), V("B", 1, 3)}, {}, {3, 3.5}},
        {"overhead is served at the share", "q_overhead_ps", 1, 1.0,
         {VA("A", 0, 1, {1}), VA("B", 0, 1, {1})}, {}, {4, 4}},
        // C sends the class back to waiting; A and B then share from 3
        {"preemptive: the class waits", "q_preemptive_ps", 1, 1.0,
         {VA("A", 0, 4, {1}), VA("B", 0, 2, {1}), VA("C", 2, 1, {2})}, {}, {7, 5, 3}},
        {"preemptive restart: the full requests again", "q_preemptive_ps_restart", 1, 1.0,
         {VA("A", 0, 4, {1}), VA("B", 0, 2, {1}), VA("C", 2, 1, {2})}, {}, {9, 7, 3}},
        // the class keeps one of its two servers while C runs
        {"preemption leaves the class one server", "q_preemptive_ps", 2, 1.0,
         {VA("A", 0, 4, {1}), VA("B", 0, 4, {1}), VA("C", 1, 1, {2})}, {}, {4.5, 4.5, 2}},
        {"same-instant arrivals by priority", "q_nonpreemptive_ps", 1, 1.0,
         {VA("P1", 0, 1, {1}), VA("P3", 0, 1, {3}), VA("P2", 0, 1, {2})}, {}, {3, 1, 2}},
        // C takes the server B got at 1; B shares A's from then on
        {"displacement leaves the class sharing", "q_nonpreemptive_ps", 2, 1.0,
         {VA("A", 0, 4, {1}), VA("B", 1, 2, {1}), VA("C", 1, 1, {5})}, {}, {4.5, 3.5, 2}},
        {"a higher arrival waits for the class", "q_nonpreemptive_ps", 1, 1.0,
         {VA("A", 0, 2, {1}), VA("B", 1, 1, {5}), VA("C", 1.5, 1, {1})}, {}, {2, 3, 4}},
        // B leaves the queue; C, behind it, joins A's class
        {"an interrupted waiter lets the class merge", "q_nonpreemptive_ps", 1, 1.0,
         {VA("A", 0, 4, {1}), VA("B", 1, 1, {5}), VA("C", 1.5, 2, {1})}, {{2, A_ZAP, 0, 1}},
         {6, 2, 6}},
        // frozen on [1, 3); at power 2 each runs at 1, B alone at 2
        {"power frozen then raised to 2", "q_ps", 1, 1.0, {V("A", 0, 2), V("B", 0, 3)},
         {{1, A_POWER, 0}, {3, A_POWER, 2}}, {4.5, 5}},
        {"interrupt while sharing", "q_ps", 1, 1.0, {V("A", 0, 4), V("B", 0, 4)},
         {{2, A_ZAP, 0, 0}}, {2, 5}},
        // Y and X took servers at 1 in a class above Z's; T displaces X, which
        // waits and comes in when T leaves
        {"displacement from a class above the last", "q_nonpreemptive_ps", 3, 1.0,
         {VA("Z", 0, 10, {1}), VA("Y", 1, 10, {3}), VA("X", 1, 1, {3}), VA("T", 1, 1, {5})}, {},
         {10, 11, 3, 2}},
    });
}

// A turn ends after a quantum only while another member wants the server; a member alone runs on.
// In "a joiner cuts a completion back to the quantum", A would run to 5, but B's arrival at 1 ends
// its turn at 2. B runs to 3 and A finishes its last 3 at 6.
TEST_F(Nodes, RoundRobinScenarios) {
    // The quantum comes after the arguments that the name of the discipline calls for. It is
    // argument 0 for q_rr, argument 1 with an overhead or a priority before it, argument 2 for
    // q_preemptive_restart_rr and argument 3 when an overhead is added to that.
    run_scenarios({
        {"turns alternate", "q_rr", 1, 1.0, {VA("A", 0, 3, {1}), VA("B", 0, 3, {1})}, {}, {5, 6}},
        // A 0-2, B 2-3, C 3-5, A alone from 5
        {"unequal requests", "q_rr", 1, 1.0,
         {VA("A", 0, 5, {2}), VA("B", 0, 1, {2}), VA("C", 1, 2, {2})}, {}, {8, 3, 5}},
        {"a joiner cuts a completion back to the quantum", "q_rr", 1, 1.0,
         {VA("A", 0, 5, {2}), VA("B", 1, 1, {2})}, {}, {6, 3}},
        {"a joiner after the quantum ends the turn at once", "q_rr", 1, 1.0,
         {VA("A", 0, 5, {1}), VA("B", 2.5, 1, {1})}, {}, {6, 3.5}},
        // overhead 1, quantum 1: A 0-2, B 2-4, A again owes its overhead
        {"overhead at every shared turn", "q_overhead_rr", 1, 1.0,
         {VA("A", 0, 3, {1, 1}), VA("B", 0, 1, {1, 1})}, {}, {7, 4}},
        // at 3, A's 3 units of work pay the overhead first: 2 of 4 are left
        {"a member cut back past its quantum pays its overhead first", "q_overhead_rr", 1, 1.0,
         {VA("A", 0, 4, {1, 1}), VA("B", 3, 1, {1, 1})}, {}, {8, 5}},
        // argument 1 (0.25) is not the quantum
        {"preemptive restart: the quantum in argument 2", "q_preemptive_restart_rr", 1, 1.0,
         {VA("A", 0, 3, {1, 0.25, 1}), VA("B", 0, 3, {1, 0.25, 1}), VA("C", 1.5, 1, {2, 0.25, 1})},
         {}, {8.5, 7.5, 2.5}},
        {"preemptive: the quantum in argument 1", "q_preemptive_rr", 1, 1.0,
         {VA("A", 0, 3, {1, 1}), VA("B", 0, 3, {1, 1}), VA("C", 1.5, 1, {2, 1})}, {},
         {6.5, 7, 2.5}},
        {"overhead preemptive restart: the quantum in argument 3",
         "q_overhead_preemptive_restart_rr", 1, 1.0,
         {VA("A", 0, 3, {0, 1, 0.25, 1}), VA("B", 0, 3, {0, 1, 0.25, 1})}, {}, {5, 6}},
        {"same-instant arrivals by priority", "q_nonpreemptive_rr", 1, 1.0,
         {VA("P1", 0, 1, {1, 1}), VA("P3", 0, 1, {3, 1}), VA("P2", 0, 1, {2, 1})}, {}, {3, 1, 2}},
        // at 1, half of A's quantum is left: it runs at power 2 until 2
        {"power set part way through a quantum", "q_rr", 1, 1.0,
         {VA("A", 0, 4, {2}), VA("B", 0, 4, {2})}, {{1, A_POWER, 2}}, {4.5, 4}},
        {"power frozen part way through a quantum", "q_rr", 1, 1.0,
         {VA("A", 0, 4, {2}), VA("B", 0, 4, {2})}, {{1, A_POWER, 0}, {2, A_POWER, 1}}, {7, 9}},
        {"interrupt of a member waiting for its turn", "q_rr", 1, 1.0,
         {VA("A", 0, 3, {1}), VA("B", 0, 3, {1})}, {{0.5, A_ZAP, 0, 1}}, {3, 0.5}},
        {"two servers, three members", "q_rr", 2, 1.0,
         {VA("A", 0, 2, {1}), VA("B", 0, 2, {1}), VA("C", 0, 2, {1})}, {}, {2, 3, 3}},
        // B joined A's class at 1 and waits again behind T; A keeps its server
        {"displacement of a member waiting for its turn", "q_nonpreemptive_rr", 1, 1.0,
         {VA("A", 0, 4, {1, 2}), VA("B", 1, 1, {1, 2}), VA("T", 1, 1, {5, 2})}, {}, {4, 6, 5}},
        // T takes the server B got at 1; A and B then take turns on the other
        {"displacement leaves the class one turn less", "q_nonpreemptive_rr", 2, 1.0,
         {VA("A", 0, 4, {1, 1}), VA("B", 1, 2, {1, 1}), VA("T", 1, 1, {5, 1})}, {}, {5, 3, 2}},
        {"a higher waiter takes the server freed", "q_nonpreemptive_rr", 2, 1.0,
         {VA("A", 0, 2, {1, 1}), VA("B", 0, 10, {1, 1}), VA("C", 0.5, 1, {5, 1})}, {},
         {2, 10, 3}},
    });
}

TEST_F(Nodes, PollingScenarios) {
    // The server goes on to equal or lower keys and, when there are none, back to the highest. In
    // the first scenario X leaves at 1 with key 5, so Y5, Y5b and Y3 follow at 2, 3 and 4 and Y7
    // comes last at 5. With fewer servers A stops at 1 with 3 left, B ends at 4 and A at 7.
    run_scenarios({
        // after X (key 5): 5, 5, 3, then 7
        {"the polling order from the polled key", "q_fcfs_polling", 1, 1.0,
         {V1("X", 0, 1, 5), V1("Y7", 0.5, 1, 7), V1("Y5", 0.5, 1, 5), V1("Y3", 0.5, 1, 3),
          V1("Y5b", 0.5, 1, 5)},
         {}, {1, 5, 2, 4, 3}},
        // from key 0 the order is 7, 5, 3: A3 and A7 are displaced before they start
        {"same-instant arrivals into a free server", "q_fcfs_polling", 1, 1.0,
         {V1("A3", 0, 1, 3), V1("A7", 0, 1, 7), V1("A5", 0, 1, 5)}, {}, {3, 1, 2}},
        // the polled key is still 0: the walk for the next member starts at the head
        {"all keys above the polled key", "q_fcfs_polling", 1, 1.0,
         {V1("A", 0, 5, 5), V1("B", 0, 1, 3)}, {{0, A_ZAP, 0, 0}}, {0, 1}},
        {"more servers", "q_fcfs_polling", 1, 1.0, {V1("A", 0, 4, 1), V1("B", 0, 4, 1)},
         {{1, A_SERVERS, 2}}, {4, 5}},
        // A, the starting point, gives its server up and keeps its progress
        {"fewer servers", "q_fcfs_polling", 2, 1.0, {V1("A", 0, 4, 1), V1("B", 0, 4, 1)},
         {{1, A_SERVERS, 1}}, {7, 4}},
        {"overhead before each service", "q_fcfs_overhead_polling", 1, 1.0,
         {V2("A", 0, 1, 1, 1), V2("B", 0, 1, 1, 1)}, {}, {2, 4}},
        {"power frozen", "q_fcfs_polling", 1, 1.0, {V1("A", 0, 2, 1)},
         {{1, A_POWER, 0}, {2, A_POWER, 1}}, {3}},
        // B (key 7) displaces A in its overhead; A then owes its overhead
        {"displacement during the overhead", "q_fcfs_overhead_polling", 1, 1.0,
         {V2("A", 0, 1, 1, 3), V2("B", 0, 1, 1, 7)}, {}, {4, 2}},
        // services of no length at one instant still go in the polling order
        {"zero services at one instant", "q_fcfs_polling", 1, 1.0,
         {V1("A", 0, 0, 3), V1("B", 0, 0, 5), V1("C", 0, 1, 1)}, {}, {0, 0, 1}, 1, 0, {1, 0, 2}},
    });
}

TEST_F(Nodes, ZeroQuantumTakesTheDefault) {
    setup_model("q_rr", 1, 1.0);
    // Set after setup_model, which clears the defaults. Both members then run with a quantum of 1
    // and leave at 5 and 6, the times of the scenario "turns alternate".
    g_q.nq_defaults[0] = 1.0;
    std::vector<Visit> vs = {VA("A", 0, 3, {0}), VA("B", 0, 3, {-2})};
    std::vector<Action> none;
    VisitRun run;
    testing::internal::CaptureStderr();
    run_visits(vs, none, run);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("illegal rr interval value in rr queue"), std::string::npos);
    EXPECT_DOUBLE_EQ(vs[0].depart, 5);
    EXPECT_DOUBLE_EQ(vs[1].depart, 6);
    // a default that is no quantum either would repeat turns at one instant
    tt_clear_all();
    // This model keeps the cleared default of 0, so there is no usable quantum to fall back on and
    // the run must end with the message.
    setup_model("q_rr", 1, 1.0);
    EXPECT_DEATH(run_only({VA("A", 0, 3, {0})}, {}), "illegal rr interval value in rr queue");
}

// Sharing and round robin warn and serve the visit as if the overhead were 0, so its 1 unit ends
// at 1. The polling queue treats the same input as fatal.
TEST_F(Nodes, NegativeOverheads) {
    struct Case {
        const char *discipline;
        Visit v;
        const char *warning;
    };
    for (Case c : {Case{"q_overhead_ps", VA("A", 0, 1, {-1}), "illegal overhead value in ps queue"},
                   Case{"q_overhead_rr", VA("A", 0, 1, {-1, 1}), "illegal overhead value in rr queue"}}) {
        SCOPED_TRACE(c.discipline);
        setup_model(c.discipline, 1, 1.0);
        std::vector<Visit> vs = {c.v};
        std::vector<Action> none;
        VisitRun run;
        testing::internal::CaptureStderr();
        run_visits(vs, none, run);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        EXPECT_DOUBLE_EQ(vs[0].depart, 1);  // served without overhead
        tt_clear_all();
    }
    setup_model("q_fcfs_overhead_polling", 1, 1.0);
    EXPECT_DEATH(run_only({V2("A", 0, 1, -1, 1)}, {}), "negative overhead value queueing discipline");
}

// a transaction that stands in the node's queue already arrives again
void arrive_while_queued(void *) {
    fr f = {};
    f.cfa = __builtin_dwarf_cfa();
    sl_f_node(&g_m.node, &g_fh_node, &f);
    t_trans *tr = g_p_tr;
    // The flag alone makes the transaction look queued; it is not in the member list, which is why
    // n_members must still be 0 after the refusal.
    tr->status |= TR_QUEUED;
    tr->request = 7.0;
    tr->remaining = 5.0;
    tr->nq_priority = 42.0;
    tr->epriority_save = 3;
    // Copied after the flag is set, so the comparison covers every bit that the refused arrival
    // might have changed.
    uint32_t status = tr->status;
    tr_service(1.0);
    EXPECT_DOUBLE_EQ(tr->request, 7.0);
    EXPECT_DOUBLE_EQ(tr->remaining, 5.0);
    EXPECT_DOUBLE_EQ(tr->nq_priority, 42.0);
    EXPECT_EQ(tr->epriority_save, 3);
    EXPECT_EQ(tr->status, status);
    EXPECT_EQ(g_q.n_members, 0);
    // Taken off by hand before the transaction ends, since no departure will do it.
    tr->status &= ~TR_QUEUED;
}

// Sharing and round robin print the message and return, leaving the visit as it was. Polling ends
// the program with the same message.
TEST_F(Nodes, SecondArrivalAtASharingNodeIsIgnored) {
    for (const char *d : {"q_nonpreemptive_ps", "q_preemptive_rr"}) {
        SCOPED_TRACE(d);
        setup_model(d, 1, 1.0);
        testing::internal::CaptureStderr();
        spawn_and_run(arrive_while_queued);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Attempted to queue same transaction twice."), std::string::npos);
    }
    setup_model("q_fcfs_polling", 1, 1.0);
    EXPECT_DEATH(spawn_and_run(arrive_while_queued), "Attempted to queue same transaction twice.");
}

// The update at 1 would add 1 to A's remaining service. At 1.5 A must still show what it would
// have had without it: 2 - 1.5 / 2 = 1.25 under sharing, and 2 - 1.5 = 0.5 where A has the server
// to itself.
TEST_F(Nodes, ServiceUpdatesAreRefusedBeforeTheMemberIsTouched) {
    struct Case {
        const char *discipline;
        const char *warning;
        double remaining;  // A's remaining at 1.5, unchanged by the refused update at 1
    };
    for (Case c : {Case{"q_ps", "set request/remaining not supported for processor sharing", 1.25},
                   Case{"q_rr", "set request/remaining not supported for round robin", 0.5},
                   Case{"q_fcfs_polling", "set request/remaining not supported for fcfs polling", 0.5}}) {
        SCOPED_TRACE(c.discipline);
        setup_model(c.discipline, 1, 1.0);
        // PS: both at half the power; RR (quantum 4): A has the turn; polling: A is served
        std::vector<Visit> vs = {VA("A", 0, 2, {4, 0}), VA("B", 0, 2, {4, 0})};
        std::vector<Action> as = {{1, A_SVC_REMAINING, 1, 0}, {1.5, A_PROBE, 0, 0}};
        VisitRun run;
        testing::internal::CaptureStderr();
        run_visits(vs, as, run);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        ASSERT_EQ(run.probe_remaining.size(), 1u);
        EXPECT_DOUBLE_EQ(run.probe_remaining[0], c.remaining);
        // A arrives at 0 and is in service until it leaves, so its time in service equals its
        // departure time.
        EXPECT_DOUBLE_EQ(vs[0].received, vs[0].depart);
        tt_clear_all();
    }
}

// ---- statistics of the sharing disciplines ---------------------------------------------

ci g_cat_x = {{K_CATEGORY, 0, "cx", &tt_module.h, nullptr, nullptr}};
ci g_cat_y = {{K_CATEGORY, 0, "cy", &tt_module.h, nullptr, nullptr}};

// A null category asks for the figure over the whole statistic. The result stays at -1 if no mean
// is written.
double mean_of(si *s, ci *cat) {
    double mean = -1;
    gt_continuous(s, cat ? &cat->h : nullptr, nullptr, &mean, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
    return mean;
}

TEST_F(Nodes, ProcessorSharingStatistics) {
    StatListGuard guard;
    setup_model("q_nonpreemptive_ps", 1, 1.0);
    si *ut = si_create_stat(K_UTILIZATION, &g_m.node.h, "ut", nullptr, nullptr, nullptr, 0, nullptr);
    si *qp = si_create_stat(K_QPOPULATION, &g_m.node.h, "qp", nullptr, nullptr, nullptr, 0, nullptr);
    si *qr = si_create_stat(K_QRESPONSE, &g_m.node.h, "qr", nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(ut && qp && qr);
    // Set after creation and before the run, so that the shares are charged to the categories from
    // the first arrival on.
    ut->flags |= SI_BY_CATEGORY;
    // A and B share the server until 4 (half of it each); C waits on [1, 4)
    std::vector<Visit> vs = {in_cat(VA("A", 0, 2, {1}), &g_cat_x), in_cat(VA("B", 0, 2, {1}), &g_cat_y),
                             in_cat(VA("C", 1, 1, {0}), &g_cat_y)};
    std::vector<Action> none;
    VisitRun run;
    // Each of the first two does 2 units at half speed and leaves at 4, then C runs alone for 1. C
    // waits 3 of the 5 units, which gives the mean of 3/5 for the waiting population.
    run_visits(vs, none, run);
    ASSERT_DOUBLE_EQ(g_tm_current, 5.0);
    EXPECT_DOUBLE_EQ(vs[0].depart, 4);
    EXPECT_DOUBLE_EQ(vs[1].depart, 4);
    EXPECT_DOUBLE_EQ(vs[2].depart, 5);
    EXPECT_DOUBLE_EQ(mean_of(ut, nullptr), 1.0);
    EXPECT_DOUBLE_EQ(mean_of(ut, &g_cat_x), 2.0 / 5.0);        // 0.5 on [0, 4)
    EXPECT_DOUBLE_EQ(mean_of(ut, &g_cat_y), 3.0 / 5.0);        // 0.5 on [0, 4), 1 on [4, 5)
    EXPECT_DOUBLE_EQ(mean_of(qp, nullptr), 3.0 / 5.0);
    int n = 0;
    double mean = -1;
    gt_discrete(qr, nullptr, &n, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(mean, 1.0);  // waits 0, 0, 3
    EXPECT_DOUBLE_EQ(vs[2].received, 1.0);
}

TEST_F(Nodes, RoundRobinStatistics) {
    StatListGuard guard;
    setup_model("q_rr", 1, 1.0);
    si *ut = si_create_stat(K_UTILIZATION, &g_m.node.h, "ut", nullptr, nullptr, nullptr, 0, nullptr);
    si *qp = si_create_stat(K_QPOPULATION, &g_m.node.h, "qp", nullptr, nullptr, nullptr, 0, nullptr);
    si *qr = si_create_stat(K_QRESPONSE, &g_m.node.h, "qr", nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(ut && qp && qr);
    ut->flags |= SI_BY_CATEGORY;
    // turns: A 0-1, B 1-2, A 2-3
    std::vector<Visit> vs = {in_cat(VA("A", 0, 2, {1}), &g_cat_x), in_cat(VA("B", 0, 1, {1}), &g_cat_y)};
    std::vector<Action> none;
    VisitRun run;
    run_visits(vs, none, run);
    ASSERT_DOUBLE_EQ(g_tm_current, 3.0);
    EXPECT_DOUBLE_EQ(mean_of(ut, nullptr), 1.0);
    // A has two of the three turns, so its category is charged 2 of the 3 units of time and B's
    // the remaining one.
    EXPECT_DOUBLE_EQ(mean_of(ut, &g_cat_x), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(mean_of(ut, &g_cat_y), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(mean_of(qp, nullptr), 0.0);  // waiting for a turn is not waiting for a server
    int n = 0;
    gt_discrete(qr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 2);
}

// A utilization statistic created in the middle of a run has to start at the present level. Frozen
// members still hold their shares, so two halves make 1.0 although no work is done at power 0.
// Each member has 1.5 left at 1 and needs 3 more units from time 3, which gives 6.
TEST_F(Nodes, UtilizationCreatedWhileASharingClassIsFrozen) {
    StatListGuard guard;
    setup_model("q_ps", 1, 1.0);
    std::vector<Visit> vs = {V("A", 0, 2), V("B", 0, 2)};
    std::vector<Action> as = {{1, A_POWER, 0}, {2, A_INSPECT, 0}, {3, A_POWER, 1}};
    VisitRun run;
    si *ut = nullptr;
    double level = -1;
    // The callback runs in the controller at time 2, between the freeze at 1 and the restore at 3.
    // It takes the locals by reference, which are alive for the whole run.
    run.inspect = [&](t_trans *) {
        ut = si_create_stat(K_UTILIZATION, &g_m.node.h, "ut", nullptr, nullptr, nullptr, 0, nullptr);
        level = ut ? ut->old_val : -1;  // half a server for each member
    };
    run_visits(vs, as, run);
    EXPECT_DOUBLE_EQ(level, 1.0);
    EXPECT_DOUBLE_EQ(vs[0].depart, 6);  // half the power on [0, 1) and from 3
    ASSERT_NE(ut, nullptr);
    EXPECT_DOUBLE_EQ(ut->old_val, 0.0);
}

// ---- inspection in the middle of a run --------------------------------------------------

struct Counts {
    // All start at -1, a value that shows a count was not written.
    int result = -1, population = -1, queued = -1, in_service = -1, extra = -1, servers = -1;
};
// Gathers the counts of the node at this moment. It can be called from the controller, which is
// not at the node itself.
Counts counts_now() {
    Counts c;
    c.result = nq_q_counts(&g_m.node, &c.population, &c.queued, &c.in_service, &c.extra);
    t_trans *cur = g_p_tr;
    ni *saved = cur->env.p_ni;
    cur->env.p_ni = &g_m.node;  // nq_svc_count looks at the current transaction's node
    c.servers = nq_svc_count();
    cur->env.p_ni = saved;
    return c;
}
// The mask passed to the status query by the two inspection tests below, so their comparisons look
// at these bits and no others.
const unsigned long STATE_BITS = 0x100 | 0x1000 | 0x2000 | 0x10000 | 0x80000;

// Three members share two servers, so all three count as in service and none as queued, while the
// servers in use are 2. The share of each is 2/3, and 30 units of work on two servers end at 15.
TEST_F(Nodes, InspectingASharingClass) {
    setup_model("q_ps", 2, 1.0);
    std::vector<Visit> vs = {V("A", 0, 10), V("B", 0, 10), V("C", 0, 10)};
    std::vector<Action> as = {{1, A_INSPECT, 0}};
    VisitRun run;
    Counts c;
    std::vector<double> util, remaining;
    std::vector<unsigned long> flags;
    run.inspect = [&](t_trans *) {
        c = counts_now();
        for (Visit &v : vs) {
            util.push_back(nq_find_util(v.tr, &g_m.node));
            remaining.push_back(tr_svc_remaining(v.tr));
            flags.push_back(f_get_status_t_trans(v.tr, STATE_BITS));
        }
    };
    run_visits(vs, as, run);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.population, 3);
    EXPECT_EQ(c.queued, 0);
    EXPECT_EQ(c.in_service, 3);
    EXPECT_EQ(c.extra, 3);
    EXPECT_EQ(c.servers, 2);
    ASSERT_EQ(util.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(util[i], 2.0 / 3.0, 1e-15);
        EXPECT_DOUBLE_EQ(remaining[i], 10 - 1 / 1.5);  // two thirds of the power for 1
        EXPECT_EQ(flags[i], 0x1000u);
    }
    EXPECT_DOUBLE_EQ(vs[0].depart, 15);
}

TEST_F(Nodes, InspectingARoundRobinClass) {
    setup_model("q_rr", 1, 1.0);
    std::vector<Visit> vs = {VA("A", 0, 10, {1}), VA("B", 0, 10, {1})};
    std::vector<Action> as = {{0.5, A_INSPECT, 0}};
    VisitRun run;
    Counts c;
    std::vector<double> util;
    std::vector<unsigned long> flags;
    run.inspect = [&](t_trans *) {
        c = counts_now();
        for (Visit &v : vs) {
            util.push_back(nq_find_util(v.tr, &g_m.node));
            flags.push_back(f_get_status_t_trans(v.tr, STATE_BITS));
        }
    };
    run_visits(vs, as, run);
    EXPECT_EQ(c.population, 2);
    EXPECT_EQ(c.queued, 0);
    EXPECT_EQ(c.in_service, 2);
    EXPECT_EQ(c.extra, 1);
    EXPECT_EQ(c.servers, 1);
    EXPECT_EQ(util, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(flags, (std::vector<unsigned long>{0x100, 0x10000}));
}

// The walk starts at the member in service and follows the order in which polling would serve the
// others: X with key 5, Y3 below it, then around to Y7. Their departures at 11 and 12 confirm that
// order.
TEST_F(Nodes, NavigatingAPollingQueueFromTheMemberInService) {
    setup_model("q_fcfs_polling", 1, 1.0);
    // the list is Y7, X, Y3; X (key 5) is served and 5 is the polled key
    std::vector<Visit> vs = {V1("X", 0, 10, 5), V1("Y7", 0.5, 1, 7), V1("Y3", 0.5, 1, 3)};
    std::vector<Action> as = {{1, A_INSPECT, 0}};
    VisitRun run;
    std::vector<t_trans *> walk, checked;
    int searched = 0;
    Counts c;
    run.inspect = [&](t_trans *) {
        // The walk wraps around the end of the list, so the limit of five keeps a navigation that
        // fails to stop from looping for good.
        for (t_trans *t = nq_q_navigate(&g_m.node, nullptr); t && walk.size() < 5;
             t = nq_q_navigate(&g_m.node, t))
            walk.push_back(t);
        for (t_trans *t = q_navigate(&g_m.node, nullptr); t && checked.size() < 5;
             t = q_navigate(&g_m.node, t))
            checked.push_back(t);
        searched = nq_q_search(2, &g_m.node, [](t_trans *) {});
        c = counts_now();
    };
    run_visits(vs, as, run);
    std::vector<t_trans *> expect = {vs[0].tr, vs[2].tr, vs[1].tr};
    EXPECT_EQ(walk, expect);
    EXPECT_EQ(checked, expect);
    EXPECT_EQ(searched, 2);  // polling queues are not searched
    EXPECT_EQ(c.result, 2);
    EXPECT_EQ(c.in_service, 1);
    EXPECT_EQ(c.extra, 0);
    EXPECT_DOUBLE_EQ(vs[2].depart, 11);
    EXPECT_DOUBLE_EQ(vs[1].depart, 12);
}

int g_visited;
void count_visit(t_trans *) { g_visited++; }

// The first argument is the number of members to visit. The result is -1 when that many were
// visited, otherwise the number still wanted: 5 asked of three members leaves 2. Asking for 0
// visits none and gives -1, and a null node gives the number back unchanged.
TEST_F(Nodes, SearchingAQueue) {
    setup_model("q_ps", 1, 1.0);
    std::vector<Visit> vs = {V("A", 0, 3), V("B", 0, 3), V("C", 0, 3)};
    std::vector<Action> as = {{1, A_INSPECT, 0}};
    VisitRun run;
    std::vector<int> results, visited;
    run.inspect = [&](t_trans *) {
        for (int n : {2, 3, 5, 0}) {
            g_visited = 0;
            results.push_back(nq_q_search(n, &g_m.node, count_visit));
            visited.push_back(g_visited);
        }
        results.push_back(nq_q_search(4, nullptr, count_visit));
    };
    run_visits(vs, as, run);
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 2, -1, 4}));
    EXPECT_EQ(visited, (std::vector<int>{2, 3, 3, 0}));
}

TEST_F(Nodes, InspectionWarnings) {
    setup_model(nullptr, 1, 1.0);
    // Zeroed storage that was never set up as a transaction, used as a bad pointer that can still
    // be read.
    static t_trans loose;
    memset(&loose, 0, sizeof loose);
    testing::internal::CaptureStderr();
    EXPECT_EQ(q_navigate(&g_m.node, nullptr), nullptr);
    int pop = -1;
    EXPECT_EQ(nq_q_counts(&g_m.node, &pop, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(q_navigate(nullptr, nullptr), nullptr);
    EXPECT_EQ(q_navigate(&g_m.node, &loose), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    size_t at = 0, n = 0;
    while ((at = err.find("bad node pointer in request to navigate node queue", at)) != std::string::npos) {
        n++;
        // Moves past the start of the match, as the next find would otherwise return the same
        // place.
        at++;
    }
    EXPECT_EQ(n, 3u) << err;
    EXPECT_NE(err.find("bad trans pointer in request to navigate node queue"), std::string::npos);
    // The count must be left alone when the node has no queue.
    EXPECT_EQ(pop, -1);

    // a live transaction that is not in the queue
    setup_model("q_fcfs", 1, 1.0);
    std::string warned;
    // The lambda captures nothing because tt_spawn takes a plain function pointer; the captured
    // text goes back through the argument. It has to run as a transaction so that the one asked
    // about is live, yet not in the queue.
    tt_spawn(
        [](void *p) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(q_navigate(&g_m.node, g_p_tr), nullptr);
            *static_cast<std::string *>(p) = testing::internal::GetCapturedStderr();
        },
        &warned);
    tt_run_calendar();
    EXPECT_NE(warned.find("trans 1 not queued at the node to be navigated"), std::string::npos)
        << warned;
}

TEST_F(Nodes, SynchronizingMembers) {
    setup_model("q_fcfs_nonpreemptive", 1, 1.0);
    // P3 displaces P1 at 0; until the instant's other events have run, P3 may
    // still be displaced
    std::vector<Visit> vs = {V1("P1", 0, 1, 1), V1("P3", 0, 1, 3)};
    // Two looks at the same members, at 0 after both have arrived and at 0.5. Each look adds one
    // entry per visit, so the vectors hold P1 and P3 at 0 and then P1 and P3 again.
    std::vector<Action> as = {{0, A_INSPECT, 0}, {0.5, A_INSPECT, 0}};
    VisitRun run;
    std::vector<bool> sync;
    std::vector<unsigned long> flags;
    run.inspect = [&](t_trans *) {
        for (Visit &v : vs) {
            sync.push_back(is_synchronizing(v.tr));
            flags.push_back(f_get_status_t_trans(v.tr, 0x80000));
        }
    };
    // Run as a batch, so the root is not due at these instants and does not affect which member
    // counts as synchronizing. P3 does so at 0 and no longer at 0.5; P1, which lost its server,
    // does not at either time.
    run_visits(vs, as, run, false);
    EXPECT_EQ(sync, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(flags, (std::vector<unsigned long>{0, 0x80000, 0, 0}));
    EXPECT_FALSE(is_synchronizing(nullptr));
    EXPECT_DOUBLE_EQ(vs[1].depart, 1);
}

}  // namespace
