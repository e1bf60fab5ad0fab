// Transactions as stack-copying coroutines: creation by copying a stretch of
// the creator's stack, switching through the calendar, buffer growth,
// destruction and the free list, the root transaction.
#pragma once

#include <cstdio>

#include "machdep.h"
#include "records.h"

// the root: a static record followed by its context and two signal actions
struct tr_root_block {
    t_trans tr;
    tr_context ctx;
    unsigned char sa_new[160];
    unsigned char sa_old[160];
};
extern tr_root_block g_tr_root;

extern t_trans *g_p_tr;       // the transaction being worked on
extern t_trans *a_trans;      // the transaction actually running
extern t_trans *b_trans;      // transaction of the last trace or break
extern t_trans *g_p_tr_root;
extern t_trans *g_p_select;   // most recently switched in
extern qd_head g_qh_tr;       // all live transactions but the root
extern double g_tm_current;   // the clock

// settings
extern int32_t g_stack_default;
extern int32_t g_stack_increment;
extern int32_t g_stack_spare;
extern int32_t g_stack_relocate;
extern int32_t g_n_tr_max_free;

// kernel state and counters
extern qd_head g_tr_free_qh;
extern long g_n_tr_allocated, g_n_tr_freed, g_n_tr_free, g_n_tr_extended, g_n_tr_created,
    g_n_tr_alive, g_n_tr_destroyed;
extern uint32_t g_tr_id_seq;
extern long g_tr_id_seq_overflow;
extern char *g_tr_top_max;  // highest stk_top of any transaction made since the last reset

extern const char *ce_product;  // "KEL/rtl"
extern fh fh_main;

t_trans *tr_split(int op, ci *category, intptr_t phase, ci *port, long extra, int copy_unshared,
                  int frame_kind) noexcept __attribute__((returns_twice, noinline));
t_trans *tr_alloc(long extra, int frame_kind, int copy_unshared) noexcept
    __attribute__((returns_twice, noinline));
void tr_switch(int gone) noexcept __attribute__((noinline));
t_trans *tr_destroy(t_trans *tr, t_trans *heir) noexcept;
void tr_free(t_trans *tr) noexcept;
void tr_extend(t_trans *tr, long n) noexcept;
void tr_clone(t_trans *tr, char *old_base, char *old_end) noexcept;
void tr_ini_root(fr *main_fr, fh *p_fh_main) noexcept;
long tr_overflow(long n, t_trans *tr) noexcept;
void f_set_name_t_trans(t_trans *tr, const char *text) noexcept;
unsigned long f_get_status_t_trans(t_trans *tr, unsigned long mask) noexcept;
void tr_simple_dump(FILE *f);

// a buffer address for a process-stack address of a switched-out transaction
inline char *tr_map(t_trans *tr, const void *a) {
    return (char *)a + (tr->stk_end - tr->stk_top);
}
// at reset, once every transaction is gone
void tr_reset_ids();
