#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), configures and
# builds the project into build/. Sourced by demo.sh and test.sh.
set -euo pipefail

KELVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KELVRA_BUILD="${KELVRA_BUILD:-$KELVRA_ROOT/build}"

KELVRA_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libpugixml-dev zlib1g-dev libgtest-dev libbenchmark-dev
  libnetcdf-dev netcdf-bin
  qt6-base-dev libqt6sql6-sqlite libeigen3-dev fonts-dejavu-core
  sqlite3
)

kelvra_install_packages() {
  local missing=()
  for p in "${KELVRA_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "kelvra: these Debian packages are missing: ${missing[*]}" >&2
    echo "kelvra: install them as root (apt-get install ${missing[*]}) and run again." >&2
    exit 1
  fi
  echo "kelvra: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# kelvra_build [cmake options...]; KELVRA_TARGETS (space separated) limits the
# build to those targets, everything otherwise.
kelvra_build() {
  local targets=()
  if [ -n "${KELVRA_TARGETS:-}" ]; then
    read -r -a targets <<<"$KELVRA_TARGETS"
    targets=(--target "${targets[@]}")
  fi
  cmake -S "$KELVRA_ROOT" -B "$KELVRA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  cmake --build "$KELVRA_BUILD" -j"$(nproc)" "${targets[@]}" >&2
}
