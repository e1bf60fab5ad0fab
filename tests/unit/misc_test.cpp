// Tests of object names, location paths, glob matching, the resumable
// lookups, the searches and the transaction-state texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "init.h"
#include "microtask.h"
#include "misc.h"
#include "diz_trace.h"
#include "print_trace.h"
#include "queue.h"
#include "trace.h"

// ---- glob matching -------------------------------------------------------------

// the matching rules written out directly (exponential in the worst case)
static bool ref_match(const char *p, const char *t) {
    // A used-up pattern matches only a used-up text, so "" accepts "" and rejects "a".
    if (!*p) return !*t;
    if (*p == '*') {
        // A star at the end of the pattern takes whatever is left, including nothing: "a*" matches
        // "a" and "*" matches "".
        if (!p[1]) return true;
        size_t n = strlen(t);
        if (p[1] == '*' || p[1] == '?') {
            // A star before another wildcard may itself take nothing (k = 0), but the rest must be
            // non-empty. For "a**" on "a" the remaining text is "", n is 0 and the loop never
            // runs, so the match fails. On "ab" the rest "b" is tried at k = 0 and the last star
            // accepts it.
            for (size_t k = n; k-- > 0;)  // non-empty suffixes, shortest first
                if (ref_match(p + 1, t + k)) return true;
            return false;
        }
        // The literal after the star is consumed together with it, hence p + 2 and t + k + 1. For
        // "*x" on "xx" the last x is tried first, leaving "" against "", a match. Trying the first
        // x alone would leave "x" over, so the search has to go through the occurrences.
        for (size_t k = n; k-- > 0;)  // occurrences of the literal, from the last
            if (t[k] == p[1] && ref_match(p + 2, t + k + 1)) return true;
        return false;
    }
    // This has to come before the comparison: '?' needs a real character, and stepping to t + 1
    // from the terminator would read past the text.
    if (!*t) return false;
    if (*p != '?' && *p != *t) return false;
    return ref_match(p + 1, t + 1);
}

// pm_match reports a match by returning null and a mismatch by a non-null pointer; the wrapper
// turns that into a bool comparable with ref_match.
static bool matches(const char *p, const char *t) { return pm_match(p, t) == nullptr; }

// Both matchers are held to the same hand-written answers. This also pins down ref_match, on which
// the random comparison below depends.
TEST(Misc, PatternTable) {
    struct {
        const char *pattern, *text;
        bool match;
    } cases[] = {
        {"", "", true},          {"", "a", false},        {"a?c", "abc", true},
        {"a?c", "axc", true},    {"a?c", "ac", false},    {"a?c", "abbc", false},
        {"*", "", true},         {"*", "anything", true}, {"**", "", false},
        {"**", "x", true},       {"*?", "", false},       {"*?", "x", true},
        {"a*", "a", true},       {"a*b", "ab", true},     {"a*b", "axxb", true},
        {"a*b", "axxc", false},  {"*.srv*", "sub.srv[0]", true},
        {"sub.*", "sub.", true}, {"s*b*", "sb", true},    {"a**", "a", false},
        {"a**", "ab", true},
        {"a**b", "ab", true},    {"a**b", "axb", true},   {"*a*", "bab", true},
        {"?", "", false},        {"abc", "abc", true},    {"abc", "abd", false},
        {"*x", "xx", true},      {"a*?", "a", false},     {"a*?", "ab", true},
    };
    for (auto &c : cases) {
        EXPECT_EQ(matches(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
        EXPECT_EQ(ref_match(c.pattern, c.text), c.match) << "reference: " << c.pattern;
    }
    EXPECT_EQ(pm_match(nullptr, ""), nullptr) << "no pattern is the empty pattern";
    EXPECT_NE(pm_match(nullptr, "a"), nullptr);
}

// The fixed seed gives the same 20000 pairs on each run, so a failure can be reproduced from the
// printed pattern and text. The text alphabet has a 'c' that no generated pattern contains as a
// literal, so that character can be covered only by a wildcard.
TEST(Misc, PatternAgreesWithReference) {
    std::mt19937 rng(12345);
    // Both arrays also hold a terminating zero; the % 4 and % 3 below pick from the visible
    // characters and leave it out.
    const char pat_chars[] = "ab*?";
    const char txt_chars[] = "abc";
    for (int round = 0; round < 20000; round++) {
        std::string p, t;
        // Lengths run from 0 to 7 for the pattern and 0 to 8 for the text, so empty strings are
        // included. Short strings also keep the exponential reference affordable.
        int lp = rng() % 8, lt = rng() % 9;
        for (int i = 0; i < lp; i++) p += pat_chars[rng() % 4];
        for (int i = 0; i < lt; i++) t += txt_chars[rng() % 3];
        ASSERT_EQ(matches(p.c_str(), t.c_str()), ref_match(p.c_str(), t.c_str()))
            << "pattern \"" << p << "\" text \"" << t << "\"";
    }
}

// Forty "*a" groups followed by "*b" against 5000 a's make plain backtracking explode, because the
// missing b is discovered only after the stars are placed. ref_match is therefore not called here.
TEST(Misc, PatternPathologicalAndLong) {
    std::string p;
    for (int i = 0; i < 40; i++) p += "*a";
    p += "*b";
    std::string t(5000, 'a');
    EXPECT_NE(pm_match(p.c_str(), t.c_str()), nullptr);
    // With one b at the end the same pattern matches: forty a's serve the groups and the final
    // star takes the rest up to the b.
    t += 'b';
    EXPECT_EQ(pm_match(p.c_str(), t.c_str()), nullptr);
    // A run of stars needs no more than a non-empty text, since a star before another may take
    // nothing; 300 stars must be handled without a blow-up too.
    std::string stars(300, '*');
    EXPECT_EQ(pm_match(stars.c_str(), t.c_str()), nullptr);
}

// ---- a small module ------------------------------------------------------------

static md m_lib, m_main, m_other;
static mi sub, sub2;
static ni srv0, srv1, gate, alloc1, delay1, far_node;
static nq a_nq[4];
static ci a_ci[5];  // cat[0], cat[1], busy (phase), idle (phase), in (port)
static si a_si[6];
static pa a_pa[2];
static double rate = 1.5, mean = 3.0;

// The header is cleared first, so flags must be set after this call, as SetUp does for m_lib. The
// name pointer is stored without copying the text, so the string must outlive the header.
static void set_hd(hd *h, int kind, const char *name, hd *owner) {
    memset(h, 0, sizeof *h);
    h->kind = (int16_t)kind;
    h->name = name;
    h->owner = owner;
}

// The owner must not be null, because its header address becomes the node's owner. The node is
// zeroed as a whole, so p_nq stays null until SetUp gives the node a queue.
static void set_node(ni *n, int kind, const char *name, mi *owner) {
    memset(n, 0, sizeof *n);
    set_hd(&n->h, kind, name, &owner->h);
    n->servers = 1;
    n->power = 1.0;
}

// The fixture builds a small model by hand: a library module, a main module M with submodels sub
// and sub2, and the tables the lookups scan. It replaces the global module list and main module
// for the length of a test, and TearDown puts the saved ones back.
class MiscModule : public ::testing::Test {
  protected:
    qd_head saved_qh;
    md *saved_main;

    void SetUp() override {
        saved_qh = g_md_qh;
        saved_main = g_p_md_main;
        memset(&m_lib, 0, sizeof m_lib);
        set_hd(&m_lib.h, K_MD, "lib", nullptr);
        m_lib.h.flags = HD_LIBRARY;
        memset(&m_main, 0, sizeof m_main);
        set_hd(&m_main.h, K_MD, "M", nullptr);
        memset(&m_other, 0, sizeof m_other);
        set_hd(&m_other.h, K_MD, "N", nullptr);

        memset(&sub, 0, sizeof sub);
        set_hd(&sub.h, K_MI, "sub", &m_main.h);
        memset(&sub2, 0, sizeof sub2);
        set_hd(&sub2.h, K_MI, "sub2", &m_main.h);
        set_node(&srv0, K_SERVICE_NODE, "srv[0]", &sub);
        set_node(&srv1, K_SERVICE_NODE, "srv[1]", &sub);
        set_node(&gate, K_BLOCK_NODE, "gate", &sub);
        set_node(&alloc1, K_ALLOCATE_NODE, "grab", &sub);
        set_node(&delay1, K_DELAY_NODE, "wait", &sub);
        set_node(&far_node, K_SERVICE_NODE, "far", &sub2);
        // This is the order of the queue table. gate stands between the two servers, so a lookup
        // by node kind has to step over it. grab and wait get no queue, which the lookup and
        // queue_length tests rely on.
        ni *owners[4] = {&srv0, &gate, &srv1, &far_node};
        for (int i = 0; i < 4; i++) {
            memset(&a_nq[i], 0, sizeof a_nq[i]);
            set_hd(&a_nq[i].h, K_NQ, "", &owners[i]->h);
            owners[i]->p_nq = &a_nq[i];
        }
        set_hd(&a_ci[0].h, K_CATEGORY, "cat[0]", &m_main.h);
        set_hd(&a_ci[1].h, K_CATEGORY, "cat[1]", &m_main.h);
        set_hd(&a_ci[2].h, K_PHASE, "busy", &m_main.h);
        set_hd(&a_ci[3].h, K_PHASE, "idle", &m_main.h);
        set_hd(&a_ci[4].h, K_PORT, "in", &m_main.h);

        memset(a_si, 0, sizeof a_si);
        // The statistics cover the ways a name is found: a name of its own, a null or empty name
        // that falls back to the kind, and a label on an arc.
        set_hd(&a_si[0].h, K_CONTINUOUS, "load", &sub.h);
        set_hd(&a_si[1].h, K_RESPONSE, nullptr, &srv0.h);
        set_hd(&a_si[2].h, K_RESPONSE, nullptr, &srv0.h);
        a_si[2].flags = SI_ITEM;  // a breakdown item of a_si[1]
        set_hd(&a_si[3].h, K_RESPONSE, nullptr, &srv1.h);
        set_hd(&a_si[4].h, K_ARC, nullptr, &sub.h);
        a_si[4].label = "to_srv";
        set_hd(&a_si[5].h, K_RESPONSE, "", &m_main.h);
        // The list links run in array order with null at both ends, so the expected lookup results
        // can be read from the array indices.
        for (int i = 0; i < 6; i++) {
            a_si[i].next = i < 5 ? &a_si[i + 1] : nullptr;
            a_si[i].prev = i > 0 ? &a_si[i - 1] : nullptr;
        }
        memset(a_pa, 0, sizeof a_pa);
        set_hd(&a_pa[0].h, K_PA, "rate", &m_main.h);
        // The entry points at the variable itself, which lets the lookup test compare the returned
        // address with &rate.
        a_pa[0].value = &rate;
        set_hd(&a_pa[1].h, K_PA, "mean", &sub.h);
        a_pa[1].value = &mean;

        m_main.a_nq = a_nq;
        m_main.n_nq = 4;
        m_main.a_ci = a_ci;
        m_main.n_ci = 5;
        m_main.si_first = &a_si[0];
        m_main.si_last = &a_si[5];
        m_main.n_si = 6;
        m_main.a_pa = a_pa;
        m_main.n_pa = 2;

        // the list as linking makes it: the library module first
        m_lib.next = &m_main;
        // m_other is filled in but left out of the list; only link_other makes it part of the
        // model.
        m_main.next = nullptr;
        g_md_qh.first = &m_lib;
        g_md_qh.last = &m_main;
        g_p_md_main = &m_main;
    }
    void TearDown() override {
        g_md_qh = saved_qh;
        g_p_md_main = saved_main;
    }
    // M and N are then both modules without the library flag, so ir_multi_module() turns 1 and
    // printed names gain a module part. The tail pointer has to move together with the link.
    void link_other() {  // a second user module
        m_main.next = &m_other;
        m_other.next = nullptr;
        g_md_qh.last = &m_other;
    }
    // The buffer must begin as an empty string, because gt_sprint_location appends to the text
    // already there.
    static std::string loc(hd *h) {
        char b[256] = "";
        gt_sprint_location(b, sizeof b, h);
        return b;
    }
};

TEST_F(MiscModule, MultiModule) {
    EXPECT_EQ(ir_multi_module(), 0) << "library and main modules only";
    link_other();
    EXPECT_EQ(ir_multi_module(), 1);
}

// With one user module the module name is left out, except where the path would otherwise say
// nothing about the place: the module itself and a statistic owned directly by it. After
// link_other the module leads the tested paths.
TEST_F(MiscModule, LocationPaths) {
    EXPECT_EQ(loc(&srv0.h), "sub.srv[0]");
    EXPECT_EQ(loc(&sub.h), "sub");
    EXPECT_EQ(loc(&m_main.h), "M") << "a module alone names itself";
    EXPECT_EQ(loc(&a_si[1].h), "sub.srv[0].response") << "a nameless statistic by its kind";
    EXPECT_EQ(loc(&a_si[4].h), "sub.to_srv") << "an arc statistic by its label";
    EXPECT_EQ(loc(&a_si[5].h), "M.response") << "a model statistic shows its module";
    EXPECT_EQ(loc(&a_pa[0].h), "rate");
    EXPECT_EQ(loc(nullptr), "NULL");
    link_other();
    EXPECT_EQ(loc(&srv0.h), "M.sub.srv[0]");
    EXPECT_EQ(loc(&m_main.h), "M");
    EXPECT_EQ(loc(&a_pa[0].h), "M.rate");
}

TEST_F(MiscModule, ContextsAndDictionaryNames) {
    char b[64];
    // Selects one of the two context printers and empties the shared buffer first, since they too
    // are given a buffer with a current text. A nonzero "all" makes a null object read "ALL"
    // instead of "NULL".
    auto ctx = [&](hd *h, int all, bool second) {
        b[0] = 0;
        (second ? gt_sprint_context2 : gt_sprint_context)(b, sizeof b, h, all);
        return std::string(b);
    };
    EXPECT_EQ(ctx(&a_ci[1].h, 0, false), "cat[1]");
    EXPECT_EQ(ctx(&a_ci[1].h, 0, true), "cat[1]");
    EXPECT_EQ(ctx(nullptr, 1, false), "ALL");
    EXPECT_EQ(ctx(nullptr, 0, true), "NULL");
    link_other();
    EXPECT_EQ(ctx(&a_ci[1].h, 0, false), "cat::M[1]") << "module before the index part";
    EXPECT_EQ(ctx(&a_ci[2].h, 0, false), "busy::M");
    EXPECT_EQ(ctx(&a_ci[1].h, 0, true), "M.cat[1]");
    b[0] = 0;
    // The dictionary name drops the index: srv[1] comes out as srv, behind its module and
    // submodel.
    gt_sprint_dict_name(b, sizeof b, &srv1.h, 1);
    EXPECT_STREQ(b, "M.sub.srv");
    b[0] = 0;
    gt_trace_category(b, sizeof b, 0);
    EXPECT_STREQ(b, "NULL");
}

// The size counts the terminator and the text already present. With 6 bytes, five characters
// "sub.s" fit and b[6] keeps its 'x'. With "ab" present and 5 bytes, two more characters fit,
// giving "absu".
TEST_F(MiscModule, TextsAreCutNotOverrun) {
    char b[8];
    memset(b, 'x', sizeof b);
    b[0] = 0;
    gt_sprint_location(b, 6, &srv0.h);
    EXPECT_STREQ(b, "sub.s");
    EXPECT_EQ(b[6], 'x');
    strcpy(b, "ab");
    gt_sprint_location(b, 5, &srv0.h);
    EXPECT_STREQ(b, "absu") << "appended after the text present";
}

TEST_F(MiscModule, TransactionLocation) {
    char b[128];
    auto tl = [&](ni *n, mi *m) {
        b[0] = 0;
        tb_tr_location loc = {(tb_did)n, (tb_did)m};
        // The module setting is passed again on each call, because link_other changes the answer
        // of ir_multi_module() before the last check.
        tb_text_names(gt_did_name, ir_multi_module());
        gt_trace_tr_location(b, sizeof b, &loc);
        return std::string(b);
    };
    EXPECT_EQ(tl(&srv0, &sub), "sub.srv[0]");
    EXPECT_EQ(tl(nullptr, &sub), "sub");
    // far_node belongs to sub2 while the transaction is in sub, so the text names both places.
    EXPECT_EQ(tl(&far_node, &sub), "sub2.far from sub");
    link_other();
    EXPECT_EQ(tl(&srv0, &sub), "M.sub.srv[0]");
}

TEST_F(MiscModule, TransactionStateText) {
    static t_trans tr;
    memset(&tr, 0, sizeof tr);
    tr.h.kind = K_TR;
    tr.id = 7;
    tr.ts_category = &a_ci[1];
    // ts_phase holds either the address of a phase constant or a plain number. The first text
    // shows the constant's name, and the later value 42 is printed as digits.
    tr.ts_phase = (intptr_t)&a_ci[2];
    tr.ts_port = &a_ci[4];
    char name[] = "say \"hi\"";
    tr.ts_name = name;
    double saved_tm = g_tm_current;
    unsigned long saved_count = g_trace_count;
    g_tm_current = 2.5;
    g_trace_count = 3;
    tb_text_names(gt_did_name, 0);
    // the texts of a header filled without a record stream
    tb_trace_ts ts;
    // These lambdas carry the names of the functions they call, so the :: is needed to reach the
    // real ones. Each first fills the trace header from the transaction, with null in place of a
    // record stream.
    auto gt_ts = [&](char *b, size_t cap, t_trans *t) {
        tb_fill_trace_ts(nullptr, &ts, t);
        ::gt_ts(b, cap, &ts);
    };
    auto gt_trans_state = [&](char *b, size_t cap, t_trans *t) {
        tb_fill_trace_ts(nullptr, &ts, t);
        ::gt_trans_state(b, cap, ts.id, ts.category, ts.phase, ts.phase_is_object, ts.port, ts.name);
    };
    char b[256] = "";
    gt_ts(b, sizeof b, &tr);
    // Quotes inside the name are escaped, and the time and trace count follow the braces. Further
    // down, a null name is dropped from the braces while a null port is still written as NULL.
    EXPECT_STREQ(b, "{7,cat[1],busy,in,\"say \\\"hi\\\"\"} @ 2.5 # 3");
    tr.ts_phase = 42;
    tr.ts_name = nullptr;
    tr.ts_port = nullptr;
    b[0] = 0;
    gt_trans_state(b, sizeof b, &tr);
    EXPECT_STREQ(b, "{7,cat[1],42,NULL}");
    g_time_digits = 8;
    b[0] = 0;
    gt_ts(b, sizeof b, nullptr);
    EXPECT_STREQ(b, "{0,NULL,0,NULL} @ 2.50000000e+00 # 3");
    g_time_digits = 5;
    // Each of the 2000 quotes needs a backslash, so the text far exceeds 256 bytes. The result
    // must still be terminated, at 255 characters.
    std::string longname(2000, '"');
    tr.ts_name = longname.data();
    b[0] = 0;
    gt_trans_state(b, sizeof b, &tr);
    EXPECT_EQ(strlen(b), sizeof b - 1) << "cut at the buffer";
    g_tm_current = saved_tm;
    g_trace_count = saved_count;
}

// tb_time_format also corrects g_time_digits: 3, 16 and 20 fall back to 5 and "%lg", while 6, 8
// and 15 are kept and select the exponent form. The global is set back to 5 at the end for later
// tests.
TEST(Misc, TimeFormat) {
    struct {
        int digits;
        const char *format;
        int after;
    } cases[] = {{5, "%lg", 5}, {6, "%.6e", 6}, {8, "%.8e", 8}, {15, "%.15e", 15},
                 {3, "%lg", 5}, {16, "%lg", 5}, {20, "%lg", 5}};
    for (auto &c : cases) {
        g_time_digits = c.digits;
        EXPECT_STREQ(tb_time_format(), c.format) << c.digits;
        EXPECT_EQ(g_time_digits, c.after);
    }
    g_time_digits = 5;
}

TEST_F(MiscModule, NameBuiltins) {
    EXPECT_STREQ(node_name(&srv0, 0), "srv[0]");
    EXPECT_STREQ(node_name(&srv0, 1), "sub.srv[0]");
    EXPECT_STREQ(submodel_name(&sub, 1), "sub");
    EXPECT_STREQ(module_name(&m_main, 0), "M");
    EXPECT_STREQ(phase_name(7, 0), "7");
    EXPECT_STREQ(phase_name((long)&a_ci[3], 0), "idle");
    // One byte past a phase constant is not the address of one, so the value is printed as a
    // number, not followed as a pointer.
    EXPECT_STREQ(phase_name((long)&a_ci[3] + 1, 0), std::to_string((long)&a_ci[3] + 1).c_str());
    EXPECT_STREQ(category_name(&a_ci[0], 0), "cat[0]");
    EXPECT_STREQ(port_name(&a_ci[4], 1), "in");
    EXPECT_STREQ(statistic_name(&a_si[1], 1, 0), "response");
    EXPECT_STREQ(statistic_name(&a_si[4], 1, 0), "to_srv");
    EXPECT_STREQ(statistic_name(&a_si[0], 0, 0), "load");
    EXPECT_STREQ(statistic_name(&a_si[0], 0, 1), "sub.load");
    EXPECT_STREQ(category_name(nullptr, 0), "");
    // A constant of the wrong kind yields "" and a message on stderr, whereas the null above
    // yields just "". One capture spans both calls, so the two messages are searched for in the
    // same text.
    testing::internal::CaptureStderr();
    EXPECT_STREQ(category_name(&a_ci[4], 0), "");
    EXPECT_STREQ(port_name(&a_ci[0], 0), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("value is not a category const"), std::string::npos);
    EXPECT_NE(err.find("value is not a port const"), std::string::npos);
    link_other();
    EXPECT_STREQ(category_name(&a_ci[0], 1), "cat::M[0]");
}

// The second argument is the number of the match, counted from 0, and a null pattern reuses the
// last one given. Index 0 starts the scan again from the front, and a new pattern replaces the
// old.
TEST_F(MiscModule, LookupFirstNextExhausted) {
    EXPECT_EQ(lookup_service_node("*srv*", 0), &srv0);
    EXPECT_EQ(lookup_service_node(nullptr, 1), &srv1);
    EXPECT_EQ(lookup_service_node(nullptr, 1), &srv1) << "the same again without a scan";
    EXPECT_EQ(lookup_service_node(nullptr, 2), nullptr);
    EXPECT_EQ(lookup_service_node(nullptr, 0), &srv0) << "restart keeps the pattern";
    EXPECT_EQ(lookup_service_node("sub2.*", 0), &far_node);
    EXPECT_EQ(lookup_block_node("*", 0), &gate);
    EXPECT_EQ(lookup_allocate_node("*", 0), nullptr) << "grab owns no queue";
    // every node owning a queue, in table order
    ni *expect[] = {&srv0, &gate, &srv1, &far_node, nullptr};
    for (int i = 0; i < 5; i++) EXPECT_EQ(lookup_queue_node(i ? nullptr : "*", i), expect[i]) << i;
}

// Each kind of lookup keeps its own pattern and position, so mixing them must not disturb a scan
// in progress.
TEST_F(MiscModule, LookupsInterleaved) {
    EXPECT_EQ(lookup_service_node("*", 0), &srv0);
    EXPECT_EQ(lookup_block_node("*", 0), &gate);
    EXPECT_EQ(lookup_category("cat*", 0), &a_ci[0]);
    EXPECT_EQ(lookup_statistic("*response", 0, 0), &a_si[1]);
    // each continues where it was, whatever ran in between
    EXPECT_EQ(lookup_service_node(nullptr, 1), &srv1);
    EXPECT_EQ(lookup_category(nullptr, 1), &a_ci[1]);
    EXPECT_EQ(lookup_block_node(nullptr, 1), nullptr);
    EXPECT_EQ(lookup_statistic(nullptr, 1, 0), &a_si[3]) << "breakdown items are skipped";
    EXPECT_EQ(lookup_service_node(nullptr, 2), &far_node);
    EXPECT_EQ(lookup_statistic(nullptr, 2, 0), &a_si[5]);
    EXPECT_EQ(lookup_category(nullptr, 2), nullptr);
}

TEST_F(MiscModule, LookupKindsAndTables) {
    EXPECT_EQ(lookup_phase("*", 0), &a_ci[2]);
    EXPECT_EQ(lookup_phase(nullptr, 1), &a_ci[3]);
    EXPECT_EQ(lookup_port("?n", 0), &a_ci[4]);
    EXPECT_EQ(ci_lookup("*", 4, 0), &a_ci[4]) << "kind 0: every constant";
    EXPECT_EQ(lookup_parameter("rate", 0), &rate) << "the value's address";
    EXPECT_EQ(lookup_parameter("sub.*", 0), &mean);
    EXPECT_EQ(lookup_continuous("*", 0), &a_si[0]);
    EXPECT_EQ(lookup_arc("*.to_*", 0), &a_si[4]);
    EXPECT_EQ(lookup_response("M.*", 0), &a_si[5]);
    EXPECT_EQ(lookup_utilization("*", 0), nullptr);
    EXPECT_EQ(lookup_response("*", -1), nullptr);
    link_other();  // names now carry the module
    // A new pattern can be asked for a later match at once: index 1 passes over srv[0] and returns
    // srv[1].
    EXPECT_EQ(lookup_service_node("M.sub.srv*", 1), &srv1);
    EXPECT_EQ(lookup_category("cat::M*", 1), &a_ci[1]);
}

// Dimensions are read from the brackets in the name: "grid[3][4]" has two, with values 3 and 4. A
// position outside them gives -1. A plain name has 0 dimensions, while an empty name gives -1.
TEST_F(MiscModule, Dimensions) {
    static ni grid, one, plain, anon;
    set_node(&grid, K_SERVICE_NODE, "grid[3][4]", &sub);
    set_node(&one, K_SERVICE_NODE, "one[12]", &sub);
    set_node(&plain, K_SERVICE_NODE, "plain", &sub);
    set_node(&anon, K_SERVICE_NODE, "", &sub);
    EXPECT_EQ(get_num_dimensions(&grid.h), 2);
    EXPECT_EQ(get_object_index(&grid.h, 0), 3);
    EXPECT_EQ(get_object_index(&grid.h, 1), 4);
    EXPECT_EQ(get_object_index(&grid.h, 2), -1);
    EXPECT_EQ(get_object_index(&grid.h, -1), -1);
    EXPECT_EQ(get_object_index(&one.h, 0), 12);
    EXPECT_EQ(get_object_index(&one.h, 1), -1);
    EXPECT_EQ(get_num_dimensions(&plain.h), 0);
    EXPECT_EQ(get_num_dimensions(&anon.h), -1);
    hd bad;
    set_hd(&bad, 0, "x[1]", nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_num_dimensions(&bad), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not legal object, cannot return dimension"),
              std::string::npos);
}

// K_NODE stands for the node kinds in id_match, on either side. get_env does not find srv0 under
// K_NODE, but get_hd does, so the two searches are not interchangeable. A search may also end at
// the object it starts from, as for srv0.
TEST_F(MiscModule, OwnerSearches) {
    EXPECT_TRUE(id_match(K_NODE, K_SINK_NODE));
    EXPECT_TRUE(id_match(K_SERVICE_NODE, K_NODE));
    EXPECT_TRUE(id_match(K_MI, K_MI));
    EXPECT_FALSE(id_match(K_NODE, K_MI));
    EXPECT_FALSE(id_match(K_SERVICE_NODE, K_BLOCK_NODE));
    EXPECT_EQ(get_env(K_MD, &a_si[1].h), &m_main.h);
    EXPECT_EQ(get_env(K_MI, &a_si[1].h), &sub.h);
    EXPECT_EQ(get_env(K_SERVICE_NODE, &srv0.h), &srv0.h);
    EXPECT_EQ(get_env(K_NODE, &a_si[1].h), nullptr);
    EXPECT_EQ(get_hd(K_NODE, &a_si[1].h), &srv0.h);
    EXPECT_EQ(get_env(K_MD, nullptr), nullptr);
    EXPECT_EQ(tr_find_submodel(&a_si[1].h), &sub);
    EXPECT_EQ(tr_find_module(&srv0.h), &m_main);
    static t_trans tr;
    memset(&tr, 0, sizeof tr);
    tr.h.kind = K_TR;
    EXPECT_EQ(tr_find_md(&tr), &m_main) << "the main module by default";
    tr.env.p_mi = &sub;
    EXPECT_EQ(tr_find_module(&tr.h), &m_main);
    EXPECT_EQ(hd_set_flags(&gate.h, 0x24), 0u);
    EXPECT_EQ(hd_get_flags(&gate.h), 0x24u);
    EXPECT_EQ(hd_get_flags(nullptr), 0u);
}

TEST_F(MiscModule, QueueLength) {
    static t_trans m[3];
    memset(m, 0, sizeof m);
    m[0].ts_category = &a_ci[0];
    m[1].ts_category = &a_ci[1];
    m[2].ts_category = &a_ci[0];
    // Linking a transaction does not update the count, so n_members is raised by hand. a_nq[0] is
    // the queue of srv0, and the next SetUp clears it, so nothing is unlinked here.
    for (auto &t : m) {
        qd_intail(TR_OFF(l_queue), &a_nq[0].members, &t);
        a_nq[0].n_members++;
    }
    EXPECT_EQ(queue_length(&srv0, nullptr), 3);
    EXPECT_EQ(queue_length(&srv0, &a_ci[0]), 2);
    EXPECT_EQ(queue_length(&srv0, &a_ci[1]), 1);
    EXPECT_EQ(queue_length(&gate, nullptr), 0);
    EXPECT_DEATH(queue_length(&delay1, nullptr), "queue_length only available for queueing nodes");
}

// Valid indices run from 0 to bound - 1, so 5 of 5 is refused. The fatal reports are run as death
// tests, in a child process, so the test itself carries on.
TEST(Misc, Reporters) {
    i_range(0, 1);
    i_range(4, 5);
    EXPECT_DEATH(i_range(5, 5), "array index out of bounds");
    EXPECT_DEATH(i_range(-1, 5), "array index out of bounds");
    EXPECT_DEATH(tr_method(), "method is undefined, nested, or local to another module");
    EXPECT_DEATH(tr_port_method(), "method is undefined, nested, or local to another module");
    EXPECT_DEATH(st_no_allocate(), "unsuccessful attempt to allocate resources");
    EXPECT_DEATH(st_no_release(), "unsuccessful attempt to release resources");
    EXPECT_DEATH(ts_noselect(), "no out-arc selected");
}

TEST(Misc, StringCompare) {
    const char *a = "abc";
    EXPECT_EQ(i_strcmp(a, a), 0);
    EXPECT_EQ(i_strcmp(nullptr, a), -1);
    EXPECT_EQ(i_strcmp(a, nullptr), 1);
    EXPECT_EQ(i_strcmp(nullptr, nullptr), 0);
    EXPECT_LT(i_strcmp("abc", "abd"), 0);
    EXPECT_GT(i_strcmp("b", "a"), 0);
    // The copy has another address than a, so this equality comes from the characters and not from
    // the shortcut of equal pointers.
    std::string s = "abc";
    EXPECT_EQ(i_strcmp(a, s.c_str()), 0);
}

// The two transactions go on the global live list with ids following the current sequence number.
// The sequence and overflow counters are saved first, as the test moves both.
TEST(Misc, TransactionSearches) {
    EXPECT_EQ(lookup_trans(0), g_p_tr_root);
    static t_trans t1, t2;
    memset(&t1, 0, sizeof t1);
    memset(&t2, 0, sizeof t2);
    t1.h.kind = t2.h.kind = K_TR;
    uint32_t saved_seq = g_tr_id_seq;
    long saved_overflow = g_tr_id_seq_overflow;
    g_tr_id_seq_overflow = 0;  // ids have not wrapped
    t1.id = saved_seq + 1;
    t2.id = saved_seq + 2;
    char n1[] = "job", n2[] = "job";
    t1.ts_name = n1;
    t2.ts_name = n2;
    qd_intail(TR_OFF(l_live), &g_qh_tr, &t1);
    qd_intail(TR_OFF(l_live), &g_qh_tr, &t2);
    // t1 is already on the list, but its id lies above g_tr_id_seq, so the search returns null
    // until the sequence is raised.
    EXPECT_EQ(tr_find_id(saved_seq + 1), nullptr) << "beyond the last id issued";
    g_tr_id_seq = saved_seq + 2;
    EXPECT_EQ(tr_find_id(saved_seq + 1), &t1);
    EXPECT_EQ(tr_find_id(saved_seq + 2), &t2);
    EXPECT_EQ(tr_find_id(-3), nullptr);
    g_tr_id_seq = saved_seq;
    g_tr_id_seq_overflow = 1;
    EXPECT_EQ(tr_find_id(saved_seq + 2), &t2) << "after a wrap any id may be live";
    g_tr_id_seq = saved_seq + 2;
    g_tr_id_seq_overflow = 0;
    // The second argument is where to resume: null starts at the head, &t1 gives the next one of
    // the same name, and &t2 finds no more.
    EXPECT_EQ(tr_find_name("job", nullptr), &t1);
    EXPECT_EQ(tr_find_name("job", &t1), &t2);
    EXPECT_EQ(tr_find_name("job", &t2), nullptr);
    EXPECT_EQ(tr_find_name("nobody", nullptr), nullptr);
    // The records must leave the global list before the test ends, or later walks of the live list
    // would still meet them.
    qd_remove(TR_OFF(l_live), &g_qh_tr, &t2);
    qd_remove(TR_OFF(l_live), &g_qh_tr, &t1);
    g_tr_id_seq = saved_seq;
    g_tr_id_seq_overflow = saved_overflow;
}
