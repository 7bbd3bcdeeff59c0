#!/usr/bin/env bash
# Installs what the kit's build, tests, benchmarks and fuzz targets need on a fresh Debian 12.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build git pkg-config
  g++-multilib                               # the i386 build of the kit
  qemu-user-static                           # runs it where the kernel cannot run i386 code
  googletest libgtest-dev libgmock-dev       # GoogleTest sources, built per architecture
  libbenchmark-dev libpugixml-dev            # benchmarks and their peer libraries:
  libexpat1-dev libxml2-dev                  #   pugixml, expat, libxml2
  iso-codes shared-mime-info                 # real-world XML files the benchmarks parse,
  fontconfig-config fonts-dejavu-core        #   many small ones among them
  clang libclang-rt-14-dev                   # libFuzzer targets
  util-linux binutils                        # unshare, nm
  python3                                    # scripts/check-layers.sh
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
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Kernels built without 32-bit support cannot start i386 programs; qemu then runs them.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'int main(void) { return 0; }\n' > "$probe_dir/probe.c"
gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe"
if ! "$probe_dir/probe" 2>/dev/null; then
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ ! -e "$binfmt/qemu-i386" ]; then
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::${magic}:${mask}:/usr/bin/qemu-i386-static:F" | "${sudo_cmd[@]}" tee "$binfmt/register" >/dev/null
  fi
  "$probe_dir/probe" || { echo "setup: i386 programs cannot be run on this machine" >&2; exit 1; }
fi
