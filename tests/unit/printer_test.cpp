// Printer core: margin, indentation and column of pr_puts, silent printing,
// braced aggregates, record-text mode, labels, format codes, centring, the
// saved print state and collecting without a stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "init.h"
#include "trace.h"
#include "tt_irk.h"
#include "vez_pr.h"

namespace {

// SetUp saves the printer's global margin, indentation, column and flags, and TearDown puts them
// back, so a test may change them freely. A test calls pr_init itself, with the temporary file f
// or with rs after opening it.
class Printer : public ::testing::Test {
protected:
    FILE *f = nullptr;
    tt_record_stream rs;  // the front end's stream, for record-text mode
    int margin = 0, indent = 0, column = 0;
    unsigned flags = 0;

    // The state is saved before the assertion on tmpfile, because TearDown runs even after a fatal
    // failure here and would otherwise restore zeros. The column must start at 0, since pr_init
    // keeps whatever column it finds.
    void SetUp() override {
        margin = pr_margin;
        indent = pr_indent;
        column = pr_column;
        flags = pr_flags;
        f = tmpfile();
        ASSERT_NE(f, nullptr);
        pr_column = 0;
    }
    // The stream pointer is cleared before f is closed, so that no global is left pointing at a
    // closed file. The record tag and the pending text length go back to their idle values 26 and
    // 0, in case a test stopped halfway.
    void TearDown() override {
        pr_stream = nullptr;
        pr_margin = margin;
        pr_indent = indent;
        pr_column = column;
        pr_flags = flags;
        pr_tb_tag = 26;
        pr_arb_text_len = 0;
        rs.close();
        if (f) fclose(f);
    }
    // everything written to the test stream so far
    std::string text() {
        // The flush makes buffered output part of the file before its length is taken. The final
        // seek lets the test go on writing at the end, because C demands a positioning call
        // between reading and writing one stream.
        fflush(f);
        long end = ftell(f);
        std::string s(size_t(end), '\0');
        rewind(f);
        size_t got = fread(s.data(), 1, s.size(), f);
        s.resize(got);
        fseek(f, 0, SEEK_END);
        return s;
    }
    // the text records sent since the last look, as {tag, text}
    std::vector<std::pair<int, std::string>> texts() {
        // Calling records() also consumes the begin and end records, which are dropped here. A
        // test that wants to see those tags must call rs.records() directly instead.
        std::vector<std::pair<int, std::string>> r;
        for (auto &x : rs.records())
            if (x.tag == 26 || x.tag == 30 || x.tag == 31) r.push_back({x.tag, x.s("text")});
        return r;
    }
};

// The new line holds 4 blanks and 20 characters, hence column 24. The test sets no margin and
// relies on 132 being in force after pr_init.
TEST_F(Printer, PieceThatPassesTheMarginGoesToAnIndentedLine) {
    pr_init(f, 4, 0);
    pr_column = 120;
    pr_puts("abcdefghijklmnopqrst");  // 20: 140 > 132
    EXPECT_EQ(text(), "\n    abcdefghijklmnopqrst");
    EXPECT_EQ(pr_column, 24);
    pr_end(0);
}

TEST_F(Printer, PieceThatReachesTheMarginExactlyStays) {
    pr_init(f, 4, 0);
    pr_column = 120;
    pr_puts("abcdefghijkl");  // 12: 132 is not exceeded
    EXPECT_EQ(text(), "abcdefghijkl");
    EXPECT_EQ(pr_column, 132);
    pr_end(0);
}

// Wrapping happens even at column 0, where it cannot make the piece fit. The piece is not split: 2
// blanks and 15 characters leave the column at 17, beyond the margin of 10.
TEST_F(Printer, PieceLongerThanTheMarginAtColumnZeroFollowsAnEmptyLine) {
    pr_init(f, 2, 0);
    pr_margin = 10;
    pr_puts("0123456789abcde");
    EXPECT_EQ(text(), "\n  0123456789abcde");
    EXPECT_EQ(pr_column, 17);
    pr_end(0);
}

// The empty piece between the two newlines is indented as well, which gives the line of three
// blanks. The column then counts 3 blanks and "cd", so 5.
TEST_F(Printer, NewlineEndsAPieceAndTheNextOneIsIndented) {
    pr_init(f, 3, 0);
    pr_puts("ab\n\ncd");
    EXPECT_EQ(text(), "   ab\n   \n   cd");
    EXPECT_EQ(pr_column, 5);
    // A newline in mid-line adds no blanks of its own; indentation waits for the next piece, so
    // the column is 0 and not 3.
    pr_puts("\n");
    EXPECT_EQ(pr_column, 0);
    pr_end(0);
}

TEST_F(Printer, InitKeepsTheColumnOfAnUnfinishedLine) {
    pr_init(f, 0, 0);
    pr_puts("abc");
    pr_end(0);
    pr_init(f, 5, 0);
    EXPECT_EQ(pr_column, 3);
    pr_puts("d");  // no indentation in mid-line
    EXPECT_EQ(text(), "abcd");
    pr_end(0);
}

// A null stream makes pr_init take g_f_print. The fixture does not cover that global, so the test
// puts it back itself.
TEST_F(Printer, InitFallsBackToThePrintStream) {
    FILE *saved = g_f_print;
    g_f_print = f;
    pr_init(nullptr, 0, 0);
    EXPECT_EQ(pr_stream, f);
    pr_end(0);
    g_f_print = saved;
}

// Silent printing drops the label, braces, separators and even the final newline asked for by
// pr_end(1), but the pieces given to pr_puts still come out as "ab".
TEST_F(Printer, AggregatesAndSilentPrinting) {
    struct Case {
        unsigned flags;
        const char *want;
    } cases[] = {
        {0, "\nlbl \"q\" = {\n  a b\n}\n"},
        {PR_DICT | 0x1, "\nlbl \"q\" = {\n  a b\n}\n"},
        {PR_DICT, "ab"},      // dictionary mode alone is silent
        {PR_RECORD, "ab"},    // record mode is silent
        {PR_RECORD | PR_DICT, "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        FILE *g = tmpfile();
        ASSERT_NE(g, nullptr);
        // Each case has a new file but shares the global column, which pr_init would carry over
        // from the case before.
        pr_column = 0;
        pr_init(g, 0, c.flags);
        EXPECT_EQ(pr_silent(), c.flags == PR_DICT || (c.flags & PR_RECORD));
        pr_list(1, "lbl", "q");
        pr_puts("a");
        pr_comma(0);
        pr_puts("b");
        pr_end_agg(1);
        // The indentation must return to 0 in the silent cases too, so pr_list and pr_end_agg have
        // to stay balanced whether or not they print.
        EXPECT_EQ(pr_indent, 0);
        pr_end(1);
        EXPECT_EQ(pr_stream, nullptr);
        fflush(g);
        char buf[128] = {};
        rewind(g);
        size_t n = fread(buf, 1, sizeof buf - 1, g);
        EXPECT_EQ(std::string(buf, n), c.want);
        fclose(g);
    }
}

// A first argument of 0 keeps the first element on the line of the opening brace, and
// pr_end_agg(0) closes on the line of the last one. pr_comma(1) breaks the line, so "2" follows
// the 2 blanks of the raised indentation.
TEST_F(Printer, InlineAggregateAndArray) {
    pr_init(f, 0, 0);
    pr_array(0, nullptr, nullptr);
    EXPECT_EQ(pr_indent, 2);
    pr_puts("1");
    pr_comma(1);
    pr_puts("2");
    pr_end_agg(0);
    pr_end(0);
    EXPECT_EQ(text(), "\n{1\n  2}");
}

TEST_F(Printer, EndWritesTheFinalNewlineOnlyWhenAsked) {
    pr_init(f, 0, 0);
    // Both flags are set by hand to show that pr_end clears them, even when it writes no newline.
    pr_orig_inspec = pr_orig_table = 1;
    pr_puts("x");
    pr_end(0);
    EXPECT_EQ(text(), "x");
    EXPECT_EQ(pr_orig_inspec, 0);
    EXPECT_EQ(pr_orig_table, 0);
    pr_init(f, 0, 0);
    pr_puts("y");
    pr_end(1);
    EXPECT_EQ(text(), "xy\n");
    EXPECT_EQ(pr_column, 0);
}

// At column 0 there is no line to end, so the first flush writes nothing; after "ab" it adds the
// newline and resets the column.
TEST_F(Printer, FlushEndsAnUnfinishedLine) {
    pr_init(f, 0, 0);
    pr_flush();
    EXPECT_EQ(text(), "");
    pr_puts("ab");
    pr_flush();
    EXPECT_EQ(pr_column, 0);
    EXPECT_EQ(text(), "ab\n");
    pr_end(0);
}

// In record-text mode the printing is one composite record on the front
// end's stream: a begin record, text records of at most 510 characters and
// an end record.
TEST_F(Printer, RecordTextSplitsALongPieceIntoRecords) {
    rs.open();
    pr_init(rs.f, 0, PR_RECORD_TEXT);
    EXPECT_EQ(tt_tags(rs.records()), (std::vector<int>{24}));
    // The margin is raised above 700 so that the piece does not wrap and only the record limit
    // splits it.
    pr_margin = 1000;
    std::string piece(700, 'x');
    // A letter at every seventh position makes the piece uneven, so a lost or shifted chunk would
    // not compare equal as it might in a run of equal characters.
    for (int i = 0; i < 700; i += 7) piece[size_t(i)] = char('a' + i % 26);
    pr_puts(piece.c_str());
    auto sent = texts();  // the first 510 went at once
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(26, piece.substr(0, 510)));
    // pr_end sends the remaining 190 characters as a text record before the end record.
    pr_end(0);
    auto rest = rs.records();
    ASSERT_EQ(tt_tags(rest), (std::vector<int>{26, 25}));
    EXPECT_EQ(rest[0].s("text"), piece.substr(510));
}

// The text is 707 characters long: 3 for the first break, 700 for the piece and 4 for the end. It
// needs more than one record, so the records are joined before comparing and the places where they
// split are left open.
TEST_F(Printer, RecordTextCarriesTheWrapAndTheFinalNewline) {
    rs.open();
    pr_init(rs.f, 2, PR_RECORD_TEXT);
    pr_margin = 132;
    std::string piece(700, 'y');
    pr_puts(piece.c_str());  // longer than the margin: an empty line first
    pr_end(1);  // the newline itself passes the margin of the long line
    std::string all;
    for (auto &t : texts()) {
        EXPECT_LE(t.second.size(), 510u);
        all += t.second;
    }
    EXPECT_EQ(all, "\n  " + piece + "\n  \n");
}

// The buffer holds 510 characters, and pending text goes out only when the next write would not
// fit. The counter pr_arb_text_len shows what is still waiting.
TEST_F(Printer, RecordTextBufferBoundaries) {
    rs.open();
    pr_init(rs.f, 0, PR_RECORD_TEXT);
    std::string a(510, 'a');
    pr_diz_fwrite(a.c_str(), 510);  // fits exactly
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(pr_arb_text_len, 510);
    pr_diz_putc('b');  // full: sent first
    EXPECT_EQ(texts(), (std::vector<std::pair<int, std::string>>{{26, a}}));
    EXPECT_EQ(pr_arb_text_len, 1);
    std::string c(510, 'c');
    pr_diz_fwrite(c.c_str(), 510);  // 1 + 510 reaches 511: sent first
    EXPECT_EQ(texts(), (std::vector<std::pair<int, std::string>>{{26, "b"}}));
    // The tag is read when the text is sent, not when it is buffered, so the waiting 510
    // characters go out as 31. The next pr_init sets it back to 26.
    pr_tb_tag = 31;
    pr_end(0);
    EXPECT_EQ(texts(), (std::vector<std::pair<int, std::string>>{{31, c}}));
    pr_init(rs.f, 0, PR_RECORD_TEXT);
    EXPECT_EQ(pr_tb_tag, 26);
    pr_end(0);
    EXPECT_EQ(tt_tags(rs.records()), (std::vector<int>{24, 25}));  // nothing pending, no text
}

// An empty or null qualifier and PR_REREAD all leave out the quoted part. Without a label the
// qualifier is ignored too, and only the requested newline remains.
TEST_F(Printer, NameWithAndWithoutQualifier) {
    struct Case {
        int newline;
        const char *label, *qualifier;
        unsigned flags;
        const char *want;
    } cases[] = {
        {0, "a", "q", 0, "a \"q\" = "},
        {0, "a", "q", PR_REREAD, "a = "},
        {0, "a", "", 0, "a = "},
        {0, "a", nullptr, 0, "a = "},
        {1, "a", "q", 0, "\na \"q\" = "},
        {1, nullptr, "q", 0, "\n"},
        {0, nullptr, "q", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        FILE *g = tmpfile();
        ASSERT_NE(g, nullptr);
        pr_column = 0;
        pr_init(g, 0, c.flags);
        pr_name(c.newline, c.label, c.qualifier);
        pr_end(0);
        fflush(g);
        char buf[64] = {};
        rewind(g);
        size_t n = fread(buf, 1, sizeof buf - 1, g);
        EXPECT_EQ(std::string(buf, n), c.want);
        fclose(g);
    }
}

TEST_F(Printer, PointerValueUnderItsLabel) {
    pr_init(f, 0, 0);
    pr_pointer_val(reinterpret_cast<void *>(0x1234), "p", nullptr);
    pr_end(0);
    EXPECT_EQ(text(), "p = 0x1234");
}

// The result is the first character after the percent sign that is neither a digit nor a dot. A
// flag or a length modifier is therefore returned itself, as in "%-5s" and "%ld"; "%%" is skipped,
// and 0 means no conversion.
TEST_F(Printer, FormatCode) {
    struct Case {
        const char *format;
        int want;
    } cases[] = {
        {"%s", 's'},      {"%12s", 's'},  {"%.3s", 's'},   {"%12.3s", 's'},
        {"ab %d cd", 'd'}, {"%-5s", '-'}, {"%ld", 'l'},    {"%%", 0},
        {"no conversion", 0}, {"%% then %g", 'g'}, {"", 0}, {"%5.2lf", 'l'},
    };
    for (const Case &c : cases) EXPECT_EQ(pr_format_code(c.format), c.want) << c.format;
}

// The arguments after the buffer are the start, the field width, whose sign is ignored, and the
// end of the text, with -1 for the end of the string. The result is the start plus the width.
TEST_F(Printer, CenterField) {
    char b[32] = "abc";
    EXPECT_EQ(pr_center_field(b, 0, 6, -1), 6);
    EXPECT_STREQ(b, " abc  ");  // the odd blank after the text
    strcpy(b, "abc");
    EXPECT_EQ(pr_center_field(b, 0, -7, -1), 7);
    EXPECT_STREQ(b, "  abc  ");
    strcpy(b, "XXabZZ");
    // The text "ab" lies from 2 up to 4 and gets 3 blanks, one before and two after. They
    // overwrite "ZZ", and the result is 2 + 5 = 7.
    EXPECT_EQ(pr_center_field(b, 2, 5, 4), 7);
    EXPECT_STREQ(b, "XX ab  ");
    strcpy(b, "abcdef");
    EXPECT_EQ(pr_center_field(b, 0, 4, -1), 4);
    EXPECT_STREQ(b, "abcdef");  // already fills the field
}

TEST_F(Printer, ContextSavesAndRestoresThePrintState) {
    FILE *rd = rd_stream;
    pr_init(f, 6, 0);
    pr_margin = 80;
    pr_column = 9;
    pr_orig_inspec = 1;
    pr_orig_table = 1;
    strcpy(pr_buf, "item");
    strcpy(pr_arb_text_buf, "zz");
    pr_arb_text_len = 2;
    // stdin serves only as a recognisable non-null value; nothing is read from it.
    rd_stream = stdin;

    pr_context(1);
    EXPECT_EQ(pr_stream, nullptr);
    EXPECT_EQ(pr_orig_inspec, 0);
    EXPECT_EQ(pr_orig_table, 0);
    // Everything that was saved is overwritten, so the checks after the restore cannot pass on
    // values that merely stayed in place.
    pr_margin = 40;
    pr_indent = 0;
    pr_column = 0;
    strcpy(pr_buf, "other");
    strcpy(pr_arb_text_buf, "yyyy");
    pr_arb_text_len = 4;
    rd_stream = nullptr;

    pr_context(0);
    EXPECT_EQ(pr_stream, f);
    EXPECT_EQ(rd_stream, stdin);
    EXPECT_EQ(pr_margin, 80);
    EXPECT_EQ(pr_indent, 6);
    EXPECT_EQ(pr_column, 9);
    EXPECT_EQ(pr_orig_inspec, 1);
    EXPECT_EQ(pr_orig_table, 1);
    EXPECT_STREQ(pr_buf, "item");
    // Only the first two characters are compared, because pr_arb_text_len counts just those as
    // pending.
    EXPECT_EQ(std::string(pr_arb_text_buf, 2), "zz");
    EXPECT_EQ(pr_arb_text_len, 2);

    pr_margin = 50;
    pr_context(0);  // the saved copy was emptied
    EXPECT_EQ(pr_margin, 50);

    // With both streams null the save stores nothing, so the restore that follows leaves the
    // margin at 60.
    pr_stream = nullptr;
    rd_stream = nullptr;
    pr_context(1);  // nothing to save
    pr_margin = 60;
    pr_context(0);
    EXPECT_EQ(pr_margin, 60);
    rd_stream = rd;
    pr_orig_inspec = pr_orig_table = 0;
}

// Without a stream the column is the write position in pr_puts_buf, and a newline is stored as a
// blank: "ab", a blank, "cd" and "ef" make 7.
TEST_F(Printer, CollectsIntoTheBufferWithoutAStream) {
    pr_stream = nullptr;
    pr_column = 0;
    pr_puts("ab\ncd");
    pr_puts("ef");
    EXPECT_STREQ(pr_puts_buf, "ab cdef");
    EXPECT_EQ(pr_column, 7);

    // Of the ten characters only eight fit between 2040 and 2048, and the rest are dropped. The
    // 'Q' in the last byte shows that this byte is used for text too.
    pr_column = 2040;
    pr_puts_buf[2047] = 'Q';
    pr_puts("0123456789");
    EXPECT_EQ(std::string(pr_puts_buf + 2040, 8), "01234567");  // no terminator
    EXPECT_EQ(pr_column, 2048);
    pr_puts("more");
    EXPECT_EQ(pr_column, 2048);
}

// The length plus the terminator must stay below the limit: "abc" needs 4, so 5 is enough and 4 is
// not. Bytes outside ASCII and a null pointer are refused.
TEST_F(Printer, StringCheck) {
    EXPECT_TRUE(pr_str_legal("abc", 5));
    EXPECT_FALSE(pr_str_legal("abc", 4));  // length and terminator reach the limit
    EXPECT_FALSE(pr_str_legal("a\xc3\xa9", 100));
    EXPECT_FALSE(pr_str_legal(nullptr, 100));
}

}  // namespace
