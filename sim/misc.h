// Object names, location paths, searches, glob matching, resumable lookups
// and the failure reporters that generated code calls; also the bounded
// text builder and the location and name texts of objects.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "records.h"

extern char misc_name[1024];
extern int g_time_digits;  // significant digits of printed times (5..15)

// language built-ins
const char *category_name(ci *c, int full);
const char *phase_name(long phase, int full);
const char *port_name(ci *c, int full);
const char *module_name(md *m, int full);
const char *submodel_name(mi *m, int full);
const char *node_name(ni *n, int full);
const char *resource_name(ri *r, int full);
const char *random_stream_name(t_random_stream *s, int full);
const char *fh_name(fh *f, int full);
const char *function_name(void *code, int full);
const char *statistic_name(si *s, int type, int full);
const char *unshared_name(void *data, int full);
t_trans *tr_find_id(long id);  // lookup_trans
// resumable lookups by pattern; each lookup function and kind keeps its own
// state, so continuing one never continues another
ci *ci_lookup(const char *pattern, long n, int kind);
ni *ni_lookup(const char *pattern, long n, int kind);
void *pa_lookup(const char *pattern, long n);
si *si_lookup(const char *pattern, long n, int kind);
long queue_length(ni *node, ci *category);
long get_num_dimensions(hd *object);
long get_object_index(hd *object, long i);
md *tr_find_module(hd *object);
unsigned hd_get_flags(hd *object);
unsigned hd_set_flags(hd *object, unsigned flags);

// the language's names for the lookups
t_trans *lookup_trans(long id);
ci *lookup_category(const char *pattern, long n);
ci *lookup_phase(const char *pattern, long n);
ci *lookup_port(const char *pattern, long n);
ni *lookup_allocate_node(const char *pattern, long n);
ni *lookup_block_node(const char *pattern, long n);
ni *lookup_service_node(const char *pattern, long n);
ni *lookup_queue_node(const char *pattern, long n);
void *lookup_parameter(const char *pattern, long n);
si *lookup_statistic(const char *pattern, long n, int kind);
si *lookup_continuous(const char *pattern, long n);
si *lookup_discrete(const char *pattern, long n);
si *lookup_arc(const char *pattern, long n);
si *lookup_interarrival(const char *pattern, long n);
si *lookup_lifetime(const char *pattern, long n);
si *lookup_population(const char *pattern, long n);
si *lookup_qpopulation(const char *pattern, long n);
si *lookup_qresponse(const char *pattern, long n);
si *lookup_quantity(const char *pattern, long n);
si *lookup_response(const char *pattern, long n);
si *lookup_utilization(const char *pattern, long n);

// a linked module other than the main module and the library modules exists
int ir_multi_module();
// the phase constant of a linked module's constant table at this value, or null
ci *ci_find_phase(intptr_t value);

// failure reporters
void st_no_allocate();
void st_no_create();
void st_no_destroy();
void st_no_release();
void ts_noselect();
void i_range(long i, long n);
void tr_method();
int tr_port_method();
int i_strcmp(const char *a, const char *b);

// searches
hd *get_env(int kind, hd *object);
hd *get_hd(int kind, hd *object);
bool id_match(int k1, int k2);
md *tr_find_md(t_trans *tr);
mi *tr_find_submodel(hd *object);
t_trans *tr_find_name(const char *name, t_trans *tr);
const char *pm_match(const char *pattern, const char *text);  // null on a match

// Text forms, appended to the text already in buf (capacity cap, with its
// terminating zero); a text that does not fit is cut, never overrun.  They
// are the record texts' helpers with the objects' own names, module names
// taking part when ir_multi_module() says so.  A null object gives "ALL"
// when all is set, else "NULL".
void gt_sprint_location(char *buf, size_t cap, hd *object);     // dotted path
void gt_sprint_dict_name(char *buf, size_t cap, hd *object, int strip);  // strip index groups
void gt_sprint_context(char *buf, size_t cap, hd *object, int all);   // constant name
void gt_sprint_context2(char *buf, size_t cap, hd *object, int all);  // owner path form

// the printf format of times (the trace texts')
const char *tb_time_format();

// Appends to a zero-terminated text of capacity cap; a text that does not
// fit is cut, never overrun.
struct txt {
    char *b;
    size_t cap;
    size_t len;
    txt(char *buf, size_t c) : b(buf), cap(c), len(0) {
        if (!b || cap == 0) {
            cap = 0;
            return;
        }
        len = strnlen(b, cap);
        if (len == cap) b[--len] = 0;
    }
    void put(const char *s) {
        if (s) putn(s, strlen(s));
    }
    void putn(const char *s, size_t n) {
        if (!cap) return;
        if (n > cap - 1 - len) n = cap - 1 - len;
        memcpy(b + len, s, n);
        len += n;
        b[len] = 0;
    }
    void putf(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!cap) return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(b + len, cap - len, fmt, ap);
        va_end(ap);
        if (n > 0) len += (size_t)n < cap - len ? (size_t)n : cap - 1 - len;
    }
    void put_time(double t) {
        if (!cap) return;
        int n = snprintf(b + len, cap - len, tb_time_format(), t);
        if (n > 0) len += (size_t)n < cap - len ? (size_t)n : cap - 1 - len;
    }
};
