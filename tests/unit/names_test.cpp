// Names, members and calls: identifier references with folding, aliases and
// implicit instances, name resolution in and out of contexts, members of
// records, objects, functions and modules, statistics of objects, calls with
// the matching of actuals to formals and the rules of which calls a command
// may make, aliases, run-time names, global initializers, breakdown
// expressions, and references bound to temporaries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "init.h"
#include "stack.h"
#include "sy_machdep.h"
#include "veruve.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_fn.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_st.h"
#include "vez_tg.h"
#include "vez_ty.h"

namespace {

// The basic types are shared objects, so tests can compare a type by its pointer.
ty *T(int kind) { return ty_basic(kind); }
constexpr uint32_t STATIC = K_STATIC, EXTERN = K_EXTERN;

// Clears the statement code and the two field switches that tests set, so a test stopped early by
// an ASSERT leaves nothing behind. The base class is torn down last.
struct Names : fe_declaring {
    void TearDown() override {
        st_code = 0;
        ex_fold_ci_fields = ex_fix_fields = 0;
        fe_declaring::TearDown();
    }
};

ty *function(ty *ret, uint32_t flags = TY_PROTOTYPE) { return fe_function(ret, flags); }

id *declare(const char *name, ty *type, uint32_t storage = 0, int follows = 0) {
    return fe_declare(name, type, storage, follows);
}

// the parameters of a function type, declared in its parameter context
void params(ty *f, std::vector<std::pair<const char *, ty *>> list) {
    // fn_declare takes no context argument; the function's member context has to be current while
    // it runs, and is popped again so later declarations go elsewhere.
    cx_push(f->members);
    for (auto &p : list) {
        id *i = id_create(ID_ORDINARY, p.first);
        i->type = p.second;
        fn_declare(i);
    }
    cx_pop(f->members);
}

ty *ref(ty *t) { return ty_build(ty_create(K_REFERENCE, nullptr), t); }

// a variable of the current function with storage but no fixed address
id *compiled_local(const char *name, ty *type) {
    // No address is assigned, unlike for variables made through declare. Callers push a function's
    // context first, so that id_add puts the variable there.
    id *i = id_create(ID_ORDINARY | ID_STORAGE | ID_DEFINED, name);
    i->type = type;
    return id_add(i);
}

// a node made by the scanner for a name
id *scanned(const char *name) { return id_new(name); }

// a list of actual arguments, left to right
ex *args(std::vector<ex *> list) {
    // The list nests to the left: a, b, c becomes ((a, b), c). One argument is passed on bare, and
    // an empty list is null, which ex_call takes as no arguments.
    ex *l = nullptr;
    for (ex *a : list) l = l ? ex_expr(l, a) : a;
    return l;
}

// Builds the form "name := value" of an actual argument. The formal's name travels as text in
// aux.text, since the formal is looked up only when the call is matched.
ex *named(const char *name, ex *value) {
    ex *a = ex_create(p_ss_curr, K_ALIAS, value, nullptr);
    a->aux.text = name;
    a->type = value->type;
    return a;
}

ex *ellipsis() { return ex_create(p_ss_curr, K_ELLIPSIS, nullptr, nullptr); }

ex *with_arg(ex *object) {
    ex *w = ex_create(p_ss_curr, K_WITH, object, nullptr);
    w->type = object->type;
    return w;
}

// the values of a call's argument slots
std::vector<ex *> slot_values(ex *call) {
    // A call keeps its argument slots as a chain in opnd[1]: a slot has its value in opnd[0] and
    // the next slot in its own opnd[1]. A value may be null or the error node, so callers test for
    // both.
    std::vector<ex *> v;
    for (ex *s = call->opnd[1]; s; s = s->opnd[1]) v.push_back(s->opnd[0]);
    return v;
}

std::string text(ex *e) {
    fe_print p;
    ex_output(LX_PRINT, e);
    return p.text();
}

// The prefixes of the messages compared below. Texts are compared whole, so an extra or missing
// message fails a test too.
const std::string E = "KEL/rti: ERROR, ", W = "KEL/rti: WARNING, ";

}  // namespace

// A plain variable gives a node pointing at its identifier, with opnd[0] empty. That operand is
// where a folded value appears, so the tests look at it to see whether folding took place.
TEST_F(Names, References) {
    id *x = declare("x", T(K_INT), 0, 1);
    ex *r = ex_id(x);
    EXPECT_EQ(r->op, K_IDENTIFIER);
    EXPECT_EQ(r->aux.ident, x);
    EXPECT_EQ(r->type, T(K_INT));
    EXPECT_EQ(r->flags, EX_LVALUE | EX_FIXED_ADDR);
    EXPECT_TRUE(x->flags & ID_REFERENCED);
    EXPECT_EQ(r->opnd[0], nullptr);
    // a constant variable is folded to its initializer
    id *n = declare("n", fe_type(K_INT, TY_CONST), 0, 1);
    // The initializer 6 * 7 is evaluated through the reference, so n can stand where a constant is
    // needed; the array dimension below comes out as 42.
    id_initializer(n, ex_binary('*', fe_int(6), fe_int(7)));
    ex *folded = ex_id(n);
    EXPECT_TRUE(folded->flags & EX_CONSTANT);
    EXPECT_NE(folded->opnd[0], nullptr);
    long v = 0;
    ASSERT_TRUE(ev_int(folded, &v));
    EXPECT_EQ(v, 42);
    // so that a dimension may name it
    ty *d = ty_create(K_ARRAY, nullptr);
    d->dim = folded;
    ty *a = ty_build(d, T(K_CHAR));
    EXPECT_EQ(ty_dim(a), 42);
    // a volatile one is not
    id *vol = declare("vol", fe_type(K_INT, TY_CONST | TY_VOLATILE), 0, 1);
    id_initializer(vol, fe_int(3));
    EXPECT_EQ(ex_id(vol)->opnd[0], nullptr);
    // a reference is the object it refers to
    id *rx = declare("rx", ref(T(K_INT)), EXTERN);
    // Naming a reference yields a parenthesis node around an indirection, with the type of the
    // object referred to, yet it prints as just "rx". ex_ref gives the undereferenced form, whose
    // type is still the reference.
    ex *deref = ex_id(rx);
    ASSERT_EQ(deref->op, ')');
    EXPECT_EQ(deref->opnd[0]->op, K_INDIRECT);
    EXPECT_EQ(deref->type, T(K_INT));
    EXPECT_EQ(text(deref), "rx ");
    EXPECT_EQ(ex_ref(rx)->type, ref(T(K_INT)));
}

// An alias is an identifier of type void whose init holds the expression. References to it take
// their type from that expression and keep it in opnd[0], which is why a constant alias can be
// evaluated.
TEST_F(Names, Aliases) {
    id *x = declare("x", T(K_DOUBLE), 0, 1);
    ex *e = nullptr;
    EXPECT_EQ(fe_said([&] { e = ex_name(K_ALIAS, scanned("ax"), ex_binary('+', ex_id(x), fe_int(1))); }), "");
    ASSERT_EQ(e->op, K_ALIAS);
    id *ax = e->aux.ident;
    EXPECT_EQ(ax->flags & (ID_ALIAS | ID_NO_FIELD | ID_DEFINED), ID_ALIAS | ID_NO_FIELD | ID_DEFINED);
    EXPECT_EQ(ax->type, T(K_VOID));
    EXPECT_EQ(strncmp(ax->gname, "v_", 2), 0);
    // The new identifier is appended to the module context, since no function context is current
    // at this point.
    EXPECT_EQ(p_cx_module->last, ax);
    EXPECT_EQ(e->type, T(K_DOUBLE));
    EXPECT_EQ(text(e), "ax:= x + 1");
    // a reference to the alias stands for its expression
    ex *use = ex_id_context(scanned("ax"), nullptr, 0);
    EXPECT_EQ(use->aux.ident, ax);
    EXPECT_EQ(use->type, T(K_DOUBLE));
    EXPECT_EQ(use->opnd[0], ax->init);
    // an alias of a constant evaluates
    ex_name(K_ALIAS, scanned("three"), fe_int(3));
    long v;
    ASSERT_TRUE(ev_int(ex_id_context(scanned("three"), nullptr, 0), &v));
    EXPECT_EQ(v, 3);
    // redeclared in the same context; hiding an outer declaration
    EXPECT_EQ(fe_said([&] { e = ex_name(K_ALIAS, scanned("x"), fe_int(1)); }),
              E + "redeclaration of identifier name x\n");
    EXPECT_EQ(e, p_ex_error);
    ty *f = function(T(K_VOID));
    // In the function's context the name x is free, so the alias is made and only a warning tells
    // that the module's x is hidden. Bit 0x200 of sw_nowarnings silences that warning.
    cx_push(f->members);
    EXPECT_EQ(fe_said([&] { ex_name(K_ALIAS, scanned("x"), fe_int(1)); }),
              W + "declaration of x hides outer declaration in module veruve\n");
    sw_nowarnings |= 0x200;
    EXPECT_EQ(fe_said([&] { ex_name(K_ALIAS, scanned("three"), fe_int(1)); }), "");
    // a reference alias, only inside a function
    id *y = declare("y", T(K_INT), 0, 0);
    ex *ra = nullptr;
    EXPECT_EQ(fe_said([&] { ra = ex_name(K_REF_ALIAS, scanned("ry"), ex_id(y)); }), "");
    // A reference alias has storage of its own, holding a pointer to the object. Hence its nonzero
    // address, its reference type and an initializer of type pointer to int.
    ASSERT_EQ(ra->op, K_REF_ALIAS);
    id *ry = ra->aux.ident;
    EXPECT_EQ(ry->flags & (ID_ALIAS | ID_REF_ALIAS | ID_STORAGE), ID_ALIAS | ID_REF_ALIAS | ID_STORAGE);
    EXPECT_EQ(ry->type, ref(T(K_INT)));
    EXPECT_NE(ry->address, 0);
    EXPECT_EQ(ry->init->type, ty_point(T(K_INT)));
    // a reference alias stays a plain reference
    EXPECT_EQ(ex_ref(ry)->opnd[0], nullptr);
    ex *arr = fe_var(fe_array(T(K_INT), 2), "arr", 0);
    // Two messages are expected: the failed array assignment, then the alias that could not be
    // given a value because of it.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_name(K_REF_ALIAS, scanned("rs"), arr), p_ex_error); }),
              E + "object of type array cannot be assigned to array reference\n" + E + "cannot assign value to alias rs\n");
    cx_pop(f->members);
    // The function's context has been popped, so the same kind of alias is now at module level and
    // is refused, even for a proper variable.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_name(K_REF_ALIAS, scanned("rg"), ex_id(x)), p_ex_error); }),
              E + "cannot create global alias rg\n");
    // removal
    EXPECT_EQ(fe_said([&] { e = ex_name('~', scanned("ax"), nullptr); }), "");
    // Removal does not free the identifier: its name becomes the empty name, so lookups no longer
    // find it while the returned node can still point to it.
    EXPECT_EQ(e->aux.ident, ax);
    EXPECT_EQ(ax->name, lx_p_empty);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_name('~', scanned("nothing"), nullptr), p_ex_error); }),
              E + "identifier nothing is misspelled, not declared, or not visible in this scope\n");
}

TEST_F(Names, ResolutionOfScannedNames) {
    id *x = declare("x", T(K_INT), 0, 1);
    ex *e = ex_id_context(scanned("x"), nullptr, 0);
    EXPECT_EQ(e->aux.ident, x);
    // the scanned record is given back when it is the last one made
    id *s = scanned("x");
    ss_chunk *c = p_ss_id->current;
    // The top is read after the scanner's record was made. Resolving the name to the declared x
    // leaves that record unneeded, and as it is the newest one the stack shrinks by exactly one
    // id.
    char *top = c->top;
    ex_id_context(s, nullptr, 0);
    EXPECT_EQ(c->top, top - sizeof(id));
    // not declared
    struct {
        const char *what;
        int kind;
        unsigned feature;
        std::string said;
    } rows[] = {
        {"identifier", 0, 0, E + "identifier zz is misspelled, not declared, or not visible in this scope\n"},
        {"callee", K_FUNCTION, 0, E + "function zz is misspelled, not declared, or not visible in this scope\n"},
        {"callee, bit 14", K_FUNCTION, 1u << 14, W + "function zz is misspelled, not declared, or not visible in this scope\n"},
        {"identifier, bit 14", K_INT, 1u << 14,
         E + "identifier zz is misspelled, not declared, or not visible in this scope\n"},
    };
    for (auto &r : rows) {
        // Bit 14 softens the message to a warning for a callee but not for an ordinary identifier.
        // The result is the error node in either case, so a caller cannot go on with an undeclared
        // function.
        sw_feature = feature | r.feature;
        EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_id_context(scanned("zz"), nullptr, r.kind), p_ex_error); }), r.said)
            << r.what;
    }
    sw_feature = feature;
    // in a context
    ty *rec = tg_begin(K_STRUCT, id_new("R"), nullptr);
    id *member = declare("m", T(K_INT));
    id *shared = declare("sm", T(K_INT), STATIC);
    tg_finish(rec);
    // A non-static member needs an object, so naming it through its struct works only while that
    // struct's context is on the stack. The static member sm is found without that.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_id_context(scanned("m"), rec->members, 0), p_ex_error); }),
              E + "context struct R is not active\n");
    EXPECT_EQ(ex_id_context(scanned("sm"), rec->members, 0)->aux.ident, shared);
    cx_push(rec->members);
    EXPECT_EQ(ex_id_context(scanned("m"), rec->members, 0)->aux.ident, member);
    cx_pop(rec->members);
    EXPECT_EQ(ex_id_context(scanned("x"), p_cx_module, 0)->aux.ident, x);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_id_context(scanned("q"), rec->members, 0), p_ex_error); }),
              E + "identifier q is misspelled, not declared, or not visible in struct R\n");
    // Bit 9 turns explicit contexts off: the lookup of x in the module, which succeeded a few
    // lines above, is now refused.
    sw_feature |= 1u << 9;
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_id_context(scanned("x"), p_cx_module, 0), p_ex_error); }),
              E + "invalid context resolution operator\n");
}

TEST_F(Names, ImplicitInstances) {
    // without a current node the name is not visible
    EXPECT_EQ(ex_c_env("c_struct"), nullptr);
    EXPECT_EQ(ex_c_env("x"), nullptr);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_id_context(scanned("c_node"), nullptr, 0), p_ex_error); }),
              E + "identifier c_node is misspelled, not declared, or not visible in this scope\n");
    // with one, named in the symbol table
    static ni node;
    node = ni{};
    node.h.kind = K_SERVICE_NODE;
    node.h.name = "desk";
    c_te.p_ni = &node;
    // Setting the current node is not enough. Until a symbol is entered for its address, its type
    // cannot be found and the name stays unknown.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_c_env("c_node"), p_ex_error); }),
              E + "identifier c_node is misspelled, not declared, or not visible in this scope\n");
    id *desk = declare("desk", T(K_SERVICE_NODE), EXTERN);
    // Ties the address of node to the declaration of desk; from here on c_node gets its type from
    // that entry.
    ASSERT_EQ(sy_add(desk, nullptr, &node), 0);
    ex *e = ex_c_env("c_node");
    // The result is an indirection over a constant that prints as "c_node". The constant has a
    // reference type, and its flags are exactly EX_CONST and EX_VOLATILE.
    ASSERT_EQ(e->op, K_INDIRECT);
    EXPECT_EQ(e->type, T(K_SERVICE_NODE));
    EXPECT_TRUE(e->flags & EX_LVALUE);
    ex *lit = e->opnd[0];
    EXPECT_EQ(lit->op, K_CONSTANT);
    EXPECT_STREQ(lit->aux.text, "c_node");
    EXPECT_EQ(lit->type, ref(T(K_SERVICE_NODE)));
    EXPECT_EQ(lit->flags, EX_CONST | EX_VOLATILE);
    // a member of a node type named without a base is that node's
    ty *svc = tg_begin(K_SERVICE_NODE, id_new("Desk"), nullptr);
    id *count = declare("count", T(K_INT));
    tg_finish(svc);
    // count is named without an object, so ex_ref supplies the current node as the instance in
    // opnd[1].
    ex *m = ex_ref(count);
    ASSERT_NE(m->opnd[1], nullptr);
    EXPECT_EQ(m->opnd[1]->op, K_INDIRECT);
    // inside a with statement on such a node, the with object's
    ex *object = fe_var(svc, "other");
    ex *w = ex_create(p_ss_curr, K_WITH, object, nullptr);
    w->type = svc;
    // The with object is put on the pending list of the type's own context, and a second context
    // for the same type is pushed. While that one is on the stack, the with object takes
    // precedence over the current node.
    svc->members->pending = w;
    cx *copy = cx_create(svc, nullptr);
    cx_push(copy);
    EXPECT_EQ(ex_ref(count)->opnd[1], object);
    cx_pop(copy);
    // a with statement no longer open is taken off the list
    c_te = te{};
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_ref(count), p_ex_error); }),
              E + "identifier c_node is misspelled, not declared, or not visible in this scope\n");
    EXPECT_EQ(svc->members->pending, nullptr);
    // a record member needs no implicit instance
    ty *rec = tg_begin(K_STRUCT, id_new("Rec"), nullptr);
    id *field = declare("f", T(K_INT));
    tg_finish(rec);
    EXPECT_EQ(ex_ref(field)->opnd[1], nullptr);
    // the fixed-fields switch
    ex_fix_fields = 1;
    EXPECT_TRUE(ex_ref(field)->flags & EX_FIXED_ADDR);
}

// A constant category field is replaced by its initializer only while ex_fold_ci_fields is set.
// The folded reference takes the flags of the initializer, except EX_CACHED.
TEST_F(Names, CategoryFieldsFold) {
    ty *cat = fe_type(K_CATEGORY, TY_CONST);
    ty *rec = tg_begin(K_STRUCT, id_new("Kinds"), nullptr);
    id *k = declare("k", cat);
    tg_finish(rec);
    // The field is marked defined and given a constant braced initializer by hand, which puts it
    // in the state folding needs.
    k->flags |= ID_DEFINED;
    ex *init = fe_int(0, cat);
    k->init = fe_braces({init});
    k->init->flags |= EX_CONSTANT;
    EXPECT_EQ(ex_ref(k)->opnd[0], nullptr);
    ex_fold_ci_fields = 1;
    ex *r = ex_ref(k);
    EXPECT_EQ(r->opnd[0], init);
    EXPECT_EQ(r->flags, init->flags & ~EX_CACHED);
}

TEST_F(Names, Members) {
    ty *rec = tg_begin(K_STRUCT, id_new("Pt"), nullptr);
    id *px = declare("px", T(K_INT));
    declare("ps", T(K_DOUBLE), STATIC);
    tg_finish(rec);
    id *var = declare("pt", rec, EXTERN);
    ex *base = ex_id(var);
    ex *m = ex_field('.', base, "px");
    EXPECT_EQ(m->op, '.');
    EXPECT_EQ(m->opnd[0], base);
    EXPECT_EQ(m->aux.ident, px);
    EXPECT_EQ(m->type, T(K_INT));
    // A non-static member is as assignable and as fixed in place as its base, so just those two
    // flags are carried over from it.
    EXPECT_EQ(m->flags, base->flags & (EX_LVALUE | EX_FIXED_ADDR));
    EXPECT_TRUE(px->flags & ID_REFERENCED);
    EXPECT_EQ(text(m), "pt .px ");
    // a static member has its own flags
    ex *s = ex_field('.', fe_var(rec, "tmp", 0), "ps");
    EXPECT_EQ(s->flags & (EX_LVALUE | EX_FIXED_ADDR), EX_LVALUE | EX_FIXED_ADDR);
    // a pointer is followed, with a warning for '.'
    ex *p = fe_var(ty_point(rec), "pp");
    // For a pointer base an indirection is put in before the member is taken. The wrong operator
    // draws a warning here, not an error.
    EXPECT_EQ(fe_said([&] { m = ex_field(K_ARROW, p, "px"); }), "");
    EXPECT_EQ(m->opnd[0]->op, K_INDIRECT);
    EXPECT_EQ(fe_said([&] { ex_field('.', p, "px"); }), W + "should use -> field operator\n");
    EXPECT_EQ(fe_said([&] { ex_field(K_ARROW, base, "px"); }), W + "should use . field operator\n");
    ty *inc = fe_tag(K_STRUCT, "Inc");
    // Taking ID_DEFINED off the tag makes the struct incomplete, as if only its name had been
    // declared.
    inc->tag->flags &= ~ID_DEFINED;
    id *glob = declare("glob", T(K_INT), 0, 1);
    id *gfun = declare("gfun", function(T(K_INT)));
    (void)glob;
    (void)gfun;
    // The expressions are built inside lambdas so that building happens under fe_said, which
    // collects the messages. The base pointers are captured by value.
    struct {
        const char *what;
        std::function<ex *()> build;
        std::string said;
    } rows[] = {
        {"int base", [] { return ex_field('.', fe_int(1), "x"); },
         E + "invalid identifier reference x, base type int is not a structured object\n"},
        {"error base", [] { return ex_field('.', p_ex_error, "x"); }, ""},
        {"incomplete", [=] { return ex_field('.', fe_var(inc), "x"); }, E + "object struct Inc is not completely defined\n"},
        {"no default method", [=] { return ex_field('.', base, "f_method"); },
         E + "type struct Pt does not have a default method\n"},
        {"nowhere", [=] { return ex_field('.', base, "zz"); },
         E + "identifier zz is misspelled, not declared, or not visible in struct Pt\n"},
        {"a variable outside the type", [=] { return ex_field('.', base, "glob"); },
         E + "identifier glob is misspelled, not declared, or not visible in struct Pt\n"},
        {"a function outside the type", [=] { return ex_field('.', base, "gfun"); },
         E + "function gfun does not apply to struct Pt\n"},
    };
    for (auto &r : rows) {
        ex *got = nullptr;
        EXPECT_EQ(fe_said([&] { got = r.build(); }), r.said) << r.what;
        // This row is the one case that reports an error and still returns a node; the other rows
        // must give the error node.
        bool built = !strcmp(r.what, "a function outside the type");  // reported, built all the same
        EXPECT_EQ(got == p_ex_error, !built) << r.what;
    }
    // the default method of an object type
    ex *node = ex_id(declare("sv", T(K_SERVICE_NODE), EXTERN));
    ex *fm = ex_field('.', node, "f_method");
    EXPECT_EQ(fm->type->kind, K_FUNCTION);  // the method the reference refers to
    // The method member is itself a reference, so the '.' node lies under an indirection, which
    // ex_subexpr uncovers.
    ASSERT_EQ(ex_subexpr(fm)->op, K_INDIRECT);
    ex *member = ex_subexpr(fm)->opnd[0];
    ASSERT_EQ(member->op, '.');
    EXPECT_EQ(member->aux.ident, T(K_SERVICE_NODE)->method);
    // an unshared variable through a transaction is its instance
    id *u = declare("u", T(K_INT), STG_UNSHARED | EXTERN);
    // Gives the transaction type a ts_phase field, which the built-in type is not assumed to have
    // here. Unlike that field, u is no member of the type: tr->u is accepted because u is
    // unshared, and its instance is recorded in opnd[1].
    fe_field(T(K_TRANS), "ts_phase", T(K_PHASE));
    ex *tr = ex_id(declare("tr", ty_point(T(K_TRANS)), 0, 1));
    ex *ut = ex_field(K_ARROW, tr, "u");
    ASSERT_EQ(ut->op, '.');
    EXPECT_EQ(ut->aux.ident, u);
    ASSERT_NE(ut->opnd[1], nullptr);
    EXPECT_EQ(ut->opnd[1]->aux.ident, u);
    // members of a function: its parameters
    ty *f = function(T(K_INT));
    params(f, {{"arg", T(K_LONG)}});
    id *fi = declare("withargs", f);
    ex *pa = ex_field('.', ex_id(fi), "arg");
    // A parameter reached through its function is a plain identifier node, not a '.' node, as a
    // function is no object to take a member from.
    EXPECT_EQ(pa->op, K_IDENTIFIER);
    EXPECT_EQ(pa->type, T(K_LONG));
    EXPECT_EQ(fe_said([&] { ex_field('.', ex_id(fi), "nope"); }),
              E + "identifier nope is misspelled, not declared, or not visible in function withargs\n");
    // a module's members are found through its descriptor's address
    EXPECT_EQ(ex_field('.', ex_id(&a_id_veruve[0]), "x"), p_ex_error);
}

TEST_F(Names, MembersInAContext) {
    ty *base_t = tg_begin(K_STRUCT, id_new("B"), nullptr);
    id *b = declare("b", T(K_INT));
    id *bs = declare("bs", T(K_INT), STATIC);
    tg_finish(base_t);
    ty *derived = tg_begin(K_STRUCT, id_new("D"), base_t);
    declare("d", T(K_INT));
    tg_finish(derived);
    ex *v = ex_id(declare("dv", derived, EXTERN));
    // The named context may be that of a base type: b lives in B while the object is a D. With a
    // null context the search starts from the object's own type and finds the same member.
    ex *m = ex_field_context('.', v, "b", base_t->members);
    ASSERT_EQ(m->op, '.');
    EXPECT_EQ(m->aux.ident, b);
    EXPECT_EQ(ex_field_context('.', v, "b", nullptr)->aux.ident, b);
    ty *other = tg_begin(K_STRUCT, id_new("O"), nullptr);
    declare("b", T(K_CHAR));
    tg_finish(other);
    // O has a b as well, but D is not derived from it, so the same member name does not help.
    EXPECT_EQ(fe_said([&] { ex_field_context('.', v, "b", other->members); }),
              E + "base type struct D cannot be used to reference field b in type struct O\n");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_field_context('.', v, "zz", base_t->members), p_ex_error); }),
              E + "identifier zz is misspelled, not declared, or not visible in struct B\n");
    // x is not declared yet, so this is a failed lookup. Once it is declared, the complaint
    // changes: the name is found, but a module variable has no use for a base.
    EXPECT_EQ(fe_said([&] { ex_field_context('.', v, "x", p_cx_module); }),
              E + "identifier x is misspelled, not declared, or not visible in module veruve\n");
    declare("x", T(K_INT), 0, 1);
    EXPECT_EQ(fe_said([&] { ex_field_context('.', v, "x", p_cx_module); }),
              E + "reference to x in module veruve does not require a base expression\n");
    // through a function base: a member with storage of its own only
    ty *f = function(T(K_INT));
    ex *fb = ex_id(declare("fn", f));
    // A function cannot serve as the object holding b. The static member bs needs no object, so
    // the same form works for it.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_field_context('.', fb, "b", base_t->members), p_ex_error); }),
              E + "reference to b in struct B requires a base expression\n");
    EXPECT_EQ(ex_field_context('.', fb, "bs", base_t->members)->aux.ident, bs);
}

TEST_F(Names, StatisticsOfObjects) {
    ty *sm = tg_begin(K_SUBMODEL, id_new("Sub"), nullptr);
    id *st = declare("st_interarrival", ty_point(T(K_INTERARRIVAL)));
    tg_finish(sm);
    ex *sub = ex_id(declare("sub", sm, EXTERN));
    // The statistic is asked for by kind instead of by name; the member that answers is
    // st_interarrival, a pointer to a statistic of that kind.
    ex *e = ex_spc_field('.', sub, K_INTERARRIVAL);
    ASSERT_EQ(e->op, '.');
    EXPECT_EQ(e->aux.ident, st);
    // of the module: the model-wide statistic in the library's descriptor
    ex *mod = ex_id(&a_id_veruve[0]);
    e = ex_spc_field('.', mod, K_INTERARRIVAL);
    ASSERT_EQ(e->op, K_INDIRECT);
    // Under the indirection lies a constant holding the address of the descriptor's field, so both
    // the pointer type and the type it points to are const. K_LIFETIME below is served by the
    // st_qresponse field.
    ex *lit = e->opnd[0]->opnd[0];
    ASSERT_EQ(lit->op, K_CONSTANT);
    EXPECT_EQ(lit->value.p, (void *)&md_veruve.st.st_interarrival);
    EXPECT_EQ(e->type, T(K_INTERARRIVAL));
    EXPECT_TRUE(lit->type->flags & TY_CONST);
    EXPECT_TRUE(lit->type->base->flags & TY_CONST);
    e = ex_spc_field('.', mod, K_LIFETIME);
    EXPECT_EQ(e->opnd[0]->opnd[0]->value.p, (void *)&md_veruve.st.st_qresponse);
    // refused
    ex *delay = ex_id(declare("dl", T(K_DELAY_NODE), EXTERN));
    // Each of these must return the error node. An operand that is already the error node adds no
    // message, so one mistake is reported once.
    struct {
        const char *what;
        std::function<ex *()> build;
        std::string said;
    } rows[] = {
        {"continuous", [=] { return ex_spc_field('.', sub, K_CONTINUOUS); }, E + "statistic must be named\n"},
        {"discrete", [=] { return ex_spc_field('.', sub, K_DISCRETE); }, E + "statistic must be named\n"},
        {"qresponse of a delay node", [=] { return ex_spc_field('.', delay, K_QRESPONSE); },
         E + "invalid attribute reference qresponse, object is type delay_node\n"},
        {"of an int", [] { return ex_spc_field('.', fe_int(1), K_POPULATION); },
         E + "invalid field reference population, object is type int\n"},
        {"of an error", [] { return ex_spc_field('.', p_ex_error, K_POPULATION); }, ""},
    };
    for (auto &r : rows) {
        EXPECT_EQ(fe_said([&] { EXPECT_EQ(r.build(), p_ex_error); }), r.said) << r.what;
    }
    // The wrong field operator is an error here, while ex_field only warns about it.
    EXPECT_EQ(fe_said([&] { ex_spc_field(K_ARROW, sub, K_INTERARRIVAL); }), E + "must use . field operator\n");
    ex *psub = fe_var(ty_point(sm), "ps");
    EXPECT_EQ(fe_said([&] { ex_spc_field('.', psub, K_INTERARRIVAL); }), E + "must use -> field operator\n");
    EXPECT_EQ(ex_spc_field(K_ARROW, psub, K_INTERARRIVAL)->aux.ident, st);
}

// The formals a, b, p and r have different types, so a value put into the wrong slot shows up as a
// conversion error or a wrong count.
TEST_F(Names, CallsMatchActualsToFormals) {
    ty *rec = tg_begin(K_STRUCT, id_new("Blk"), nullptr);
    declare("size", T(K_LONG));
    tg_finish(rec);
    ty *f = function(T(K_DOUBLE));
    params(f, {{"a", T(K_INT)}, {"b", T(K_DOUBLE)}, {"p", ty_point(T(K_CHAR))}, {"r", rec}});
    ex *fn = ex_id(declare("f", f));
    ex *one = fe_int(1), *two = fe_double(2);
    // A fresh function reference and a fresh argument list are built for each call, so a call
    // cannot change the nodes of the next one.
    auto call = [&](std::vector<ex *> a) { return ex_call(ex_id(fn->aux.ident), args(a), 0); };
    // Two fields bear the names of formals and are picked up by a with argument; the field called
    // other matches no formal and is passed over without a message.
    ty *kinds = tg_begin(K_STRUCT, id_new("AB"), nullptr);
    declare("a", T(K_INT));
    declare("b", T(K_DOUBLE));
    declare("other", T(K_INT));
    tg_finish(kinds);
    ex *withobj = ex_id(declare("ab", kinds, EXTERN));
    ex *blk = ex_id(declare("blk", rec, EXTERN));
    ex *str = fe_var(ty_point(T(K_CHAR)), "s");
    // Positional values go on after the formal named last. In "named then positional", b is named,
    // so str goes to p and blk to r, and a is given by name at the end. "misspelled" shows that an
    // unknown name does not move the position: one still lands in a.
    struct {
        const char *what;
        std::vector<ex *> actuals;
        std::string said;
        int filled;  // how many slots hold a value that is not the error node
    } rows[] = {
        {"positional", {one, two, str, blk}, "", 4},
        {"named", {named("r", blk), named("p", str), named("b", two), named("a", one)}, "", 4},
        {"named then positional", {named("b", two), str, blk, named("a", one)}, "", 4},
        {"twice", {one, two, str, blk, named("a", one)}, E + "call f specifies more than one value for parameter a\n", 4},
        {"missing", {one, two}, E + "call f is missing a value for parameter p\n" + E + "call f is missing a value for parameter r\n",
         2},
        {"too many", {one, two, str, blk, one}, E + "call f has too many actual parameters\n", 4},
        {"misspelled", {named("q", one), one, two, str, blk}, E + "call f parameter q is misspelled or not declared\n", 4},
        {"left out", {one, p_ex_special, str, blk}, E + "call f is missing a value for parameter b\n", 3},
        {"filled", {one, ellipsis()}, "", 4},
        {"with members", {with_arg(withobj), named("p", str), named("r", blk)}, "", 4},
        {"with and positional", {one, with_arg(withobj), named("p", str), named("r", blk)},
         E + "call f specifies more than one value for parameter a\n", 4},
        {"invalid value", {str, two, str, blk},
         E + "type int and type * are incompatible\n" + E + "explicit cast required for assignment\n" + E +
             "call f has an invalid value for parameter a\n",
         3},
    };
    for (auto &r : rows) {
        ex *c = nullptr;
        EXPECT_EQ(fe_said([&] { c = call(r.actuals); }), r.said) << r.what;
        // Reported faults do not stop the call from being built, and it has four slots in each
        // row. A missing or invalid value leaves its slot null or with the error node, and an
        // extra argument gets no slot.
        ASSERT_EQ(c->op, K_FUNCTION) << r.what;
        EXPECT_EQ(c->type, T(K_DOUBLE));
        std::vector<ex *> v = slot_values(c);
        ASSERT_EQ(v.size(), 4u) << r.what;
        int filled = 0;
        for (ex *x : v) filled += x && x != p_ex_error;
        EXPECT_EQ(filled, r.filled) << r.what;
    }
    // what the slots hold: each formal's conversion of its value
    ex *c = call({one, one, str, blk});
    std::vector<ex *> v = slot_values(c);
    // The int value fits formal a and is passed on unchanged, while the same int for b is wrapped
    // in a cast to double. The slot's aux.ident is the formal it belongs to.
    EXPECT_EQ(v[0], one);
    EXPECT_EQ(v[1]->op, K_CAST);
    EXPECT_EQ(v[1]->type, T(K_DOUBLE));
    EXPECT_EQ(c->opnd[1]->aux.ident->name, lx_quote_name("a"));
    // "..." fills an int with 0, a pointer with NULL and a record with a temporary
    c = call({ellipsis()});
    v = slot_values(c);
    EXPECT_EQ(v[0], p_ex_i0);
    EXPECT_EQ(v[1]->type, T(K_DOUBLE));
    EXPECT_TRUE(ex_null(v[2]));
    EXPECT_EQ(v[3]->op, K_IDENTIFIER);
    EXPECT_EQ(strncmp(v[3]->aux.ident->gname, "t_", 2), 0);
    EXPECT_EQ(v[3]->type, rec);
    // with members are references with the with object as their instance
    c = call({with_arg(withobj), named("p", str), named("r", blk)});
    v = slot_values(c);
    EXPECT_EQ(v[0]->op, K_IDENTIFIER);
    EXPECT_EQ(v[0]->opnd[1], withobj);
    // a default value stands in
    ty *g = function(T(K_INT));
    params(g, {{"x", T(K_INT)}, {"y", T(K_INT)}});
    // members->last is y, the parameter declared last. The call gives x alone, so the second slot
    // must hold the 9.
    fn_initializer(g->members->last, fe_int(9));
    ex *gc = nullptr;
    EXPECT_EQ(fe_said([&] { gc = ex_call(ex_id(declare("g", g)), fe_int(1), 0); }), "");
    v = slot_values(gc);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1]->value.l, 9);
    // a function without a prototype takes extra arguments
    ty *h = function(T(K_INT), 0);
    params(h, {{"x", T(K_INT)}});
    // The flag is taken off again after the parameter is declared, so h counts as having no
    // prototype in the calls that follow.
    h->flags &= ~TY_PROTOTYPE;
    ex *hc = ex_call(ex_id(declare("h", h)), args({one, two, str}), 0);
    v = slot_values(hc);
    ASSERT_EQ(v.size(), 3u);
    // A slot beyond the declared parameters has no formal, so its aux.ident is null, and the value
    // is passed without conversion to a parameter type. Code that walks the slots must allow for
    // this.
    EXPECT_EQ(hc->opnd[1]->opnd[1]->aux.ident, nullptr);
    EXPECT_EQ(v[1], two);
    // The positional 1 has already filled x, so naming x afterwards is a second value even though
    // extra arguments are allowed.
    EXPECT_EQ(fe_said([&] { ex_call(ex_id(h->members->owner), args({one, named("x", two)}), 0); }),
              E + "call h specifies more than one value for parameter x\n");
    EXPECT_EQ(fe_said([&] { ex_call(ex_id(declare("h2", h)), args({one, two, p_ex_special}), 0); }),
              E + "call h2 has too many actual parameters\n");
    EXPECT_EQ(text(ex_call(ex_id(declare("h3", h)), args({one, two}), 0)), "h3 (1,2)");
}

TEST_F(Names, CallsOfObjectsAndMethods) {
    // a node type with a method of its own and a nocharacter one
    ty *desk = tg_begin(K_SERVICE_NODE, id_new("Desk"), nullptr);
    id *work = declare("work", function(T(K_PORT)));
    ty *qf = function(T(K_INT));
    // The three methods differ in one flag: work is plain, qlength is nocharacter and maker is
    // static. From a command just qlength may be called on the node.
    qf->flags |= TY_NOCHARACTER;
    id *qlength = declare("qlength", qf);
    ty *sf = function(T(K_PORT));
    sf->flags |= TY_STATIC;
    id *maker = declare("maker", sf);
    tg_finish(desk);
    ex *d = ex_id(declare("d", desk, EXTERN));
    std::string said;
    ex *c = nullptr;
    // the default method of an object is its call
    said = fe_said([&] { c = ex_call(d, nullptr, 0); });
    EXPECT_EQ(said, E + "cannot call service_node method d.f_method from KEL/rti\n");
    EXPECT_EQ(c, p_ex_error);
    said = fe_said([&] { c = ex_call(ex_field('.', d, "work"), nullptr, 0); });
    EXPECT_EQ(said, E + "cannot call service_node method work from KEL/rti\n");
    // a nocharacter method is allowed: its instance is the member's base
    said = fe_said([&] { c = ex_call(ex_field('.', d, "qlength"), nullptr, 0); });
    EXPECT_EQ(said, "");
    ASSERT_EQ(c->op, K_FUNCTION);
    // The object is kept as the instance in opnd[2] and is also passed by address in the first
    // slot, although the method was declared without parameters. The printed call shows neither
    // the slot nor the address.
    EXPECT_EQ(c->opnd[2], d);
    std::vector<ex *> v = slot_values(c);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]->op, K_ADDRESS);  // the reference parameter takes the object's address
    EXPECT_EQ(v[0]->opnd[0], d);
    EXPECT_EQ(text(c), "d .qlength ()");
    (void)qlength;
    // a static method takes no instance
    said = fe_said([&] { c = ex_call(ex_field('.', d, "maker"), nullptr, 0); });
    EXPECT_EQ(said, E + "cannot call service_node method maker from KEL/rti\n");
    (void)maker;
    // named without a base: the instance of an enclosing method, or none
    said = fe_said([&] { c = ex_call(ex_id(work), nullptr, 0); });
    EXPECT_EQ(said, E + "call to method work requires an instance\n");
    // With the parameters of work current, a call without a base takes the instance of that
    // method. It is read through the first parameter of work, the one that receives the object.
    cx_push(work->type->members);
    said = fe_said([&] { c = ex_call(ex_id(qlength), nullptr, 0); });
    EXPECT_EQ(said, "");
    ASSERT_EQ(c->op, K_FUNCTION);
    ASSERT_NE(c->opnd[2], nullptr);
    EXPECT_EQ(ex_subexpr(c->opnd[2])->opnd[0]->aux.ident, work->type->members->first);
    cx_pop(work->type->members);
    // a method reached through a computed expression
    cx_push(work->type->members);
    // The callee is a cast expression and has no name, which is why the expected message has two
    // spaces after "method".
    ex *computed = ex_cast(qlength->type, fe_var(ty_point(qlength->type), "mp", 0));
    said = fe_said([&] { c = ex_call(computed, nullptr, 0); });
    EXPECT_EQ(said, E + "cannot call nested service_node method  from KEL/rti\n");
    cx_pop(work->type->members);
    // a resource method: only in a resource statement
    ty *pool = tg_begin(K_RESOURCE, id_new("Pool"), nullptr);
    declare("grab", function(T(K_INT)));
    ty *ff = function(T(K_INT));
    ff->flags |= TY_NOCHARACTER;
    declare("free_count", ff);
    tg_finish(pool);
    ex *r = ex_id(declare("r", pool, EXTERN));
    EXPECT_EQ(fe_said([&] { ex_call(ex_field('.', r, "grab"), nullptr, 0); }),
              E + "cannot call resource method grab here\n");
    // These are the statement codes under which a resource method is allowed. The code is set back
    // to 0 so that the free_count call is tested outside them; it passes because it is
    // nocharacter.
    for (int code : {3, 7, 8, 9, 10}) {
        st_code = code;
        EXPECT_EQ(fe_said([&] { EXPECT_NE(ex_call(ex_field('.', r, "grab"), nullptr, 0), p_ex_error); }), "") << code;
    }
    st_code = 0;
    EXPECT_EQ(fe_said([&] { ex_call(ex_field('.', r, "free_count"), nullptr, 0); }), "");
    // inside a method of a submodel type being declared
    ty *sm = tg_begin(K_SUBMODEL, id_new("Plant"), nullptr);
    id *body = declare("body", function(T(K_PORT)));
    tg_finish(sm);
    // While the body of a submodel method is current the call to grab is accepted, although
    // st_code is 0.
    cx_push(body->type->members);
    EXPECT_EQ(fe_said([&] { ex_call(ex_field('.', r, "grab"), nullptr, 0); }), "");
    cx_pop(body->type->members);
    // calls of what cannot be called
    ex *x = ex_id(declare("x", T(K_INT), 0, 1));
    // A callee that is no function is reported with its text and type, but a callee that is
    // already the error node is passed through silently.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_call(x, nullptr, 0), p_ex_error); }), E + "invalid call x of type int\n");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_call(p_ex_error, nullptr, 0), p_ex_error); }), "");
    // a pointer to a function is called through
    ty *pf = ty_point(function(T(K_LONG)));
    ex *pc = ex_call(fe_var(pf, "pf"), nullptr, 0);
    // The function pointer gets an indirection, and the call takes its type from the function
    // pointed to.
    EXPECT_EQ(pc->opnd[0]->op, K_INDIRECT);
    EXPECT_EQ(pc->type, T(K_LONG));
}

// go and reset must be refused however the callee is reached: by name, through an alias, through a
// constant pointer or by address. The tests take these routes in turn.
TEST_F(Names, RunControlIsNotCalledFromCommands) {
    ty *f = function(T(K_VOID));
    id *go_fn = declare("go", f);
    id *reset_fn = declare("reset", f);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_call(ex_id(go_fn), nullptr, 0), p_ex_error); }),
              E + "cannot call function go here\n");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_call(ex_id(reset_fn), nullptr, 0), p_ex_error); }),
              E + "cannot call function reset here\n");
    // through an alias
    ex_name(K_ALIAS, scanned("g"), ex_id(go_fn));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_call(ex_id_context(scanned("g"), nullptr, K_FUNCTION), nullptr, 0), p_ex_error); }),
              E + "cannot call function go here\n");
    // through a constant pointer to it
    id *p = declare("pgo", ty_make_const(ty_point(f)), 0, 1);
    // (its value is an address, which is not evaluated before execution)
    EXPECT_EQ(fe_said([&] { id_initializer(p, ex_unary(K_ADDRESS, ex_id(go_fn))); }),
              E + "could not evaluate initialization\n");
    // Despite the message the initializer is kept, and the next call looks through it to the
    // function. If it were dropped, the pointer would hide what is called.
    ASSERT_NE(p->init, nullptr);
    EXPECT_EQ(fe_said([&] { ex_call(ex_id(p), nullptr, 0); }), E + "cannot call function go here\n");
    // under another name, by its address
    id *other = declare("start_run", f);
    // The name start_run is harmless, so only the address can give the function away. The same
    // identifier is then pointed at reset.
    other->address = (intptr_t)(void *)&go;
    EXPECT_EQ(fe_said([&] { ex_call(ex_id(other), nullptr, 0); }), E + "cannot call function start_run here\n");
    other->address = (intptr_t)(void *)&reset;
    EXPECT_EQ(fe_said([&] { ex_call(ex_id(other), nullptr, 0); }), E + "cannot call function start_run here\n");
    // other functions are called
    EXPECT_EQ(fe_said([&] { EXPECT_NE(ex_call(ex_id(declare("stop_it", f)), nullptr, 0), p_ex_error); }), "");
}

TEST_F(Names, SuspendingMethodsAndLocalAddresses) {
    ty *pi = ty_point(T(K_INT));
    // Makes a node type with a nocharacter method hold that takes a pointer, and returns a
    // variable of that type. The first letter of the tag picks the variable's name, dn for the
    // delay node and sn for the sink.
    auto node_with_method = [&](int kind, const char *tag) {
        ty *t = tg_begin(kind, id_new(tag), nullptr);
        ty *m = function(T(K_INT));
        m->flags |= TY_NOCHARACTER;
        params(m, {{"where", pi}});
        declare("hold", m);
        tg_finish(t);
        return ex_id(declare(tag[0] == 'D' ? "dn" : "sn", t, EXTERN));
    };
    ex *delay = node_with_method(K_DELAY_NODE, "Dly"), *sink = node_with_method(K_SINK_NODE, "Snk");
    ty *fn = function(T(K_VOID));
    cx_push(fn->members);
    // a function's local variable as the model's tables hold it; the
    // interpreter's own variables all have fixed addresses
    id *local = compiled_local("local", T(K_INT));
    id *fixed = declare("fixed", T(K_INT), STATIC);
    // The warning needs both conditions: a method of the delay node and the address of a local
    // without fixed storage. The sink node and the static variable each remove one of them, and
    // bit 0x400 of sw_nowarnings silences it.
    EXPECT_EQ(fe_said([&] { ex_call(ex_field('.', delay, "hold"), ex_unary(K_ADDRESS, ex_id(local)), 0); }),
              W + "call hold suspiciously uses auto local address\n");
    EXPECT_EQ(fe_said([&] { ex_call(ex_field('.', sink, "hold"), ex_unary(K_ADDRESS, ex_id(local)), 0); }), "");
    EXPECT_EQ(fe_said([&] { ex_call(ex_field('.', delay, "hold"), ex_unary(K_ADDRESS, ex_id(fixed)), 0); }), "");
    sw_nowarnings |= 0x400;
    EXPECT_EQ(fe_said([&] { ex_call(ex_field('.', delay, "hold"), ex_unary(K_ADDRESS, ex_id(local)), 0); }), "");
    // what yields a local's address
    id *arr = compiled_local("arr", fe_array(T(K_INT), 4));
    // ex_autoref returns the local variable whose address the expression yields, or null if there
    // is none. An array name used as a value and the address of an element both lead back to the
    // array.
    EXPECT_EQ(ex_autoref(ex_unary(K_ADDRESS, ex_id(local)), 0), local);
    EXPECT_EQ(ex_autoref(ex_upromote(ex_id(arr)), 0), arr);
    EXPECT_EQ(ex_autoref(ex_unary(K_ADDRESS, ex_index(ex_id(arr), fe_int(1))), 0), arr);
    // This is the value of the local, not its address, so nothing is reported.
    EXPECT_EQ(ex_autoref(ex_id(local), 0), nullptr);
    // The local's address sits in the third operand, which the condition 1 would not select; it is
    // found all the same, so both branches are searched.
    EXPECT_EQ(ex_autoref(ex_conditional(fe_int(1), fe_int(0, pi), ex_unary(K_ADDRESS, ex_id(local))), 0), local);
    EXPECT_EQ(ex_autoref(ex_unary(K_ADDRESS, ex_id(fixed)), 0), nullptr);
    cx_pop(fn->members);
    id *global = declare("global", T(K_INT), 0, 1);
    EXPECT_EQ(ex_autoref(ex_unary(K_ADDRESS, ex_id(global)), 0), nullptr);
}

TEST_F(Names, RunTimeNames) {
    // The first request declares the run-time name in the module context with the given result
    // type; the second finds that same identifier again.
    ex *f = ex_builtin_fun("r_log_and", T(K_INT));
    ASSERT_NE(f, nullptr);
    id *i = f->aux.ident;
    EXPECT_EQ(i->storage, STG_LINK_RTL | EXTERN);
    EXPECT_EQ(i->type->kind, K_FUNCTION);
    EXPECT_EQ(i->type->base, T(K_INT));
    EXPECT_TRUE(i->type->members->flags & CX_PARAMS);
    EXPECT_EQ(i->home, p_cx_module);
    EXPECT_EQ(ex_builtin_fun("r_log_and", T(K_INT))->aux.ident, i);
    ex *v = ex_builtin_var("g_expr_level", T(K_INT));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(ex_builtin_var("g_expr_level", T(K_INT))->aux.ident, v->aux.ident);
    // The name is already declared with result type int, so asking for it as long is a conflict: a
    // message and null, not a second declaration. The variable below behaves the same way.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_builtin_fun("r_log_and", T(K_LONG)), nullptr); }),
              E + "invalid builtin declaration r_log_and\n");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_builtin_var("g_expr_level", T(K_LONG)), nullptr); }),
              E + "invalid builtin declaration g_expr_level\n");
    // The type agrees here, but plain is an ordinary user variable without run-time linkage, so it
    // is not taken for a run-time name.
    declare("plain", T(K_INT), 0, 1);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ex_builtin_var("plain", T(K_INT)), nullptr); }),
              E + "invalid builtin declaration plain\n");
}

TEST_F(Names, GlobalInitializers) {
    // Applies ex_global_expr over the whole expression. Null means that no part was objected to;
    // otherwise the offending node comes back, which is bad itself and not the sum around it.
    auto check = [](ex *e) { return (ex *)ex_apply(1, ex_global_expr, e, 0); };
    id *fixed = declare("fx", T(K_INT), 0, 1);
    ty *fn = function(T(K_VOID));
    cx_push(fn->members);
    id *local = compiled_local("loc", T(K_INT));
    cx_pop(fn->members);
    EXPECT_EQ(check(ex_binary('+', fe_int(1), ex_id(fixed))), nullptr);
    ex *bad = ex_id(local);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(check(ex_binary('+', fe_int(1), bad)), bad); }),
              E + "identifier loc cannot be evaluated in global context\n");
    ex *assign = ex_assign('=', ex_id(fixed), fe_int(2));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(check(assign), assign); }), E + "invalid initializer operator =\n");
    ex *inc = ex_unary(K_PREINC, ex_id(fixed));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(check(inc), inc); }), E + "invalid initializer operator ++\n");
    // parameters, reeval and unshared variables, and aliases are accepted
    local->storage = STG_PARAMETER;
    EXPECT_EQ(check(ex_id(local)), nullptr);
}

TEST_F(Names, BreakdownExpressions) {
    ty *cat = fe_type(K_CATEGORY, TY_CONST);
    id *c = declare("bc", cat, EXTERN);
    // a constant category
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(sa_breakdown_expr(ex_id(c), 0)->aux.ident, c); }), "");
    // a category variable that is not const
    id *vc = declare("vc", T(K_CATEGORY), EXTERN);
    // With 0 as the second argument the expression must be a link-time constant, so a changeable
    // category is refused. With 1 that demand is dropped and the same expression passes.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(sa_breakdown_expr(ex_id(vc), 0), p_ex_error); }),
              E + "breakdown expression is not a link time constant\n");
    EXPECT_NE(sa_breakdown_expr(ex_id(vc), 1), p_ex_error);
    // an unshared variable: the prototype itself
    id *u = declare("bu", T(K_INT), STG_UNSHARED | EXTERN);
    // The parentheses are put on to show that the checks look through them: the inner node gets
    // EX_PLAIN, and the very node passed in is returned.
    ex *ue = ex_paren(ex_id(u));
    EXPECT_EQ(sa_breakdown_expr(ue, 0), ue);
    EXPECT_TRUE(ex_subexpr(ue)->flags & EX_PLAIN);
    EXPECT_TRUE(ue->flags & EX_FIXED_ADDR);
    // a resource must be a data resource
    ty *tok = tg_begin(K_RESOURCE, id_new("Tok"), nullptr);
    tg_finish(tok);
    ex *tr = ex_id(declare("tokr", tok, EXTERN));
    // The second argument is 1, so the link-time rule is out of play and the refusal comes from
    // the resource type alone.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(sa_breakdown_expr(tr, 1), p_ex_error); }),
              E + "resource breakdown items must be derived from t_data\n");
    // the library's t_data
    id *t_data = id_lookup("t_data", ID_TAG, nullptr);
    ASSERT_NE(t_data, nullptr);
    ty *data = t_data->type;
    ty *rows = tg_begin(K_RESOURCE, id_new("Rows"), data);
    tg_finish(rows);
    ex *dr = ex_id(declare("rows", rows, EXTERN));
    // Rows is derived from t_data and the variable is external, so both demands are met. The local
    // tmp of the same type fails the next check, since 0 asks for a link-time constant.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(sa_breakdown_expr(dr, 0), dr); }), "");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(sa_breakdown_expr(fe_var(rows, "tmp", 0), 0), p_ex_error); }),
              E + "breakdown expression is not a link time constant\n");
    // other types
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(sa_breakdown_expr(fe_double(1), 1), p_ex_error); }),
              E + "type double is not allowed in breakdown expressions\n");
}

TEST_F(Names, ReferencesBoundToTemporaries) {
    ty *ri = ref(T(K_INT));
    // a constant value: a temporary, without a word
    ex *e = nullptr;
    EXPECT_EQ(fe_said([&] { e = ex_assign_promote('=', ri, fe_int(5)); }), "");
    // The result has the form (tmp = 5, &tmp): the temporary is set first and its address is the
    // value, since a reference is stored as a pointer. At module level the temporary is static.
    ASSERT_EQ(e->op, ')');
    ex *list = e->opnd[0];
    ASSERT_EQ(list->op, ',');
    ex *set = list->opnd[0];
    ASSERT_EQ(set->op, '=');
    id *tmp = set->opnd[0]->aux.ident;
    EXPECT_EQ(strncmp(tmp->gname, "v_", 2), 0);
    EXPECT_EQ(tmp->type, T(K_INT));
    EXPECT_EQ(id_class(tmp), K_STATIC);
    EXPECT_EQ(list->opnd[1]->op, K_ADDRESS);
    EXPECT_EQ(e->type, ty_point(T(K_INT)));
    // a variable of another type: the temporary does not change it
    ex *ch = ex_id(declare("ch", T(K_CHAR), 0, 1));
    // A char cannot be referred to as an int, so its value is copied into an int temporary. The
    // warning says that changes made through the reference do not reach ch; bit 0x80 of
    // sw_nowarnings silences it.
    EXPECT_EQ(fe_said([&] { ex_assign_promote('=', ri, ch); }),
              W + "temporary generated for reference, original variable will not change\n");
    sw_nowarnings |= 0x80;
    EXPECT_EQ(fe_said([&] { ex_assign_promote('=', ri, ch); }), "");
    sw_nowarnings &= ~0x80u;
    // a parameter's default keeps the value itself
    EXPECT_EQ(ex_assign_promote('(', ri, ch), ch);
    // an initializer: the temporary takes the value at once
    ex *init = nullptr;
    EXPECT_EQ(fe_said([&] { init = ex_assign_promote('{', ref(fe_type(K_INT, TY_CONST)), fe_int(7)); }), "");
    // With '{' there is no assignment in the tree, just the address of the temporary. Its storage
    // exists already and holds 7, which the test reads directly from memory. The temporary is
    // plain int although the reference is to const int.
    ASSERT_EQ(init->op, K_ADDRESS);
    id *t2 = init->opnd[0]->aux.ident;
    ASSERT_NE(t2->address, 0);
    EXPECT_EQ(*reinterpret_cast<int *>(t2->address), 7);
    EXPECT_EQ(t2->type, T(K_INT));
    // inside a function the temporary is local
    ty *fn = function(T(K_VOID));
    cx_push(fn->members);
    e = ex_assign_promote('=', ri, fe_int(5));
    // The chain of operands goes from the parenthesis to the comma, the assignment and then the
    // temporary, which must not be static while a function's context is current.
    EXPECT_NE(id_class(e->opnd[0]->opnd[0]->opnd[0]->aux.ident), K_STATIC);
    cx_pop(fn->members);
}
