// Watch points: a hash table of buckets keyed by address, each bucket in
// order of address, then of the watcher's queue priority (highest first),
// then of registration; entries are the watch arrays of blocked
// transactions.
#include "wp_mgmt.h"

#include <cstdlib>

#include "ev_hash.h"
#include "exception.h"
#include "glue.h"
#include "microtask.h"
#include "queue.h"

int32_t wp_table_size = 1024;
qd_head *g_a_qh_wp = nullptr;
uint32_t wp_table_mask = 0;

namespace {

const size_t L_WP = offsetof(wp_entry, next);
static_assert(offsetof(wp_entry, prev) == offsetof(wp_entry, next) + sizeof(void *),
              "a watch entry's links are a list link");

enum : int { MIN_SIZE = 32, DEFAULT_SIZE = 1024, LARGE_SIZE = 32768, MAX_SIZE = 1048576 };

// Links made or broken: a walk that posted a transaction (whose trace may
// run actions) starts its bucket again when this moved.
unsigned s_changes = 0;

uintptr_t key(const void *a) { return reinterpret_cast<uintptr_t>(a); }

// Objects are 8- or 16-byte aligned: a multiplicative hash spreads the
// addresses over every bucket.
uint32_t bucket_of(const void *a) {
    return uint32_t((uint64_t(key(a)) * 0x9E3779B97F4A7C15ull) >> 32) & wp_table_mask;
}

// from the bucket's end backwards, so that equal keys keep their order
void insert(wp_entry *e) {
    e->bucket = bucket_of(e->addr);
    qd_head *h = &g_a_qh_wp[e->bucket];
    wp_entry *p = static_cast<wp_entry *>(h->last);
    while (p && (key(p->addr) > key(e->addr) ||
                 (p->addr == e->addr && p->tr->nq_priority < e->tr->nq_priority)))
        p = p->prev;
    qd_inafter(L_WP, h, p, e);
    s_changes++;
}

bool linked(wp_entry *e) {
    return g_a_qh_wp && e->addr && e->bucket <= wp_table_mask && qd_member(L_WP, &g_a_qh_wp[e->bucket], e);
}

}  // namespace

uint32_t wp_bucket_count(int32_t *size) {
    if (*size < MIN_SIZE) {
        *size = DEFAULT_SIZE;
    } else if (*size > MAX_SIZE) {
        tr_exception(TE_WARNING, "watch point table size too large.");
        *size = MAX_SIZE;
    } else if (*size > LARGE_SIZE) {
        tr_exception(TE_WARNING, "watch point table size suspiciously large.");
    }
    if (*size == MIN_SIZE) return MIN_SIZE;
    uint32_t n = 64;
    while (n < uint32_t(*size)) n <<= 1;
    return n;
}

void wp_init() {
    if (!g_a_qh_wp) {
        uint32_t n = wp_bucket_count(&wp_table_size);
        g_a_qh_wp = static_cast<qd_head *>(calloc(n, sizeof(qd_head)));
        if (!g_a_qh_wp) {
            tr_exception(TE_FATAL, "watch point table could not be allocated");
            return;
        }
        wp_table_mask = n - 1;
        return;
    }
    // an entry left over is unregistered, not left linked to an empty bucket
    for (uint32_t i = 0; i <= wp_table_mask; i++)
        while (g_a_qh_wp[i].first) qd_rmhead(L_WP, &g_a_qh_wp[i]);
    s_changes++;
}

void wp_post(int n) {
    t_trans *tr = g_p_tr;
    wp_entry *w = static_cast<wp_entry *>(tr->p_wp);
    if (n < 3 || !w) {
        cf_assert(__FILE__, __LINE__);
        return;
    }
    if (!g_a_qh_wp) {
        tr_exception(TE_FATAL, "watch point table not initialized");
        return;
    }
    // registered again without being removed: never linked twice
    wp_remove_tr(tr);
    w[n - 3].addr = tr->env.p_ni;
    w[n - 2].addr = tr;
    w[n - 1].addr = nullptr;
    w[n - 1].tr = nullptr;
    for (int i = 0; i < n - 1; i++) {
        w[i].tr = tr;
        if (w[i].addr) insert(&w[i]);
    }
}

void wp_remove_tr(t_trans *t) {
    wp_entry *w = static_cast<wp_entry *>(t->p_wp);
    if (!w) return;
    for (; w->tr; w++)
        if (linked(w)) {
            qd_remove(L_WP, &g_a_qh_wp[w->bucket], w);
            s_changes++;
        }
}

void wp_remove() { wp_remove_tr(g_p_tr); }

int wp_update(void *address) {
    if (!g_a_qh_wp) {
        tr_exception(TE_WARNING, "watch point table not initialized");
        return 0;
    }
    if (!address) return 0;
    qd_head *h = &g_a_qh_wp[bucket_of(address)];
    int posted = 0;
    for (wp_entry *e = static_cast<wp_entry *>(h->first); e && key(e->addr) <= key(address);) {
        t_trans *t = e->tr;
        if (e->addr == address && (t->status & TR_SERVED) && !(t->status & TR_POSTED)) {
            unsigned changes = s_changes;
            tr_post(t, 0.0);
            posted++;
            if (changes != s_changes) {
                e = static_cast<wp_entry *>(h->first);
                continue;
            }
        }
        e = e->next;
    }
    return posted;
}
