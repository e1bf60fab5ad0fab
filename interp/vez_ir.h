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
// what the shell's stand-in does at each entry: the first one initialises
// the interpreter's units (a test program that counts the entries calls it)
void ir_seam_first_entry();
int ir_is_executing();        // reading or executing a statement (ir_state 4 or more)
int ir_executing_cmd();       // a command statement is being executed (not parsed)
int ir_model_interactive();  // an interactive input exists and the shell is up
int ir_is_interactive();     // the file being read is the interactive input
const char *ir_file_name();  // null while no command file is read
int ir_file_line();
int fl_unput(int c);
// The clauses of breakpoints, traces and steps: br_do runs an action and
// returns 1 to go on, 0 to stop; br_if gives a condition's truth (kind 0
// trace, 1 break, 2 step).
struct ex;
struct st;
int br_if(ex *condition, int kind, uint32_t number);
int br_do(st *action, int is_break, uint32_t number);

// scanner state shown in diagnostics
extern char *yytext;
extern int yylineno;

// the interpreter's current module (null when none) and environment
extern md *c_md;
extern te c_te;

// Writes a statement as text on the print channel (4); returns it.  Until
// the statement writer exists it is a seam that writes nothing without a
// hook; tests install one here.
struct st;
st *st_output(int channel, st *s);
struct st_seam_state {
    st *(*output)(int channel, st *s);
};
extern st_seam_state g_st_seam;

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
// whether a holder other than self (a stream variable's address or a
// command-file record) holds f; the standard streams are always held
bool fl_stream_held(FILE *f, const void *self);
// start-up: each of the descriptors 0, 1 and 2 that is closed is opened on
// the null device, so that no file opened later takes its number
void fl_std_null();
// the word an option named a report stream by (the statistics file, the
// tab report, the trace), for the diagnostics of fl_close_reports
void fl_name_stream(FILE **var, const char *word);
// flushes the statistics file, the tab report and the trace and closes the
// first two (each distinct stream once, and only when nothing else holds
// it); a failure gives the perror line and an ERROR naming the file.
// Returns the exit status they call for (0 or 1).
int fl_close_reports();

// a well-formed phase constant of a linked module or of the interpreter
int is_phase_name(const void *p);
