#!/bin/bash
# Builds a fixture whose generated module tables must (or must not) compile:
# refused.sh BUILD_DIR TARGET [TEXT]: with TEXT the build must fail and say
# TEXT; without it the build must succeed.
bin=$1 target=$2 text=$3
out=$(LC_ALL=C cmake --build "$bin" --target "$target" 2>&1)
status=$?
if [ -z "$text" ]; then
  [ $status -eq 0 ] && exit 0
  echo "FAIL: $target did not build"; echo "$out" | tail -20; exit 1
fi
if [ $status -eq 0 ]; then echo "FAIL: $target built"; exit 1; fi
if ! grep -qF -- "$text" <<<"$out"; then
  echo "FAIL: $target failed without saying: $text"; echo "$out" | grep -E "error" | head -10; exit 1
fi
exit 0
