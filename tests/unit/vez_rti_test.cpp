// Interpreter diagnostics (the three line forms, counting, silencing, the
// extra warning, fatal exits, failed checks) and the macros of the command
// language, on real command-file records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.h"
#include "exception.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "tt_fl.h"

namespace {

// Each test starts from the same interpreter state: tables initialised, warnings shown, no current
// module and "tok" as the token text, which lets the expected diagnostics be written out in full.
// These are process-wide globals, so whatever a test changes is put back in TearDown.
struct RtiTest : testing::Test {
    void SetUp() override {
        lx_init();  // the permanent store and the macro table
        sw_nowarnings = 0;
        c_md = nullptr;
        strcpy(yytext, "tok");
    }
    void TearDown() override {
        sw_nowarnings = 0;
        c_md = nullptr;
        yytext[0] = 0;
    }
    // Works for severities that return to the caller, since the result is compared with the
    // severity passed in. A fatal one ends the process and needs EXPECT_EXIT instead.
    std::string run(int severity, const char *text) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(cf_exception(severity, text), severity);
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(RtiTest, LineFormsByWhereTheInputStands) {
    // no command file: label, severity, text
    EXPECT_EQ(run(CF_ERROR, "bad thing"), "KEL/rti: ERROR, bad thing\n");
    {
        // another command file, line 7
        tt_cmd_file f("cmds.kel", "", 7);
        // The near "tok" part comes from yytext and appears once a command file is open; the
        // message above, with no file, lacks it.
        EXPECT_EQ(run(CF_ERROR, "bad thing"), "KEL/rti: ERROR \"cmds.kel\":7, bad thing near \"tok\"\n");
    }
    // the interactive input, line 7
    tt_cmd_file f("stdin", "", 7, true);
    EXPECT_EQ(run(CF_WARNING, "odd"), "KEL/rti: WARNING, line 7, odd near \"tok\"\n");
    EXPECT_EQ(run(CF_SUCCESS, "fine"), "KEL/rti: SUCCESS, line 7, fine near \"tok\"\n");
}

TEST_F(RtiTest, TokenIsCutAt48Characters) {
    tt_cmd_file f("f");
    std::string tok(60, 'z');
    strcpy(yytext, tok.c_str());
    // Of the 60 characters in yytext, the first 48 are quoted. The line is 0 because the file was
    // opened without a line number.
    EXPECT_EQ(run(CF_ERROR, "e"), "KEL/rti: ERROR \"f\":0, e near \"" + tok.substr(0, 48) + "\"\n");
}

TEST_F(RtiTest, LongLinesAreNotCut) {
    std::string text(3000, 'q');
    EXPECT_EQ(run(CF_ERROR, text.c_str()), "KEL/rti: ERROR, " + text + "\n");
    // nor when the text is formatted from a long word
    testing::internal::CaptureStderr();
    cf_exceptionf(CF_ERROR, "could not open file %s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KEL/rti: ERROR, could not open file " + text + "\n");
}

TEST_F(RtiTest, CountersCountSilencedWarningsToo) {
    // The counters run on across tests in one process, so differences from this copy are checked,
    // not absolute values.
    int32_t before[4];
    memcpy(before, an_cf_errors, sizeof before);
    sw_nowarnings = 1;
    EXPECT_EQ(run(CF_WARNING, "hidden"), "");
    sw_nowarnings = 2;  // only bit 0 silences
    EXPECT_EQ(run(CF_WARNING, "shown"), "KEL/rti: WARNING, shown\n");
    run(CF_ERROR, "e");
    // Indexed by severity: the hidden and the shown warning make 2 here, and the single error
    // makes 1 in the next slot.
    EXPECT_EQ(an_cf_errors[1] - before[1], 2);
    EXPECT_EQ(an_cf_errors[2] - before[2], 1);
}

TEST_F(RtiTest, ErrorWithoutSymbolsAddsTheWarning) {
    // A module whose n_id is 0 counts as compiled without symbols; setting n_id to 3 further down
    // stops the extra warning.
    md m = {{K_MD, 0, "m", nullptr, nullptr, nullptr}};
    c_md = &m;
    EXPECT_EQ(run(CF_ERROR, "e"),
              "KEL/rti: ERROR, e\nKEL/rti: WARNING, current module is not compiled with symbols\n");
    // The extra line follows errors, not warnings, and bit 0 of sw_nowarnings hides it while the
    // error itself still prints.
    EXPECT_EQ(run(CF_WARNING, "w"), "KEL/rti: WARNING, w\n");
    sw_nowarnings = 1;
    EXPECT_EQ(run(CF_ERROR, "e"), "KEL/rti: ERROR, e\n");
    m.n_id = 3;
    sw_nowarnings = 0;
    EXPECT_EQ(run(CF_ERROR, "e"), "KEL/rti: ERROR, e\n");
}

TEST_F(RtiTest, FatalExits) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and
    // matches the child's stderr against the pattern.
    EXPECT_EXIT(cf_exception(CF_FATAL, "the end"), testing::ExitedWithCode(1),
                "^KEL/rti: FATAL, the end\n$");
    // Severity 4 gets the FATAL label and exit status 1 too.
    EXPECT_EXIT(cf_exceptionf(4, "beyond %d", 4), testing::ExitedWithCode(1),
                "^KEL/rti: FATAL, beyond 4\n$");
}

TEST_F(RtiTest, FormattedTextIsNotAFormat) {
    // The comma expression starts the capture before the call and yields the text after it. If the
    // finished message were used as a format again, its %s and %n would consume arguments that
    // were never passed.
    EXPECT_EQ((testing::internal::CaptureStderr(), cf_exceptionf(CF_ERROR, "invalid argument %s", "-%s%n"),
               testing::internal::GetCapturedStderr()),
              "KEL/rti: ERROR, invalid argument -%s%n\n");
}

TEST_F(RtiTest, FailedCheckIsAFatalRunTimeError) {
    // Set before the child starts so that it inherits the value, and zeroed afterwards because the
    // fixture does not reset it.
    yylineno = 12;
    EXPECT_EXIT(cf_assert("vez_rti", 99), testing::ExitedWithCode(1),
                "RUN TIME FATAL ERROR -+\n\\|     Assertion failed: file \"vez_rti\", line 99, "
                "yylineno 12\n");
    yylineno = 0;
}

// ---- macros ----
namespace {

// what the file being read delivers before its own (empty) text
std::string pushed_back() {
    // n_unput is tested before each read, so fl_input is not called once the pushed-back
    // characters are used up. A zero character also ends the loop.
    std::string s;
    for (int c; g_p_fl->n_unput > 0 && (c = fl_input());) s += (char)c;
    return s;
}

}  // namespace

TEST_F(RtiTest, MacroExpandPushesTheTextBack) {
    tt_cmd_file f("f");
    ASSERT_NE(lx_macro("LX_A", "1 + 2"), nullptr);
    lx_macro_rec *m = lx_macro_expand("LX_A");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->text, "1 + 2");
    EXPECT_EQ(m->len, 5);
    EXPECT_EQ(pushed_back(), "1 + 2");
    // An unknown name gives null and leaves the input untouched.
    EXPECT_EQ(lx_macro_expand("LX_B"), nullptr);
    EXPECT_EQ(pushed_back(), "");
    // an empty text is found and pushes nothing
    lx_macro("LX_EMPTY", "");
    EXPECT_NE(lx_macro_expand("LX_EMPTY"), nullptr);
    EXPECT_EQ(pushed_back(), "");
}

TEST_F(RtiTest, MacroRedefinition) {
    lx_macro("LX_R", "a  b\tc");
    // white-space runs match whatever their length and characters
    EXPECT_EQ(run(CF_SUCCESS, "mark"), "KEL/rti: SUCCESS, mark\n");
    testing::internal::CaptureStderr();
    // Two spaces match one, and the tab matches the run of space, newline, space, so this counts
    // as the same text.
    lx_macro_rec *m = lx_macro("LX_R", "a b \n c");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(m->text, "a  b\tc");  // the old definition stays
    // an extra word warns once and replaces
    testing::internal::CaptureStderr();
    m = lx_macro("LX_R", "a b c d");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KEL/rti: WARNING, macro LX_R redefined\n");
    EXPECT_STREQ(m->text, "a b c d");
    EXPECT_EQ(m->len, 7);
    // Identical text returns the existing record.
    EXPECT_EQ(lx_macro("LX_R", "a b c d"), m);
    // silenced: counted, not shown
    sw_nowarnings = 1;
    int32_t before = an_cf_errors[CF_WARNING];
    testing::internal::CaptureStderr();
    lx_macro("LX_R", "other");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(an_cf_errors[CF_WARNING], before + 1);
    // Silencing hides the message but does not prevent the replacement.
    EXPECT_STREQ(lx_macro_expand("LX_R")->text, "other");
}

TEST_F(RtiTest, WhiteSpaceRunsNeverMatchAbsence) {
    // A run matches another run of any length, but not nothing: "a b " differs from "a b" by its
    // trailing run, and "" differs from " ".
    struct {
        const char *a, *b;
        bool same;
    } cases[] = {{"a b", "a   b", true}, {"a b", "ab", false},   {"a b ", "a b", false},
                 {" a", "\ta", true},   {"a\nb", "a b", true}, {"a b", "a c", false},
                 {"", "", true},        {"", " ", false}};
    for (auto &c : cases)
        EXPECT_EQ(lx_same_text(c.a, (int)strlen(c.a), c.b, (int)strlen(c.b)), c.same)
            << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST_F(RtiTest, MacroUndef) {
    lx_macro("LX_U", "x");
    // The result tells whether a definition was removed: 1 the first time, 0 for a name already
    // removed or never defined.
    EXPECT_EQ(lx_undef("LX_U"), 1);
    EXPECT_EQ(lx_macro_expand("LX_U"), nullptr);
    EXPECT_EQ(lx_undef("LX_U"), 0);
    EXPECT_EQ(lx_undef("LX_NEVER"), 0);
    // defined again after removal: a new definition, no warning
    testing::internal::CaptureStderr();
    lx_macro("LX_U", "y");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(lx_macro_expand("LX_U")->text, "y");
}
