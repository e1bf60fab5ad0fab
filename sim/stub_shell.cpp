// TEMPORARY STUB until the interpreter's control loop is built: the
// interpreter never starts.
#include "vez_ir.h"
int ir_state = 0;
int ir_shell(int) { return 0; }
int ir_is_executing() { return ir_state >= 4; }
