// Front-end test helpers (see fe.h).
#include "fe.h"

#include <cstring>
#include <deque>

#include "veruve.h"
#include "vez_ev.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_pr.h"
#include "vez_scan.h"

namespace {

std::deque<ex> g_nodes;  // the stand-in nodes; they never move
int g_folds, g_prints;

ex *node(int op, ty *t, uint32_t flags) {
    g_nodes.push_back(ex{});
    ex *e = &g_nodes.back();
    e->op = (int16_t)op;
    e->type = t;
    e->flags = flags;
    return e;
}

bool floating(const ty *t) { return t && t->group == GP_ARITH; }

ex *eval(ex *e, long *v, int) {
    if (!(e->flags & EX_CONSTANT)) return nullptr;
    if (e->op == K_CAST && e->opnd[0]) return eval(e->opnd[0], v, 0) ? e : nullptr;
    *v = floating(e->type) ? (long)e->value.d : (long)e->value.i;
    return e;
}
ex *eval_d(ex *e, double *d) {
    if (!(e->flags & EX_CONSTANT)) return nullptr;
    if (e->op == K_CAST && e->opnd[0]) return eval_d(e->opnd[0], d) ? e : nullptr;
    *d = floating(e->type) ? e->value.d : (double)e->value.i;
    return e;
}
ex *literal(ex *e, long, int) { return e; }
ex *output(int ch, ex *e) {
    if (!e) return e;
    if (e->op == K_IDENTIFIER && e->aux.ident)
        lx_output(ch, -1, e->aux.ident->name);
    else if (e->op == K_CAST && e->opnd[0])
        output(ch, e->opnd[0]);
    else if (e->aux.text)
        lx_output(ch, -1, e->aux.text);
    else
        lx_output(ch, -1, std::to_string(e->value.i).c_str());
    return e;
}
ex *ref(id *i) {
    uint32_t f = EX_LVALUE | (i->flags & ID_FIXED ? uint32_t(EX_FIXED_ADDR) : 0u);
    ex *e = node(K_IDENTIFIER, i->type, f);
    e->aux.ident = i;
    return e;
}
// accepts what the assignment test accepts, and arithmetic into arithmetic
ex *assign_promote(int, ty *t, ex *e) {
    if (!e || !e->type || e->type->kind == K_ERROR_MARK) return e;
    bool ok = (t->group >= GP_ARITH && e->type->group >= GP_ARITH) || !ty_mismatch(TM_ASSIGN, TQ_ASSIGN, t, e->type);
    if (!ok) return p_ex_error;
    ex *c = node(K_CAST, t, e->flags & (EX_CONSTANT | EX_CONST | EX_FIXED_ADDR));
    c->opnd[0] = e;
    return c;
}
ex *new_literal(long len, const char *text, uint32_t flags, ty *t, const void *value) {
    ex *e = node(K_CONSTANT, t, flags);
    e->aux.text = lt_create(len, text);
    if (value) {
        if (floating(t))
            memcpy(&e->value.d, value, sizeof(double));
        else
            e->value.i = *static_cast<const long *>(value);
    }
    return e;
}
const char *string(ex *e) { return e->aux.text; }
intptr_t apply(int mode, ex_visitor visit, ex *tree, intptr_t v) {
    if (!tree) return v;
    v = visit(tree, v);
    if (mode == 1 && v) return v;
    for (int k = 3; k >= 0; --k)
        if (tree->opnd[k]) {
            v = apply(mode, visit, tree->opnd[k], v);
            if (mode == 1 && v) return v;
        }
    return v;
}
// identifiers without a fixed address cannot be evaluated before the run
intptr_t global_expr(ex *e, intptr_t v) {
    if (e->op == K_IDENTIFIER && e->aux.ident && !(e->aux.ident->flags & ID_FIXED)) return (intptr_t)e;
    return v;
}
// stores the value of a constant into an identifier at a fixed address
ex *fold(ex *e) {
    ex *target = e->opnd[0], *v = e->opnd[1];
    if (!target || target->op != K_IDENTIFIER || !target->aux.ident || !target->aux.ident->address) return nullptr;
    id *i = target->aux.ident;
    long l;
    double d;
    if (floating(i->type) && eval_d(v, &d)) {
        memcpy(reinterpret_cast<void *>(i->address), &d, sizeof d);
    } else if (eval(v, &l, 0)) {
        long n = ty_size(TS_QUIET, i->type);
        if (n == 1) *reinterpret_cast<char *>(i->address) = (char)l;
        else if (n == 2) *reinterpret_cast<short *>(i->address) = (short)l;
        else if (n == 4) *reinterpret_cast<int *>(i->address) = (int)l;
        else memcpy(reinterpret_cast<void *>(i->address), &l, sizeof l);
    } else {
        return nullptr;
    }
    ++g_folds;
    return e;
}
id *custom_print(ty *, id *m) {
    ++g_prints;
    return m;
}

}  // namespace

void fe_init() {
    // veruve's context as its table has it: the identifiers that earlier
    // tests declared there lived in the stores that initialising empties
    a_cx_veruve[0].first = a_cx_veruve[0].last = &a_id_veruve[0];
    a_cx_veruve[0].link = nullptr;
    a_cx_veruve[0].pending = nullptr;
    a_id_veruve[0].next = nullptr;
    g_nodes.clear();
    g_folds = g_prints = 0;
    c_te = te{};
    g_ex_seam = {eval,  literal, output,      ref,  assign_promote, new_literal,
                 string, apply,  global_expr, fold, eval_d,         custom_print};
    ir_init_units();
}

void fe_unhook() { g_ex_seam = {}; }

ex *fe_const(ty *t, long v) {
    ex *e = node(K_CONSTANT, t, EX_CONST | EX_CONSTANT);
    if (floating(t))
        e->value.d = (double)v;
    else
        e->value.i = v;
    return e;
}
ex *fe_ex(long v) { return fe_const(ty_basic(K_LONG), v); }
ex *fe_double(double d) {
    ex *e = node(K_CONSTANT, ty_basic(K_DOUBLE), EX_CONST | EX_CONSTANT);
    e->value.d = d;
    return e;
}
ex *fe_var(ty *t) { return node(K_IDENTIFIER, t, EX_LVALUE); }
ex *fe_string(const char *text) {
    ex *e = node(K_CONSTANT, ap_ty[62], EX_CONST | EX_CONSTANT);
    e->aux.text = text;
    return e;
}
ex *fe_list(std::initializer_list<ex *> items) {
    ex *head = nullptr, **tail = &head;
    for (ex *i : items) {
        ex *l = i && i->op == ',' && i->aux.text ? i : node(',', i ? i->type : p_ty_error, 0);
        if (l != i) l->opnd[0] = i;
        *tail = l;
        tail = &l->opnd[1];
    }
    return head;
}
ex *fe_braces(std::initializer_list<ex *> items) {
    ex *b = node('{', p_ty_error, 0);
    b->opnd[0] = fe_list(items);
    return b;
}
ex *fe_named(const char *field, ex *value) {
    ex *l = node(',', value->type, 0);
    l->opnd[0] = value;
    l->aux.text = field;
    return l;
}
int fe_folds() { return g_folds; }
int fe_custom_prints() { return g_prints; }

fe_print::fe_print() {
    f = tmpfile();
    old_stream = pr_stream;
    old_indent = pr_indent;
    old_column = pr_column;
    old_margin = pr_margin;
    old_flags = pr_flags;
    pr_stream = f;
    pr_indent = pr_column = 0;
    pr_margin = 132;
    pr_flags = 0;
}

fe_print::~fe_print() {
    pr_stream = old_stream;
    pr_indent = old_indent;
    pr_column = old_column;
    pr_margin = old_margin;
    pr_flags = old_flags;
    fclose(f);
}

std::string fe_print::text() {
    fflush(f);
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) s += char(c);
    return s;
}

ty *fe_foundation(int kind) { return ty_basic(kind); }

ty *fe_tag(int kind, const char *name, ty *base) {
    if (!base) base = fe_foundation(kind);
    id *tag = id_create(ID_TAG | ID_DEFINED, name);
    id_add(tag);
    ty *t = ty_dup(ty_basic(kind));
    t->tag = tag;
    t->align = 0;
    t->members = cx_create(t, tag);
    t->members->base = base->members;
    tag->type = t;
    return t;
}

id *fe_field(ty *rec, const char *name, ty *type, uint32_t storage) {
    id *f = id_create(ID_ORDINARY, name);
    f->type = type;
    f->storage = storage;
    f->declaring = f->home = rec->members;
    return id_add(f);
}

ty *fe_bits(ty *integral, long width) {
    ty *d = ty_create(K_BITFIELD, nullptr);
    d->dim = fe_ex(width);
    return ty_build(d, integral);
}

ty *fe_array(ty *element, long n) {
    ty *d = ty_create(K_ARRAY, nullptr);
    d->dim = fe_ex(n);
    return ty_build(d, element);
}

ty *fe_type(int kind, uint32_t flags) {
    ty *t = ty_dup(ty_basic(kind));
    t->flags |= flags;
    return ty_hash(t);
}
