// The command-file layer: characters through the push-back stack and the
// stream, line counting, marks, sourcing a file (include inside a file,
// queueing outside), closing, and where the input stands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "queue.h"
#include "tt_fl.h"
#include "vez_ir.h"

namespace {

// what is left of the file, with the line number after each character
std::string lines_of(fl *f, std::string *numbers) {
    std::string s;
    // The loop ends on the 0 that marks the end of input. The line number is read after the
    // character is taken, so a newline is shown with the number of the line it opens: "\nab\nc"
    // gives 1, 1, 1, 2, 2.
    for (int c; (c = fl_input());) {
        s += (char)c;
        *numbers += std::to_string(f->lineno);
    }
    return s;
}

// a directory of files for one test, removed with it
struct tmp_dir {
    char path[64];
    tmp_dir() {
        strcpy(path, "/tmp/kel_cmdfile_XXXXXX");
        // mkdtemp replaces the X's in place, which is why the path sits in a writable array. On
        // failure the path becomes empty, and the rm in the destructor then has no operand.
        if (!mkdtemp(path)) path[0] = 0;
    }
    ~tmp_dir() {
        std::string cmd = std::string("rm -rf ") + path;
        if (system(cmd.c_str())) {}
    }
    // Writes the text up to its terminating zero and closes the file, so that the contents are on
    // disk before ir_source opens the returned path.
    std::string file(const char *name, const char *text) {
        std::string p = std::string(path) + "/" + name;
        FILE *f = fopen(p.c_str(), "w");
        fputs(text, f);
        fclose(f);
        return p;
    }
};

}  // namespace

// A record that has not been read yet has n_unput at -1, and its first read yields a newline that
// is not in the text. That newline takes the count to 1.
TEST(CmdFile, FreshRecordStartsWithANewline) {
    tt_cmd_file f("cmds", "ab\nc");
    EXPECT_EQ(f.f->n_unput, -1);
    std::string numbers;
    EXPECT_EQ(lines_of(f.f, &numbers), "\nab\nc");
    // the first line is line 1
    EXPECT_EQ(numbers, "11122");
    EXPECT_EQ(fl_input(), 0);  // the end stays the end
    EXPECT_EQ(ir_file_line(), 2);
    EXPECT_EQ(yylineno, 2);
}

TEST(CmdFile, PushBackIsReadFirstLastPushedFirst) {
    tt_cmd_file f("cmds", "xyz");
    EXPECT_EQ(fl_input(), '\n');
    EXPECT_EQ(fl_input(), 'x');
    EXPECT_EQ(fl_unput('2'), '2');
    fl_unput('1');
    // 0 is what fl_input returns at the end, so it is handed back without going on the stack; the
    // rest read below shows no gap.
    EXPECT_EQ(fl_unput(0), 0);  // not pushed
    EXPECT_EQ(f.rest(), "12yz");
}

TEST(CmdFile, PushedNewlinesAreCountedOnce) {
    tt_cmd_file f("cmds", "1\n2\n3");
    std::string n;
    while (f.f->lineno < 2) fl_input();  // "\n1\n"
    EXPECT_EQ(fl_input(), '2');
    EXPECT_EQ(fl_input(), '\n');
    EXPECT_EQ(f.f->lineno, 3);
    // Pushing a newline back takes the line count down by one, 3 to 2, and reading it again brings
    // it back to 3. Without that, text read twice would be counted twice.
    fl_unput('\n');
    fl_unput('2');
    EXPECT_EQ(f.f->lineno, 2);
    EXPECT_EQ(lines_of(f.f, &n), "2\n3");
    EXPECT_EQ(n, "233");
}

// The push-back stack grows in steps of 1024, so 5000 characters need at least 5120 places.
// Pushing before the first read also means that no newline comes ahead of the file's "!".
TEST(CmdFile, PushBackGrowsPastItsFirstBlock) {
    tt_cmd_file f("cmds", "!");
    std::string text;
    for (int i = 0; i < 5000; ++i) text += (char)('a' + i % 26);
    // The text is pushed from its last character to its first, so that it reads forwards. The test
    // decrements i after comparing it, which lets the unsigned index reach 0 without wrapping.
    for (size_t i = text.size(); i-- > 0;) fl_unput((unsigned char)text[i]);
    EXPECT_GE(f.f->unput_size, 5000);
    EXPECT_EQ(f.f->unput_size % 1024, 0);
    EXPECT_EQ(f.rest(), text + "!");
}

TEST(CmdFile, NulBytesAreDropped) {
    // The explicit length 6 keeps the zero bytes, where a plain literal would end at the first. If
    // fl_input returned such a byte, it would look like the end of the file.
    tt_cmd_file f("cmds", std::string("a\0b\0\0c", 6));
    EXPECT_EQ(f.rest(), "\nabc");
}

TEST(CmdFile, MarksReachTheHookWhenPassedOrClosed) {
    // Static, because a lambda without captures is needed for the plain hook pointer and can still
    // reach this string.
    static std::string passed;
    auto *saved = g_fl_mark_hook;
    g_fl_mark_hook = [](void *w) { passed += (const char *)w; };
    static char m1[] = "1", m2[] = "2";
    {
        tt_cmd_file f("cmds", "z");
        // The stack from the top is now 'a', mark 1, 'b'. Reading 'a' stops short of the mark; the
        // next read has to go through it to reach 'b', and that calls the hook.
        fl_unput('b');
        fl_unput_mark(m1);
        fl_unput('a');
        EXPECT_EQ(fl_input(), 'a');
        EXPECT_EQ(passed, "");
        EXPECT_EQ(fl_input(), 'b');  // past the mark
        EXPECT_EQ(passed, "1");
        fl_unput_mark(m2);
        fl_unput('q');
    }  // closed with a mark inside
    EXPECT_EQ(passed, "12");
    g_fl_mark_hook = saved;
}

// With no current input the name is null and the line is 0, and nothing counts as interactive. The
// third argument of tt_cmd_file is the starting line, which stays 4 while nothing is read.
TEST(CmdFile, WhereTheInputStands) {
    EXPECT_EQ(ir_file_name(), nullptr);
    EXPECT_EQ(ir_file_line(), 0);
    EXPECT_FALSE(ir_is_interactive());
    {
        tt_cmd_file f("cmds.kel", "", 4);
        EXPECT_STREQ(ir_file_name(), "cmds.kel");
        EXPECT_EQ(ir_file_line(), 4);
        EXPECT_FALSE(ir_is_interactive());
    }
    tt_cmd_file i("stdin", "", 0, true);
    EXPECT_TRUE(ir_is_interactive());
}

TEST(CmdFile, SourcedInsideAFileIsReadInItsPlace) {
    tmp_dir d;
    std::string inner = d.file("inner", "IN");
    qd_head saved = g_qh_source;
    // The queue is emptied for the test and put back at the end, so that the first and next links
    // below depend on these two files alone.
    g_qh_source = {nullptr, nullptr};
    tt_cmd_file outer("outer", "OUT");
    qd_intail(offsetof(fl, next), &g_qh_source, outer.f);
    EXPECT_EQ(fl_input(), '\n');
    EXPECT_EQ(fl_input(), 'O');
    fl *r = ir_source(inner.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(g_p_fl, r);
    EXPECT_EQ(g_qh_source.first, r);
    EXPECT_EQ(r->next, outer.f);
    EXPECT_EQ(r->wait_time, -1.0);  // waits for no time
    EXPECT_EQ(std::string(r->name), inner);
    EXPECT_EQ(ir_file_line(), 0);
    std::string got;
    // Reading stops at the end of the inner file and does not run on into the outer one.
    for (int c; (c = fl_input());) got += (char)c;
    EXPECT_EQ(got, "\nIN");
    fl_close(r, &g_qh_source);
    EXPECT_EQ(g_qh_source.first, outer.f);
    EXPECT_EQ(g_p_fl, nullptr);
    // fl_close leaves no current input, so the outer file is made current again by hand. It goes
    // on after the "\nO" already read.
    g_p_fl = outer.f;
    EXPECT_EQ(outer.rest(), "UT");
    g_qh_source = saved;
}

TEST(CmdFile, SourcedOutsideTheShellWaitsForNow) {
    tmp_dir d;
    std::string a = d.file("a", "x"), b = d.file("b", "y");
    qd_head saved = g_qh_source;
    fl *saved_irkin = g_p_fl_irkin;
    g_qh_source = {nullptr, nullptr};
    fl *ra = ir_source(a.c_str());
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->wait_time, g_tm_current);
    EXPECT_EQ(g_tm_tbreak, g_tm_current);
    // the interactive input stays last
    fl *in = fl_open("r", "/dev/null", &g_qh_source);
    g_p_fl_irkin = in;
    // The second file goes behind the first, keeping the order of the calls, but ahead of the
    // interactive input: ra, rb, in.
    fl *rb = ir_source(b.c_str());
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(g_qh_source.first, ra);
    EXPECT_EQ(ra->next, rb);
    EXPECT_EQ(rb->next, in);
    EXPECT_EQ(g_qh_source.last, in);
    fl_close(ra, &g_qh_source);
    fl_close(rb, &g_qh_source);
    EXPECT_EQ(g_p_fl_irkin, in);
    fl_close(in, &g_qh_source);
    EXPECT_EQ(g_p_fl_irkin, nullptr);
    EXPECT_EQ(g_qh_source.first, nullptr);
    g_qh_source = saved;
    g_p_fl_irkin = saved_irkin;
    // Sourcing moved the break time to the current time; -1.0 is put back so that later tests do
    // not meet it.
    g_tm_tbreak = -1.0;
}

// A failed open returns null, adds one to the error count and writes two lines, the system's
// reason first and then the file name.
TEST(CmdFile, AFileThatCannotBeOpenedIsReported) {
    testing::internal::CaptureStderr();
    int32_t before = an_cf_errors[CF_ERROR];
    EXPECT_EQ(ir_source("/nonexistent/dir/cmds"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KEL/rtl: No such file or directory\n"
              "KEL/rti: ERROR, could not open file /nonexistent/dir/cmds\n");
    EXPECT_EQ(an_cf_errors[CF_ERROR], before + 1);
}
