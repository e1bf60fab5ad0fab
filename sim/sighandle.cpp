// The signal handler: faults during a pointer probe fail the probe; an
// interrupt is an interrupt request, a second one a break request that the
// run takes at its next safe point; faults are fatal run-time errors.  It
// runs on a stack of its own.
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "main.h"
#include "microtask.h"
#include "trace.h"
#include "vez_ir.h"

void tr_sighandle(int sig, siginfo_t *, void *) {
    if (probe_addr && (sig == SIGSEGV || sig == SIGBUS)) probe_fail();
    if (ir_state >= IR_READING) {
        ir_shell(sig);
        return;
    }
    switch (sig) {
    case SIGINT:
        if (!tr_interrupt_pending()) {
            tr_interrupt_request();
            return;
        }
        if (!g_break_request) {
            g_break_request = 1;  // taken at the run's next safe point
            return;
        }
        // asked for a third time before the run could stop: a model that
        // never reaches a safe point still ends as an interrupted program
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    case SIGILL: tr_exception(TE_FATAL, "signal SIGILL - illegal instruction"); return;
    case SIGFPE: tr_exception(TE_FATAL, "signal SIGFPE - floating point exception"); return;
    case SIGSEGV:
        tr_exception(TE_FATAL, "signal SIGSEGV - segmentation violation");
        abort();
    case SIGBUS:
        tr_exception(TE_FATAL, "signal SIGBUS - bus error");
        abort();
    case SIGSYS: tr_exception(TE_FATAL, "signal SIGSYS - bad argument to system call"); return;
    default: return;
    }
}

void tr_install_signals() {
    static bool done = false;
    if (done) return;
    done = true;
    // a stack of its own, so that a stack overflow still gets its report;
    // static, since the handler may end the process while running on it
    alignas(16) static char alt_stack[1 << 20];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_sigaction = tr_sighandle;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    static_assert(sizeof(struct sigaction) <= sizeof g_tr_root.sa_new, "root's signal action");
    memcpy(g_tr_root.sa_new, &sa, sizeof sa);
    const int sigs[] = {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGSYS};
    for (int s : sigs) {
        struct sigaction old;
        sigaction(s, &sa, &old);
        if (s == SIGINT) memcpy(g_tr_root.sa_old, &old, sizeof old);
    }
}

