// Run-time error reports: the box at each level, byte for byte, and what
// the run does next (go on, final report and exit, the shell).
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "seam_probe.h"
#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "misc.h"
#include "diz_trace.h"
#include "print_trace.h"
#include "report.h"
#include "trace.h"
#include "vez_ir.h"
#include "vez_pr.h"

namespace {

// Last line of a box that names no node. box() adds it when it gets no location, and the test with
// the long text compares the end of the output with it.
const char *k_closing = "|-------------------------------------------------\n";

// the state and location texts of the current transaction, as a trace
// header without a record stream names it
std::string state_text() {
    char b[512] = "";
    tb_trace_ts ts;
    tb_fill_trace_ts(nullptr, &ts, g_p_tr);
    tb_text_names(gt_did_name, 0);
    gt_ts(b, sizeof b, &ts);
    return b;
}

// Builds the expected box from the current transaction with the same trace formatters, so it has
// to run while g_p_tr still holds the state the report saw. The location argument is a switch:
// null ends the box with the closing line, and a non-null string selects the node line, whose text
// comes from g_p_tr->env and not from the argument.
std::string box(const char *header, const std::string &text, const char *location = nullptr) {
    std::string s = std::string("\n") + header + "|     " + text + "\n" +
                    "|     current transaction:" + state_text() + "\n";
    if (location) {
        char b[512] = "";
        tb_tr_location loc = {(tb_did)g_p_tr->env.p_ni, (tb_did)g_p_tr->env.p_mi};
        gt_trace_tr_location(b, sizeof b, &loc);
        s += std::string("|-->> at node ") + b + "\n";
    } else {
        s += k_closing;
    }
    return s;
}

// a death-test pattern that matches the text literally
std::string literal(const std::string &s) {
    std::string r;
    for (char c : s) {
        // A backslash goes before each character special to a regular expression, so "|--" becomes
        // "\|--". Unescaped, the bars of a box would read as alternatives and the pattern would
        // match far too much.
        if (strchr("\\^$.|?*+()[]{}", c)) r += '\\';
        r += c;
    }
    return r;
}

// a fresh empty file for a death test to write into
std::string temp_file() {
    // mkstemp overwrites the six X in place, so this must be a writable array. The descriptor is
    // closed at once because the tests open the file again by name.
    char path[] = "/tmp/exc_statsXXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
}
// what that file holds; it is removed
std::string take_file(const std::string &path) {
    // A file that cannot be opened gives an empty string, which the callers' searches then report
    // as a failure.
    std::string text;
    if (FILE *f = fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    unlink(path.c_str());
    return text;
}

// Resets the seam and the run-time switches around each test. It leaves g_break_request, b_trans,
// g_f_stats and the current node alone, so a test that changes one of those in this process puts
// it back itself.
struct ExceptionTest : testing::Test {
    void SetUp() override { g_ir_seam = {}; }
    void TearDown() override {
        g_ir_seam = {};
        g_executing = 0;
        pr_orig_inspec = pr_orig_table = 0;
        g_trace_on = 0;
    }
};

// These are compared byte for byte. ERROR and FATAL ERROR end in the same run of dashes, so the
// header lines are not all of one length.
const char *k_hdr_warning = "|---- kelrtl: RUN TIME WARNING -------------------\n";
const char *k_hdr_error = "|---- kelrtl: RUN TIME ERROR ---------------\n";
const char *k_hdr_fatal = "|---- kelrtl: RUN TIME FATAL ERROR ---------------\n";
const char *k_hdr_break = "|---- kelrtl: BREAK DURING EXECUTION -------------\n";

}  // namespace

TEST_F(ExceptionTest, WarningBoxOutsideGoEndsWithClosingLineAndReturns) {
    g_trace_on = TRACE_ON | TRACE_INTERRUPT;
    testing::internal::CaptureStderr();
    EXPECT_EQ(warning("x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), box(k_hdr_warning, "x"));
    // a warning acts on no request: the pending interrupt and break stay
    EXPECT_EQ(g_trace_on, (unsigned)(TRACE_ON | TRACE_INTERRUPT));
    g_break_request = 1;
    testing::internal::CaptureStderr();
    warning("y");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_break_request, 1);
    // TearDown does not clear this request, so it would otherwise stay pending for the next test.
    g_break_request = 0;
    EXPECT_EQ(g_ir_seam.shell_calls, 0);
}

TEST_F(ExceptionTest, WarningWhileExecutingShowsTheNode) {
    ni node = {{K_DELAY_NODE, 0, "n1", nullptr, nullptr, nullptr}};
    ni *saved = g_p_tr->env.p_ni;
    // box() reads the same env pointer, so the expected and the reported node name come from this
    // one node. The node lives on the stack, hence the restore at the end of the test.
    g_p_tr->env.p_ni = &node;
    g_executing = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tr_exception(TE_WARNING, "at a node"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), box(k_hdr_warning, "at a node", "n"));
    g_p_tr->env.p_ni = saved;
}

TEST_F(ExceptionTest, OtherLevelsHaveTheWarningHeader) {
    // A level without a header of its own falls back to the warning header, and at 0 and -1 the
    // call also returns.
    for (int level : {0, -1}) {
        testing::internal::CaptureStderr();
        tr_exception(level, "odd");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), box(k_hdr_warning, "odd")) << level;
    }
}

// the interactive run enters the shell and returns for error and break
TEST_F(ExceptionTest, InteractiveErrorAndBreakEnterTheShellAndReturn) {
    // Levels 4 and 7 borrow the warning header but still enter the shell as TE_ERROR does, unlike
    // 0 and -1 in the test before.
    struct {
        int level;
        const char *header;
    } cases[] = {{TE_ERROR, k_hdr_error}, {TE_BREAK, k_hdr_break}, {4, k_hdr_warning}, {7, k_hdr_warning}};
    for (auto &c : cases) {
        // Each case starts from a fresh seam, so shell_calls must be exactly 1 and not a running
        // total. b_trans starts null to show that the call sets it.
        g_ir_seam = {};
        g_ir_seam.interactive = 1;
        b_trans = nullptr;
        g_trace_on = TRACE_ON | TRACE_INTERRUPT;
        g_break_request = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(tr_exception(c.level, "stop here"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), box(c.header, "stop here")) << c.level;
        // the shell was entered: the requests were acted on
        EXPECT_EQ(g_trace_on, (unsigned)TRACE_ON);
        EXPECT_EQ(g_break_request, 0);
        EXPECT_EQ(g_ir_seam.shell_calls, 1);
        EXPECT_EQ(g_ir_seam.last_code, -4);
        EXPECT_EQ(b_trans, g_p_tr);
    }
    b_trans = nullptr;
}

TEST_F(ExceptionTest, InteractiveFatalExitsAfterTheShell) {
    g_ir_seam.interactive = 1;
    // The statement runs in a child process, so the exit does not end the test program. The
    // fprintf would add text after the box if fatal() returned, and the closing "$" would then
    // fail the match.
    EXPECT_EXIT(
        {
            fatal("x");
            fprintf(stderr, "shell calls %d\n", g_ir_seam.shell_calls);
        },
        testing::ExitedWithCode(1), literal(box(k_hdr_fatal, "x")) + "$");
}

TEST_F(ExceptionTest, InspectorPrintingReturnsWithoutConsequences) {
    pr_orig_inspec = 1;
    EXPECT_EQ(error("while inspecting"), 0);
    pr_orig_inspec = 0;
    // The two flags are tried one at a time, since either is enough. Here even TE_FATAL returns 0
    // instead of ending the process.
    pr_orig_table = 1;
    EXPECT_EQ(tr_exception(TE_FATAL, "while tabulating"), 0);
    EXPECT_EQ(g_ir_seam.shell_calls, 0);
}

// a batch run writes the final report with its comment and exits with 1
TEST_F(ExceptionTest, BatchErrorFatalAndBreakReportAndExit) {
    struct {
        int level;
        const char *header;
        const char *comment;
    } cases[] = {{TE_ERROR, k_hdr_error, "DUMPING STATS AFTER FATAL ERROR"},
                 {TE_FATAL, k_hdr_fatal, "DUMPING STATS AFTER FATAL ERROR"},
                 {TE_BREAK, k_hdr_break, "DUMPING STATS AFTER BREAK"}};
    for (auto &c : cases) {
        // The child writes the report into this file and the parent reads it by name once the
        // child has exited, when the stream has been flushed.
        std::string path = temp_file();
        FILE *saved = g_f_stats;
        EXPECT_EXIT(
            {
                g_f_stats = fopen(path.c_str(), "w");
                tr_exception(c.level, "y");
            },
            testing::ExitedWithCode(1), "^" + literal(box(c.header, "y")) + "$");
        g_f_stats = saved;
        std::string text = take_file(path);
        EXPECT_NE(text.find(c.comment), std::string::npos) << c.level << ": " << text;
    }
}

// a report that fails while the final report is written: its own box after
// the whole first box, then the exit at once
namespace {
int g_inner_level;
// Raises a second report from inside the write of the final one. Returning n would tell stdio that
// the whole chunk was taken.
ssize_t failing_write(void *, const char *, size_t n) {
    tr_exception(g_inner_level, "inner");
    return (ssize_t)n;
}
}  // namespace

TEST_F(ExceptionTest, ReportDuringTheFinalReportKeepsTheFirstBox) {
    for (int inner : {TE_WARNING, TE_ERROR}) {
        g_inner_level = inner;
        FILE *saved = g_f_stats;
        // The stream is unbuffered, so the first output of the final report reaches failing_write
        // immediately. Both inner levels must end the run, even the warning, which returns in
        // other circumstances.
        EXPECT_EXIT(
            {
                cookie_io_functions_t io = {};
                io.write = failing_write;
                g_f_stats = fopencookie(nullptr, "w", io);
                setvbuf(g_f_stats, nullptr, _IONBF, 0);
                error("outer");
            },
            testing::ExitedWithCode(1),
            "^" + literal(box(k_hdr_error, "outer")) +
                literal(box(inner == TE_WARNING ? k_hdr_warning : k_hdr_error, "inner")));
        g_f_stats = saved;
    }
}

// A fault met while a batch run writes a report ends the run with its box
// alone: the handler starts no second report inside the one being written.
namespace {
FILE *g_fault_real;
int g_fault_writes;
ssize_t faulting_write(void *, const char *b, size_t n) {
    // The fault waits for the second write, so the first chunk is already in the file and proves
    // that the report had begun.
    if (++g_fault_writes == 2) raise(SIGFPE);
    return (ssize_t)fwrite(b, 1, n, g_fault_real);
}
}  // namespace

TEST_F(ExceptionTest, FaultDuringAReportStartsNoSecondReport) {
    std::string path = temp_file();
    FILE *saved = g_f_stats;
    // A 64-byte buffer splits the report into several writes, and it is static because the stream
    // keeps using it until the process ends. The real file is unbuffered, so the chunk written
    // before the fault is not lost. Reaching exit(0) would give the wrong exit code and fail the
    // test.
    EXPECT_EXIT(
        {
            g_fault_real = fopen(path.c_str(), "w");
            setvbuf(g_fault_real, nullptr, _IONBF, 0);
            cookie_io_functions_t io = {};
            io.write = faulting_write;
            g_f_stats = fopencookie(nullptr, "w", io);
            static char buf[64];
            setvbuf(g_f_stats, buf, _IOFBF, sizeof buf);
            report("the report");
            exit(0);
        },
        testing::ExitedWithCode(1), "signal SIGFPE - floating point exception");
    g_f_stats = saved;
    std::string text = take_file(path);
    EXPECT_EQ(text.rfind("\n.KEL_SIM_STATS\n", 0), 0u) << text;  // the report begun
    // Both final report comments checked in the batch test start with these words, so their
    // absence shows that no final report was begun.
    EXPECT_EQ(text.find("DUMPING STATS"), std::string::npos) << text;
}

TEST_F(ExceptionTest, LongTextIsCutAndTheBoxStaysWellFormed) {
    std::string text(2000, 'a');
    ni node = {{K_DELAY_NODE, 0, "n1", nullptr, nullptr, nullptr}};
    ni *saved = g_p_tr->env.p_ni;
    for (int executing : {0, 1}) {
        g_executing = executing;
        // The node is set in both rounds, which shows that g_executing and not the node pointer
        // decides how the box ends.
        g_p_tr->env.p_ni = &node;
        testing::internal::CaptureStderr();
        warning(text.c_str());
        std::string out = testing::internal::GetCapturedStderr();
        // The text alone has 2000 characters, so the cut must fall inside it and leave room for
        // the transaction line and the last line.
        EXPECT_LT(out.size(), 512u);
        EXPECT_EQ(out.rfind(std::string("\n") + k_hdr_warning + "|     aaaa", 0), 0u);
        EXPECT_NE(out.find("\n|     current transaction:" + state_text() + "\n"), std::string::npos);
        if (executing)
            EXPECT_NE(out.find("\n|-->> at node "), std::string::npos);
        else
            EXPECT_EQ(out.substr(out.size() - strlen(k_closing)), k_closing);
        EXPECT_EQ(out.back(), '\n');
    }
    g_p_tr->env.p_ni = saved;
}

TEST_F(ExceptionTest, FormattedTextIsBounded) {
    testing::internal::CaptureStderr();
    // The argument contains conversion specifications that must come out as plain text. Using the
    // finished text as a format again would make %s and %n read arguments that were not passed.
    tr_exceptionf(TE_WARNING, "value %d of %s", 7, "%s%n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), box(k_hdr_warning, "value 7 of %s%n"));
}
