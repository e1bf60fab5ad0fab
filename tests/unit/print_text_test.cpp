// The text forms of records: the trace line of every trace tag, the print
// texts and command lines with their wrapping and indentation, and the
// naming helpers (locations, constant names, index groups, times, means).
// Every expected text is worked out from the rules of the formats.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "diz_trace.h"
#include "init.h"
#include "main.h"
#include "microtask.h"
#include "seam_probe.h"
#include "misc.h"
#include "print_print.h"
#include "print_trace.h"
#include "trace.h"

namespace {

// The objects the fixture tests name in their records. Records hold just the addresses of these,
// so they live at namespace scope and are still there when a formatter follows an address back to
// a name, an owner or a key.
struct Objects {
    md mod;
    mi sub, sub2;
    ni srv, sink, far, srv_b;
    ci cat, busy, in;
    ri res, pool;
    uv buf;
    si waits, ia, load, held;
};
Objects o;

// Rebuilds the object tree from zero before a fixture test. The fourth header value is the owner:
// M owns sub and sub2, sub owns srv[2], which owns waits. Clearing first drops what an earlier
// test changed, such as the key and flags of held, the name of srv or the next link of the module.
void make_objects() {
    memset(&o, 0, sizeof o);
    o.mod.h = {K_MD, 0, "M", nullptr, nullptr, nullptr};
    o.sub.h = {K_MI, 0, "sub", &o.mod.h, nullptr, nullptr};
    o.sub2.h = {K_MI, 0, "sub2", &o.mod.h, nullptr, nullptr};
    o.srv.h = {K_SERVICE_NODE, 0, "srv[2]", &o.sub.h, nullptr, nullptr};
    o.srv_b.h = {K_SERVICE_NODE, 0, "srv[3]", &o.sub.h, nullptr, nullptr};
    o.sink.h = {K_SINK_NODE, 0, "sink[0]", &o.sub.h, nullptr, nullptr};
    // The owner is sub2, not sub, so a location that pairs this node with sub has to name both
    // submodels.
    o.far.h = {K_DELAY_NODE, 0, "far", &o.sub2.h, nullptr, nullptr};
    o.cat.h = {K_CATEGORY, 0, "cat[2]", &o.mod.h, nullptr, nullptr};
    o.busy.h = {K_PHASE, 0, "busy", &o.mod.h, nullptr, nullptr};
    o.in.h = {K_PORT, 0, "in", &o.mod.h, nullptr, nullptr};
    o.res.h = {K_RI, 0, "res", &o.sub.h, nullptr, nullptr};
    o.pool.h = {K_RI, 0, "pool", &o.mod.h, nullptr, nullptr};
    o.buf.h = {K_UV, 0, "buf", &o.mod.h, nullptr, nullptr};
    o.waits.h = {K_DISCRETE, 0, "waits", &o.srv.h, nullptr, nullptr};
    // Without a name a statistic is shown by its kind word, here "interarrival". The key set on
    // the next line makes it the item of one category, cat[2].
    o.ia.h = {K_INTERARRIVAL, 0, nullptr, &o.far.h, nullptr, nullptr};
    o.ia.key = &o.cat.h;
    o.load.h = {K_CONTINUOUS, 0, "load", &o.sub.h, nullptr, nullptr};
    // Key and flags stay zero here; the statistic test sets them for each breakdown class it
    // tries.
    o.held.h = {K_RESPONSE, 0, nullptr, &o.srv.h, nullptr, nullptr};
}

// Records carry an object as an integer id. In the fixture tests that id is simply the address,
// which gt_did_name can turn back into a name.
tb_did D(const void *p) { return reinterpret_cast<tb_did>(p); }

// the header of the record's transaction: {7,cat[2],3,in} @ 2.5 # 12
tb_trace_ts header() {
    tb_trace_ts ts = {};
    ts.seq = 12;
    ts.id = 7;
    ts.category = D(&o.cat);
    // A plain number: phase_is_object stays 0 from the initializer, so the text shows 3 and not an
    // object name.
    ts.phase = 3;
    ts.port = D(&o.in);
    ts.name = "";
    ts.time = 2.5;
    return ts;
}
// What header() must print without module names. A header value changed there must be changed here
// too, since most expected trace lines begin with this text.
const char *k_state = "{7,cat[2],3,in} @ 2.5 # 12";

// The owner of srv is the submodel given as the second value, so the text is just "sub.srv[2]"
// with no "from" part.
tb_tr_location at_srv() { return {D(&o.srv), D(&o.sub)}; }
tb_tr_location at_far() { return {D(&o.far), D(&o.sub)}; }  // a node of another submodel

// the second transaction: {9,NULL,busy,NULL,"x\"y"} at sub2.far from sub
tb_tr_other other() {
    // Category and port stay 0 and therefore print as NULL. The flag phase_is_object makes the
    // phase print as the name busy instead of as an address, and the quote inside the name must
    // come out escaped.
    tb_tr_other t = {};
    t.id = 9;
    t.phase = (intptr_t)&o.busy;
    t.phase_is_object = 1;
    t.name = "x\"y";
    return t;
}
const char *k_s2 = "{9,NULL,busy,NULL,\"x\\\"y\"}";
const char *k_l2 = "sub2.far from sub";

// Formats one trace record and requires the result 1, which a tag without a trace text does not
// give. The buffer is filled with 'z' so that a missing terminator shows up as stray letters, and
// its first byte is cleared so that a formatter that writes nothing yields an empty string. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
std::string line_of(const tb_chunk &c, int multi = 0) {
    char b[512];
    memset(b, 'z', sizeof b);
    b[0] = 0;
    EXPECT_EQ(tb_sprint_trace(b, sizeof b, &c, gt_did_name, multi), 1);
    return b;
}

// a trace record of the tag, its header and animate word filled
tb_chunk trace_record(int tag, const std::function<void(tb_chunk &)> &fill) {
    // Everything starts at zero, so a field the filler leaves out has a known value: the node exit
    // case never sets a population and expects "pop=0". The shared header goes in before fill
    // runs, so a filler can still change it.
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = tag;
    c.u.head.ts = header();
    c.u.head.animate = 1;
    fill(c);
    return c;
}

class Text : public ::testing::Test {
  protected:
    // Five digits is the setting under which the time 2.5 prints as "2.5"; the expected texts
    // count on it.
    void SetUp() override {
        make_objects();
        g_time_digits = 5;
    }
    // Puts back the globals that the time and print tests change. A leftover indentation or column
    // would shift the output of the next test in the same process.
    void TearDown() override {
        g_time_digits = 5;
        tp_multirecord_print = 0;
        tb_pr_indent = tb_pr_column = 0;
    }
};

}  // namespace

// ---- trace lines ----------------------------------------------------------------------

struct EventCase {
    const char *label;
    int tag;
    std::function<void(tb_chunk &)> fill;
    std::string text;  // the event text, after the state
};

TEST_F(Text, EveryEventTextOfTheTraceTags) {
    std::string s2 = k_s2, l2 = k_l2;
    // Filler for the tags whose text needs nothing but a location.
    auto msg = [](tb_chunk &c) { c.u.msg.loc = at_srv(); };
    // Filler for events between two transactions. The value appears as the queue priority in tags
    // 68 and 69; the texts of the interrupt, fork and split cases do not show it.
    auto two = [](double v) {
        return [v](tb_chunk &c) {
            c.u.two.loc = at_srv();
            c.u.two.other = other();
            c.u.two.loc2 = at_far();
            c.u.two.value = v;
        };
    };
    // The count selects the wording: 1 gives "1 child", 3 gives "3 children", and 0 in tag 42
    // gives "was parent, but now has no children".
    auto join = [](int n) {
        return [n](tb_chunk &c) {
            c.u.join.loc = at_srv();
            c.u.join.count = n;
        };
    };
    // Priority 2 and remaining service 1.25 are filled in for each discipline, so a row that
    // expects no "pri=2" or "svc_rem=1.25" proves that the formatter left it out, not that the
    // value was missing.
    auto q = [](int discipline, tb_tr_location l) {
        return [discipline, l](tb_chunk &c) {
            c.u.q_svc.loc = l;
            c.u.q_svc.discipline = discipline;
            c.u.q_svc.priority = 2;
            c.u.q_svc.remaining = 1.25;
        };
    };
    // The sign of the position places the location: 0 omits it, -1 puts it before the text and 2
    // puts it after.
    auto text = [](int pos) {
        return [pos](tb_chunk &c) {
            c.u.text.loc = at_srv();
            c.u.text.position = pos;
            c.u.text.text = "hello";
        };
    };
    // For queueing (47) and dequeueing (48), disciplines 1 and 3 show the priority while 4 and 2
    // do not. The remaining service time appears at the service node but not at the delay node
    // far, even for the same tag 50 and discipline 1. Tag 51 shows the priority even with
    // discipline 0. A record whose location is zero loses the whole "at ..." part.
    EventCase cases[] = {
        {"arc with a label", 32,
         [](tb_chunk &c) {
             c.u.arc.left = D(&o.srv);
             c.u.arc.entered = D(&o.sink);
             c.u.arc.submodel = D(&o.sub);
             c.u.arc.label = "to_sink";
         },
         " traversed arc to_sink from srv to sink in submodel sub"},
        {"arc without a label: node names lose their indices", 32,
         [](tb_chunk &c) {
             // Indices are dropped for the nodes of both arc cases: srv[2] prints as srv and
             // sink[0] as sink.
             c.u.arc.left = D(&o.srv);
             c.u.arc.entered = D(&o.sink);
             c.u.arc.submodel = D(&o.sub);
             c.u.arc.label = "";
         },
         " traversed arc from srv to sink in submodel sub"},
        {"posted", 33,
         [](tb_chunk &c) {
             c.u.post.loc = at_srv();
             c.u.post.ev_time = 4.75;
         },
         " at sub.srv[2] scheduled to be activated at time=4.75"},
        {"posted outside any submodel", 33, [](tb_chunk &c) { c.u.post.ev_time = 4.75; },
         " scheduled to be activated at time=4.75"},
        {"activated", 34, msg, " activated at sub.srv[2]"},
        {"activated outside any submodel", 34, [](tb_chunk &) {}, " activated"},
        {"deactivated", 35, msg, " deactivated at sub.srv[2]"},
        {"deactivated outside any submodel", 35, [](tb_chunk &) {}, " deactivated"},
        {"interruptee", 36, two(0), " interrupted at sub.srv[2] by " + s2 + " at " + l2},
        {"interruptor", 37, two(0), " at sub.srv[2] interrupted " + s2 + " at " + l2},
        {"join bypass", 38, msg, " passing thru without joining at sub.srv[2]"},
        {"join child", 39,
         [](tb_chunk &c) {
             c.u.join_child.loc = at_srv();
             c.u.join_child.child = other();
             c.u.join_child.loc2 = at_far();
         },
         " joined & destroyed at sub.srv[2], was child of " + s2 + " at " + l2},
        {"join done", 40, msg, "  completed join as parent at sub.srv[2]"},
        {"joining with one child", 41, join(1), " joining as parent at sub.srv[2], has 1 child"},
        {"joining with three", 41, join(3), " joining as parent at sub.srv[2], has 3 children"},
        {"pending, none left", 42, join(0), " at sub.srv[2] was parent, but now has no children"},
        {"pending, one left", 42, join(1), " at sub.srv[2] is parent, now has 1 child"},
        {"pending, two left", 42, join(2), " at sub.srv[2] is parent, now has 2 children"},
        {"submodel entry", 43,
         [](tb_chunk &c) {
             c.u.mi.submodel = D(&o.sub);
             c.u.mi.other = D(&o.sub2);
         },
         " entering sub from sub2"},
        {"submodel return", 44,
         [](tb_chunk &c) {
             c.u.mi.submodel = D(&o.sub);
             c.u.mi.other = D(&o.sub2);
         },
         " returning from sub to sub2"},
        {"node entry", 45,
         [](tb_chunk &c) {
             c.u.ni.node = D(&o.srv);
             c.u.ni.submodel = D(&o.sub);
             c.u.ni.population = 3;
         },
         " entering sub.srv[2] (pop=3)"},
        {"node exit from another submodel", 46,
         [](tb_chunk &c) {
             c.u.ni.node = D(&o.far);
             c.u.ni.submodel = D(&o.sub);
         },
         " exiting sub2.far from sub (pop=0)"},
        {"queued with priority", 47, q(1, at_srv()), " q'd at sub.srv[2], pri=2"},
        {"queued without", 47, q(4, at_srv()), " q'd at sub.srv[2]"},
        {"dequeued with priority", 48, q(3, at_srv()), " de-q'd at sub.srv[2], pri=2"},
        {"dequeued without", 48, q(2, at_srv()), " de-q'd at sub.srv[2]"},
        {"in service at a service node", 49, q(5, at_srv()), " in svc at sub.srv[2] pri=2, svc_rem=1.25"},
        {"in service elsewhere", 49, q(0, at_far()), " in svc at sub2.far from sub"},
        {"preempted", 50, q(1, at_srv()), " preempted at sub.srv[2], pri=2, svc_rem=1.25"},
        {"preempted elsewhere", 50, q(1, at_far()), " preempted at sub2.far from sub, pri=2"},
        {"preempted in synch", 51, q(0, at_srv()), " preempted in synch at sub.srv[2], pri=2"},
        {"power set", 67,
         [](tb_chunk &c) {
             c.u.set_power.loc = at_srv();
             // The node whose power changes is separate from the place of the transaction: the
             // transaction is at srv[2] and sets the power of srv[3].
             c.u.set_power.node = D(&o.srv_b);
             c.u.set_power.power = 1.5;
         },
         " at sub.srv[2] set power of node sub.srv[3] to 1.5"},
        {"priority set by", 68, two(3), " at sub.srv[2] q priority=3, set by " + s2 + " at " + l2},
        {"priority set of", 69, two(3), " at sub.srv[2] set q priority=3 of " + s2 + " at " + l2},
        {"sunk", 70, msg, " sunk at node sub.srv[2]"},
        {"pending sink", 71, msg, " pending sink at node sub.srv[2]"},
        {"created", 72, msg, " created at node sub.srv[2]"},
        {"forked", 73, two(0), " created via fork at sub.srv[2] by " + s2},
        {"forking one", 74, join(1), " forking 1 child at sub.srv[2]"},
        {"forking three", 74, join(3), " forking 3 children at sub.srv[2]"},
        {"populated", 75, msg, " populated into submodel sub.srv[2]"},
        {"split", 76, two(0), " created via split at sub.srv[2] by " + s2},
        {"splitting one", 77, join(1), " splitting 1 sibling at sub.srv[2]"},
        {"splitting two", 77, join(2), " splitting 2 siblings at sub.srv[2]"},
        {"text without location", 78, text(0), " hello"},
        {"text, location first", 78, text(-1), " in sub.srv[2] hello"},
        {"text, location after", 78, text(2), " hello in sub.srv[2]"},
    };
    // SCOPED_TRACE puts the label of the row into a failure message, and EXPECT lets the remaining
    // rows run after one has failed.
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(line_of(trace_record(c.tag, c.fill)), k_state + c.text + "\n");
    }
}

TEST_F(Text, ResourceTextsPerClassAndMigration) {
    // res: free 6 of 20, largest free block 5
    auto ri = [](int cls, intptr_t quantity, tb_did other_did = 0) {
        return [=](tb_chunk &c) {
            c.u.ri.loc = at_srv();
            c.u.ri.state = {D(&o.res), cls, 6, 20, 5};
            c.u.ri.other = other_did;
            c.u.ri.quantity = quantity;
            // Addresses get "@13" and a datum "@3". Tokens have no address and their expected
            // texts show none.
            c.u.ri.address = cls == 1 ? 13 : cls == 2 ? 3 : 0;
        };
    };
    // The two ways the resource itself is shown. The largest free block belongs to the addressed
    // class alone; token and datum rows both use the shorter text, although the state always holds
    // 5.
    std::string tok = "sub.res(free=6, tot=20)", adr = "sub.res(free=6, tot=20, large=5)";
    // The preposition depends on the tag and at times on the class: tag 64 says "to" for addresses
    // but "from" for tokens. Tag 58 has a text for addresses, while for tokens it gives the bare
    // resource with no blank before it. Migration rows name a second resource, with "to pool"
    // after tags 54 and 59 and "from pool" after 61 and 65.
    EventCase cases[] = {
        {"addressed allocated", 52, ri(1, 4), " allocated 4 address(es)(@13) at sub.srv[2] from " + adr},
        {"token allocated", 52, ri(0, 4), " allocated 4 token(s) at sub.srv[2] from " + tok},
        {"addressed consumed on release", 64, ri(1, 4),
         " released & consumed 4 address(es)(@13) at sub.srv[2] to " + adr},
        {"token consumed on release", 64, ri(0, 4), " released & consumed 4 token(s) at sub.srv[2] from " + tok},
        {"addressed created", 56, ri(1, 4), " created 4 address(es)(@13) at sub.srv[2] in " + adr},
        {"addressed destroyed all", 58, ri(1, 12), " destroyed all(12) address(es) at sub.srv[2] in " + adr},
        {"token 58 has no verb", 58, ri(0, 12), tok},
        {"forced release", 60, ri(0, 2), " released (forced) for reallocation 2 token(s) at sub.srv[2] in " + tok},
        {"forced reallocation", 62, ri(1, 2), " reallocated (forced) 2 address(es)(@13) at sub.srv[2] in " + adr},
        {"released", 63, ri(0, 2), " released 2 token(s) at sub.srv[2] to " + tok},
        {"for reallocation", 66, ri(1, 2), " released for reallocation 2 address(es)(@13) at sub.srv[2] in " + adr},
        {"datum created", 56, ri(2, (intptr_t)&o.buf), " created datum(buf @3) at sub.srv[2] in " + tok},
        {"datum without a variable", 55, ri(2, 0), " reallocated datum(1 @3) at sub.srv[2] " + tok},
        {"datum allocated", 52, ri(2, (intptr_t)&o.buf), " allocated datum(buf @3) at sub.srv[2] from " + tok},
        {"datum released", 63, ri(2, 0), " released datum(1 @3) at sub.srv[2] to " + tok},
        {"allocated and migrated", 54, ri(0, 4, D(&o.pool)),
         " allocated & migrated 4 token(s) at sub.srv[2] from " + tok + " to pool"},
        {"migrated and released", 65, ri(1, 4, D(&o.pool)),
         " migrated & released 4 address(es)(@13) at sub.srv[2] to " + adr + " from pool"},
        {"token migration, one side", 59, ri(0, 4, D(&o.pool)),
         " migrated 4 token(s) at sub.srv[2] from " + tok + " to pool"},
        {"addressed migration, other side", 61, ri(1, 4, D(&o.pool)),
         " migrated 4 address(es)(@13) at sub.srv[2] to " + adr + " from pool"},
        {"datum migration", 59, ri(2, (intptr_t)&o.buf, D(&o.pool)),
         " migrated datum(buf @3) at sub.srv[2] from " + tok + " to pool"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(line_of(trace_record(c.tag, c.fill)), k_state + c.text + "\n");
    }
}

// Checks the three-line text of a statistic: heading, mean line and value line. The heading names
// the place of the transaction, the category or ALL, and the statistic.
TEST_F(Text, StatisticTextsWithAndWithoutSamples) {
    struct {
        const char *label;
        int tag;
        si *stat;
        tb_tr_location loc;
        // Sample values in the order the later rows prove: after the first two fields come
        // duration, new value, old value, sum, sum of squares, minimum, maximum and count. For the
        // interarrival row, 3 arrivals make 2 intervals, so the mean is 4 / 2 = 2 and the variance
        // (10 - 16 / 2) / 1 = 2. The continuous row divides by time: 10 / 5 = 2 and 30 / 5 - 4 =
        // 2.
        tb_stat block;
        std::string text;
    } cases[] = {
        {"a discrete statistic without samples", 80, &o.waits, at_srv(),
         {0, 2.5, 5, 0, 0, 0, 0, DBL_MAX, -DBL_MAX, 0},
         " at sub.srv[2] collected category ALL of discrete named sub.srv[2].waits \n"
         "   MEAN:            N/A        variance:        N/A        duration:  5    count:    0\n"
         "   NEW VALUE:  0    old val:    0    minimum:   N/A   maximum:  N/A"},
        {"an interarrival statistic of another node, by category", 80, &o.ia, at_srv(),
         {0, 2.5, 6, 2.5, 1.5, 4, 10, 1.5, 2.5, 3},
         " at sub.srv[2] collected category cat[2] of sub2.far.interarrival\n"
         "   MEAN:       2    variance:   2    duration:  6    arrivals: 3\n"
         "   NEW VALUE:  2.5    old val:    1.5    minimum:   1.5   maximum:  2.5"},
        {"a continuous statistic of the submodel", 79, &o.load, {0, D(&o.sub)},
         {0, 2.5, 5, 3, 1, 10, 30, 0, 4, 7},
         " at sub collected category ALL of continuous named sub.load \n"
         "   MEAN:       2    variance:   2    duration:  5\n"
         "   NEW VALUE:  3    old val:    1    minimum:   0   maximum:  4"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Capturing the row by reference is fine because trace_record calls the filler before it
        // returns.
        tb_chunk r = trace_record(c.tag, [&](tb_chunk &x) {
            x.u.stat.loc = c.loc;
            x.u.stat.stat = c.block;
            // Has to follow the copy of the block, whose first field is 0 in the table and would
            // overwrite the id of the statistic.
            x.u.stat.stat.stat = D(c.stat);
        });
        EXPECT_EQ(line_of(r), k_state + c.text + "\n");
    }
    // the key classes of breakdown items
    struct {
        // The object an item is broken down by. Its kind picks the words: a resource held gives
        // "resource res", a variable gives "unshared buf", and SI_WHILE_HOLDING adds "while
        // holding".
        hd *key;
        uint32_t flags;
        const char *words;
    } keys[] = {{&o.buf.h, 0, " collected unshared buf of "},
                {&o.res.h, SI_WHILE_HOLDING, " collected while holding resource res of "},
                {&o.buf.h, SI_WHILE_HOLDING, " collected while holding unshared buf of "}};
    for (auto &k : keys) {
        // Changed in the object and not in the record: the record holds just the id, so the
        // formatter has to fetch key and flags from held while it builds the line.
        o.held.key = k.key;
        o.held.flags = SI_ITEM | k.flags;
        tb_chunk r = trace_record(79, [&](tb_chunk &x) {
            x.u.stat.loc = at_srv();
            x.u.stat.stat = {D(&o.held), 2.5, 1, 1, 0, 1, 1, 0, 2, 1};
        });
        std::string l = line_of(r), want = k_state;
        want.append(" at sub.srv[2]").append(k.words).append("response");
        // The comparison stops at the first newline, so the sample values given above play no
        // part. As held belongs to the very node the transaction is at, the heading ends in plain
        // "response" without a location.
        EXPECT_EQ(l.substr(0, l.find('\n')), want) << k.words;
    }
}

TEST_F(Text, StateTextsTimesAndModuleNames) {
    tb_chunk c = trace_record(72, [](tb_chunk &x) { x.u.msg.loc = at_srv(); });
    // a name with a double quote is escaped; a phase object by its name
    c.u.msg.ts.name = "say \"hi\"";
    // The header is reached through msg here, while trace_record filled it through head; the event
    // structures begin with the same header, so both change the same bytes.
    c.u.msg.ts.phase = (intptr_t)&o.busy;
    c.u.msg.ts.phase_is_object = 1;
    EXPECT_EQ(line_of(c), "{7,cat[2],busy,in,\"say \\\"hi\\\"\"} @ 2.5 # 12 created at node sub.srv[2]\n");
    // module names: before the index part of a constant, heading every location
    EXPECT_EQ(line_of(c, 1),
              "{7,cat::M[2],busy::M,in::M,\"say \\\"hi\\\"\"} @ 2.5 # 12 created at node M.sub.srv[2]\n");
    // times: %lg at 5 digits, exponent form with 8, out of range back to 5
    struct {
        int digits;
        const char *time;
        // The setting expected after the call. Formatting writes the global back to 5 when it is
        // out of range, as with 3 and 20, and leaves 8 alone.
        int after;
    } times[] = {{5, "2.5", 5}, {8, "2.50000000e+00", 8}, {3, "2.5", 5}, {20, "2.5", 5}};
    for (auto &t : times) {
        g_time_digits = t.digits;
        tb_chunk p = trace_record(33, [](tb_chunk &x) { x.u.post.ev_time = 2.5; });
        EXPECT_EQ(line_of(p), std::string("{7,cat[2],3,in} @ ") + t.time + " # 12 scheduled to be activated at time=" +
                                  t.time + "\n")
            << t.digits;
        // Checks the side effect on the global as well as the text, since later output uses the
        // corrected setting.
        EXPECT_EQ(g_time_digits, t.after);
    }
}

// A trace line written as the run writes it: module names take part once a
// second user module is linked.
TEST_F(Text, ModuleNamesWhenASecondUserModuleIsLinked) {
    static md other = {{K_MD, 0, "N", nullptr, nullptr, nullptr}};
    // From here to the trace count the test saves the run state it is about to replace. These are
    // program-wide globals that TearDown does not touch, so each one must be put back at the end.
    qd_head saved_qh = g_md_qh;
    md *saved_main = g_p_md_main;
    FILE *saved_trace = g_f_trace, *f = tmpfile();
    double saved_clock = g_tm_current;
    unsigned long saved_count = g_trace_count;
    g_ir_seam.interactive = 0;
    g_f_trace = f;
    // Clock 1 and count 5 are the "@ 1 # 5" of both expected lines; writing a message does not
    // advance the count.
    g_tm_current = 1;
    g_trace_count = 5;
    // Phase, port and name stay zero, giving "0,NULL" and no name in the state. The environment
    // pointers supply the location sub.srv[2].
    t_trans tr = {};
    tr.h.kind = K_TR;
    tr.id = 3;
    tr.ts_category = &o.cat;
    tr.env.p_ni = &o.srv;
    tr.env.p_mi = &o.sub;
    // Returns the first line written since the last call. Output is buffered, so it is flushed
    // before the rewind. The file is then replaced by an empty one and g_f_trace is pointed at it,
    // because the old stream is closed and the next message must not land there.
    auto written = [&] {
        fflush(f);
        rewind(f);
        char b[512] = "";
        // With nothing written fgets fails, and the helper returns an empty string instead of old
        // buffer contents.
        if (!fgets(b, sizeof b, f)) b[0] = 0;
        fclose(f);
        f = tmpfile();
        g_f_trace = f;
        return std::string(b);
    };
    // First and last entry of the module list are the same object, so the run has a single module
    // and names go without it.
    g_md_qh = {&o.mod, &o.mod};
    o.mod.next = nullptr;
    g_p_md_main = &o.mod;
    tb_bld_trace_msg(TB_TR_CREATE, 1, &tr, 0, 0, 0, 0);
    EXPECT_EQ(written(), "{3,cat[2],0,NULL} @ 1 # 5 created at node sub.srv[2]\n");
    // Linking the second module and moving the list end to it is the only change between the two
    // messages, yet the same transaction now prints cat::M[2] and M.sub.srv[2].
    o.mod.next = &other;
    g_md_qh = {&o.mod, &other};
    tb_bld_trace_msg(TB_TR_CREATE, 1, &tr, 0, 0, 0, 0);
    EXPECT_EQ(written(), "{3,cat::M[2],0,NULL} @ 1 # 5 created at node M.sub.srv[2]\n");
    g_md_qh = saved_qh;
    g_p_md_main = saved_main;
    // The global gets its old stream back before f is closed, so it is not left pointing at a
    // closed file.
    g_f_trace = saved_trace;
    fclose(f);
    g_tm_current = saved_clock;
    g_trace_count = saved_count;
}

// Passes a size of 512 with a buffer of 600 bytes. The bytes from index 512 on are a guard: they
// hold 'z' before the call and must still do so afterwards.
TEST_F(Text, OverLongNamesAreCutWithinTheLine) {
    std::string longname(700, 'a');
    o.srv.h.name = longname.c_str();
    char b[600];
    memset(b, 'z', sizeof b);
    tb_chunk c = trace_record(72, [](tb_chunk &x) { x.u.msg.loc = at_srv(); });
    EXPECT_EQ(tb_sprint_trace(b, 512, &c, gt_did_name, 0), 1);
    // 511 characters and the terminator fill the 512 bytes exactly. Cutting removes text before
    // the newline, so index 510 is still the end of the line.
    EXPECT_EQ(strlen(b), 511u);
    EXPECT_EQ(b[510], '\n') << "the line still ends in its newline";
    EXPECT_EQ(b[512], 'z') << "nothing written past the buffer";
    // a print text is cut the same way
    std::string value(1000, 'v');
    tb_chunk p;
    memset(&p, 0, sizeof p);
    p.tag = TB_TAG_PR_STRING;
    // The record keeps a pointer and not the characters, so value has to outlive the formatting
    // call.
    p.u.pr_string.value = value.c_str();
    memset(b, 'z', sizeof b);
    tb_sprint_print(b, 512, &p, gt_did_name, 0);
    EXPECT_EQ(strlen(b), 511u);
    EXPECT_EQ(b[512], 'z');
}

// A tag with no trace text returns 0, yet the buffer is not empty: it holds the state of the
// zeroed header, with no event text and no newline. Callers must go by the result, not by whether
// there is text.
TEST_F(Text, NonTraceTagsGiveOnlyAState) {
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = TB_TAG_MESSAGE;
    char b[512];
    EXPECT_EQ(tb_sprint_trace(b, sizeof b, &c, gt_did_name, 0), 0);
    EXPECT_STREQ(b, "{0,NULL,0,NULL} @ 0 # 0");
}

// ---- the naming helpers --------------------------------------------------------------

// A name callback over a table of its own: dids are small numbers, not
// addresses, so nothing but the callback can name them.
struct FakeObject {
    int type;
    tb_did owner;
    const char *name;
    const char *label;
};
// Global because the callback is a plain function and has nowhere else to find its table. A test
// fills it before use and clears it when done.
std::map<tb_did, FakeObject> g_fake;
// Looks an id up in g_fake. An unknown id gives an empty name and leaves the description
// untouched. The description is optional: a caller that wants just the name passes null.
const char *fake_name(const void *object, tb_name_desc *d) {
    auto it = g_fake.find(reinterpret_cast<tb_did>(object));
    if (it == g_fake.end()) return "";
    if (d) {
        // Clearing first gives the description fields not set below a defined value of zero.
        memset(d, 0, sizeof *d);
        d->object = object;
        d->type = it->second.type;
        d->owner = reinterpret_cast<const void *>(it->second.owner);
        d->name = it->second.name;
        d->label = it->second.label;
    }
    return it->second.name;
}

TEST(TextHelpers, LocationsAndConstantsThroughTheCallback) {
    // Each entry is id, then type, owner id, name and label. Owner 0 ends a chain, so id 3 leads
    // over 2 to module 1 and can be written M.sub.srv[2]. Ids 4, 5 and 6 have no name, which
    // forces the helpers to fall back on a label or a kind word; 8 has no owner at all.
    g_fake = {{1, {2, 0, "M", ""}},        {2, {6, 1, "sub", ""}},   {3, {130, 2, "srv[2]", ""}},
              {4, {19, 3, "", ""}},        {5, {10, 2, "", "to_srv"}}, {6, {19, 1, "", ""}},
              {7, {1, 1, "cat[2][1]", ""}}, {8, {129, 0, "loose", ""}}};
    // The flag second chooses tb_sprint_location2, the recursive form, which differs for a bare
    // module: it writes nothing where the other writes M.
    auto loc = [](tb_did d, int multi, bool second = false) {
        char b[128] = "";
        (second ? tb_sprint_location2 : tb_sprint_location)(b, sizeof b, d, fake_name, multi);
        return std::string(b);
    };
    EXPECT_EQ(loc(3, 0), "sub.srv[2]");
    EXPECT_EQ(loc(3, 1), "M.sub.srv[2]");
    EXPECT_EQ(loc(1, 0), "M") << "a module alone names itself";
    EXPECT_EQ(loc(1, 0, true), "") << "but not in the recursive form";
    EXPECT_EQ(loc(4, 0), "sub.srv[2].response") << "a nameless statistic by its kind word";
    EXPECT_EQ(loc(5, 0), "sub.to_srv") << "an arc statistic by its label";
    EXPECT_EQ(loc(6, 0), "M.response") << "a module's own statistic shows its module";
    EXPECT_EQ(loc(8, 0), "loose");
    // Gives a formatter an empty buffer and returns what it wrote, so that each helper can be
    // checked in one expression.
    auto text = [](std::function<void(char *, size_t)> f) {
        char b[128] = "";
        f(b, sizeof b);
        return std::string(b);
    };
    EXPECT_EQ(text([](char *b, size_t n) { tb_sprint_context(b, n, 7, fake_name, 0); }), "cat[2][1]");
    EXPECT_EQ(text([](char *b, size_t n) { tb_sprint_context(b, n, 7, fake_name, 1); }), "cat::M[2][1]");
    // The last argument counts index groups to remove from the right: 1 turns cat::M[2][1] into
    // cat::M[2].
    EXPECT_EQ(text([](char *b, size_t n) { tb_sprint_stripped_context(b, n, 7, fake_name, 1, 1); }),
              "cat::M[2]");
    EXPECT_EQ(text([](char *b, size_t n) { tb_sprint_dict_name(b, n, 3, fake_name, 0, 1); }), "sub.srv");
    EXPECT_EQ(text([](char *b, size_t n) { tb_sprint_dict_name(b, n, 7, fake_name, 0, 2); }), "cat");
    EXPECT_EQ(text([](char *b, size_t n) { tb_sprint_dict_name(b, n, 7, fake_name, 0, 3); }), "cat[2][1]")
        << "fewer groups than asked: unchanged";
    // The gt_ helpers take no callback argument and use the one installed here, so this has to
    // come before the first of them.
    tb_text_names(fake_name, 0);
    // Node 3 is owned by submodel 2, the second value, so no "from" part is expected.
    tb_tr_location l = {3, 2};
    EXPECT_EQ(text([&](char *b, size_t n) { gt_trace_tr_location(b, n, &l); }), "sub.srv[2]");
    EXPECT_EQ(text([](char *b, size_t n) { gt_trace_category(b, n, 0); }), "NULL");
    EXPECT_EQ(text([](char *b, size_t n) { gt_trans_state(b, n, 4, 7, 5, 0, 0, "n"); }),
              "{4,cat[2][1],5,NULL,\"n\"}");
    // The usual callback goes back in before the table is cleared; otherwise later tests would
    // look up their names in an empty table.
    tb_text_names(gt_did_name, 0);
    g_fake.clear();
}

// Removes index groups from the end of a name. A group counts only with digits between the
// brackets: "a[x]" and "a[]" stay whole, and "b[7][x]" keeps its [7] because the scan from the
// right stops at [x]. Blanks behind a removed group go with it, while those before it stay, so
// "a[1] [2] " less one group is "a[1] ".
TEST(TextHelpers, StripIndices) {
    struct {
        const char *text;
        // Groups to take off, counted from the right; -1 takes as many as there are. Asking for
        // more than exist changes nothing: "a[1][2]" with 3 stays as it is and is not cut to "a".
        int n;
        const char *out;
    } cases[] = {{"a[1][2]", -1, "a"},     {"a[1][2]", 1, "a[1]"},  {"a[1][2]", 2, "a"},
                 {"a[1][2]", 3, "a[1][2]"}, {"a[1][2]", 0, "a[1][2]"}, {"a[1] [2] ", -1, "a"},
                 {"a[1] [2] ", 1, "a[1] "}, {"[3]", -1, ""},          {"a[x]", -1, "a[x]"},
                 {"a[]", -1, "a[]"},        {"a1]", -1, "a1]"},       {"a[1]x", -1, "a[1]x"},
                 {"b[7][x]", -1, "b[7][x]"}};
    for (auto &c : cases) {
        char b[32];
        tb_strip_indices(c.text, b, sizeof b, c.n);
        EXPECT_STREQ(b, c.out) << c.text << " " << c.n;
    }
}

// Type 12 divides by the count: sum 6, squares 14 and 3 samples give mean 2 and variance (14 - 36
// / 3) / 2 = 1. Type 14 has one interval fewer than arrivals, so 3 arrivals with sum 4 give mean
// 2. Type 11 weights by time and is first extended to now: value 2 held from 3 to 5 makes the sum
// 10 + 4 = 14, the squares 30 + 8 = 38 and the duration 5 + 2 = 7.
TEST(TextHelpers, MeanAndVariance) {
    struct {
        int type;
        double value, sum, sum_sq, elapsed;
        int count;
        double tm_last, now;
        // DBL_MAX stands for a result that does not exist, such as the mean of no samples. The
        // trace text turns it into N/A; the print text shows the number.
        double mean, var, dur;
    } cases[] = {
        {12, 0, 0, 0, 5, 0, 5, 5, DBL_MAX, DBL_MAX, 5},  // no samples
        {12, 0, 2, 4, 5, 1, 5, 5, 2, 0, 5},              // one sample: no variance
        {12, 0, 6, 14, 5, 3, 5, 5, 2, 1, 5},
        {12, 0, 2, 1, 5, 2, 5, 5, 1, 0, 5},              // a negative variance is 0
        {14, 0, 4, 10, 6, 1, 6, 6, DBL_MAX, DBL_MAX, 6}, // one arrival: no interval yet
        {14, 0, 4, 10, 6, 3, 6, 6, 2, 2, 6},
        {11, 2, 10, 30, 5, 9, 3, 5, 2, 38.0 / 7 - 4, 7},  // extended to now
        {11, 3, 0, 0, 0, 1, 4, 4, 3, 0, 0},                // no duration: the value
    };
    for (auto &c : cases) {
        double m, v, d;
        tb_compute_mean_and_variance(c.type, c.value, c.sum, c.sum_sq, c.elapsed, c.count, c.tm_last,
                                     c.now, &m, &v, &d);
        // The expected values come out of divisions, so they are compared with the few units of
        // rounding that EXPECT_DOUBLE_EQ allows.
        EXPECT_DOUBLE_EQ(m, c.mean) << c.type << " " << c.count;
        EXPECT_DOUBLE_EQ(v, c.var) << c.type << " " << c.count;
        EXPECT_DOUBLE_EQ(d, c.dur) << c.type << " " << c.count;
    }
}

// ---- print texts ---------------------------------------------------------------------

namespace {
// Formats one print record; the result is stored only if the caller asks for it. The buffer is not
// prepared beforehand, so the formatter must terminate it even when it prints nothing, as for
// TB_TAG_MESSAGE.
std::string print_of(const tb_chunk &c, int *result = nullptr, int multi = 0) {
    char b[512];
    int r = tb_sprint_print(b, sizeof b, &c, gt_did_name, multi);
    if (result) *result = r;
    return b;
}
// An all-zero record with its tag. Unlike trace_record it fills in no header, so a test that needs
// one sets it itself.
tb_chunk print_record(int tag) {
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = tag;
    return c;
}
}  // namespace

TEST_F(Text, ValuesAndObjects) {
    int r;
    tb_chunk c = print_record(TB_TAG_PR_DOUBLE);
    c.u.pr_double.value = 2.5;
    EXPECT_EQ(print_of(c, &r), "2.5\n");
    EXPECT_EQ(r, 1);
    c = print_record(TB_TAG_PR_LONG);
    c.u.pr_long.value = -3;
    EXPECT_EQ(print_of(c), "-3\n");
    c = print_record(TB_TAG_PR_TRANS_ID);
    c.u.pr_u_long.value = 42;
    EXPECT_EQ(print_of(c), "42\n");
    c = print_record(TB_TAG_PR_TRANS_NAME);
    c.u.pr_string.value = "bob";
    EXPECT_EQ(print_of(c, &r), "bob\n");
    // The text was written and still the result is 0, so for print records 0 does not mean an
    // empty buffer.
    EXPECT_EQ(r, 0);
    c = print_record(TB_TAG_MESSAGE);
    EXPECT_EQ(print_of(c, &r), "");
    EXPECT_EQ(r, 0);

    // node headings: a label differing from the name shows both
    c = print_record(TB_TAG_PR_NODE);
    c.u.pr_node = {{}, D(&o.srv), 2, 1.5, 3, "first"};
    EXPECT_EQ(print_of(c), "first = srv[2] = {\n  servers = 2\n  power = 1.5\n  population = 3\n}");
    // A label equal to the name is shown once, so the heading does not become "srv[2] = srv[2]".
    c.u.pr_node.label = "srv[2]";
    EXPECT_EQ(print_of(c), "srv[2] = {\n  servers = 2\n  power = 1.5\n  population = 3\n}");
    c.u.pr_node = {{}, D(&o.far), 0, 0.0, 0, ""};
    EXPECT_EQ(print_of(c), "far = {\n  population = 0\n}") << "a delay node has no servers";

    c = print_record(TB_TAG_PR_RESOURCE);
    // The state holds free 6 and total 20; the held amount is not stored but worked out as 20 - 6
    // = 14.
    c.u.pr_resource.state = {D(&o.res), 1, 6, 20, 5};
    EXPECT_EQ(print_of(c), "res = {\n  Free = 6\n  Held = 14\n  Total = 20\n  Largest = 5\n}");
    // The largest block is still 5 in the state, but with class 0 its line is left out.
    c.u.pr_resource.state.cls = 0;
    c.u.pr_resource.label = "tokens";
    EXPECT_EQ(print_of(c), "tokens = res = {\n  Free = 6\n  Held = 14\n  Total = 20\n}");

    c = print_record(TB_TAG_PR_SUBMODEL);
    c.u.pr_submodel.submodel = D(&o.sub);
    c.u.pr_submodel.population = 4;
    EXPECT_EQ(print_of(c), "sub = {\n  population = 4\n}");

    // a dictionary print: as many index groups off as the array has dimensions
    char want[256];
    c = print_record(TB_TAG_PR_DICT);
    c.u.pr_dict.first = D(&o.srv);
    c.u.pr_dict.last = D(&o.srv_b);
    c.u.pr_dict.dimensions = 1;
    // The ids are addresses that differ from run to run, so the expected text has to be built here
    // rather than written as a literal.
    snprintf(want, sizeof want, "0x%lx is dictionary id for sub.srv, with upper bound = 0x%lx\n",
             (unsigned long)&o.srv, (unsigned long)&o.srv_b);
    EXPECT_EQ(print_of(c), want);
    // The dimension count is still 1 from the case above, which takes the [2] off cat[2] before
    // the module is added.
    c.u.pr_dict.first = c.u.pr_dict.last = D(&o.cat);
    snprintf(want, sizeof want, "0x%lx is dictionary id for cat::M, with upper bound = 0x%lx\n",
             (unsigned long)&o.cat, (unsigned long)&o.cat);
    EXPECT_EQ(print_of(c, nullptr, 1), want) << "a constant by its constant name";
}

TEST_F(Text, StatisticPrintOfAnEmptyDiscreteStatistic) {
    tb_chunk c = print_record(TB_TAG_PR_STAT);
    // The same field order as in the trace records. Without a key the item is headed NULL, where
    // the trace text says ALL.
    c.u.pr_stat.stat = {D(&o.waits), 2.5, 5, 0, 0, 0, 0, DBL_MAX, -DBL_MAX, 0};
    // the mean is the largest double: the print form has no "N/A"
    EXPECT_EQ(print_of(c), "\ndiscrete named sub.srv[2].waits = {\n"
                           "  NULL = { mean = 1.79769e+308,var = 1.79769e+308,duration = 5,count = 0\n"
                           "  NEW VAL = 0,min = 1.79769e+308,max = -1.79769e+308}\n}");
    // Mean and variance follow the interval rule again: 4 / 2 = 2 and (10 - 8) / 1 = 2. The
    // heading is the bare kind word, without the node the trace line would show.
    c.u.pr_stat.stat = {D(&o.ia), 2.5, 6, 2.5, 0, 4, 10, 1.5, 2.5, 3};
    EXPECT_EQ(print_of(c), "\ninterarrival = {\n"
                           "  cat[2] = { mean = 2,var = 2,duration = 6,arrivals = 3\n"
                           "  NEW VAL = 2.5,min = 1.5,max = 2.5}\n}");
}

TEST_F(Text, TransactionPrint) {
    tb_chunk c = print_record(TB_TAG_PR_TRANS);
    // An alias into the record, so each change below builds on the previous case: request, event
    // time and record pointer stay set throughout.
    tb_pr_trans &p = c.u.pr_trans;
    p.ts = header();
    p.ts.name = "bob";
    // Four flags for the four status words expected. The event time is printed as part of "posted
    // at 8", and the request number appears together with the service node state.
    p.ts.ts_flags = 0x10 | 0x800 | 0x4000 | 0x8;
    p.loc = at_srv();
    p.request = 3;
    p.ev_time = 8;
    p.record = 0x1234;
    p.label = "t";
    EXPECT_EQ(print_of(c), "t = {\"bob\",7,cat[2],3,in}, @ sub.srv[2] {\n"
                           "  Status = current, posted at 8, queued, at svc node, request = 3\n"
                           "  Creation Time = 2.5\n  Transaction Pointer = 0x1234\n}");
    p.ts.name = "";
    p.label = "";
    p.ts.ts_flags = 0x20000;
    // With no node the place is the submodel alone. The status line remains even with no word to
    // put in it, and the event time 8, still set, is not shown.
    p.loc = {0, D(&o.sub)};
    EXPECT_EQ(print_of(c), "{7,cat[2],3,in}, @ sub {\n  type = simulation monitor\n  Status = \n"
                           "  Creation Time = 2.5\n  Transaction Pointer = 0x1234\n}");
    // many words wrap between words, never inside one
    p.ts.ts_flags = 0x40000 | 0x10 | 0x800 | 0x20 | 0x4000 | 0x2 | 0x1 | 0x100 | 0x10000 | 0x1000 |
                    0x2000 | 0x80000 | 0x200 | 0x40 | 0x80 | 0x4 | 0x100000 | 0x200000;
    // The request is still 3 but does not appear, since the flag 0x8 is not among those set. A
    // wrapped line keeps its comma and blank at the end, and the next one starts with the
    // two-blank indentation of the fields.
    EXPECT_EQ(print_of(c),
              "{7,cat[2],3,in}, @ sub {\n  type = source monitor\n"
              "  Status = current, posted at 8, delaying, queued, at block node, \n"
              "  at allocate node, in service, rr wait for svc, ps sharing server, in qpop, \n"
              "  synchronizing, interrupted, joining as parent, joining as child, \n"
              "  waiting at join, allocating, blocking\n"
              "  Creation Time = 2.5\n  Transaction Pointer = 0x1234\n}");
}

// Turns trace and breakpoint records back into command lines. Tag 29 writes TRACE, while 0 and 11
// write BREAK; the reason picks the leading word, and reasons 0 and 3 have none.
TEST_F(Text, CommandLines) {
    struct {
        const char *label;
        int tag, reason, number;
        // The default set 0x5fff prints no braces. Enter and return of a category are separate
        // bits: 0x4 alone is "node enter", 0x4 with 0x8 is just "node". 0x7fff is shortened to "{
        // source }", but with 0x40000000 added the same fifteen bits are listed one by one.
        uint32_t kind, categories;
        const void *scope;
        // The dimension count strips indices from the scope name: with 1 the scope is sub.srv,
        // with 0 it is sub.srv[2]. The id is used by the "trans 7" form.
        uint32_t dims, id;
        double time;
        const char *name;
        const char *text;
    } cases[] = {
        {"a scope trace added", 29, 1, 3, 0x101, 0x4 | 0x8 | 0x10, &o.srv, 1, 0, 0, "",
         "ADDED TRACE 3 = trace { node, set } sub.srv;\n"},
        {"a suppression listed", 29, 0, 4, 0x102, 0x4, &o.srv, 0, 0, 0, "",
         " TRACE 4 = trace_suppress { node enter } sub.srv[2];\n"},
        {"global, default categories", 29, 4, 5, 0x101, 0x5fff, nullptr, 0, 0, 0, "",
         "REMOVED TRACE 5 = trace  * ;\n"},
        {"default categories with an origin", 29, 8, 5, 0x101, 0x80005fff, nullptr, 0, 0, 0, "",
         "REMOVED TRACE 5 = trace  * ;\n"},
        {"all fifteen", 29, 2, 6, 0x102, 0x7fff, nullptr, 0, 0, 0, "",
         "ADDED TRACE 6 = trace_suppress  { source } * ;\n"},
        {"all fifteen from a table: listed, wrapped and indented", 29, 1, 6, 0x101, 0x40007fff,
         nullptr, 0, 0, 0, "",
         "ADDED TRACE 6 = trace { submodel, node, set, discipline, resource, create, \n"
         "  port, switch, delay, interrupt, fork, source, default }  * ;\n"},
        {"pairs apart", 29, 16, 7, 0x201, 0x1 | 0x8, nullptr, 0, 7, 0, "",
         "REMOVED TRACE 7 = trace { submodel enter, node return } trans 7 ;\n"},
        {"the other halves", 29, 32, 7, 0x4201, 0x2 | 0x4, nullptr, 0, 9, 0, "",
         "MODIFIED TRACE 7 = trace { submodel return, node enter } trans 9 ;\n"},
        {"by name", 29, 64, 8, 0x401, 0x5fff, nullptr, 0, 0, 0, "bob",
         "TAKING TRACE 8 = trace trans \"bob\" ;\n"},
        {"kind unknown", 29, 8192, 9, 0x100, 0x5fff, nullptr, 0, 0, 0, "",
         "ACTIVATING TRACE 9 = ????  * ;\n"},
        {"a time breakpoint", 0, 16384, 2, 0x801, 0x5fff, nullptr, 0, 0, 10, "",
         "WAITING FOR TRANS BREAK 2 = break time 10 ;\n"},
        {"a global breakpoint", 0, 32768, 1, 0x1001, 0x200, nullptr, 0, 0, 0, "",
         "HOLDING TILL RESET BREAK 1 = break { create }  * ;\n"},
        {"an odd reason has no word", 11, 3, 1, 0x1001, 0x5fff, nullptr, 0, 0, 0, "",
         " BREAK 1 = break  * ;\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        tb_chunk r = print_record(c.tag);
        // The record orders its fields differently from the table. The casts are needed because a
        // brace initializer does not accept an unsigned variable for a signed field.
        r.u.brk = {{0, ""}, c.number, (int32_t)c.kind, c.reason, c.categories, D(c.scope),
                   (int32_t)c.dims, c.id, c.time, c.name};
        int res;
        EXPECT_EQ(print_of(r, &res), c.text);
        EXPECT_EQ(res, 1);
    }
}

TEST_F(Text, WrappingAndNestedIndentation) {
    // a 100-character value at column 0 is moved to a new line and kept whole
    std::string value(100, 'x');
    tb_chunk c = print_record(TB_TAG_PR_STRING);
    c.u.pr_string.value = value.c_str();
    EXPECT_EQ(print_of(c), "\n" + value + "\n");

    // while a composite is printed, indentation and column carry over
    tp_multirecord_print = 1;
    // The indentation applies to the whole composite: its heading and closing brace start at
    // column 4 and its fields two further in, at 6.
    tb_pr_indent = 4;
    tb_chunk n = print_record(TB_TAG_PR_NODE);
    n.u.pr_node = {{}, D(&o.srv), 2, 1.5, 3, ""};
    EXPECT_EQ(print_of(n), "    srv[2] = {\n      servers = 2\n      power = 1.5\n      population = 3\n    }");
    // The fields' extra two blanks have been taken off again, so the next record of the same
    // composite starts at the right level.
    EXPECT_EQ(tb_pr_indent, 4);
    // Four blanks and the closing brace. No newline follows the brace, so the line is still open
    // at column 5.
    EXPECT_EQ(tb_pr_column, 5);
    // the next record goes on from there
    tb_chunk d = print_record(TB_TAG_PR_DOUBLE);
    d.u.pr_double.value = 1;
    // The value continues the open line: at column 5 no indentation is written, although
    // tb_pr_indent is still 4.
    EXPECT_EQ(print_of(d), "1\n");
    tp_multirecord_print = 0;
    // With the composite flag off, a finished print resets both globals, so the 4 set here must be
    // gone after the call. That also brings the column to 0 for the string case below.
    tb_pr_indent = 4;
    print_of(n);
    EXPECT_EQ(tb_pr_indent, 0);
    EXPECT_EQ(tb_pr_column, 0);
    // a string record ends no printed item: only its indentation goes back
    tp_multirecord_print = 1;
    tb_pr_indent = 2;
    c.u.pr_string.value = "abc";
    // The column is 0 at this point, so the two blanks of indentation are written, unlike for the
    // value that followed the brace.
    EXPECT_EQ(print_of(c), "  abc\n");
    EXPECT_EQ(tb_pr_indent, 0);
}
