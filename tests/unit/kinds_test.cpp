// Kind codes: the texts and lengths of the keyword table, the scanner's
// keyword rules, the parser's token declarations (a parser made from them
// is included below and checked at build time), the keyword hash in both
// cases, and the error rule's keyword test.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "exception.h"
#include "hash.h"
#include "records.h"
#include "vez_ir.h"
#include "vez_scan.h"

// the parser bison made from the token declarations
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "kind_check.c"
#pragma GCC diagnostic pop

// Every declared token has the table's code.
#define KC_CHECK_NONE(name)
#define KC_CHECK_PLAIN(name) static_assert(int(YT_##name) == int(K_##name), #name);
#define KC_CHECK_ALIAS(name) KC_CHECK_PLAIN(name)
#define KIND(code, name, text, scan, tok) KC_CHECK_##tok(name)
#include "kinds.def"
#undef KIND

// The kernel's names for its kind words are the table's codes.
static_assert(K_FH == 40 && K_PA == 318 && K_UV == 320 && K_MD == 324 && K_MI == 325 &&
              K_ALLOCATE_NODE == 326 && K_USER_NODE == 346 && K_RI == 347 && K_RS == 348 &&
              K_STATISTIC == 349 && K_CONTINUOUS == 350 && K_UTILIZATION == 360 && K_TR == 361 &&
              K_CATEGORY == 364 && K_PHASE == 365 && K_PORT == 366 && K_NQ == 378 && K_NODE == 416);

namespace {

// the named codes' texts from 256 up, in code order
const char *const k_named =
    "error_mark identifier type_identifier constant string_constant "
    "++ -- * & + - <<= >>= &= ^= |= *= /= %= += -= -> ++ -- << >> <= >= == != && || sizeof typeof "
    "... :: &:= := => "
    "case if else switch while do for goto continue unbreak break return "
    "const volatile unsigned signed nocharacter "
    "auto extern register static typedef default parameter reeval unshared public protected private "
    "module submodel allocate_node block_node branch_node call_node create_node delay_node "
    "destroy_node enter_node fork_node interrupt_node join_node release_node resume_node "
    "return_node service_node set_node sink_node source_node split_node super_node user_node "
    "resource random_stream statistic continuous discrete arc lifetime interarrival population "
    "qpopulation qresponse quantity response utilization "
    "trans struct union category phase port string t_long_double double float long int enum "
    "short char void error_mark "
    "discipline fcfs lcfs ps rr qpriority nonpreemptive overhead polling preemptive restart "
    "allocate allocate_until block_until call change collect_sample create delay destroy "
    "for_resource for_trans fork interrupt join make_transition release select service set sink "
    "source_once source_stream split update with "
    "collect enter node parent print prob reserve sibling source step topology trace_suppress "
    "untrace trace";

std::vector<std::string> words(const char *s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

std::string expected_text(int code) {
    static const std::vector<std::string> named = words(k_named);
    if (code == 0) return "cast";
    if (code == 40) return "function";
    if (code == 91) return "array";
    if (code < 256) return code < 32 || code >= 127 ? "?" : std::string(1, char(code));
    return named[size_t(code - 256)];
}

struct KindCodes : testing::Test {
    void SetUp() override { sc_init(); }
};

}  // namespace

TEST_F(KindCodes, EveryTextAndLength) {
    ASSERT_EQ(words(k_named).size(), size_t(K_N_KINDS - 256));
    for (int i = 0; i < K_N_KINDS; ++i) {
        ASSERT_NE(ap_yy_keyword[i], nullptr) << i;
        EXPECT_EQ(ap_yy_keyword[i], expected_text(i)) << i;
        EXPECT_EQ(as_yy_keyword[i], (int)expected_text(i).size()) << i;
    }
    EXPECT_EQ(ap_yy_keyword[K_N_KINDS], nullptr);
    EXPECT_EQ(K_N_KINDS, 428);
}

TEST_F(KindCodes, ScannerRulesAndTokenDeclarations) {
    int keyword_rules = 0;
    for (const kind_row &r : a_kind_rows) {
        bool word = isalpha((unsigned char)r.text[0]);
        bool no_rule = !strcmp(r.text, "arc") || !strcmp(r.text, "t_long_double") ||
                       !strcmp(r.text, "error_mark");
        if (r.code >= 288 && word) {
            EXPECT_EQ(r.scan == KS_WORD, !no_rule) << r.text;
        }
        if (r.scan == KS_WORD) ++keyword_rules;
        EXPECT_EQ(r.scan == KS_CLASS, r.code >= 257 && r.code <= 260) << r.code;
        // 256 is the parser's own error token; 261..266 share their texts
        EXPECT_EQ(r.tok, r.code == 256 ? KT_NONE : r.code <= 266 && r.code >= 261 ? KT_PLAIN : KT_ALIAS)
            << r.code;
    }
    EXPECT_EQ(keyword_rules, 132);
    // the parser knows each declared token by its text, or by its name when
    // it has no text of its own
    for (const kind_row &r : a_kind_rows) {
        std::string want = r.tok == KT_ALIAS ? std::string("\"") + r.text + "\"" : r.name;
        if (r.tok == KT_NONE) want = "error";
        EXPECT_EQ(yytname[YYTRANSLATE(r.code)], want) << r.code;
    }
}

TEST_F(KindCodes, KeywordHashHoldsBothCases) {
    auto in_hash = [](const char *t) {
        return ht_oper(HT_FIND, p_ht_yy, 0, t, (long)strlen(t) + 1, -1) != 0;
    };
    for (const char *t : {"while", "WHILE", "t_long_double", "T_LONG_DOUBLE", "error_mark", "ERROR_MARK",
                          "<<=", "&:=", "identifier", "IDENTIFIER"})
        EXPECT_TRUE(in_hash(t)) << t;
    for (const char *t : {"While", "cast", "function", "array", "x", ";"}) EXPECT_FALSE(in_hash(t)) << t;
    // the two codes whose text is "++" enter it once each; its upper-case
    // copy, equal to it, is not added
    int n = ht_oper(HT_FIND, p_ht_yy, 0, "++", 3, -1) ? 1 : 0;
    while (ht_oper(HT_FIND_NEXT, p_ht_yy, 0, "++", 3, -1)) ++n;
    EXPECT_EQ(n, 2);
}

TEST_F(KindCodes, MisplacedKeywordsAreReported) {
    struct {
        const char *text;
        int length;
        int result;
    } cases[] = {
        {"x", -1, 0},       {"_", 0, 0},       {"$", 1, 0},        {";", -1, 1},      {"5", -1, 1},
        {"while", -1, 1},   {"WHILE", -1, 1},  {"While", -1, 0},   {"foo", -1, 0},    {"<<=", -1, 1},
        {"::", 2, 1},       {"error_mark", -1, 1}, {"cast", -1, 0}, {"function", -1, 0},
        {"whilex", 5, 1},   {"", -1, 0},
    };
    for (auto &c : cases) {
        int32_t before = an_cf_errors[CF_ERROR];
        testing::internal::CaptureStderr();
        EXPECT_EQ(sc_keyword(c.text, c.length), c.result) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(an_cf_errors[CF_ERROR] - before, c.result) << c.text;
        if (c.result) {
            std::string word(c.text, c.length > 0 ? size_t(c.length) : strlen(c.text));
            EXPECT_EQ(err, "KEL/rti: ERROR, invalid syntactic use of a keyword, reserved word, or operator " +
                               word + "\n");
        } else {
            EXPECT_EQ(err, "");
        }
    }
}
