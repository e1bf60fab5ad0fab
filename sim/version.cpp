// The run-time's version and the start-up banner.
#include "version.h"

#include <cstdio>
#include <cstring>

// Trims the version constant to short text in a caller's buffer, which the banner prints to
// stderr.
const double g_rtl_version = 3.0;

// 3.000 becomes 3.0, as a zero right after the point stays; 3.250 becomes 3.25.
const char *version_text(char *buf, size_t cap, double v) {
    snprintf(buf, cap, "%.3f", v);
    size_t n = strlen(buf);
    while (n >= 2 && buf[n - 1] == '0' && buf[n - 2] != '.') buf[--n] = 0;
    return buf;
}

void show_version_banner(const char *label, int first_year) {
    char v[32];
    fprintf(stderr, "%s version %s, simulation run-time since %d\n", label ? label : "",
            version_text(v, sizeof v, g_rtl_version), first_year);
    fflush(stderr);
}
