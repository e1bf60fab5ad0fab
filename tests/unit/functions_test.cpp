// Function parameters and methods: parameters with their checks and
// defaults, with-lists, methods of object types (return types, instance
// parameters, qualifiers), the start of function blocks, generated names,
// node aliases and their hiding warning, and the vertices of a topology.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "stack.h"
#include "vez_fn.h"
#include "vez_lx.h"
#include "vez_scan.h"
#include "vez_tg.h"

namespace {

// Drives the front end's function, method and topology routines on types and declarations built by
// hand, then compares links, flags and the exact text written to standard error. Helpers that
// declare something work in the current context, so a test pushes a function's members before
// calling param, and calls member between record and tg_finish to give a type its fields.
// Statements within a test depend on earlier ones: names already declared, contexts still pushed
// and switch bits still set decide what later calls report. The fixture initialises the units
// afresh before each test and closes leftover contexts after it.
ty *T(int kind) { return ty_basic(kind); }

struct Functions : testing::Test {
    unsigned nowarn = 0;
    void SetUp() override {
        fe_init();
        // Saved because some tests set bits to silence warnings and may stop at a failed assertion
        // before clearing them.
        nowarn = sw_nowarnings;
    }
    // Some tests leave contexts pushed on purpose; popping stops at the module's own context,
    // which stays.
    void TearDown() override {
        while (p_cx_dcl && p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
        sw_nowarnings = nowarn;
        fe_unhook();
    }
};

ty *function(ty *ret, uint32_t flags = 0) {
    ty *d = ty_create(K_FUNCTION, nullptr);
    d->flags = flags;
    return ty_build(d, ret);
}

id *param(const char *name, ty *type, uint32_t storage = 0) {
    id *p = id_create(ID_ORDINARY, name);
    p->type = type;
    p->storage = storage;
    return fn_declare(p);
}

ty *record(int kind, const char *name, ty *base = nullptr) { return tg_begin(kind, id_new(name), base); }

id *member(const char *name, ty *type, uint32_t storage = 0) {
    id *i = id_new(name);
    i->type = type;
    i->storage = storage;
    return id_declare(i, 0);
}

// The node gets the element type, so a subscript of a two-dimensional array is itself an array and
// can be subscripted again.
ex *subscript(ex *array, ex *index) {
    ex *e = ex_create(p_ss_perm, '[', array, index);
    e->type = array->type->base;
    return e;
}

}  // namespace

TEST_F(Functions, Parameters) {
    std::string E = "KEL/rti: ERROR, ";
    ty *f = function(T(K_INT));
    cx_push(f->members);
    // (void): a prototype without parameters
    id *v = param("", T(K_VOID));
    EXPECT_TRUE(f->flags & TY_PROTOTYPE);
    EXPECT_EQ(f->members->first, nullptr);
    // The caller still gets an identifier back, and this flag is how it can tell that the list
    // does not hold it.
    EXPECT_TRUE(v->flags & ID_NOT_ADDED);
    // (void x) and what follows are added
    id *vx = param("vx", T(K_VOID));
    EXPECT_EQ(f->members->first, vx);
    id *a = param("a", fe_array(T(K_INT), 3));
    // As in C, an array parameter becomes a pointer to its element: int[3] turns into int *.
    // Comparing type pointers works because built types are uniqued.
    EXPECT_EQ(a->type, ty_point(T(K_INT)));
    // Compared whole, not masked, so an extra flag bit would fail too.
    EXPECT_EQ(a->flags, ID_ORDINARY | ID_PARAM | ID_STORAGE);
    EXPECT_EQ(a->declaring, f->members);
    // register is dropped on data, refused on objects; other classes refused
    EXPECT_EQ(param("r", T(K_INT), K_REGISTER)->storage, 0u);
    // The text in said must match exactly, in order: the rs row shows that the storage class is
    // checked before passing by value. The row for a relies on the parameter a declared above, and
    // the error type stays silent so that one mistake is not reported twice.
    struct row {
        const char *name;
        ty *type;
        uint32_t storage;
        std::string said;
    } rows[] = {
        {"s", T(K_SUBMODEL), 0, E + "cannot pass submodel parameter s by value\n"},
        {"st", T(K_CONTINUOUS), 0, E + "cannot pass continuous parameter st by value\n"},
        {"t", T(K_TRANS), 0, E + "cannot pass trans parameter t by value\n"},
        {"fn", function(T(K_INT)), 0, E + "cannot pass function parameter fn by value\n"},
        {"z", tg_create(K_STRUCT, id_new("Z")), 0, E + "cannot declare zero length parameter struct z\n"},
        {"rs", T(K_RANDOM_STREAM), K_REGISTER,
         E + "invalid storage class for parameter rs\n" + E + "cannot pass random_stream parameter rs by value\n"},
        {"sc", T(K_INT), K_STATIC, E + "invalid storage class for parameter sc\n"},
        {"a", T(K_DOUBLE), 0, E + "redeclaration of a\n"},
        {"er", p_ty_error, 0, ""},
    };
    for (row &r : rows) {
        id *p = nullptr;
        EXPECT_EQ(fe_said([&] { p = param(r.name, r.type, r.storage); }), r.said) << r.name;
        // A refused class is cleared like a dropped one, so K_STATIC also ends up as 0.
        EXPECT_EQ(p->storage, 0u);
        EXPECT_EQ(f->members->last, p);  // added all the same
    }
    // a default value is converted as an argument
    id *d = param("d", T(K_DOUBLE));
    ex *one = fe_ex(1);
    fn_initializer(d, one);
    ASSERT_NE(d->init, nullptr);
    EXPECT_EQ(d->init->type, T(K_DOUBLE));
    // The int literal is kept under a conversion node to double, not replaced by a new literal.
    EXPECT_EQ(ex_subexpr(d->init->opnd[0]), one);
    // A null initializer is accepted, and the parameter comes back as it was.
    EXPECT_EQ(fn_initializer(d, nullptr), d);
    cx_pop(f->members);
}

TEST_F(Functions, ParametersFromTheFieldsOfAType) {
    ty *base = record(K_STRUCT, "B");
    member("b0", T(K_CHAR));
    tg_finish(base);
    ty *s = record(K_STRUCT, "S", base);
    member("x", T(K_INT));
    id *y = member("y", T(K_DOUBLE));
    y->init = fe_double(1.5);
    // The extern e and cp, the static st and the unnamed bit-field must be left out of the
    // parameters; the named bit-field w is kept.
    member("e", T(K_INT), K_EXTERN);
    member("st", T(K_INT), K_STATIC);
    member("", fe_bits(T(K_INT), 4));
    member("cp", ap_ty[67], K_EXTERN);
    member("w", fe_bits(T(K_INT), 3));
    tg_finish(s);
    ty *f = function(T(K_INT));
    cx_push(f->members);
    // The fields are reached through the pointer, and the pointer type itself is returned.
    EXPECT_EQ(fn_declare_with_ty(ty_point(s)), ty_point(s));
    std::string names;
    for (id *p = f->members->first; p; p = p->next) {
        names += std::string(p->name) + " ";
        EXPECT_EQ(p->flags & (ID_PARAM | ID_STORAGE), uint32_t(ID_PARAM | ID_STORAGE));
        EXPECT_EQ(p->declaring, f->members);
        EXPECT_EQ(p->storage, 0u);
    }
    // The base's field comes first, then the type's own in order of declaration.
    EXPECT_EQ(names, "b0 x y w ");
    // The parameter shares the field's default expression; it is the same node, not a copy.
    EXPECT_EQ(cx_lookup("y", ID_PARAM, f->members)->init, y->init);
    // a type without fields of its own
    std::string said = fe_said([&] { EXPECT_EQ(fn_declare_with_ty(T(K_INT)), p_ty_error); });
    EXPECT_EQ(said, "KEL/rti: ERROR, type int is not a structured type\n");
    EXPECT_EQ(fe_said([&] { fn_declare_with_ty(p_ty_error); }), "");
    cx_pop(f->members);
}

TEST_F(Functions, MethodsOfObjectTypes) {
    std::string E = "KEL/rti: ERROR, ";
    // a node method returning double returns a port
    ty *f = function(T(K_DOUBLE));
    EXPECT_EQ(fe_said([&] { fn_method(f, T(K_DELAY_NODE), 0); }),
              E + "characteristic delay_node method must return a port value\n");
    // The return type is corrected in spite of the error, so the declaration can go on with a
    // usable method type.
    EXPECT_EQ(f->base, T(K_PORT));
    EXPECT_EQ(f->applies, T(K_DELAY_NODE));
    EXPECT_TRUE(f->flags & TY_PROTOTYPE);
    id *c = f->members->first;
    // Names are interned, so equal text has one address and comparing pointers is enough.
    EXPECT_EQ(c->name, lx_p_node);
    EXPECT_EQ(c->flags, 0x9901u);
    EXPECT_EQ(c->type->base, T(K_DELAY_NODE));
    // the return rules of the other kinds
    ty *sized = record(K_STRUCT, "Rec");
    member("v", T(K_INT));
    tg_finish(sized);
    // want is the return type after the call. It can change without a message: for a random
    // stream, the TY_ROW_DEFAULT_INT row turns into double silently, while T(K_INT) gives an
    // error. A struct's method keeps that same row unchanged.
    struct row {
        int kind;
        ty *ret;
        ty *want;
        std::string said;
    } rows[] = {
        {K_RESOURCE, ty_point(T(K_CHAR)), ty_point(T(K_CHAR)), ""},
        {K_RESOURCE, sized, T(K_INT), E + "characteristic resource method must return a scalar value\n"},
        {K_RANDOM_STREAM, T(K_INT), T(K_DOUBLE), E + "characteristic random_stream method must return a double value\n"},
        {K_RANDOM_STREAM, ap_ty[TY_ROW_DEFAULT_INT], T(K_DOUBLE), ""},
        {K_SUBMODEL, T(K_PORT), T(K_PORT), ""},
        {K_CONTINUOUS, T(K_DOUBLE), T(K_DOUBLE), ""},
        {K_STRUCT, ap_ty[TY_ROW_DEFAULT_INT], ap_ty[TY_ROW_DEFAULT_INT], ""},
    };
    for (row &r : rows) {
        sw_nowarnings |= 1;  // a record returned by value
        ty *m = function(r.ret);
        // Cleared again before fn_method, so that the switch cannot hide a diagnostic the row
        // expects.
        sw_nowarnings &= ~1u;
        EXPECT_EQ(fe_said([&] { fn_method(m, T(r.kind), 1); }), r.said) << ap_yy_keyword[r.kind];
        EXPECT_EQ(m->base, r.want) << ap_yy_keyword[r.kind];
    }
    // no rule for a nocharacter method
    ty *nc = function(T(K_INT), TY_NOCHARACTER);
    EXPECT_EQ(fe_said([&] { fn_method(nc, T(K_SERVICE_NODE), 0); }), "");
    EXPECT_EQ(nc->base, T(K_INT));
    // a static method has no instance; a const method's refers to a const
    // object; "..." keeps the function without prototype
    ty *st = function(T(K_PORT), TY_STATIC | TY_ELLIPSIS);
    fn_method(st, T(K_SINK_NODE), 0);
    EXPECT_EQ(st->members->first, nullptr);
    EXPECT_FALSE(st->flags & TY_PROTOTYPE);
    ty *cm = function(T(K_PORT), TY_CONST);
    fn_method(cm, T(K_SUBMODEL), 0);
    ty *obj = cm->members->first->type->base;
    // Kind, flag and tag are compared one by one because the const-qualified type is not the basic
    // type itself.
    EXPECT_EQ(obj->kind, K_SUBMODEL);
    EXPECT_EQ(obj->flags & TY_CONST, TY_CONST);
    EXPECT_EQ(obj->tag, T(K_SUBMODEL)->tag);
    EXPECT_EQ(cm->members->first->name, lx_p_submodel);
    EXPECT_EQ(cm->members->flags & CX_MODULE, CX_MODULE);
    // refusals
    ty *plain = function(T(K_INT));
    EXPECT_EQ(fe_said([&] { fn_method(plain, T(K_INT), 0); }), E + "methods do not apply to type int\n");
    // A refused type leaves the function alone: it applies to nothing and gains no instance
    // parameter.
    EXPECT_EQ(plain->applies, nullptr);
    EXPECT_EQ(plain->members->first, nullptr);
    // f has applied to delay_node since the start of the test, so a second object type is an
    // error, yet applies still moves to the new one.
    EXPECT_EQ(fe_said([&] { fn_method(f, T(K_SINK_NODE), 0); }), E + "invalid member method type specifier\n");
    EXPECT_EQ(f->applies, T(K_SINK_NODE));
    // the method type is registered again under its new key
    ty copy = *cm;
    // The copy has the same contents at another address, so getting cm back shows that the table
    // finds the type as fn_method changed it. Had it stayed under its old key, this lookup would
    // not find it.
    EXPECT_EQ(ty_hash(&copy), cm);
}

TEST_F(Functions, WhichMethodsApply) {
    ty *a = record(K_SUBMODEL, "A");
    tg_finish(a);
    ty *b = record(K_SUBMODEL, "B", a);
    tg_finish(b);
    ty *m = function(T(K_PORT));
    fn_method(m, a, 0);
    // A method of a base applies to types derived from it, but not the other way round: m, made
    // for A, fits B, while n, made for B, gives null for A. A function that applies to no type
    // gives null as well.
    EXPECT_EQ(fn_applies(m, a), m);
    EXPECT_EQ(fn_applies(m, b), m);
    ty *n = function(T(K_PORT));
    fn_method(n, b, 0);
    EXPECT_EQ(fn_applies(n, a), nullptr);
    EXPECT_EQ(fn_applies(function(T(K_INT)), a), nullptr);
    id *i = member("fi", function(T(K_INT)));
    EXPECT_EQ(fn_check(i), i);
    id *v = member("vi", T(K_INT));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(fn_check(v), nullptr); }), "KEL/rti: ERROR, invalid function specifier vi\n");
}

TEST_F(Functions, BlocksOfFunctionsStartOutermostFirst) {
    ty *outer = function(T(K_INT)), *inner = function(T(K_INT)), *done = function(T(K_INT));
    cx_push(outer->members);
    cx *block = cx_push(cx_create(T(K_VOID), nullptr));
    cx_push(done->members);
    // Marked by hand so that a started context lies between inner and outer. Since outer must be
    // started all the same, the walk may not end at the first context that has the flag.
    done->members->flags |= CX_BLOCK_STARTED;
    cx_push(inner->members);
    // p_cx_dcl is inner's context here, the last one pushed.
    fn_compound_start(p_cx_dcl);
    EXPECT_TRUE(outer->members->flags & CX_BLOCK_STARTED);
    EXPECT_TRUE(inner->members->flags & CX_BLOCK_STARTED);
    EXPECT_FALSE(block->flags & CX_BLOCK_STARTED);  // not a function's
}

TEST_F(Functions, GeneratedNames) {
    id *f = member("f", function(T(K_INT)));
    f->gname = lx_create(-1, "f_thing", 0);
    // The leading "f_" gives way to the new prefix, as "b_" does below: "ef_" and "f_thing" make
    // "ef_thing". A name without such a start, like "plain", is kept whole behind the prefix.
    EXPECT_STREQ(fn_prefix("ef_", f), "ef_thing");
    f->gname = lx_create(-1, "b_body", 0);
    EXPECT_STREQ(fn_prefix("p_", f), "p_body");
    f->gname = lx_create(-1, "plain", 0);
    EXPECT_STREQ(fn_prefix("x", f), "xplain");
    std::string longer(120, 'q');
    f->gname = lx_create(-1, longer.c_str(), 0);
    // 4 + 120 = 124 characters go in and 64 remain.
    EXPECT_EQ(strlen(fn_prefix("pre_", f)), 64u);  // interned with truncation
    // The name is still the long one: a 4-character prefix was accepted with it, a 20-character
    // one ends the process. EXPECT_EXIT runs the call in a child process, so the other tests carry
    // on.
    EXPECT_EXIT(fn_prefix(std::string(20, 'p').c_str(), f), testing::ExitedWithCode(1),
                "Assertion failed: file \"vez_fn\"");
    EXPECT_EQ(fn_p_retval, lx_create(-1, "fn_retval", 0));
}

TEST_F(Functions, NodeAliases) {
    std::string E = "KEL/rti: ERROR, ", W = "KEL/rti: WARNING, ";
    id *n = member("n", T(K_SERVICE_NODE), K_EXTERN);
    // This one reference serves as the target of most aliases below; tp_node stores the node
    // itself, as the check of init shows.
    ex *x = ex_ref(n);
    id *a = tp_node(id_new("al"), x);
    EXPECT_EQ(a->flags & 0x1080u, 0x1080u);
    EXPECT_EQ(a->storage, uint32_t(K_STATIC));
    EXPECT_EQ(a->type, n->type);
    EXPECT_EQ(a->init, x);
    EXPECT_EQ(a->home, p_cx_module);
    EXPECT_EQ(a->declaring, p_cx_module);
    EXPECT_EQ(p_cx_module->last, a);
    EXPECT_EQ(fe_said([&] { tp_node(id_new("al"), x); }), E + "redeclaration of identifier name al\n");
    id *bad = nullptr;
    EXPECT_EQ(fe_said([&] { bad = tp_node(id_new("bad"), fe_ex(1)); }), E + "node alias bad must refer to an object\n");
    // A refused target leaves the error expression as the initializer, not null, and the alias is
    // still returned.
    EXPECT_EQ(bad->init, p_ex_error);
    // hiding an outer declaration warns unless it is private; bit 9 of the
    // switch word silences it, bit 1 does not
    id *priv = member("pv", T(K_INT), STG_PRIVATE);
    // An assertion, because the silent case for pv below would prove nothing if the declaration
    // had changed the storage class.
    ASSERT_EQ(priv->storage, STG_PRIVATE);
    member("h1", T(K_INT), K_EXTERN);
    // A new context is needed: a second al in the module was a redeclaration, while the same name
    // one level further in only hides the outer one.
    cx_push(cx_create(T(K_VOID), nullptr));
    EXPECT_EQ(fe_said([&] { tp_node(id_new("n"), x); }), W + "declaration of n hides outer declaration in module veruve\n");
    EXPECT_EQ(fe_said([&] { tp_node(id_new("pv"), x); }), "");
    sw_nowarnings |= 1u << 1;
    EXPECT_EQ(fe_said([&] { tp_node(id_new("al"), x); }), W + "declaration of al hides outer declaration in module veruve\n");
    sw_nowarnings |= 1u << 9;
    EXPECT_EQ(fe_said([&] { tp_node(id_new("h1"), x); }), "");
    cx_pop(p_cx_dcl);
    // in a record or object type the alias is named after the type
    ty *s = record(K_SUBMODEL, "Sub");
    id *in = tp_node(id_new("inner"), x);
    tg_finish(s);
    EXPECT_STREQ(in->gname, "f_inner_Sub");
    EXPECT_EQ(in->home, p_cx_module);
    // Here the two links differ: the alias is declared among Sub's members but has its home in the
    // module, whereas al had the module for both.
    EXPECT_EQ(in->declaring, s->members);
}

TEST_F(Functions, VerticesOfATopology) {
    std::string E = "KEL/rti: ERROR, ";
    id *n = member("n", T(K_SERVICE_NODE), K_EXTERN);
    // Built from the inside out: the inner call makes 3 nodes, the outer one 2 rows of them, which
    // is arr[2][3] in C.
    id *arr = member("arr", fe_array(fe_array(T(K_DELAY_NODE), 3), 2), K_EXTERN);
    id *i = member("i", T(K_INT));
    ty *t = nullptr;
    id *found = nullptr;
    // The identifier comes back twice, as the result and through found, while t receives the type
    // of the vertex.
    EXPECT_EQ(tp_id(ex_ref(n), &t, &found), n);
    EXPECT_EQ(found, n);
    EXPECT_EQ(t, T(K_SERVICE_NODE));
    // arr[1][2]: with both subscripts applied, the type is the node and no longer an array, but
    // the identifier found is still arr.
    ex *one = subscript(subscript(ex_ref(arr), fe_ex(1)), fe_ex(2));
    EXPECT_EQ(tp_id(one, &t, &found), arr);
    EXPECT_EQ(t, T(K_DELAY_NODE));
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(tp_id(ex_ref(i), &t, &found), nullptr); }), E + "invalid vertex expression\n");
    EXPECT_EQ(fe_said([&] { tp_id(p_ex_error, &t, &found); }), "");
    // The type is a node's, so this gets past the check that refused i, but the operand of '*' is
    // not searched for an identifier, hence the different message.
    ex *deref = ex_create(p_ss_perm, '*', ex_ref(n), nullptr);
    deref->type = T(K_SERVICE_NODE);
    EXPECT_EQ(fe_said([&] { tp_id(deref, &t, &found); }), E + "missing vertex identifier\n");
    // the names of vertices
    EXPECT_STREQ(tp_name(ex_ref(n), -1), "n");
    // With -1 the name is taken from the expression alone. Otherwise the number is a flat index
    // over the dimensions not yet subscripted: for arr, 4 = 1 * 3 + 1 gives [1][1], and for
    // arr[1], 2 gives the last subscript.
    EXPECT_STREQ(tp_name(one, -1), "arr[1][2]");
    EXPECT_STREQ(tp_name(ex_ref(arr), 4), "arr[1][1]");
    EXPECT_STREQ(tp_name(subscript(ex_ref(arr), fe_ex(1)), 2), "arr[1][2]");
    // arr[i][0], where i is a variable, so no fixed name can be formed.
    ex *varying = subscript(subscript(ex_ref(arr), ex_ref(i)), fe_ex(0));
    std::string said = fe_said([&] { tp_name(varying, -1); });
    EXPECT_EQ(said, E + "vertex arr index should be constant\n");
    // a method called on a node: the call and its object apart
    id *m = member("go", function(T(K_PORT)));
    // The call n.go() is put together by hand: the object is opnd[0] of the '.' node, the method
    // is in aux.ident, and the '(' node goes on top.
    ex *callee = ex_create(p_ss_perm, '.', ex_ref(n), nullptr);
    callee->aux.ident = m;
    callee->type = m->type;
    ex *call = ex_create(p_ss_perm, '(', callee, nullptr);
    call->type = T(K_PORT);
    ex *got_call = nullptr, *object = nullptr;
    // The vertex is found beneath the call and the member selection. The caller gets the whole
    // call and the object expression separately, as the same nodes that were passed in.
    EXPECT_EQ(tp_vertex(call, &t, &found, &got_call, &object), n);
    EXPECT_EQ(got_call, call);
    EXPECT_EQ(object, callee->opnd[0]);
    // The name of a call shows the method in parentheses after the object, not the object before a
    // dot.
    EXPECT_STREQ(tp_name(call, -1), "n(go)");
}
