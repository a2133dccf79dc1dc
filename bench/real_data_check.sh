#!/bin/bash
# What trovix reports on real runs, measured as a new user would run it: with
# its default settings, from a folder of its own, the shipped model found by
# itself. Runs the measuring scripts of the shared tools folder over
#  - the 12 faahKO runs with -a: group count and recall of the published
#    features, and a second run that must give the same bytes;
#  - faahKO with -q 0 -b 0 (nothing filtered by quality), all runs and the
#    wild-type runs alone (the model is not trained on them): how well the
#    quality separates the groups at the published features from the rest;
#  - faahKO without and with -a: the alignment against the published one;
#  - mtbls404 and emzed without and with -a: the group count and the recall of
#    the peer's robust features (generators/peer_labels/, found in every run the
#    peer saw), and with -a -q 0 -b 0 how well the quality separates the groups
#    at those features from the rest;
#  - every real mzXML run of the shared data: its 20 strongest ions in its report.
#
#   bench/real_data_check.sh [BUILD_DIR] [SHARED_DIR]
#
# SHARED_DIR holds data/ and tools/ (default: ../shared beside the checkout).
# Prints one line per measurement; exits 1 when a report cannot be made.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shared=$(cd "${2:-$here/../../shared}" && pwd)
trovix=$build/batch/trovix
tools=$shared/tools
labels=$here/../generators/peer_labels
faahko=$shared/data/faahKO
features=$faahko/reference/faahko3_features.csv
if [[ ! -x $trovix ]]; then
    echo "missing $trovix: build the trovix target first" >&2
    exit 2
fi

work=$(mktemp -d /tmp/kelvra-real-data.XXXXXX)
trap 'rm -rf "$work"' EXIT

# trovix ARGS... in the work folder; the report folder is the first -o value
run() { (cd "$work" && "$trovix" "$@" > /dev/null 2> "$work/last.log") || { echo "trovix $* failed" >&2; exit 1; }; }

run -a -o aligned "$faahko"/*.CDF
run -a -o again "$faahko"/*.CDF
echo "faahKO -a: $(python3 "$tools/report_vs_features.py" "$work/aligned/allslices.mzPeaks" "$features" 0.25 30 | tail -1)"
if cmp -s "$work/aligned/allslices.mzPeaks" "$work/again/allslices.mzPeaks"; then
    echo "faahKO -a: a second run gives the same report"
else
    echo "faahKO -a: a second run gives a DIFFERENT report"
fi

run -q 0 -b 0 -o unfiltered "$faahko"/*.CDF
echo "quality, all runs: $(python3 "$tools/quality_auc.py" "$work/unfiltered/allslices.mzPeaks" "$features")"
run -q 0 -b 0 -o unfilteredWt "$faahko"/wt*.CDF
echo "quality, wild-type runs: $(python3 "$tools/quality_auc.py" "$work/unfilteredWt/allslices.mzPeaks" "$features")"

run -o unaligned "$faahko"/*.CDF
echo "faahKO $(python3 "$tools/align_check.py" "$work/unaligned/allslices.mzPeaks" "$work/aligned/allslices.mzPeaks" "$faahko/reference")"

# set, the runs' pattern, the runs holding a robust feature
for entry in "mtbls404 mtbls404/*.mzXML 12" "emzed emzed/*.mzXML 3"; do
    read -r set pattern held <<< "$entry"
    files=("$shared"/data/$pattern)
    for align in "" -a; do
        run $align -o "$set$align" "${files[@]}"
        python3 "$tools/report_groups.py" "$work/$set$align/allslices.mzPeaks" "$work/$set$align.csv" > /dev/null
        echo "$set ${align:-without -a}: $(($(wc -l < "$work/$set$align.csv") - 1)) groups; robust peer features: $(python3 "$tools/peer_recall.py" "$work/$set$align.csv" "$labels/$set.csv" 10 0 30 "$held" | sed 's/;.*//')"
    done
    run -a -q 0 -b 0 -o "$set-split" "${files[@]}"
    python3 "$tools/report_groups.py" "$work/$set-split/allslices.mzPeaks" "$work/$set-split.csv" > /dev/null
    echo "quality, $set -a: $(python3 "$tools/quality_split.py" "$work/$set-split.csv" "$labels/$set.csv" "$held")"
done

while IFS= read -r file; do
    name=$(basename "$file")
    rm -rf "$work/single"
    (cd "$work" && "$trovix" -o single "$file" > /dev/null 2>&1)
    if [[ -f $work/single/allslices.mzPeaks ]]; then
        echo "$(python3 "$tools/strongest_ions.py" "$file" "$work/single/allslices.mzPeaks" | tail -1 | sed "s|$work/single/||")"
    else
        echo "$name: no report"
    fi
done < <(find "$shared/data" -type f \( -iname '*.mzxml' \) | sort)
