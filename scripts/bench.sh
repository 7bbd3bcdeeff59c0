#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the benchmarks and runs them all:
#   markup_bench       the XML library's parse, memory, build, navigation and serialisation
#                      side by side with pugixml, on generated inputs and on two real files
#                      that Debian packages ship (iso-codes, shared-mime-info)
#   markup_wide_bench  the wide build (UTF-16 text): parse (the small documents too), find by path
#                      and build on the same documents, beside pugixml's UTF-8 on them (Debian's
#                      pugixml has no wide mode)
#   markupfiles_bench  loading and saving files in UTF-8 and UTF-16LE, beside pugixml
#   replace_bench      the plug-in's class-0 call on 1,000 ports and 1,000 models, and the
#                      property store's Get and Set on 1,000 entries
#   stream_bench       the XML library's streaming file mode: reading a generated 64 MB file
#                      beside expat, libxml2's text reader and our whole-document load, writing
#                      10 million elements beside fwrite; then (stream_bench --memory) the peak
#                      memory of a streaming read of 256 MB, 1 GB and 4 GB files. Environment:
#                      BRINDLE_STREAM_READ_SIZE (64M), BRINDLE_STREAM_WRITE_COUNT (10000000),
#                      BRINDLE_STREAM_SIZES (256M,1G,4G); the files go under $TMPDIR (else /tmp)
#                      and are removed.
# Every program runs with glibc's trim and mmap thresholds at 1 GiB, so that memory a pass frees
# is not handed back to the system and faulted in again by the next (page faults are costly on
# these machines, and would be charged to whichever library runs after a large free).
# Arguments are passed to every benchmark program, e.g. scripts/bench.sh --benchmark_filter=Parse
# (stream_bench --memory takes none); with --benchmark_repetitions=5 the ratio tables compare the
# medians of the five runs.
set -euo pipefail
cd "$(dirname "$0")/.."

BRINDLE_SKIP_WINDOWS=1 scripts/setup-debian.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
heap=(env MALLOC_TRIM_THRESHOLD_=1073741824 MALLOC_MMAP_THRESHOLD_=1073741824)
for program in markup/markup_bench markup/markup_wide_bench markupfiles/markupfiles_bench replace/replace_bench; do
  echo "=== ${program##*/}"
  "${heap[@]}" "build/bench/bench/${program}" "$@"
done
echo "=== stream_bench"
"${heap[@]}" build/bench/bench/stream/stream_bench "$@"
echo "=== stream_bench --memory"
"${heap[@]}" build/bench/bench/stream/stream_bench --memory
