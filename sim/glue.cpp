// Calls of generated code: entering and leaving submodels and nodes (location,
// frame chain, member lists, entry and exit statistics, traces), the waits
// at allocate, block and join nodes, and small helpers for generated code.
#include "glue.h"

#include <cstring>

#include "config.h"
#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "nodes.h"
#include "nq_mgmt.h"
#include "qsib.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "ev_hash.h"
#include "trace.h"
#include "unshared.h"
#include "wp_mgmt.h"

// Works on the running transaction, g_p_tr, as generated code enters and leaves submodels and
// nodes. An entry call moves its location and may push a caller-supplied frame. The matching exit
// call is handed back the previous place and, where response is measured, the entry time, then
// undoes the entry and records statistics. Between the two, the allocate and block protocols are
// driven by a step number: 0 arrives, 1 waits again, 2 departs. They return 1 while the caller has
// more to do and 0 once the protocol is over.
int i_n;
t_trans *g_p_tr_tmp;
double g_pri_tmp;
long g_n_select;
qd_head g_join_qh;
qd_head g_block_qh;

namespace {

// These select different link fields of a transaction, so it can be on a submodel's member list
// and in a queue at once. The join list shares QOFF with the node queues, so a transaction can be
// on only one of those two.
const size_t MOFF = TR_OFF(l_member);
const size_t QOFF = TR_OFF(l_queue);

// True when at least one of the given bits is set, not only when all are; el_f_source_node relies
// on this with two flags.
inline bool has(t_trans *t, uint32_t bits) { return (t->status & bits) != 0; }

inline void push_frame(t_trans *tr, fr *frame, hd *object, fh *f) {
    frame->prev = tr->p_fr;
    frame->object = object;
    frame->p_fh = f;
    tr->p_fr = frame;
}

// The release runs while the frame is still linked at tr->p_fr; only then does the chain drop back
// to the previous frame.
inline void pop_frame(t_trans *tr, fr *frame) {
    ma_release_frame(tr, frame);
    tr->p_fr = frame->prev;
}

// Entry and exit functions call this before they change env.p_ni. The flag is set, for instance,
// on a child that has reached its join in st_join_done.
inline void sink_if_pending(t_trans *tr) {
    if (has(tr, TR_SINK_PENDING)) tr_sink(tr, nullptr);
}

inline void check_node(ni *n) {
    if (g_legal_level >= 1 && !ni_legal_level(n)) tr_exception(TE_FATAL, "cannot continue");
}

// Entering a node's queue and waiting for a server, shared by the allocate
// and block protocols.  Returns 0 when the transaction may not go on
// (already in a queue: reported by the discipline).
int protocol_arrive(t_trans *tr, nq *q) {
    t_trans *next = nullptr;
    if (has(tr, TR_QUEUED)) {
        q->f_discipline(q, NQ_ARRIVE, tr, &next);
        return 0;
    }
    // The fast call stands in for both discipline calls, arrive and wait; with tracing on, the
    // discipline itself is always used.
    if ((q->nq_flags & NQ_FAST_FCFS) && !g_trace_on) {
        nq_fast_arrive(q, tr);
    } else {
        q->f_discipline(q, NQ_ARRIVE, tr, &next);
        q->f_discipline(q, NQ_WAIT, tr, nullptr);
    }
    // This means only that the transaction is in the queue; protocol_wait finds out whether it has
    // a server.
    return 1;
}

// 1: the transaction holds its server (or there is no queue); 0: interrupted
int protocol_wait(t_trans *tr, ni *node, nq *q) {
    // The flag is tested again after every wakeup, so an interrupt ends the wait even if a server
    // was granted meanwhile. Node entry clears it, so an older interrupt does not end a new wait.
    while (!has(tr, TR_INTERRUPTED)) {
        // Being served is not enough at a node whose power is 0: the transaction keeps waiting
        // until the power is nonzero.
        if (!q || (has(tr, TR_SERVED) && node->power != 0.0)) return 1;
        q->f_discipline(q, NQ_WAIT, tr, nullptr);
        // The discipline may grant the server at once; looping back then returns 1 without giving
        // up control, unless an interrupt is set.
        if (has(tr, TR_SERVED) && node->power != 0.0) continue;
        tr_switch(0);
        // Puts the saved event priority back after the switch, so a priority changed for the wait
        // does not outlast it.
        tr->epriority = tr->epriority_save;
    }
    return 0;
}

void protocol_depart(t_trans *tr, nq *q, bool any_next) {
    t_trans *next = nullptr;
    if ((q->nq_flags & NQ_FAST_FCFS) && !g_trace_on)
        next = nq_fast_depart(q, tr);
    else
        q->f_discipline(q, NQ_DEPART, tr, &next);
    // A transaction already in the calendar must not be posted a second time. With any_next false,
    // as at allocate nodes, a successor that still has pending requests is left unposted; block
    // nodes pass true and post it regardless.
    if (next && !has(next, TR_POSTED) && (any_next || !next->pending_rq.first))
        tr_post(next, 0.0);
}

}  // namespace

// ---- submodels ------------------------------------------------------------------

int sm_f_submodel(mi *m, fh *f, intptr_t saved[3], fr *frame) noexcept {
    // Moves the transaction from the member list of the calling submodel to that of m. Root is
    // moved too but never counted, and gets 0 back where others get 1.
    t_trans *tr = g_p_tr;
    mi *prev = tr->env.p_mi;
    tr->env.p_mi2 = prev;
    tr->env.p_ni2 = tr->env.p_ni;
    // Checked before the frame is pushed or a list changed. tr_exception can return even for a
    // fatal error, when pr_orig_inspec or pr_orig_table is set, hence the explicit return.
    if (g_legal_level >= 1 && !mi_legal_level(m)) {
        tr_exception(TE_FATAL, "cannot continue");
        return 0;
    }
    tr->env.p_mi = m;
    tr->env.p_ni = nullptr;
    push_frame(tr, frame, &m->h, f);
    // The caller keeps the three old entry values, so nested submodel calls each restore their own
    // in em_f_submodel.
    saved[0] = reinterpret_cast<intptr_t>(tr->entry_category);
    saved[1] = tr->entry_phase;
    saved[2] = reinterpret_cast<intptr_t>(tr->entry_port);
    tr->entry_category = tr->ts_category;
    tr->entry_phase = tr->ts_phase;
    tr->entry_port = tr->ts_port;
    bool root = tr == g_p_tr_root;
    // A submodel calling itself leaves the statistics alone. The plain counter goes down and up
    // again: a population of 4 becomes 3, then 4.
    bool reenter = prev == m;
    if (prev && qd_member(MOFF, &prev->members, tr)) {
        qd_remove(MOFF, &prev->members, tr);
        if (!root) {
            prev->population--;
            if (!reenter) st_increment(prev->st.st_population, -1.0, tr);
        }
    }
    qd_intail(MOFF, &m->members, tr);
    if (!root) {
        m->population++;
        if (!reenter) {
            st_sample(m->st.st_interarrival, 1.0, tr);
            st_increment(m->st.st_utilization, 1.0, tr);
            st_increment(m->st.st_population, 1.0, tr);
        }
    }
    if (g_trace_on) trace_mi_entry(prev);
    return root ? 0 : 1;
}

// Reverses sm_f_submodel; caller, saved and t_entry must be the values belonging to that same
// entry, or the counts and the response time no longer match.
void em_f_submodel(mi *m, mi *caller, intptr_t saved[3], double t_entry, fr *frame) noexcept {
    t_trans *tr = g_p_tr;
    tr->status |= TR_LEAVING;
    // The bottom frame has nothing below it to return to. The node is put back first, since the
    // error box takes its location from the current transaction.
    if (frame == tr->p_fr_bottom) {
        tr->env.p_ni = tr->env.p_ni2;
        tr_exception(TE_FATAL, "transaction attempted an invalid return");
        return;
    }
    bool root = tr == g_p_tr_root;
    bool reenter = caller == m;
    if (qd_member(MOFF, &m->members, tr)) qd_remove(MOFF, &m->members, tr);
    if (!root) {
        m->population--;
        if (!reenter) {
            st_increment(m->st.st_population, -1.0, tr);
            // Response is the time since entry: entered at 10.0 and left at 12.5, the sample is
            // 2.5.
            st_sample(m->st.st_response, g_tm_current - t_entry, tr);
            st_increment(m->st.st_utilization, -1.0, tr);
        }
    }
    if (caller) {
        qd_intail(MOFF, &caller->members, tr);
        if (!root) {
            caller->population++;
            if (!reenter) st_increment(caller->st.st_population, 1.0, tr);
        }
    }
    // Traced while the frame and location still describe m; both change just below.
    if (g_trace_on) trace_mi_exit(caller);
    pop_frame(tr, frame);
    tr->entry_category = reinterpret_cast<ci *>(saved[0]);
    tr->entry_phase = saved[1];
    tr->entry_port = reinterpret_cast<ci *>(saved[2]);
    tr->env.p_mi2 = m;
    tr->env.p_mi = caller;
    tr->status &= ~TR_LEAVING;
}

// ---- nodes ------------------------------------------------------------------------

void sl_f_node(ni *n, fh *f, fr *frame) noexcept {
    t_trans *tr = g_p_tr;
    ni *prev = tr->env.p_ni;
    check_node(n);
    // sunk where it stands: its destruction leaves the node it was counted in
    sink_if_pending(tr);
    tr->env.p_ni = n;
    if (frame) push_frame(tr, frame, &n->h, f);
    // Drops an interrupt left from an earlier visit, which would otherwise make protocol_wait give
    // up at once here.
    tr->status &= ~TR_INTERRUPTED;
    // Entering the node the transaction is already at is not a new visit. The exit makes the same
    // test on prev, so population increments and decrements stay paired.
    if (prev != n) {
        st_increment(n->st.st_population, 1.0, tr);
        st_sample(n->st.st_interarrival, 1.0, tr);
    }
    if (g_trace_on) trace_ni_entry(n);
}

// Takes prev and t_entry as they were at the matching sl_f_node call; frame is null if none was
// pushed there.
void el_f_node(ni *n, ni *prev, double t_entry, fr *frame) noexcept {
    t_trans *tr = g_p_tr;
    sink_if_pending(tr);
    tr->status |= TR_LEAVING;
    if (prev != n) {
        st_increment(n->st.st_population, -1.0, tr);
        st_sample(n->st.st_response, g_tm_current - t_entry, tr);
    }
    if (g_trace_on) trace_ni_exit();
    if (frame) pop_frame(tr, frame);
    tr->env.p_ni2 = n;
    tr->env.p_ni = prev;
    tr->status &= ~TR_LEAVING;
}

// Samples interarrival only. Population is not raised, so the matching exit has none to lower and
// needs no entry time.
void sl_f_tm0_node(ni *n, fh *f, fr *frame) noexcept {
    t_trans *tr = g_p_tr;
    ni *prev = tr->env.p_ni;
    check_node(n);
    sink_if_pending(tr);
    tr->env.p_ni = n;
    if (frame) push_frame(tr, frame, &n->h, f);
    tr->status &= ~TR_INTERRUPTED;
    if (prev != n) st_sample(n->st.st_interarrival, 1.0, tr);
    if (g_trace_on) trace_ni_entry(n);
}

void el_f_tm0_node(ni *n, ni *prev, fr *frame) noexcept {
    t_trans *tr = g_p_tr;
    sink_if_pending(tr);
    if (frame) pop_frame(tr, frame);
    tr->env.p_ni = prev;
}

// Entry records no statistics here; el_f_source_node takes them when the transaction leaves.
void sl_f_source_node(ni *n, fh *f, fr *frame) noexcept {
    t_trans *tr = g_p_tr;
    check_node(n);
    sink_if_pending(tr);
    tr->env.p_ni = n;
    if (frame) push_frame(tr, frame, &n->h, f);
    tr->status &= ~TR_INTERRUPTED;
    if (g_trace_on) trace_ni_entry(n);
}

void el_f_source_node(ni *n, ni *prev, fr *frame) noexcept {
    t_trans *tr = g_p_tr;
    // A transaction with TR_MONITOR is sunk here as well, not only one with a pending sink.
    if (has(tr, TR_SINK_PENDING | TR_MONITOR)) tr_sink(tr, nullptr);
    tr->status |= TR_LEAVING;
    if (prev != n) {
        st_sample(n->st.st_interarrival, 1.0, tr);
        st_increment(n->st.st_population, -1.0, tr);
    }
    if (frame) pop_frame(tr, frame);
    tr->env.p_ni2 = n;
    tr->env.p_ni = prev;
    tr->status &= ~TR_LEAVING;
}

// ---- allocate, block and join protocols ----------------------------------------------

int st_alloc_done(int step) noexcept {
    // Step 0 arrives and waits, step 1 only waits, step 2 goes straight to the departure. A result
    // of 1 means the server is held; 0 means refused, interrupted or finished.
    t_trans *tr = g_p_tr;
    ni *node = tr->env.p_ni;
    nq *q = node ? node->p_nq : nullptr;
    if (step == 0) {
        if (q) {
            if (!protocol_arrive(tr, q)) return 0;
        } else {
            // Without a queue there is nobody to wait for, so the transaction marks itself served
            // and protocol_wait returns 1 unless it was interrupted.
            tr->status |= TR_SERVED;
            tr->nq_priority = 0.0;
        }
    }
    if (step != 2 && protocol_wait(tr, node, q)) return 1;
    if (q) protocol_depart(tr, q, false);
    if (r_finish()) {
        // Goes through the calendar with no delay: simulated time stands still, but events due now
        // with a higher priority, or posted earlier at the same priority, run first.
        tr_post(tr, 0.0);
        tr_switch(0);
    }
    return 0;
}

// Uses the steps of st_alloc_done, and also keeps an array of n watch entries in tr->p_wp from
// step 0 until the departure.
int st_block_done(int step, int n, void **array) noexcept {
    t_trans *tr = g_p_tr;
    ni *node = tr->env.p_ni;
    nq *q = node ? node->p_nq : nullptr;
    if (step == 0) {
        // refused before the watch entries and flags change: they belong to
        // the visit in progress
        if (q && has(tr, TR_QUEUED)) return protocol_arrive(tr, q);
        tr->p_wp = nullptr;
        if (n > 0) {
            size_t size = size_t(n) * sizeof(wp_entry);
            void *b = ma_new(long(size));
            memset(b, 0, size);
            if (array) *array = b;
            // The caller's *array and p_wp point to the same block; p_wp is the one used to free
            // it.
            tr->p_wp = b;
        }
        tr->status |= TR_BLOCKING;
        if (q) {
            if (!protocol_arrive(tr, q)) return 0;
        } else {
            tr->status |= TR_SERVED;
            tr->nq_priority = 0.0;
        }
    } else if (step == 1 && !q) {
        // the condition is read again: what it watched is registered anew
        wp_remove_tr(tr);
        wp_entry *w = static_cast<wp_entry *>(tr->p_wp);
        // The array itself is kept for the next reading of the condition; only its addresses are
        // cleared. The test of w covers a block without watch entries.
        for (int i = 0; w && i < n; i++) w[i].addr = nullptr;
        return 1;
    }
    if (step != 2 && protocol_wait(tr, node, q)) return 1;
    // Also needed on step 2, which skips protocol_wait and its own restore.
    tr->epriority = tr->epriority_save;
    if (q) protocol_depart(tr, q, true);
    tr->status &= ~TR_BLOCKING;
    wp_remove_tr(tr);  // no entry of a freed array stays registered
    // Any pointer handed out through *array at step 0 is dead from here on.
    if (n > 0 && tr->p_wp) ma_free_data(tr->p_wp);
    tr->p_wp = nullptr;
    return 0;
}

// Returns 1 when the transaction must wait and call again after its wakeup, 0 when the join is
// over for it. The order of the tests matters, since one transaction can be both parent and child.
int st_join_done(ni *node, t_trans *heir) noexcept {
    t_trans *tr = g_p_tr;
    if (has(tr, TR_JOIN_WAIT)) {
        tr->status &= ~TR_JOIN_WAIT;
        qd_remove(QOFF, &g_join_qh, tr);
        // TR_PARENT stays set if children remain, so a later join waits for them again.
        if (tr->n_child == 0) {
            tr->status &= ~TR_PARENT;
            if (g_trace_on) trace_join_done(tr);
        }
        return 0;
    }
    // A parent with children left is handled as a parent first, even if it is a child too. With
    // n_child 0, TR_CHILD set and a node given, it skips this branch and joins its own parent
    // below.
    if (has(tr, TR_PARENT) && !(tr->n_child == 0 && has(tr, TR_CHILD) && node)) {
        if (g_trace_on) trace_join_parent(tr);
        if (tr->n_child == 0) {
            tr->status &= ~TR_PARENT;
            return 0;
        }
        tr->status |= TR_JOIN_WAIT;
        qd_intail(QOFF, &g_join_qh, tr);
        return 1;
    }
    if (has(tr, TR_CHILD)) {
        tr->status &= ~TR_CHILD;
        t_trans *parent = tr->ts_parent;
        if (!parent) return 0;
        tr->status |= TR_SINK_PENDING;
        // Traced before qsib_remove, so the count is given as if this child were already gone:
        // with n_child 3 the trace gets 2.
        if (g_trace_on) trace_join_child(tr, parent, parent->n_child - 1);
        // The parent is woken only if qsib_remove succeeds; if either call yields 0, the join is
        // traced as still pending.
        if (!(qsib_remove(tr) && qsib_wake_parent(parent)) && g_trace_on) trace_join_pending(tr);
        tr_destroy(tr, heir);
        return 0;
    }
    if (g_trace_on) trace_join_bypass(tr);
    return 0;
}

// ---- helpers -----------------------------------------------------------------------

double st_compute_double(int op, double old, double value) {
    switch (op) {
    case '*': return old * value;
    case '+': return old + value;
    case '-': return old - value;
    case '/': return old / value;
    case '=': return value;
    default:
        tr_exception(TE_FATAL, "invalid argument op");
        return old;
    }
}

void st_trans_ts_name(t_trans *tr, const char *text) { f_set_name_t_trans(tr, text); }

// Every entry is looked at: the tables need not be in code-address order.
fh *fh_find(void *code) {
    // Without this test a null code could match an entry that has a kind but no code.
    if (!code) return nullptr;
    for (md *m = static_cast<md *>(g_md_qh.first); m; m = m->next) {
        if (!m->a_fh || m->n_fh == 0) continue;
        // The table ends at an entry with neither kind nor code; n_fh serves only to skip empty
        // tables.
        for (fh *f = m->a_fh; f->h.kind || f->code; f++)
            if (f->code == code) return f;
    }
    return nullptr;
}

// Pass null to start at the innermost frame, then each result to go outward. The walk ends at the
// first frame that is not legal.
fr *fr_next(t_trans *tr, fr *frame) {
    if (!tr_legal_level(tr)) return nullptr;
    fr *f = frame ? frame->prev : tr->p_fr;
    if (!f) return nullptr;
    // A frame address below stk_top is translated by tr_map before it is read. The prev links hold
    // untranslated addresses, so this is repeated at each step.
    if (tr->p_context && tr != g_p_tr_root && reinterpret_cast<char *>(f) < tr->stk_top)
        f = reinterpret_cast<fr *>(tr_map(tr, f));
    return fr_legal(f) ? f : nullptr;
}

// Picks the list to search for the node's transactions: its queue, else its submodel's members,
// else all of g_qh_tr. The last two are not limited to this node, and the offset must match the
// chosen head.
t_trans *sl_node_setup(ni *node, size_t *off, qd_head **head) {
    if (!ni_legal_level(node)) return nullptr;
    if (node->p_nq) {
        *off = QOFF;
        *head = &node->p_nq->members;
    } else if (!node->h.owner || node->h.owner->kind != K_MI) {
        *off = TR_OFF(l_live);
        *head = &g_qh_tr;
    } else {
        *off = MOFF;
        *head = &reinterpret_cast<mi *>(node->h.owner)->members;
    }
    return static_cast<t_trans *>((*head)->first);
}

// Copies a queue's members into an array, so the caller's walk does not depend on links that
// change as members leave. In the other cases *array is left unwritten and *off is a real link
// offset.
t_trans *sl_safe_node_setup(ni *node, size_t *off, qd_head **head, t_trans ***array) {
    t_trans *first = sl_node_setup(node, off, head);
    if (!first || !node->p_nq || node->p_nq->n_members <= 0) return first;
    nq *q = node->p_nq;
    // One slot more than the members, for the closing null: 3 members take 4 slots.
    t_trans **snap = static_cast<t_trans **>(ma_new(long(sizeof(t_trans *)) * (q->n_members + 1)));
    int i = 0;
    for (t_trans *m = first; m; m = qd_nx(QOFF, m)) {
        if (i >= q->n_members) {
            cf_assert("glue", __LINE__);
            break;  // room was made for the counted members only
        }
        snap[i++] = m;
    }
    snap[i] = nullptr;
    *array = snap;
    *off = 1;
    return snap[0];
}

namespace {

bool names_object(hd *candidate, hd *object, long count, long size) {
    if (!candidate) return false;
    if (candidate == object) return true;
    if (count > 0 && size > 0) {
        char *base = reinterpret_cast<char *>(object), *c = reinterpret_cast<char *>(candidate);
        // Accepts only the start of an element. With count 4 and size 32, offset 64 matches, 40
        // lies inside an element and 128 is past the end.
        if (c >= base && c < base + count * size && (c - base) % size == 0) return true;
    }
    return false;
}

}  // namespace

// Looks through the frames first, then the node and two further objects in env. Returns object
// itself, even when the match was another element of its array.
hd *f_contains_t_trans(t_trans *tr, hd *object, long count, long size) {
    if (!tr || !object) return nullptr;
    bool optimized = false;
    for (fr *f = fr_next(tr, nullptr); f; f = fr_next(tr, f)) {
        if (names_object(f->object, object, count, size)) return object;
        if (f->p_fh && &f->p_fh->h == object) return object;
        if (f->p_fh && (f->p_fh->h.flags & HD_OPTIMIZED)) optimized = true;
    }
    if (names_object(reinterpret_cast<hd *>(tr->env.p_ni), object, count, size) ||
        names_object(reinterpret_cast<hd *>(tr->env.p_ri), object, count, size) ||
        names_object(reinterpret_cast<hd *>(tr->env.p_rs), object, count, size))
        return object;
    // A frame of an optimized method may hide the object, so a miss is reported as uncertain; the
    // result is still null.
    if (optimized &&
        (fh_legal(object) || ri_legal(object) || rs_legal(object) || ni_legal(object)))
        tr_exception(TE_WARNING, "method was optimized - trans may contain object");
    return nullptr;
}
