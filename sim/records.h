// Records shared by the whole run-time: object header, transaction, frame
// record, function header, module descriptor and the static model objects
// (submodel, node, node queue, resource, request, statistic), with the kind
// codes and flag words they carry.  Layout follows the field order of the
// language-visible records; sizes and offsets are whatever the compiler gives.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- kind codes (token codes of the language) ------------------------------
#include "kinds.h"

// the kernel's names for the kind words of its objects
enum : int16_t {
    K_FH = K_FUNCTION,
    K_PA = K_PARAMETER,
    K_UV = K_UNSHARED,
    K_MD = K_MODULE,
    K_MI = K_SUBMODEL,
    K_RI = K_RESOURCE,
    K_RS = K_RANDOM_STREAM,
    K_TR = K_TRANS,
    K_NQ = K_DISCIPLINE,
};

// K_NODE, the language's `node`, matches every node kind in owner-chain searches
inline bool is_node_kind(int k) { return k >= K_ALLOCATE_NODE && k <= K_USER_NODE; }
inline bool is_stat_kind(int k) { return k >= K_CONTINUOUS && k <= K_UTILIZATION; }

// ---- header flags ------------------------------------------------------------
enum : uint16_t {
    HD_DICT_SENT = 0x1,
    HD_DICT_SENT_RPT = 0x2,
    HD_HAS_BREAK = 0x4,
    HD_NO_TRACE = 0x8,
    HD_NO_IMPLICIT = 0x10,       // unshared-variable prototype
    HD_DEFAULT_WARNED = 0x10,    // submodel
    HD_OPTIMIZED = 0x20,         // function header
    HD_INSTANCE_WORDING = 0x20,  // module descriptor
    HD_LIBRARY = 0x40,           // module descriptor
};

// ---- transaction status bits -----------------------------------------------
enum : uint32_t {
    TR_PARENT = 0x2,
    TR_CHILD = 0x4,
    TR_SPLIT = 0x8,
    TR_SERVED = 0x10,
    TR_DESTROYED = 0x20,
    TR_POSTED = 0x40,
    TR_QUEUED = 0x80,
    TR_MONITOR = 0x100,
    TR_ALLOCATING = 0x200,
    TR_INTERRUPTED = 0x400,
    TR_BLOCKING = 0x800,
    TR_SVC_DONE = 0x1000,
    TR_SVC_EVALUATED = 0x2000,
    TR_DELAYING = 0x4000,
    TR_HAS_SERVER = 0x8000,
    TR_UNUSED_10000 = 0x10000,  // cleared at queue arrival, never set
    TR_RESTART = 0x20000,
    TR_SVC_RUNNING = 0x40000,
    TR_DEDICATED = 0x80000,
    TR_JOIN_WAIT = 0x100000,
    TR_LEAVING = 0x200000,
    TR_SINK_PENDING = 0x400000,
    TR_REALLOC_WATCH = 0x800000,
};

// creation operations (create_op)
enum : int32_t {
    CR_POPULATE = 0,
    CR_CREATOR = 15,
    CR_CREATE = 16,
    CR_POPULATE2 = 17,
    CR_SPLIT = 18,
    CR_FORK = 19,
    CR_MONITOR = 20,
};

// ---- intrusive lists -----------------------------------------------------------
struct qd_link {  // doubly linked element link {next, prev}
    void *next;
    void *prev;
};
struct qd_head {  // list head {first, last}: element addresses
    void *first;
    void *last;
};
struct qs_link {  // singly linked element link {next}
    void *next;
};

// ---- object header -------------------------------------------------------------
struct hd {
    int16_t kind;
    uint16_t flags;
    const char *name;
    hd *owner;
    const char *description;
    void *trace_chain;
};

struct t_trans;
struct fh;
struct fr;
struct md;
struct mi;
struct ni;
struct nq;
struct ri;
struct rq;
struct si;
struct sa;
struct t_random_stream;
struct ma_handle;

// category, phase and port constants have the layout of a header
struct ci {
    hd h;
};

// ---- statistic slots (submodel, node, resource, module descriptor) -------------
enum {
    ST_INTERARRIVAL = 0,
    ST_POPULATION,
    ST_QPOPULATION,
    ST_QRESPONSE,  // also st_lifetime
    ST_QUANTITY,
    ST_RESPONSE,
    ST_UTILIZATION,
    ST_N_SLOTS
};
struct st_slots {
    si *st_interarrival;
    si *st_population;
    si *st_qpopulation;
    si *st_qresponse;  // the same slot is st_lifetime
    si *st_quantity;
    si *st_response;
    si *st_utilization;
    si *&operator[](int i) { return (&st_interarrival)[i]; }
};

// ---- function header and frame record -------------------------------------------
struct fh {
    hd h;
    void *code;
    int32_t arg_bytes;
    int32_t reserved;
};

struct fr {
    fr *prev;
    hd *object;   // submodel or node, or null
    fh *p_fh;
    void *args;   // address of the argument words (a local copy on x86_64)
    void *cfa;    // canonical frame address of the frame holding this record
};

// ---- transaction ---------------------------------------------------------------
struct te {
    fh *p_fh;
    t_random_stream *p_rs;
    ri *p_ri;
    ni *p_ni;
    mi *p_mi;
    ni *p_ni2;
    mi *p_mi2;
};

struct tr_context;  // saved execution context (machdep.h)

struct t_trans {
    hd h;
    tr_context *p_context;
    char *stk_end;
    char *ui_top;
    char *stk_base;
    char *stk_top;
    char *stk_sp;
    fr *p_fr_bottom;
    fr *p_fr;
    void *p_ui_cache;
    void *p_rq_ui_cache;
    ma_handle *p_ma;
    uint32_t id;
    ci *ts_category;
    intptr_t ts_phase;
    ci *ts_port;
    int32_t epriority;
    int32_t epriority_save;
    ci *entry_category;
    intptr_t entry_phase;
    ci *entry_port;
    te env;
    double tm_create;
    double svc_start;
    double overhead;
    double overhead_left;
    double tm_arrival;
    double share;
    double tm_delay;
    double tm_wait_start;
    double tm_waited;
    double nq_priority;
    double ev_time;
    double args[4];
    int32_t arg_flags;
    uint32_t status;
    int32_t name_size;
    char *ts_name;
    t_trans *ts_parent;
    t_trans *ts_sibling;
    t_trans *children;
    int32_t n_child;
    uint32_t vbn;
    double request;
    double remaining;
    double received;
    qd_link l_live;
    qd_link l_event;
    qd_link l_queue;
    qd_link l_member;
    qd_head held_rq;
    qd_head pending_rq;
    qd_link l_wait;
    qd_link l_family;
    void *p_user;
    void *p_wp;
    int32_t create_op;
};

#define TR_OFF(field) offsetof(t_trans, field)

// ---- module descriptor -----------------------------------------------------------
typedef void (*md_init_fn)(md *);

struct md {
    hd h;
    md *next;
    int32_t last_reset;
    st_slots st;  // model-level statistics; only veruve's after linking
    sa *a_sa;
    int32_t n_sa;
    struct r_histogram *a_sb;
    int32_t n_sb;
    si *si_first;  // before linking: the a_si table
    si *si_last;
    int32_t n_si;
    ci *a_ci;
    int32_t n_ci;
    nq *a_nq;
    int32_t n_nq;
    struct pa *a_pa;
    int32_t n_pa;
    struct tt *a_tt;
    int32_t n_tt;
    fh *a_fh;
    int32_t n_fh;
    struct ty *a_ty;  // the interpreter's records of the module's types,
    int32_t n_ty;     // contexts, identifiers and expressions
    struct cx *a_cx;
    int32_t n_cx;
    struct id *a_id;
    int32_t n_id;
    struct ex *a_ex;
    int32_t n_ex;
    md **ap_md;
    int32_t n_md;  // negated once linked; -1 when it had none
    md_init_fn f_init;
    md_init_fn f_exit;
};

// ---- submodel and node ----------------------------------------------------------
typedef void (*mi_method)(mi *);

struct mi {
    hd h;
    st_slots st;
    mi_method f_method;
    fh *p_fh;
    int32_t population;
    qd_head members;
    int32_t n_src_reset;  // reset number at which the sources were last started
};

typedef void (*any_fn)();  // node methods differ in their parameters

struct ni {
    hd h;
    nq *p_nq;
    st_slots st;
    any_fn f_method;
    int32_t servers;
    double power;
};

// ---- node queue --------------------------------------------------------------------
enum : int {
    NQ_ARRIVE = 1,
    NQ_WAIT = 2,
    NQ_INIT = 3,
    NQ_DEPART = 4,
    NQ_SET_POWER = 22,
    NQ_SET_REQUEST = 23,
    NQ_SET_SERVERS = 24,
    NQ_SET_REMAINING = 25,
    NQ_SET_PRIORITY = 26,
};
enum : uint16_t {
    NQ_NONPREEMPTIVE = 0x10,
    NQ_OVERHEAD = 0x20,
    NQ_PREEMPTIVE = 0x80,
    NQ_PRIORITY_MASK = 0xd0,
    NQ_RESTART = 0x100,
    NQ_LCFS = 0x200,
    NQ_FAST_FCFS = 0x400,
};

typedef int (*nq_fn)(nq *, int op, t_trans *tr, t_trans **next);

struct nq {
    hd h;
    nq_fn f_discipline;
    uint16_t nq_flags;
    double nq_defaults[4];
    int32_t n_members;
    t_trans *p_last_in_svc;
    t_trans *p_synch;
    int32_t n_synch;
    double tm_synch;
    double nq_key;
    t_trans *p_posted;
    qd_head members;
};

// ---- resources -----------------------------------------------------------------------
enum : int {
    RSC_INIT = 3,
    RSC_ALLOCATE = 7,
    RSC_RELEASE = 8,
    RSC_CREATE = 9,
    RSC_DESTROY = 10,
};
enum : int {
    RQ_RELEASE = 8,
    RQ_CREATE = 9,
    RQ_DESTROY = 10,
    RQ_BACK_OUT = 11,
    RQ_COMMIT = 14,
};
enum : uint8_t {
    resource_state_none = 0,
    resource_state_held = 1,
    resource_state_granted = 2,
    resource_state_wanted = 3,
    resource_state_pooled = 4,
    resource_state_free = 5,
    resource_state_requested = 6,
    resource_state_reallocation = 7,
};
enum : uint8_t {
    RQ_DATA_NOT_OWNED = 0x1,
    RQ_MOVING = 0x2,
    RQ_PRESERVED = 0x4,  // the unit's copy was kept to outlive it (with 0x1)
};

// one signature for every resource method: quantities are pointer-sized words
typedef int (*ri_method)(ri *r, intptr_t in_quantity, intptr_t *out_quantity, hd *own,
                         intptr_t in_addr, intptr_t *out_addr);
typedef int (*rq_fn_t)(rq *r, int op);

struct ri {
    hd h;
    st_slots st;
    qd_head free_list;
    qd_head pool_list;
    qd_head wait_list;
    ri_method f_method;
    int32_t free_quantity;
    int32_t reserved;
    int32_t method_kind;  // 0 token or consumed, 1 addressed, 2 data
    rq_fn_t rq_fn;
    int32_t total_quantity;
    int32_t largest;
    void *cursor[3];
};

struct rq {
    double tm_pooled;
    double tm_created;
    qd_link l_free;
    qd_link l_rsc;
    qd_link l_holder;
    rq *all_next;
    int32_t qty;
    int32_t addr;
    ri *p_ri;
    rq_fn_t rq_fn;
    ri *target;
    t_trans *holder;
    t_trans *other;
    rq *companion;
    intptr_t *out_qty;
    intptr_t *out_addr;
    void *data;
    uint8_t rq_flags;
    uint8_t state;
    uint8_t expr_level;
};

// ---- statistics ------------------------------------------------------------------------
enum : int { SI_SAMPLE = 0, SI_INCREMENT = 1 };
enum : uint32_t {
    SI_ITEM = 0x02,
    SI_BREAKDOWN_ALL = 0x04,
    SI_WHILE_HOLDING = 0x20,
    SI_TOUCHED = 0x40,
    SI_BY_CATEGORY = 0x80,
    SI_BY_HOLDING = 0x100,
    SI_BY_UNSHARED = 0x200,
};

struct r_histogram {
    double bound;
    double value;
};

struct sa {  // one entry of a breakdown list
    void *objects;
    int32_t count;
    int32_t stride;  // stride, or the flags word of a count-0 entry
};

struct si {
    hd h;
    const char *label;
    uint32_t flags;
    int32_t count;
    hd *key;
    sa *p_sa;
    r_histogram *cells;
    int32_t n_cells;
    si *next;
    si *prev;
    int32_t reserved1;
    r_histogram *cell_cache;
    double tm_start;
    double tm_extra;
    double reserved2[2];
    double sum;
    double max;
    double min;
    double old_val;
    double sum_sq;
    double tm_last;
};

// ---- random stream ---------------------------------------------------------------------
struct t_random_stream {
    hd h;
    double (*f_method)(t_random_stream *);
    uint32_t state;
};

// ---- run-time type descriptor ------------------------------------------------------------
// An array of entries: the head describes a type, the entries after it its
// members (kind 46, or -46 for a member at an absolute address) or its
// enumerators (kind 307).
struct tt {
    int32_t kind;         // kind code, negated for unsigned integral kinds
    const char *name;     // type, tag, member or enumerator name
    const char *description;
    intptr_t bits;        // head: size in bits; member: bit offset or address; enumerator: value
    void *sub;            // element, pointed-to or member descriptor; an object's print function
};

// ---- model parameter and unshared variables -------------------------------------------
struct pa {
    hd h;
    void *tt;           // type-table entry
    void *read_method;  // reader of the value
    void *value;
    int32_t size;
    int32_t reset_bound;
    int32_t reset_assigned;
};

struct uv;
struct ui {  // instance header: the value follows it
    uv *proto;
    int32_t size;  // header + value
};

struct uv {  // unshared-variable prototype; the root's value follows it
    hd h;
    int32_t n;
    void *tt;
    int32_t reserved;
    alignas(16) ui ihdr;
};
inline void *ui_value(ui *u) { return reinterpret_cast<char *>(u) + sizeof(ui); }
