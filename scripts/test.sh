#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kelvra_install_packages
kelvra_build
cd "$KELVRA_BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 600
