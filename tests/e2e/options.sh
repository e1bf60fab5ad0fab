#!/bin/bash
# Command-line options of a model program: each line runs the test model
# from an empty directory and checks the exit status and a text of its output.
BUILD=$(cd "$1" && pwd)
PROG=$BUILD/tests/testmodel
fail=0
# status | expected text (grep -F) | words
cases=(
"0|argc 1|"
"0|nowarn 0x1|-w"
"1|KEL/rti: FATAL, invalid argument -w32|-w32"
"1|KEL/rti: FATAL, invalid argument -wx|-wx"
"0|level 7 |-L7"
"0|level 0 |-o"
"1|KEL/rti: FATAL, invalid argument -oo|-oo"
"1|KEL/rti: FATAL, invalid argument -l99999999999|-l99999999999"
"0|feature 0x800|-f11"
"0|argc 3 [a] [b]|-args a b"
"0|argc 2 [-w32]|-args -w32"
"1|KEL/rti: FATAL, missing file specifier for -sta|-sta"
"1|KEL/rti: FATAL, invalid argument bogus|bogus"
"0|KEL/rti: ERROR, could not open file specifier for -sta|-sta /nonexistent/dir/f"
"0|KEL/rtl: No such file or directory|-tab /nonexistent/dir/f"
"0|ir_state 3 shell 1/-2 scope veruve sources params|-SOURCE /dev/null"
"0|ir_state 0 shell 0/0 scope - sources params|"
"0|sources [stdin] params [/dev/null] [/dev/zero]|-irkin stdin -parin /dev/null -source /dev/null -parin /dev/zero"
"0|to the print stream|-print pf -args print"
)
for c in "${cases[@]}"; do
    IFS='|' read -r status text words <<<"$c"
    dir=$(mktemp -d)
    # shellcheck disable=SC2086
    out=$(cd "$dir" && "$PROG" $words 2>&1)
    rc=$?
    [ -f "$dir/pf" ] && out="$out
$(cat "$dir/pf")"
    left=$(ls -A "$dir" | grep -v '^pf$')
    rm -rf "$dir"
    if ! grep -qF -- "$text" <<<"$out" || [ "$rc" != "$status" ]; then
        echo "FAIL: [$words] expected status $status and '$text', got $rc:"; echo "$out"; fail=1
    fi
    # without -sta and -tab the reports go to /dev/null: nothing is created
    if [ -n "$left" ]; then echo "FAIL: [$words] left files: $left"; fail=1; fi
done

# a diagnostic carrying a long word of the command line is not cut
long=$(printf 'x%.0s' $(seq 1 2000))
out=$("$PROG" "-$long" 2>&1); rc=$?
[ "$rc" = 1 ] && grep -qxF "KEL/rti: FATAL, invalid argument -$long" <<<"$out" \
    || { echo "FAIL: long invalid argument gave $rc"; fail=1; }

# -stdout truncates; >& sends both streams to one file
dir=$(mktemp -d)
(cd "$dir" && echo "old old old old old old old old" >o && "$PROG" -stdout o -args x >/dev/null 2>&1)
grep -q '^argc 2 \[x\]' "$dir/o" && ! grep -q old "$dir/o" || { echo "FAIL: -stdout"; cat "$dir/o"; fail=1; }
(cd "$dir" && "$PROG" '>&' both -args warn >/dev/null 2>&1)
grep -q 'model done' "$dir/both" && grep -q 'RUN TIME WARNING' "$dir/both" \
    || { echo "FAIL: >&"; cat "$dir/both"; fail=1; }
# -sta names the statistics file
(cd "$dir" && "$PROG" -sta st -args >/dev/null 2>&1)
[ -f "$dir/st" ] || { echo "FAIL: -sta file not created"; fail=1; }
# with -irkout and no -print, printing goes to the front end's stream; with
# both, to the -print file
(cd "$dir" && "$PROG" -irkout ko -args print >/dev/null 2>&1)
grep -q 'to the print stream' "$dir/ko" || { echo "FAIL: -irkout printing"; fail=1; }
(cd "$dir" && "$PROG" -irkout ko2 -print pr -args print >/dev/null 2>&1)
grep -q 'to the print stream' "$dir/pr" && ! grep -q 'to the print stream' "$dir/ko2" \
    || { echo "FAIL: -irkout with -print"; fail=1; }
# a report file that cannot be written: the perror line, an ERROR naming it, status 1
out=$(cd "$dir" && "$PROG" -sta /dev/full -args report 2>&1); rc=$?
if [ "$rc" != 1 ] || ! grep -qxF 'KEL/rtl: No space left on device' <<<"$out" \
    || ! grep -qxF 'KEL/rti: ERROR, could not write file /dev/full' <<<"$out"; then
    echo "FAIL: -sta /dev/full gave $rc:"; echo "$out"; fail=1
fi
# the report itself goes to the -sta file, headers included
(cd "$dir" && "$PROG" -sta st2 -args report >/dev/null 2>&1)
grep -q 'model report' "$dir/st2" || { echo "FAIL: report not in the -sta file"; cat "$dir/st2"; fail=1; }
rm -rf "$dir"
exit $fail
