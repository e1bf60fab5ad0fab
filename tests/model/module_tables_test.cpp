// The module tables of veruve and Tarnwick as the build generated them,
// loaded as the interpreter's first entry loads them: every record's
// pointers stay inside the tables, every name's key is its display name's,
// every context's list ends at its last identifier, every member lies in its
// record, the run-time's functions, variables and objects sit at their C++
// addresses, and names the run-time prints for addresses come from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "init.h"
#include "main.h"
#include "misc.h"
#include "nodes.h"
#include "nq_mgmt.h"
#include "prob.h"
#include "qsib.h"
#include "r_tkn_mgmt.h"
#include "report.h"
#include "stack.h"
#include "sy_machdep.h"
#include "veruve.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_scan.h"
#include "vez_tg.h"
#include "vez_ty.h"

// Checks the generated tables of two modules by reading them as plain data once a shared set-up
// has linked and loaded them. The first tests walk the arrays of identifiers, types, contexts and
// expressions and hold each record's links against the bounds of its own module. The later ones
// start from a name, find its identifier through the module's first context, and compare what it
// records with what the C++ compiler gives for the same object: sizes and offsets, counted in
// bits, and addresses. The tables are global and loaded once for the suite, so the tests only read
// them.
extern md md_Tarnwick;
extern char a_lx_veruve[], a_lx_Tarnwick[];
extern const int32_t n_lx_veruve, n_lx_Tarnwick;

namespace {

// A run of n characters starting at p; a_name treats it as half open, so p + n is already outside.
struct block {
    const char *p;
    long n;
};
// Only md_veruve is told apart; another descriptor would get Tarnwick's block, so a third module
// in the tests needs a branch of its own.
block name_block(const md *m) {
    return m == &md_veruve ? block{a_lx_veruve, n_lx_veruve} : block{a_lx_Tarnwick, n_lx_Tarnwick};
}

// True only when p is the exact start of one of the table's n elements. The range alone would let
// a pointer into the middle of an element pass, so the byte distance must also divide by the
// element size: with 40-byte elements, 80 bytes in is element 2, while 60 bytes in leaves 20 and
// fails. An empty table holds nothing, since no p is both at or past table and below table + 0.
template <class T>
bool element_of(const void *p, T *table, int32_t n) {
    const T *e = static_cast<const T *>(p);
    return e >= table && e < table + n && (reinterpret_cast<const char *>(e) - reinterpret_cast<const char *>(table)) %
                                                   sizeof(T) ==
                                               0;
}

// Fixture with the one-time loading and the lookups shared by the tests; it keeps no data of its
// own, as the tables are globals.
class ModuleTables : public testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one, so a test that changed a
    // table would change what the following tests see.
    static void SetUpTestSuite() {
        // as start-up and the interpreter's first entry do it
        md_link(&md_Tarnwick);
        sy_load();
        ir_init_units();
    }

    // The letter names the table that p must point into: t types, c contexts, i identifiers, e
    // expressions. A null link counts as inside, so this shows that a link is not stray, not that
    // it is present.
    static bool in_tables(const md *m, const void *p, char what) {
        if (!p) return true;
        switch (what) {
        case 't': return element_of(p, m->a_ty, m->n_ty);
        case 'c': return element_of(p, m->a_cx, m->n_cx);
        case 'i': return element_of(p, m->a_id, m->n_id);
        case 'e': return element_of(p, m->a_ex, m->n_ex);
        }
        // An unknown letter fails the caller's expectation instead of passing unnoticed.
        return false;
    }
    // a name: in this module's name block, another's, the lexicon, or a
    // descriptor's name (loading interns the module names first)
    static bool a_name(const void *p) {
        // A null name is accepted because optional ones such as gname go through here too; the two
        // descriptor names are compared as pointers, not as text.
        if (!p || p == md_veruve.h.name || p == md_Tarnwick.h.name) return true;
        for (const md *m : {&md_veruve, &md_Tarnwick}) {
            block b = name_block(m);
            if (p >= b.p && p < b.p + b.n) return true;
        }
        return ss_resides(p_ss_lx, p) || ss_resides(p_ss_lt, p) || ss_resides(p_ss_ls, p);
    }

    // The search starts at a_cx[0], the module's own context. The mask picks the name space:
    // ordinary names by default, ID_TAG for record and enumeration tags.
    static id *in_module(const md *m, const char *name, uint32_t mask = ID_ORDINARY) {
        return cx_lookup(name, mask, m->a_cx);
    }
    // Goes from the tag to its type and on to the type's member context. A missing tag, a tag
    // without a type and a type without members all give null, which callers can test before using
    // the result.
    static id *member(const md *m, const char *tag, const char *name) {
        id *t = in_module(m, tag, ID_TAG);
        return t && t->type && t->type->members ? cx_lookup(name, ID_ORDINARY, t->type->members) : nullptr;
    }
    // Reads the address field as a machine address, which holds for functions and objects; for a
    // record's field the same member is a bit offset. A null identifier gives a null address, so a
    // name that is not found shows up as a mismatch against a real address.
    static void *address(id *i) { return i ? reinterpret_cast<void *>(i->address) : nullptr; }
};

TEST_F(ModuleTables, RecordsPointIntoTheirTables) {
    for (const md *m : {&md_veruve, &md_Tarnwick}) {
        SCOPED_TRACE(m->h.name);
        // This must stop the test, because the next lines read a_id[0].
        ASSERT_GT(m->n_id, 0);
        EXPECT_EQ(m->a_cx[0].flags & CX_MODULE, CX_MODULE);
        // The first context and the first identifier describe the module itself and belong
        // together; in_module and the c.module check below rely on this place.
        EXPECT_EQ(m->a_cx[0].owner, &m->a_id[0]);
        EXPECT_EQ(m->a_id[0].type->kind, K_MODULE);
        EXPECT_STREQ(m->a_id[0].name, m->h.name);
        for (int32_t k = 0; k < m->n_id; ++k) {
            const id &i = m->a_id[k];
            SCOPED_TRACE(i.name);
            EXPECT_TRUE(in_tables(m, i.next, 'i'));
            EXPECT_TRUE(in_tables(m, i.type, 't'));
            EXPECT_TRUE(in_tables(m, i.init, 'e'));
            EXPECT_TRUE(in_tables(m, i.home, 'c'));
            EXPECT_TRUE(in_tables(m, i.declaring, 'c'));
            EXPECT_TRUE(in_tables(m, i.chain2, 'i'));
            // loading links every function into the interpreter's list
            if (i.type->kind != K_FUNCTION) {
                EXPECT_TRUE(in_tables(m, i.chain, 'i'));
            }
            EXPECT_TRUE(a_name(i.name) && a_name(i.gname) && a_name(i.key) && a_name(i.description));
            // Both sides are character pointers, so this compares addresses: the key must be the
            // very string lx_normalize_name returns, not a copy with the same letters.
            EXPECT_EQ(i.key, lx_normalize_name(i.name));
            EXPECT_FALSE(i.flags & ID_NOT_ADDED);
        }
        for (int32_t k = 0; k < m->n_ty; ++k) {
            const ty &t = m->a_ty[k];
            EXPECT_TRUE(in_tables(m, t.base, 't') && in_tables(m, t.tag, 'i') && in_tables(m, t.members, 'c'));
            // Starts true, because dim, applies and method are examined only for the kinds named
            // below; other kinds pass without those members being looked at.
            bool ok = true;
            if (t.kind == K_ARRAY || t.kind == K_BITFIELD) ok = in_tables(m, t.dim, 'e');
            if (t.kind == K_FUNCTION) ok = in_tables(m, t.applies, 't');
            if (ty_is_tag_kind(t.kind)) ok = in_tables(m, t.method, 'i');
            EXPECT_TRUE(ok) << sc_text(t.kind);
            // sizes are laid down computed, except where a type has none
            bool sized = t.kind != K_FUNCTION && t.kind != K_VOID && (!t.tag || (t.tag->flags & ID_DEFINED));
            // Reads as "if sized, then align is not zero". Functions, void and types whose tag is
            // not defined are exempt.
            EXPECT_TRUE(!sized || t.align) << sc_text(t.kind) << " " << (t.tag ? t.tag->name : "");
        }
        for (int32_t k = 0; k < m->n_cx; ++k) {
            const cx &c = m->a_cx[k];
            EXPECT_TRUE(in_tables(m, c.base, 'c') && in_tables(m, c.type, 't') && in_tables(m, c.owner, 'i') &&
                        in_tables(m, c.scope, 'c') && in_tables(m, c.enclosing, 'c') &&
                        in_tables(m, c.pending, 'e'));
            // Holds for the first context too, which names itself as its module.
            EXPECT_EQ(c.module, &m->a_cx[0]);
        }
        for (int32_t k = 0; k < m->n_ex; ++k) {
            const ex &e = m->a_ex[k];
            for (ex *o : e.opnd) EXPECT_TRUE(in_tables(m, o, 'e'));
            EXPECT_TRUE(in_tables(m, e.type, 't'));
        }
    }
}

TEST_F(ModuleTables, EveryContextListEndsAtItsLast) {
    for (const md *m : {&md_veruve, &md_Tarnwick}) {
        for (int32_t k = 0; k < m->n_cx; ++k) {
            cx *c = &m->a_cx[k];
            // Stays null for an empty context, so such a context must have a null last as well.
            id *last = nullptr;
            int n = 0;
            // The count stops the walk if a list loops back on itself. A proper list has at most
            // n_id identifiers, so with n_id 3 the body runs at most four times.
            for (id *i = c->first; i && n <= m->n_id; i = i->next, ++n) {
                EXPECT_EQ(i->declaring, c) << m->h.name << " " << i->name;
                last = i;
            }
            EXPECT_EQ(last, c->last) << m->h.name << " context " << k;
        }
    }
}

TEST_F(ModuleTables, MembersLieInsideTheirRecords) {
    int fields = 0;
    for (const md *m : {&md_veruve, &md_Tarnwick}) {
        for (int32_t k = 0; k < m->n_id; ++k) {
            const id &i = m->a_id[k];
            int cls = id_class(&i);
            ty *rec = i.declaring ? id_record_of(i.declaring) : nullptr;
            // Leaves only identifiers whose address is an offset in the record. Tags, labels and
            // functions are no fields, and a static member holds a machine address, as Tarnwick's
            // service nodes do, so comparing it with a record size would mean nothing.
            if (!rec || (i.flags & (ID_TAG | ID_LABEL | ID_NO_FIELD)) || cls == K_EXTERN || cls == K_STATIC ||
                i.type->kind == K_FUNCTION)
                continue;
            ++fields;
            // When the record has a tag, the size is taken from the type the tag points to, not
            // from rec itself.
            ty *own = rec->tag ? rec->tag->type : rec;
            EXPECT_GE(i.address, 0) << i.name;
            // Everything here is in bits, and a member may end exactly at the record's end: 32
            // bits at offset 32 fill a 64-bit record, as 32 + 32 <= 64.
            EXPECT_LE(i.address + i.type->size, (intptr_t)own->size) << i.name << " in " << own->tag->name;
        }
    }
    // Without this the test would pass even if the filter above skipped every identifier.
    EXPECT_GT(fields, 0);
}

TEST_F(ModuleTables, FoundationTypesAreTheRunTimesRecords) {
    struct {
        int kind;
        size_t size, align;
    } rows[] = {{K_SUBMODEL, sizeof(mi), alignof(mi)},
                {K_SERVICE_NODE, sizeof(ni), alignof(ni)},
                {K_USER_NODE, sizeof(ni), alignof(ni)},
                {K_RESOURCE, sizeof(ri), alignof(ri)},
                {K_RANDOM_STREAM, sizeof(t_random_stream), alignof(t_random_stream)},
                {K_STATISTIC, sizeof(si), alignof(si)},
                {K_UTILIZATION, sizeof(si), alignof(si)},
                {K_TRANS, sizeof(t_trans), alignof(t_trans)}};
    for (const md *m : {&md_veruve, &md_Tarnwick})
        for (auto &r : rows) {
            // The tag is built from the kind's own text, so K_TRANS gives t_trans.
            std::string name = std::string("t_") + sc_text(r.kind);
            id *tag = in_module(m, name.c_str(), ID_TAG);
            ASSERT_NE(tag, nullptr) << m->h.name << " " << name;
            // The tables count bits and sizeof counts bytes, hence the 8: a record of 48 bytes
            // must be entered as 384.
            EXPECT_EQ(tag->type->size, (int32_t)(8 * r.size)) << name;
            EXPECT_EQ(tag->type->align, 8 * r.align) << name;
        }
    // the interpreter's foundation types are the library's
    EXPECT_EQ(ty_basic(K_TRANS), in_module(&md_veruve, "t_trans", ID_TAG)->type);
    EXPECT_EQ(ty_basic(K_SERVICE_NODE)->tag, in_module(&md_veruve, "t_service_node", ID_TAG));
    // the members of the run-time's records at the records' offsets
    id *te_ = member(&md_veruve, "t_trans", "te");
    ASSERT_NE(te_, nullptr);
    // The language calls this member te while the C++ record calls it env; only the offset ties
    // the two together.
    EXPECT_EQ(te_->address, (intptr_t)(8 * offsetof(t_trans, env)));
    id *p_ni = cx_lookup("p_ni", ID_ORDINARY, te_->type->members);
    ASSERT_NE(p_ni, nullptr);
    // The offset counts from the start of te, not from the transaction that contains it.
    EXPECT_EQ(p_ni->address, (intptr_t)(8 * offsetof(te, p_ni)));
    id *lifetime = member(&md_veruve, "t_service_node", "st_lifetime");
    ASSERT_NE(lifetime, nullptr);
    // One flat member name stands for a field nested in the C++ record's st, so the offset has to
    // cover both steps.
    EXPECT_EQ(lifetime->address, (intptr_t)(8 * offsetof(ni, st.st_qresponse)));
    // The model's sink type begins with a whole ni, and its own first member follows directly
    // after it.
    EXPECT_EQ(member(&md_Tarnwick, "t_sink_hits", "hits")->address, (intptr_t)(8 * sizeof(ni)));
}

TEST_F(ModuleTables, RunTimeSymbolsAtTheirAddresses) {
    struct {
        const char *name;
        const void *address;
    } rows[] = {
        {"go", (void *)&go},
        {"simulate", (void *)&simulate},
        {"reset", (void *)&reset},
        {"stop", (void *)&stop},
        {"report", (void *)&report},
        {"warning", (void *)&warning},
        {"fopen", (void *)&fopen},
        {"expo", (void *)&expo},
        {"next_child", (void *)&qsib_nx_child},
        {"lookup_statistic", (void *)&si_lookup},
        {"st_service_node_power", (void *)&tr_power},
        {"st_trans_nq_priority", (void *)&nq_set_priority},
        {"f_module_veruve", (void *)&f_module_veruve},
        {"g_time_digits", &g_time_digits},
        {"g_p_rs", &g_p_rs},
        {"g_knuth26_stream", &g_knuth26_stream},
        {"consume", &consume},
        {"di_begin", &di_begin},
        {"veruve", &md_veruve},
    };
    for (const md *m : {&md_veruve, &md_Tarnwick})
        for (auto &r : rows) {
            // Each symbol is looked up in both modules, so the model's table has to declare the
            // run-time's names with the same addresses as the library's.
            id *i = in_module(m, r.name);
            ASSERT_NE(i, nullptr) << m->h.name << " " << r.name;
            EXPECT_EQ(address(i), r.address) << m->h.name << " " << r.name;
        }
    // a language name bound to a differently named function
    EXPECT_EQ(address(member(&md_veruve, "t_service_node", "qlength")), (void *)&queue_length);
    EXPECT_EQ(address(member(&md_veruve, "t_service_node", "method")), (void *)&f_method_t_service_node);
    EXPECT_EQ(address(member(&md_veruve, "t_resource", "token")), (void *)&f_token_t_resource);
    EXPECT_EQ(address(member(&md_veruve, "t_trans", "get_received")), (void *)&tr_svc_time_received);
    // the default submodel method's ports, in its own scope
    id *sm = member(&md_veruve, "t_submodel", "method");
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(address(cx_lookup("in", ID_ORDINARY, sm->type->members)), &veruve_in_port);
    EXPECT_EQ(address(cx_lookup("out", ID_ORDINARY, sm->type->members)), &veruve_out_port);
    // the model's main function under its generated name
    id *main_ = in_module(&md_Tarnwick, "main");
    ASSERT_NE(main_, nullptr);
    EXPECT_STREQ(main_->gname, "f_main");
    EXPECT_EQ(address(main_), (void *)&f_main);
    // The identifier and its function type each carry a defined flag of their own, and both must
    // be set.
    EXPECT_TRUE(main_->flags & ID_DEFINED);
    EXPECT_TRUE(main_->type->flags & TY_DEFINED);
}

TEST_F(ModuleTables, LookupsFromTheInterpretersModule) {
    ASSERT_EQ(p_cx_module, &a_cx_veruve[0]);
    id *go_ = id_lookup("go", ID_ORDINARY, p_cx_module);
    ASSERT_NE(go_, nullptr);
    EXPECT_EQ(go_->type->kind, K_FUNCTION);
    // Storage packs the class together with link bits. Masking both and comparing once demands the
    // extern class and the STG_LINK_RTL bit at the same time.
    EXPECT_EQ(go_->storage & (STG_CLASS | STG_LINK_RTL), (uint32_t)K_EXTERN | STG_LINK_RTL);
    id *digits = id_lookup("g_time_digits", ID_ORDINARY, nullptr);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->type->kind, K_INT);
    EXPECT_EQ(address(digits), &g_time_digits);
    // a query method does not follow the node methods' return rule
    id *q = cx_lookup("qlength", ID_ORDINARY, ty_basic(K_SERVICE_NODE)->members);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->type->flags & TY_NOCHARACTER);
    EXPECT_EQ(q->type->base->kind, K_LONG);
    // Compared as pointers, so the parameter must carry the same string object as lx_p_node.
    EXPECT_EQ(q->type->members->first->name, lx_p_node);  // the instance parameter
    // a port variable holds its constant record
    id *begin = id_lookup("di_begin", ID_ORDINARY, nullptr);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->type->kind, K_PORT);
    // The variable's address leads to a pointer, which must in turn point at the first ci record;
    // one level less would compare the variable itself.
    EXPECT_EQ(*static_cast<ci **>(address(begin)), &a_ci_veruve[0]);
    // the request states, in declaration order with their values
    id *states = id_lookup("resource_states", ID_TAG, nullptr);
    ASSERT_NE(states, nullptr);
    const char *names[] = {"resource_state_held", "resource_state_wanted", "resource_state_free",
                           "resource_state_reallocation"};
    long values[] = {resource_state_held, resource_state_wanted, resource_state_free, resource_state_reallocation};
    int n = 0;
    // The tag's chain leads to the first enumerator, and each enumerator's chain to the next.
    for (id *e = states->chain; e; e = e->chain, ++n) {
        // Stops before names[4] is read if the chain holds more than four; the count after the
        // loop catches a shorter one.
        ASSERT_LT(n, 4);
        EXPECT_STREQ(e->name, names[n]);
        long v = -1;
        EXPECT_TRUE(ev_int(e->init, &v));
        EXPECT_EQ(v, values[n]);
        // The ordinary name must lead to the same record that hangs on the tag's chain, not to a
        // second one.
        EXPECT_EQ(id_lookup(names[n], ID_ORDINARY, nullptr), e);
    }
    EXPECT_EQ(n, 4);
    // Tarnwick's service nodes are members of their submodels at the nodes'
    // addresses, which their node queues name as owners
    for (int k = 0; k < 2; ++k) {
        // Queue 0 belongs to the node in users_create_record and queue 1 to the one in
        // managers_create_workorders, so k must follow the order of a_nq.
        const char *sub = k ? "managers_create_workorders" : "users_create_record";
        id *node = member(&md_Tarnwick, sub, "local_db");
        ASSERT_NE(node, nullptr) << sub;
        EXPECT_EQ(address(node), md_Tarnwick.a_nq[k].h.owner) << sub;
        EXPECT_TRUE(node->flags & ID_MEMBER_NODE);
        EXPECT_EQ(node->type->kind, K_SERVICE_NODE);
        EXPECT_EQ(id_class(node), K_STATIC);
    }
}

TEST_F(ModuleTables, AddressesReadAsTheirNames) {
    ni *local_db = reinterpret_cast<ni *>(md_Tarnwick.a_nq[0].h.owner);
    char b[256] = "";
    // An address inside a node is resolved down to the member, giving module, node, submodel and
    // then field.
    EXPECT_EQ(sy_symbolize(&local_db->st.st_interarrival, nullptr, b, sizeof b), 0);
    EXPECT_STREQ(b, "Tarnwick.local_db::users_create_record.st_interarrival");
    // Emptied before each call, so text left by the previous one cannot satisfy the comparison.
    b[0] = 0;
    // The address of the node itself gives the object's name with no member added.
    EXPECT_EQ(sy_symbolize(local_db, nullptr, b, sizeof b), 0);
    EXPECT_STREQ(b, "Tarnwick.local_db::users_create_record");
    // the library's own object, defined in its table, declared in the model's
    b[0] = 0;
    EXPECT_EQ(sy_symbolize(&consume.free_quantity, nullptr, b, sizeof b), 0);
    EXPECT_STREQ(b, "veruve.consume.free_quantity");
}

}  // namespace
