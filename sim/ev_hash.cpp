// The event calendar: posted transactions linked through l_event into an
// array of buckets indexed by the low bits of a bucket number (time times
// an estimated inverse bucket width).  Bucket count and width adapt to the
// population; postings next to the last ones and at the latest time are
// constant time.
#include "ev_hash.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "exception.h"
#include "vez_pr.h"
#include "microtask.h"
#include "trace.h"

// Holds pending transactions in time order and hands back the earliest. tr_post turns a time into
// a bucket number, stores it in vbn and links the transaction into a sorted list, trying the
// neighbours of recent postings before it searches. ev_remove scans forward from g_ev_vbn, and
// ev_resize picks a new bucket count and width that rebuild applies by relinking the pending
// events. Several bucket numbers share one list, so the order inside it is by vbn, then time, then
// falling priority, with equals in posting order. ev_init has to run before the first posting.
qd_head *g_ev_calendar = nullptr;
// Bucket count minus one. The count must be a power of two for the masking to work.
uint32_t g_ev_mask = 15;
// Unmasked bucket number where the search for the earliest event starts; g_ev_p_qh is the list it
// maps to, and the two are changed together.
uint32_t g_ev_vbn = 0;
qd_head *g_ev_p_qh = nullptr;
long g_ev_length = 0, g_ev_max_length = 0;
// Lists holding at least one event, kept by ins_after and unlink and compared with the bucket
// count in ev_resize.
long g_ev_nonempty = 0;
// The last postings with zero and with positive delay. They serve as list neighbours for the next
// posting, so they must be dropped before the event they name leaves its list.
t_trans *g_ev_current = nullptr, *g_ev_future = nullptr;
// Buckets per unit of time: with 2.0, time 7.3 gets bucket number 14.
double g_ev_inv_width = 1.0;

// Sum and number of the delays that needed the general search in tr_post; ev_resize derives the
// bucket width from them.
double g_ev_sum = 0.0;
long g_ev_count = 0;
double g_ev_max_time = 0.0;
double g_ev_truncate = 0.0;

long g_ev_samples = 100;
double g_ev_width_thresh = 8.0;
double g_ev_min_occupancy = 0.25;
long g_ev_expand_thresh = 32, g_ev_shrink_thresh = 0;

double g_ev_time = 0.0;
// Starting at the largest value keeps order_check from reporting a priority error on the first
// removal.
int32_t g_ev_epriority = INT32_MAX;
t_trans *g_ev_last_tr = nullptr;
ni *g_ev_last_ni = nullptr;

long g_post_count = 0, g_remove_count = 0, g_ev_reorganized = 0;
long g_ev_searched = 0, g_ev_current_searched = 0, g_ev_current_postings = 0,
     g_ev_future_searched = 0, g_ev_future_postings = 0;

namespace {

constexpr uint32_t k_min_buckets = 16;

inline t_trans *nx(t_trans *e) { return static_cast<t_trans *>(e->l_event.next); }
inline t_trans *pv(t_trans *e) { return static_cast<t_trans *>(e->l_event.prev); }

// Bucket number of a time; huge times saturate instead of overflowing the
// conversion.
inline uint32_t bucket_number(double t, double inv_width) {
    double x = t * inv_width;
    // Written as a negated comparison so that NaN lands in bucket 0 along with zero and negative
    // times.
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return 0xffffffffu;
    return static_cast<uint32_t>(x);
}

// With 16 buckets the numbers 3, 19 and 35 all map to list 3; the vbn kept in the event tells them
// apart.
inline qd_head *bucket_of(uint32_t vbn) { return &g_ev_calendar[vbn & g_ev_mask]; }

// e null: at the head
inline void ins_after(qd_head *h, t_trans *e, t_trans *tr) {
    t_trans *n = e ? nx(e) : static_cast<t_trans *>(h->first);
    tr->l_event.prev = e;
    tr->l_event.next = n;
    if (e)
        e->l_event.next = tr;
    else
        h->first = tr;
    if (n) {
        n->l_event.prev = tr;
    } else {
        // h->last still holds the old tail here, so null means the list was empty until now.
        if (!h->last) ++g_ev_nonempty;
        h->last = tr;
    }
}

// e null: at the tail
inline void ins_before(qd_head *h, t_trans *e, t_trans *tr) {
    // Before e is the same as after its predecessor; a null predecessor means the head.
    ins_after(h, e ? pv(e) : static_cast<t_trans *>(h->last), tr);
}

// tr must be in list h, because the head and tail are patched there when a neighbour is missing.
inline void unlink(qd_head *h, t_trans *tr) {
    t_trans *n = nx(tr), *p = pv(tr);
    if (p)
        p->l_event.next = n;
    else
        h->first = n;
    if (n)
        n->l_event.prev = p;
    else
        h->last = p;
    if (!h->first) --g_ev_nonempty;
    // tr_post takes a non-null link as a sign of an event still linked, so both must be cleared.
    tr->l_event.next = tr->l_event.prev = nullptr;
}

// Backward among events of the new one's time, from e: stop after the first
// one that must stay before it.
void rule_b(qd_head *h, t_trans *e, t_trans *tr, long &searched) {
    const uint32_t v = tr->vbn;
    const double t = tr->ev_time;
    const int32_t pri = tr->epriority;
    for (; e; e = pv(e)) {
        ++searched;
        // Equal priority stops the walk, which keeps posting order. With priorities 9, 5, 3 at one
        // time, a new 5 passes the 3, stops at the old 5 and lands between them.
        if (e->vbn < v || e->epriority >= pri || e->ev_time != t) break;
    }
    ins_after(h, e, tr);
}

// Forward among events of the new one's time, from e: stop before the first
// one that must come after it.
void rule_f(qd_head *h, t_trans *e, t_trans *tr, long &searched) {
    const uint32_t v = tr->vbn;
    const double t = tr->ev_time;
    const int32_t pri = tr->epriority;
    for (; e; e = nx(e)) {
        ++searched;
        // Events of equal priority are passed, so the new one goes behind them. Running off the
        // end makes e null, which appends at the tail.
        if (v < e->vbn || pri > e->epriority || e->ev_time != t) break;
    }
    ins_before(h, e, tr);
}

// General backward search from e for an event earlier than the bucket's last.
void rule_s(qd_head *h, t_trans *e, t_trans *tr, long &searched) {
    const uint32_t v = tr->vbn;
    const double t = tr->ev_time;
    const int32_t pri = tr->epriority;
    for (; e; e = pv(e)) {
        ++searched;
        // Later bucket numbers are skipped and an earlier one ends the search, since the list is
        // sorted by vbn first.
        if (e->vbn > v) continue;
        if (e->vbn < v) break;
        if (e->ev_time > t) continue;
        // Reached with a time no later than the new one. An earlier time, or the same time with at
        // least the same priority, must stay in front.
        if (e->epriority >= pri || e->ev_time != t) break;
        // The same time with a lower priority: rule_b goes on past the rest of the lower ones.
        rule_b(h, pv(e), tr, searched);
        return;
    }
    ins_after(h, e, tr);
}

// Next to p, an event of the same time as tr.
inline void place_near(qd_head *h, t_trans *p, t_trans *tr, long &searched) {
    // The caller has already given tr the vbn of p. Equal priority links right behind p without a
    // search, so a run of like postings is cheap.
    if (tr->epriority == p->epriority)
        ins_after(h, p, tr);
    else if (tr->epriority > p->epriority)
        rule_b(h, pv(p), tr, searched);
    else
        rule_f(h, nx(p), tr, searched);
}

// A zeroed bucket array; a large one on huge pages where the system allows,
// since posting touches it at random.
qd_head *alloc_buckets(uint32_t n) {
    const size_t bytes = static_cast<size_t>(n) * sizeof(qd_head);
    constexpr size_t huge = 2u << 20;
    // Below 2 MiB the plain zeroed allocation is used.
    if (bytes < huge) return static_cast<qd_head *>(calloc(n, sizeof(qd_head)));
    void *p = aligned_alloc(huge, bytes);
    if (!p) return nullptr;
    // The result is ignored because the advice is optional: without it the array works on ordinary
    // pages.
    madvise(p, bytes, MADV_HUGEPAGE);
    // aligned_alloc does not clear memory, and an empty list needs null ends. Clearing after the
    // advice lets the first touch of the pages come under it.
    memset(p, 0, bytes);
    return static_cast<qd_head *>(p);
}

// The gap between the two limits prevents constant rebuilding: 64 buckets grow at 128 events and
// shrink at 32. At the minimum of 16 the shrink limit is 0.
void set_thresholds() {
    long nb = static_cast<long>(g_ev_mask) + 1;
    g_ev_expand_thresh = 2 * nb;
    g_ev_shrink_thresh = nb > static_cast<long>(k_min_buckets) ? nb / 2 : 0;
}

// The bucket holding the earliest event and its bucket number, without
// changing the position; null when the calendar is empty.
qd_head *find_earliest(uint32_t *pv_out, bool warn) {
    if (g_ev_length <= 0) return nullptr;
    const uint32_t nb = g_ev_mask + 1;
    uint32_t v = g_ev_vbn;
    uint32_t i = v & g_ev_mask;
    // Looks at one bucket for each of nb consecutive numbers. A head with another number belongs
    // to a later round: with 16 buckets, at position 3, a head numbered 19 in list 3 is passed
    // over in favour of one numbered 5 in list 5.
    for (uint32_t k = 0; k < nb; ++k) {
        t_trans *f = static_cast<t_trans *>(g_ev_calendar[i].first);
        if (f && f->vbn == v) {
            *pv_out = v;
            return &g_ev_calendar[i];
        }
        if (++v == 0 && warn) tr_exception(TE_WARNING, "event list bucket index overflow");
        i = (i + 1) & g_ev_mask;
    }
    // nothing within a year: the head with the smallest bucket number
    qd_head *best = nullptr;
    // Comparing heads is enough, as each list starts with its smallest bucket number.
    uint32_t bv = 0;
    i = g_ev_vbn & g_ev_mask;
    for (uint32_t k = 0; k < nb; ++k, i = (i + 1) & g_ev_mask) {
        t_trans *f = static_cast<t_trans *>(g_ev_calendar[i].first);
        if (f && (!best || f->vbn < bv)) {
            best = &g_ev_calendar[i];
            bv = f->vbn;
        }
    }
    if (best) *pv_out = bv;
    return best;
}

void print_tr_state(const t_trans *t) {
    fprintf(stderr, "  transaction id=%ld,status=0x%lx,time=%lg,epri=%ld,vbn=%lu\n", (long)t->id,
            (unsigned long)t->status, t->ev_time, (long)t->epriority, (unsigned long)t->vbn);
}

void order_check(t_trans *tr) {
    bool bad = false;
    // Removals must not go back in time, nor rise in priority within one time. A breach is
    // reported on stderr and the removal still goes ahead.
    if (tr->ev_time < g_ev_time) {
        fprintf(stderr, "\nev_remove - time error removal=%ld,id=%ld,time=%lg\n", g_remove_count,
                (long)tr->id, tr->ev_time);
        bad = true;
    } else if (tr->ev_time == g_ev_time && tr->epriority > g_ev_epriority) {
        fprintf(stderr, "\nev_remove - priority error removal=%ld,id=%ld,epri=%ld\n",
                g_remove_count, (long)tr->id, (long)tr->epriority);
        bad = true;
    }
    if (bad) {
        print_tr_state(tr);
        fprintf(stderr, "\nev_remove - previous was id=%ld,time=%lg,epri=%ld\n",
                g_ev_last_tr ? (long)g_ev_last_tr->id : 0L, g_ev_time, (long)g_ev_epriority);
        const hd *node = reinterpret_cast<const hd *>(g_ev_last_ni);
        fprintf(stderr, "  node=%s\n", node && node->name ? node->name : "(none)");
    }
    // Recorded after the checks, as the values the next removal is measured against.
    g_ev_time = tr->ev_time;
    g_ev_epriority = tr->epriority;
    g_ev_last_tr = tr;
    g_ev_last_ni = tr->env.p_ni;
}

// Rebuilds the buckets: n of them, inverse width w.
void rebuild(uint32_t n, double w) {
    // n must be a power of two, since n - 1 becomes the mask.
    const uint32_t old_nb = g_ev_mask + 1;
    ++g_ev_reorganized;
    if (g_legal_level >= 2)
        tr_exceptionf(TE_WARNING, "reorganizing calendar from %lg by %ld to %lg by %ld",
                      1.0 / g_ev_inv_width, (long)old_nb, 1.0 / w, (long)n);
    // Allocated before any state changes, so a failure leaves the old calendar in place.
    qd_head *nc = alloc_buckets(n);
    if (!nc) {
        tr_exception(TE_FATAL, "ev_resize - out of heap space");
        return;
    }
    qd_head *oc = g_ev_calendar;
    const uint32_t omask = g_ev_mask, nmask = n - 1;
    g_ev_calendar = nc;
    g_ev_mask = nmask;
    g_ev_inv_width = w;
    // Reset because ins_after counts the lists again as they fill.
    g_ev_nonempty = 0;
    // Starting at the current position takes the nearest buckets first.
    uint32_t i = g_ev_vbn & omask;
    for (uint32_t k = 0; k < old_nb; ++k, i = (i + 1) & omask) {
        t_trans *t = static_cast<t_trans *>(oc[i].first);
        while (t) {
            // Saved before the links are cleared, or the rest of the old list would be lost.
            t_trans *next = nx(t);
            t->l_event.next = t->l_event.prev = nullptr;
            const uint32_t v = bucket_number(t->ev_time, w);
            t->vbn = v;
            qd_head *h = &nc[v & nmask];
            // The walk back from the tail passes later events but not equal times, so events of
            // one time keep their old order and with it their priorities.
            t_trans *e = static_cast<t_trans *>(h->last);
            while (e && (e->vbn > v || (e->vbn == v && e->ev_time > t->ev_time))) e = pv(e);
            ins_after(h, e, t);
            t = next;
        }
    }
    free(oc);
    // Old bucket numbers mean nothing under the new width, so the position is worked out afresh
    // from the clock.
    g_ev_vbn = bucket_number(g_tm_current, w);
    g_ev_p_qh = bucket_of(g_ev_vbn);
    set_thresholds();
}

}  // namespace

void tr_post(t_trans *tr, double delay) noexcept {
    // A transaction may be in the calendar once. A lone event in a list has two null links, so the
    // status bit is needed besides the link tests.
    if (!tr || (tr->status & TR_POSTED) || tr->l_event.next || tr->l_event.prev)
        cf_assert("ev_hash", __LINE__);
    // NaN fails the test on delay below; isfinite stops an infinite delay and a sum beyond the
    // range of a double.
    const double time = g_tm_current + delay;
    // nothing is linked for an impossible time
    if (!(delay >= 0.0) || !std::isfinite(time)) {
        cf_exceptionf(CF_FATAL, "illegal event time requested %g", delay);
        return;
    }
    ++g_post_count;
    tr->status |= TR_POSTED;
    const int32_t pri = tr->epriority;
    long searched = 0;
    if (delay == 0.0) {
        // Raises the mark used by order_check, so an urgent event posted for the present time is
        // not reported as out of order.
        if (pri >= g_ev_epriority) g_ev_epriority = pri;
        tr->ev_time = g_tm_current;
        t_trans *p = g_ev_current;
        if (p) {
            tr->vbn = p->vbn;
            place_near(bucket_of(p->vbn), p, tr, searched);
        } else {
            tr->vbn = g_ev_vbn;
            // Without a neighbour the event goes into the current bucket: behind the head if that
            // is due and has at least the same priority, else in front of it.
            qd_head *h = g_ev_p_qh;
            t_trans *f = static_cast<t_trans *>(h->first);
            if (f && f->vbn <= g_ev_vbn && f->ev_time <= g_tm_current && pri <= f->epriority)
                rule_f(h, nx(f), tr, searched);
            else
                ins_after(h, nullptr, tr);
        }
        g_ev_current = tr;
        g_ev_current_searched += searched;
        ++g_ev_current_postings;
    } else {
        tr->ev_time = time;
        // Postings for one and the same time often come in a row, such as three with delay 5 at an
        // unchanged clock; the second and third then need no bucket computation.
        t_trans *p = g_ev_future;
        g_ev_future = tr;
        if (p && p->ev_time == time) {
            tr->vbn = p->vbn;
            place_near(bucket_of(p->vbn), p, tr, searched);
        } else {
            uint32_t v = bucket_number(time, g_ev_inv_width);
            tr->vbn = v;
            qd_head *h = bucket_of(v);
            t_trans *l = static_cast<t_trans *>(h->last);
            // The fields of the tail are compared next, and the bucket is likely to be out of
            // cache.
            if (l) __builtin_prefetch(&l->l_event);
            if (time > g_ev_max_time) {
                // Set before ev_resize is called, which limits the width by this value.
                g_ev_max_time = time;
                if (time * g_ev_inv_width >= 2147483647.0) {
                    ev_resize();
                    // ev_resize may have changed the width and replaced the array, so number, list
                    // and tail are all taken again. tr is not linked yet, so the rebuild does not
                    // move it.
                    v = bucket_number(time, g_ev_inv_width);
                    tr->vbn = v;
                    h = bucket_of(v);
                    l = static_cast<t_trans *>(h->last);
                }
                // Later than the latest time posted before it, so it belongs at the tail without
                // any comparison.
                ins_after(h, l, tr);
            } else if (!l) {
                ins_after(h, nullptr, tr);
            } else if (v > l->vbn ||
                       (v == l->vbn &&
                        (time > l->ev_time || (time == l->ev_time && pri <= l->epriority)))) {
                ins_after(h, l, tr);
            } else if (v == l->vbn && time == l->ev_time) {
                // Same time as the tail but more urgent, so it moves forward past the lower
                // priorities.
                rule_b(h, pv(l), tr, searched);
            } else {
                // Delays are sampled just here, where the search is costly, so a calendar of cheap
                // postings does not ask for a new width.
                g_ev_sum += delay;
                ++g_ev_count;
                rule_s(h, pv(l), tr, searched);
            }
        }
        g_ev_future_searched += searched;
        ++g_ev_future_postings;
    }
    g_ev_searched += searched;
    if (++g_ev_length > g_ev_max_length) g_ev_max_length = g_ev_length;
    if (g_trace_on) trace_post(tr);
    // Done last, when tr is linked and counted and a rebuild can carry it along.
    if (g_ev_count >= g_ev_samples) ev_resize();
}

// Takes out the given transaction, or the earliest one for null. The unlinking is done here, while
// g_ev_length and TR_POSTED are left untouched in this function; both ways end in ev_taken.
t_trans *ev_remove(t_trans *tr) noexcept {
    // Comes before any list pointer is taken, since a rebuild frees the old array.
    if (g_ev_length < g_ev_shrink_thresh) ev_resize();
    if (tr) {
        // A transaction that is not posted is returned as it is, without further effect.
        if (!(tr->status & TR_POSTED)) return tr;
        unlink(bucket_of(tr->vbn), tr);
    } else {
        uint32_t v = 0;
        qd_head *h = find_earliest(&v, true);
        if (!h) return nullptr;
        // Taking the earliest event moves the position to its bucket; removing a named one leaves
        // the position alone.
        g_ev_vbn = v;
        g_ev_p_qh = h;
        tr = static_cast<t_trans *>(h->first);
        unlink(h, tr);
        if (g_legal_level >= 3) order_check(tr);
    }
    return ev_taken(tr);
}

// Looks at the head of the current bucket and removes nothing. The head is enough, as the most
// urgent event of the earliest time stands there.
t_trans *ev_current(int min_priority) noexcept {
    t_trans *f = g_ev_p_qh ? static_cast<t_trans *>(g_ev_p_qh->first) : nullptr;
    if (f && f->vbn == g_ev_vbn && f->ev_time <= g_tm_current && f->epriority >= min_priority)
        return f;
    return nullptr;
}

// A peek: the position stays and a wrapped bucket number gives no warning.
t_trans *ev_next() noexcept {
    uint32_t v = 0;
    qd_head *h = find_earliest(&v, false);
    return h ? static_cast<t_trans *>(h->first) : nullptr;
}

double ev_next_time() noexcept {
    t_trans *t = ev_next();
    // -1.0 reports an empty calendar.
    return t ? t->ev_time : -1.0;
}

// Yields when an event due now has at least the caller's priority. The caller is posted behind its
// equals, so the waiting one comes first.
void tr_cond_switch() noexcept {
    if (ev_current(g_p_tr->epriority)) {
        tr_post(g_p_tr, 0.0);
        tr_switch(0);
    }
}

void ev_init() noexcept {
    // Settings that are not positive fall back to defaults; others chosen before the call are
    // kept, the bucket width included.
    if (g_ev_samples <= 0) g_ev_samples = 100;
    if (g_ev_width_thresh <= 0.0) g_ev_width_thresh = 8.0;
    if (g_ev_min_occupancy <= 0.0) g_ev_min_occupancy = 0.25;
    if (!(g_ev_inv_width > 0.0)) g_ev_inv_width = 1.0;
    if (!g_ev_calendar) {
        g_ev_mask = k_min_buckets - 1;
        g_ev_calendar = static_cast<qd_head *>(calloc(k_min_buckets, sizeof(qd_head)));
        if (!g_ev_calendar) {
            tr_exception(TE_FATAL, "ev_init - out of heap space");
            return;
        }
    } else {
        // An existing array is reused at its present size, with its list ends cleared.
        memset(g_ev_calendar, 0, (static_cast<size_t>(g_ev_mask) + 1) * sizeof(qd_head));
    }
    set_thresholds();
    g_ev_vbn = 0;
    g_ev_p_qh = g_ev_calendar;
    g_ev_length = g_ev_max_length = g_ev_nonempty = 0;
    g_post_count = g_remove_count = g_ev_reorganized = 0;
    g_ev_searched = g_ev_current_searched = g_ev_current_postings = 0;
    g_ev_future_searched = g_ev_future_postings = 0;
    g_ev_sum = 0.0;
    g_ev_count = 0;
    g_ev_max_time = 0.0;
    g_ev_current = g_ev_future = nullptr;
    g_ev_time = 0.0;
    g_ev_epriority = INT32_MAX;
    g_ev_last_tr = nullptr;
    g_ev_last_ni = nullptr;
}

// With the limit at 0, ev_remove no longer asks for a rebuild as the calendar runs empty. A later
// set_thresholds would set the limit again.
void ev_teardown() noexcept { g_ev_shrink_thresh = 0; }

// Moves the clock and what depends on it: the posting neighbours are dropped because they belong
// to the old time, and the position is recomputed. Pending events keep their times and buckets.
void ev_reset_time(double t) noexcept {
    g_tm_current = t;
    g_ev_time = t;
    g_ev_epriority = INT32_MAX;
    g_ev_current = g_ev_future = nullptr;
    g_ev_vbn = bucket_number(t, g_ev_inv_width);
    g_ev_p_qh = g_ev_calendar ? bucket_of(g_ev_vbn) : nullptr;
}

void ev_resize() noexcept {
    const uint32_t nb = g_ev_mask + 1;
    // Growth is worthwhile if events are spread out: at the default 0.25, 64 buckets need 16 in
    // use.
    const bool well = static_cast<double>(g_ev_nonempty) >= g_ev_min_occupancy * nb;
    uint32_t n = k_min_buckets;
    if (g_ev_length >= 32) {
        unsigned long len = std::min<unsigned long>(g_ev_length, 1ul << 30);
        // The largest power of two not above the length: 100 events give 64 buckets. Below 32
        // events the minimum of 16 stands.
        n = 1u << (63 - __builtin_clzl(len));
    }
    const double old = g_ev_inv_width;
    double w = old;
    const bool sampled = g_ev_count >= g_ev_samples;
    double x = 0.0;
    if (sampled) {
        // Bucket count divided by the mean delay, so that one round of buckets spans a mean delay.
        // 100 samples adding up to 5000 with 64 buckets give 1.28 buckets per unit of time.
        x = static_cast<double>(g_ev_count) * n / g_ev_sum;
        g_ev_truncate = x;
        // A quarter of the old samples stays as a base, so 100 become 25 and 75 more bring on the
        // next estimate.
        g_ev_sum *= 0.25;
        g_ev_count >>= 2;
        w = x;
    }
    // Takes precedence over the samples: buckets must be wide enough to keep the latest time's
    // number below 2147483647.
    if (g_ev_max_time > 0.0 && g_ev_max_time * w >= 2147483647.0) {
        w = 2147483646.0 / g_ev_max_time;
    } else if (sampled) {
        if (!(x > 0.0) || !std::isfinite(x)) {
            w = old;
        } else {
            // Relative change, measured against the smaller value so that both directions count
            // alike. At a limit of 8, going from 1 to 10 gives 9 and is accepted, while 5 to 1
            // gives 4 and is not.
            double change = x > old ? (x - old) / old : (old - x) / x;
            w = change > g_ev_width_thresh ? x : old;
        }
    }
    // Rebuilding needs a full and well spread calendar, a nearly empty one, or a new width. A
    // different n alone is not a reason.
    if (!((well && g_ev_length >= g_ev_expand_thresh) || g_ev_length <= g_ev_shrink_thresh ||
          w != old))
        return;
    if (n == nb && w == old) return;  // nothing would change
    rebuild(n, w);
}

namespace {
struct sorted_ev {
    t_trans *t;
    // Order in which the walk met the event. std::sort is not stable, so this keeps events of one
    // time in list order.
    long seq;
};

void pr_member(const char *label, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats one value into 64 bytes, cutting longer text, and prints it after its label.
void pr_member(const char *label, const char *fmt, ...) {
    char b[64];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    pr_name(1, label, nullptr);
    pr_puts(b);
}

// one pending event on a new line: id @ time/priority[/bucket number]
bool pr_event(t_trans *t, bool calendar_format) {
    // Checked before any field is read for printing; false tells the caller to stop its list.
    if (!tr_legal_level(t)) {
        tr_exceptionf(TE_ERROR, "bad address 0x%lx or corrupt transaction", (unsigned long)t);
        return false;
    }
    char b[96];
    if (calendar_format)
        snprintf(b, sizeof b, "\n%lu @ %g/%d/%lu", (unsigned long)t->id, t->ev_time,
                 (int)t->epriority, (unsigned long)t->vbn);
    else
        snprintf(b, sizeof b, "\n%lu @ %g/%d", (unsigned long)t->id, t->ev_time,
                 (int)t->epriority);
    pr_puts(b);
    return true;
}
}  // namespace

void pr_events() {
    if (pr_silent()) return;
    pr_list(0, "Event Info", nullptr);
    pr_member("c_time", "%g", g_tm_current);
    pr_member("length", "%ld", g_ev_length);
    pr_member("maximum", "%ld", g_ev_max_length);
    pr_member("searches", "%ld", g_ev_searched);
    pr_member("posts", "%ld", g_post_count);
    // Ratios are left out while their divisor is 0.
    if (g_post_count) pr_member("searches/post", "%g", (double)g_ev_searched / g_post_count);
    pr_member("c_time searches", "%ld", g_ev_current_searched);
    pr_member("c_time posts", "%ld", g_ev_current_postings);
    if (g_ev_current_postings)
        pr_member("c_time searches/post", "%g",
                  (double)g_ev_current_searched / g_ev_current_postings);
    pr_member("future searches", "%ld", g_ev_future_searched);
    pr_member("future posts", "%ld", g_ev_future_postings);
    if (g_ev_future_postings)
        pr_member("future searches/post", "%g",
                  (double)g_ev_future_searched / g_ev_future_postings);
    pr_member("calendar size", "%ld", (long)g_ev_mask + 1);
    pr_member("expand threshold", "%ld", g_ev_expand_thresh);
    pr_member("shrink threshold", "%ld", g_ev_shrink_thresh);
    pr_member("min samples", "%ld", g_ev_samples);
    pr_member("bucket width", "%g", 1.0 / g_ev_inv_width);
    pr_member("min occupancy", "%g", g_ev_min_occupancy);
    pr_member("width threshold", "%g", g_ev_width_thresh);
    if (g_ev_reorganized) pr_member("reorganizations", "%ld", g_ev_reorganized);
    pr_end_agg(1);
    if (g_ev_length <= 0 || !g_ev_calendar) return;

    const uint32_t nb = g_ev_mask + 1;
    sorted_ev *buf = nullptr;
    // The sorted listing needs a copy of the event pointers. If memory runs out, buf stays null
    // and the calendar format below is printed instead.
    if (pr_flags & PR_BY_LENGTH) {
        buf = static_cast<sorted_ev *>(malloc(sizeof(sorted_ev) * g_ev_length));
        if (!buf) tr_exception(TE_WARNING, "ev_print - out of memory, printing calendar format");
    }
    long seen = 0;
    if (buf) {
        uint32_t i = g_ev_vbn & g_ev_mask;
        bool ok = true;
        for (uint32_t k = 0; k < nb && ok; ++k, i = (i + 1) & g_ev_mask)
            for (t_trans *t = static_cast<t_trans *>(g_ev_calendar[i].first); t; t = nx(t)) {
                // Keeps writes inside buf, which has room for g_ev_length entries, and ends the
                // walk if links form a loop.
                if (seen >= g_ev_length) {
                    tr_exception(TE_WARNING, "queue length error");
                    ok = false;
                    break;
                }
                buf[seen] = {t, seen};
                ++seen;
            }
        std::sort(buf, buf + seen, [](const sorted_ev &a, const sorted_ev &b) {
            if (a.t->vbn != b.t->vbn) return a.t->vbn < b.t->vbn;
            if (a.t->ev_time != b.t->ev_time) return a.t->ev_time < b.t->ev_time;
            return a.seq < b.seq;
        });
        pr_list(0, "Event List", nullptr);
        for (long k = 0; k < seen; ++k)
            if (!pr_event(buf[k].t, false)) break;
        pr_end_agg(1);
        free(buf);
        return;
    }
    pr_list(0, "Event List (calendar format)", nullptr);
    // Starts at the current bucket and goes once around, so the printed indexes may wrap from the
    // highest to 0.
    uint32_t i = g_ev_vbn & g_ev_mask;
    bool ok = true;
    for (uint32_t k = 0; k < nb && ok; ++k, i = (i + 1) & g_ev_mask) {
        t_trans *t = static_cast<t_trans *>(g_ev_calendar[i].first);
        if (!t) continue;
        char b[32];
        snprintf(b, sizeof b, "\nBucket %ld", (long)i);
        pr_puts(b);
        for (; t && ok; t = nx(t)) {
            // More events than the recorded length means a damaged list or count, so the listing
            // stops.
            if (++seen > g_ev_length) {
                tr_exception(TE_WARNING, "queue length error");
                ok = false;
            } else {
                ok = pr_event(t, true);
            }
        }
    }
    pr_end_agg(1);
}

// Writes directly to stderr instead of through the pr_ functions, and goes through the lists by
// index from 0 rather than from the current position.
void ev_print() {
    fprintf(stderr, "Calandar=\n");
    fprintf(stderr, "  min samples=%ld\n", g_ev_samples);
    fprintf(stderr, "  width threshold=%lg\n", g_ev_width_thresh);
    fprintf(stderr, "  minimum occupancy=%lg\n", g_ev_min_occupancy);
    fprintf(stderr, "  calendar size=%ld\n", (long)g_ev_mask + 1);
    fprintf(stderr, "  expand=%ld\n", g_ev_expand_thresh);
    fprintf(stderr, "  shrink=%ld\n", g_ev_shrink_thresh);
    fprintf(stderr, "  bkt width=%g\n", 1.0 / g_ev_inv_width);
    if (!g_ev_calendar) return;
    for (uint32_t i = 0; i <= g_ev_mask; ++i) {
        t_trans *t = static_cast<t_trans *>(g_ev_calendar[i].first);
        if (!t) continue;
        fprintf(stderr, "  bucket[%ld]=\n", (long)i);
        for (; t; t = nx(t))
            fprintf(stderr, "    id=%ld,time=%g,epriority=%ld,vbn=%ld,\n", (long)t->id, t->ev_time,
                    (long)t->epriority, (long)t->vbn);
    }
}
