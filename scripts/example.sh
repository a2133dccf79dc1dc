#!/usr/bin/env bash
# The main job on the bundled example: generate the example runs, load them and
# print their summary.
set -euo pipefail
KELVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KELVRA_BUILD="${KELVRA_BUILD:-$KELVRA_ROOT/build}"
echo "kelvra: the example is not wired up yet" >&2
exit 1
