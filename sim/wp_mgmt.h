// Watch points: the table of the addresses that blocked transactions watch,
// and the wake-up of every transaction watching an address that changed.
#pragma once

#include <cstdint>

#include "records.h"

struct wp_entry;

extern int32_t wp_table_size;  // requested size, a variable of the language
extern qd_head *g_a_qh_wp;   // the buckets, null until the first reset
extern uint32_t wp_table_mask;

// at every reset: builds the table the first time, empties it every time
void wp_init();
// The number of buckets for a requested size; the size is adjusted as the
// rules have it, with their warnings.
uint32_t wp_bucket_count(int32_t *size);
// registers the current transaction's n watch entries (n at least 3)
void wp_post(int n);
// unregisters the current transaction's entries
void wp_remove();
// unregisters the entries of t, if any are registered (before its array is
// freed: at its block node's departure and at its destruction)
void wp_remove_tr(t_trans *t);
// wakes the transactions watching the address; returns how many were posted
int wp_update(void *address);
