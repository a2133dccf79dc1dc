#!/usr/bin/env bash
# check_thread_labels.sh SPY JOBS PROGRAM THREADED_FILTER [PROGRAM THREADED_FILTER ...]
#
# Runs every test of each program that its THREADED filter does not name, one
# at a time with SPY preloaded, and fails naming those that started a thread
# (in the test's process or in a program it ran): such a test must be listed
# under THREADED in tests/CMakeLists.txt, so that ThreadSanitizer runs it.
set -euo pipefail
spy=$1; jobs=$2; shift 2
out=$(mktemp)
list=$(mktemp)
trap 'rm -f "$out" "$list"' EXIT
while [ $# -ge 2 ]; do
  program=$1; filter=$2; shift 2
  "$program" --gtest_list_tests --gtest_filter="-$filter" |
    awk -v p="$program" '/^[^ ]/ { suite = $1 } /^  / { print p " " suite $1 }' >>"$list"
done
export THREAD_SPY_OUT=$out
# Each line: the program and one test
xargs -P "$jobs" -L 1 sh -c 'THREAD_SPY_TEST="$1" LD_PRELOAD="'"$spy"'" "$0" --gtest_filter="$1" >/dev/null 2>&1 || true' <"$list"
count=$(wc -l <"$list")
if [ -s "$out" ]; then
  echo "these tests start threads but are not listed under THREADED in tests/CMakeLists.txt:"
  sort -u "$out"
  exit 1
fi
echo "none of the $count tests outside THREADED starts a thread"
