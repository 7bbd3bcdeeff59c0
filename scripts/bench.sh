#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the benchmarks and runs them all:
#   markup_bench       the XML library's parse, memory, build, navigation and serialisation
#                      side by side with pugixml, on generated inputs and on two real files
#                      that Debian packages ship (iso-codes, shared-mime-info)
#   markupfiles_bench  loading and saving files in UTF-8 and UTF-16LE, beside pugixml
#   replace_bench      the plug-in's class-0 call on 1,000 ports and 1,000 models, and the
#                      property store's Get and Set on 1,000 entries
# Arguments are passed to every benchmark program, e.g. scripts/bench.sh --benchmark_filter=Parse
set -euo pipefail
cd "$(dirname "$0")/.."

BRINDLE_SKIP_WINDOWS=1 scripts/setup-debian.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
for program in markup/markup_bench markupfiles/markupfiles_bench replace/replace_bench; do
  echo "=== ${program##*/}"
  "build/bench/bench/${program}" "$@"
done
