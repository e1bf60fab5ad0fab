// TEMPORARY STUB until the hash tables are built: one list, find/add/remove.
#include <cstdlib>
#include <cstring>

#include "hash.h"

// Keeps each table as one linked list, searched from the front by key length and bytes. An entry
// holds the caller's key pointer, not a copy, so those bytes must stay in place while the entry
// lives.
struct ht_entry {
    ht_entry *next;
    intptr_t value;
    const void *key;
    int len;
};
struct ht_table {
    ht_entry *first;
};
ht_table *ht_create(int) { return (ht_table *)calloc(1, sizeof(ht_table)); }
intptr_t ht_oper(int op, ht_table *t, intptr_t value, const void *key, int len, int) {
    ht_entry **pp = &t->first;
    // pp stops on the link to the match, so removal needs no previous entry; a zero value matches
    // on the key alone.
    for (; *pp; pp = &(*pp)->next)
        if ((*pp)->len == len && !memcmp((*pp)->key, key, len) && (!value || (*pp)->value == value))
            break;
    if (op == HT_FIND) return *pp ? (*pp)->value : 0;
    if (op == HT_ADD) {
        ht_entry *e = (ht_entry *)malloc(sizeof *e);
        *e = {t->first, value, key, len};
        // No duplicate check: the newest entry hides older ones with its key.
        t->first = e;
        return value;
    }
    if (op == HT_REMOVE && *pp) {
        ht_entry *e = *pp;
        intptr_t v = e->value;
        *pp = e->next;
        free(e);
        return v;
    }
    return 0;
}
