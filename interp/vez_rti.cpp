// TEMPORARY STUB until the interpreter's diagnostics are built.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "exception.h"

int cf_exception(int severity, const char *text) {
    static const char *names[] = {"SUCCESS", "WARNING", "ERROR", "FATAL"};
    fprintf(stderr, "KEL/rti: %s, %s\n", names[severity & 3], text);
    if (severity >= 3) exit(1);
    return severity;
}
int cf_exceptionf(int severity, const char *fmt, ...) {
    char b[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return cf_exception(severity, b);
}
void cf_assert(const char *file, int line) {
    char b[256];
    snprintf(b, sizeof b, "Assertion failed: file \"%s\", line %d, yylineno %d", file, line, 0);
    tr_exception(3, b);
}
