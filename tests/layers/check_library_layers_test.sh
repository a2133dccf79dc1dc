#!/usr/bin/env bash
# The layer check on three small archives: base, low (which needs a symbol of
# high) and high (which needs low, and a symbol both the base and low define).
# check_library_layers_test.sh CHECK NM base.a low.a high.a
set -uo pipefail
check="$1" nm_tool="$2" base="$3" low="$4" high="$5"
failures=0

expect() {
  local what="$1" want_rc="$2" want_text="$3"
  shift 3
  local out rc
  out="$(bash "$check" "$nm_tool" "$@" 2>&1)"
  rc=$?
  if [ "$rc" -ne "$want_rc" ] || ! grep -qF -- "$want_text" <<< "$out"; then
    echo "FAIL: $what: exit $rc (wanted $want_rc), output:"
    sed 's/^/    /' <<< "$out"
    echo "    (wanted it to hold: $want_text)"
    failures=$((failures + 1))
  fi
}

# low needs highValue() from above: found, named, charged to the right pair
expect "a need from above" 1 "highValue()" "$base" -- "$low" "$high"
expect "the need is charged to low and high" 1 "libkelvra_layers_low needs 1 symbol(s) defined only in libkelvra_layers_high" \
  "$base" -- "$low" "$high"
# the other order: high's need of lowValue() is now the one from above;
# sharedValue(), defined in the base as well as in low, never counts
expect "the order decides" 1 "lowValue()" "$base" -- "$high" "$low"
out="$(bash "$check" "$nm_tool" "$base" -- "$high" "$low" 2>&1)"
if grep -qF "sharedValue" <<< "$out"; then
  echo "FAIL: a symbol the base defines counted as a need from above"
  failures=$((failures + 1))
fi
# one layer alone needs nothing from above, whatever it needs from the base
expect "a single layer" 0 "1 checked" "$base" -- "$low"
# a library that is not there fails the check rather than passing it
expect "a missing library" 2 "missing library" "$base" -- "$low" /nonexistent/libkelvra_gone.a

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "5 passed, 0 failed"
