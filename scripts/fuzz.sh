#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target with its corpus, one after another:
#   scripts/fuzz.sh [MINUTES]             each target for MINUTES minutes (default 10)
#   scripts/fuzz.sh --seconds N           each target for N seconds (the short run of test.sh)
#   scripts/fuzz.sh ... TARGET...         only the targets named (e.g. winplat_state_fuzzer)
#   scripts/fuzz.sh --fresh ...           a throwaway corpus instead of build/fuzz/corpus
# A target's corpus is build/fuzz/corpus/<target>: each run starts from it together with the
# target's seeds and regressions (fuzz/<component>/seeds/<target>, regressions/<target>, and
# the tree's files its CMakeLists.txt names) and keeps what it finds, so coverage grows from
# run to run. An input that makes a target fail is written to build/fuzz/findings/<target>/
# (crash-*, leak-*, timeout-*, oom-*), and the search goes on after a fault; the target's
# output is in build/fuzz/logs/<target>.log. A table at the end gives, per target, the
# executions, the coverage (edges "cov" and features "ft"), the corpus size and the number of
# failing inputs. Exit status 1 when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
fresh=0
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    [0-9]*) seconds=$(( $1 * 60 )); shift ;;
    *_fuzzer) only+=("$1"); shift ;;
    *) echo "usage: scripts/fuzz.sh [MINUTES | --seconds N] [--fresh] [TARGET...]" >&2; exit 2 ;;
  esac
done

BRINDLE_SKIP_WINDOWS=1 scripts/setup-debian.sh
echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
# Only the targets named, when some are: building all of them takes most of a short run.
cmake --build --preset fuzz -j"$(nproc)" ${only[@]+--target "${only[@]}"}

out=build/fuzz
mkdir -p "$out/logs" "$out/findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
summary=()
failed=0

# The value of one key of a target description (build/fuzz/fuzz-targets/<name>.target).
values() { sed -n "s/^$1=//p" "$2"; }

for description in "$out"/fuzz-targets/*.target; do
  name=$(basename "$description" .target)
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" ${name} "* ]]; then continue; fi
  binary=$(values binary "$description")
  mapfile -t options < <(values option "$description")

  # The seeds and regressions, gathered in one folder (libFuzzer takes folders only).
  seeds="$scratch/seeds-$name"
  mkdir -p "$seeds"
  while read -r seed; do
    if [ -d "$seed" ]; then
      find "$seed" -type f -exec cp -t "$seeds" {} +
    elif [ -f "$seed" ]; then
      cp "$seed" "$seeds/"
    fi
  done < <(values seed "$description"; values regressions "$description")

  corpus="$out/corpus/$name"
  if [ "$fresh" = 1 ]; then corpus="$scratch/corpus-$name"; fi
  findings="$out/findings/$name"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  log="$out/logs/$name.log"
  echo "=== fuzz: $name for ${seconds} s"
  status=0
  # In fork mode a fault does not end the run: every failing input is kept and the search goes
  # on (one input per fault found may be many files).
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$findings/" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1 || status=$?

  executions=$(sed -n 's/^#\([0-9]*\): .*/\1/p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
  units=$(find "$corpus" -type f | wc -l)
  found=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    # The kinds of fault seen, most frequent first (process ids and addresses left out).
    grep -E 'SUMMARY|fuzz target: ' "$log" | sed -e 's/==[0-9]*== *//' -e 's/0x[0-9a-f]*//g' |
      sort | uniq -c | sort -rn | head -n 5 >&2 || true
    echo "fuzz: $name failed (status $status); inputs in $findings, output in $log" >&2
  fi
  summary+=("$(printf '%-28s %12s %-22s %7s %9s' "$name" "${executions:-?}" "${coverage:-?}" "$units" "$found")")
done

echo
printf '%-28s %12s %-22s %7s %9s\n' target executions coverage corpus findings
printf '%s\n' "${summary[@]}"
exit "$failed"
