#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, then builds and runs every test suite:
#   release   every test, optimised build
#   asan      every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      the threaded tests under ThreadSanitizer
#   i386      the kit built for 32-bit x86, with its end-to-end tests
#   kit       the Linux kit folders for x86-64 and i386 (scripts/package-linux-kit.sh)
# Give stage names as arguments to run only those, e.g. scripts/test.sh release tsan.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then stages=(release asan tsan i386 kit); fi

scripts/setup-debian.sh

run_suite() {
  local preset=$1
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j"${jobs}"
  echo "=== ${preset}: test"
  ctest --preset "${preset}" -j"${jobs}"
}

for stage in "${stages[@]}"; do
  case "${stage}" in
    release|asan|tsan|i386|debug) run_suite "${stage}" ;;
    kit) JOBS=${jobs} scripts/package-linux-kit.sh build/kit ;;
    *) echo "unknown stage ${stage}" >&2; exit 2 ;;
  esac
done
echo "=== all stages passed: ${stages[*]}"
