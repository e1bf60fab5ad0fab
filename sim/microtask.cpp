// Transactions as coroutines.  All transactions run on the one process
// stack, each at the addresses where it was created; a switched-out
// transaction keeps a copy of its stretch of the stack (its image) at the top
// of its private buffer, written back to the same addresses when it resumes.
// A new transaction starts as a copy of a stretch of its creator's stack and
// returns, in both, from the same creation call.
#include "microtask.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <sys/resource.h>

#include "config.h"
#include "diz.h"
#include "diz_trace.h"
#include "ev_hash.h"
#include "exception.h"
#include "nodes.h"
#include "qsib.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "stats.h"
#include "trace.h"
#include "unshared.h"
#include "nq_mgmt.h"
#include "main.h"
#include "version.h"
#include "wp_mgmt.h"

#define TASSERT(c) \
    do {           \
        if (!(c)) cf_assert("microtask", __LINE__); \
    } while (0)

tr_root_block g_tr_root;
t_trans *g_p_tr;
t_trans *a_trans;
t_trans *b_trans;
t_trans *g_p_tr_root;
t_trans *g_p_select;
qd_head g_qh_tr;
double g_tm_current;

// Sizes are in bytes. tr_alloc and tr_extend round buffer sizes up to a multiple of the increment,
// tr_alloc goes no lower than the default, and the spare is headroom added to each request in
// tr_alloc.
int32_t g_stack_default = 2048;
int32_t g_stack_increment = 512;
int32_t g_stack_spare = 256;
int32_t g_stack_relocate = 0x100000;
int32_t g_n_tr_max_free = 0x7fffffff;

// Linked through l_live, the same link that g_qh_tr uses, so a record has to leave the live list
// before tr_free puts it here.
qd_head g_tr_free_qh;
// The allocated count covers records on the free list as well: it rises on malloc and falls on
// free, not when a record is parked or reused.
long g_n_tr_allocated, g_n_tr_freed, g_n_tr_free, g_n_tr_extended, g_n_tr_created, g_n_tr_alive,
    g_n_tr_destroyed;
uint32_t g_tr_id_seq;
long g_tr_id_seq_overflow;
char *g_tr_top_max;

const char *ce_product = "KEL/rtl";
fh fh_main = {{K_FH, 0, "main", nullptr, nullptr, nullptr}, nullptr, 8, 0};

// Stands in for the stack limit when getrlimit fails or reports no limit.
static const long ROOT_STACK_RESERVE = 0x10000000;  // 256 MB

// The root's segment that transactions' images may overwrite while it is
// switched out: [its stack position, g_root_save_top), kept at the end of
// this buffer.
static char *g_root_buf;
// Grows in steps of 4096 bytes and is kept between switches, so the root's later switches seldom
// need realloc.
static size_t g_root_buf_size;
static char *g_root_save_top;

// a transaction record and its saved context are one block
struct tr_block {
    // Has to stay the first member: a t_trans pointer is cast to its block to reach the context,
    // and freeing the record releases the context with it.
    t_trans tr;
    tr_context ctx;
};

// Rounds an address up to a multiple of 16; 0x1001 becomes 0x1010, and 0x1010 stays as it is.
static inline char *round_up16(void *p) {
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}

// Clears a whole record; explicit stores, since the string instruction the
// compiler picks for a fixed-size clear is slow to start on short blocks.
__attribute__((noinline, optimize("no-tree-loop-distribute-patterns"))) static void tr_clear_record(
    t_trans *t) {
    char *p = reinterpret_cast<char *>(t);
    const __m128i z = _mm_setzero_si128();
    size_t n = sizeof(t_trans);
    for (; n >= 64; n -= 64, p += 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), z);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), z);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 32), z);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48), z);
    }
    for (; n >= 16; n -= 16, p += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(p), z);
    if (n) memset(p, 0, n);
}

static void tr_set_header(t_trans *t) {
    t->h.kind = K_TR;
    t->h.flags = 0;
    t->h.name = "";
    t->h.owner = nullptr;
    t->h.description = nullptr;
    t->h.trace_chain = nullptr;
}

// What every transaction does when it is switched in.
static inline void tr_switched_in(t_trans *t) {
    // A null p_context marks the transaction as running. tr_overflow relies on this to choose
    // between the live stack pointer and the saved one.
    t->p_context = nullptr;
    // When the root resumes with an empty calendar, the clock stays at the time of the last event
    // instead of taking the root's own ev_time.
    if (!(g_ev_length == 0 && t == g_p_tr_root)) g_tm_current = t->ev_time;
    g_p_select = t;
    if (g_trace_on) trace_switch_in();
    if (__builtin_expect(g_break_request != 0, 0)) tr_take_break();
}

// Carries the unshared-instance area from an old buffer into tr's buffer.
static void tr_move_unshared(t_trans *tr, char *old_base, char *old_ui_top) {
    // The caller sets stk_base to the new buffer first and keeps the old one allocated until this
    // returns. The cache pointer points into the area, so it shifts by the distance between
    // buffers: with the base moving from 0x1000 to 0x5000, 0x1040 becomes 0x5040.
    size_t len = old_ui_top > old_base ? size_t(old_ui_top - old_base) : 0;
    if (len) memcpy(tr->stk_base, old_base, len);
    tr->ui_top = tr->stk_base + len;
    if (tr->p_ui_cache) tr->p_ui_cache = static_cast<char *>(tr->p_ui_cache) + (tr->stk_base - old_base);
}

// Cuts the frame-record chain of an image at its bottom frame, so that frame
// walks of the new transaction end there.
static void tr_cut_bottom(t_trans *tr) {
    // p_fr_bottom is a process-stack address, so it is first checked to lie wholly inside the
    // stretch the image covers. The write then goes through tr_map into the buffer copy, which
    // leaves the creator's live frame chain whole.
    char *b = reinterpret_cast<char *>(tr->p_fr_bottom);
    if (b && b >= tr->stk_top - (tr->stk_end - tr->stk_sp) && b + sizeof(fr) <= tr->stk_top)
        reinterpret_cast<fr *>(tr_map(tr, b))->prev = nullptr;
}

t_trans *tr_alloc(long extra, int frame_kind, int copy_unshared) noexcept {
    // Returns twice. The creator gets the new record with its image saved; much later the new
    // transaction comes out of the same tr_setjmp and gets its own record. The image runs from the
    // stack position of this call up to top, which frame_kind selects: zero copies up to the
    // creator's own top, another value only up to a frame of that kind.
    t_trans *cr = g_p_tr;
    if (extra < 0) extra = 0;
    char *sp = tr_sp();

    // the image top and the bottom frame record of the new transaction
    char *top;
    fr *bottom;
    if (frame_kind) {
        fr *f = cr->p_fr;
        while (f && !(f->object && f->object->kind == frame_kind)) f = f->prev;
        TASSERT(f);
        // A frame whose function has no argument bytes is not used as the boundary; the next older
        // frame with a known cfa ends the copy instead.
        if (!(f->p_fh && f->p_fh->arg_bytes >= 1)) {
            f = f->prev;
            while (f && !f->cfa) f = f->prev;
            TASSERT(f);
        }
        top = round_up16(f->cfa);
        bottom = f;
    } else {
        top = cr->stk_top;
        bottom = cr->p_fr_bottom;
    }
    // The stretch must be non-empty and must not reach above the creator's own top, because the
    // stack beyond that is not part of the creator's image.
    TASSERT(top > sp && top <= cr->stk_top);

    long ui_len = copy_unshared ? long(cr->ui_top - cr->stk_base) : 0;
    long needed = g_stack_spare + long(top - sp) + extra + ui_len;
    // With a spare of 256, a stretch of 2000 bytes and nothing extra, needed is 2256 and size
    // becomes 2560, five increments of 512. A stretch of 1000 gives 1536, which the next line
    // raises to 2048.
    long size = (needed + g_stack_increment - 1) / g_stack_increment * g_stack_increment;
    if (size < g_stack_default) size = g_stack_default;

    // reuse a record from the free list; drop records whose buffer no longer
    // has the default size (the setting may have changed)
    t_trans *n = nullptr;
    for (t_trans *f = qd_first<t_trans>(&g_tr_free_qh); f;) {
        // The successor is read first, since f may be unlinked or freed below.
        t_trans *nx = qd_nx(TR_OFF(l_live), f);
        long bsz = f->stk_end - f->stk_base;
        if (bsz >= size) {
            qd_remove(TR_OFF(l_live), &g_tr_free_qh, f);
            g_n_tr_free--;
            n = f;
            break;
        }
        if (bsz != g_stack_default) {
            qd_remove(TR_OFF(l_live), &g_tr_free_qh, f);
            g_n_tr_free--;
            free(f->stk_base);
            free(f);
            g_n_tr_freed++;
            g_n_tr_allocated--;
        }
        f = nx;
    }
    char *base, *end;
    if (n) {
        base = n->stk_base;
        end = n->stk_end;
    } else {
        base = static_cast<char *>(malloc(size_t(size)));
        n = static_cast<t_trans *>(malloc(sizeof(tr_block)));
        if (!base || !n) {
            free(base);
            free(n);
            tr_exceptionf(TE_FATAL, "out of memory after allocating %ld transactions",
                          g_n_tr_allocated);
            return nullptr;
        }
        g_n_tr_allocated++;
        end = base + size;
    }

    // The buffer bounds were copied to locals because this wipes them too. A reused buffer may be
    // larger than size, which is why its own end is kept.
    tr_clear_record(n);
    n->stk_base = base;
    n->stk_end = end;
    n->stk_sp = end;
    n->ui_top = base;
    n->p_context = &reinterpret_cast<tr_block *>(n)->ctx;
    n->stk_top = top;
    n->p_fr_bottom = bottom;
    // Frame addresses of the creator hold for the new transaction as well, because its image is
    // written back to the same process-stack addresses.
    n->p_fr = cr->p_fr;

    ma_dup_all(n, cr);
    // Still an address in the creator's buffer at this point; tr_move_unshared rebases it in the
    // creator's branch below.
    if (copy_unshared) n->p_ui_cache = cr->p_ui_cache;

    uint32_t id = g_tr_id_seq + 1;
    // Id 0 belongs to the root, so after 0xffffffff the sequence goes on at 1.
    if (id == 0) {
        tr_exception(TE_WARNING, "transaction id overflow, reusing id's");
        g_tr_id_seq_overflow++;
        id = 1;
    }
    g_tr_id_seq = id;
    n->id = id;

    if (tr_setjmp(n->p_context, n->stk_end, top) == 0) {
        // the creator
        if (copy_unshared) tr_move_unshared(n, cr->stk_base, cr->ui_top);
        // The image ends at stk_end and is as long as the stretch from the saved rsp to top. With
        // top 0x7000 and rsp 0x6c00 it takes 1024 bytes. tr_cut_bottom uses stk_sp to find the
        // image, so this has to come first.
        n->stk_sp = n->stk_end - (top - reinterpret_cast<char *>(n->p_context->rsp));
        tr_cut_bottom(n);
        if (top > g_tr_top_max) g_tr_top_max = top;
        return n;
    }
    // the new transaction, first switched in
    t_trans *self = a_trans;
    // tr_switch sets a_trans before it jumps, so it names the new transaction here.
    tr_switched_in(self);
    return self;
}

t_trans *tr_split(int op, ci *category, intptr_t phase, ci *port, long extra, int copy_unshared,
                  int frame_kind) noexcept {
    t_trans *cr = g_p_tr;
    t_trans *n = tr_alloc(extra, frame_kind, copy_unshared);
    // In the creator g_p_tr is still the creator, so the two differ. In the new transaction
    // tr_switch has already made it current, and the set-up below, done long ago by the creator,
    // must not run again.
    if (n == g_p_tr) {  // in the new transaction
        if (n->status & TR_SINK_PENDING) tr_sink(n, nullptr);
        return n;
    }
    g_n_tr_created++;
    g_n_tr_alive++;
    // After the call the two sides can be told apart by create_op: CR_CREATOR in the creator, the
    // operation itself in the new transaction.
    cr->create_op = CR_CREATOR;

    n->env = cr->env;
    tr_set_header(n);
    n->create_op = op;
    n->entry_category = cr->entry_category;
    n->entry_phase = cr->entry_phase;
    n->entry_port = cr->entry_port;
    n->tm_create = g_tm_current;
    n->ts_category = category;
    n->ts_phase = phase;
    n->ts_port = port;
    n->epriority = 0;
    qd_intail(TR_OFF(l_live), &g_qh_tr, n);
    if (mi *m = n->env.p_mi) {
        qd_intail(TR_OFF(l_member), &m->members, n);
        // A monitor is a member of the submodel but not part of its population; tr_destroy makes
        // the same distinction when it counts down.
        if (op != CR_MONITOR) m->population++;
    }
    br_find_id(n);
    tr_trace_trans_reborn(n);

    switch (op) {
    case CR_POPULATE:
    case CR_CREATE:
    case CR_POPULATE2:
        qsib_add(nullptr, n);
        n->entry_category = category;
        n->entry_phase = phase;
        n->entry_port = port;
        st_add_stats(n);
        if (g_trace_on) {
            if (op == CR_CREATE)
                trace_tr_create(n);
            else
                trace_tr_populate(n);
        }
        break;
    case CR_SPLIT:
        n->status |= TR_SPLIT;
        qsib_add(cr, n);
        st_add_stats(n);
        if (g_trace_on) trace_tr_split(n);
        break;
    case CR_FORK:
        n->ts_parent = cr;
        n->status |= TR_CHILD;
        cr->status |= TR_PARENT;
        qsib_add(cr->children, n);
        st_add_stats(n);
        if (g_trace_on) trace_tr_forked(n);
        break;
    case CR_MONITOR:
        n->epriority = 1;
        n->status |= TR_MONITOR;
        qsib_add(nullptr, n);
        if (g_trace_on) trace_tr_create(n);
        break;
    default:
        tr_exception(TE_FATAL, "tr_create: invalid operation");
        return nullptr;
    }
    n->epriority_save = n->epriority;
    // Posting comes last, when the record is complete. The creator keeps running, and the new
    // transaction first runs when tr_switch takes it from the calendar.
    tr_post(n, 0.0);
    return n;
}

void tr_switch(int gone) noexcept {
    // Picks the next transaction, saves the stack of the current one unless it is gone, and jumps.
    // The call returns only when the current transaction is chosen again, possibly after many
    // others have run.
    t_trans *cur = a_trans;
    t_trans *root = g_p_tr_root;
    if (!gone && g_trace_on) trace_switch_out();

    t_trans *next = ev_take_next();
    if (!next) next = root;
    if (next == cur) {
        tr_switched_in(cur);
        return;
    }

    tr_context *ctx_out = nullptr;
    char *end_out = nullptr, *top_out = nullptr;
    if (cur == root) {
        // save the stretch of the root's stack that images may overwrite
        char *sp = tr_sp();
        top_out = sp;
        // No image reaches above g_tr_top_max, so only the part of the root's stack below it is
        // saved, and nothing at all when sp is already higher. A need of 12544 bytes gives a
        // buffer of 16384.
        if (sp < g_tr_top_max) {
            size_t need = size_t(g_tr_top_max - sp);
            if (need > g_root_buf_size) {
                size_t sz = (need + 4095) & ~size_t(4095);
                char *b = static_cast<char *>(realloc(g_root_buf, sz));
                if (!b) {
                    tr_exception(TE_FATAL, "cannot extend stack, out of memory");
                    return;
                }
                g_root_buf = b;
                g_root_buf_size = sz;
            }
            top_out = g_tr_top_max;
        }
        // The restore has to use the same top as this save, whatever g_tr_top_max has become by
        // then.
        g_root_save_top = top_out;
        end_out = g_root_buf + g_root_buf_size;
        ctx_out = &g_tr_root.ctx;
        root->p_context = ctx_out;
    } else if (!gone) {
        char *sp = tr_sp();
        char *start = tr_map(cur, sp);
        // The image grows down towards the unshared area and must not touch it. If it would start
        // 60 bytes below ui_top, 64 more bytes are requested. Extending moves stk_end, so the
        // mapping has to be computed again afterwards.
        if (start <= cur->ui_top) {
            tr_extend(cur, long(cur->ui_top - start) + 4);
            start = tr_map(cur, sp);
        }
        cur->stk_sp = start;
        ctx_out = &reinterpret_cast<tr_block *>(cur)->ctx;
        cur->p_context = ctx_out;
        end_out = cur->stk_end;
        top_out = cur->stk_top;
    }

    char *end_in, *top_in;
    if (next == root) {
        end_in = g_root_buf + g_root_buf_size;
        top_in = g_root_save_top;
    } else {
        // A running transaction has an empty image. tr_extend on it therefore moves only the
        // unshared area, and the live stack stays untouched.
        next->stk_sp = next->stk_end;
        end_in = next->stk_end;
        top_in = next->stk_top;
    }
    tr_context *ctx_in = next->p_context;
    // Set before the jump, because the code that resumes on the other stack reads them. The
    // context was fetched above, before tr_switched_in clears p_context.
    g_p_tr = a_trans = next;
    // Nothing is saved for a transaction that is gone; its record and buffer may already be freed.
    if (gone) tr_longjmp(ctx_in, end_in, top_in);
    tr_setjmp_longjmp(ctx_out, end_out, top_out, ctx_in, end_in, top_in);
    // Reached when this transaction is resumed. Its local next still names the one it once gave
    // way to, hence a_trans. A new transaction resumes in tr_alloc instead, which makes this call
    // itself.
    tr_switched_in(a_trans);
}

void tr_clone(t_trans *tr, char *old_base, char *old_end) noexcept {
    // Expects stk_base and stk_end to describe the new buffer already, while ui_top and stk_sp
    // still point into the old one. The image is placed against the new end because tr_map
    // measures from there.
    tr_move_unshared(tr, old_base, tr->ui_top);
    size_t img = size_t(old_end - tr->stk_sp);
    if (img) memmove(tr->stk_end - img, tr->stk_sp, img);
    tr->stk_sp = tr->stk_end - img;
    tr_cut_bottom(tr);
}

void tr_extend(t_trans *tr, long n) noexcept {
    TASSERT(n >= 1 && tr != g_p_tr_root);
    long old = tr->stk_end - tr->stk_base;
    // Adds at least n bytes: 2048 with n = 64 gives 2560. The root is refused because it runs on
    // the process stack itself and has no buffer to replace.
    long size = (old + n + g_stack_increment - 1) / g_stack_increment * g_stack_increment;
    char *b = static_cast<char *>(malloc(size_t(size)));
    if (!b) {
        tr_exception(TE_FATAL, "cannot extend stack, out of memory");
        return;
    }
    char *old_base = tr->stk_base, *old_end = tr->stk_end;
    tr->stk_base = b;
    tr->stk_end = b + size;
    tr_clone(tr, old_base, old_end);
    g_n_tr_extended++;
    free(old_base);
}

void tr_free(t_trans *tr) noexcept {
    TASSERT(tr != g_p_tr_root);
    tb_did_release(tr);  // the record will be another transaction's, or gone
    ma_free_all(tr);
    // Noted before the record may be freed. This code runs on the process stack, not in the
    // released buffer, so it can still go on to tr_switch, which for a current transaction leaves
    // by a jump.
    bool current = tr == a_trans;
    // Only buffers of the default size are kept for reuse; extended ones go back to the heap.
    if (g_n_tr_free < g_n_tr_max_free && tr->stk_end - tr->stk_base == g_stack_default) {
        qd_inhead(TR_OFF(l_live), &g_tr_free_qh, tr);
        g_n_tr_free++;
    } else {
        free(tr->stk_base);
        free(tr);
        g_n_tr_freed++;
        g_n_tr_allocated--;
    }
    if (current) tr_switch(1);
}

t_trans *tr_destroy(t_trans *tr, t_trans *heir) noexcept {
    // A null tr means the current one. If tr is the running transaction, control leaves inside
    // tr_free and the caller gets no return.
    if (!tr) tr = g_p_tr;
    g_n_tr_destroyed++;
    g_n_tr_alive--;
    r_sink(tr, heir);
    if (mi *m = tr->env.p_mi) {
        if (qd_member(TR_OFF(l_member), &m->members, tr)) {
            qd_remove(TR_OFF(l_member), &m->members, tr);
            if (!(tr->status & TR_MONITOR)) m->population--;
        }
    }
    st_remove_stats(tr);
    qd_remove(TR_OFF(l_live), &g_qh_tr, tr);
    qsib_remove(tr);
    // its children must not keep a record that is about to be freed
    qsib_orphan(tr);
    // a freed record must not stay on the calendar
    if (tr->status & TR_POSTED) ev_remove(tr);
    tr_trace_trans_destroyed(tr);
    br_break_trans_destroyed(tr);
    if (tr->p_wp) wp_remove_tr(tr);  // its watch entries go with its memory blocks
    // A record parked on the free list shows this kind until tr_alloc reuses it.
    tr->h.kind = K_DESTROYED;
    tr->h.flags = 0;
    tr->create_op = 0;
    tr->status = TR_DESTROYED;
    // Has to be freed here, since tr_alloc clears a reused record and would lose the pointer.
    free(tr->ts_name);
    tr->ts_name = nullptr;
    tr->name_size = 0;
    if (b_trans == tr) b_trans = nullptr;
    tr_free(tr);
    return tr;
}

void tr_ini_root(fr *main_fr, fh *p_fh_main) noexcept {
    ce_product = "KEL/rtl";
    show_version_banner(ce_product, 1988);
    t_trans *root = &g_tr_root.tr;
    memset(root, 0, sizeof *root);
    g_p_tr_root = g_p_tr = a_trans = g_p_select = root;
    tr_set_header(root);
    tr_install_signals();

    char *top = round_up16(main_fr->cfa);
    (void)p_fh_main;
    // With stk_top equal to stk_end, tr_map leaves addresses of the root unchanged.
    root->stk_top = root->stk_sp = root->stk_end = top;
    root->p_fr_bottom = main_fr;

    // the lowest usable address: the stack-size limit below main's frame
    long limit = ROOT_STACK_RESERVE;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0)
        limit = long(rl.rlim_cur);
    // Falls back to 4096 when the subtraction would wrap below zero. tr_overflow measures the
    // root's remaining room from this address.
    uintptr_t t = reinterpret_cast<uintptr_t>(top);
    char *low = reinterpret_cast<char *>(t > uintptr_t(limit) ? t - uintptr_t(limit) : 4096);
    root->stk_base = root->ui_top = low;
    root->create_op = CR_MONITOR;
    root->l_family.next = root->l_family.prev = root;
}

void tr_reset_ids() {
    // The free list and the allocation counters are left alone, so parked records can be reused
    // after a reset.
    g_tr_id_seq = 0;
    g_tr_top_max = nullptr;
    g_n_tr_alive = g_n_tr_created = g_n_tr_destroyed = 0;
}

long tr_overflow(long n, t_trans *tr) noexcept {
    if (!tr) tr = g_p_tr;
    // The result is the room left after n more bytes, negative when they do not fit: 600 bytes
    // free with n = 1000 gives -400. A switched-out transaction is measured from its saved image,
    // a running one from the live stack pointer.
    if (tr->p_context) return long(tr->stk_sp - tr->ui_top) - n;
    char *here = tr_sp();
    if (tr == g_p_tr_root) return long(here - tr->stk_base) - n;
    return long(tr_map(tr, here) - tr->ui_top) - n;
}

void f_set_name_t_trans(t_trans *tr, const char *text) noexcept {
    if (!tr || !tr_legal_level(tr)) return;
    if (!text || !*text) {
        if (!tr->ts_name) return;
        free(tr->ts_name);
        tr->ts_name = nullptr;
        tr->name_size = 0;
    } else {
        if (tr->ts_name && strcmp(tr->ts_name, text) == 0) return;
        size_t len = strlen(text);
        if (len + 1 > size_t(tr->name_size)) {
            // Capacity goes in steps of 8 including the terminator: 7 characters take 8 bytes, 8
            // characters take 16. A shorter name later reuses the buffer.
            size_t sz = (len / 8 + 1) * 8;
            char *b = static_cast<char *>(realloc(tr->ts_name, sz));
            if (!b) {
                tr_exception(TE_FATAL, "set_name - out of memory");
                return;
            }
            tr->ts_name = b;
            tr->name_size = int32_t(sz);
        }
        memcpy(tr->ts_name, text, len + 1);
    }
    tr_trace_renamed(tr);
    br_trans_renamed(tr);
}

unsigned long f_get_status_t_trans(t_trans *tr, unsigned long mask) noexcept {
    // a null transaction is refused at every level: there are no flags to read
    if (g_legal_level >= 1 ? !tr_legal_level(tr) : !tr) {
        cf_exception(CF_WARNING, "bad trans pointer in request to f_m_get_status_t_trans()");
        return 0;
    }
    return tb_fill_ts_flags(tr) & mask;
}

void tr_simple_dump(FILE *f) {
    fprintf(f, "--------------------------------------------------\n");
    fprintf(f, "time=%g\n", g_tm_current);
    fprintf(f, "transactions: alive=%ld created=%ld destroyed=%ld extended=%ld allocated=%ld "
               "freed=%ld free=%ld\n",
            g_n_tr_alive, g_n_tr_created, g_n_tr_destroyed, g_n_tr_extended, g_n_tr_allocated,
            g_n_tr_freed, g_n_tr_free);
    fprintf(f, "calendar: length=%ld maximum=%ld reorganizations=%ld posts=%ld removals=%ld\n",
            g_ev_length, g_ev_max_length, g_ev_reorganized, g_post_count, g_remove_count);
    for (t_trans *t = qd_first<t_trans>(&g_qh_tr); t; t = qd_nx(TR_OFF(l_live), t)) {
        const char *state = (t->status & TR_POSTED)   ? "posted"
                            : (t->status & TR_QUEUED) ? "queued"
                                                      : "active";
        fprintf(f, "id=%lu category=%s phase=%ld port=%s node=%s submodel=%s state=%s%s\n",
                (unsigned long)t->id, t->ts_category ? t->ts_category->h.name : "NULL",
                (long)t->ts_phase, t->ts_port ? t->ts_port->h.name : "NULL",
                t->env.p_ni ? t->env.p_ni->h.name : "NULL",
                t->env.p_mi ? t->env.p_mi->h.name : "NULL", state,
                (t->status & TR_MONITOR) ? " (source monitor)" : "");
    }
    // The root is not on g_qh_tr, so it gets its line separately.
    fprintf(f, "id=0 (simulation monitor)\n");
    fprintf(f, "--------------------------------------------------\n");
}
