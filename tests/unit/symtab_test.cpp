// The symbol table: loading from hand-made identifier tables over the
// test's own static data, equal addresses, the code extents of module
// initialisers and functions, growth across a capacity step, lookups by
// address and name, and the symbolic forms of addresses: members and
// subscripts, offsets, unshared instances, parameters and objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "ev_hash.h"
#include "fe.h"
#include "init.h"
#include "microtask.h"
#include "sy_machdep.h"
#include "tt.h"
#include "unshared.h"
#include "vez_tg.h"

namespace {

ty *T(int kind) { return ty_basic(kind); }

struct rec {
    int a;
    double b;
};
struct data_area {
    rec recs[4];
    long tail;
    char pad[256];
};
data_area g_area;

struct Symbols : testing::Test {
    sy *p = g_p_sy;
    int32_t n = g_n_sy, max = g_max_sy;
    unsigned feature = sw_feature;
    std::vector<id> ids;
    md m = {};
    ty *rec_type = nullptr;
    void SetUp() override {
        g_p_sy = nullptr, g_n_sy = g_max_sy = 0;
        fe_init();
        rec_type = tg_begin(K_STRUCT, id_new("rec"), nullptr);
        for (const char *f : {"a", "b"}) {
            id *i = id_new(f);
            i->type = T(*f == 'a' ? K_INT : K_DOUBLE);
            id_declare(i, 0);
        }
        tg_finish(rec_type);
        ids.reserve(64);
        m.h = {K_MD, 0, "sym", nullptr, nullptr, nullptr};
    }
    void TearDown() override {
        free(g_p_sy);
        g_p_sy = p, g_n_sy = n, g_max_sy = max;
        sw_feature = feature;
        while (p_cx_dcl && p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
        fe_unhook();
    }
    // an identifier of the module's table
    id *add(const char *name, void *address, ty *type, uint32_t flags = ID_ORDINARY | ID_DEFINED,
            uint32_t storage = K_EXTERN) {
        ids.push_back(id{});
        id &i = ids.back();
        i.name = i.gname = i.key = name;
        i.type = type;
        i.flags = flags;
        i.storage = storage;
        i.address = (intptr_t)address;
        i.home = i.declaring = p_cx_module;
        m.a_id = ids.data();
        m.n_id = (int32_t)ids.size();
        return &i;
    }
    void load() { sy_load_modules(&m); }
    std::string sym(const void *a, long *rest = nullptr) {
        char buf[256] = "";
        long r = sy_symbolize_safely(a, buf, sizeof buf);
        if (rest) *rest = r;
        return buf;
    }
};

ty *function() {
    ty *d = ty_create(K_FUNCTION, nullptr);
    d->flags = TY_PROTOTYPE;
    return ty_build(d, ty_basic(K_INT));
}

}  // namespace

TEST_F(Symbols, AddressesOfTheTestsStaticData) {
    add("recs", g_area.recs, fe_array(rec_type, 4));
    add("tail", &g_area.tail, T(K_LONG), ID_ORDINARY | ID_DEFINED, K_STATIC);
    add("notes", g_area.pad, T(K_LONG), ID_ORDINARY, 0);       // neither extern, static nor fixed
    add("zero", nullptr, T(K_LONG));                          // no address
    add("label", g_area.pad, T(K_LONG), ID_LABEL | ID_FIXED);  // not ordinary
    load();
    EXPECT_EQ(g_n_sy, 2);
    long rest;
    // inside the third element of the array of records
    EXPECT_EQ(sym(&g_area.recs[2].b, &rest), "recs[2].b");
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(sym(reinterpret_cast<char *>(&g_area.recs[2].b) + 3, &rest), "recs[2].b+0x3");
    EXPECT_EQ(rest, 3);
    EXPECT_EQ(sym(&g_area.recs[1], &rest), "recs[1]");
    EXPECT_EQ(sym(reinterpret_cast<char *>(&g_area.recs[1].a) + 5, &rest), "recs[1]+0x5");  // padding
    // past the end of the last variable: its name and the distance
    EXPECT_EQ(sym(reinterpret_cast<char *>(&g_area.tail) + 12, &rest), "tail+0xc");
    EXPECT_EQ(rest, 12);
    EXPECT_EQ(sym(&g_area.tail, &rest), "tail");
    // below every symbol
    EXPECT_EQ(sym(reinterpret_cast<void *>(16), &rest), "0x10");
    EXPECT_EQ(rest, 16);
    // the innermost member that starts at or contains an address
    id *b = cx_lookup("b", ID_ORDINARY, rec_type->members);
    EXPECT_EQ(id_lookup_addr(&g_area.recs[3].b), b);
    EXPECT_EQ(id_lookup_addr(reinterpret_cast<char *>(&g_area.recs[3].b) + 1), b);
    EXPECT_EQ(id_lookup_addr(&g_area.recs[3]), &ids[0]);  // an element's start
    EXPECT_EQ(id_lookup_addr(&g_area.recs[0]), &ids[0]);
    EXPECT_EQ(id_lookup_addr(reinterpret_cast<char *>(&g_area.tail) + 3), &ids[1]);
    EXPECT_EQ(id_lookup_addr(reinterpret_cast<char *>(&g_area.recs[1].a) + 5), nullptr);  // padding
    EXPECT_EQ(id_lookup_addr(reinterpret_cast<char *>(&g_area.tail) + 12), nullptr);
    EXPECT_EQ(id_lookup_addr(reinterpret_cast<void *>(16)), nullptr);
    // names back to addresses
    EXPECT_EQ(sy_lookup_address("tail"), &g_area.tail);
    EXPECT_EQ(sy_lookup_address("notes"), nullptr);
    EXPECT_EQ(sy_lookup_address(""), nullptr);
}

TEST_F(Symbols, EqualAddresses) {
    // one generated name at one address: the later entry replaces the
    // earlier one unless the earlier is defined
    add("dup", &g_area.tail, T(K_LONG), ID_ORDINARY);
    id *later = add("dup", &g_area.tail, T(K_LONG), ID_ORDINARY | ID_DEFINED);
    add("other", &g_area.tail, T(K_LONG), ID_ORDINARY | ID_DEFINED);  // another name stays
    id *kept = add("def", g_area.pad, T(K_LONG), ID_ORDINARY | ID_DEFINED);
    add("def", g_area.pad, T(K_LONG), ID_ORDINARY);
    load();
    ASSERT_EQ(g_n_sy, 3);
    id *found;
    sy_lookup(g_area.pad, &found, nullptr, nullptr);
    EXPECT_EQ(found, kept);
    EXPECT_EQ(reinterpret_cast<id *>(g_p_sy[0].word), later);
    EXPECT_STREQ(reinterpret_cast<id *>(g_p_sy[1].word)->name, "other");
    EXPECT_EQ(sy_compare(&g_p_sy[0], &g_p_sy[1]), 0);
    EXPECT_EQ(sy_compare(&g_p_sy[1], &g_p_sy[2]), -1);
}

TEST_F(Symbols, CodeExtents) {
    char *base = g_area.pad;
    // a module initialiser reaches to its module's exit function; a defined
    // function to the next function; the last function to nothing, data
    // following it
    add("f_module_sym", base, function());
    add("fa", base + 100, function());
    add("d", base + 120, T(K_LONG));
    add("fb", base + 160, function());
    add("e", base + 200, T(K_LONG));
    add("ext", base + 240, function(), ID_ORDINARY);  // declared, not defined
    m.f_exit = reinterpret_cast<md_init_fn>(base + 80);
    load();
    ASSERT_EQ(g_n_sy, 6);
    auto who = [](const void *a) {
        id *i;
        sy_lookup(a, &i, nullptr, nullptr);
        return i ? std::string(i->name) : std::string("-");
    };
    EXPECT_EQ(g_p_sy[0].extent, 80);
    EXPECT_EQ(who(base + 79), "f_module_sym");
    EXPECT_EQ(who(base + 80), "-");
    EXPECT_EQ(g_p_sy[1].extent, 60);  // to fb: the data between is inside it
    EXPECT_EQ(who(base + 110), "fa");
    EXPECT_EQ(who(base + 130), "-");  // past d's 8 bytes
    EXPECT_EQ(g_p_sy[3].extent, 80);  // to ext
    EXPECT_EQ(g_p_sy[5].extent, 0);
    // an exit function below the initialiser gives it no extent
    m.f_exit = reinterpret_cast<md_init_fn>(base);
    ids[0].address = (intptr_t)(base + 8);
    load();
    EXPECT_EQ(g_p_sy[0].extent, 0);
    EXPECT_EQ(who(base + 9), "-");
    EXPECT_EQ(who(base + 8), "f_module_sym");
}

TEST_F(Symbols, GrowthAcrossACapacityStep) {
    for (int k = 0; k < 50; ++k) add("v", &g_area.pad[k], T(K_CHAR), ID_ORDINARY | ID_DEFINED, K_STATIC);
    load();
    long bytes = (50 * (long)sizeof(sy) + 1023) / 1024 * 1024;
    EXPECT_EQ(g_max_sy, bytes / (long)sizeof(sy));
    int32_t first_max = g_max_sy;
    // entries added at the prompt keep the order; a full table grows by
    // whole entries of one more step
    static char more[200];
    for (int k = 199; k >= 0; --k) {
        if (g_n_sy == g_max_sy) {
            int32_t before = g_max_sy;
            sy_add(nullptr, "more", &more[k]);
            long grown = ((long)before * (long)sizeof(sy) + 2047) / 1024 * 1024;
            EXPECT_EQ(g_max_sy, grown / (long)sizeof(sy));
        } else {
            sy_add(nullptr, "more", &more[k]);
        }
    }
    EXPECT_GT(g_max_sy, first_max);
    EXPECT_EQ(g_n_sy, 250);
    for (int32_t k = 1; k < g_n_sy; ++k) EXPECT_LE(g_p_sy[k - 1].address, g_p_sy[k].address);
    const char *name;
    id *i;
    char *start;
    EXPECT_NE(sy_lookup(&more[77], &i, &name, &start), nullptr);
    EXPECT_EQ(start, &more[77]);
    EXPECT_STREQ(name, "more");
    EXPECT_EQ(i, nullptr);  // a plain text
    EXPECT_EQ(sy_lookup_address("more"), &more[0] < &more[199] ? &more[0] : &more[199]);
    EXPECT_EQ(sym(&more[5]), "more");
    EXPECT_EQ(sym(&more[199] + 3), "more+0x3");
    // a later entry at an address already named comes after it
    id *x = id_create(ID_ORDINARY, "x");
    sy_add(x, x->name, &more[77]);
    sy_lookup(&more[77], &i, &name, nullptr);
    EXPECT_EQ(i, x);
}

TEST_F(Symbols, AnEmptyTable) {
    load();
    EXPECT_EQ(g_p_sy, nullptr);
    EXPECT_EQ(g_max_sy, 0);
    const char *name = "x";
    EXPECT_EQ(sy_lookup(&g_area, nullptr, &name, nullptr), nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(sy_lookup_address("x"), nullptr);
    // the first prompt variable makes the table
    sy_add(nullptr, "p", &g_area.tail);
    EXPECT_EQ(g_n_sy, 1);
    EXPECT_EQ(g_max_sy, 1024 / (long)sizeof(sy));
}

TEST_F(Symbols, QualifiedNames) {
    ty *s = tg_begin(K_STRUCT, id_new("S"), nullptr);
    id *i = id_new("st");
    i->type = T(K_INT);
    i->storage = K_STATIC;
    id_declare(i, 0);
    tg_finish(s);
    char buf[64] = "";
    EXPECT_STREQ(id_qualify_field_name(i, buf, sizeof buf), "st::S");
    sw_feature |= 1u << 7;
    buf[0] = 0;
    EXPECT_STREQ(id_qualify_field_name(i, buf, sizeof buf), "st");
    sw_feature &= ~(1u << 7);
    // a method's context names its object type as well
    ty *f = function();
    f->applies = s;
    id *fn = id_create(ID_ORDINARY, "m");
    f->members->owner = fn;
    id *local = id_create(ID_ORDINARY, "v");
    local->declaring = f->members;
    local->home = p_cx_module;
    buf[0] = 0;
    EXPECT_STREQ(id_qualify_field_name(local, buf, sizeof buf), "v::m::S");
    // never beyond the buffer
    char small[6] = "";
    EXPECT_STREQ(id_qualify_field_name(local, small, sizeof small), "v::m:");
}

namespace {

// descriptors of a record of an int and a double, with a nameless third
// member, and of an array of 4 of them
tt g_tt_int[1] = {{K_INT, "int", nullptr, 32, nullptr}};
tt g_tt_double[1] = {{K_DOUBLE, "double", nullptr, 64, nullptr}};
tt g_tt_rec[5] = {{K_STRUCT, "rec", nullptr, 8 * (intptr_t)sizeof(rec), nullptr},
                  {'.', "a", nullptr, 0, g_tt_int},
                  {-'.', "s", nullptr, 0, g_tt_int},  // a static member: not in the value
                  {'.', nullptr, nullptr, 8 * (intptr_t)offsetof(rec, b), g_tt_double},
                  {0, nullptr, nullptr, 0, nullptr}};
tt g_tt_array[1] = {{K_ARRAY, "rec[4]", nullptr, 4 * 8 * (intptr_t)sizeof(rec), g_tt_rec}};

std::string tt_text(const tt *d, long off) {
    char buf[128] = "";
    tt_symbolize(d, off, buf, sizeof buf);
    return buf;
}

struct unshared_var {
    uv p;
    rec value[4];
};
unshared_var g_unshared;
rec *g_instance;
void holder(void *) {
    g_instance = static_cast<rec *>(uv_ref(g_p_tr, &g_unshared.p));
    tr_post(g_p_tr, 10.0);
    tr_switch(0);
}

}  // namespace

TEST_F(Symbols, PathsOfTypeDescriptors) {
    EXPECT_EQ(tt_text(g_tt_array, 2 * (long)sizeof(rec) + (long)offsetof(rec, b) + 1), "[2].**unnamed**");
    EXPECT_EQ(tt_text(g_tt_array, (long)sizeof(rec)), "[1].a");
    EXPECT_EQ(tt_text(nullptr, 5), "+0x5");
    EXPECT_EQ(tt_text(g_tt_int, 3), "");
}

TEST_F(Symbols, UnsharedInstancesParametersAndObjects) {
    // an address inside another transaction's instance of an unshared variable
    memset(&g_unshared, 0, sizeof g_unshared);
    g_unshared.p.h.kind = K_UV;
    g_unshared.p.h.name = "uvar";
    g_unshared.p.n = 1;
    g_unshared.p.tt = g_tt_array;
    g_unshared.p.ihdr.proto = &g_unshared.p;
    g_unshared.p.ihdr.size = int32_t(sizeof(ui) + sizeof g_unshared.value);
    t_trans *t = tt_spawn(holder, nullptr);
    tt_run_until(1.0);
    ASSERT_NE(g_instance, nullptr);
    char buf[256] = "";
    sy_symbolize(&g_instance[1].b, g_p_tr, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "trans " + std::to_string(t->id) + " uvar[1].**unnamed**");
    buf[0] = 0;
    sy_symbolize(&g_instance[3].a, t, buf, sizeof buf);
    EXPECT_STREQ(buf, "uvar[3].a");
    tt_clear_all();
    // a parameter's storage
    static rec param_value[4];
    pa table[2] = {};
    table[0].h = {K_PA, 0, "prm", nullptr, nullptr, nullptr};
    table[0].tt = g_tt_array;
    table[0].value = param_value;
    table[0].size = (int32_t)sizeof param_value;
    md pm = {};
    pm.h = {K_MD, 0, "pm", nullptr, nullptr, nullptr};
    pm.a_pa = table;
    pm.n_pa = 1;
    qd_head saved = g_md_qh;
    g_md_qh.first = g_md_qh.last = &pm;
    buf[0] = 0;
    sy_symbolize(&param_value[2].a, nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "prm[2].a");
    g_md_qh = saved;
    // an object's header; the address of a symbol's start stays the symbol
    static ni node = {{K_SERVICE_NODE, 0, "nd", nullptr, nullptr, nullptr}};
    buf[0] = 0;
    EXPECT_EQ(sy_symbolize(&node, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "nd");
    buf[0] = 0;
    sy_symbolize(g_p_tr_root, nullptr, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "trans " + std::to_string(g_p_tr_root->id));
    // with probing off an address outside the table stays a number
    int level = g_legal_level;
    g_legal_level = 0;
    buf[0] = 0;
    sy_symbolize(&node, nullptr, buf, sizeof buf);
    char hex[32];
    snprintf(hex, sizeof hex, "0x%lx", (unsigned long)&node);
    EXPECT_STREQ(buf, hex);
    g_legal_level = level;
    // the text appended to stays; a symbol's start is the symbol
    add("tail", &g_area.tail, T(K_LONG));
    load();
    strcpy(buf, "at ");
    EXPECT_EQ(sy_symbolize(&g_area.tail, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "at tail");
}
