#!/bin/bash
# Signals of a model program: a second SIGINT breaks the run, a fault is a
# fatal run-time error; both end with status 1 after the box.
BUILD=$(cd "$1" && pwd)
PROG=$BUILD/tests/testmodel
fail=0
check() {  # words, expected status, expected lines...
    local words=$1 status=$2; shift 2
    local dir out rc
    dir=$(mktemp -d)
    out=$(cd "$dir" && "$PROG" -args $words 2>&1); rc=$?
    rm -rf "$dir"
    [ "$rc" = "$status" ] || { echo "FAIL: [$words] status $rc, expected $status"; echo "$out"; fail=1; }
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$out" || { echo "FAIL: [$words] missing line '$line'"; echo "$out"; fail=1; }
    done
}
check int2 1 "after first interrupt" \
    "|---- kelrtl: BREAK DURING EXECUTION -------------" \
    "|     signal SIGINT - model execution interrupted" \
    "|-------------------------------------------------"
check segv 1 "|---- kelrtl: RUN TIME FATAL ERROR ---------------" \
    "|     signal SIGSEGV - segmentation violation"
check warn 0 "|---- kelrtl: RUN TIME WARNING -------------------" "|     model warning" "model done"
check err 1 "|---- kelrtl: RUN TIME ERROR ---------------" "|     model error"
# a stack overflow still gets its report (the handler has a stack of its own)
check deep 1 "|---- kelrtl: RUN TIME FATAL ERROR ---------------" \
    "|     signal SIGSEGV - segmentation violation"
exit $fail
