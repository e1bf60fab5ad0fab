// The record sent to a front end (tb_chunk): its tags and bodies, their XDR
// codecs, the record stream of -irkout, the handles that name objects on it,
// the sending sequence and the readable log copy.
//
// In memory a record names objects by address (a did); on the wire every did
// is the object's handle, a number given when a record first names it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "records.h"

struct __rpc_xdr;  // XDR of <rpc/xdr.h>

// ---- tags ----------------------------------------------------------------------
enum : int32_t {
    TB_TAG_BREAK = 0,
    TB_TAG_DICT = 1,
    TB_TAG_DICT_STAT = 2,
    TB_TAG_STATS_CLEARED = 3,
    TB_TAG_EXCEPTION = 4,
    TB_TAG_MESSAGE = 5,
    TB_TAG_NO_RTI = 6,
    TB_TAG_PROMPT = 7,
    TB_TAG_RESET = 8,
    TB_TAG_VERSION_ID = 9,
    TB_TAG_FLOW_SYNCH = 10,
    TB_TAG_PR_BREAK = 11,
    TB_TAG_PR_DICT = 12,
    TB_TAG_PR_DOUBLE = 13,
    TB_TAG_PR_LONG = 14,
    TB_TAG_PR_NODE = 15,
    TB_TAG_PR_RESOURCE = 16,
    TB_TAG_PR_STAT = 17,
    TB_TAG_PR_SUBMODEL = 18,
    TB_TAG_PR_TRANS = 19,
    TB_TAG_PR_TRANS_ID = 20,
    TB_TAG_PR_U_LONG = 21,
    TB_TAG_PR_STRING = 22,
    TB_TAG_PR_TRANS_NAME = 23,
    TB_TAG_BEGIN_RECORD = 24,
    TB_TAG_END_RECORD = 25,
    TB_TAG_TEXT = 26,
    TB_TAG_NO_ARM = 27,  // has no body: encoding it fails
    TB_TAG_TIME_DIGITS = 28,
    TB_TAG_TRACE = 29,
    TB_TAG_DO_TEXT = 30,
    TB_TAG_IF_TEXT = 31,
    TB_TAG_FIRST_TRACE = 32,  // trace records: 31 + the trace kind
    TB_TAG_LAST_TRACE = 80,
};

// trace tags by event
enum : int32_t {
    TB_TR_ARC = 32,
    TB_TR_POST = 33,
    TB_TR_SWITCH_IN = 34,
    TB_TR_SWITCH_OUT = 35,
    TB_TR_INTERRUPTEE = 36,
    TB_TR_INTERRUPTOR = 37,
    TB_TR_JOIN_BYPASS = 38,
    TB_TR_JOIN_CHILD = 39,
    TB_TR_JOIN_DONE = 40,
    TB_TR_JOIN_PARENT = 41,
    TB_TR_JOIN_PENDING = 42,
    TB_TR_MI_ENTRY = 43,
    TB_TR_MI_EXIT = 44,
    TB_TR_NI_ENTRY = 45,
    TB_TR_NI_EXIT = 46,
    TB_TR_IN_Q = 47,
    TB_TR_Q_REMOVE = 48,
    TB_TR_IN_SERVICE = 49,
    TB_TR_Q_PREEMPT = 50,
    TB_TR_Q_UNSYNCH = 51,
    TB_TR_RI_FIRST = 52,  // resource events 52..66
    TB_TR_RI_ALLOC_MIGRATE = 54,
    TB_TR_RI_MIGRATE_FROM = 59,
    TB_TR_RI_MIGRATE_TO = 61,
    TB_TR_RI_MIGRATE_RELEASE = 65,
    TB_TR_RI_LAST = 66,
    TB_TR_SET_POWER = 67,
    TB_TR_PRIORITY_BY = 68,
    TB_TR_PRIORITY_OF = 69,
    TB_TR_SINK = 70,
    TB_TR_SINK_PENDING = 71,
    TB_TR_CREATE = 72,
    TB_TR_FORKED = 73,
    TB_TR_FORKING = 74,
    TB_TR_POPULATE = 75,
    TB_TR_SPLIT = 76,
    TB_TR_SPLITTING = 77,
    TB_TR_TEXT = 78,
    TB_TR_ST_CONTINUOUS = 79,
    TB_TR_ST_DISCRETE = 80,
};

// longest strings of a body: names, labels and file names; free texts
enum : unsigned { TB_NAME_MAX = 256, TB_TEXT_MAX = 512 };

// ---- bodies (fields in wire order) ---------------------------------------------
// A did is an object's address in memory (a handle once decoded).  Strings
// point to existing text when a record is built; a decoded record owns them.
typedef uintptr_t tb_did;

struct tb_line {
    int32_t line;
    const char *file;
};

struct tb_trace_ts {
    unsigned long seq;  // sent as 32 bits
    uint32_t id;
    tb_did category;
    intptr_t phase;  // a did when phase_is_object, else the number (sent as 32 bits)
    int32_t phase_is_object;
    tb_did port;
    const char *name;
    double time;
    unsigned long ts_flags;  // sent as 32 bits
};

struct tb_tr_location {
    tb_did node;
    tb_did submodel;
};

struct tb_break {
    tb_line line;
    int32_t number;
    int32_t kind;
    int32_t reason;
    uint32_t categories;
    tb_did scope;
    int32_t dimensions;
    uint32_t tr_id;
    double time;
    const char *name;
};

struct tb_dict {
    tb_did did;
    int32_t type;
    tb_did did_env;
    tb_did did_meth;
    const char *name;
};

struct tb_dict_stat {
    tb_dict d;
    tb_did key;
    tb_did base;
    const char *label;
};

struct tb_hs_exception {
    tb_line line;
    int32_t level;
    const char *text;
};

struct tb_string {
    const char *text;
};

struct tb_hs_prompt {
    tb_trace_ts ts;
    tb_tr_location loc;
    tb_did submodel;
    tb_did module;
    int32_t kind;
    int32_t line;
    int32_t trace_is_on;
    int32_t model_advanced;
    const char *prompt;
};

struct tb_pr_dict {
    tb_line line;
    tb_did first;
    tb_did last;
    uint32_t dimensions;
    const char *label;
};

struct tb_pr_double {
    tb_line line;
    double value;
    const char *label;
};

struct tb_pr_long {
    tb_line line;
    long value;  // sent as 32 bits
    const char *label;
};

struct tb_pr_node {
    tb_line line;
    tb_did node;
    int32_t servers;
    double power;
    uint32_t population;
    const char *label;
};

struct tb_ri_state {
    tb_did resource;
    int32_t cls;  // 0 token, 1 addressed, 2 data
    int32_t free_qty;
    int32_t total;
    int32_t largest;
};

struct tb_pr_resource {
    tb_line line;
    tb_ri_state state;
    const char *label;
};

struct tb_stat {
    tb_did stat;
    double now;
    double elapsed;
    double old_val;
    double value;
    double sum;
    double sum_sq;
    double min;
    double max;
    int32_t count;
};

struct tb_pr_stat {
    tb_line line;
    tb_stat stat;
};

struct tb_pr_submodel {
    tb_line line;
    tb_did submodel;
    uint32_t population;
};

struct tb_pr_trans {
    tb_line line;
    tb_trace_ts ts;  // its time is the creation time
    tb_tr_location loc;
    double request;
    double ev_time;
    tb_did record;
    const char *label;
};

struct tb_pr_u_long {
    tb_line line;
    unsigned long value;  // sent as 32 bits
    const char *label;
};

struct tb_pr_string {
    tb_line line;
    const char *value;
    const char *label;
};

struct tb_time_digits {
    int32_t digits;
};

// the second transaction of a trace record
struct tb_tr_other {
    uint32_t id;
    tb_did category;
    intptr_t phase;
    int32_t phase_is_object;
    tb_did port;
    const char *name;
};

// Every trace arm begins with the header and animate.
struct tb_trace_arc {
    tb_trace_ts ts;
    int32_t animate;
    tb_did left;
    tb_did submodel;
    tb_did entered;
    int32_t arc;
    const char *label;
};

struct tb_trace_post {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    double ev_time;
};

struct tb_trace_msg {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
};

struct tb_trace_2_trans {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    tb_tr_other other;
    tb_tr_location loc2;
    double value;
};

struct tb_trace_join {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    int32_t count;
};

struct tb_trace_join_child {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    int32_t count;
    tb_tr_other child;
    tb_tr_location loc2;
};

struct tb_trace_mi {
    tb_trace_ts ts;
    int32_t animate;
    tb_did submodel;
    uint32_t population;
    tb_did other;
    uint32_t other_population;
};

struct tb_trace_ni {
    tb_trace_ts ts;
    int32_t animate;
    tb_did node;
    tb_did submodel;
    int32_t population;
};

struct tb_trace_q {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    int32_t discipline;
    double priority;
};

struct tb_trace_q_svc {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    int32_t discipline;
    double priority;
    double remaining;
};

struct tb_trace_ri {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    tb_ri_state state;
    tb_did other;
    intptr_t quantity;  // for a data resource the did of the datum's prototype
    int32_t address;
};

struct tb_trace_set_power {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    tb_did node;
    double power;
};

struct tb_trace_stat {
    tb_trace_ts ts;
    int32_t animate;
    tb_tr_location loc;
    tb_stat stat;
};

struct tb_trace_text {
    tb_trace_ts ts;
    int32_t animate;  // kept in memory only: this arm sends no animate word
    tb_tr_location loc;
    int32_t position;
    const char *text;
};

// the part that every trace arm begins with
struct tb_trace_head {
    tb_trace_ts ts;
    int32_t animate;
};

struct tb_chunk {
    int32_t tag;
    union {
        tb_line line;
        tb_break brk;
        tb_dict dict;
        tb_dict_stat dict_stat;
        tb_hs_exception exception;
        tb_string string;
        tb_hs_prompt prompt;
        tb_pr_dict pr_dict;
        tb_pr_double pr_double;
        tb_pr_long pr_long;
        tb_pr_node pr_node;
        tb_pr_resource pr_resource;
        tb_pr_stat pr_stat;
        tb_pr_submodel pr_submodel;
        tb_pr_trans pr_trans;
        tb_pr_u_long pr_u_long;
        tb_pr_string pr_string;
        tb_time_digits time_digits;
        tb_trace_head head;
        tb_trace_arc arc;
        tb_trace_post post;
        tb_trace_msg msg;
        tb_trace_2_trans two;
        tb_trace_join join;
        tb_trace_join_child join_child;
        tb_trace_mi mi;
        tb_trace_ni ni;
        tb_trace_q q;
        tb_trace_q_svc q_svc;
        tb_trace_ri ri;
        tb_trace_set_power set_power;
        tb_trace_stat stat;
        tb_trace_text text;
    } u;
};

// Encodes or decodes one record: the tag, then the body as an XDR union
// over the tag (so the tag stands twice).  Decoding allocates the strings,
// counted in g_xdr_string_allocs; xdr_free with this codec releases them.
// Returns 1 on success, 0 on failure.
int xdr_tb_chunk(__rpc_xdr *xdrs, tb_chunk *c);
extern long g_xdr_string_allocs;

// ---- the record stream ------------------------------------------------------------
struct tb_stream {
    FILE *file;        // the -irkout stream; text written to it is flushed first
    int fd;
    const char *word;  // how the command line named it
    int no_echo;       // it is the standard error stream's file
    int error;         // a write failed
    int reported;      // ... and was reported
};
extern tb_stream g_xdr_stream;
extern tb_stream *g_p_xdr_stream;  // null: text mode, no record is encoded
extern int g_xdr_open;             // a record stream is open

// Opens the record stream on f (once, for -irkout); 0 for a null stream.
int xdr_vez_stream_open(FILE *f, const char *word = nullptr);
// Writes out n bytes, retrying after an interruption, waiting while the
// descriptor is not ready and continuing after a short write; 0, or -1 after
// a write error (the first one is reported as an ERROR naming the stream).
int xdr_vez_stream_flush(tb_stream *s, const char *bytes, size_t n);

// The sending sequence: frame (0x01, the tag twice, the body), encode in
// memory and write out; a record that fails to encode puts nothing on the
// stream and is reported as "io error in xdr call."; then the log line.
// Returns 1 when the record went out.
int tb_send(tb_stream *s, tb_chunk *c);

// The echo of notices and diagnostics on the standard error stream; left
// out while the record stream shares that stream's file.
bool tb_echo_allowed();

// ---- handles --------------------------------------------------------------------
// The object's handle, given now when it has none (0 for null).
uint32_t tb_handle(const void *object);
// The object's handle, or 0 when it has none.
uint32_t tb_handle_find(const void *object);
// The object goes away: its handle is never used again.
void tb_did_release(const void *object);

// ---- the readable log copy --------------------------------------------------------
extern int g_log_diz;        // the language's switch
extern FILE *g_f_diz_log;    // null: the standard error stream
void tb_log(const tb_chunk *c);

// ---- text of records (the tracing unit's formatters) ------------------------------
// What the name callback tells about a did.
struct tb_name_desc {
    const void *object;
    int32_t type;  // dictionary type
    const void *owner;
    const char *name;
    const void *key;    // statistics: the breakdown key object
    const char *label;  // statistics: the label
    int32_t key_class;  // statistics: 1 category or none, 2 unshared, 3 resource held, 4 unshared held
};
typedef const char *(*tb_name_fn)(const void *object, tb_name_desc *desc);

// The text of a print, trace-command or break record, and the line of a
// trace record, in buf (capacity cap); names come through the callback.
int tb_sprint_print(char *buf, size_t cap, const tb_chunk *c, tb_name_fn name, int multi_module);
int tb_sprint_trace(char *buf, size_t cap, const tb_chunk *c, tb_name_fn name, int multi_module);
