// Run-time error reports (tr_exception) and the interpreter's diagnostics
// (cf_exception, cf_assert, defined with the interpreter's diagnostics unit).
#pragma once

#include <csignal>

enum { TE_WARNING = 1, TE_ERROR = 2, TE_FATAL = 3, TE_BREAK = 5 };
enum { CF_SUCCESS = 0, CF_WARNING = 1, CF_ERROR = 2, CF_FATAL = 3 };

// level 1 warning, 2 error, 3 fatal error, 5 break; returns 0 when it returns
int tr_exception(int level, const char *text);
// A second SIGINT asks for a break.  The signal handler only records the
// request; the run takes the break at its next safe point (a switch, the end
// of a report, the end of the run), never inside a report being written.
extern volatile sig_atomic_t g_break_request;
void tr_take_break();
// printf-style convenience: the text is formatted with bounds first
int tr_exceptionf(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#include <cstdint>

// diagnostics counted by severity; a scratch buffer for callers' texts
extern int32_t an_cf_errors[4];
extern char cf_text[1024];

int cf_exception(int severity, const char *text);
int cf_exceptionf(int severity, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void cf_assert(const char *file, int line);

// the language's warning, error and fatal
int warning(const char *text);
int error(const char *text);
int fatal(const char *text);
