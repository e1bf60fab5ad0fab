// The parser's driver on real command-file records: which statements run,
// error recovery, where a parse ends and what it leaves for the next turn,
// the per-statement state, and the temporary stores.
#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "main.h"
#include "seam_probe.h"
#include "stack.h"
#include "tt_fl.h"
#include "vez_gram.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_scan.h"
#include "vez_st.h"

namespace {

struct GrammarTest : fe_declaring {
    std::string said;
    void SetUp() override {
        fe_declaring::SetUp();
        g_ev_probe = {};
        ir_wait_for_prompt = 0;
    }
    void TearDown() override {
        g_ev_probe = {};
        ir_wait_for_prompt = 0;
        fe_declaring::TearDown();
    }
    // one turn of the file: the parser's result, its diagnostics in said
    int turn() {
        testing::internal::CaptureStderr();
        int r = ir_parse();
        said = testing::internal::GetCapturedStderr();
        return r;
    }
    const ev_probe_run &ran(int i) { return g_ev_probe.runs[i]; }
};

// the identifier an expression statement names, or ""
std::string named(const ev_probe_run &r) { return r.name; }

}  // namespace

TEST_F(GrammarTest, StatementsRunAsTheyAreParsed) {
    tt_cmd_file f("g.kel", "int x;\nx;\nx = 2;\n{ x; }\n");
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(said, "");
    // a declaration without initialisation makes no statement
    ASSERT_EQ(g_ev_probe.ran, 3);
    EXPECT_EQ(named(ran(0)), "x");
    EXPECT_EQ(ran(1).op, ';');
    EXPECT_EQ(ran(1).operand_op, '=');
    EXPECT_EQ(ran(2).op, '{');
}

TEST_F(GrammarTest, OneErrorForASyntaxErrorAndTheNextStatementRuns) {
    tt_cmd_file f("g.kel", "int x;\n1 55 66;\nx;\n");
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(said, "KEL/rti: ERROR \"g.kel\":2, invalid statement syntax near \"55\"\n");
    ASSERT_EQ(g_ev_probe.ran, 1);
    EXPECT_EQ(named(ran(0)), "x");
}

TEST_F(GrammarTest, AMisplacedKeywordIsNamed) {
    tt_cmd_file f("g.kel", "int x;\nx WHILE;\nx ;;\n");
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(said,
              "KEL/rti: ERROR \"g.kel\":2, invalid syntactic use of a keyword, reserved word, or operator WHILE "
              "near \"WHILE\"\n");
}

TEST_F(GrammarTest, AStatementWithAnErrorDoesNotRun) {
    // the scanner's error on the first token counts for its statement too
    tt_cmd_file f("g.kel", "int x;\n09;\nx;\n'a\n;x;\n");
    EXPECT_EQ(turn(), 0);
    ASSERT_EQ(g_ev_probe.ran, 2);
    EXPECT_EQ(named(ran(0)), "x");
    EXPECT_EQ(named(ran(1)), "x");
}

TEST_F(GrammarTest, ACommandEndsTheParseAndTheRestWaitsForTheNextTurn) {
    tt_cmd_file f("g.kel", "int x;\ncontinue; x;\nx;\n");
    EXPECT_EQ(turn(), 0);
    ASSERT_EQ(g_ev_probe.ran, 1);
    EXPECT_EQ(ran(0).op, K_CONTINUE);
    EXPECT_TRUE(ran(0).flags & ST_COMMAND);
    EXPECT_EQ(turn(), 0);
    ASSERT_EQ(g_ev_probe.ran, 3);
    EXPECT_EQ(named(ran(1)), "x");
    EXPECT_EQ(named(ran(2)), "x");
    EXPECT_EQ(f.rest(), "");
}

TEST_F(GrammarTest, TheTokenReadAfterAnIfIsTheNextTurnsFirst) {
    // the if needs the next token to know there is no else; when the
    // command inside it ends the parse, that token goes back to the file
    g_ev_probe.pass_up = 1;
    tt_cmd_file f("g.kel", "int x;\nif (x) continue;\nx;\n");
    EXPECT_EQ(turn(), 0);
    ASSERT_EQ(g_ev_probe.ran, 1);
    EXPECT_EQ(ran(0).op, K_IF);
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(said, "");
    ASSERT_EQ(g_ev_probe.ran, 2);
    EXPECT_EQ(named(ran(1)), "x");
    EXPECT_EQ(f.f->lineno, 4);
}

TEST_F(GrammarTest, TypedAheadCommandsAreIgnored) {
    ir_wait_for_prompt = 1;
    tt_cmd_file f("g.kel", "continue;\ncontinue;\n");
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(g_ev_probe.ran, 2);
    EXPECT_EQ(said,
              "KEL/rti: WARNING \"g.kel\":1, ignored buffered step or continue statement near \";\"\n"
              "KEL/rti: WARNING \"g.kel\":2, ignored buffered step or continue statement near \";\"\n");
}

TEST_F(GrammarTest, ABrokenStatementLeavesNoStateBehind) {
    // the statement code of an allocate with a syntax error is not the next
    // statement's
    tt_cmd_file f("g.kel", "int x;\nallocate x + ;\nx;\n");
    turn();
    ASSERT_EQ(g_ev_probe.ran, 1);
    EXPECT_EQ(ran(0).st_code, 0);
    EXPECT_EQ(named(ran(0)), "x");
}

TEST_F(GrammarTest, ALiteralFirstInItsStatementIsNotOverwritten) {
    // (after a statement that left the temporary store current)
    tt_cmd_file f("g.kel", "3;\n2 + 3;\n");
    turn();
    ASSERT_EQ(g_ev_probe.ran, 2);
    EXPECT_EQ(ran(1).operand_op, '+');
    EXPECT_TRUE(ran(1).operand_kept);
    EXPECT_EQ(ran(1).value, 2);
}

TEST_F(GrammarTest, TemporaryStoresAreReused) {
    auto used = [](ss_stack *s) {
        long n = 0;
        for (ss_chunk *c = s->first; c; c = c->next) n += c->end - c->base;
        return n;
    };
    std::string text = "int x;\n";
    for (int i = 0; i < 100; ++i) text += "x + 1 + 2 * x;\n";
    {
        tt_cmd_file f("g.kel", text);
        turn();
    }
    long few = used(p_ss_temp);
    for (int i = 0; i < 20000; ++i) text += "x + 1 + 2 * x;\n";
    tt_cmd_file f("g.kel", text);
    turn();
    EXPECT_EQ(used(p_ss_temp), few);
    EXPECT_EQ(g_ev_probe.ran, 100 + 20100);
}

TEST_F(GrammarTest, NotypeDeclarationsMayListSeveralNames) {
    tt_cmd_file f("g.kel", "static a, b, c;\na; b; c;\n");
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(g_ev_probe.ran, 3);
}

TEST_F(GrammarTest, RecoveryFailsAtTheEndOfTheInput) {
    tt_cmd_file f("g.kel", "int x;\nx");
    EXPECT_EQ(turn(), 1);
    // at the end of the input no token is near
    EXPECT_EQ(said, "KEL/rti: ERROR \"g.kel\":2, invalid statement syntax near \"\"\n");
}

// ---- the unparser --------------------------------------------------------------------

namespace {

// the echo of each statement of the text, read as the interactive input
std::string echo(const std::string &text) {
    fe_print out;
    FILE *saved = g_f_irkout;
    g_f_irkout = out.f;
    unsigned feature = sw_feature;
    sw_feature |= 0x2;
    {
        tt_cmd_file f("stdin", text, 0, true);
        testing::internal::CaptureStderr();
        ir_parse();
        testing::internal::GetCapturedStderr();
    }
    sw_feature = feature;
    g_f_irkout = saved;
    return out.text();
}

}  // namespace

TEST_F(GrammarTest, EchoOfCommands) {
    // an echo like the stand-in's, from the probe of statement execution
    g_ev_probe.echo = 1;
    struct {
        const char *statement, *text;
    } cases[] = {
        // "step continue" stays itself, not a step of that count
        {"step continue 3;", "step continue 3;\n"},
        {"step {default, create} quantity 2, delay 1.5;", "step {create,default} quantity 2,delay 1.5;\n"},
        {"continue trace;", "continue trace;\n"},
        // a bare constraint takes its kind from its type
        {"step 5;", "step quantity 5;\n"},
        {"step 1.5;", "step delay 1.5;\n"},
        {"step \"who\";", "step trans \"who\";\n"},
        // flags from bit 10 on are written as numbers
        {"print {quantity, node} 1;", "print {node,(1<<10)} 1;\n"},
        {"break {default, switch} 5;", "break {switch,default} 5;\n"},
    };
    for (auto &c : cases) EXPECT_EQ(echo(c.statement), c.text) << c.statement;
}

TEST_F(GrammarTest, AStepTypedWithMoreOnItsLineEndsTheParse) {
    tt_cmd_file f("stdin", "int x;\nstep; x;\n", 0, true);
    EXPECT_EQ(turn(), 0);
    ASSERT_EQ(g_ev_probe.ran, 1);
    EXPECT_EQ(ran(0).op, K_STEP);
    EXPECT_EQ(turn(), 0);
    ASSERT_EQ(g_ev_probe.ran, 2);
    EXPECT_EQ(named(ran(1)), "x");
    // continue trace is a command of the interactive input, not of an action
    tt_cmd_file g("stdin", "break if 1 do continue trace;\n", 0, true);
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(said, "KEL/rti: ERROR, line 1, invalid statement in this context near \";\"\n");
}
