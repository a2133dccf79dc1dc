#!/usr/bin/env bash
# The main job on the bundled example: generate the example runs into
# build/example, print their summary, run the batch program trovix on them (all mass slices, the
# shipped peak-quality model) and say where its report is and how many peak
# groups it holds.
set -euo pipefail
KELVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KELVRA_BUILD="${KELVRA_BUILD:-$KELVRA_ROOT/build}"
EXAMPLE_DIR="$KELVRA_BUILD/example"
REPORT_DIR="$EXAMPLE_DIR/reports"
REPORT="$REPORT_DIR/allslices.mzPeaks"
LOG="$EXAMPLE_DIR/trovix.log"

"$KELVRA_BUILD/generators/kelvra_example" "$EXAMPLE_DIR"
"$KELVRA_BUILD/generators/kelvra_example" --summary "$EXAMPLE_DIR"

samples=("$EXAMPLE_DIR"/sample_*.mzXML)
model_args=()
if [ -f "$KELVRA_ROOT/data/default.model" ]; then
  model_args=(-m "$KELVRA_ROOT/data/default.model")
fi
rm -f "$REPORT"
if ! "$KELVRA_BUILD/batch/trovix" "${model_args[@]}" -o "$REPORT_DIR" "${samples[@]}" 2>"$LOG"; then
  tail -n 20 "$LOG" >&2
  echo "kelvra: trovix failed; its messages are in $LOG" >&2
  exit 1
fi

# Top-level groups are the PeakGroup elements two levels below the root.
groups=$(grep -c $'^\t\t<PeakGroup ' "$REPORT" || true)
echo "kelvra: trovix analysed ${#samples[@]} example runs and found $groups peak groups."
echo "kelvra: report: $REPORT"
echo "kelvra: messages of the run: $LOG"
