#!/bin/bash
# The generator refuses a declaration file: generator_refuses.sh MDGEN FILE
# TEXT: it must fail, write no tables and say TEXT.
mdgen=$1 file=$2 text=$3
out=$(mktemp)
trap 'rm -f "$out" "$out.inc"' EXIT
"$mdgen" fixture "$out.inc" "$file" >"$out" 2>&1 && { echo "FAIL: accepted"; exit 1; }
[ -e "$out.inc" ] && { echo "FAIL: tables written"; exit 1; }
grep -qF -- "$text" "$out" || { echo "FAIL: did not say: $text"; cat "$out"; exit 1; }
exit 0
