// The record and its record stream: one XDR codec per body in wire order,
// the arm table of the tag union, the handles that stand for objects on the
// wire, the sending sequence with its writing-out, and the log copy.
#include "diz.h"

#include <fcntl.h>
#include <poll.h>
#include <rpc/types.h>
#include <rpc/xdr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "exception.h"
#include "misc.h"
#include "diz_trace.h"

// Turns trace and print records into bytes for a front end and keeps a readable log of them.
// tb_send encodes a tb_chunk into a local buffer through xdr_tb_chunk, which picks the body codec
// by tag; xdr_vez_stream_flush then writes the bytes to the descriptor. Object pointers leave as
// small numbers from a map that encoding fills and tb_did_release empties, so encoding a record
// can change shared state. xdr_vez_stream_open sets up the one global stream and must come before
// sending. The tb_log step runs after encoding, when the handles it looks up already exist.
long g_xdr_string_allocs = 0;
tb_stream g_xdr_stream = {};
// Null until xdr_vez_stream_open succeeds; tb_echo_allowed takes null to mean that there are no
// records to protect from echoed text.
tb_stream *g_p_xdr_stream = nullptr;
int g_xdr_open = 0;
int g_log_diz = 0;
// Stays null until the first tb_log call, which then falls back to standard error.
FILE *g_f_diz_log = nullptr;

// ---- handles ----------------------------------------------------------------------
// A map from address to handle: open addressing with linear probing, grown
// at half full; removal shifts the following entries back.
namespace {

// One map entry. A zero key marks a free slot, which is why tb_handle turns away a null object
// before it reaches the table.
struct handle_slot {
    uintptr_t key;  // 0: empty
    uint32_t handle;
};

handle_slot *s_slots = nullptr;
// The power of two matters: slot_of and each probe step wrap with & (s_cap - 1), which is a
// correct modulo only for such sizes.
size_t s_cap = 0;  // a power of two
// Live entries. tb_handle and tb_did_release adjust it; put_slot and grow leave it alone, since
// rehashing moves entries without adding any.
size_t s_used = 0;
uint32_t s_next_handle = 1;  // handles are 32 bits: they run out after 2^32 - 1 objects

// Needs a table, so s_cap must not be 0. Aligned addresses share their low zero bits and the mask
// keeps only low bits, so the shifts fold high bits down and the multiplication spreads them;
// without that, objects would pile up in a few slots.
size_t slot_of(uintptr_t a) {
    uint64_t h = (uint64_t)a;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return (size_t)h & (s_cap - 1);
}

// For a nonzero address, probes from its home slot until the key or a free slot turns up. The
// search ends because tb_handle keeps the table at most half full, and stopping at the first free
// slot is right only because removal leaves no gaps inside a run.
handle_slot *find_slot(uintptr_t a) {
    if (!s_cap) return nullptr;
    for (size_t i = slot_of(a);; i = (i + 1) & (s_cap - 1)) {
        if (s_slots[i].key == a) return &s_slots[i];
        if (!s_slots[i].key) return nullptr;
    }
}

// Inserts without looking for a duplicate, so the caller must know that the address is absent and
// that a free slot exists.
void put_slot(uintptr_t a, uint32_t h) {
    size_t i = slot_of(a);
    while (s_slots[i].key) i = (i + 1) & (s_cap - 1);
    s_slots[i] = {a, h};
}

// Doubles the table, or starts it at 256 slots, and reinserts each entry with its old handle. If
// allocation fails, the old table is still in place and usable.
bool grow() {
    size_t cap = s_cap ? s_cap * 2 : 256;
    handle_slot *old = s_slots;
    size_t old_cap = s_cap;
    // calloc rather than malloc: zeroed memory makes each new slot read as empty.
    handle_slot *n = static_cast<handle_slot *>(calloc(cap, sizeof(handle_slot)));
    if (!n) return false;
    // The new table and size must be in place before the loop, because put_slot and slot_of work
    // on these globals. Home slots depend on the size, so the old array cannot simply be copied.
    s_slots = n;
    s_cap = cap;
    for (size_t i = 0; i < old_cap; i++)
        if (old[i].key) put_slot(old[i].key, old[i].handle);
    free(old);
    return true;
}

}  // namespace

// Looks up without assigning. tb_log relies on this, so that printing a record never hands out a
// new handle.
uint32_t tb_handle_find(const void *object) {
    handle_slot *s = find_slot((uintptr_t)object);
    return s ? s->handle : 0;
}

// Returns the object's handle, assigning the next number on first sight. 0 stands for a null
// object and is also returned when the table cannot grow, so real handles start at 1.
uint32_t tb_handle(const void *object) {
    uintptr_t a = (uintptr_t)object;
    if (!a) return 0;
    if (handle_slot *s = find_slot(a)) return s->handle;
    // Counts the entry about to be added. With 256 slots the 128th entry still fits (256 > 256 is
    // false), while the 129th gives 258 and grows the table to 512. With no table yet, 2 > 0
    // forces the first allocation. Growth has to precede put_slot, as it changes the home slots.
    if ((s_used + 1) * 2 > s_cap && !grow()) {
        tr_exception(TE_FATAL, "tb_handle: out of memory");
        return 0;
    }
    uint32_t h = s_next_handle++;
    put_slot(a, h);
    s_used++;
    return h;
}

// Forgets the address of an object. Its number is not given out again: if another object later
// appears at the same address, tb_handle assigns it a fresh handle. An address that was never sent
// is ignored.
void tb_did_release(const void *object) {
    handle_slot *s = find_slot((uintptr_t)object);
    if (!s) return;
    size_t i = (size_t)(s - s_slots);
    s_slots[i].key = 0;
    s_used--;
    // close the gap: move back every later entry of the run that would no
    // longer be found from its home slot
    for (size_t j = (i + 1) & (s_cap - 1); s_slots[j].key; j = (j + 1) & (s_cap - 1)) {
        size_t home = slot_of(s_slots[j].key);
        // An entry may stay if its home lies after the gap and up to its own place, going round
        // the table end. With 256 slots, a gap at 254 and an entry at 1, homes 255, 0 and 1 stay,
        // but home 254 or 250 must move, since a search from there would stop at the gap.
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        s_slots[i] = s_slots[j];
        s_slots[j].key = 0;
        // The moved entry leaves a new gap at its old place, and the scan goes on from there until
        // the run ends.
        i = j;
    }
}

// ---- codecs ---------------------------------------------------------------------
// Every 32-bit field goes through xdr_int or xdr_u_int from a 32-bit
// variable; wider words are narrowed on purpose; a did goes as the handle.
namespace {

bool_t x_int(XDR *x, int32_t *v) { return xdr_int(x, v); }
bool_t x_uint(XDR *x, uint32_t *v) { return xdr_u_int(x, v); }
bool_t x_dbl(XDR *x, double *v) { return xdr_double(x, v); }

// Sends the low 32 bits of a wider word: 0x100000005 arrives as 5. The target is written only when
// decoding, so encoding and freeing leave the record as it was.
template <class T>
bool_t x_ulong(XDR *x, T *v) {
    uint32_t w = x->x_op == XDR_ENCODE ? (uint32_t)*v : 0;
    if (!xdr_u_int(x, &w)) return FALSE;
    if (x->x_op == XDR_DECODE) *v = (T)w;
    return TRUE;
}

// The signed twin of x_ulong: the 32-bit value is widened again with its sign, so -1 comes back as
// -1 in a wider signed type.
template <class T>
bool_t x_long(XDR *x, T *v) {
    int32_t w = x->x_op == XDR_ENCODE ? (int32_t)*v : 0;
    if (!xdr_int(x, &w)) return FALSE;
    if (x->x_op == XDR_DECODE) *v = (T)w;
    return TRUE;
}

// Encoding may assign a new handle as a side effect. After decoding, the field holds the handle
// itself and not an address, so it must not be dereferenced.
bool_t x_did(XDR *x, tb_did *d) {
    uint32_t w = x->x_op == XDR_ENCODE ? tb_handle((const void *)*d) : 0;
    if (!xdr_u_int(x, &w)) return FALSE;
    if (x->x_op == XDR_DECODE) *d = w;
    return TRUE;
}

// a word that is a did when is_object says so (known when encoding),
// else a number
template <class T>
bool_t x_did_or_number(XDR *x, T *v, int32_t is_object) {
    int32_t w = 0;
    // The flag matters only here. A decoder gets the same 32-bit word in both cases and has to
    // consult the flag or class sent in the record to know what it means.
    if (x->x_op == XDR_ENCODE)
        w = is_object ? (int32_t)tb_handle((const void *)*v) : (int32_t)*v;
    if (!xdr_int(x, &w)) return FALSE;
    if (x->x_op == XDR_DECODE) *v = (T)w;
    return TRUE;
}

// An absent string goes as ""; a decoded one is allocated and counted.
bool_t x_str(XDR *x, const char **s, u_int max) {
    char *p;
    switch (x->x_op) {
    case XDR_ENCODE:
        // xdr_string needs a real string when encoding, so null is replaced; the receiver cannot
        // tell an absent string from an empty one.
        p = const_cast<char *>(*s ? *s : "");
        return xdr_string(x, &p, max);
    case XDR_DECODE: {
        // A null pointer asks xdr_string to allocate the buffer.
        p = nullptr;
        bool_t ok = xdr_string(x, &p, max);
        // The pointer decides, not ok: a read that fails after the allocation can still leave
        // memory that the record owns and that has to be freed.
        if (p) ++g_xdr_string_allocs;
        *s = p;
        return ok;
    }
    // The freeing pass. xdr_string releases the buffer and clears the pointer, and storing that
    // back keeps a second free from touching it again.
    default: {
        p = const_cast<char *>(*s);
        bool_t ok = xdr_string(x, &p, max);
        *s = p;
        return ok;
    }
    }
}
// A string longer than the limit makes xdr_string fail, which fails the whole record rather than
// cutting the text.
bool_t x_name(XDR *x, const char **s) { return x_str(x, s, TB_NAME_MAX); }
bool_t x_text(XDR *x, const char **s) { return x_str(x, s, TB_TEXT_MAX); }

}  // namespace

// the arm codecs, named after their arms
static bool_t xdr_line(XDR *x, tb_line *b) { return x_int(x, &b->line) && x_name(x, &b->file); }

// The && chain fixes the wire order and stops at the first failure. The phase goes out before the
// flag that explains it, so a reader must take in both before interpreting the phase.
static bool_t xdr_trace_ts(XDR *x, tb_trace_ts *b) {
    return x_ulong(x, &b->seq) && x_uint(x, &b->id) && x_did(x, &b->category) &&
           x_did_or_number(x, &b->phase, b->phase_is_object) && x_int(x, &b->phase_is_object) &&
           x_did(x, &b->port) && x_name(x, &b->name) && x_dbl(x, &b->time) &&
           x_ulong(x, &b->ts_flags);
}

static bool_t xdr_tr_location(XDR *x, tb_tr_location *b) {
    return x_did(x, &b->node) && x_did(x, &b->submodel);
}

static bool_t xdr_break(XDR *x, tb_break *b) {
    return xdr_line(x, &b->line) && x_int(x, &b->number) && x_int(x, &b->kind) &&
           x_int(x, &b->reason) && x_uint(x, &b->categories) && x_did(x, &b->scope) &&
           x_int(x, &b->dimensions) && x_uint(x, &b->tr_id) && x_dbl(x, &b->time) &&
           x_name(x, &b->name);
}

static bool_t xdr_dict(XDR *x, tb_dict *b) {
    return x_did(x, &b->did) && x_int(x, &b->type) && x_did(x, &b->did_env) &&
           x_did(x, &b->did_meth) && x_name(x, &b->name);
}

// Extends the plain dictionary body at its end, so both kinds of entry start with the same fields
// on the wire.
static bool_t xdr_dict_stat(XDR *x, tb_dict_stat *b) {
    return xdr_dict(x, &b->d) && x_did(x, &b->key) && x_did(x, &b->base) && x_name(x, &b->label);
}

static bool_t xdr_hs_exception(XDR *x, tb_hs_exception *b) {
    return xdr_line(x, &b->line) && x_int(x, &b->level) && x_text(x, &b->text);
}

static bool_t xdr_tb_string(XDR *x, tb_string *b) { return x_text(x, &b->text); }

// Uses xdr_trace_ts directly rather than xdr_head, as a prompt carries no animate word. A submodel
// is sent twice, once in the location and once on its own.
static bool_t xdr_hs_prompt(XDR *x, tb_hs_prompt *b) {
    return xdr_trace_ts(x, &b->ts) && xdr_tr_location(x, &b->loc) && x_did(x, &b->submodel) &&
           x_did(x, &b->module) && x_int(x, &b->kind) && x_int(x, &b->line) &&
           x_int(x, &b->trace_is_on) && x_int(x, &b->model_advanced) && x_name(x, &b->prompt);
}

// Starts with the source line, as the other print bodies do; tb_log depends on this common start
// to print the line without knowing the body type.
static bool_t xdr_pr_dict(XDR *x, tb_pr_dict *b) {
    return xdr_line(x, &b->line) && x_did(x, &b->first) && x_did(x, &b->last) &&
           x_uint(x, &b->dimensions) && x_name(x, &b->label);
}

static bool_t xdr_pr_double(XDR *x, tb_pr_double *b) {
    return xdr_line(x, &b->line) && x_dbl(x, &b->value) && x_name(x, &b->label);
}

static bool_t xdr_pr_long(XDR *x, tb_pr_long *b) {
    return xdr_line(x, &b->line) && x_long(x, &b->value) && x_name(x, &b->label);
}

static bool_t xdr_pr_node(XDR *x, tb_pr_node *b) {
    return xdr_line(x, &b->line) && x_did(x, &b->node) && x_int(x, &b->servers) &&
           x_dbl(x, &b->power) && x_uint(x, &b->population) && x_name(x, &b->label);
}

// Shared by the resource print and the resource traces, so a change here alters the wire format of
// both.
static bool_t xdr_trace_ri_state(XDR *x, tb_ri_state *b) {
    return x_did(x, &b->resource) && x_int(x, &b->cls) && x_int(x, &b->free_qty) &&
           x_int(x, &b->total) && x_int(x, &b->largest);
}

static bool_t xdr_pr_resource(XDR *x, tb_pr_resource *b) {
    return xdr_line(x, &b->line) && xdr_trace_ri_state(x, &b->state) && x_name(x, &b->label);
}

static bool_t xdr_stat(XDR *x, tb_stat *b) {
    return x_did(x, &b->stat) && x_dbl(x, &b->now) && x_dbl(x, &b->elapsed) &&
           x_dbl(x, &b->old_val) && x_dbl(x, &b->value) && x_dbl(x, &b->sum) &&
           x_dbl(x, &b->sum_sq) && x_dbl(x, &b->min) && x_dbl(x, &b->max) && x_int(x, &b->count);
}

static bool_t xdr_pr_stat(XDR *x, tb_pr_stat *b) {
    return xdr_line(x, &b->line) && xdr_stat(x, &b->stat);
}

static bool_t xdr_pr_submodel(XDR *x, tb_pr_submodel *b) {
    return xdr_line(x, &b->line) && x_did(x, &b->submodel) && x_uint(x, &b->population);
}

static bool_t xdr_pr_trans(XDR *x, tb_pr_trans *b) {
    return xdr_line(x, &b->line) && xdr_trace_ts(x, &b->ts) && xdr_tr_location(x, &b->loc) &&
           x_dbl(x, &b->request) && x_dbl(x, &b->ev_time) && x_did(x, &b->record) &&
           x_name(x, &b->label);
}

static bool_t xdr_pr_u_long(XDR *x, tb_pr_u_long *b) {
    return xdr_line(x, &b->line) && x_ulong(x, &b->value) && x_name(x, &b->label);
}

static bool_t xdr_pr_string(XDR *x, tb_pr_string *b) {
    return xdr_line(x, &b->line) && x_name(x, &b->value) && x_name(x, &b->label);
}

static bool_t xdr_time_digits(XDR *x, tb_time_digits *b) { return x_int(x, &b->digits); }

// The common start of the trace bodies that carry an animate word. It takes the two fields
// separately because each body type holds its own copies.
static bool_t xdr_head(XDR *x, tb_trace_ts *ts, int32_t *animate) {
    return xdr_trace_ts(x, ts) && x_int(x, animate);
}

// A shortened xdr_trace_ts for the second transaction in a record: sequence number, time and flags
// are left out, as the head of the record already gives them.
static bool_t xdr_tr_other(XDR *x, tb_tr_other *b) {
    return x_uint(x, &b->id) && x_did(x, &b->category) &&
           x_did_or_number(x, &b->phase, b->phase_is_object) && x_int(x, &b->phase_is_object) &&
           x_did(x, &b->port) && x_name(x, &b->name);
}

static bool_t xdr_trace_arc(XDR *x, tb_trace_arc *b) {
    return xdr_head(x, &b->ts, &b->animate) && x_did(x, &b->left) && x_did(x, &b->submodel) &&
           x_did(x, &b->entered) && x_int(x, &b->arc) && x_name(x, &b->label);
}

static bool_t xdr_trace_post(XDR *x, tb_trace_post *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           x_dbl(x, &b->ev_time);
}

static bool_t xdr_trace_msg(XDR *x, tb_trace_msg *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc);
}

static bool_t xdr_trace_2_trans(XDR *x, tb_trace_2_trans *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           xdr_tr_other(x, &b->other) && xdr_tr_location(x, &b->loc2) && x_dbl(x, &b->value);
}

static bool_t xdr_trace_join(XDR *x, tb_trace_join *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           x_int(x, &b->count);
}

// The join body followed by the child and its location, so the fields up to count match
// xdr_trace_join.
static bool_t xdr_trace_join_child(XDR *x, tb_trace_join_child *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           x_int(x, &b->count) && xdr_tr_other(x, &b->child) && xdr_tr_location(x, &b->loc2);
}

static bool_t xdr_trace_mi(XDR *x, tb_trace_mi *b) {
    return xdr_head(x, &b->ts, &b->animate) && x_did(x, &b->submodel) &&
           x_uint(x, &b->population) && x_did(x, &b->other) && x_uint(x, &b->other_population);
}

static bool_t xdr_trace_ni(XDR *x, tb_trace_ni *b) {
    return xdr_head(x, &b->ts, &b->animate) && x_did(x, &b->node) && x_did(x, &b->submodel) &&
           x_int(x, &b->population);
}

static bool_t xdr_trace_q(XDR *x, tb_trace_q *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           x_int(x, &b->discipline) && x_dbl(x, &b->priority);
}

static bool_t xdr_trace_q_svc(XDR *x, tb_trace_q_svc *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           x_int(x, &b->discipline) && x_dbl(x, &b->priority) && x_dbl(x, &b->remaining);
}

// The quantity is an object reference when the class is 2 and a plain number otherwise. The state
// is sent first, so a reader already has the class when it reaches the quantity.
static bool_t xdr_trace_ri(XDR *x, tb_trace_ri *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           xdr_trace_ri_state(x, &b->state) && x_did(x, &b->other) &&
           x_did_or_number(x, &b->quantity, b->state.cls == 2) && x_int(x, &b->address);
}

static bool_t xdr_trace_set_power(XDR *x, tb_trace_set_power *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           x_did(x, &b->node) && x_dbl(x, &b->power);
}

static bool_t xdr_trace_stat(XDR *x, tb_trace_stat *b) {
    return xdr_head(x, &b->ts, &b->animate) && xdr_tr_location(x, &b->loc) &&
           xdr_stat(x, &b->stat);
}

// Sends no animate word, unlike the bodies that begin with xdr_head.
static bool_t xdr_trace_text(XDR *x, tb_trace_text *b) {
    return xdr_trace_ts(x, &b->ts) && xdr_tr_location(x, &b->loc) && x_int(x, &b->position) &&
           x_name(x, &b->text);
}

// xdr_void takes no arguments: cast through the generic function type
#define ARM(tag, codec) {tag, (xdrproc_t)(void (*)(void))(codec)}

// {tag, codec} for tags 0 to 26 and 28 to 80; bodiless tags have xdr_void
static const xdr_discrim u_tb_chunk_arms[] = {
    ARM(0, xdr_break),           ARM(1, xdr_dict),           ARM(2, xdr_dict_stat),
    ARM(3, xdr_void),            ARM(4, xdr_hs_exception),   ARM(5, xdr_tb_string),
    ARM(6, xdr_tb_string),       ARM(7, xdr_hs_prompt),      ARM(8, xdr_void),
    ARM(9, xdr_tb_string),       ARM(10, xdr_void),          ARM(11, xdr_break),
    ARM(12, xdr_pr_dict),        ARM(13, xdr_pr_double),     ARM(14, xdr_pr_long),
    ARM(15, xdr_pr_node),        ARM(16, xdr_pr_resource),   ARM(17, xdr_pr_stat),
    ARM(18, xdr_pr_submodel),    ARM(19, xdr_pr_trans),      ARM(20, xdr_pr_u_long),
    ARM(21, xdr_pr_u_long),      ARM(22, xdr_pr_string),     ARM(23, xdr_pr_string),
    ARM(24, xdr_line),           ARM(25, xdr_void),          ARM(26, xdr_tb_string),
    ARM(28, xdr_time_digits),    ARM(29, xdr_break),         ARM(30, xdr_tb_string),
    ARM(31, xdr_tb_string),      ARM(32, xdr_trace_arc),     ARM(33, xdr_trace_post),
    ARM(34, xdr_trace_msg),      ARM(35, xdr_trace_msg),     ARM(36, xdr_trace_2_trans),
    ARM(37, xdr_trace_2_trans),  ARM(38, xdr_trace_msg),     ARM(39, xdr_trace_join_child),
    ARM(40, xdr_trace_msg),      ARM(41, xdr_trace_join),    ARM(42, xdr_trace_join),
    ARM(43, xdr_trace_mi),       ARM(44, xdr_trace_mi),      ARM(45, xdr_trace_ni),
    ARM(46, xdr_trace_ni),       ARM(47, xdr_trace_q),       ARM(48, xdr_trace_q),
    ARM(49, xdr_trace_q_svc),    ARM(50, xdr_trace_q_svc),   ARM(51, xdr_trace_q),
    ARM(52, xdr_trace_ri),       ARM(53, xdr_trace_ri),      ARM(54, xdr_trace_ri),
    ARM(55, xdr_trace_ri),       ARM(56, xdr_trace_ri),      ARM(57, xdr_trace_ri),
    ARM(58, xdr_trace_ri),       ARM(59, xdr_trace_ri),      ARM(60, xdr_trace_ri),
    ARM(61, xdr_trace_ri),       ARM(62, xdr_trace_ri),      ARM(63, xdr_trace_ri),
    ARM(64, xdr_trace_ri),       ARM(65, xdr_trace_ri),      ARM(66, xdr_trace_ri),
    ARM(67, xdr_trace_set_power), ARM(68, xdr_trace_2_trans), ARM(69, xdr_trace_2_trans),
    ARM(70, xdr_trace_msg),      ARM(71, xdr_trace_msg),     ARM(72, xdr_trace_msg),
    ARM(73, xdr_trace_2_trans),  ARM(74, xdr_trace_join),    ARM(75, xdr_trace_msg),
    ARM(76, xdr_trace_2_trans),  ARM(77, xdr_trace_join),    ARM(78, xdr_trace_text),
    ARM(79, xdr_trace_stat),     ARM(80, xdr_trace_stat),    {-1, nullptr},
};

// Encodes, decodes or frees one record, depending on x_op. The tag goes on the wire twice: once
// here and once as the discriminant that xdr_union handles itself. Returns 0 on failure.
int xdr_tb_chunk(XDR *x, tb_chunk *c) {
    // decoding starts from a body without strings, so that a record that
    // fails part-way can still be freed
    if (x->x_op == XDR_DECODE) memset(&c->u, 0, sizeof c->u);
    if (!xdr_int(x, &c->tag)) return 0;
    enum_t d = c->tag;
    // xdr_union searches the table for the tag and calls that codec on the address shared by all
    // bodies. With no default arm, a tag missing from the table, such as 27, fails.
    bool ok = xdr_union(x, &d, reinterpret_cast<char *>(&c->u), u_tb_chunk_arms, nullptr);
    if (x->x_op != XDR_DECODE) return ok;
    // the record is freed by the arm that decoded its body
    bool same = d == c->tag;
    // After a mismatch the discriminant wins. If the first word said 12 and the second 13, the
    // body was decoded as 13, so the tag becomes 13 and the call still reports failure.
    c->tag = d;
    return ok && same;
}

// ---- the record stream ---------------------------------------------------------
namespace {

const char k_label[] = "KEL/rtl";
enum { RECORD_MAX = 2048 };  // the largest body is well under 1 KB

int s_reporting_error = 0;  // the write error is being reported: no records
int s_in_io_warning = 0;    // "io error in xdr call." is being reported

// Marks the stream as failed and reports that once per opening. While the report runs,
// s_reporting_error makes tb_send drop records, since the report could otherwise try to write to
// the failing stream and end up here again.
void write_failed(tb_stream *s, int err) {
    s->error = 1;
    if (s->reported) return;
    s->reported = 1;
    s_reporting_error = 1;
    // perror reads errno, which calls made since the failed write may have changed.
    errno = err;
    perror(k_label);
    cf_exceptionf(CF_ERROR, "could not write file %s", s->word ? s->word : "irkout");
    s_reporting_error = 0;
}

// Blocks without a time limit until the descriptor is ready, resuming after signals. False means
// that poll itself failed.
bool wait_writable(int fd) {
    pollfd p = {fd, POLLOUT, 0};
    for (;;) {
        int r = poll(&p, 1, -1);
        // A hang-up or error on the descriptor also counts as ready; the next write then returns
        // the actual error.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

}  // namespace

// Points the single global stream at f, replacing an earlier one. Returns 0 and changes nothing
// when f is null. The word is kept as a pointer, so it must outlive the stream.
int xdr_vez_stream_open(FILE *f, const char *word) {
    if (!f) return 0;
    // a front end that goes away must not end the program: its writes fail
    signal(SIGPIPE, SIG_IGN);
    tb_stream &s = g_xdr_stream;
    s.file = f;
    s.fd = fileno(f);
    s.word = word ? word : "irkout";
    // Clearing both flags lets a failure on the newly opened stream be reported again.
    s.error = s.reported = 0;
    struct stat a, b;
    // True when records go to standard error, either directly or because both descriptors lead to
    // the same device and inode, as after a redirection. Echoed text would then land among the
    // binary records.
    s.no_echo = s.fd == 2 || (fstat(s.fd, &a) == 0 && fstat(2, &b) == 0 && a.st_dev == b.st_dev &&
                              a.st_ino == b.st_ino);
    g_p_xdr_stream = &s;
    g_xdr_open = 1;
    return 1;
}

// Echo is allowed when no stream is open or when it does not share standard error. It is also
// allowed during a write error report, because records are dropped then and plain text is the
// remaining way to show the message.
bool tb_echo_allowed() {
    return !g_p_xdr_stream || !g_p_xdr_stream->no_echo || s_reporting_error;
}

// Writes all n bytes straight to the descriptor, past the stdio buffer. Returns 0 on success or
// when there is no stream, and -1 once a failure has been handed to write_failed.
int xdr_vez_stream_flush(tb_stream *s, const char *bytes, size_t n) {
    if (!s || !s->file) return 0;
    fflush(s->file);  // text written to the stream goes out before the record
    while (n > 0) {
        ssize_t w = write(s->fd, bytes, n);
        if (w >= 0) {
            // A write may take only part: if 16 of 41 bytes go out, the loop continues with the
            // remaining 25.
            bytes += w;
            n -= (size_t)w;
            continue;
        }
        // Saved at once, because poll in wait_writable can overwrite errno and the original cause
        // is what gets reported.
        int err = errno;
        if (err == EINTR) continue;
        // A non-blocking descriptor that is full is waited for, not treated as a failure; dropping
        // the rest here would leave half a record on the stream.
        if ((err == EAGAIN || err == EWOULDBLOCK) && wait_writable(s->fd)) continue;
        write_failed(s, err);
        return -1;
    }
    return 0;
}

// Encodes the whole record before writing, so a record that fails to encode puts no bytes on the
// stream. The result tells only whether encoding worked; a failed write shows in s->error.
int tb_send(tb_stream *s, tb_chunk *c) {
    if (!s || s_reporting_error) return 0;
    // one start byte, then the record, both in a buffer of this call's own
    alignas(8) char buf[8 + RECORD_MAX];
    XDR x;
    // The body starts at offset 8 to keep the encoder's memory aligned, which leaves buf[7] free
    // for the start byte. xdrmem fails instead of running past RECORD_MAX.
    xdrmem_create(&x, buf + 8, RECORD_MAX, XDR_ENCODE);
    bool ok = xdr_tb_chunk(&x, c);
    u_int n = ok ? xdr_getpos(&x) : 0;
    xdr_destroy(&x);
    if (ok) {
        buf[7] = 0x01;
        // Start byte and body are adjacent, so they go out together: a 40-byte body gives 41 bytes
        // from buf + 7.
        xdr_vez_stream_flush(s, buf + 7, n + 1);
    } else if (!s_in_io_warning) {
        // the warning's own record may fail too: it then reaches the
        // standard error stream only
        s_in_io_warning = 1;
        tr_exception(TE_WARNING, "io error in xdr call.");
        s_in_io_warning = 0;
    }
    // Also logs records that could not be encoded. Calls that returned at the top, for lack of a
    // stream or during an error report, are not logged.
    if (g_log_diz) tb_log(c);
    return ok;
}

// ---- the log copy -----------------------------------------------------------------
static const char *str(const char *s) { return s ? s : ""; }

// the text of a record from the formatters; "" when they give none
static const char *text_of(char *b, size_t cap, const tb_chunk *c, bool trace) {
    // Ends the text before the formatter runs, so one that writes nothing leaves an empty string
    // and not old stack contents.
    b[0] = 0;
    if (trace)
        tb_sprint_trace(b, cap, c, gt_did_name, ir_multi_module());
    else
        tb_sprint_print(b, cap, c, gt_did_name, ir_multi_module());
    return b;
}

// Writes a readable form of the record without changing it. Objects appear as their wire handles,
// which lets the log be matched with what the front end received. Tags outside the cases and
// ranges below print nothing.
void tb_log(const tb_chunk *c) {
    if (!g_f_diz_log) g_f_diz_log = stderr;
    FILE *f = g_f_diz_log;
    const auto &u = c->u;
    char text[512];
    int tag = c->tag;
    switch (tag) {
    case TB_TAG_FLOW_SYNCH: fputs("log: PROMPT(SYNCH)", f); break;
    case TB_TAG_PROMPT: {
        const tb_hs_prompt &p = u.prompt;
        const char *kind = p.kind == 1 ? "RESET" : p.kind == 2 ? "EXIT" : "BREAK";
        fprintf(f, "log: PROMPT(%s) = '%s'<%d>", kind, str(p.prompt), p.line);
        // The location and trace state are printed only for the remaining kinds, those labelled
        // BREAK.
        if (p.kind != 1 && p.kind != 2) {
            fprintf(f, "   location: module = %lx, submodel = %lx, trans = %d\n",
                    (unsigned long)tb_handle_find((void *)p.module),
                    (unsigned long)tb_handle_find((void *)p.submodel), (int)p.ts.id);
            fprintf(f, "   trace_is_on=%d,  model_advanced=%d\n", p.trace_is_on, p.model_advanced);
        }
        break;
    }
    case TB_TAG_EXCEPTION:
        fprintf(f, "log: **text with tag %d (level %d)at line %d of %s:\n   %s", tag,
                u.exception.level, u.exception.line.line, str(u.exception.line.file),
                str(u.exception.text));
        break;
    case TB_TAG_MESSAGE:
    case TB_TAG_TEXT:
    case TB_TAG_DO_TEXT:
    case TB_TAG_IF_TEXT: fprintf(f, "log: **string(tag=%d) %s", tag, str(u.string.text)); break;
    case TB_TAG_DICT:
    case TB_TAG_DICT_STAT: {
        // Both dictionary tags are read through the plain entry, so the extra fields of a
        // TB_TAG_DICT_STAT record are not printed.
        const tb_dict &d = u.dict;
        fprintf(f, "log: DICTIONARY entry for %d = %s, type=%d, did_env=%lx, did_meth=%lx\n",
                (int)tb_handle_find((void *)d.did), str(d.name), d.type,
                (unsigned long)tb_handle_find((void *)d.did_env),
                (unsigned long)tb_handle_find((void *)d.did_meth));
        break;
    }
    case TB_TAG_BEGIN_RECORD:
        fprintf(f, "log: begin record  at line %d of %s\n", u.line.line, str(u.line.file));
        break;
    case TB_TAG_END_RECORD: fputs("log: end record\n", f); break;
    case TB_TAG_BREAK:
    case TB_TAG_PR_BREAK:
    case TB_TAG_TRACE:
        fprintf(f, "log: break print at line %d of %s\n %s\n", u.brk.line.line,
                str(u.brk.line.file), text_of(text, sizeof text, c, false));
        break;
    case TB_TAG_VERSION_ID: fprintf(f, "log: VERSIONID string = '%s\n'", str(u.string.text)); break;
    case TB_TAG_TIME_DIGITS: fprintf(f, "log: time_digits = '%d\n'", u.time_digits.digits); break;
    default:
        // The named print tags handled above never get here, so this range covers the remaining
        // print bodies.
        if (tag >= TB_TAG_PR_DICT && tag <= TB_TAG_PR_TRANS_NAME) {
            // every print body begins with its line
            const tb_line &l = *reinterpret_cast<const tb_line *>(&u);
            fprintf(f, "log: print at line %d of %s\n %s\n", l.line, str(l.file),
                    text_of(text, sizeof text, c, false));
        } else if (tag >= TB_TAG_FIRST_TRACE && tag <= TB_TAG_LAST_TRACE) {
            fprintf(f, "log:(%s) %s", u.head.animate ? "animate" : "no_animate",
                    text_of(text, sizeof text, c, true));
        }
        break;
    }
    // Flushed after each record, so the log is complete up to the last one even if the program
    // dies soon after.
    fflush(f);
}
