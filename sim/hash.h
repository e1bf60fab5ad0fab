// String-keyed hash tables: find, find next, intern, add and remove.
#pragma once

#include <cstdint>

struct ht_table;

enum { HT_FIND = 0, HT_FIND_NEXT = 1, HT_INTERN = 2, HT_ADD = 3, HT_REMOVE = 4,
       HT_REMOVE_NEXT = 5, HT_FIND_FLAGGED = 6 };

ht_table *ht_create(int n);
// bucket -1: computed from the key
intptr_t ht_oper(int op, ht_table *t, intptr_t value, const void *key, int len, int bucket);
