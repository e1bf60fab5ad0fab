// TEMPORARY STUB until the run-time error reports are built.
#include "exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

int tr_exception(int level, const char *text) {
    fprintf(stderr, "kelrtl: level %d: %s\n", level, text);
    if (level >= 2) exit(1);
    return 0;
}
int tr_exceptionf(int level, const char *fmt, ...) {
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return tr_exception(level, b);
}
int warning(const char *t) { return tr_exception(1, t); }
int error(const char *t) { return tr_exception(2, t); }
int fatal(const char *t) { return tr_exception(3, t); }
