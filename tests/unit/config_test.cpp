// Validity checks: memory classes of good, misaligned, read-only and
// unmapped addresses, the checks by kind at each level, and the silent
// tests; a probe of unmapped memory fails the check without a crash.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "microtask.h"
#include "version.h"

namespace {

// Maps three kinds of page before each test and unmaps them after it. The validity level is a
// global that the tests change freely, so it is saved here and restored in TearDown even when an
// expectation fails.
struct ConfigTest : testing::Test {
    char *none = nullptr;   // a page with no access
    char *pair = nullptr;   // a readable page followed by one with no access
    char *ro = nullptr;     // a read-only page outside the program image
    int saved_level = 0;
    void SetUp() override {
        saved_level = g_legal_level;
        none = (char *)mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        pair = (char *)mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Both pages come from one mapping, so they are adjacent: pair + 4095 is the last usable
        // byte and pair + 4096 the first that faults.
        mprotect(pair + 4096, 4096, PROT_NONE);
        ro = (char *)mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    void TearDown() override {
        g_legal_level = saved_level;
        munmap(none, 4096);
        munmap(pair, 8192);
        munmap(ro, 4096);
    }
    // the check's result and what it wrote on the standard error stream
    template <class F>
    std::pair<int, std::string> quietly(F f) {
        // The check runs between the start and end of the capture, so the text returned is this
        // call's alone and an empty string proves that it was silent.
        testing::internal::CaptureStderr();
        int r = f();
        return {r, testing::internal::GetCapturedStderr()};
    }
};

// Constant data lies in the read-only part of the program image, while the plain int below lies in
// its writable part; the two give different memory classes.
const char k_literal[] = "a read-only text";
int g_data_word = 5;

// Builds the text that a failed check is expected to write, with the address in hexadecimal. It
// has to follow the checker's wording exactly, since the tests search for it as a substring.
std::string warning_of(const void *p, const char *kind) {
    char b[128];
    snprintf(b, sizeof b, "invalid pointer 0x%lx or corrupt %s", (unsigned long)p, kind);
    return b;
}

}  // namespace

TEST_F(ConfigTest, MemoryClasses) {
    int local = 0;
    void *heap = malloc(64);
    char *big = (char *)malloc(1 << 22);  // a separate mapping
    struct {
        const void *p;
        int align;
        // The expected class: 0 for an address that fails, 1 for read-only data of the program
        // image, 3 for writable memory. A read-only page outside the image gets 0, not 1.
        int cls;
    } cases[] = {
        {nullptr, 1, 0},
        {(void *)4095, 1, 0},
        {k_literal, 1, 1},
        {(const void *)&tr_ini_root, 1, 1},
        {&g_data_word, 4, 3},
        {(char *)&g_data_word + 1, 4, 0},  // misaligned
        {(char *)&g_data_word + 1, 1, 3},
        {heap, 8, 3},
        {(char *)heap + 4, 16, 0},  // above 8 counts as 8
        {&local, 4, 3},
        {big + 12345, 1, 3},
        {none, 1, 0},
        {ro, 1, 0},  // readable but not writable
        {pair + 4095, 1, 3},
        {pair + 4096, 1, 0},
    };
    for (auto &c : cases) EXPECT_EQ(p_legal(c.p, c.align), c.cls) << c.p << " align " << c.align;
    free(heap);
    free(big);
}

TEST_F(ConfigTest, ObjectsCrossingIntoUnmappedPagesFail) {
    // These 64 bytes end exactly at the page boundary and pass. One byte more puts the last one at
    // offset 4096, on the page without access, so both ends of an object have to be looked at.
    EXPECT_EQ(p_legal_obj(pair + 4096 - 64, 8, 64), 3);
    EXPECT_EQ(p_legal_obj(pair + 4096 - 64, 8, 65), 0);
    EXPECT_EQ(p_legal_obj(pair + 100, 8, 4096), 0);
    // a writable object may not run into the read-only image
    EXPECT_EQ(p_legal_obj(k_literal, 1, sizeof k_literal), 1);
}

// The heap that shrinks back leaves addresses that were inside it: the check
// asks where the heap ends now instead of trusting an earlier answer, so
// that the full check warns instead of faulting on the kind word.
TEST_F(ConfigTest, AddressBeyondAShrunkHeapFails) {
    p_legal(&g_data_word, 4);  // the image bounds are known from here on
    const intptr_t page = 4096, grow = 8 * page;
    char *brk0 = static_cast<char *>(sbrk(0));
    // The break is rounded up to a page and two pages are added, which lands inside the eight
    // pages grown. With a break of 0x1234 this gives 0x2000 and then 0x4000, while the grown heap
    // ends at 0x9234.
    char *probe_at = reinterpret_cast<char *>((reinterpret_cast<intptr_t>(brk0) + page - 1) / page * page) + 2 * page;
    ASSERT_NE(sbrk(grow), (void *)-1);
    EXPECT_EQ(p_legal(probe_at, 8), 3);
    ASSERT_NE(sbrk(-grow), (void *)-1);
    // Shows that nothing else moved the break in the meantime; otherwise the probed address could
    // still belong to the heap.
    ASSERT_EQ(sbrk(0), brk0);
    unsigned char resident;
    // mincore fails for an unmapped page, so a result of 0 means that the page is still there and
    // the rest of the test would prove nothing.
    if (mincore(probe_at, page, &resident) == 0)  // a checker that keeps the heap mapped
        GTEST_SKIP() << "the shrunk heap stays mapped here";
    EXPECT_EQ(p_legal(probe_at, 8), 0);
    g_legal_level = 2;
    auto r = quietly([&] { return tr_legal(probe_at); });
    g_legal_level = 1;
    EXPECT_EQ(r.first, 0);
    EXPECT_NE(r.second.find("or corrupt transaction"), std::string::npos) << r.second;
}

TEST_F(ConfigTest, PointerLevelCheck) {
    g_legal_level = 1;
    // At level 1 the pointer is accepted without being probed, even though the page has no access.
    // From level 2 it is probed, and the failure is reported.
    EXPECT_EQ(p_legal_level(none, 1), 1);
    g_legal_level = 2;
    auto r = quietly([&] { return p_legal_level(none, 1); });
    EXPECT_EQ(r.first, 0);
    char b[64];
    snprintf(b, sizeof b, "invalid pointer 0x%lx\n", (unsigned long)none);
    EXPECT_NE(r.second.find(std::string("|     ") + b), std::string::npos) << r.second;
    EXPECT_EQ(p_legal_level(&g_data_word, 4), 1);
}

// the checks of one kind at each level over good, corrupt and unmapped objects
TEST_F(ConfigTest, ChecksByKindAndLevel) {
    ni *node = (ni *)calloc(1, sizeof(ni));
    node->h.kind = K_SINK_NODE;
    node->h.name = "sink";
    t_trans *tr = (t_trans *)calloc(1, sizeof(t_trans));
    tr->h.kind = K_TR;
    ni *bad_owner = (ni *)calloc(1, sizeof(ni));
    *bad_owner = *node;
    // A copy of the good node that differs only in its owner, so a failure can come only from
    // following that pointer.
    bad_owner->h.owner = (hd *)none;
    ni *ro_node = (ni *)ro;  // zero bytes, read-only

    // The rows show how the depth grows with the level. A node has its kind tested even at level
    // 0, where a transaction check passes anything; the owner is followed at level 2 but not at
    // level 1. The full checks fail on bad objects whatever the level is.
    struct {
        const char *what;
        int (*fn)(const void *);
        const void *p;
        int level;  // -1: the full check
        int ok;
        const char *kind;
    } cases[] = {
        {"node full", ni_legal, node, -1, 1, "node"},
        {"node L1", ni_legal_level, node, 1, 1, "node"},
        {"node L0", ni_legal_level, node, 0, 1, "node"},
        {"trans as node L0", ni_legal_level, tr, 0, 0, "node"},
        {"trans as node L1", ni_legal_level, tr, 1, 0, "node"},
        {"trans L0", tr_legal_level, node, 0, 1, "transaction"},  // level 0 passes
        {"node as trans L1", tr_legal_level, node, 1, 0, "transaction"},
        {"trans full", tr_legal, tr, -1, 1, "transaction"},
        {"unmapped node full", ni_legal, none, -1, 0, "node"},
        {"unmapped node L2", ni_legal_level, none, 2, 0, "node"},
        {"read-only node full", ni_legal, ro_node, -1, 0, "node"},
        {"bad owner full", ni_legal, bad_owner, -1, 0, "node"},
        {"bad owner L1", ni_legal_level, bad_owner, 1, 1, "node"},
        {"bad owner L2", ni_legal_level, bad_owner, 2, 0, "node"},
        {"literal as trans full", tr_legal, k_literal, -1, 0, "transaction"},
        {"null node L0", ni_legal_level, nullptr, 0, 0, "node"},
        {"null hd full", hd_legal, nullptr, -1, 0, "object"},
        {"node as object", hd_legal, node, -1, 1, "object"},
    };
    for (auto &c : cases) {
        // A row with -1 leaves the level as an earlier row set it, so the full checks run under
        // different levels and must not depend on them.
        if (c.level >= 0) g_legal_level = c.level;
        auto r = quietly([&] { return c.fn(c.p); });
        EXPECT_EQ(r.first, c.ok) << c.what;
        // A check that passes must also be silent; one that fails must name the address and the
        // kind it expected.
        if (c.ok)
            EXPECT_EQ(r.second, "") << c.what;
        else
            EXPECT_NE(r.second.find(warning_of(c.p, c.kind)), std::string::npos) << c.what << r.second;
    }
    free(node);
    free(tr);
    free(bad_owner);
}

// The records start zeroed and are then changed a field or two at a time, so that each change in a
// check's result can be put down to the fields just set.
TEST_F(ConfigTest, FieldTestsOfRecordsWithoutHeaders) {
    rq *r = (rq *)calloc(1, sizeof(rq));
    fh *f = (fh *)calloc(1, sizeof(fh));
    f->h.kind = K_FH;
    pa *p = (pa *)calloc(1, sizeof(pa));
    p->h.kind = K_PA;
    int value = 0;
    uv *u = (uv *)calloc(1, sizeof(uv));
    u->h.kind = K_UV;
    fr frame = {};
    frame.p_fh = f;

    g_legal_level = 1;
    EXPECT_EQ(quietly([&] { return rq_legal_level(r); }).first, 0);  // state 0
    r->state = resource_state_held;
    EXPECT_EQ(rq_legal_level(r), 1);
    // The state is tested against a range of known values: 0 and 8 both fail, while the held state
    // passes.
    r->state = 8;
    EXPECT_EQ(quietly([&] { return rq_legal(r); }).first, 0);

    g_legal_level = 0;
    f->arg_bytes = -1;  // tested at every level
    EXPECT_EQ(quietly([&] { return fh_legal_level(f); }).first, 0);
    f->arg_bytes = 8;
    EXPECT_EQ(fh_legal_level(f), 1);
    EXPECT_EQ(is_function(f), K_FH);

    EXPECT_EQ(quietly([&] { return pa_legal_level(p); }).first, 0);  // no value
    // The value pointer and its size are set together, because the full check has to know how many
    // bytes to probe.
    p->value = &value;
    p->size = sizeof value;
    EXPECT_EQ(pa_legal_level(p), 1);
    EXPECT_EQ(pa_legal(p), 1);
    p->value = none;  // the value block is probed from level 2
    // At level 1 the unmapped value block goes unnoticed, while the full check probes it at the
    // same level and fails.
    g_legal_level = 1;
    EXPECT_EQ(pa_legal_level(p), 1);
    EXPECT_EQ(quietly([&] { return pa_legal(p); }).first, 0);

    // The count is tested even at level 0: a zeroed record with n at 0 fails, and n at 1 is enough
    // to pass.
    g_legal_level = 0;
    EXPECT_EQ(quietly([&] { return uv_legal_level(u); }).first, 0);  // n 0
    u->n = 1;
    EXPECT_EQ(uv_legal(u), 1);

    g_legal_level = 1;
    EXPECT_EQ(fr_legal_level(&frame), 1);
    frame.args = none;
    EXPECT_EQ(fr_legal_level(&frame), 1);
    EXPECT_EQ(quietly([&] { return fr_legal(&frame); }).first, 0);
    // The bad argument pointer is cleared first, so that the next failure can come only from the
    // function header.
    frame.args = nullptr;
    f->h.kind = K_TR;  // a corrupt function header fails the frame
    EXPECT_EQ(quietly([&] { return fr_legal_level(&frame); }).first, 0);
    free(r);
    free(f);
    free(p);
    free(u);
}

// These tests return the object's own kind when it fits and 0 when it does not, so the result
// serves both as a flag and as the kind. They write nothing even for unmapped memory; is_module is
// the exception here and warns.
TEST_F(ConfigTest, SilentTests) {
    ni *sink = (ni *)calloc(1, sizeof(ni));
    sink->h.kind = K_SINK_NODE;
    ci *cat = (ci *)calloc(1, sizeof(ci));
    cat->h.kind = K_CATEGORY;
    auto r = quietly([&] { return is_service_node(sink); });
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second, "");
    EXPECT_EQ(is_node(sink), K_SINK_NODE);
    sink->h.kind = K_SERVICE_NODE;
    EXPECT_EQ(is_service_node(sink), K_SERVICE_NODE);
    EXPECT_EQ(is_category(cat), K_CATEGORY);
    EXPECT_EQ(is_port(cat), 0);
    // Category and port share one record type, so changing the kind alone turns one into the
    // other.
    cat->h.kind = K_PORT;
    EXPECT_EQ(is_port(cat), K_PORT);
    r = quietly([&] { return is_allocate_node(none); });
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second, "");
    r = quietly([&] { return is_module(sink); });  // warns
    EXPECT_EQ(r.first, 0);
    EXPECT_NE(r.second.find(warning_of(sink, "module")), std::string::npos);
    free(sink);
    free(cat);
}

TEST_F(ConfigTest, UnsharedInstancesOfOnePrototype) {
    uv *proto = (uv *)calloc(1, sizeof(uv) + 16);
    proto->h.kind = K_UV;
    proto->n = 1;
    // The prototype carries a ready instance header that points back at the prototype. Copying it
    // into a and b makes both instances of proto, each with 8 bytes of value behind the header.
    proto->ihdr.proto = proto;
    proto->ihdr.size = sizeof(ui) + 8;
    ui *a = (ui *)calloc(1, sizeof(ui) + 8), *b = (ui *)calloc(1, sizeof(ui) + 8);
    *a = *b = proto->ihdr;
    g_legal_level = 1;
    // With no second value to compare, a valid first one is enough. A null first value fails.
    EXPECT_EQ(is_unshared(ui_value(a), nullptr), 1);
    EXPECT_EQ(is_unshared(ui_value(a), ui_value(b)), 1);
    EXPECT_EQ(is_unshared(nullptr, ui_value(b)), 0);
    uv *other = (uv *)calloc(1, sizeof(uv));
    *other = *proto;
    // The second prototype has the same contents as the first, so the 0 below shows that
    // prototypes are told apart by address and not by what they hold.
    b->proto = other;
    EXPECT_EQ(is_unshared(ui_value(a), ui_value(b)), 0);
    free(a);
    free(b);
    free(proto);
    free(other);
}

// The text has at least one decimal and no trailing zeros beyond it: 3.0 stays "3.0", 3.25 keeps
// both digits, 10.5 keeps one.
TEST(Version, TextAndBanner) {
    char b[32];
    EXPECT_STREQ(version_text(b, sizeof b, 3.0), "3.0");
    EXPECT_STREQ(version_text(b, sizeof b, 3.25), "3.25");
    EXPECT_STREQ(version_text(b, sizeof b, 10.5), "10.5");
    testing::internal::CaptureStderr();
    show_version_banner("KEL/rtl", 1988);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KEL/rtl version 3.0, simulation run-time since 1988\n");
}
