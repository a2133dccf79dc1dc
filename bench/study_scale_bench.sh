#!/bin/bash
# Study-size benchmark of trovix against OpenMS: studies of N samples made of
# N/12 copies of the 12 faahKO runs (converted to mzXML, each copy's
# intensities scaled and its retention times shifted by a few seconds, so that
# no two files are alike), timed one after the other on the same cores:
#   trovix: KELVRA_THREADS=$THREADS trovix -a -m MODEL -o OUT <N files>
#   OpenMS: FeatureFinderMetabo on $THREADS files at a time, then
#           MapAlignerPoseClustering and FeatureLinkerUnlabeledQT with
#           -threads $THREADS (the settings of ../shared/tools/peer_bench.sh).
# Prints, per N, the wall time and peak memory of both, trovix's CPU time
# (user and system, which a busy machine stretches less than the wall time),
# trovix's peak memory against the decoded samples (8 bytes a point), the
# growth exponent of each from the previous N, and the ratio of the wall times.
#
#   bench/study_scale_bench.sh [N...]        (default 12 120 480 960; multiples of 12)
#
# Environment: BUILD (../build), TROVIX (BUILD/batch/trovix), MODEL (the shipped
# data/default.model, named so that a trovix copied elsewhere finds it), SHARED (../../shared), THREADS (6), STUDY (the
# folder of the copies, /tmp/kelvra-study-scale; reused), PEER=0 skips OpenMS.
# OpenMS's peak memory is that of its largest process (FeatureFinderMetabo's
# times the files it runs at once stands for the feature stage).
# Needs: topp, netcdf-bin, python3, /usr/bin/time. Not part of the test suite.
set -Eeuo pipefail
# A step that fails ends the bench: say which, rather than stopping without a word,
# with the last lines of the peer's messages when a peer tool failed
failed() {
    echo "study_scale_bench: failed at line $1 (N=${n:-none}): $2" >&2
    [[ -n ${t:-} && -n ${u:-} ]] && echo "trovix at N=$n: ${t} s wall, ${u} s CPU, peak ${m:-?} KiB" >&2
    if [[ -n ${work:-} && -s $work/peer.log ]]; then
        echo "last messages of the peer tools:" >&2
        tail -20 "$work/peer.log" >&2
    fi
}
trap 'failed "$LINENO" "$BASH_COMMAND"' ERR

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD:-$here/../build}" && pwd)
shared=$(cd "${SHARED:-$here/../../shared}" && pwd)
threads=${THREADS:-6}
study=${STUDY:-/tmp/kelvra-study-scale}
peer=${PEER:-1}
trovix=${TROVIX:-$build/batch/trovix}
model=${MODEL:-$(cd "$here/.." && pwd)/data/default.model}
[[ -f $model ]] || { echo "missing model $model" >&2; exit 2; }
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(12 120 480 960)
for n in "${sizes[@]}"; do
    if ! [[ $n =~ ^[0-9]+$ ]] || ((n == 0 || n % 12 != 0)); then
        echo "study sizes are multiples of 12: $n" >&2
        exit 2
    fi
done
for program in "$trovix" /usr/bin/time python3; do
    command -v "$program" >/dev/null || { echo "missing $program" >&2; exit 2; }
done
if ((peer)); then
    for program in FeatureFinderMetabo MapAlignerPoseClustering FeatureLinkerUnlabeledQT FileConverter ncdump; do
        command -v "$program" >/dev/null || { echo "missing $program (packages topp, netcdf-bin)" >&2; exit 2; }
    done
fi

mkdir -p "$study/base" "$study/mzxml" "$study/mzml"
study=$(cd "$study" && pwd)
runs=()
for f in "$shared"/data/faahKO/*.CDF; do runs+=("$(basename "$f" .CDF)"); done

# The 12 runs once, then copy c of run r as r_c<c>.mzXML (and .mzML for OpenMS),
# each made once and kept for the next sizes; the pair count of a copy beside it.
for r in "${runs[@]}"; do
    [[ -s $study/base/$r.mzXML ]] || python3 "$shared/tools/cdf2mzxml.py" "$shared/data/faahKO/$r.CDF" "$study/base/$r.mzXML"
done
make_copy() {  # run copy
    local name=$1_c$(printf '%03d' "$2")
    if [[ ! -s $study/mzxml/$name.points ]]; then
        # scale in [0.75, 1.25) and shift in [-4, 4) s, spread by the golden ratio
        local scale shift
        scale=$(awk -v c="$2" -v r="$3" 'BEGIN { x = (c * 0.6180339887 + r * 0.137) % 1; printf "%.4f", 0.75 + 0.5 * x }')
        shift=$(awk -v c="$2" -v r="$3" 'BEGIN { x = (c * 0.3819660113 + r * 0.291) % 1; printf "%.3f", 8 * x - 4 }')
        python3 "$here/study_copy.py" "$study/base/$1.mzXML" "$study/mzxml/$name.mzXML" "$scale" "$shift" \
            > "$study/mzxml/$name.points.part"
        mv "$study/mzxml/$name.points.part" "$study/mzxml/$name.points"
    fi
    if ((peer)) && [[ ! -s $study/mzml/$name.mzML ]]; then
        FileConverter -in "$study/mzxml/$name.mzXML" -out "$study/mzml/$name.mzML.part.mzML" -no_progress \
            >/dev/null 2>&1 </dev/null
        mv "$study/mzml/$name.mzML.part.mzML" "$study/mzml/$name.mzML"
    fi
}
export -f make_copy
export study here shared peer

work=$(mktemp -d /tmp/kelvra-study-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
field() { grep -F "$2" "$1" | sed 's/.*: //'; }
wall() { field "$1" "Elapsed (wall clock)" | awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }'; }
rss() { field "$1" "Maximum resident set size"; }  # KiB
cpu() { awk -v u="$(field "$1" "User time (seconds)")" -v s="$(field "$1" "System time (seconds)")" 'BEGIN { printf "%.2f", u + s }'; }

printf '%6s %10s %10s %10s %8s %10s %10s %10s %8s %8s %8s\n' N trovix_s trovix_cpu trovix_GB xdecoded OpenMS_s OpenMS_GB ratio exp_trx exp_oms points
prev_n=0 prev_t=0 prev_p=0
for n in "${sizes[@]}"; do
    copies=$((n / 12))
    for ((c = 0; c < copies; ++c)); do
        for k in "${!runs[@]}"; do echo "${runs[$k]} $c $k"; done
    done | xargs -P "$threads" -L 1 bash -c 'make_copy "$0" "$1" "$2"'
    files=() mzml=() points=0
    for ((c = 0; c < copies; ++c)); do
        for r in "${runs[@]}"; do
            name=${r}_c$(printf '%03d' "$c")
            files+=("$study/mzxml/$name.mzXML")
            mzml+=("$study/mzml/$name.mzML")
            points=$((points + $(cat "$study/mzxml/$name.points")))
        done
    done

    rm -rf "$work/ours"
    (cd "$work" && KELVRA_THREADS=$threads /usr/bin/time -v -o "$work/trovix.time" \
        "$trovix" -a -m "$model" -o ours "${files[@]}" > "$work/trovix.log" 2>&1) || {
        echo "trovix failed at N=$n; see its messages:" >&2; tail -20 "$work/trovix.log" >&2; exit 1; }
    t=$(wall "$work/trovix.time")
    m=$(rss "$work/trovix.time")
    u=$(cpu "$work/trovix.time")

    p=nan pm=nan
    if ((peer)); then
        rm -rf "$work/ff" "$work/al"; mkdir -p "$work/ff" "$work/al"
        : > "$work/peer.log"
        ffm="-algorithm:common:noise_threshold_int 5000 -algorithm:mtd:mass_error_ppm 25 -algorithm:common:chrom_fwhm 20 -algorithm:epd:min_fwhm 5 -algorithm:epd:max_fwhm 80"
        start=$(date +%s.%N)
        printf '%s\n' "${mzml[@]}" | xargs -P "$threads" -I{} sh -c \
            '/usr/bin/time -f %M -o "$2/ff/$(basename "$1" .mzML).rss" FeatureFinderMetabo -in "$1" -out "$2/ff/$(basename "$1" .mzML).featureXML" -threads 1 -no_progress '"$ffm"' >"$2/ff/$(basename "$1" .mzML).log" 2>&1 </dev/null || { cat "$2/ff/$(basename "$1" .mzML).log" >> "$2/peer.log"; exit 1; }' _ {} "$work"
        aligned=()
        for f in "$work"/ff/*.featureXML; do aligned+=("$work/al/$(basename "$f")"); done
        /usr/bin/time -f %M -o "$work/align.rss" MapAlignerPoseClustering -in "$work"/ff/*.featureXML -out "${aligned[@]}" \
            -algorithm:pairfinder:distance_MZ:max_difference 0.3 -algorithm:pairfinder:distance_MZ:unit Da \
            -algorithm:pairfinder:distance_RT:max_difference 60 -threads "$threads" -no_progress >>"$work/peer.log" 2>&1 </dev/null
        /usr/bin/time -f %M -o "$work/link.rss" FeatureLinkerUnlabeledQT -in "${aligned[@]}" -out "$work/consensus.consensusXML" \
            -algorithm:distance_MZ:max_difference 0.3 -algorithm:distance_MZ:unit Da \
            -algorithm:distance_RT:max_difference 30 -threads "$threads" -no_progress >>"$work/peer.log" 2>&1 </dev/null
        end=$(date +%s.%N)
        p=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
        ff=$(cat "$work"/ff/*.rss | sort -n | tail -1)
        pm=$(awk -v f="$ff" -v k="$threads" -v a="$(cat "$work/align.rss")" -v l="$(cat "$work/link.rss")" \
            'BEGIN { m = f * k; if (a > m) m = a; if (l > m) m = l; print m }')
    fi
    awk -v n="$n" -v t="$t" -v u="$u" -v m="$m" -v pts="$points" -v p="$p" -v pm="$pm" \
        -v n0="$prev_n" -v t0="$prev_t" -v p0="$prev_p" 'BEGIN {
        et = n0 > 0 ? sprintf("%.2f", log(t / t0) / log(n / n0)) : "-"
        ep = (n0 > 0 && p != "nan") ? sprintf("%.2f", log(p / p0) / log(n / n0)) : "-"
        printf "%6d %10.2f %10.2f %10.3f %8.2f %10s %10s %10s %8s %8s %8d\n", n, t, u, m / 1048576, m * 1024 / (pts * 8),
            p, p == "nan" ? "-" : sprintf("%.3f", pm / 1048576), p == "nan" ? "-" : sprintf("%.2f", t / p), et, ep, pts }'
    prev_n=$n prev_t=$t prev_p=$p
done
