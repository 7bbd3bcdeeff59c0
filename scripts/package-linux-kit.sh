#!/usr/bin/env bash
# Builds the Linux kit for both architectures and installs each as the folder a user
# receives:
#   OUT/linux-x86_64/   from the release preset
#   OUT/linux-i386/     from the i386 preset
# each holding linsetup, libreplace.so, VBZR.txt, devicelist.txt and README.txt
# (the install rules are in tools/linsetup/CMakeLists.txt, component "kit").
#   scripts/package-linux-kit.sh [OUT]      OUT defaults to build/kit
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/kit}
jobs=${JOBS:-$(nproc)}

for pair in release:linux-x86_64 i386:linux-i386; do
  preset=${pair%%:*}
  folder=${out}/${pair#*:}
  echo "=== kit ${folder} (preset ${preset})"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j"${jobs}" --target linsetup replace
  rm -rf "${folder}"
  cmake --install "build/${preset}" --component kit --prefix "${folder}" --strip
done
echo "=== kit folders in ${out}"
