// Trace records and their parts: the transaction-state header, location and
// status flags, the discipline code, resource state, node population and
// statistic block, the fillers of every trace arm, the time-digits record,
// and the name callback that the text formatters use for every did.
#include "diz_trace.h"

#include <cstring>

#include "config.h"
#include "diz_dict.h"
#include "exception.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "nq_mgmt.h"
#include "queue.h"
#include "trace.h"
#include "vez_ir.h"

namespace {

// Copies the live state of a transaction and the objects around it into one flat chunk, then sends
// or prints it. tb_bld_trace_msg drives the work: it announces a changed time precision, fills the
// shared header, lets a switch on the tag fill one arm of the union, and hands the chunk to the
// stream or, when there is none, to the text formatter. The block fillers turn pointers into dids
// on that same stream. gt_did_name works the other way, from an object address back to its name
// and type.
const te k_no_env = {};

// Lets callers read p_ni and p_mi without testing for a missing transaction; k_no_env then yields
// null pointers.
const te &env_of(const t_trans *tr) { return tr ? tr->env : k_no_env; }

void fill_other(tb_stream *s, tb_tr_other *o, tb_tr_location *loc, t_trans *tr) {
    memset(o, 0, sizeof *o);
    // The name is an empty string rather than null, so a missing transaction still leaves readable
    // text.
    o->name = "";
    if (tr) {
        o->id = tr->id;
        o->category = tb_get_did(s, tr->ts_category);
        o->phase = tb_get_did_phase(s, tr->ts_phase, &o->phase_is_object);
        o->port = tb_get_did(s, tr->ts_port);
        if (tr->ts_name) o->name = tr->ts_name;
    }
    tb_fill_tr_location(s, loc, tr);
}

// Hook arguments are integers, so a double travels as its address; address 0 reads as 0.0.
double value_at(intptr_t a) { return a ? *reinterpret_cast<const double *>(a) : 0.0; }

template <class T>
T *obj(intptr_t a) {
    return reinterpret_cast<T *>(a);
}

// For these tags a2 holds a second resource; the other resource tags leave that field 0.
bool is_migration(int tag) {
    return tag == TB_TR_RI_ALLOC_MIGRATE || tag == TB_TR_RI_MIGRATE_FROM ||
           tag == TB_TR_RI_MIGRATE_TO || tag == TB_TR_RI_MIGRATE_RELEASE;
}

// Starts at 0, outside the accepted 5 to 15, so a setting of 6 is announced ahead of the first
// trace record.
int s_digits_used = 0;  // g_time_digits when the last trace record was made

}  // namespace

void tb_fill_trace_ts(tb_stream *s, tb_trace_ts *ts, t_trans *tr) {
    memset(ts, 0, sizeof *ts);
    ts->seq = g_trace_count;
    ts->time = g_tm_current;
    ts->name = "";
    // Must come before the fields below and tb_fill_ts_flags, which reads tr without a null test.
    if (!tr) return;
    ts->id = tr->id;
    ts->category = tb_get_did(s, tr->ts_category);
    ts->phase = tb_get_did_phase(s, tr->ts_phase, &ts->phase_is_object);
    ts->port = tb_get_did(s, tr->ts_port);
    if (tr->ts_name) ts->name = tr->ts_name;
    ts->ts_flags = tb_fill_ts_flags(tr);
}

void tb_fill_tr_location(tb_stream *s, tb_tr_location *loc, t_trans *tr) {
    const te &e = env_of(tr);
    loc->node = tb_get_did(s, e.p_ni);
    loc->submodel = tb_get_did(s, e.p_mi);
}

// Maps status bits to the record's own flag bits, which have different values. tr must not be
// null.
unsigned long tb_fill_ts_flags(t_trans *tr) {
    unsigned long f = 0;
    uint32_t s = tr->status;
    if (tr == g_p_tr_root)
        f |= 0x20000;
    else if (s & TR_MONITOR)
        f |= 0x40000;
    ni *node = tr->env.p_ni;
    // An illegal node ends the work before its queue is read, leaving at most the root or monitor
    // bit. A null node goes on and just skips the queue part.
    if (node && !ni_legal(node)) return f;
    if (tr == a_trans) f |= 0x10;
    if (s & TR_QUEUED) f |= 0x4000;
    if (s & TR_POSTED) f |= 0x800;
    if (s & TR_DELAYING) f |= 0x20;
    if (s & TR_INTERRUPTED) f |= 0x200;
    if (s & TR_JOIN_WAIT) f |= 0x4;
    if (s & TR_CHILD) f |= 0x80;
    if ((s & TR_PARENT) || tr->n_child > 0) f |= 0x40;
    if (s & TR_SPLIT) f |= 0x400;
    if (s & TR_ALLOCATING) f |= 0x100000;
    if (s & TR_BLOCKING) f |= 0x200000;
    // Queue bits need both the queued status and a node with a queue. Example: waiting without a
    // server at a service node under a priority discipline adds 0x8, 0x2000 and 0x8000 to 0x4000,
    // giving 0xe008.
    if ((s & TR_QUEUED) && node && node->p_nq) {
        nq *q = node->p_nq;
        if (node->h.kind == K_SERVICE_NODE) f |= 0x8;
        if (node->h.kind == K_BLOCK_NODE) f |= 0x2;
        if (node->h.kind == K_ALLOCATE_NODE) f |= 0x1;
        // Exactly one of the four bits results. The missing server is tested first, so the
        // round-robin and ps cases apply just to transactions that have one.
        if (!(s & TR_HAS_SERVER))
            f |= 0x2000;
        else if (q->f_discipline == nq_rr && !(s & TR_SERVED))
            f |= 0x10000;
        else if (q->f_discipline == nq_ps && !(s & TR_DEDICATED))
            f |= 0x1000;
        else
            f |= 0x100;
        if (nq_synchronizing(tr, q)) f |= 0x80000;
        if (q->nq_flags & NQ_PRIORITY_MASK) f |= 0x8000;
    }
    return f;
}

int tb_get_discipline(ni *node) {
    if (!node || !node->p_nq) return 0;
    nq *q = node->p_nq;
    // Priority is the low bit and the base discipline adds 2 or 4, so a priority queue with nq_ps
    // gives 5. A node without a queue gives 0, as does any other discipline without priority.
    int d = (q->nq_flags & NQ_PRIORITY_MASK) ? 1 : 0;
    if (q->f_discipline == nq_rr)
        d += 2;
    else if (q->f_discipline == nq_ps)
        d += 4;
    return d;
}

void tb_fill_ri_state(tb_stream *s, tb_ri_state *st, ri *r) {
    memset(st, 0, sizeof *st);
    if (!r) return;
    st->resource = tb_get_did(s, r);
    // Kinds other than 1 and 2 fold into 0. Class 2 matters later: tb_bld_trace_msg then reads the
    // quantity argument as an address.
    st->cls = r->method_kind == 2 ? 2 : r->method_kind == 1 ? 1 : 0;
    st->free_qty = r->free_quantity;
    st->total = r->total_quantity;
    st->largest = r->largest;
}

int tb_ni_population(ni *node) {
    if (!node) return 0;
    t_trans *cur = g_p_tr;
    bool here = cur && cur->env.p_ni == node;
    bool leaving = here && (cur->status & TR_LEAVING);
    // The running transaction is counted on top of n_members unless it is leaving: 3 members plus
    // the running one give 4, or 3 once TR_LEAVING is set.
    if (node->p_nq) return node->p_nq->n_members + (here && !leaving ? 1 : 0);
    // Without a queue the transactions are counted one by one, over the owning submodel's members
    // when there is one, else over the whole g_qh_tr list.
    int n = 0;
    if (node->h.owner && node->h.owner->kind == K_MI) {
        mi *m = reinterpret_cast<mi *>(node->h.owner);
        for (t_trans *t = qd_first<t_trans>(&m->members); t; t = qd_nx(TR_OFF(l_member), t))
            if (t->env.p_ni == node) n++;
    } else {
        for (t_trans *t = qd_first<t_trans>(&g_qh_tr); t; t = qd_nx(TR_OFF(l_live), t))
            if (t->env.p_ni == node) n++;
    }
    // The walk matches on env.p_ni, which still names this node for a leaving transaction, so that
    // one is taken off again.
    return leaving ? n - 1 : n;
}

void tb_fill_stat(tb_stream *s, tb_stat *b, si *st, double value) {
    memset(b, 0, sizeof *b);
    if (!st) return;
    b->stat = tb_get_did(s, st);
    b->now = g_tm_current;
    // Time gathered earlier plus the time since tm_start: extra 5, start 20 and clock 30 give 15.
    b->elapsed = st->tm_extra + b->now - st->tm_start;
    b->old_val = st->old_val;
    b->value = value;
    b->sum = st->sum;
    b->sum_sq = st->sum_sq;
    b->min = st->min;
    b->max = st->max;
    b->count = st->count;
}

void tb_bld_time_digits(tb_stream *s, int digits) {
    if (!s) return;
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = TB_TAG_TIME_DIGITS;
    c.u.time_digits.digits = digits;
    tb_send(s, &c);
}

void tb_bld_trace_msg(int tag, int animate, t_trans *tr, intptr_t a1, intptr_t a2, intptr_t a3,
                      intptr_t a4) {
    tb_stream *s = g_p_xdr_stream;
    // Precision is announced just when it changes, and ahead of the record that relies on it. A
    // setting of 20 warns and is replaced by 5 in the global itself, so the next call finds both
    // values equal and stays quiet.
    if (g_time_digits != s_digits_used) {
        if (g_time_digits < 5 || g_time_digits > 15) {
            cf_exception(CF_WARNING, "g_time_digits out of range. Using default.");
            g_time_digits = 5;
        }
        s_digits_used = g_time_digits;
        tb_bld_time_digits(s, g_time_digits);
    }

    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = tag;
    const te &e = env_of(tr);
    tb_trace_ts ts;
    tb_fill_trace_ts(s, &ts, tr);
    auto &u = c.u;
    // the header and animate word of an arm, and its location when it has one
    auto head = [&](auto &arm) -> auto & {
        arm.ts = ts;
        arm.animate = animate;
        return arm;
    };
    auto at = [&](auto &arm) -> auto & {
        head(arm);
        tb_fill_tr_location(s, &arm.loc, tr);
        return arm;
    };
    switch (tag) {
    case TB_TR_ARC:
        // Takes the header without a location, since the arc arm has its own submodel and node
        // fields.
        head(u.arc);
        u.arc.left = tb_get_did(s, obj<ni>(a1));
        u.arc.submodel = tb_get_did(s, e.p_mi);
        u.arc.entered = tb_get_did(s, obj<ni>(a2));
        u.arc.arc = (int32_t)a3;
        u.arc.label = a4 ? obj<const char>(a4) : "";
        break;
    case TB_TR_POST: at(u.post).ev_time = tr ? tr->ev_time : 0.0; break;
    case TB_TR_INTERRUPTEE:
    case TB_TR_INTERRUPTOR:
    case TB_TR_PRIORITY_BY:
    case TB_TR_PRIORITY_OF:
    case TB_TR_FORKED:
    case TB_TR_SPLIT:
        // The call to at() is an argument, so header and location are filled before fill_other
        // writes the second transaction, passed in a1.
        fill_other(s, &at(u.two).other, &u.two.loc2, obj<t_trans>(a1));
        u.two.value = value_at(a2);
        break;
    case TB_TR_JOIN_PARENT:
    case TB_TR_JOIN_PENDING:
    case TB_TR_FORKING:
    case TB_TR_SPLITTING: at(u.join).count = (int32_t)a3; break;
    case TB_TR_JOIN_CHILD:
        at(u.join_child).count = (int32_t)a3;
        fill_other(s, &u.join_child.child, &u.join_child.loc2, obj<t_trans>(a1));
        break;
    case TB_TR_MI_ENTRY:
    case TB_TR_MI_EXIT: {
        mi *other = obj<mi>(a1);
        head(u.mi);
        u.mi.submodel = tb_get_did(s, e.p_mi);
        u.mi.population = e.p_mi ? (uint32_t)e.p_mi->population : 0;
        u.mi.other = tb_get_did(s, other);
        u.mi.other_population = other ? (uint32_t)other->population : 0;
        break;
    }
    case TB_TR_NI_ENTRY:
    case TB_TR_NI_EXIT:
        head(u.ni);
        u.ni.node = tb_get_did(s, obj<ni>(a1));
        u.ni.submodel = tb_get_did(s, e.p_mi);
        // Counts the node passed in a1, which need not be the one in the transaction's
        // environment.
        u.ni.population = tb_ni_population(obj<ni>(a1));
        break;
    case TB_TR_IN_Q:
    case TB_TR_Q_REMOVE:
    case TB_TR_Q_UNSYNCH:
        at(u.q).discipline = tb_get_discipline(e.p_ni);
        u.q.priority = tr ? tr->nq_priority : 0.0;
        break;
    case TB_TR_IN_SERVICE:
    case TB_TR_Q_PREEMPT:
        at(u.q_svc).discipline = tb_get_discipline(e.p_ni);
        u.q_svc.priority = tr ? tr->nq_priority : 0.0;
        u.q_svc.remaining = tr ? tr->remaining : 0.0;
        break;
    case TB_TR_SET_POWER:
        at(u.set_power).node = tb_get_did(s, obj<ni>(a1));
        u.set_power.power = value_at(a2);
        break;
    case TB_TR_TEXT:
        at(u.text).position = (int32_t)a3;
        u.text.text = a1 ? obj<const char>(a1) : "";
        break;
    case TB_TR_ST_CONTINUOUS:
    case TB_TR_ST_DISCRETE: tb_fill_stat(s, &at(u.stat).stat, obj<si>(a1), value_at(a2)); break;
    default:
        if (tag >= TB_TR_RI_FIRST && tag <= TB_TR_RI_LAST) {
            tb_trace_ri &r = at(u.ri);
            tb_fill_ri_state(s, &r.state, obj<ri>(a1));
            // The second resource is resolved for migration tags alone; for the others a2 is
            // ignored.
            r.other = is_migration(tag) ? tb_get_did(s, obj<ri>(a2)) : 0;
            if (r.state.cls == 2)  // the datum's first word names its prototype
                r.quantity = a3 ? (intptr_t)tb_get_did(s, *obj<uv *>(a3)) : 0;
            else
                r.quantity = a3;
            r.address = (int32_t)a4;
        } else {  // switched, join bypass and done, sink, create, populate
            at(u.msg);
        }
        break;
    }

    // With a stream the chunk is the whole output, and no text line is written.
    if (s) {
        tb_send(s, &c);
        return;
    }
    char line[512];
    // Keeps the buffer a valid empty string even if the formatter writes nothing.
    line[0] = 0;
    tb_sprint_trace(line, sizeof line, &c, gt_did_name, ir_multi_module());
    // A null file drops the line silently. Printing through "%s" keeps percent signs in names from
    // acting as formats.
    FILE *f = ir_model_interactive() ? g_f_irkout : g_f_trace;
    if (!f) return;
    fprintf(f, "%s", line);
    fflush(f);
}

// Accepts null for either argument: a null object gives an empty name, a null d skips the
// descriptor.
const char *gt_did_name(const void *object, tb_name_desc *d) {
    const hd *h = static_cast<const hd *>(object);
    const char *name = h && h->name ? h->name : "";
    if (!d) return name;
    memset(d, 0, sizeof *d);
    d->object = h;
    d->name = name;
    if (!h) return name;
    int type = tb_dict_type(h->kind);
    // A kind that the dictionary maps to 0 is reported as type 129.
    d->type = type ? type : 129;
    d->owner = h->owner;
    // The si fields may be read just for types 10 to 20; other objects have a different layout
    // behind their hd. The key class joins key kind and holding: a K_UV key gives 2 or 4, a K_RI
    // key 1 or 3, no key 1.
    if (type >= 10 && type <= 20) {
        const si *s = reinterpret_cast<const si *>(h);
        bool holding = s->flags & SI_WHILE_HOLDING;
        d->key = s->key;
        d->label = s->label;
        d->key_class = 1;
        if (s->key && s->key->kind == K_UV) d->key_class = holding ? 4 : 2;
        if (s->key && s->key->kind == K_RI) d->key_class = holding ? 3 : 1;
    }
    return name;
}
