// Start-up services: the signal handler's decisions and the stream words.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "seam_probe.h"
#include "config.h"
#include "main.h"
#include "microtask.h"
#include "report.h"
#include "trace.h"
#include "vez_ir.h"

namespace {

// The seam record, shell state, pending interrupt and trace word are process-wide. They are
// cleared after each test so that a signal raised in one does not count as an earlier interrupt in
// the next.
struct MainTest : testing::Test {
    void SetUp() override { g_ir_seam = {}; }
    void TearDown() override {
        g_ir_seam = {};
        ir_state = 0;
        tr_interrupt_clear();
        g_trace_on = 0;
    }
};

}  // namespace

// The handler writes no report: a second interrupt is a break request that
// the run takes at its next switch; a third while it waits ends the program
// as an interrupted one.
TEST_F(MainTest, FirstInterruptIsARequestTheSecondABreakAtTheNextSwitch) {
    // With tracing already on, the interrupt must add its bit and keep TRACE_ON.
    g_trace_on = TRACE_ON;
    raise(SIGINT);
    EXPECT_EQ(g_trace_on, (unsigned)(TRACE_ON | TRACE_INTERRUPT));
    // EXPECT_EXIT runs its block in a child process. The interrupt raised above is already pending
    // there, so the raise inside is the second one: it returns, and the break report comes only
    // from tr_switch.
    EXPECT_EXIT(
        {
            raise(SIGINT);
            fputs("after the second\n", stderr);
            tr_switch(0);  // nothing posted: back in the root at once
            fputs("after the switch\n", stderr);
        },
        testing::ExitedWithCode(1),
        "^after the second\n\n\\|---- kelrtl: BREAK DURING EXECUTION -+\n"
        "\\|     signal SIGINT - model execution interrupted\n[^\n]*\n[^\n]*\n$");
    // This child also starts with one interrupt pending, so its two raises are the second and the
    // third. The third kills the process by SIGINT itself, with nothing on stderr.
    EXPECT_EXIT(
        {
            raise(SIGINT);
            raise(SIGINT);
            fputs("not reached\n", stderr);
        },
        testing::KilledBySignal(SIGINT), "^$");
}

TEST_F(MainTest, FaultsAreFatalRunTimeErrors) {
    struct {
        int sig;
        const char *text;
    } cases[] = {{SIGILL, "signal SIGILL - illegal instruction"},
                 {SIGFPE, "signal SIGFPE - floating point exception"},
                 {SIGSEGV, "signal SIGSEGV - segmentation violation"},
                 {SIGBUS, "signal SIGBUS - bus error"},
                 {SIGSYS, "signal SIGSYS - bad argument to system call"}};
    // Each signal ends the program, so each needs a child process of its own. The pattern has no
    // anchor at its start and matches from the end of the banner line on.
    for (auto &c : cases)
        EXPECT_EXIT(raise(c.sig), testing::ExitedWithCode(1),
                    std::string("RUN TIME FATAL ERROR -+\n\\|     ") + c.text + "\n")
            << c.sig;
}

TEST_F(MainTest, RealFaultIsReportedOnTheSignalStack) {
    EXPECT_EXIT(
        {
            volatile int *bad = (int *)(intptr_t)8;
            *bad = 1;
        },
        testing::ExitedWithCode(1), "signal SIGSEGV - segmentation violation");
}

namespace {
int down(volatile char *p) {
    if (p == (volatile char *)1) return 0;  // never: keeps the recursion finite to the compiler
    // Each call takes at least 4096 bytes of stack. The array is volatile so that it is not
    // optimised away, and pad[1] is added after the inner call so that the frame stays in use and
    // the recursion cannot become a loop.
    volatile char pad[4096];
    pad[0] = p ? p[0] : 0;
    return down(pad) + pad[1];
}
void overflow() {
    struct rlimit rl;
    // A limit of 8 MiB makes the recursion end after at most 2048 frames, even where the stack is
    // otherwise unlimited. Only the child process of the death test is affected.
    rl.rlim_cur = rl.rlim_max = 8 << 20;
    setrlimit(RLIMIT_STACK, &rl);
    down(nullptr);
}
}  // namespace

TEST_F(MainTest, StackOverflowStillGetsItsReport) {
    // A handler cannot run on a stack that is used up, so a report here shows that it runs on a
    // separate one.
    EXPECT_EXIT(overflow(), testing::ExitedWithCode(1), "signal SIGSEGV - segmentation violation");
}

TEST_F(MainTest, SignalsDuringTheShellGoToTheShell) {
    // While the shell is executing, the same SIGFPE that is fatal above is passed to it with its
    // number, and raise returns.
    ir_state = IR_EXECUTING;
    raise(SIGFPE);
    EXPECT_EQ(g_ir_seam.shell_calls, 1);
    EXPECT_EQ(g_ir_seam.last_code, SIGFPE);
}

TEST_F(MainTest, StreamWords) {
    EXPECT_EQ(fl_open_stream("r", "stdin"), stdin);
    EXPECT_EQ(fl_open_stream("w", "stdout"), stdout);
    EXPECT_EQ(fl_open_stream("w", "2"), stderr);
    FILE *saved = g_f_trace;
    g_f_trace = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fl_open_stream("w", "trace"), nullptr);  // named but not opened: no perror
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    g_f_trace = stdout;
    EXPECT_EQ(fl_open_stream("w", "trace"), stdout);
    g_f_trace = saved;
    FILE *tmp = tmpfile();
    ASSERT_NE(tmp, nullptr);
    // The duplicate keeps the temporary file open after fclose, which gives a descriptor that no
    // stream owns yet.
    int fd = dup(fileno(tmp));
    fclose(tmp);
    ASSERT_LT(fd, 100);
    FILE *f = fl_open_stream("w", std::to_string(fd).c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileno(f), fd);
    // a word for the same file as a stream that writes it shares that stream
    FILE *saved_tab = g_f_tab;
    g_f_tab = f;
    // This is another descriptor number for the same open file, so a match has to go by the file
    // and not by the number. The call returns f and leaves the descriptor alone, so the test
    // closes it.
    int again = dup(fd);
    EXPECT_EQ(fl_open_stream("w", std::to_string(again).c_str()), f);
    g_f_tab = saved_tab;
    close(again);
    fclose(f);
    int out = dup(1);
    EXPECT_EQ(fl_open_stream("w", std::to_string(out).c_str()), stdout);
    close(out);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fl_open_stream("r", "/nonexistent/file"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KEL/rtl: No such file or directory\n");
}

TEST_F(MainTest, CommandFileRecordsKeepTheirNameAndQueue) {
    // Both ends null is the empty queue. Records are appended, so the first one opened stays at
    // the front.
    qd_head q = {nullptr, nullptr};
    fl *a = fl_open("r", "/dev/null", &q);
    fl *b = fl_open("r", "stdin", &q);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->name, "/dev/null");
    EXPECT_EQ(b->stream, stdin);
    EXPECT_EQ(a->n_unput, -1);
    EXPECT_EQ(a->wait_time, -1.0);
    EXPECT_STREQ(a->prompt, "Command");
    EXPECT_EQ(q.first, a);
    EXPECT_EQ(q.last, b);
    EXPECT_EQ(fl_open("r", "/nonexistent/x", &q) == nullptr, true);
    // The stream goes first, because its pointer lives in the record. The stream of b is stdin,
    // which has to stay open, so only its record is freed.
    fclose(a->stream);
    free(a);
    free(b);
}
