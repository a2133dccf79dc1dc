#!/usr/bin/env bash
# Long fuzzing campaign (not part of CI): every fuzz target runs for 10 million
# executions or 60 minutes, whichever comes first, JOBS targets side by side
# (all of them when JOBS is not set).
#
#   [JOBS=n] [TARGETS="fuzz_a fuzz_b ..."] bench/fuzz_campaign.sh [FUZZ_BUILD_DIR] [SECONDS] [RUNS]
#
# TARGETS picks the targets and their order (the default: the workbench's
# readers first, then the core's and the batch program's).
# FUZZ_BUILD_DIR is a build configured with -DKELVRA_FUZZ=ON and clang
# (default build-fuzz; it is built here). The corpus grows in
# FUZZ_BUILD_DIR/campaign/<target>/, crash inputs land in
# FUZZ_BUILD_DIR/campaign/<target>.artifacts/ and each target's log in
# FUZZ_BUILD_DIR/campaign/<target>.log. A table of executions, coverage
# (cov = edges, ft = features) and crash inputs is printed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${2:-3600}"
runs="${3:-10000000}"
shared="$(cd "$root/.." && pwd)/shared/data"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVRA_FUZZ=ON -DKELVRA_BUILD_TESTS=OFF -DKELVRA_BUILD_BENCH=OFF -DKELVRA_BUILD_GUI=OFF >&2
fi
cmake --build "$build" -j"$(nproc)" --target kelvra_fuzz_targets >&2

if [ -n "${TARGETS:-}" ]; then
  read -r -a targets <<<"$TARGETS"
else
  targets=(fuzz_settings fuzz_peaksfile fuzz_project fuzz_mzdata_stream fuzz_msp fuzz_pathway_model
           fuzz_notes_reply fuzz_mzxml fuzz_mzdata fuzz_mzcsv fuzz_netcdf fuzz_compoundlist
           fuzz_compoundlist_batch fuzz_adducts fuzz_options fuzz_weights)
fi
jobs="${JOBS:-${#targets[@]}}"

# Seeds: our own small inputs, the saved regression inputs, and every real
# file of the shared data folder that the target's reader takes (by its
# ending: mzXML, mzData, netCDF; the CSV tables seed the CSV readers). The
# shared folder is only read: the matching files are copied into
# FUZZ_BUILD_DIR/campaign/seeds/<target>/, since libFuzzer takes whole folders.
target_of() {
  local name
  name=$(basename "$1" | tr '[:upper:]' '[:lower:]')
  case "$name" in
    *.mzxml) echo fuzz_mzxml ;;
    *.mzdata | *.mzdata.xml) echo fuzz_mzdata fuzz_mzdata_stream ;;
    *.cdf | *.netcdf | *.nc) echo fuzz_netcdf ;;
    *.mzcsv) echo fuzz_mzcsv ;;
    *.csv) echo fuzz_mzcsv fuzz_compoundlist fuzz_compoundlist_batch ;;
  esac
}
out="$build/campaign"
mkdir -p "$out"
rm -rf "$out/seeds"
for t in "${targets[@]}"; do mkdir -p "$out/seeds/$t"; done
if [ -d "$shared" ]; then
  while IFS= read -r -d '' f; do
    for t in $(target_of "$f"); do
      # Folder and file name, so that equal names of two folders stay apart
      if [ -d "$out/seeds/$t" ]; then
        cp "$f" "$out/seeds/$t/$(basename "$(dirname "$f")")-$(basename "$f")"
      fi
    done
  done < <(find "$shared" -type f ! -name README.md -print0)
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
running=0
for t in "${targets[@]}"; do
  exe="$build/tests/fuzz/$t"
  [ -x "$exe" ] || { echo "skipped $t: not built" >&2; continue; }
  mkdir -p "$out/$t" "$out/$t.artifacts"
  seeds=()
  for s in "$root/tests/fuzz/seeds/$t" "$root/tests/fuzz/regressions/$t" "$out/seeds/$t"; do
    [ -n "$(ls -A "$s" 2>/dev/null)" ] && seeds+=("$s")
  done
  # Never more than JOBS at once: wait for one to end before the next starts.
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  # A crash ends that target's run; its input is listed below.
  echo "$(date +%T) $t" >&2
  "$exe" -rss_limit_mb=2048 -timeout=20 -max_len=262144 -runs="$runs" -max_total_time="$seconds" \
    -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$out/$t.artifacts/" \
    "$out/$t" "${seeds[@]}" >"$out/$t.log" 2>&1 &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

printf '%-26s %12s %8s %8s %8s %8s %6s %s\n' target executions seconds cov ft corpus seeds crashes
for t in "${targets[@]}"; do
  log="$out/$t.log"
  [ -f "$log" ] || continue
  # A target that a crash or a timeout stopped has no closing line: its
  # figures are those of its last status line
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  last=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' | tail -1 || true)
  cov=$(echo "$last" | awk '{print $2}')
  ft=$(echo "$last" | awk '{print $4}')
  corp=$(echo "$last" | awk '{print $6}')
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | tail -1 | awk '{print $5}' || true)
  crashes=$(find "$out/$t.artifacts" -type f | wc -l)
  seeded=$(find "$out/seeds/$t" -type f | wc -l)
  printf '%-26s %12s %8s %8s %8s %8s %6s %s\n' "$t" "${execs:-?}" "${secs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$seeded" "$crashes"
done
exit $status
