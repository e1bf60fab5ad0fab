// Contexts and identifiers: the interpreter's outermost context, new
// contexts and their scope owners, lookups through bases and hiding, the
// declaration stack and its internal errors, compatibility of parameter
// lists and of records; identifiers' name forms and adding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exception.h"
#include "fe.h"
#include "stack.h"
#include "veruve.h"
#include "vez_lx.h"

namespace {

struct Contexts : testing::Test {
    void SetUp() override { fe_init(); }
    void TearDown() override { fe_unhook(); }
};

ty *T(int kind) { return ty_basic(kind); }

id *member(cx *c, const char *name, ty *type, uint32_t flags = ID_ORDINARY) {
    id *i = id_create(flags, name);
    i->type = type;
    i->declaring = i->home = c;
    return id_add(i);
}

ty *function(std::initializer_list<ty *> params) {
    ty *d = ty_create(K_FUNCTION, nullptr);
    d->flags = TY_PROTOTYPE;
    ty *f = ty_build(d, T(K_INT));
    for (ty *p : params) member(f->members, "p", p, ID_ORDINARY | ID_PARAM);
    return f;
}

}  // namespace

TEST_F(Contexts, TheOutermostContextIsVeruvesFirst) {
    EXPECT_EQ(p_cx_module, &a_cx_veruve[0]);
    EXPECT_EQ(p_cx_dcl, p_cx_module);
    EXPECT_EQ(md_veruve.a_cx, (void *)a_cx_veruve);
    // the table's first identifier is the module's own
    EXPECT_EQ(p_cx_module->owner, &a_id_veruve[0]);
    EXPECT_EQ(a_id_veruve[0].type, p_cx_module->type);
    EXPECT_EQ(p_cx_module->flags, CX_MODULE | CX_BLOCK_STARTED);
    EXPECT_EQ(p_cx_module->type->kind, K_MODULE);
    EXPECT_STREQ(p_cx_module->owner->name, "veruve");
    EXPECT_EQ(p_cx_module->owner->flags & ID_REFERENCED, ID_REFERENCED);
    EXPECT_EQ(p_cx_module->module, p_cx_module);
    EXPECT_EQ(p_ss_curr, p_ss_perm);
    // it is the bottom of the declaration stack
    EXPECT_EQ(cx_active(p_cx_module), p_cx_module);
}

TEST_F(Contexts, NewContextsAndTheirScopeOwners) {
    cx *block = cx_create(T(K_VOID), nullptr);
    EXPECT_EQ(block->enclosing, p_cx_module);
    EXPECT_EQ(block->module, p_cx_module);
    EXPECT_EQ(block->scope, block);
    EXPECT_EQ(block->link, nullptr);
    cx_push(block);
    cx *rec = cx_create(T(K_STRUCT), nullptr);  // a record's scope owner is its enclosing one's
    EXPECT_EQ(rec->scope, block);
    EXPECT_EQ(rec->enclosing, block);
    cx *obj = cx_create(T(K_SUBMODEL), nullptr);
    EXPECT_EQ(obj->scope, obj);
    cx_pop(block);
}

TEST_F(Contexts, LookupThroughBasesAndHiding) {
    cx *base = cx_create(T(K_STRUCT), nullptr), *derived = cx_create(T(K_STRUCT), nullptr);
    derived->base = base;
    id *b_only = member(base, "only_base", T(K_INT));
    id *b_x = member(base, "x", T(K_INT));
    id *first = member(derived, "y", T(K_INT));
    id *later = member(derived, "y", T(K_DOUBLE));
    EXPECT_EQ(cx_lookup("only_base", ID_ORDINARY, derived), b_only);
    EXPECT_EQ(cx_lookup("x", ID_ORDINARY, derived), b_x);
    EXPECT_EQ(cx_lookup("y", ID_ORDINARY, derived), later);  // the later declaration
    EXPECT_NE(first, later);
    id *d_x = member(derived, "x", T(K_CHAR));
    EXPECT_EQ(cx_lookup("x", ID_ORDINARY, derived), d_x);  // hides the base's
    EXPECT_EQ(cx_lookup("x", ID_ORDINARY, base), b_x);
    // the mask selects; names are taken in their key form
    id *tag = member(derived, "x", T(K_STRUCT), ID_TAG);
    EXPECT_EQ(cx_lookup("x", ID_TAG, derived), tag);
    EXPECT_EQ(cx_lookup("x", ID_ORDINARY, derived), d_x);
    EXPECT_EQ(cx_lookup("x", ID_PARAM, derived), nullptr);
    id *spaced = member(derived, "'net load'", T(K_INT));
    EXPECT_EQ(cx_lookup("net  load", ID_ORDINARY, derived), spaced);
    EXPECT_EQ(cx_lookup("", ID_ORDINARY, derived), nullptr);
    EXPECT_EQ(cx_lookup("x", ID_ORDINARY, nullptr), nullptr);
    EXPECT_EQ(cx_lookup("nowhere", ID_ORDINARY, derived), nullptr);
    // a chain that loops back is walked a bounded number of times
    base->base = derived;
    EXPECT_EQ(cx_lookup("nowhere", ID_ORDINARY, derived), nullptr);
    EXPECT_EQ(cx_active(base), nullptr);
}

TEST_F(Contexts, DeclarationStack) {
    cx *a = cx_create(T(K_VOID), nullptr), *b = cx_create(T(K_STRUCT), nullptr);
    cx *base = cx_create(T(K_STRUCT), nullptr);
    b->base = base;
    EXPECT_EQ(cx_active(a), nullptr);
    EXPECT_EQ(cx_push(a), a);
    EXPECT_EQ(p_cx_dcl, a);
    EXPECT_EQ(a->link, p_cx_module);
    EXPECT_EQ(cx_push(b), b);
    EXPECT_EQ(cx_active(a), a);
    EXPECT_EQ(cx_active(base), base);  // a base of a pushed context
    EXPECT_EQ(cx_active(p_cx_module), p_cx_module);
    EXPECT_EQ(cx_pop(b), b);
    EXPECT_EQ(b->link, nullptr);
    EXPECT_EQ(p_cx_dcl, a);
    EXPECT_EQ(cx_active(base), nullptr);
    EXPECT_EQ(cx_pop(a), a);
    EXPECT_EQ(p_cx_dcl, p_cx_module);
    // on an empty stack a context links to itself and is seen as pushed
    cx_pop(p_cx_module);
    EXPECT_EQ(p_cx_dcl, nullptr);
    EXPECT_EQ(cx_active(p_cx_module), nullptr);
    cx_push(a);
    EXPECT_EQ(a->link, a);
    EXPECT_EQ(cx_active(a), a);
    EXPECT_EXIT(cx_push(a), testing::ExitedWithCode(1), "Assertion failed: file \"vez_cx\"");
    cx_pop(a);
    cx_push(p_cx_module);
    cx_push(b);
    EXPECT_EXIT(cx_pop(p_cx_module), testing::ExitedWithCode(1), "Assertion failed: file \"vez_cx\"");
    EXPECT_EXIT(cx_push(p_cx_module), testing::ExitedWithCode(1), "Assertion failed: file \"vez_cx\"");
    cx_pop(b);
}

TEST_F(Contexts, ParameterListsCompatibility) {
    ty *f1 = function({T(K_INT), T(K_DOUBLE)}), *f2 = function({T(K_INT)}), *f3 = function({T(K_INT), T(K_DOUBLE)});
    EXPECT_NE(cx_mismatch(TM_EXACT, f1->members, f2->members), nullptr);
    EXPECT_NE(cx_mismatch(TM_EXACT, f2->members, f1->members), nullptr);
    EXPECT_EQ(cx_mismatch(TM_EXACT, f1->members, f3->members), nullptr);
    ty *f4 = function({T(K_INT), T(K_CHAR)});
    EXPECT_NE(cx_mismatch(TM_REDECL, f1->members, f4->members), nullptr);
    // identifiers that are not ordinary parameters do not count
    member(f3->members, "local", T(K_CHAR));
    EXPECT_EQ(cx_mismatch(TM_EXACT, f1->members, f3->members), nullptr);
    EXPECT_EQ(cx_mismatch(TM_EXACT, f1->members, nullptr), nullptr);
    EXPECT_EQ(cx_mismatch(TM_EXACT, f1->members, f1->members), nullptr);
    // contexts of types of different kinds
    cx *rec = cx_create(T(K_STRUCT), nullptr);
    EXPECT_EQ(cx_mismatch(TM_EXACT, f1->members, rec), f1->members);
}

TEST_F(Contexts, RecordsCompatibility) {
    // contexts whose chains have a single entry are compatible
    cx *a = cx_create(T(K_STRUCT), nullptr), *b = cx_create(T(K_STRUCT), nullptr);
    member(a, "c", T(K_CHAR));
    member(b, "d", T(K_DOUBLE));
    EXPECT_EQ(cx_mismatch(TM_EXACT, a, b), nullptr);
    // levels are compared from the foundation inwards
    ty *s1 = fe_tag(K_STRUCT, "S"), *s2 = fe_tag(K_STRUCT, "S"), *other = fe_tag(K_STRUCT, "O");
    member(s1->members, "c", T(K_CHAR));
    member(s2->members, "c", T(K_CHAR));
    member(other->members, "c", T(K_CHAR));
    EXPECT_EQ(cx_mismatch(TM_ASSIGN, s1->members, s2->members), nullptr);
    EXPECT_NE(cx_mismatch(TM_ASSIGN, s1->members, other->members), nullptr);  // owners' names
    member(s2->members, "e", T(K_INT));
    EXPECT_NE(cx_mismatch(TM_ASSIGN, s1->members, s2->members), nullptr);  // number of fields
    // methods: a missing one is tolerated in assignments and redeclarations
    ty *m1 = fe_tag(K_SUBMODEL, "M"), *m2 = fe_tag(K_SUBMODEL, "M");
    ty *meth = function({});
    member(m1->members, "go", meth);
    EXPECT_EQ(cx_mismatch(TM_ASSIGN, m1->members, m2->members), nullptr);
    EXPECT_EQ(cx_mismatch(TM_REDECL, m1->members, m2->members), nullptr);
    EXPECT_NE(cx_mismatch(TM_EXACT, m1->members, m2->members), nullptr);
    member(m2->members, "go", function({T(K_INT)}));
    EXPECT_NE(cx_mismatch(TM_ASSIGN, m1->members, m2->members), nullptr);  // present but different
    // a method that is not an ordinary identifier is an internal error
    ty *m3 = fe_tag(K_SUBMODEL, "M");
    member(m3->members, "bad", meth, ID_PARAM);
    EXPECT_EXIT(cx_mismatch(TM_ASSIGN, m3->members, m2->members), testing::ExitedWithCode(1),
                "Assertion failed: file \"vez_cx\"");
}

TEST_F(Contexts, IdentifiersFromScannedNames) {
    id *i = id_create(ID_ORDINARY, "'net load'");
    EXPECT_STREQ(i->name, "'net load'");
    EXPECT_STREQ(i->gname, "net_load");
    EXPECT_EQ(i->key, lx_create(-1, "net_load", 0));
    EXPECT_EQ(i->flags, ID_ORDINARY | ID_NOT_ADDED);
    EXPECT_EQ(i->type, p_ty_error);
    EXPECT_EQ(i->home, p_cx_dcl);
    EXPECT_EQ(i->declaring, p_cx_dcl);
    EXPECT_EQ(i->address, 0);
    // a long generated name is cut; display and key forms stay whole
    std::string long_name(80, 'n');
    id *l = id_create(ID_ORDINARY, long_name.c_str());
    EXPECT_EQ(strlen(l->gname), 64u);
    EXPECT_EQ(strlen(l->name), 80u);
    // adding appends to the declaring context's list
    cx *c = cx_create(T(K_VOID), nullptr);
    id *x = id_create(ID_ORDINARY, "x"), *y = id_create(ID_ORDINARY, "y");
    x->declaring = c;
    x->home = nullptr;
    y->declaring = c;
    y->next = x;  // before adding: the earlier visible declaration
    id_add(x);
    id_add(y);
    EXPECT_EQ(c->first, x);
    EXPECT_EQ(c->last, y);
    EXPECT_EQ(x->next, y);
    EXPECT_EQ(y->next, nullptr);
    EXPECT_EQ(x->home, c);
    EXPECT_EQ(x->flags, ID_ORDINARY);
    // without a declaring context it goes to the current one
    id *z = id_create(ID_ORDINARY, "z");
    z->declaring = z->home = nullptr;
    id_add(z);
    EXPECT_EQ(z->declaring, p_cx_dcl);
    EXPECT_EQ(p_cx_dcl->last, z);
    EXPECT_EQ(cx_lookup("z", ID_ORDINARY, p_cx_dcl), z);
}
