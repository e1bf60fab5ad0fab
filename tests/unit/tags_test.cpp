// Tags and foundation types: the foundation type of every kind with its
// contexts, default method and layout against the run-time's records; new
// tags, bodies, derivation, references and checks; a tag's declaration text;
// the statistics objects may collect; the loading of hand-made module tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "hash.h"
#include "init.h"
#include "stack.h"
#include "veruve.h"
#include "vez_fn.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_tg.h"

namespace {

struct Tags : testing::Test {
    void SetUp() override { fe_init(); }
    void TearDown() override {
        while (p_cx_dcl && p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
        fe_unhook();
    }
};

ty *T(int kind) { return ty_basic(kind); }

std::string kw(int kind) { return ap_yy_keyword[kind]; }

// a tag body with the given fields, finished
ty *record(int kind, const char *name, std::initializer_list<std::pair<const char *, ty *>> fields,
           ty *base = nullptr) {
    ty *t = tg_begin(kind, name ? id_new(name) : nullptr, base);
    for (auto &f : fields) {
        id *i = id_new(f.first);
        i->type = f.second;
        id_declare(i, 0);
    }
    return tg_finish(t);
}

// the expected size and alignment in bits of a foundation type
struct expect_layout {
    long size, align;
};
template <class R>
expect_layout of() {
    long a = 8 * (long)alignof(R);
    return {8 * (long)((sizeof(R) + alignof(R) - 1) / alignof(R) * alignof(R)), a > 64 ? 64 : a};
}

expect_layout layout_of_kind(int k) {
    if (k == K_SUBMODEL) return of<mi>();
    if (is_node_kind(k)) return of<ni>();
    if (k == K_RESOURCE) return of<ri>();
    if (k == K_RANDOM_STREAM) return of<t_random_stream>();
    if (k >= K_STATISTIC && k <= K_UTILIZATION) return of<si>();
    if (k == K_TRANS) return of<t_trans>();
    if (k == K_ENUM) return of<int>();
    return {0, 8};  // struct, union: nothing built in
}

}  // namespace

TEST_F(Tags, EveryFoundationTypeHasItsTagAndContext) {
    int n = 0;
    for (int k = K_MODULE; k <= K_ERROR_MARK; ++k) {
        const tg_row &row = a_tag[k - K_MODULE];
        ty *t = T(k);
        bool has = (k >= K_SUBMODEL && k <= K_UNION) || k == K_ENUM;
        ASSERT_EQ(row.foundation != 0, has) << k;
        if (!has) {
            EXPECT_EQ(t->tag, nullptr) << k;
            continue;
        }
        ++n;
        bool stat = k >= K_CONTINUOUS && k <= K_UTILIZATION;
        EXPECT_EQ(row.foundation, stat ? K_STATISTIC : k);
        id *tag = t->tag;
        ASSERT_NE(tag, nullptr) << k;
        EXPECT_EQ(std::string(tag->name), "t_" + kw(k));
        uint32_t complete = stat || k == K_STRUCT || k == K_UNION || k == K_ENUM ? uint32_t(ID_DEFINED) : 0u;
        EXPECT_EQ(tag->flags, ID_TAG | ID_NO_FIELD | complete) << tag->name;
        EXPECT_EQ(tag->type, t);
        EXPECT_EQ(tag->declaring, p_cx_module);
        EXPECT_EQ(tag->home, p_cx_module);
        EXPECT_EQ(id_lookup(tag->name, ID_TAG, nullptr), tag);
        ASSERT_NE(t->members, nullptr);
        EXPECT_EQ(t->members->owner, tag);
        EXPECT_EQ(t->members->type, t);
        EXPECT_EQ(t->members->base, stat ? T(K_STATISTIC)->members : nullptr) << tag->name;
        // registered with its tag: a copy comes back as the foundation type
        EXPECT_EQ(ty_hash(ty_dup(t)), t);
        expect_layout l = layout_of_kind(k);
        EXPECT_EQ(t->size, l.size) << tag->name;
        EXPECT_EQ(t->align, l.align) << tag->name;
    }
    EXPECT_EQ(n, K_UNION - K_SUBMODEL + 2);
}

TEST_F(Tags, ObjectKindsHaveTheirDefaultMethod) {
    for (int k = K_SUBMODEL; k <= K_UNION; ++k) {
        ty *t = T(k);
        if (t->group != GP_OBJECT) {
            EXPECT_EQ(cx_lookup_key(lx_p_default, ID_ORDINARY, t->members), nullptr) << kw(k);
            EXPECT_EQ(t->method, nullptr) << kw(k);
            continue;
        }
        // the default method comes first; the library's members follow it
        id *m = t->members->first;
        ASSERT_NE(m, nullptr) << kw(k);
        EXPECT_EQ(t->method, m);
        EXPECT_EQ(m->name, lx_p_default);
        EXPECT_EQ(m->flags, ID_ORDINARY | ID_DEFINED | ID_NO_FIELD | ID_STORAGE);
        ASSERT_EQ(m->type->kind, K_REFERENCE);
        ty *f = m->type->base;
        ASSERT_EQ(f->kind, K_FUNCTION);
        EXPECT_EQ(f->applies, t);
        EXPECT_TRUE(f->flags & TY_PROTOTYPE);
        int ret = k == K_RESOURCE ? K_INT : k == K_RANDOM_STREAM ? K_DOUBLE : K_PORT;
        EXPECT_EQ(f->base->kind, ret) << kw(k);
        // the instance parameter comes first
        id *p = f->members->first;
        ASSERT_NE(p, nullptr);
        std::string want = is_node_kind(k) ? "c_node" : "c_" + kw(k);
        EXPECT_EQ(p->name, want) << kw(k);
        EXPECT_EQ(p->flags, 0x9901u);
        ASSERT_EQ(p->type->kind, K_REFERENCE);
        EXPECT_EQ(p->type->base, t);
        EXPECT_EQ(p->declaring, f->members);
        EXPECT_EQ(f->members->flags & CX_MODULE, k == K_SUBMODEL ? CX_MODULE : 0u);
    }
    // after start, t_service_node names the foundation type of service nodes
    id *sn = id_lookup("t_service_node", ID_TAG, nullptr);
    ASSERT_NE(sn, nullptr);
    EXPECT_EQ(sn->type, T(K_SERVICE_NODE));
    id *m = id_lookup("f_method", ID_ORDINARY, sn->type->members);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type->base->base->kind, K_PORT);
    EXPECT_EQ(m->type->base->members->first->name, lx_p_node);
}

TEST_F(Tags, StoresOfObjectsMadeByCommands) {
    EXPECT_EQ(p_ss_sa->elem_size, (long)sizeof(sa));
    EXPECT_EQ(p_ss_sa->chunk_size, 86 * (long)sizeof(sa));
    EXPECT_EQ(p_ss_si->chunk_size, 8 * (long)sizeof(si));
    EXPECT_EQ(p_ss_nq->chunk_size, 19 * (long)sizeof(nq));
    EXPECT_EQ(p_ss_ci->chunk_size, 52 * (long)sizeof(ci));
    EXPECT_EQ(p_sa_all->count, 0);
    EXPECT_EQ(p_sa_all->stride, 0);
    EXPECT_EQ(p_sa_auto->count, 0);
    EXPECT_EQ(p_sa_auto->stride, (int32_t)SI_BREAKDOWN_ALL);
    EXPECT_EQ(lx_p_t_data, lx_create(-1, "t_data", 0));
}

TEST_F(Tags, RedeclarationsOfTags) {
    // a struct declared without a body and then defined reuses the first type
    ty *fwd = tg_create(K_STRUCT, id_new("P"));
    ty *p = record(K_STRUCT, "P", {{"x", T(K_INT)}});
    EXPECT_EQ(p, fwd);
    EXPECT_TRUE(p->tag->flags & ID_DEFINED);
    EXPECT_EQ(p->size, 32);
    // a second body in the same scope is refused, and a new tag is made
    ty *again = nullptr;
    EXPECT_EQ(fe_said([&] { again = record(K_STRUCT, "P", {}); }), "KEL/rti: ERROR, redeclaration of P\n");
    EXPECT_NE(again, p);
    // the name of a built-in tag
    ty *b = nullptr;
    EXPECT_EQ(fe_said([&] { b = tg_create(K_STRUCT, id_new("t_struct")); }),
              "KEL/rti: ERROR, redeclaration of built in type t_struct\n");
    EXPECT_EQ(b, T(K_STRUCT));
    // a tag of another scope is hidden without a word
    cx *block = cx_push(cx_create(T(K_VOID), nullptr));
    ty *inner = nullptr;
    EXPECT_EQ(fe_said([&] { inner = tg_create(K_STRUCT, id_new("P")); }), "");
    EXPECT_NE(inner, p);
    EXPECT_EQ(inner->tag->declaring, block);
    EXPECT_EQ(id_lookup("P", ID_TAG, nullptr), inner->tag);
    cx_pop(block);
    EXPECT_EQ(id_lookup("P", ID_TAG, nullptr), again->tag);
}

TEST_F(Tags, NewTagsTakeTheFoundationsContextAndTheirNames) {
    ty *s = tg_create(K_SUBMODEL, id_new("S"));
    EXPECT_EQ(s->kind, K_SUBMODEL);
    EXPECT_EQ(s->group, GP_OBJECT);
    EXPECT_EQ(s->align, 0);
    EXPECT_EQ(s->members->base, T(K_SUBMODEL)->members);
    EXPECT_EQ(s->method, T(K_SUBMODEL)->method);  // the inherited default method
    EXPECT_EQ(s->tag->flags, ID_TAG);
    EXPECT_EQ(s->tag->type, s);
    EXPECT_STREQ(s->tag->gname, "S");
    // a statistic kind's tags derive from the general statistic's context
    EXPECT_EQ(tg_create(K_CONTINUOUS, id_new("C"))->members->base, T(K_STATISTIC)->members);
    // anonymous tags get a unique name; inside an owned context both take
    // the owner's generated name
    ty *anon = tg_create(K_STRUCT, nullptr);
    EXPECT_EQ(anon->tag->name, lx_p_empty);
    EXPECT_STREQ(anon->tag->gname, "t_0_");
    ty *outer = tg_begin(K_STRUCT, id_new("Outer"), nullptr);
    ty *nested = tg_create(K_UNION, id_new("In"));
    ty *nameless = tg_create(K_UNION, nullptr);
    tg_finish(outer);
    EXPECT_STREQ(nested->tag->gname, "In__Outer");
    EXPECT_STREQ(nameless->tag->gname, "t_1__Outer");
    // a record's tags live in the scope around the record
    EXPECT_EQ(nested->tag->declaring, p_cx_module);
    // the linkage bits of the current context go to the new member context
    p_cx_module->linkage = STG_LINK_RTL | uint32_t(K_EXTERN);
    EXPECT_EQ(tg_create(K_STRUCT, id_new("L"))->members->linkage, STG_LINK_RTL);
    p_cx_module->linkage = 0;
}

TEST_F(Tags, DerivedTypes) {
    ty *base = record(K_SUBMODEL, "B", {{"x", T(K_INT)}});
    ty *d = record(K_SUBMODEL, "D", {{"y", T(K_DOUBLE)}}, base);
    EXPECT_EQ(d->members->base, base->members);
    EXPECT_EQ(d->method, base->method);
    EXPECT_TRUE(d->tag->flags & ID_DEFINED);
    EXPECT_EQ(id_lookup("x", ID_ORDINARY, d->members)->declaring, base->members);
    // a base that is only declared, or of another kind
    ty *fwd = tg_create(K_SUBMODEL, id_new("F"));
    EXPECT_EQ(fe_said([&] { record(K_SUBMODEL, "E", {}, fwd); }),
              "KEL/rti: ERROR, foundation submodel F is wrong type or incomplete\n");
    EXPECT_EQ(fe_said([&] { record(K_STRUCT, "G", {}, base); }),
              "KEL/rti: ERROR, foundation submodel B is wrong type or incomplete\n");
    // the built-in type has no foundation of its own
    EXPECT_EQ(fe_said([&] {
                  ty *t = tg_begin(K_SUBMODEL, id_new("t_submodel"), base);
                  EXPECT_EQ(t, T(K_SUBMODEL));
                  cx_pop(t->members);
              }),
              "KEL/rti: ERROR, built-in type has no foundation\n");
    // a chain of derivation deeper than a walk follows is refused where it
    // is declared
    ty *level = base;
    std::string said;
    for (int k = 0; k < 40 && said.empty(); ++k) {
        std::string name = "L" + std::to_string(k);
        said = fe_said([&] { level = record(K_SUBMODEL, name.c_str(), {}, level); });
    }
    EXPECT_EQ(said, "KEL/rti: ERROR, too many levels of derivation for submodel L38\n");
    cx *chain[CX_MAX_CHAIN];
    EXPECT_GT(cx_chain(level->members, chain), 0);
}

TEST_F(Tags, EnumeratorsInDeclarationOrder) {
    ty *e = tg_create(K_ENUM, id_new("colour"));
    id *list = nullptr;
    long values[] = {0, 5, 6};
    const char *names[] = {"red", "green", "blue"};
    for (int k = 0; k < 3; ++k) {  // linked newest first, as the grammar does
        id *i = id_new(names[k]);
        i->init = fe_ex(values[k]);
        i->chain = list;
        list = i;
    }
    EXPECT_EQ(tg_enm_finish(e, list), e);
    EXPECT_TRUE(e->tag->flags & ID_DEFINED);
    id *i = e->tag->chain;
    for (const char *n : names) {
        ASSERT_NE(i, nullptr);
        EXPECT_STREQ(i->name, n);
        i = i->chain;
    }
    EXPECT_EQ(i, nullptr);
    // written back: a value shows only where it breaks the count
    fe_print pr;
    tg_output(LX_PRINT, e, 0);
    EXPECT_EQ(pr.text(), "enum colour {\n  red,green= 5,blue\n}");
}

TEST_F(Tags, DeclarationText) {
    ty *a = record(K_STRUCT, "A", {{"x", T(K_INT)}, {"y", T(K_DOUBLE)}});
    ty *b = record(K_STRUCT, "B", {{"z", T(K_CHAR)}}, a);
    {
        fe_print pr;
        tg_output(LX_PRINT, a, 0);
        EXPECT_EQ(pr.text(), "struct A {\n  int x;\n  double y;\n}");
    }
    {
        fe_print pr;
        tg_output(LX_PRINT, b, 0);
        EXPECT_EQ(pr.text(), "struct B : A {\n  char z;\n}");
    }
    // a declarator with flag 0x200 writes the tag's declaration in place
    {
        fe_print pr;
        ty_output(LX_PRINT, "v", a, 0x200);
        EXPECT_EQ(pr.text(), "struct A {\n  int x;\n  double y;\n} v");
    }
    fe_print pr;
    tg_output(3, a, 0);
    EXPECT_EQ(pr.text(), "");
}

TEST_F(Tags, ReferencesAndChecks) {
    ty *s = record(K_STRUCT, "S", {});
    ty *c = record(K_CONTINUOUS, "C", {});
    // an existing tag of the kind asked for
    EXPECT_EQ(tg_id(K_STRUCT, id_new("S"), nullptr), s);
    EXPECT_EQ(tg_id(K_STATISTIC, id_new("C"), nullptr), c);
    // of another kind, and not found in the context given
    ty *u = nullptr;
    EXPECT_EQ(fe_said([&] { u = tg_id(K_UNION, id_new("S"), nullptr); }),
              "KEL/rti: ERROR, tag S is not foundation type union\n"
              "KEL/rti: ERROR, redeclaration of S\n");
    EXPECT_EQ(u->kind, K_UNION);
    EXPECT_EQ(fe_said([&] { tg_id(K_STRUCT, id_new("Nowhere"), s->members); }),
              "KEL/rti: ERROR, tag Nowhere not found\n");
    ty *fresh = nullptr;
    EXPECT_EQ(fe_said([&] { fresh = tg_id(K_STRUCT, id_new("Elsewhere"), nullptr); }), "");
    EXPECT_EQ(fresh->kind, K_STRUCT);
    EXPECT_FALSE(fresh->tag->flags & ID_DEFINED);
    // checks of a type against a kind
    EXPECT_EQ(tg_check(K_STRUCT, s), s);
    EXPECT_EQ(tg_check(K_STATISTIC, c), c);
    ty *r = nullptr;
    EXPECT_EQ(fe_said([&] { r = tg_check(K_STRUCT, T(K_INT)); }),
              "KEL/rti: ERROR, type int specified where type struct required\n");
    EXPECT_EQ(r->kind, K_STRUCT);
    EXPECT_EQ(r->tag->name, lx_p_empty);
    EXPECT_EQ(fe_said([&] { tg_check(K_STRUCT, p_ty_error); }), "");
}

TEST_F(Tags, DeclarationsWithoutDeclarators) {
    ty *s = record(K_STRUCT, "S", {});
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(tg_shadow(T(K_INT)), T(K_INT)); }),
              "KEL/rti: WARNING, missing declarators\n");
    EXPECT_EQ(fe_said([&] { tg_shadow(p_ty_error); }), "");
    EXPECT_EQ(tg_shadow(s), s);  // declared in this scope already
    cx *block = cx_push(cx_create(T(K_VOID), nullptr));
    ty *shadow = tg_shadow(s);
    EXPECT_NE(shadow, s);
    EXPECT_EQ(shadow->kind, K_STRUCT);
    EXPECT_EQ(shadow->tag->name, s->tag->name);
    EXPECT_EQ(shadow->tag->declaring, block);
    EXPECT_EQ(id_lookup("S", ID_TAG, nullptr), shadow->tag);
    cx_pop(block);
}

TEST_F(Tags, StatisticsObjectsMayCollect) {
    ty *data = id_lookup("t_data", ID_TAG, nullptr)->type;  // the library's
    ty *data_res = record(K_RESOURCE, "store", {}, data);
    EXPECT_TRUE(tg_is_data_resource(data_res));
    EXPECT_FALSE(tg_is_data_resource(T(K_RESOURCE)));
    const std::set<int> queueing = {K_ALLOCATE_NODE, K_BLOCK_NODE, K_SERVICE_NODE};
    const std::set<int> population = {K_SUBMODEL,  K_ALLOCATE_NODE, K_BLOCK_NODE, K_SERVICE_NODE,
                                      K_DELAY_NODE, K_JOIN_NODE,    K_SUPER_NODE, K_MODULE};
    const std::set<int> response = {K_CALL_NODE,   K_RESOURCE,   K_SUBMODEL,  K_ALLOCATE_NODE, K_BLOCK_NODE,
                                    K_SERVICE_NODE, K_DELAY_NODE, K_JOIN_NODE, K_SUPER_NODE,    K_MODULE};
    const std::set<int> utilization = {K_SUBMODEL, K_ALLOCATE_NODE, K_BLOCK_NODE,
                                       K_SERVICE_NODE, K_RESOURCE, K_MODULE};
    std::set<int> quantity = queueing;
    quantity.insert(K_RESOURCE);
    for (int k = K_MODULE; k <= K_RANDOM_STREAM; ++k) {
        ty *o = T(k);
        bool object = o->group == GP_OBJECT;
        auto want = [&](int stat, bool yes) {
            EXPECT_EQ(sd_collect(stat, o), yes ? stat : 0) << kw(stat) << " on " << kw(k);
        };
        want(K_CONTINUOUS, true);
        want(K_DISCRETE, true);
        want(K_ARC, k == K_SUBMODEL);
        want(K_LIFETIME, k == K_MODULE);
        want(K_INTERARRIVAL, object || k == K_MODULE);
        want(K_POPULATION, population.count(k));
        want(K_QPOPULATION, queueing.count(k));
        want(K_QRESPONSE, queueing.count(k));
        want(K_QUANTITY, quantity.count(k));
        want(K_RESPONSE, response.count(k));
        want(K_UTILIZATION, utilization.count(k));
        want(K_STATISTIC, false);
    }
    EXPECT_EQ(sd_collect(K_LIFETIME, data_res), K_LIFETIME);
    EXPECT_EQ(sd_collect(K_QRESPONSE, T(K_DELAY_NODE)), 0);
    EXPECT_EQ(sd_collect(K_POPULATION, T(K_DELAY_NODE)), K_POPULATION);
}

namespace {

// A hand-made module: its name block, a module context, a module identifier,
// a function, a variable with an interned-before name, and three types: an
// array of 5 without a dimension expression, a pointer to int (equal to the
// interpreter's own) and the function type.
struct test_module {
    char n_mod[16] = "zork", n_fun[16] = "zork_fun", n_var[16] = "print", n_arr[16] = "zork_arr";
    ty types[3] = {};
    cx ctx[1] = {};
    id ids[4] = {};
    md m = {};
    test_module() {
        types[0].kind = K_ARRAY;
        types[0].group = GP_SCALAR;
        types[0].base = ty_basic(K_INT);
        types[0].count = 5;
        types[1].kind = K_POINTER;
        types[1].group = GP_SCALAR;
        types[1].base = ty_basic(K_INT);
        types[2].kind = K_FUNCTION;
        types[2].group = GP_SCALAR;
        types[2].base = ty_basic(K_INT);
        ctx[0].flags = CX_MODULE;
        ctx[0].owner = &ids[0];
        ctx[0].module = &ctx[0];
        ctx[0].scope = &ctx[0];
        ctx[0].first = &ids[0];
        ctx[0].last = &ids[3];
        const char *names[4] = {n_mod, n_fun, n_var, n_arr};
        ty *tys[4] = {ty_basic(K_MODULE), &types[2], &types[1], &types[0]};
        for (int k = 0; k < 4; ++k) {
            ids[k].name = ids[k].gname = ids[k].key = names[k];
            ids[k].type = tys[k];
            ids[k].flags = ID_ORDINARY;
            ids[k].home = ids[k].declaring = &ctx[0];
            ids[k].next = k < 3 ? &ids[k + 1] : nullptr;
        }
        m.h = {K_MD, 0, n_mod, nullptr, nullptr, nullptr};
        m.a_ty = types;
        m.n_ty = 3;
        m.a_cx = ctx;
        m.n_cx = 1;
        m.a_id = ids;
        m.n_id = 4;
    }
};

}  // namespace

TEST_F(Tags, LoadingAModulesTables) {
    test_module t;
    ty *own_pointer = ty_point(T(K_INT));
    id *functions = fn_p_id;
    md_load(&t.m);
    // names not known before are interned in place
    EXPECT_EQ(t.m.h.name, t.n_mod);
    EXPECT_EQ(lx_create(-1, "zork", 0), t.n_mod);
    EXPECT_EQ(t.ids[1].name, t.n_fun);
    EXPECT_EQ(lx_create(-1, "zork_fun", 0), t.n_fun);
    EXPECT_EQ(lx_create(-1, "zork_arr", 0), t.n_arr);
    // a name interned before is replaced by the interned one
    EXPECT_EQ(t.ids[2].name, lx_p_print);
    EXPECT_EQ(t.ids[2].key, lx_p_print);
    // an array without a dimension expression gets a literal of its number
    ASSERT_NE(t.types[0].dim, nullptr);
    EXPECT_EQ(t.types[0].dim->op, K_CONSTANT);
    EXPECT_STREQ(t.types[0].dim->aux.text, "5");
    EXPECT_EQ(t.types[0].dim->type, T(K_LONG));
    EXPECT_EQ(t.types[0].dim->value.l, 5);
    EXPECT_EQ(ty_dim(&t.types[0]), 5);
    // a type equal to a registered one stays as it is, and unused by the hash
    EXPECT_EQ(ty_point(T(K_INT)), own_pointer);
    EXPECT_EQ(t.ids[2].type, &t.types[1]);
    EXPECT_EQ(t.types[1].base, T(K_INT));
    // the module's other types are registered
    ty copy = t.types[2];
    EXPECT_EQ(ty_hash(&copy), &t.types[2]);
    // functions join the function list at its head
    EXPECT_EQ(fn_p_id, &t.ids[1]);
    EXPECT_EQ(t.ids[1].chain, functions);
    // the module's names are found through its context
    EXPECT_EQ(cx_lookup("zork_fun", ID_ORDINARY, &t.ctx[0]), &t.ids[1]);
}

TEST_F(Tags, TheInterpretersModuleName) {
    EXPECT_STREQ(md_name(nullptr), "veruve");
    EXPECT_STREQ(md_name("ini"), "ini_veruve");
    EXPECT_EQ(md_name("ini"), lx_create(-1, "ini_veruve", 0));
}

TEST_F(Tags, TheFirstEntryLoadsEveryLinkedModuleInListOrder) {
    test_module a, b;
    strcpy(b.n_fun, "other_fun");
    b.ids[1].name = b.ids[1].gname = b.ids[1].key = b.n_fun;
    qd_head saved = g_md_qh;
    a.m.next = &b.m;
    g_md_qh.first = &a.m;
    g_md_qh.last = &b.m;
    id *before = fn_p_id;
    ir_init();
    g_md_qh = saved;
    // the later module's functions stand first
    EXPECT_EQ(fn_p_id, &b.ids[1]);
    EXPECT_EQ(b.ids[1].chain, &a.ids[1]);
    EXPECT_EQ(a.ids[1].chain, before);
    EXPECT_EQ(lx_create(-1, "other_fun", 0), b.n_fun);
}
