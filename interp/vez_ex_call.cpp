// Nodes that name things: references to identifiers (with folding, aliases
// and the implicit instance of object members), members of objects, records,
// modules and functions, the statistics of objects, calls with the matching
// of actual to formal parameters and the rules of which calls a command may
// make, aliases, run-time functions and variables, and the check of
// initializers that must be evaluable before the run.
#include <cstdio>
#include <cstring>

#include "config.h"
#include "exception.h"
#include "init.h"
#include "records.h"
#include "stack.h"
#include "sy_machdep.h"
#include "veruve.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_fn.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_st.h"
#include "vez_tg.h"
#include "vez_ty.h"

// Turns identifier records and built operands into the nodes for names, members and calls. ex_ref
// makes a reference and, for a member named without a base, hangs the implicit instance in
// opnd[1]; ex_id then removes a reference type. ex_field and ex_field_context first follow a
// pointer base, then look the name up and build the member node. ex_call settles the function and
// the instance, puts the instance in front of the actuals and hands both to ex_call_actuals, which
// sorts them into slots. These builders report a failure and return p_ex_error, while the run-time
// name builders return null.
int ex_fold_ci_fields;
int ex_fix_fields;

namespace {

// Treats a null node, a node without a type and a node of the error type alike. After a false
// answer both e and e->type can be dereferenced, and the callers below rely on that.
bool is_error(const ex *e) { return !e || !e->type || e->type->kind == K_ERROR_MARK; }

const char *name_of(const id *i) { return i && i->name ? i->name : ""; }

// A missing type gives 0, so callers can compare kinds without testing the pointer first.
int kind_of(const ty *t) { return t ? t->kind : 0; }

bool is_record_kind(int k) { return k >= K_SUBMODEL && k <= K_UNION; }

bool is_node_kind(int k) { return k >= K_ALLOCATE_NODE && k <= K_USER_NODE; }

// the record or object type whose members the context holds
ty *owner_type(cx *c) { return id_record_of(c); }

bool is_member(id *i) { return owner_type(i->declaring) || owner_type(i->home); }

// Such an identifier has one storage place of its own, so a reference to it needs no object
// instance even when it is declared among the members of a type.
bool extern_or_static(const id *i) {
    int c = id_class(i);
    return c == K_EXTERN || c == K_STATIC;
}

const char *tag_name(const ty *t) { return t && t->tag ? name_of(t->tag) : ""; }

ex *refuse(const char *text) {
    cf_exception(CF_ERROR, text);
    return p_ex_error;
}

// a reference-typed result is the object it refers to
ex *deref_reference(ex *e) {
    if (!is_error(e) && e->type->kind == K_REFERENCE) return ex_paren(ex_unary(K_INDIRECT, e));
    return e;
}

// the contexts of the declaration stack, innermost first
template <class F>
cx *each_declaration(F f) {
    // A context that links to itself ends the chain just as a null link does; without that test
    // the walk would not stop there.
    for (cx *c = p_cx_dcl; c; c = c->link == c ? nullptr : c->link)
        if (f(c)) return c;
    return nullptr;
}

// Types are compared by address, so the context must hold this very record; a null type is on no
// stack.
bool type_on_stack(const ty *t) {
    return t && each_declaration([t](cx *c) { return c->type == t; });
}

// An identifier reference without its instance: flags, type, folding.
ex *plain_ref(id *i) {
    ex *n = ex_create(p_ss_curr, K_IDENTIFIER, nullptr, nullptr);
    n->aux.ident = i;
    n->type = i->type ? i->type : p_ty_error;
    // The flag word of the identifier uses the same bits as the node for these flags, so they are
    // taken over by a mask. Const and volatile may come from either the identifier or its type.
    n->flags = (i->flags & (EX_CONSTANT | EX_FIXED_ADDR | EX_LVALUE | EX_CV)) | (n->type->flags & EX_CV);
    i->flags |= ID_REFERENCED;
    ex *init = i->init;
    const uint32_t ref_alias = ID_ALIAS | ID_REF_ALIAS, text_alias = ID_ALIAS | ID_NO_FIELD;
    // An alias by reference has both flags set and is left out here: its initializer is the
    // reference bound to it, not the value of the name, so it must not be put in place of the
    // name.
    if (init && (i->flags & ref_alias) != ref_alias) {
        if ((i->flags & text_alias) == text_alias) {
            // A text alias stands for its expression, and ex_name gives its record type void, so
            // flags and type come from the expression. EX_CACHED is dropped because the value word
            // of the new node has not been filled.
            n->flags = init->flags & ~EX_CACHED;
            n->type = init->type;
            n->opnd[0] = init;
        } else if (init->flags & EX_CONSTANT) {
            const ty *t = n->type, *elem = ty_element(i->type);
            bool ordinary = (i->flags & (ID_DEFINED | ID_PARAM)) == ID_DEFINED;
            // An identifier whose value is known takes its initializer without the tests of type,
            // definition and storage that the next branch makes.
            if (i->flags & ID_VALUE_KNOWN) {
                n->opnd[0] = init;
            } else if ((t->group >= GP_SCALAR || t->kind == K_FUNCTION) && ordinary && !(i->storage & STG_REEVAL)) {
                if (ex_fold_ci_fields && elem && elem->kind == K_CATEGORY) {
                    // For a braced initializer built as a chain of commas, such as { A, B }, the
                    // operand of '{' is the ',' node and its first operand A is taken. An
                    // initializer of another shape is taken whole.
                    ex *first = init->op == '{' && init->opnd[0] && init->opnd[0]->op == ',' ? init->opnd[0]->opnd[0]
                                                                                           : init;
                    if (first) {
                        n->opnd[0] = first;
                        n->flags = first->flags & ~EX_CACHED;
                    }
                } else if (elem && (elem->flags & TY_CONST) && !(elem->flags & TY_VOLATILE) && !is_member(i)) {
                    // Folding needs a const element type that is not volatile and an identifier
                    // that is no member, since a member has its value in its object.
                    n->flags |= EX_CONSTANT;
                    n->opnd[0] = init;
                }
            }
        }
    }
    if (ex_fix_fields && is_member(i)) n->flags |= EX_FIXED_ADDR;
    return n;
}

// the name of the implicit instance of a member of the type
const char *instance_name(const ty *t, char *buf, size_t cap) {
    // The kinds of node share one name, while other kinds get theirs from the kind text. ex_c_env
    // knows four names, so a kind outside them ends up without an instance.
    if (is_node_kind(t->kind)) return "c_node";
    snprintf(buf, cap, "c_%s", sc_text(t->kind));
    // The result may point into buf, so it is valid no longer than the caller's buffer.
    return buf;
}

}  // namespace

ex *ex_ref(id *i) {
    if (!i) return p_ex_error;
    ex *n = plain_ref(i);
    if (extern_or_static(i) || !is_member(i)) return n;
    // a member named without a base: the object of an enclosing with
    // statement, else the current environment's object
    cx *home = i->home ? i->home : i->declaring;
    // The pending list is chained through opnd[1]. link addresses the pointer that leads to the
    // current entry, so an ended with statement can be unhooked without keeping a predecessor.
    ex **link = &home->pending;
    while (ex *w = *link) {
        if (w->op == K_WITH) {
            // A with statement counts as open while its type is on the declaration stack. The
            // first open one in the list supplies the object, ahead of the current environment.
            if (type_on_stack(w->type)) {
                n->opnd[1] = w->opnd[0];
                return n;
            }
            *link = w->opnd[1];  // a with statement that has ended
            continue;
        }
        // Entries that are not with statements stay in the list and are stepped over.
        link = &w->opnd[1];
    }
    ty *t = owner_type(home) ? owner_type(home) : owner_type(i->declaring);
    char buf[64];
    // The instance stays null when there is no owner type or no environment name for its kind. The
    // reference is then still returned, with opnd[1] empty; a failed lookup of a known name makes
    // the whole reference an error.
    ex *instance = t ? ex_c_env(instance_name(t, buf, sizeof buf)) : nullptr;
    if (instance == p_ex_error) return p_ex_error;
    n->opnd[1] = instance;
    return n;
}

ex *ex_id(id *i) { return deref_reference(ex_ref(i)); }

ex *ex_c_env(const char *name) {
    // Normalized names are compared by address, so the name has to pass through lx_normalize_name
    // before the tests below can match.
    const char *key = lx_normalize_name(name);
    void *object;
    if (key == lx_p_node)
        object = c_te.p_ni;
    else if (key == lx_p_submodel)
        object = c_te.p_mi;
    else if (key == lx_p_resource)
        object = c_te.p_ri;
    else if (key == lx_p_random_stream)
        object = c_te.p_rs;
    else
        return nullptr;
    // The address is checked with hd_legal before it is used to find an identifier. A missing or
    // illegal object is then reported in the same way as an undeclared name.
    id *i = object && hd_legal(object) ? id_lookup_addr(object) : nullptr;
    if (!i) {
        cf_exceptionf(CF_ERROR, "identifier %s is misspelled, not declared, or not visible in this scope", name);
        return p_ex_error;
    }
    ty *elem = ty_element(i->type);
    // The literal carries the name but no value and lacks EX_CONSTANT, so the object current now
    // is not fixed in the tree. Its type is a reference to the object type, which the indirection
    // turns into the object itself.
    ex *lit = ex_literal(-1, lx_legalize_name(name), EX_CONST | EX_VOLATILE,
                         ty_build(ty_create(K_REFERENCE, nullptr), elem), nullptr);
    return ex_unary(K_INDIRECT, lit);
}

ex *ex_id_context(id *scanned, cx *c, int kind) {
    // Bit 14 of sw_feature lowers the message for an unknown callee to a warning; the result of
    // the lookup is the same either way.
    int severity = kind == K_FUNCTION && (sw_feature & (1u << 14)) ? CF_WARNING : CF_ERROR;
    const char *word = kind == K_FUNCTION ? "function" : "identifier";
    const char *name = name_of(scanned);
    ex *r;
    if (c) {
        if (sw_feature & (1u << 9)) {
            r = refuse("invalid context resolution operator");
        } else if (id *i = id_lookup(name, ID_ORDINARY, c)) {
            const ty *elem = ty_element(i->type);
            int ek = kind_of(elem);
            // Const categories, phases and ports may be named through a context that is not
            // active. Other names need an active context, a module context or storage of their
            // own.
            bool constant = elem && (elem->flags & TY_CONST) && (ek == K_CATEGORY || ek == K_PHASE || ek == K_PORT);
            if (cx_active(c) || extern_or_static(i) || (c->flags & CX_MODULE) || constant) {
                r = ex_id(i);
            } else {
                cf_exceptionf(CF_ERROR, "context %s %s is not active", sc_text(kind_of(c->type)), name_of(c->owner));
                r = p_ex_error;
            }
        } else {
            cf_exceptionf(severity, "%s %s is misspelled, not declared, or not visible in %s %s", word, name,
                          sc_text(kind_of(c->type)), name_of(c->owner));
            // The message has gone out by now, but a name of the current environment still gives a
            // usable node in place of the error node.
            r = ex_c_env(name);
            if (!r) r = p_ex_error;
        }
    } else {
        // While ID_NOT_ADDED is set, next does not link a member list: it holds the declaration
        // that was visible when the name was scanned. That declaration wins over the environment
        // names tried after it.
        id *seen = scanned && (scanned->flags & ID_NOT_ADDED) ? scanned->next : nullptr;
        if (seen) {
            r = ex_id(seen);
        } else if (!(r = ex_c_env(name))) {
            cf_exceptionf(severity, "%s %s is misspelled, not declared, or not visible in this scope", word, name);
            r = p_ex_error;
        }
    }
    // The scanned record is given back only while it is the top of the identifier store, because
    // popping would otherwise take something pushed after it. A caller must not use the record
    // after this call.
    if (scanned && p_ss_id->current->top == (char *)scanned + sizeof(id)) ss_pop(p_ss_id, sizeof(id));
    return r;
}

// ---- members ---------------------------------------------------------------------

namespace {

bool structured(int k) { return k == K_MODULE || is_record_kind(k) || k == K_FUNCTION; }

// Pointers to functions are left out: a field access through one is refused, and ex_call follows
// them in a branch of its own.
bool pointer_to_structured(const ty *t) {
    return t->kind == K_POINTER && t->base && (t->base->kind == K_MODULE || is_record_kind(t->base->kind));
}

// A type without a tag can still be complete, through having at least one member.
bool complete(const ty *t) {
    return (t->tag && (t->tag->flags & ID_DEFINED)) || (t->members && t->members->first);
}

// An object type may carry its method directly. Without one, and for the remaining types, the
// method is looked for under the default name among the members.
id *default_method(ty *t) {
    if (t->group == GP_OBJECT && t->method) return t->method;
    return cx_lookup(lx_p_default, ID_ORDINARY, t->members);
}

bool is_default_name(const char *name) { return lx_normalize_name(name) == lx_p_default; }

// the member node of a base: its flags from the member when it is extern or
// static, else from the base
ex *member_node(int op, ex *base, id *m, ex *instance) {
    ex *n = ex_create(p_ss_curr, op, base, instance);
    n->aux.ident = m;
    n->type = m->type ? m->type : p_ty_error;
    m->flags |= ID_REFERENCED;
    const uint32_t from = EX_LVALUE | EX_FIXED_ADDR | EX_CV;
    uint32_t own = m->flags & (EX_LVALUE | EX_FIXED_ADDR | EX_CV);
    // A field reached through a const object therefore becomes const even if its own type is not,
    // while an extern or static member keeps its own flags whatever the base is.
    n->flags = (extern_or_static(m) ? own : base->flags & from) | (n->type->flags & EX_CV);
    if (ex_fix_fields && is_member(m)) n->flags |= EX_FIXED_ADDR;
    return deref_reference(n);
}

// the base made ready for '.' or '->': a pointer followed, the operator's
// spelling checked; null when the base is not structured
ex *member_base(int op, ex *base, const char *name) {
    const ty *t = base->type;
    bool ptr = pointer_to_structured(t);
    if (!structured(t->kind) && !ptr) {
        cf_exceptionf(CF_ERROR, "invalid identifier reference %s, base type %s is not a structured object", name,
                      sc_text(t->kind));
        return nullptr;
    }
    if (ptr) {
        if (op == '.') cf_exception(CF_WARNING, "should use -> field operator");
        // The pointer is followed here, so both callers go on with the object itself and build a
        // '.' node whichever operator was written. A wrong operator costs a warning, not the
        // access.
        return ex_unary(K_INDIRECT, base);
    }
    if (op == K_ARROW) cf_exception(CF_WARNING, "should use . field operator");
    return base;
}

// the module a module-typed base designates
md *module_of(ex *base) {
    void *address = nullptr;
    // The names of a module are looked up in its descriptor while the tree is being built, so the
    // address of the base must be computable now and not just when the command runs.
    if (!ev_address(base, &address) || !address) {
        ev_exception_ref(base);
        return nullptr;
    }
    return (md *)address;
}

// A method found on a type must apply to it and, unless it is the module's
// own, be declared in the module being declared in.
void check_method(id *f, ty *t, const char *name, const char *in_context) {
    // A method that does not apply gets this message alone; the test for nested methods is not
    // reached.
    if (!fn_applies(f->type, t)) {
        if (in_context)
            cf_exceptionf(CF_ERROR, "function %s in %s does not apply to %s %s", name, in_context, sc_text(t->kind),
                          tag_name(t));
        else
            cf_exceptionf(CF_ERROR, "function %s does not apply to %s %s", name, sc_text(t->kind), tag_name(t));
        return;
    }
    cx *home = f->home ? f->home : f->declaring;
    if (!(f->flags & ID_STORAGE) && !(home && p_cx_dcl && home->module == p_cx_dcl->module))
        cf_exceptionf(CF_ERROR, "invalid use of nested method %s for %s %s", name, sc_text(t->kind), tag_name(t));
}

}  // namespace

ex *ex_field(int op, ex *base, const char *name) {
    if (is_error(base)) return p_ex_error;
    base = member_base(op, base, name);
    if (!base || is_error(base)) return p_ex_error;
    ty *t = base->type;
    if (t->kind == K_MODULE) {
        md *m = module_of(base);
        if (!m) return p_ex_error;
        // The first context in the array serves for the lookup. A module without contexts has
        // nothing to search and falls into the message for an unknown name.
        id *i = m->n_cx > 0 ? id_lookup(name, ID_ORDINARY, (cx *)m->a_cx) : nullptr;
        if (!i) {
            cf_exceptionf(CF_ERROR, "identifier %s is misspelled, not declared, or not visible in module %s", name,
                          m->h.name ? m->h.name : "");
            return p_ex_error;
        }
        // The identifier of a module needs no base, so the result is a plain reference and the
        // base expression is dropped.
        return ex_id(i);
    }
    if (t->kind == K_FUNCTION) {
        id *i = id_lookup(name, ID_ORDINARY, t->members);
        if (!i) {
            cf_exceptionf(CF_ERROR, "identifier %s is misspelled, not declared, or not visible in function %s", name,
                          t->members ? name_of(t->members->owner) : "");
            return p_ex_error;
        }
        return ex_id(i);
    }
    // Testing for completeness before the lookup gives an unfinished type its own message instead
    // of one about a misspelled member.
    if (!complete(t)) {
        cf_exceptionf(CF_ERROR, "object %s %s is not completely defined", sc_text(t->kind), tag_name(t));
        return p_ex_error;
    }
    ex *instance = nullptr;
    id *m;
    if (is_default_name(name)) {
        m = default_method(t);
        if (!m) {
            cf_exceptionf(CF_ERROR, "type %s %s does not have a default method", sc_text(t->kind), tag_name(t));
            return p_ex_error;
        }
    } else if (!(m = id_lookup(name, ID_ORDINARY, t->members))) {
        // A name that is no member may still be visible in the current scope. A function found
        // there is taken as a method of the type, and for a K_TRANS base an unshared variable is
        // accepted too, with its own reference passed as the second operand.
        m = id_lookup(name, ID_ORDINARY, nullptr);
        bool function = m && kind_of(m->type) == K_FUNCTION;
        if (m && !function && (m->storage & STG_UNSHARED) && t->kind == K_TRANS) {
            instance = plain_ref(m);
        } else if (!m || !function) {
            cf_exceptionf(CF_ERROR, "identifier %s is misspelled, not declared, or not visible in %s %s", name,
                          sc_text(t->kind), tag_name(t));
            return p_ex_error;
        } else {
            // check_method reports but gives no answer back, so the member node is built in either
            // case.
            check_method(m, t, name, nullptr);
        }
    }
    return member_node('.', base, m, instance);
}

ex *ex_field_context(int op, ex *base, const char *name, cx *c) {
    if (!c) return ex_field(op, base, name);
    if (is_error(base)) return p_ex_error;
    const char *ckind = sc_text(kind_of(c->type)), *cname = name_of(c->owner);
    // The default name asks the owner type for its method first, as ex_field does, so a method
    // held directly by the type is found as well.
    id *m = is_default_name(name) && owner_type(c) ? default_method(owner_type(c)) : id_lookup(name, ID_ORDINARY, c);
    if (!m) {
        cf_exceptionf(CF_ERROR, "identifier %s is misspelled, not declared, or not visible in %s %s", name, ckind, cname);
        return p_ex_error;
    }
    const ty *bt = base->type;
    bool to_module = bt->kind == K_POINTER && bt->base && bt->base->kind == K_MODULE;
    base = member_base(op, base, name);
    if (!base || is_error(base)) return p_ex_error;
    ty *t = base->type;
    if (t->kind == K_MODULE || t->kind == K_FUNCTION || to_module) {
        // With a module or function as base there is no object to take the member from, so a
        // member kept per object is refused and other identifiers become plain references.
        if (!extern_or_static(m) && is_member(m)) {
            cf_exceptionf(CF_ERROR, "reference to %s in %s %s requires a base expression", name, ckind, cname);
            return p_ex_error;
        }
        return ex_id(m);
    }
    if (!complete(t)) {
        cf_exceptionf(CF_ERROR, "object %s %s is not completely defined", sc_text(t->kind), tag_name(t));
        return p_ex_error;
    }
    ex *instance = nullptr;
    if ((m->storage & STG_UNSHARED) && t->kind == K_TRANS) {
        instance = plain_ref(m);
    } else if (!owner_type(c)) {
        cf_exceptionf(CF_ERROR, "reference to %s in %s %s does not require a base expression", name, ckind, cname);
    } else {
        // the context itself, or a level of the base's own that matches it
        // (every foundation level would match any context of its kind)
        bool matched = false;
        cx *chain[CX_MAX_CHAIN];
        int n = cx_chain(t->members, chain);
        // With n = 3, levels 0 and 1 match when they are the context itself or cx_mismatch finds
        // no difference, while level 2 matches only when it is the context itself.
        for (int k = 0; k < n && !matched; ++k)
            matched = chain[k] == c || (k < n - 1 && !cx_mismatch(K_EXTERN, chain[k], c));
        if (!matched)
            cf_exceptionf(CF_ERROR, "base type %s %s cannot be used to reference field %s in type %s %s",
                          sc_text(t->kind), tag_name(t), name, ckind, cname);
        if (kind_of(m->type) == K_FUNCTION) {
            // The text of the context goes into the message of check_method, so it names the place
            // where the method was looked up.
            char where[256];
            snprintf(where, sizeof where, "%s %s", ckind, cname);
            check_method(m, t, name, where);
        }
    }
    return member_node('.', base, m, instance);
}

ex *ex_spc_field(int op, ex *object, int kind) {
    if (is_error(object)) return p_ex_error;
    // These two kinds do not tell which statistic is meant, so they are refused before the object
    // is looked at.
    if (kind == K_CONTINUOUS || kind == K_DISCRETE) return refuse("statistic must be named");
    const ty *t = object->type;
    bool pointer = t->kind == K_POINTER && t->base && (t->base->group == GP_OBJECT || t->base->kind == K_MODULE);
    // A pointer is followed when it leads to an object or a module; other pointers end in the
    // message about an invalid reference. A wrong operator is an error here, where member_base
    // merely warns, but the node is still built.
    if (pointer) {
        if (op == '.') cf_exception(CF_ERROR, "must use -> field operator");
        object = ex_unary(K_INDIRECT, object);
        t = object->type;
    } else if (t->group == GP_OBJECT || t->kind == K_MODULE) {
        if (op == K_ARROW) cf_exception(CF_ERROR, "must use . field operator");
    } else {
        cf_exceptionf(CF_ERROR, "invalid field reference %s, object is type %s", sc_text(kind), sc_text(t->kind));
        return p_ex_error;
    }
    if (!sd_collect(kind, object->type)) {
        cf_exceptionf(CF_ERROR, "invalid attribute reference %s, object is type %s", sc_text(kind), sc_text(t->kind));
        return p_ex_error;
    }
    if (t->kind != K_MODULE) {
        char member[64];
        // The member name is made from the kind and then goes through ex_field, with '.' because a
        // pointer has been followed already.
        snprintf(member, sizeof member, "st_%s", sc_text(kind));
        return ex_field('.', object, member);
    }
    // the model-wide statistic: its slot in the run-time library's descriptor
    si **slot;
    switch (kind) {
    case K_INTERARRIVAL: slot = &md_veruve.st.st_interarrival; break;
    case K_POPULATION: slot = &md_veruve.st.st_population; break;
    case K_QPOPULATION: slot = &md_veruve.st.st_qpopulation; break;
    case K_QUANTITY: slot = &md_veruve.st.st_quantity; break;
    case K_RESPONSE: slot = &md_veruve.st.st_response; break;
    case K_UTILIZATION: slot = &md_veruve.st.st_utilization; break;
    default: slot = &md_veruve.st.st_qresponse; break;  // qresponse and lifetime
    }
    auto const_pointer = [](ty *to) {
        // The flag is set on a copy, so the plain pointer type that others use does not become
        // const. Hashing follows the change, because it has to look up the type in its final form.
        ty *p = ty_dup(ty_point(to));
        p->flags |= TY_CONST;
        return ty_hash(p);
    };
    long address = (long)(intptr_t)slot;
    ex *lit = ex_literal(0, "", EX_CONST | EX_CONSTANT | EX_CACHED, const_pointer(const_pointer(ty_basic(kind))),
                         &address);
    // The literal is the address of the slot, and the slot holds a pointer. The first indirection
    // reads that pointer, the second reaches the statistic it points to.
    return ex_unary(K_INDIRECT, ex_unary(K_INDIRECT, lit));
}

// ---- calls -----------------------------------------------------------------------

namespace {

// the function a callee finally names, through aliases, folded values,
// parentheses, casts, addresses and dereferences
id *resolved_function(ex *e) {
    // The step limit ends the walk on a chain that leads back to itself; the answer is then null,
    // as for an expression that names no function.
    for (int guard = 0; e && guard < 64; ++guard) {
        switch (e->op) {
        case ')':
        case K_CAST:
        case K_ADDRESS:
        case K_INDIRECT:
            e = e->opnd[0];
            continue;
        case K_IDENTIFIER:
        case '.':
            // An identifier with an operand is an alias or a folded value, so the search goes on
            // in that operand instead of stopping at the name.
            if (e->op == K_IDENTIFIER && e->opnd[0]) {
                e = e->opnd[0];
                continue;
            }
            return e->aux.ident;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

bool is_run_control(id *f) {
    if (!f) return false;
    const char *key = f->key ? f->key : "";
    // The names are compared as normalized pointers. The address test below also catches one of
    // these functions when it is declared under another name.
    if (key == lx_normalize_name("go") || key == lx_normalize_name("reset")) return true;
    return f->address && (f->address == (intptr_t)(void *)&go || f->address == (intptr_t)(void *)&reset);
}

// Methods of these kinds make ex_call_actuals warn when an actual passes the address of a variable
// local to a function.
bool suspending_kind(int k) {
    switch (k) {
    case K_SUBMODEL:
    case K_ALLOCATE_NODE:
    case K_BLOCK_NODE:
    case K_CALL_NODE:
    case K_DELAY_NODE:
    case K_FORK_NODE:
    case K_JOIN_NODE:
    case K_SERVICE_NODE:
    case K_SPLIT_NODE:
    case K_SOURCE_NODE:
    case K_SUPER_NODE:
        return true;
    default:
        return false;
    }
}

// the innermost method being declared (its function type), optionally one
// whose owner type the called method applies to
ty *declared_method(ty *called) {
    cx *c = each_declaration([called](cx *x) {
        ty *f = x->type;
        // Static methods and functions that apply to no type have no object of their own, so they
        // are passed over and the search goes on outwards.
        if (!f || f->kind != K_FUNCTION || !f->applies || (f->flags & TY_STATIC)) return false;
        return !called || fn_applies(called, f->applies);
    });
    return c ? c->type : nullptr;
}

// a callee with the dereference of a reference to a method taken off
ex *method_node(ex *callee) {
    ex *s = ex_subexpr(callee);
    // The reference itself is the node that shows the base object or the name; ex_call reads both
    // from the result.
    if (s && s->op == K_INDIRECT && s->opnd[0] && kind_of(s->opnd[0]->type) == K_REFERENCE)
        s = ex_subexpr(s->opnd[0]);
    return s;
}

// which calls a command may make: a message, or null when the call is allowed
bool call_site_refused(ex *callee, ty *f, const char *name) {
    // The function type must apply to some type, so the caller tests applies first.
    ty *owner = f->applies;
    int ok = owner->kind;
    bool noch = f->flags & TY_NOCHARACTER;
    const char *text = nullptr;
    char buf[1024];
    if (ok == K_RESOURCE && !noch && !ir_executing_cmd()) {
        uint32_t linkage = p_cx_dcl ? p_cx_dcl->linkage : 0;
        // The linkage may be recorded on the context or on the members of its type, so both are
        // joined before the run-time library bit is tested.
        if (p_cx_dcl && p_cx_dcl->type && p_cx_dcl->type->members) linkage |= p_cx_dcl->type->members->linkage;
        if (!(linkage & STG_LINK_RTL)) {
            ty *m = declared_method(nullptr);
            int mk = m ? m->applies->kind : 0;
            bool in_method = m && (mk == K_RESOURCE || mk == K_SUBMODEL || mk == K_SUPER_NODE) &&
                             !(m->flags & TY_NOCHARACTER);
            bool in_statement = st_code == 3 || (st_code >= 7 && st_code <= 10);
            if (!in_method && !in_statement) {
                snprintf(buf, sizeof buf, "cannot call %s method %s here", sc_text(ok), name);
                text = buf;
            }
        }
    }
    // Methods of objects other than resources are refused unless marked TY_NOCHARACTER. The texts
    // share one buffer, so a resource method that breaks both the rule above and the one on nested
    // methods is reported once, as nested.
    bool object_rule = owner->group == GP_OBJECT && ok != K_RESOURCE && !noch;
    if (object_rule) {
        snprintf(buf, sizeof buf, "cannot call %s method %s from KEL/rti", sc_text(ok), name);
        text = buf;
    } else if (!(callee->flags & EX_LVALUE)) {
        snprintf(buf, sizeof buf, "cannot call nested %s method %s from KEL/rti", sc_text(ok), name);
        text = buf;
    }
    if (text) cf_exception(CF_ERROR, text);
    return text != nullptr;
}

}  // namespace

ex *ex_call(ex *callee, ex *actuals, int fill) {
    if (is_error(callee)) return p_ex_error;
    char name[1024] = "";
    ex *s = method_node(callee);
    // The name is taken for messages before the callee is rewritten below, while it still has the
    // form in which it was given.
    if ((s->op == K_IDENTIFIER || s->op == '.' || s->op == K_ARROW) && s->aux.ident)
        snprintf(name, sizeof name, "%s", name_of(s->aux.ident));
    ty *t = callee->type;
    if (t->group == GP_OBJECT || t->group == GP_RECORD || pointer_to_structured(t)) {
        bool through = t->kind == K_POINTER;
        ty *obj = through ? t->base : t;
        id *m = obj->members ? default_method(obj) : nullptr;
        size_t n = strlen(name);
        // Calling an object means calling its default method, and the message name shows that: q
        // with a method f becomes q.f, or q->f through a pointer.
        snprintf(name + n, sizeof name - n, "%s%s", through ? "->" : ".", m ? name_of(m) : "f_method");
        callee = ex_field(through ? (int)K_ARROW : '.', callee, "f_method");
        if (is_error(callee)) return p_ex_error;
    } else if (t->kind == K_POINTER && t->base && t->base->kind == K_FUNCTION) {
        // From here on the type of the callee is the function type itself, which the code below
        // reads for applies, base and flags.
        callee = ex_unary(K_INDIRECT, callee);
    } else if (t->kind != K_FUNCTION) {
        cf_exceptionf(CF_ERROR, "invalid call %s of type %s", name, sc_text(t->kind));
        return p_ex_error;
    }
    ty *f = callee->type;
    // The test goes by the function finally reached, so a cast, an alias or an address does not
    // hide a call that is refused here.
    id *target = resolved_function(callee);
    if (is_run_control(target)) {
        cf_exceptionf(CF_ERROR, "cannot call function %s here", target && *name_of(target) ? name_of(target) : name);
        return p_ex_error;
    }
    ex *instance = nullptr;
    bool suspending = false;
    if (f->applies) {
        suspending = suspending_kind(f->applies->kind);
        if (!(f->flags & TY_STATIC)) {
            ex *cs = method_node(callee);
            if (cs->op == '.' || cs->op == K_ARROW) {
                // The base of the member is the object the method works on. A method named alone
                // takes the object of the enclosing method instead.
                instance = cs->opnd[0];
            } else {
                ty *m = declared_method(f);
                // The first member of a method's function type is the parameter that holds its
                // object, so that parameter serves as the instance for the inner call.
                id *self = m && m->members ? m->members->first : nullptr;
                if (!m) {
                    cf_exceptionf(CF_ERROR, "call to method %s requires an instance", name);
                    return p_ex_error;
                }
                if (!self || !(self->flags & ID_PARAM)) {
                    cf_assert("vez_ex_call", __LINE__);
                    return p_ex_error;
                }
                instance = ex_id(self);
            }
            // The instance becomes the first actual: a call with a and b is matched as instance,
            // a, b. The first formal of the method has to be the one for its object.
            actuals = actuals ? ex_expr(instance, actuals) : instance;
        }
        if (call_site_refused(callee, f, name)) return p_ex_error;
    }
    // Arguments that could not be matched come back as error nodes in their slots, and the call
    // node is built around them. The name is passed along for the messages.
    ex_call_actuals(name, &callee, &actuals, fill, suspending);
    ex *n = ex_create(p_ss_curr, K_FUNCTION, callee, actuals);
    n->opnd[2] = instance;
    n->type = f->base ? f->base : p_ty_error;
    return deref_reference(n);
}

namespace {

// A slot is a ',' node: opnd[0] is the value, opnd[1] the next slot and aux.ident the formal, null
// for an actual beyond the formals. tail addresses the link to be filled next, so the finished
// chain serves directly as the argument list.
struct slot_list {
    ex *head = nullptr, **tail = &head;
    long n = 0;
    ex *add(ex *value, id *formal) {
        ex *s = ex_create(p_ss_curr, ',', value, nullptr);
        s->aux.ident = formal;
        *tail = s;
        tail = &s->opnd[1];
        ++n;
        return s;
    }
    ex *at(long pos) {  // 1-based
        ex *s = head;
        for (long i = 1; s && i < pos; ++i) s = s->opnd[1];
        return s;
    }
};

void more_than_one(const char *call, ex *slot, long pos) {
    if (slot->aux.ident)
        cf_exceptionf(CF_ERROR, "call %s specifies more than one value for parameter %s", call,
                      name_of(slot->aux.ident));
    else
        cf_exceptionf(CF_ERROR, "call %s specifies more than one value for parameter %ld", call, pos);
}

// members a with clause does not pass
bool passed_by_with(const id *m) {
    if (extern_or_static(m) || (m->flags & (ID_ALIAS | ID_TAG))) return false;
    const ty *t = m->type;
    // A bit-field without a name has nothing by which a formal could be matched.
    if (t && t->kind == K_BITFIELD && (!m->name || !*m->name)) return false;
    int k = kind_of(t);
    if (t && (t->flags & TY_CONST) && (k == K_CATEGORY || k == K_PHASE || k == K_PORT)) return false;
    return true;
}

// a zero of the formal's group for a missing argument under "..."
ex *fill_value(id *formal) {
    ty *t = formal->type;
    switch (t->group) {
    case GP_RECORD: {
        // A record has no constant to stand for it, so a temporary of its type is declared and
        // passed. In a module context it gets static storage.
        id *tmp = id_create(ID_ORDINARY, id_prefix("t", formal->name));
        tmp->type = t;
        if (p_cx_dcl && (p_cx_dcl->flags & CX_MODULE)) tmp->storage = K_STATIC;
        id_declare(tmp, 0);
        return ex_id(tmp);
    }
    case GP_SCALAR:
        return ex_cast(t, p_ex_null);
    case GP_ARITH:
    case GP_INTEGRAL:
        return p_ex_i0;
    default:
        // Null makes the caller report the parameter as missing.
        return nullptr;
    }
}

}  // namespace

int ex_call_actuals(const char *call, ex **callee, ex **actuals, int fill, int suspending) {
    ty *f = (*callee)->type;
    slot_list slots;
    if (f && f->members)
        for (id *p = f->members->first; p; p = p->next)
            if ((p->flags & ID_PARAM) && !(p->flags & ID_TAG)) slots.add(nullptr, p);
    // The count is taken before actuals beyond the formals add slots. The conversion loop stops at
    // it, because those added slots have no formal to read a type from.
    long formals = slots.n;
    ex *withs = nullptr, **with_tail = &withs;
    long pos = 1;
    for (ex *l = *actuals ? ex_linearize(*actuals) : nullptr; l;) {
        // The link is read first, since moving a with clause to its own list cuts it.
        ex *next = l->opnd[1];
        ex *a = l->opnd[0];
        if (a->op == K_ELLIPSIS) {
            // The fill takes effect after the loop, so the ellipsis covers missing arguments
            // wherever it stands in the list.
            fill = 1;
        } else if (a->op == K_WITH) {
            l->opnd[1] = nullptr;
            *with_tail = l;
            // With clauses wait until the listed actuals have their slots, so a clash is found no
            // matter which was written first.
            with_tail = &l->opnd[1];
        } else {
            ex *value = a;
            if (a->op == K_ALIAS) {  // a named argument: its text is the name
                const char *key = lx_normalize_name(a->aux.text);
                long k = 1;
                ex *s = slots.head;
                while (s && !(s->aux.ident && s->aux.ident->key == key)) {
                    s = s->opnd[1];
                    ++k;
                }
                if (!s) {
                    cf_exceptionf(CF_ERROR, "call %s parameter %s is misspelled or not declared", call,
                                  a->aux.text ? a->aux.text : "");
                    l = next;
                    continue;
                }
                // Unnamed actuals go on from the named one: with formals a, b and c, naming b sets
                // pos to 2, and the next unnamed value goes to c.
                pos = k;
                value = a->opnd[0];
            }
            ex *slot = slots.at(pos);
            if (!slot) {
                if ((f->flags & TY_PROTOTYPE) || a == p_ex_special) {
                    cf_exceptionf(CF_ERROR, "call %s has too many actual parameters", call);
                    l = next;
                    continue;
                }
                // pos moves on only past a slot that exists, so it is at most one beyond the end
                // here and the added slot is the one at pos.
                slot = slots.add(nullptr, nullptr);
            }
            // An omitted operand leaves its slot empty but still uses up the position: in a call
            // with 1, nothing and 3, the second formal falls back on its default and the third
            // gets 3.
            if (a != p_ex_special) {
                if (slot->opnd[0])
                    more_than_one(call, slot, pos);
                else
                    slot->opnd[0] = value;
            }
            ++pos;
        }
        l = next;
    }
    // with clauses pass the members of an object to the formals of their names
    for (ex *w = withs; w; w = w->opnd[1]) {
        ex *object = w->opnd[0]->opnd[0];
        if (is_error(object) || !is_record_kind(object->type->kind)) continue;
        // The alias definition is placed before the callee by a comma expression, and the members
        // are then read through the alias. The object expression is so written into the call once,
        // not once for each member passed.
        if (object->op == K_REF_ALIAS && object->aux.ident) {
            *callee = ex_paren(ex_expr(object, *callee));
            object = ex_id(object->aux.ident);
        }
        cx *chain[CX_MAX_CHAIN];
        int n = cx_chain(object->type->members, chain);
        // The last level of the chain is left out, so the members it holds do not become
        // arguments.
        for (int k = 0; k < n - 1; ++k)
            for (id *m = chain[k]->first; m; m = m->next) {
                if (!passed_by_with(m)) continue;
                long p = 1;
                ex *s = slots.head;
                while (s && !(s->aux.ident && s->aux.ident->key == m->key)) {
                    s = s->opnd[1];
                    ++p;
                }
                if (!s) continue;
                if (s->opnd[0]) {
                    more_than_one(call, s, p);
                    continue;
                }
                // plain_ref is used because ex_ref would look for an implicit instance; here the
                // object of the with clause is the instance.
                ex *r = plain_ref(m);
                r->opnd[1] = object;
                s->opnd[0] = deref_reference(r);
            }
    }
    long k = 0;
    for (ex *s = slots.head; s && k < formals; s = s->opnd[1], ++k) {
        id *formal = s->aux.ident;
        ex *value = s->opnd[0];
        // The value of the actual comes first, then the default of the formal, then the fill
        // value. With none of them the call is reported as incomplete.
        if (!value) value = formal->init;
        if (!value && fill) value = fill_value(formal);
        if (!value) {
            cf_exceptionf(CF_ERROR, "call %s is missing a value for parameter %s", call, name_of(formal));
            // The error node keeps the slot from staying null, and the loop goes on so that
            // further bad arguments are reported too.
            s->opnd[0] = p_ex_error;
            continue;
        }
        if (is_error(value)) {
            s->opnd[0] = p_ex_error;
            continue;
        }
        ex *c = ex_assign_promote('=', formal->type, value);
        if (is_error(c)) {
            cf_exceptionf(CF_ERROR, "call %s has an invalid value for parameter %s", call, name_of(formal));
            s->opnd[0] = p_ex_error;
            continue;
        }
        s->opnd[0] = c;
        // The warning concerns values of the scalar group, and bit 0x400 of sw_nowarnings turns it
        // off. The argument is passed unchanged.
        if (suspending && ex_group(c) == GP_SCALAR && !(sw_nowarnings & 0x400))
            if (id *local = ex_autoref(c, 0))
                cf_exceptionf(CF_WARNING, "call %s suspiciously uses auto %s address", call, name_of(local));
    }
    *actuals = slots.head;
    return 0;
}

id *ex_autoref(ex *e, int addressed) {
    // addressed records whether the walk is after an address or a value. For &x the address
    // operator sets it and x becomes the candidate; for x alone it stays 0 and the answer is null.
    // The step limit bounds the walk.
    for (int guard = 0; e && guard < 10000; ++guard) {
        id *candidate = nullptr;
        switch (e->op) {
        case K_ADDRESS:
            if (e->opnd[0] && (e->opnd[0]->flags & EX_CONSTANT)) return nullptr;
            e = e->opnd[0];
            addressed = 1;
            continue;
        case K_INDIRECT:
        case '[':
            if (!addressed && kind_of(e->type) == K_ARRAY) return nullptr;
            e = e->opnd[0];
            addressed = 1;
            continue;
        case K_CAST: {
            ex *o = e->opnd[0];
            ex *in = ex_subexpr(o);
            int k = in ? kind_of(in->type) : 0;
            // An array or function under a cast stands for its address, so from here on it is
            // treated as if its address had been taken.
            if (k == K_ARRAY || k == K_FUNCTION) addressed = 1;
            if (!o || (addressed ? (o->flags & EX_FIXED_ADDR) : (o->flags & EX_CONSTANT))) return nullptr;
            e = o;
            continue;
        }
        case ')':
            e = e->opnd[0];
            continue;
        case '?': {
            // Either branch may supply the value, so both are searched and the first variable
            // found is returned.
            id *r = ex_autoref(e->opnd[1], addressed);
            return r ? r : ex_autoref(e->opnd[2], addressed);
        }
        case '.':
        case K_ARROW:
            // An ordinary member lies inside its base object, so the base decides. An extern or
            // static member has storage of its own and is judged itself.
            if (!e->aux.ident || !extern_or_static(e->aux.ident)) {
                e = e->opnd[0];
                continue;
            }
            candidate = e->aux.ident;
            break;
        case K_IDENTIFIER:
            candidate = e->aux.ident;
            break;
        default:
            return nullptr;
        }
        if (!candidate || !addressed) return nullptr;
        cx *home = candidate->home ? candidate->home : candidate->declaring;
        const ty *elem = ty_element(candidate->type);
        // A local is reported unless it belongs to an object type, is unshared in a node without
        // EX_PLAIN, or is marked fixed. The fixed mark does not excuse a parameter.
        bool through_instance = (candidate->storage & STG_UNSHARED) && !(e->flags & EX_PLAIN);
        bool fixed = (candidate->flags & ID_FIXED) && !(candidate->flags & ID_PARAM);
        if (id_in_function(home) && !(elem && elem->group == GP_OBJECT) && !through_instance && !fixed) return candidate;
        return nullptr;
    }
    return nullptr;
}

// ---- aliases, run-time names and global initializers ------------------------------------

ex *ex_name(int op, id *s, ex *e) {
    // Pops the scanned record on the paths that do not keep it, and only while it is on top of the
    // store.
    auto give_back = [s] {
        if (s && p_ss_id->current->top == (char *)s + sizeof(id)) ss_pop(p_ss_id, sizeof(id));
    };
    if (!s) return p_ex_error;
    if (op == '~') {
        id *a = id_lookup(s->name, ID_ALIAS, nullptr);
        give_back();
        if (!a) {
            cf_exceptionf(CF_ERROR, "identifier %s is misspelled, not declared, or not visible in this scope",
                          name_of(s));
            return p_ex_error;
        }
        // The record itself stays, so nodes that refer to it through aux.ident keep a valid
        // pointer.
        a->name = lx_p_empty;
        ex *n = ex_create(p_ss_curr, '~', e, nullptr);
        n->type = e ? e->type : ty_basic(K_VOID);
        n->aux.ident = a;
        return n;
    }
    if (is_error(e)) {
        give_back();
        return p_ex_error;
    }
    bool declared_here = false;
    // The search covers the innermost context and skips the new record itself. A declaration
    // further out is merely hidden, which the code below may warn about.
    for (id *i = p_cx_dcl ? p_cx_dcl->first : nullptr; i && !declared_here; i = i->next)
        declared_here = i != s && i->key == s->key && (i->flags & (ID_ORDINARY | ID_ALIAS));
    if (declared_here) {
        cf_exceptionf(CF_ERROR, "redeclaration of identifier name %s", name_of(s));
        give_back();
        return p_ex_error;
    }
    id *hidden = (s->flags & ID_NOT_ADDED) ? s->next : nullptr;
    if (hidden && !(hidden->storage & STG_PRIVATE) && !(sw_nowarnings & 0x200)) {
        cx *where = hidden->declaring;
        cf_exceptionf(CF_WARNING, "declaration of %s hides outer declaration in %s %s", name_of(s),
                      sc_text(where ? kind_of(where->type) : 0), where ? name_of(where->owner) : "");
    }
    s->flags |= ID_ALIAS | ID_DEFINED | ID_ORDINARY;
    s->gname = id_prefix("v", s->name);
    if (op == K_ALIAS) {
        // This flag is how plain_ref recognizes a text alias. The expression is kept as it is and
        // is put in place of the name at each use, so the alias needs no storage.
        s->flags |= ID_NO_FIELD;
        s->type = ty_basic(K_VOID);
        s->init = e;
    } else {
        if (!id_in_function(p_cx_dcl)) {
            cf_exceptionf(CF_ERROR, "cannot create global alias %s", name_of(s));
            give_back();
            return p_ex_error;
        }
        // The alias is a variable of reference type with its own storage, initialized from the
        // converted expression, so later uses go through the reference instead of repeating the
        // expression.
        ty *ref = ty_build(ty_create(K_REFERENCE, nullptr), e->type);
        ex *c = ex_assign_promote('=', ref, e);
        if (is_error(c)) {
            cf_exceptionf(CF_ERROR, "cannot assign value to alias %s", name_of(s));
            give_back();
            return p_ex_error;
        }
        s->flags |= ID_STORAGE | ID_REF_ALIAS;
        s->type = ref;
        s->init = c;
        long size = ty_size(TS_QUIET, ref);
        // The size is rounded up to a multiple of 8, so 4 takes 8 bytes and 12 would take 16. The
        // whole rounded room is then cleared.
        void *room = size > 0 ? lx_push(p_ss_perm, (size + 7) & ~7L) : nullptr;
        if (!room) {
            cf_exceptionf(CF_ERROR, "cannot allocate alias %s", name_of(s));
            return p_ex_error;
        }
        memset(room, 0, (size_t)((size + 7) & ~7L));
        s->address = (intptr_t)room;
    }
    // The alias joins the context after its checks have passed, so a refused definition leaves no
    // entry there.
    id_add(s);
    id_output_global(s);
    ex *n = ex_create(p_ss_curr, op, e, nullptr);
    n->type = e ? e->type : ty_basic(K_VOID);
    n->aux.ident = s;
    return n;
}

namespace {

// a run-time function or variable: its reference, declared on first use
ex *builtin(const char *name, ty *t, bool function) {
    id *found = cx_lookup(name, ID_ORDINARY, p_cx_dcl);
    if (found) {
        // a module's table declares it with types of its own: they must agree
        bool ok = id_class(found) == K_EXTERN;
        // For a function the return type must agree exactly and the declaration must have run-time
        // library linkage; the parameters are not compared. A variable must agree in its whole
        // type.
        if (function)
            ok = ok && kind_of(found->type) == K_FUNCTION && (found->storage & STG_LINK_RTL) &&
                 !ty_mismatch(TM_EXACT, TQ_EXACT, found->type->base, t);
        else
            ok = ok && !ty_mismatch(TM_EXACT, TQ_EXACT, found->type, t);
        if (ok) return ex_id(found);
        cf_exceptionf(CF_ERROR, "invalid builtin declaration %s", name);
        return nullptr;
    }
    cx *module = p_cx_dcl && p_cx_dcl->module ? p_cx_dcl->module : p_cx_module;
    id *i = id_create(ID_ORDINARY, name);
    // The declaration belongs to the module even when first use is inside a function, so it does
    // not depend on the context in which that use occurs.
    i->home = i->declaring = module;
    i->storage = STG_LINK_RTL | (uint32_t)K_EXTERN;
    if (function) {
        // The function type gets a return type here but no formals, so a call through it has none
        // to match its actuals against.
        ty *f = ty_build(ty_create(K_FUNCTION, nullptr), t);
        i->type = f;
    } else {
        i->type = t;
    }
    i = id_declare(i, 0);
    return i ? ex_id(i) : nullptr;
}

}  // namespace

ex *ex_builtin_fun(const char *name, ty *ret) { return builtin(name, ret, true); }

ex *ex_builtin_var(const char *name, ty *t) { return builtin(name, t, false); }

// The answer for an acceptable node is the running value unchanged; for a refused one it is the
// node itself, which is non-zero and so ends a mode 1 walk of ex_apply at the first message.
intptr_t ex_global_expr(ex *node, intptr_t running) {
    switch (node->op) {
    case K_CONSTANT:
        return running;
    case K_IDENTIFIER: {
        id *i = node->aux.ident;
        if (!i) return running;
        // An operand means that the name was folded or stands for an expression, so its own
        // storage need not be read.
        bool ok = (i->storage & (STG_PARAMETER | STG_REEVAL | STG_UNSHARED)) || (i->flags & ID_FIXED) ||
                  node->opnd[0] || (i->flags & ID_ALIAS);
        if (ok) return running;
        cf_exceptionf(CF_ERROR, "identifier %s cannot be evaluated in global context", name_of(i));
        return (intptr_t)node;
    }
    case '=':
    case K_PREINC:
    case K_PREDEC:
    case K_INCR:
    case K_DECR:
        break;
    default:
        // The codes of the compound assignments must stay next to each other between these two, as
        // the test is by range.
        if (node->op >= K_LSHIFT_ASSIGN && node->op <= K_SUB_ASSIGN) break;
        return running;
    }
    cf_exceptionf(CF_ERROR, "invalid initializer operator %s", sc_text(node->op));
    return (intptr_t)node;
}
