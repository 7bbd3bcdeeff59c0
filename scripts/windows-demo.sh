#!/usr/bin/env bash
# The Windows kit applied on a simulated Windows machine, step by step.
#
# Builds the Linux builds of the Windows tools, makes a simulated 64-bit Windows machine in
# a temporary folder (the driver product Quarra 4 with its drivers and printers, the print
# spooler, the brindle service with dependent services, its libraries, property file and
# ports), packages the kit with stand-ins for the printer maker's files, runs kitrunner from
# the kit's root as a person would, and shows what changed and in which order.
#
#   scripts/windows-demo.sh [bits=32|64] [fault=SCENARIO]
#
# SCENARIO shows a failure instead of the successful run: queue (a printer queue cannot be
# removed), stop (the brindle service will not stop), modules (a driver module cannot be
# replaced) or start (the brindle service will not start). BUILD_PRESET (default release)
# names the build to use; KEEP=1 keeps the machine's folder for a closer look with winmachine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${BUILD_PRESET:-release}
bits=64 fault=""
for argument in "$@"; do
  case "$argument" in
    bits=32|bits=64) bits=${argument#bits=} ;;
    fault=queue|fault=stop|fault=modules|fault=start) fault=${argument#fault=} ;;
    *) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2; exit 2 ;;
  esac
done

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "Building the Windows tools for the simulated machine ($preset)"
if [ "${BRINDLE_SKIP_SETUP:-0}" != 1 ] && [ -x "$root/scripts/setup-debian.sh" ] && [ ! -d "$root/build/$preset" ]; then
  BRINDLE_SKIP_WINDOWS=1 "$root/scripts/setup-debian.sh"
fi
(cd "$root" && cmake --preset "$preset" >/dev/null &&
  cmake --build --preset "$preset" -j2 --target kitrunner drvsetup winsetup winsetup32 winmachine winstandins_all >/dev/null)
build=$root/build/$preset

work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
  echo "the machine stays in $work/machine"
else
  trap 'rm -rf "$work"' EXIT
fi
export WINPLAT_MACHINE=$work/machine NORDE_STANDIN_STATE=$work/service-state
mkdir -p "$WINPLAT_MACHINE" "$NORDE_STANDIN_STATE"
machine() { "$build/winplat/winmachine" "$@"; }
host() { machine path "$1"; }

step "A $bits-bit Windows machine with the driver product and the brindle service"
machine init bits="$bits"
node=""
if [ "$bits" = 64 ]; then node='WOW6432Node\'; fi
machine reg set "HKLM\\SOFTWARE\\${node}Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9A14-7B3D-4F60-A1E8-3D9B0C47F215}" \
  DisplayVersion REG_SZ 4.52.0
machine driver add "Norde QL-800" "monitor=Norde QL Language Monitor 4"
machine driver add "Norde QL-R12" "monitor=Norde QL-R12 Language Monitor 4"
machine printer add "Norde QL-800" port=USB001 "driver=Norde QL-800"
machine printer add "Norde QL-800 (serial)" port=COM1: "driver=Norde QL-800"
machine printer add "Norde QL-R12" port=USB002 "driver=Norde QL-R12"
machine service set Fax state=running depends=Spooler
machine service set NORDE_Brindle state=running process=brindle.exe stop=1500 start=800
machine service set NORDE_BrindleWatch state=running depends=NORDE_Brindle
programs=$(host "C:\\Program Files")
mkdir -p "$programs/NORDE/NORDE Quarra 4/Zenthrop" "$programs/NORDE/brindle" "$(host "C:\\ProgramData")/NORDE/brindle"
if [ "$bits" = 64 ]; then mkdir -p "$(host "C:\\Program Files (x86)")/NORDE/NORDE Quarra 4/Zenthrop"; fi
printf '[Driver]\r\n[QRA]' >"$(host "C:\\Windows\\System32\\spool\\drivers")/$([ "$bits" = 64 ] && echo x64 || echo w32x86)/3/QRA_Package.ini"
cp "$build/standins/windows/BRDIF.so" "$(host "C:\\Program Files\\NORDE\\brindle")/BRDIF.DLL"
cp "$build/standins/windows/PortConfig.so" "$(host "C:\\Program Files\\NORDE\\brindle")/PortConfig.DLL"
printf '<xmlroot>\r\n</xmlroot>\r\n' >"$(host "C:\\ProgramData\\NORDE\\brindle")/brd.setting"
echo 50594304 >"$NORDE_STANDIN_STATE/version"
{
  echo "next 4"
  for port in "USB001 2216 QL-700" "USB002 9 QL-810W" "USB003 10 PT-9"; do
    set -- $port
    printf 'port %s\nitem 0 num 3\nitem 1 str %s\nitem 2 num 0\nitem 3 num %s\nitem 4 str %s\n' "$1" "$1" "$2" "$3"
  done
} >"$NORDE_STANDIN_STATE/ports"
echo "printers:"; machine printer list | sed 's/^/  /'
echo "services:"; machine service show | awk '{ print "  " $1, $2, $7 }'
echo "brindle ports (device ID, model): USB001 2216 QL-700, USB002 9 QL-810W, USB003 10 PT-9"

case "$fault" in
  queue) machine fault add DeletePrinter 5 "name=Norde%20QL-R12" ;;
  stop) machine service set NORDE_Brindle stop=never ;;
  modules) rm -rf "$programs/NORDE/NORDE Quarra 4" ;;
  start) machine service set NORDE_Brindle disabled=1 ;;
esac
[ -z "$fault" ] || echo "made to fail: $fault"

step "The kit folder at C:\\Kit (the printer maker's files are stand-ins)"
supplied=$work/supplied
mkdir -p "$supplied/BRD32" "$supplied/BRD64" "$supplied/Module"
for b in 32 64; do echo "plug-in for $b-bit Windows" >"$supplied/BRD$b/Replace.DLL"; done
for module in QRAZth.dll QRAZth64.dll qraqlco.dll qraqlco64.dll; do echo "module $module" >"$supplied/Module/$module"; done
kit=$(host 'C:\')/Kit
"$root/scripts/package-windows-kit.sh" --kitrunner "$build/tools/kitrunner/kitrunner" \
  --drvsetup "$build/tools/drvsetup/drvsetup" --winsetup32 "$build/tools/winsetup/bits32/winsetup" \
  --winsetup64 "$build/tools/winsetup/winsetup" "$supplied" "$kit" >/dev/null
(cd "$kit" && find . -type f | sort | sed 's|^\./|  |')
machine calls clear
start=$(machine clock)

step "Running kitrunner.exe in C:\\Kit (a key is pressed at the end)"
(cd "$kit" && echo | ./kitrunner.exe)
echo

step "What happened, in order"
# The machine's call log: one record a line, "<call> key=value ...", values escaped as %XX.
awk '
  function unescape(value,   out, i, c) {
    out = ""
    for (i = 1; i <= length(value); i++) {
      c = substr(value, i, 1)
      if (c == "%" && i + 2 <= length(value)) {
        out = out sprintf("%c", index("0123456789ABCDEF", substr(value, i + 1, 1)) * 16 + index("0123456789ABCDEF", substr(value, i + 2, 1)) - 17)
        i += 2
      } else if (c != "%") {
        out = out c
      }
    }
    return out
  }
  function field(name,   i, n) {
    for (i = 2; i <= NF; i++) { n = index($i, "="); if (substr($i, 1, n - 1) == name) return unescape(substr($i, n + 1)) }
    return ""
  }
  {
    at = sprintf("%6.1f s", (field("at") - start) / 1000)
    if ($1 == "system") printf "%s  run %s   (in %s)\n", at, field("command"), field("cwd")
    else if ($1 == "DeletePrinter") printf "%s      printer queue removed: %s\n", at, field("name")
    else if ($1 == "CopyFileW") printf "%s      file replaced: %s\n", at, field("to")
    else if ($1 == "ControlService") printf "%s  stop %s\n", at, field("name")
    else if ($1 == "StartServiceW") printf "%s  start %s\n", at, field("name")
    else if ($1 == "RegSetValueExW") printf "%s      registry value written: %s\\%s\n", at, field("key"), field("name")
  }' start="$start" "$WINPLAT_MACHINE/calls"

step "The machine afterwards"
echo "printers:"; machine printer list | sed 's/^/  /'
echo "services:"; machine service show | awk '{ print "  " $1, $2 }'
echo "stopped-services list: $(machine reg get "HKLM\\SOFTWARE\\${node}NORDE\\NORDE Quarra 4" Service 2>/dev/null || echo '(none)')"
echo "brindle ports: $(awk '$1 == "port" { printf "%s ", $2 }' "$NORDE_STANDIN_STATE/ports")"
echo "plug-in installed: $(cat "$(host "C:\\Program Files\\NORDE\\brindle")/Replace.DLL" 2>/dev/null || echo no)"
if grep -q REPLACE_PATCH_APPLY_DONE "$(host "C:\\ProgramData\\NORDE\\brindle")/brd.setting"; then
  echo "brd.setting: REPLACE_PATCH_APPLY_DONE is set"
else
  echo "brd.setting: unchanged"
fi
