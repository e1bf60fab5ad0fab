// Transaction memory blocks (reference counted, owned by a frame) and
// unshared variables (one instance per transaction in its stack buffer).
#pragma once

#include "records.h"

enum { MA_HANDLE_MAGIC = 1901, MA_BLOCK_MAGIC = 1902 };
struct ma_block {
    int32_t magic;
    int32_t count;
    alignas(16) char data[];
};
struct ma_handle {
    int32_t magic;
    ma_handle *next;
    ma_block *block;
    fr *owner;
};

void *ma_new(long size);
int ma_free(ma_handle *h, t_trans *tr);
int ma_free_data(void *data);
void ma_release_frame(t_trans *tr, fr *frame);  // handles owned by that frame
void ma_dup_all(t_trans *to, t_trans *from);    // at creation
void ma_free_all(t_trans *tr);                  // at tr_free

extern ui ui_null;
void *uv_ref(t_trans *tr, uv *proto);
ui *ui_create(t_trans *tr, void *value, int no_implicit, int copy);
int ui_delete(t_trans *tr, void *value);
ui *ui_find(t_trans *tr, void *addr, t_trans **place);
int ui_next(t_trans *tr, ui **inst, rq **req);
ui *ui_ref(void *value);
uv *uv_uv(void *value);
void *uv_tt(void *value);
void *f_reference_unshared_t_trans(t_trans *tr, void *value);
void *f_has_unshared_t_trans(t_trans *tr, void *value);
int f_purge_unshared_t_trans(t_trans *tr, void *value);
pa *pa_find(void *addr);
