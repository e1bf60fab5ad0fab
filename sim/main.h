// Start-up and the command line: the process's steps from the model's
// descriptor to the exit status, the streams the options name, and the
// signal handler.
#pragma once

#include <csignal>
#include <cstdio>

#include "records.h"

// provided by the model
extern md *p_main_module;
int f_main(int argc, char **argv);

// the process's start-up and run; does not return
int kel_main(int argc, char **argv);

// streams named by the options (null when not opened)
extern FILE *g_f_print;   // print stream
extern FILE *g_f_irkout;  // record stream to a front end
extern FILE *g_f_parout;
extern FILE *g_f_rtlin;
extern FILE *g_f_rtlout;
extern FILE *g_f_trace;

// installs tr_sighandle (once) on an alternate signal stack
void tr_install_signals();
void tr_sighandle(int sig, siginfo_t *info, void *context);
