#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, then builds and runs every test suite:
#   release   every test, optimised build
#   asan      every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      the threaded tests under ThreadSanitizer
#   i386      the kit built for 32-bit x86, with its end-to-end tests
#   fuzz      every libFuzzer target, a short run each (FUZZ_SECONDS, default 20)
#   wine      the Windows builds (presets win32, win64) of the Windows tools and the stand-in
#             DLLs, run under wine by the release tree's tests labelled "wine"
# Give stage names as arguments to run only those, e.g. scripts/test.sh release tsan.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then stages=(release wine asan tsan i386 fuzz); fi

scripts/setup-debian.sh

run_suite() {
  local preset=$1
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j"${jobs}"
  echo "=== ${preset}: test"
  ctest --preset "${preset}" -j"${jobs}"
}

run_fuzzers() {
  echo "=== fuzz: configure and build"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"${jobs}"
  local seconds=${FUZZ_SECONDS:-20}
  local corpus
  for fuzzer in $(find build/fuzz/fuzz -type f -perm -u+x -name '*_fuzz' | sort); do
    echo "=== fuzz: $(basename "$fuzzer") for ${seconds} s"
    corpus=$(mktemp -d)
    local status=0
    "$fuzzer" -max_total_time="${seconds}" "$corpus" >"$corpus.log" 2>&1 || status=$?
    tail -n 1 "$corpus.log"
    if [ "$status" -ne 0 ]; then
      tail -n 40 "$corpus.log" >&2
      echo "fuzz: $(basename "$fuzzer") found a fault" >&2
      exit 1
    fi
    rm -rf "$corpus" "$corpus.log"
  done
}

run_wine() {
  for preset in win64 win32; do
    echo "=== wine: ${preset} build"
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j"${jobs}"
  done
  if [ ! -d build/release ]; then run_suite release; fi
  echo "=== wine: test"
  ctest --test-dir build/release -L wine --output-on-failure
}

for stage in "${stages[@]}"; do
  case "${stage}" in
    release|asan|tsan|i386|debug) run_suite "${stage}" ;;
    fuzz) run_fuzzers ;;
    wine) run_wine ;;
    *) echo "unknown stage ${stage}" >&2; exit 2 ;;
  esac
done
echo "=== all stages passed: ${stages[*]}"
