// Any text as the state files of the simulated Windows machine, then read through the Win32
// operations the kit's tools use: the machine's facts and clock, every registry value, every
// service (queried, started, stopped, its dependents listed), the process list, the spooler's
// printers and drivers, a file's access list, the environment and the fault rules.
//
// Input: lines; "== NAME" starts the contents of the state file NAME (machine, clock,
// registry, services, spooler, security, environment, faults); text before the first such
// line is ignored. In the security file, "$FILE" stands for the key of the file C:\fuzz\file.txt,
// whose name depends on the machine's folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FileSecurity.h"
#include "FuzzMachine.h"
#include "FuzzSupport.h"
#include "MachineState.h"
#include "Registry.h"
#include "Text.h"
#include "WinPlat.h"

namespace {


using winplat::sim::Widen;
using winplat::sim::WideText;

// Each run writes or removes every file in this list, so nothing an earlier input left there, or
// that the calls themselves changed, reaches the next one. A section with a name outside the list
// is parsed and then ignored.
const char* const kStateFiles[] = {"machine", "clock", "registry", "services", "spooler", "security", "environment",
                                   "faults", "calls"};
// Limits the registry values, services and printers driven per input, each counted on its own, so
// that a long list cannot make one run slow.
constexpr size_t kMostRecords = 8;
const char kFile[] = "C:\\fuzz\\file.txt";

// Both statics are made at the first call and kept for the whole process. The machine must come
// first, because the host path of kFile depends on its folder.
const fuzzmachine::FuzzMachine& Machine() {
  static const fuzzmachine::FuzzMachine machine;
  static const bool fileMade = [] {
    fuzzmachine::FuzzMachine::MakeFolder("C:\\fuzz");
    fuzzsupport::WriteFile(winplat::sim::HostPath(kFile), "x");
    return true;
  }();
  (void)fileMade;
  return machine;
}

// Splits the input at its header lines. "x\n== clock\n5\n== clock\n6" gives one section, clock,
// holding "5\n6\n": the leading "x" is dropped, a repeated name appends, and the last line gains a
// newline.
std::map<std::string, std::string> Sections(const std::string& text) {
  std::map<std::string, std::string> sections;
  std::istringstream in(text);
  std::string* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0) {
      // Indexing creates the section even when no line follows, so a bare header yields an empty
      // state file, not a removed one.
      current = &sections[line.substr(3)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return sections;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, since it would match at every position and the
// loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Any name that is not one of the three, an empty one included, falls to HKEY_USERS, so a
// malformed key still leads to an attempt to open it.
HKEY RootKey(const std::string& name) {
  if (winplat::sim::EqualNoCase(name, "HKLM")) return HKEY_LOCAL_MACHINE;
  if (winplat::sim::EqualNoCase(name, "HKCU")) return HKEY_CURRENT_USER;
  if (winplat::sim::EqualNoCase(name, "HKCR")) return HKEY_CLASSES_ROOT;
  return HKEY_USERS;
}

void ReadRegistry() {
  size_t values = 0;
  for (const winplat::sim::Record& record : winplat::sim::LoadRecords("registry")) {
    // The counter is reached only for value records, so records of other kinds do not use up the
    // limit.
    if (record.kind != "value" || ++values > kMostRecords) continue;
    const std::string key = record.Get("key");
    const size_t slash = key.find('\\');
    HKEY opened = nullptr;
    for (REGSAM view : {KEY_READ, KEY_READ | KEY_WOW64_64KEY}) {
      // "HKLM\Software\X" splits into the root "HKLM" and the subkey "Software\X"; a key without a
      // backslash is all root, with an empty subkey.
      if (RegOpenKeyExW(RootKey(key.substr(0, slash)), Widen(slash == std::string::npos ? "" : key.substr(slash + 1)).c_str(),
                        0, view, &opened) != ERROR_SUCCESS) {
        continue;
      }
      const WideText name = Widen(record.Get("name"));
      DWORD type = 0;
      DWORD size = 0;
      if (RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The extra byte keeps the buffer pointer non-null for a value of size 0; with a null
        // pointer the second call would be just another size query.
        std::vector<BYTE> data(size + 1);
        RegQueryValueExW(opened, name.c_str(), nullptr, &type, data.data(), &size);
        if (type == REG_SZ) winplat::sim::StringOfRegistry(std::string(data.begin(), data.begin() + size));
      }
      RegCloseKey(opened);
    }
  }
}

void ListDependents(SC_HANDLE service) {
  DWORD needed = 0;
  DWORD returned = 0;
  // The call without a buffer is expected to fail and report the size. Success means there is
  // nothing to list, and a failure with no size is a different error.
  if (EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &needed, &returned) || needed == 0) return;
  // Eight-byte words align the buffer for structures that hold pointers. The division rounds down
  // and the added word makes up for it: 20 bytes need 2 + 1 words, which is 24 bytes.
  std::vector<uint64_t> buffer(needed / sizeof(uint64_t) + 1);
  EnumDependentServicesW(service, SERVICE_ACTIVE, reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data()), needed,
                         &needed, &returned);
}

void DriveServices() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return;
  size_t services = 0;
  for (const winplat::sim::Record& record : winplat::sim::LoadRecords("services")) {
    if (record.kind != "service" || ++services > kMostRecords) continue;
    SC_HANDLE service = OpenServiceW(manager, Widen(record.Get("name")).c_str(), SERVICE_ALL_ACCESS);
    if (service == nullptr) continue;
    SERVICE_STATUS status;
    QueryServiceStatus(service, &status);
    // Dependents are listed before the start and stop requests, while the service is still as the
    // state file describes it.
    ListDependents(service);
    StartServiceW(service, 0, nullptr);
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    // The wait separates the stop request from the second query, so that a state that depends on
    // elapsed time is read at a later moment.
    Sleep(60000);
    QueryServiceStatus(service, &status);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry;
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
  }
  CloseHandle(snapshot);
}

// The size query and second call of ListDependents, for any spooler enumeration. The callable
// takes buffer, size, needed and returned, and gives nonzero on success.
template <typename Enumerate>
void EnumerateAll(Enumerate enumerate) {
  DWORD needed = 0;
  DWORD returned = 0;
  if (enumerate(nullptr, 0, &needed, &returned) || needed == 0) return;
  std::vector<uint64_t> buffer(needed / sizeof(uint64_t) + 1);
  enumerate(reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &returned);
}

void ReadSpooler() {
  // Both enumerations run before the loop below deletes printers, so they see the spooler as the
  // input described it.
  EnumerateAll([](LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, size, needed, returned);
  });
  EnumerateAll([](LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPrinterDriversW(nullptr, nullptr, 3, buffer, size, needed, returned);
  });
  size_t printers = 0;
  for (const winplat::sim::Record& record : winplat::sim::LoadRecords("spooler")) {
    if (record.kind != "printer" || ++printers > kMostRecords) continue;
    WideText name = Widen(record.Get("name"));
    HANDLE printer = nullptr;
    // OpenPrinterW takes a non-const name, hence the local copy; its first element can be
    // addressed even when the name is empty.
    if (!OpenPrinterW(&name[0], &printer, nullptr)) continue;
    DeletePrinter(printer);
    // Deleting a printer does not release its handle, so it is closed here as well.
    ClosePrinter(printer);
  }
}

void ReadFileSecurity() {
  winplat::sim::GetFileAcl(kFile);
  const WideText path = Widen(kFile);
  DWORD needed = 0;
  if (GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed) || needed == 0) return;
  std::vector<uint64_t> descriptor(needed / sizeof(uint64_t) + 1);
  if (!GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) return;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  // The list pointer leads into the descriptor buffer, which must outlive it. It is null when
  // there is no list or a null one, and then there are no entries to walk.
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted) || acl == nullptr) return;
  ACL_SIZE_INFORMATION size;
  if (!GetAclInformation(acl, &size, sizeof size, AclSizeInformation)) return;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    LPVOID ace = nullptr;
    GetAce(acl, i, &ace);
  }
}

void ReadEnvironmentAndFolders() {
  // Mixes named variables with the edge forms: an empty name between two percent signs and a last
  // percent sign without a partner.
  const WideText source = Widen("%PROGRAMFILES%;%SystemRoot%;%ProgramW6432%;%X%;%%;%");
  WCHAR expanded[512];
  const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), expanded, 512);
  // The returned count includes the terminator, so 512 still fits the array and 513 calls for the
  // larger buffer.
  if (needed > 512) {
    std::vector<WCHAR> larger(needed);
    ExpandEnvironmentStringsW(source.c_str(), larger.data(), needed);
  }
  WCHAR folder[MAX_PATH];
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_COMMON_APPDATA, CSIDL_SYSTEM}) {
    SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, folder);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Must come before anything else, as the state file paths and the host path of kFile rest on the
  // machine.
  const fuzzmachine::FuzzMachine& machine = Machine();
  std::map<std::string, std::string> sections = Sections(std::string(reinterpret_cast<const char*>(data), size));
  for (const char* name : kStateFiles) {
    const auto section = sections.find(name);
    if (section == sections.end()) {
      std::remove(machine.StateFile(name).c_str());
      continue;
    }
    if (std::string(name) == "security") {
      // The key is known only at run time, so the input carries a placeholder; the path is escaped
      // before it goes into the record text.
      ReplaceAll(section->second, "$FILE", winplat::sim::Escape(winplat::sim::HostPath(kFile)));
    }
    fuzzsupport::WriteFile(machine.StateFile(name), section->second);
  }
  // Reading starts only after all the state files are in place. Results are not compared with
  // anything: an input counts as a finding only when a call crashes, hangs or trips a sanitizer.
  winplat::sim::MachineBits();
  winplat::sim::MachineCodePage();
  GetTickCount();
  ReadRegistry();
  DriveServices();
  ReadSpooler();
  ReadFileSecurity();
  ReadEnvironmentAndFolders();
  return 0;
}
