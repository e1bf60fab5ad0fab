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
"0|feature 0x800|-f11"
"0|argc 3 [a] [b]|-args a b"
"0|argc 2 [-w32]|-args -w32"
"1|KEL/rti: FATAL, missing file specifier for -sta|-sta"
"1|KEL/rti: FATAL, invalid argument bogus|bogus"
"0|KEL/rti: ERROR, could not open file specifier for -sta|-sta /nonexistent/dir/f"
"0|KEL/rtl: No such file or directory|-tab /nonexistent/dir/f"
"0|model done|-SOURCE /dev/null"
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
rm -rf "$dir"
exit $fail
