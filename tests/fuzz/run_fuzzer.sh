#!/usr/bin/env bash
# regress FUZZER DIR            run every saved input of DIR once
# fuzz FUZZER SECONDS WORK SEEDS...  fuzz for SECONDS, new inputs go to WORK
set -euo pipefail
mode=$1; fuzzer=$2; shift 2
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
common=(-rss_limit_mb=2048 -timeout=20 -max_len=262144)
case "$mode" in
  regress)
    dir=$1
    shopt -s nullglob
    files=("$dir"/*)
    # Every target keeps at least one saved input, so that this run runs something
    if [ ${#files[@]} -eq 0 ]; then echo "no saved inputs in $dir" >&2; exit 1; fi
    exec "$fuzzer" "${common[@]}" -runs=0 "$dir"
    ;;
  fuzz)
    seconds=$1; work=$2; shift 2
    mkdir -p "$work" "$work.artifacts"
    exec "$fuzzer" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
      -artifact_prefix="$work.artifacts/" "$work" "$@"
    ;;
esac
echo "usage: run_fuzzer.sh regress|fuzz ..." >&2
exit 2
