// Attribute lists of the transaction statements: checking and ordering,
// the change statement's attribute node, the attribute texts, and the
// builders of branch arcs, for_resource, for_trans and transaction nodes
// that the model compiler uses.
#include "vez_ts.h"

#include <cstring>

#include "exception.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_lx.h"
#include "vez_ty.h"

// Turns the attribute lists of transaction statements into checked, ordered chains and then into
// statement nodes. A raw list goes through ts_tstate first, which checks the values, may rewrite a
// code, drops what it refuses and sorts the rest. The builders then share the chain out among a
// node's operands and rely on the rewritten codes, so they must run after it. The attributes a
// node holds are marked as bits in its flags, and the text writers and the branch code read those
// bits to know which operands count. This table is indexed by the same codes.
const char *const ap_ts[TS_N_CODES] = {
    "default", "vprob",   "lprob",    "cprob",   "prob",    "char", "quantity", "enter",
    "unshared", "qpriority", "auto",  "if",      "resource", "submodel", "sibling", "parent",
    "node",    "trans",   "port",     "phase",   "category",
};

namespace {

// Both bounds leave 1e-12 of slack for rounding, so ten arcs of 0.1, whose sum in doubles is not
// exactly 1, still pass. check_value holds one constant against them, ts_cas_merge a running sum.
const double PROB_LOW = -1e-12, PROB_HIGH = 1.000000000001;

// A missing node or one without a type counts as an error too, so a caller may read the type once
// this has returned false.
bool is_error(const ex *e) { return !e || !e->type || e->type->kind == K_ERROR_MARK; }

// The highest code is TS_CATEGORY, 20, so each code has a bit of its own in a 32-bit flags word; a
// code of 32 or more would not fit.
uint32_t bit(int code) { return 1u << code; }

// the name of an attribute in messages; a constant probability is a probability
const char *name(int code) { return code == TS_CPROB ? ap_ts[TS_PROB] : ap_ts[code]; }

void invalid(const char *fmt, int code) { cf_exceptionf(CF_ERROR, fmt, name(code)); }

// Looks through array levels, so an array of nodes answers with the kind of its elements; 0 when
// there is no element type.
int elem_kind(const ex *v) {
    const ty *t = ty_element(v->type);
    return t ? t->kind : 0;
}

// Relies on the node kinds being numbered without a gap between these two.
bool is_node_kind(int k) { return k >= K_ALLOCATE_NODE && k <= K_USER_NODE; }

bool has_side_effects(ex *v) { return ex_apply(1, ex_side_effects, v, 0) != 0; }

// a transaction value: a pointer to trans or void, or a trans, whose
// address it becomes
bool trans_value(ex *a) {
    ex *v = a->opnd[0];
    const ty *t = v->type;
    if (t->kind == K_TRANS) {
        // The pointer replaces the value inside the attribute itself, so later stages see a
        // pointer whichever form was written.
        a->opnd[0] = ex_point(v);
        return !is_error(a->opnd[0]);
    }
    return t->kind == K_POINTER && t->base && (t->base->kind == K_TRANS || t->base->kind == K_VOID);
}

// whether the value fits the attribute: 1 yes, 0 no (reported), -1 not
// at all without a report (an error value)
int check_value(ex *a) {
    int code = a->op;
    ex *v = a->opnd[0];
    // An absent value is not an error at this point: each case below decides whether its attribute
    // may, must or must not have one.
    if (v && is_error(v)) return -1;
    bool ok;
    switch (code) {
    case TS_PROB: {
        // Groups are ranked, with integral above arithmetic, so an integer such as 1 is accepted
        // as a probability.
        ok = v && v->type->group >= GP_ARITH && !has_side_effects(v);
        double p;
        if (ok && (v->flags & EX_CONSTANT) && ev_d(v, &p)) {
            // A constant 0.5 goes on and becomes TS_CPROB; a constant 1.5 is reported here, and
            // the early return avoids a second message below.
            if (p < PROB_LOW || p > PROB_HIGH) {
                invalid("invalid attribute %s value", code);
                return 0;
            }
            a->op = TS_CPROB;
        }
        break;
    }
    case TS_CHAR:
    case TS_PHASE:
        ok = v && v->type->group == GP_INTEGRAL;
        break;
    case TS_QUANTITY: {
        ok = v && v->type->group == GP_INTEGRAL;
        long q;
        // Only a constant can be judged here; a negative quantity known at run time alone passes
        // this test.
        if (ok && (v->flags & EX_CONSTANT) && ev_int(v, &q) && q < 0) {
            invalid("invalid attribute %s value", code);
            return 0;
        }
        break;
    }
    case TS_ENTER:
    case TS_UNSHARED:
    case TS_QPRIORITY:
    case TS_AUTO:
        ok = !v;
        break;
    case TS_IF:
        ok = v && v->type->group >= GP_SCALAR;
        // The condition is replaced in place by its predicate form, which is what the builders
        // later store.
        if (ok) a->opnd[0] = ex_predicate(v, 0);
        break;
    case TS_RESOURCE:
        ok = v && v->type->kind == K_RESOURCE;
        break;
    case TS_SUBMODEL:
        ok = v && elem_kind(v) == K_SUBMODEL;
        break;
    case TS_NODE:
        ok = v && (is_node_kind(elem_kind(v)) || elem_kind(v) == K_SUBMODEL);
        // An attribute written as a node but naming a submodel changes its code, so the duplicate
        // test, the sorting and the flag bits treat it as a submodel.
        if (ok && elem_kind(v) == K_SUBMODEL) a->op = TS_SUBMODEL;
        break;
    case TS_PARENT:
        // A parent without a value passes here, though ts_case refuses it.
        ok = !v || trans_value(a);
        break;
    case TS_SIBLING:
    case TS_TRANS:
        ok = v && trans_value(a);
        break;
    case TS_PORT:
        ok = v && (v->type->kind == K_PORT || ex_null(v));
        break;
    case TS_CATEGORY:
        ok = v && (v->type->kind == K_CATEGORY || ex_null(v));
        break;
    default:
        ok = false;
    }
    if (!ok) invalid("invalid %s expression", code);
    return ok ? 1 : 0;
}

// codes that count as one for duplicates
int same_code(int code) { return code == TS_CPROB ? TS_PROB : code; }

// Walks the list nodes of an attribute list, each taken out of the list
// before the body sees it.
template <class F>
void each(ex *list, F f) {
    for (ex *l = list ? ex_linearize(list) : nullptr; l;) {
        // The successor must be read first: the link is cleared on the next line, and the body may
        // hang the node into another list through that same link.
        ex *next = l->opnd[1];
        l->opnd[1] = nullptr;
        f(l, l->opnd[0]);
        l = next;
    }
}

// Appends in constant time by keeping the address of the link to fill next. A node's own link must
// be null when it is added, which each() sees to; otherwise its old successors would come along.
struct list_builder {
    ex *head = nullptr, **tail = &head;
    void add(ex *l) {
        *tail = l;
        tail = &l->opnd[1];
    }
};

ex *statement(int op) { return ex_create(p_ss_curr, op, nullptr, nullptr); }

void put(int ch, const char *t) { lx_output(ch, -1, t); }

void put_blank(int ch, const char *t) { lx_output(ch, (long)strlen(t) + 1, t); }

}  // namespace

// Builds a new chain by insertion, highest code first. For example enter, if, port, if comes out
// as port, if, if, enter, with the two conditions in their written order.
ex *ts_tstate(ex *list) {
    ex *result = nullptr;
    each(list, [&](ex *l, ex *a) {
        if (!a || a->op == K_ERROR_MARK) return;
        int code = a->op;
        // Codes below TS_PROB are refused as input; TS_CPROB is among them and arises only from
        // check_value.
        if (code < TS_PROB || code > TS_CATEGORY) {
            cf_exception(CF_ERROR, "invalid use of positional notation");
            return;
        }
        if (check_value(a) <= 0) return;
        // Read again because check_value may have changed TS_PROB to TS_CPROB or TS_NODE to
        // TS_SUBMODEL.
        code = a->op;
        ex **at = &result;
        for (ex *r = result; r; r = r->opnd[1]) {
            int c = r->opnd[0]->op;
            // Several conditions may stand in one list; other codes may appear once, with a
            // constant and a computed probability counting as the same attribute. The first one
            // stays and the later one is dropped.
            if (code != TS_IF && same_code(c) == same_code(code)) {
                invalid("duplicate attribute %s", code);
                return;
            }
        }
        while (*at && (*at)->opnd[0]->op >= code) at = &(*at)->opnd[1];
        // The search passed equal codes as well as higher ones, which is what keeps repeated
        // conditions in order.
        l->opnd[1] = *at;
        *at = l;
    });
    return result;
}

namespace {

// a change node holding an attribute list
ex *change_node(ex *list) {
    ex *n = statement(K_CHANGE);
    n->opnd[2] = list;
    n->type = ty_basic(K_VOID);
    // The bits are taken from the finished list, so flags and list agree.
    for (ex *l = list; l; l = l->opnd[1]) n->flags |= bit(l->opnd[0]->op);
    return n;
}

}  // namespace

ex *ts_change(ex *list) {
    list_builder kept;
    each(list, [&](ex *l, ex *a) {
        // The attribute is read without a test, so the list must have no empty nodes; ts_tstate
        // leaves none in its result.
        int code = a->op;
        if (code != TS_ENTER && code != TS_PORT && code != TS_PHASE && code != TS_CATEGORY) {
            invalid("invalid attribute %s", code);
            return;
        }
        kept.add(l);
    });
    return change_node(kept.head);
}

// ---- text ---------------------------------------------------------------------------

ex *ts_cas_output(int ch, ex *list) {
    // Opens the brace without closing it, so that the callers below can go on adding items to the
    // same list.
    put(ch, "{");
    bool first = true;
    for (ex *l = list; l; l = l->opnd[1]) {
        ex *a = l->opnd[0];
        if (!a) continue;
        if (!first) put(ch, ",");
        first = false;
        put_blank(ch, a->op >= 0 && a->op < TS_N_CODES ? ap_ts[a->op] : "?");
        ex_output(ch, a->opnd[0]);
    }
    return list;
}

ex *ts_cha_output(int ch, ex *change) {
    if (!change || change->op != K_CHANGE) {
        cf_assert("vez_ts", __LINE__);
        return change;
    }
    ts_cas_output(ch, change->opnd[2]);
    return change;
}

namespace {

ex *list_and_quantity(int ch, ex *n) {
    ts_cas_output(ch, n->opnd[2]);
    if (n->flags & bit(TS_QUANTITY)) {
        // The quantity lives in operand 3 and not in the list, so the comma depends on whether the
        // list wrote anything before it.
        if (n->opnd[2]) put(ch, ",");
        put(ch, "quantity ");
        ex_output(ch, n->opnd[3]);
    }
    return n;
}

}  // namespace

ex *ts_for_res_output(int ch, ex *n) {
    if (!n || n->op != K_FOR_RESOURCE) {
        cf_assert("vez_ts", __LINE__);
        return n;
    }
    return list_and_quantity(ch, n);
}

ex *ts_for_output(int ch, ex *n) {
    if (!n || (n->op != K_FOR_TRANS && n->op != K_FORK)) {
        cf_assert("vez_ts", __LINE__);
        return n;
    }
    return list_and_quantity(ch, n);
}

ex *ts_tra_output(int ch, ex *n) {
    if (!n || n->op != K_TRANS) {
        cf_assert("vez_ts", __LINE__);
        return n;
    }
    // Tells the first item below whether it needs a comma: true when the change node has already
    // written at least one attribute.
    bool any = n->opnd[2] && n->opnd[2]->opnd[2];
    if (n->opnd[2])
        ts_cha_output(ch, n->opnd[2]);
    else
        put(ch, "{");
    auto item = [&](int code, const char *text, ex *value) {
        if (!(n->flags & bit(code))) return;
        if (any) put(ch, ",");
        any = true;
        put(ch, text);
        ex_output(ch, value);
    };
    item(TS_AUTO, "auto", nullptr);
    item(TS_UNSHARED, "unshared", nullptr);
    item(TS_CHAR, "char ", n->opnd[0]);
    item(TS_QUANTITY, "quantity ", n->opnd[3]);
    // Submodel and node share the aux field; ts_trans admits a single starting vertex, so at most
    // one of these two bits is set.
    item(TS_SUBMODEL, "submodel ", n->aux.e);
    item(TS_NODE, "node ", n->aux.e);
    return n;
}

// ---- the model compiler's builders ----------------------------------------------------

namespace {

bool constant_prob(const ex *arc) { return arc->flags & bit(TS_CPROB); }

// An arc with none of these three bits is a default arc, even if it carries a port, a phase or a
// resource.
bool conditional(const ex *arc) { return arc->flags & (bit(TS_CPROB) | bit(TS_PROB) | bit(TS_IF)); }

// Gives 0 when the expression cannot be evaluated, so such an arc adds nothing to a sum.
double prob_of(ex *arc) {
    double p = 0;
    ev_d(arc->opnd[3], &p);
    return p;
}

}  // namespace

ex *ts_case(ex *list) {
    ex *n = statement(K_CASE);
    list_builder kept;
    each(list, [&](ex *l, ex *a) {
        int code = a->op;
        switch (code) {
        case TS_CPROB:
        case TS_PROB:
            // The probability moves to operand 3 and its list node is dropped; the bit tells
            // whether it is the constant or the computed form.
            n->opnd[3] = a->opnd[0];
            n->flags |= bit(code);
            return;
        case TS_PARENT:
            // A parent attribute without a value leaves the switch and is reported as invalid.
            if (!a->opnd[0]) break;
            [[fallthrough]];
        case TS_IF:
        case TS_RESOURCE:
        case TS_SIBLING:
        case TS_PORT:
        case TS_PHASE:
        case TS_CATEGORY:
            n->flags |= bit(code);
            kept.add(l);
            return;
        default:
            break;
        }
        invalid("invalid attribute %s", code);
    });
    n->opnd[2] = kept.head;
    n->type = ty_basic(K_VOID);
    return n;
}

// Keeps the arcs in the order constant probabilities, other conditional arcs, default. New arcs
// join the end of their own section, and the first arc is returned because an insertion may change
// it.
ex *ts_cas_merge(ex *arc, ex *arcs) {
    if (!arc || is_error(arc)) return arcs;
    double sum = 0;
    // These hold addresses of links, not arcs, so inserting at the head needs no special case.
    // With no constant arc yet, after_const still refers to the head.
    ex **at = &arcs, **after_const = &arcs, **before_default = nullptr;
    for (ex *a = arcs; a; a = a->opnd[1]) {
        if (constant_prob(a)) {
            sum += prob_of(a);
            after_const = &a->opnd[1];
        }
        if (!conditional(a) && !before_default) before_default = at;
        at = &a->opnd[1];
    }
    if (!conditional(arc)) {
        if (before_default) {
            cf_exception(CF_ERROR, "multiple default arcs or select cases");
            return arcs;
        }
    } else if (constant_prob(arc)) {
        // Arcs of 0.5 and 0.6 give 1.1 and a report, but the arc is linked all the same.
        if (sum + prob_of(arc) > PROB_HIGH) cf_exception(CF_ERROR, "sum of constant probabilities > 1.0");
        at = after_const;
    } else if (before_default) {
        at = before_default;  // the default arc stays last
    }
    arc->opnd[1] = *at;
    *at = arc;
    return arcs;
}

ex *ts_cas_setup(int ch, ex *arcs, ex *stream) {
    // An empty branch must not count as all constant, or its sum of 0 would be reported.
    bool any_prob = false, all_const = arcs != nullptr;
    double sum = 0;
    for (ex *a = arcs; a; a = a->opnd[1]) {
        if (a->flags & (bit(TS_CPROB) | bit(TS_PROB))) any_prob = true;
        if (constant_prob(a))
            sum += prob_of(a);
        else
            all_const = false;
    }
    // The sum is demanded only when every arc is constant; one computed, conditional or default
    // arc may take up the rest.
    if (all_const && sum < 0.999999999999) cf_exception(CF_ERROR, "probabilities do not sum to 1.0");
    if (!any_prob) {
        put(ch, "sl_begin;");
        return arcs;
    }
    put(ch, "sl_prob_begin(");
    if (stream)
        ex_output(ch, stream);
    else
        put(ch, "*g_p_rs");
    put(ch, ");");
    return arcs;
}

namespace {

// A for_resource or for_trans node: the quantity kept apart, the accepted
// attributes listed, the constraint the one with the highest code.
template <class Accept>
ex *constrained(int op, ex *list, Accept accept) {
    ex *n = statement(op);
    list_builder kept;
    ex *constraint = nullptr, *constraint_node = nullptr;
    each(list, [&](ex *l, ex *a) {
        int code = a->op;
        int how = accept(code);
        if (!how) {
            invalid("invalid attribute %s", code);
            return;
        }
        if (code == TS_QUANTITY) {
            n->opnd[3] = a->opnd[0];
        } else if (how == 2) {
            // Of several constraints the highest code wins: with trans (17) and resource (12),
            // trans stays and resource leaves neither a bit nor a list node.
            if (constraint && constraint->op >= code) return;
            constraint = a;
            constraint_node = l;
        } else {
            kept.add(l);
        }
        n->flags |= bit(code);
    });
    if (constraint) {
        // A constraint that was later displaced by a higher one has already set its bit, so the
        // bits of the losers are cleared here.
        for (int c = TS_RESOURCE; c <= TS_TRANS; ++c)
            if (c != constraint->op) n->flags &= ~bit(c);
        // in its place in the order of codes
        ex **at = &kept.head;
        while (*at && (*at)->opnd[0]->op > constraint->op) at = &(*at)->opnd[1];
        // The constraint was held out of the list until the winner was known. With port (18) and
        // if (11) kept, a resource (12) goes between them.
        constraint_node->opnd[1] = *at;
        *at = constraint_node;
    }
    n->opnd[2] = kept.head;
    n->aux.e = constraint;
    n->type = ty_basic(K_VOID);
    return n;
}

}  // namespace

ex *ts_for_res(ex *list) {
    return constrained(K_FOR_RESOURCE, list, [](int code) {
        switch (code) {
        case TS_QUANTITY:
        case TS_UNSHARED:
        case TS_IF:
        case TS_PORT:
        case TS_PHASE:
        case TS_CATEGORY:
            return 1;
        case TS_RESOURCE:
        case TS_TRANS:
            return 2;
        default:
            return 0;
        }
    });
}

ex *ts_for_trans(ex *list) {
    ex *n = constrained(K_FOR_TRANS, list, [](int code) {
        switch (code) {
        case TS_QUANTITY:
        case TS_QPRIORITY:
        case TS_AUTO:
        case TS_IF:
        case TS_PORT:
        case TS_PHASE:
        case TS_CATEGORY:
            return 1;
        case TS_RESOURCE:
        case TS_SUBMODEL:
        case TS_SIBLING:
        case TS_NODE:
        case TS_PARENT:
        case TS_TRANS:
            return 2;
        default:
            return 0;
        }
    });
    ex *c = n->aux.e;
    if (c && (c->op == TS_SUBMODEL || c->op == TS_NODE)) {
        ex *v = c->opnd[0];
        // check_value looks through arrays, so an array of nodes gets this far and is refused
        // here. The node is still returned after the message.
        if (!v || v->type->kind == K_ARRAY || (c->op == TS_NODE && !is_node_kind(v->type->kind)))
            invalid("attribute %s value must be a non-arrayed node or submodel", c->op);
    }
    // The constraint that won is what counts: with both a node and a trans given, trans outranks
    // node and the warning appears.
    if ((n->flags & bit(TS_QPRIORITY)) && !(c && c->op == TS_NODE))
        cf_exception(CF_WARNING, "attribute qpriority is only useful with a node constraint");
    return n;
}

ex *ts_trans(ex *list) {
    ex *n = statement(K_TRANS);
    list_builder change;
    each(list, [&](ex *l, ex *a) {
        int code = a->op;
        switch (code) {
        case TS_CHAR:
            n->opnd[0] = a->opnd[0];
            break;
        case TS_QUANTITY:
            n->opnd[3] = a->opnd[0];
            break;
        case TS_SUBMODEL:
        case TS_NODE:
            // Returning here skips the flag at the end, so the bit matches the vertex that was
            // stored first.
            if (n->aux.e) {
                cf_exception(CF_ERROR, "starting vertex has already been specified");
                return;
            }
            n->aux.e = a->opnd[0];
            break;
        case TS_AUTO:
        case TS_UNSHARED:
            break;
        case TS_PORT:
        case TS_PHASE:
        case TS_CATEGORY:
            change.add(l);
            break;
        default:
            invalid("invalid attribute %s", code);
            return;
        }
        n->flags |= bit(code);
    });
    // Without a port, phase or category operand 2 stays null, which ts_tra_output takes as the
    // sign to open the brace itself.
    if (change.head) n->opnd[2] = change_node(change.head);
    n->type = ty_basic(K_VOID);
    return n;
}
