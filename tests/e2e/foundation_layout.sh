#!/bin/bash
# The interpreter's first entry with -f1: one layout line per foundation
# type, in kind order, as the run-time's records give them; without -f1
# none.  The expected lines come from a small program built from the
# records themselves.
BUILD=$(cd "$1" && pwd)
PROG=$BUILD/tests/testmodel
fail=0
dir=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$dir" "$home"' EXIT
: >"$dir/empty"
"$BUILD/tests/layout_lines" >"$dir/expected"
(cd "$dir" && env -u Quillmark HOME="$home" "$PROG" -f1 -source empty >"$dir/out" 2>"$dir/err")
rc=$?
[ "$rc" = 0 ] || { echo "FAIL: exit status $rc"; fail=1; }
grep '^struct ' "$dir/err" >"$dir/got"
if ! diff "$dir/expected" "$dir/got"; then echo "FAIL: layout lines differ"; fail=1; fi
[ "$(wc -l <"$dir/expected")" = 40 ] || { echo "FAIL: expected lines"; fail=1; }
# without the switch the first entry writes nothing of the kind
(cd "$dir" && env -u Quillmark HOME="$home" "$PROG" -source empty >/dev/null 2>"$dir/err2")
if grep -q '^struct \|^type ' "$dir/err2"; then echo "FAIL: layout lines without -f1"; fail=1; fi
exit $fail
