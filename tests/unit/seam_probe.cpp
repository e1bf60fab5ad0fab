// Recording versions of the shell's seams, in place of the library's (which
// are weak), so that the tests see what the run-time asked of them.
#include "seam_probe.h"

#include "vez_ir.h"

ir_seam_state g_ir_seam = {};

int ir_model_interactive() { return g_ir_seam.interactive; }
int ir_shell(int code) {
    ++g_ir_seam.shell_calls;
    g_ir_seam.last_code = code;
    return 0;
}
int ir_is_interactive() { return g_ir_seam.reading_interactive; }
const char *ir_file_name() { return g_ir_seam.file_name; }
int ir_file_line() { return g_ir_seam.file_line; }
int fl_unput(int c) {
    if (c && g_ir_seam.n_unput < (int)sizeof g_ir_seam.unput) g_ir_seam.unput[g_ir_seam.n_unput++] = (char)c;
    return c;
}
