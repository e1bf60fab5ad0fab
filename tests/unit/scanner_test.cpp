// The scanner on real command-file records: tokens with their codes, texts
// and literal types and values; its diagnostics; macros; the object
// statements against the text they stand for; the token limit; skipped
// text of any length; and the read-ahead given back to the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "tt_fl.h"
#include "vez_ev.h"
#include "vez_gram.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_scan.h"

namespace {

// a token as the tests write it: keywords and operators by their text,
// "id:" and "tid:" names as scanned, "c:" constants with their type and
// value, "s:" string literals with their text
std::string describe(int code) {
    char b[256];
    if (code == K_IDENTIFIER || code == K_TYPE_IDENTIFIER)
        return std::string(code == K_IDENTIFIER ? "id:" : "tid:") + yytext;
    if (code == K_CONSTANT || code == K_STRING_CONSTANT) {
        ex *e = yylval.e;
        if (e == p_ex_error) return "error";
        if (code == K_STRING_CONSTANT) return std::string("s:") + e->aux.text;
        const ty *t = e->type;
        std::string k = std::string(t->flags & TY_UNSIGNED ? "u" : "") + ap_yy_keyword[t->kind];
        if (t->group == GP_ARITH)
            snprintf(b, sizeof b, "c:%s:%g", k.c_str(), e->value.d);
        else
            snprintf(b, sizeof b, "c:%s:%ld", k.c_str(), e->value.l);
        return b;
    }
    return code < 256 ? std::string(1, (char)code) : ap_yy_keyword[code];
}

struct ScannerTest : fe_declaring {
    std::string said;  // the diagnostics of the last scan

    // every token of the text, described, separated by blanks
    std::string scan(const std::string &text) {
        testing::internal::CaptureStderr();
        std::string out = tokens(text);
        said = testing::internal::GetCapturedStderr();
        return out;
    }
    // the same, the diagnostics not captured (a death test captures them)
    static std::string tokens(const std::string &text) {
        tt_cmd_file f("scan.kel", text);
        sc_begin_turn();
        std::string out;
        for (int c; (c = yylex());) out += (out.empty() ? "" : " ") + describe(c);
        return out;
    }
};

}  // namespace

TEST_F(ScannerTest, Tokens) {
    struct {
        const char *text, *tokens;
    } cases[] = {
        // keywords are lower case only
        {"while WHILE While", "while id:WHILE id:While"},
        {"__quillmark_create", "create"},
        {"a__marrowfen_b a__quillmark_b", "id:a__marrowfen_b id:a__quillmark_b"},
        // operators written with one blank inside
        {"x & : = 3", "id:x &:= c:int:3"},
        {"x & := 3", "id:x & := c:int:3"},
        {"a : : b", "id:a :: id:b"},
        {"a :  : b", "id:a : : id:b"},
        {"= > =>", "=> =>"},
        {"a :\t: b", "id:a : : id:b"},
        {"<<= >>= -> ... ++ -- && || != ==", "<<= >>= -> ... ++ -- && || != =="},
        {"; { } , : ( ) [ ] . = & ! ~ - + * / % < > ^ | ?",
         "; { } , : ( ) [ ] . = & ! ~ - + * / % < > ^ | ?"},
        // numbers
        {"12 012 0x1F 0X1f", "c:int:12 c:int:10 c:int:31 c:int:31"},
        {"123U 7ul 7L", "c:uint:123 c:ulong:7 c:long:7"},
        {"12abc 9abc a$b 'two words'x", "id:12abc id:9abc id:a$b id:'two words'x"},
        {"1. .5 1.5 1e3 2.5e-1", "c:double:1 c:double:0.5 c:double:1.5 c:double:1000 c:double:0.25"},
        {"1.5ff 1.5l 1.e1f", "c:float:1.5 id:f c:t_long_double:1.5 c:float:10"},
        // character constants and quoted names
        {"'a' 'ab' '\\101' '\\n' '\\''", "c:char:97 id:'ab' id:'\\101' c:char:10 c:char:39"},
        {"L'a' l'\\x'", "c:ushort:97 c:ushort:0"},
        // strings keep their text, less the hidden word and continued lines
        {"\"a__marrowfen_b\" \"x\\\ny\" L\"w\"", "s:\"ab\" s:\"xy\" s:L\"w\""},
        // the int of the language is 32 bits, its long 64
        {"2147483647 4294967295u 9223372036854775807l 0xffffffff",
         "c:int:2147483647 c:uint:4294967295 c:long:9223372036854775807 c:int:-1"},
        // comments, directives and white space leave nothing
        {"a /* b */ c // d\ne", "id:a id:c id:e"},
        {"#pragma -W3\n  #  ident x\nz", "id:z"},
        {"\f\t x", "id:x"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(scan(c.text), c.tokens) << c.text;
        EXPECT_EQ(said, "") << c.text;
    }
}

TEST_F(ScannerTest, HiddenWordsLeaveTheName) {
    tt_cmd_file f("scan.kel", "a__marrowfen_b x__quillmark_y__marrowfen_z");
    sc_begin_turn();
    ASSERT_EQ(yylex(), K_IDENTIFIER);
    EXPECT_STREQ(yylval.i->name, "ab");
    ASSERT_EQ(yylex(), K_IDENTIFIER);
    EXPECT_STREQ(yylval.i->name, "xyz");
}

TEST_F(ScannerTest, Diagnostics) {
    struct {
        const char *text, *tokens, *said;
    } cases[] = {
        {"09", "c:int:0", "KEL/rti: ERROR \"scan.kel\":1, invalid literal modifier 9 near \"09\"\n"},
        {"'a\nb", "error id:b",
         "KEL/rti: ERROR \"scan.kel\":1, unterminated string or character constant near \"'a\"\n"},
        {"x \"ab\n;", "id:x error ;",
         "KEL/rti: ERROR \"scan.kel\":1, unterminated string or character constant near \"\"ab\"\n"},
        {"a @ b", "id:a id:b", "KEL/rti: WARNING \"scan.kel\":1, invalid character \"@\" in source - ignored near \"@\"\n"},
        // a carriage return is an invalid character
        {"a\r\nb", "id:a id:b", "KEL/rti: WARNING \"scan.kel\":1, invalid character \"\\r\" in source - ignored near \"\r\"\n"},
        {"/* a /* b */ c", "id:c", "KEL/rti: WARNING \"scan.kel\":1, Comment nested within another comment near \"/*\"\n"},
        {"x\n#foo", "id:x id:foo", "KEL/rti: ERROR \"scan.kel\":2, invalid preprocessor directive near \"#\"\n"},
        {"x #y", "id:x id:y", "KEL/rti: WARNING \"scan.kel\":1, invalid character \"#\" in source - ignored near \"#\"\n"},
        {"#define F(x) x", "id:define id:F ( id:x ) id:x",
         "KEL/rti: ERROR \"scan.kel\":1, invalid preprocessor directive near \"#\"\n"},
        // a #define without a text is not a directive
        {"#define A\n", "id:define id:A", "KEL/rti: ERROR \"scan.kel\":1, invalid preprocessor directive near \"#\"\n"},
        {"99999999999", "c:int:2147483647",
         "KEL/rti: WARNING \"scan.kel\":1, data value out of range - truncated near \"99999999999\"\n"},
        {"4294967296u", "c:uint:4294967295",
         "KEL/rti: WARNING \"scan.kel\":1, data value out of range - truncated near \"4294967296u\"\n"},
        {"1e999", "c:double:1.79769e+308",
         "KEL/rti: WARNING \"scan.kel\":1, data value out of range - truncated near \"1e999\"\n"},
        {"__marrowfen_Foreach", "", "KEL/rti: ERROR \"scan.kel\":1, invalid Find or Foreach syntax near \"__marrowfen_Foreach\"\n"},
        {"__marrowfen_Find", "id:__marrowfen_Find", ""},
        {"__marrowfen_Create;", ";", "KEL/rti: ERROR \"scan.kel\":1, invalid Create syntax near \"__marrowfen_Create\"\n"},
        {"__marrowfen_Delete x(1) y;", "id:x ( c:int:1 ) . id:_Delete ( ) id:y ;",
         "KEL/rti: ERROR \"scan.kel\":1, invalid Delete syntax near \"__marrowfen_Delete x(\"\n"},
        {"__marrowfen_Find 'x\n{", "{",
         "KEL/rti: ERROR \"scan.kel\":1, unterminated backquoted object name near \"__marrowfen_Find \"\n"
         "KEL/rti: ERROR \"scan.kel\":1, invalid Find or Foreach object name syntax near \"__marrowfen_Find \"\n"},
        {"__marrowfen_Find x ;", "",
         "KEL/rti: ERROR \"scan.kel\":1, invalid Find or Foreach with expression syntax near \"__marrowfen_Find \"\n"},
        {"__marrowfen_Find x with c;", "",
         "KEL/rti: ERROR \"scan.kel\":1, missing open brace after with expression near \"__marrowfen_Find \"\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(scan(c.text), c.tokens) << c.text;
        EXPECT_EQ(said, c.said) << c.text;
    }
}

TEST_F(ScannerTest, MacrosAreReadInTheirNamesPlace) {
    EXPECT_EQ(scan("#define N 1\ndelay -N;"), "delay - c:int:1 ;");
    EXPECT_EQ(scan("  #\t define X 1\nX"), "c:int:1");
    // defined by the directive, removed by #undef
    EXPECT_EQ(scan("#define TWO  2  \\\n + 1  \nTWO;\n#undef TWO\nTWO"), "c:int:2 + c:int:1 ; id:TWO");
    // a macro is not expanded again inside its own text, directly or not
    EXPECT_EQ(scan("#define A A\nA;"), "id:A ;");
    EXPECT_EQ(scan("#define B B B\nB;"), "id:B id:B ;");
    EXPECT_EQ(scan("#define P Q\n#define Q P\nP Q;"), "id:P id:Q ;");
    // after its text has been read it is expanded again
    EXPECT_EQ(scan("#define M x\nM M\nM"), "id:x id:x id:x");
    EXPECT_EQ(scan("#define F 4\nF+F"), "c:int:4 + c:int:4");
    EXPECT_EQ(said, "");
}

TEST_F(ScannerTest, ObjectStatementsReadAsTheirText) {
    struct {
        const char *statement, *text;
    } cases[] = {
        {"__marrowfen_Create Account(1);", " Account._Create(1);"},
        {"__marrowfen_Create Account;", " Account._Create();"},
        {"__marrowfen_Create Acc { x; }", " { int __id= Acc._Create(); Acc := Acc._Key0(__id); x; }"},
        {"__marrowfen_Create Acc(\")\", 2) { x; }",
         " { int __id= Acc._Create(\")\", 2) ; Acc := Acc._Key0(__id); x; }"},
        {"__marrowfen_Delete b(3);", " b(3)._Delete();"},
        {"__marrowfen_Delete a;", " a._Delete();"},
        {"__marrowfen_Foreach x { y; }",
         "for(private void*'x'__,private struct 'x'*'x'_=0,'x':=*'x'_;rq_next_data('x object',&'x'_,&'x'__,&'x'_);){ y; }"},
        {"__marrowfen_Foreach 'Big One' with v > 1 { y; }",
         "for(private void*'Big One'__,private struct 'Big One'*'Big One'_=0,'Big One':=*'Big One'_;"
         "rq_next_data('Big One Object',&'Big One'_,&'Big One'__,&'Big One'_);){if(!( v > 1 ))continue; y; }"},
        {"__marrowfen_Find ALL {",
         "for(private int _Done=0,private int _OneShot=1;!_Done; _OneShot=0) if(_OneShot || !++_Done)"
         "for(private void*'ALL'__,private struct 'ALL'*'ALL'_=0,'ALL':=*'ALL'_;!_Done&&"
         "rq_next_data('ALL OBJECT',&'ALL'_,&'ALL'__,&'ALL'_);){_Done=1;"},
        {"__marrowfen_Generate a:b;", " _'a: b'(with this);"},
        {"__marrowfen_Generate x-A:b;", " _'x-A: b'();"},
        {"__marrowfen_Generate g (1);", " _'g' (1);"},
    };
    for (auto &c : cases) {
        std::string got = scan(c.statement);
        EXPECT_EQ(said, "") << c.statement;
        EXPECT_EQ(got, scan(c.text)) << c.statement;
    }
    // Delete names its object in its display form ("." may follow the first
    // character)
    std::string got = scan("__marrowfen_Delete a.b(3);");
    EXPECT_EQ(got, scan(std::string(" ") + lx_quote_name("a.b") + "(3)._Delete();"));
}

TEST_F(ScannerTest, CaseClasses) {
    struct {
        const char *text;
        int cls;
    } cases[] = {{"ABC", 1},       {"A B", 1},   {"Abc Def", 0}, {"Abc def", -1}, {"abc", -1},
                 {"", -1},         {"'x'", -1},  {"'Xy Zw'", 0}, {"'XY'", 1},     {"1 Ab", 0},
                 {"Ab 'cd'", 0}};
    for (auto &c : cases) EXPECT_EQ(strcase(c.text), c.cls) << c.text;
}

TEST_F(ScannerTest, TokenLimit) {
    // 1024 characters pass (this number is too big, which is a warning) ...
    std::string digits(1024, '7');
    EXPECT_EQ(scan(digits + ";"), "c:int:2147483647 ;");
    // ... 1025 end the program
    EXPECT_EXIT(tokens(digits + "7;"), testing::ExitedWithCode(1), "");
}

TEST_F(ScannerTest, TheLimitMessageGoesToStandardOutput) {
    std::string digits(1025, '7');
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(2, 1);  // what the program writes to standard output is seen
            tokens(digits);
        },
        testing::ExitedWithCode(1), "^Input string too long, limit 1024\n$");
}

TEST_F(ScannerTest, IdentifiersAndStringsHaveTheirOwnLimits) {
    EXPECT_EQ(scan(std::string(1022, 'n')), "id:" + std::string(1022, 'n'));
    EXPECT_EXIT(tokens(std::string(1023, 'n')), testing::ExitedWithCode(1), "FATAL.*identifier too long");
    EXPECT_EXIT(tokens("\"" + std::string(1022, 's') + "\""), testing::ExitedWithCode(1),
                "FATAL.*character or string constant too long");
}

TEST_F(ScannerTest, SkippedTextHasNoLimit) {
    std::string many(5000, 'c');
    EXPECT_EQ(scan("/*" + many + "*/ a"), "id:a");
    EXPECT_EQ(said, "");
    EXPECT_EQ(scan("//" + many + "\nb"), "id:b");
    EXPECT_EQ(scan(std::string(5000, ' ') + "c"), "id:c");
    EXPECT_EQ(said, "");
    std::string blanks(5000, ' ');
    sw_nowarnings = 0;
    EXPECT_EQ(scan("#pragma -W5" + blanks + "-W6\nd"), "id:d");
    EXPECT_EQ(said, "");
    EXPECT_EQ(scan(blanks + "#" + blanks + "pragma -W4\ne"), "id:e");
    EXPECT_EQ(said, "");
    EXPECT_EQ(sw_nowarnings, 0x70u);
}

TEST_F(ScannerTest, ReadAheadGoesBackToTheFile) {
    tt_cmd_file f("scan.kel", "abc+ d\nrest");
    sc_begin_turn();
    EXPECT_EQ(yylex(), K_IDENTIFIER);
    // the matcher read "+" to end "abc": it is back in the file
    EXPECT_EQ(f.f->n_unput, 1);
    EXPECT_EQ(yylex(), '+');
    EXPECT_EQ(yylex(), K_IDENTIFIER);
    EXPECT_STREQ(yytext, "d");
    EXPECT_EQ(f.f->lineno, 1);  // the newline after "d" went back too
    // a parse that ends with "d" as its look-ahead gives it back
    sc_unput_last_token();
    EXPECT_EQ(f.rest(), "d\nrest");
}

TEST_F(ScannerTest, TheCurrentLineIsKept) {
    tt_cmd_file f("scan.kel", "first line\nsecond line here");
    sc_begin_turn();
    for (int i = 0; i < 4; ++i) yylex();
    EXPECT_STREQ(sc_source_line(), "second line");
    // a long line is kept up to its first 1023 characters
    std::string line;
    for (int i = 0; i < 1000; ++i) line += "xy ";
    tt_cmd_file g("scan.kel", line);
    sc_begin_turn();
    while (yylex()) {}
    EXPECT_EQ(std::string(sc_source_line()), line.substr(0, 1023));
}

TEST_F(ScannerTest, TokensSetTheContinuationPrompt) {
    tt_cmd_file f("scan.kel", "  // nothing\nx");
    sc_begin_turn();
    EXPECT_STREQ(f.f->prompt, "Command");
    EXPECT_EQ(yylex(), K_IDENTIFIER);
    EXPECT_STREQ(f.f->prompt, "Command...");
}

TEST_F(ScannerTest, PushedBackTextIsReadInItsOrder) {
    tt_cmd_file f("scan.kel", "!");
    EXPECT_EQ(fl_input(), '\n');
    unput_template(-1, "<$|$>", 2, "abc");
    unput_string(3, "12345");
    unput_template(2, "x$y", -1, "");
    EXPECT_EQ(f.rest(), "x123<ab|ab>!");
}
