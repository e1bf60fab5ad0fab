// String-keyed hash tables: find, find next, intern, add and remove, with a
// cursor for walking the entries of one key.  Keys are not copied.
#pragma once

#include <cstdint>

struct ht_entry {
    ht_entry *next;
    intptr_t value;
    const char *key;
    long len;  // negative: the entry was interned and found again
};

enum { HT_BLOCK_ENTRIES = 1024 };  // entry 0 of a block is the block link

struct ht_table {
    long n_alloc;       // entries allocated so far (1024 per block)
    long n_buckets;
    ht_entry **cursor;  // the link before the entry last found, or null
    int cursor_live;    // the cursor's link already points at the next candidate
    ht_entry *free_list;
    ht_entry *blocks;   // chained through entry 0's next
    ht_entry *bucket[];
};

enum {
    HT_FIND = 0,
    HT_FIND_NEXT = 1,
    HT_INTERN = 2,
    HT_ADD = 3,
    HT_REMOVE = 4,
    HT_REMOVE_NEXT = 5,
    HT_FIND_FLAGGED = 6,
};

ht_table *ht_create(long n);
void ht_destroy(ht_table *t);
long ht_hash(long n, const char *key, long len);
// bucket -1: computed with ht_hash
intptr_t ht_oper(int op, ht_table *t, intptr_t value, const char *key, long len, long bucket);
// the link before the next match (null when none); from the cursor when next
ht_entry **hs_find(ht_table *t, intptr_t value, const char *key, long len, long bucket, int next);
ht_entry *hs_add(ht_table *t, intptr_t value, const char *key, long len, long bucket);
void hs_extend(ht_table *t);
