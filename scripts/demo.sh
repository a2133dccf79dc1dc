#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job on the bundled example.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kelvra_install_packages
kelvra_build
exec "$KELVRA_ROOT/scripts/example.sh"
