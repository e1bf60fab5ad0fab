#!/bin/bash
# Command files parsed by the program as a user runs it: each case runs the
# model (or the test model) on a command file in an empty directory with
# HOME an empty directory and Quillmark unset, and compares the standard
# error stream after the banner, the standard output and the exit status.
# The diagnostics and echoes below are worked out from the statement, echo
# and layout rules; the lines the run writes anyway (the batch run's
# notices) are taken from the same run without statements and follow them.
# The echo is switched on by "#pragma -F1" after the declarations (under
# -f1 a declaration also prints its type's layout).
BUILD=$(cd "$1" && pwd)
export KEL_MODEL=$BUILD/tarnwick KEL_TESTMODEL=$BUILD/tests/testmodel
exec python3 - "$@" <<'PYTHON'
import os, subprocess, sys, tempfile

MODEL, TESTMODEL = os.environ["KEL_MODEL"], os.environ["KEL_TESTMODEL"]
failures = 0

def run(prog, args, files):
    """the program run in an empty directory on the files: (status, stdout, stderr lines after the banner)"""
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as home:
        for name, text in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        env = {k: v for k, v in os.environ.items() if k != "Quillmark"}
        env["HOME"] = home
        p = subprocess.run([prog] + args, cwd=d, env=env, capture_output=True, timeout=60)
        err = p.stderr.decode(errors="replace").split("\n")
        return p.returncode, p.stdout.decode(errors="replace"), err[1:]

baselines = {}
def baseline(prog, args, extra_args=()):
    """what the run writes without statements: before the statements' lines and after them"""
    key = (prog, tuple(args), tuple(extra_args))
    if key not in baselines:
        _, out, err = run(prog, list(args) + ["-source", "empty.kel"] + list(extra_args), {"empty.kel": ""})
        # the batch run starts with the reset's notice, after a blank line
        cut = err.index("Reset 1") - 1 if "Reset 1" in err else len(err) - 1
        baselines[key] = (err[:cut], err[cut:], out)
    return baselines[key]

def case(name, text, expected, args=(), prog=MODEL, status=0, extra_args=(), stdout=None, files=None):
    global failures
    args = list(args)
    before, after, base_out = baseline(prog, args, extra_args)
    got_status, got_out, got_err = run(prog, args + ["-source", "c.kel"] + list(extra_args),
                                       dict(files or {}, **{"c.kel": text}))
    want_err = before + (expected.split("\n") if expected else []) + after
    want_out = base_out if stdout is None else stdout
    if (got_status, got_err, got_out) != (status, want_err, want_out):
        failures += 1
        print("FAIL:", name)
        print("  status", got_status, "expected", status)
        for w, g in zip(want_err + [""] * len(got_err), got_err + [""] * len(want_err)):
            if w != g:
                print("  expected:", repr(w))
                print("  got:     ", repr(g))
                break
        if got_out != want_out:
            print("  stdout:", repr(got_out[:300]), "expected", repr(want_out[:300]))

E = lambda line, text, near: 'KEL/rti: ERROR "c.kel":%d, %s near "%s"' % (line, text, near)
W = lambda line, text, near: 'KEL/rti: WARNING "c.kel":%d, %s near "%s"' % (line, text, near)

# ---- statements and their echo -------------------------------------------------------
case("expressions and control statements", """int x;
#pragma -F1
2 + 2;
x = 3;
if (x) x = 1; else x = 2;
while (x) { x; break; x; }
for (x = 0; x < 3; x++) ;
do x++; while (x < 5);
""", "\n".join([
    "2+ 2;",
    "x = 3;",
    "if (x )", "  x = 1;", "else", "  x = 2;",
    W(6, "statement not reached", ";"),
    "while (x )", "  {", "    x ;", "    break;", "    x ;", "  }",
    "for (x = 0;x < 3;x ++) ", "  ;",
    "do ", "  x ++;", "while(x < 5);",
]))

case("print, trace and change", """int x;
service_node n;
static a, b, c;
#pragma -F1
print x;
print {node} x;
print x, ...;
trace trace n;
untrace trace n;
untrace untrace 1;
change {, 2};
""", "\n".join([
    "print x ;",
    "print {node} x ;",
    "print x ,...;",
    E(8, "invalid trace statement", ";"),
    "untrace n ;",
    E(10, "untrace of an untrace not allowed", ";"),
    E(10, "invalid trace statement", ";"),
    "change {phase 2};",
]))

# ---- diagnostics ---------------------------------------------------------------------
case("one error for a syntax error, the next statement runs", """#pragma -F1
1 55 66;
3;
""", "\n".join([E(2, "invalid statement syntax", "55"), "3;"]))

case("where statements may stand", """int x;
delay -1;
while (x) delay 1;
step;
x WHILE;
struct bf { int a : 33; int b : 0; int c : 32; };
""", "\n".join([
    E(2, "invalid delay time", ";"),
    E(3, "invalid statement in this context", ";"),
    E(4, "invalid statement in this context", ";"),
    E(5, "invalid syntactic use of a keyword, reserved word, or operator WHILE", "WHILE"),
    E(6, "invalid bit field width", ";"),
]))

case("macros", """#define N 1
delay -N;
#define A A
A;
#define B B B
B;
""", "\n".join([
    E(2, "invalid delay time", ";"),
    E(4, "identifier A is misspelled, not declared, or not visible in this scope", ";"),
    E(6, "identifier B is misspelled, not declared, or not visible in this scope", "B"),
    E(6, "invalid statement syntax", "B"),
]))

case("an object statement reads as its text", "__marrowfen_Create Account(1);\n",
     E(1, "identifier Account is misspelled, not declared, or not visible in this scope", "."))

long_text = "c" * 3000
case("comments, blanks and pragma lines of any length",
     "/*" + long_text + "*/\n//" + long_text + "\n" + " " * 3000 + "#pragma -F1" + " " * 3000 + "-W8\n3;\n",
     "3;")

digits = "7" * 1024
case("a token of 1024 characters", digits + ";\n",
     W(1, "data value out of range - truncated", digits[:48]))
_, _, _ = None, None, None
status, out, err = run(MODEL, ["-source", "c.kel"], {"c.kel": digits + "7;\n"})
if (status, out, err) != (1, "Input string too long, limit 1024\n", [""]):
    failures += 1
    print("FAIL: a token of 1025 characters:", status, repr(out), err[:3])

status, out, err = run(MODEL, ["-source", "nofile.kel"], {})
_, after, _ = baseline(MODEL, [])
want = ["KEL/rtl: No such file or directory", "KEL/rti: ERROR, could not open file nofile.kel",
        "KEL/rti: ERROR, could not open file specifier for -source"] + after
if (status, err) != (0, want):
    failures += 1
    print("FAIL: a -source file that cannot be opened:", status, err[:4])

# ---- where a parse ends ----------------------------------------------------------------
# The test model reads its -source files on at the end of the run
# ("reread"); its statements hand an inner command up, as execution will.
case("a command ends the parse; the rest is read at the next turn", """int x;
#pragma -F1
continue; x;
if (x) delay 1;
x = 2;
""", "\n".join(["continue;", "x ;", "if (x )", "  delay 1;"]), prog=TESTMODEL,
     extra_args=["-args", "reread"],
     stdout="argc 2 [reread]\nlevel 1 nowarn 0x0 feature 0x2\n"
            "ir_state 3 shell 1/-2 scope veruve sources [c.kel] params\nmodel done\n")

# ---- the echo parses again to itself -------------------------------------------------
declarations = """int x;
service_node n;
#pragma -F1
"""
statements = """x = (x + 1) * 2 - -x;
if (x > 1) { x = 1; x = 2; } else if (x) x = 3; else ;
while nocharacter (x < 10) x++;
do { x--; } while (x);
for (x = 0; x < 3; x++) { continue; }
print x, n, (int), typeof(x);
print {node, resource, 31} x;
trace {create, delay} n;
trace n if x > 2;
trace_suppress n;
untrace n;
untrace 3;
break if x > 1 do print x;
break {node enter} n if x do print x;
break 10 if x;
unbreak 3;
unbreak *;
break trace 2;
change {, 2};
release;
sink;
update x;
with n;
"""
status, out, err = run(MODEL, ["-source", "c.kel"], {"c.kel": declarations + statements})
_, after, _ = baseline(MODEL, [])
echo = err[:len(err) - len(after)]
if status != 0 or any(l.startswith("KEL/rti:") for l in echo) or len(echo) < 20:
    failures += 1
    print("FAIL: echo of the statements:", status, echo[:6])
else:
    again = declarations + "\n".join(echo) + "\n"
    status2, _, err2 = run(MODEL, ["-source", "c.kel"], {"c.kel": again})
    echo2 = err2[:len(err2) - len(after)]
    if echo2 != echo:
        failures += 1
        print("FAIL: the echo does not parse again to itself")
        for a, b in zip(echo + [""] * len(echo2), echo2 + [""] * len(echo)):
            if a != b:
                print("  first:", repr(a))
                print("  again:", repr(b))
                break

sys.exit(1 if failures else 0)
PYTHON
