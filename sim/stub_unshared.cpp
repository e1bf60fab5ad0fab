// TEMPORARY STUB until memory blocks are built: plain blocks, freed with
// their frame.
#include <cstdlib>

#include "microtask.h"
#include "unshared.h"
void *ma_new(long size) {
    ma_handle *h = (ma_handle *)calloc(1, sizeof(ma_handle));
    h->magic = MA_HANDLE_MAGIC;
    h->block = (ma_block *)calloc(1, sizeof(ma_block) + size_t(size));
    h->block->magic = MA_BLOCK_MAGIC;
    h->block->count = 1;
    h->owner = g_p_tr->p_fr;
    h->next = g_p_tr->p_ma;
    g_p_tr->p_ma = h;
    return h->block->data;
}
static void drop(t_trans *tr, ma_handle **pp) {
    ma_handle *h = *pp;
    *pp = h->next;
    free(h->block);
    free(h);
    (void)tr;
}
int ma_free_data(void *data) {
    for (ma_handle **pp = &g_p_tr->p_ma; *pp; pp = &(*pp)->next)
        if ((*pp)->block->data == data) {
            drop(g_p_tr, pp);
            return 1;
        }
    return 0;
}
void ma_release_frame(t_trans *tr, fr *frame) {
    while (tr->p_ma && tr->p_ma->owner == frame) drop(tr, &tr->p_ma);
}
