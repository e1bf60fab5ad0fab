// Breakpoints and steps: the pool and the lists of breakpoints, the break
// commands and their confirmations, the lifecycle of breakpoints that name
// transactions, the search at every traced event, the break taken by the
// trace message, and the pending step request.
#include "break.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "diz_print.h"
#include "exception.h"
#include "microtask.h"
#include "misc.h"
#include "queue.h"
#include "unshared.h"
#include "vez_ir.h"

qd_head qh_break_used, qh_break_free;
// A breakpoint in use is linked through l_kind into one of these lists. br_unbreak_any finds the
// list from the kind bits alone, so whoever moves a record must change BK_AT_RESET and BK_UNBORN
// along with it.
qd_head qh_break_misc, qh_break_scope, qh_break_trans, qh_break_unborn, qh_break_at_reset,
    qh_break_named;
// Linked through l_taken, so a breakpoint can wait here while it stays on its kind list.
qd_head qh_break_taken;
uint32_t last_break_id = 0;
// The lowest transaction number that a breakpoint is waiting for, or 0 if none is. It lets
// br_find_id dismiss other transactions with one comparison.
uint32_t g_br_new_trans_id = 0;
break_spec *p_last_break = nullptr;
int g_n_break = 0;
step_request br_step_pending;

namespace {

// Each record carries three independent links. The queue functions are told by offset which one to
// use, and passing the wrong one would corrupt another list.
const size_t L_LIST = offsetof(break_spec, l_list);
const size_t L_KIND = offsetof(break_spec, l_kind);
const size_t L_TAKEN = offsetof(break_spec, l_taken);
enum { POOL_BLOCK = 32 };

// Follows the kind list only; walks of the used list call qd_nx with L_LIST instead.
break_spec *nx(break_spec *s) { return qd_nx(L_KIND, s); }
break_spec *first_of(qd_head *list) { return qd_first<break_spec>(list); }

// Changes of the kind lists that can leave a walk's next entry elsewhere:
// a walk that ran a condition starts again when this moved.
unsigned s_moves = 0;

// ---- the pool ------------------------------------------------------------------------

break_spec a_break_spec[POOL_BLOCK];
bool s_pool_started = false;

void pool_add(break_spec *block) {
    for (int i = 0; i < POOL_BLOCK; i++) qd_intail(L_LIST, &qh_break_free, &block[i]);
}

// A cleared record at the head of the used list with the next number.
// Records are never freed.
break_spec *get_free() {
    if (!s_pool_started) {
        s_pool_started = true;
        pool_add(a_break_spec);
    }
    // The static block serves the first 32 breakpoints in use at once. The 33rd finds the free
    // list empty and adds a further block of 32 from the heap.
    if (!qh_break_free.first) {
        break_spec *b = static_cast<break_spec *>(calloc(POOL_BLOCK, sizeof(break_spec)));
        if (!b) {
            tr_exception(TE_FATAL, "Out of memory. Unable to alloc trace buffers");
            return nullptr;
        }
        pool_add(b);
    }
    break_spec *s = static_cast<break_spec *>(qd_rmhead(L_LIST, &qh_break_free));
    // Clearing wipes the links too, so it must come after the removal from the free list and
    // before the insertion into the used list.
    memset(s, 0, sizeof *s);
    // Inserting at the head keeps the used list newest first; br_at_reset_init relies on this
    // order.
    qd_inhead(L_LIST, &qh_break_used, s);
    // Incremented before use, so a count starting at 0 gives number 1 first. That leaves 0 free
    // for the commands to return when nothing was added.
    s->number = ++last_break_id;
    g_n_break++;
    return s;
}

// The last entry of the taken list has no next link, so a null link alone does not prove absence;
// the tail is compared as well.
bool on_taken(const break_spec *s) { return s->l_taken.next || qh_break_taken.last == s; }
void take(break_spec *s) {
    if (!on_taken(s)) qs_intail(L_TAKEN, &qh_break_taken, s);
}

void confirm(int reason, const break_spec *s) {
    tb_spec_desc d = br_describe(s);
    tr_confirm_trace_or_break(0, reason, &d);
}

// ---- lists in order of number ----------------------------------------------------------

// behind every entry whose number is not above s's
void insert_by_number(qd_head *list, break_spec *s) {
    // Equal numbers keep their order of arrival: in 5, 7, 7, 9 a new 7 goes directly before the 9.
    break_spec *before = first_of(list);
    while (before && before->tr_id <= s->tr_id) before = nx(before);
    qd_inbefore(L_KIND, list, before, s);
}

// Must be called after a change to the unborn list. The list is sorted, so its first entry holds
// the lowest number.
void new_unborn_head() {
    break_spec *h = first_of(&qh_break_unborn);
    g_br_new_trans_id = h ? h->tr_id : 0;
}

// ---- ranges ------------------------------------------------------------------------------

uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }
hd *range_object(const break_spec *s, uint32_t i) {
    return reinterpret_cast<hd *>(addr(s->first) + uintptr_t(i) * uintptr_t(s->stride));
}
// [first, first + count x stride); the first object even with stride 0
uintptr_t range_end(const break_spec *s) {
    // Three objects of 16 bytes starting at address 1000 end at 1048, which is itself outside.
    // With stride 0 the end is 1001, so that the first object is still covered.
    uintptr_t n = uintptr_t(s->count) * uintptr_t(s->stride);
    return addr(s->first) + (n ? n : 1);
}
bool covers(const break_spec *s, const void *o) { return addr(o) >= addr(s->first) && addr(o) < range_end(s); }
bool overlap(const break_spec *a, const break_spec *b) {
    // Both ranges are half-open, so two that merely touch, such as 1000 to 1048 and 1048 to 1064,
    // do not overlap.
    return addr(a->first) < range_end(b) && addr(b->first) < range_end(a);
}
void flag_range(const break_spec *s) {
    for (uint32_t i = 0; i < s->count; i++) range_object(s, i)->flags |= HD_HAS_BREAK;
}
// Clears the flag without asking who else needs it; the caller has to flag again any range that
// overlaps this one.
void unflag_range(const break_spec *s) {
    for (uint32_t i = 0; i < s->count; i++) range_object(s, i)->flags &= uint16_t(~HD_HAS_BREAK);
}

// ---- what names a transaction ------------------------------------------------------------

bool named(const char *name, const t_trans *t) { return name && t->ts_name && strcmp(name, t->ts_name) == 0; }

// whether a breakpoint other than s still names t
bool still_named(const t_trans *t, const break_spec *s) {
    // The transaction has one flag for all its breakpoints, so both the list by number and the
    // list by name must be searched before it may be cleared.
    for (break_spec *o = first_of(&qh_break_trans); o; o = nx(o))
        if (o != s && o->tr_id == t->id) return true;
    for (break_spec *o = first_of(&qh_break_named); o; o = nx(o))
        if (o != s && named(o->name, t)) return true;
    return false;
}
void unflag_trans(t_trans *t, const break_spec *s) {
    if (!still_named(t, s)) t->h.flags &= uint16_t(~HD_HAS_BREAK);
}

// ---- adding ------------------------------------------------------------------------------

break_spec *new_spec(uint32_t kind, uint32_t categories, ex *condition, ex *action) {
    // The cleared record leaves the other fields at zero. It is on the used list but on no kind
    // list yet: the caller must link it there before calling added().
    break_spec *s = get_free();
    if (!s) return nullptr;
    s->kind = kind;
    s->categories = categories;
    s->condition = condition;
    s->action = action;
    s->count = 1;
    return s;
}

int added(break_spec *s) {
    // The confirmation describes the record, so it comes after the command has filled in its
    // fields.
    confirm(TR_ADDED, s);
    return (int)s->number;
}

// the unbreak of a description: the one breakpoint that matches it
template <class F>
int remove_match(F matches) {
    // The walk goes on after the first match to count them all. With two or more nothing is
    // removed, as the description does not say which one is meant.
    break_spec *found = nullptr;
    int n = 0;
    for (break_spec *s = qd_first<break_spec>(&qh_break_used); s; s = qd_nx(L_LIST, s))
        if (matches(s) && n++ == 0) found = s;
    if (n > 1)
        cf_exception(CF_ERROR, "Multiple matching breakpoints. Must unbreak by break number.");
    else if (n == 0)
        cf_exception(CF_ERROR, "No breakpoint matches the request unbreak");
    else
        br_unbreak_any(found, TR_REMOVED);
    return 0;
}

// ---- the search --------------------------------------------------------------------------

bool is_monitor(const t_trans *t) { return t && (t == g_p_tr_root || (t->status & TR_MONITOR)); }

bool matches(uint32_t word, uint32_t categories, bool monitor) {
    // The breakpoint's word, the event's categories and TC_ALL must share a bit. For a monitor
    // this is not enough: the word must also carry TC_SOURCE.
    if (!(word & categories & TC_ALL)) return false;
    return !monitor || (word & TC_SOURCE);
}

// A condition is evaluated as an action runs: its own events are traced
// but take nothing and decide nothing of this event.
bool holds(ex *condition, int kind, uint32_t number) {
    if (!condition) return true;
    // Evaluating the condition can overwrite these trace decisions, so they are saved here and put
    // back for the event being decided.
    int user = g_trace_user_send, prio = g_trace_prio_send, saved = g_break_or_trace_do;
    g_break_or_trace_do = 1;
    bool r = br_if(condition, kind, number) != 0;
    g_break_or_trace_do = saved;
    g_trace_user_send = user;
    g_trace_prio_send = prio;
    return r;
}

// Walks a kind list, taking each entry that qualifies and whose condition
// holds.  A condition may remove or move breakpoints: the walk then starts
// again, passing over what is taken already.
template <class F>
void take_from(qd_head *list, F qualifies) {
    for (break_spec *s = first_of(list); s;) {
        // Skipping what is already taken keeps a restarted walk from evaluating those conditions
        // again. Entries whose condition was false are evaluated anew.
        if (on_taken(s) || !qualifies(s)) {
            s = nx(s);
            continue;
        }
        // If the counter has changed after the condition ran, s may be on another list or on none,
        // and its link can no longer be followed.
        unsigned moves = s_moves;
        if (holds(s->condition, 1, s->number)) take(s);
        s = moves == s_moves ? nx(s) : first_of(list);
    }
}

// held until the next reset, at the head of its list
void retire(break_spec *s) {
    qd_remove(L_KIND, &qh_break_misc, s);
    s_moves++;
    // With number 1 and a place at the head, the record stays in front of transaction entries
    // numbered 1 or higher that insert_by_number adds to the same list.
    s->tr_id = 1;
    s->kind |= BK_AT_RESET;
    qd_inhead(L_KIND, &qh_break_at_reset, s);
}

void search_misc(uint32_t categories, bool monitor) {
    for (break_spec *s = first_of(&qh_break_misc); s;) {
        // Fetched before retire() can unlink s and link it into another list.
        break_spec *next = nx(s);
        bool time = s->kind & BK_TIME;
        if (on_taken(s) || (time && g_tm_current < s->time) || !matches(s->categories, categories, monitor)) {
            s = next;
            continue;
        }
        // the first matching event after a stop past its time
        if (time && (s->kind & BK_TAKEN) && s->time < g_tm_current) {
            // A breakpoint for time 10 is taken by each matching event at time 10, provided its
            // condition holds. If the next matching event comes at 10.5, the breakpoint is retired
            // here and does not stop it. If the first match comes only at 12, that event takes it
            // and the following match retires it.
            retire(s);
            s = next;
            continue;
        }
        unsigned moves = s_moves;
        if (holds(s->condition, 1, s->number)) {
            take(s);
            // Only time breakpoints wear out; a global one can be taken at any number of events.
            if (time) s->kind |= BK_TAKEN;
        }
        s = moves == s_moves ? nx(s) : first_of(&qh_break_misc);
    }
}

void search_scope(hd *o, uint32_t categories, bool monitor) {
    // The flag spares objects without a breakpoint the walk of the list. A range that was not
    // flagged would therefore never be found.
    if (!o || !(o->flags & HD_HAS_BREAK)) return;
    take_from(&qh_break_scope, [&](break_spec *s) { return covers(s, o) && matches(s->categories, categories, monitor); });
}

}  // namespace

tb_spec_desc br_describe(const break_spec *s) {
    tb_spec_desc d = {};
    d.number = s->number;
    d.kind = s->kind;
    d.categories = s->categories;
    d.scope = s->first;
    d.dimensions = s->dimensions;
    d.tr_id = s->tr_id;
    d.time = s->time;
    // The name is passed as a pointer, not copied, so a description must be used before the
    // breakpoint's name is freed.
    d.name = s->name;
    d.condition = s->condition;
    d.action = s->action;
    return d;
}

// ---- commands --------------------------------------------------------------------------

int br_scope(int mode, hd *first, uint32_t dimensions, uint32_t count, uint32_t stride,
             uint32_t categories, ex *condition, ex *action) {
    // Without an object the request becomes a global breakpoint, for adding and for removing
    // alike.
    if (!first) return br_misc(mode, BK_GLOBAL, 0.0, categories, condition, action);
    // The conventions are applied when adding and when removing, so that the stored word and the
    // requested one can be compared for equality.
    uint32_t c = tr_flag_conventions(categories);
    if (mode == 0)
        return remove_match([&](const break_spec *s) {
            // The extent of the range and the condition are not compared. Two breakpoints that
            // differ only in these both match, and remove_match then asks for a number.
            return (s->kind & BK_SCOPE) && s->first == first && s->categories == c;
        });
    // an array whose dimension could not be computed
    if (count < 1) {
        cf_exception(CF_ERROR, "invalid breakpoint range");
        return 0;
    }
    break_spec *s = new_spec(BK_SCOPE | BK_BREAK, c, condition, action);
    if (!s) return 0;
    s->first = first;
    s->dimensions = dimensions;
    s->count = count;
    s->stride = stride;
    // Needs first, count and stride, so it comes after they are set.
    flag_range(s);
    qd_intail(L_KIND, &qh_break_scope, s);
    return added(s);
}

int br_trans(int mode, t_trans *tr, uint32_t categories, ex *condition, ex *action) {
    if (!tr_legal(tr)) return 0;
    uint32_t c = tr_flag_conventions(categories);
    if (mode == 0)
        return remove_match([&](const break_spec *s) {
            return (s->kind & BK_TRANS) && s->tr_id == tr->id && s->categories == c;
        });
    break_spec *s = new_spec(BK_TRANS | BK_BREAK, c, condition, action);
    if (!s) return 0;
    s->tr = tr;
    // The number is kept beside the pointer because it outlives the transaction: it is what finds
    // the breakpoint's target again after a reset.
    s->tr_id = tr->id;
    tr->h.flags |= HD_HAS_BREAK;
    qd_intail(L_KIND, &qh_break_trans, s);
    return added(s);
}

int br_trans_id(int mode, long number, uint32_t categories, ex *condition, ex *action) {
    // A transaction that exists now is handled by br_trans; the rest is for numbers without one.
    if (t_trans *t = tr_find_id(number)) return br_trans(mode, t, categories, condition, action);
    uint32_t c = tr_flag_conventions(categories);
    uint32_t id = (uint32_t)number;
    if (mode == 0)
        return remove_match([&](const break_spec *s) {
            return (s->kind & BK_TRANS) && s->tr_id == id && s->categories == c;
        });
    // With the last number given out at 40, number 50 is still to come and waits on the unborn
    // list. Number 12 has gone, so its breakpoint is held until a reset.
    bool unborn = id > g_tr_id_seq;
    break_spec *s = new_spec(BK_TRANS | BK_BREAK | (unborn ? BK_UNBORN : BK_AT_RESET), c, condition, action);
    if (!s) return 0;
    s->tr_id = id;
    insert_by_number(unborn ? &qh_break_unborn : &qh_break_at_reset, s);
    new_unborn_head();
    return added(s);
}

int br_trans_name(int mode, const char *name, uint32_t categories, ex *condition, ex *action) {
    if (!name) {
        tr_exception(TE_ERROR, "transaction name string is NULL");
        return 0;
    }
    uint32_t c = tr_flag_conventions(categories);
    if (mode == 0)
        return remove_match([&](const break_spec *s) {
            return (s->kind & BK_NAME) && s->categories == c && strcmp(s->name, name) == 0;
        });
    // The breakpoint owns its copy, which br_unbreak_any frees. It is made before new_spec so that
    // a failure here uses up neither a record nor a number.
    char *copy = strdup(name);
    if (!copy) {
        tr_exception(TE_ERROR, "out of memory");
        return 0;
    }
    break_spec *s = new_spec(BK_NAME | BK_BREAK, c, condition, action);
    if (!s) {
        free(copy);
        return 0;
    }
    s->name = copy;
    qd_intail(L_KIND, &qh_break_named, s);
    // Flags the transactions that bear the name already; those that get it later are flagged by
    // br_trans_renamed.
    for (t_trans *t = tr_find_name(copy, nullptr); t; t = tr_find_name(copy, t)) t->h.flags |= HD_HAS_BREAK;
    return added(s);
}

int br_time(int mode, double time, uint32_t categories, ex *condition, ex *action) {
    return br_misc(mode, BK_TIME, time, categories, condition, action);
}

int br_misc(int mode, uint32_t kind, double time, uint32_t categories, ex *condition, ex *action) {
    // Written as a negation so that a NaN is refused together with negative times.
    if (!(time >= 0.0)) {
        tr_exception(TE_ERROR, "break time is invalid");
        return 0;
    }
    uint32_t c = tr_flag_conventions(categories);
    kind |= BK_BREAK;
    // Only these bits tell the two kinds apart when removing; a global breakpoint and a time
    // breakpoint at 0.0 would otherwise match each other.
    uint32_t which = kind & (BK_TIME | BK_GLOBAL);
    if (mode == 0)
        return remove_match([&](const break_spec *s) {
            return (s->kind & (BK_TIME | BK_GLOBAL)) == which && s->time == time && s->categories == c;
        });
    break_spec *s = new_spec(kind, c, condition, action);
    if (!s) return 0;
    s->time = time;
    // A time already passed is held at once until the next reset, in the same state that retire()
    // produces. The current time itself does not count as passed.
    if ((kind & BK_TIME) && time < g_tm_current) {
        cf_exception(CF_WARNING, "break time is prior to current simulation time");
        s->tr_id = 1;
        s->kind |= BK_AT_RESET;
        qd_inhead(L_KIND, &qh_break_at_reset, s);
    } else {
        qd_inhead(L_KIND, &qh_break_misc, s);
    }
    return added(s);
}

// A number of -1 removes all breakpoints, 0 removes the one taken last, and other values are
// looked up. The result is 0 in all cases, as no breakpoint is added.
int br_unbreak(long number) {
    if (number == -1) {
        if (!qh_break_used.first) cf_exception(CF_WARNING, "No breakpoints found. Could not do unbreak.");
        while (break_spec *s = qd_first<break_spec>(&qh_break_used)) br_unbreak_any(s, TR_REMOVED_ALL);
        return 0;
    }
    if (number == 0) {
        if (p_last_break)
            br_unbreak_any(p_last_break, TR_REMOVED);
        else
            cf_exception(CF_WARNING, "There is no current breakpoint to unbreak.");
        return 0;
    }
    for (break_spec *s = qd_first<break_spec>(&qh_break_used); s; s = qd_nx(L_LIST, s))
        if (s->number == (uint32_t)number) {
            // Returns directly after the removal, because s is now on the free list and its link
            // no longer leads through the used one.
            br_unbreak_any(s, TR_REMOVED);
            return 0;
        }
    cf_exceptionf(CF_WARNING, "Breakpoint %ld not found.", number);
    return 0;
}

void br_unbreak_any(break_spec *s, int reason) {
    // Confirmed first, while the name, the kind and the other fields are still there to describe.
    confirm(reason, s);
    g_n_break--;
    if (p_last_break == s) p_last_break = nullptr;
    // A breakpoint may be removed by an action or a condition while it waits to be taken, so it
    // must leave that list before the record can be used again.
    if (on_taken(s)) qs_remove(L_TAKEN, &qh_break_taken, s);
    qd_remove(L_LIST, &qh_break_used, s);
    qd_inhead(L_LIST, &qh_break_free, s);
    s_moves++;
    uint32_t k = s->kind;
    // The tests for waiting states come first, since a held or unborn breakpoint keeps its
    // BK_TRANS or BK_TIME bit but is linked on another list.
    if (k & BK_AT_RESET) {
        qd_remove(L_KIND, &qh_break_at_reset, s);
    } else if (k & BK_UNBORN) {
        qd_remove(L_KIND, &qh_break_unborn, s);
        new_unborn_head();
    } else if (k & (BK_TIME | BK_GLOBAL)) {
        qd_remove(L_KIND, &qh_break_misc, s);
    } else if (k & BK_SCOPE) {
        qd_remove(L_KIND, &qh_break_scope, s);
        // Objects shared with another range lose their flag here, so the loop below flags each
        // overlapping range again. Removing a breakpoint on a whole array thus keeps one on a
        // single element working.
        unflag_range(s);
        for (break_spec *o = first_of(&qh_break_scope); o; o = nx(o))
            if (overlap(o, s)) flag_range(o);
    } else if (k & BK_TRANS) {
        qd_remove(L_KIND, &qh_break_trans, s);
        // The flag stays if another breakpoint names the transaction by number or by name.
        if (s->tr) unflag_trans(s->tr, s);
    } else if (k & BK_NAME) {
        qd_remove(L_KIND, &qh_break_named, s);
        for (t_trans *t = tr_find_name(s->name, nullptr); t; t = tr_find_name(s->name, t)) unflag_trans(t, s);
    }
    free(s->name);
    s->name = nullptr;
    s->tr = nullptr;
    s->kind = 0;
}

// ---- lifecycle ---------------------------------------------------------------------------

void br_find_id(t_trans *t) {
    if (!g_br_new_trans_id || t->id != g_br_new_trans_id) return;
    // Several breakpoints can wait for the same number. They stand together at the front of the
    // sorted list, so the loop stops at the first other number.
    while (break_spec *s = first_of(&qh_break_unborn)) {
        if (s->tr_id != t->id) break;
        qd_remove(L_KIND, &qh_break_unborn, s);
        s_moves++;
        s->kind &= ~BK_UNBORN;
        s->tr = t;
        qd_intail(L_KIND, &qh_break_trans, s);
        t->h.flags |= HD_HAS_BREAK;
    }
    new_unborn_head();
}

void br_break_trans_destroyed(t_trans *t) {
    if (!(t->h.flags & HD_HAS_BREAK)) return;
    for (break_spec *s = first_of(&qh_break_trans), *next; s; s = next) {
        // Fetched first, since s is moved to another list below.
        next = nx(s);
        if (s->tr_id != t->id) continue;
        qd_remove(L_KIND, &qh_break_trans, s);
        s_moves++;
        // The transaction is going away, so only its number is kept, and the breakpoint waits for
        // the reset. Breakpoints by name are not moved, as they can apply to other transactions.
        s->tr = nullptr;
        s->kind |= BK_AT_RESET;
        insert_by_number(&qh_break_at_reset, s);
    }
}

void br_trans_renamed(t_trans *t) {
    // A flag that is already set is enough: br_break_check compares the names itself, so the flag
    // need not tell which breakpoint it stands for.
    if ((t->h.flags & HD_HAS_BREAK) || !t->ts_name) return;
    for (break_spec *s = first_of(&qh_break_named); s; s = nx(s))
        if (named(s->name, t)) {
            t->h.flags |= HD_HAS_BREAK;
            return;
        }
}

void br_at_reset_init() {
    while (break_spec *s = first_of(&qh_break_at_reset)) {
        qd_remove(L_KIND, &qh_break_at_reset, s);
        s_moves++;
        if (s->kind & BK_TRANS) {
            // After a reset the transaction numbers are awaited afresh, so a breakpoint held by
            // number becomes unborn again.
            s->kind = (s->kind & ~BK_AT_RESET) | BK_UNBORN;
            insert_by_number(&qh_break_unborn, s);
            continue;
        }
        s->kind &= ~BK_AT_RESET;
        // among the global and time breakpoints in the order they were made
        break_spec *before = qd_nx(L_LIST, s);
        // The used list runs from newest to oldest. Entries that are not on the misc list are
        // passed over: when 5 is restored, 4 is a scope breakpoint and 3 a global one, 5 goes
        // directly before 3.
        while (before && (!(before->kind & (BK_TIME | BK_GLOBAL)) || (before->kind & BK_AT_RESET)))
            before = qd_nx(L_LIST, before);
        qd_inbefore(L_KIND, &qh_break_misc, before, s);
    }
    new_unborn_head();
    // Forgets the stops of the run before, so that a time breakpoint is not retired before it has
    // been taken again.
    for (break_spec *s = first_of(&qh_break_misc); s; s = nx(s)) s->kind &= ~BK_TAKEN;
}

// ---- the search and the break ---------------------------------------------------------------

int br_break_check(uint32_t categories, t_trans *tr, hd *other) {
    // a decision of its own: nothing taken by an earlier one
    while (qs_rmhead(L_TAKEN, &qh_break_taken)) {
    }
    bool monitor = is_monitor(tr);
    if (tr && (tr->h.flags & HD_HAS_BREAK)) {
        take_from(&qh_break_trans, [&](break_spec *s) {
            // The monitor argument is false on purpose: a breakpoint that names the transaction
            // needs no TC_SOURCE to see a monitor's events.
            return s->tr_id == tr->id && matches(s->categories, categories, false);
        });
        take_from(&qh_break_named, [&](break_spec *s) {
            return named(s->name, tr) && matches(s->categories, categories, false);
        });
    }
    search_misc(categories, monitor);
    if (qh_break_scope.first) {
        if (tr) {
            ui *u = nullptr;
            rq *held = nullptr;
            while (ui_next(tr, &u, &held))
                if (ui_legal_level(u) && u->proto && uv_legal_level(u->proto))
                    search_scope(&u->proto->h, categories, monitor);
            if (tr->ts_category) search_scope(&tr->ts_category->h, categories, monitor);
            if (tr->ts_port) search_scope(&tr->ts_port->h, categories, monitor);
            void *phase = reinterpret_cast<void *>(tr->ts_phase);
            // The phase is an integer that may also hold the address of a header. It is treated as
            // an object only if is_phase_name recognises it.
            if (phase && is_phase_name(phase)) search_scope(static_cast<hd *>(phase), categories, monitor);
            if (tr->env.p_ni) search_scope(&tr->env.p_ni->h, categories, monitor);
            if (mi *m = tr->env.p_mi) {
                // An object can be reached by more than one of these searches; on_taken() keeps a
                // breakpoint from being taken twice for it.
                search_scope(&m->h, categories, monitor);
                search_scope(m->h.owner, categories, monitor);
            }
        }
        if (other && (other->flags & HD_HAS_BREAK) &&
            (((categories & TC_RESOURCE) && other->kind == K_RI) ||
             ((categories & TC_SET) && is_node_kind(other->kind))))
            search_scope(other, categories, monitor);
    }
    return qh_break_taken.first != nullptr;
}

int br_break() {
    g_break = 0;
    int answer = 0;
    // an action may remove other taken breakpoints: always the head
    while (break_spec *s = static_cast<break_spec *>(qs_rmhead(L_TAKEN, &qh_break_taken))) {
        // Set before the action runs, so that an unbreak of number 0 within the action means this
        // breakpoint.
        p_last_break = s;
        confirm(BR_TAKING, s);
        // A breakpoint without an action asks for a stop. The loop still goes on, so the remaining
        // ones are confirmed and their actions run.
        if (!s->action) {
            answer = 1;
            continue;
        }
        int saved = g_break_or_trace_do;
        g_break_or_trace_do = 1;
        // Answers are combined with OR: one action asking for a stop is enough, and a later one
        // cannot withdraw it.
        answer |= br_do(s->action, 1, s->number);
        g_break_or_trace_do = saved;
    }
    if (br_step_pending.flags & SR_COMPLETED) {
        // Cleared when reported, so a finished step causes one stop only.
        br_step_pending.flags &= ~SR_COMPLETED;
        answer = 1;
    }
    return answer;
}

void br_break_discard() {
    while (qs_rmhead(L_TAKEN, &qh_break_taken)) {
    }
    // Drops a completed step together with the taken breakpoints, without confirming them or
    // running their actions.
    br_step_pending.flags &= ~SR_COMPLETED;
}

// ---- steps -----------------------------------------------------------------------------------

namespace {

// the current transaction, unless it is the root or about to sink; else
// the request applies to any transaction
void bind_current(step_request &p) {
    // Acts only on a request for a transaction that has none yet; a bound step stays with its
    // transaction.
    if (!(p.flags & SR_TRANS) || !(p.flags & SR_UNBOUND)) return;
    t_trans *t = g_p_tr;
    if (!t || t == g_p_tr_root || (t->status & TR_SINK_PENDING)) return;
    p.tr = t;
    p.tr_id = t->id;
    p.flags &= ~SR_UNBOUND;
    if (t->status & TR_MONITOR) p.categories |= TC_SOURCE;
}

// A range follows the current object unless it is fixed: a range not
// requested, or requested with a first bound, is fixed at setup.
template <class T>
void range(step_request &p, uint32_t flag, uint32_t fixed, T *&first, T *&last, T *current, bool setup) {
    // At setup a range that was requested without a first bound takes the current object and stays
    // movable. If one was given, the range is marked fixed, and br_step_again leaves it as it is.
    if (setup) {
        if (!(p.flags & flag) || first) {
            p.flags |= fixed;
            return;
        }
    } else if (p.flags & fixed) {
        return;
    }
    // A following range is a single object; if there is no current one, both bounds become null
    // and in_range lets everything pass.
    first = last = current;
}

void follow_current(step_request &p, bool setup) {
    t_trans *t = g_p_tr;
    range(p, SR_SUBMODEL, SR_SUBMODEL_FIXED, p.mi_first, p.mi_last, c_te.p_mi, setup);
    range(p, SR_NODE, SR_NODE_FIXED, p.ni_first, p.ni_last, c_te.p_ni, setup);
    range(p, SR_OBJECT, SR_OBJECT_FIXED, p.obj_first, p.obj_last, c_te.p_ri ? &c_te.p_ri->h : nullptr, setup);
    range(p, SR_CATEGORY, SR_CATEGORY_FIXED, p.cat_first, p.cat_last, t ? t->ts_category : nullptr, setup);
}

template <class T>
bool in_range(const T *o, const T *first, const T *last) {
    if (!first) return true;  // no bound: not filtered
    // Without a last bound the range is the first object alone. Both ends are included here,
    // unlike in the ranges of breakpoints.
    const T *hi = last ? last : first;
    return o && addr(o) >= addr(first) && addr(o) <= addr(hi);
}

int complete(step_request &p) {
    // Zero categories switch the check off, while requested is left in place for br_step_again.
    p.categories = 0;
    p.flags |= SR_COMPLETED;
    return 1;
}

}  // namespace

void br_step_setup(const step_request *request) {
    step_request &p = br_step_pending;
    p = *request;
    if (p.count < 1) p.count = 1;
    p.categories = p.requested = tr_flag_conventions(request->requested);
    follow_current(p, true);
    bind_current(p);
    if (p.flags & SR_INTERVAL) p.next_time = g_tm_current + p.interval;
    p.remaining = p.count;
}

void br_step_again(long n) {
    step_request &p = br_step_pending;
    // With no earlier request to repeat, a single step with the default categories is made up.
    if (!p.requested) {
        p.requested = TC_DEFAULT;
        p.count = 1;
    }
    p.categories = p.requested;
    bind_current(p);
    follow_current(p, false);
    if (p.flags & SR_INTERVAL) {
        // Keeps to the rhythm of the interval where it can. With interval 5 and next_time 20,
        // repeating at 22 gives 25. At 40 the first addition gives 25, which is still past, so
        // counting starts anew with 45.
        if (p.next_time <= g_tm_current) p.next_time += p.interval;
        if (p.next_time <= g_tm_current) p.next_time = g_tm_current + p.interval;
    }
    // Both factors are at most INT32_MAX, so their product fits a long long, and only the result
    // is cut to 32 bits. Repeating a step of count 3 twice waits for 6 events.
    long long rounds = n < 1 ? 1 : n > INT32_MAX ? INT32_MAX : n;
    long long total = rounds * (p.count > 0 ? p.count : 1);
    p.remaining = total > INT32_MAX ? INT32_MAX : (int32_t)total;
}

void br_step_cancel() {
    // The requested categories and the bounds are kept, so br_step_again can take the step up
    // again.
    br_step_pending.categories = 0;
    br_step_pending.next_time = 0.0;
}

int br_step_check(uint32_t categories, int kind, t_trans *tr, hd *other) {
    step_request &p = br_step_pending;
    if (!p.categories) return 0;
    uint32_t f = p.flags;
    t_trans *cur = g_p_tr;
    // Submodel and node are read from the current transaction, the object from the event's other
    // party, and the category from the event's transaction, which may differ from the current one.
    if ((f & SR_SUBMODEL) && !in_range(cur ? cur->env.p_mi : nullptr, p.mi_first, p.mi_last)) return 0;
    if ((f & SR_NODE) && !in_range(cur ? cur->env.p_ni : nullptr, p.ni_first, p.ni_last)) return 0;
    if ((f & SR_OBJECT) && !in_range(other, p.obj_first, p.obj_last)) return 0;
    if ((f & SR_CATEGORY) && !in_range(tr ? tr->ts_category : nullptr, p.cat_first, p.cat_last)) return 0;
    if ((f & SR_UNSHARED) &&
        (!tr || !p.unshared || !f_has_unshared_t_trans(tr, ui_value(&p.unshared->ihdr))))
        return 0;
    bool monitor = is_monitor(tr);
    if ((f & SR_TRANS) && !(f & SR_UNBOUND)) {
        if (!tr || tr->id != p.tr_id) return 0;
        monitor = false;
        // its last event: the step ends here
        if (tr->status & TR_SINK_PENDING) {
            // The step ends even if more events were asked for or the category does not match,
            // since this transaction will give no others. It is unbound so that the next step can
            // bind to another one.
            p.remaining--;
            p.tr = nullptr;
            p.flags |= SR_UNBOUND;
            return complete(p);
        }
    }
    if (f & SR_NAME) {
        if (!tr || !named(p.name, tr)) return 0;
        monitor = false;
    }
    if (!matches(p.categories, categories, monitor)) return 0;
    if ((f & SR_INTERVAL) && g_tm_current < p.next_time) return 0;
    // Tested after all the other filters, because it runs an expression and should do so only for
    // events that count.
    if ((f & SR_CONDITION) && !holds(p.condition, 2, 0)) return 0;
    // Only events that passed every filter are counted: with 3 remaining, two return 0 and the
    // third completes the step.
    if (--p.remaining > 0) {
        if (f & SR_INTERVAL) p.next_time += p.interval;
        return 0;
    }
    return complete(p);
}
