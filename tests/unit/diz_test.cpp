// The record stream: golden bytes of a few records, every arm encoded and
// read back by the tests' own reader and by the program's decoder, failed
// encodings, handles, and writing out through interruptions, short writes,
// a full non-blocking pipe and a broken one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <rpc/types.h>
#include <rpc/xdr.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "diz.h"
#include "diz_dict.h"
#include "tt_irk.h"

namespace {

// Each test built on this fixture gets its own tb_record_stream, opened before the body and closed
// after it. The tests send through the global g_p_xdr_stream and collect the output from rs,
// either raw with take() or parsed with records().
struct RecordStream : testing::Test {
    tt_record_stream rs;
    void SetUp() override { rs.open(); }
    void TearDown() override { rs.close(); }
};

// The loop variable is unsigned so that a byte such as 0xff indexes the digit table with 15 and
// 15; as a signed char it would shift to a negative index.
std::string hex(const std::string &b) {
    static const char *d = "0123456789abcdef";
    std::string r;
    for (unsigned char c : b) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

// Builds one XDR word, most significant byte first: for 0x01020304 the shifts 24, 16, 8 and 0 give
// the bytes 01 02 03 04 on any host.
std::string be(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[size_t(i)] = char(v >> (24 - 8 * i));
    return s;
}

// ---- the field table of every arm, for filling a record and for reading one back
// One expected or decoded value: an integer, a double, a string, or the
// handle of an object (resolved once the record has gone out).
struct ev {
    // The members are filled by position in braces, as in {'i', 0, 0, "", o}, so their order here
    // matters to Filler, Flattener and of_reader.
    char t;  // i, u, d, s
    int64_t i = 0;
    double d = 0;
    std::string s;
    // When set, i is still unknown, because the handle is looked up only after the send;
    // resolved() then fills it in.
    const void *obj = nullptr;
};

// Filler only takes the addresses. The index is k % 8, so the same objects come round again in
// later records and must keep the handles they already have.
hd g_pool[8];  // objects that dids name

// Fills every field with its own value and keeps what the wire must show.
struct Filler {
    int tag;
    // Moves on with almost every field, so neighbouring fields get different values and two
    // swapped fields show up as a mismatch.
    int k = 1;
    // Odd tags carry an object as the phase and even tags a plain integer, so the loop over all
    // tags exercises both forms.
    bool phase_objects;
    // Counts every string field, absent ones included, for comparison with the number of strings
    // the decoder allocates.
    int strings = 0;
    std::vector<ev> exp;
    // Owns the text the record points into. A deque does not move its elements on push_back, so
    // earlier c_str() pointers stay valid; the Filler must outlive the send.
    std::deque<std::string> keep;
    explicit Filler(int t) : tag(t), phase_objects(t % 2 == 1) {}

    // Negative values check that the sign survives: with k at 1 the field is -7.
    void i32(int32_t &v) {
        v = -(k++ * 7);
        exp.push_back({'i', v});
    }
    // The top bit is set, as in 0x80000001, so the value does not fit a signed 32-bit word;
    // expect_same compares it as unsigned.
    void u32(uint32_t &v) {
        v = 0x80000000u + uint32_t(k++);
        exp.push_back({'u', v});
    }
    // wider than the wire: narrowed to its low 32 bits
    void ulong(unsigned long &v) {
        // With k at 1, v is 0x30070000001 while the expected word is 0x70000001.
        uint32_t w = 0x70000000u + uint32_t(k++);
        v = (3ul << 40) | w;
        exp.push_back({'u', w});
    }
    void lng(long &v) {
        // With k at 1, w is -1 and v is 0x50ffffffff: a positive 64-bit long whose low word must
        // still read back as -1.
        int32_t w = -(k++);
        v = (long)((uint64_t(5) << 36) | uint32_t(w));
        exp.push_back({'i', w});
    }
    // The record holds the object's address, but the wire must show its handle, so the expectation
    // keeps the pointer instead of a number.
    void did(tb_did &d) {
        const void *o = &g_pool[k++ % 8];
        d = (tb_did)o;
        exp.push_back({'u', 0, 0, "", o});
    }
    // Yields two expected fields, the value and then the flag that says whether the value is an
    // object or an integer.
    void phase(intptr_t &p, int32_t &is_object) {
        if (phase_objects) {
            const void *o = &g_pool[k++ % 8];
            p = (intptr_t)o;
            is_object = 1;
            exp.push_back({'i', 0, 0, "", o});
        } else {
            p = -(k++);
            is_object = 0;
            exp.push_back({'i', p});
        }
        exp.push_back({'i', is_object});
    }
    void cls(int32_t &c) {
        c = tag % 3;  // token, addressed, data by tag
        exp.push_back({'i', c});
    }
    // cls must already be filled in, since it decides whether q is an address or a number; bind
    // gets there by calling b_ri_state first.
    void quantity(intptr_t &q, int32_t cls) {
        if (cls == 2) {  // a data resource: the did of the datum's prototype
            const void *o = &g_pool[k++ % 8];
            q = (intptr_t)o;
            exp.push_back({'i', 0, 0, "", o});
        } else {
            q = -(k++);
            exp.push_back({'i', q});
        }
    }
    // A quarter is exact in binary, so the value can be compared with plain equality after its
    // trip over the wire.
    void dbl(double &v) {
        v = k++ + 0.25;
        exp.push_back({'d', 0, v});
    }
    // The string is counted before the absent case returns, because the decoder is expected to
    // allocate one for an empty string too. With k at 1 and len 200, k becomes 2 and the text is
    // "2" followed by 200 times 'c', 201 characters in all.
    void str(const char *&s, size_t len) {
        strings++;
        if (k++ % 5 == 0) {  // an absent string goes as ""
            s = nullptr;
            exp.push_back({'s', 0, 0, ""});
            return;
        }
        keep.push_back(std::to_string(k) + std::string(len, char('a' + k % 26)));
        s = keep.back().c_str();
        exp.push_back({'s', 0, 0, keep.back()});
    }
    void name(const char *&s) { str(s, 200); }  // within 256
    void text(const char *&s) { str(s, 400); }  // over 256, within 512
};

// Reads a decoded record's fields back in the same order.
struct Flattener {
    // Strings are copied in, so the list remains usable after the decoded record is freed.
    std::vector<ev> got;
    void i32(int32_t &v) { got.push_back({'i', v}); }
    void u32(uint32_t &v) { got.push_back({'u', v}); }
    void ulong(unsigned long &v) { got.push_back({'u', (int64_t)v}); }
    void lng(long &v) { got.push_back({'i', v}); }
    // In a decoded record a did holds the handle number, not an address, so it is taken as an
    // integer.
    void did(tb_did &d) { got.push_back({'u', (int64_t)d}); }
    void phase(intptr_t &p, int32_t &o) {
        got.push_back({'i', p});
        got.push_back({'i', o});
    }
    void cls(int32_t &c) { got.push_back({'i', c}); }
    // The class does not matter here: an object has already become its handle, so both forms are
    // plain integers.
    void quantity(intptr_t &q, int32_t) { got.push_back({'i', q}); }
    void dbl(double &v) { got.push_back({'d', 0, v}); }
    // A null pointer is made visible as "<null>", so a decoder that left an absent string null
    // would fail against the expected "".
    void name(const char *&s) { got.push_back({'s', 0, 0, s ? s : "<null>"}); }
    void text(const char *&s) { name(s); }
};

// The b_ templates take either a Filler or a Flattener. The order of their calls is the order of
// the fields on the wire, so moving a line changes what the tests demand of the format.
template <class V> void b_line(V &v, tb_line &l) {
    v.i32(l.line);
    v.name(l.file);
}
template <class V> void b_ts(V &v, tb_trace_ts &t) {
    v.ulong(t.seq);
    v.u32(t.id);
    v.did(t.category);
    v.phase(t.phase, t.phase_is_object);
    v.did(t.port);
    v.name(t.name);
    v.dbl(t.time);
    v.ulong(t.ts_flags);
}
template <class V> void b_loc(V &v, tb_tr_location &l) {
    v.did(l.node);
    v.did(l.submodel);
}
// The animate word follows the whole trace header. Arms that lack it call b_ts directly.
template <class V> void b_head(V &v, tb_trace_ts &ts, int32_t &animate) {
    b_ts(v, ts);
    v.i32(animate);
}
template <class V> void b_other(V &v, tb_tr_other &o) {
    v.u32(o.id);
    v.did(o.category);
    v.phase(o.phase, o.phase_is_object);
    v.did(o.port);
    v.name(o.name);
}
// The class is visited here, ahead of the quantity that depends on it in the resource arms.
template <class V> void b_ri_state(V &v, tb_ri_state &s) {
    v.did(s.resource);
    v.cls(s.cls);
    v.i32(s.free_qty);
    v.i32(s.total);
    v.i32(s.largest);
}
template <class V> void b_stat(V &v, tb_stat &s) {
    v.did(s.stat);
    v.dbl(s.now);
    v.dbl(s.elapsed);
    v.dbl(s.old_val);
    v.dbl(s.value);
    v.dbl(s.sum);
    v.dbl(s.sum_sq);
    v.dbl(s.min);
    v.dbl(s.max);
    v.i32(s.count);
}
template <class V> void b_dict(V &v, tb_dict &d) {
    v.did(d.did);
    v.i32(d.type);
    v.did(d.did_env);
    v.did(d.did_meth);
    v.name(d.name);
}

// Walks the fields of the arm that c.tag selects, so the tag must be set, or decoded, beforehand.
// Tags listed together share one union member and one layout. Tag 27 has no body and would land in
// the default arm, so callers must not pass it.
template <class V> void bind(V &v, tb_chunk &c) {
    auto &u = c.u;
    switch (c.tag) {
    case 0: case 11: case 29: {
        tb_break &b = u.brk;
        b_line(v, b.line);
        v.i32(b.number);
        v.i32(b.kind);
        v.i32(b.reason);
        v.u32(b.categories);
        v.did(b.scope);
        v.i32(b.dimensions);
        v.u32(b.tr_id);
        v.dbl(b.time);
        v.name(b.name);
        break;
    }
    case 1: b_dict(v, u.dict); break;
    case 2:
        b_dict(v, u.dict_stat.d);
        v.did(u.dict_stat.key);
        v.did(u.dict_stat.base);
        v.name(u.dict_stat.label);
        break;
    // These records have no body: the tag is all they carry, and the visitor records nothing.
    case 3: case 8: case 10: case 25: break;
    case 4:
        b_line(v, u.exception.line);
        v.i32(u.exception.level);
        v.text(u.exception.text);
        break;
    case 5: case 6: case 9: case 26: case 30: case 31: v.text(u.string.text); break;
    case 7: {
        tb_hs_prompt &p = u.prompt;
        b_ts(v, p.ts);
        b_loc(v, p.loc);
        v.did(p.submodel);
        v.did(p.module);
        v.i32(p.kind);
        v.i32(p.line);
        v.i32(p.trace_is_on);
        v.i32(p.model_advanced);
        v.name(p.prompt);
        break;
    }
    case 12:
        b_line(v, u.pr_dict.line);
        v.did(u.pr_dict.first);
        v.did(u.pr_dict.last);
        v.u32(u.pr_dict.dimensions);
        v.name(u.pr_dict.label);
        break;
    case 13:
        b_line(v, u.pr_double.line);
        v.dbl(u.pr_double.value);
        v.name(u.pr_double.label);
        break;
    case 14:
        b_line(v, u.pr_long.line);
        v.lng(u.pr_long.value);
        v.name(u.pr_long.label);
        break;
    case 15:
        b_line(v, u.pr_node.line);
        v.did(u.pr_node.node);
        v.i32(u.pr_node.servers);
        v.dbl(u.pr_node.power);
        v.u32(u.pr_node.population);
        v.name(u.pr_node.label);
        break;
    case 16:
        b_line(v, u.pr_resource.line);
        b_ri_state(v, u.pr_resource.state);
        v.name(u.pr_resource.label);
        break;
    case 17:
        b_line(v, u.pr_stat.line);
        b_stat(v, u.pr_stat.stat);
        break;
    case 18:
        b_line(v, u.pr_submodel.line);
        v.did(u.pr_submodel.submodel);
        v.u32(u.pr_submodel.population);
        break;
    case 19: {
        tb_pr_trans &p = u.pr_trans;
        b_line(v, p.line);
        b_ts(v, p.ts);
        b_loc(v, p.loc);
        v.dbl(p.request);
        v.dbl(p.ev_time);
        v.did(p.record);
        v.name(p.label);
        break;
    }
    case 20: case 21:
        b_line(v, u.pr_u_long.line);
        v.ulong(u.pr_u_long.value);
        v.name(u.pr_u_long.label);
        break;
    case 22: case 23:
        b_line(v, u.pr_string.line);
        v.name(u.pr_string.value);
        v.name(u.pr_string.label);
        break;
    case 24: b_line(v, u.line); break;
    case 28: v.i32(u.time_digits.digits); break;
    case 32:
        b_head(v, u.arc.ts, u.arc.animate);
        v.did(u.arc.left);
        v.did(u.arc.submodel);
        v.did(u.arc.entered);
        v.i32(u.arc.arc);
        v.name(u.arc.label);
        break;
    case 33:
        b_head(v, u.post.ts, u.post.animate);
        b_loc(v, u.post.loc);
        v.dbl(u.post.ev_time);
        break;
    case 34: case 35: case 38: case 40: case 70: case 71: case 72: case 75:
        b_head(v, u.msg.ts, u.msg.animate);
        b_loc(v, u.msg.loc);
        break;
    case 36: case 37: case 68: case 69: case 73: case 76:
        b_head(v, u.two.ts, u.two.animate);
        b_loc(v, u.two.loc);
        b_other(v, u.two.other);
        b_loc(v, u.two.loc2);
        v.dbl(u.two.value);
        break;
    case 39:
        b_head(v, u.join_child.ts, u.join_child.animate);
        b_loc(v, u.join_child.loc);
        v.i32(u.join_child.count);
        b_other(v, u.join_child.child);
        b_loc(v, u.join_child.loc2);
        break;
    case 41: case 42: case 74: case 77:
        b_head(v, u.join.ts, u.join.animate);
        b_loc(v, u.join.loc);
        v.i32(u.join.count);
        break;
    case 43: case 44:
        b_head(v, u.mi.ts, u.mi.animate);
        v.did(u.mi.submodel);
        v.u32(u.mi.population);
        v.did(u.mi.other);
        v.u32(u.mi.other_population);
        break;
    case 45: case 46:
        b_head(v, u.ni.ts, u.ni.animate);
        v.did(u.ni.node);
        v.did(u.ni.submodel);
        v.i32(u.ni.population);
        break;
    case 47: case 48: case 51:
        b_head(v, u.q.ts, u.q.animate);
        b_loc(v, u.q.loc);
        v.i32(u.q.discipline);
        v.dbl(u.q.priority);
        break;
    case 49: case 50:
        b_head(v, u.q_svc.ts, u.q_svc.animate);
        b_loc(v, u.q_svc.loc);
        v.i32(u.q_svc.discipline);
        v.dbl(u.q_svc.priority);
        v.dbl(u.q_svc.remaining);
        break;
    case 67:
        b_head(v, u.set_power.ts, u.set_power.animate);
        b_loc(v, u.set_power.loc);
        v.did(u.set_power.node);
        v.dbl(u.set_power.power);
        break;
    case 78:  // no animate word
        b_ts(v, u.text.ts);
        b_loc(v, u.text.loc);
        v.i32(u.text.position);
        v.name(u.text.text);
        break;
    case 79: case 80:
        b_head(v, u.stat.ts, u.stat.animate);
        b_loc(v, u.stat.loc);
        b_stat(v, u.stat.stat);
        break;
    default:  // 52..66
        b_head(v, u.ri.ts, u.ri.animate);
        b_loc(v, u.ri.loc);
        b_ri_state(v, u.ri.state);
        v.did(u.ri.other);
        // Filler reads the class that b_ri_state has just stored. Tag 52 gives class 1 and an
        // integer quantity; tag 53 gives class 2 and an object.
        v.quantity(u.ri.quantity, u.ri.state.cls);
        v.i32(u.ri.address);
        break;
    }
}

// the expected values with every object's handle in place
std::vector<ev> resolved(std::vector<ev> e) {
    // Works on its own copy and is only meaningful after the send, when the objects have been
    // given handles.
    for (ev &x : e)
        if (x.obj) {
            // tb_handle_find only looks up, where tb_handle would hand out a new number and so
            // hide an object that the encoder had failed to register.
            x.i = tb_handle_find(x.obj);
            EXPECT_NE(x.i, 0) << "an object named on the wire has a handle";
        }
    return e;
}

// The size check comes first because the loop indexes both lists by the same i. A failed ASSERT
// leaves only this function, and the calling test goes on.
void expect_same(const std::vector<ev> &exp, const std::vector<ev> &got, const char *who) {
    ASSERT_EQ(exp.size(), got.size()) << who;
    for (size_t i = 0; i < exp.size(); i++) {
        const ev &a = exp[i], &b = got[i];
        SCOPED_TRACE(std::string(who) + " field " + std::to_string(i));
        if (a.t == 'd') {
            EXPECT_EQ(b.t, 'd');
            EXPECT_EQ(a.d, b.d);
        } else if (a.t == 's') {
            EXPECT_EQ(b.t, 's');
            EXPECT_EQ(a.s, b.s);
        } else {
            // The letters i and u are accepted for each other, since both are one 32-bit word and
            // the sides may label it differently. The expected letter picks the cast, so only the
            // low 32 bits count.
            EXPECT_TRUE(b.t == 'i' || b.t == 'u');
            if (a.t == 'u')
                EXPECT_EQ(uint32_t(a.i), uint32_t(b.i));
            else
                EXPECT_EQ(int32_t(a.i), int32_t(b.i));
        }
    }
}

std::vector<ev> of_reader(const irk::record &r) {
    std::vector<ev> v;
    for (auto &f : r.fields) {
        // The reader has a separate type letter 't' for some strings; the expected values know
        // only 's'.
        char t = f.type == 't' ? 's' : f.type;
        v.push_back({t, f.i, f.d, f.s});
    }
    return v;
}

}  // namespace

TEST_F(RecordStream, GoldenBytes) {
    // a bodiless record: the start byte and the tag twice
    tb_bld_prompt(-1, 0, 0, nullptr);
    // 01 is the start byte, and 0000000a, the tag 10, follows twice.
    EXPECT_EQ(hex(rs.take()), "010000000a0000000a");

    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = TB_TAG_END_RECORD;
    ASSERT_EQ(tb_send(g_p_xdr_stream, &c), 1);
    EXPECT_EQ(hex(rs.take()), "01000000190000001" "9");

    c.tag = TB_TAG_MESSAGE;  // a string: its length, the bytes, zero padding
    c.u.string.text = "abcde";
    tb_send(g_p_xdr_stream, &c);
    // Length 5, the bytes 61 to 65, then three zeros, because XDR pads a string to a multiple of
    // four.
    EXPECT_EQ(hex(rs.take()), "0100000005000000050000000561626364650000" "00");

    c.tag = TB_TAG_TEXT;  // an absent string is the empty string
    c.u.string.text = nullptr;
    tb_send(g_p_xdr_stream, &c);
    EXPECT_EQ(hex(rs.take()), "010000001a0000001a00000000");

    memset(&c, 0, sizeof c);
    c.tag = TB_TAG_PR_DOUBLE;  // line 3 of "f", 1.5, label "x"
    c.u.pr_double = {{3, "f"}, 1.5, "x"};
    tb_send(g_p_xdr_stream, &c);
    // 1.5 goes out as the eight bytes of an IEEE double, high byte first: 3ff8000000000000. Each
    // one-letter string takes a length word and a padded word.
    EXPECT_EQ(hex(rs.take()),
              "010000000d0000000d" "00000003" "0000000166000000" "3ff8000000000000"
              "0000000178000000");

    memset(&c, 0, sizeof c);
    c.tag = TB_TAG_PR_LONG;  // a negative long on 32 bits
    c.u.pr_long = {{0, ""}, -2, ""};
    tb_send(g_p_xdr_stream, &c);
    EXPECT_EQ(hex(rs.take()), "010000000e0000000e" "00000000" "00000000" "fffffffe" "00000000");

    // a dictionary record: the object as its handle, the owner's handle
    static hd module = {K_MD, 0, "m", nullptr, nullptr, nullptr};
    static hd port = {K_PORT, 0, "pt", &module, nullptr, nullptr};
    // Asking for the port must first describe its owner, since the port's record names the module
    // by handle. That is why two records come out and the module has the lower handle.
    tb_get_did(g_p_xdr_stream, &port);
    uint32_t hm = tb_handle_find(&module), hp = tb_handle_find(&port);
    ASSERT_NE(hm, 0u);
    EXPECT_EQ(hp, hm + 1);
    // The fields after the tags are the object's handle, its type, the owner's handle, did_meth
    // and the name. The module has no owner and shows 0; the port shows hm in that place.
    EXPECT_EQ(hex(rs.take()), "01000000010000000" "1" + hex(be(hm)) + "00000002" "00000000" "00000000" "000000016d000000"
                              "0100000001000000" "01" + hex(be(hp)) + "00000003" + hex(be(hm)) + "00000000" "0000000270740000");
}

TEST_F(RecordStream, EveryArmAsTheFieldTableSays) {
    for (int tag = 0; tag <= 80; tag++) {
        if (tag == TB_TAG_NO_ARM) continue;
        SCOPED_TRACE("tag " + std::to_string(tag));
        tb_chunk c;
        memset(&c, 0, sizeof c);
        c.tag = tag;
        Filler fill(tag);
        bind(fill, c);
        ASSERT_EQ(tb_send(g_p_xdr_stream, &c), 1);
        std::string bytes = rs.take();
        // Must follow the send, which is what gives newly named objects their handles.
        std::vector<ev> exp = resolved(fill.exp);

        // the tests' own reader
        std::string err;
        std::vector<irk::record> r = irk::read_all(bytes, &err);
        EXPECT_EQ(err, "");
        // Exactly one record: naming a pool object gives it a handle but does not put a dictionary
        // record on the stream.
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].tag, tag);
        expect_same(exp, of_reader(r[0]), "reader");

        // the program's decoder: the same values, strings allocated and freed
        long before = g_xdr_string_allocs;
        tb_chunk d;
        XDR x;
        // Skips the start byte, which belongs to the stream and not to what xdr_tb_chunk decodes.
        xdrmem_create(&x, bytes.data() + 1, u_int(bytes.size() - 1), XDR_DECODE);
        ASSERT_EQ(xdr_tb_chunk(&x, &d), 1);
        // The decoder must consume the whole record; a byte left over would put the following
        // record out of step.
        EXPECT_EQ(xdr_getpos(&x), bytes.size() - 1);
        xdr_destroy(&x);
        EXPECT_EQ(d.tag, tag);
        Flattener flat;
        bind(flat, d);
        expect_same(exp, flat.got, "decoder");
        // Checked before xdr_free, while the decoded strings are still held.
        EXPECT_EQ(g_xdr_string_allocs - before, fill.strings);
        xdr_free((xdrproc_t)xdr_tb_chunk, reinterpret_cast<char *>(&d));
    }
}

TEST_F(RecordStream, DecodingRefusesWhatIsNoRecord) {
    // The bytes are laid out without a start byte, as xdr_tb_chunk expects. The overlong string
    // announces 257 and brings 260 bytes, its full padded size, so the limit of 256 is what stops
    // it and not a lack of data. The cut string announces 8 bytes and brings 3.
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"tag 27 has no body", be(27) + be(27)},
        {"the two tags differ", be(5) + be(9) + be(0)},
        {"a tag beyond the table", be(81) + be(81)},
        {"a string over its limit", be(13) + be(13) + be(0) + be(257) + std::string(260, 'a')},
        {"cut short inside a string", be(5) + be(5) + be(8) + "abc"},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        std::string b = k.bytes;
        tb_chunk d;
        XDR x;
        xdrmem_create(&x, b.data(), u_int(b.size()), XDR_DECODE);
        EXPECT_EQ(xdr_tb_chunk(&x, &d), 0);
        xdr_destroy(&x);
        // Freeing follows a refusal as well, because fields ahead of the bad one may already own
        // strings. It relies on the decoder leaving the pointers in d either valid or null, since
        // d starts out uninitialised.
        xdr_free((xdrproc_t)xdr_tb_chunk, reinterpret_cast<char *>(&d));  // what was decoded
    }
}

// A record that fails to encode puts nothing on the stream: one warning
// (itself a diagnostic record), and the stream stays in step.
TEST_F(RecordStream, FailedEncodingSendsNothingAndWarnsOnce) {
    struct {
        const char *what;
        int tag;
        std::string name;
    } cases[] = {{"tag 27", TB_TAG_NO_ARM, ""},
                 {"a transaction name of 257 characters", TB_TR_SWITCH_IN, std::string(257, 'n')}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        tb_chunk c;
        memset(&c, 0, sizeof c);
        c.tag = k.tag;
        c.u.msg.ts.name = k.name.c_str();
        testing::internal::CaptureStderr();
        EXPECT_EQ(tb_send(g_p_xdr_stream, &c), 0);
        std::string err = testing::internal::GetCapturedStderr();
        size_t first = err.find("io error in xdr call.");
        EXPECT_NE(first, std::string::npos) << err;
        EXPECT_EQ(err.find("io error in xdr call.", first + 1), std::string::npos) << err;
        std::vector<irk::record> r = rs.records();
        // The warning is the only record that arrives; no part of the failed one comes before it.
        ASSERT_EQ(tt_tags(r), (std::vector<int>{TB_TAG_EXCEPTION}));
        EXPECT_NE(r[0].s("text").find("io error in xdr call."), std::string::npos);
        EXPECT_EQ(r[0].i("level"), 1);
        // 256 characters is the longest name that still fits, so this send checks the limit from
        // its other side as well as the state of the stream.
        std::string n256(256, 'n');  // the next one goes out
        c.tag = TB_TR_SWITCH_IN;
        c.u.msg.ts.name = n256.c_str();
        EXPECT_EQ(tb_send(g_p_xdr_stream, &c), 1);
        r = rs.records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].s("name"), n256);
    }
}

// Handles count up from where the process has got to, in the order in
// which records first name the objects; one object keeps its handle.
TEST_F(RecordStream, HandlesInOrderOfFirstUseAndForLife) {
    static hd a = {K_MD, 0, "a", nullptr, nullptr, nullptr};
    static hd b = {K_CATEGORY, 0, "b", &a, nullptr, nullptr};
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = TB_TAG_PR_DICT;
    c.u.pr_dict.first = (tb_did)&b;
    c.u.pr_dict.last = (tb_did)&a;
    tb_send(g_p_xdr_stream, &c);
    // b is named first in the record and so gets the lower handle, although a is its owner.
    uint32_t hb = tb_handle_find(&b);
    EXPECT_EQ(tb_handle_find(&a), hb + 1);
    // Sending the same record again must reuse both handles.
    tb_send(g_p_xdr_stream, &c);
    EXPECT_EQ(tb_handle_find(&b), hb);
    std::vector<irk::record> r = rs.records();
    ASSERT_EQ(r.size(), 2u);
    for (auto &x : r) {
        EXPECT_EQ(x.i("first"), hb);
        EXPECT_EQ(x.i("last"), hb + 1);
    }
    // an object that goes away gives its handle up; its address is new
    tb_did_release(&b);
    EXPECT_EQ(tb_handle_find(&b), 0u);
    // hb and hb + 1 have been given out, so the next number is hb + 2: a released handle is not
    // used again, even for the same address.
    EXPECT_EQ(tb_handle(&b), hb + 2);
    EXPECT_EQ(tb_handle(nullptr), 0u);
}

// Many objects: the registry grows and removal keeps every other object
// findable.
TEST(Handles, ManyObjectsGrowAndRemoveWithoutLosingAny) {
    // Only the addresses serve as objects, so one byte for each is enough; static storage keeps
    // them distinct from other live objects for the whole run.
    static char objects[5000];
    std::vector<uint32_t> h(5000);
    for (int i = 0; i < 5000; i++) h[size_t(i)] = tb_handle(&objects[i]);
    for (int i = 0; i < 5000; i += 3) tb_did_release(&objects[i]);
    for (int i = 0; i < 5000; i++) {
        // The first release took indexes 0, 3, 6 and so on, 1667 objects, which must now give 0;
        // the other 3333 must still give their first handle.
        uint32_t want = i % 3 == 0 ? 0 : h[size_t(i)];
        ASSERT_EQ(tb_handle_find(&objects[i]), want) << i;
    }
    // Empties the registry of these addresses. A third of them were released before, so releasing
    // an object without a handle must do no harm.
    for (int i = 0; i < 5000; i++) tb_did_release(&objects[i]);
}

namespace {

// a child process that reads the pipe slowly into a string it writes to a
// file; the parent reads the file after the child ends
pid_t slow_reader(int rfd, int wfd, const char *path, int delay_us, int start_us) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The child's own copy of the write end has to go, or read would never report the end of the
    // pipe.
    close(wfd);
    usleep(useconds_t(start_us));
    FILE *out = fopen(path, "wb");
    // 700 bytes is no multiple of a record's size, so reads cut through the middle of records.
    char b[700];
    for (ssize_t n; (n = read(rfd, b, sizeof b)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            // The parent sees this status through waitpid and fails its test.
            _exit(3);
        }
        fwrite(b, 1, size_t(n), out);
        if (delay_us) usleep(useconds_t(delay_us));
    }
    // Closing flushes the output, which _exit would not do. _exit in turn keeps the child from
    // running the test program's exit handlers and from writing out stdio buffers copied by fork.
    fclose(out);
    _exit(0);
}

std::string file_text(const char *path) {
    std::string s;
    FILE *f = fopen(path, "rb");
    if (!f) return s;
    char b[4096];
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    fclose(f);
    return s;
}

// A signal handler may portably write only to an object of this type.
volatile sig_atomic_t g_alarms = 0;
void on_alarm(int) { g_alarms = g_alarms + 1; }

// sends n notices "record i\n" through the stream on fd w
void send_records(int w, int n) {
    // fdopen takes over the descriptor, so the fclose below also closes w. That is what lets the
    // reader see the end of the pipe, and callers must not close it again.
    FILE *f = fdopen(w, "w");
    ASSERT_NE(f, nullptr);
    // Both the stream and the pointer to it are saved, because opening a stream here replaces
    // global state that the rest of the program uses.
    tb_stream saved = g_xdr_stream;
    tb_stream *saved_p = g_p_xdr_stream;
    xdr_vez_stream_open(f, "pipe");
    for (int i = 0; i < n; i++) {
        char t[64];
        snprintf(t, sizeof t, "record %d\n", i);
        tb_chunk c;
        memset(&c, 0, sizeof c);
        c.tag = TB_TAG_MESSAGE;
        c.u.string.text = t;
        ASSERT_EQ(tb_send(g_p_xdr_stream, &c), 1);
    }
    // The error stays set once a write has failed, so one check after the loop covers all the
    // sends.
    EXPECT_EQ(g_xdr_stream.error, 0);
    fclose(f);
    g_xdr_stream = saved;
    g_p_xdr_stream = saved_p;
}

// The number in each text makes a lost, repeated or misplaced record show up at its position.
void expect_records(const std::string &bytes, int n) {
    std::string err;
    std::vector<irk::record> r = irk::read_all(bytes, &err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(r.size(), size_t(n));
    for (int i = 0; i < n; i++)
        ASSERT_EQ(r[size_t(i)].s("text"), "record " + std::to_string(i) + "\n") << i;
}

}  // namespace

// Writes that block on a full pipe are interrupted by a timer whose
// handler does not restart them, and continue after short writes.
TEST(RecordWriting, SlowPipeUnderATimerLosesNothing) {
    // A writable array, because mkstemp puts the real name in place of the X's.
    char path[] = "/tmp/kel_irk_slowXXXXXX";
    int tmp = mkstemp(path);
    ASSERT_GE(tmp, 0);
    close(tmp);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t child = slow_reader(p[0], p[1], path, 300, 0);
    // With the parent's copy closed, the child is the only reader; if it died, the writes would
    // fail instead of blocking for good.
    close(p[0]);

    struct sigaction sa = {};
    sa.sa_handler = on_alarm;  // no SA_RESTART
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    // The first signal comes after 500 microseconds and then one every 500, while the reader
    // pauses 300 after each 700 bytes.
    itimerval tv = {{0, 500}, {0, 500}}, off = {};
    g_alarms = 0;
    setitimer(ITIMER_REAL, &tv, nullptr);
    // Each record takes 25 bytes: the start byte, two tag words, a length word and 12 bytes of
    // padded text. 4000 of them make 100000 bytes, against the 65536 a Linux pipe holds by
    // default.
    const int n = 4000;  // far more than the pipe holds
    send_records(p[1], n);
    // Stopped before waitpid, which a signal could otherwise interrupt.
    setitimer(ITIMER_REAL, &off, nullptr);
    // a timer signal still on its way (valgrind delivers late) must not end
    // the tests: no other test uses the signal, so it stays ignored
    signal(SIGALRM, SIG_IGN);
    // Shows that the timer really fired during the run; without a signal the test would prove
    // nothing.
    EXPECT_GT(g_alarms, 0);

    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expect_records(file_text(path), n);
    unlink(path);
}

// A non-blocking descriptor whose pipe is full: the writer waits until
// the reader makes room, and every byte arrives in order.
TEST(RecordWriting, FullNonBlockingPipeWaitsForRoom) {
    char path[] = "/tmp/kel_irk_fullXXXXXX";
    int tmp = mkstemp(path);
    ASSERT_GE(tmp, 0);
    close(tmp);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The flag applies to the write end only, so the child's reads still block.
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    std::string fill;
    char z[1024];
    memset(z, 'F', sizeof z);
    // Fills the pipe until a write is refused, keeping count of what went in, since the reader
    // will receive these bytes ahead of the records.
    for (;;) {
        ssize_t k = write(p[1], z, sizeof z);
        if (k <= 0) break;
        fill.append(z, size_t(k));
    }
    ASSERT_EQ(errno, EAGAIN);
    // The child waits 100000 microseconds, a tenth of a second, before its first read, so the
    // first record meets a pipe that is still full.
    pid_t child = slow_reader(p[0], p[1], path, 0, 100000);
    close(p[0]);
    const int n = 300;
    send_records(p[1], n);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string got = file_text(path);
    // Must hold before the substr calls, which throw when the start lies beyond the end of the
    // string.
    ASSERT_GE(got.size(), fill.size());
    EXPECT_EQ(got.substr(0, fill.size()), fill);
    expect_records(got.substr(fill.size()), n);
    unlink(path);
}

// A front end that has gone away: the first failed write is one ERROR
// naming the stream, later records fail silently, the error stays set.
TEST(RecordWriting, BrokenPipeIsOneErrorNamingTheStream) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // With no reader left, a write to the pipe fails with EPIPE, the "Broken pipe" of the expected
    // text.
    close(p[0]);
    FILE *f = fdopen(p[1], "w");
    FILE *irkout = g_f_irkout;
    g_f_irkout = f;
    xdr_vez_stream_open(f, "front.irk");
    testing::internal::CaptureStderr();
    tb_bld_message("one\n");
    tb_bld_message("two\n");
    std::string err = testing::internal::GetCapturedStderr();
    // The error comes ahead of "one" because the record is written before the message is printed.
    // "two" follows with no second error, and both messages still reach stderr.
    EXPECT_EQ(err, "KEL/rtl: Broken pipe\nKEL/rti: ERROR, could not write file front.irk\none\ntwo\n");
    EXPECT_NE(g_xdr_stream.error, 0);
    // The globals are detached from f before it is closed, and the fresh tb_stream clears the
    // error, so later tests do not inherit a broken stream.
    g_p_xdr_stream = nullptr;
    g_xdr_open = 0;
    g_xdr_stream = tb_stream{};
    g_f_irkout = irkout;
    fclose(f);
}
