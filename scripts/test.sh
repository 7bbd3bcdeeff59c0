#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, then builds and runs every test suite:
#   release   every test, optimised build
#   asan      every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      the threaded tests under ThreadSanitizer
#   i386      the kit built for 32-bit x86, with its end-to-end tests
#   kit       the Linux kit folders for x86-64 and i386 (scripts/package-linux-kit.sh)
#   windows   the Windows tools for 32-bit and 64-bit Windows (mingw-w64), then the tests
#             that run them under wine (label "wine"; needs the release stage's build)
#   fuzz      every libFuzzer target, a short run each from its seeds (FUZZ_SECONDS, default 15)
# Give stage names as arguments to run only those, e.g. scripts/test.sh release tsan.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then stages=(release windows asan tsan i386 kit fuzz); fi

scripts/setup-debian.sh

# Every include and link of the deliverables points down the layer order (README.md).
scripts/check-layers.sh

build_preset() {
  echo "=== $1: configure and build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"${jobs}"
}

# Every test of a build tree except those that run Windows programs under wine.
run_suite() {
  build_preset "$1"
  echo "=== $1: test"
  ctest --preset "$1" -j"${jobs}" -LE wine
}

run_windows() {
  build_preset win32
  build_preset win64
  [ -f build/release/CTestTestfile.cmake ] || build_preset release
  echo "=== windows: tests under wine"
  # Each program has a wine prefix of its own; where 32-bit code runs only under an
  # emulator they are bound by one core each, so they run side by side.
  ctest --preset release -L wine -j"${jobs}"
}

# Every fuzz target for a short run from its seeds and regressions (scripts/fuzz.sh); the
# replay of the regressions and seeds in every other build is part of its CTest suite.
run_fuzzers() {
  scripts/fuzz.sh --seconds "${FUZZ_SECONDS:-15}" --fresh
}

for stage in "${stages[@]}"; do
  stage_start=${SECONDS}
  case "${stage}" in
    release|asan|tsan|i386|debug) run_suite "${stage}" ;;
    kit) JOBS=${jobs} scripts/package-linux-kit.sh build/kit ;;
    windows) run_windows ;;
    fuzz) run_fuzzers ;;
    *) echo "unknown stage ${stage}" >&2; exit 2 ;;
  esac
  echo "=== ${stage}: done in $((SECONDS - stage_start)) s"
done
echo "=== all stages passed: ${stages[*]}"
