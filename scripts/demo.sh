#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the kit and runs the main job: the service
# simulator on its built-in scenario. Arguments are passed to the simulator, e.g.
#   scripts/demo.sh --scenario simulator/examples/new-printers.txt
set -euo pipefail
cd "$(dirname "$0")/.."

BRINDLE_SKIP_WINDOWS=1 scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target brindlesim
exec build/release/simulator/brindlesim "$@"
