#!/usr/bin/env bash
# Holds the workbench's rule that each library uses only the ones below it.
#
# check_library_layers.sh NM base.a... -- lowest.a ... highest.a
#
# The archives after "--" are the workbench's libraries from the lowest to the
# highest; those before it are the ones they all stand on (the core, the
# compound database, the batch code), named so that a symbol they define never
# counts as one from above. For each workbench library every undefined symbol
# is looked up: one that no library at or below it defines, but one above it
# does, is a need of a library above. Each such need is printed (library,
# symbol, where it is defined) and the check fails.
set -euo pipefail

nm_tool="$1"
shift
base=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  base+=("$1")
  shift
done
[ "${1:-}" = "--" ] || { echo "usage: $0 NM base.a... -- lowest.a ... highest.a" >&2; exit 2; }
shift
layers=("$@")
[ ${#layers[@]} -gt 0 ] || { echo "no workbench libraries named" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The external symbols an archive defines, or needs, one mangled name a line
defined() {
  "$nm_tool" -g --defined-only -P "$1" 2>/dev/null | awk 'NF >= 2 && $1 !~ /:$/ { print $1 }' | LC_ALL=C sort -u
}
undefined() {
  "$nm_tool" -g --undefined-only -P "$1" 2>/dev/null | awk 'NF >= 2 && $1 !~ /:$/ { print $1 }' | LC_ALL=C sort -u
}
name() { basename "$1" .a; }

for f in "${base[@]}" "${layers[@]}"; do
  [ -f "$f" ] || { echo "missing library $f" >&2; exit 2; }
done

# Everything the base libraries define is below every workbench library
: > "$work/below"
for f in "${base[@]}"; do
  defined "$f" >> "$work/below"
done
LC_ALL=C sort -u -o "$work/below" "$work/below"

for i in "${!layers[@]}"; do
  defined "${layers[$i]}" > "$work/def.$i"
done

failures=0
for i in "${!layers[@]}"; do
  lib="${layers[$i]}"
  # At or below: the base, this library and the ones before it
  cat "$work/def.$i" >> "$work/below"
  LC_ALL=C sort -u -o "$work/below" "$work/below"
  undefined "$lib" | LC_ALL=C comm -23 - "$work/below" > "$work/open.$i"
  for j in "${!layers[@]}"; do
    [ "$j" -gt "$i" ] || continue
    LC_ALL=C comm -12 "$work/open.$i" "$work/def.$j" > "$work/up" || true
    if [ -s "$work/up" ]; then
      count=$(wc -l < "$work/up")
      failures=$((failures + count))
      echo "$(name "$lib") needs $count symbol(s) defined only in $(name "${layers[$j]}") above it:"
      c++filt < "$work/up" | sed 's/^/    /'
      # Each symbol is charged to the lowest library above that defines it
      LC_ALL=C comm -23 "$work/open.$i" "$work/up" > "$work/rest"
      mv "$work/rest" "$work/open.$i"
    fi
  done
done

if [ "$failures" -gt 0 ]; then
  echo "FAILED: $failures symbol(s) needed from a library above"
  exit 1
fi
echo "every workbench library needs only itself and the libraries below it (${#layers[@]} checked)"
