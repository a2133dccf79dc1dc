#!/usr/bin/env bash
# The main job on the bundled example: generate the example runs into
# build/example, load them and print their summary.
set -euo pipefail
KELVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KELVRA_BUILD="${KELVRA_BUILD:-$KELVRA_ROOT/build}"
EXAMPLE_DIR="$KELVRA_BUILD/example"
"$KELVRA_BUILD/tools/kelvra_example" "$EXAMPLE_DIR"
"$KELVRA_BUILD/tools/kelvra_example" --summary "$EXAMPLE_DIR"
