// Identifiers and declarations: id_declare over a table of declarations in
// the places a command can make them (the prompt, a function, a block, the
// body of a record or object type), with their messages, flags, storage
// words and homes; initializers; redeclaration and hiding; lookups along
// the scopes and through two hand-made modules; qualified and generated
// names, reserved words, and declarations written as text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "init.h"
#include "stack.h"
#include "sy_machdep.h"
#include "veruve.h"
#include "vez_fn.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_tg.h"

namespace {

ty *T(int kind) { return ty_basic(kind); }
// storage classes as words of a storage word
constexpr uint32_t STATIC = K_STATIC, EXTERN = K_EXTERN;

struct Declarations : fe_declaring {};

ty *function(ty *ret, uint32_t flags = TY_PROTOTYPE) { return fe_function(ret, flags); }

id *declare(const char *name, ty *type, uint32_t storage = 0, int follows = 0) {
    return fe_declare(name, type, storage, follows);
}

// where a declaration is made
enum where { PROMPT, FUNCTION, BLOCK, SUBMODEL_BODY, STRUCT_BODY, PROMPT_BLOCK };

// pushes the contexts of a place; returns the innermost
cx *enter(where w) {
    switch (w) {
    case PROMPT:
        return p_cx_dcl;
    case FUNCTION: {
        ty *f = function(T(K_INT));
        return cx_push(f->members);
    }
    case BLOCK: {
        enter(FUNCTION);
        return cx_push(cx_create(T(K_VOID), nullptr));
    }
    case PROMPT_BLOCK:
        return cx_push(cx_create(T(K_VOID), nullptr));
    case SUBMODEL_BODY:
        return tg_begin(K_SUBMODEL, id_new("S"), nullptr)->members;
    case STRUCT_BODY:
        return tg_begin(K_STRUCT, id_new("R"), nullptr)->members;
    }
    return nullptr;
}

}  // namespace

TEST_F(Declarations, ClassesModifiersAndWhatMayBeDefinedWhere) {
    const uint32_t ST = ID_STORAGE | ID_FIXED;
    enum home { MOD, HERE };
    struct row {
        const char *what;
        where w;
        uint32_t storage;
        std::function<ty *()> type;
        std::string said;
        uint32_t flags;      // flags the identifier must carry
        uint32_t no_flags;   // flags it must not carry
        uint32_t storage_after;
        home h;
    };
    auto I = [] { return T(K_INT); };
    auto node = [] { return T(K_SERVICE_NODE); };
    // a struct that is only declared: it has no size
    auto incomplete = [] { return tg_create(K_STRUCT, id_new("Fwd")); };
    std::string E = "KEL/rti: ERROR, ", W = "KEL/rti: WARNING, ";
    row rows[] = {
        {"int at the prompt", PROMPT, 0, I, "", ID_ORDINARY | ID_DEFINED | ST, 0, 0, MOD},
        {"auto at the prompt", PROMPT, K_AUTO, I, E + "invalid storage class auto for x\n", ID_DEFINED | ST, 0, 0, MOD},
        {"register in a block", BLOCK, K_REGISTER, I, "", ID_DEFINED | ST, 0, K_REGISTER, HERE},
        {"auto of an object", BLOCK, K_AUTO, node,
         E + "invalid storage class auto for x\n" + E + "cannot define service_node x in this context\n" + E +
             "cannot allocate service_node x\n",
         0, 0, 0, HERE},
        {"public", PROMPT, STG_PUBLIC, I, E + "invalid storage class modifier for x\n", ST, 0, 0, MOD},
        {"protected without unshared", PROMPT, STG_PROTECTED, I, E + "invalid storage class modifier for x\n", ST, 0,
         0, MOD},
        {"protected unshared at the prompt", PROMPT, STG_PROTECTED | STG_UNSHARED, I,
         E + "cannot allocate int x\n", ID_OBJECT | ID_STORAGE, ID_FIXED,
         STG_PROTECTED | STG_UNSHARED | STATIC, MOD},
        {"default on a variable", PROMPT, STG_DEFAULT, I, E + "invalid storage class modifier for x\n", ST, 0, 0,
         MOD},
        {"parameter at the prompt", PROMPT, STG_PARAMETER, I, E + "cannot allocate int x\n", ID_OBJECT | ST, 0,
         STG_PARAMETER | STATIC, MOD},
        {"parameter in a block at the prompt", PROMPT_BLOCK, STG_PARAMETER, I,
         E + "invalid storage class modifier for x\n", ID_STORAGE, 0, 0, HERE},
        {"parameter in a function", BLOCK, STG_PARAMETER, I, E + "cannot allocate int x\n", ID_OBJECT | ID_STORAGE, 0,
         STG_PARAMETER, HERE},
        {"reeval of a record", PROMPT, STG_REEVAL, [] { return T(K_STRUCT); },
         E + "invalid storage class modifier for x\n" + E + "cannot declare zero length object struct x\n" + E +
             "cannot allocate struct x\n",
         0, 0, 0, MOD},
        {"parameter and unshared", PROMPT, STG_PARAMETER | STG_UNSHARED, I,
         E + "invalid storage class modifier for x\n", ST, 0, 0, MOD},
        {"unshared object", PROMPT, STG_UNSHARED, node,
         E + "invalid storage class modifier for x\n" + E + "cannot allocate service_node x\n", 0, 0, K_STATIC, MOD},
        {"unshared in a struct", STRUCT_BODY, STG_UNSHARED, I, E + "invalid storage class modifier for x\n",
         ID_STORAGE, ID_FIXED, 0, HERE},
        // an unshared member of an object type stays a field of it
        {"unshared in a submodel type", SUBMODEL_BODY, STG_UNSHARED, I, "", ID_OBJECT | ID_DEFINED | ID_STORAGE,
         ID_FIXED, STG_UNSHARED, HERE},
        {"static unshared in a struct", STRUCT_BODY, STG_UNSHARED | STATIC, I, E + "cannot allocate int x\n",
         ID_OBJECT | ID_STORAGE, ID_FIXED, STG_UNSHARED | STATIC, MOD},
        {"submodel in a function", BLOCK, 0, [] { return T(K_SUBMODEL); },
         E + "cannot define submodel x in this context\n" + E + "cannot allocate submodel x\n", 0, 0, 0, HERE},
        {"node in a struct", STRUCT_BODY, 0, node,
         E + "cannot define service_node x in this context\n" + E + "cannot allocate service_node x\n", 0, 0,
         K_STATIC, MOD},
        {"node in a submodel type", SUBMODEL_BODY, 0, node, E + "cannot allocate service_node x\n", ID_OBJECT, 0,
         K_STATIC, MOD},
        {"resource in a node type", PROMPT, 0, [] { return T(K_RESOURCE); }, E + "cannot allocate resource x\n",
         ID_OBJECT | ST, 0, K_STATIC, MOD},
        {"trans", PROMPT, 0, [] { return T(K_TRANS); }, E + "cannot define trans x\n", ST, 0, 0, MOD},
        {"typedef of trans", PROMPT, K_TYPEDEF, [] { return T(K_TRANS); }, "", ST, ID_DEFINED, K_TYPEDEF, MOD},
        {"statistic", PROMPT, 0, [] { return T(K_STATISTIC); }, E + "cannot define statistic x\n", ST, 0, 0, MOD},
        {"bit field at the prompt", PROMPT, 0, [] { return fe_bits(T(K_INT), 3); },
         E + "cannot define : x in this context\n", ST, 0, 0, MOD},
        {"bit field in a struct", STRUCT_BODY, 0, [] { return fe_bits(T(K_INT), 3); }, "", ID_DEFINED | ID_STORAGE,
         ID_FIXED, 0, HERE},
        {"extern at the prompt", PROMPT, K_EXTERN, I, "", ST, ID_DEFINED, K_EXTERN, MOD},
        {"zero length object", PROMPT, 0, incomplete,
         E + "cannot declare zero length object struct x\n" + E + "cannot allocate struct x\n", ID_DEFINED, 0, 0, MOD},
        {"array of zero length objects", PROMPT, 0, [=] { return fe_array(incomplete(), 3); },
         E + "cannot declare array x of zero length objects\n" + E + "cannot allocate array x\n", ID_DEFINED, 0, 0, MOD},
        {"array without dimension", PROMPT, 0, [] { return ty_create(K_ARRAY, T(K_INT)); },
         E + "cannot declare zero length object array x\n" + E + "cannot allocate array x\n", ID_DEFINED, 0, 0, MOD},
        {"const port in a function", BLOCK, 0, [] { return ap_ty[67]; }, "", ID_DEFINED | ST, 0, K_STATIC, MOD},
        {"const int at the prompt", PROMPT, 0, [] { return ap_ty[60]; }, "",
         ID_DEFINED | ST | ID_CONST | ID_VALUE_KNOWN | ID_VALUE_CACHED, 0, 0, MOD},
    };
    for (row &r : rows) {
        SCOPED_TRACE(r.what);
        fe_init();
        delete symbols;
        symbols = new fe_symbols;
        cx *here = enter(r.w);
        ty *type = r.type();
        id *x = nullptr;
        EXPECT_EQ(fe_said([&] { x = declare("x", type, r.storage); }), r.said);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->flags & r.flags, r.flags);
        EXPECT_EQ(x->flags & r.no_flags, 0u);
        EXPECT_FALSE(x->flags & ID_NOT_ADDED);
        EXPECT_EQ(x->storage, r.storage_after);
        EXPECT_EQ(x->declaring, here);
        EXPECT_EQ(x->home, r.h == MOD ? p_cx_module : here);
        EXPECT_EQ(here->last, x);
        bool fixed = (x->flags & ID_FIXED) && x->address && id_class(x) != K_EXTERN && r.said.empty();
        if (fixed) {
            // storage of its own, zero-filled, named in the symbol table
            EXPECT_TRUE(ss_resides(p_ss_perm, reinterpret_cast<void *>(x->address)));
            EXPECT_EQ(x->address % 8, 0);
            EXPECT_EQ(id_lookup_addr(reinterpret_cast<void *>(x->address)), x);
        }
        while (p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
    }
    // the warning of an unshared identifier that a trans field has
    fe_field(T(K_TRANS), "ts_name", ty_point(T(K_CHAR)));
    EXPECT_EQ(fe_said([&] { enter(BLOCK), declare("ts_name", T(K_INT), STG_UNSHARED); }),
              W + "unshared identifier \"ts_name\" conflicts with trans field\n" + E +
                  "cannot allocate int ts_name\n");
}

TEST_F(Declarations, AVariableAtThePromptTakesItsValueAtOnce) {
    id *x = declare("x", T(K_INT), 0, 1);
    ASSERT_TRUE(x->flags & ID_FIXED);
    int *p = reinterpret_cast<int *>(x->address);
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(fe_folds(), 0);  // declaring evaluates nothing
    EXPECT_EQ(id_initializer(x, fe_const(T(K_INT), 42)), x);
    EXPECT_EQ(*p, 42);
    EXPECT_EQ(fe_folds(), 1);
    ASSERT_NE(x->init, nullptr);
    EXPECT_EQ(x->init->type, T(K_INT));
    // a symbol of its own, under its display name
    const char *name;
    id *found;
    sy_lookup(p, &found, &name, nullptr);
    EXPECT_EQ(found, x);
    EXPECT_STREQ(name, "x");
    // a double, and a constant that takes its initializer's constant bits
    id *d = declare("d", T(K_DOUBLE), 0, 1);
    id_initializer(d, fe_double(2.5));
    EXPECT_EQ(*reinterpret_cast<double *>(d->address), 2.5);
    id *c = declare("c", ap_ty[60], 0, 1);
    EXPECT_EQ(c->flags & 0x30001u, 0x30001u);
    id_initializer(c, fe_const(T(K_INT), 3));
    // the converted initializer's value was computed when it was stored
    EXPECT_EQ(c->flags & 0x30001u, uint32_t(ID_CONST | ID_VALUE_KNOWN | ID_VALUE_CACHED));
    EXPECT_EQ(*reinterpret_cast<int *>(c->address), 3);
    // an initializer that cannot be evaluated
    id *y = declare("y", T(K_INT), 0, 1);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(id_initializer(y, fe_var(T(K_INT))), nullptr); }),
              "KEL/rti: ERROR, could not evaluate initialization\n");
}

TEST_F(Declarations, InitializersOfOtherDeclarations) {
    std::string E = "KEL/rti: ERROR, ";
    // a local variable's initialization waits for its block
    cx *block = enter(BLOCK);
    id *x = declare("x", T(K_INT), K_AUTO, 1);
    EXPECT_EQ(id_initializer(x, fe_const(T(K_INT), 7)), x);
    EXPECT_EQ(fe_folds(), 0);
    ASSERT_NE(block->pending, nullptr);
    EXPECT_EQ(block->pending->op, ',');
    ex *assign = block->pending->opnd[0];
    EXPECT_EQ(assign->op, '{');
    EXPECT_EQ(assign->type, T(K_INT));
    EXPECT_EQ(assign->opnd[0]->aux.ident, x);
    EXPECT_EQ(assign->opnd[1], x->init);
    id *y = declare("y", T(K_INT), K_AUTO, 1);
    id_initializer(y, fe_braces({fe_const(T(K_INT), 8)}));  // one element in braces stands for it
    EXPECT_EQ(block->pending->opnd[1]->opnd[0]->opnd[0]->aux.ident, y);
    while (p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
    // a block at the prompt runs once: its variables take their values at once
    enter(PROMPT_BLOCK);
    id *once = declare("once", T(K_INT), 0, 1);
    id_initializer(once, fe_const(T(K_INT), 9));
    EXPECT_EQ(*reinterpret_cast<int *>(once->address), 9);
    cx_pop(p_cx_dcl);
    // what cannot be initialized
    struct row {
        std::function<id *()> decl;
        std::function<ex *()> init;
        std::string said;
    } rows[] = {
        {[] { return declare("a", fe_array(T(K_INT), 2), 0, 1); }, [] { return fe_braces({fe_ex(1)}); },
         E + "array a cannot be initialized in block scope\n"},
        {[] { return declare("i", T(K_INT), 0, 1); }, [] { return fe_braces({fe_ex(1), fe_ex(2)}); },
         E + "invalid initializer for int i\n"},
        {[] { return declare("p", ty_point(T(K_INT)), 0, 1); }, [] { return fe_double(1.0); },
         E + "type * and type double are incompatible\n" + E + "explicit cast required for assignment\n" + E +
             "invalid initializer for * p\n"},
        {[] { return declare("e", T(K_INT), K_EXTERN, 0); }, [] { return fe_ex(1); },
         E + "invalid initialization of int e\n"},
        {[] { return declare("f", function(T(K_INT)), 0, 1); }, [] { return fe_ex(1); },
         E + "cannot allocate function f\n" + E + "invalid initialization of function f\n"},
        {[] { return declare("q", ap_ty[67], 0, 1); }, [] { return fe_ex(1); }, E + "cannot initialize port q\n"},
        {[] { return declare("r", ty_build(ty_create(K_REFERENCE, nullptr), T(K_INT)), 0, 1); },
         [] { return (ex *)nullptr; }, E + "reference object r uninitialized\n"},
        {[] { return declare("z", T(K_INT), 0, 1); }, [] { return p_ex_error; }, ""},
    };
    for (row &r : rows) {
        std::string said = fe_said([&] {
            id *i = r.decl();
            id_initializer(i, r.init());
        });
        EXPECT_EQ(said, r.said);
    }
    // an identifier already initialized is an internal error
    id *twice = declare("twice", T(K_INT), 0, 1);
    id_initializer(twice, fe_ex(1));
    EXPECT_EXIT(id_initializer(twice, fe_ex(2)), testing::ExitedWithCode(1), "Assertion failed: file \"vez_id\"");
}

TEST_F(Declarations, AnInitializedIdentifierMovesToTheEndOfItsList) {
    id *a = declare("a", T(K_INT), 0, 1);
    id *b = declare("b", T(K_INT));
    id_initializer(b, nullptr);
    EXPECT_EQ(p_cx_module->last, b);
    id_initializer(a, fe_ex(1));
    EXPECT_EQ(p_cx_module->last, a);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, nullptr);
}

TEST_F(Declarations, ConstantRecordsOfPhasesAndPorts) {
    id *ph = declare("ph", ap_ty[66], 0, 0);
    EXPECT_EQ(id_initializer(ph, nullptr), ph);
    ci *c = *reinterpret_cast<ci **>(ph->address);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->h.kind, K_PHASE);
    EXPECT_STREQ(c->h.name, "ph");
    EXPECT_EQ(c->h.owner, &md_veruve.h);
    EXPECT_EQ(c->h.flags, 0);
    EXPECT_EQ(c->h.trace_chain, nullptr);
    EXPECT_TRUE(ss_resides(p_ss_ci, c));
}

TEST_F(Declarations, RedeclarationAndHiding) {
    std::string E = "KEL/rti: ERROR, ", W = "KEL/rti: WARNING, ";
    // a function without class is extern; a compatible redeclaration keeps
    // the address the first one found
    static int code;
    sy_add(nullptr, "fun", &code);
    id *f1 = declare("fun", function(T(K_INT)));
    EXPECT_EQ(f1->storage, uint32_t(K_EXTERN));
    EXPECT_EQ(f1->address, (intptr_t)&code);
    EXPECT_EQ(fn_p_id, f1);
    id *f2 = nullptr;
    EXPECT_EQ(fe_said([&] { f2 = declare("fun", function(T(K_INT))); }), "");
    EXPECT_EQ(f2->address, (intptr_t)&code);
    EXPECT_EQ(fn_p_id, f2);
    EXPECT_EQ(f2->chain, f1);
    // every earlier declaration of the name is compared
    EXPECT_EQ(fe_said([&] { declare("fun", function(T(K_DOUBLE))); }),
              E + "redeclaration of function fun\n" + E + "function fun conflicts with a previous declaration\n" + E +
                  "function fun conflicts with a previous declaration\n");
    // the function main has the generated name f_main
    EXPECT_STREQ(declare("main", function(T(K_INT)))->gname, "f_main");
    // int x twice in one block; static int twice with the same type
    enter(BLOCK);
    declare("x", T(K_INT));
    EXPECT_EQ(fe_said([&] { declare("x", T(K_INT)); }), E + "redeclaration of int x\n");
    declare("s", T(K_INT), K_STATIC);
    EXPECT_EQ(fe_said([&] { declare("s", T(K_INT), K_STATIC); }), "");
    EXPECT_EQ(fe_said([&] { declare("s", T(K_DOUBLE), K_STATIC); }), E + "redeclaration of double s\n");
    while (p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
    // hiding a module-level variable from a block
    declare("g", T(K_INT));
    id *priv = declare("pv", T(K_INT), STG_PRIVATE);
    EXPECT_EQ(priv->storage, STG_PRIVATE);
    enter(BLOCK);
    EXPECT_EQ(fe_said([&] { declare("g", T(K_INT)); }), W + "declaration of g hides outer declaration in module veruve\n");
    EXPECT_EQ(fe_said([&] { declare("pv", T(K_INT)); }), "");
    declare("loc", T(K_INT), K_STATIC);  // a static of a function lives in the module
    enter(PROMPT_BLOCK);
    EXPECT_EQ(fe_said([&] { declare("loc", T(K_INT)); }), "");
    sw_nowarnings |= 1u << 1;
    EXPECT_EQ(fe_said([&] { declare("g", T(K_DOUBLE)); }), "");
}

TEST_F(Declarations, MembersAndMethods) {
    std::string E = "KEL/rti: ERROR, ", W = "KEL/rti: WARNING, ";
    // a method declared in its type, then defined outside it
    ty *s = tg_begin(K_STRUCT, id_new("S"), nullptr);
    id *field = declare("x", T(K_INT));
    EXPECT_STREQ(field->gname, "x");
    EXPECT_EQ(field->home, s->members);
    id *proto = declare("f", function(T(K_INT)));
    EXPECT_EQ(proto->storage, uint32_t(K_EXTERN));
    EXPECT_STREQ(proto->gname, "f_f_S");
    EXPECT_EQ(proto->home, p_cx_module);
    EXPECT_EQ(proto->declaring, s->members);
    EXPECT_EQ(proto->type->applies, s);
    EXPECT_EQ(proto->type->members->first->name, lx_create(-1, "c_struct", 0));
    EXPECT_EQ(fe_said([&] { declare("x", T(K_INT)); }), E + "field int x has already been defined\n");
    id *y = declare("y", T(K_INT), K_EXTERN);
    EXPECT_EQ(fe_said([&] { declare("y", T(K_DOUBLE), K_EXTERN); }),
              E + "previous field declaration does not match double y\n");
    EXPECT_EQ(y->home, p_cx_module);
    id *st = declare("st", T(K_INT), K_STATIC);
    EXPECT_STREQ(st->gname, "f_st_S");
    EXPECT_EQ(st->home, p_cx_module);
    tg_finish(s);
    EXPECT_EQ(st->address != 0, true);
    EXPECT_STREQ(id_field_name(st), "st::S");
    // the definition outside the type marks the earlier declaration
    id *def = id_new("f");
    def->type = function(T(K_INT));
    def->declaring = s->members;
    EXPECT_EQ(fe_said([&] { id_declare(def, 1); }), E + "cannot allocate function f\n");
    EXPECT_EQ(proto->flags & (ID_DEFINED | ID_NO_FIELD), uint32_t(ID_DEFINED | ID_NO_FIELD));
    EXPECT_STREQ(def->gname, "f_f_S");
    EXPECT_EQ(def->declaring, s->members);
    EXPECT_EQ(def->home, p_cx_module);
    // a member hiding one of a base type warns only with bit 5
    ty *d = tg_begin(K_STRUCT, id_new("D"), s);
    EXPECT_EQ(fe_said([&] { declare("x", T(K_INT)); }), "");
    sw_nowarnings |= 1u << 5;
    EXPECT_EQ(fe_said([&] { declare("y", T(K_INT)); }), W + "declaration of y hides outer declaration in struct S\n");
    tg_finish(d);
    // a method of an object type gets its instance parameter; a default
    // method replaces the inherited one once
    ty *sub = tg_begin(K_SUBMODEL, id_new("M"), nullptr);
    id *m = declare("run", function(T(K_PORT)), STG_DEFAULT);
    EXPECT_EQ(sub->method, m);
    EXPECT_EQ(m->type->members->first->name, lx_p_submodel);
    EXPECT_EQ(m->type->members->flags & CX_MODULE, CX_MODULE);
    EXPECT_EQ(fe_said([&] { declare("again", function(T(K_PORT)), STG_DEFAULT); }),
              E + "redeclaration of default function again\n");
    id *dbl = nullptr;
    EXPECT_EQ(fe_said([&] { dbl = declare("d", function(T(K_DOUBLE))); }),
              E + "characteristic submodel method must return a port value\n");
    EXPECT_EQ(dbl->type->base, T(K_PORT));
    // the print method's interface is tested
    int prints = fe_custom_prints();
    declare("print", function(T(K_PORT)));
    EXPECT_EQ(fe_custom_prints(), prints + 1);
    tg_finish(sub);
    // a default method of an anonymous type must name its type
    ty *anon = tg_begin(K_SUBMODEL, nullptr, nullptr);
    EXPECT_EQ(fe_said([&] { declare("dm", function(T(K_PORT)), STG_DEFAULT | EXTERN); }),
              W + "must name type containing method dm\n");
    tg_finish(anon);
    // a method declared in another context than its type's
    ty *fm = function(T(K_INT));
    cx_push(fm->members);
    id *wrong = id_new("w");
    wrong->type = function(T(K_INT));
    wrong->home = sub->members;
    EXPECT_EQ(fe_said([&] { id_declare(wrong, 0); }),
              E + "invalid method specifier function w\n" + E + "can not apply function w to object type\n");
    cx_pop(fm->members);
    // outside a type, a function that names an owner becomes its method
    ty *owned = function(T(K_PORT));
    owned->applies = T(K_SERVICE_NODE);
    id *om = declare("om", owned);
    EXPECT_EQ(om->type->members->first->name, lx_p_node);
    // qualifiers on a plain function
    EXPECT_EQ(fe_said([&] { declare("q", function(T(K_INT), TY_PROTOTYPE | TY_CONST)); }),
              E + "invalid prototype qualifiers\n");
}

TEST_F(Declarations, ModuleNamesAndReservedWords) {
    std::string E = "KEL/rti: ERROR, ";
    // the interpreter's module is referenced in its table: no new name
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(declare("m", T(K_MODULE)), p_cx_module->owner); }),
              E + "redefinition of module name\n");
    EXPECT_EQ(fe_said([&] { declare("m", T(K_MODULE), K_STATIC); }), E + "invalid module name definition\n");
    // an unreferenced module identifier takes the new names
    p_cx_module->owner->flags &= ~ID_REFERENCED;
    const char *old_name = p_cx_module->owner->name, *old_gname = p_cx_module->owner->gname,
               *old_key = p_cx_module->owner->key;
    id *n = declare("renamed", T(K_MODULE));
    EXPECT_EQ(n, p_cx_module->owner);
    EXPECT_STREQ(n->name, "renamed");
    n->name = old_name, n->gname = old_gname, n->key = old_key;
    n->flags |= ID_REFERENCED;
    // reserved words
    id_reserve("zz", nullptr);
    EXPECT_EQ(fe_said([&] { declare("zz", T(K_INT)); }), E + "cannot define \"zz\" because it is a reserved word\n");
    id_reserve("zz2", nullptr);
    sw_feature |= 1u << 31;
    EXPECT_EQ(fe_said([&] { declare("zz2", T(K_INT)); }), "");
    // a quantity must be integral; reserving twice keeps the first entry
    ex *q = fe_ex(3);
    id_rw *r = id_reserve("ww", q);
    EXPECT_EQ(r->quantity, q);
    EXPECT_EQ(r->key, lx_create(-1, "ww", 0));
    EXPECT_EQ(id_reserve("ww", nullptr), r);
    EXPECT_EQ(id_is_reserved("ww"), r);
    EXPECT_EQ(id_is_reserved("'ww'"), r);
    EXPECT_EQ(id_is_reserved("vv"), nullptr);
    id_rw *d = nullptr;
    EXPECT_EQ(fe_said([&] { d = id_reserve("vv", fe_double(1.5)); }), E + "invalid reserved quantity for vv\n");
    EXPECT_EQ(d->quantity, nullptr);
    EXPECT_EQ(fe_said([&] { id_reserve("uu", p_ex_error); }), "");
}

TEST_F(Declarations, ExternAddressesFromTheSymbolTable) {
    static long var;
    sy_add(nullptr, "ext", &var);
    id *e = declare("ext", T(K_LONG), K_EXTERN);
    EXPECT_EQ(e->address, (intptr_t)&var);
    EXPECT_EQ(e->flags & (ID_STORAGE | ID_FIXED), uint32_t(ID_STORAGE | ID_FIXED));
    // an earlier extern declaration of the name gives its address
    sw_nowarnings |= 1u << 1;
    enter(BLOCK);
    EXPECT_EQ(declare("ext", T(K_LONG), K_EXTERN)->address, (intptr_t)&var);
    EXPECT_EQ(declare("none", T(K_LONG), K_EXTERN)->address, 0);
}

namespace {

// a module of the test: a module context holding identifiers of the names
struct hand_module {
    md m = {};
    cx ctx = {};
    id ids[3] = {};
    hand_module(const char *name, std::initializer_list<const char *> names, uint16_t flags = 0) {
        m.h = {K_MD, flags, name, nullptr, nullptr, nullptr};
        m.a_cx = &ctx;
        m.n_cx = 1;
        m.a_id = ids;
        ctx.module = ctx.scope = &ctx;
        ctx.flags = CX_MODULE;
        ctx.type = ty_basic(K_MODULE);
        int k = 0;
        for (const char *n : names) {
            id &i = ids[k];
            i.name = i.gname = i.key = lx_create(-1, n, 0);
            i.type = ty_basic(K_INT);
            i.flags = ID_ORDINARY;
            i.home = i.declaring = &ctx;
            if (k) ids[k - 1].next = &i;
            ++k;
        }
        ctx.first = &ids[0];
        ctx.last = &ids[k - 1];
        m.n_id = k;
    }
};

}  // namespace

TEST_F(Declarations, LookupAlongTheScopes) {
    qd_head saved = g_md_qh;
    md *saved_next = md_veruve.next;
    hand_module lib("lib", {"shared", "libonly"}, HD_LIBRARY), user("user", {"shared", "useronly"}),
        bare("bare", {"x"});
    bare.m.n_cx = 0;
    sw_nowarnings |= 1u << 1;  // the hiding declarations of the test
    md_veruve.next = &lib.m;
    lib.m.next = &user.m;
    user.m.next = &bare.m;
    g_md_qh.first = &md_veruve;
    g_md_qh.last = &bare.m;
    // step 5: the other modules in list order
    EXPECT_EQ(id_lookup("libonly", ID_ORDINARY, nullptr), &lib.ids[1]);
    EXPECT_EQ(id_lookup("useronly", ID_ORDINARY, nullptr), &user.ids[1]);
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, nullptr), &lib.ids[0]);
    EXPECT_EQ(id_lookup("x", ID_ORDINARY, nullptr), nullptr);  // a module without contexts
    // step 3: the current module before the others
    c_md = &user.m;
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, nullptr), &user.ids[0]);
    EXPECT_EQ(id_lookup("libonly", ID_ORDINARY, nullptr), &lib.ids[1]);
    // step 4: the interpreter's module context after the current module
    id *prompt = declare("shared", T(K_DOUBLE));
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, nullptr), &user.ids[0]);
    c_md = nullptr;
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, nullptr), prompt);
    // step 2: the objects of the current environment, through their types
    static ri res;
    ty *rt = tg_begin(K_RESOURCE, id_new("Pool"), nullptr);
    id *member = declare("shared", T(K_CHAR));
    tg_finish(rt);
    id *rid = id_create(ID_ORDINARY, "pool");
    rid->type = rt;
    sy_add(rid, rid->name, &res);
    c_te.p_ri = &res;
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, nullptr), member);
    c_te.p_ni = reinterpret_cast<ni *>(&res);  // named by an identifier that is no node
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, nullptr), member);
    // step 1: the declaration stack
    cx *block = enter(PROMPT_BLOCK);
    id *local = declare("shared", T(K_SHORT));
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, nullptr), local);
    EXPECT_EQ(local->declaring, block);
    // a context given: only that context and its bases
    EXPECT_EQ(id_lookup("libonly", ID_ORDINARY, block), nullptr);
    EXPECT_EQ(id_lookup("shared", ID_ORDINARY, &lib.ctx), &lib.ids[0]);
    // the empty name finds nothing
    EXPECT_EQ(id_lookup("", ID_ORDINARY, nullptr), nullptr);
    EXPECT_EQ(id_lookup("shared", ID_TAG, nullptr), nullptr);
    md_veruve.next = saved_next;
    g_md_qh = saved;
}

TEST_F(Declarations, NewIdentifiersRememberTheVisibleDeclaration) {
    EXPECT_EQ(id_new("fresh")->next, nullptr);
    id *v = declare("v", T(K_INT));
    EXPECT_EQ(id_new("v")->next, v);
    // a tag of the name gives way to an ordinary identifier of its home
    ty *t = tg_create(K_STRUCT, id_new("both"));
    EXPECT_EQ(id_new("both")->next, t->tag);
    id *o = declare("both", T(K_INT));
    EXPECT_EQ(id_new("both")->next, o);
    EXPECT_EQ(id_dup(o)->type, o->type);
}

TEST_F(Declarations, FindAndAddress) {
    id *a = declare("a", T(K_INT)), *b = declare("b", T(K_INT)), *c = declare("c", T(K_INT));
    EXPECT_EQ(id_find("c", ID_ORDINARY, a, 0), c);
    EXPECT_EQ(id_find("c", ID_TAG, a, 0), nullptr);
    a->chain = c;
    b->chain2 = a;
    EXPECT_EQ(id_find("c", ID_ORDINARY, a, 1), c);
    EXPECT_EQ(id_find("b", ID_ORDINARY, a, 1), nullptr);
    EXPECT_EQ(id_find("a", ID_ORDINARY, b, 2), a);
    EXPECT_EXIT(id_find("a", ID_ORDINARY, a, 3), testing::ExitedWithCode(1), "Assertion failed: file \"vez_id\"");
    intptr_t where = 0;
    EXPECT_EQ(id_address(a, &where), a);
    EXPECT_EQ(where, a->address);
    ty *s = tg_begin(K_STRUCT, id_new("S"), nullptr);
    declare("m0", T(K_CHAR));
    id *m = declare("m1", T(K_INT));
    tg_finish(s);
    EXPECT_EQ(id_address(m, &where), m);
    EXPECT_EQ(where, 32);  // the bit offset of the field
    id *p = id_new("p");
    p->flags |= ID_PARAM;
    p->address = 64;
    EXPECT_EQ(id_address(p, &where), nullptr);
    EXPECT_EQ(id_address(declare("e", T(K_INT), K_EXTERN), &where), nullptr);
}

TEST_F(Declarations, QualifiedAndGeneratedNames) {
    id *top = declare("top", T(K_INT));
    EXPECT_EQ(id_field_name(top), top->name);
    // a static of a function
    ty *f = function(T(K_INT));
    id *fn = declare("fn", f);
    cx_push(f->members);
    id *v = declare("v", T(K_INT), K_STATIC);
    cx_pop(f->members);
    EXPECT_EQ(v->home, p_cx_module);
    EXPECT_EQ(f->members->owner, fn);
    EXPECT_STREQ(id_field_name(v), "v::fn");
    sw_feature |= 1u << 7;
    EXPECT_STREQ(id_field_name(v), "v");
    sw_feature &= ~(1u << 7);
    // a name whose first name is followed by a colon stays as it is
    id *colon = id_create(ID_ORDINARY, "x");
    colon->name = "in::method";
    colon->declaring = f->members;
    colon->home = p_cx_module;
    EXPECT_STREQ(id_field_name(colon), colon->name);
    // qualified names have no length limit of their own
    std::string longname(700, 'n');
    ty *s1 = tg_begin(K_STRUCT, id_new(longname.c_str()), nullptr);
    ty *s2 = tg_begin(K_STRUCT, id_new((longname + "2").c_str()), nullptr);
    id *deep = declare("deep", T(K_INT), K_STATIC);
    tg_finish(s2);
    tg_finish(s1);
    EXPECT_EQ(std::string(id_field_name(deep)), "deep::" + longname + "2::" + longname);
    // unique generated names: at most 64 characters
    EXPECT_STREQ(id_prefix("v", "x y"), "v_0_x_y");
    EXPECT_STREQ(id_prefix("v", ""), "v_1_");
    EXPECT_EQ(strlen(id_prefix("v", longname.c_str())), 64u);
}

TEST_F(Declarations, DeclarationText) {
    auto text = [](id *i, uint32_t flags) {
        fe_print p;
        id_output(LX_PRINT, i, flags);
        return p.text();
    };
    id *x = declare("x", T(K_INT), 0, 1);
    id_initializer(x, fe_ex(5));
    EXPECT_EQ(text(x, 0), "int x;");
    EXPECT_EQ(text(x, ID_DEFINED), "int x=5;");
    id *e = declare("e", T(K_INT), EXTERN | STG_LINK_C | STG_LINK_SIM);
    EXPECT_EQ(text(e, 0), "extern \"C\" int e;");
    e->storage = STATIC | STG_LINK_SIM | STG_LINK_RTL | STG_LINK_INT;
    EXPECT_EQ(text(e, 0), "static \"INT\" int e;");
    e->storage = EXTERN | STG_DEFAULT | STG_PARAMETER | STG_UNSHARED | STG_REEVAL | STG_PUBLIC | STG_PRIVATE |
                 STG_PROTECTED;
    EXPECT_EQ(text(e, 0), "extern default parameter unshared reeval public private protected int e;");
    // a parameter: no layout codes and no semicolon
    EXPECT_EQ(text(x, ID_PARAM | ID_DEFINED), "int x=5");
    // a constant port's initializer is its records: not written
    id *p = declare("p", ap_ty[67], 0, 1);
    p->init = fe_ex(1);
    EXPECT_EQ(text(p, ID_DEFINED), "port p;");
    // aliases
    id *a = id_new("al");
    a->flags |= ID_ALIAS;
    a->init = fe_ex(3);
    EXPECT_EQ(text(a, 0), "with al = 3;");
    a->flags |= ID_REF_ALIAS;
    EXPECT_EQ(text(a, 0), "with al &> 3;");
    a->flags = ID_ALIAS | ID_STORAGE;
    EXPECT_EQ(text(a, 0), "node al = 3;");
    // the layout codes indent a declaration inside others
    fe_print pr;
    lx_output(LX_PRINT, -1, "{\v");
    id_output(LX_PRINT, x, 0);
    lx_output(LX_PRINT, -1, "\f}");
    EXPECT_EQ(pr.text(), "{\n  int x;\n}");
    EXPECT_EQ(id_output_global(x), x);
    EXPECT_EQ(id_prefix_block(x), x);
    fe_print none;
    id_output(3, x, 0);
    EXPECT_EQ(none.text(), "");
}
