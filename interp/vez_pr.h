// Print state and printer core: one printer with a global state (stream,
// indentation, column, margin, flags) that wraps long lines, indents
// continuation lines, builds braced aggregates and can collect its text into
// records for a front end.
#pragma once

#include <cstdio>

extern FILE *pr_stream;
extern int pr_indent;
extern int pr_column;
extern int pr_margin;
extern const char *pr_separator;
extern int pr_max_str_len;
extern unsigned pr_flags;
extern char pr_buf[2048];
extern char pr_puts_buf[2048];
extern char pr_arb_text_buf[512];
extern int pr_arb_text_len;
extern int pr_tb_tag;
extern int pr_orig_inspec;
extern int pr_orig_table;
extern int pr_q_count_limit;
extern int pr_no_union;
extern char lx_blanks[1024];

enum : unsigned {
    PR_OPTIONS_MASK = 0x3ffffff,
    PR_BY_LENGTH = 0x400,
    PR_DICT = 0x4000000,
    PR_ORIG_TABLE = 0x8000000,
    PR_ORIG_INSPEC = 0x10000000,
    PR_RECORD_TEXT = 0x20000000,
    PR_REREAD = 0x40000000,
    PR_RECORD = 0x80000000,
};

void pr_init(FILE *stream, int indent, unsigned flags);
void pr_end(int newline);
void pr_end_record(int newline);
int pr_puts(const char *text);
void pr_name(int newline, const char *label, const char *qualifier);
void pr_list(int newline, const char *label, const char *qualifier);
void pr_array(int newline, const char *label, const char *qualifier);
void pr_end_agg(int newline);
void pr_comma(int newline);
void pr_flush();
void pr_context(int save);
void pr_diz_putc(int c);
void pr_diz_fwrite(const char *text, int len);
void pr_diz_send();  // the pending record text as one text record
void pr_dict(const void *object, int dimensions, int count, int element_size);
int pr_p_legal(const void *addr, int align, const char *label, const char *qualifier);
bool pr_str_legal(const char *text, int limit);
void pr_pointer_val(const void *addr, const char *label, const char *qualifier);
int pr_format_code(const char *format);
int pr_center_field(char *buf, int start, int width, int end);
bool pr_silent();
// a trace (is_trace 1) or break specification as a confirmation or listing
// line on the printer's stream
struct tb_spec_desc;
void pr_trace_or_break(int is_trace, int change, const tb_spec_desc *spec);
