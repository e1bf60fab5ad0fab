// Configuration switches and the validity checks: whether a pointer
// designates a sound object of a kind, by its kind word and, as the check
// level asks, by the memory it lies in.  A probe of unknown memory that
// faults is a failed check, never a crash.
#include "config.h"

#include <link.h>
#include <setjmp.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exception.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "vez_ir.h"

int g_legal_level = 1;
unsigned sw_feature = 0;
unsigned sw_nowarnings = 0;
int g_use_v2_unshared_semantics = 0;
int g_no_while_holding_stats = 0;
int g_report_zero_stats = 0;
volatile char *probe_addr = nullptr;

extern "C" char __executable_start[];
extern "C" char etext[];
extern "C" char end[];

namespace {

const uintptr_t k_page = 4096;

struct image_bounds {
    uintptr_t code_start;  // start of the program's code
    uintptr_t ro_end;      // end of its read-only image
    uintptr_t data_end;    // end of its writable data (bss included)
    uintptr_t heap_start;
};
image_bounds g_img;
bool g_img_known = false;

int phdr_cb(struct dl_phdr_info *info, size_t, void *arg) {
    // the first object reported is the program itself
    image_bounds *b = static_cast<image_bounds *>(arg);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        uintptr_t lo = info->dlpi_addr + ph.p_vaddr, hi = lo + ph.p_memsz;
        if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W) && hi > b->ro_end) b->ro_end = hi;
        // relocated data made read-only after start-up (whole pages only)
        if (ph.p_type == PT_GNU_RELRO && (hi & ~(k_page - 1)) > b->ro_end)
            b->ro_end = hi & ~(k_page - 1);
    }
    return 1;
}

uintptr_t heap_start_of_process() {
    FILE *f = fopen("/proc/self/maps", "r");
    uintptr_t lo = 0;
    if (f) {
        char line[512];
        while (fgets(line, sizeof line, f)) {
            if (strstr(line, "[heap]")) {
                lo = (uintptr_t)strtoull(line, nullptr, 16);
                break;
            }
        }
        fclose(f);
    }
    return lo ? lo : (uintptr_t)sbrk(0);
}

const image_bounds &bounds() {
    if (!g_img_known) {
        g_img.code_start = (uintptr_t)__executable_start;
        g_img.ro_end = (uintptr_t)etext;
        dl_iterate_phdr(phdr_cb, &g_img);
        g_img.data_end = (uintptr_t)end;
        g_img.heap_start = heap_start_of_process();
        g_img_known = true;
    }
    return g_img;
}

sigjmp_buf g_probe_jmp;

// One byte read and written back, with SIGSEGV and SIGBUS caught: 3 when the
// byte is readable and writable, 0 when the access faults.
int probe(const void *p) {
    struct sigaction cur, mine, old_segv, old_bus;
    bool own = false;
    sigaction(SIGSEGV, nullptr, &cur);
    if (!(cur.sa_flags & SA_SIGINFO) || cur.sa_sigaction != tr_sighandle) {
        // the run-time's handler is not installed yet: install it for the probe
        memset(&mine, 0, sizeof mine);
        mine.sa_sigaction = tr_sighandle;
        mine.sa_flags = SA_SIGINFO;
        sigemptyset(&mine.sa_mask);
        sigaction(SIGSEGV, &mine, &old_segv);
        sigaction(SIGBUS, &mine, &old_bus);
        own = true;
    }
    volatile int result = 3;
    if (sigsetjmp(g_probe_jmp, 1) == 0) {
        probe_addr = (volatile char *)p;
        char c = *probe_addr;
        *probe_addr = c;
    } else {
        result = 0;
    }
    probe_addr = nullptr;
    if (own) {
        sigaction(SIGSEGV, &old_segv, nullptr);
        sigaction(SIGBUS, &old_bus, nullptr);
    }
    return result;
}

}  // namespace

void probe_fail() {
    probe_addr = nullptr;
    siglongjmp(g_probe_jmp, 1);
}

int p_legal(const void *p, int align) {
    uintptr_t a = (uintptr_t)p;
    if (a < k_page) return 0;
    if (align > 8) align = 8;
    if (align > 1 && a % (uintptr_t)align) return 0;
    const image_bounds &b = bounds();
    if (a < b.code_start) return 0;
    if (a < b.ro_end) return 1;
    if (a < b.data_end) return 3;
    // the end of the heap as it is now (it moves both ways; sbrk(0) only
    // reads the library's record of it)
    if (a >= b.heap_start && a < (uintptr_t)sbrk(0)) return 3;
    // the process stack from here up to the root's top, when running on it
    // (not on the signal stack)
    char here;
    uintptr_t sp = (uintptr_t)&here;
    t_trans *root = g_p_tr_root ? g_p_tr_root : &g_tr_root.tr;
    uintptr_t top = (uintptr_t)root->stk_top, base = (uintptr_t)root->stk_base;
    if (top && sp >= base && sp < top && a >= sp && a < top) return 3;
    return probe(p);
}

int p_legal_obj(const void *p, int align, long size) {
    int c = p_legal(p, align);
    if (c && size > 1 && ((uintptr_t)p % k_page) + (uintptr_t)size >= k_page &&
        p_legal((const char *)p + size - 1, 1) != c)
        return 0;
    return c;
}

int p_legal_level(const void *p, int align) {
    if (g_legal_level < 2) return 1;
    if (p_legal(p, align)) return 1;
    snprintf(misc_name, sizeof misc_name, "invalid pointer 0x%lx", (unsigned long)p);
    tr_exception(TE_WARNING, misc_name);
    return 0;
}

// ---- checks by kind -----------------------------------------------------------
namespace {

int fail(const void *p, const char *kind, bool quiet) {
    if (!quiet) {
        snprintf(misc_name, sizeof misc_name, "invalid pointer 0x%lx or corrupt %s",
                 (unsigned long)p, kind);
        tr_exception(TE_WARNING, misc_name);
    }
    return 0;
}

bool writable(const void *p, int align) { return p_legal(p, align) == 3; }
bool writable_or_null(const void *p, int align) { return !p || writable(p, align); }

// the memory test of an object with a header: the object writable, owner
// and description pointers sound, the name readable.  Names and
// descriptions are texts, often in the read-only image: readable suffices.
bool header_sound(const void *p, long size, int align) {
    if (p_legal_obj(p, align, size) != 3) return false;
    const hd *h = static_cast<const hd *>(p);
    if (h->owner && p_legal(h->owner, alignof(hd)) != 3) return false;
    if (h->description && !p_legal(h->description, 1)) return false;
    if (h->name && !p_legal(h->name, 1)) return false;
    return true;
}

struct kind_spec {
    const char *text;
    long size;
    int align;
    int lo, hi;  // kind range; lo 0: a record without a header
};

template <class T>
constexpr kind_spec kind_entry(const char *text, int lo, int hi) {
    return {text, (long)sizeof(T), (int)alignof(T), lo, hi};
}

const kind_spec k_fh = kind_entry<fh>("function", K_FH, K_FH);
const kind_spec k_fr = kind_entry<fr>("call frame", 0, 0);
const kind_spec k_hd = kind_entry<hd>("object", K_UV, K_PORT);
const kind_spec k_md = kind_entry<md>("module", K_MD, K_MD);
const kind_spec k_mi = kind_entry<mi>("submodel", K_MI, K_MI);
const kind_spec k_ni = kind_entry<ni>("node", K_ALLOCATE_NODE, K_USER_NODE);
const kind_spec k_nq = kind_entry<nq>("queue", K_NQ, K_NQ);
const kind_spec k_pa = kind_entry<pa>("parameter", K_PA, K_PA);
const kind_spec k_ri = kind_entry<ri>("resource", K_RI, K_RI);
const kind_spec k_rq = kind_entry<rq>("resource quantity", 0, 0);
const kind_spec k_rs = kind_entry<t_random_stream>("random_stream", K_RS, K_RS);
const kind_spec k_si = kind_entry<si>("statistic", K_STATISTIC, K_UTILIZATION);
const kind_spec k_tr = kind_entry<t_trans>("transaction", K_TR, K_TR);
const kind_spec k_ui = kind_entry<ui>("unshared instance", 0, 0);
const kind_spec k_uv = kind_entry<uv>("unshared prototype", K_UV, K_UV);
const kind_spec k_ci = kind_entry<ci>("category", K_CATEGORY, K_CATEGORY);

bool kind_in(const void *p, const kind_spec &k) {
    int kind = static_cast<const hd *>(p)->kind;
    if (&k == &k_hd) return (kind >= K_UV && kind <= K_PORT) || kind == K_FH;
    return kind >= k.lo && kind <= k.hi;
}

// the kind test needs the kind word to be readable: below level 2 nothing
// is probed, so a null pointer is the only case caught before the read
enum grade { FULL, LEVEL };

// Fields tested at every level, whatever g_legal_level says.
bool always_fields(const void *p, const kind_spec &k) {
    if (&k == &k_fh) return static_cast<const fh *>(p)->arg_bytes >= 0;
    if (&k == &k_pa) {
        const pa *x = static_cast<const pa *>(p);
        return x->value && x->size >= 1;
    }
    if (&k == &k_uv) return static_cast<const uv *>(p)->n >= 1;
    return true;
}

// Pointers of the extra tests, from level 2 (and in the full check).
bool extra_pointers(const void *p, const kind_spec &k) {
    if (&k == &k_pa) {
        const pa *x = static_cast<const pa *>(p);
        return writable_or_null(x->tt, 1) && p_legal_obj(x->value, 1, x->size) == 3;
    }
    if (&k == &k_uv) return writable_or_null(static_cast<const uv *>(p)->tt, 1);
    if (&k == &k_ui) return writable(static_cast<const ui *>(p)->proto, alignof(uv));
    if (&k == &k_fr) return writable_or_null(static_cast<const fr *>(p)->args, 1);
    return true;
}

int fr_check(const void *p, grade g);

// One check of kind k: FULL always probes; LEVEL as g_legal_level asks.
int check(const void *p, const kind_spec &k, grade g, bool quiet = false) {
    int level = g == FULL ? 3 : g_legal_level;
    if (&k == &k_fr) return fr_check(p, g) ? 1 : fail(p, k.text, quiet);
    if (level >= 2) {
        if (k.lo ? !header_sound(p, k.size, k.align) : p_legal_obj(p, k.align, k.size) != 3)
            return fail(p, k.text, quiet);
    } else if (!p) {
        return fail(p, k.text, quiet);
    }
    bool kind_always = &k == &k_ni || &k == &k_si;
    if (k.lo && (level >= 1 || kind_always) && !kind_in(p, k)) return fail(p, k.text, quiet);
    if (!always_fields(p, k)) return fail(p, k.text, quiet);
    if (level >= 1) {
        if (&k == &k_rq) {
            uint8_t s = static_cast<const rq *>(p)->state;
            if (s < 1 || s > 7) return fail(p, k.text, quiet);
        }
        if (&k == &k_ui && static_cast<const ui *>(p)->size < 1) return fail(p, k.text, quiet);
    }
    if (level >= 2 && !extra_pointers(p, k)) return fail(p, k.text, quiet);
    return 1;
}

// A frame record: its own bytes probed from level 1, its object and
// function header checked at the same grade.
int fr_check(const void *p, grade g) {
    int level = g == FULL ? 3 : g_legal_level;
    if (level < 1) return p != nullptr;
    if (p_legal_obj(p, k_fr.align, k_fr.size) != 3) return 0;
    const fr *f = static_cast<const fr *>(p);
    if (f->object && !check(f->object, k_hd, g)) return 0;
    if (f->p_fh && !check(f->p_fh, k_fh, g)) return 0;
    if (level >= 2 && !extra_pointers(p, k_fr)) return 0;
    return 1;
}

}  // namespace

#define KEL_CHECKS(prefix, kinds)                                          \
    int prefix##_legal(const void *p) { return check(p, kinds, FULL); }    \
    int prefix##_legal_level(const void *p) { return check(p, kinds, LEVEL); }
// Checks the glue makes at every node and submodel entry: at level 1 a sound
// object costs one comparison of its kind word.
#define KEL_FAST_CHECKS(prefix, kinds)                                             \
    int prefix##_legal(const void *p) { return check(p, kinds, FULL); }            \
    int prefix##_legal_level(const void *p) {                                      \
        if (g_legal_level == 1 && p && kind_in(p, kinds)) return 1;                \
        return check(p, kinds, LEVEL);                                             \
    }
KEL_CHECKS(fh, k_fh)
KEL_CHECKS(fr, k_fr)
KEL_CHECKS(hd, k_hd)
KEL_FAST_CHECKS(md, k_md)
KEL_FAST_CHECKS(mi, k_mi)
KEL_FAST_CHECKS(ni, k_ni)
KEL_FAST_CHECKS(nq, k_nq)
KEL_CHECKS(pa, k_pa)
KEL_FAST_CHECKS(ri, k_ri)
KEL_CHECKS(rq, k_rq)
KEL_FAST_CHECKS(rs, k_rs)
KEL_FAST_CHECKS(si, k_si)
KEL_FAST_CHECKS(tr, k_tr)
KEL_CHECKS(ui, k_ui)
KEL_CHECKS(uv, k_uv)
#undef KEL_CHECKS
#undef KEL_FAST_CHECKS

// ---- silent tests ----------------------------------------------------------------
namespace {
int quiet_kind(const void *p, const kind_spec &k, int kind) {
    if (!check(p, k, FULL, true)) return 0;
    return static_cast<const hd *>(p)->kind == kind ? kind : 0;
}
}  // namespace

int is_allocate_node(const void *p) { return quiet_kind(p, k_ni, K_ALLOCATE_NODE); }
int is_block_node(const void *p) { return quiet_kind(p, k_ni, K_BLOCK_NODE); }
int is_service_node(const void *p) { return quiet_kind(p, k_ni, K_SERVICE_NODE); }
int is_function(const void *p) { return quiet_kind(p, k_fh, K_FH); }
int is_category(const void *p) {
    if (!check(p, k_ci, FULL, true)) return 0;
    return K_CATEGORY;
}
int is_port(const void *p) {
    kind_spec port = k_ci;
    port.lo = port.hi = K_PORT;
    return check(p, port, FULL, true) ? K_PORT : 0;
}
int is_module(const void *p) { return md_legal(p) ? K_MD : 0; }
int is_submodel(const void *p) { return mi_legal(p) ? K_MI : 0; }
int is_random_stream(const void *p) { return rs_legal(p) ? K_RS : 0; }
int is_resource(const void *p) { return ri_legal(p) ? K_RI : 0; }
int is_node(const void *p) { return ni_legal(p) ? static_cast<const hd *>(p)->kind : 0; }
int is_statistic(const void *p) { return si_legal(p) ? static_cast<const hd *>(p)->kind : 0; }
int is_phase(intptr_t value) { return is_phase_name((const void *)value) ? K_PHASE : 0; }

int is_unshared(const void *p, const void *q) {
    if (!p) return 0;
    const ui *pi = reinterpret_cast<const ui *>(static_cast<const char *>(p) - sizeof(ui));
    if (!q) return ui_legal(pi) && uv_legal(pi->proto) ? 1 : 0;
    const ui *qi = reinterpret_cast<const ui *>(static_cast<const char *>(q) - sizeof(ui));
    if (g_legal_level >= 1 && !ui_legal_level(qi)) return 0;
    if (p != q) {
        if (p_legal_obj(pi, alignof(ui), sizeof(ui)) != 3) return 0;
        if (!writable(pi->proto, alignof(uv)) || pi->size < 1) return 0;
        if (pi->proto != qi->proto) return 0;
    }
    return 1;
}
