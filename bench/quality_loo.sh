#!/bin/bash
# The peak-quality model judged on data it never saw: for each real set, a model trained
# without it (train_model --leave-out SET) scores it, and trovix reports it with that
# model, from a folder of its own. One line per set:
#  - pass: the share of the groups at robust peer features (found by the peer in every
#    replicate; generators/peer_labels/) whose best peak passes 0.5, against the share of the
#    other groups, in a report with nothing filtered by quality (-q 0 -b 0);
#  - recall: the robust peer features held by the groups of the default report;
#    both figures are also given without the satellites of stronger ions
#    (bench/peer_satellites.py), side peaks that no compound makes, and for the
#    features of those whose trace rises in every run (bench/peer_rising.py);
#    faahKO, labelled by its published peaks, is measured on its published features;
#  - for the accurate-mass sets (mtbls404, emzed), why each missed robust feature is missed
#    (bench/peer_misses.py: cut by quality, by a signal filter, grouped outside 10 ppm / 30 s,
#    or no group), as a satellite, a feature of a flat trace or a rising one;
#  - spikes, blips: the generated one-scan spikes and one- or two-point blips of the
#    trainer's held-out set that pass 0.5;
# and for faahKO the alignment against the published one; for DOM_b, MM14 and the ncGTW runs, the
# 20 strongest peak-shaped ions of each run found in its report.
# Multi-run sets are run with -a (alignment), as a user of a batch would.
#
#   bench/quality_loo.sh [BUILD_DIR] [SHARED_DIR] [SET...]
#
# With --full (first argument), it also retrains the shipped model from all sets and
# compares it with data/default.model byte for byte.
# SHARED_DIR holds data/ and tools/ (default: ../shared beside the checkout). The trainer and
# trovix run on KELVRA_THREADS threads (4 unless set).
set -uo pipefail
export KELVRA_THREADS=${KELVRA_THREADS:-4}

full=0
if [[ ${1:-} == --full ]]; then full=1; shift; fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shared=$(cd "${2:-$here/../../shared}" && pwd)
shift 2 2>/dev/null || shift $#
sets=("$@")
[[ ${#sets[@]} -gt 0 ]] || sets=(faahKO ncGTW DOM_b MM14 mtbls404 emzed)
trovix=$build/batch/trovix
trainer=$build/generators/train_model
tools=$shared/tools
data=$shared/data
labels=$here/../generators/peer_labels
for program in "$trovix" "$trainer"; do
    [[ -x $program ]] || { echo "missing $program: build it first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kelvra-quality-loo.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The runs of a set (as the trainer takes them) and the runs a user would report together
runs() {
    case $1 in
        faahKO) ls "$data"/faahKO/*.CDF ;;
        ncGTW) ls "$data"/ncGTW/*.mzxml ;;
        DOM_b) echo "$data/mzmine/DOM_b.mzXML" ;;
        MM14) echo "$data/openms-converted/MM14.mzXML" ;;
        mtbls404) ls "$data"/mtbls404/*.mzXML ;;
        emzed) ls "$data"/emzed/*.mzXML ;;
    esac
}
# The runs the peer's features come from (generators/peer_labels/README.md)
peer_runs() {
    case $1 in
        mtbls404) ls "$data"/mtbls404/QC1_*.mzXML ;;
        *) runs "$1" ;;
    esac
}
# Runs in which a robust peer feature is found (the replicates the peer saw)
robust() {
    case $1 in faahKO) echo 12 ;; ncGTW) echo 20 ;; DOM_b | MM14) echo 1 ;; mtbls404) echo 12 ;; emzed) echo 3 ;; esac
}

# trovix ARGS... in the work folder; the report folder is the first -o value
report() { (cd "$work" && "$trovix" "$@" > /dev/null 2> "$work/last.log") || { echo "trovix $* failed" >&2; exit 1; }; }

if [[ $full == 1 ]]; then
    "$trainer" --threads "$KELVRA_THREADS" --real "$data" --labels "$labels" --output "$work/full.model" > "$work/full.txt" 2> "$work/full.err" ||
        { echo "train_model failed" >&2; cat "$work/full.err" >&2; exit 1; }
    if cmp -s "$work/full.model" "$here/../data/default.model"; then
        echo "retrained from all sets: the same bytes as data/default.model"
    else
        echo "retrained from all sets: DIFFERENT from data/default.model"
    fi
fi

for set in "${sets[@]}"; do
    model=$work/$set.model
    "$trainer" --threads "$KELVRA_THREADS" --real "$data" --labels "$labels" --leave-out "$set" --output "$model" > "$work/$set.txt" 2> "$work/$set.err" ||
        { echo "train_model --leave-out $set failed" >&2; cat "$work/$set.err" >&2; exit 1; }
    mapfile -t files < <(runs "$set")
    n=$(robust "$set")
    align=()
    [[ ${#files[@]} -gt 1 ]] && align=(-a)
    report -m "$model" "${align[@]}" -o "$set-default" "${files[@]}"
    report -m "$model" "${align[@]}" -q 0 -b 0 -o "$set-split" "${files[@]}"
    python3 "$tools/report_groups.py" "$work/$set-default/allslices.mzPeaks" "$work/$set-default.csv"
    python3 "$tools/report_groups.py" "$work/$set-split/allslices.mzPeaks" "$work/$set-split.csv"
    if [[ $set == faahKO ]]; then
        # faahKO is labelled by its published peaks (the peer links a third of its
        # published features only): its published features are the yardstick
        features=$data/faahKO/reference/faahko3_features.csv
        recall="published features: $(python3 "$tools/report_vs_features.py" "$work/$set-default/allslices.mzPeaks" "$features" 0.25 30 | tail -1 | sed 's/^[0-9]* groups; //')"
        split="published features: $(python3 "$tools/quality_auc.py" "$work/$set-split/allslices.mzPeaks" "$features" | tail -1)"
    else
        recall="robust peer features: $(python3 "$tools/peer_recall.py" "$work/$set-default.csv" "$labels/$set.csv" 10 0 30 "$n" | sed 's/;.*//')"
        split=$(python3 "$tools/quality_split.py" "$work/$set-split.csv" "$labels/$set.csv" "$n")
        # The same without the satellites of stronger ions, and of those the features
        # whose trace rises (3 times its surroundings) in every run the peer saw: the
        # real peaks among them
        python3 "$here/peer_satellites.py" "$labels/$set.csv" "$work/$set-peer.csv" > /dev/null
        mapfile -t seen < <(peer_runs "$set")
        python3 "$here/peer_rising.py" "$work/$set-peer.csv" "$n" 3 "${seen[@]}" > "$work/$set-rising.csv" 2> /dev/null
        for kind in peer rising; do
            what="without satellites"
            [[ $kind == rising ]] && what="of those, rising in every run"
            recall="$recall; $what: $(python3 "$tools/peer_recall.py" "$work/$set-default.csv" "$work/$set-$kind.csv" 10 0 30 "$n" | sed 's/;.*//; s/^recall //')"
            split="$split; $what: $(python3 "$tools/quality_split.py" "$work/$set-split.csv" "$work/$set-$kind.csv" "$n" | sed 's/^matching groups: //; s/ other groups: / others: /')"
        done
    fi
    groups=$(($(wc -l < "$work/$set-default.csv") - 1))
    spikes=$(grep '^held-out spike:' "$work/$set.txt" | sed 's/.*(\(.*\))/\1/')
    blips=$(grep '^held-out blip:' "$work/$set.txt" | sed 's/.*(\(.*\))/\1/')
    echo "$set left out: $split; default report ($groups groups): $recall; spikes pass $spikes, blips $blips"
    grep "^real $set " "$work/$set.txt" | sed 's/^/    trainer: /'
    case $set in
        mtbls404 | emzed)
            # Why the default report misses the robust peer features it misses
            # (bench/peer_misses.py): with a third report, nothing cut by signal filters either
            report -m "$model" "${align[@]}" -q 0 -b 0 -z 0 -w 0 -o "$set-unfiltered" "${files[@]}"
            python3 "$here/peer_misses.py" "$labels/$set.csv" "$n" "$work/$set-default/allslices.mzPeaks" \
                "$work/$set-split/allslices.mzPeaks" "$work/$set-unfiltered/allslices.mzPeaks" \
                "$work/$set-peer.csv" "$work/$set-rising.csv" | sed 's/^/    /'
            ;;
        faahKO)
            report -m "$model" -o "$set-unaligned" "${files[@]}"
            echo "    $(python3 "$tools/align_check.py" "$work/$set-unaligned/allslices.mzPeaks" "$work/$set-default/allslices.mzPeaks" "$data/faahKO/reference" | tail -1)"
            ;;
        DOM_b | MM14 | ncGTW)
            found=0 total=0 complete=0
            for f in "${files[@]}"; do
                line=$(python3 "$tools/strongest_peaks.py" "$f" "$work/$set-default/allslices.mzPeaks" 2> /dev/null | tail -1)
                read -r hits whole < <(echo "$line" | sed -n 's/.*: \([0-9]*\) of \([0-9]*\) strongest.*/\1 \2/p')
                found=$((found + ${hits:-0})) total=$((total + ${whole:-0}))
                [[ -n ${hits:-} && $hits == "$whole" ]] && complete=$((complete + 1))
            done
            echo "    strongest peak-shaped ions: $found of $total found; every one in $complete of ${#files[@]} runs"
            ;;
    esac
done
