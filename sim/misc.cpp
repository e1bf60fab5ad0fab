// Object names and location paths, owner-chain and transaction searches,
// glob matching, resumable lookups over the linked modules, the failure
// reporters of generated code, and the location and name texts of objects
// (the trace texts' helpers with the objects' own names).
#include "misc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "diz_dict.h"
#include "diz_trace.h"
#include "exception.h"
#include "glue.h"
#include "init.h"
#include "microtask.h"
#include "print_trace.h"
#include "queue.h"

// Shared by the functions that build full names and by phase_name for plain numbers. The next such
// call overwrites the text, so a caller that needs two names at once has to copy the first.
char misc_name[1024];
int g_time_digits = 5;
static char p_null[] = "";

enum { MAX_OWNER_DEPTH = 64 };  // guards owner chains that loop

// ---- naming of objects --------------------------------------------------------

// the object's own name; "" when it has none
static const char *obj_name(const hd *h) {
    if (!h) return p_null;
    // The header name of a transaction is set to an empty string at creation; the name given by
    // the user is in ts_name.
    if (h->kind == K_TR) {
        const t_trans *t = reinterpret_cast<const t_trans *>(h);
        return t->ts_name ? t->ts_name : p_null;
    }
    return h->name ? h->name : p_null;
}

// True as soon as one linked module is neither a library nor the main module. The name builders
// receive the result as an argument.
int ir_multi_module() {
    for (md *m = (md *)g_md_qh.first; m; m = m->next)
        if (!(m->h.flags & HD_LIBRARY) && m != g_p_md_main) return 1;
    return 0;
}

static tb_did did_of(const hd *h) { return reinterpret_cast<tb_did>(h); }

// a null object is "ALL" when all is set, else "NULL"
static bool null_object(char *buf, size_t cap, const hd *h, int all) {
    if (h) return false;
    // Appends to text already in the buffer and cuts to fit: with cap 4 and "ab" present, "ALL"
    // leaves "abA". A false return means that nothing was written and the caller has to build the
    // text.
    size_t n = buf && cap ? strnlen(buf, cap - 1) : 0;
    if (cap) snprintf(buf + n, cap - n, "%s", all ? "ALL" : "NULL");
    return true;
}

void gt_sprint_location(char *buf, size_t cap, hd *object) {
    if (!null_object(buf, cap, object, 0))
        tb_sprint_location(buf, cap, did_of(object), gt_did_name, ir_multi_module());
}

void gt_sprint_context(char *buf, size_t cap, hd *object, int all) {
    if (!null_object(buf, cap, object, all))
        tb_sprint_stripped_context(buf, cap, did_of(object), gt_did_name, ir_multi_module(), 0);
}

void gt_sprint_context2(char *buf, size_t cap, hd *object, int all) {
    if (!null_object(buf, cap, object, all))
        tb_sprint_location2(buf, cap, did_of(object), gt_did_name, ir_multi_module());
}

void gt_sprint_dict_name(char *buf, size_t cap, hd *object, int strip) {
    if (!null_object(buf, cap, object, 0))
        tb_sprint_dict_name(buf, cap, did_of(object), gt_did_name, ir_multi_module(), strip);
}

// A phase may be a plain number or the address of a constant, so the value is not dereferenced
// until it proves to lie in a module's table and exactly on an entry. If entries were 64 bytes,
// offset 128 would be entry 2 and offset 100 would be refused.
ci *ci_find_phase(intptr_t value) {
    if (!value) return nullptr;
    for (md *m = (md *)g_md_qh.first; m; m = m->next) {
        if (!m->a_ci || m->n_ci <= 0) continue;
        uintptr_t a = (uintptr_t)value, lo = (uintptr_t)m->a_ci;
        uintptr_t hi = (uintptr_t)(m->a_ci + m->n_ci);
        if (a < lo || a >= hi || (a - lo) % sizeof(ci) != 0) continue;
        ci *c = reinterpret_cast<ci *>(a);
        // The address can belong to one table only, so an entry of another kind ends the search.
        return c->h.kind == K_PHASE ? c : nullptr;
    }
    return nullptr;
}

// ---- name built-ins -------------------------------------------------------------

static const char *in_misc_name_location(hd *h) {
    // Cleared first because null_object appends to whatever the buffer holds.
    misc_name[0] = 0;
    gt_sprint_location(misc_name, sizeof misc_name, h);
    return misc_name;
}

static const char *in_misc_name_context(hd *h) {
    misc_name[0] = 0;
    gt_sprint_context(misc_name, sizeof misc_name, h, 0);
    return misc_name;
}

// The callers pass the outcome of their legality check as ok; a null or illegal object quietly
// gives an empty string.
static const char *name_or_path(hd *h, int ok, int full) {
    if (!ok) return p_null;
    return full ? in_misc_name_location(h) : obj_name(h);
}

static const char *const_or_context(ci *c, int ok, int full, const char *complaint) {
    // Null is tested before ok, so a null constant gives an empty string without the warning that
    // a constant of the wrong kind causes.
    if (!c) return p_null;
    if (!ok) {
        cf_exception(CF_WARNING, complaint);
        return p_null;
    }
    return full ? in_misc_name_context(&c->h) : obj_name(&c->h);
}

const char *category_name(ci *c, int full) {
    return const_or_context(c, c && is_category(c), full, "value is not a category const");
}

const char *port_name(ci *c, int full) {
    return const_or_context(c, c && is_port(c), full, "value is not a port const");
}

const char *phase_name(long phase, int full) {
    if (ci *c = ci_find_phase((intptr_t)phase))
        return full ? in_misc_name_context(&c->h) : obj_name(&c->h);
    // A value that is no phase constant is shown in decimal, so phase 3 gives "3".
    snprintf(misc_name, sizeof misc_name, "%ld", phase);
    return misc_name;
}

const char *module_name(md *m, int full) {
    // A module gets its own name whatever full says.
    return m && md_legal(m) ? obj_name(&m->h) : p_null;
}

const char *submodel_name(mi *m, int full) {
    return name_or_path(m ? &m->h : nullptr, m && mi_legal(m), full);
}
const char *node_name(ni *n, int full) {
    return name_or_path(n ? &n->h : nullptr, n && ni_legal(n), full);
}
const char *resource_name(ri *r, int full) {
    return name_or_path(r ? &r->h : nullptr, r && ri_legal(r), full);
}
const char *random_stream_name(t_random_stream *s, int full) {
    return name_or_path(s ? &s->h : nullptr, s && rs_legal(s), full);
}
const char *fh_name(fh *f, int full) {
    return name_or_path(f ? &f->h : nullptr, f && fh_legal(f), full);
}
const char *function_name(void *code, int full) { return fh_name(fh_find(code), full); }

const char *statistic_name(si *s, int type, int full) {
    if (!s || !si_legal(s)) return p_null;
    // A non-zero type takes precedence over full and yields the word for the kind of statistic
    // instead of its name.
    if (type) return tb_stat_word(tb_dict_type(s->h.kind), s->label);
    return full ? in_misc_name_location(&s->h) : obj_name(&s->h);
}

const char *unshared_name(void *data, int full) {
    if (!data) return p_null;
    // The ui header lies directly before the data handed to the model, so data must be a pointer
    // to the start of such an area. The name comes from the prototype, which the instances share.
    ui *u = reinterpret_cast<ui *>(static_cast<char *>(data) - sizeof(ui));
    if (!ui_legal(u) || !uv_legal(u->proto)) return p_null;
    return full ? in_misc_name_location(&u->proto->h) : obj_name(&u->proto->h);
}

long queue_length(ni *node, ci *category) {
    // Returns 0 for a null or illegal node and for a node without a queue, but -1 with an error
    // for a node of a kind that does not queue. Without a category the stored count is used; with
    // one the whole queue is walked.
    if (!node || !ni_legal(node)) return 0;
    int k = node->h.kind;
    if (k != K_ALLOCATE_NODE && k != K_BLOCK_NODE && k != K_SERVICE_NODE) {
        tr_exception(TE_ERROR, "queue_length only available for queueing nodes");
        return -1;
    }
    nq *q = node->p_nq;
    if (!q) return 0;
    if (!category) return q->n_members;
    long n = 0;
    for (t_trans *t = qd_first<t_trans>(&q->members); t; t = qd_nx(TR_OFF(l_queue), t))
        if (t->ts_category == category) n++;
    return n;
}

// the start of each '[' group of a legal object's name, or -1 with a warning
static long dims(hd *object, long want, long *index) {
    if (!object || !hd_legal(object)) {
        tr_exception(TE_WARNING, "not legal object, cannot return dimension");
        return -1;
    }
    const char *name = obj_name(object);
    // An unnamed object also gives -1, but without a warning.
    if (!*name) return -1;
    long n = 0;
    for (const char *p = name; *p; p++) {
        if (*p != '[') continue;
        // For "cpu[2][7]" and want 1 this stores 7, and the function returns 2. The scan goes on
        // after the hit because the total is needed as well.
        if (n == want) *index = strtol(p + 1, nullptr, 10);
        n++;
    }
    return n;
}

long get_num_dimensions(hd *object) {
    long dummy;
    // No group has number -1, so dummy is never written.
    return dims(object, -1, &dummy);
}

long get_object_index(hd *object, long i) {
    if (i < 0) return -1;
    long v = -1;
    long n = dims(object, i, &v);
    // The group exists only if the count exceeds i. For "cpu[2][7]" i = 1 gives 7 and i = 2 gives
    // -1; a refused object has n = -1 and fails the same test.
    return n > i ? v : -1;
}

unsigned hd_get_flags(hd *object) {
    return object && hd_legal_level(object) ? object->flags : 0;
}

unsigned hd_set_flags(hd *object, unsigned flags) {
    if (!object || !hd_legal_level(object)) return 0;
    unsigned old = object->flags;
    // Flags are 16 bits wide, so higher bits are dropped: 0x12345 is stored as 0x2345. The
    // previous flags are returned, and 0 also when the object is refused.
    object->flags = (uint16_t)flags;
    return old;
}

// ---- failure reporters ---------------------------------------------------------------

void st_no_allocate() { tr_exception(TE_ERROR, "unsuccessful attempt to allocate resources"); }
void st_no_create() { tr_exception(TE_ERROR, "unsuccessful attempt to create resources"); }
void st_no_destroy() { tr_exception(TE_ERROR, "unsuccessful attempt to destroy resources"); }
void st_no_release() { tr_exception(TE_ERROR, "unsuccessful attempt to release resources"); }

void ts_noselect() {
    // Put back before the error is raised, so that code reading the environment during the report,
    // such as tr_find_md, starts from this node.
    if (g_p_tr) g_p_tr->env.p_ni = g_p_tr->env.p_ni2;
    tr_exception(TE_FATAL, "no out-arc selected");
}

void i_range(long i, long n) {
    // Valid indexes run from 0 to n - 1; with n = 0 every index is refused.
    if (i < 0 || i >= n) tr_exception(TE_FATAL, "array index out of bounds");
}

static const char method_text[] = "method is undefined, nested, or local to another module";
void tr_method() { tr_exception(TE_FATAL, method_text); }
int tr_port_method() {
    tr_exception(TE_FATAL, method_text);
    return 0;
}

int i_strcmp(const char *a, const char *b) {
    // Null sorts before any string and two nulls are equal. Identical pointers return here, before
    // the legality checks of level 2. A pointer refused by those checks is ordered the same way a
    // null in its place would be.
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    if (g_legal_level >= 2) {
        if (!p_legal(a, 1)) {
            tr_exceptionf(TE_ERROR, "invalid pointer 0x%lx or corrupt string", (unsigned long)a);
            return -1;
        }
        if (!p_legal(b, 1)) {
            tr_exceptionf(TE_ERROR, "invalid pointer 0x%lx or corrupt string", (unsigned long)b);
            return 1;
        }
    }
    return strcmp(a, b);
}

// ---- searches --------------------------------------------------------------------------

bool id_match(int k1, int k2) {
    if (k1 == k2) return true;
    // K_NODE stands for any node kind on either side; two different specific node kinds do not
    // match each other.
    return (k1 == K_NODE && is_node_kind(k2)) || (k2 == K_NODE && is_node_kind(k1));
}

hd *get_env(int kind, hd *object) {
    // The search starts with the object itself and follows owners. The depth limit ends it on a
    // looping chain, which then counts as not found. get_hd differs only in accepting K_NODE for
    // any node kind.
    for (int d = 0; object && d <= MAX_OWNER_DEPTH; d++, object = object->owner)
        if (object->kind == kind) return object;
    return nullptr;
}

hd *get_hd(int kind, hd *object) {
    for (int d = 0; object && d <= MAX_OWNER_DEPTH; d++, object = object->owner)
        if (id_match(object->kind, kind)) return object;
    return nullptr;
}

md *tr_find_md(t_trans *tr) {
    hd *m = nullptr;
    // The node decides first, then the submodel, and the main module is the answer when neither
    // leads to one, or when tr is null.
    if (tr && tr->env.p_ni) m = get_env(K_MD, &tr->env.p_ni->h);
    if (!m && tr && tr->env.p_mi) m = get_env(K_MD, &tr->env.p_mi->h);
    return m ? reinterpret_cast<md *>(m) : g_p_md_main;
}

md *tr_find_module(hd *object) {
    if (!object) return nullptr;
    if (g_legal_level >= 1 && !hd_legal_level(object)) return nullptr;
    // A transaction has no owner, so its module has to come from its environment. Unlike that
    // search, the owner walk below returns null when it finds no module.
    if (object->kind == K_TR) return tr_find_md(reinterpret_cast<t_trans *>(object));
    return reinterpret_cast<md *>(get_env(K_MD, object));
}

mi *tr_find_submodel(hd *object) {
    if (!object || !hd_legal_level(object)) return nullptr;
    return reinterpret_cast<mi *>(get_env(K_MI, object));
}

t_trans *tr_find_id(long id) {
    if (id == 0) return g_p_tr_root;
    if (id < 0 || id > (long)UINT32_MAX) return nullptr;
    // Ids above the sequence have not been handed out, so no search is needed; with the sequence
    // at 500, 501 is refused at once. After an overflow this no longer holds, since older
    // transactions may carry larger ids.
    if ((unsigned long)id > g_tr_id_seq && !g_tr_id_seq_overflow) return nullptr;
    for (t_trans *t = qd_first<t_trans>(&g_qh_tr); t; t = qd_nx(TR_OFF(l_live), t))
        if (t->id == (uint32_t)id) return t;
    return nullptr;
}

t_trans *tr_find_name(const char *name, t_trans *tr) {
    if (!name) return nullptr;
    if (tr && g_legal_level >= 1 && !tr_legal_level(tr)) return nullptr;
    // with tr the search goes on after it, so repeated calls visit every match
    t_trans *t = tr ? qd_nx(TR_OFF(l_live), tr) : qd_first<t_trans>(&g_qh_tr);
    for (; t; t = qd_nx(TR_OFF(l_live), t))
        if (t->ts_name && strcmp(t->ts_name, name) == 0) return t;
    return nullptr;
}

t_trans *lookup_trans(long id) { return tr_find_id(id); }

// ---- glob matching -----------------------------------------------------------------------

// m[i][j]: pattern from i matches text from j.  Rows are filled from the end
// of the pattern; a star's row is a suffix OR over the text, so the whole
// match costs O(pattern x text) time and three rows of memory.
const char *pm_match(const char *pattern, const char *text) {
    // The sense is inverted: null means a match, and a non-null pointer means none. A null pattern
    // or text counts as empty. Only * and ? are special and case matters; brackets match
    // themselves, so "cpu[0]" can be given as it is.
    static const char no[] = "";
    const char *fail = pattern ? pattern : no;
    if (!pattern) pattern = no;
    if (!text) text = no;
    size_t m = strlen(pattern), n = strlen(text);
    char local[3 * 1030];
    // Texts of up to 1029 characters need no heap memory, which covers the 1024-byte texts of the
    // lookups. If malloc fails, the result is no match.
    char *mem = n + 1 <= 1030 ? local : (char *)malloc(3 * (n + 1));
    if (!mem) return fail;
    size_t w = n + 1;
    char *r0 = mem, *r1 = mem + w, *r2 = mem + 2 * w;  // rows i, i+1, i+2
    // row m: only the empty rest matches the empty pattern rest
    memset(r1, 0, w);
    r1[n] = 1;
    memset(r2, 0, w);
    for (size_t i = m; i-- > 0;) {
        char p = pattern[i];
        if (p == '*') {
            char q = pattern[i + 1];
            if (q == 0) {
                // A star at the end of the pattern accepts any rest, the empty one included.
                memset(r0, 1, w);
            } else if (q == '*' || q == '?') {
                // the rest must match a non-empty suffix: some k in [j, n-1]
                char any = 0;
                r0[n] = 0;
                for (size_t j = n; j-- > 0;) {
                    any |= r1[j];
                    r0[j] = any;
                }
            } else {
                // some k in [j, n-1] with text[k] == q and the rest after q matching
                char any = 0;
                r0[n] = 0;
                for (size_t j = n; j-- > 0;) {
                    // This reads row i+2 because the step consumes both the star and the literal q
                    // after it. For "a*c" against "abc", the c at position 2 with an empty rest
                    // sets entries 2, 1 and 0 of the star's row; the row for a then finds entry 1
                    // set, and the whole matches.
                    any |= (char)(text[j] == q && r2[j + 1]);
                    r0[j] = any;
                }
            }
        } else {
            for (size_t j = 0; j < n; j++) r0[j] = (char)((p == '?' || text[j] == p) && r1[j + 1]);
            // A literal or ? consumes one character, so it cannot match the empty rest.
            r0[n] = 0;
        }
        char *tmp = r2;  // rotate: i+2 <- i+1 <- i
        r2 = r1;
        r1 = r0;
        r0 = tmp;
    }
    // After the last rotation r1 is row 0, whose first entry stands for the whole pattern against
    // the whole text. It is read before the memory is freed. With an empty pattern the loop does
    // not run, and only an empty text matches.
    bool ok = r1[0];
    if (mem != local) free(mem);
    return ok ? nullptr : fail;
}

// ---- resumable lookups ------------------------------------------------------------------------

enum { LK_CI, LK_NI, LK_PA, LK_SI };

namespace {
struct lk_state {  // one per lookup function and kind
    int fn;
    int kind;
    int used;
    int active;          // a search is in progress (else the next call restarts)
    unsigned long stamp;  // last use, to give the oldest slot away when all are taken
    long count;          // matches found so far, -1 at the start
    md *m;               // module being searched
    long idx;            // next table entry of m
    si *s_next;          // next statistic of m's list (statistic lookups)
    void *last;          // the result found last
    char pattern[1024];
};
}  // namespace

// Searches are told apart by function and kind alone, so two loops over the same pair disturb each
// other, while loops over different kinds can be interleaved as long as slots last.
static lk_state lk_states[24];
static unsigned long lk_clock;

static lk_state *lk_slot(int fn, int kind) {
    lk_state *free_slot = nullptr, *oldest = &lk_states[0];
    for (lk_state &s : lk_states) {
        if (s.used && s.fn == fn && s.kind == kind) return &s;
        if (!s.used && !free_slot) free_slot = &s;
        if (s.stamp < oldest->stamp) oldest = &s;
    }
    // Giving a slot away forgets its pattern and position, so the search that owned it cannot be
    // continued.
    lk_state *s = free_slot ? free_slot : oldest;
    memset(s, 0, sizeof *s);
    s->used = 1;
    s->fn = fn;
    s->kind = kind;
    return s;
}

static void lk_module_start(lk_state *s, md *m) {
    // A null module marks the end of the search and stops the loop in lk_lookup.
    s->m = m;
    s->idx = 0;
    s->s_next = m ? m->si_first : nullptr;
}

// the next candidate of the state's module with its text, advancing the
// position; null when the module has no more
static void *lk_candidate(lk_state *s, char *text, size_t cap, void **result) {
    md *m = s->m;
    int multi = ir_multi_module();
    text[0] = 0;
    auto location = [&](const hd *h) { tb_sprint_location(text, cap, did_of(h), gt_did_name, multi); };
    switch (s->fn) {
    case LK_CI:
        while (m->a_ci && s->idx < m->n_ci) {
            // The position moves on before the filters, so a later call resumes after this entry
            // whether or not it was accepted.
            ci *c = &m->a_ci[s->idx++];
            if (s->kind != 0 && c->h.kind != s->kind) continue;
            // Constants are matched by their context text, the other objects by their location.
            tb_sprint_context(text, cap, did_of(&c->h), gt_did_name, multi);
            return *result = c;
        }
        return nullptr;
    case LK_NI:
        while (m->a_nq && s->idx < m->n_nq) {
            // Nodes are reached through the module's queue table, as the owner of each entry, so
            // only nodes that have an entry there can be found.
            hd *node = m->a_nq[s->idx++].h.owner;
            if (!node || !is_node_kind(node->kind)) continue;
            if (s->kind != 0 && node->kind != s->kind) continue;
            location(node);
            return *result = node;
        }
        return nullptr;
    case LK_PA:
        while (m->a_pa && s->idx < m->n_pa) {
            pa *p = &m->a_pa[s->idx++];
            if (p->h.kind != K_PA) continue;
            location(&p->h);
            *result = p->value;
            // The entry itself is returned as the sign of a candidate, because the parameter's
            // value, which goes to the caller through result, might be null.
            return p;
        }
        return nullptr;
    default:
        for (si *st; (st = s->s_next) != nullptr;) {
            s->s_next = st->next;
            if (st->flags & SI_ITEM) continue;  // breakdown items are found through their base
            if (s->kind != 0 && st->h.kind != s->kind) continue;
            location(&st->h);
            return *result = st;
        }
        return nullptr;
    }
}

static void *lk_lookup(int fn, const char *pattern, long n, int kind) {
    // Matches are numbered from 0 across the modules in list order. A null pattern continues with
    // the one given earlier, so the first call for a function and kind has to supply it.
    if (n < 0) return nullptr;
    lk_state *s = lk_slot(fn, kind);
    s->stamp = ++lk_clock;
    if (!pattern && s->active && n == s->count) return s->last;
    // The search only moves forward, so a smaller n starts again at the first module. Calling with
    // "cpu*" and 0, then null and 1, then null and 2 takes one pass in total; null and 0 after
    // that starts over with the same pattern.
    if (pattern || !s->active || n < s->count) {
        // The pattern is copied, so the caller's string need not outlive the call; text beyond
        // 1023 characters is cut.
        if (pattern) snprintf(s->pattern, sizeof s->pattern, "%s", pattern);
        lk_module_start(s, (md *)g_md_qh.first);
        s->count = -1;
        s->last = nullptr;
        s->active = 1;
    }
    char text[1024];
    while (s->m) {
        void *result;
        if (!lk_candidate(s, text, sizeof text, &result)) {
            lk_module_start(s, s->m->next);
            continue;
        }
        // Non-null means that the text does not match.
        if (pm_match(s->pattern, text)) continue;
        if (++s->count == n) return s->last = result;
    }
    // When the matches run out the search is closed, so the next call starts from the beginning,
    // with the stored pattern if it gives none.
    s->active = 0;
    s->last = nullptr;
    return nullptr;
}

ci *ci_lookup(const char *pattern, long n, int kind) {
    return static_cast<ci *>(lk_lookup(LK_CI, pattern, n, kind));
}
ni *ni_lookup(const char *pattern, long n, int kind) {
    return static_cast<ni *>(lk_lookup(LK_NI, pattern, n, kind));
}
// The kind only selects the slot here; parameter candidates are checked for K_PA in lk_candidate
// itself.
void *pa_lookup(const char *pattern, long n) { return lk_lookup(LK_PA, pattern, n, K_PA); }
si *si_lookup(const char *pattern, long n, int kind) {
    return static_cast<si *>(lk_lookup(LK_SI, pattern, n, kind));
}

// These wrappers share their search state with the general lookup of the same kind: lookup_arc and
// lookup_statistic with K_ARC continue one and the same search.
ci *lookup_category(const char *p, long n) { return ci_lookup(p, n, K_CATEGORY); }
ci *lookup_phase(const char *p, long n) { return ci_lookup(p, n, K_PHASE); }
ci *lookup_port(const char *p, long n) { return ci_lookup(p, n, K_PORT); }
ni *lookup_allocate_node(const char *p, long n) { return ni_lookup(p, n, K_ALLOCATE_NODE); }
ni *lookup_block_node(const char *p, long n) { return ni_lookup(p, n, K_BLOCK_NODE); }
ni *lookup_service_node(const char *p, long n) { return ni_lookup(p, n, K_SERVICE_NODE); }
// Kind 0 accepts every node kind and has a slot of its own, so it does not disturb a search for
// one specific kind.
ni *lookup_queue_node(const char *p, long n) { return ni_lookup(p, n, 0); }
void *lookup_parameter(const char *p, long n) { return pa_lookup(p, n); }
si *lookup_statistic(const char *p, long n, int kind) { return si_lookup(p, n, kind); }
si *lookup_continuous(const char *p, long n) { return si_lookup(p, n, K_CONTINUOUS); }
si *lookup_discrete(const char *p, long n) { return si_lookup(p, n, K_DISCRETE); }
si *lookup_arc(const char *p, long n) { return si_lookup(p, n, K_ARC); }
si *lookup_interarrival(const char *p, long n) { return si_lookup(p, n, K_INTERARRIVAL); }
si *lookup_lifetime(const char *p, long n) { return si_lookup(p, n, K_LIFETIME); }
si *lookup_population(const char *p, long n) { return si_lookup(p, n, K_POPULATION); }
si *lookup_qpopulation(const char *p, long n) { return si_lookup(p, n, K_QPOPULATION); }
si *lookup_qresponse(const char *p, long n) { return si_lookup(p, n, K_QRESPONSE); }
si *lookup_quantity(const char *p, long n) { return si_lookup(p, n, K_QUANTITY); }
si *lookup_response(const char *p, long n) { return si_lookup(p, n, K_RESPONSE); }
si *lookup_utilization(const char *p, long n) { return si_lookup(p, n, K_UTILIZATION); }
