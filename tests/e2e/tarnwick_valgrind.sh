#!/usr/bin/env bash
# The batch run is clean under valgrind memcheck: no errors, and no memory
# lost other than what lives to the end of the process.
set -u
build=$1
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
valgrind -q --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$build/tarnwick" -sta t.sta -tab t.tab 2>vg.txt
status=$?
if [ $status -ne 0 ]; then
    echo "FAIL: status $status"
    grep -v '^Model execution time\|^Reset\|^$' vg.txt | head -60
    exit 1
fi
echo "ok: clean under memcheck"
