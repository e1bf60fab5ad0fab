// What the rest of the system asks of the interactive shell and its command
// files: the shell entry, the interpreter's state, where the input stands,
// the push-back of characters, and the command-file records and queues that
// start-up fills from the command line.
#pragma once

#include <cstdio>

#include "records.h"

enum { IR_NONE = 0, IR_START = 1, IR_INITIALISING = 2, IR_IDLE = 3, IR_READING = 4,
       IR_EXECUTING = 5, IR_IN_CLAUSE = 10 };

extern int ir_state;
int ir_shell(int code);
// Initialises the interpreter's units in order, then registers the tables
// of every linked module (the shell's first entry).
int ir_init_units();
int ir_init();
int ir_is_executing();        // reading or executing a statement (ir_state 4 or more)
int ir_model_interactive();  // an interactive input exists and the shell is up
int ir_is_interactive();     // the file being read is the interactive input
const char *ir_file_name();  // null while no command file is read
int ir_file_line();
int fl_unput(int c);

// scanner state shown in diagnostics
extern char *yytext;
extern int yylineno;

// the interpreter's current module (null when none) and current
// environment, a copy of a transaction's
extern md *c_md;
extern te c_te;

// command-file record: one per open command file, parameter file and
// prompting input; the name is kept as given
struct fl {
    fl *next;
    fl *prev;
    FILE *stream;
    int32_t lineno;
    int32_t wait_reset;
    double wait_time;
    int32_t n_unput;
    int32_t unput_size;
    int32_t n_prompted;
    const char *prompt;
    char *unput_buf;
    char name[1];
};

extern qd_head g_qh_source;  // command-source queue
extern qd_head g_qh_param;   // parameter-file queue
extern fl *g_p_fl_irkin;
extern fl *g_p_fl_rtlin;
extern FILE *g_f_irkin;

FILE *fl_open_stream(const char *mode, const char *word);
fl *fl_open(const char *mode, const char *word, qd_head *queue);
FILE *fl_open_fd(const char *mode, const char *word, FILE *stream);

// Until the shell exists its entry points are seams that behave as a batch
// run without an interpreter; this state lets callers be exercised.
struct ir_seam_state {
    int interactive;          // ir_model_interactive answers this
    int reading_interactive;  // ir_is_interactive answers this
    const char *file_name;    // ir_file_name answers this
    int file_line;            // ir_file_line answers this
    int shell_calls;          // entries of ir_shell
    int last_code;            // code of the last entry
    char unput[4096];         // characters pushed back, in push order
    int n_unput;
};
extern ir_seam_state g_ir_seam;

// a well-formed phase constant of a linked module or of the interpreter
int is_phase_name(const void *p);
