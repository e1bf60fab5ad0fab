#!/bin/bash
# Random and truncated command files never crash or hang the program: every
# prefix of a file rich in statements, directives, macros and object
# statements, and random soups of tokens and bytes, each run from an empty
# directory; the program must end by itself with status 0 or 1 (in the
# UBSan build any undefined behaviour ends it otherwise).
BUILD=$(cd "$1" && pwd)
export KEL_MODEL=$BUILD/tarnwick
exec python3 - <<'PYTHON'
import os, random, subprocess, sys, tempfile

MODEL = os.environ["KEL_MODEL"]
rich = r'''int x; double d; char *s; service_node n; resource r;
struct s1 { int a : 3; int b; } v;
enum e { e1, e2 = 5, e3 };
#define N 1
#define M M M
#define P Q
#define Q P
  #  pragma -W3 +W3
x = (x + N) * 2 - -x; P; M;
if (x > 1) { x = 1; } else if (x) x = 3; else ;
while nocharacter (x < 10) { x++; break; }
do { x--; continue; } while (x);
for (int i = 0; i < 3; i++) { x = i; }
print {node, resource} x, n, (int), typeof(x), trans;
trace {create, delay} n if x > 2;
untrace trace n; untrace untrace 1; trace trace n;
break if x > 1 do print x;
break {node enter} n if x do { print x; }
unbreak 3; break trace 2; change {1, 2, 3, 4}; change {, 2};
collect { ... } discrete ds; collect_sample ds += 2;
allocate r.f_method(1); release; sink {trans}; update x, d;
with v { a = 1; } with n;
s = "a\"b" "c\
d" L"w"; x = 'a' + L'b' + '\n';
__marrowfen_Create Acc(1, ")") { x; }
__marrowfen_Foreach 'Obj' with x > 1 { x; }
__marrowfen_Find ALL { x; }
__marrowfen_Delete a.b(3);
__marrowfen_Generate g:h;
/* comment /* nested */ // line
09; 0x1fUL; 1.5ff; .5e3; 99999999999; 'unterminated
"unterminated
#bad directive
@ \r ` $ \
step; continue trace; source "nofile"; delay 1; x;
'''
vocabulary = ("int double struct union enum typedef static extern \"C\" { } ( ) [ ] ; , . -> = == := &:= :: "
              "+ - * / % ++ -- & && | || ! ~ ? : < > <= >= << >>= x n r i 0 1 2.5 'a' \"s\" if else while do "
              "for break continue print trace untrace break unbreak step delay with collect change allocate "
              "release sink update set source typeof sizeof node submodel trans category { } #define #pragma "
              "\n __marrowfen_Create __marrowfen_Foreach __marrowfen_Find ... /* */ //").split(" ")

inputs = [rich[:k] for k in range(0, len(rich) + 1, 11)]
rng = random.Random(20)
for _ in range(40):
    inputs.append(" ".join(rng.choice(vocabulary) for _ in range(rng.randint(1, 300))))
for _ in range(20):
    inputs.append("".join(chr(rng.randint(1, 255)) for _ in range(rng.randint(1, 400))))

failures = 0
for text in inputs:
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as home:
        with open(os.path.join(d, "c.kel"), "w", encoding="latin-1") as f:
            f.write(text)
        env = {k: v for k, v in os.environ.items() if k != "Quillmark"}
        env["HOME"] = home
        try:
            p = subprocess.run([MODEL, "-f1", "-source", "c.kel"], cwd=d, env=env, capture_output=True, timeout=60)
            ok = p.returncode in (0, 1)
            why = "status %d: %s" % (p.returncode, p.stderr.decode(errors="replace")[-400:])
        except subprocess.TimeoutExpired:
            ok, why = False, "did not end"
        if not ok:
            failures += 1
            print("FAIL on", repr(text[-200:]), why)
            if failures > 5:
                break
sys.exit(1 if failures else 0)
PYTHON
