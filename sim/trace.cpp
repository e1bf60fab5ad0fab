// Tracing: trace specifications (pool, chains, lists and the commands that
// make, change and remove them), the trace decision of every traceable
// event, the trace message that sends its record and runs the actions, the
// event hooks, and the lifecycle of specifications bound to transactions.
#include "trace.h"

#include <cstdlib>
#include <cstring>

#include "config.h"
#include "diz.h"
#include "diz_print.h"
#include "diz_trace.h"
#include "exception.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "queue.h"
#include "break.h"
#include "unshared.h"
#include "vez_ir.h"
#include "vez_pr.h"

unsigned g_trace_on = 0;
volatile sig_atomic_t g_trace_interrupt = 0;
unsigned long g_trace_count = 0;
int g_ignore_sim_trace = 0;

trace_spec *g_p_trace_spec = nullptr;
qd_head qh_trace_used, qh_trace_free;
qd_head qh_trace_objects, qh_trace_named, qh_trace_unborn, qh_trace_at_reset;
qd_head qh_trace_taken;
uint32_t last_trace_id = 0;
int trace_do_count = 0;
int g_trace_user_send = 0, g_trace_prio_send = 0;
trace_spec *g_p_trace_taken = nullptr;
int g_break_or_trace_do = 0;
uint32_t g_flow_control = 0;
uint32_t flow_control = 0;
int g_break = 0;

namespace {

const size_t L_LIST = offsetof(trace_spec, l_list);
const size_t L_HEAD = offsetof(trace_spec, l_head);
const size_t L_TAKEN = offsetof(trace_spec, l_taken);
enum { POOL_BLOCK = 10, MAX_OWNER_DEPTH = 64 };

// ---- the pool -----------------------------------------------------------------------

trace_spec a_trace_spec[POOL_BLOCK];
bool s_pool_started = false;

void pool_add(trace_spec *block) {
    for (int i = 0; i < POOL_BLOCK; i++) qd_intail(L_LIST, &qh_trace_free, &block[i]);
}

// A cleared record: at the head of the used list when in use, numbered anew
// or given the current number.  Records are never freed.
trace_spec *tr_get_free_trace(bool numbered, bool in_use) {
    if (!s_pool_started) {
        s_pool_started = true;
        pool_add(a_trace_spec);
    }
    if (!qh_trace_free.first) {
        trace_spec *b = static_cast<trace_spec *>(calloc(POOL_BLOCK, sizeof(trace_spec)));
        if (!b) {
            tr_exception(TE_FATAL, "Out of memory. Unable to alloc trace buffers");
            return nullptr;
        }
        pool_add(b);
    }
    trace_spec *s = static_cast<trace_spec *>(qd_rmhead(L_LIST, &qh_trace_free));
    memset(s, 0, sizeof *s);
    if (in_use) qd_inhead(L_LIST, &qh_trace_used, s);
    s->number = numbered ? ++last_trace_id : last_trace_id;
    return s;
}

bool inspector(const trace_spec *s) { return s->categories & TC_INSPECTOR; }
// a named specification's copy in a transaction's chain
bool is_copy(const trace_spec *s) { return (s->kind & TS_NAME) && s->tr; }
bool on_taken(const trace_spec *s) { return s->l_taken.next || qh_trace_taken.last == s; }

// ---- chains --------------------------------------------------------------------------

// A chain: its head is held by an object header or g_p_trace_spec (slot),
// or, for numbers and names, only by the chain-head list; the head sits in
// that list while the chain has one.
enum order { AT_TAIL, AT_FRONT, BY_NAME, BY_NUMBER };
struct chain {
    trace_spec **slot;
    trace_spec *head;  // when no slot holds it
    qd_head *heads;
    order place;
    hd *object;        // the object whose chain it is
};

trace_spec *head_of(const chain &c) { return c.slot ? *c.slot : c.head; }
void set_head(chain &c, trace_spec *s) {
    if (c.slot)
        *c.slot = s;
    else
        c.head = s;
}

chain object_chain(hd *h) {
    return chain{reinterpret_cast<trace_spec **>(&h->trace_chain), nullptr, &qh_trace_objects,
                 AT_TAIL, h};
}
chain global_chain() { return chain{&g_p_trace_spec, nullptr, &qh_trace_objects, AT_TAIL, nullptr}; }

trace_spec *find_head(qd_head *list, bool (*match)(const trace_spec *, const void *), const void *key) {
    for (trace_spec *h = qd_first<trace_spec>(list); h; h = qd_nx(L_HEAD, h))
        if (match(h, key)) return h;
    return nullptr;
}
bool same_number(const trace_spec *h, const void *key) { return h->tr_id == *static_cast<const uint32_t *>(key); }
bool same_name(const trace_spec *h, const void *key) {
    return h->name && strcmp(h->name, static_cast<const char *>(key)) == 0;
}

chain number_chain(qd_head *list, uint32_t id) {
    order place = list == &qh_trace_unborn ? BY_NUMBER : AT_FRONT;
    return chain{nullptr, find_head(list, same_number, &id), list, place, nullptr};
}
// the chain of a number not yet created (above the last one given) or of
// one whose transaction died
chain waiting_chain(uint32_t id) {
    return number_chain(id > g_tr_id_seq ? &qh_trace_unborn : &qh_trace_at_reset, id);
}
// the one of the two that holds s
chain waiting_chain_of(const trace_spec *s) {
    chain c = number_chain(&qh_trace_unborn, s->tr_id);
    for (trace_spec *p = head_of(c); p; p = p->next)
        if (p == s) return c;
    return number_chain(&qh_trace_at_reset, s->tr_id);
}
chain named_chain(const char *name) {
    return chain{nullptr, find_head(&qh_trace_named, same_name, name), &qh_trace_named, BY_NAME,
                 nullptr};
}

// the chain that holds s
chain chain_of(const trace_spec *s) {
    if ((s->kind & (TS_NAME | TS_TRANS)) && s->tr) return object_chain(&s->tr->h);
    if (s->kind & TS_NAME) return named_chain(s->name);
    if (s->kind & TS_TRANS) return waiting_chain_of(s);
    return s->object ? object_chain(s->object) : global_chain();
}

// a new chain head among the chain heads of its list
void place_head(chain &c, trace_spec *s) {
    trace_spec *before = nullptr;
    switch (c.place) {
    case AT_TAIL: break;
    case AT_FRONT: before = qd_first<trace_spec>(c.heads); break;
    case BY_NAME:
        for (before = qd_first<trace_spec>(c.heads); before; before = qd_nx(L_HEAD, before))
            if (strcmp(before->name, s->name) > 0) break;
        break;
    case BY_NUMBER:
        for (before = qd_first<trace_spec>(c.heads); before; before = qd_nx(L_HEAD, before))
            if (before->tr_id >= s->tr_id) break;
        break;
    }
    qd_inbefore(L_HEAD, c.heads, before, s);
}

// User specifications first, then inspector ones, each newest first; a
// new head takes the old head's place among the chain heads.
void chain_insert(chain &c, trace_spec *s) {
    trace_spec *head = head_of(c), *prev = nullptr, *at = head;
    bool insp = inspector(s);
    while (at) {
        bool at_insp = inspector(at);
        if ((!at_insp && insp) || (at_insp == insp && at->number >= s->number)) {
            prev = at;
            at = at->next;
            continue;
        }
        break;
    }
    s->next = at;
    s->object = c.object;
    if (prev) {
        prev->next = s;
        return;
    }
    set_head(c, s);
    if (head) {
        qd_inbefore(L_HEAD, c.heads, head, s);
        qd_remove(L_HEAD, c.heads, head);
    } else {
        place_head(c, s);
    }
}

void chain_remove(chain &c, trace_spec *s) {
    trace_spec *head = head_of(c);
    if (head == s) {
        set_head(c, s->next);
        if (s->next) qd_inbefore(L_HEAD, c.heads, s, s->next);
        qd_remove(L_HEAD, c.heads, s);
    } else {
        trace_spec *p = head;
        while (p && p->next != s) p = p->next;
        if (!p) {
            cf_exception(CF_ERROR, "Internal error in trace lists");
            return;
        }
        p->next = s->next;
    }
    s->next = nullptr;
}

// every specification of one chain into another, changed on the way
template <class F>
void move_chain(chain &from, chain &to, F change) {
    while (trace_spec *s = head_of(from)) {
        chain_remove(from, s);
        change(s);
        chain_insert(to, s);
    }
}

// ---- specifications made and removed --------------------------------------------

void count_action(trace_spec *s) {
    if (!s->action) return;
    if (qh_trace_used.first == s && qh_trace_used.last == s) trace_do_count = 0;
    trace_do_count++;
}

tb_spec_desc desc_of(const trace_spec *s) {
    tb_spec_desc d = {};
    d.number = s->number;
    d.kind = s->kind;
    d.categories = s->categories;
    d.scope = s->scope;
    d.dimensions = s->dimensions;
    d.tr_id = s->tr_id;
    d.name = s->name;
    d.condition = s->condition;
    d.action = s->action;
    return d;
}

void confirm(int reason, const trace_spec *s) {
    tb_spec_desc d = desc_of(s);
    tr_confirm_trace_or_break(1, reason, &d);
}

void remove_spec(trace_spec *s);

// a named specification's copies (right after it in the used list)
void remove_copies(trace_spec *named) {
    for (trace_spec *c; (c = qd_nx(L_LIST, named)) && is_copy(c) && c->name == named->name;)
        remove_spec(c);
}

// Off its chain, the taken list and the used list, to the free list; a
// named specification takes its copies with it before its name goes.
void remove_spec(trace_spec *s) {
    bool named = (s->kind & TS_NAME) && !s->tr;
    if (named) remove_copies(s);
    chain c = chain_of(s);
    chain_remove(c, s);
    if (on_taken(s)) qs_remove(L_TAKEN, &qh_trace_taken, s);
    qd_remove(L_LIST, &qh_trace_used, s);
    qd_inhead(L_LIST, &qh_trace_free, s);
    if (s->action && trace_do_count > 0) trace_do_count--;
    if (g_p_trace_taken == s) g_p_trace_taken = nullptr;
    if (named) free(s->name);
    s->name = nullptr;
    s->kind = 0;
}

// a copy of a named specification, bound to t
void add_copy(trace_spec *named, t_trans *t) {
    trace_spec *c = tr_get_free_trace(false, false);
    if (!c) return;
    qd_link list = c->l_list;
    *c = *named;
    c->l_list = list;
    c->l_head = qd_link{};
    c->l_taken = qs_link{};
    c->next = nullptr;
    c->tr = t;
    qd_inafter(L_LIST, &qh_trace_used, named, c);
    chain ch = object_chain(&t->h);
    chain_insert(ch, c);
    count_action(c);
}

// ---- categories ------------------------------------------------------------------------

uint32_t conventions(uint32_t c, bool warn) {
    if (c == 0xffffffffu) return TC_DEFAULT;
    if (c & TC_SUPPRESSED) {
        if (warn) cf_exception(CF_WARNING, "illegal trace control flags; masking out illegal flags");
        c &= ~TC_SUPPRESSED;
    }
    uint32_t origin = c & TC_ORIGIN;
    if ((c & TC_ALL) == 0) return origin | TC_DEFAULT;
    if ((c & TC_ALL) == TC_SOURCE) return origin | TC_ALL;
    return c & (TC_ALL | TC_ORIGIN);
}

// the update with categories already normalised; false for an unknown mode
bool update(int mode, uint32_t &word, uint32_t c) {
    uint32_t events = c & TC_ALL, suppressed = events << 15;
    switch (mode) {
    case 1: word = (word | c) & ~suppressed; return true;
    case -1: word = (word | suppressed | (c & TC_ORIGIN)) & ~events; return true;
    case 0:
    case -2: word &= ~(events | suppressed); return true;
    default:
        cf_exception(CF_WARNING, "unrecognized value for add_scope parmater in trace control routine");
        return false;
    }
}

// ---- commands ------------------------------------------------------------------------------

struct request {
    int mode;
    uint32_t requested;  // normalised
    uint32_t word;       // the category word of a new specification
    ex *condition;
    ex *action;
    uint32_t sel;        // for an untrace: TS_TRACE or TS_SUPPRESS
    uint32_t wanted;     // for an untrace: the word of a new specification of that kind
};

// the request of a command; false (after its warning) for an unknown mode
bool make_request(request &r, int mode, uint32_t categories, ex *cond, ex *act, int kind) {
    r = request{};
    r.mode = mode;
    r.requested = conventions(categories, true);
    r.condition = cond;
    r.action = act;
    if (mode == 1 || mode == -1) return update(mode, r.word, r.requested);
    if (mode == 0 || mode == -2) {
        r.sel = kind == 1 ? TS_TRACE : TS_SUPPRESS;
        update(kind == 1 ? 1 : -1, r.wanted, r.requested);
        return true;
    }
    uint32_t w = 0;
    return update(mode, w, r.requested);
}

trace_spec *new_spec(const request &r, uint32_t kind, bool numbered) {
    trace_spec *s = tr_get_free_trace(numbered, true);
    if (!s) return nullptr;
    s->kind = kind | (r.mode == 1 ? TS_TRACE : TS_SUPPRESS);
    s->requested = r.requested;
    s->categories = r.word;
    s->condition = r.condition;
    s->action = r.action;
    s->count = 1;
    return s;
}

// The specification an untrace means in one chain: of the kind, with the
// target's count and the request's categories.  0 when none, -1 after the
// diagnostics of more than one.
int find_match(chain c, uint32_t target_kind, uint32_t count, const request &r, trace_spec **found) {
    int n = 0;
    *found = nullptr;
    for (trace_spec *s = head_of(c); s; s = s->next) {
        if (!(s->kind & target_kind) || !(s->kind & r.sel) || s->count != count) continue;
        if (target_kind != TS_NAME && is_copy(s)) continue;
        if (s->requested != r.requested && s->categories != r.wanted) continue;
        if (n++ == 0) *found = s;
    }
    if (n > 1) {
        cf_exception(CF_ERROR, "Multiple matching trace commands. Must untrace by trace number.");
        return -1;
    }
    return n;
}

// untrace by description in one chain; whether one was removed
bool untrace_one(chain c, uint32_t target_kind, uint32_t count, const request &r, bool first) {
    trace_spec *s;
    int n = find_match(c, target_kind, count, r, &s);
    if (n == 0 && first) cf_exception(CF_WARNING, "No matching trace command found.");
    if (n != 1) return false;
    if (first) confirm(TR_REMOVED, s);
    remove_spec(s);
    return true;
}

// untrace of categories: every user specification of the chain loses them
void untrace_categories(chain c, const request &r) {
    for (trace_spec *s = head_of(c), *next; s; s = next) {
        next = s->next;
        if (inspector(s) || is_copy(s)) continue;
        uint32_t old = s->categories, word = old;
        update(-2, word, r.requested);
        if (word == old) continue;
        if (word & (TC_ALL | TC_SUPPRESSED)) {
            s->categories = word;
            if ((s->kind & TS_NAME) && !s->tr)
                for (trace_spec *k = qd_nx(L_LIST, s); k && is_copy(k) && k->name == s->name;
                     k = qd_nx(L_LIST, k))
                    k->categories = word;
            confirm(TR_MODIFIED, s);
        } else {
            confirm(TR_REMOVED_EMPTY, s);
            remove_spec(s);
        }
    }
}

// the i-th object of a range, with a 64-bit product
hd *range_object(hd *first, uint32_t i, uint32_t stride) {
    return reinterpret_cast<hd *>(reinterpret_cast<uintptr_t>(first) + (uintptr_t)i * (uintptr_t)stride);
}

}  // namespace

// ---- the interrupt request -----------------------------------------------------------

void tr_interrupt_request() {
    g_trace_interrupt = 1;
    g_trace_on |= TRACE_INTERRUPT;
}

void tr_interrupt_clear() {
    g_trace_interrupt = 0;
    g_trace_on &= ~TRACE_INTERRUPT;
    // asked for again while the flag was being cleared
    if (g_trace_interrupt) g_trace_on |= TRACE_INTERRUPT;
}

void tr_trace_set(unsigned flags) {
    g_trace_on = flags;
    if (g_trace_interrupt) g_trace_on |= TRACE_INTERRUPT;
}

// ---- the commands ------------------------------------------------------------------------

uint32_t tr_flag_conventions(uint32_t categories) { return conventions(categories, true); }

uint32_t tr_flags_update(int mode, uint32_t word, uint32_t categories) {
    update(mode, word, conventions(categories, true));
    return word;
}

int trace_honor() {
    if (!ir_model_interactive()) return 1;
    if (ir_executing_cmd() || g_break_or_trace_do) return 1;
    return !g_ignore_sim_trace;
}

int trace(int mode) {
    int previous = (int)g_trace_on;
    if (!trace_honor()) return previous;
    if (g_f_irkin) {
        if (mode == -1) tr_trace_set(g_trace_on | TRACE_PAUSED);
        if (mode == 1) tr_trace_set(g_trace_on & ~TRACE_PAUSED);
    } else if (mode == -1) {
        tr_trace_set(0);
    } else if (mode == 1) {
        tr_trace_set(TRACE_ON);
    } else if (mode != 0) {
        cf_exception(CF_WARNING, "unexpected parameter value in function trace()");
    }
    if (mode == 0) tr_untrace(0, 0);
    if (!g_f_trace && !g_xdr_open) g_f_trace = g_f_irkout ? g_f_irkout : stderr;
    return previous;
}

int trace_switch(int on) { return trace(on ? 1 : -1); }

int tr_scope(int mode, hd *first, uint32_t dimensions, uint32_t count, uint32_t stride,
             uint32_t categories, ex *condition, ex *action, int kind) {
    if (!trace_honor()) return 0;
    request r;
    if (!make_request(r, mode, categories, condition, action, kind)) return 0;
    if (count < 1 || !first) count = 1;
    if (mode == 1 || mode == -1) {
        trace_spec *head = nullptr;
        for (uint32_t i = 0; i < count; i++) {
            trace_spec *s = new_spec(r, TS_SCOPE, i == 0);
            if (!s) return 0;
            s->scope = first;
            s->dimensions = dimensions;
            s->count = count;
            s->stride = stride;
            chain c = first ? object_chain(range_object(first, i, stride)) : global_chain();
            chain_insert(c, s);
            count_action(s);
            if (!head) head = s;
        }
        confirm(mode == 1 ? TR_ADDED : TR_ADDED_SUPPRESS, head);
        return (int)head->number;
    }
    for (uint32_t i = 0; i < count; i++) {
        chain c = first ? object_chain(range_object(first, i, stride)) : global_chain();
        if (mode == -2)
            untrace_categories(c, r);
        else if (!untrace_one(c, TS_SCOPE, count, r, i == 0))
            break;
    }
    return 0;
}

int tr_trans(int mode, t_trans *tr, uint32_t categories, ex *condition, ex *action, int kind) {
    if (!trace_honor()) return 0;
    if (!tr_legal(tr)) return 0;
    request r;
    if (!make_request(r, mode, categories, condition, action, kind)) return 0;
    chain c = object_chain(&tr->h);
    if (mode == 0) {
        untrace_one(c, TS_TRANS, 1, r, true);
        return 0;
    }
    if (mode == -2) {
        untrace_categories(c, r);
        return 0;
    }
    trace_spec *s = new_spec(r, TS_TRANS, true);
    if (!s) return 0;
    s->tr = tr;
    s->tr_id = tr->id;
    chain_insert(c, s);
    count_action(s);
    confirm(mode == 1 ? TR_ADDED : TR_ADDED_SUPPRESS, s);
    return (int)s->number;
}

int tr_trans_id(int mode, long id, uint32_t categories, ex *condition, ex *action, int kind) {
    if (!trace_honor()) return 0;
    if (t_trans *t = tr_find_id(id)) return tr_trans(mode, t, categories, condition, action, kind);
    request r;
    if (!make_request(r, mode, categories, condition, action, kind)) return 0;
    uint32_t number = (uint32_t)id;
    if (mode == 0 || mode == -2) {
        chain c = waiting_chain(number);  // not live: not yet created or dead
        if (mode == 0)
            untrace_one(c, TS_TRANS, 1, r, true);
        else
            untrace_categories(c, r);
        return 0;
    }
    bool unborn = id > (long)g_tr_id_seq;
    if (!unborn)
        cf_exceptionf(CF_WARNING, "Transaction %d already destroyed. Trace ineffective until reset.",
                      (int)id);
    trace_spec *s = new_spec(r, TS_TRANS | TS_UNBORN, true);
    if (!s) return 0;
    s->tr_id = number;
    chain c = number_chain(unborn ? &qh_trace_unborn : &qh_trace_at_reset, number);
    chain_insert(c, s);
    count_action(s);
    confirm(mode == 1 ? TR_ADDED : TR_ADDED_SUPPRESS, s);
    return (int)s->number;
}

int tr_trans_name(int mode, const char *name, uint32_t categories, ex *condition, ex *action,
                  int kind) {
    if (!trace_honor()) return 0;
    if (!name) {
        tr_exception(TE_ERROR, "transaction name string is NULL");
        return 0;
    }
    request r;
    if (!make_request(r, mode, categories, condition, action, kind)) return 0;
    chain c = named_chain(name);
    if (mode == 0) {
        untrace_one(c, TS_NAME, 1, r, true);
        return 0;
    }
    if (mode == -2) {
        untrace_categories(c, r);
        return 0;
    }
    char *copy = strdup(name);
    if (!copy) {
        tr_exception(TE_ERROR, "out of memory");
        return 0;
    }
    trace_spec *s = new_spec(r, TS_NAME, true);
    if (!s) {
        free(copy);
        return 0;
    }
    s->name = copy;
    chain_insert(c, s);
    count_action(s);
    confirm(mode == 1 ? TR_ADDED : TR_ADDED_SUPPRESS, s);
    for (t_trans *t = tr_find_name(copy, nullptr); t; t = tr_find_name(copy, t)) add_copy(s, t);
    return (int)s->number;
}

namespace {

// every specification of the number (a named one with its copies)
void remove_number(uint32_t number, int reason) {
    bool first = true;
    for (trace_spec *s = qd_first<trace_spec>(&qh_trace_used); s;) {
        if (s->number != number || is_copy(s)) {
            s = qd_nx(L_LIST, s);
            continue;
        }
        if (first) confirm(reason, s);
        first = false;
        remove_spec(s);
        s = qd_first<trace_spec>(&qh_trace_used);  // the list changed
    }
}

bool protected_spec(const trace_spec *s, uint32_t categories) {
    if (!inspector(s) || (categories & TC_INSPECTOR)) return false;
    cf_exception(CF_WARNING, "Trace originated with an inspector. Cannot be untraced by user.");
    return true;
}

}  // namespace

int tr_untrace(long number, uint32_t categories) {
    if (!trace_honor()) return 0;
    if (number == -1) {
        bool any = false;
        for (;;) {
            trace_spec *s = qd_first<trace_spec>(&qh_trace_used);
            while (s && (inspector(s) || is_copy(s))) s = qd_nx(L_LIST, s);
            if (!s) break;
            any = true;
            remove_number(s->number, TR_REMOVED_ALL);
        }
        if (!any) cf_exception(CF_WARNING, "No trace commands found. Could not do untrace.");
        return 0;
    }
    if (number == 0) {
        trace_spec *s = g_p_trace_taken;
        if (!s) {
            cf_exception(CF_WARNING, "No current trace command available to untrace.");
            return 0;
        }
        if (protected_spec(s, categories)) return 0;
        confirm(TR_REMOVED, s);
        remove_spec(s);
        return 0;
    }
    trace_spec *found = nullptr;
    for (trace_spec *s = qd_first<trace_spec>(&qh_trace_used); s; s = qd_nx(L_LIST, s))
        if (s->number == (uint32_t)number && !is_copy(s)) {
            found = s;
            break;
        }
    if (!found) {
        cf_exceptionf(CF_WARNING, "Trace command %d not found.", (int)number);
        return 0;
    }
    if (protected_spec(found, categories)) return 0;
    remove_number((uint32_t)number, TR_REMOVED);
    return 0;
}

int trace_scope(int mode, hd *object, int categories, void *) {
    return tr_scope(mode, object, 0, 1, 1, (uint32_t)categories, nullptr, nullptr, 0);
}

int trace_trans(int mode, t_trans *tr, int categories, void *) {
    return tr_trans(mode, tr, (uint32_t)categories, nullptr, nullptr, 0);
}

int trace_trans_id(int mode, long number, int categories) {
    return tr_trans_id(mode, number, (uint32_t)categories, nullptr, nullptr, 0);
}

int trace_hd(hd *object, int on) {
    if (!object || !hd_legal_level(object)) return 0;
    int traced = !(object->flags & HD_NO_TRACE);
    if (on)
        object->flags &= (uint16_t)~HD_NO_TRACE;
    else
        object->flags |= HD_NO_TRACE;
    return traced;
}

void tr_confirm_trace_or_break(int is_trace, int reason, const tb_spec_desc *spec) {
    if (!ir_model_interactive()) return;
    if ((spec->categories & TC_ORIGIN) && g_p_xdr_stream)
        tb_bld_trace_or_break(is_trace, reason, spec);
    else
        pr_trace_or_break(is_trace, reason, spec);
}

// ---- lifecycle ------------------------------------------------------------------------------

void tr_trace_trans_reborn(t_trans *t) {
    trace_spec *h = qd_first<trace_spec>(&qh_trace_unborn);
    if (!h || h->tr_id != t->id) return;
    chain from = number_chain(&qh_trace_unborn, t->id), to = object_chain(&t->h);
    move_chain(from, to, [t](trace_spec *s) {
        s->tr = t;
        s->kind &= ~TS_UNBORN;
    });
}

void tr_trace_trans_destroyed(t_trans *t) {
    trace_spec *head = static_cast<trace_spec *>(t->h.trace_chain);
    if (!head) return;
    for (trace_spec *s = head, *next; s; s = next) {
        next = s->next;
        if (is_copy(s)) remove_spec(s);
    }
    chain from = object_chain(&t->h), to = number_chain(&qh_trace_at_reset, t->id);
    move_chain(from, to, [](trace_spec *s) {
        s->tr = nullptr;
        s->kind |= TS_AT_RESET;
    });
    t->h.trace_chain = nullptr;
}

void tr_trace_renamed(t_trans *t) {
    for (trace_spec *s = static_cast<trace_spec *>(t->h.trace_chain), *next; s; s = next) {
        next = s->next;
        if (is_copy(s)) remove_spec(s);
    }
    if (!t->ts_name || !*t->ts_name) return;
    chain c = named_chain(t->ts_name);
    for (trace_spec *s = head_of(c); s; s = s->next) add_copy(s, t);
}

void tr_at_reset_init() {
    while (trace_spec *h = qd_first<trace_spec>(&qh_trace_at_reset)) {
        chain from = number_chain(&qh_trace_at_reset, h->tr_id);
        chain to = number_chain(&qh_trace_unborn, h->tr_id);
        move_chain(from, to, [](trace_spec *s) { s->kind = (s->kind & ~TS_AT_RESET) | TS_UNBORN; });
    }
}

// ---- the decision -----------------------------------------------------------------------

namespace {

// A condition is evaluated as an action runs: the events it causes are
// traced but decide nothing of this event.
bool condition_holds(const trace_spec *s) {
    int user = g_trace_user_send, prio = g_trace_prio_send, saved = g_break_or_trace_do;
    g_break_or_trace_do = 1;
    bool holds = br_if(s->condition, 0, s->number) != 0;
    g_break_or_trace_do = saved;
    g_trace_user_send = user;
    g_trace_prio_send = prio;
    return holds;
}

// Tests one chain for the event: a specification matches for tracing by
// its traced categories, for suppression by its suppressed ones; under the
// monitor rule it also needs the source category; its condition must hold.
// The first match of each origin decides it; every match is taken, unless
// an action runs (its events take nothing: they run no actions).
void test_chain(uint32_t categories, trace_spec *s, bool monitor, bool nested) {
    for (trace_spec *next; s; s = next) {
        next = s->next;
        uint32_t w = s->categories;
        bool traced = w & categories & TC_ALL;
        bool suppressed = (w >> 15) & categories & TC_ALL;
        if (!traced && !suppressed) continue;
        if (monitor && !(w & TC_SOURCE)) continue;
        if (s->condition && !condition_holds(s)) continue;
        int decision = traced ? 1 : -1;
        int &d = inspector(s) ? g_trace_prio_send : g_trace_user_send;
        if (!d) d = decision;
        if (!nested && !on_taken(s)) qs_intail(L_TAKEN, &qh_trace_taken, s);
    }
}

trace_spec *chain_head(const hd *h) { return static_cast<trace_spec *>(h->trace_chain); }

bool both_made() { return g_trace_user_send && g_trace_prio_send; }

}  // namespace

int tr_trace_check(uint32_t categories, int kind, hd *object, t_trans *tr, hd *other) {
    g_trace_user_send = g_trace_prio_send = 0;
    bool nested = g_break_or_trace_do != 0;
    // a decision of its own: nothing taken by an earlier one that sent no
    // message, and no break left from an earlier one
    if (!nested) {
        g_break = 0;
        while (qs_rmhead(L_TAKEN, &qh_trace_taken)) {
        }
    }
    bool monitor = tr && (tr == g_p_tr_root || (tr->status & TR_MONITOR));
    if (tr && (tr->h.flags & HD_NO_TRACE)) return 0;
    if (tr) {
        md *m = tr_find_md(tr);
        if (m && (m->h.flags & HD_NO_TRACE)) return 0;
    }
    if ((object && (object->flags & HD_NO_TRACE)) || (other && (other->flags & HD_NO_TRACE))) return 0;
    b_trans = tr;
    auto answer = [] {
        return g_trace_user_send == 1 || g_trace_prio_send == 1 || qh_trace_taken.first != nullptr;
    };
    if (kind == TB_TR_ST_CONTINUOUS - 31 || kind == TB_TR_ST_DISCRETE - 31) {
        // statistic events: their own chain only, no sequence number, no break
        if (!(g_trace_on & TRACE_PAUSED) && object) test_chain(categories, chain_head(object), false, nested);
        return answer();
    }
    g_trace_count++;
    // an event inside an action or a condition stops nothing: the break of
    // the event it runs for is that event's
    if (!nested) {
        g_break = br_step_check(categories, kind, tr, other) ||
                  (g_n_break && br_break_check(categories, tr, other));
    }
    if ((!nested && g_break) || tr_interrupt_pending())
        g_trace_user_send = 1;
    else if (g_trace_on & TRACE_PAUSED)
        return 0;

    // after each chain: stop when both origins decided and no action waits
    auto test = [&](trace_spec *chain_first, bool rule) {
        test_chain(categories, chain_first, rule, nested);
        return both_made() && trace_do_count == 0;
    };
    if (tr) {
        if (test(chain_head(&tr->h), false)) return answer();
        if (tr->ts_category && test(chain_head(&tr->ts_category->h), monitor)) return answer();
        ui *u = nullptr;
        rq *held = nullptr;
        while (ui_next(tr, &u, &held)) {
            if (!ui_legal_level(u) || !u->proto || !uv_legal_level(u->proto)) continue;
            if (test(chain_head(&u->proto->h), monitor)) return answer();
        }
    }
    int depth = 0;
    for (hd *h = other; h && depth < MAX_OWNER_DEPTH; h = h->owner, depth++)
        if (test(chain_head(h), monitor)) return answer();
    if (!object) {
        test(g_p_trace_spec, monitor);
        return answer();
    }
    test(chain_head(object), monitor);
    if (both_made()) return answer();
    int k = object->kind;
    if (k == K_MD) {
        test(g_p_trace_spec, monitor);
    } else if (k == K_MI) {
        if (object->owner && test(chain_head(object->owner), monitor)) return answer();
        test(g_p_trace_spec, monitor);
    } else if (is_node_kind(k) || k == K_NODE) {
        mi *m = tr ? tr->env.p_mi : nullptr;
        if (m) {
            if (test(chain_head(&m->h), monitor)) return answer();
            if (m->h.owner && test(chain_head(m->h.owner), monitor)) return answer();
        }
        test(g_p_trace_spec, monitor);
    } else {
        tr_exception(TE_WARNING, "unexpected header id in trace_check");
    }
    return answer();
}

// ---- the message ------------------------------------------------------------------------

namespace {

// Each origin runs the actions of its taken specifications until one
// returns 1 (go on) or one without an action is met.  The record is off
// the taken list before its action runs, and a removed specification is
// taken off it, so an action that untraces never leaves a freed record to
// run.
void run_actions() {
    bool open[2] = {true, true};  // user, inspector
    while (trace_spec *s = static_cast<trace_spec *>(qs_rmhead(L_TAKEN, &qh_trace_taken))) {
        g_p_trace_taken = s;
        bool &o = open[inspector(s) ? 1 : 0];
        if (!o) continue;
        if (!s->action) {
            o = false;
            continue;
        }
        int saved = g_break_or_trace_do;
        g_break_or_trace_do = 1;
        int r = br_do(s->action, 0, s->number);
        g_break_or_trace_do = saved;
        if (r == 1) o = false;
    }
    g_p_trace_taken = nullptr;
}

}  // namespace

void trace_msg(int kind, t_trans *tr, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4) {
    b_trans = tr;
    bool nested = g_break_or_trace_do != 0;
    int user = g_trace_user_send, prio = g_trace_prio_send;
    if (user == 1 || prio == 1) tb_bld_trace_msg(31 + kind, user == 1, tr, a1, a2, a3, a4);
    if (!nested) run_actions();
    if (flow_control > g_flow_control) flow_control = g_flow_control;
    if (tr_interrupt_pending()) {
        tr_interrupt_clear();
        flow_control = g_flow_control;
        // the interrupt takes this event's stop: no breakpoint or completed
        // step is left for the next event
        if (!nested) {
            g_break = 0;
            br_break_discard();
        }
        if (!ir_model_interactive()) tr_exception(TE_BREAK, "signal SIGINT - model execution interrupted");
        ir_shell(0);
        return;
    }
    // the events of an action take no breakpoint
    if (!nested && g_break) {
        int take = br_break();
        g_break = 0;
        if (take) {
            flow_control = g_flow_control;
            ir_shell(-4);
            return;
        }
    }
    if (ir_is_interactive()) return;
    if (--flow_control == 0) {
        flow_control = g_flow_control;
        ir_shell(-1);
    }
}

// ---- the hooks ---------------------------------------------------------------------------

namespace {

// trace kinds (the record tag is 31 + kind) and each kind's categories
enum : int {
    TK_ARC = 1, TK_POST, TK_SWITCH_IN, TK_SWITCH_OUT, TK_INTERRUPTEE, TK_INTERRUPTOR,
    TK_JOIN_BYPASS, TK_JOIN_CHILD, TK_JOIN_DONE, TK_JOIN_PARENT, TK_JOIN_PENDING,
    TK_MI_ENTRY, TK_MI_EXIT, TK_NI_ENTRY, TK_NI_EXIT, TK_IN_Q, TK_Q_REMOVE, TK_IN_SERVICE,
    TK_Q_PREEMPT, TK_Q_UNSYNCH, TK_RI_FIRST = 21, TK_RI_LAST = 35, TK_SET_POWER,
    TK_PRIORITY_BY, TK_PRIORITY_OF, TK_SINK, TK_SINK_PENDING, TK_CREATE, TK_FORKED,
    TK_FORKING, TK_POPULATE, TK_SPLIT, TK_SPLITTING, TK_TEXT, TK_ST_CONTINUOUS,
    TK_ST_DISCRETE, TK_COUNT
};
constexpr uint32_t k_categories[TK_COUNT] = {
    0,
    TC_PORT,                                                    // arc
    TC_SWITCH, TC_SWITCH,                                       // post, switch in
    TC_DELAY,                                                   // switch out
    TC_INTERRUPT | TC_DISCIPLINE, TC_INTERRUPT | TC_DISCIPLINE,  // interruptee, interruptor
    TC_FORK, TC_FORK | TC_CREATE, TC_FORK, TC_FORK, TC_FORK,    // joins
    TC_SUBMODEL_ENTER, TC_SUBMODEL_RETURN, TC_NODE_ENTER, TC_NODE_RETURN,
    TC_DISCIPLINE, TC_DISCIPLINE, TC_DISCIPLINE, TC_DISCIPLINE, TC_DISCIPLINE,
    TC_RESOURCE, TC_RESOURCE, TC_RESOURCE, TC_RESOURCE, TC_RESOURCE,  // 21..35
    TC_RESOURCE, TC_RESOURCE, TC_RESOURCE, TC_RESOURCE, TC_RESOURCE,
    TC_RESOURCE, TC_RESOURCE, TC_RESOURCE, TC_RESOURCE, TC_RESOURCE,
    TC_SET, TC_SET | TC_DISCIPLINE, TC_SET,                     // power, priority by, of
    TC_CREATE, TC_CREATE, TC_CREATE, TC_CREATE,                 // sink, pending, create, forked
    TC_FORK | TC_CREATE, TC_CREATE, TC_CREATE, TC_CREATE,       // forking, populate, split, splitting
    TC_DEFAULT_EVENT,                                           // text
    TC_ALL, TC_ALL,                                             // statistics
};
static_assert(TK_ST_DISCRETE == TB_TR_ST_DISCRETE - 31 && TK_TEXT == TB_TR_TEXT - 31 &&
                  TK_SET_POWER == TB_TR_SET_POWER - 31 && TK_RI_FIRST == TB_TR_RI_FIRST - 31,
              "trace kinds are the tags less 31");

hd *H(void *o) { return static_cast<hd *>(o); }
intptr_t A(const void *p) { return reinterpret_cast<intptr_t>(p); }
hd *node_of(t_trans *t) { return t && t->env.p_ni ? &t->env.p_ni->h : nullptr; }
hd *node_else_submodel(t_trans *t) {
    if (!t) return nullptr;
    if (t->env.p_ni) return &t->env.p_ni->h;
    return t->env.p_mi ? &t->env.p_mi->h : nullptr;
}
hd *submodel_of(t_trans *t) { return t && t->env.p_mi ? &t->env.p_mi->h : nullptr; }

// Every hook: the decision for its categories, kind and objects, then the
// message; the current transaction comes back as it was, whatever an
// action or the shell did with it.
void hook(int kind, hd *object, t_trans *t, hd *other, intptr_t a1 = 0, intptr_t a2 = 0,
          intptr_t a3 = 0, intptr_t a4 = 0) {
    t_trans *saved = g_p_tr;
    if (tr_trace_check(k_categories[kind], kind, object, t, other)) trace_msg(kind, t, a1, a2, a3, a4);
    g_p_tr = saved;
}

bool resource_kind(int kind) { return kind >= TK_RI_FIRST && kind <= TK_RI_LAST; }
bool data_resource(const ri *r) { return r && r->method_kind == 2; }

}  // namespace

void trace_arc(int arc, ni *left, ni *entered, const char *label) {
    hook(TK_ARC, H(left), g_p_tr, H(entered), A(left), A(entered), arc, A(label));
}
void trace_post(t_trans *t) { hook(TK_POST, node_else_submodel(t), t, nullptr); }
void trace_switch_in() { hook(TK_SWITCH_IN, node_else_submodel(g_p_tr), g_p_tr, nullptr); }
void trace_switch_out() {
    t_trans *c = g_p_tr;
    if (!c || c->create_op < CR_CREATOR || c->create_op > CR_MONITOR) return;
    hook(TK_SWITCH_OUT, node_of(c), c, nullptr);
}
void trace_interruptee(t_trans *t, t_trans *interrupter) {
    hook(TK_INTERRUPTEE, node_of(t), t, nullptr, A(interrupter));
}
void trace_interruptor(t_trans *t, t_trans *victim) {
    hook(TK_INTERRUPTOR, node_of(t), t, nullptr, A(victim));
}
void trace_join_bypass(t_trans *t) { hook(TK_JOIN_BYPASS, node_of(t), t, nullptr); }
void trace_join_child(t_trans *t, t_trans *parent, int count) {
    hook(TK_JOIN_CHILD, node_of(t), t, nullptr, A(parent), 0, count);
}
void trace_join_done(t_trans *t) { hook(TK_JOIN_DONE, node_of(t), t, nullptr); }
void trace_join_parent(t_trans *t) { hook(TK_JOIN_PARENT, node_of(t), t, nullptr, 0, 0, t->n_child); }
void trace_join_pending(t_trans *t) { hook(TK_JOIN_PENDING, node_of(t), t, nullptr, 0, 0, t->n_child); }
void trace_mi_entry(mi *left) { hook(TK_MI_ENTRY, submodel_of(g_p_tr), g_p_tr, nullptr, A(left)); }
void trace_mi_exit(mi *returned_to) {
    hook(TK_MI_EXIT, submodel_of(g_p_tr), g_p_tr, nullptr, A(returned_to));
}
void trace_ni_entry(ni *node) { hook(TK_NI_ENTRY, H(node), g_p_tr, nullptr, A(node)); }
void trace_ni_exit() {
    ni *n = g_p_tr ? g_p_tr->env.p_ni : nullptr;
    hook(TK_NI_EXIT, H(n), g_p_tr, nullptr, A(n));
}
void trace_in_q(t_trans *t) { hook(TK_IN_Q, node_of(t), t, nullptr); }
void trace_q_remove(t_trans *t) { hook(TK_Q_REMOVE, node_of(t), t, nullptr); }
void trace_in_service(t_trans *t) { hook(TK_IN_SERVICE, node_of(t), t, nullptr); }
void trace_q_preempt(t_trans *t) { hook(TK_Q_PREEMPT, node_of(t), t, nullptr); }
void trace_q_unsynch(t_trans *t) { hook(TK_Q_UNSYNCH, node_of(t), t, nullptr); }

// For a data resource the record's quantity is the address of a datum whose
// first word names its prototype: the data resource passes its unit's datum
// (or 0) as the quantity.
void trace_ri(t_trans *t, ri *r, long quantity, long address, int kind) {
    if (!resource_kind(kind)) return;
    hook(kind, node_of(t), t, H(r), A(r), 0, quantity, address);
}
void trace_ri_rq(t_trans *t, rq *req, int kind) {
    if (!resource_kind(kind) || !req) return;
    ri *r = req->p_ri;
    intptr_t q = data_resource(r) ? A(req->data) : req->qty;
    hook(kind, node_of(t), t, H(r), A(r), A(req->data), q, req->addr);
}
void trace_ri_migrate(t_trans *t, ri *r, ri *other, long quantity, long address, int kind) {
    if (!resource_kind(kind)) return;
    hook(kind, node_of(t), t, H(r), A(r), A(other), quantity, address);
}

void trace_set_power(ni *node, double *power) {
    hook(TK_SET_POWER, node_of(g_p_tr), g_p_tr, H(node), A(node), A(power));
}
void trace_set_priority_by(t_trans *t, double *priority) {
    hook(TK_PRIORITY_BY, node_of(t), t, nullptr, A(g_p_tr), A(priority));
}
void trace_set_priority_of(t_trans *t, double *priority) {
    t_trans *c = g_p_tr;
    hook(TK_PRIORITY_OF, node_of(c), c, nullptr, A(t), A(priority));
}
void trace_sink(t_trans *t) { hook(TK_SINK, node_of(t), t, nullptr); }
void trace_sink_pending(t_trans *t) { hook(TK_SINK_PENDING, node_of(t), t, nullptr); }
void trace_tr_create(t_trans *t) { hook(TK_CREATE, node_of(t), t, nullptr); }
void trace_tr_forked(t_trans *t) { hook(TK_FORKED, node_of(t), t, nullptr, A(g_p_tr)); }
void trace_tr_forking(t_trans *t, int n) { hook(TK_FORKING, node_of(t), t, nullptr, 0, 0, n); }
void trace_tr_populate(t_trans *t) { hook(TK_POPULATE, submodel_of(g_p_tr), t, nullptr); }
void trace_tr_split(t_trans *t) { hook(TK_SPLIT, node_of(t), t, nullptr, A(g_p_tr)); }
void trace_tr_splitting(t_trans *t, int n) { hook(TK_SPLITTING, node_of(t), t, nullptr, 0, 0, n); }

// The language calls it directly: nothing while tracing is off, nothing
// for an object that fails its check; a null object is no object.
void trace_text(const char *text, hd *object, t_trans *t, int position) {
    if (!g_trace_on) return;
    if (object && !hd_legal_level(object)) return;
    hook(TK_TEXT, node_of(t), t, object, A(text), A(object), position);
}

void trace_st_continuous(t_trans *t, si *item, si *stat, double *prev) {
    hook(TK_ST_CONTINUOUS, H(stat), t, nullptr, A(item), A(prev));
}
void trace_st_discrete(t_trans *t, si *item, si *stat, double *prev) {
    hook(TK_ST_DISCRETE, H(stat), t, nullptr, A(item), A(prev));
}
