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
// What the shell's stand-in does at each entry (a test program that counts
// the entries calls it): the first one initialises the interpreter's
// units, makes the standard error stream the interpreter's output unless
// -irkout named one, and reads each -source file of the queue once.
void ir_seam_first_entry();
// the stand-in's pass: each -source file read on to its end, a step or the
// command form of delay or continue
void ir_seam_read_sources();
// Parses the file being read (g_p_fl) on from where it stands, running
// each statement as it is parsed, up to its end, a step, or the command
// form of delay or continue.  0, or 1 when the parse could not go on.
int ir_parse();
// set while the shell reads input typed ahead of a signal
extern int ir_wait_for_prompt;
int ir_is_executing();        // reading or executing a statement (ir_state 4 or more)
int ir_executing_cmd();       // a command statement is being executed (not parsed)
int ir_model_interactive();  // an interactive input exists and the shell is up
int ir_is_interactive();     // the file being read is the interactive input
int ir_is_smooth();          // a linked module is named "smooth"
const char *ir_file_name();  // null while no command file is read
int ir_file_line();
// The clauses of breakpoints, traces and steps: br_do runs an action and
// returns 1 to go on, 0 to stop; br_if gives a condition's truth (kind 0
// trace, 1 break, 2 step).
struct ex;
int br_if(ex *condition, int kind, uint32_t number);
int br_do(ex *action, int is_break, uint32_t number);

// the text of the scanner's current token, shown in diagnostics, and the
// line of the command file being read
extern char yytext[];
extern int yylineno;

// the interpreter's current module (null when none) and environment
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

// The command file being read (null outside the shell).  Its characters
// come one at a time from fl_input: first what was pushed back (the last
// pushed first), then the stream; a fresh record first delivers one
// newline, so that its first line is line 1.  NUL bytes are dropped; 0
// means the end of the input.
extern fl *g_p_fl;
int fl_input();
// pushes c back onto the file being read (0 is not pushed); a newline
// pushed back is counted again when it is read
int fl_unput(int c);
// Pushes a mark between the characters pushed back: reading past it hands
// its word to g_fl_mark_hook, and so does closing a file that still holds
// it.  The scanner marks where the text of a macro ends.
void fl_unput_mark(void *word);
extern void (*g_fl_mark_hook)(void *word);
// takes the record out of queue (when given), closes its stream unless it
// is a standard one, the interactive input's or held by another holder,
// and frees it
void fl_close(fl *r, qd_head *queue);
// Opens a command file: while a file is being read the new one is read in
// its place until it ends (include); otherwise it joins the queue before
// the interactive input and is due now.  Null after the diagnostic.
fl *ir_source(const char *name);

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
