#!/usr/bin/env bash
# The record stream of -irkout, read with the tests' own reader (irkdump):
# the model's notices as tag-5 records, equal to those on the standard error
# stream, which is unchanged, as are both reports; the protocol
# identification when the interpreter starts; a run-time warning as a
# tag-4 record holding the box shown on stderr; a stream on the standard
# error stream holds records only; a front end that has gone away is one
# ERROR and exit status 1, with the reports written.
set -u
build=$1 src=$2
prog=$build/tarnwick
model=$build/tests/testmodel
dump=$build/tests/irkdump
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
reports() {  # label sta tab
    mask "$2" >"$work/sta.masked"; mask "$3" >"$work/tab.masked"
    check "$1 statistics file" "$exp/tarnwick.sta" "$work/sta.masked"
    check "$1 tab report" "$exp/tarnwick.tab" "$work/tab.masked"
}
cd "$work"

# without -irkout no byte of a record stream exists
"$prog" -sta plain.sta -tab plain.tab >plain.out 2>plain.err
[ -s plain.out ] && { echo "FAIL: output on stdout without -irkout"; fail=1; }

# the notices as records, one for one with those on stderr
"$prog" -irkout out.bin -sta s.sta -tab s.tab 2>stderr.txt
status=$?
[ $status -eq 0 ] || { echo "FAIL: -irkout exit status $status"; cat stderr.txt; fail=1; }
tail -n +2 stderr.txt >notices.txt
check "stderr unchanged by -irkout" "$exp/tarnwick.notices" notices.txt
reports "-irkout" s.sta s.tab
"$dump" out.bin >records.txt || { echo "FAIL: out.bin is not a record stream"; fail=1; }
tags=$(cut -f1 records.txt | sort -u | tr '\n' ' ')
[ "$tags" = "5 " ] || { echo "FAIL: tags other than notices: $tags"; fail=1; }
nrec=$(wc -l <records.txt)
nnotice=$(grep -c . "$exp/tarnwick.notices")
[ "$nrec" -eq "$nnotice" ] || { echo "FAIL: $nrec records for $nnotice notices"; fail=1; }
"$dump" -t 5 -f text out.bin >texts.txt
check "notice records equal the notices" notices.txt texts.txt

# with a command file the interpreter starts: the protocol identification
# comes first, once
"$prog" -irkout id.bin -source /dev/null -sta id.sta -tab id.tab 2>/dev/null || { echo "FAIL: -source exit status"; fail=1; }
"$dump" id.bin >id.records || { echo "FAIL: id.bin is not a record stream"; fail=1; }
[ "$(head -1 id.records)" = "$(printf '9\ttext=$Id: diz.h,v 3.0.1.4 2026/11/01 09:30:00 kelrt Exp $')" ] ||
    { echo "FAIL: identification first: $(head -1 id.records)"; fail=1; }
[ "$(cut -f1 id.records | grep -c '^9$')" -eq 1 ] || { echo "FAIL: one identification"; fail=1; }

# a run-time warning: a tag-4 record holding the box shown on stderr
"$model" -irkout w.bin -args warn >/dev/null 2>w.err || { echo "FAIL: warn exit status"; fail=1; }
tail -n +2 w.err >box.txt
grep -q "RUN TIME WARNING" box.txt || { echo "FAIL: no warning box on stderr"; fail=1; }
"$dump" -t 4 -f text w.bin >w.text || { echo "FAIL: w.bin is not a record stream"; fail=1; }
check "diagnostic record holds the box" box.txt w.text
[ "$("$dump" -t 4 -f level w.bin)" = 1 ] || { echo "FAIL: the warning's level word"; fail=1; }
[ "$(cut -f1 <("$dump" w.bin) | tr '\n' ' ')" = "4 " ] || { echo "FAIL: records of the warning run"; fail=1; }

# a record stream on the standard error stream: after the banner, records only
"$prog" -irkout stderr -sta e.sta -tab e.tab 2>err.bin || { echo "FAIL: -irkout stderr exit status"; fail=1; }
head -1 err.bin | grep -q 'KEL/rtl.*3\.0' || { echo "FAIL: banner first"; fail=1; }
"$dump" -s err.bin >err.records || { echo "FAIL: anything but records after the banner"; fail=1; }
"$dump" -s -t 5 -f text err.bin >err.texts
check "-irkout stderr notices" "$exp/tarnwick.notices" err.texts
reports "-irkout stderr" e.sta e.tab

# a front end that has gone away: the stream's pipe has no reader
perl -e 'pipe(R, W) or die; close R; open(STDOUT, ">&", \*W) or die; close W; exec @ARGV or die' \
    "$prog" -irkout stdout -sta p.sta -tab p.tab 2>p.err
status=$?
[ $status -eq 1 ] || { echo "FAIL: broken front end exit status $status"; fail=1; }
[ "$(grep -c ERROR p.err)" -eq 1 ] || { echo "FAIL: ERROR lines"; cat p.err; fail=1; }
grep -qx "KEL/rti: ERROR, could not write file stdout" p.err || { echo "FAIL: the ERROR names the stream"; cat p.err; fail=1; }
grep -qx "KEL/rtl: Broken pipe" p.err || { echo "FAIL: the system error"; fail=1; }
tail -n +2 p.err | grep -v -e "^KEL/rti: ERROR, could not write file stdout$" -e "^KEL/rtl: Broken pipe$" >p.notices
check "notices go on after the front end went away" "$exp/tarnwick.notices" p.notices
reports "broken front end" p.sta p.tab

# a front end that reads ten bytes and goes: whether the run outlives it is
# a matter of timing, but it never dies of the signal, and a failed write is
# one ERROR and status 1
"$prog" -irkout stdout -sta h.sta -tab h.tab 2>h.err | head -c 10 >/dev/null
status=${PIPESTATUS[0]}
errors=$(grep -c ERROR h.err)
case "$status/$errors" in
0/0|1/1) ;;
*) echo "FAIL: | head -c 10: status $status with $errors ERROR lines"; cat h.err; fail=1 ;;
esac
reports "| head -c 10" h.sta h.tab

exit $fail
