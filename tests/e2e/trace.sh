#!/usr/bin/env bash
# Tracing the Tarnwick network with specifications made by the test-only
# program tracemodel: a global trace of creation and arcs to -trace FILE,
# line for line as tarnwick_trace_ref.py works it out; switching, delay and
# discipline events of the first user transaction as worked out by hand;
# the sources' monitors only with the source category; a scope trace on one
# sink node; a trace of one transaction number; trace_switch(0); the same
# run on -irkout as records.  Sequence numbers increase; the exit status is
# 0 and both reports are those of the untraced run.
set -u
build=$1 src=$2
prog=$build/tests/tracemodel
dump=$build/tests/irkdump
exp=$src/e2e/expected
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
mask() { sed -e '/^\.REPORT$/{n;s/.*/DATE/}' -e 's/^\(DATE AND TIME OF COMPLETION OF THIS BATCH:  \).*/\1DATE/' "$1"; }
noseq() { sed -E 's/ # [0-9]+ / # /' "$1"; }
check() {  # name expected actual
    [ -s "$2" ] || { echo "FAIL: $1: nothing expected"; fail=1; return; }
    if ! diff -u "$2" "$3" >"$work/diff"; then
        echo "FAIL: $1"; head -20 "$work/diff"; fail=1
    else
        echo "ok: $1"
    fi
}
run() {  # label trace-option file words...
    local label=$1 opt=$2 file=$3; shift 3
    "$prog" $opt "$file" -sta "$label.sta" -tab "$label.tab" -args "$@" 2>"$label.err"
    local status=$?
    [ $status -eq 0 ] || { echo "FAIL: $label exit status $status"; cat "$label.err"; fail=1; }
    mask "$label.sta" >"$label.sta.masked"; mask "$label.tab" >"$label.tab.masked"
    check "$label: statistics unchanged" "$exp/tarnwick.sta" "$label.sta.masked"
    check "$label: tab report unchanged" "$exp/tarnwick.tab" "$label.tab.masked"
}
increasing() {  # label file: the sequence numbers go up
    awk -v l="$1" '{ for (i = 1; i < NF; i++) if ($i == "#") { n = $(i + 1) + 0; if (NR > 1 && n <= last) { print "FAIL: " l ": sequence " n " after " last; exit 1 } last = n; next } }' "$2" ||
        fail=1
}
cd "$work"

# creation and arcs, globally: every line as worked out
run created -trace created.txt global:0x300
python3 "$src/e2e/tarnwick_trace_ref.py" >created.expected
noseq created.txt >created.noseq
check "global trace of creation and arcs" created.expected created.noseq
increasing created created.txt

# switching, delay and discipline: the first user transaction (9, made at
# 1.35 by the user source's generator, sent to local_db by the first draw)
# is posted and activated at its source node, served for 0.0 at local_db
# (in service, its completion posted, switched out and in again), dequeued
[ "$(python3 "$src/e2e/tarnwick_trace_ref.py" first-branch)" = local_db ] ||
    { echo "FAIL: the first user goes elsewhere"; fail=1; }
run switched -trace switched.txt global:0xc40
s='{9,NULL,0,NULL} @ 1.35 #'
cat >switched.expected <<EOT
$s at users_create_record.user scheduled to be activated at time=1.35
$s activated at users_create_record.user
$s in svc at users_create_record.local_db, svc_rem=0
$s at users_create_record.local_db scheduled to be activated at time=1.35
$s deactivated at users_create_record.local_db
$s activated at users_create_record.local_db
$s de-q'd at users_create_record.local_db
EOT
grep '^{9,' switched.txt | noseq /dev/stdin >switched.9
check "switching, delay and discipline of transaction 9" switched.expected switched.9
others=$(grep -v -E "^\{[0-9]+,NULL,0,NULL\} @ [0-9.e+]+ # [0-9]+ (at [a-z_.]+ scheduled to be activated at time=[0-9.e+]+|activated at [a-z_.]+|deactivated at [a-z_.]+|in svc at [a-z_.]+, svc_rem=0|de-q'd at [a-z_.]+)$" switched.txt | head -3)
[ -z "$others" ] || { echo "FAIL: unexpected lines: $others"; fail=1; }
increasing switched switched.txt
monitors=$(grep -c -E '^\{[1-8],' switched.txt)
[ "$monitors" -eq 0 ] || { echo "FAIL: $monitors lines of the sources' monitors without source"; fail=1; }
[ "$(grep -c -E '^\{[1-8],' created.txt)" -eq 0 ] || { echo "FAIL: monitors in the creation trace"; fail=1; }

# with the source category the monitors are traced: first of all, the root
# makes the first source's monitor in servers_to_belmora
run sourced -trace sourced.txt global:0x2300
[ "$(head -1 sourced.txt | noseq /dev/stdin)" = '{1,NULL,0,NULL} @ 0 # created at node servers_to_belmora' ] ||
    { echo "FAIL: first line with source: $(head -1 sourced.txt)"; fail=1; }
[ "$(grep -c -E '^\{[1-8],' sourced.txt)" -gt 0 ] || { echo "FAIL: no monitor lines with source"; fail=1; }

# a scope trace on the sink belmora: the arcs into it, the entries and the sinks
run scoped -trace scoped.txt scope:servers_to_belmora.belmora:0x5fff
grep 'servers_to_belmora' created.expected | grep -v ' created at ' |
    awk '/ traversed arc / { print; s = $0; sub(/ # .*/, " # entering servers_to_belmora.belmora (pop=1)", s); print s; next } { print }' >scoped.expected
noseq scoped.txt >scoped.noseq
check "scope trace on belmora" scoped.expected scoped.noseq

# transaction number 9 only, from its creation to its sink
run numbered -trace numbered.txt trans:9:0x5fff
[ "$(grep -c -v '^{9,' numbered.txt)" -eq 0 ] || { echo "FAIL: lines of other transactions"; fail=1; }
[ "$(head -1 numbered.txt | noseq /dev/stdin)" = "$s created at node users_create_record.user" ] ||
    { echo "FAIL: first line of 9: $(head -1 numbered.txt)"; fail=1; }
[ "$(tail -1 numbered.txt | noseq /dev/stdin)" = "$s sunk at node users_create_record.ostrelle" ] ||
    { echo "FAIL: last line of 9: $(tail -1 numbered.txt)"; fail=1; }

# trace_switch(0): the trace file stays empty
run off -trace off.txt global:0x7fff switch:0
[ -s off.txt ] && { echo "FAIL: trace_switch(0) wrote $(wc -l <off.txt) lines"; fail=1; }

# the same trace as records: the time digits before the first trace record,
# every object introduced after its owner, one record per line of text
run records -irkout records.bin global:0x300
"$dump" records.bin >records.txt || { echo "FAIL: records.bin is not a record stream"; fail=1; }
first_trace=$(awk -F'\t' '$1 >= 32 && $1 <= 80 { print NR; exit }' records.txt)
digits=$(awk -F'\t' '$1 == 28 { print NR; exit }' records.txt)
[ -n "$digits" ] && [ -n "$first_trace" ] && [ "$digits" -lt "$first_trace" ] ||
    { echo "FAIL: time digits at ${digits:-none}, first trace record at ${first_trace:-none}"; fail=1; }
grep -q "$(printf '^28\tdigits=5')" records.txt || { echo "FAIL: 5 digits"; fail=1; }
awk -F'\t' '$1 == 1 || $1 == 2 {
        for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        if (f["did_env"] != 0 && !(f["did_env"] in seen)) { print "FAIL: " f["did"] " before its owner " f["did_env"]; bad = 1 }
        seen[f["did"]] = 1 }
    END { exit bad }' records.txt || fail=1
ntrace=$(awk -F'\t' '$1 >= 32 && $1 <= 80' records.txt | wc -l)
[ "$ntrace" -eq "$(wc -l <created.expected)" ] || { echo "FAIL: $ntrace trace records"; fail=1; }
[ "$(awk -F'\t' '$1 == 72' records.txt | wc -l)" -eq "$(grep -c ' created at ' created.expected)" ] ||
    { echo "FAIL: creation records"; fail=1; }

exit $fail
