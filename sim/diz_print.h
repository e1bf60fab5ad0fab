// Print records (tags 12 to 23), the brackets of composite records, and the
// confirmations and listings of trace and break commands.
#pragma once

#include <cstdio>

#include "diz.h"

struct ex;

// the value of a dictionary print record (tag 12)
struct tb_dict_range {
    const void *first;
    const void *last;
    uint32_t dimensions;
};

// What a confirmation or listing shows of a trace specification or a
// breakpoint; the tracing and breakpoint units describe theirs with it.
struct tb_spec_desc {
    uint32_t number;
    uint32_t kind;        // the specification's kind word
    uint32_t categories;  // its category word
    const void *scope;    // first object of its range, or null
    uint32_t dimensions;
    uint32_t tr_id;
    double time;          // a breakpoint's break time
    const char *name;     // transaction name, or null
    ex *condition;        // if-expression, or null
    ex *action;           // do-statement, or null
};

// A print record of the tag for the value (12 a
// tb_dict_range, 13 a double, 14 a long, 15 a node, 16 a resource, 17 a
// statistic, 18 a submodel, 19 a transaction, 20 and 21 an unsigned long,
// 22 and 23 a text).  It goes on the record stream when the stream given is
// the -irkout stream and a record stream is open, else its text goes to
// pr_stream followed by a newline.
void tb_bld_print(FILE *stream, int tag, const void *value, const char *label);
// begin (24) or end (25) of a composite record, under the same condition
void tb_bld_record(FILE *stream, int tag);
void tb_bld_dict_print(FILE *stream, const void *first, const void *last, int dimensions);
// tag 29 for a trace specification, 0 for a breakpoint, with its if- and
// do-texts between a begin and an end record
void tb_bld_trace_or_break(int is_trace, int reason, const tb_spec_desc *spec);
