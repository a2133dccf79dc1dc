#!/bin/bash
# Thread benchmark of trovix: generates (or reuses) a synthetic study, runs the
# all-slices pass over it with one thread and with every core, and prints wall
# time, CPU time and peak memory of both runs, the speed-up and the parallel
# efficiency, and the peak memory against the decoded size of the samples.
#
#   bench/parallel_bench.sh [BUILD_DIR] [STUDY_DIR]
#
# Environment: SAMPLES (100), SCANS (3000), POINTS (1000 per scan), FEATURES
# (3000), THREADS (the cores; the threaded run), KEEP_REPORTS=1 keeps the
# reports in the work folder. The study lives outside the repository (default
# /tmp/kelvra-parallel-study-<samples>) and is reused when present.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
samples=${SAMPLES:-100}
scans=${SCANS:-3000}
points=${POINTS:-1000}
features=${FEATURES:-3000}
cores=$(nproc)
threads=${THREADS:-$cores}
study=${2:-/tmp/kelvra-parallel-study-$samples}
mkdir -p "$study"
study=$(cd "$study" && pwd)

trovix=$build/batch/trovix
generator=$build/bench/kelvra_parallel_study
model=$(cd "$here/.." && pwd)/data/default.model
for program in "$trovix" "$generator"; do
    if [[ ! -x $program ]]; then
        echo "missing $program: build the trovix and kelvra_parallel_study targets first" >&2
        exit 2
    fi
done
if [[ ! -x /usr/bin/time ]]; then
    echo "/usr/bin/time is missing (Debian package 'time')" >&2
    exit 2
fi

"$generator" "$study" --samples "$samples" --scans "$scans" --points "$points" --features "$features"
files=()
for ((k = 1; k <= samples; ++k)); do files+=("$study/$(printf 'sample%03d.mzXML' "$k")"); done

work=$(mktemp -d /tmp/kelvra-parallel-bench.XXXXXX)
cleanup() { [[ ${KEEP_REPORTS:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

# One timed run: KELVRA_THREADS=$1, report folder $2; /usr/bin/time's figures
# go to $work/$2.time, trovix's messages to $work/$2.log
run() {
    (cd "$work" && KELVRA_THREADS=$1 /usr/bin/time -v -o "$work/$2.time" \
        "$trovix" -m "$model" -o "$2" "${files[@]}" > "$work/$2.log" 2>&1)
}
field() { grep -F "$2" "$work/$1.time" | sed 's/.*: //'; }
wallSeconds() {
    field "$1" "Elapsed (wall clock)" | awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'
}

echo "study: $samples samples x $scans scans x $points points, $features features ($study)"
echo "machine: $cores cores; threaded run with $threads threads"
run 1 one
run "$threads" many

if ! cmp -s "$work/one/allslices.mzPeaks" "$work/many/allslices.mzPeaks"; then
    echo "the reports of the two runs differ" >&2
    exit 1
fi

# Decoded size of the samples: an m/z and an intensity float per point
loaded=$(grep -c "^Num of obs" "$work/one.log" || true)
decoded_mb=$(awk -v s="$samples" -v n="$scans" -v p="$points" 'BEGIN { printf "%.0f", s * n * p * 8 / 1048576 }')

report() {
    local wall cpu rss
    wall=$(wallSeconds "$1")
    cpu=$(awk -v u="$(field "$1" "User time")" -v s="$(field "$1" "System time")" 'BEGIN { printf "%.1f", u + s }')
    rss=$(awk -v k="$(field "$1" "Maximum resident set size")" 'BEGIN { printf "%.0f", k / 1024 }')
    printf '%-10s wall %8.1f s   cpu %8.1f s   peak RSS %7d MB\n' "$2" "$wall" "$cpu" "$rss"
}
report one "1 thread"
report many "$threads threads"
groups=$(grep -o 'done final group count(): [0-9]*' "$work/one.log" | tail -1 | sed 's/.*: //')
echo "samples loaded: $loaded; groups in the report: ${groups:-0}; reports identical"

w1=$(wallSeconds one)
wn=$(wallSeconds many)
awk -v a="$w1" -v b="$wn" -v t="$threads" 'BEGIN {
    s = b > 0 ? a / b : 0
    printf "speed-up %.2f, parallel efficiency %.2f on %d threads\n", s, s / t, t
}'
rss_one=$(awk -v k="$(field one "Maximum resident set size")" 'BEGIN { printf "%.0f", k / 1024 }')
rss_many=$(awk -v k="$(field many "Maximum resident set size")" 'BEGIN { printf "%.0f", k / 1024 }')
awk -v a="$rss_one" -v b="$rss_many" -v d="$decoded_mb" 'BEGIN {
    x = d > 0 ? a / d : 0
    y = d > 0 ? b / d : 0
    printf "decoded samples about %d MB; peak RSS %.2fx that on 1 thread, %.2fx on all threads\n", d, x, y
}'
