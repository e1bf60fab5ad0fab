// The run-time's version and its start-up banner.
#pragma once

#include <cstddef>

extern const double g_rtl_version;  // 3.0
// the version as text: three decimals, trailing zeros dropped down to one
const char *version_text(char *buf, size_t cap, double v);
// writes the start-up banner (one line) on the standard error stream
void show_version_banner(const char *label, int first_year);
