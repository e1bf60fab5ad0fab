// Kernel benchmarks: switches between transactions whose images are about
// 256 bytes and 4 KB beside a register-only fiber switch, creation plus
// destruction of a transaction, and the calendar's hold operation (take the earliest event,
// post it again at now plus an exponential increment of mean 1) at several
// calendar sizes, beside a binary heap doing the same hold, once on keys
// alone and once keeping the posted flag and event time in the records as a
// calendar of transactions must.  Each runs with the transaction records on
// ordinary and on huge pages.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <boost/context/fiber.hpp>

#include "ev_hash.h"
#include "microtask.h"
#include "queue.h"
#include "records.h"

namespace {

// xorshift64*: cheap and the same sequence for both queues
struct expo_stream {
    uint64_t s = 0x9e3779b97f4a7c15ull;
    double next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        uint64_t r = s * 0x2545f4914f6cdd1dull;
        double u = ((r >> 11) + 0.5) * (1.0 / 9007199254740992.0);  // (0, 1)
        return -std::log(u);
    }
};

// Transaction records for a benchmark, zeroed; huge: on huge pages where the
// system allows (the transaction allocator's choice, not the queue's).
t_trans *alloc_records(long n, bool huge) {
    size_t bytes = static_cast<size_t>(n) * sizeof(t_trans);
    constexpr size_t page = 2u << 20;
    bytes = (bytes + page - 1) / page * page;
    void *p = aligned_alloc(page, bytes);
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
    memset(p, 0, bytes);
    return static_cast<t_trans *>(p);
}

void fresh_calendar() {
    free(g_ev_calendar);
    g_ev_calendar = nullptr;
    g_ev_inv_width = 1.0;
    ev_init();
    ev_reset_time(0.0);
}

inline void calendar_hold(expo_stream &rng) {
    t_trans *t = ev_take_next();
    g_tm_current = t->ev_time;
    tr_post(t, rng.next());
}

void BM_CalendarHold(benchmark::State &state) {
    const long n = state.range(0);
    fresh_calendar();
    t_trans *recs = alloc_records(n, state.range(1) != 0);
    expo_stream rng;
    for (long i = 0; i < n; ++i) {
        recs[i].h.kind = K_TR;
        recs[i].id = static_cast<uint32_t>(i + 1);
        tr_post(&recs[i], rng.next());
    }
    // let the bucket width settle on the steady state
    for (long i = 0; i < 2 * n + 1000; ++i) calendar_hold(rng);
    for (auto _ : state) calendar_hold(rng);
    state.counters["buckets"] = static_cast<double>(g_ev_mask) + 1;
    state.counters["width"] = 1.0 / g_ev_inv_width;
    state.counters["searches/post"] =
        g_post_count ? static_cast<double>(g_ev_searched) / g_post_count : 0.0;
    ev_init();
    free(recs);
}

void BM_HeapHold(benchmark::State &state) {
    const long n = state.range(0);
    using ev = std::pair<double, t_trans *>;
    std::vector<ev> v;
    v.reserve(n);
    t_trans *recs = alloc_records(n, state.range(1) != 0);
    expo_stream rng;
    for (long i = 0; i < n; ++i) v.emplace_back(rng.next(), &recs[i]);
    std::priority_queue<ev, std::vector<ev>, std::greater<ev>> q(std::greater<ev>(), std::move(v));
    double now = 0.0;
    auto hold = [&] {
        ev e = q.top();
        q.pop();
        now = e.first;
        q.emplace(now + rng.next(), e.second);
    };
    for (long i = 0; i < 2 * n + 1000; ++i) hold();
    for (auto _ : state) hold();
    benchmark::DoNotOptimize(now);
    free(recs);
}

// The heap holding transactions as the calendar must: the posted flag and the
// event time kept in each record.
void BM_HeapHoldRecords(benchmark::State &state) {
    const long n = state.range(0);
    using ev = std::pair<double, t_trans *>;
    std::vector<ev> v;
    v.reserve(n);
    t_trans *recs = alloc_records(n, state.range(1) != 0);
    expo_stream rng;
    for (long i = 0; i < n; ++i) {
        recs[i].ev_time = rng.next();
        recs[i].status |= TR_POSTED;
        v.emplace_back(recs[i].ev_time, &recs[i]);
    }
    std::priority_queue<ev, std::vector<ev>, std::greater<ev>> q(std::greater<ev>(), std::move(v));
    double now = 0.0;
    auto hold = [&] {
        t_trans *t = q.top().second;
        q.pop();
        t->status &= ~TR_POSTED;
        now = t->ev_time;
        t->ev_time = now + rng.next();
        t->status |= TR_POSTED;
        q.emplace(t->ev_time, t);
    };
    for (long i = 0; i < 2 * n + 1000; ++i) hold();
    for (auto _ : state) hold();
    benchmark::DoNotOptimize(now);
    free(recs);
}

}  // namespace

// arguments: pending events, records on huge pages (0 or 1)
#define HOLD_SIZES ArgsProduct({{10, 1000, 100000, 1000000}, {0, 1}})
BENCHMARK(BM_CalendarHold)->HOLD_SIZES;
BENCHMARK(BM_HeapHold)->HOLD_SIZES;
BENCHMARK(BM_HeapHoldRecords)->HOLD_SIZES;

// ---- transaction switches, creation and destruction ----------------------------
namespace {

md b_module = {{K_MD, 0, "bench", nullptr, nullptr, nullptr}};
fh b_fh = {{K_FH, 0, "body", &b_module.h, nullptr, nullptr}, nullptr, 8, 0};
mi b_sub = {{K_MI, 0, "sub", &b_module.h, nullptr, nullptr}};

long g_switches_left;

// The image of a ping-pong transaction: its own frames plus `pad` bytes.
__attribute__((noinline)) void ping_pong_loop() {
    while (g_switches_left > 0) {
        g_switches_left--;
        tr_post(g_p_tr, 0.0);
        tr_switch(0);
    }
}

template <int PAD>
__attribute__((noinline)) void padded_body() {
    volatile char pad[PAD];
    pad[0] = 0;
    (void)pad;
    for (;;) {
        ping_pong_loop();
        tr_switch(0);  // parked until the next batch
    }
}

template <int PAD>
__attribute__((noinline)) t_trans *spawn_padded() {
    fr f = {};
    f.object = &b_sub.h;
    f.p_fh = &b_fh;
    f.cfa = __builtin_dwarf_cfa();
    f.prev = g_p_tr->p_fr;
    g_p_tr->p_fr = &f;
    t_trans *t = tr_split(CR_POPULATE, nullptr, 0, nullptr, PAD, 0, K_MI);
    if (t == g_p_tr) padded_body<PAD>();
    g_p_tr->p_fr = f.prev;
    return t;
}

template <int PAD>
void BM_TransactionSwitch(benchmark::State &state) {
    t_trans *a = spawn_padded<PAD>();
    t_trans *b = spawn_padded<PAD>();
    const long batch = 10000;
    long image = 0;
    for (auto _ : state) {
        g_switches_left = batch;
        if (!(a->status & TR_POSTED)) tr_post(a, 0.0);
        if (!(b->status & TR_POSTED)) tr_post(b, 0.0);
        tr_switch(0);  // runs until both are parked
        image = a->stk_end - a->stk_sp;
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["image_bytes"] = double(image);
    state.counters["ns_per_switch"] = benchmark::Counter(
        double(state.iterations() * batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    tr_destroy(a, nullptr);
    tr_destroy(b, nullptr);
}
// images of about 256 bytes and 4 KB: the padding adds to the frames' own bytes
BENCHMARK_TEMPLATE(BM_TransactionSwitch, 128);
BENCHMARK_TEMPLATE(BM_TransactionSwitch, 3968);

namespace ctx = boost::context;

void BM_FiberSwitchBaseline(benchmark::State &state) {
    ctx::fiber f{[](ctx::fiber &&c) {
        for (;;) c = std::move(c).resume();
        return std::move(c);
    }};
    const long batch = 10000;
    for (auto _ : state)
        for (long i = 0; i < batch; i += 2) f = std::move(f).resume();
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["ns_per_switch"] = benchmark::Counter(
        double(state.iterations() * batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FiberSwitchBaseline);

__attribute__((noinline)) void create_destroy_once() {
    fr f = {};
    f.object = &b_sub.h;
    f.p_fh = &b_fh;
    f.cfa = __builtin_dwarf_cfa();
    f.prev = g_p_tr->p_fr;
    g_p_tr->p_fr = &f;
    t_trans *t = tr_split(CR_POPULATE, nullptr, 0, nullptr, 0, 0, K_MI);
    if (t == g_p_tr) tr_destroy(nullptr, nullptr);  // never runs here
    g_p_tr->p_fr = f.prev;
    tr_destroy(t, nullptr);
}

void BM_CreateDestroy(benchmark::State &state) {
    for (auto _ : state) create_destroy_once();
    state.counters["ns_per_pair"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateDestroy);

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

