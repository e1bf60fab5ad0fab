// TEMPORARY STUB until the interpreter's diagnostics are built.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "exception.h"

int cf_exception(int severity, const char *text) {
    static const char *const names[] = {"SUCCESS", "WARNING", "ERROR", "FATAL"};
    fprintf(stderr, "KEL/rti: %s, %s\n", names[severity >= 0 && severity <= 3 ? severity : 3],
            text ? text : "");
    fflush(stderr);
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
