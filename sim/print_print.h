// Text of print records (printed values and objects) and of the records
// that confirm or list trace and break commands: at most 511 characters per
// record, wrapped at a margin and indented for nested objects.
#pragma once

#include "diz.h"

// The formatter's state: indentation, output column and line length (80);
// while the printer prints a composite it sets tp_multirecord_print, so that
// indentation and column carry over from one record to the next.
extern int tb_pr_indent;
extern int tb_pr_column;
extern int tb_pr_margin;
extern int tp_multirecord_print;

// Appends text to the record's text (only while tb_sprint_print runs): each
// piece up to and including a newline is kept whole, moved to a new line
// when it would reach the margin, and indented when it starts a line.
void tb_spr_puts(const char *text);
