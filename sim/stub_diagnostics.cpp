// TEMPORARY STUB until the interpreter's diagnostics are built.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "exception.h"

// Prints messages to stderr; the formatted form builds its text in a 512-byte buffer, cutting what
// is longer, and passes it on, so a severity of CF_FATAL or above ends the process there too.
int cf_exception(int severity, const char *text) {
    fprintf(stderr, "%s\n", text);
    if (severity >= CF_FATAL) exit(1);
    return 0;
}
int cf_exceptionf(int severity, const char *fmt, ...) {
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return cf_exception(severity, b);
}
void cf_assert(const char *file, int line) {
    fprintf(stderr, "internal error: %s line %d\n", file, line);
    abort();
}
