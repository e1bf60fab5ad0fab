// TEMPORARY STUB until start-up is built.
#include <cstdio>
void show_version_banner(const char *label, int) { fprintf(stderr, "%s 3.0\n", label); }
void tr_install_signals() {}
