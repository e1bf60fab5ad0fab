// The network model Tarnwick in the form of generated code: servers, a local
// database and their users in three submodels.  Each submodel body starts
// its sources when the root runs it at a reset; the transactions they create
// follow the arcs of the bodies to the service nodes and sinks.
#include <cstdio>

#include "exception.h"
#include "glue.h"
#include "init.h"
#include "misc.h"
#include "nq_mgmt.h"
#include "nodes.h"
#include "prob.h"
#include "report.h"
#include "trace.h"
#include "veruve.h"
#include "vez_cx.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ty.h"

// Links the node, queue, statistic and function tables of one model with the code that moves
// transactions through it. simulate is given the end time by f_main; f_module_Tarnwick then runs
// the three bodies in turn, and each body starts its sources at most once per reset. The splits in
// start_source return in several transactions: the root leaves the body, while each created
// transaction draws its arcs with take_arc and ends in a sink node. The tables point at the nodes
// and the nodes back at the tables, so the enums that index them must keep the order of the rows.
extern md md_Tarnwick;
md *p_main_module = &md_Tarnwick;

static void f_m__1_25_servers_to_belmora(mi *c_submodel);
static void f_m__1_6_users_create_record(mi *c_submodel);
static void f_m__1_33_managers_create_workorders(mi *c_submodel);
int f_main(int argc, char **argv);
static void f_module_Tarnwick(md *m);
static void ef_module_Tarnwick(md *) {}

// The argument words of the bodies, the main function and the initialiser
// as their frame records show them; the function headers give their sizes.
struct a_body {
    mi *m;
};
struct a_main {
    int argc;
    char **argv;
};
struct a_module {
    md *m;
};

#define THD(kind, name, owner) {int16_t(kind), 0, name, owner, nullptr, nullptr}
#define TFH(name, owner, code, bytes) {THD(K_FH, name, owner), reinterpret_cast<void *>(code), int32_t(bytes), 0}
#define MDH (&md_Tarnwick.h)

// Indexes a_fh_Tarnwick, so a new row needs its name at the same position here. FH_COUNT is 10 and
// leaves out the empty row that ends the table.
enum {
    FH_SERVERS, FH_OSTRELLE_PORT, FH_KESSIN_PORT, FH_USERS, FH_USER_PORT, FH_MANAGERS,
    FH_MANAGER_PORT, FH_MAIN, FH_INIT, FH_EXIT, FH_COUNT
};
// A port's row is owned by the row of the body that holds its source, not by the module. The last
// argument of TFH is the size of the argument record, so it must change together with a_body,
// a_main or a_module.
static fh a_fh_Tarnwick[FH_COUNT + 1] = {
    TFH("m__1_25::servers_to_belmora", MDH, f_m__1_25_servers_to_belmora, sizeof(a_body)),
    TFH("m__4_1::ostrelle::servers_to_belmora", &a_fh_Tarnwick[FH_SERVERS].h, tr_port_method, sizeof(a_body)),
    TFH("m__4_7::kessin::servers_to_belmora", &a_fh_Tarnwick[FH_SERVERS].h, tr_port_method, sizeof(a_body)),
    TFH("m__1_6::users_create_record", MDH, f_m__1_6_users_create_record, sizeof(a_body)),
    TFH("m__3_1::user::users_create_record", &a_fh_Tarnwick[FH_USERS].h, tr_port_method, sizeof(a_body)),
    TFH("m__1_33::managers_create_workorders", MDH, f_m__1_33_managers_create_workorders, sizeof(a_body)),
    TFH("m__7_35::manager::managers_create_workorders", &a_fh_Tarnwick[FH_MANAGERS].h, tr_port_method,
        sizeof(a_body)),
    TFH("main", MDH, f_main, sizeof(a_main)),
    TFH("f_module_Tarnwick", MDH, f_module_Tarnwick, sizeof(a_module)),
    TFH("ef_module_Tarnwick", MDH, ef_module_Tarnwick, 0),
    {},
};

// sink and service nodes carry one more statistic, their hits
struct ni_hits {
    ni n;
    si *hits;
};

struct sm_servers_to_belmora {
    mi m;
    ni ostrelle;
    ni_hits belmora;
    ni kessin;
};
struct sm_users_create_record {
    mi m;
    ni user;
    ni_hits ostrelle;
    ni_hits kessin;
    ni_hits local_db;
};
struct sm_managers_create_workorders {
    mi m;
    ni manager;
    ni_hits ostrelle;
    ni_hits kessin;
    ni_hits local_db;
};

// Declared ahead because a_si_Tarnwick and a_nq_Tarnwick take the addresses of nodes inside these
// objects, while the definitions further down point back into those two tables.
extern sm_servers_to_belmora servers_to_belmora;
extern sm_users_create_record users_create_record;
extern sm_managers_create_workorders managers_create_workorders;

// The SI macro points every statistic at the first of these entries, so a change to it affects
// them all.
static sa a_sa_Tarnwick[2] = {{nullptr, 0, int32_t(SI_BREAKDOWN_ALL)}, {nullptr, 0, 0}};

#define SI(kind, name, owner, label) \
    {THD(kind, name, owner), label, 0, 0, nullptr, a_sa_Tarnwick}
// Same order as the rows of a_si_Tarnwick. The service node of the managers has no interarrival
// statistic, hence there is a SI_U_LOCAL_IA but no SI_M_LOCAL_IA.
enum {
    SI_BELMORA_IA, SI_BELMORA_HITS, SI_U_OSTRELLE_IA, SI_U_OSTRELLE_HITS, SI_U_KESSIN_IA,
    SI_U_KESSIN_HITS, SI_U_LOCAL_IA, SI_U_LOCAL_HITS, SI_M_OSTRELLE_IA, SI_M_OSTRELLE_HITS,
    SI_M_KESSIN_IA, SI_M_KESSIN_HITS, SI_M_LOCAL_HITS, SI_COUNT
};
static si a_si_Tarnwick[SI_COUNT + 1] = {
    SI(K_INTERARRIVAL, "time_between_hits_belmora", &servers_to_belmora.belmora.n.h,
       "interarrival"),
    SI(K_CONTINUOUS, "hits_belmora", &servers_to_belmora.belmora.n.h, "continuous"),
    SI(K_INTERARRIVAL, nullptr, &users_create_record.ostrelle.n.h, "interarrival"),
    SI(K_CONTINUOUS, "hits_ostrelle", &users_create_record.ostrelle.n.h, "continuous"),
    SI(K_INTERARRIVAL, "time_between_hits_kessin", &users_create_record.kessin.n.h,
       "interarrival"),
    SI(K_DISCRETE, "hits_kessin", &users_create_record.kessin.n.h, "discrete"),
    SI(K_INTERARRIVAL, nullptr, &users_create_record.local_db.n.h, "interarrival"),
    SI(K_CONTINUOUS, "hits_local", &users_create_record.local_db.n.h, "continuous"),
    SI(K_INTERARRIVAL, "time_between_hits_ostrelle", &managers_create_workorders.ostrelle.n.h,
       "interarrival"),
    SI(K_CONTINUOUS, "hits_ostrelle", &managers_create_workorders.ostrelle.n.h, "continuous"),
    SI(K_INTERARRIVAL, "time_between_hits_kessin", &managers_create_workorders.kessin.n.h,
       "interarrival"),
    SI(K_CONTINUOUS, "hits_kessin", &managers_create_workorders.kessin.n.h, "continuous"),
    SI(K_CONTINUOUS, "hits_local", &managers_create_workorders.local_db.n.h, "continuous"),
    {},
};

// Each service node has a queue of its own. Both have the same name and differ only in the owner;
// the SERVICE macro picks one by its index, 0 for the users and 1 for the managers.
static nq a_nq_Tarnwick[3] = {
    {{K_NQ, 0, "q_fcfs", &users_create_record.local_db.n.h, "fcfs", nullptr}, nq_fcfs, 0},
    {{K_NQ, 0, "q_fcfs", &managers_create_workorders.local_db.n.h, "fcfs", nullptr}, nq_fcfs, 0},
    {},
};

// The node methods differ in their parameters: the sink method is called with a node, the service
// method with a node and a double. They are stored under one pointer type and have to be converted
// back to their real type before a call.
#define ANY(f) reinterpret_cast<any_fn>(f)
#define SLOTS_IA(i) {&a_si_Tarnwick[i]}
#define SOURCE(name, owner) {THD(K_SOURCE_NODE, name, owner), nullptr, {}, ANY(tr_port_method)}
#define SINK(name, owner, slots, hits) \
    {{THD(K_SINK_NODE, name, owner), nullptr, slots, ANY(f_method_t_sink_node)}, &a_si_Tarnwick[hits]}
#define SERVICE(name, owner, queue, slots, hits)                                              \
    {{THD(K_SERVICE_NODE, name, owner), &a_nq_Tarnwick[queue], slots,                         \
      ANY(f_method_t_service_node), 0, 0.0},                                                  \
     &a_si_Tarnwick[hits]}

sm_servers_to_belmora servers_to_belmora = {
    {THD(K_MI, "servers_to_belmora", MDH), {}, f_m__1_25_servers_to_belmora},
    SOURCE("ostrelle", &servers_to_belmora.m.h),
    SINK("belmora", &servers_to_belmora.m.h, SLOTS_IA(SI_BELMORA_IA), SI_BELMORA_HITS),
    SOURCE("kessin", &servers_to_belmora.m.h),
};
sm_users_create_record users_create_record = {
    {THD(K_MI, "users_create_record", MDH), {}, f_m__1_6_users_create_record},
    SOURCE("user", &users_create_record.m.h),
    SINK("ostrelle", &users_create_record.m.h, SLOTS_IA(SI_U_OSTRELLE_IA), SI_U_OSTRELLE_HITS),
    SINK("kessin", &users_create_record.m.h, SLOTS_IA(SI_U_KESSIN_IA), SI_U_KESSIN_HITS),
    SERVICE("local_db", &users_create_record.m.h, 0, SLOTS_IA(SI_U_LOCAL_IA), SI_U_LOCAL_HITS),
};
sm_managers_create_workorders managers_create_workorders = {
    {THD(K_MI, "managers_create_workorders", MDH), {}, f_m__1_33_managers_create_workorders},
    SOURCE("manager", &managers_create_workorders.m.h),
    SINK("ostrelle", &managers_create_workorders.m.h, SLOTS_IA(SI_M_OSTRELLE_IA),
         SI_M_OSTRELLE_HITS),
    SINK("kessin", &managers_create_workorders.m.h, SLOTS_IA(SI_M_KESSIN_IA), SI_M_KESSIN_HITS),
    SERVICE("local_db", &managers_create_workorders.m.h, 1, {}, SI_M_LOCAL_HITS),
};

// scratch state of the generated code
static double g_prob, t_prob;

// One visit of a branch: the first arc whose cumulative probability reaches
// the number drawn from the current stream; the last arc takes the rest.
struct arc {
    // The number reported to the trace. It counts from 0 for each node an arc leaves, so it
    // identifies an arc only together with that node, and it is not the position in the array.
    int number;
    double p;  // < 0: the remainder
};
static int take_arc(ni *from, const arc *arcs, int n) {
    g_n_select = 0;
    g_prob = g_p_rs->f_method(g_p_rs);
    t_prob = 0.0;
    for (int i = 0; i < n; i++) {
        if (arcs[i].p >= 0.0) {
            t_prob += arcs[i].p;
            // The sum is compared with >=, so a draw equal to a boundary takes the arc that ends
            // there. In the negated form a NaN draw passes over every arc with a probability and
            // ends at the remainder.
            if (!(t_prob >= g_prob)) continue;
        }
        g_n_select++;
        return i;
    }
    ts_noselect();  // fatal: no arc of the branch can be taken
    return n - 1;
}

static void trace_to(int arc_no, ni *from, ni *to) {
    if (g_trace_on) trace_arc(arc_no, from, to, nullptr);
}

// A source: its monitor enters the source node and creates the generator,
// which makes a new transaction every interarrival time.  Returns in each
// new transaction, after it left the source node; the root returns at once.
static bool start_source(ni *source, fh *port, double interarrival) {
    // tr_split returns in the old and in the new transaction. The result equals g_p_tr only in the
    // new one, which is how the code tells the two apart here and at the later splits.
    t_trans *mon = tr_split(CR_MONITOR, nullptr, 0, nullptr, 0, 0, K_MI);
    if (mon != g_p_tr) return false;  // the root goes on with the next source
    // One pointer wide like a_body, whose size the rows of the port functions give for their
    // arguments.
    struct {
        ni *n;
    } args = {source};
    fr f;
    fr_fill(&f, &args, __builtin_dwarf_cfa());
    // Read before the source node is entered, because el_f_source_node needs the earlier node when
    // the transaction leaves.
    ni *prev = g_p_tr->env.p_ni;
    sl_f_source_node(source, port, &f);
    t_trans *gen = tr_split(CR_MONITOR, nullptr, 0, nullptr, 0, 1, 0);
    // Only the generator enters the loop. The monitor skips it and goes straight to
    // el_f_source_node.
    if (gen == g_p_tr) {
        for (;;) {
            // The delay comes before the split, so the first transaction appears one interarrival
            // time after the start: with 60.0 at 60, 120, 180 and so on, and none at 0.
            tr_delay(interarrival);
            // Tested between the delay and the split, so an interrupted generator ends here
            // without making another transaction.
            if (g_p_tr->status & TR_INTERRUPTED) tr_sink(nullptr, nullptr);
            t_trans *t = g_p_tr;
            // The new transaction takes category, phase and port from the generator. It breaks out
            // of the loop, while the generator goes round for the next delay.
            g_p_tr_tmp = tr_split(CR_CREATE, t->ts_category, t->ts_phase, t->ts_port, 0, 0, K_MI);
            if (g_p_tr_tmp == g_p_tr) break;
        }
    }
    el_f_source_node(source, prev, &f);  // the monitor sinks here
    return true;
}

// the frame of a submodel body and its entry; false for the root
#define BODY_ENTER(sub, fhi)                       \
    a_body args = {c_submodel};                    \
    fr frame;                                      \
    fr_fill(&frame, &args, __builtin_dwarf_cfa()); \
    t_trans *tr0 = g_p_tr;                         \
    mi *prev_mi = tr0->env.p_mi;                   \
    ni *prev_ni = tr0->env.p_ni;                   \
    double t_entry = g_tm_current;                 \
    intptr_t saved[3];                             \
    if (sm_f_submodel(&sub.m, &a_fh_Tarnwick[fhi], saved, &frame)) tr_exception(TE_FATAL, "no submodel entry point")
// Uses the locals that BODY_ENTER declares by name, so both must stand in the same function scope.
// g_p_tr is read afresh, since the transaction that leaves may be another than the one that
// entered.
#define BODY_LEAVE(sub)                                     \
    em_f_submodel(&sub.m, prev_mi, saved, t_entry, &frame); \
    g_p_tr->env.p_ni = prev_ni

// True once for each new value of g_n_reset. With m->n_src_reset at 0 and g_n_reset at 1 the first
// call stores 1 and returns true, and further calls return false until g_n_reset reaches 2. The
// mark is set before a source starts, so entering the body again during the same reset starts none
// twice.
static bool sources_due(mi *m, fh *body, int *n_reset) {
    if (m->n_src_reset >= g_n_reset) return false;
    m->n_src_reset = g_n_reset;
    m->p_fh = body;
    if (*n_reset < g_n_reset) *n_reset = g_n_reset;
    return true;
}

static void f_m__1_25_servers_to_belmora(mi *c_submodel) {
    static int n_reset;
    auto &S = servers_to_belmora;
    // A macro rather than a function, because __builtin_dwarf_cfa has to give the frame of the
    // body itself and the saved values must live as long as the body runs. It expects the
    // parameter to be called c_submodel.
    BODY_ENTER(S, FH_SERVERS);
    if (sources_due(&S.m, &a_fh_Tarnwick[FH_SERVERS], &n_reset)) {
        // Stays 0 in the root, which gets false from both calls and so starts both sources. A
        // created transaction continues from the call that made it, and the value tells which
        // source it came from.
        int resume = 0;
        if (start_source(&S.ostrelle, &a_fh_Tarnwick[FH_OSTRELLE_PORT], 60.0))
            resume = 1;
        else if (start_source(&S.kessin, &a_fh_Tarnwick[FH_KESSIN_PORT], 60.0))
            resume = 2;
        if (resume) {
            ni *from = resume == 1 ? &S.ostrelle : &S.kessin;
            trace_to(0, from, &S.belmora.n);
            f_method_t_sink_node(&S.belmora.n);
        }
    }
    BODY_LEAVE(S);
}

static void f_m__1_6_users_create_record(mi *c_submodel) {
    static int n_reset;
    auto &S = users_create_record;
    BODY_ENTER(S, FH_USERS);
    // The order of the operands matters: start_source may run only when the sources are due. The
    // root gets false from it and goes to BODY_LEAVE; the block is run by the created
    // transactions.
    if (sources_due(&S.m, &a_fh_Tarnwick[FH_USERS], &n_reset) &&
        start_source(&S.user, &a_fh_Tarnwick[FH_USER_PORT], 1.35)) {
        // Sorted by falling probability, so a draw up to 0.9 is settled by the first test. The
        // sums run 0.9, 0.95, 0.98, 0.994, 0.997, 0.998, 0.999, 0.9995, which leaves 0.0005 for
        // the last arc.
        static const arc from_user[] = {{2, 0.9},    {0, 0.05},   {1, 0.03},
                                        {7, 0.014},  {6, 0.003},  {4, 0.001},
                                        {5, 0.001},  {3, 0.0005}, {8, -1.0}};
        // Runs parallel to from_user and holds positions in nodes, so the two must be reordered
        // together. A draw of 0.99 stops at 0.994, position 3, which is arc 7 to local_db.
        // Position 0 of nodes is null and no entry here selects it.
        static const int target[] = {3, 1, 2, 3, 1, 2, 1, 2, 3};  // local_db, ostrelle, kessin
        static ni_hits *const nodes[] = {nullptr, &S.ostrelle, &S.kessin, &S.local_db};
        int a = take_arc(&S.user, from_user, 9);
        ni_hits *to = nodes[target[a]];
        trace_to(from_user[a].number, &S.user, &to->n);
        // Relies on the sink method not returning; otherwise a transaction bound for a sink would
        // go on to the service node below.
        if (to != &S.local_db) f_method_t_sink_node(&to->n);
        f_method_t_service_node(&S.local_db.n, 0.0);
        static const arc from_local[] = {{0, 0.6}, {1, -1.0}};
        // Reached once the service is over. The draw is a new one, independent of the arc that led
        // here: up to 0.6 goes to ostrelle, the rest to kessin.
        a = take_arc(&S.local_db.n, from_local, 2);
        to = a == 0 ? &S.ostrelle : &S.kessin;
        trace_to(from_local[a].number, &S.local_db.n, &to->n);
        f_method_t_sink_node(&to->n);
    }
    BODY_LEAVE(S);
}

static void f_m__1_33_managers_create_workorders(mi *c_submodel) {
    static int n_reset;
    auto &S = managers_create_workorders;
    BODY_ENTER(S, FH_MANAGERS);
    if (sources_due(&S.m, &a_fh_Tarnwick[FH_MANAGERS], &n_reset) &&
        start_source(&S.manager, &a_fh_Tarnwick[FH_MANAGER_PORT], 90.0)) {
        static const arc from_manager[] = {{2, 0.9}, {0, 0.05}, {1, -1.0}};
        // Same order as from_manager, with the service node at position 0. The test of a against 0
        // below depends on that.
        static ni_hits *const to_m[] = {&S.local_db, &S.ostrelle, &S.kessin};
        int a = take_arc(&S.manager, from_manager, 3);
        trace_to(from_manager[a].number, &S.manager, &to_m[a]->n);
        if (a != 0) f_method_t_sink_node(&to_m[a]->n);
        f_method_t_service_node(&S.local_db.n, 0.0);
        static const arc from_local[] = {{0, 0.6}, {1, -1.0}};
        a = take_arc(&S.local_db.n, from_local, 2);
        ni_hits *to = a == 0 ? &S.ostrelle : &S.kessin;
        trace_to(from_local[a].number, &S.local_db.n, &to->n);
        f_method_t_sink_node(&to->n);
    }
    BODY_LEAVE(S);
}

static void f_module_Tarnwick(md *m) {
    static int32_t n_reset;
    a_module args = {m};
    // Lets the initialiser run once for each step of g_batch: at 1 the first call raises n_reset
    // from 0 to 1 and goes on, the next returns. It returns before fr_push, so no frame is left on
    // the stack.
    if (n_reset >= g_batch) return;
    n_reset++;
    fr f;
    fr_push(&f, &a_fh_Tarnwick[FH_INIT], &args, __builtin_dwarf_cfa());
    f_m__1_25_servers_to_belmora(&servers_to_belmora.m);
    // Set before the body runs, since the body starts the source whose transactions use this
    // service node.
    users_create_record.local_db.n.servers = 1;
    users_create_record.local_db.n.power = 1.0;
    f_m__1_6_users_create_record(&users_create_record.m);
    managers_create_workorders.local_db.n.servers = 1;
    managers_create_workorders.local_db.n.power = 1.0;
    f_m__1_33_managers_create_workorders(&managers_create_workorders.m);
    fr_pop(&f);
}

int f_main(int argc, char **argv) {
    a_main args = {argc, argv};
    fr f;
    fr_push(&f, &a_fh_Tarnwick[FH_MAIN], &args, __builtin_dwarf_cfa());
    // Within 540 time units fit 9 interarrival times of 60, 6 of 90 and 400 of 1.35, so the users
    // make up nearly all of the load.
    double end = 540.0, interv = 10.0;
    simulate(&end, &interv, 0);
    report("Tarnwick: servers, local database and users");
    fr_pop(&f);
    return argc;
}

// The model's types, contexts, identifiers and expressions, written from
// Tarnwick.vez: the library's declarations repeated, then the model's own.
#include "module_tables.h"
#include "Tarnwick_tables.inc"

static md *ap_md_Tarnwick[1] = {&md_veruve};

// Filled by position, so the order must follow the fields of md. The counts of the function,
// statistic and queue tables leave out their empty last rows.
md md_Tarnwick = {
    {K_MD, 0, "Tarnwick", nullptr, nullptr, nullptr},
    nullptr, 0, {},
    a_sa_Tarnwick, 2,
    nullptr, 0,
    a_si_Tarnwick, nullptr, SI_COUNT,
    nullptr, 0,
    a_nq_Tarnwick, 2,
    nullptr, 0,
    nullptr, 0,
    a_fh_Tarnwick, FH_COUNT,
    a_ty_Tarnwick, n_ty_Tarnwick,
    a_cx_Tarnwick, n_cx_Tarnwick,
    a_id_Tarnwick, n_id_Tarnwick,
    a_ex_Tarnwick, n_ex_Tarnwick,
    ap_md_Tarnwick, 1,
    f_module_Tarnwick, ef_module_Tarnwick,
};
