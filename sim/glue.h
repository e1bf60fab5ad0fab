// Calls generated code makes on entering and leaving submodels and nodes,
// the waits at allocate, block and join nodes, and small helpers.
#pragma once

#include "records.h"

extern int i_n;              // step of the allocate and block protocols
extern t_trans *g_p_tr_tmp;  // result of creations in generated methods
extern double g_pri_tmp;
extern long g_n_select;
extern qd_head g_join_qh;
extern qd_head g_block_qh;

int sm_f_submodel(mi *m, fh *f, intptr_t saved[3], fr *frame) noexcept;
void em_f_submodel(mi *m, mi *caller, intptr_t saved[3], double t_entry, fr *frame) noexcept;
void sl_f_node(ni *n, fh *f, fr *frame) noexcept;
void el_f_node(ni *n, ni *prev, double t_entry, fr *frame) noexcept;
void sl_f_tm0_node(ni *n, fh *f, fr *frame) noexcept;
void el_f_tm0_node(ni *n, ni *prev, fr *frame) noexcept;
void sl_f_source_node(ni *n, fh *f, fr *frame) noexcept;
void el_f_source_node(ni *n, ni *prev, fr *frame) noexcept;
int st_alloc_done(int step) noexcept;
int st_block_done(int step, int n, void **array) noexcept;
int st_join_done(ni *node, t_trans *heir) noexcept;
double st_compute_double(int op, double old, double value);
void st_trans_ts_name(t_trans *tr, const char *text);
fh *fh_find(void *code);
fr *fr_next(t_trans *tr, fr *frame);
t_trans *sl_node_setup(ni *node, size_t *off, qd_head **head);
t_trans *sl_safe_node_setup(ni *node, size_t *off, qd_head **head, t_trans ***array);
hd *f_contains_t_trans(t_trans *tr, hd *object, long count, long size);

// a watch entry of a blocked transaction (filled by the watch points)
struct wp_entry {
    uint32_t bucket;
    void *addr;
    wp_entry *next;
    wp_entry *prev;
    t_trans *tr;
};
