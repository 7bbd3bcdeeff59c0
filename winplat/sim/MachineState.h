// The stored state of the simulated Windows machine.
//
// The machine lives in the folder that the environment variable WINPLAT_MACHINE names, so
// that every process started on it (a tool, the children it starts, a test) shares it. Each
// area keeps a state file of records, one a line: a kind word followed by key=value fields,
// with values escaped so that a record stays on one line. MachineLock serialises all access
// across processes; every operation takes it for its whole read-change-write.
#ifndef BRINDLE_WINPLAT_SIM_MACHINESTATE_H_
#define BRINDLE_WINPLAT_SIM_MACHINESTATE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Win32Types.h"

namespace winplat {
namespace sim {

// The machine's folder, or "" when WINPLAT_MACHINE is not set.
std::string MachineDir();
// A path inside the machine's folder ("" when there is no machine).
std::string MachinePath(const std::string& name);

// Exclusive access to the machine's state. Recursive within one thread; processes and
// threads are excluded with an flock on "lock" in the machine's folder.
class MachineLock {
 public:
  MachineLock();
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;
};

// One line of a state file: "<kind> key=value ...".
struct Record {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of a field, or `fallback` when the record has none.
  std::string Get(const std::string& key, const std::string& fallback = "") const;
  bool Has(const std::string& key) const;
  // Replaces the field's value, or appends the field.
  void Set(const std::string& key, const std::string& value);
};

// Reads the records of a state file of the machine (none when it is missing).
std::vector<Record> LoadRecords(const std::string& file);
// Replaces a state file through a temporary file and rename. False on failure.
bool SaveRecords(const std::string& file, const std::vector<Record>& records);

// Escapes bytes so that a value fits in one field: bytes below 0x21, '%', '=' and bytes from
// 0x7F on become %XX; "" is written as "%". Unescape reverses it.
std::string Escape(const std::string& text);
std::string Unescape(const std::string& text);
std::string HexOf(const std::string& bytes);
std::string BytesOfHex(const std::string& hex);
// A number written in decimal or with 0x; `fallback` when the text is not one.
uint64_t ParseNumber(const std::string& text, uint64_t fallback = 0);

// Facts of the machine ("machine" file): Windows bitness (32 or 64) and ANSI code page.
int MachineBits();
UINT MachineCodePage();
// The bitness of the running program: 32 or 64, fixed by the object it links
// (winplat_process32 or winplat_process64).
int ProcessBits();
// True for a 32-bit program on 64-bit Windows.
bool IsWow64();

// The virtual clock in milliseconds. Sleep advances it; nothing else moves it.
uint64_t ClockNow();
void ClockAdvance(uint64_t milliseconds);
void ClockSet(uint64_t milliseconds);

// The fault rules ("faults" file), one a line: "<function> <code> [key=value ...]
// [times=N]", read as FaultRules.h reads them. The named operation fails with <code> when
// every key given equals (without regard to case) the attribute of that name of the call;
// "times=N" limits the rule to the next N matching calls. Returns the code of the first
// matching rule and uses up one of its times, under the machine's lock.
std::optional<DWORD> ConsumeFault(const std::string& function,
                                  const std::map<std::string, std::string>& attributes = {});

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_MACHINESTATE_H_
