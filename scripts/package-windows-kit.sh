#!/usr/bin/env bash
# Packages the Windows kit folder as the person who applies it receives it:
#
#   OUT/kitrunner.exe                 the launcher
#   OUT/README.txt                    how to apply the kit
#   OUT/Bin/drvsetup.exe              queue removal and module replacement
#   OUT/Bin/Module/*.dll              the driver modules it installs
#   OUT/Bin/BRD32/, OUT/Bin/BRD64/    winsetup.exe, Replace.DLL, VBZR.txt, devicelist.txt
#
# Usage: scripts/package-windows-kit.sh [options] SUPPLIED OUT
#
# SUPPLIED is the folder of files that come from the printer maker and are not built here:
#   BRD32/Replace.DLL  BRD64/Replace.DLL
#   Module/QRAZth.dll  Module/QRAZth64.dll  Module/qraqlco.dll  Module/qraqlco64.dll
# SUPPLIED/BRD32 and SUPPLIED/BRD64 may also hold VBZR.txt and devicelist.txt; without them
# the examples in tools/kitrunner/kit/ go into the kit. OUT must not exist yet.
#
# Options name the programs to package; by default the win32 and win64 presets are built
# (-j2) and their programs are taken:
#   --kitrunner FILE   --drvsetup FILE   --winsetup32 FILE   --winsetup64 FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
  exit 2
}

kitrunner="" drvsetup="" winsetup32="" winsetup64=""
while [ $# -gt 0 ]; do
  case "$1" in
    --kitrunner) kitrunner=$2; shift 2 ;;
    --drvsetup) drvsetup=$2; shift 2 ;;
    --winsetup32) winsetup32=$2; shift 2 ;;
    --winsetup64) winsetup64=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
supplied=$1 out=$2

if [ -e "$out" ]; then
  echo "package-windows-kit: $out exists already" >&2
  exit 1
fi

missing=0
for file in BRD32/Replace.DLL BRD64/Replace.DLL Module/QRAZth.dll Module/QRAZth64.dll Module/qraqlco.dll \
            Module/qraqlco64.dll; do
  if [ ! -f "$supplied/$file" ]; then
    echo "package-windows-kit: missing supplied file $supplied/$file" >&2
    missing=1
  fi
done
[ $missing -eq 0 ] || exit 1

build_preset() {
  (cd "$root" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j2 --target "${@:2}")
}
if [ -z "$kitrunner" ] || [ -z "$drvsetup" ] || [ -z "$winsetup32" ]; then
  build_preset win32 kitrunner drvsetup winsetup
fi
if [ -z "$winsetup64" ]; then
  build_preset win64 winsetup
fi
kitrunner=${kitrunner:-$root/build/win32/tools/kitrunner/kitrunner.exe}
drvsetup=${drvsetup:-$root/build/win32/tools/drvsetup/drvsetup.exe}
winsetup32=${winsetup32:-$root/build/win32/tools/winsetup/winsetup.exe}
winsetup64=${winsetup64:-$root/build/win64/tools/winsetup/winsetup.exe}
for program in "$kitrunner" "$drvsetup" "$winsetup32" "$winsetup64"; do
  if [ ! -f "$program" ]; then
    echo "package-windows-kit: missing program $program" >&2
    exit 1
  fi
done

examples=$root/tools/kitrunner/kit
mkdir -p "$out/Bin/Module" "$out/Bin/BRD32" "$out/Bin/BRD64"
install -m 0755 "$kitrunner" "$out/kitrunner.exe"
install -m 0644 "$examples/README.txt" "$out/README.txt"
install -m 0755 "$drvsetup" "$out/Bin/drvsetup.exe"
for module in QRAZth.dll QRAZth64.dll qraqlco.dll qraqlco64.dll; do
  install -m 0644 "$supplied/Module/$module" "$out/Bin/Module/$module"
done
for bits in 32 64; do
  folder=$out/Bin/BRD$bits
  program=winsetup$bits
  install -m 0755 "${!program}" "$folder/winsetup.exe"
  install -m 0644 "$supplied/BRD$bits/Replace.DLL" "$folder/Replace.DLL"
  for list in VBZR.txt devicelist.txt; do
    if [ -f "$supplied/BRD$bits/$list" ]; then
      install -m 0644 "$supplied/BRD$bits/$list" "$folder/$list"
    else
      install -m 0644 "$examples/$list" "$folder/$list"
    fi
  done
done
echo "package-windows-kit: the kit is in $out"
