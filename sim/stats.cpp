// Statistic instances: the sample and time-weighted accumulators, collection
// into a base statistic and its breakdown items (category, while-holding,
// data type), moving a transaction's contribution between items, the
// statistics of transaction creation and destruction, clearing and reading.
#include "stats.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "config.h"
#include "exception.h"
#include "init.h"
#include "microtask.h"
#include "nq_mgmt.h"
#include "queue.h"
#include "trace.h"

// Collects values into statistics and their breakdown items, which sit as a run of SI_ITEM records
// right behind their base in a module's list. A raw value enters at si_collect, which turns it
// into a change for time-weighted kinds or a sample for the others; si_collect_statistic then
// feeds the base, the category item and the items of held resources. For each of these, accumulate
// picks or makes the record and feed updates it. The globals here redirect that same path during
// replay, so that it fills one item or makes missing ones. Reading a time-weighted record first
// brings it up to now.
int g_init_accumulator = 0;
si *g_new_accumulator = nullptr;
ri *g_active_pool = nullptr;

// The run of items ends at the first record without SI_ITEM or at the end of the list. Walks over
// a base's items depend on this, so an item must never be linked anywhere but inside its base's
// run.
static inline si *next_item(si *s) {
    si *n = s->next;
    return (n && (n->flags & SI_ITEM)) ? n : nullptr;
}

// These kinds hold a level that is integrated over time; all other kinds are treated as separate
// samples. The answer decides which accumulator, clearing rule and reader fits a record.
bool si_is_timed(int kind) {
    return kind == K_CONTINUOUS || kind == K_POPULATION || kind == K_QPOPULATION ||
           kind == K_QUANTITY || kind == K_UTILIZATION;
}

md *si_module(si *s) {
    // The owner chain is climbed until a module is met; a chain that has none ends at md_veruve,
    // so the result is never null.
    for (hd *o = s->h.owner; o; o = o->owner)
        if (o->kind == K_MD) return reinterpret_cast<md *>(o);
    return &md_veruve;
}

// Appending a base also closes the item run of the base before it, because the new record does not
// carry SI_ITEM.
void si_list_append(md *m, si *s) {
    s->next = nullptr;
    s->prev = m->si_last;
    if (m->si_last)
        m->si_last->next = s;
    else
        m->si_first = s;
    m->si_last = s;
    m->n_si++;
}

// Used for items, which must stay behind their base. When the record is inserted behind the tail,
// si_last has to move, or the next append would cut the item off.
static void list_insert_after(md *m, si *after, si *s) {
    s->prev = after;
    s->next = after->next;
    if (after->next)
        after->next->prev = s;
    else
        m->si_last = s;
    after->next = s;
    m->n_si++;
}

static const char *stat_text(si *s) {
    if (s->h.name && *s->h.name) return s->h.name;
    return s->label ? s->label : "";
}

// Values that are not finite would poison every sum that follows; they are
// refused and what was collected stays as it was.
static bool value_ok(si *s, double value) {
    if (std::isfinite(value)) return true;
    tr_exceptionf(TE_WARNING, "statistic %s: value %g is not a finite number and was ignored",
                  stat_text(s), value);
    return false;
}

// ---- accumulators -------------------------------------------------------------------

static void si_discrete(si *s, double value, int increment) {
    double sample;
    s->count += 1;
    // For interarrival the passed value is ignored and the gap on the clock is the sample. Cleared
    // at 10 with arrivals at 12 and 15, the first sets tm_last to 12 and the second adds a sample
    // of 3, leaving count 2 and sum 3.
    if (s->h.kind == K_INTERARRIVAL) {
        sample = g_tm_current - s->tm_last;
        s->tm_last = g_tm_current;
        if (s->count == 1) {  // the first after a clear only sets the reference time
            s->old_val = sample;
            return;
        }
    } else {
        sample = increment ? s->old_val + value : value;
    }
    s->sum += sample;
    s->sum_sq += sample * sample;
    if (!(sample <= s->max)) s->max = sample;
    if (!(sample >= s->min)) s->min = sample;
    s->old_val = sample;
    if (s->n_cells > 0 && s->cells) {
        // A cell's bound is its inclusive upper limit, and the last cell takes whatever is left.
        // With bounds 1, 5 and DBL_MAX, a sample of 5 lands in the second cell and 7 in the third.
        r_histogram *c = s->cells, *last = s->cells + s->n_cells - 1;
        while (c < last && c->bound < sample) c++;
        c->value += 1.0;
    }
}

static void si_continuous(si *s, double value, int increment) {
    // The time since tm_last belongs to the old level, so that level is integrated before the new
    // one is stored. Level 2 since time 10, raised by 1 at time 14, adds 2*4 = 8 to sum and 2*4*2
    // = 16 to sum_sq and leaves level 3.
    double dt = g_tm_current - s->tm_last;
    double level = s->old_val;
    s->count += 1;
    double nl = increment ? level + value : value;
    // The extremes take the new level even when no time has passed, so a peak that lasts zero time
    // still shows in max although it adds nothing to sum.
    if (!(nl <= s->max)) s->max = nl;
    if (!(nl >= s->min)) s->min = nl;
    if (dt != 0.0) {
        s->sum += level * dt;
        s->sum_sq += level * dt * level;
        s->tm_last = g_tm_current;
        if (s->n_cells > 0 && s->cells) {
            r_histogram *first = s->cells, *last = s->cells + s->n_cells - 1;
            // The search starts from the cell used last, since levels tend to move in small steps.
            // It goes up and then down because the level may have moved either way, and it ends in
            // the same cell a search from the first one would find.
            r_histogram *c = s->cell_cache ? s->cell_cache : first;
            if (c < first || c > last) c = first;
            while (c < last && level > c->bound) c++;
            while (c > first && (c - 1)->bound >= level) c--;
            s->cell_cache = c;
            c->value += dt;
        }
    }
    s->old_val = nl;
}

// Setting the level to itself adds the area up to now and moves tm_last there. It also raises
// count, which gt_continuous does not report.
void si_update(si *s) {
    if (s && si_is_timed(s->h.kind)) si_continuous(s, s->old_val, 0);
}

// ---- items ---------------------------------------------------------------------------

static const char *key_name(hd *k) { return (k && k->name) ? k->name : ""; }

si *si_extend_made(si *base, hd *key, uint32_t hold, int *made) {
    uint32_t wh = hold & SI_WHILE_HOLDING;
    si *after = base;
    const char *kn = key_name(key);
    if (made) *made = 0;
    for (si *it = next_item(base); it; it = next_item(it)) {
        if (it->key == key && (it->flags & SI_WHILE_HOLDING) == wh) return it;
        // Items are kept sorted by key name, so a greater name proves the key is absent, and after
        // is the place to insert. With items a and c, key b stops at c and goes in behind a. An
        // equal name does not stop the search, because different keys may share a name.
        if (strcmp(key_name(it->key), kn) > 0) break;
        after = it;
    }
    size_t nc = (base->n_cells > 0 && base->cells) ? (size_t)base->n_cells : 0;
    // The record and its cells are one block, with the cells right behind the record, so the cells
    // of an item must not be freed on their own.
    si *n = static_cast<si *>(malloc(sizeof(si) + nc * sizeof(r_histogram)));
    if (!n) {
        tr_exception(TE_FATAL, "si_extend: out of memory");
        return nullptr;
    }
    *n = *base;
    n->next = n->prev = nullptr;
    list_insert_after(si_module(base), after, n);
    n->key = key;
    n->flags |= SI_ITEM | hold;
    n->h.flags &= ~(HD_DICT_SENT | HD_DICT_SENT_RPT);
    // The copied pointer still refers to the base's cells. It must be redirected before si_clear,
    // which takes cell_cache from it, and before the values are zeroed, or the base's histogram
    // would be lost.
    n->cells = nc ? reinterpret_cast<r_histogram *>(n + 1) : nullptr;
    n->n_cells = nc ? base->n_cells : 0;
    n->cell_cache = n->cells;
    si_clear(n, 0);
    // The item takes the base's start instead of the present time, so that its mean covers the
    // same period. For a base started at 0 and an item made at 40 that holds level 1 until 100,
    // the mean is 60/100 = 0.6.
    n->tm_start = n->tm_last = base->tm_start;
    for (size_t i = 0; i < nc; i++) {
        n->cells[i].bound = base->cells[i].bound;
        n->cells[i].value = 0.0;
    }
    if (made) *made = 1;
    return n;
}

si *si_extend(si *base, hd *key, uint32_t hold) { return si_extend_made(base, key, hold, nullptr); }

// A null key returns the base itself. The match is on the key alone, so if a plain and a
// while-holding item share a key, the one earlier in the list is returned.
si *si_find_hd(si *s, hd *key) {
    if (!s) return nullptr;
    if (s->flags & SI_ITEM) {
        cf_assert("stats", __LINE__);
        return nullptr;
    }
    if (!key) return s;
    for (si *it = next_item(s); it; it = next_item(it))
        if (it->key == key) return it;
    return nullptr;
}

// Whether the base may have an item of this key made on demand.
static bool item_allowed(si *base, hd *key, uint32_t hold) {
    uint32_t f = base->flags;
    // A resource can name a while-holding item only, so without hold it is refused even under
    // SI_BREAKDOWN_ALL. A data type can name either sort, and each sort has its own flag bit.
    switch (key->kind) {
    case K_CATEGORY:
        return f & (SI_BY_CATEGORY | SI_BREAKDOWN_ALL);
    case K_RI:
        return hold && (f & (SI_BY_HOLDING | SI_BREAKDOWN_ALL));
    case K_UV:
        return hold ? (f & (SI_BY_HOLDING | SI_BREAKDOWN_ALL))
                    : (f & (SI_BY_UNSHARED | SI_BREAKDOWN_ALL));
    default:
        cf_assert("stats", __LINE__);
        return false;
    }
}

// A new item on demand; while the present state is being replayed into
// missing items, the new item gets its level by replay.
static si *make_item(si *base, hd *key, uint32_t hold) {
    if (!item_allowed(base, key, hold)) return nullptr;
    si *it = si_extend(base, key, hold);
    if (!it) return nullptr;
    // The mark keeps a second unit of the same key in the same pass from feeding the new item
    // again.
    it->flags |= SI_TOUCHED;
    // This replay runs in mode 1 inside the outer mode 2 walk; si_init_accumulators restores the
    // globals, so the outer walk carries on in mode 2.
    if (g_init_accumulator == 2) si_init_accumulators(base, 1, it);
    return it;
}

static void feed(si *target, si *base, double value, int mode, t_trans *tr) {
    // The level before the update is saved here because the trace calls come after old_val has
    // been overwritten.
    double prev = target->old_val;
    if (mode == SI_SAMPLE)
        si_discrete(target, value, 0);
    else
        si_continuous(target, value, 1);
    if (g_trace_on) {
        if (mode == SI_SAMPLE)
            trace_st_discrete(tr, target, base, &prev);
        else
            trace_st_continuous(tr, target, base, &prev);
    }
}

static void accumulate(si *base, double value, int mode, t_trans *tr, hd *key, uint32_t hold) {
    si *target = base;
    // In mode 1 the whole replay runs as usual, but contributions for other keys, and those for
    // the base with its null key, are dropped here.
    if (g_init_accumulator == 1) {
        si *n = g_new_accumulator;
        if (!n || key != n->key || (n->flags & hold) != hold) return;
    }
    if (key) {
        target = nullptr;
        uint32_t wh = hold & SI_WHILE_HOLDING;
        for (si *it = next_item(base); it; it = next_item(it)) {
            if (it->key == key && (it->flags & SI_WHILE_HOLDING) == wh) {
                target = it;
                break;
            }
        }
        if (target) {
            // A while-holding item is fed once per pass, however many matching units the
            // transaction holds. Two held requests on one resource with value 1 raise its item by
            // 1, not 2. This relies on si_collect_statistic clearing the marks before it walks the
            // held requests.
            if (hold == SI_WHILE_HOLDING && (target->flags & SI_TOUCHED)) return;
            target->flags |= SI_TOUCHED;
        } else {
            // re-initialising one item never makes others
            if (g_init_accumulator == 1) return;
            si *it = make_item(base, key, hold);
            // In mode 2 make_item has already replayed the full level into the new item, so adding
            // this value as well would count it twice. In normal mode the item starts empty and
            // still needs it.
            if (!it || g_init_accumulator == 2) return;
            target = it;
        }
    }
    // Past this point mode 2 has nothing to do: the base and the existing items already have their
    // levels.
    if (g_init_accumulator == 2) return;
    // A plain and a while-holding item can share a key, and a call without hold passes the first
    // filter for both, so the record itself is compared too.
    if (g_init_accumulator == 1 && target != g_new_accumulator) return;
    feed(target, base, value, mode, tr);
}

// Feeds exactly one record, the base for a null key or else the item of that key, without the
// spread over category and held resources that si_collect_statistic does.
void si_collect_accumulator(si *base, double value, int mode, t_trans *tr, hd *key,
                            uint32_t hold) {
    if (!base || !value_ok(base, value)) return;
    accumulate(base, value, mode, tr, key, hold);
}

// The value must already suit the kind: a change for time-weighted kinds, a sample for the others.
// It is returned unchanged on every path. With a null transaction just the base is fed.
double si_collect_statistic(si *s, double value, int mode, t_trans *tr) {
    if (!s || !value_ok(s, value)) return value;
    accumulate(s, value, mode, tr, nullptr, 0);
    if (!tr) return value;
    if (tr->ts_category) accumulate(s, value, mode, tr, &tr->ts_category->h, 0);
    if (g_no_while_holding_stats || !tr->held_rq.first) return value;
    // Marks left by an earlier pass would make accumulate skip items that this transaction should
    // feed.
    for (si *it = next_item(s); it; it = next_item(it)) it->flags &= ~SI_TOUCHED;
    const size_t off = offsetof(rq, l_holder);
    for (rq *r = qd_first<rq>(&tr->held_rq); r; r = qd_nx(off, r)) {
        // Only resources with method_kind 2 count as held here. The one in g_active_pool is left
        // out while its own units are replayed, and requests marked RQ_MOVING are skipped.
        ri *res = r->p_ri;
        if (!res || res->method_kind != 2 || res == g_active_pool || (r->rq_flags & RQ_MOVING))
            continue;
        accumulate(s, value, mode, tr, &res->h, SI_WHILE_HOLDING);
        if (r->data) {
            uv *proto = static_cast<ui *>(r->data)->proto;
            if (proto) accumulate(s, value, mode, tr, &proto->h, SI_WHILE_HOLDING);
        }
    }
    return value;
}

void si_collect(si *s, double value, int mode, t_trans *tr) {
    if (!s) return;
    if (s->flags & SI_ITEM) {
        cf_assert("stats", __LINE__);
        return;
    }
    int k = s->h.kind;
    if (!is_stat_kind(k)) {
        tr_exception(TE_FATAL, "bad statistic passed to si_collect");
        return;
    }
    if (k == K_ARC && value > g_tm_current) return;
    if (!value_ok(s, value)) return;
    // Time-weighted kinds go on as changes, so that one amount fits the base and its items, whose
    // levels differ: level 5 sampled at 8 becomes +3 for all of them. For sample kinds the reverse
    // holds: last value 4 incremented by 1 becomes the sample 5.
    if (si_is_timed(k) && mode == SI_SAMPLE) {
        value -= s->old_val;
        mode = SI_INCREMENT;
    } else if (!si_is_timed(k) && mode == SI_INCREMENT) {
        value += s->old_val;
        mode = SI_SAMPLE;
    }
    si_collect_statistic(s, value, mode, tr);
}

// ---- moving a contribution between items ------------------------------------------

void st_change_cat(si *s, double value, hd *old_key, hd *new_key, t_trans *tr, uint32_t hold) {
    // The base is not fed, as a move leaves the total alone. Moving 1 from an item at 3 to an item
    // at 1 leaves both at 2.
    if (!s || !value_ok(s, value)) return;
    si *oi = nullptr, *ni_ = nullptr;
    for (si *it = next_item(s); it; it = next_item(it)) {
        if ((it->flags & hold) != hold) continue;
        if (old_key && it->key == old_key) oi = it;
        if (new_key && it->key == new_key) ni_ = it;
    }
    // The new key's item is made before the kind is tested, so sample kinds get it too, but they
    // have no level to move.
    if (new_key && !ni_) ni_ = make_item(s, new_key, hold);
    if (!si_is_timed(s->h.kind)) return;
    if (oi) feed(oi, s, -value, SI_INCREMENT, tr);
    if (ni_) feed(ni_, s, value, SI_INCREMENT, tr);
}

// Walks the statistics to which the transaction contributes now and moves its share in each. The
// amounts must equal what was added earlier, or the old item keeps a remainder after the
// transaction has left it.
int st_cat_stat_update(t_trans *tr, hd *old_key, hd *new_key, uint32_t hold) {
    if (old_key == new_key || !tr) return 1;
    si *s;
    if ((s = md_veruve.st.st_population)) st_change_cat(s, 1.0, old_key, new_key, tr, hold);
    mi *m = tr->env.p_mi;
    ni *n = tr->env.p_ni;
    if (m && (s = m->st.st_population)) st_change_cat(s, 1.0, old_key, new_key, tr, hold);
    if (n) {
        if ((s = n->st.st_population)) st_change_cat(s, 1.0, old_key, new_key, tr, hold);
        bool queued = tr->status & TR_QUEUED;
        if (queued && !(tr->status & TR_HAS_SERVER) && (s = n->st.st_qpopulation))
            st_change_cat(s, 1.0, old_key, new_key, tr, hold);
        if (queued && (s = n->st.st_utilization)) {
            // The share is whatever nq_find_util reports for this node, and zero means there is
            // nothing to move.
            double u = nq_find_util(tr, n);
            if (u != 0.0) st_change_cat(s, u, old_key, new_key, tr, hold);
        }
    }
    if (m && (s = m->st.st_utilization)) st_change_cat(s, 1.0, old_key, new_key, tr, hold);
    const size_t off = offsetof(rq, l_holder);
    for (rq *r = qd_first<rq>(&tr->held_rq); r; r = qd_nx(off, r))
        if (r->p_ri && (s = r->p_ri->st.st_utilization))
            st_change_cat(s, (double)r->qty, old_key, new_key, tr, hold);
    return 1;
}

// ---- creation and destruction of a transaction -----------------------------------

void st_add_stats(t_trans *tr) {
    // The change is credited to the current transaction, not to the one being created, so the
    // category and held resources of the current one pick the breakdown items.
    t_trans *cur = g_p_tr;
    si *s;
    if ((s = md_veruve.st.st_population)) si_collect_statistic(s, 1.0, SI_INCREMENT, cur);
    if ((s = md_veruve.st.st_interarrival)) si_collect_statistic(s, 0.0, SI_SAMPLE, cur);
    // The creation time is stamped only while a response statistic exists; st_remove_stats
    // subtracts it from the clock at the end.
    if (md_veruve.st.st_response) tr->tm_create = g_tm_current;
    if (mi *m = tr->env.p_mi) {
        if ((s = m->st.st_population)) si_collect_statistic(s, 1.0, SI_INCREMENT, cur);
        if ((s = m->st.st_utilization)) si_collect_statistic(s, 1.0, SI_INCREMENT, cur);
    }
    if (ni *n = tr->env.p_ni)
        if ((s = n->st.st_population)) si_collect_statistic(s, 1.0, SI_INCREMENT, cur);
}

void st_remove_stats(t_trans *tr) {
    if (tr->status & TR_MONITOR) return;
    t_trans *cur = g_p_tr;
    si *s;
    if (mi *m = tr->env.p_mi) {
        if ((s = m->st.st_population)) si_collect_statistic(s, -1.0, SI_INCREMENT, cur);
        if ((s = m->st.st_utilization)) si_collect_statistic(s, -1.0, SI_INCREMENT, cur);
    }
    if (ni *n = tr->env.p_ni)
        if ((s = n->st.st_population)) si_collect_statistic(s, -1.0, SI_INCREMENT, cur);
    if ((s = md_veruve.st.st_population)) si_collect_statistic(s, -1.0, SI_INCREMENT, cur);
    // Created at 5 and destroyed at 12 gives a response sample of 7.
    if ((s = md_veruve.st.st_response))
        si_collect_statistic(s, g_tm_current - tr->tm_create, SI_SAMPLE, cur);
}

// ---- clearing and reading --------------------------------------------------------------

void si_clear(si *s, int keep) {
    s->cell_cache = s->cells;
    s->tm_start = s->tm_last = g_tm_current;
    s->tm_extra = 0.0;
    s->count = 0;
    s->sum = s->sum_sq = 0.0;
    // The extremes start inverted, so the first sample replaces both.
    s->max = -DBL_MAX;
    s->min = DBL_MAX;
    if (si_is_timed(s->h.kind)) {
        // With keep, the level survives because what it counts is still there after a clear. The
        // extremes then start from that level, since a level exists even before the next change.
        if (!keep) s->old_val = 0.0;
        s->min = s->max = s->old_val;
    } else {
        s->old_val = 0.0;
    }
}

static si *find_record(si *s, hd *key) {
    if (!s) return nullptr;
    // The first record is compared as well, so a null key finds a base whose key is null, and an
    // item can be read directly by passing its own key.
    if (s->key == key) return s;
    for (si *it = next_item(s); it; it = next_item(it))
        if (it->key == key) return it;
    return nullptr;
}

// The caller's array needs room for n_cells entries, one more than the number of bounds given at
// creation.
static void copy_cells(si *s, r_histogram *hist) {
    if (!hist || !s->cells) return;
    for (int i = 0; i < s->n_cells; i++) hist[i] = s->cells[i];
}

int gt_discrete(si *s, hd *key, int *count, double *mean, double *variance, double *min,
                double *max, r_histogram *hist, double *last) {
    si *r = find_record(s, key);
    if (!r) {
        if (count) *count = 0;
        for (double *p : {mean, variance, min, max, last})
            if (p) *p = 0.0;
        return 0;
    }
    int n = r->count;
    // The first arrival gave no sample, so three arrivals are averaged over two gaps. The count
    // handed back still includes it.
    if (r->h.kind == K_INTERARRIVAL) n = n > 0 ? n - 1 : 0;
    double m = n > 0 ? r->sum / n : 0.0;
    double v = 0.0;
    if (n > 1) {
        // This is the sample variance, worked out from the running sums. Samples 1, 2 and 3 give
        // sum 6, sum_sq 14 and mean 2, so (14 - 12) / 2 = 1. Rounding can push the difference
        // slightly below zero, hence the clamp.
        v = (r->sum_sq - m * m * n) / (n - 1);
        if (!(v > 0.0)) v = 0.0;
    }
    if (count) *count = r->count;
    if (mean) *mean = m;
    if (variance) *variance = v;
    // Before the first sample these are still the start values from si_clear, DBL_MAX for min and
    // -DBL_MAX for max.
    if (min) *min = r->min;
    if (max) *max = r->max;
    copy_cells(r, hist);
    if (last) *last = r->old_val;
    return 1;
}

int gt_continuous(si *s, hd *key, double *duration, double *mean, double *variance, double *min,
                  double *max, double *last, r_histogram *hist) {
    si *r = find_record(s, key);
    if (!r) {
        for (double *p : {duration, mean, variance, min, max, last})
            if (p) *p = 0.0;
        return 0;
    }
    if (!si_is_timed(r->h.kind))
        // read as it is: bringing a sample statistic "up to now" would corrupt it
        tr_exception(TE_WARNING, "gt_continuous: unknown statistic passed");
    else
        si_update(r);
    // This relies on si_update having closed the last stretch. Level 2 for 4 units and then 5 for
    // 6 units give sum 38 over 10, mean 3.8, and variance 166/10 - 14.44 = 2.16.
    double d = g_tm_current - r->tm_start + r->tm_extra;
    double m, v = 0.0, lo, hi, lv;
    if (d != 0.0) {
        m = r->sum / d;
        v = r->sum_sq / d - m * m;
        if (!(v > 0.0)) v = 0.0;
        lo = r->min;
        hi = r->max;
        lv = r->old_val;
    } else {
        // With no time passed there is nothing to average, so the present level stands for mean,
        // extremes and last value, and the variance stays 0.
        m = lo = hi = lv = r->old_val;
    }
    if (duration) *duration = d;
    if (mean) *mean = m;
    if (variance) *variance = v;
    if (min) *min = lo;
    if (max) *max = hi;
    if (last) *last = lv;
    copy_cells(r, hist);
    return 1;
}

// The readers made from this macro differ in name only.
#define SAMPLE_READER(fn)                                                                   \
    int fn(si *stat, hd *stat_cat, int *count, double *mean, double *variance,              \
           double *minumum, double *maximum, r_histogram *histogram, double *last_val) {    \
        return gt_discrete(stat, stat_cat, count, mean, variance, minumum, maximum,         \
                           histogram, last_val);                                            \
    }
// Here the last value comes before the histogram, the reverse of the sample readers.
#define LEVEL_READER(fn)                                                                    \
    int fn(si *stat, hd *stat_cat, double *duration, double *mean, double *variance,        \
           double *minumum, double *maximum, double *last_value, r_histogram *histogram) {  \
        return gt_continuous(stat, stat_cat, duration, mean, variance, minumum, maximum,    \
                             last_value, histogram);                                        \
    }
SAMPLE_READER(get_interarrival)
SAMPLE_READER(get_discrete)
SAMPLE_READER(get_arc)
SAMPLE_READER(get_lifetime)
SAMPLE_READER(get_qresponse)
SAMPLE_READER(get_response)
LEVEL_READER(get_continuous)
LEVEL_READER(get_population)
LEVEL_READER(get_qpopulation)
LEVEL_READER(get_quantity)
LEVEL_READER(get_utilization)
