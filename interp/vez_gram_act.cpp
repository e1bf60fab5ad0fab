// The grammar's actions and its driver: each top-level statement runs as
// soon as it is parsed, declarations are completed declarator by
// declarator, and the per-statement state is reset before each statement.
#include "vez_gram_act.h"

#include <cstring>
#include <type_traits>

#include "config.h"
#include "stats.h"
#include "vez_ev.h"
#include "vez_gram.h"
#include "vez_ir.h"
#include "vez_pr.h"
#include "vez_scan.h"
#include "vez_st_util.h"

using namespace st_util;

// the shell may leave the parser by a non-local jump: its values are words
static_assert(sizeof(YYSTYPE) == 8 && std::is_trivially_copyable_v<YYSTYPE>,
              "the parser's semantic values are trivially copyable words");

// Holds the state of the statement being parsed and turns grammar reductions into expressions,
// types and declarations. ir_parse starts a turn; gr_statement_begin then clears what the last
// statement left, the actions build the new one, and gr_run_statement evaluates it if no error was
// counted meanwhile. gr_specifiers records the specifier type for the current context, and the
// declarator actions combine it with their own type chain before declaring. Two stacks carry work
// across nested declarations: s_spec for specifier types and s_init for declarators waiting for
// their initializer. Actions that switch p_ss_curr either restore it themselves or hand the old
// store back to be restored.
int gr_positional = 20;
int gr_collect_flags;
ex *gr_collect;
ex *gr_reserve_default;

namespace {

ex *s_last;             // the last statement of the current statement list
int32_t s_errors_base;  // ERRORs counted when the statement began
ss_stack *s_ss_other;   // the temporary store not in use

// The specifier type being parsed, per declaration context: declarators
// read it, and a parameter list or a record body in between has its own.
struct spec_entry {
    cx *c;
    ty *t;
};
spec_entry s_spec[64];
int s_n_spec;

// First drops top entries whose context is no longer linked, meaning it has been left. An entry
// for c is then overwritten, so a context has its latest specifier on top.
void spec_set(cx *c, ty *t) {
    while (s_n_spec && s_spec[s_n_spec - 1].c != c && !s_spec[s_n_spec - 1].c->link) --s_n_spec;
    if (s_n_spec && s_spec[s_n_spec - 1].c == c) {
        s_spec[s_n_spec - 1].t = t;
        return;
    }
    // When the stack is full the oldest entry is shifted out. A later spec_get for that context
    // finds nothing and gives the error type.
    if (s_n_spec == 64) {
        memmove(s_spec, s_spec + 1, sizeof s_spec - sizeof s_spec[0]);
        --s_n_spec;
    }
    s_spec[s_n_spec++] = {c, t};
}

ty *spec_get(cx *c) {
    // The search runs from the newest entry down, so the innermost use of a context is found
    // first.
    for (int i = s_n_spec; i-- > 0;)
        if (s_spec[i].c == c) return s_spec[i].t;
    return p_ty_error;
}

// What a declarator with an initializer keeps until its initializer is
// parsed: nested declarations (a record's members, a parameter's default)
// keep theirs above it.
struct pending_init {
    id *i;
    ss_stack *store;
    int fix_fields;
    // False means that the initializer is parsed and then dropped.
    bool apply;
};
pending_init s_init[64];
int s_n_init;

bool outside_classes(const id *i) {
    int c = i ? id_class(i) : 0;
    return c == K_EXTERN || c == K_STATIC;
}

// Everything allocated in the store is given up at once, so no pointer into it may be used
// afterwards.
void reset_store(ss_stack *s) { ss_set(s, s->first->base); }

void warn_unreached() {
    // Relies on s_last being the statement directly before the new one; gr_forget_last clears it
    // where that link must not count.
    if (s_last && (s_last->flags & ST_LEAVES)) cf_exception(CF_WARNING, "statement not reached");
}

}  // namespace

// ---- the driver -------------------------------------------------------------------------------

int ir_parse() {
    sc_begin_turn();
    // The base must be taken before the first statement, since gr_run_statement renews it only
    // after each one.
    s_errors_base = an_cf_errors[CF_ERROR];
    s_last = nullptr;
    return yyparse() ? 1 : 0;
}

// Returns true when the parser must stop and let the simulation go on, false when it should parse
// the next statement.
bool gr_run_statement(ex *s) {
    if (g_p_fl) g_p_fl->prompt = "Command";
    bool end = false;
    // A statement during whose parsing an error was counted is not evaluated, even if its own node
    // looks intact.
    if (s && s->op != K_ERROR_MARK && an_cf_errors[CF_ERROR] == s_errors_base) {
        ex *r = ev_statement(s);
        // A step always ends the turn, whereas delay and continue do so only when marked as
        // commands.
        bool leaves = r && (r->op == K_STEP || ((r->op == K_DELAY || r->op == K_CONTINUE) && (r->flags & ST_COMMAND)));
        if (leaves) {
            if (ir_wait_for_prompt)
                cf_exception(CF_WARNING, "ignored buffered step or continue statement");
            else
                end = true;
        }
    }
    // Taken again after the evaluation, so that errors raised while running do not stop the next
    // statement from running.
    s_errors_base = an_cf_errors[CF_ERROR];
    if (end) {
        // a token read ahead belongs to the next turn of this file
        if (yychar > 0) sc_unput_last_token();
        // With no token held, the parser fetches a fresh one when it is entered again; the one put
        // back is then scanned a second time.
        yychar = YT_YYEMPTY;
        return true;
    }
    // Reached only when parsing goes on; a statement that ends the turn leaves these values as
    // they are.
    pr_orig_table = 0;
    pr_orig_inspec = 0;
    g_init_accumulator = 0;
    g_active_pool = nullptr;
    return false;
}

void gr_statement_begin() {
    // A statement broken off by an error may leave contexts open. They are popped down to the
    // module context, or to one that has no further link.
    cx *base = p_cx_module;
    while (p_cx_dcl && p_cx_dcl != base && p_cx_dcl->link && p_cx_dcl->link != p_cx_dcl) cx_pop(p_cx_dcl);
    if (p_cx_dcl) p_cx_dcl->pending = nullptr;
    // The first token of this statement was scanned into the current
    // temporary store: the other one is emptied and taken.
    if (!s_ss_other) s_ss_other = ss_create(1, 16384);
    // The stores take turns. If A is current and B is the other, B is emptied and used now while A
    // keeps the first token's data; the next call empties A.
    ss_stack *next = s_ss_other;
    s_ss_other = p_ss_temp;
    p_ss_temp = next;
    reset_store(p_ss_temp);
    p_ss_curr = p_ss_temp;
    s_last = nullptr;
    st_code = 0;
    ex_fold_ci_fields = 0;
    ex_fix_fields = 0;
    gr_collect_flags = 0;
    gr_positional = 20;
    // Entries left by nested declarations that never finished are discarded together, as their
    // contexts and stores are gone.
    s_n_spec = 0;
    s_n_init = 0;
    ty_reinit();
}

// ---- statements -----------------------------------------------------------------------------

ex *gr_append(ex *list, int32_t errors, ex *s) {
    if (!s) return list;
    // p_ex_error is one shared node. The code below writes to the node's op and link, so it needs
    // a copy.
    if (s == p_ex_error) s = ex_dup(p_ss_curr, s);
    if (an_cf_errors[CF_ERROR] != errors) s->op = K_ERROR_MARK;
    // opnd[1] is the list link. A node that already has one belongs to a list, and linking it
    // again would lose the rest of that list.
    if (s->opnd[1]) {
        cf_assert("vez_gram", __LINE__);
        return list;
    }
    // The list is kept newest first: after s1, s2 and s3 the head is s3, and the links lead to s2
    // and then s1.
    s->opnd[1] = list;
    s_last = s;
    return s;
}

ex *gr_empty_statement() {
    // Before the block has started, an empty statement yields nothing and does not start it, so
    // declarations may still follow.
    if (!(p_cx_dcl->flags & CX_BLOCK_STARTED)) return nullptr;
    warn_unreached();
    return st_expr(nullptr);
}

void gr_statement_start() {
    cx *c = p_cx_dcl;
    if (!(c->flags & CX_BLOCK_STARTED)) {
        // initialisations queued before the first statement run on entry
        if (ex *inits = st_compound_start(c))
            for (ex *b = c->pending; b; b = b->opnd[1])
                if (b->op == '{' && b->aux.p == c) {
                    // The block's entry node either has no statement yet and gets one made of the
                    // initialisations, or has one whose expression list is followed to its end and
                    // extended. The older initialisations therefore run first.
                    if (!b->opnd[0]) {
                        b->opnd[0] = st_expr(inits);
                    } else {
                        ex *e = b->opnd[0]->opnd[2];
                        while (e->opnd[1]) e = e->opnd[1];
                        e->opnd[1] = inits;
                    }
                    break;
                }
    }
    warn_unreached();
}

ex *gr_declaration_statement() {
    ex *inits = st_compound_start(p_cx_dcl);
    // A declaration with nothing to initialise adds no statement to the list.
    if (!inits) return nullptr;
    warn_unreached();
    return st_expr(inits);
}

// A fresh copy each time, because the node may later be linked into a list or have its op changed.
ex *gr_error_node() { return ex_dup(p_ss_curr, p_ex_error); }

void gr_syntax_error(const char *text) {
    // When a token was read ahead and sc_keyword accepts its text, this message is not raised.
    if (yychar > 0 && sc_keyword(yytext, yyleng)) return;
    cf_exception(CF_ERROR, text);
}

// The next statement is then not reported as unreached, whatever came before it.
void gr_forget_last() { s_last = nullptr; }

ex *gr_join(ex *a, ex *b) { return !a ? b : !b ? a : ex_expr(a, b); }

ex *gr_for_declaration(id *d, const char *description, int has_init, ex *init) {
    if (!d) return nullptr;
    cx *block = p_cx_dcl;
    d->description = description;
    d->storage = block->storage;
    d->type = ty_build(d->type, spec_get(block));
    // A private variable gets the enclosing context as its home where there is one, while the
    // others stay in the block.
    d->home = (d->storage & STG_PRIVATE) && block->enclosing ? block->enclosing : block;
    id *i = id_declare(d, has_init);
    id_initializer(i, has_init ? init : nullptr);
    // the assignment queued last is the loop's initialisation: it is taken
    // off the block's entry statements, so that it runs once
    ex **link = &block->pending, **last = nullptr;
    // Follows the links to the end, leaving last at the link that holds the final item, so that
    // the item can be cut off by clearing that link.
    for (; *link; link = &(*link)->opnd[1]) last = link;
    // A final item that is not a ',' node is no queued assignment. It stays in the block's list,
    // and the loop gets no initialisation.
    if (!last || (*last)->op != ',') return nullptr;
    ex *item = *last;
    *last = nullptr;
    return item->opnd[0];
}

ss_stack *gr_store(ss_stack *s) {
    // The previous store is returned so that the caller can put it back with a second call.
    ss_stack *old = p_ss_curr;
    p_ss_curr = s;
    return old;
}

ex *gr_unbreak(ex *b) {
    if (b && b->op == K_BREAK) b->op = K_UNBREAK;
    return b;
}

int32_t gr_constant_mask(ex *e) {
    long v;
    // The value is narrowed to 32 bits. After an error the mask is 0, and an expression already
    // typed as an error gives no second message.
    if (constant(e) && ev_int(e, &v)) return (int32_t)v;
    if (!error_typed(e)) cf_exception(CF_ERROR, "invalid expression");
    return 0;
}

ex *gr_print_typedef(id *scanned) {
    // The declaration that was found hangs on the scanned identifier, so it must be read before
    // that identifier is dropped.
    id *d = scanned ? scanned->next : nullptr;
    id_drop(scanned);
    return st_print_type(d ? d->type : p_ty_error, nullptr, d);
}

ex *gr_node(int op, ex *e) {
    ex *n = ex_create(p_ss_curr, op, e, nullptr);
    n->type = e && e->type ? e->type : ty_basic(K_VOID);
    return n;
}

ex *gr_step_constraint(ex *e) {
    // Kind 0 means that the expression has no form a step can wait on; otherwise the kind becomes
    // the op of the new node.
    int k = st_constraint_kind(e);
    if (!k) {
        if (!error_typed(e)) cf_exception(CF_ERROR, "invalid step constraint");
        return gr_error_node();
    }
    return gr_node(k, e);
}

ex *gr_untrace(ex *outer, ex *inner) {
    // The outer statement is unlinked from every context up the chain, so that only the inner one
    // stands for the pair. A context linked to itself ends the walk.
    for (cx *c = p_cx_dcl; c; c = c->link == c ? nullptr : c->link) st_unlink(c, outer);
    if (!inner) return inner;
    if (outer && outer->op == K_UNTRACE && (inner->op == K_TRACE || inner->op == K_TRACE_SUPPRESS)) {
        // The op is overwritten on the next line, so the flag is what still tells a trace from a
        // suppressed trace.
        if (inner->op == K_TRACE) inner->flags |= ST_UNTRACE_TRACE;
        inner->op = K_UNTRACE;
        inner->flags |= ST_UNTRACE;
        return inner;
    }
    cf_exception(CF_ERROR, "invalid trace statement");
    inner->op = K_ERROR_MARK;
    return inner;
}

ex *gr_positional_attribute(ex *e) {
    int code = gr_positional;
    // The codes run 20, 19, 18 and then 0, so three attributes can be given by position and a
    // fourth is an error. An omitted one (null) still uses up its place.
    if (code) gr_positional = code == 18 ? 0 : code - 1;
    if (!e) return nullptr;
    if (!code) {
        cf_exception(CF_ERROR, "invalid positional specifier");
        return nullptr;
    }
    return gr_node(code, e);
}

ex *gr_attribute(int code, ex *e) {
    // After a named attribute no positional one may follow: code 0 makes gr_positional_attribute
    // report it.
    gr_positional = 0;
    return gr_node(code, e);
}

ty *gr_statistic_suffix(ty *suffixes, ty *suffix) {
    // A missing dimension is reported and replaced by 1, so the suffix can still be linked in
    // front of the others.
    if (!suffix->dim) {
        cf_exception(CF_ERROR, "array dimension is undefined");
        suffix->dim = p_ex_i1;
    }
    suffix->base = suffixes;
    return suffix;
}

// ---- declarations ---------------------------------------------------------------------------

void gr_reserve(id *scanned, ex *quantity) {
    // The name is fetched before the identifier that holds it is dropped.
    const char *name = scanned->name;
    id_drop(scanned);
    id_reserve(name, quantity ? quantity : gr_reserve_default);
}

ss_stack *gr_topology_store() {
    ss_stack *old = p_ss_curr;
    // Outside a function the topology is built in p_ss_ex, because the temporary store is emptied
    // at a later statement.
    if (!id_in_function(p_cx_dcl)) p_ss_curr = p_ss_ex;
    return old;
}

void gr_declare(id *d, const char *description) {
    if (!d) return;
    cx *c = p_cx_dcl;
    d->description = description;
    d->storage = c->storage;
    d->type = ty_build(d->type, spec_get(c));
    id *i = id_declare(d, 0);
    ss_stack *store = p_ss_curr;
    int fix = ex_fix_fields;
    // What belongs to the module outlives the statement, so whatever its initialisation allocates
    // must go to the permanent store. The store and ex_fix_fields are put back at the end.
    if (i && i->home == p_cx_module) p_ss_curr = p_ss_perm;
    if (outside_classes(i)) ex_fix_fields = 0;
    // Called even without an initializer, and before the global is output.
    id_initializer(i, nullptr);
    id_output_global(i);
    p_ss_curr = store;
    ex_fix_fields = fix;
}

void gr_initializer_begin(id *d, const char *description) {
    cx *c = p_cx_dcl;
    // Saves the store and ex_fix_fields before either is changed below; gr_initialize restores
    // them from here.
    pending_init p = {nullptr, p_ss_curr, ex_fix_fields, true};
    if (d) {
        d->description = description;
        d->storage = c->storage;
        d->type = ty_build(d->type, spec_get(c));
        int follows = 1;
        if ((d->storage & STG_LINK_INT) && id_class(d) == K_EXTERN) {
            // an initializer of such a declaration is parsed, and applied
            // only to a constant scalar
            const ty *t = d->type;
            // Only a const, non-volatile scalar that is not a function keeps its initializer. The
            // others are declared as if none followed.
            bool kept = t && (t->flags & TY_CONST) && !(t->flags & TY_VOLATILE) && t->group >= GP_SCALAR &&
                        t->kind != K_FUNCTION;
            if (!kept) {
                follows = 0;
                p.apply = false;
            }
        }
        p.i = id_declare(d, follows);
        if (p.apply && p.i && p.i->home == p_cx_module && p_ss_curr == p_ss_temp) p_ss_curr = p_ss_perm;
        if (outside_classes(p.i)) ex_fix_fields = 0;
    } else {
        // An entry is pushed even without a declarator, so that the matching gr_initialize pops
        // this one and not an outer declaration's.
        p.apply = false;
    }
    if (s_n_init == 64) {
        cf_assert("vez_gram", __LINE__);
        return;
    }
    s_init[s_n_init++] = p;
}

void gr_initialize(ex *init) {
    if (!s_n_init) return;
    // Entries are popped in the reverse order of their declarators, so an initializer goes to the
    // innermost one still waiting.
    pending_init p = s_init[--s_n_init];
    ex_fix_fields = p.fix_fields;
    if (p.apply) {
        // The store is put back only after this call, as the value may still be built in the
        // permanent store.
        id_initializer(p.i, init);
        p_ss_curr = p.store;
    }
    id_output_global(p.i);
}

namespace {

ex *bit_width(ex *width) {
    long v;
    // Widths from 0 to 32 are accepted. After an error the type still gets a dim, namely the error
    // expression.
    if (constant(width) && ev_int(width, &v) && v >= 0 && v <= 32) return width;
    cf_exception(CF_ERROR, "invalid bit field width");
    return p_ex_error;
}

}  // namespace

id *gr_apply(id *d, ty *t) {
    if (!d || !t) return d;
    // The newest part goes to the head of the chain: for *a[3], the array suffix is applied first
    // and the pointer then points to it. The specifier type is joined on later by ty_build.
    t->base = d->type;
    d->type = t;
    return d;
}

id *gr_bit_field(id *d, ex *width) {
    // An unnamed bit field still needs an identifier to carry its type.
    if (!d) d = id_create(ID_ORDINARY, "");
    ty *b = ty_create(K_BITFIELD, nullptr);
    b->dim = bit_width(width);
    return gr_apply(d, b);
}

ty *gr_bit_field_type(ty *declarator, ex *width) {
    ty *b = ty_create(K_BITFIELD, declarator);
    b->dim = bit_width(width);
    return b;
}

namespace {

// a scope qualifier on a declarator or method must name a record or object
// type's members
bool names_type_members(cx *q) {
    const ty *t = q ? q->type : nullptr;
    if (t && ty_is_tag_kind(t->kind)) return true;
    // An error type is refused without a message; the callers then go on as if no qualifier had
    // been written.
    if (t && t->kind != K_ERROR_MARK) cf_exceptionf(CF_ERROR, "methods do not apply to type %s", sc_text(t->kind));
    return false;
}

}  // namespace

id *gr_declarator_name(id *scanned, cx *qualifier) {
    // The type is cleared so that the declarator's chain starts empty.
    scanned->type = nullptr;
    if (qualifier && names_type_members(qualifier)) scanned->declaring = qualifier;
    return scanned;
}

ty *gr_array_suffix(ex *dimension) {
    ex_fold_ci_fields = 0;
    ty *a = ty_create(K_ARRAY, nullptr);
    // The dimension must be a constant of integral type. Otherwise the array gets the error
    // expression, and only a dimension not already in error is reported.
    if (constant(dimension) && dimension->type && dimension->type->group == GP_INTEGRAL) {
        a->dim = dimension;
    } else {
        if (!error_typed(dimension)) cf_exception(CF_ERROR, "invalid array dimension");
        a->dim = p_ex_error;
    }
    return a;
}

ty *gr_parameters_begin() {
    ty *f = ty_create(K_FUNCTION, nullptr);
    cx *c = cx_create(f, id_create(ID_ORDINARY, ""));
    c->scope = p_cx_dcl->scope;
    c->flags |= CX_PARAMS;
    f->members = c;
    // From here on p_cx_dcl is the parameter context, which is how fn_declare finds both the list
    // and the function type. gr_function_suffix must pop it.
    cx_push(c);
    return f;
}

ty *gr_function_suffix(ty *f, int qualifiers, cx *qualifier) {
    f->flags |= (uint32_t)qualifiers;
    cx *c = f->members;
    // what a broken parameter list left open goes first
    while (c && c->link && p_cx_dcl != c && p_cx_dcl->link && p_cx_dcl->link != p_cx_dcl) cx_pop(p_cx_dcl);
    // Popped only when it is on top, so a context that was already left is not popped twice.
    if (c && p_cx_dcl == c) cx_pop(c);
    if (qualifier && names_type_members(qualifier)) f->applies = qualifier->type;
    return f;
}

void gr_ellipsis(ty *f) {
    // A function already marked as a prototype, as (void) makes it, cannot take further arguments.
    if (f->flags & TY_PROTOTYPE) cf_exception(CF_ERROR, "invalid use of ...");
    f->flags |= TY_ELLIPSIS;
}

ss_stack *gr_default_begin(id *p) {
    // The parameter is declared before its default is parsed, so its type is settled when the
    // value is converted to it.
    pending_init e = {fn_declare(p), nullptr, 0, true};
    if (s_n_init < 64) s_init[s_n_init++] = e;
    // The default is built in p_ss_ex instead of the statement's store. The old store is returned
    // because gr_parameter_default does not restore it.
    ss_stack *old = p_ss_curr;
    p_ss_curr = p_ss_ex;
    return old;
}

void gr_parameter_default(ex *value) {
    if (!s_n_init) return;
    fn_initializer(s_init[--s_n_init].i, value);
}

id *gr_parameter(id *d, ty *abstract) {
    cx *c = p_cx_dcl;
    if (!d) {
        // A parameter without a name gets an identifier with an empty one, and its type comes from
        // the abstract declarator.
        d = id_create(ID_ORDINARY, "");
        d->type = abstract;
    }
    d->storage = c->storage;
    d->type = ty_build(d->type, spec_get(c));
    return d;
}

// An initializer list is built as a left-nested chain of ',' nodes, one
// per item (a named item's name on its node); braces relink it in order,
// each node keeping its item.
ex *gr_braced(ex *list) {
    while (list && list->opnd[1] == p_ex_special && !list->aux.text) list = list->opnd[0];
    ex *head = nullptr, *last = nullptr;
    // Reverses the chain in place. For items a, b, c the list starts at c's node; each node moves
    // its item to opnd[0] and its link to opnd[1], and head ends at a's node.
    for (ex *c = list; c;) {
        ex *next = c->opnd[0];
        c->opnd[0] = c->opnd[1];
        c->opnd[1] = head;
        if (!last) last = c->opnd[0];
        head = c;
        c = next;
    }
    // The nodes take the type and flags of the last item, except the two flags cleared here, and
    // the brace node takes its type as well.
    for (ex *c = head; c; c = c->opnd[1])
        if (last && last->type) {
            c->type = last->type;
            c->flags = last->flags & ~(EX_CACHED | EX_UNCOPIED);
        }
    ex *n = ex_create(p_ss_curr, '{', head, nullptr);
    if (last && last->type) n->type = last->type;
    return n;
}

ex *gr_named_item(ex *list, id *name, ex *item) {
    ex *n = ex_expr(list, item);
    // The name sits on the ',' node, not on the item, and is read before the identifier is
    // dropped.
    n->aux.text = name->name;
    id_drop(name);
    return n;
}

namespace {

// a copy of a braced initializer's lists, the items shared
ex *copy_braces(ex *b) {
    if (!b || (b->op != '{' && b->op != ',')) return b;
    ex *c = ex_dup(p_ss_curr, b);
    c->opnd[0] = copy_braces(b->opnd[0]);
    // In a relinked list opnd[1] leads to the next node, so this copies the rest of the list.
    // Items that are not braces are returned as they are.
    if (b->op == ',') c->opnd[1] = copy_braces(b->opnd[1]);
    return c;
}

}  // namespace

ex *gr_repeat(ex *list, ex *multiplier, ex *braced) {
    long n = 1;
    // A bad multiplier is treated as 1, so the item is still added once. One above 10000 only gets
    // a warning.
    if (!(constant(multiplier) && ev_int(multiplier, &n) && n > 0)) {
        if (!error_typed(multiplier)) cf_exception(CF_ERROR, "initializer multiplier must be a positive integer const");
        n = 1;
    } else if (n > 10000) {
        cf_exception(CF_WARNING, "very large multiplier");
    }
    // The first round uses the original and later rounds a copy, because the list nodes cannot be
    // shared between places. A multiplier of 3 makes two copies.
    for (long k = 0; k < n; ++k) list = ex_expr(list, k ? copy_braces(braced) : braced);
    return list;
}

ty *gr_specifiers(ty *t) {
    cx *c = p_cx_dcl;
    if (!t) t = p_ty_error;
    if (t->kind != K_ERROR_MARK) {
        // a block's storage class and linkage reach its declarations
        uint32_t block = c->linkage;
        // A storage class written on the declaration wins over the block's.
        if (!(t->count & STG_CLASS) && (block & STG_CLASS)) t = ty_incr(block & STG_CLASS, t, nullptr);
        // The type is tested again because ty_incr may have returned the error type, which must
        // not be written to. A declaration with its own linkage takes only STG_LINK_INT from the
        // block.
        if (t->kind != K_ERROR_MARK)
            t->count |= (t->count & STG_LINKAGE) ? (block & STG_LINK_INT) : (block & STG_LINKAGE);
    }
    // The storage bits are saved before hashing, since ty_hash may hand back a different ty. The
    // declarator actions read them from the context.
    c->storage = t->count;
    ty *u = ty_hash(t);
    spec_set(c, u);
    return u;
}

ty *gr_incr_type(ty *acc, ty *given) {
    if (!given) given = p_ty_error;
    // The first specifier starts from a new type of kind 0; later ones are added to the
    // accumulated type.
    return ty_incr(given->kind, acc ? acc : ty_create(0, nullptr), given);
}

ty *gr_typedef_type(id *scanned) {
    id *d = scanned ? scanned->next : nullptr;
    return d && d->type ? d->type : p_ty_error;
}

ty *gr_incr_storage(uint32_t storage_class, ty *acc) {
    acc = ty_incr(int(storage_class & STG_CLASS), acc ? acc : ty_create(0, nullptr), nullptr);
    // The linkage bits are merged directly, but never into the error type, which is shared.
    if (acc->kind != K_ERROR_MARK) acc->count |= storage_class & STG_LINKAGE;
    return acc;
}

uint32_t gr_linkage(int storage_class, ex *text) {
    if (error_typed(text) && text != nullptr && text->op != K_CONSTANT) return (uint32_t)storage_class;
    const char *s = ex_string(text, p_ss_curr, nullptr);
    static const struct {
        const char *word;
        uint32_t bit;
    } words[] = {{"c", STG_LINK_C}, {"C", STG_LINK_C}, {"rtl", STG_LINK_RTL}, {"int", STG_LINK_INT}, {"sim", STG_LINK_SIM}};
    // The comparison is case-sensitive: c and C are both listed, but RTL would be rejected. An
    // unknown word is reported and the storage class is returned without linkage.
    for (auto &w : words)
        if (s && !strcmp(s, w.word)) return (uint32_t)storage_class | w.bit;
    cf_exceptionf(CF_ERROR, "invalid block declaration modifier %s", text && text->aux.text ? text->aux.text : "");
    return (uint32_t)storage_class;
}

const char *gr_description(ex *strings) {
    if (!strings || strings == p_ex_error) return nullptr;
    // Kept in p_ss_ls and not in the statement's store, because the declared object holds on to
    // the text.
    return ex_string(strings, p_ss_ls, p_ht_ls);
}

cx *gr_module_scope() { return c_md && c_md->n_cx > 0 ? c_md->a_cx : p_cx_module; }

cx *gr_typeof_scope(ex *e) {
    ty *t = e ? e->type : nullptr;
    if (t && ty_is_tag_kind(t->kind) && t->members) return t->members;
    if (!error_typed(e)) cf_exceptionf(CF_ERROR, "type %s specified where tagged type required", sc_text(t ? t->kind : 0));
    return nullptr;
}

cx *gr_named_scope(id *name, cx *inner) {
    // Tags are tried first, so a record hides a function or module of the same name here.
    id *tag = id_lookup(name->name, ID_TAG, inner);
    if (tag && tag->type && ty_is_tag_kind(tag->type->kind) && tag->type->members) return tag->type->members;
    id *o = id_lookup(name->name, ID_ORDINARY, inner);
    if (o && o->type && (o->type->kind == K_FUNCTION || o->type->kind == K_MODULE) && o->type->members)
        return o->type->members;
    cf_exceptionf(CF_ERROR, "identifier %s used where tag or module name required", name->name);
    return nullptr;
}

id *gr_enumerator_declare(id *e) {
    if (!e) return e;
    e->type = ty_make_const(ty_basic(K_INT));
    e->flags |= 0x34001;
    // Declared as having an initializer whether or not a value is written, because gr_enumerator
    // gives it one. Use the returned identifier from here on, as it may be null.
    e = id_declare(e, 1);
    if (e) e->flags &= ~0x3000u;
    return e;
}

id *gr_enumerator_value(id *e, ex *value) {
    if (!e) return e;
    long v;
    if (!(constant(value) && value->type && value->type->group == GP_INTEGRAL && ev_int(value, &v)) &&
        !error_typed(value))
        cf_exceptionf(CF_ERROR, "enumerator %s value must be a const int", e->name);
    // The value is stored even after an error; gr_enumerator decides whether it can be used.
    e->init = value;
    return e;
}

id *gr_enumerator(id *previous, id *e) {
    if (!e) return previous;
    // An enumerator takes its own value if it can be evaluated, else the previous one plus 1, else
    // 0. For a, b = 5, c the values are 0, 5 and 6.
    long v = 0, before;
    if (e->init && !error_typed(e->init) && ev_int(e->init, &v)) {
    } else if (previous && previous->init && ev_int(previous->init, &before)) {
        v = before + 1;
    }
    // the value is kept as a literal as long as the enumerator lives
    ss_stack *store = p_ss_curr;
    if (e->home == p_cx_module || !id_in_function(p_cx_dcl)) p_ss_curr = p_ss_perm;
    char text[32];
    snprintf(text, sizeof text, "%ld", v);
    e->init = ex_literal(-1, text, EX_CONST | EX_CONSTANT | EX_CACHED, ty_basic(K_INT), &v);
    p_ss_curr = store;
    // The chain leads from the newest enumerator back to the first, and the next call reads its
    // starting value from it.
    e->chain = previous;
    return e;
}

// ---- expressions ---------------------------------------------------------------------------

ex *gr_string_chain(ex *first, ex *rest) {
    // Neighbouring strings are linked through opnd[0] and joined later. A first part that is not a
    // constant is returned unchanged.
    if (!first || first == p_ex_error || first->op != K_CONSTANT) return first;
    if (!rest || rest == p_ex_error) return p_ex_error;
    first->opnd[0] = rest;
    return first;
}

// p_ex_special stands for an empty argument list, which the call code takes as null.
ex *gr_arguments(ex *list) { return list == p_ex_special ? nullptr : list; }

ex *gr_member(int op, ex *base, id *name, cx *qualifier) {
    const char *text = name->name;
    id_drop(name);
    // With a qualifier the member is looked up in that context rather than by the type of base
    // alone.
    return qualifier ? ex_field_context(op, base, text, qualifier) : ex_field(op, base, text);
}

ex *gr_named_argument(const char *name, ex *value) {
    ex *n = ex_create(p_ss_curr, K_ALIAS, value, nullptr);
    n->aux.text = name;
    // The wrapper takes the type of its value, so type tests on the argument see the value's type.
    if (value && value->type) n->type = value->type;
    return n;
}

const char *gr_argument_name(id *scanned) {
    const char *text = scanned->name;
    id_drop(scanned);
    return text;
}
