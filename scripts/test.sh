#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite: the normal build,
# the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer,
# the tests that start threads (label "threads") under ThreadSanitizer, and
# every fuzz target for a short fixed time over its corpus and its saved
# regression inputs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# mencoder: the movie export's encoder, so that its test encodes a real movie
kelvra_install_packages clang-14 libclang-rt-14-dev topp mencoder
jobs=$(nproc)

# Each stage's name on entry and its duration (build and tests) on exit
stage_name=""
stage() {
  if [ -n "$stage_name" ]; then echo "== $stage_name: $((SECONDS - stage_start)) s" >&2; fi
  stage_name=$1
  stage_start=$SECONDS
  if [ -n "$stage_name" ]; then echo "== $stage_name" >&2; fi
}

stage "normal build and tests"
kelvra_build
ctest --test-dir "$KELVRA_BUILD" --output-on-failure -j"$jobs" --timeout 900 -L unit

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
# The sanitizer and fuzz builds build only what their tests run.
KELVRA_TARGETS=kelvra_tests KELVRA_BUILD="$KELVRA_ROOT/build-asan" kelvra_build \
  -DKELVRA_SANITIZE=address -DKELVRA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$KELVRA_ROOT/build-asan" --output-on-failure -j"$jobs" --timeout 1800 -L asan

stage "ThreadSanitizer (the tests labelled threads)"
KELVRA_TARGETS=kelvra_tests KELVRA_BUILD="$KELVRA_ROOT/build-tsan" kelvra_build \
  -DKELVRA_SANITIZE=thread -DKELVRA_BUILD_BENCH=OFF -DKELVRA_BUILD_GUI=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$KELVRA_ROOT/build-tsan" --output-on-failure -j"$jobs" --timeout 1800 -L threads

stage "fuzz targets"
CC=clang-14 CXX=clang++-14 KELVRA_TARGETS=kelvra_fuzz_targets KELVRA_BUILD="$KELVRA_ROOT/build-fuzz" kelvra_build \
  -DKELVRA_FUZZ=ON -DKELVRA_BUILD_TESTS=OFF -DKELVRA_BUILD_BENCH=OFF -DKELVRA_BUILD_GUI=OFF
ctest --test-dir "$KELVRA_ROOT/build-fuzz" --output-on-failure -j"$jobs" --timeout 600 -L fuzz
stage ""
