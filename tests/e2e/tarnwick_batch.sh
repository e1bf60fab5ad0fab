#!/usr/bin/env bash
# The batch run of the model as `make run` runs it: both report files and the
# notices on the standard error stream against the expected ones (worked out
# independently by tarnwick_ref.py), with the date lines masked; the same with
# -f18; the statistics on the standard output with -sta stdout.
set -u
build=$1 src=$2
prog=$build/tarnwick
exp=$src/e2e/expected
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
mask() { sed -e '/^\.REPORT$/{n;s/.*/DATE/}' -e 's/^\(DATE AND TIME OF COMPLETION OF THIS BATCH:  \).*/\1DATE/' "$1"; }
check() {  # name expected actual
    if ! diff -u "$2" "$3" >"$work/diff"; then
        echo "FAIL: $1"; head -40 "$work/diff"; fail=1
    else
        echo "ok: $1"
    fi
}

cd "$work"
"$prog" -sta tarnwick.sta -tab tarnwick.tab 2>stderr.txt
status=$?
[ $status -eq 0 ] || { echo "FAIL: exit status $status"; cat stderr.txt; fail=1; }
head -1 stderr.txt | grep -q 'KEL/rtl.*3\.0' || { echo "FAIL: banner: $(head -1 stderr.txt)"; fail=1; }
tail -n +2 stderr.txt >notices.txt
check notices "$exp/tarnwick.notices" notices.txt
mask tarnwick.sta >sta.masked
mask tarnwick.tab >tab.masked
check statistics-file "$exp/tarnwick.sta" sta.masked
check tab-report "$exp/tarnwick.tab" tab.masked

"$prog" -f18 -sta z.sta -tab z.tab 2>/dev/null || { echo "FAIL: -f18 exit status"; fail=1; }
mask z.sta >z.masked; mask z.tab >zt.masked
check statistics-file-f18 "$exp/tarnwick_f18.sta" z.masked
check tab-report-f18 "$exp/tarnwick_f18.tab" zt.masked

"$prog" -sta stdout >out.txt 2>/dev/null || { echo "FAIL: -sta stdout exit status"; fail=1; }
mask out.txt >out.masked
check statistics-on-stdout "$exp/tarnwick.sta" out.masked

exit $fail
