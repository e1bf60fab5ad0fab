// Tags and foundation types: the foundation type of every object and record
// kind with its member context and default method, new tags and their
// bodies, tag references and checks, a tag's declaration as text, the
// statistics that objects may collect, the stores of objects that commands
// create, and the registering of each compiled module's tables.
#include "vez_tg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "exception.h"
#include "hash.h"
#include "stack.h"
#include "veruve.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_fn.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_ty.h"

namespace {

// Gives the table row of one kind. Kinds from K_SUBMODEL to K_STATISTIC, K_TRANS and the C tag
// kinds are their own foundation, while K_CONTINUOUS to K_UTILIZATION share K_STATISTIC. A
// foundation of 0 means that the kind has none, and callers test for that. The last field holds
// the flags that tg_init adds to the foundation's tag.
constexpr tg_row row_of(int k) {
    if (k >= K_SUBMODEL && k <= K_STATISTIC) return {int16_t(k), int16_t(k), ID_NO_FIELD};
    if (k == K_TRANS) return {int16_t(k), int16_t(k), ID_NO_FIELD};
    if (k >= K_CONTINUOUS && k <= K_UTILIZATION) return {int16_t(k), K_STATISTIC, ID_NO_FIELD | ID_DEFINED};
    if (k == K_STRUCT || k == K_UNION || k == K_ENUM) return {int16_t(k), int16_t(k), ID_NO_FIELD | ID_DEFINED};
    return {int16_t(k), 0, 0};
}

struct tag_table {
    tg_row r[N_TAG];
};
// Rows are indexed by kind minus K_MODULE. The table is built during compilation, so a kind range
// that outgrew N_TAG would be refused by the compiler instead of writing past the array.
constexpr tag_table make_tags() {
    tag_table t{};
    for (int k = K_MODULE; k <= K_ERROR_MARK; ++k) t.r[k - K_MODULE] = row_of(k);
    return t;
}
constexpr tag_table k_tags = make_tags();

}  // namespace

// Spelled out row by row from a constant table, so it is ready before any dynamic initializer
// runs. If N_TAG grows, entries must be added here: rows left out would be zero and read as "no
// foundation".
const tg_row a_tag[N_TAG] = {
#define R(i) k_tags.r[i]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12), R(13),
    R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25), R(26), R(27),
    R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38), R(39), R(40), R(41),
    R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49), R(50), R(51), R(52), R(53),
#undef R
};

const char *lx_p_t_data;
ss_stack *p_ss_sa, *p_ss_sb, *p_ss_si, *p_ss_nq, *p_ss_ci, *p_ss_ca;
// Both point at the first two records of p_ss_sa, which tg_init pushes again each time it runs.
sa *p_sa_all, *p_sa_auto;

namespace {

const char *name_of(const id *i) { return i && i->name ? i->name : ""; }

// Gives 0 both for a kind outside the table and for one without a foundation, so callers need no
// range check first.
int foundation_of(int kind) {
    return kind >= K_MODULE && kind <= K_ERROR_MARK ? a_tag[kind - K_MODULE].foundation : 0;
}

// a store of records of size elem, count records a chunk; emptied when it exists
void fresh_store(ss_stack *&s, long elem, long count) {
    if (!s)
        s = ss_create(elem, elem * count);
    else
        ss_set(s, s->first->base);
}

// A context may name another one as its scope for declarations; without one it is its own scope,
// and null stays null.
cx *scope_of(cx *c) { return c && c->scope ? c->scope : c; }

// the default method f_method of an object type's foundation: a reference
// to a method returning the unspecified default int
void make_default_method(ty *t) {
    // The function type is built first and tied to t by fn_method, then wrapped in a reference
    // that becomes the type of the member. t->members must exist already, since the method is
    // declared there.
    ty *f = ty_build(ty_create(K_FUNCTION, nullptr), ap_ty[TY_ROW_DEFAULT_INT]);
    fn_method(f, t, 1);
    id *m = id_create(ID_ORDINARY, lx_p_default);
    m->home = m->declaring = t->members;
    m->type = ty_build(ty_create(K_REFERENCE, nullptr), f);
    id_add(m);
    m->flags |= ID_DEFINED | ID_NO_FIELD | ID_STORAGE;
    t->method = m;
}

}  // namespace

// Finds the foundation types that the library's own module table supplies and enters each in the
// slot of its kind. The caller provides one slot for each kind from K_MODULE, null where nothing
// is known yet; a filled slot is kept, so the first match wins. The result counts the slots filled
// by this call.
int tg_table_foundations(ty **laid) {
    int n = 0;
    const md &m = md_veruve;
    cx *module = m.n_cx > 0 ? m.a_cx : nullptr;
    for (int32_t k = 0; module && k < m.n_id; ++k) {
        id *i = &m.a_id[k];
        ty *t = i->type;
        // The type must point back at this very tag, which keeps out a tag that merely refers to a
        // type owned by another one.
        if (!(i->flags & ID_TAG) || i->declaring != module || !t || t->tag != i) continue;
        if (t->kind < K_MODULE || t->kind > K_ERROR_MARK || !a_tag[t->kind - K_MODULE].foundation) continue;
        char name[64];
        snprintf(name, sizeof name, "t_%s", sc_text(t->kind));
        // Only a tag named "t_" and the text of its kind is a foundation; other tags of that kind
        // in the table are ordinary types.
        if (!i->name || strcmp(i->name, name) != 0 || laid[t->kind - K_MODULE]) continue;
        laid[t->kind - K_MODULE] = t;
        ++n;
    }
    return n;
}

// Sets up the stores first, then the interned name t_data, then one foundation for each kind that
// has one. It can run again, because fresh_store empties existing stores and types that already
// have a tag are only checked and laid out.
int tg_init() {
    // as many records a chunk as the chunk sizes of the records' own
    // layout held
    fresh_store(p_ss_sa, sizeof(sa), 86);
    // These must be the first two pushes after the store is emptied, as the pair are its fixed
    // leading records.
    p_sa_all = (sa *)ss_push(p_ss_sa, sizeof(sa));
    *p_sa_all = sa{nullptr, 0, 0};
    p_sa_auto = (sa *)ss_push(p_ss_sa, sizeof(sa));
    *p_sa_auto = sa{nullptr, 0, int32_t(SI_BREAKDOWN_ALL)};
    fresh_store(p_ss_sb, sizeof(void *), 256);
    fresh_store(p_ss_si, sizeof(si), 8);
    fresh_store(p_ss_nq, sizeof(nq), 19);
    fresh_store(p_ss_ci, sizeof(ci), 52);
    fresh_store(p_ss_ca, sizeof(void *), 256);
    lx_p_t_data = lx_create(-1, "t_data", 0);
    for (int k = K_MODULE; k <= K_ERROR_MARK; ++k) {
        const tg_row &r = a_tag[k - K_MODULE];
        if (!r.foundation) {
            // A kind whose types carry tags must have a foundation, so a gap in the table is
            // caught at start.
            if (ty_is_tag_kind(k)) cf_assert("vez_tg", __LINE__);
            continue;
        }
        ty *t = ty_basic(k);
        if (t->tag) {  // laid down by the library's table, with its members
            // ty_hash must give back the same record. Another result would mean that an equal type
            // was registered before, and the basic type would then exist twice.
            if (ty_hash(t) != t) cf_assert("vez_tg", __LINE__);
            tg_layout(t);
            continue;
        }
        char name[64];
        snprintf(name, sizeof name, "t_%s", sc_text(k));
        id *tag = id_create(ID_TAG, name);
        tag->home = tag->declaring = scope_of(p_cx_dcl);
        id_add(tag);
        tag->flags |= r.tag_flags;
        tag->type = t;
        t->tag = tag;
        t->members = cx_create(t, tag);
        // A kind founded on another inherits that one's members, as the statistics do from
        // K_STATISTIC. The foundation's context must therefore exist by now, from an earlier turn
        // of the loop or from the library's table.
        if (r.foundation != k) t->members->base = ty_basic(r.foundation)->members;
        // Runs after the members are created, because the method is added to them, and before the
        // type is hashed.
        if (t->group == GP_OBJECT) make_default_method(t);
        if (ty_hash(t) != t) cf_assert("vez_tg", __LINE__);
        tg_layout(t);
    }
    return 0;
}

// ---- tags -----------------------------------------------------------------------------

ty *tg_create(int kind, id *tag) {
    // Makes an incomplete type of the given kind for a tag, or for a new unnamed one when tag is
    // null. The identifier passed in may be dropped in favour of an earlier one, so callers must
    // go on with the returned type and its tag, not with their own pointer.
    cx *scope = scope_of(p_cx_dcl);
    if (tag) {
        id *e = id_lookup(tag->name, ID_TAG, nullptr);
        if (e && e->type) {
            // A tag of the same kind that was declared in this scope but not yet defined is the
            // forward declaration of this one, so its type is used again and earlier references to
            // it become complete too.
            if (!(e->flags & ID_DEFINED) && e->declaring == scope && e->type->kind == kind) {
                id_drop(tag);
                return e->type;
            }
            id *builtin = ty_basic(kind) ? ty_basic(kind)->tag : nullptr;
            // Names are interned, so comparing pointers is enough. The existing type is returned
            // and nothing new is declared.
            if (builtin && tag->name == builtin->name) {
                cf_exceptionf(CF_ERROR, "redeclaration of built in type %s", name_of(tag));
                return e->type;
            }
            // After this message a new type is still made, so parsing can go on. A tag from an
            // outer scope is hidden without a message.
            if (e->declaring == scope) cf_exceptionf(CF_ERROR, "redeclaration of %s", name_of(tag));
        }
    } else {
        tag = id_create(ID_TAG, "");
    }
    if (tag->name == lx_p_empty) tag->gname = id_prefix("t", "");
    // Inside a named context the generated name takes the owner's as a suffix, which keeps equal
    // tags in different contexts apart: generated name b within a gives "b__a", while an unnamed
    // tag with generated name t1 gives "t1_a".
    if (p_cx_dcl && p_cx_dcl != p_cx_dcl->module && p_cx_dcl->owner) {
        char b[256];  // two generated names of at most 64 characters
        snprintf(b, sizeof b, tag->name == lx_p_empty ? "%s_%s" : "%s__%s", tag->gname, p_cx_dcl->owner->gname);
        tag->gname = lx_create(-1, b, 1);
    }
    tag->home = tag->declaring = scope;
    // ID_DEFINED is left out here, so the tag counts as incomplete until tg_finish or
    // tg_enm_finish sets it.
    tag->flags = ID_TAG | ID_NOT_ADDED;
    id_add(tag);
    ty *t = ty_dup(ty_basic(kind));
    t->tag = tag;
    // The copy of the basic type brings its size and alignment along; both are cleared until the
    // layout is computed from the new members.
    t->align = 0;
    t->size = 0;
    t->members = cx_create(t, tag);
    int f = foundation_of(kind);
    // Members not found in the new type are thus looked for in the foundation of its kind; a kind
    // without one starts with no base.
    t->members->base = f && ty_basic(f) ? ty_basic(f)->members : nullptr;
    t->members->linkage = p_cx_dcl ? p_cx_dcl->linkage & STG_LINKAGE : 0;
    t = ty_hash(t);
    // Taken from the result of ty_hash, which need not be the record passed in.
    tag->type = t;
    return t;
}

// Opens the body of a tag: the type is created or completed, the optional base is linked, and its
// members become the current declaration context. A matching tg_finish must close it.
ty *tg_begin(int kind, id *tag, ty *base) {
    ty *t = tg_create(kind, tag);
    if (base && base->kind != K_ERROR_MARK) {
        // tg_create hands back the basic type itself when a built-in tag is declared again, and
        // that shared type must not be given a new base.
        if (t == ty_basic(kind)) {
            cf_exception(CF_ERROR, "built-in type has no foundation");
        } else if (base->kind == kind && base->tag && (base->tag->flags & ID_DEFINED) && base->members) {
            cx *own_base = t->members->base;
            // The type is taken out of the hash table while its base and method change, and goes
            // back only if it was there.
            bool hashed = ty_unhash(t);
            t->members->base = base->members;
            t->method = base->method;
            if (hashed) ty_rehash(t);
            cx *chain[CX_MAX_CHAIN];
            // The depth can be measured only with the new base linked in. A negative result means
            // more than CX_MAX_CHAIN levels, and the former base is then put back.
            if (cx_chain(t->members, chain) < 0) {
                cf_exceptionf(CF_ERROR, "too many levels of derivation for %s %s", sc_text(kind), name_of(t->tag));
                t->members->base = own_base;
            }
        } else {
            cf_exceptionf(CF_ERROR, "foundation %s %s is wrong type or incomplete", sc_text(base->kind),
                          name_of(base->tag));
        }
    }
    // Pushed after an error too, so that the body can be read and tg_finish finds the context it
    // expects.
    cx_push(t->members);
    return t;
}

ty *tg_finish(ty *t) {
    // Bodies must be closed in the reverse order of opening; if another context is current, the
    // type is returned unfinished and the stack is left alone.
    if (!t || !t->members || t->members != p_cx_dcl) {
        cf_assert("vez_tg", __LINE__);
        return t;
    }
    cx_pop(t->members);
    if (t->tag) t->tag->flags |= ID_DEFINED;
    tg_layout(t);
    return t;
}

ty *tg_enm_finish(ty *t, id *list) {
    if (!t || !t->tag) return t;
    t->tag->flags |= ID_DEFINED;
    id *order = nullptr;
    // Turns the chain round in place: a list handed over as c, b, a is stored on the tag as a, b,
    // c, the order in which tg_output counts the values.
    while (list) {
        id *next = list->chain;
        list->chain = order;
        order = list;
        list = next;
    }
    t->tag->chain = order;
    return t;
}

// Resolves a reference to a tag, in context c when one is given. kind must be a foundation kind,
// since the found type's foundation is compared with it; a type of a kind founded on K_STATISTIC
// therefore answers to K_STATISTIC. As in tg_create, tag may be dropped.
ty *tg_id(int kind, id *tag, cx *c) {
    id *e = tag ? id_lookup(tag->name, ID_TAG, c) : nullptr;
    if (e && e->type) {
        if (foundation_of(e->type->kind) == kind) {
            id_drop(tag);
            return e->type;
        }
        cf_exceptionf(CF_ERROR, "tag %s is not foundation type %s", name_of(e), sc_text(kind));
    } else if (c) {
        cf_exceptionf(CF_ERROR, "tag %s not found", name_of(tag));
    }
    // Reached after either message and also, without one, when a plain name is unknown: that is a
    // forward reference, and the new type stays incomplete until its body is read.
    return tg_create(kind, tag);
}

ty *tg_check(int kind, ty *t) {
    int k = t ? t->kind : int(K_ERROR_MARK);
    int f = foundation_of(k);
    // A kind without a foundation is compared as itself.
    if ((f ? f : k) == kind) return t;
    // An error type was reported where it arose, so no second message is given. The unnamed type
    // returned below lets the caller continue with the kind it asked for.
    if (k != K_ERROR_MARK) cf_exceptionf(CF_ERROR, "type %s specified where type %s required", sc_text(k), sc_text(kind));
    return tg_create(kind, nullptr);
}

// Handles a declaration with no declarators. For a tag from an outer scope it declares a new
// incomplete one of the same name here, so that a later body in this scope defines the inner tag;
// a tag already of this scope is returned as it is.
ty *tg_shadow(ty *t) {
    if (!t) return t;
    if (!t->tag || !(ty_is_tag_kind(t->kind) || t->kind == K_ENUM)) {
        if (t->kind != K_ERROR_MARK) cf_exception(CF_WARNING, "missing declarators");
        return t;
    }
    if (t->tag->declaring == scope_of(p_cx_dcl)) return t;
    return tg_create(t->kind, id_create(ID_TAG, t->tag->name));
}

// ---- declaration text ------------------------------------------------------------------

int tg_output(int channel, ty *t, uint32_t flags) {
    if (channel != LX_PRINT || !t || !t->tag) return lx_output(channel, -1, "");
    auto put = [channel](const char *s) { lx_output(channel, -1, s); };
    put("\r");
    put(sc_text(t->kind));
    put(" ");
    put(name_of(t->tag));
    cx *m = t->members;
    // A foundation that is its own base kind has no base in turn, so the second test leaves out
    // the implied foundation and names only a real parent.
    if (m && m->base && m->base->base) {
        put(" : ");
        put(name_of(m->base->owner));
    }
    put(" {\v\r");
    if (t->kind == K_ENUM) {
        // The value an enumerator would get by itself. Only a differing value is written: 0, 1, 5,
        // 6 comes out as "a,b,c= 5,d", where c resets the count to 5 and d then matches 6.
        long count = 0;
        for (id *e = t->tag->chain; e; e = e->chain) {
            if (e != t->tag->chain) put(",");
            put(name_of(e));
            long v;
            bool known = e->init && ev_int(e->init, &v);
            if (!known || v != count) {
                put("= ");
                ex_output(channel, e->init);
                if (known) count = v;
            }
            ++count;
        }
    } else if (m) {
        for (id *i = m->first; i; i = i->next)
            if (!(i->flags & (ID_TAG | ID_LABEL))) id_output(channel, i, flags);
    }
    put("\f}");
    return 0;
}

// ---- statistics of objects -----------------------------------------------------------------

bool tg_is_data_resource(ty *t) {
    if (!t || t->kind != K_RESOURCE || !t->members) return false;
    cx *chain[CX_MAX_CHAIN];
    int n = cx_chain(t->members, chain);
    // A chain that is too long gives a negative count; the search then covers the CX_MAX_CHAIN
    // entries of the array.
    if (n < 0) n = CX_MAX_CHAIN;
    for (int k = 0; k < n; ++k)
        if (chain[k]->owner && chain[k]->owner->name == lx_p_t_data) return true;
    return false;
}

// Returns e itself when it may serve as a breakdown item, else p_ex_error after a message, though
// an operand already in error gets none. With test_only the check for link time constancy is
// skipped, but the type must still be allowed.
ex *sa_breakdown_expr(ex *e, int test_only) {
    if (!e || !e->type || e->type->kind == K_ERROR_MARK) return p_ex_error;
    const ty *t = ty_element(e->type);
    ex *s = ex_subexpr(e);
    // evaluable before the run: no node of the tree is refused
    auto link_time = [e] { return ex_apply(1, ex_global_expr, e, 0) == 0; };
    bool ok;
    bool named = s->op == K_IDENTIFIER || s->op == '.' || s->op == K_ARROW;
    if (named && s->aux.ident && (s->aux.ident->storage & STG_UNSHARED)) {
        // the prototype itself, at its fixed address, and so the parentheses around it
        for (ex *p = e; p; p = p->op == ')' ? p->opnd[0] : nullptr) {
            p->flags |= EX_FIXED_ADDR | EX_PLAIN;
            if (p == s) break;
        }
        ok = test_only || ((e->flags & EX_FIXED_ADDR) && link_time());
    } else if (t && t->kind == K_RESOURCE) {
        if (!tg_is_data_resource(const_cast<ty *>(t))) {
            cf_exception(CF_ERROR, "resource breakdown items must be derived from t_data");
            return p_ex_error;
        }
        // A resource is identified by its address, so it must be an lvalue at a fixed address as
        // well as evaluable before the run.
        ok = test_only || ((e->flags & (EX_LVALUE | EX_FIXED_ADDR)) == (EX_LVALUE | EX_FIXED_ADDR) && link_time());
    } else if (t && t->kind == K_CATEGORY) {
        // A category counts by its value, so its type must be const and the value known by link
        // time.
        ok = test_only || ((t->flags & TY_CONST) && ((e->flags & EX_CONSTANT) || link_time()));
    } else {
        cf_exceptionf(CF_ERROR, "type %s is not allowed in breakdown expressions", sc_text(t ? t->kind : 0));
        return p_ex_error;
    }
    if (ok) return e;
    cf_exception(CF_ERROR, "breakdown expression is not a link time constant");
    return p_ex_error;
}

// Gives back stat when objects of this type may collect that statistic and 0 otherwise, so the
// result serves both as a test and as the kind. A null object has kind 0, which only the
// statistics without a restriction accept.
int sd_collect(int stat, ty *object) {
    int k = object ? object->kind : 0;
    auto among = [k](std::initializer_list<int> kinds) {
        for (int x : kinds)
            if (x == k) return true;
        return false;
    };
    bool yes = false;
    switch (stat) {
    case K_CONTINUOUS:
    case K_DISCRETE:
        yes = true;
        break;
    case K_ARC:
        yes = k == K_SUBMODEL;
        break;
    case K_LIFETIME:
        // A resource qualifies only if it derives from t_data, so the type is examined and not
        // just its kind.
        yes = k == K_MODULE || tg_is_data_resource(object);
        break;
    case K_INTERARRIVAL:
        yes = (object && object->group == GP_OBJECT) || k == K_RESOURCE || k == K_MODULE;
        break;
    case K_POPULATION:
        yes = among({K_SUBMODEL, K_ALLOCATE_NODE, K_BLOCK_NODE, K_SERVICE_NODE, K_DELAY_NODE, K_JOIN_NODE,
                     K_SUPER_NODE, K_MODULE});
        break;
    case K_QPOPULATION:
    case K_QRESPONSE:
        yes = among({K_ALLOCATE_NODE, K_BLOCK_NODE, K_SERVICE_NODE});
        break;
    case K_QUANTITY:
        yes = among({K_ALLOCATE_NODE, K_BLOCK_NODE, K_SERVICE_NODE, K_RESOURCE});
        break;
    case K_RESPONSE:
        yes = among({K_CALL_NODE, K_RESOURCE, K_SUBMODEL, K_ALLOCATE_NODE, K_BLOCK_NODE, K_SERVICE_NODE,
                     K_DELAY_NODE, K_JOIN_NODE, K_SUPER_NODE, K_MODULE});
        break;
    case K_UTILIZATION:
        yes = among({K_SUBMODEL, K_ALLOCATE_NODE, K_BLOCK_NODE, K_SERVICE_NODE, K_RESOURCE, K_MODULE});
        break;
    default:
        break;
    }
    return yes ? stat : 0;
}

// ---- module tables ---------------------------------------------------------------------------

int ty_load(int32_t n, ty *types) {
    for (int32_t k = 0; k < n; ++k) {
        ty *t = &types[k];
        // A compiled table gives the bound only as a number, while the rest of the code may ask
        // for an expression; a count of 10 gets the long literal "10" here. A zero count, or a dim
        // already present, is left alone.
        if ((t->kind == K_ARRAY || t->kind == K_BITFIELD) && !t->dim && t->count) {
            char b[32];
            long v = (long)t->count;
            snprintf(b, sizeof b, "%ld", v);
            t->dim = ex_literal(-1, b, EX_CONST | EX_CONSTANT | EX_CACHED, ty_basic(K_LONG), &v);
        }
        // an equal type already registered stands for it in the hash; the
        // module's own pointers go on using this record
        ht_oper(HT_INTERN, p_ht_ty, (intptr_t)t, (const char *)t, TY_KEY_SIZE, -1);
    }
    return 0;
}

int id_load(int32_t n, id *ids) {
    for (int32_t k = 0; k < n; ++k) {
        id *i = &ids[k];
        // The table's own strings are replaced by the interned ones, as names are compared by
        // pointer elsewhere, for instance in tg_create.
        i->name = lx_hash(-1, i->name);
        i->gname = lx_hash(-1, i->gname);
        i->key = lx_hash(-1, i->key);
        // Functions are put at the front of the list at fn_p_id, so a module's last function comes
        // first; chain is overwritten for this.
        if (i->type && i->type->kind == K_FUNCTION) {
            i->chain = fn_p_id;
            fn_p_id = i;
        }
    }
    return 0;
}

// Registers one module's tables in turn: its name, types, contexts and identifiers. A null module
// is accepted and does nothing.
int md_load(md *m) {
    if (!m) return 0;
    m->h.name = lx_hash(-1, m->h.name);
    ty_load(m->n_ty, m->a_ty);
    cx_load();
    id_load(m->n_id, m->a_id);
    return 0;
}

// Builds a name for the current module. The suffix argument goes in front: "init" with a module
// whose generated name is m gives "init_m", and a null suffix gives just "m". Without a module the
// name part is empty.
const char *md_name(const char *suffix) {
    id *o = p_cx_module ? p_cx_module->owner : nullptr;
    const char *g = o && o->gname ? o->gname : lx_p_empty;
    if (!suffix) return g;
    lx_text b;
    b.printf("%s_%s", suffix, g);
    const char *r = lx_create((long)b.n, b.text(), 1);
    // The buffer belongs to this function and is released only after lx_create has read the text
    // from it.
    free(b.p);
    return r;
}
