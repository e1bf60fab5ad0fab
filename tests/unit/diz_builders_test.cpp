// The record builders on a small model: dictionary records (owner first,
// once, kept over a reset, breakdown items, reused addresses), the status
// flags, populations and discipline codes, every trace filler, the
// time-digits record, prompts, diagnostics, notices and text records, print
// records and brackets, trace and break confirmations, and the log lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "diz_dict.h"
#include "diz_print.h"
#include "diz_trace.h"
#include "exception.h"
#include "init.h"
#include "misc.h"
#include "nodes.h"
#include "nq_mgmt.h"
#include "queue.h"
#include "trace.h"
#include "tt.h"
#include "seam_probe.h"
#include "tt_irk.h"
#include "tt_fl.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_pr.h"

namespace {

// The objects live together in one plain struct so that make_model can clear them with a single
// memset. They point at one another inside g, whose address stays the same for the whole program,
// so a test may take the address of a member and rebuild the model afterwards.
struct TestModel {
    md mod;
    ci cat, port, phase;
    fh body;
    mi sub;
    ni svc, dly, blk;
    nq q;
    ri res, tok;
    si base, item;
    uv proto;
    t_trans tr, other;
};
TestModel g;

// A fresh model in the same memory each time: its objects are new to the
// front end.
void make_model() {
    // Zeroing the headers also drops HD_DICT_SENT, the mark that a sent object bears, and empties
    // the member list of the submodel. A test that leaves local transactions on that list relies
    // on this call coming before the next use of it.
    memset(&g, 0, sizeof g);
    // In these header initialisers the third value is the name and the fourth the owner. The
    // owners form the chain that the dictionary tests follow: svc belongs to sub, and sub belongs
    // to dm.
    g.mod.h = {K_MD, 0, "dm", nullptr, nullptr, nullptr};
    g.cat.h = {K_CATEGORY, 0, "cat", &g.mod.h, nullptr, nullptr};
    g.port.h = {K_PORT, 0, "prt", &g.mod.h, nullptr, nullptr};
    g.phase.h = {K_PHASE, 0, "ph", &g.mod.h, nullptr, nullptr};
    g.body.h = {K_FH, 0, "body", &g.mod.h, nullptr, nullptr};
    g.sub.h = {K_MI, 0, "sub", &g.mod.h, nullptr, nullptr};
    // The body gives sub its method module: the dictionary record of sub carries the handle of dm
    // as did_meth, and the body itself gets no record in the dictionary test.
    g.sub.p_fh = &g.body;
    g.sub.population = 5;
    g.svc.h = {K_SERVICE_NODE, 0, "svc", &g.sub.h, nullptr, nullptr};
    g.svc.servers = 2;
    g.svc.power = 1.5;
    g.svc.p_nq = &g.q;
    g.q.h = {K_NQ, 0, "q", &g.svc.h, "fcfs", nullptr};
    g.q.f_discipline = nq_fcfs;
    // The member count is set by hand and no transaction is linked into the queue. The expected
    // populations of svc come from this 3, plus one when the current transaction stands at the
    // node.
    g.q.n_members = 3;
    g.dly.h = {K_DELAY_NODE, 0, "dly", &g.sub.h, nullptr, nullptr};
    g.dly.servers = 4;
    g.dly.power = 2.0;
    g.blk.h = {K_BLOCK_NODE, 0, "blk", &g.sub.h, nullptr, nullptr};
    g.blk.servers = 3;
    g.blk.power = 0.5;
    g.res.h = {K_RI, 0, "res", &g.mod.h, nullptr, nullptr};
    g.res.method_kind = 2;
    g.res.free_quantity = 3;
    g.res.total_quantity = 7;
    g.res.largest = 2;
    g.tok.h = {K_RI, 0, "tok", &g.mod.h, nullptr, nullptr};
    g.tok.free_quantity = 1;
    g.tok.total_quantity = 4;
    g.base.h = {K_POPULATION, 0, "", &g.svc.h, nullptr, nullptr};
    // The pair models a breakdown: base heads it, item is linked behind it, takes a copy of its
    // header and so has the same kind, empty name and owner. The key and the SI_ITEM flag are what
    // set the item apart.
    g.base.next = &g.item;
    g.base.tm_start = 1.0;
    g.base.tm_extra = 0.5;
    g.base.sum = 11;
    g.base.sum_sq = 13;
    g.base.min = -1;
    g.base.max = 9;
    g.base.old_val = 4;
    g.base.count = 6;
    g.item.h = g.base.h;
    g.item.key = &g.cat.h;
    g.item.prev = &g.base;
    g.item.flags = SI_ITEM;
    g.proto.h = {K_UV, 0, "proto", &g.mod.h, nullptr, nullptr};
    g.tr.h.kind = K_TR;
    g.tr.id = 42;
    g.tr.ts_category = &g.cat;
    g.tr.ts_port = &g.port;
    // The phase is a plain number here, not the address of g.phase. The trace record therefore
    // says 7 with phase_is_object 0, and no dictionary record goes out for a phase.
    g.tr.ts_phase = 7;
    g.tr.env.p_ni = &g.svc;
    g.tr.env.p_mi = &g.sub;
    g.tr.ts_name = const_cast<char *>("tname");
    g.tr.tm_create = 2.5;
    g.tr.ev_time = 8.0;
    g.tr.request = 3.0;
    g.tr.remaining = 1.25;
    g.tr.nq_priority = 4.0;
    // This second transaction has no port and no name, which lets the trace tests check that a
    // missing port goes out as handle 0 and a missing name as an empty string.
    g.other.h.kind = K_TR;
    g.other.id = 43;
    g.other.ts_category = &g.cat;
    g.other.ts_phase = 9;
    g.other.env.p_ni = &g.dly;
    g.other.env.p_mi = &g.sub;
}

// The tests build a record first and ask for the handle afterwards, so that the value read here is
// the one the builder gave to the object. Null is passed for an object without an owner or method
// module.
uint32_t H(const void *o) { return tb_handle_find(o); }

// everything written to a temporary file; the file is closed
std::string contents(FILE *f) {
    // The file was last written to, and a stream must be flushed or repositioned before it is read
    // after a write. Reading starts again from the first byte, so the caller gets the whole text
    // and not just the latest part.
    fflush(f);
    rewind(f);
    std::string s;
    char b[4096];
    // Each piece is appended with its length, so a zero byte in the output would not end the
    // string early. The loop stops when fread returns 0.
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    fclose(f);
    return s;
}

// Each test starts with a fresh model and an open record stream. TearDown puts back the globals
// that several tests set, among them c_md and c_te, which may point into the model. Globals it
// does not cover, such as g_time_digits, g_trace_count and g_f_irkout, are restored by the test
// that changes them.
struct Builders : testing::Test {
    tt_record_stream rs;
    void SetUp() override {
        make_model();
        g_ir_seam = {};
        rs.open();
    }
    void TearDown() override {
        // Some tests close the stream themselves to get the text form, so this close has to accept
        // a stream that is closed already.
        rs.close();
        g_ir_seam = {};
        g_log_diz = 0;
        g_f_diz_log = nullptr;
        pr_orig_inspec = pr_orig_table = 0;
        g_trace_on = 0;
        c_md = nullptr;
        c_te = {};
    }
    // records of a call, with what it wrote on the standard error stream
    std::vector<irk::record> sent(std::string *err = nullptr) {
        // Fetching the text also ends the capture, so a caller that passes err must have started
        // one with CaptureStderr, and must start another before the next call.
        if (err) *err = testing::internal::GetCapturedStderr();
        // The stream hands over the records that came since the previous call. A test can
        // therefore call it once to discard what the setup sent, and an empty result means that
        // nothing new went out.
        return rs.records();
    }
    // records without time-digits records
    std::vector<irk::record> trace_records() {
        // A time-digits record goes out before a trace record when the digits have changed since
        // the last one. Leaving it out keeps the expected tag lists independent of that state.
        std::vector<irk::record> r;
        for (auto &x : rs.records())
            if (x.tag != TB_TAG_TIME_DIGITS) r.push_back(x);
        return r;
    }
};

}  // namespace

// Before the first trace record of a transaction at a node, every object
// it names is introduced, each owner before its own; never twice, not even
// after a reset.
TEST_F(Builders, DictionaryOwnerFirstOnceKeptOverAReset) {
    tb_bld_trace_msg(TB_TR_SWITCH_IN, 1, &g.tr, 0, 0, 0, 0);
    std::vector<irk::record> r = trace_records();
    // Tag 1 is a dictionary record and 34 the switch-in event. The category brings in dm and then
    // cat, the port adds prt since dm is known by then, and the node adds sub and svc: five
    // introductions before the one event.
    ASSERT_EQ(tt_tags(r), (std::vector<int>{1, 1, 1, 1, 1, 34}));
    struct {
        const char *name;
        const void *obj;
        int type;
        const void *env;
        const void *meth;
    } want[] = {{"dm", &g.mod, 2, nullptr, nullptr},
                {"cat", &g.cat, 1, &g.mod, nullptr},
                {"prt", &g.port, 3, &g.mod, nullptr},
                {"sub", &g.sub, 6, &g.mod, &g.mod},
                {"svc", &g.svc, 130, &g.sub, nullptr}};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(r[size_t(i)].s("name"), want[i].name);
        EXPECT_EQ(r[size_t(i)].i("did"), H(want[i].obj));
        EXPECT_EQ(r[size_t(i)].i("type"), want[i].type);
        EXPECT_EQ(r[size_t(i)].i("did_env"), H(want[i].env));
        EXPECT_EQ(r[size_t(i)].i("did_meth"), H(want[i].meth));
    }
    // Handles are given out one after another: if dm has n, then cat has n + 1, prt n + 2, sub n +
    // 3 and svc n + 4.
    EXPECT_EQ(H(&g.cat), H(&g.mod) + 1);  // numbered in the order first named
    EXPECT_EQ(H(&g.svc), H(&g.mod) + 4);
    const irk::record &t = r[5];
    EXPECT_EQ(t.i("category"), H(&g.cat));
    EXPECT_EQ(t.i("port"), H(&g.port));
    EXPECT_EQ(t.i("node"), H(&g.svc));
    EXPECT_EQ(t.i("submodel"), H(&g.sub));
    EXPECT_EQ(t.i("phase"), 7);
    EXPECT_EQ(t.i("phase_is_object"), 0);
    EXPECT_EQ(t.i("id"), 42);
    EXPECT_EQ(t.s("name"), "tname");
    EXPECT_EQ(t.i("animate"), 1);

    tb_bld_trace_msg(TB_TR_SWITCH_OUT, 0, &g.tr, 0, 0, 0, 0);
    // The second event names the same objects, so its record stands alone.
    EXPECT_EQ(tt_tags(trace_records()), (std::vector<int>{35}));

    // a reset leaves the objects introduced
    qd_head mods = g_md_qh;
    // These globals are saved because reset changes or reads them. Emptying the module list and
    // zeroing the count for the call makes the notice read "Reset 1", whatever ran before, and the
    // old values go back before the next check.
    int32_t resets = g_n_reset, batch = g_batch, rel = g_batch_relative;
    g_md_qh = qd_head{nullptr, nullptr};
    g_n_reset = 0;
    testing::internal::CaptureStderr();
    reset(nullptr);
    testing::internal::GetCapturedStderr();
    g_md_qh = mods;
    g_n_reset = resets;
    g_batch = batch;
    g_batch_relative = rel;
    // Tag 5 is the notice of the reset. It is read apart from the trace records so that the last
    // check sees just the switch-in, with no dictionary record before it.
    std::vector<irk::record> notice = rs.records();
    ASSERT_EQ(tt_tags(notice), (std::vector<int>{5}));
    EXPECT_EQ(notice[0].s("text"), "\nReset 1\n");
    tb_bld_trace_msg(TB_TR_SWITCH_IN, 1, &g.tr, 0, 0, 0, 0);
    EXPECT_EQ(tt_tags(trace_records()), (std::vector<int>{34}));
}

// A breakdown item's record comes after those of its measured object, its
// key and its base statistic, each sent once.
TEST_F(Builders, BreakdownItemAfterItsObjectKeyAndBase) {
    tb_get_did(g_p_xdr_stream, &g.item);
    std::vector<irk::record> r = rs.records();
    std::vector<std::string> names;
    std::vector<int> tags;
    for (auto &x : r) {
        names.push_back(x.s("name"));
        tags.push_back(x.tag);
    }
    // measured object (with its owners), key, base, item
    EXPECT_EQ(names, (std::vector<std::string>{"dm", "sub", "svc", "cat", "", ""}));
    // Ordinary objects are introduced with tag 1 and statistics with tag 2. Base and item both
    // have an empty name, so their places in the list tell them apart.
    EXPECT_EQ(tags, (std::vector<int>{1, 1, 1, 1, 2, 2}));
    ASSERT_EQ(r.size(), 6u);
    const irk::record &base = r[4], &item = r[5];
    EXPECT_EQ(base.i("did"), H(&g.base));
    EXPECT_EQ(base.i("type"), 15);
    // A base statistic has key 0 and names itself as its base, while the item below names its
    // measured object, its key and the base.
    EXPECT_EQ(base.i("key"), 0);
    EXPECT_EQ(base.i("base"), H(&g.base));
    EXPECT_EQ(item.i("did"), H(&g.item));
    EXPECT_EQ(item.i("did_env"), H(&g.svc));
    EXPECT_EQ(item.i("key"), H(&g.cat));
    EXPECT_EQ(item.i("base"), H(&g.base));
    EXPECT_EQ(item.s("label"), "");
    // Asking again for either statistic gives no record, since both were introduced by the first
    // call.
    tb_get_did(g_p_xdr_stream, &g.item);
    tb_get_did(g_p_xdr_stream, &g.base);
    EXPECT_TRUE(rs.records().empty());
}

// An arc statistic carries its label; names and labels over their limit
// are cut so that the record still goes out.
TEST_F(Builders, ArcLabelAndLongNamesAreCut) {
    std::string long_name(300, 'N'), long_label(400, 'L');
    si arc = {};
    arc.h = {K_ARC, 0, long_name.c_str(), &g.sub.h, nullptr, nullptr};
    arc.label = long_label.c_str();
    tb_get_did(g_p_xdr_stream, &arc);
    std::vector<irk::record> r = rs.records();
    // The owners of the arc are sent ahead of it, so its own record is the last one. Both strings
    // are longer than the limit: 300 and 400 characters each come back as their first 256.
    ASSERT_FALSE(r.empty());
    const irk::record &a = r.back();
    EXPECT_EQ(a.tag, 2);
    EXPECT_EQ(a.i("type"), 10);
    EXPECT_EQ(a.s("name"), long_name.substr(0, 256));
    EXPECT_EQ(a.s("label"), long_label.substr(0, 256));
    EXPECT_TRUE(arc.h.flags & HD_DICT_SENT);
    // The arc and the strings it points to are locals, so its handle is given up before they go
    // out of scope.
    tb_did_release(&arc);
}

// A statistic made again in the memory of one that is gone is a new object:
// a new handle and its own dictionary record.
TEST_F(Builders, ReusedAddressIsANewObject) {
    tb_get_did(g_p_xdr_stream, &g.base);
    // This discards the records of the owners and of the first statistic, so that what follows
    // counts just the second introduction.
    rs.records();
    uint32_t first = H(&g.base);
    // Clearing the memory removes HD_DICT_SENT along with everything else, as for a statistic made
    // anew at this address. The old handle has been noted above, because a later lookup by address
    // finds the new one.
    memset(&g.base, 0, sizeof g.base);
    g.base.h = {K_UTILIZATION, 0, "again", &g.svc.h, nullptr, nullptr};
    tb_get_did(g_p_xdr_stream, &g.base);
    std::vector<irk::record> r = rs.records();
    // One record is enough: svc and its owners are still introduced, and just the statistic is
    // new.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].s("name"), "again");
    EXPECT_EQ(r[0].i("type"), 20);
    EXPECT_NE(H(&g.base), first);
    EXPECT_EQ(r[0].i("did"), H(&g.base));
}

// The delay of 1.0 is there so that the transaction still exists when it is printed; running the
// calendar afterwards lets it finish.
static void idle_body(void *) { tr_delay(1.0); }

// A printed transaction's record is named by a handle that goes with the
// record: a new transaction in the same record is a new object.
TEST_F(Builders, TransactionRecordHandleEndsWithTheTransaction) {
    t_trans *t1 = tt_spawn(idle_body, nullptr);
    tb_bld_print(g_f_irkout, TB_TAG_PR_TRANS, t1, nullptr);
    // The handle is read while the first transaction is alive. After the calendar has run, its
    // memory may belong to another transaction, and the same lookup would then answer for that
    // one.
    uint32_t h1 = H(t1);
    tt_run_calendar();
    t_trans *t2 = tt_spawn(idle_body, nullptr);
    tb_bld_print(g_f_irkout, TB_TAG_PR_TRANS, t2, nullptr);
    std::vector<irk::record> r = rs.records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].i("record"), h1);
    // Whether the second transaction gets the memory of the first is up to the allocator. The
    // handles have to be compared for a difference just when the addresses are equal.
    if (t2 == t1) {
        EXPECT_NE(r[1].i("record"), h1);
    }
    EXPECT_EQ(r[1].i("record"), H(t2));
    tt_run_calendar();
}

// The status flags of a transaction by its status word and the queue of
// the node it is at.
TEST(StatusFlags, ByStatusNodeAndDiscipline) {
    make_model();
    // TR_QUEUED alone gives 0x4000. A node with a queue adds its kind, 0x8 for service, 0x2 for
    // block and 0x1 for allocate, then the state: 0x2000 without a server, 0x100 in service,
    // 0x1000 when sharing one, 0x10000 for round robin not yet served. Either priority flag of the
    // queue adds 0x8000. So a preemptive fcfs service node with its transaction in service gives
    // 0x4000 | 0x8 | 0x100 | 0x8000.
    struct {
        const char *what;
        uint32_t status;
        int32_t n_child;
        int kind;           // node kind, 0 for no node
        nq_fn discipline;   // null: the node has no queue
        uint16_t nq_flags;
        unsigned long want;
    } cases[] = {
        {"nothing", 0, 0, 0, nullptr, 0, 0},
        {"monitor, posted, delaying", TR_MONITOR | TR_POSTED | TR_DELAYING, 0, 0, nullptr, 0,
         0x40000 | 0x800 | 0x20},
        {"interrupted, join wait, child", TR_INTERRUPTED | TR_JOIN_WAIT | TR_CHILD, 0, 0, nullptr,
         0, 0x200 | 0x4 | 0x80},
        {"parent by flag", TR_PARENT, 0, 0, nullptr, 0, 0x40},
        {"parent by children", 0, 2, 0, nullptr, 0, 0x40},
        {"split, allocating, blocking", TR_SPLIT | TR_ALLOCATING | TR_BLOCKING, 0, 0, nullptr, 0,
         0x400 | 0x100000 | 0x200000},
        {"queued without a queue", TR_QUEUED, 0, K_DELAY_NODE, nullptr, 0, 0x4000},
        {"in the queue population", TR_QUEUED, 0, K_SERVICE_NODE, nq_fcfs, 0, 0x4000 | 0x8 | 0x2000},
        {"in service, priority", TR_QUEUED | TR_HAS_SERVER | TR_SERVED, 0, K_SERVICE_NODE, nq_fcfs,
         NQ_PREEMPTIVE, 0x4000 | 0x8 | 0x100 | 0x8000},
        {"round robin, not yet served", TR_QUEUED | TR_HAS_SERVER, 0, K_BLOCK_NODE, nq_rr, 0,
         0x4000 | 0x2 | 0x10000},
        {"round robin, served", TR_QUEUED | TR_HAS_SERVER | TR_SERVED, 0, K_ALLOCATE_NODE, nq_rr,
         0, 0x4000 | 0x1 | 0x100},
        {"sharing the server", TR_QUEUED | TR_HAS_SERVER | TR_SERVED, 0, K_SERVICE_NODE, nq_ps,
         NQ_NONPREEMPTIVE, 0x4000 | 0x8 | 0x1000 | 0x8000},
        {"processor sharing, dedicated", TR_QUEUED | TR_HAS_SERVER | TR_SERVED | TR_DEDICATED, 0,
         K_SERVICE_NODE, nq_ps, 0, 0x4000 | 0x8 | 0x100},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The model is rebuilt for each case, so that the node kind, queue flags and discipline of
        // one case cannot leak into the next.
        make_model();
        t_trans &t = g.tr;
        t.status = c.status;
        t.n_child = c.n_child;
        t.env.p_ni = nullptr;
        if (c.kind) {
            // The one node object plays every kind in the table. Changing its kind is enough,
            // since the flags are worked out from the header, the queue and the status word of the
            // transaction.
            g.svc.h.kind = int16_t(c.kind);
            g.svc.p_nq = c.discipline ? &g.q : nullptr;
            g.q.f_discipline = c.discipline;
            g.q.nq_flags = c.nq_flags;
            t.env.p_ni = &g.svc;
            t.tm_arrival = g_tm_current - 1.0;  // not synchronising
        }
        EXPECT_EQ(tb_fill_ts_flags(&t), c.want);
    }
    // the root, running
    EXPECT_EQ(tb_fill_ts_flags(g_p_tr_root), 0x20000ul | (a_trans == g_p_tr_root ? 0x10 : 0));
    // synchronising, as the queue inspection says
    make_model();
    // Synchronising needs the whole set: a server held, the synchronising priority, an arrival at
    // the current time and the overhead still untouched, 0.5 of 0.5. The ASSERT confirms with
    // nq_synchronizing that the setup has this state before the flag 0x80000 is checked.
    g.tr.status = TR_QUEUED | TR_HAS_SERVER;
    g.q.nq_flags = NQ_PREEMPTIVE;
    g.tr.epriority = nq_mgmt::EPRI_SYNCH;
    g.tr.tm_arrival = g_tm_current;
    g.tr.overhead = g.tr.overhead_left = 0.5;
    ASSERT_TRUE(nq_synchronizing(&g.tr, &g.q));
    EXPECT_EQ(tb_fill_ts_flags(&g.tr), 0x4000ul | 0x8 | 0x100 | 0x80000 | 0x8000);
    // a node that fails its check: the monitor bits only, with a warning
    make_model();
    g.tr.status = TR_MONITOR | TR_POSTED;
    // K_MI is not a node kind, so the check of the node fails. The result is then 0x40000 alone:
    // the TR_POSTED set above adds nothing, although it counts when the transaction has no node.
    g.svc.h.kind = K_MI;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tb_fill_ts_flags(&g.tr), 0x40000ul);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corrupt node"), std::string::npos);
}

TEST(Fillers, DisciplineCodes) {
    make_model();
    // No node and a node without a queue both give 0, the same code as plain fcfs, so the code by
    // itself does not show that there is a queue.
    EXPECT_EQ(tb_get_discipline(nullptr), 0);
    EXPECT_EQ(tb_get_discipline(&g.dly), 0);
    // Plain disciplines have even codes, 0 for fcfs, 2 for rr and 4 for ps, and a priority flag
    // adds one: ps with NQ_NONPREEMPTIVE is 4 + 1 = 5. NQ_OVERHEAD is not a priority flag and
    // leaves the code at 0.
    struct {
        nq_fn fn;
        uint16_t flags;
        int want;
    } cases[] = {{nq_fcfs, 0, 0},        {nq_fcfs, NQ_PREEMPTIVE, 1}, {nq_rr, 0, 2},
                 {nq_rr, 0x40, 3},       {nq_ps, 0, 4},               {nq_ps, NQ_NONPREEMPTIVE, 5},
                 {nq_fcfs_overhead, NQ_OVERHEAD, 0}};
    for (auto &c : cases) {
        g.q.f_discipline = c.fn;
        g.q.nq_flags = c.flags;
        EXPECT_EQ(tb_get_discipline(&g.svc), c.want) << c.flags;
    }
}

// A node's population: a queue's members and the current transaction
// standing at the node (unless leaving); without a queue, the transactions
// at the node among its submodel's members, less a leaving current one.
TEST(Fillers, NodePopulations) {
    make_model();
    // The current transaction is replaced by a local one and must be put back before the test
    // returns, or g_p_tr would point to memory that is gone.
    t_trans *saved = g_p_tr;
    t_trans cur = {}, a = {}, b = {};
    cur.env.p_ni = &g.svc;
    g_p_tr = &cur;
    // The queue holds 3 and the current transaction stands at svc, which makes 4. Once it is
    // leaving, or stands at another node, the count falls back to 3.
    EXPECT_EQ(tb_ni_population(&g.svc), 4);
    cur.status = TR_LEAVING;
    EXPECT_EQ(tb_ni_population(&g.svc), 3);
    cur.status = 0;
    cur.env.p_ni = &g.dly;
    EXPECT_EQ(tb_ni_population(&g.svc), 3);
    // no queue: the submodel's members at the node
    a.env.p_ni = &g.dly;
    // With cur and a at dly and b at blk, the member list gives 2 for dly and 1 for blk. Marking
    // cur as leaving takes one from dly and does not touch blk.
    b.env.p_ni = &g.blk;
    qd_intail(TR_OFF(l_member), &g.sub.members, &cur);
    qd_intail(TR_OFF(l_member), &g.sub.members, &a);
    qd_intail(TR_OFF(l_member), &g.sub.members, &b);
    EXPECT_EQ(tb_ni_population(&g.dly), 2);
    cur.status = TR_LEAVING;
    EXPECT_EQ(tb_ni_population(&g.dly), 1);
    EXPECT_EQ(tb_ni_population(&g.blk), 1);
    EXPECT_EQ(tb_ni_population(nullptr), 0);
    g_p_tr = saved;
}

// Every trace filler with the hook's arguments.
TEST_F(Builders, TraceFillers) {
    double value = 6.5;
    static const char label[] = "arc label";
    ui datum = {&g.proto, 0};
    make_model();
    // A value unlike a default shows that the record's seq field really comes from g_trace_count.
    // It is put back to 0 at the end, as TearDown does not do so.
    g_trace_count = 77;
    // Arguments left out of a braced call are zero, so run({TB_TR_POST}) passes four zeros, which
    // the fillers read as null pointers or as the number 0.
    struct call {
        int tag;
        intptr_t a1, a2, a3, a4;
    };
    auto run = [&](call c) {
        tb_bld_trace_msg(c.tag, 0, &g.tr, c.a1, c.a2, c.a3, c.a4);
        // A first mention of an object puts dictionary records ahead of the event, so the event is
        // the last record. EXPECT is used here because ASSERT needs a function that returns void,
        // and the empty case returns a blank record since back() on an empty vector is undefined.
        std::vector<irk::record> r = trace_records();
        EXPECT_FALSE(r.empty());
        irk::record last = r.empty() ? irk::record() : r.back();
        EXPECT_EQ(last.tag, c.tag);
        EXPECT_EQ(last.i("seq"), 77);
        EXPECT_EQ(last.d("time"), g_tm_current);
        return last;
    };
    irk::record r;
    // The arguments are the node left, the node entered, the arc number and the label. The
    // submodel is taken from the transaction, and a null label goes out as an empty string.
    r = run({TB_TR_ARC, (intptr_t)&g.dly, (intptr_t)&g.svc, 3, (intptr_t)label});
    EXPECT_EQ(r.i("left"), H(&g.dly));
    EXPECT_EQ(r.i("submodel"), H(&g.sub));
    EXPECT_EQ(r.i("entered"), H(&g.svc));
    EXPECT_EQ(r.i("arc"), 3);
    EXPECT_EQ(r.s("label"), label);
    EXPECT_EQ(r.i("animate"), 0);
    r = run({TB_TR_ARC, (intptr_t)&g.dly, (intptr_t)&g.svc, 1, 0});
    EXPECT_EQ(r.s("label"), "");
    r = run({TB_TR_POST});
    EXPECT_EQ(r.d("ev_time"), 8.0);
    EXPECT_EQ(r.i("node"), H(&g.svc));
    // These events share one layout: the first argument is the second transaction and the next is
    // the address of a double. The value goes by address because the arguments are integers; a
    // null address, as in the split below, gives 0.0.
    for (int tag : {TB_TR_INTERRUPTEE, TB_TR_PRIORITY_OF, TB_TR_FORKED}) {
        r = run({tag, (intptr_t)&g.other, (intptr_t)&value});
        EXPECT_EQ(r.i("id2"), 43);
        EXPECT_EQ(r.i("category2"), H(&g.cat));
        EXPECT_EQ(r.i("phase2"), 9);
        EXPECT_EQ(r.i("port2"), 0);
        EXPECT_EQ(r.s("name2"), "");
        EXPECT_EQ(r.i("node2"), H(&g.dly));
        EXPECT_EQ(r.d("value"), 6.5);
    }
    r = run({TB_TR_SPLIT, (intptr_t)&g.other, 0});
    EXPECT_EQ(r.d("value"), 0.0);
    // For a join the third argument is the count. The parent and forking events further down read
    // the count from the same place but name no second transaction.
    r = run({TB_TR_JOIN_CHILD, (intptr_t)&g.other, 0, 2});
    EXPECT_EQ(r.i("count"), 2);
    EXPECT_EQ(r.i("id2"), 43);
    EXPECT_EQ(r.i("submodel2"), H(&g.sub));
    for (int tag : {TB_TR_JOIN_PARENT, TB_TR_FORKING})
        EXPECT_EQ(run({tag, 0, 0, 4}).i("count"), 4);
    mi other_sub = {};
    other_sub.h = {K_MI, 0, "osub", &g.mod.h, nullptr, nullptr};
    other_sub.population = 8;
    // The submodel and its population of 5 come from the transaction, the other submodel and its 8
    // from the argument. A null argument gives 0 for both the handle and the population.
    r = run({TB_TR_MI_ENTRY, (intptr_t)&other_sub});
    EXPECT_EQ(r.i("submodel"), H(&g.sub));
    EXPECT_EQ(r.i("population"), 5);
    EXPECT_EQ(r.i("other"), H(&other_sub));
    EXPECT_EQ(r.i("other_population"), 8);
    r = run({TB_TR_MI_EXIT, 0});
    EXPECT_EQ(r.i("other"), 0);
    EXPECT_EQ(r.i("other_population"), 0);
    r = run({TB_TR_NI_ENTRY, (intptr_t)&g.svc});
    EXPECT_EQ(r.i("node"), H(&g.svc));
    EXPECT_EQ(r.i("population"), 3);  // the root is current, not at the node
    // The queue is fcfs, so this flag turns its discipline code from 0 into 1 for the queue
    // records that follow.
    g.q.nq_flags = NQ_PREEMPTIVE;
    r = run({TB_TR_IN_Q});
    EXPECT_EQ(r.i("discipline"), 1);
    EXPECT_EQ(r.d("priority"), 4.0);
    r = run({TB_TR_IN_SERVICE});
    EXPECT_EQ(r.d("remaining"), 1.25);
    // resources: the state, the other resource of a migration, quantity and
    // address; for a data resource the datum's prototype
    r = run({TB_TR_RI_FIRST, (intptr_t)&g.tok, (intptr_t)&g.res, 2, 5});
    EXPECT_EQ(r.i("resource"), H(&g.tok));
    EXPECT_EQ(r.i("class"), 0);
    EXPECT_EQ(r.i("free"), 1);
    EXPECT_EQ(r.i("total"), 4);
    EXPECT_EQ(r.i("other"), 0);
    EXPECT_EQ(r.i("quantity"), 2);
    EXPECT_EQ(r.i("address"), 5);
    for (int tag : {54, 59, 61, 65}) {
        int64_t other = run({tag, (intptr_t)&g.tok, (intptr_t)&g.res, 1, 0}).i("other");
        EXPECT_EQ(other, H(&g.res));
        // A lookup that found nothing could give 0 on both sides and still pass the comparison
        // above, so the handle is also checked to be nonzero.
        EXPECT_NE(other, 0);
    }
    // For a resource of class 2 the quantity argument is the address of a datum, and the record
    // carries the handle of its prototype instead of a number. A null datum gives 0.
    r = run({TB_TR_RI_FIRST + 1, (intptr_t)&g.res, 0, (intptr_t)&datum, 0});
    EXPECT_EQ(r.i("class"), 2);
    EXPECT_EQ(r.i("largest"), 2);
    EXPECT_EQ(r.i("quantity"), H(&g.proto));
    EXPECT_NE(H(&g.proto), 0u);
    EXPECT_EQ(run({TB_TR_RI_FIRST + 1, (intptr_t)&g.res, 0, 0, 0}).i("quantity"), 0);
    r = run({TB_TR_SET_POWER, (intptr_t)&g.dly, (intptr_t)&value});
    EXPECT_EQ(r.i("power_node"), H(&g.dly));
    EXPECT_EQ(r.d("power"), 6.5);
    r = run({TB_TR_TEXT, (intptr_t)"model text", 0, -1});
    EXPECT_EQ(r.s("text"), "model text");
    EXPECT_EQ(r.i("position"), -1);
    EXPECT_EQ(run({TB_TR_TEXT, 0, 0, 0}).s("text"), "");
    double before = 2.0;
    // The elapsed time is tm_extra plus the time since tm_start, here 0.5 + now - 1.0. The value
    // field comes from the double passed by address, 2.0, and old_val from the statistic itself,
    // 4.
    r = run({TB_TR_ST_DISCRETE, (intptr_t)&g.base, (intptr_t)&before});
    EXPECT_EQ(r.i("stat"), H(&g.base));
    EXPECT_EQ(r.d("now"), g_tm_current);
    EXPECT_EQ(r.d("elapsed"), 0.5 + g_tm_current - 1.0);
    EXPECT_EQ(r.d("old_val"), 4);
    EXPECT_EQ(r.d("value"), 2.0);
    EXPECT_EQ(r.d("sum"), 11);
    EXPECT_EQ(r.d("sum_sq"), 13);
    EXPECT_EQ(r.d("min"), -1);
    EXPECT_EQ(r.d("max"), 9);
    EXPECT_EQ(r.i("count"), 6);
    for (int tag : {TB_TR_SWITCH_IN, TB_TR_JOIN_BYPASS, TB_TR_JOIN_DONE, TB_TR_SINK,
                    TB_TR_SINK_PENDING, TB_TR_CREATE, TB_TR_POPULATE})
        EXPECT_EQ(run({tag}).i("node"), H(&g.svc));
    g_trace_count = 0;
}

// An out-of-range g_time_digits warns once per change and is used as 5; the
// time-digits record goes before the trace record, once per change.
TEST_F(Builders, TimeDigitsOncePerChange) {
    // The steps build on each other, and sent is -1 where no digits record is due. 20 is out of
    // range, so 5 is used and sent; setting 5 then changes nothing; 8 is sent once; 3 is out of
    // range and brings 5 back, which is sent again because the last value sent was 8.
    struct {
        int set;
        bool warns;
        int sent;
    } steps[] = {{20, true, 5}, {5, false, -1}, {8, false, 8}, {8, false, -1}, {3, true, 5}};
    for (auto &s : steps) {
        SCOPED_TRACE(s.set);
        g_time_digits = s.set;
        testing::internal::CaptureStderr();
        tb_bld_trace_msg(TB_TR_CREATE, 1, &g.tr, 0, 0, 0, 0);
        std::string err;
        std::vector<irk::record> r = sent(&err);
        size_t at = err.find("g_time_digits out of range. Using default.");
        EXPECT_EQ(at != std::string::npos, s.warns) << err;
        if (s.warns) {
            // A second search from just past the first hit shows that the warning is written once
            // per change.
            EXPECT_EQ(err.find("g_time_digits", at + 1), std::string::npos);
        }
        std::vector<int> tags;
        for (auto &x : r)
            if (x.tag != 1) tags.push_back(x.tag);
        std::vector<int> want;
        // The order matters to the reader of the stream: the warning comes first, then the new
        // digits, then the trace record whose times depend on them.
        if (s.warns) want.push_back(TB_TAG_EXCEPTION);
        if (s.sent > 0) want.push_back(TB_TAG_TIME_DIGITS);
        want.push_back(TB_TR_CREATE);
        EXPECT_EQ(tags, want);
        for (auto &x : r) {
            if (x.tag == TB_TAG_TIME_DIGITS) {
                EXPECT_EQ(x.i("digits"), s.sent);
            }
        }
        // An out-of-range setting is corrected in the global itself, which is why the next trace
        // record does not warn again.
        EXPECT_EQ(g_time_digits, s.warns ? 5 : s.set);
    }
    g_time_digits = 5;
}

// Without a record stream, trace records are filled but no byte of the
// record stream exists; the text goes to the -trace file when there is one.
TEST_F(Builders, TextModeWritesNoRecord) {
    rs.close();
    FILE *trace = g_f_trace;
    // With the record stream closed and no trace file, the builders have nowhere to write, and the
    // captured error stream has to stay empty. The checks are EXPECTs, so the test goes on to put
    // the trace file back even if one fails.
    g_f_trace = nullptr;
    testing::internal::CaptureStderr();
    tb_bld_trace_msg(TB_TR_CREATE, 1, &g.tr, 0, 0, 0, 0);
    tb_bld_id();
    tb_bld_time_digits(nullptr, 7);
    tb_bld_null(TB_TAG_RESET);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g.cat.h.flags & HD_DICT_SENT, 0);  // nothing introduced
    g_f_trace = trace;
}

TEST_F(Builders, PromptRecordsAndKinds) {
    g_trace_on = TRACE_ON;
    c_md = &g.mod;
    c_te.p_mi = &g.sub;
    // Code -2 is a reset prompt, kind 1, and -3 an exit prompt, kind 2. The other codes in the
    // table share kind 0, including the positive one.
    struct {
        int code;
        int kind;
    } cases[] = {{-2, 1}, {-3, 2}, {-5, 0}, {-4, 0}, {0, 0}, {2, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        tb_bld_prompt(c.code, 12, c.code == -2, nullptr);
        std::vector<irk::record> r = rs.records();
        ASSERT_FALSE(r.empty());
        // The first prompt introduces the module and the submodel, so the prompt record is taken
        // from the end. By the later check for a single record both are known.
        const irk::record &p = r.back();
        EXPECT_EQ(p.tag, TB_TAG_PROMPT);
        EXPECT_EQ(p.i("kind"), c.kind);
        EXPECT_EQ(p.i("prompt_line"), 12);
        EXPECT_EQ(p.i("model_advanced"), c.code == -2 ? 1 : 0);
        EXPECT_EQ(p.i("trace_is_on"), 1);
        // A null text is replaced by the default prompt "Command".
        EXPECT_EQ(p.s("prompt"), "Command");
        EXPECT_EQ(p.i("cur_module"), H(&g.mod));
        EXPECT_EQ(p.i("cur_submodel"), H(&g.sub));
        EXPECT_EQ(p.i("id"), g_p_tr->id);
        EXPECT_EQ(p.i("ts_flags") & 0x20000, 0x20000);  // the root
    }
    // Pausing overrides the switch: both bits are set, yet the record says that the trace is off.
    g_trace_on = TRACE_ON | TRACE_PAUSED;
    tb_bld_prompt(-4, 3, 0, "Parameter Initializer");
    std::vector<irk::record> r = rs.records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].i("trace_is_on"), 0);
    EXPECT_EQ(r[0].s("prompt"), "Parameter Initializer");
    // Code -1 is the flow synchronisation: it sends a record with its own tag and does not use the
    // text.
    tb_bld_prompt(-1, 3, 0, "ignored");
    EXPECT_EQ(tt_tags(rs.records()), (std::vector<int>{TB_TAG_FLOW_SYNCH}));
}

TEST_F(Builders, PromptWithAnUnknownCodeIsAnInternalFailure) {
    // The call runs in a child process that must end with exit code 1, so the failure does not
    // disturb the state of this one. -6 lies just below the lowest code accepted in the table
    // above, -5.
    EXPECT_EXIT(tb_bld_prompt(-6, 1, 0, nullptr), testing::ExitedWithCode(1),
                "Assertion failed: file \"diz_dict\"");
}

// The text form: no newline after the prompt on the standard error stream,
// a newline on any other stream.
TEST_F(Builders, PromptTextForms) {
    rs.close();
    FILE *irkout = g_f_irkout;
    // The capture replaces the file behind the error stream, not the stream object, so the prompts
    // written to stderr land in the captured text. The two prompts follow each other with nothing
    // between them.
    g_f_irkout = stderr;
    testing::internal::CaptureStderr();
    tb_bld_prompt(-4, 12, 0, nullptr);
    tb_bld_prompt(-1, 13, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Command<12>FLOW SYNCH>");
    FILE *f = tmpfile();
    g_f_irkout = f;
    tb_bld_prompt(-2, 1, 1, "Command...");
    tb_bld_prompt(-1, 2, 0, nullptr);
    EXPECT_EQ(contents(f), "Command...<1>\nFLOW SYNCH>\n");
    g_f_irkout = irkout;
}

// Diagnostics: the level word with the origin bits, the text cut to 512
// while the echo stays whole, no echo for an inspector or a table.
TEST_F(Builders, DiagnosticLevelOriginAndEcho) {
    // The low bits hold the level for 1 to 3, and the other levels tried, 0 and 5, give 0. The top
    // bit marks an inspector and the next one a table, so level 3 with both is 0x80000000 +
    // 0x40000000 + 3 = 0xc0000003. Either origin turns off the echo.
    struct {
        int level, inspec, table;
        uint32_t word;
        bool echo;
    } cases[] = {{1, 0, 0, 1, true},          {2, 0, 0, 2, true},
                 {3, 0, 0, 3, true},          {5, 0, 0, 0, true},
                 {0, 0, 0, 0, true},          {2, 1, 0, 0x80000002u, false},
                 {1, 0, 1, 0x40000001u, false}, {3, 1, 1, 0xc0000003u, false}};
    tt_cmd_file cmds("cmds", "", 7);
    for (auto &c : cases) {
        SCOPED_TRACE(c.level * 10 + c.inspec * 2 + c.table);
        pr_orig_inspec = c.inspec;
        pr_orig_table = c.table;
        testing::internal::CaptureStderr();
        tb_bld_exception("diag\n", c.level);
        std::string err;
        std::vector<irk::record> r = sent(&err);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].tag, TB_TAG_EXCEPTION);
        // The cast compares the 32 bits of the word, so the top bit counts as an origin bit and
        // not as a sign.
        EXPECT_EQ(uint32_t(r[0].i("level")), c.word);
        EXPECT_EQ(r[0].s("text"), "diag\n");
        EXPECT_EQ(r[0].i("line"), 7);
        EXPECT_EQ(r[0].s("file"), "cmds");
        EXPECT_EQ(err, c.echo ? "diag\n" : "");
    }
    // The last case left both origins set, which would suppress the echo that the long text is
    // meant to show.
    pr_orig_inspec = pr_orig_table = 0;
    std::string big(900, 'd');
    testing::internal::CaptureStderr();
    tb_bld_exception(big.c_str(), 2);
    std::string err;
    std::vector<irk::record> r = sent(&err);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].s("text"), big.substr(0, 512));
    EXPECT_EQ(err, big);
    testing::internal::CaptureStderr();
    tb_bld_exception(nullptr, 1);
    r = sent(&err);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].s("text"), "");
}

// A run-time warning and an interpreter diagnostic with a record stream.
TEST_F(Builders, RunTimeAndInterpreterDiagnosticsGoAsRecords) {
    testing::internal::CaptureStderr();
    warning("look out");
    std::string err;
    std::vector<irk::record> r = sent(&err);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].tag, TB_TAG_EXCEPTION);
    // The run-time warning has level 1 and the interpreter error below has level 2. In both cases
    // the record carries the same complete text as the echo, prefix included.
    EXPECT_EQ(r[0].i("level"), 1);
    EXPECT_EQ(r[0].s("text"), err);
    EXPECT_NE(err.find("RUN TIME WARNING"), std::string::npos);
    testing::internal::CaptureStderr();
    cf_exception(CF_ERROR, "bad");
    r = sent(&err);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].i("level"), 2);
    EXPECT_EQ(r[0].s("text"), "KEL/rti: ERROR, bad\n");
    EXPECT_EQ(err, "KEL/rti: ERROR, bad\n");
}

// A notice goes to the front end and to the standard error stream.
TEST_F(Builders, NoticeInBothPlaces) {
    testing::internal::CaptureStderr();
    tb_bld_message("Model execution time is 10.\n");
    std::string err;
    std::vector<irk::record> r = sent(&err);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].tag, TB_TAG_MESSAGE);
    EXPECT_EQ(r[0].s("text"), "Model execution time is 10.\n");
    EXPECT_EQ(err, "Model execution time is 10.\n");
    std::string big(700, 'x');  // cut for the record, whole on stderr
    testing::internal::CaptureStderr();
    tb_bld_message(big.c_str());
    r = sent(&err);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].s("text"), big.substr(0, 512));
    EXPECT_EQ(err, big);
}

// A record stream on the standard error stream's file: the notices and
// diagnostics reach it as records only.
TEST_F(Builders, NoEchoWhenTheStreamIsTheStandardErrorStream) {
    rs.close();
    testing::internal::CaptureStderr();
    // The duplicate has to be made after the capture starts, since descriptor 2 then refers to the
    // capture file. Both descriptors write to that one file although their numbers differ.
    FILE *f = fdopen(dup(2), "w");
    ASSERT_NE(f, nullptr);
    FILE *irkout = g_f_irkout;
    g_f_irkout = f;
    xdr_vez_stream_open(f, "stderr");
    EXPECT_EQ(g_xdr_stream.no_echo, 1);
    tb_bld_message("notice\n");
    tb_bld_exception("diagnostic\n", 1);
    // The records sit in the buffer of f until they are flushed, and the capture would miss them
    // otherwise.
    fflush(f);
    std::string err = testing::internal::GetCapturedStderr();
    std::string why;
    // An echo would have put plain text between the bytes of the records. A clean parse that
    // yields just the notice and the diagnostic shows that there was none.
    std::vector<irk::record> r = irk::read_all(err, &why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(tt_tags(r), (std::vector<int>{5, 4}));
    // The fixture did not open this stream, so the test undoes it by hand. The globals let go of f
    // before it is closed.
    g_p_xdr_stream = nullptr;
    g_xdr_open = 0;
    g_xdr_stream = tb_stream{};
    g_f_irkout = irkout;
    fclose(f);
}

TEST_F(Builders, TextRecordsAndTheirTextForm) {
    tb_bld_text_arb(TB_TAG_TEXT, "printed");
    tb_bld_text_arb(TB_TAG_IF_TEXT, nullptr);
    std::vector<irk::record> r = rs.records();
    ASSERT_EQ(tt_tags(r), (std::vector<int>{26, 31}));
    EXPECT_EQ(r[0].s("text"), "printed");
    EXPECT_EQ(r[1].s("text"), "");
    // text mode: on the -irkout stream; a notice writes nothing here
    rs.close();
    FILE *irkout = g_f_irkout;
    FILE *f = tmpfile();
    g_f_irkout = f;
    tb_bld_text_arb(TB_TAG_TEXT, "a");
    // A notice sent this way leaves no text on the stream, so the file holds "ac" and not "abc".
    tb_bld_text_arb(TB_TAG_MESSAGE, "b");
    tb_bld_text_arb(TB_TAG_DO_TEXT, "c");
    EXPECT_EQ(contents(f), "ac");
    g_f_irkout = irkout;
}

TEST_F(Builders, ProtocolIdentificationIsOneFixedText) {
    tb_bld_id();
    std::vector<irk::record> r = rs.records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].tag, TB_TAG_VERSION_ID);
    // The log test compares the same text, so a change to the identification has to be made in
    // both places, and in the length below.
    EXPECT_EQ(r[0].s("text"), "$Id: diz.h,v 3.0.1.4 2026/11/01 09:30:00 kelrt Exp $");
    EXPECT_EQ(r[0].s("text").size(), 52u);
}

TEST_F(Builders, StatisticsClearedAndResetDoneAreNotSent) {
    tb_bld_null(TB_TAG_STATS_CLEARED);
    tb_bld_null(TB_TAG_RESET);
    // Both tags are accepted by the builder, yet no record reaches the front end for either.
    EXPECT_TRUE(rs.records().empty());
}

TEST_F(Builders, LineOfTheCommandBeingRead) {
    tb_line l;
    tb_fill_line(&l);
    // With no command file open, the line is 0 and the file name is empty. The inner block below
    // ends the life of its command file, so the next one starts from that state again.
    EXPECT_EQ(l.line, 0);
    EXPECT_STREQ(l.file, "");
    {
        tt_cmd_file cmds("cmds", "", 7);
        tb_fill_line(&l);
        EXPECT_EQ(l.line, 7);
        EXPECT_STREQ(l.file, "cmds");
    }
    tt_cmd_file in("stdin", "", 7, true);
    tb_fill_line(&l);
    EXPECT_EQ(l.line, 7);
    // Input read as stdin keeps its line number, but its name is not passed on.
    EXPECT_STREQ(l.file, "");
}

TEST_F(Builders, PrintRecords) {
    tt_cmd_file cmds("p.kel", "", 4);
    tb_bld_print(g_f_irkout, TB_TAG_PR_NODE, &g.blk, "b");  // a block node: servers and power
    tb_bld_print(g_f_irkout, TB_TAG_PR_NODE, &g.dly, nullptr);  // a delay node: none
    tb_bld_print(g_f_irkout, TB_TAG_PR_NODE, &g.svc, nullptr);
    std::vector<irk::record> r;
    for (auto &x : rs.records())
        if (x.tag == TB_TAG_PR_NODE) r.push_back(x);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].i("servers"), 3);
    EXPECT_EQ(r[0].d("power"), 0.5);
    EXPECT_EQ(r[0].s("label"), "b");
    EXPECT_EQ(r[0].i("line"), 4);
    EXPECT_EQ(r[0].s("file"), "p.kel");
    // The delay node has 4 servers and a power of 2.0 in the model, yet its record says 0 for
    // both; the block and service nodes send theirs.
    EXPECT_EQ(r[1].i("servers"), 0);
    EXPECT_EQ(r[1].d("power"), 0.0);
    EXPECT_EQ(r[1].s("label"), "");
    EXPECT_EQ(r[2].i("servers"), 2);
    EXPECT_EQ(r[2].i("population"), 3);
    EXPECT_EQ(r[2].i("node"), H(&g.svc));

    double d = 2.5;
    long l = -3;
    unsigned long u = 77;
    tb_bld_print(g_f_irkout, TB_TAG_PR_DOUBLE, &d, "d");
    tb_bld_print(g_f_irkout, TB_TAG_PR_LONG, &l, "l");
    tb_bld_print(g_f_irkout, TB_TAG_PR_U_LONG, &u, "u");
    // Numbers are passed by address, and an identifier is read as an unsigned long like the value
    // before it. A transaction name is the string itself, not the address of a pointer to it.
    tb_bld_print(g_f_irkout, TB_TAG_PR_TRANS_ID, &u, nullptr);
    tb_bld_print(g_f_irkout, TB_TAG_PR_TRANS_NAME, "who", nullptr);
    tb_bld_print(g_f_irkout, TB_TAG_PR_SUBMODEL, &g.sub, nullptr);
    tb_bld_print(g_f_irkout, TB_TAG_PR_RESOURCE, &g.res, "r");
    tb_bld_print(g_f_irkout, TB_TAG_PR_STAT, &g.base, nullptr);
    tb_bld_print(g_f_irkout, TB_TAG_PR_TRANS, &g.tr, "t");
    tb_bld_dict_print(g_f_irkout, &g.cat, &g.port, 1);
    r.clear();
    for (auto &x : rs.records())
        if (x.tag >= 12 && x.tag <= 23) r.push_back(x);
    // The tags follow the order of the calls, so each place in the list belongs to one print
    // above. The filter from 12 to 23 takes in the print tags and leaves out the dictionary tags 1
    // and 2.
    ASSERT_EQ(tt_tags(r), (std::vector<int>{13, 14, 21, 20, 23, 18, 16, 17, 19, 12}));
    EXPECT_EQ(r[0].d("value"), 2.5);
    EXPECT_EQ(r[1].i("value"), -3);
    EXPECT_EQ(r[2].i("value"), 77);
    EXPECT_EQ(r[4].s("value"), "who");
    EXPECT_EQ(r[5].i("population"), 5);
    EXPECT_EQ(r[6].i("class"), 2);
    EXPECT_EQ(r[6].i("total"), 7);
    EXPECT_EQ(r[7].d("value"), 0.0);  // no value argument in print records
    EXPECT_EQ(r[7].d("old_val"), 4);
    EXPECT_EQ(r[8].d("time"), 2.5);  // the creation time
    EXPECT_EQ(r[8].d("request"), 3.0);
    EXPECT_EQ(r[8].d("ev_time"), 8.0);
    EXPECT_EQ(r[8].i("record"), H(&g.tr));
    EXPECT_EQ(r[8].s("label"), "t");
    EXPECT_EQ(r[9].i("first"), H(&g.cat));
    EXPECT_EQ(r[9].i("last"), H(&g.port));
    EXPECT_EQ(r[9].i("dimensions"), 1);

    // a stream other than the front end's: no record
    FILE *f = tmpfile();
    // Printing elsewhere is set up by hand through pr_stream, which has to be null again before
    // the file is closed.
    pr_stream = f;
    tb_bld_print(f, TB_TAG_PR_DOUBLE, &d, "d");
    pr_stream = nullptr;
    EXPECT_TRUE(rs.records().empty());
    fclose(f);
}

TEST_F(Builders, CompositeRecordBrackets) {
    tt_cmd_file cmds("c.kel", "", 9);
    tb_bld_record(g_f_irkout, TB_TAG_BEGIN_RECORD);
    tb_bld_record(g_f_irkout, TB_TAG_END_RECORD);
    std::vector<irk::record> r = rs.records();
    ASSERT_EQ(tt_tags(r), (std::vector<int>{24, 25}));
    EXPECT_EQ(r[0].i("line"), 9);
    EXPECT_EQ(r[0].s("file"), "c.kel");
    // The end record is 9 bytes long and has no line or file, in contrast to the begin record.
    EXPECT_EQ(r[1].size, 9u);
    FILE *f = tmpfile();
    pr_stream = f;
    tb_bld_record(f, TB_TAG_BEGIN_RECORD);
    tb_bld_record(f, TB_TAG_END_RECORD);
    pr_stream = nullptr;
    EXPECT_EQ(contents(f), "BEGIN record  at line 9 of c.kel\nend record\n");
    EXPECT_TRUE(rs.records().empty());
}

// Confirmations and listings of trace and break commands: the category word
// of a suppression moved down, a breakpoint's time, the scope object
// introduced first, and the if/do texts between one begin and one end.
TEST_F(Builders, TraceAndBreakCommands) {
    tb_spec_desc spec = {};
    spec.number = 3;
    spec.kind = 0x102;  // trace_suppress on a scope
    // The category bits of a suppression sit 15 places up. The builder moves them down and keeps
    // the top bit: 0x4 << 15 is 0x20000, which goes out as 0x4, and with the top bit the word is
    // 0x80000004.
    spec.categories = (0x4u << 15) | 0x80000000u;
    spec.scope = &g.svc;
    spec.dimensions = 1;
    spec.time = 99.0;
    tb_bld_trace_or_break(1, 2, &spec);
    std::vector<irk::record> r = rs.records();
    ASSERT_FALSE(r.empty());
    const irk::record &t = r.back();
    EXPECT_EQ(t.tag, TB_TAG_TRACE);
    EXPECT_EQ(t.i("number"), 3);
    EXPECT_EQ(t.i("kind"), 0x102);
    EXPECT_EQ(t.i("reason"), 2);
    EXPECT_EQ(uint32_t(t.i("categories")), 0x80000004u);
    EXPECT_EQ(t.i("scope"), H(&g.svc));
    EXPECT_EQ(t.i("dimensions"), 1);
    // The 99.0 set above is not sent, because this kind is not a breakpoint on time.
    EXPECT_EQ(t.d("time"), 0.0);
    EXPECT_EQ(t.s("name"), "");
    EXPECT_EQ(pr_stream, nullptr);

    tb_spec_desc brk = {};
    brk.number = 4;
    brk.kind = 0x800 | 0x1;
    // Without a suppression the category word is sent unshifted, as the 0x5fff checked below
    // shows.
    brk.categories = 0x5fff;
    brk.time = 12.5;
    brk.name = "who";
    // the condition x > 1 and the action print x, written by the expression
    // and statement unparsers at the clause's indentation
    id x = {};
    x.name = "x";
    // The trees are built by hand in the form the unparsers read. The condition has its two
    // operands in opnd[0] and opnd[1]. The print statement has its list in opnd[2], with ',' for
    // the list and ';' for the item. The node for x is shared by both trees.
    ex var = {}, one = {}, condition = {};
    var.op = K_IDENTIFIER;
    var.aux.ident = &x;
    one.op = K_CONSTANT;
    one.aux.text = "1";
    condition.op = '>';
    condition.opnd[0] = &var;
    condition.opnd[1] = &one;
    ex item = {}, items = {}, print = {};
    item.op = ';';
    item.opnd[0] = &var;
    items.op = ',';
    items.opnd[0] = &item;
    print.op = K_PRINT;
    print.value.l = PR_OPTIONS_MASK;
    print.opnd[2] = &items;
    brk.condition = &condition;
    brk.action = &print;
    tb_bld_trace_or_break(0, 0, &brk);
    r = rs.records();
    // The tags are the begin bracket, the break record, the condition text, the action text and
    // the end bracket. A spec without condition or action, like the trace above, has no text to
    // bracket.
    ASSERT_EQ(tt_tags(r), (std::vector<int>{24, 0, 31, 30, 25}));
    EXPECT_EQ(r[2].s("text"), "    x > 1");
    // a new line at the clause's indentation: the condition ended the last one
    EXPECT_EQ(r[3].s("text"), "\n    print x ;");
    EXPECT_EQ(r[1].d("time"), 12.5);
    EXPECT_EQ(r[1].s("name"), "who");
    EXPECT_EQ(uint32_t(r[1].i("categories")), 0x5fffu);
    EXPECT_EQ(pr_stream, nullptr);
    // The unparsers work through shared printing state, and the builder has to leave both the
    // stream and the flags as they were for later prints.
    EXPECT_EQ(pr_flags, 0u);
}

// The log copy of each sender, after its record.
TEST_F(Builders, LogLinesOfEverySender) {
    FILE *log = tmpfile();
    g_f_diz_log = log;
    g_log_diz = 1;
    tt_cmd_file cmds("l.kel", "", 2);
    c_md = &g.mod;
    c_te.p_mi = &g.sub;
    // Reading closes the log, so each call also opens a new file and points the global to it. Each
    // comparison then sees just the lines written since the last one.
    auto logged = [&]() {
        std::string s = contents(log);
        log = tmpfile();
        g_f_diz_log = log;
        return s;
    };
    tb_bld_prompt(-1, 1, 0, nullptr);
    EXPECT_EQ(logged(), "log: PROMPT(SYNCH)");
    tb_bld_prompt(-2, 5, 1, nullptr);
    std::string dicts = logged();  // the module and submodel are introduced first
    EXPECT_NE(dicts.find("log: PROMPT(RESET) = 'Command'<5>"), std::string::npos) << dicts;
    tb_bld_prompt(-3, 6, 0, nullptr);
    EXPECT_EQ(logged(), "log: PROMPT(EXIT) = 'Command'<6>");
    // This prompt is the one whose log line also gives the location and the trace state. Handles
    // are logged there in hexadecimal and the transaction number in decimal.
    tb_bld_prompt(-4, 7, 1, "Command...");
    char want[256];
    snprintf(want, sizeof want,
             "log: PROMPT(BREAK) = 'Command...'<7>   location: module = %lx, submodel = %lx, "
             "trans = %d\n   trace_is_on=0,  model_advanced=1\n",
             (unsigned long)H(&g.mod), (unsigned long)H(&g.sub), (int)g_p_tr->id);
    EXPECT_EQ(logged(), want);
    testing::internal::CaptureStderr();
    tb_bld_exception("oops\n", 2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged(), "log: **text with tag 4 (level 2)at line 2 of l.kel:\n   oops\n");
    tb_bld_text_arb(TB_TAG_TEXT, "piece");
    EXPECT_EQ(logged(), "log: **string(tag=26) piece");
    // The module is already known from the prompts, so just the line for the port is logged. Its
    // own handle is written in decimal, its owner's in hexadecimal.
    tb_get_did(g_p_xdr_stream, &g.port);
    snprintf(want, sizeof want,
             "log: DICTIONARY entry for %d = prt, type=3, did_env=%lx, did_meth=%lx\n",
             (int)H(&g.port), (unsigned long)H(&g.mod), 0ul);
    EXPECT_EQ(logged(), want);
    tb_bld_record(g_f_irkout, TB_TAG_BEGIN_RECORD);
    EXPECT_EQ(logged(), "log: begin record  at line 2 of l.kel\n");
    tb_bld_record(g_f_irkout, TB_TAG_END_RECORD);
    EXPECT_EQ(logged(), "log: end record\n");
    double d = 1.0;
    tb_bld_print(g_f_irkout, TB_TAG_PR_DOUBLE, &d, nullptr);
    EXPECT_EQ(logged(), "log: print at line 2 of l.kel\n 1\n\n");
    tb_spec_desc spec = {};
    spec.number = 1;
    spec.kind = 1;
    spec.categories = 0x5fff;
    tb_bld_trace_or_break(1, 0, &spec);
    // a listing line: no event word, the default categories unlisted, global
    EXPECT_EQ(logged(), "log: break print at line 2 of l.kel\n  TRACE 1 = trace  * ;\n\n");
    tb_bld_id();
    EXPECT_EQ(logged(), "log: VERSIONID string = '$Id: diz.h,v 3.0.1.4 2026/11/01 09:30:00 kelrt Exp $\n'");
    tb_bld_time_digits(g_p_xdr_stream, 6);
    EXPECT_EQ(logged(), "log: time_digits = '6\n'");
    // The last digits sent were 6, so going back to 5 makes a new digits record due. It is logged
    // before the trace line, together with the introductions that the transaction needs.
    g_time_digits = 5;
    g_trace_count = 0;
    double clock = g_tm_current;
    g_tm_current = 1.5;
    tb_bld_trace_msg(TB_TR_CREATE, 1, &g.tr, 0, 0, 0, 0);
    // the trace line: the transaction's state, then its event
    const char *line = "{42,cat,7,prt,\"tname\"} @ 1.5 # 0 created at node sub.svc\n";
    std::string t = logged();
    // Just the end of the log is compared, because other lines come first: 14 characters of
    // "log:(animate) " and 57 of the trace line make 71. The second call has nothing left to
    // introduce, so its whole log is compared.
    EXPECT_EQ(t.substr(t.size() < 71 ? 0 : t.size() - 71), std::string("log:(animate) ") + line) << t;
    tb_bld_trace_msg(TB_TR_CREATE, 0, &g.tr, 0, 0, 0, 0);
    EXPECT_EQ(logged(), std::string("log:(no_animate) ") + line);
    g_tm_current = clock;
    // without the switch, no log line
    g_log_diz = 0;
    tb_bld_id();
    EXPECT_EQ(logged(), "");
    fclose(log);
    g_f_diz_log = nullptr;
}

// gt_did_name: the name, and for a statistic its key and key class.
TEST(NameCallback, NamesAndDescriptors) {
    make_model();
    tb_name_desc d;
    // A null object gives an empty name and clears the object in the descriptor. The descriptor
    // may itself be null when just the name is wanted.
    EXPECT_STREQ(gt_did_name(nullptr, &d), "");
    EXPECT_EQ(d.object, nullptr);
    EXPECT_STREQ(gt_did_name(&g.svc, &d), "svc");
    EXPECT_EQ(d.type, 130);
    EXPECT_EQ(d.owner, &g.sub.h);
    EXPECT_EQ(d.key, nullptr);
    EXPECT_STREQ(gt_did_name(&g.base, nullptr), "");
    // No key, a category and a resource all give class 1, and a prototype gives 2.
    // SI_WHILE_HOLDING moves the last two up by two, so a resource gives 3 and a prototype 4.
    struct {
        hd *key;
        uint32_t flags;
        int cls;
    } cases[] = {{nullptr, 0, 1},        {&g.cat.h, 0, 1},
                 {&g.proto.h, 0, 2},     {&g.proto.h, SI_WHILE_HOLDING, 4},
                 {&g.res.h, 0, 1},       {&g.res.h, SI_WHILE_HOLDING, 3}};
    for (auto &c : cases) {
        g.item.key = c.key;
        g.item.flags = SI_ITEM | c.flags;
        g.item.label = "population";
        gt_did_name(&g.item, &d);
        EXPECT_EQ(d.type, 15);
        EXPECT_EQ(d.key, c.key);
        EXPECT_STREQ(d.label, "population");
        EXPECT_EQ(d.key_class, c.cls);
    }
    t_trans t = {};
    t.h.kind = K_TR;
    t.h.name = "";
    gt_did_name(&t, &d);
    EXPECT_EQ(d.type, 129);  // no dictionary type, and no warning here
}
