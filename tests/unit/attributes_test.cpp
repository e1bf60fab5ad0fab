// Attribute lists of the transaction statements: checking, ordering and
// duplicates, the change node, the attribute texts, and the model
// compiler's builders of arcs, for_resource, for_trans and trans nodes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exception.h"
#include "fe.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_lx.h"
#include "vez_ts.h"
#include "vez_ty.h"

namespace {

// Builds attribute lists by hand, passes them through ts_tstate, which checks, converts and sorts
// them, and gives the result to the builders that turn it into change, loop, transaction and arc
// nodes. Messages are caught with fe_said and compared whole with fe_lines, where E: marks an
// error and W: a warning; printed text is caught with text. The tests then look at operands and
// flag bits directly, so they depend on where each builder puts its parts. Nodes can be made only
// between SetUp and TearDown, which is why the tables of cases hold functions that build them
// later.
struct Attributes : testing::Test {
    void SetUp() override { fe_init(); }
    void TearDown() override { fe_unhook(); }
};

ty *T(int kind) { return ty_basic(kind); }

// Makes an attribute as it is before checking: the code is the node's op, the value its first
// operand. The type follows the value, or is void when there is none; whether a value is allowed
// or required is left to ts_tstate.
ex *attr(int code, ex *value = nullptr) {
    ex *a = ex_create(p_ss_curr, code, value, nullptr);
    a->type = value ? value->type : T(K_VOID);
    return a;
}

// Joins from the left, so three attributes become ex_expr(ex_expr(a, b), c). A single attribute is
// returned bare and an empty vector gives null, so ts_tstate gets all three shapes from here.
ex *list(std::vector<ex *> attrs) {
    ex *l = nullptr;
    for (ex *a : attrs) l = l ? ex_expr(l, a) : a;
    return l;
}

// the codes of a checked list, in order
std::vector<int> codes(ex *l) {
    std::vector<int> v;
    // A checked list is a chain of cells: opnd[0] is the attribute, opnd[1] the next cell. That
    // holds for one attribute too, and a null list gives an empty vector.
    for (; l; l = l->opnd[1]) v.push_back(l->opnd[0]->op);
    return v;
}

ex *var(int kind, const char *name = "v") { return fe_var(T(kind), name); }

// a value that is not constant
ex *variable_int() {
    // The variable is flagged as an alias and carries -3 as its operand. The cases that use it
    // expect prob and quantity to be kept without a message, although a constant below zero is
    // refused for both, so the -3 must not be taken as a known value.
    ex *v = fe_var(T(K_INT), "q", 0);
    v->aux.ident->flags |= ID_ALIAS;
    v->opnd[0] = fe_int(-3);
    return v;
}

// The fe_print object has to exist before f runs, since it collects what f writes.
std::string text(std::function<void()> f) {
    fe_print p;
    f();
    return p.text();
}

}  // namespace

TEST_F(Attributes, ValuesAndRanges) {
    // A constant probability changes its code from TS_PROB to TS_CPROB, while a variable one keeps
    // TS_PROB. The range 0 to 1 has a small tolerance: 1.0000000000005 and -1e-13 are kept, 1.2
    // and -0.001 are dropped. A node attribute whose value is a submodel becomes TS_SUBMODEL. A
    // message does not always mean a drop, as the assignment in an if is only warned about, and a
    // drop does not always bring a message, as the error node goes silently.
    struct {
        const char *what;
        std::function<ex *()> a;
        int code;  // the code kept, or -1 when the attribute is dropped
        std::string said;
    } rows[] = {
        {"prob 0.3", [] { return attr(TS_PROB, fe_double(0.3)); }, TS_CPROB, ""},
        {"prob 1.2", [] { return attr(TS_PROB, fe_double(1.2)); }, -1, fe_lines({"E:invalid attribute prob value"})},
        {"prob 1.0000000000005", [] { return attr(TS_PROB, fe_double(1.0000000000005)); }, TS_CPROB, ""},
        {"prob -1e-13", [] { return attr(TS_PROB, fe_double(-1e-13)); }, TS_CPROB, ""},
        {"prob -0.001", [] { return attr(TS_PROB, fe_double(-0.001)); }, -1, fe_lines({"E:invalid attribute prob value"})},
        {"prob 1 as an int", [] { return attr(TS_PROB, fe_int(1)); }, TS_CPROB, ""},
        {"prob of a variable", [] { return attr(TS_PROB, variable_int()); }, TS_PROB, ""},
        {"prob with a side effect", [] { return attr(TS_PROB, ex_assign('=', var(K_DOUBLE), fe_double(0.5))); }, -1,
         fe_lines({"E:invalid prob expression"})},
        {"prob of a pointer", [] { return attr(TS_PROB, fe_var(ty_point(T(K_INT)))); }, -1,
         fe_lines({"E:invalid prob expression"})},
        {"prob without a value", [] { return attr(TS_PROB); }, -1, fe_lines({"E:invalid prob expression"})},
        {"quantity -1", [] { return attr(TS_QUANTITY, fe_int(-1)); }, -1, fe_lines({"E:invalid attribute quantity value"})},
        {"quantity 0", [] { return attr(TS_QUANTITY, fe_int(0)); }, TS_QUANTITY, ""},
        {"quantity of a variable", [] { return attr(TS_QUANTITY, variable_int()); }, TS_QUANTITY, ""},
        {"quantity 2.5", [] { return attr(TS_QUANTITY, fe_double(2.5)); }, -1, fe_lines({"E:invalid quantity expression"})},
        {"char", [] { return attr(TS_CHAR, fe_int('a', T(K_CHAR))); }, TS_CHAR, ""},
        {"char of a double", [] { return attr(TS_CHAR, fe_double(1)); }, -1, fe_lines({"E:invalid char expression"})},
        {"phase", [] { return attr(TS_PHASE, var(K_PHASE)); }, TS_PHASE, ""},
        {"enter", [] { return attr(TS_ENTER); }, TS_ENTER, ""},
        {"enter with a value", [] { return attr(TS_ENTER, fe_int(1)); }, -1, fe_lines({"E:invalid enter expression"})},
        {"auto", [] { return attr(TS_AUTO); }, TS_AUTO, ""},
        {"unshared", [] { return attr(TS_UNSHARED); }, TS_UNSHARED, ""},
        {"qpriority", [] { return attr(TS_QPRIORITY); }, TS_QPRIORITY, ""},
        {"if", [] { return attr(TS_IF, var(K_INT)); }, TS_IF, ""},
        {"if of a struct", [] { return attr(TS_IF, fe_var(fe_tag(K_STRUCT, "S"))); }, -1,
         fe_lines({"E:invalid if expression"})},
        {"if of an assignment", [] { return attr(TS_IF, ex_assign('=', var(K_INT), fe_int(1))); }, TS_IF,
         fe_lines({"W:operator = used in predicate has suspicious side effects"})},
        {"resource", [] { return attr(TS_RESOURCE, var(K_RESOURCE)); }, TS_RESOURCE, ""},
        {"resource of a node", [] { return attr(TS_RESOURCE, var(K_SINK_NODE)); }, -1,
         fe_lines({"E:invalid resource expression"})},
        {"submodel", [] { return attr(TS_SUBMODEL, var(K_SUBMODEL)); }, TS_SUBMODEL, ""},
        {"submodel array", [] { return attr(TS_SUBMODEL, fe_var(fe_array(T(K_SUBMODEL), 2))); }, TS_SUBMODEL, ""},
        {"node", [] { return attr(TS_NODE, var(K_SERVICE_NODE)); }, TS_NODE, ""},
        {"node of a submodel", [] { return attr(TS_NODE, var(K_SUBMODEL)); }, TS_SUBMODEL, ""},
        {"node of an int", [] { return attr(TS_NODE, fe_int(1)); }, -1, fe_lines({"E:invalid node expression"})},
        {"sibling pointer", [] { return attr(TS_SIBLING, fe_var(ty_point(T(K_TRANS)))); }, TS_SIBLING, ""},
        {"trans of void pointer", [] { return attr(TS_TRANS, fe_var(ty_point(T(K_VOID)))); }, TS_TRANS, ""},
        {"sibling of an int", [] { return attr(TS_SIBLING, fe_int(1)); }, -1, fe_lines({"E:invalid sibling expression"})},
        {"parent", [] { return attr(TS_PARENT); }, TS_PARENT, ""},
        {"parent of a char pointer", [] { return attr(TS_PARENT, fe_var(ty_point(T(K_CHAR)))); }, -1,
         fe_lines({"E:invalid parent expression"})},
        {"port", [] { return attr(TS_PORT, var(K_PORT)); }, TS_PORT, ""},
        {"port null", [] { return attr(TS_PORT, fe_int(0)); }, TS_PORT, ""},
        {"port of 1", [] { return attr(TS_PORT, fe_int(1)); }, -1, fe_lines({"E:invalid port expression"})},
        {"category", [] { return attr(TS_CATEGORY, var(K_CATEGORY)); }, TS_CATEGORY, ""},
        {"category of a port", [] { return attr(TS_CATEGORY, var(K_PORT)); }, -1,
         fe_lines({"E:invalid category expression"})},
        {"positional default", [] { return attr(TS_DEFAULT, fe_int(1)); }, -1,
         fe_lines({"E:invalid use of positional notation"})},
        {"positional cprob", [] { return attr(TS_CPROB, fe_double(0.5)); }, -1,
         fe_lines({"E:invalid use of positional notation"})},
        {"the error node", [] { return p_ex_error; }, -1, ""},
        {"an error value", [] { return attr(TS_CHAR, p_ex_error); }, -1, ""},
    };
    for (auto &r : rows) {
        ex *l = nullptr;
        // The attribute is built inside fe_said, so a message given while building its value would
        // count as well.
        EXPECT_EQ(fe_said([&] { l = ts_tstate(r.a()); }), r.said) << r.what;
        // Each case has one attribute, so dropping it must leave a null list, not an empty cell.
        if (r.code < 0)
            EXPECT_EQ(l, nullptr) << r.what;
        else
            EXPECT_EQ(codes(l), std::vector<int>{r.code}) << r.what;
    }
    // a transaction value becomes its address
    ex *t = var(K_TRANS, "t");
    ex *l = ts_tstate(attr(TS_SIBLING, t));
    ASSERT_NE(l, nullptr);
    // The first opnd[0] goes from the cell to the attribute, the second from the attribute to its
    // value.
    ex *v = l->opnd[0]->opnd[0];
    EXPECT_EQ(v->op, K_ADDRESS);
    EXPECT_EQ(v->opnd[0], t);
    // Types are compared as pointers, so ty_point must give the same record each time it is asked
    // for a pointer to the same type.
    EXPECT_EQ(v->type, ty_point(T(K_TRANS)));
}

TEST_F(Attributes, OrderAndDuplicates) {
    // These three are already in the checked order, so only the code of the constant probability
    // changes.
    ex *l = ts_tstate(list({attr(TS_CATEGORY, var(K_CATEGORY)), attr(TS_IF, var(K_INT)), attr(TS_PROB, fe_double(0.3))}));
    EXPECT_EQ(codes(l), (std::vector<int>{TS_CATEGORY, TS_IF, TS_CPROB}));
    // Given as prob, enter, port, if a, quantity, if b, the list must come back as port, if, if,
    // enter, quantity, prob: the order depends on the kind of attribute, not on where it was
    // written.
    l = ts_tstate(list({attr(TS_PROB, fe_double(0.3)), attr(TS_ENTER), attr(TS_PORT, var(K_PORT)), attr(TS_IF, var(K_INT, "a")),
                        attr(TS_QUANTITY, fe_int(2)), attr(TS_IF, var(K_INT, "b"))}));
    EXPECT_EQ(codes(l), (std::vector<int>{TS_PORT, TS_IF, TS_IF, TS_ENTER, TS_QUANTITY, TS_CPROB}));
    // two ifs keep their order
    EXPECT_STREQ(l->opnd[1]->opnd[0]->opnd[0]->aux.ident->name, "a");
    // The third cell, reached by two steps along opnd[1], must hold the second if. The sort has to
    // keep equal attributes in their given order.
    EXPECT_STREQ(l->opnd[1]->opnd[1]->opnd[0]->opnd[0]->aux.ident->name, "b");
    // The first of two duplicates stays. Constant and variable probabilities have different codes
    // after checking but still count as the same attribute, so whichever came first decides
    // between TS_CPROB and TS_PROB. An attribute dropped for its value leaves no trace: after
    // quantity -1, quantity 1 is accepted, and only the bad value is reported.
    struct {
        const char *what;
        std::vector<std::function<ex *()>> attrs;
        std::vector<int> kept;
        std::string said;
    } rows[] = {
        {"two categories",
         {[] { return attr(TS_CATEGORY, var(K_CATEGORY)); }, [] { return attr(TS_CATEGORY, fe_int(0)); }},
         {TS_CATEGORY},
         fe_lines({"E:duplicate attribute category"})},
        {"two constant probabilities",
         {[] { return attr(TS_PROB, fe_double(0.3)); }, [] { return attr(TS_PROB, fe_double(0.4)); }},
         {TS_CPROB},
         fe_lines({"E:duplicate attribute prob"})},
        {"a constant and a variable probability",
         {[] { return attr(TS_PROB, fe_double(0.3)); }, [] { return attr(TS_PROB, ex_cast(T(K_DOUBLE), variable_int())); }},
         {TS_CPROB},
         fe_lines({"E:duplicate attribute prob"})},
        {"a variable and a constant probability",
         {[] { return attr(TS_PROB, ex_cast(T(K_DOUBLE), variable_int())); }, [] { return attr(TS_PROB, fe_double(0.3)); }},
         {TS_PROB},
         fe_lines({"E:duplicate attribute prob"})},
        {"a dropped attribute is no duplicate",
         {[] { return attr(TS_QUANTITY, fe_int(-1)); }, [] { return attr(TS_QUANTITY, fe_int(1)); }},
         {TS_QUANTITY},
         fe_lines({"E:invalid attribute quantity value"})},
    };
    for (auto &r : rows) {
        std::vector<ex *> attrs;
        // Built outside fe_said, so only joining and checking the list can add to the expected
        // messages.
        for (auto &a : r.attrs) attrs.push_back(a());
        EXPECT_EQ(fe_said([&] { l = ts_tstate(list(attrs)); }), r.said) << r.what;
        EXPECT_EQ(codes(l), r.kept) << r.what;
    }
    EXPECT_EQ(ts_tstate(nullptr), nullptr);
}

TEST_F(Attributes, Change) {
    ex *c = nullptr;
    EXPECT_EQ(fe_said([&] {
                  // A change takes four of these five; quantity passes ts_tstate but is refused by
                  // ts_change, which still builds the node from the rest.
                  c = ts_change(ts_tstate(list({attr(TS_QUANTITY, fe_int(2)), attr(TS_PORT, var(K_PORT, "p")), attr(TS_ENTER),
                                                attr(TS_CATEGORY, var(K_CATEGORY, "c")), attr(TS_PHASE, fe_int(3, T(K_PHASE)))})));
              }),
              fe_lines({"E:invalid attribute quantity"}));
    ASSERT_EQ(c->op, K_CHANGE);
    EXPECT_EQ(codes(c->opnd[2]), (std::vector<int>{TS_CATEGORY, TS_PHASE, TS_PORT, TS_ENTER}));
    // One bit for each kept attribute, at the position of its code, so the codes used here must
    // stay below 32. The bit of the refused quantity must be clear.
    EXPECT_EQ(c->flags, (1u << TS_CATEGORY) | (1u << TS_PHASE) | (1u << TS_PORT) | (1u << TS_ENTER));
    // The text opens a brace and does not close it, and the parts come in the checked order, not
    // in the order given.
    EXPECT_EQ(text([&] { ts_cha_output(LX_PRINT, c); }), "{category c ,phase 3,port p ,enter ");
    // Without LX_PRINT the call writes nothing at all.
    EXPECT_EQ(text([&] { ts_cha_output(0, c); }), "");
    // A null list still gives a change node, with no bits set and only the brace as its text.
    ex *empty = ts_change(nullptr);
    EXPECT_EQ(empty->flags, 0u);
    EXPECT_EQ(text([&] { ts_cha_output(LX_PRINT, empty); }), "{");
    // The death test runs the call in a child process and accepts only a normal exit with status 1
    // and this message; ending by a signal, as abort does, would fail it. The node passed is an
    // integer constant, not a change.
    EXPECT_EXIT(ts_cha_output(LX_PRINT, p_ex_i0), testing::ExitedWithCode(1), "Assertion failed");
}

TEST_F(Attributes, ForAndTransactionNodes) {
    ex *n = nullptr;
    EXPECT_EQ(fe_said([&] {
                  // Resource and node are both constraints, and a for_trans keeps one. The
                  // resource gives way without a message, so enter is the only attribute reported.
                  n = ts_for_trans(ts_tstate(list({attr(TS_QUANTITY, fe_int(2)), attr(TS_RESOURCE, var(K_RESOURCE, "r")),
                                                   attr(TS_NODE, var(K_SERVICE_NODE, "n")), attr(TS_AUTO),
                                                   attr(TS_ENTER)})));
              }),
              fe_lines({"E:invalid attribute enter"}));
    ASSERT_EQ(n->op, K_FOR_TRANS);
    ASSERT_NE(n->aux.e, nullptr);
    // The surviving constraint is kept in aux.e, and of the two only its bit appears in flags.
    EXPECT_EQ(n->aux.e->op, TS_NODE);  // the highest constraint wins
    EXPECT_EQ(n->flags, (1u << TS_QUANTITY) | (1u << TS_NODE) | (1u << TS_AUTO));
    EXPECT_EQ(text([&] { ts_for_output(LX_PRINT, n); }), "{node n ,auto ,quantity 2");
    // qpriority without a node, and a node constraint that is an array
    EXPECT_EQ(fe_said([&] { ts_for_trans(ts_tstate(list({attr(TS_QPRIORITY), attr(TS_RESOURCE, var(K_RESOURCE))}))); }),
              fe_lines({"W:attribute qpriority is only useful with a node constraint"}));
    // The expected line is all that ts_tstate and ts_for_trans say together, so an array of nodes
    // must be refused exactly once.
    EXPECT_EQ(fe_said([&] { ts_for_trans(ts_tstate(attr(TS_NODE, fe_var(fe_array(T(K_SINK_NODE), 3))))); }),
              fe_lines({"E:attribute node value must be a non-arrayed node or submodel"}));
    // The same qpriority that draws a warning beside a resource draws none beside a node.
    EXPECT_EQ(fe_said([&] { ts_for_trans(ts_tstate(list({attr(TS_QPRIORITY), attr(TS_NODE, var(K_SINK_NODE))}))); }), "");
    // for_resource
    EXPECT_EQ(fe_said([&] {
                  // For resources, unshared is taken and auto is not, although for_trans accepts
                  // auto.
                  n = ts_for_res(ts_tstate(list({attr(TS_RESOURCE, var(K_RESOURCE, "r")), attr(TS_UNSHARED),
                                                 attr(TS_AUTO)})));
              }),
              fe_lines({"E:invalid attribute auto"}));
    ASSERT_EQ(n->op, K_FOR_RESOURCE);
    EXPECT_EQ(n->aux.e->op, TS_RESOURCE);
    EXPECT_EQ(text([&] { ts_for_res_output(LX_PRINT, n); }), "{resource r ,unshared ");
    n = ts_for_res(nullptr);
    // Sets the flag and the operand by hand, past the checks, to show what the printing relies on:
    // the TS_QUANTITY bit together with the value in opnd[3].
    n->flags |= 1u << TS_QUANTITY;
    n->opnd[3] = fe_int(4);
    EXPECT_EQ(text([&] { ts_for_res_output(LX_PRINT, n); }), "{quantity 4");
    // The two loop printers are not interchangeable: a for_trans node must be stopped by the
    // assertion, even one with no attributes.
    EXPECT_EXIT(ts_for_res_output(LX_PRINT, ts_for_trans(nullptr)), testing::ExitedWithCode(1), "Assertion failed");
    // a fork node has the for_trans text
    ex *fork = ex_create(p_ss_curr, K_FORK, nullptr, nullptr);
    // A fork without flags or operands prints the bare brace, which shows that ts_for_output
    // accepts this op besides K_FOR_TRANS.
    EXPECT_EQ(text([&] { ts_for_output(LX_PRINT, fork); }), "{");
    // a transaction attribute node
    EXPECT_EQ(fe_said([&] {
                  // Submodel and node both name the starting vertex. The submodel is written
                  // first, yet the node is the one kept, because the list is sorted before
                  // ts_trans reads it.
                  n = ts_trans(ts_tstate(list({attr(TS_CHAR, fe_int(7, T(K_CHAR))), attr(TS_SUBMODEL, var(K_SUBMODEL, "m")),
                                               attr(TS_NODE, var(K_SERVICE_NODE, "s")), attr(TS_PORT, var(K_PORT, "p")),
                                               attr(TS_AUTO), attr(TS_IF, var(K_INT))})));
              }),
              fe_lines({"E:starting vertex has already been specified", "E:invalid attribute if"}));
    ASSERT_EQ(n->op, K_TRANS);
    ASSERT_NE(n->opnd[2], nullptr);
    EXPECT_EQ(n->opnd[2]->op, K_CHANGE);
    // Port does not stay among the transaction's own attributes; it moves into a change node held
    // in opnd[2], and it is the only bit there.
    EXPECT_EQ(n->opnd[2]->flags, 1u << TS_PORT);
    // The change's part is written first and the transaction's own attributes follow it.
    EXPECT_EQ(text([&] { ts_tra_output(LX_PRINT, n); }), "{port p ,auto,char 7,node s ");
    n = ts_trans(ts_tstate(list({attr(TS_UNSHARED), attr(TS_QUANTITY, fe_int(3))})));
    // With no attribute that belongs in a change, no change node is made and the operand stays
    // null.
    EXPECT_EQ(n->opnd[2], nullptr);
    EXPECT_EQ(text([&] { ts_tra_output(LX_PRINT, n); }), "{unshared,quantity 3");
}

TEST_F(Attributes, BranchArcs) {
    // Takes an arc through both stages, so messages from the check and from ts_case are caught
    // together.
    auto arc = [](std::vector<ex *> attrs) { return ts_case(ts_tstate(list(attrs))); };
    ex *a1 = arc({attr(TS_PROB, fe_double(0.5)), attr(TS_PORT, var(K_PORT))});
    EXPECT_EQ(a1->op, K_CASE);
    // The probability is taken out of the list into opnd[3], which leaves only the port in
    // opnd[2].
    EXPECT_EQ(a1->opnd[3]->value.d, 0.5);
    EXPECT_EQ(codes(a1->opnd[2]), std::vector<int>{TS_PORT});
    ex *a2 = arc({attr(TS_PROB, fe_double(0.25))});
    ex *a3 = arc({attr(TS_IF, var(K_INT))});
    // An arc with neither prob nor if is the default, even when it has other attributes.
    ex *dflt = arc({attr(TS_CATEGORY, var(K_CATEGORY))});
    ex *a4 = arc({attr(TS_PROB, fe_double(0.25))});
    ex *arcs = nullptr;
    // Merged as a1, a3, dflt, a2, so a2 has to be placed ahead of arcs that are already in the
    // list.
    for (ex *a : {a1, a3, dflt, a2}) arcs = ts_cas_merge(a, arcs);
    // constant probabilities first in their order, the default last
    std::vector<ex *> order;
    // Arcs are linked through opnd[1], as the cells of an attribute list are.
    for (ex *a = arcs; a; a = a->opnd[1]) order.push_back(a);
    EXPECT_EQ(order, (std::vector<ex *>{a1, a2, a3, dflt}));
    // An arc with no attributes is a default as well, and dflt is already in the list.
    EXPECT_EQ(fe_said([&] { arcs = ts_cas_merge(arc({}), arcs); }),
              fe_lines({"E:multiple default arcs or select cases"}));
    // 0.5 + 0.25 + 0.25 is exactly 1.0, which is still allowed; the 0.01 merged next makes 1.01
    // and is reported.
    EXPECT_EQ(fe_said([&] { arcs = ts_cas_merge(a4, arcs); }), "");
    EXPECT_EQ(fe_said([&] { arcs = ts_cas_merge(arc({attr(TS_PROB, fe_double(0.01))}), arcs); }),
              fe_lines({"E:sum of constant probabilities > 1.0"}));
    // attributes an arc does not take
    EXPECT_EQ(fe_said([&] { arc({attr(TS_QUANTITY, fe_int(1)), attr(TS_PARENT)}); }),
              fe_lines({"E:invalid attribute parent", "E:invalid attribute quantity"}));
    // Parent is accepted on an arc when it has a transaction pointer as its value; without one, as
    // just above, it is refused.
    EXPECT_EQ(fe_said([&] { arc({attr(TS_PARENT, fe_var(ty_point(T(K_TRANS))))}); }), "");
    // the opening of the selection
    ex *p1 = arc({attr(TS_PROB, fe_double(0.5))}), *p2 = arc({attr(TS_PROB, fe_double(0.25))});
    // Uses new arcs because a1 and a2 are already linked into the first list through opnd[1].
    ex *two = ts_cas_merge(p2, ts_cas_merge(p1, nullptr));
    std::string said, written;
    // The two probabilities make only 0.75 and no default takes up the rest, so an error is given;
    // the opening is written all the same, with *g_p_rs because no stream was passed.
    said = fe_said([&] { written = text([&] { ts_cas_setup(LX_PRINT, two, nullptr); }); });
    EXPECT_EQ(said, fe_lines({"E:probabilities do not sum to 1.0"}));
    EXPECT_EQ(written, "sl_prob_begin(*g_p_rs);");
    // Adding a default covers the missing 0.25, so the same two probabilities now pass without a
    // message, and the stream passed in is written in place of the global one.
    ex *with_default = ts_cas_merge(arc({}), two);
    said = fe_said([&] { written = text([&] { ts_cas_setup(LX_PRINT, with_default, var(K_RANDOM_STREAM, "rs")); }); });
    EXPECT_EQ(said, "");
    EXPECT_EQ(written, "sl_prob_begin(rs );");
    // With conditions alone no random draw is needed, so the opening names no stream.
    ex *conds = ts_cas_merge(arc({attr(TS_IF, var(K_INT))}), nullptr);
    EXPECT_EQ(text([&] { ts_cas_setup(LX_PRINT, conds, nullptr); }), "sl_begin;");
}
