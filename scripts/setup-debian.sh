#!/usr/bin/env bash
# Installs what the kit's build, tests, benchmarks and fuzz targets need on a fresh Debian 12.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build git pkg-config
  g++-multilib                               # the i386 build of the kit
  googletest libgtest-dev libgmock-dev       # GoogleTest sources, built per architecture
  libbenchmark-dev libpugixml-dev            # benchmarks and their peer library
  clang libclang-rt-14-dev                   # libFuzzer targets
  util-linux binutils                        # unshare, nm
)
windows_packages=(
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix   # the Windows tools
  wine wine64 wine32                                              # running them here
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

want=("${packages[@]}")
if [ "${BRINDLE_SKIP_WINDOWS:-0}" != 1 ]; then want+=("${windows_packages[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
