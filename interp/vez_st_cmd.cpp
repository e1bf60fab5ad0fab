// Statement builders of the statistics, print, break, trace and step
// statements, and the kinds of bare step constraints.
#include <cstring>

#include "config.h"
#include "exception.h"
#include "kinds.h"
#include "stack.h"
#include "sy_machdep.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_pr.h"
#include "vez_scan.h"
#include "vez_st.h"
#include "vez_st_util.h"
#include "vez_tg.h"
#include "vez_ty.h"

using namespace st_util;

namespace {

// Relies on the statistic kinds being numbered in one unbroken run, so a new statistic kind has to
// be placed between these two ends.
bool statistic_kind(int k) { return k >= K_STATISTIC && k <= K_UTILIZATION; }

// an open record of a break or trace statement
ex *open_record(int op) {
    // The record goes to the front of the current context's pending list, linked through operand
    // 1, so whatever was open before it becomes its follower. around() depends on this order.
    ex *n = node(op);
    n->flags |= ST_COMMAND;
    n->opnd[1] = p_cx_dcl->pending;
    p_cx_dcl->pending = n;
    return n;
}

// The record is done: it leaves the open list (wherever it stands).
void close_record(ex *r) {
    // Starts at the current context and moves down the context stack, because the record need not
    // stand in the current one. It returns right after st_unlink, since the chain being walked has
    // just changed.
    for (cx *c = p_cx_dcl; c; c = below(c))
        for (ex *s = c->pending; s; s = s->opnd[1])
            if (s == r) {
                st_unlink(c, r);
                return;
            }
}

// the open statement directly around the record (it stands after it)
ex *around(ex *r) {
    // Works only while the record is still linked, so callers ask for the surrounding statement
    // before close_record or take_parts runs.
    for (cx *c = p_cx_dcl; c; c = below(c))
        for (ex *s = c->pending; s; s = s->opnd[1])
            if (s == r) return s->opnd[1];
    // Null is also the answer when the record is the last one open in its context; the search does
    // not carry on into the next context for a follower.
    return nullptr;
}

// Records in the global origin switches that a break or trace mask mentions these origins. A mask
// of -1 has every bit set and would turn both on, so it is left out first.
void origin_bits(int32_t mask) {
    if (mask == -1) return;
    if ((uint32_t)mask & 0x80000000u) pr_orig_inspec = 1;
    if (mask & 0x40000000) pr_orig_table = 1;
}

// The flag test keeps out untrace nodes that do not carry the command mark which open_record sets.
bool is_untrace_record(const ex *s) { return s && s->op == K_UNTRACE && (s->flags & ST_COMMAND); }

}  // namespace

// ---- statistics -----------------------------------------------------------------------------

ex *st_collect_begin(int flags, ex *options) {
    // Operand 2 takes the option list here; operand 3 stays free for the statistics, which
    // st_collect_end adds.
    ex *n = node(K_COLLECT);
    n->flags |= (uint32_t)flags;
    ex *l = ex_linearize(options);
    n->opnd[2] = l;
    long count = 0;
    for (ex *x = l; x; x = x->opnd[1]) {
        ++count;
        // A bad option refuses the whole statement, but the loop goes on so that the count still
        // covers the full list.
        if (!x->opnd[0] || error_typed(x->opnd[0])) refuse(n);
    }
    // Zero stands for a plain collect without options and with flags 0 or 4; otherwise the value
    // is one more than the number of options. Two options give 3, and no options with flags 8 give
    // 1, so "nothing given" stays distinct.
    n->value.l = !count && (flags == 0 || flags == 0x4) ? 0 : 1 + count;
    return n;
}

namespace {

// the context a statistic without an object is collected in
cx *collect_context(int kind, cx *qualifier) {
    // A qualifier is matched by identity. Without one, the first context from the inside out whose
    // type can carry this statistic is taken, which need not be the current context.
    for (cx *c = p_cx_dcl; c; c = below(c)) {
        if (qualifier ? c == qualifier : sd_collect(kind, c->type) != 0) return c;
    }
    if (qualifier)
        cf_exceptionf(CF_ERROR, "context %s not found", qualifier->owner ? qualifier->owner->name : "");
    else
        cf_exceptionf(CF_ERROR, "statistic %s cannot be collected here", sc_text(kind));
    return nullptr;
}

// the object of the innermost open "with" of the context
ex *with_object(cx *c) {
    // A "with" whose operand 0 is a '{' node is passed over and the search goes on to the next one
    // outside it.
    for (ex *s = c->pending; s; s = s->opnd[1])
        if (s->op == K_WITH && s->opnd[0] && s->opnd[0]->op != '{') return s->opnd[0];
    return nullptr;
}

// The identifier of a named statistic: a reference to the kind's statistic
// type, in arrays of the object's dimensions or at the innermost element of
// its own.
bool declare_statistic(id *name, int kind, ty *object, const char *description) {
    // A name found in another context is no redeclaration; it is merely hidden, which is dealt
    // with below.
    id *seen = cx_lookup(name->name, ID_ORDINARY, p_cx_dcl);
    if (seen && seen->declaring == p_cx_dcl) {
        cf_exceptionf(CF_ERROR, "redeclaration of %s", name->name);
        return false;
    }
    // Hiding is reported through id_hides unless warning bit 0x2 is switched off or the outer
    // identifier is private.
    id *outer = name->next;
    if (outer && outer->declaring != p_cx_dcl && !(sw_nowarnings & 0x2) && !(outer->storage & STG_PRIVATE))
        id_hides(name, outer);
    ty *own = name->type;
    // At this point name->type holds just the dimensions written after the name, if there were
    // any; the statistic type itself is put in further down.
    if (own && kind != K_CONTINUOUS && kind != K_DISCRETE) {
        cf_exceptionf(CF_ERROR, "statistic %s cannot be dimensioned", sc_text(kind));
        return false;
    }
    // The object flag is set on a copy, and before ty_hash, so that the shared basic type keeps
    // its own flags.
    ty *st = ty_dup(ty_basic(kind));
    st->flags |= TY_OBJECT;
    st = ty_hash(st);
    ty *inner = st;
    // Dimensions of the object take precedence over those written with the name.
    if (object && object->kind == K_ARRAY) {
        // one level per dimension of the object, outermost first
        ty *levels[64];
        int n = 0;
        // For an object of dimensions [3][4], levels holds 3 and then 4. The loop below runs
        // backwards, wrapping the statistic in an array of 4 first and that in an array of 3,
        // which gives [3][4] again.
        for (ty *a = object; a && a->kind == K_ARRAY && n < 64; a = a->base) levels[n++] = a;
        for (int i = n; i-- > 0;) {
            ty *a = ty_create(K_ARRAY, nullptr);
            a->dim = levels[i]->dim;
            inner = ty_build(a, inner);
        }
    } else if (own) {
        inner = ty_build(own, st);
    }
    // The name denotes a reference to the statistic or to the array of statistics, not the object
    // itself, so its storage is one pointer-sized slot.
    name->type = ty_build(ty_create(K_REFERENCE, nullptr), inner);
    name->init = p_ex_null;
    name->flags |= 0x9000;
    name->storage |= K_STATIC;
    name->description = description;
    id_add(id_prefix_block(name));
    // The slot comes from the permanent stack and is cleared, so the reference starts out null.
    // The address must be set before the name and slot are handed to sy_add.
    void *where = lx_push(p_ss_perm, 8);
    memset(where, 0, 8);
    name->address = (intptr_t)where;
    sy_add(name, nullptr, where);
    return true;
}

// Accepts a braced list or a bare expression; no bounds at all is fine. On success the number of
// bounds is left in the value word of the top node.
bool bounds_ok(ex *bounds) {
    if (!bounds) return true;
    ex *list = bounds->op == '{' ? bounds->opnd[0] : bounds;
    long count = 0;
    bool have = false;
    double last = 0.0;
    // Elements hang on ',' nodes, with the element in operand 0 and the rest in operand 1. A node
    // that is not a comma is the last element and ends the walk.
    for (ex *l = list; l; l = l->op == ',' ? l->opnd[1] : nullptr) {
        ex *b = l->op == ',' ? l->opnd[0] : l;
        ++count;
        if (!b || b == p_ex_special) {
            cf_exception(CF_ERROR, "must explicitly specify bounds");
            return false;
        }
        // An operand that is already in error is refused without a second message.
        if (error_typed(b)) return false;
        if (!arithmetic(b)) {
            cf_exception(CF_ERROR, "invalid bucket initializer");
            return false;
        }
        double v;
        if (constant(b) && ev_d(b, &v)) {
            // Bounds must rise strictly: 1, 5, 5 fails at the second 5. A bound that is not
            // constant is skipped in the comparison, so in 1, x, 3 the 3 is compared with 1.
            if (have && !(v > last)) {
                cf_exception(CF_ERROR, "bucket bound out of order");
                return false;
            }
            have = true;
            last = v;
        }
    }
    bounds->value.l = count;
    return true;
}

}  // namespace

// Builds the node of one statistic: settles the object and its type, checks that the kind can be
// collected for it, declares the name and checks the bounds. Failures return an error node, which
// st_collect_end then finds in the list.
ex *st_collect(ex *collect, ex *object, int kind, cx *qualifier, id *name, const char *description,
               ex *bounds) {
    ty *otype;
    ex *instance;
    if (object) {
        otype = object->type;
        instance = object;
    } else {
        // Without an object the type comes from the context. The instance is null for a module or
        // function, else the object of an open "with", else an environment variable named after
        // the kind, such as c_node for node kinds.
        cx *c = collect_context(kind, qualifier);
        if (!c) return error_copy();
        otype = c->type;
        int k = otype ? otype->kind : 0;
        if (k == K_MODULE || k == K_FUNCTION || (c->flags & CX_MODULE))
            instance = p_ex_null;
        else if (ex *w = with_object(c))
            instance = w;
        else {
            char b[64];
            snprintf(b, sizeof b, "c_%s", is_node_kind(k) ? "node" : sc_text(k));
            instance = ex_c_env(b);
        }
    }
    if (!instance || error_typed(instance)) return error_copy();
    // The test is made on the element type, so an array of objects is accepted when its elements
    // are.
    ty *elem = otype ? ty_element(otype) : nullptr;
    if (!elem || !sd_collect(kind, elem)) {
        cf_exceptionf(CF_ERROR, "statistic %s cannot be collected for %s object", sc_text(kind),
                      sc_text(elem ? elem->kind : 0));
        return error_copy();
    }
    // The name is optional except for continuous and discrete statistics, the two kinds that
    // st_collect_sample accepts.
    if (name) {
        if (!declare_statistic(name, kind, otype, description)) return error_copy();
    } else if (kind == K_CONTINUOUS || kind == K_DISCRETE) {
        cf_exceptionf(CF_ERROR, "an identifier must be specified for %s statistics", sc_text(kind));
        return error_copy();
    }
    if (!bounds_ok(bounds)) return error_copy();
    // The node's type is that of the object, not of the statistic; the statistic's kind is the
    // operator.
    ex *n = node(kind);
    n->opnd[0] = instance;
    n->opnd[1] = bounds;
    n->aux.ident = name;
    n->value.p = (void *)description;
    n->type = otype;
    (void)collect;
    return n;
}

// One refused statistic refuses the whole statement, though the complete list is still attached.
ex *st_collect_end(ex *collect, ex *list) {
    ex *l = ex_linearize(list);
    collect->opnd[3] = l;
    for (; l; l = l->opnd[1])
        if (!l->opnd[0] || l->opnd[0]->op == K_ERROR_MARK) refuse(collect);
    return collect;
}

// Returns null rather than an error node when the sample is rejected, so callers must test for it.
ex *st_collect_sample(int op, ex *statistic, ex *value) {
    int k = element_kind(statistic);
    if (k != K_CONTINUOUS && k != K_DISCRETE) {
        cf_exception(CF_ERROR, "collect_sample can only be applied to a continuous or discrete stats");
        return nullptr;
    }
    if (!arithmetic(value)) {
        if (!error_typed(value)) cf_exception(CF_ERROR, "collect_sample value must be arithmetic");
        return nullptr;
    }
    if (op != '=' && op != K_ADD_ASSIGN && op != K_SUB_ASSIGN) {
        cf_exception(CF_ERROR, "collect_sample assignment must be one of = += -=");
        return nullptr;
    }
    // The delta form on a discrete statistic draws a warning and the statement is still built.
    if (op != '=' && k == K_DISCRETE)
        cf_exception(CF_WARNING, "collect_sample delta value notation used for a non-continuous stat");
    ex *n = node(K_COLLECT_SAMPLE);
    n->opnd[2] = statistic;
    // A subtraction is turned into adding the negated value: for -= 3, operand 3 holds the
    // negation of 3, while aux keeps the 3 as written and the value word keeps the operator.
    n->opnd[3] = op == K_SUB_ASSIGN ? ex_unary(K_NEGATE, value) : value;
    n->aux.e = value;
    n->value.l = op;
    return n;
}

// ---- printing ---------------------------------------------------------------------------------

ex *st_print_begin(uint32_t flags) {
    // The flags go to the value word, where st_print_end reads them back for its checks. Flags
    // equal to the full option mask do not touch the origin switches, much as origin_bits ignores
    // -1.
    ex *n = node(K_PRINT);
    n->value.l = flags;
    if (flags != PR_OPTIONS_MASK) {
        if (flags & PR_ORIG_INSPEC) pr_orig_inspec = 1;
        if (flags & PR_ORIG_TABLE) pr_orig_table = 1;
    }
    return n;
}

ex *st_print_expr(ex *e) {
    // The ';' wrapper marks an expression item; the checks in st_print_end look through it to the
    // expression's type.
    ex *n = node(';');
    n->opnd[0] = e;
    if (error_typed(e)) refuse(n);
    return n;
}

// The target may be missing; such an item prints, but has_dictionary_entry turns it down.
ex *st_print_trans(ex *target) {
    ex *n = node(K_TRANS);
    n->opnd[0] = target;
    return n;
}

ex *st_print_item(int kind, ex *target) {
    // A missing target or p_ex_special is accepted for whatever kind is given. A real target must
    // be an lvalue of an object group or a module, and the kind one of the four listed.
    if (target && target != p_ex_special) {
        int g = group_of(target), k = element_kind(target);
        bool object = (target->flags & EX_LVALUE) && (g == GP_OBJECT || k == K_MODULE);
        bool kind_ok = kind == K_DISCIPLINE || kind == K_NODE || kind == K_PARAMETER || kind == K_STATISTIC;
        if (!object || !kind_ok) {
            if (!error_typed(target)) cf_exception(CF_ERROR, "invalid print expression");
            return error_copy();
        }
    }
    ex *n = node(kind);
    n->opnd[0] = target;
    return n;
}

ex *st_print_type(ty *t, ex *e, id *declaration) {
    // The type is never null in the node: p_ty_error stands in when none is given.
    ex *n = node(K_TYPEOF);
    n->type = t ? t : p_ty_error;
    n->opnd[2] = e ? ex_subexpr(e) : nullptr;
    n->aux.ident = declaration;
    return n;
}

namespace {

// Some item kinds qualify by their operator alone, while an expression item is judged by its
// element kind or by being an unshared name or smooth object.
bool has_dictionary_entry(const ex *item) {
    switch (item->op) {
    case K_RESOURCE:
    case K_NODE:
    case K_SUBMODEL:
        return true;
    case K_TRANS:
        return item->opnd[0] != nullptr;
    case ';': {
        const ex *e = item->opnd[0];
        int k = element_kind(e);
        return statistic_kind(k) || k == K_MODULE || k == K_SUBMODEL || is_node_kind(k) || k == K_CATEGORY ||
               k == K_PHASE || k == K_PORT || k == K_RESOURCE || unshared_name(e) || smooth_object(e);
    }
    default:
        return false;
    }
}

// Differs from the dictionary test in taking trace and break items and plain arithmetic
// expressions, and in accepting a transaction item without a target.
bool record_form_ok(const ex *item) {
    switch (item->op) {
    case K_RESOURCE:
    case K_TRANS:
    case K_NODE:
    case K_TRACE:
    case K_BREAK:
    case K_SUBMODEL:
        return true;
    case ';': {
        const ex *e = item->opnd[0];
        int k = element_kind(e);
        return arithmetic(e) || statistic_kind(k) || k == K_TRANS || k == K_RANDOM_STREAM;
    }
    default:
        return false;
    }
}

}  // namespace

// Completes the node from st_print_begin. The item checks depend on that node's option flags;
// extra is merged into the statement flags and takes no part in them.
ex *st_print_end(ex *p, ex *items, uint32_t extra) {
    ex *l = ex_linearize(items);
    p->opnd[2] = l;
    p->flags |= extra;
    uint32_t flags = (uint32_t)p->value.l;
    // Each unsuitable item gets its own error, so one pass reports them all.
    if (flags & PR_DICT)
        for (ex *x = l; x; x = x->opnd[1])
            if (x->opnd[0] && !has_dictionary_entry(x->opnd[0])) {
                cf_exception(CF_ERROR, "this print item is not traceable or has no dictionary entry.");
                refuse(x->opnd[0]);
                refuse(p);
            }
    if (flags & PR_RECORD) {
        // The record form holds a single item, so a second list element is an error before the
        // item's form is even looked at.
        if (l && l->opnd[1]) {
            cf_exception(CF_ERROR, "A list of print items cannot be put into internal diz format");
            refuse(p);
        } else if (l && l->opnd[0] && !record_form_ok(l->opnd[0])) {
            cf_exception(CF_ERROR, "this print item cannot be put into internal diz format");
            refuse(l->opnd[0]);
            refuse(p);
        }
    }
    // Catches items that arrived as error nodes, which the option checks above do not look for
    // when neither option is set.
    for (ex *x = l; x; x = x->opnd[1])
        if (x->opnd[0] && x->opnd[0]->op == K_ERROR_MARK) refuse(p);
    return p;
}

// ---- breakpoints, traces, steps -----------------------------------------------------------

ex *st_break_begin() { return open_record(K_BREAK); }
// The keyword becomes the record's operator, which the later trace builders test to tell untrace
// from the other forms.
ex *st_trace_begin(int keyword) { return open_record(keyword); }

namespace {

// the parts a break or trace record receives; false marks it refused
bool take_parts(ex *r, int32_t mask, ex *target, ex *condition, ex *action) {
    // The record is unlinked even when a part is bad, so callers about to refuse it still call
    // this first; otherwise it would stay on the open list and be taken for a surrounding
    // statement.
    origin_bits(mask);
    close_record(r);
    bool ok = true;
    if (condition) {
        // The error test comes after the conversion, so a condition that ex_predicate turns into
        // an error is caught too.
        condition = ex_predicate(condition, 1);
        if (error_typed(condition)) ok = false;
    }
    if (action && action->op == K_ERROR_MARK) ok = false;
    r->opnd[3] = condition;
    r->opnd[2] = target;
    r->opnd[0] = action;
    r->value.l = mask;
    return ok;
}

// The checks of untrace: neither condition nor action, not inside another.
bool untrace_ok(ex *r, ex *condition, ex *action, ex *outer) {
    // Both faults are reported when both occur. Operators other than untrace pass unchecked.
    if (r->op != K_UNTRACE) return true;
    bool ok = true;
    if (condition || action) {
        cf_exception(CF_ERROR, "if condition and do statement not allowed in untrace");
        ok = false;
    }
    if (is_untrace_record(outer)) {
        cf_exception(CF_ERROR, "untrace of an untrace not allowed");
        ok = false;
    }
    return ok;
}

// No target and p_ex_special both pass; otherwise an integral value or something transaction-like
// is needed.
bool transaction_target(ex *target) {
    if (!target || target == p_ex_special) return true;
    if (integral(target) || trans_like(target)) return true;
    if (!error_typed(target)) cf_exception(CF_ERROR, "invalid transaction expression");
    return false;
}

}  // namespace

ex *st_break_trans(ex *r, int32_t mask, ex *target, ex *condition, ex *action) {
    // A missing target is stored as p_ex_special, so a finished record has a non-null operand 2.
    bool ok = take_parts(r, mask, target ? target : p_ex_special, condition, action);
    if (!transaction_target(target)) ok = false;
    return ok ? r : refuse(r);
}

// Sorts the target by type, and the order of the tests matters. Objects and categories are taken
// whole, then come unshared names, then transactions, which pass to st_break_trans and so do not
// get ST_SCOPE, and last the arithmetic expressions.
ex *st_break_expr(ex *r, int32_t mask, ex *target, ex *condition, ex *action) {
    if (target && target != p_ex_special) {
        int k = element_kind(target), g = group_of(target);
        bool whole = element_of(target) && (element_of(target)->group == GP_OBJECT || k == K_CATEGORY);
        if (!whole && unshared_name(target)) {
            target->flags |= EX_PLAIN;
        } else if (!whole && trans_like(target)) {
            return st_break_trans(r, mask, target, condition, action);
        } else if (!whole && g < GP_ARITH) {
            if (!error_typed(target)) cf_exceptionf(CF_ERROR, "cannot break on object type %s", sc_text(k));
            take_parts(r, mask, target, condition, action);
            return refuse(r);
        } else if (!whole) {
            double t;
            // Only a constant can be judged here: -1 is refused, 0 is accepted, and a variable
            // expression passes.
            if (constant(target) && ev_d(target, &t) && t < 0.0) {
                cf_exception(CF_ERROR, "invalid expression");
                take_parts(r, mask, target, condition, action);
                return refuse(r);
            }
        }
    }
    bool ok = take_parts(r, mask, target, condition, action);
    r->flags |= ST_SCOPE;
    return ok ? r : refuse(r);
}

// Makes its node directly rather than through open_record, so there is nothing to take off the
// open list. The count may be absent.
ex *st_break_trace(ex *count) {
    if (count && !integral(count)) {
        if (!error_typed(count)) cf_exception(CF_ERROR, "invalid expression");
        return error_copy();
    }
    ex *n = node(K_BREAK);
    n->flags |= ST_COMMAND | ST_NUMBERED;
    n->opnd[2] = count;
    return n;
}

ex *st_unbreak(ex *number) {
    ex *n = node(K_UNBREAK);
    n->flags |= ST_COMMAND | ST_NUMBERED;
    n->opnd[2] = number;
    // A missing number and p_ex_special are accepted without the count check.
    if (number && number != p_ex_special && bad_count(number)) {
        if (!error_typed(number)) cf_exception(CF_ERROR, "invalid expression");
        return refuse(n);
    }
    return n;
}

// Serves the form without parts: the open record gives up its operator to a fresh node and is
// dropped.
ex *st_trace(ex *r) {
    ex *outer = around(r);
    close_record(r);
    ex *n = node(r->op);
    n->flags |= ST_COMMAND | ST_NUMBERED;
    if (is_untrace_record(outer)) {
        // The surrounding untrace is refused with this statement, so its record has to leave the
        // open list as well.
        close_record(outer);
        cf_exception(CF_ERROR, "invalid form of untrace");
        return refuse(n);
    }
    return n;
}

ex *st_trace_trans(ex *r, int32_t mask, ex *target, ex *condition, ex *action) {
    // Must precede take_parts, which unlinks the record and with it the way to its neighbour.
    ex *outer = around(r);
    bool ok = untrace_ok(r, condition, action, outer);
    // Tests the target as written. A missing target is replaced by p_ex_special further down and
    // is therefore allowed, while an explicit one is an error.
    if (target == p_ex_special) {
        cf_exception(CF_ERROR, "trans * not allowed for the trace commands");
        ok = false;
    } else if (!transaction_target(target)) {
        ok = false;
    }
    if (!take_parts(r, mask, target ? target : p_ex_special, condition, action)) ok = false;
    if (r->op == K_UNTRACE) r->flags |= ST_UNTRACE;
    return ok ? r : refuse(r);
}

// Follows the pattern of st_break_expr with more kinds taken whole: statistics and modules too.
// Errors are gathered in ok, so that the shared ending still closes the record.
ex *st_trace_expr(ex *r, int32_t mask, ex *target, ex *condition, ex *action) {
    ex *outer = around(r);
    bool ok = untrace_ok(r, condition, action, outer);
    if (target && target != p_ex_special) {
        ty *e = element_of(target);
        int k = e ? e->kind : 0;
        bool whole = e && (e->group == GP_OBJECT || k == K_CATEGORY || statistic_kind(k) || k == K_MODULE);
        if (!whole && unshared_name(target)) {
            target->flags |= EX_PLAIN;
        } else if (!whole && trans_like(target)) {
            // Handed over only while no error was found, since st_trace_trans runs untrace_ok
            // again and would repeat its messages.
            if (ok) return st_trace_trans(r, mask, target, condition, action);
        } else if (!whole && group_of(target) < GP_ARITH) {
            if (!error_typed(target)) cf_exceptionf(CF_ERROR, "cannot trace object type %s", sc_text(k));
            ok = false;
        } else if (!whole && integral(target) && r->op == K_UNTRACE) {
            // An integral operand of untrace is a number, not an expression to watch: untrace 3
            // gets ST_NUMBERED, and a constant 0 is refused. For other operators an integral
            // operand falls through to the error below.
            long v;
            if (constant(target) && ev_int(target, &v) && v < 1) {
                cf_exception(CF_ERROR, "invalid expression");
                ok = false;
            }
            r->flags |= ST_NUMBERED;
        } else if (!whole) {
            cf_exception(CF_ERROR, "invalid expression");
            ok = false;
        }
    }
    if (!take_parts(r, mask, target, condition, action)) ok = false;
    r->flags |= ST_SCOPE | (r->op == K_UNTRACE ? (uint32_t)ST_UNTRACE : 0u);
    return ok ? r : refuse(r);
}

int st_constraint_kind(ex *e) {
    // Integral has to be tested before arithmetic: 5 is a quantity, while 2.5 becomes a delay.
    if (integral(e)) return K_QUANTITY;
    if (arithmetic(e)) return K_DELAY;
    int k = element_kind(e);
    if (k == K_SUBMODEL) return K_SUBMODEL;
    if (k == K_RESOURCE) return K_RESOURCE;
    if (is_node_kind(k)) return K_NODE;
    if (k == K_CATEGORY) return K_CATEGORY;
    const ty *t = e ? e->type : nullptr;
    // Character text also counts as naming a transaction.
    if (t && (t->kind == K_TRANS || trans_pointer(t) || char_text(t))) return K_TRANS;
    if (unshared_name(e)) return K_UNSHARED;
    if (smooth_object(e)) return K_TRANS;
    return 0;
}

namespace {

// one constraint of a step statement; false after its ERROR
bool constraint_ok(ex *c) {
    ex *v = c->opnd[0];
    long n;
    double d;
    switch (c->op) {
    case K_QUANTITY:
        // A quantity without a value means 1. A constant below 1 is refused; one that is not
        // constant passes here.
        if (!v) c->opnd[0] = p_ex_i1;
        else if (!integral(v) || (constant(v) && ev_int(v, &n) && n < 1)) return false;
        return true;
    case K_UNSHARED:
        if (!unshared_name(v)) return false;
        v->flags |= EX_PLAIN;
        return true;
    case K_IF:
        return v && !error_typed(v);
    case K_SUBMODEL:
    case K_RESOURCE:
    case K_CATEGORY:
        return !v || element_kind(v) == c->op;
    case K_TRANS:
        return !v || integral(v) || trans_like(v);
    case K_DELAY:
        // A constant delay must be greater than zero, so 0.0 is refused, and the negated
        // comparison refuses a NaN too.
        return arithmetic(v) && !(constant(v) && ev_d(v, &d) && !(d > 0.0));
    case K_NODE:
        // A submodel is accepted where a node is asked for.
        return !v || is_node_kind(element_kind(v)) || element_kind(v) == K_SUBMODEL;
    default:
        return false;
    }
}

}  // namespace

ex *st_step(int32_t mask, ex *constraints) {
    ex *n = node(K_STEP);
    n->value.l = mask;
    ex *l = ex_linearize(constraints);
    n->opnd[2] = l;
    // The statement needs an interactive session; the list is already attached when the node is
    // refused.
    if (!ir_is_interactive()) {
        cf_exception(CF_ERROR, "invalid statement in this context");
        return refuse(n);
    }
    int seen[K_N_KINDS] = {};
    for (; l; l = l->opnd[1]) {
        ex *c = l->opnd[0];
        // The range test also protects the seen table, which is indexed by the operator.
        if (!c || c->op == K_ERROR_MARK || c->op < 0 || c->op >= K_N_KINDS) {
            refuse(n);
            continue;
        }
        // Each kind may appear once. The count is zero on first use, so the constraint itself is
        // checked; a second delay finds 1 and is refused without that check.
        if (seen[c->op]++ || !constraint_ok(c)) {
            cf_exceptionf(CF_ERROR, "invalid step constraint %s", sc_text(c->op));
            refuse(n);
        }
    }
    return n;
}

ex *st_step_again(ex *count) {
    if (!ir_is_interactive()) {
        cf_exception(CF_ERROR, "invalid statement in this context");
        return error_copy();
    }
    // Stepping again without a count means once.
    if (!count) count = p_ex_i1;
    if (bad_count(count)) {
        if (!error_typed(count)) cf_exception(CF_ERROR, "invalid step constraint quantity");
        return error_copy();
    }
    ex *n = node(K_STEP);
    // The count goes into operand 3, whereas st_step puts its constraints into operand 2, which
    // keeps the two forms of the step node apart.
    n->opnd[3] = count;
    return n;
}
