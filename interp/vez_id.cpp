// Identifiers: the identifier store and its template, the lookup of a name
// along the visible scopes, the checking and completion of declarations
// (storage class, modifiers, what may be defined where, redeclarations and
// hiding, functions, storage at the prompt), initializers, qualified and
// generated names, reserved words, and declarations written as text.
#include "vez_id.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "hash.h"
#include "init.h"
#include "records.h"
#include "stack.h"
#include "sy_machdep.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_fn.h"
#include "vez_in.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_pe.h"
#include "vez_scan.h"
#include "vez_ty.h"

// Holds the id records that id_create and id_dup push. id_drop can take back the newest one, and
// id_init sets the stack back to its base, so no id pointer may be kept across id_init.
ss_stack *p_ss_id;
// Template copied into each record by id_create. Its names are lx_p_empty, not null, so an
// emptiness test is a pointer comparison.
id id_empty;
// Head of the function list, newest first, linked through chain; join_functions adds to it.
id *fn_p_id;
// Counter behind id_prefix: it rises with each generated name, and id_init sets it back to 0.
int id_i_prefix;
ht_table *p_ht_rw;
ss_stack *p_ss_pa;
// While this is set, define_storage and find_extern_address hand the identifier to it instead of
// allocating memory or searching the symbol table.
void (*id_p_bind)(id *i, int how);

namespace {

// MAX_DEPTH bounds the walks along enclosing contexts, so a chain that loops still ends.
enum { RW_BUCKETS = 499, MAX_DEPTH = 256 };

const char *name_of(const id *i) { return i && i->name ? i->name : ""; }
// A missing type reads as the error mark, so callers can compare kinds without a null test.
int kind_of(const ty *t) { return t ? t->kind : int(K_ERROR_MARK); }

// A module's context is recognized by pointing to itself as its module.
bool is_module_ctx(const cx *c) { return c && c->module == c; }
cx *module_of(cx *c) { return c && c->module ? c->module : p_cx_module; }
bool is_fn(const ty *t) { return t && t->kind == K_FUNCTION; }
bool has_class(const id *i, int cls) { return id_class(i) == cls; }
bool extern_or_static(const id *i) { return has_class(i, K_EXTERN) || has_class(i, K_STATIC); }

long size_of(ty *t) { return t ? ty_size(TS_QUIET | TS_NESTED, t) : 0; }

}  // namespace

// Only the newest record can be given back: i must end exactly at the top of the stack. For an
// older or null identifier nothing happens.
void id_drop(id *i) {
    if (i && p_ss_id && p_ss_id->current->top == (const char *)i + sizeof(id)) ss_pop(p_ss_id, sizeof(id));
}

void id_hides(const id *i, const id *hidden) {
    cx *c = hidden->declaring;
    cf_exceptionf(CF_WARNING, "declaration of %s hides outer declaration in %s %s", name_of(i),
                  sc_text(c && c->type ? c->type->kind : int(K_MODULE)), c ? name_of(c->owner) : "");
}

// Yields the record or object type whose member scope c is, and null for a function, block or
// module scope. The rest of the code uses it as the test for "inside a type".
ty *id_record_of(cx *c) { return c && c->type && ty_is_tag_kind(c->type->kind) ? c->type : nullptr; }

// Walks outward until a function context or the module is met, so a block nested in a function
// counts as inside it.
bool id_in_function(cx *c) {
    for (int n = 0; c && !is_module_ctx(c) && n < MAX_DEPTH; c = c->enclosing, ++n)
        if (is_fn(c->type)) return true;
    return false;
}

// May be called again: existing stacks are rewound, not recreated. lx_p_empty must already be set,
// since the template copies it.
int id_init() {
    // chunks of 69 records
    if (!p_ss_id)
        p_ss_id = ss_create(sizeof(id), 69 * (long)sizeof(id));
    else
        ss_set(p_ss_id, p_ss_id->first->base);
    id_empty = id{};
    id_empty.name = id_empty.gname = id_empty.key = lx_p_empty;
    id_i_prefix = 0;
    // The listed functions lie in the stack just rewound, so the list must be emptied with it.
    fn_p_id = nullptr;
    // chunks of 24 records
    if (!p_ss_pa)
        p_ss_pa = ss_create(sizeof(pa), 24 * (long)sizeof(pa));
    else
        ss_set(p_ss_pa, p_ss_pa->first->base);
    // The table is built anew, so words reserved earlier have to be entered again.
    ht_destroy(p_ht_rw);
    p_ht_rw = ht_create(RW_BUCKETS);
    return 0;
}

// Makes an identifier in the current declaration context but does not link it there: ID_NOT_ADDED
// stays set until id_add. Until a declarator supplies a type it carries the error type.
id *id_create(uint32_t flags, const char *text) {
    id *i = (id *)ss_push(p_ss_id, sizeof(id));
    *i = id_empty;
    i->name = lx_quote_name(text);
    i->gname = lx_create(-1, lx_legalize_name(text), 1);
    i->key = lx_normalize_name(text);  // last: lx_is_dup tells whether the key was known
    i->home = i->declaring = p_cx_dcl;
    i->type = p_ty_error;
    i->flags = flags | ID_NOT_ADDED;
    i->address = 0;
    return i;
}

// Searches for an earlier declaration only when the key was already known. The result is parked in
// next, where check_redeclaration reads it; id_add later clears next for use as the list link, so
// the declaration must be checked before it is added.
id *id_new(const char *text) {
    id *i = id_create(ID_ORDINARY, text);
    if (!lx_is_dup) return i;
    id *prev = id_lookup(text, ID_ORDINARY | ID_TAG, nullptr);
    // The lookup may stop at a tag although an ordinary name exists too. If both have the same
    // home, the ordinary one is the earlier declaration that matters.
    if (prev && (prev->flags & ID_TAG) && !(prev->flags & ID_ORDINARY) && !has_class(prev, K_TYPEDEF)) {
        id *o = id_lookup(text, ID_ORDINARY, nullptr);
        if (o && o->home == prev->home) prev = o;
    }
    i->next = prev;
    return i;
}

// A shallow copy: type, initializer and list links still point where the original's do, and the
// copy is not entered in any context. i must not be null.
id *id_dup(id *i) {
    id *n = (id *)ss_push(p_ss_id, sizeof(id));
    *n = *i;
    return n;
}

// Appends to the declaring context, which keeps declaration order. An identifier must not be
// linked already, because clearing next would cut off whatever followed it.
id *id_add(id *i) {
    if (!i->declaring) i->declaring = p_cx_dcl;
    if (!i->home) i->home = i->declaring;
    i->flags &= ~ID_NOT_ADDED;
    i->next = nullptr;
    if (cx *c = i->declaring) {
        if (c->last)
            c->last->next = i;
        else
            c->first = i;
        c->last = i;
    }
    return i;
}

// ---- lookup ----------------------------------------------------------------------

namespace {

// the object of the interpreter's environment, through its type's members,
// when the symbol table names it with an identifier of the kind expected
id *in_env_object(const char *key, uint32_t mask, void *object, int kind) {
    if (!object) return nullptr;
    id *o = id_lookup_addr(object);
    ty *e = o ? ty_element(o->type) : nullptr;
    // K_NODE stands for the whole family of node kinds; the other kinds must match exactly.
    if (!e || !(kind == K_NODE ? is_node_kind(e->kind) : e->kind == kind)) return nullptr;
    return cx_lookup_key(key, mask, e->members);
}

}  // namespace

// Given a context, asks that one alone. Otherwise the first hit wins, from the inside out: the
// declaration stack, the objects of the current environment, the current module, the interpreter's
// module context, then the remaining modules. A null or empty name finds nothing.
id *id_lookup(const char *name, uint32_t mask, cx *c) {
    const char *key = name ? lx_normalize_name(name) : lx_p_empty;
    if (key == lx_p_empty) return nullptr;
    if (c) return cx_lookup_key(key, mask, c);
    id *i = nullptr;
    // the declaration stack above the interpreter's module context
    if (p_cx_dcl != p_cx_module)
        for (cx *s = p_cx_dcl; s && s != p_cx_module; s = s->link) {
            if ((i = cx_lookup_key(key, mask, s))) return i;
            // A context linked to itself ends the stack; without this test the loop would not
            // stop.
            if (s->link == s) break;
        }
    // the objects of the current environment
    if ((i = in_env_object(key, mask, c_te.p_rs, K_RANDOM_STREAM)) ||
        (i = in_env_object(key, mask, c_te.p_ri, K_RESOURCE)) ||
        (i = in_env_object(key, mask, c_te.p_ni, K_NODE)) ||
        (i = in_env_object(key, mask, c_te.p_mi, K_SUBMODEL)))
        return i;
    if (c_md && c_md->n_cx > 0 && (i = cx_lookup_key(key, mask, &c_md->a_cx[0]))) return i;
    if ((i = cx_lookup_key(key, mask, p_cx_module))) return i;
    for (md *m = (md *)g_md_qh.first; m; m = m->next) {
        // Skips modules without contexts and those already searched above.
        if (m == c_md || m->n_cx <= 0 || &m->a_cx[0] == p_cx_module) continue;
        if ((i = cx_lookup_key(key, mask, &m->a_cx[0]))) return i;
    }
    return nullptr;
}

// Searches a list from i on, by exact text rather than by normalized key. chain picks the link to
// follow: 0 is next, 1 is chain, 2 is chain2; other values assert and yield null.
id *id_find(const char *name, uint32_t mask, id *i, int chain) {
    if (chain < 0 || chain > 2) {
        cf_assert("vez_id", __LINE__);
        return nullptr;
    }
    // The limit of 1,048,576 steps ends the search even on a circular list.
    for (int n = 0; i && n < (1 << 20); ++n) {
        if ((i->flags & mask) && i->name && name && !strcmp(i->name, name)) return i;
        i = chain == 0 ? i->next : chain == 1 ? i->chain : i->chain2;
    }
    return nullptr;
}

// Returns i when it has an address, and stores that in where unless where is null. For a field
// even 0 is a valid address; elsewhere 0 means none, and parameters are turned away.
id *id_address(id *i, intptr_t *where) {
    if (!i) return nullptr;
    if (id_record_of(i->home) && !extern_or_static(i)) {
        if (where) *where = i->address;
        return i;
    }
    if ((i->flags & ID_PARAM) || i->address == 0) return nullptr;
    if (where) *where = i->address;
    return i;
}

// ---- declarations ------------------------------------------------------------------

namespace {

// What id_declare works on: the identifier and the places of its declaration.
struct decl {
    id *i;
    ty *T, *E;  // its type and element type
    // These can differ: an extern or static declared in a block gets the module as its home, while
    // its declaring context stays the block.
    cx *H, *D;  // home and declaring context
    ty *O;      // the record or object type whose scope D or H is
    bool fn;
    bool follows;  // an initializer or a body follows
    bool defines;
    // Set by check_member or check_redeclaration and read by find_extern_address, so one of those
    // two must run first.
    id *prev;  // the earlier declaration of the name

    // fmt needs exactly two %s: the kind of the type, then the name.
    void error(const char *fmt) { cf_exceptionf(CF_ERROR, fmt, sc_text(kind_of(T)), name_of(i)); }
    int cls() const { return id_class(i); }
    uint32_t mods() const { return i->storage & STG_MODIFIERS; }
};

// Modifiers for data without ordinary storage: check_storage refuses them on auto, register and
// typedef, and define_storage computes no size for them.
const uint32_t PRU = STG_PARAMETER | STG_REEVAL | STG_UNSHARED;

// A missing type counts as void, so callers refuse it along with the others.
bool group_void_or_object(const ty *t) { return !t || t->group == GP_VOID || t->group == GP_OBJECT; }

// a context that accepts parameter, reeval and unshared declarations
bool accepts_modifiers(cx *h) {
    return id_in_function(h) || (h && (h->flags & CX_MODULE)) ||
           (h && h->type && h->type->group == GP_OBJECT && id_record_of(h));
}

// step 1: the storage class and the modifiers; false after a refusal
bool check_storage(decl &d) {
    id *i = d.i;
    // Must come before the class is read below: a function declared without a class is extern, and
    // the following tests rely on that.
    if (d.fn && !d.cls()) i->storage |= K_EXTERN;
    uint32_t m = d.mods();
    int cls = d.cls();
    bool bad = false;
    // Automatic data needs a block to live in, so module level, record scopes, functions and void
    // or object types are refused.
    if (cls == K_AUTO || cls == K_REGISTER) {
        bad = (m & (STG_DEFAULT | PRU)) || is_module_ctx(d.H) || group_void_or_object(d.E) || d.fn || d.O;
    } else if (cls == K_TYPEDEF) {
        bad = (m & (STG_DEFAULT | PRU)) || d.O;
    }
    // public is refused here in every case, protected is accepted only along with unshared, and
    // default only on a function belonging to a type.
    if (m & STG_PUBLIC) bad = true;
    if ((m & STG_PROTECTED) && !(m & STG_UNSHARED)) bad = true;
    if ((m & STG_DEFAULT) && (!d.fn || !d.O || (m & PRU))) bad = true;
    if (m & (STG_PARAMETER | STG_REEVAL)) {
        if ((m & STG_UNSHARED) || group_void_or_object(d.E) || d.fn) bad = true;
        // reeval without parameter is limited to values that are neither records nor arrays;
        // adding parameter lifts this limit.
        if ((m & STG_REEVAL) && !(m & STG_PARAMETER) && (d.E->group == GP_RECORD || kind_of(d.T) == K_ARRAY))
            bad = true;
        if (!accepts_modifiers(d.H)) bad = true;
    }
    if (m & STG_UNSHARED) {
        if (group_void_or_object(d.E) || d.fn) bad = true;
        if (!extern_or_static(i) && !accepts_modifiers(d.H)) bad = true;
        // A name shared with a trans member only draws a warning; the declaration stays valid.
        ty *tr = ty_basic(K_TRANS);
        if (tr && tr->members && cx_lookup(i->name, ID_ORDINARY, tr->members))
            cf_exceptionf(CF_WARNING, "unshared identifier \"%s\" conflicts with trans field", name_of(i));
    }
    if (!bad) return true;
    cf_exceptionf(CF_ERROR, "invalid storage class %s for %s", cls ? sc_text(cls) : "modifier", name_of(i));
    // Class and modifiers are both cleared, so the later steps treat the identifier as a plain
    // declaration.
    i->storage = 0;
    return false;
}

bool at_module_level(const decl &d) { return is_module_ctx(d.H); }

// step 3: what may be declared where; true when a module name was declared
// (the module's identifier then stands for the declaration)
bool check_kind(decl &d, id **result) {
    id *i = d.i;
    int k = kind_of(d.E);
    int ok = d.O ? d.O->kind : 0;
    // A module name makes no new identifier: it renames the module's existing owner, and only
    // without a storage class, at module level and before that owner has been referenced.
    if (kind_of(d.T) == K_MODULE && !has_class(i, K_EXTERN)) {
        id *mod = p_cx_module ? p_cx_module->owner : nullptr;
        if (i->storage || d.H != p_cx_module || !mod) {
            cf_exception(CF_ERROR, "invalid module name definition");
        } else if (mod->flags & ID_REFERENCED) {
            cf_exception(CF_ERROR, "redefinition of module name");
        } else {
            mod->name = i->name;
            mod->gname = i->gname;
            mod->key = i->key;
            // The new record was never linked into a context, so it can be popped. From here on
            // only *result may be used.
            id_drop(i);
            *result = mod;
            return true;
        }
        *result = mod ? mod : i;
        return true;
    }
    const char *here = "cannot define %s %s in this context";
    if (d.defines) {
        // Where objects may be defined: submodels at module level only, nodes also in a submodel,
        // resources and random streams also in a submodel, a node or a resource.
        if (k == K_SUBMODEL && !at_module_level(d)) d.error(here);
        if (is_node_kind(k) && !at_module_level(d) && ok != K_SUBMODEL) d.error(here);
        if ((k == K_RESOURCE || k == K_RANDOM_STREAM) && !at_module_level(d) && ok != K_SUBMODEL &&
            !is_node_kind(ok) && ok != K_RESOURCE)
            d.error(here);
        if (kind_of(d.T) == K_BITFIELD && !d.O) d.error(here);
    }
    if ((k == K_STATISTIC || k == K_TRANS || k == K_VOID) && !d.fn && !has_class(i, K_TYPEDEF))
        d.error("cannot define %s %s");
    if (!d.fn) return false;

    ty *F = d.T;
    // Ties the parameter scope to its function, so that messages and id_field_name can name the
    // owner of that scope.
    if (F->members) F->members->owner = i;
    if (d.O) {
        if (d.D != d.O->members) {
            d.error("invalid method specifier %s %s");
        } else {
            bool dflt = i->storage & STG_DEFAULT;
            fn_method(F, d.O, dflt);
            if (dflt) {
                // A type starts with the default method of its base. If its method already differs
                // from the inherited one, it has been given a default of its own, and a second is
                // an error.
                cx *base = d.O->members ? d.O->members->base : nullptr;
                id *inherited = base && base->type ? base->type->method : nullptr;
                if (d.O->method != inherited) {
                    d.error("redeclaration of default %s %s");
                } else {
                    // The type leaves the hash table while its method changes and goes back only
                    // if it was there before.
                    bool hashed = ty_unhash(d.O);
                    d.O->method = i;
                    if (hashed) ty_rehash(d.O);
                }
                if (has_class(i, K_EXTERN) && (i->name != lx_p_empty || d.defines) && d.O->tag &&
                    d.O->tag->name == lx_p_empty)
                    cf_exceptionf(CF_WARNING, "must name type containing method %s", name_of(i));
            }
        }
    } else if (F->applies) {
        fn_method(F, F->applies, 0);
    } else if (F->flags & (TY_CONST | TY_VOLATILE)) {
        cf_exception(CF_ERROR, "invalid prototype qualifiers");
    }
    // After the error a generated name is supplied, so the steps below still have a global name to
    // work with.
    if (i->gname == lx_p_empty) {
        cf_exception(CF_ERROR, "invalid function specifier");
        i->gname = id_prefix("v", "");
    }
    // Only the global name changes; messages and lookups still use main.
    if (!strcmp(name_of(i), "main")) i->gname = lx_create(-1, "f_main", 0);
    return false;
}

// step 4: a member of a record or object type
void check_member(decl &d) {
    id *i = d.i;
    // A hit in the type's own scope is a repeated declaration; a hit from elsewhere is an outer or
    // inherited member that this one hides.
    id *m = cx_lookup(i->name, ID_ORDINARY, d.O->members);
    if (m && m->declaring == d.O->members) {
        if (m->flags & ID_DEFINED)
            d.error("field %s %s has already been defined");
        else if (ty_mismatch(TM_REDECL, TQ_EXACT, m->type, d.T))
            d.error("previous field declaration does not match %s %s");
        else if (d.defines)
            m->flags |= ID_DEFINED | ID_NO_FIELD;
        // The earlier declaration keeps the field. Making the repeat extern stops it from counting
        // as a second one below.
        if (!d.cls()) i->storage |= K_EXTERN;
    } else if (m && m->declaring && m->declaring->base && !(m->storage & STG_PRIVATE) && (sw_nowarnings & (1u << 5))) {
        id_hides(i, m);
    }
    d.prev = m;
    // A function whose home is one type but which is declared in another scope must be applicable
    // to that type and must come with its body.
    if (d.fn && id_record_of(d.H) && d.H != d.D) {
        if (!fn_applies(d.T, d.H->type) || !d.defines)
            d.error("can not apply %s %s to object type");
    }
    // Real fields keep their global name. Methods, extern and static members get one built from
    // member and type: get in a type tagged box becomes f_get_box, so equal member names in
    // different types stay apart.
    bool field = !extern_or_static(i) && id_record_of(d.H) && (!m || m->declaring == d.D);
    if (!field) {
        char b[512];
        snprintf(b, sizeof b, "f_%s_%s", i->gname, d.O->tag ? d.O->tag->gname : "");
        i->gname = lx_create(-1, b, 1);
        if (extern_or_static(i)) d.H = module_of(d.H);
    }
    if (i->key == lx_p_print) pe_custom_print(d.O, i);
}

// step 5: the earlier declaration of a name outside record and object types
void check_redeclaration(decl &d) {
    id *i = d.i;
    // Takes the candidate id_new left in next, and searches the home context if there is none or
    // it is only a tag.
    id *prev = i->next;
    // tags and ordinary identifiers are names of their own kinds
    if (prev && !(prev->flags & ID_ORDINARY)) prev = nullptr;
    if (!prev) prev = cx_lookup(i->name, ID_ORDINARY, d.H);
    d.prev = prev;
    if (!prev || prev == i) return;
    bool compatible = !ty_mismatch(TM_REDECL, TQ_EXACT, prev->type, d.T);
    if (prev->declaring == d.D) {
        // Repeating a name in one context needs equal types, plus an extern on either side or a
        // static with identical storage. So "extern int x; int x;" passes, while "int x; int x;"
        // is an error.
        bool ext = has_class(prev, K_EXTERN) || has_class(i, K_EXTERN);
        bool stat = has_class(i, K_STATIC) && prev->storage == i->storage;
        if (!((ext || stat) && compatible)) d.error("redeclaration of %s %s");
        return;
    }
    // An extern or static from inside a function has the module as its home but is not visible
    // there, so no hiding is reported.
    bool local_static = extern_or_static(prev) && is_module_ctx(prev->home) && id_in_function(prev->declaring);
    if (!(sw_nowarnings & (1u << 1)) && !(prev->storage & STG_PRIVATE) && !local_static) id_hides(i, prev);
}

// step 6: the function list
void join_functions(decl &d) {
    id *i = d.i;
    if (!has_class(i, K_TYPEDEF)) {
        // Functions are matched by comparing gname pointers. Those sharing a name must apply to
        // the same type and agree in signature, and a known address is passed on to the new
        // declaration.
        for (id *f = fn_p_id; f; f = f->chain) {
            if (f->gname != i->gname || f == i) continue;
            if (f->type->applies != d.T->applies || ty_mismatch(TM_REDECL, TQ_EXACT, f->type, d.T))
                d.error("%s %s conflicts with a previous declaration");
            if (f->address && !i->address) i->address = f->address;
        }
        i->chain = fn_p_id;
        fn_p_id = i;
    }
    // Runs for function typedefs too, although they do not join the list.
    fn_layout_params(d.T);
}

// step 7: a declaration that defines storage
void define_storage(decl &d) {
    id *i = d.i;
    if (is_module_ctx(d.H) && !(sw_feature & (1u << 31)) && id_is_reserved(i->gname))
        cf_exceptionf(CF_ERROR, "cannot define \"%s\" because it is a reserved word", i->gname);
    int tk = kind_of(d.T);
    // An array may have size zero for the moment when an initializer follows, but its elements may
    // not. Bit fields and functions are exempt from the size test.
    if (tk == K_ARRAY && size_of(d.E) == 0)
        d.error("cannot declare %s %s of zero length objects");
    else if (!d.fn && tk != K_BITFIELD && !(tk == K_ARRAY && d.follows) && size_of(d.T) == 0)
        d.error("cannot declare zero length object %s %s");
    if (d.E && d.E->group == GP_OBJECT && !d.E->method) d.error("object %s %s must have a default method");
    uint32_t m = d.mods();
    if (!id_in_function(d.H)) {
        // inside a record or object type only object members leave the
        // instance: unshared and parameter data stay fields
        bool objectish = d.E && d.E->group == GP_OBJECT;
        // Outside functions, objects and, outside a type, parameter, reeval and unshared data
        // become static unless extern. Inside a type this takes object members out of the
        // instance.
        if (!has_class(i, K_EXTERN) && (objectish || (!d.O && (m & PRU))))
            i->storage = (i->storage & ~STG_CLASS) | K_STATIC;
    } else if (!d.cls() && ty_is_const_constant(d.E)) {
        // A constant that is the same at every entry needs only one copy, so it becomes static.
        i->storage |= K_STATIC;
    }
    if (m & (STG_PARAMETER | STG_UNSHARED)) i->flags |= ID_OBJECT;
    if (((d.T ? d.T->flags : 0) | (d.E ? d.E->flags : 0)) & TY_OBJECT) i->flags |= ID_OBJECT;
    i->flags |= ID_DEFINED;
    // A field lives in each instance of its type, so no memory is allocated for it here.
    if (d.O && !extern_or_static(i)) {  // a field of the type
        if (id_p_bind) id_p_bind(i, ID_BIND_FIELD);
        return;
    }
    if (id_p_bind) {  // the module's own code holds it
        id_p_bind(i, ID_BIND_DEFINE);
        i->flags |= ID_STORAGE | ID_FIXED;
        return;
    }
    // Size 0 marks what cannot be given plain memory: void, objects and parameter, reeval or
    // unshared data. All of these end in the error below.
    long size = group_void_or_object(d.E) || (m & PRU) ? 0 : size_of(d.T);
    if (size <= 0) {
        d.error("cannot allocate %s %s");
        // With the error type set, id_initializer returns at once for this identifier.
        if (group_void_or_object(d.E) || (m & PRU)) i->type = p_ty_error;
        return;
    }
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    size = (size + 7) & ~7L;
    void *p = lx_push(p_ss_perm, size);
    if (!p) {
        d.error("cannot allocate %s %s");
        return;
    }
    memset(p, 0, (size_t)size);
    i->address = (intptr_t)p;
    // Enters the address in the symbol table under the displayed name.
    sy_add(i, i->name, p);
    i->flags |= ID_STORAGE | ID_FIXED;
}

// step 8: an extern declaration without storage of its own
void find_extern_address(decl &d) {
    id *i = d.i;
    if (has_class(i, K_EXTERN) && id_p_bind) {
        id_p_bind(i, ID_BIND_EXTERN);
        return;
    }
    if (!has_class(i, K_EXTERN) || i->address) return;
    // An earlier extern of matching type lends its address; otherwise the symbol table is asked
    // for the global name. A function that got its address in join_functions has already left
    // above.
    id *p = d.prev;
    if (p && p != i && has_class(p, K_EXTERN) && p->address && !ty_mismatch(TM_REDECL, TQ_EXACT, p->type, d.T))
        i->address = p->address;
    else
        i->address = (intptr_t)sy_lookup_address(i->gname);
}

// step 9: the storage flags of the class
void class_flags(decl &d) {
    id *i = d.i;
    int cls = d.cls();
    if (cls == K_AUTO || cls == K_REGISTER) {
        i->flags |= ID_STORAGE;
    } else if (cls == K_EXTERN || cls == K_STATIC) {
        i->flags |= ID_STORAGE | ID_FIXED;
        // Only the home moves to the module. The declaring context stays, so the name is still
        // visible only where it was written.
        if (!d.fn) d.H = module_of(d.H);
    } else {
        i->flags |= is_module_ctx(d.H) ? ID_STORAGE | ID_FIXED : ID_STORAGE;
    }
    // Must come last, since the branches above may have set ID_FIXED.
    if (i->storage & STG_UNSHARED) i->flags &= ~ID_FIXED;
}

const uint32_t ID_CONST_BITS = ID_CONST | ID_VALUE_KNOWN | ID_VALUE_CACHED;

// a defined constant at a fixed address: its value is that of its initializer
bool fixed_constant(const id *i) {
    const ty *t = i->type;
    return (i->flags & ID_DEFINED) && (i->flags & ID_FIXED) && !(i->flags & ID_PARAM) &&
           !(i->storage & STG_PARAMETER) && t && (t->flags & TY_CONST) && !(t->flags & TY_VOLATILE);
}

}  // namespace

// Runs the steps in a fixed order, as each relies on what earlier ones changed in storage, home or
// prev. Errors are reported but do not stop it: the identifier is still added. Callers must go on
// with the returned identifier, which for a module name is not i.
id *id_declare(id *i, int follows) {
    if (!i) return i;
    decl d{};
    d.i = i;
    d.T = i->type ? i->type : p_ty_error;
    d.E = ty_element(d.T);
    d.H = i->home ? i->home : p_cx_dcl;
    d.D = i->declaring ? i->declaring : p_cx_dcl;
    d.O = id_record_of(d.D);
    if (!d.O) d.O = id_record_of(d.H);
    d.fn = is_fn(d.T);
    d.follows = follows != 0;
    check_storage(d);
    // Computed after check_storage, which may have made the class extern or cleared it. Typedefs,
    // externs and functions define something only when an initializer or body follows.
    d.defines = d.follows || (!d.fn && !has_class(i, K_TYPEDEF) && !has_class(i, K_EXTERN));
    id *module_id = nullptr;
    if (check_kind(d, &module_id)) return module_id;
    if (d.O)
        check_member(d);
    else
        check_redeclaration(d);
    if (d.fn) join_functions(d);
    if (d.defines)
        define_storage(d);
    else
        find_extern_address(d);
    class_flags(d);
    // Without an initializer the value counts as known, as the storage starts out zeroed.
    // id_initializer replaces these bits once it has a value.
    if (d.defines && fixed_constant(i)) i->flags |= i->init ? i->init->flags & ID_CONST_BITS : ID_CONST_BITS;
    i->home = d.H;
    i->declaring = d.D;
    return id_add(i);
}

// ---- initializers ------------------------------------------------------------------

namespace {

// Moves an identifier behind those declared after it: a, b, c becomes b, c, a for a. If i is not
// in its context's list, nothing changes.
void move_to_end(id *i) {
    cx *c = i->declaring;
    if (!c || c->last == i) return;
    id **link = &c->first;
    while (*link && *link != i) link = &(*link)->next;
    if (!*link) return;
    *link = i->next;
    i->next = nullptr;
    c->last->next = i;
    c->last = i;
}

// The pending list is a chain of ',' nodes with the statement in opnd[0] and the rest in opnd[1].
// Adding at the end keeps initializations in source order.
void append_pending(cx *c, ex *statement) {
    ex *item = ex_create(p_ss_curr, ',', statement, nullptr);
    item->type = statement->type;
    ex **link = &c->pending;
    while (*link) link = &(*link)->opnd[1];
    *link = item;
}

// A missing expression counts as an error too, so a failed builder needs no separate test.
bool error_typed(const ex *e) { return !e || e == p_ex_error || kind_of(e->type) == K_ERROR_MARK; }

// storage that outlives every block: the variable is initialized once, when
// it is declared, and a block's variables each time the block is entered
bool static_storage(const id *i) {
    return (i->flags & ID_FIXED) && (extern_or_static(i) || !id_in_function(i->declaring));
}

}  // namespace

// Call it after id_declare, whose ID_DEFINED and ID_FIXED flags decide the path here. A null e
// means that no initializer was written. Returns null on any failure.
id *id_initializer(id *i, ex *e) {
    if (!i || kind_of(i->type) == K_ERROR_MARK) return nullptr;
    if (i->init) {
        cf_assert("vez_id", __LINE__);
        return nullptr;
    }
    ty *T = i->type, *E = ty_element(T);
    auto error = [&](const char *fmt) {
        cf_exceptionf(CF_ERROR, fmt, sc_text(T->kind), name_of(i));
        return nullptr;
    };
    // Such a constant gets its value from its type alone, so an initializer written for it is
    // refused.
    if ((i->flags & ID_DEFINED) && ty_is_const_constant(E)) {
        in_ci_initializer(i, T);
        if (e) return error("cannot initialize %s %s");
        return i;
    }
    if (!e) {
        // A reference has to be bound when declared, unless it is extern or a field.
        if (T->kind == K_REFERENCE && !has_class(i, K_EXTERN) && !id_record_of(i->declaring))
            cf_exceptionf(CF_ERROR, "reference object %s uninitialized", name_of(i));
        return i;
    }
    if (!(i->flags & ID_DEFINED) || is_fn(T) || id_record_of(p_cx_dcl)) return error("invalid initialization of %s %s");
    if (T->kind == K_ARRAY || (E && E->group == GP_OBJECT)) return error("%s %s cannot be initialized in block scope");
    // Braces around a single value are peeled off, trailing comma included: {5} and {5,} both give
    // 5, while {1,2} and {{5}} are errors.
    if (e->op == '{') {
        ex *l = e->opnd[0];
        if (l && l->op == ',' && !l->opnd[1]) l = l->opnd[0];
        if (!l || l->op == ',' || l->op == '{') return error("invalid initializer for %s %s");
        e = l;
    }
    if (error_typed(e)) return nullptr;
    ex *v = ex_assign_promote('{', T, e);
    if (error_typed(v)) return error("invalid initializer for %s %s");
    ex *target = ex_ref(i);
    if (error_typed(target)) return error("invalid initializer for %s %s");
    ex *assign = ex_create(p_ss_curr, '{', target, v);
    assign->type = T;
    assign->flags = T->flags & (TY_CONST | TY_VOLATILE);
    // For a reference no initializer is recorded, though the binding itself is still carried out
    // below.
    i->init = T->kind == K_REFERENCE ? nullptr : v;
    if (static_storage(i)) {
        // a variable of static storage takes its value now, once
        if (!ev_fold(assign)) {
            cf_exception(CF_ERROR, "could not evaluate initialization");
            return nullptr;
        }
    } else {
        append_pending(p_cx_dcl, assign);
    }
    // Drops the bits id_declare assumed and takes those of the actual value, so a const
    // initialized from something unknown is not treated as known.
    if (fixed_constant(i)) i->flags = (i->flags & ~ID_CONST_BITS) | (v->flags & ID_CONST_BITS);
    move_to_end(i);
    return i;
}

// ---- names ---------------------------------------------------------------------------

namespace {

// isalnum is undefined for negative values other than EOF, hence the cast.
bool name_char(char c) { return isalnum((unsigned char)c) || c == '_' || c == '$'; }

// the end of the first name of a display name: a quoted name or a run of
// name characters
const char *first_name_end(const char *n) {
    if (*n == '\'') {
        const char *q = strchr(n + 1, '\'');
        // An unclosed quote takes the rest of the text.
        return q ? q + 1 : n + strlen(n);
    }
    while (name_char(*n)) ++n;
    return n;
}

lx_text g_field_name;

}  // namespace

// Adds the owners of the contexts between declaration and home after the first name: a static x in
// function f gives x::f, and x[3] gives x::f[3]. A name already followed by ':' stays as it is.
const char *id_field_name(id *i) {
    if (!i) return lx_p_empty;
    const char *n = name_of(i);
    const char *rest = first_name_end(n);
    if ((sw_feature & (1u << 7)) || i->declaring == i->home || *rest == ':') return n;
    lx_text &b = g_field_name;
    b.clear();
    b.puts(n, rest - n);
    cx *c = i->declaring;
    for (int k = 0; c && c != i->home && k < MAX_DEPTH; ++k) {
        b.puts("::");
        b.puts(name_of(c->owner));
        // from a function's context the walk goes on in its module
        c = is_fn(c->type) ? c->module : c->enclosing;
    }
    b.puts(rest);
    return ls_create((long)b.n, b.text());
}

// Builds prefix, counter and text, such as v_12_x. The counter stands before the text, so cutting
// a long text at 64 characters does not remove it.
const char *id_prefix(const char *prefix, const char *text) {
    char b[65];  // at most 64 characters
    snprintf(b, sizeof b, "%s_%d_%s", prefix ? prefix : "", id_i_prefix++, lx_legalize_name(text ? text : ""));
    return lx_create(-1, b, 0);
}

// ---- reserved words ----------------------------------------------------------------

id_rw *id_is_reserved(const char *name) {
    if (!p_ht_rw || !name) return nullptr;
    const char *key = lx_normalize_name(name);
    // The hash key is the pointer to the normalized name, not its characters, so entries must be
    // added with a pointer from lx_normalize_name too.
    return (id_rw *)ht_oper(HT_FIND, p_ht_rw, 0, (const char *)&key, sizeof key, -1);
}

id_rw *id_reserve(const char *name, ex *quantity) {
    if (!name || !p_ht_rw) return nullptr;
    // A quantity that is not integral is dropped, but the word is still reserved. An error type is
    // dropped silently, since its error was reported before.
    if (quantity && quantity->type && quantity->type->group != GP_INTEGRAL) {
        if (quantity->type->kind != K_ERROR_MARK)
            cf_exceptionf(CF_ERROR, "invalid reserved quantity for %s", name);
        quantity = nullptr;
    }
    if (id_rw *r = id_is_reserved(name)) return r;  // the first entry stays
    id_rw *r = (id_rw *)lx_push(p_ss_perm, sizeof(id_rw));
    r->key = lx_normalize_name(name);
    r->quantity = quantity;
    ht_oper(HT_ADD, p_ht_rw, (intptr_t)r, (const char *)&r->key, sizeof r->key, -1);
    return r;
}

// ---- declaration text ----------------------------------------------------------------

int id_output(int channel, id *i, uint32_t flags) {
    // On other channels, or without an identifier, only an empty text is sent.
    if (channel != LX_PRINT || !i) return lx_output(channel, -1, "");
    auto put = [channel](const char *t) { lx_output(channel, -1, t); };
    // With ID_PARAM in flags the declaration is part of a list, so the opening control characters
    // and the closing semicolon are left out.
    if (!(flags & ID_PARAM)) put("\r\v");
    if (i->flags & ID_ALIAS) {
        if (i->flags & ID_REF_ALIAS) {
            put("with ");
            put(name_of(i));
            put(" &> ");
        } else if (i->flags & ID_STORAGE) {
            put("node ");
            put(name_of(i));
            put(" = ");
        } else {
            put("with ");
            put(name_of(i));
            put(" = ");
        }
        ex_output(channel, i->init);
    } else {
        int cls = id_class(i);
        if (cls) {
            put(sc_text(cls));
            put(" ");
        }
        if (cls == K_EXTERN || cls == K_STATIC) {
            static const struct {
                uint32_t bit;
                const char *text;
            } links[] = {{STG_LINK_C, "\"C\" "}, {STG_LINK_INT, "\"INT\" "}, {STG_LINK_RTL, "\"RTL\" "},
                         {STG_LINK_SIM, "\"SIM\" "}};
            for (auto &l : links)
                if (i->storage & l.bit) {
                    put(l.text);
                    break;
                }
        }
        // Modifiers come out in the order of this table, whatever order they were declared in.
        static const struct {
            uint32_t bit;
            const char *text;
        } mods[] = {{STG_DEFAULT, "default "}, {STG_PARAMETER, "parameter "}, {STG_UNSHARED, "unshared "},
                    {STG_REEVAL, "reeval "},   {STG_PUBLIC, "public "},       {STG_PRIVATE, "private "},
                    {STG_PROTECTED, "protected "}};
        for (auto &m : mods)
            if (i->storage & m.bit) put(m.text);
        // The name goes along with the type because a declarator can surround it, as in int x[3].
        ty_output(channel, name_of(i), i->type, flags);
        int k = kind_of(i->type);
        // The initializer is written only when the caller asks for it with ID_DEFINED, and not for
        // constants whose type alone fixes their value.
        if ((flags & ID_DEFINED) && i->init && !ty_is_const_constant(ty_element(i->type)) && k != K_MODULE && k != K_FUNCTION) {
            put("=");
            ex_output(channel, i->init);
        }
    }
    if (!(flags & ID_PARAM)) put("\b;");
    return 0;
}

id *id_output_global(id *i) { return i; }
id *id_prefix_block(id *i) { return i; }
