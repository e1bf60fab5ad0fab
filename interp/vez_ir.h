// The interpreter's control loop as seen by the run-time: the shell entry
// and the interpreter's state.
#pragma once

// IR_NONE 0 (never started) ... IR_READING 4, IR_EXECUTING 5, IR_IN_CLAUSE 10
extern int ir_state;

// enters the shell: -5 a command file's time has come, -2 reset or start,
// -1 end of a reset or flow synchronisation, -3 end of run, -4 break
int ir_shell(int code);
// the interpreter is reading or executing a statement (ir_state 4 or more)
int ir_is_executing();
