// Statement builders: statement nodes from the parts the grammar hands
// over, the checks of what a statement may hold and where it may stand, the
// open-statement lists through which break, continue and delay find what
// encloses them, blocks, and the scopes of "with".
#include "vez_st.h"

#include "vez_st_util.h"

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
#include "vez_tg.h"
#include "vez_ts.h"
#include "vez_ty.h"

int st_code;
// Number of the latest block. st_compound_begin increments it before use, so a count starting from
// zero numbers the first block 1.
int32_t st_block_num;
// Counter for st_allocate_sem. st_allocate sets it to zero for each condition, so the numbers are
// unique only within one allocate statement.
int32_t n_wp;

// ---- shared helpers -----------------------------------------------------------------

using namespace st_util;

namespace {

// Gives 0 for a null or untyped expression, so callers can compare the result with a kind without
// testing the pointer first.
int kind_of(const ex *e) { return e && e->type ? e->type->kind : 0; }
bool is_error(const ex *e) { return error_typed(e) || e->op == K_ERROR_MARK; }

// The condition is constant and evaluates to non-zero (true) or zero.
bool constant_truth(ex *c, bool want) {
    int v = 0;
    // A condition that is missing, not constant or fails to evaluate gives false for either value
    // of want. A false answer for true therefore does not mean that the condition is zero.
    return c && constant(c) && ev_r(c, &v) && (v != 0) == want;
}

ex *predicate(ex *c, int mode) { return c ? ex_predicate(c, mode) : c; }

// Operand 1 is the link of the open list, innermost statement first. The same operand later links
// finished statements in a block, so a node must be unlinked here before it can join a statement
// list.
void push_open(cx *c, ex *s) {
    s->opnd[1] = c->pending;
    c->pending = s;
}

bool is_loop(int op) {
    return op == K_WHILE || op == K_DO || op == K_FOR || op == K_FOR_RESOURCE || op == K_FOR_TRANS;
}
// The flag is what tells these records from ordinary statements: the node st_break builds has the
// op K_BREAK too, but no ST_COMMAND.
bool is_record(const ex *s) {
    int op = s->op;
    return (s->flags & ST_COMMAND) &&
           (op == K_BREAK || op == K_UNBREAK || op == K_TRACE || op == K_UNTRACE || op == K_TRACE_SUPPRESS);
}
// what the searches of break, continue and delay pass over
bool transparent(const ex *s) { return s->op == '{' || s->op == K_NODE || s->op == K_WITH || s->op == ','; }

// The innermost open statement that test accepts, searching the open lists
// from the current declaration context outward; with fence set the search
// stops at a function's parameter context.
template <class F>
ex *find_open(F test, bool fence) {
    for (cx *c = p_cx_dcl; c; c = below(c)) {
        // The fence is tested before the context's own list, so statements pending in the
        // parameter context itself are not seen either.
        if (fence && (c->flags & CX_PARAMS)) return nullptr;
        for (ex *s = c->pending; s; s = s->opnd[1])
            if (!transparent(s) && test(s)) return s;
    }
    return nullptr;
}

// the ',' nodes of the open list taken off, chained in their order, void
ex *take_pending(cx *c) {
    ex *first = nullptr, **tail = &first;
    ex **link = &c->pending;
    // When a node is taken off, link stays where it is, because it already refers to the
    // successor. With the list ",a" "{" ",b" the result is ",a" ",b" and "{" stays open.
    while (ex *s = *link) {
        if (s->op == ',') {
            *link = s->opnd[1];
            s->opnd[1] = nullptr;
            s->type = ty_basic(K_VOID);
            *tail = s;
            tail = &s->opnd[1];
        } else {
            link = &s->opnd[1];
        }
    }
    return first;
}

bool references_resource_method(ex *tree) {
    // A match is a name or member reference whose function type applies to a resource. Other nodes
    // are only descended into, so the reference may sit at any depth of the condition.
    return ex_find(
               tree,
               [](ex *n, void *) {
                   if (n->op != K_IDENTIFIER && n->op != '.' && n->op != K_ARROW) return (int)EX_DESCEND;
                   id *i = n->aux.ident;
                   const ty *f = i ? i->type : nullptr;
                   bool method = f && f->kind == K_FUNCTION && f->applies && f->applies->kind == K_RESOURCE;
                   return method ? (int)EX_FOUND : (int)EX_DESCEND;
               },
               nullptr) != nullptr;
}

// a with statement's scope on top of the declaration stack ends
void end_with_scope(cx *scope) {
    cx *into = scope->enclosing;
    for (ex *w = into->pending; w; w = w->opnd[1])
        if (w->op == K_WITH && w->aux.p == scope) {
            st_with_remove(w->opnd[0], into);
            return;
        }
    cx_pop(scope);
}

ex *int_literal(long v) {
    // A 64-bit long needs at most 20 characters and the terminator, so 32 bytes are enough.
    char b[32];
    snprintf(b, sizeof b, "%ld", v);
    return ex_literal(-1, b, EX_CONST | EX_CONSTANT | EX_CACHED, ty_basic(K_INT), &v);
}

}  // namespace

// Does nothing when c or s is null or s is not on the list of c, so error paths may call it for a
// node that was never opened. Clearing operand 1 frees the node for a statement list.
void st_unlink(cx *c, ex *s) {
    if (!c || !s) return;
    for (ex **link = &c->pending; *link; link = &(*link)->opnd[1])
        if (*link == s) {
            *link = s->opnd[1];
            s->opnd[1] = nullptr;
            return;
        }
}

// ---- blocks and declarations ----------------------------------------------------------

ex *st_compound_begin(cx *c) {
    if (!c) {
        // Without a context of its own the block gets a new one that takes type and owner from the
        // current context but is not a module context.
        c = cx_create(p_cx_dcl->type, p_cx_dcl->owner);
        c->flags &= ~CX_MODULE;
    }
    // A context that is already linked is not pushed a second time.
    if (!c->link) cx_push(c);
    ex *b = node('{');
    b->aux.p = c;
    b->value.l = ++st_block_num;
    // The block goes on the list of its own context, not the enclosing one. st_compound_end relies
    // on this: once all inner statements are closed, the block must be the only entry left.
    push_open(c, b);
    return b;
}

ex *st_compound_start(cx *c) {
    if (!c) return nullptr;
    // Hands the initialisations pending so far to the caller. st_compound_end expects them, if
    // they are kept, wrapped in a ";" statement in operand 0 of the block.
    ex *chain = take_pending(c);
    c->flags |= CX_BLOCK_STARTED;
    return chain;
}

ex *st_compound_end(ex *b, ex *list) {
    cx *c = b ? (cx *)b->aux.p : nullptr;
    // the scopes of "with" statements still open in the block end with it
    while (c && p_cx_dcl != c && (p_cx_dcl->flags & CX_WITH_SCOPE) && p_cx_dcl->enclosing) end_with_scope(p_cx_dcl);
    // Ending a block while another context is on top is fatal, because the cx_pop below would act
    // on the wrong scope. A null block ends here too.
    if (!c || p_cx_dcl != c) cf_exception(CF_FATAL, "context lost");
    // Must come before the check below: leftover "," nodes are on the same list and would be taken
    // for unterminated statements.
    ex *inits = take_pending(c);
    if (c->pending != b || b->opnd[1]) cf_exception(CF_ERROR, "unterminated loop, switch, or select");
    st_unlink(c, b);
    // After the error above, inner statements may still be listed. Emptying the list keeps them
    // from being found as open later.
    c->pending = nullptr;
    // the list was built last statement first
    ex *first = nullptr;
    // Reverses the links in place: s3, s2, s1 becomes s1, s2, s3.
    while (list) {
        ex *next = list->opnd[1];
        list->opnd[1] = first;
        first = list;
        list = next;
    }
    // Found before the entry statement is put in front, so that in a block without statements last
    // stays null and the initialisations do not decide ST_LEAVES.
    ex *last = first;
    while (last && last->opnd[1]) last = last->opnd[1];
    // what the block runs on entry: initialisations taken earlier, then those left
    ex *entry = b->opnd[0];
    if (inits) {
        if (entry) {
            // Operand 2 of the entry statement holds a chain linked through operand 1. It must not
            // be empty, as the walk to its end reads the first node at once.
            ex *e = entry->opnd[2];
            while (e->opnd[1]) e = e->opnd[1];
            e->opnd[1] = inits;
        } else {
            entry = st_expr(inits);
        }
    }
    if (entry) {
        entry->opnd[1] = first;
        first = entry;
    }
    b->opnd[0] = first;
    // Only the last statement decides whether control leaves the block; an earlier one that leaves
    // has no influence.
    if (last) b->flags = (b->flags & ~ST_LEAVES) | (last->flags & ST_LEAVES);
    cx_pop(c);
    return b;
}

ex *st_dcl_begin(uint32_t storage, int kind, id *name) {
    int cls = int(storage & STG_CLASS);
    // No storage class at all is accepted as well. Any other than extern and static is reported
    // and then treated as extern, so that parsing goes on.
    if (cls && cls != K_EXTERN && cls != K_STATIC) {
        cf_exceptionf(CF_ERROR, "invalid block storage class %s", sc_text(cls));
        storage = (storage & ~STG_CLASS) | K_EXTERN;
    }
    // The current store is switched only while the node is made, so the node is allocated in the
    // permanent store. It has to be restored before anything else allocates.
    ss_stack *saved = p_ss_curr;
    p_ss_curr = p_ss_perm;
    ex *n = node(kind);
    p_ss_curr = saved;
    // The linkage in force is saved in the node and put back by st_dcl_end, which lets such
    // declaration groups nest.
    n->value.l = p_cx_dcl->linkage;
    if (kind == K_NODE && name) {
        n->aux.text = name->name;
        id_drop(name);
    }
    push_open(p_cx_dcl, n);
    p_cx_dcl->linkage = storage;
    return n;
}

void st_dcl_end(ex *n) {
    if (!n) return;
    // The same context must be on top as at st_dcl_begin; otherwise the saved linkage lands in
    // another context and the node stays on its list.
    p_cx_dcl->linkage = (uint32_t)n->value.l;
    st_unlink(p_cx_dcl, n);
}

// ---- simple statements ----------------------------------------------------------------

ex *st_expr(ex *e) {
    ex *n = node(';');
    n->opnd[2] = e;
    return n;
}

ex *st_change(ex *a) {
    ex *n = node(K_CHANGE);
    n->opnd[2] = a;
    return n;
}

ex *st_release(ex *e) {
    ex *n = node(K_RELEASE);
    n->opnd[2] = e;
    return n;
}

static ex *resource_statement(int op, ex *e) {
    // The error does not stop the statement from being built, so the caller gets a node in either
    // case.
    if (!references_resource_method(e)) cf_exception(CF_ERROR, "expecting a passive resource call");
    ex *n = node(op);
    n->opnd[2] = e;
    return n;
}

ex *st_create(ex *e) { return resource_statement(K_CREATE, e); }
ex *st_destroy(ex *e) { return resource_statement(K_DESTROY, e); }

namespace {

// the declaration of a run-time name on first use, in the permanent store
ex *builtin(bool function, const char *name, ty *t) {
    ss_stack *saved = p_ss_curr;
    p_ss_curr = p_ss_perm;
    ex *r = function ? ex_builtin_fun(name, t) : ex_builtin_var(name, t);
    p_ss_curr = saved;
    if (!r || r == p_ex_error) cf_assert("vez_st", __LINE__);
    return r;
}

}  // namespace

ex *st_allocate_sem(ex *e) {
    // Null and constant operands are returned as they are, shared with the original tree.
    // Everything else is copied, which leaves the original condition unchanged.
    if (!e || constant(e)) return e;
    ex *c = ex_dup(p_ss_curr, e);
    for (int k = 0; k < 4; ++k) c->opnd[k] = st_allocate_sem(e->opnd[k]);
    // Operands are numbered before their parent, and each copied node uses a number even if only
    // conjunctions show theirs. For a && b with plain names, a takes 1, b takes 2 and the
    // conjunction 3.
    long number = ++n_wp;
    if (c->op != K_ANDAND || !integral(c)) return c;
    // a conjunction tells the run-time which part of the condition it is in
    ex *level = builtin(false, "g_expr_level", ty_basic(K_INT));
    ex *fn = builtin(true, "r_log_and", ty_basic(K_INT));
    if (!level || !fn) return c;
    // With number 3 the result is r_log_and(3, (g_expr_level = 3, a && b)): the level is set
    // before the conjunction is evaluated.
    ex *mark = ex_paren(ex_expr(ex_assign('=', level, int_literal(number)), c));
    return ex_call(fn, ex_expr(int_literal(number), mark), 0);
}

ex *st_allocate(ex *condition) {
    ex *list = ex_linearize(condition);
    if (!list || !references_resource_method(list->opnd[0]))
        cf_exception(CF_ERROR, "expecting a passive resource call");
    ex *n = node(K_ALLOCATE);
    // The node keeps both forms: the condition as written in aux.e and the instrumented copy in
    // operand 3. Only the first list element is rewritten.
    n->aux.e = list;
    if (list) {
        ex *rewritten = ex_dup(p_ss_curr, list);
        n_wp = 0;
        rewritten->opnd[0] = st_allocate_sem(list->opnd[0]);
        n->opnd[3] = rewritten;
    }
    return n;
}

ex *st_update(ex *e) {
    ex *n = node(K_UPDATE);
    ex *list = ex_linearize(e);
    n->opnd[2] = list;
    for (ex *l = list; l; l = l->opnd[1]) {
        ex *x = l->opnd[0];
        // Every element must be an lvalue. One that already has an error type refuses the
        // statement without a second message.
        if (x && !(x->flags & EX_LVALUE)) {
            if (!error_typed(x)) cf_exception(CF_ERROR, "invalid update expression");
            refuse(n);
        }
    }
    return n;
}

ex *st_sink(ex *attributes, ex *trans) {
    ex *n = node(K_SINK);
    n->opnd[2] = attributes;
    int seen = 0;
    // Elements hang on "," nodes, with the rest in operand 1. Anything that is not a "," is itself
    // the last element, which also covers a single attribute.
    for (ex *l = attributes; l; l = l->op == ',' ? l->opnd[1] : nullptr) {
        ex *a = l->op == ',' ? l->opnd[0] : l;
        if (!a) continue;
        // seen is counted only for TS_TRANS: the first one passes with 0, a second one finds 1 and
        // is reported like a foreign attribute.
        if (a->op != TS_TRANS || seen++) {
            // An op outside the table is mapped to entry 0 so that the message never indexes ap_ts
            // out of bounds.
            int code = a->op >= 0 && a->op < TS_N_CODES ? a->op : 0;
            cf_exceptionf(CF_ERROR, "invalid attribute %s", ap_ts[code]);
            refuse(n);
        }
    }
    if (trans) {
        // A transaction given by value is replaced by its address, so operand 3 holds a pointer,
        // the error expression or null when none was given.
        if (kind_of(trans) == K_TRANS) {
            trans = ex_unary(K_ADDRESS, trans);
        } else if (!trans_pointer(trans->type)) {
            if (!error_typed(trans)) cf_exception(CF_ERROR, "invalid expression");
            trans = p_ex_error;
            refuse(n);
        }
    }
    n->opnd[3] = trans;
    return n;
}

ex *st_delay(ex *time) {
    ex *n = node(K_DELAY);
    n->flags |= ST_COMMAND;
    n->opnd[2] = time;
    // Without the fence the search runs past function boundaries, so any open loop or switch
    // around it rules the delay out. Plain blocks and with statements do not.
    if (find_open([](ex *) { return true; }, false)) {
        cf_exception(CF_ERROR, "invalid statement in this context");
        return refuse(n);
    }
    if (time && !error_typed(time)) {
        double d;
        if (!arithmetic(time)) {
            cf_exception(CF_ERROR, "delay time must be arithmetic");
            return refuse(n);
        }
        // Only a constant time can be checked here. Zero is accepted, and a time that is not
        // constant passes unchecked.
        if (constant(time) && ev_d(time, &d) && d < 0.0) {
            cf_exception(CF_ERROR, "invalid delay time");
            return refuse(n);
        }
    } else if (time) {
        return refuse(n);
    }
    return n;
}

ex *st_source_file(int kind, ex *name) {
    if (!name || !char_text(name->type)) {
        if (!error_typed(name)) cf_exception(CF_ERROR, "expr must be a character string");
        return error_copy();
    }
    ex *n = node(K_SOURCE);
    n->flags |= ST_COMMAND | (kind == K_PARAMETER ? (uint32_t)ST_PARAMETER_FILE : 0u);
    n->opnd[2] = name;
    return n;
}

ex *st_set_env(int kind, ex *e) {
    ex *n = node(K_SET);
    n->flags |= ST_COMMAND;
    n->value.l = kind;
    n->opnd[2] = e;
    if (error_typed(e)) return refuse(n);
    int k = kind_of(e);
    // A node setting takes any node kind and a transaction setting also takes an integral value;
    // the rest need exactly the kind that is being set.
    bool ok = kind == K_NODE    ? is_node_kind(k)
              : kind == K_TRANS ? integral(e) || trans_like(e)
                                : k == kind;
    if (!ok) {
        cf_exceptionf(CF_ERROR, "invalid set %s expression", sc_text(kind));
        return refuse(n);
    }
    return n;
}

ex *st_set(int op, ex *target, ex *value) {
    if (!target || (target->op != '.' && target->op != K_ARROW)) {
        if (!error_typed(target)) cf_exception(CF_ERROR, "set target must be a field reference");
        return error_copy();
    }
    id *member = target->aux.ident;
    ex *object = target->opnd[0];
    // The type that declares the member is preferred; the type of the object is used only when the
    // member does not lead to one.
    const ty *ot = member && member->declaring && member->declaring->type ? member->declaring->type
                                                                          : element_of(object);
    int okind = ot ? ot->kind : 0;
    const char *mname = member ? member->name : "";
    char fname[512];
    // The field is set through a module function named after kind and field, such as
    // st_trans_nq_priority for nq_priority of a transaction.
    snprintf(fname, sizeof fname, "st_%s_%s", sc_text(okind), mname);
    id *f = p_cx_module ? cx_lookup(fname, ID_ORDINARY, p_cx_module) : nullptr;
    id *p1 = nullptr, *p2 = nullptr;
    if (f && f->type && f->type->kind == K_FUNCTION && f->type->members) {
        p1 = f->type->members->first;
        p2 = p1 ? p1->next : nullptr;
    }
    // The function must have at least two parameters, object and value. This failure returns null,
    // unlike the others, which return an error node.
    if (!p1 || !p2 || !(p1->flags & ID_PARAM) || !(p2->flags & ID_PARAM)) {
        cf_exceptionf(CF_ERROR, "%s field %s is not a valid set target", sc_text(okind), mname);
        return nullptr;
    }
    // Bit 13 of sw_feature turns the warning off. Otherwise each enclosing for_trans with a node
    // but no qpriority attribute gives one, across all outer contexts.
    if (!strcmp(fname, "st_trans_nq_priority") && !(sw_feature & (1u << 13))) {
        const uint32_t node_attr = 1u << TS_NODE, qpriority = 1u << TS_QPRIORITY;
        for (cx *c = p_cx_dcl; c; c = below(c))
            for (ex *s = c->pending; s; s = s->opnd[1])
                if (s->op == K_FOR_TRANS && (s->flags & node_attr) && !(s->flags & qpriority))
                    cf_exception(CF_WARNING, "set nq_priority statement in for_trans without a qpriority qualifier");
    }
    int code = '=';
    if (op != '=') {
        bool needs_integral = op == K_MOD_ASSIGN || op == K_AND_ASSIGN || op == K_LSHIFT_ASSIGN ||
                              op == K_RSHIFT_ASSIGN || op == K_XOR_ASSIGN || op == K_OR_ASSIGN;
        if (needs_integral ? !integral(target) : !arithmetic(target)) {
            cf_exceptionf(CF_ERROR, "invalid operator %s", sc_text(op));
            return error_copy();
        }
        // the operator's character: "<" for "<<=", ">" for ">>=", else the first
        code = (unsigned char)sc_text(op)[0];
    }
    // The value is converted as an argument for the second parameter, not as an assignment to the
    // field, since it is passed to the function.
    ex *converted = ex_assign_promote('(', p2->type, value);
    // With "." the operand is the object itself and its address is passed; with "->" it is a
    // pointer already.
    ex *where = target->op == '.' ? ex_unary(K_ADDRESS, object) : object;
    // For p->nq_priority += 2 this builds st_trans_nq_priority(p, 2, '+'). The function gets the
    // operator and the operand, not a computed result.
    ex *call = ex_call(ex_id(f), ex_expr(ex_expr(where, converted), int_literal(code)), 0);
    ex *n = node(K_SET);
    n->opnd[2] = target;
    n->opnd[3] = call;
    n->aux.e = converted;
    n->value.l = op;
    if (is_error(call) || is_error(converted)) refuse(n);
    return n;
}

// ---- loops and conditions ---------------------------------------------------------------

ex *st_if(ex *condition) {
    ex *n = node(K_IF);
    n->opnd[3] = predicate(condition, 0);
    return n;
}

ex *st_if_end(ex *n, ex *s) {
    n->opnd[0] = s;
    if (s && s->op == K_ERROR_MARK) refuse(n);
    // The branch counts only if the condition is known to be true. With a condition that is not
    // constant neither branch adds ST_LEAVES, even if both leave.
    if (s && constant_truth(n->opnd[3], true)) n->flags |= s->flags & ST_LEAVES;
    return n;
}

void st_else(ex *) {}

ex *st_else_end(ex *n, ex *s) {
    n->opnd[2] = s;
    if (s && s->op == K_ERROR_MARK) refuse(n);
    if (s && constant_truth(n->opnd[3], false)) n->flags |= s->flags & ST_LEAVES;
    return n;
}

static ex *open_loop(int op, int option) {
    ex *n = node(op);
    // ST_LEAVES is assumed at first. A break or continue that finds the loop clears it, and so
    // does close_loop unless the condition is constantly true; what remains is an endless loop
    // without either.
    n->flags |= (uint32_t)option | ST_LEAVES;
    push_open(p_cx_dcl, n);
    return n;
}

static ex *close_loop(ex *n, ex *body, bool endless) {
    // The context must be the one the loop was opened in, so blocks in the body have to be ended
    // first.
    st_unlink(p_cx_dcl, n);
    n->opnd[0] = body;
    if (!endless) n->flags &= ~ST_LEAVES;
    return n;
}

ex *st_while(ex *condition, int option) {
    // The loop is opened first and returned to the caller, so that break and continue in the body,
    // which is parsed later, can find it.
    ex *n = open_loop(K_WHILE, option);
    n->opnd[3] = predicate(condition, 0);
    return n;
}

ex *st_while_end(ex *n, ex *body) { return close_loop(n, body, constant_truth(n->opnd[3], true)); }

ex *st_do(int option) { return open_loop(K_DO, option); }

ex *st_do_end(ex *n, ex *condition, ex *body) {
    n->opnd[3] = predicate(condition, 0);
    return close_loop(n, body, constant_truth(n->opnd[3], true));
}

ex *st_for(ex *init, ex *condition, ex *step, int option) {
    ex *n = open_loop(K_FOR, option);
    n->opnd[2] = init;
    n->opnd[3] = predicate(condition, 0);
    n->aux.e = step;
    return n;
}

ex *st_for_end(ex *n, ex *body) {
    // A for without a condition is endless, just like one whose condition is constantly true.
    close_loop(n, body, !n->opnd[3] || constant_truth(n->opnd[3], true));
    if (body && body->op == K_ERROR_MARK) refuse(n);
    return n;
}

ex *st_break() {
    ex *s = find_open([](ex *) { return true; }, true);
    if (!s) {
        cf_exception(CF_ERROR, "break not within loop, switch, or select");
        return error_copy();
    }
    if ((s->flags & ST_COMMAND) && is_loop(s->op)) {
        cf_exception(CF_ERROR, "break not allowed in this loop");
        return error_copy();
    }
    // Control can now arrive behind the enclosing statement, so that one no longer leaves. The
    // break itself does, as nothing after it in its block is reached.
    s->flags &= ~ST_LEAVES;
    ex *n = node(K_BREAK);
    n->flags |= ST_LEAVES;
    n->value.p = s;
    return n;
}

ex *st_continue(ex *arg) {
    ex *n = node(K_CONTINUE);
    n->flags |= ST_LEAVES;
    n->opnd[2] = arg;
    // the innermost loop, unless the action of a break or trace is nearer
    ex *s = find_open([](ex *x) { return is_loop(x->op) || x->op == K_ERROR_MARK || is_record(x); }, true);
    bool in_action = s && is_record(s);
    // When the action of a break or trace is nearer than a loop, there is no loop to continue and
    // the statement becomes a command.
    ex *loop = s && !in_action ? s : nullptr;
    if (!arg) {
        // An error mark on the open list is accepted as the loop without a message, since its
        // error has been reported before.
        if (loop && (loop->flags & ST_COMMAND) && loop->op != K_ERROR_MARK) {
            cf_exception(CF_ERROR, "continue not allowed in this loop");
            return refuse(n);
        }
        if (loop) {
            n->aux.e = loop;
            loop->flags &= ~ST_LEAVES;
        } else {
            n->flags |= ST_COMMAND;
        }
        return n;
    }
    // The special argument is valid only in an interactive session and outside the action of a
    // break or trace.
    if (arg == p_ex_special) {
        if (!ir_is_interactive() || in_action) {
            cf_exception(CF_ERROR, "invalid statement in this context");
            return refuse(n);
        }
        n->flags |= ST_COMMAND;
        return n;
    }
    long v;
    // A constant count must be at least 1, so 0 is rejected. A count that is not constant only has
    // to be integral.
    if (!integral(arg) || (constant(arg) && ev_int(arg, &v) && v < 1)) {
        if (!error_typed(arg)) cf_exception(CF_ERROR, "invalid expression");
        return refuse(n);
    }
    n->flags |= ST_COMMAND;
    return n;
}

// ---- with -----------------------------------------------------------------------------------

ex *st_with_expr(ex *e) {
    int k = kind_of(e);
    // Depends on the order of the kind codes: all structured kinds must lie between K_SUBMODEL and
    // K_UNION. Kind 0, from a null or untyped expression, must stay outside.
    if (k < K_SUBMODEL || k > K_UNION) {
        if (!error_typed(e)) cf_exception(CF_ERROR, "with expression must be a structured type");
        return p_ex_error;
    }
    return e;
}

namespace {

// the with nodes of one element: the element is operand 0, the type its
// object's; the one in the target context holds the scope pushed for it
ex *with_mark(ex *element, ty *t, cx *scope) {
    ss_stack *saved = p_ss_curr;
    p_ss_curr = p_ss_perm;
    ex *w = ex_create(p_ss_curr, K_WITH, element, nullptr);
    p_ss_curr = saved;
    w->type = t;
    // A non-null scope identifies the mark that st_with_remove starts from; the marks in the
    // member contexts carry null.
    w->aux.p = scope;
    return w;
}

}  // namespace

ex *st_with(ex *list, cx *target) {
    if (error_typed(list)) return error_copy();
    ex *n = node(K_WITH);
    ex *l = ex_linearize(list);
    n->opnd[2] = l;
    cx *into = target ? target : p_cx_dcl;
    for (; l; l = l->opnd[1]) {
        ex *e = l->opnd[0];
        ty *t = e ? e->type : nullptr;
        if (!t || (t->group != GP_OBJECT && t->group != GP_RECORD) || !t->members) continue;
        // The alias is replaced in the list as well as in e. Marks are later matched by the
        // address of their element, so list and marks must share one node.
        if ((e->op == K_ALIAS || e->op == K_REF_ALIAS) && e->aux.ident) l->opnd[0] = e = ex_id(e->aux.ident);
        // the members are found by name through a scope whose base is the
        // type's member context; declarations made meanwhile go into it
        cx *scope = (cx *)lx_push(p_ss_perm, sizeof(cx));
        *scope = cx{};
        scope->base = t->members;
        scope->type = t->members->type;
        scope->owner = e->op == K_IDENTIFIER && e->aux.ident ? e->aux.ident : t->members->owner;
        scope->scope = scope;
        scope->module = p_cx_dcl->module;
        scope->enclosing = p_cx_dcl;
        scope->flags = CX_WITH_SCOPE;
        push_open(into, with_mark(e, t, scope));
        cx *chain[CX_MAX_CHAIN];
        int k = cx_chain(t->members, chain);
        // A negative result is treated as a completely filled array. st_with_remove does the same,
        // so that it visits the contexts marked here.
        if (k < 0) k = CX_MAX_CHAIN;
        // Each context in the member chain gets its own mark, because a node has only one link and
        // cannot be on several open lists.
        for (int i = 0; i < k; ++i) push_open(chain[i], with_mark(e, t, nullptr));
        cx_push(scope);
    }
    return n;
}

ex *st_with_begin(ex *list) {
    if (error_typed(list)) {
        ex *n = error_copy();
        // Even after an error a block is opened, so that the body can be parsed and st_with_end
        // finds a block to close.
        n->opnd[0] = st_compound_begin(nullptr);
        st_compound_start(p_cx_dcl);
        return n;
    }
    ex *n = node(K_WITH);
    // Opened in the outer context, before the block pushes its own; st_with_end therefore unlinks
    // it only after the block has ended.
    push_open(p_cx_dcl, n);
    ex *b = st_compound_begin(nullptr);
    st_compound_start(p_cx_dcl);
    ex *w = st_with(list, p_cx_dcl);
    // The node st_with returns is used only to carry the linearized list over.
    n->opnd[2] = w->opnd[2];
    n->opnd[0] = b;
    return n;
}

ex *st_with_end(ex *n, ex *list) {
    if (!n || (n->op != K_WITH && n->op != K_ERROR_MARK)) {
        cf_assert("vez_st", __LINE__);
        return n;
    }
    // Ends the block first, which brings the outer context back to the top; the unlinking below
    // depends on it. For an error node, which was never opened, that unlinking finds nothing.
    ex *b = st_compound_end(n->opnd[0], list);
    st_unlink(p_cx_dcl, n);
    n->opnd[0] = b;
    n->flags |= b->flags & ST_LEAVES;
    return n;
}

void st_with_remove(ex *element, cx *c) {
    for (ex **link = &c->pending; *link; link = &(*link)->opnd[1]) {
        ex *w = *link;
        // Elements are compared by address, not by structure, and marks without a scope are passed
        // over.
        if (w->op != K_WITH || w->opnd[0] != element || !w->aux.p) continue;
        *link = w->opnd[1];
        w->opnd[1] = nullptr;
        cx *scope = (cx *)w->aux.p;
        w->aux.p = nullptr;
        if (w->type && w->type->members) {
            cx *chain[CX_MAX_CHAIN];
            int k = cx_chain(w->type->members, chain);
            if (k < 0) k = CX_MAX_CHAIN;
            for (int i = 0; i < k; ++i)
                for (ex **l = &chain[i]->pending; *l; l = &(*l)->opnd[1])
                    if ((*l)->op == K_WITH && (*l)->opnd[0] == element) {
                        *l = (*l)->opnd[1];
                        // One mark per context is removed, the most recent for this element,
                        // matching the one st_with pushed there.
                        break;
                    }
        }
        // The scope may have left the stack already, so it is popped only while it is still
        // linked.
        if (scope->link) cx_pop(scope);
        return;
    }
}
