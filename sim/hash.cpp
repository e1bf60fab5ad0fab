// String-keyed hash tables with entry blocks and a free list.
#include "hash.h"

#include <cstdlib>
#include <cstring>

#include "exception.h"

// Chains entries per bucket and matches them on key bytes and length, with ht_oper as the entry
// point that checks its arguments, picks the bucket and dispatches to find, add or remove. Entries
// come from blocks through a free list and return there on removal; the blocks themselves are
// released only by ht_destroy. The cursor lives in the table, so a walk over one key's entries
// must not be mixed with other searches or adds on that table.
ht_table *ht_create(long n) {
    if (n < 1) {
        cf_exception(CF_FATAL, "ht_create: invalid parameter");
        return nullptr;
    }
    ht_table *t = (ht_table *)calloc(1, sizeof(ht_table) + (size_t)n * sizeof(ht_entry *));
    if (!t) {
        cf_exception(CF_FATAL, "out of memory");
        return nullptr;
    }
    t->n_buckets = n;
    return t;
}

void ht_destroy(ht_table *t) {
    if (!t) return;
    ht_entry *b = t->blocks;
    while (b) {
        ht_entry *nx = b->next;
        free(b);
        b = nx;
    }
    free(t);
}

// The length seeds the hash and bytes are read unsigned, so the result does not depend on the
// signedness of char. For "A", h starts at 43692, becomes 43757, and 10 buckets give 7.
long ht_hash(long n, const char *key, long len) {
    uint32_t h = (uint32_t)len + 43691u;
    for (long i = 0; i < len; i++) {
        uint32_t c = (unsigned char)key[i];
        h = (h >> 16) + ((c ^ h) & 0xffffu);
    }
    return (long)(h % (uint32_t)n);
}

void hs_extend(ht_table *t) {
    ht_entry *b = (ht_entry *)calloc(HT_BLOCK_ENTRIES, sizeof(ht_entry));
    if (!b) {
        cf_exception(CF_FATAL, "out of memory");
        return;
    }
    b->next = t->blocks;
    t->blocks = b;
    // Threaded backwards so that entry 1 is handed out first; 1023 entries of a block are usable.
    for (int i = HT_BLOCK_ENTRIES - 1; i >= 1; i--) {
        b[i].next = t->free_list;
        t->free_list = &b[i];
    }
    t->n_alloc += HT_BLOCK_ENTRIES;
}

static long abs_len(long l) { return l < 0 ? -l : l; }

ht_entry **hs_find(ht_table *t, intptr_t value, const char *key, long len, long bucket,
                   int next) {
    if (bucket < 0 || bucket >= t->n_buckets) {
        cf_exception(CF_ERROR, "hs_find: invalid hash index");
        return nullptr;
    }
    // A link rather than an entry, so that hs_remove can unlink without looking for the
    // predecessor.
    ht_entry **link;
    if (next && t->cursor) {
        // after a removal the cursor's link already leads to the next candidate
        link = t->cursor_live || !*t->cursor ? t->cursor : &(*t->cursor)->next;
    } else {
        link = &t->bucket[bucket];
    }
    t->cursor_live = 0;
    for (; *link; link = &(*link)->next) {
        ht_entry *e = *link;
        // An interned entry has a negative len, hence the absolute value; a value of 0 matches any
        // entry of the key.
        if (abs_len(e->len) == len && (value == 0 || e->value == value) &&
            memcmp(e->key, key, (size_t)len) == 0) {
            t->cursor = link;
            return link;
        }
    }
    return nullptr;
}

ht_entry *hs_add(ht_table *t, intptr_t value, const char *key, long len, long bucket) {
    if (!t->free_list) hs_extend(t);
    ht_entry *e = t->free_list;
    if (!e) return nullptr;
    t->free_list = e->next;
    // Added at the head without a duplicate check, so the newest entry of a key is found first.
    e->next = t->bucket[bucket];
    t->bucket[bucket] = e;
    e->value = value;
    e->key = key;
    e->len = len;
    t->cursor = &t->bucket[bucket];
    t->cursor_live = 0;
    return e;
}

static intptr_t hs_remove(ht_table *t, ht_entry **link) {
    if (!link) {
        cf_exception(CF_ERROR, "object not removed - not hashed");
        return 0;
    }
    ht_entry *e = *link;
    *link = e->next;
    intptr_t v = e->value;
    e->next = t->free_list;
    e->key = nullptr;
    e->len = 0;
    t->free_list = e;
    t->cursor = link;
    t->cursor_live = 1;  // the next search starts at the removed entry's successor
    return v;
}

intptr_t ht_oper(int op, ht_table *t, intptr_t value, const char *key, long len, long bucket) {
    if (!t || !key || len < 0 || (bucket != -1 && (bucket < 0 || bucket >= t->n_buckets))) {
        cf_exception(CF_FATAL, "ht_oper: invalid parameter");
        return 0;
    }
    if (bucket == -1) bucket = ht_hash(t->n_buckets, key, len);
    if (op == HT_FIND || op == HT_INTERN || op == HT_REMOVE || op == HT_FIND_FLAGGED) {
        // A fresh search that misses must not leave an older position for a later find-next;
        // HT_ADD is absent because hs_add sets the cursor itself.
        t->cursor = nullptr;
        t->cursor_live = 0;
    }
    ht_entry **link;
    switch (op) {
    case HT_FIND:
    case HT_FIND_NEXT:
        link = hs_find(t, value, key, len, bucket, op == HT_FIND_NEXT);
        return link ? (*link)->value : 0;
    case HT_INTERN:
        link = hs_find(t, 0, key, len, bucket, 0);
        if (link) {
            ht_entry *e = *link;
            // Negated once only: length 2 becomes -2 and stays so on later interns. An empty key
            // cannot carry the mark.
            if (e->len > 0) e->len = -e->len;
            return e->value;
        }
        hs_add(t, value, key, len, bucket);
        return value;
    case HT_ADD:
        hs_add(t, value, key, len, bucket);
        return value;
    case HT_REMOVE:
    case HT_REMOVE_NEXT:
        return hs_remove(t, hs_find(t, value, key, len, bucket, op == HT_REMOVE_NEXT));
    case HT_FIND_FLAGGED:
        link = hs_find(t, value, key, len, bucket, 0);
        return link && (*link)->len < 0 ? (*link)->value : 0;
    default:
        return 0;
    }
}
