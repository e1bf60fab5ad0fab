// Lexicon: interning with address identity, truncation of generated names,
// the three name forms, C literals of texts, pragma switches, and the layout
// and verbatim writers (column, margin, indentation, padding, failures).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "hash.h"
#include "stack.h"
#include "vez_lx.h"
#include "vez_pr.h"

namespace {

struct Lexicon : testing::Test {
    unsigned nowarn = 0, feature = 0;
    int level = 0;
    void SetUp() override {
        fe_init();
        nowarn = sw_nowarnings;
        feature = sw_feature;
        level = g_legal_level;
        sw_nowarnings = 0;
    }
    void TearDown() override {
        sw_nowarnings = nowarn;
        sw_feature = feature;
        g_legal_level = level;
    }
};

// Building a std::string from a null pointer is undefined, so null becomes a visible text and a
// wrong null shows up as an ordinary mismatch.
std::string s(const char *p) { return p ? p : "(null)"; }

}  // namespace

TEST_F(Lexicon, InterningGivesOneAddressPerText) {
    // A length of 3 takes only "abc" out of "abcdef". The next call passes -1, meaning up to the
    // terminator, and has to find that same entry, so equal names can be compared by address.
    const char *a = lx_create(3, "abcdef", 0);
    EXPECT_EQ(lx_is_dup, 0);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(lx_create(-1, "abc", 0), a);
    EXPECT_EQ(lx_is_dup, 1);
    // Length 0 ignores the text and gives the shared empty entry. The flag was 1 after the
    // previous lookup, so this call must clear it, even though the empty entry already existed.
    EXPECT_EQ(lx_create(0, "abc", 0), lx_p_empty);
    EXPECT_EQ(lx_is_dup, 0);
    EXPECT_EQ(lx_create(-1, "", 1), lx_p_empty);
    EXPECT_EQ(ss_index(p_ss_lx, lx_p_empty), 0);  // the first entry of the lexicon
    // the well-known names are interned at start
    EXPECT_EQ(lx_create(-1, "c_submodel", 0), lx_p_submodel);
    EXPECT_EQ(lx_create(-1, "c_node", 0), lx_p_node);
    EXPECT_EQ(lx_create(-1, "c_resource", 0), lx_p_resource);
    EXPECT_EQ(lx_create(-1, "c_random_stream", 0), lx_p_random_stream);
    EXPECT_EQ(lx_create(-1, "print", 0), lx_p_print);
    EXPECT_EQ(lx_create(-1, "f_method", 0), lx_p_default);
    // the literal and string stores are apart from the names; literals leave
    // the duplicate flag alone
    const char *lt = lt_create(-1, "abc");
    // The same three characters have a different address in the literal store, so address
    // comparison only works between pointers from one store.
    EXPECT_NE(lt, a);
    EXPECT_EQ(lt_create(3, "abcd"), lt);
    // 7 is a value the checks above never see from a lookup, so a write of either 0 or 1 by
    // lt_create would be noticed.
    lx_is_dup = 7;
    lt_create(-1, "new literal");
    EXPECT_EQ(lx_is_dup, 7);
    // Unlike lt_create, ls_create does report through lx_is_dup: 0 for the first "abc" in its
    // store, 1 for the second.
    const char *ls = ls_create(-1, "abc");
    EXPECT_EQ(lx_is_dup, 0);
    EXPECT_NE(ls, lt);
    EXPECT_EQ(ls_create(-1, "abc"), ls);
    EXPECT_EQ(lx_is_dup, 1);
    EXPECT_EQ(lt_create(0, ""), lt_create(-1, ""));
}

TEST_F(Lexicon, TextsThatLiveForTheProcessAreInternedInPlace) {
    // The array is static because lx_hash keeps this very address as the entry instead of copying;
    // a buffer with a shorter life would leave the lexicon pointing at dead storage.
    static const char table_name[] = "from_a_table";
    EXPECT_EQ(lx_hash(-1, table_name), table_name);
    EXPECT_EQ(lx_is_dup, 0);
    EXPECT_EQ(lx_create(-1, "from_a_table", 0), table_name);
    // A second array with equal text has its own address. The lookup goes by content, so the first
    // array stays the entry and the second is only reported as a duplicate.
    static const char again[] = "from_a_table";
    EXPECT_EQ(lx_hash(-1, again), table_name);
    EXPECT_EQ(lx_is_dup, 1);
    EXPECT_EQ(lx_hash(0, again), lx_p_empty);
    // a length short of the text's end interns a copy of that part
    const char *part = lx_hash(4, again);
    // "from" is followed by an underscore in the array, not by a terminator, so the part cannot be
    // used in place and has to become a separate string.
    EXPECT_STREQ(part, "from");
    EXPECT_NE(part, again);
}

TEST_F(Lexicon, LongGeneratedNamesAreCutTo64) {
    // n64 sits exactly at the limit and must come back unchanged. n65 and m65 are one character
    // over and share their first 59 characters, so only the hash tail can tell their cut forms
    // apart.
    std::string n64(64, 'a'), n65 = std::string(59, 'b') + "123456", m65 = std::string(59, 'b') + "654321";
    EXPECT_EQ(s(lx_create(-1, n64.c_str(), 1)), n64);
    char tail[8];
    // The tail is two underscores and the hash of all 65 characters in at least three hex digits.
    // A value below 2048 is at most 7ff, so the cut name is 59 + 2 + 3 = 64 characters.
    snprintf(tail, sizeof tail, "__%.3lx", (unsigned long)ht_hash(2048, n65.c_str(), 65));
    std::string cut = s(lx_create(-1, n65.c_str(), 1));
    EXPECT_EQ(cut, std::string(59, 'b') + tail);
    EXPECT_EQ(cut.size(), 64u);
    // Two long names with the same first 59 characters may still hash alike. The test therefore
    // asks that the cut names share an address exactly when the hashes are equal, rather than
    // assuming they differ.
    EXPECT_EQ(ht_hash(2048, n65.c_str(), 65) == ht_hash(2048, m65.c_str(), 65),
              lx_create(-1, n65.c_str(), 1) == lx_create(-1, m65.c_str(), 1));
    // without the flag every character stays
    EXPECT_EQ(s(lx_create(-1, n65.c_str(), 0)), n65);
}

TEST_F(Lexicon, NameForms) {
    // For each text the key comes from lx_normalize_name, the display form from lx_quote_name and
    // the generated form from lx_legalize_name. In "a+b" the key keeps the plus, the display form
    // gains quotes, and the generated form writes the plus as "__2b", giving "a__2bb". A first
    // character that cannot start a C name gets an extra "__" in front: "2x" becomes "__2x", and a
    // leading byte e9 becomes "____e9".
    struct {
        const char *text, *key, *display, *generated;
    } cases[] = {
        {"'net load'", "net_load", "'net load'", "net_load"},
        {"x1", "x1", "x1", "x1"},
        {"2x", "2x", "2x", "__2x"},
        {"a+b", "a+b", "'a+b'", "a__2bb"},
        {" \t lead", "lead", "lead", "lead"},
        {"a  b", "a_b", "'a b'", "a_b"},
        {"'a  b'", "a_b", "'a b'", "a__b"},
        {"'a ' b", "a_b", "'a b'", "a_b"},
        {"a ", "a", "'a'", "a"},
        {"it's", "its", "its", "its"},
        {"a\\tb", "a_b", "'a\\tb'", "a_b"},
        {"a\\x41", "aA", "aA", "aA"},
        {"a\\'b", "a_b", "'a b'", "a_b"},
        {"a\\x2b", "a+", "'a+'", "a__2b"},
        {"\xe9t\xe9", "\xe9t\xe9", "'\xe9t\xe9'", "____e9t__e9"},
        {"$x_1", "$x_1", "$x_1", "$x_1"},
        {"''", "", "", "__"},
        {"   ", "", "", ""},
    };
    for (auto &c : cases) {
        const char *key = lx_normalize_name(c.text);
        const char *display = lx_quote_name(c.text);
        EXPECT_EQ(s(key), c.key) << c.text;
        EXPECT_EQ(s(display), c.display) << c.text;
        // The generated form is compared by text only; the address checks below cover the key and
        // the display form.
        EXPECT_EQ(s(lx_legalize_name(c.text)), c.generated) << c.text;
        // the key and display forms are interned
        EXPECT_EQ(key, lx_create(-1, c.key, 0)) << c.text;
        EXPECT_EQ(display, lx_create(-1, c.display, 0)) << c.text;
    }
    // Null and all-blank input both give the shared empty entry, so a caller can test for "no
    // name" by address.
    EXPECT_EQ(lx_normalize_name(nullptr), lx_p_empty);
    EXPECT_EQ(lx_normalize_name("   "), lx_p_empty);
}

TEST_F(Lexicon, FormsOfTheLongestNameAreWhole) {
    // a scanned name of 1022 punctuation characters: its generated form is
    // four times longer than the work buffer of the original
    std::string name(1022, '+');
    EXPECT_EQ(s(lx_normalize_name(name.c_str())), name);
    EXPECT_EQ(s(lx_quote_name(name.c_str())), "'" + name + "'");
    // The leading "__" is there because a plus cannot start a C name. With four characters for
    // each of the 1022 pluses the form is 2 + 4 * 1022 = 4090 characters long.
    std::string gen = "__";
    for (int i = 0; i < 1022; ++i) gen += "__2b";
    EXPECT_EQ(s(lx_legalize_name(name.c_str())), gen);
    char tail[8];
    snprintf(tail, sizeof tail, "__%.3lx", (unsigned long)ht_hash(2048, gen.c_str(), (long)gen.size()));
    // The cut goes by length alone: 59 characters are the leading "__", fourteen whole escapes and
    // the first underscore of the fifteenth. The hash runs over all 4090 characters, not just the
    // part that is kept.
    EXPECT_EQ(s(lx_create(-1, lx_legalize_name(name.c_str()), 1)), gen.substr(0, 59) + tail);
}

TEST_F(Lexicon, CLiteralsOfTexts) {
    EXPECT_STREQ(lx_cref(nullptr), "NULL");
    lx_create(-1, "some", 0);
    const char *name = lx_create(-1, "a_name", 0);
    char want[32];
    // A text that is an entry of the name store is written as a reference by its index there, in
    // decimal with an l suffix. Other texts become quoted C literals, as the next check shows.
    snprintf(want, sizeof want, "P_LX(%ldl)", ss_index(p_ss_lx, name));
    EXPECT_STREQ(lx_cref(name), want);
    // Quote, backslash, newline and tab get their short escapes; other bytes outside printable
    // ASCII become three octal digits, so 0xe9 (233) is \351. With three digits a C compiler
    // cannot take a following digit into the escape.
    EXPECT_STREQ(lx_cref("say \"hi\"\\\n\t\x01\xe9"), "\"say \\\"hi\\\"\\\\\\n\\t\\001\\351\"");
    // a text of 1024 bytes or more is quoted whole and interned
    std::string big(2000, 'q');
    // The quote lies beyond the first 1024 bytes, so the escaping must also work in the later part
    // of a long text.
    big[1500] = '"';
    const char *lit = lx_cref(big.c_str());
    std::string want_big = "\"" + big.substr(0, 1500) + "\\\"" + big.substr(1501) + "\"";
    EXPECT_EQ(s(lit), want_big);
    // Looking up the expected text in the literal store returns the same pointer, which shows that
    // the long result is an entry there and not a temporary buffer.
    EXPECT_EQ(lt_create(-1, want_big.c_str()), lit);
}

TEST_F(Lexicon, PragmaLines) {
    struct {
        const char *line;
        unsigned nowarn, feature;
        int level;
        const char *near;  // text of the warning, or null
    } cases[] = {
        {"#pragma -W5 +F3 -L2", 0x20, 0xf7, 2, nullptr},
        {"  #  pragma\t-w1", 0x2, 0xff, 9, nullptr},
        {"#pragma -F2-F30", 0, 0x400000ff, 9, nullptr},
        {"#pragma -L", 0, 0xff, 0, nullptr},
        {"#pragma +L7 +W0", 0, 0xff, 7, nullptr},
        {"#pragma -W2\n", 0x4, 0xff, 9, nullptr},
        {"#pragma once", 0, 0xff, 9, nullptr},
        {"#pragma -5", 0, 0xff, 9, nullptr},
        {"#pragmax -W1", 0, 0xff, 9, nullptr},
        {"pragma -W1", 0, 0xff, 9, nullptr},
        {"#pragma -W40", 0, 0xff, 9, "-W40"},
        {"#pragma -W4294967297", 0, 0xff, 9, "-W4294967297"},
        {"#pragma -W99999999999999999999 -W1", 0, 0xff, 9, "-W99999999999999999999 -W1"},
        {"#pragma -L-1", 0, 0xff, 9, "-L-1"},
        {"#pragma -W3 -X1 -W4", 0x8, 0xff, 9, "-X1 -W4"},
        {"#pragma -W3 x", 0x8, 0xff, 9, "x"},
        {"#pragma -W3 ", 0x8, 0xff, 9, " "},
        {"#pragma -W3 -", 0x8, 0xff, 9, "-"},
    };
    for (auto &c : cases) {
        // lx_pragma changes the globals bit by bit, so they are reset for each line; otherwise
        // results would add up from case to case.
        sw_nowarnings = 0;
        sw_feature = 0xff;
        g_legal_level = 9;
        testing::internal::CaptureStderr();
        // The return value is 0 even for a bad switch. Scanning stops there, and the warning
        // quotes the rest of the line: in "-W3 -X1 -W4" the first switch has taken effect, the
        // last has not.
        EXPECT_EQ(lx_pragma(c.line), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sw_nowarnings, c.nowarn) << c.line;
        EXPECT_EQ(sw_feature, c.feature) << c.line;
        EXPECT_EQ(g_legal_level, c.level) << c.line;
        if (c.near)
            EXPECT_EQ(err, std::string("KEL/rti: WARNING, invalid command switch near ") + c.near + "\n\n")
                << c.line;
        else
            EXPECT_EQ(err, "") << c.line;
    }
}

// ---- writers ----

TEST_F(Lexicon, LayoutCodes) {
    // pr_column is the next column counted from 1, or 0 while nothing of the line is written:
    // indentation 4 and "x" leave 6. \v raises the indentation by 2 and \b lowers it; \t and \f do
    // the same and also end a begun line; \r only ends a line that has text. Lengths -1 and 0
    // write the text as it is, a larger one pads with blanks, so "ab" with 5 gains three.
    struct {
        int indent, column;
        const char *text;
        long length;
        const char *out;
        int column_after, indent_after;
    } cases[] = {
        {0, 0, "a\vb\nc\fd", -1, "ab\n  c\nd", 2, 0},
        {4, 0, "x", -1, "    x", 6, 4},
        {0, 0, "ab", 5, "ab   ", 6, 0},
        {0, 0, "ab", 0, "ab", 3, 0},
        {0, 0, "ab\n", 4, "ab\n ", 2, 0},   // padding after the line end
        {0, 0, "\t", -1, "", 0, 2},        // at column 0 no line end
        {0, 3, "\t", -1, "\n", 0, 2},
        {2, 0, "\v", -1, "  ", 3, 4},
        {1, 0, "\b\b", -1, "", 0, 0},      // never below 0
        {0, 1, "\r", -1, "", 1, 0},        // a begun line without text is not ended
        {0, 2, "\r", -1, "\n", 0, 0},
        {0, 0, "a\x01\x7f\xe9", -1, "a\x01\x7f\xe9", 5, 0},
        {60, 5, "\v", -1, "", 5, 60},      // the indentation is capped at the margin less 20
        {59, 5, "\t", -1, "\n", 0, 60},
    };
    for (auto &c : cases) {
        // A new fe_print for each case means p.text() holds the output of that case alone.
        fe_print p;
        pr_indent = c.indent;
        pr_column = c.column;
        EXPECT_EQ(lx_output(LX_PRINT, c.length, c.text), 0);
        EXPECT_EQ(p.text(), c.out) << c.text;
        EXPECT_EQ(pr_column, c.column_after) << c.text;
        EXPECT_EQ(pr_indent, c.indent_after) << c.text;
    }
}

TEST_F(Lexicon, MarginBreaksBeforeARunThatReachesIt) {
    fe_print p;
    pr_margin = 12;
    pr_indent = 2;
    // Two blanks and eight letters end in column 10. The run is not moved to a new line, because
    // the line holds nothing but its indentation so far.
    lx_output(LX_PRINT, -1, "abcdefgh");  // columns 3..10
    EXPECT_EQ(pr_column, 11);
    lx_output(LX_PRINT, -1, "i");  // 11 + 1 reaches the margin less 1
    EXPECT_EQ(p.text(), "  abcdefgh\n  i");
    // The break started a new line with the indentation of 2, so "i" stands in column 3 and the
    // next one is 4.
    EXPECT_EQ(pr_column, 4);
    // a run longer than the line on an empty line is written whole
    lx_output(LX_PRINT, -1, "\nabcdefghijklmnop");
    EXPECT_EQ(p.text(), "  abcdefgh\n  i\n  abcdefghijklmnop");
}

TEST_F(Lexicon, VerbatimWriter) {
    // Control characters are copied, not obeyed, but the column still follows them. In "a\tb" the
    // letter leaves column 2, the tab moves to 9 and "b" leaves 10. A newline sets 0, and a
    // backspace steps back but not below 1. A length shorter than the text cuts it; a longer one
    // pads, also after a line end.
    struct {
        int column;
        const char *text;
        long length;
        const char *out;
        int column_after;
    } cases[] = {
        {0, "ab", 6, "ab    ", 7},
        {0, "abcdef", 3, "abc", 4},
        {0, "a\tb", -1, "a\tb", 10},
        {0, "a\nb", -1, "a\nb", 2},
        {0, "ab\n", -1, "ab\n", 0},
        {0, "ab\n", 5, "ab\n  ", 3},
        {5, "a\bb", -1, "a\bb", 6},
        {1, "\b\b", -1, "\b\b", 1},
    };
    for (auto &c : cases) {
        fe_print p;
        pr_column = c.column;
        EXPECT_EQ(lx_put(LX_PRINT, c.length, c.text), 0);
        EXPECT_EQ(p.text(), c.out) << c.text;
        EXPECT_EQ(pr_column, c.column_after) << c.text;
    }
    fe_print p;
    pr_margin = 10;
    pr_column = 5;
    // The margin is the one thing that adds to verbatim text: the line end goes in before the run,
    // and the run itself is not split.
    lx_put(LX_PRINT, -1, "abcd");  // 5 + 4 reaches the margin less 1
    EXPECT_EQ(p.text(), "\nabcd");
}

TEST_F(Lexicon, OnlyThePrintChannelWrites) {
    fe_print p;
    // These channels are valid but write nothing: both writers return 0 and leave the column
    // alone. Numbers outside the range, such as 6 and -1 below, end the program with an assertion.
    for (int ch : {0, 1, 2, 3, 5}) {
        EXPECT_EQ(lx_output(ch, 8, "text"), 0);
        EXPECT_EQ(lx_put(ch, 8, "text"), 0);
    }
    EXPECT_EQ(p.text(), "");
    EXPECT_EQ(pr_column, 0);
    EXPECT_EXIT(lx_output(6, -1, "x"), testing::ExitedWithCode(1), "Assertion failed: file \"vez_lx\"");
    EXPECT_EXIT(lx_put(-1, -1, "x"), testing::ExitedWithCode(1), "Assertion failed: file \"vez_lx\"");
}

TEST_F(Lexicon, RecordTextGoesIntoTheRecordBuffer) {
    fe_print p;
    pr_flags = PR_RECORD_TEXT;
    pr_arb_text_len = 0;
    // The \v counts towards the length although it writes nothing: three characters against a
    // length of 4 leave one blank of padding, hence "ab " before the "c".
    lx_output(LX_PRINT, 4, "a\vb");
    lx_put(LX_PRINT, -1, "c");
    // The string is built from pr_arb_text_len, so the check does not depend on a terminator in
    // the buffer.
    EXPECT_EQ(std::string(pr_arb_text_buf, size_t(pr_arb_text_len)), "ab c");
    EXPECT_EQ(p.text(), "");
    pr_arb_text_len = 0;
}

TEST_F(Lexicon, WriteFailuresAreErrors) {
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // /dev/full refuses data with ENOSPC. Without a buffer the refusal comes during the call
    // itself, so each writer can return CF_ERROR for its own text.
    setvbuf(full, nullptr, _IONBF, 0);
    FILE *old = pr_stream;
    pr_stream = full;
    pr_column = 0;
    // The error counter runs on for the whole process, so only its growth is compared.
    int32_t before = an_cf_errors[CF_ERROR];
    testing::internal::CaptureStderr();
    EXPECT_EQ(lx_output(LX_PRINT, -1, "abc"), CF_ERROR);
    EXPECT_EQ(lx_put(LX_PRINT, -1, "abc"), CF_ERROR);
    std::string err = testing::internal::GetCapturedStderr();
    std::string one = std::string("ruvuvo: ") + strerror(ENOSPC) + "\nKEL/rti: ERROR, could not write file\n";
    EXPECT_EQ(err, one + one);
    EXPECT_EQ(an_cf_errors[CF_ERROR] - before, 2);
    // a buffered stream fails when its buffer is written out
    fclose(full);
    full = fopen("/dev/full", "w");
    pr_stream = full;
    // Three times BUFSIZ cannot stay in the stream's buffer, so data is written out, and fails,
    // before lx_put returns.
    std::string big(3 * BUFSIZ, 'x');
    testing::internal::CaptureStderr();
    EXPECT_EQ(lx_put(LX_PRINT, -1, big.c_str()), CF_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), one);
    fclose(full);
    pr_stream = old;
    // a failed library call before a good write is no failure of the write
    fe_print p;
    errno = ENOENT;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lx_output(LX_PRINT, -1, "fine"), 0);
    EXPECT_EQ(lx_put(LX_PRINT, -1, "fine"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.text(), "finefine");
}

TEST_F(Lexicon, StoresAndInitialisation) {
    EXPECT_EQ(sw_margin, 80);
    ASSERT_NE(p_ss_perm, nullptr);
    ASSERT_NE(p_ss_temp, nullptr);
    ASSERT_NE(p_ht_macro, nullptr);
    // pushes keep 8-byte alignment
    char *a = (char *)lx_push(p_ss_perm, 3);
    char *b = (char *)lx_push(p_ss_perm, 1);
    // A push of 3 bytes takes up 8, so the next push starts 8 bytes further on and is aligned as
    // well.
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ((uintptr_t)a % 8, 0u);
    EXPECT_EQ(lx_newline(), 0);
    FILE *t = cf_tmpfile();
    ASSERT_NE(t, nullptr);
    fclose(t);
    // initialising again empties the stores
    lx_create(-1, "gone after init", 0);
    lx_init();
    // The empty text is entered first again, which keeps its index at 0. The text interned before
    // lx_init then counts as new, so the duplicate flag is 0.
    EXPECT_EQ(ss_index(p_ss_lx, lx_p_empty), 0);
    lx_create(-1, "gone after init", 0);
    EXPECT_EQ(lx_is_dup, 0);
}
