// Sharing disciplines under steady load: a processor-sharing node and a
// round-robin node with 10, 100 and 1000 members in service, each member
// asking for service again as soon as it leaves (exponential requests of
// mean 1).  Reported: events (calendar postings) per CPU second, services per
// CPU second, postings per service and the calendar's length.  One completion
// per processor-sharing queue stands on the calendar whatever the class size;
// a round-robin member alone at its server is posted once per service.
#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "ev_hash.h"
#include "microtask.h"
#include "nodes.h"
#include "nq_mgmt.h"
#include "queue.h"
#include "records.h"

namespace {

md b_module = {{K_MD, 0, "bench", nullptr, nullptr, nullptr}};
fh b_fh = {{K_FH, 0, "body", &b_module.h, nullptr, nullptr}, nullptr, 8, 0};
mi b_sub = {{K_MI, 0, "sub", &b_module.h, nullptr, nullptr}};
ni b_node;
nq b_q;
long g_services;

void setup_node(const char *discipline, int servers, double quantum) {
    const nq_discipline *d = nq_find_discipline(discipline);
    b_node = {};
    b_q = {};
    b_node.h = {K_SERVICE_NODE, 0, "node", &b_sub.h, nullptr, nullptr};
    b_node.servers = servers;
    b_node.power = 1.0;
    b_node.p_nq = &b_q;
    b_q.h = {K_NQ, 0, d->name, &b_node.h, d->print_name, nullptr};
    b_q.f_discipline = d->fn;
    b_q.nq_flags = d->flags;
    b_q.nq_defaults[0] = quantum;
    b_q.f_discipline(&b_q, NQ_INIT, nullptr, nullptr);
}

// a member: service after service at the node, never leaving
__attribute__((noinline)) void member_loop(uint64_t seed) {
    t_trans *tr = g_p_tr;
    tr->env.p_ni = &b_node;
    uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
    for (;;) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        double u = (((s * 0x2545f4914f6cdd1dull) >> 11) + 0.5) * (1.0 / 9007199254740992.0);
        tr->arg_flags = 0;  // the queue's defaults
        tr_service(-std::log(u));
        g_services++;
    }
}

__attribute__((noinline)) t_trans *spawn_member(uint64_t seed) {
    fr f = {};
    f.object = &b_sub.h;
    f.p_fh = &b_fh;
    f.cfa = __builtin_dwarf_cfa();
    f.prev = g_p_tr->p_fr;
    g_p_tr->p_fr = &f;
    t_trans *t = tr_split(CR_POPULATE, nullptr, 0, nullptr, 0, 0, K_MI);
    if (t == g_p_tr) member_loop(seed);
    g_p_tr->p_fr = f.prev;
    return t;
}

// the root lets the model run for dt and comes back
void run_for(double dt) {
    t_trans *root = g_p_tr_root;
    root->epriority = INT_MIN;
    tr_post(root, dt);
    tr_switch(0);
    ev_remove(root);
    root->epriority = 0;
}

void steady_load(benchmark::State &state, const char *discipline, int servers) {
    const int n = int(state.range(0));
    free(g_ev_calendar);
    g_ev_calendar = nullptr;
    ev_init();
    ev_reset_time(0.0);
    setup_node(discipline, servers < 0 ? n : servers, 0.1);
    t_trans **members = static_cast<t_trans **>(malloc(sizeof(t_trans *) * n));
    for (int i = 0; i < n; i++) members[i] = spawn_member(uint64_t(i));
    run_for(double(n));  // past the start-up
    long posts0 = g_post_count, services0 = g_services;
    double length = 0;
    long samples = 0;
    const double slice = 0.05 * n;
    for (auto _ : state) {
        run_for(slice);
        length += double(g_ev_length);
        samples++;
    }
    double posts = double(g_post_count - posts0), services = double(g_services - services0);
    state.counters["events_per_cpu_s"] = benchmark::Counter(posts, benchmark::Counter::kIsRate);
    state.counters["services_per_cpu_s"] = benchmark::Counter(services, benchmark::Counter::kIsRate);
    state.counters["posts_per_service"] = services > 0 ? posts / services : 0.0;
    state.counters["calendar_length"] = samples ? length / double(samples) : 0.0;
    state.counters["in_queue"] = double(b_q.n_members);
    for (int i = 0; i < n; i++) tr_destroy(members[i], nullptr);
    free(members);
    b_q.f_discipline(&b_q, NQ_INIT, nullptr, nullptr);
    ev_init();
    ev_reset_time(0.0);
}

// one server shared by the whole class
void BM_ProcessorSharing(benchmark::State &state) { steady_load(state, "q_ps", 1); }
// turns of a quantum 0.1 at one server
void BM_RoundRobinTurns(benchmark::State &state) { steady_load(state, "q_rr", 1); }
// as many servers as members: each member alone at its server
void BM_RoundRobinAlone(benchmark::State &state) { steady_load(state, "q_rr", -1); }

BENCHMARK(BM_ProcessorSharing)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_RoundRobinTurns)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_RoundRobinAlone)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

// The root transaction exists before any benchmark runs.
int main(int argc, char **argv) {
    fr f = {};
    f.p_fh = &fh_main;
    f.cfa = __builtin_dwarf_cfa();
    tr_ini_root(&f, &fh_main);
    g_p_tr_root->p_fr = &f;
    ev_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
