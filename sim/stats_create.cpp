// Statistics made while the model runs, breakdown specifications applied to
// statistics, and the replay of the model's present state into a statistic
// or item made during a run, so that it starts at the level it would have had.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "glue.h"
#include "init.h"
#include "microtask.h"
#include "nq_mgmt.h"
#include "queue.h"
#include "r_all_mgmt.h"
#include "stats.h"

namespace {

// the replay globals, saved on entry and restored on every exit
struct replay_state {
    int init;
    si *item;
    ri *pool;
};
inline replay_state save_replay() { return {g_init_accumulator, g_new_accumulator, g_active_pool}; }
inline void restore_replay(const replay_state &r) {
    g_init_accumulator = r.init;
    g_new_accumulator = r.item;
    g_active_pool = r.pool;
}

si *refuse(const char *text) {
    cf_exception(CF_WARNING, text);
    return nullptr;
}

struct kind_info {
    const char *label;
    int slot;  // -1: none
};
kind_info kind_of(int kind) {
    switch (kind) {
    // Kinds with slot -1 are not recorded in the object, so a repeated request makes another
    // statistic instead of finding the first.
    case K_CONTINUOUS: return {"continuous", -1};
    case K_DISCRETE: return {"discrete", -1};
    // Lifetime shares its slot with qresponse, so a request for one of them finds the other if
    // that is already there.
    case K_LIFETIME: return {"lifetime", ST_QRESPONSE};
    case K_INTERARRIVAL: return {"interarrival", ST_INTERARRIVAL};
    case K_POPULATION: return {"population", ST_POPULATION};
    case K_QPOPULATION: return {"qpopulation", ST_QPOPULATION};
    case K_QRESPONSE: return {"qresponse", ST_QRESPONSE};
    case K_QUANTITY: return {"quantity", ST_QUANTITY};
    case K_RESPONSE: return {"response", ST_RESPONSE};
    case K_UTILIZATION: return {"utilization", ST_UTILIZATION};
    default: return {nullptr, -1};
    }
}

bool same_bounds(si *e, int n_bounds, const double *bounds) {
    // A statistic has one cell more than it has bounds, because creation adds a last cell up to
    // DBL_MAX; two bounds match three cells.
    if (n_bounds + 1 != e->n_cells || !e->cells) return false;
    for (int i = 0; i < n_bounds; i++)
        if (bounds[i] != e->cells[i].bound) return false;
    return true;
}

uv *unit_type(rq *r) {
    return r->data ? static_cast<ui *>(r->data)->proto : nullptr;
}

bool is_data_resource(hd *o) {
    return o && o->kind == K_RI && reinterpret_cast<ri *>(o)->method_kind == 2;
}

}  // namespace

// The zero fill matters: flags, links and cell pointers start out empty. A count of zero or less
// gives null without a report, while running out of memory is reported as fatal.
si *si_alloc_stats(int n) {
    if (n <= 0) return nullptr;
    void *p = calloc((size_t)n, sizeof(si));
    if (!p) {
        tr_exception(TE_FATAL, "unable to allocate statistics from heap");
        return nullptr;
    }
    return static_cast<si *>(p);
}

// Checks the request, returns the statistic already in the object's slot if there is one, and
// otherwise builds, links, clears and replays a new one. Arguments are checked before anything is
// allocated, so a refusal leaves no half-made statistic behind.
si *si_create_stat(int kind, hd *object, const char *name, const char *description, si *record,
                   sa *breakdown, int n_bounds, double *bounds) {
    if (!object) object = &md_veruve.h;
    if (!hd_legal(object))
        return refuse(
            "Cannot create statistic. Invalid object pointer for statistics collection");
    st_slots *slots = nullptr;
    int ok_object = 1;
    switch (object->kind) {
    case K_MD: slots = &reinterpret_cast<md *>(object)->st; break;
    case K_MI: slots = &reinterpret_cast<mi *>(object)->st; break;
    case K_RI: slots = &reinterpret_cast<ri *>(object)->st; break;
    case K_FH: break;
    default:
        if (is_node_kind(object->kind)) {
            ni *n = reinterpret_cast<ni *>(object);
            slots = &n->st;
            // the fast discipline collects no statistics
            if (n->p_nq) n->p_nq->nq_flags &= ~NQ_FAST_FCFS;
        } else {
            ok_object = 0;
        }
    }
    if (!ok_object) return refuse("Cannot create statistic. Invalid object for collection");
    if (kind == K_ARC) return refuse("Cannot create arc statistic at runtime");
    kind_info ki = kind_of(kind);
    if (!ki.label) return refuse("Cannot create statistic. Unknown statistic type.");
    // The slot stays null for kinds without one and for objects without slots, such as K_FH; the
    // search for an existing statistic is then skipped.
    si **slot = (slots && ki.slot >= 0) ? &(*slots)[ki.slot] : nullptr;

    // Both results are kept for later, because a bad name or bad bounds only cause a warning when
    // the statistic already exists, but a refusal when it has to be made.
    bool name_ok = !name || p_legal(name, 1);
    bool bounds_ok = n_bounds <= 0 || (bounds && p_legal(bounds, 4));
    if (slot && *slot) {
        si *e = *slot;
        bool differs = false;
        if (name && (!name_ok || !e->h.name || strcmp(name, e->h.name) != 0)) differs = true;
        if (n_bounds > 0 && (!bounds_ok || !same_bounds(e, n_bounds, bounds))) differs = true;
        if (differs) cf_exception(CF_WARNING, "Requested statistic already being collected");
        // The existing statistic is already running, so items added to it now must be replayed one
        // by one. The caller's record is not used on this path, so the returned pointer is the one
        // to keep.
        if (breakdown) si_sa_extend(e, breakdown, 1);
        return e;
    }

    if (description && !p_legal(description, 1))
        return refuse("Cannot create statistic. Bad statistic description string pointer");
    if (!name_ok)
        return refuse("Cannot create statistic. Bad statistic name string pointer");
    if (record && p_legal(record, 8) != 3)
        return refuse("Cannot create statistic. Bad statistic record pointer");
    if (!bounds_ok)
        return refuse("Cannot create statistic. Bad address for bucket list");
    if (n_bounds < 0)
        return refuse("Cannot create statistic. Invalid number of buckets");
    for (int i = 0; i < n_bounds; i++) {
        // A comparison with NaN is false, so the order test below would let one through. Equal
        // neighbours pass that test.
        if (std::isnan(bounds[i]))
            return refuse("Cannot create statistic. Bucket bound is not a number");
        if (i > 0 && bounds[i] < bounds[i - 1])
            return refuse("Cannot create statistic. Buckets not in increasing order");
    }
    // DBL_MAX is kept for the last cell, which is added below; an infinite bound is turned away
    // here as well.
    if (n_bounds > 0 && bounds[n_bounds - 1] >= DBL_MAX)
        return refuse("Cannot create statistic. Unexpected DBL_MAX bucket bound.");

    // A record supplied by the caller is used in place and linked into the module's list, so it
    // must live as long as the statistic does.
    si *s = record ? record : static_cast<si *>(malloc(sizeof(si)));
    r_histogram *cells = nullptr;
    if (s && n_bounds > 0) cells = static_cast<r_histogram *>(malloc((n_bounds + 1) * sizeof(r_histogram)));
    if (!s || (n_bounds > 0 && !cells)) {
        // Only a block allocated here is freed; the caller's record stays with the caller.
        if (s != record) free(s);
        tr_exception(TE_FATAL, "Cannot create statistic. Out of memory");
        return nullptr;
    }

    // Both allocations have succeeded by now, so a failure never leaves the caller's record wiped.
    memset(s, 0, sizeof *s);
    if (slot) *slot = s;
    s->h.kind = (int16_t)kind;
    // The name and description are kept as pointers, not copied, so the strings must outlive the
    // statistic. The bounds, in contrast, are copied into the cells.
    s->h.name = name ? name : "";
    s->h.owner = object;
    s->h.description = description;
    s->label = ki.label;
    // The record must be in the list before the breakdown is applied, since items are inserted
    // behind it, and its owner must be set because that selects the module.
    si_list_append(si_module(s), s);
    if (n_bounds > 0) {
        s->n_cells = n_bounds + 1;
        // Bounds 1 and 5 become cells ending at 1, 5 and DBL_MAX, so every sample finds a cell.
        for (int i = 0; i < n_bounds; i++) cells[i] = {bounds[i], 0.0};
        cells[n_bounds] = {DBL_MAX, 0.0};
        s->cells = cells;
    }
    s->cell_cache = s->cells;

    si_clear(s, 0);
    // The items are made without replay because the next call replays in mode 0 and feeds base and
    // items in one walk. Replaying them here too would count the present state twice.
    if (breakdown) si_sa_extend(s, breakdown, 0);
    si_init_accumulators(s, 0, nullptr);
    return s;
}

// One key of a breakdown list: the items it names.
static void sa_key(si *s, hd *key, int reinit) {
    uint32_t holds[2];
    int n = 0;
    switch (key->kind) {
    case K_CATEGORY: holds[n++] = 0; break;
    case K_RI: holds[n++] = SI_WHILE_HOLDING; break;
    // A data type names the item for holding a unit of that type. On a statistic owned by a data
    // resource it also names a plain item, which counts the resource's own units by type.
    case K_UV:
        holds[n++] = SI_WHILE_HOLDING;
        if (is_data_resource(s->h.owner)) holds[n++] = 0;
        break;
    default:
        tr_exceptionf(TE_ERROR, "unknown breakdown item id %d", (int)key->kind);
        return;
    }
    for (int i = 0; i < n; i++) {
        int made = 0;
        si *it = si_extend_made(s, key, holds[i], &made);
        // An item that was already there has its level, so only one just made is replayed.
        if (it && made && reinit) si_init_accumulators(s, 1, it);
    }
}

void si_sa_extend(si *s, sa *breakdown, int reinit) {
    replay_state saved = save_replay();
    // The replay globals are neutral while the list is worked through, and the caller's values
    // come back at the end, so this may be called during a replay.
    restore_replay({0, nullptr, nullptr});
    for (sa *e = breakdown; s && e; e++) {
        // The closing entry has no objects; its stride holds flag bits that say which items may be
        // made on demand. They are copied to the existing items as well.
        if (e->count == 0) {
            uint32_t f = (uint32_t)e->stride;
            s->flags |= f;
            for (si *it = s->next; it && (it->flags & SI_ITEM); it = it->next) it->flags |= f;
            // Mode 2 makes the items that the present state implies. On a new statistic reinit is
            // 0, and the mode 0 replay that follows makes them on demand.
            if (reinit) si_init_accumulators(s, 2, nullptr);
            break;
        }
        if (!e->objects) continue;
        for (int i = 0; i < e->count; i++) {
            hd *key;
            // A positive stride means the objects lie in one array, so with stride 64 the third
            // key is at offset 128. Otherwise the array holds pointers, and a bad one ends this
            // entry while later entries are still processed.
            if (e->stride > 0) {
                key = reinterpret_cast<hd *>(static_cast<char *>(e->objects) + (size_t)i * e->stride);
            } else {
                key = static_cast<hd **>(e->objects)[i];
                if (!p_legal(key, 4)) break;
            }
            sa_key(s, key, reinit);
        }
    }
    restore_replay(saved);
}

void si_cat_extend(md *m) {
    // Items added during the walk go in right behind their base, so the walk meets them next and
    // skips them by their flag.
    for (si *s = m->si_first; s; s = s->next)
        if (!(s->flags & SI_ITEM) && s->p_sa) si_sa_extend(s, s->p_sa, 0);
}

// ---- replay -------------------------------------------------------------------------

static const size_t OFF_LIVE = offsetof(t_trans, l_live);
static const size_t OFF_MEMBER = offsetof(t_trans, l_member);
static const size_t OFF_QUEUE = offsetof(t_trans, l_queue);
static const size_t OFF_RSC = offsetof(rq, l_rsc);

static inline void up(si *s, t_trans *tr, double v) { si_collect_statistic(s, v, SI_INCREMENT, tr); }

// a data unit: for its transaction with this resource left out of the
// while-holding items, and into the item of its data type
static void up_unit(si *s, ri *res, rq *r, t_trans *tr) {
    // Without this, the unit's own resource would appear among the things held by its transaction.
    // The previous value is put back, not null, so nested use works.
    ri *pool = g_active_pool;
    g_active_pool = res;
    up(s, tr, 1.0);
    g_active_pool = pool;
    if (uv *t = unit_type(r)) si_collect_accumulator(s, 1.0, SI_INCREMENT, tr, &t->h, 0);
}

static void replay_population(si *s, bool qpop) {
    hd *o = s->h.owner;
    auto counts = [qpop](t_trans *t) {
        // For the queue population, a transaction that already has a server no longer counts as
        // waiting.
        return !(qpop && (t->status & TR_HAS_SERVER));
    };
    if (!o) return;
    if (o->kind == K_MD) {
        for (t_trans *t = qd_first<t_trans>(&g_qh_tr); t; t = qd_nx(OFF_LIVE, t))
            if (!(t->status & TR_MONITOR) && counts(t)) up(s, t, 1.0);
    } else if (o->kind == K_MI) {
        mi *m = reinterpret_cast<mi *>(o);
        for (t_trans *t = qd_first<t_trans>(&m->members); t; t = qd_nx(OFF_MEMBER, t))
            if (!(t->status & TR_MONITOR) && counts(t)) up(s, t, 1.0);
    } else if (is_node_kind(o->kind)) {
        ni *n = reinterpret_cast<ni *>(o);
        // These node kinds keep their transactions in a queue that can be walked directly; for
        // other nodes the transactions are searched for by their env.p_ni.
        if (o->kind == K_ALLOCATE_NODE || o->kind == K_BLOCK_NODE || o->kind == K_SERVICE_NODE) {
            // The running transaction may be at the node without being in its queue. The TR_QUEUED
            // test keeps it from being counted again by the walk below.
            if (!qpop && a_trans && a_trans->env.p_ni == n && !(a_trans->status & TR_QUEUED))
                up(s, a_trans, 1.0);
            if (n->p_nq)
                for (t_trans *t = qd_first<t_trans>(&n->p_nq->members); t; t = qd_nx(OFF_QUEUE, t))
                    if (counts(t)) up(s, t, 1.0);
        } else if (o->owner && o->owner->kind == K_MI) {
            // A node owned by a K_MI object needs just that object's members searched, not the
            // whole live list.
            mi *m = reinterpret_cast<mi *>(o->owner);
            for (t_trans *t = qd_first<t_trans>(&m->members); t; t = qd_nx(OFF_MEMBER, t))
                if (t->env.p_ni == n && counts(t)) up(s, t, 1.0);
        } else {
            for (t_trans *t = qd_first<t_trans>(&g_qh_tr); t; t = qd_nx(OFF_LIVE, t))
                if (t->env.p_ni == n && counts(t)) up(s, t, 1.0);
        }
    } else if (o->kind != K_RI && o->kind != K_FH) {
        cf_assert("stats_create", __LINE__);
    }
}

static void replay_quantity(si *s) {
    hd *o = s->h.owner;
    if (!o) return;
    if (o->kind == K_RI) {
        ri *r = reinterpret_cast<ri *>(o);
        if (r->method_kind == 2) {
            // Every unit in the pool counts as 1, held or not, and goes into the item of its type
            // too. Other resources store their quantity as one number, which is added in a single
            // step.
            for (rq *u = qd_first<rq>(&r->pool_list); u; u = qd_nx(OFF_RSC, u)) up_unit(s, r, u, g_p_tr);
        } else {
            up(s, g_p_tr, (double)r->total_quantity);
        }
    } else if (is_node_kind(o->kind)) {
        ni *n = reinterpret_cast<ni *>(o);
        up(s, g_p_tr, (double)n->servers);
    } else if (o->kind != K_MD && o->kind != K_MI && o->kind != K_FH) {
        cf_assert("stats_create", __LINE__);
    }
}

static bool has_frame_of(t_trans *t, hd *sub) {
    // Stops at the first matching frame, so a transaction nested several times in the same object
    // still counts once.
    for (fr *f = fr_next(t, nullptr); f; f = fr_next(t, f))
        if (f->object == sub) return true;
    return false;
}

static void replay_utilization(si *s) {
    hd *o = s->h.owner;
    if (!o) return;
    if (o->kind == K_MD) {
        // The walk covers the requests of all resources and keeps the held units of data
        // resources. They go straight to the base and to the item of their type, so category and
        // while-holding items get nothing here.
        for (rq *r = g_rq_qh; r; r = r->all_next) {
            if (r->state != resource_state_held || !r->p_ri || r->p_ri->method_kind != 2 ||
                (r->rq_flags & RQ_MOVING))
                continue;
            si_collect_accumulator(s, 1.0, SI_INCREMENT, r->holder, nullptr, 0);
            if (uv *t = unit_type(r)) si_collect_accumulator(s, 1.0, SI_INCREMENT, r->holder, &t->h, 0);
        }
    } else if (o->kind == K_MI) {
        for (t_trans *t = qd_first<t_trans>(&g_qh_tr); t; t = qd_nx(OFF_LIVE, t))
            if (!(t->status & TR_MONITOR) && has_frame_of(t, o)) up(s, t, 1.0);
    } else if (o->kind == K_RI) {
        ri *r = reinterpret_cast<ri *>(o);
        for (rq *u = qd_first<rq>(&r->pool_list); u; u = qd_nx(OFF_RSC, u)) {
            if (u->state != resource_state_held) continue;
            // A data unit counts as 1 for its holder, whereas another request counts with its
            // quantity: one holding 3 raises the level by 3.
            if (r->method_kind == 2)
                up_unit(s, r, u, u->holder);
            else
                up(s, u->holder, (double)u->qty);
        }
    } else if (is_node_kind(o->kind)) {
        ni *n = reinterpret_cast<ni *>(o);
        nq *q = n->p_nq;
        if (q)
            for (t_trans *t = qd_first<t_trans>(&q->members); t; t = qd_nx(OFF_QUEUE, t)) {
                // The share comes from the same function that st_cat_stat_update uses, so a later
                // category change moves the amount that was replayed here.
                double u = nq_find_util(t, n);
                if (u != 0.0) up(s, t, u);
            }
    } else if (o->kind != K_FH) {
        cf_assert("stats_create", __LINE__);
    }
}

void si_init_accumulators(si *s, int mode, si *item) {
    if (!s) return;
    int k = s->h.kind;
    // Only these kinds have a level that can be rebuilt from the model's present state. Samples
    // belong to past events, and a continuous level is known only from the values passed in.
    if (k != K_POPULATION && k != K_QPOPULATION && k != K_QUANTITY && k != K_UTILIZATION) return;
    // Making an item in mode 2 calls this function again in mode 1, so the outer mode has to be
    // restored for the rest of the outer walk.
    replay_state saved = save_replay();
    g_init_accumulator = mode;
    g_new_accumulator = item;
    switch (k) {
    case K_POPULATION: replay_population(s, false); break;
    case K_QPOPULATION: replay_population(s, true); break;
    case K_QUANTITY: replay_quantity(s); break;
    default: replay_utilization(s); break;
    }
    restore_replay(saved);
}
