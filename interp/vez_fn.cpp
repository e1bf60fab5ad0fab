// Function parameters and methods: the declaration of parameters and their
// default values, with-lists that give one parameter per field, methods of
// object types (their return type and implicit instance parameter), node
// aliases, and the identifiers and names of the vertices of a topology.
#include "vez_fn.h"

#include <cstdio>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "records.h"
#include "stack.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_st.h"
#include "vez_ty.h"

// Turns parsed parameters, method types and topology endpoints into the id, ty and cx records that
// the interpreter works with. Parameters are added to the context in p_cx_dcl, so the function's
// own context must be current when fn_declare runs; fn_declare_with_ty feeds it one copied field
// at a time. fn_method runs once the explicit parameters are in the list, because it puts the
// instance parameter in front of them. For vertices, tp_name relies on tp_vertex to split off a
// method call, and tp_vertex on tp_id to find the identifier. fn_init must run before fn_p_retval
// is used.
const char *fn_p_retval;

namespace {

const char *name_of(const id *i) { return i && i->name ? i->name : ""; }
int kind_of(const ty *t) { return t ? t->kind : int(K_ERROR_MARK); }
// A range test: it holds only while the statistic kinds stay contiguous in the enumeration, from
// K_STATISTIC to K_UTILIZATION.
bool is_stat(int k) { return k >= K_STATISTIC && k <= K_UTILIZATION; }

// the unspecified default int: "int" was never written
bool is_default_int(const ty *t) { return t && t->kind == K_INT && (t->flags & TY_LONG_WORD); }

// The return type the characteristic method of an object kind must have,
// with the message of a violation; null when no rule applies.
struct return_rule {
    ty *type;
    const char *message;
    bool (*ok)(const ty *);
};
bool is_port(const ty *t) { return t && t->kind == K_PORT; }
bool is_scalar(const ty *t) { return t && t->group >= GP_SCALAR; }
bool is_double(const ty *t) { return t && t->kind == K_DOUBLE; }

// Fills *r only when it returns true, so the caller must test the result first. Each message has
// one %s, which takes the text of the object kind.
bool rule_for(int kind, return_rule *r) {
    if (kind == K_SUBMODEL || is_node_kind(kind)) {
        *r = {ty_basic(K_PORT), "characteristic %s method must return a port value", is_port};
    } else if (kind == K_RESOURCE) {
        *r = {ty_basic(K_INT), "characteristic %s method must return a scalar value", is_scalar};
    } else if (kind == K_RANDOM_STREAM) {
        *r = {ty_basic(K_DOUBLE), "characteristic %s method must return a double value", is_double};
    } else {
        return false;
    }
    return true;
}

// the interned name of the instance parameter of an object kind
const char *instance_name(int kind) {
    // All node kinds share one name; another kind whose text is abc gives c_abc.
    if (is_node_kind(kind)) return lx_p_node;
    char b[64];
    snprintf(b, sizeof b, "c_%s", sc_text(kind));
    return lx_create(-1, b, 0);
}

// puts a parameter first in its context's list
void put_first(cx *c, id *p) {
    p->declaring = p->home = c;
    p->flags &= ~ID_NOT_ADDED;
    p->next = c->first;
    c->first = p;
    if (!c->last) c->last = p;
}

}  // namespace

int fn_init() {
    fn_p_retval = lx_create(-1, "fn_retval", 0);
    return 0;
}

// ---- parameters ----------------------------------------------------------------------

id *fn_declare(id *p) {
    // Apart from null and the (void) case, the parameter is added even after an error has been
    // reported, so the list keeps its place and its name.
    if (!p) return p;
    cx *c = p_cx_dcl;
    ty *t = p->type ? p->type : p_ty_error;
    if (p->storage) {
        // register is accepted and dropped for a type outside the object group; another storage
        // class is an error. Either way the storage ends up 0.
        bool plain_register = p->storage == (uint32_t)K_REGISTER && t->group != GP_OBJECT;
        if (!plain_register) cf_exceptionf(CF_ERROR, "invalid storage class for parameter %s", name_of(p));
        p->storage = 0;
    }
    p->declaring = p->home = c;
    ty *f = c ? c->type : nullptr;
    if (t->kind == K_VOID) {
        if (p->name == lx_p_empty && f && f->kind == K_FUNCTION && !(f->flags & TY_PROTOTYPE)) {
            // (void): a prototype without parameters
            bool hashed = ty_unhash(f);
            f->flags |= TY_PROTOTYPE;
            if (hashed) ty_rehash(f);
            p->flags &= ~ID_DEFINED;
            return p;
        }
    } else if (t->kind == K_ARRAY) {
        // An array parameter becomes a pointer to its element, so int a[10] is declared as int *.
        // This branch also bypasses the size test, which lets an array without a dimension
        // through.
        p->type = t = ty_point(t->base);
    } else if (t->group == GP_VOID || t->group == GP_OBJECT || is_stat(t->kind) || t->kind == K_TRANS ||
               t->kind == K_FUNCTION) {
        if (t->kind != K_ERROR_MARK)
            cf_exceptionf(CF_ERROR, "cannot pass %s parameter %s by value", sc_text(t->kind), name_of(p));
    } else if (ty_size(TS_QUIET | TS_NESTED, t) <= 0) {
        cf_exceptionf(CF_ERROR, "cannot declare zero length parameter %s %s", sc_text(t->kind), name_of(p));
    }
    p->flags |= ID_ORDINARY | ID_PARAM | ID_STORAGE;
    // Unnamed parameters share the empty key, so they are left out of the duplicate test;
    // otherwise f(int, int) would be a redeclaration.
    if (c && p->key != lx_p_empty)
        for (id *q = c->first; q; q = q->next)
            if (q->key == p->key && q != p) {
                cf_exceptionf(CF_ERROR, "redeclaration of %s", name_of(p));
                break;
            }
    return id_add(p);
}

id *fn_initializer(id *p, ex *value) {
    // The default is converted as an argument of a call would be. The parameter's type must be
    // final by then, which is why fn_declare, with its array conversion, comes first.
    if (p && value) p->init = ex_assign_promote('(', p->type, value);
    return p;
}

ty *fn_declare_with_ty(ty *t) {
    // One level of pointer or reference is looked through to find the fields, but the type handed
    // back on success is t as it was given.
    ty *r = t && (t->kind == K_POINTER || t->kind == K_REFERENCE) ? t->base : t;
    if (!r || !ty_is_tag_kind(r->kind) || !r->members) {
        if (kind_of(t) != K_ERROR_MARK) cf_exceptionf(CF_ERROR, "type %s is not a structured type", sc_text(kind_of(t)));
        return p_ex_error ? p_ex_error->type : p_ty_error;
    }
    cx *chain[CX_MAX_CHAIN];
    int n = cx_chain(r->members, chain);
    // A negative count is taken to mean that the whole array is filled, and the walk uses all
    // CX_MAX_CHAIN entries.
    if (n < 0) n = CX_MAX_CHAIN;
    // The walk goes from the last context of the chain to the first, and this fixes the parameter
    // order: the fields of chain[n-1] come before those of chain[0].
    for (int k = n - 1; k >= 0; --k)
        for (id *m = chain[k]->first; m; m = m->next) {
            int cls = id_class(m);
            if (cls == K_EXTERN || cls == K_STATIC || (m->flags & (ID_TAG | ID_LABEL | ID_NO_FIELD))) continue;
            if (kind_of(m->type) == K_BITFIELD && m->name == lx_p_empty) continue;
            if (ty_is_const_constant(ty_element(m->type))) continue;
            id *p = id_dup(m);
            // The copy must carry no storage class, because fn_declare would report it as invalid
            // for a parameter.
            p->storage = 0;
            p->init = nullptr;
            p->home = p->declaring = p_cx_dcl;
            p->flags = ID_ORDINARY | ID_NOT_ADDED;
            p->address = 0;
            fn_declare(p);
            // The field's own initializer becomes the default as it stands, without the conversion
            // that fn_initializer makes.
            p->init = m->init;
        }
    return t;
}

// ---- methods -------------------------------------------------------------------------

ty *fn_method(ty *f, ty *object, int is_default) {
    (void)is_default;  // every method follows the rules of its kind
    if (!f || f->kind != K_FUNCTION) return f;
    if (!object || !ty_is_tag_kind(object->kind)) {
        cf_exceptionf(CF_ERROR, "methods do not apply to type %s", sc_text(kind_of(object)));
        return f;
    }
    // The type leaves the hash table before its fields change and goes back at the end only if it
    // was there; an entry changed in place would be filed under its old contents.
    bool hashed = ty_unhash(f);
    // applies may already be set by a scope qualifier on the declarator. After a mismatch the
    // object given here wins.
    if (f->applies && f->applies != object) cf_exception(CF_ERROR, "invalid member method type specifier");
    f->applies = object;
    return_rule r;
    if (!(f->flags & TY_NOCHARACTER) && rule_for(object->kind, &r)) {
        // A return type that was never written is filled in silently, while a wrong one that was
        // written is reported and then replaced. A submodel method declared without a type thus
        // returns a port.
        if (is_default_int(f->base)) {
            f->base = r.type;
        } else if (!r.ok(f->base)) {
            cf_exceptionf(CF_ERROR, r.message, sc_text(object->kind));
            f->base = r.type;
        }
    }
    if (object->kind == K_SUBMODEL && f->members) f->members->flags |= CX_MODULE;
    if (!(f->flags & TY_STATIC) && f->members) {
        // the instance parameter: a reference to the object, const and
        // volatile as the method is
        ty *o = object;
        uint32_t cv = f->flags & (TY_CONST | TY_VOLATILE);
        // The qualifiers go on a copy, since the object type is shared by its other users. No copy
        // is made when the object already has them.
        if (cv && (o->flags & cv) != cv) {
            o = ty_dup(object);
            o->flags |= cv;
            o = ty_hash(o);
        }
        id *p = id_create(ID_ORDINARY, instance_name(object->kind));
        p->type = ty_build(ty_create(K_REFERENCE, nullptr), o);
        p->flags |= ID_DEFINED | ID_STORAGE | ID_PARAM | ID_ORDINARY | ID_CONST;
        put_first(f->members, p);
    }
    // Without an ellipsis the method counts as a prototype even if its parameter list was empty.
    if (!(f->flags & TY_ELLIPSIS)) f->flags |= TY_PROTOTYPE;
    if (hashed) ty_rehash(f);
    return f;
}

ty *fn_applies(ty *f, ty *object) {
    if (!f || !object || !f->applies) return nullptr;
    // Types are compared by address, first the object itself and then the type of each context in
    // its chain. A function that is no method was already turned away.
    if (f->applies == object) return f;
    cx *chain[CX_MAX_CHAIN];
    int n = object->members ? cx_chain(object->members, chain) : 0;
    if (n < 0) n = CX_MAX_CHAIN;
    for (int k = 0; k < n; ++k)
        if (chain[k]->type == f->applies) return f;
    return nullptr;
}

id *fn_check(id *i) {
    if (i && kind_of(i->type) == K_FUNCTION) return i;
    cf_exceptionf(CF_ERROR, "invalid function specifier %s", name_of(i));
    return nullptr;
}

namespace {

// the contexts from c down the declaration stack to the module context,
// outermost first
void start_blocks(cx *c, int depth) {
    // The module context is never started, and the depth limit ends the recursion on a damaged
    // chain of links.
    if (!c || c == c->module || depth > 4096) return;
    if (c->link && c->link != c) start_blocks(c->link, depth + 1);
    if (c->type && c->type->kind == K_FUNCTION && !(c->flags & CX_BLOCK_STARTED)) st_compound_start(c);
}

}  // namespace

int fn_compound_start(cx *c) {
    start_blocks(c, 0);
    return 0;
}

const char *fn_prefix(const char *prefix, id *i) {
    const char *g = i && i->gname ? i->gname : "";
    // One prefix at most is removed: with the prefix p_, the name f_b_x becomes p_b_x.
    if (!strncmp(g, "f_", 2) || !strncmp(g, "b_", 2)) g += 2;
    char b[130];
    int n = snprintf(b, sizeof b, "%s%s", prefix ? prefix : "", g);
    // snprintf returns the length it wanted, so a longer result is noticed here and cut to 128
    // characters.
    if (n < 0 || n > 128) {
        cf_assert("vez_fn", __LINE__);
        b[128] = 0;
    }
    return lx_create(-1, b, 1);
}

// ---- node aliases and vertices -----------------------------------------------------------

id *tp_node(id *a, ex *x) {
    if (!a) return a;
    ty *e = x ? ty_element(x->type) : nullptr;
    if (!e || e->group != GP_OBJECT) {
        // A missing expression has the error kind too, so it gives no message. The alias is still
        // declared, with the error expression as its value.
        if (kind_of(e) != K_ERROR_MARK)
            cf_exceptionf(CF_ERROR, "node alias %s must refer to an object", name_of(a));
        x = p_ex_error;
    }
    if (id *prev = id_lookup(a->name, ID_ORDINARY, nullptr)) {
        // The same name in the same context is an error; in an outer context it is merely hidden,
        // and id_hides is skipped for private storage or when bit 9 of sw_nowarnings is set.
        if (prev->declaring == p_cx_dcl) {
            cf_exceptionf(CF_ERROR, "redeclaration of identifier name %s", name_of(a));
        } else if (!(prev->storage & STG_PRIVATE) && !(sw_nowarnings & (1u << 9))) {
            id_hides(a, prev);
        }
    }
    a->storage = (a->storage & ~STG_CLASS) | K_STATIC;
    a->flags |= ID_STORAGE | ID_ALIAS;
    a->type = x ? x->type : p_ty_error;
    a->init = x;
    // Inside a record the generated name includes the record's: alias a in a record r gives f_a_r.
    if (ty *o = id_record_of(p_cx_dcl)) {
        char b[256];  // two generated names of at most 64 characters
        snprintf(b, sizeof b, "f_%s_%s", a->gname, o->tag ? o->tag->gname : "");
        a->gname = lx_create(-1, b, 1);
    }
    a->home = p_cx_module ? p_cx_module : p_cx_dcl;
    a->declaring = p_cx_dcl;
    return id_add(a);
}

namespace {

bool vertex_kind(const ty *t) { return t && (t->kind == K_SUBMODEL || is_node_kind(t->kind)); }

// parentheses and subscripts followed down to a reference of an identifier
// or member
ex *strip(ex *e) {
    // For a[2][1] this goes from the [1] node to the [2] node and then to a. The count bounds the
    // walk.
    for (int n = 0; e && n < 4096; ++n) {
        if (e->op == ')' || e->op == '[')
            e = e->opnd[0];
        else
            return e;
    }
    return e;
}

bool names_identifier(const ex *e) {
    return e && (e->op == K_IDENTIFIER || e->op == '.' || e->op == K_ARROW) && e->aux.ident;
}

}  // namespace

id *tp_id(ex *e, ty **type, id **ident) {
    if (type) *type = nullptr;
    if (ident) *ident = nullptr;
    // The test uses the element type, so a whole array of nodes passes as well as one element of
    // it.
    ty *t = e ? ty_element(e->type) : nullptr;
    if (!vertex_kind(t)) {
        if (kind_of(t) != K_ERROR_MARK) cf_exception(CF_ERROR, "invalid vertex expression");
        return nullptr;
    }
    ex *r = strip(e);
    if (!names_identifier(r)) {
        cf_exception(CF_ERROR, "missing vertex identifier");
        return nullptr;
    }
    if (type) *type = t;
    if (ident) *ident = r->aux.ident;
    return r->aux.ident;
}

id *tp_vertex(ex *e, ty **type, id **ident, ex **call, ex **object) {
    if (call) *call = nullptr;
    if (object) *object = nullptr;
    ex *v = e;
    while (v && v->op == ')') v = v->opnd[0];
    if (v && v->op == '(') {
        // a method called on a node: the node is the callee's base, or the
        // instance the call supplied
        ex *callee = v->opnd[0];
        // For n.m() the object is n. A callee that is not a member access has its instance in the
        // call's third operand.
        ex *obj = callee && (callee->op == '.' || callee->op == K_ARROW) ? callee->opnd[0] : v->opnd[2];
        if (call) *call = v;
        if (object) *object = obj;
        return tp_id(obj, type, ident);
    }
    if (object) *object = e;
    return tp_id(e, type, ident);
}

namespace {

lx_text g_vertex_name;

// writes the subscripts of e's '[' nodes from the innermost out
bool subscripts(lx_text &b, ex *e) {
    if (!e || e->op != '[') return true;
    // The outermost node holds the last subscript, so the recursion comes before the output:
    // a[2][1] writes [2], then [1].
    if (!subscripts(b, e->opnd[0])) return false;
    long v;
    if (!ev_int(e->opnd[1], &v)) return false;
    b.printf("[%ld]", v);
    return true;
}

}  // namespace

const char *tp_name(ex *e, long index) {
    lx_text &b = g_vertex_name;
    b.clear();
    ex *call = nullptr, *object = nullptr;
    ty *t;
    id *i;
    // After an error the result is the empty text, because the buffer was cleared first.
    if (!tp_vertex(e, &t, &i, &call, &object)) return b.text();
    b.puts(id_field_name(i));
    ex *v = object;
    while (v && v->op == ')') v = v->opnd[0];
    if (!subscripts(b, v)) cf_exceptionf(CF_ERROR, "vertex %s index should be constant", name_of(i));
    if (index >= 0) {
        ty *at = v ? v->type : nullptr;
        // The index is used only while subscripts are still missing, that is, when the expression
        // as written is still an array.
        if (at && at->kind == K_ARRAY) {
            char s[512];
            ty_index_text(s, sizeof s, at, index);
            b.puts(s);
        }
    }
    // A method call is shown by its name in parentheses: method m called on n[2] gives n[2](m),
    // and a callee that is not a member access gives empty parentheses.
    if (call) {
        ex *callee = call->opnd[0];
        b.puts("(");
        if (callee && (callee->op == '.' || callee->op == K_ARROW) && callee->aux.ident)
            b.puts(name_of(callee->aux.ident));
        b.puts(")");
    }
    return b.text();
}
