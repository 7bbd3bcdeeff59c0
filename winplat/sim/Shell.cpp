// Known folders, path append and environment expansion of the simulated machine.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Faults.h"
#include "HostPaths.h"
#include "KnownFolders.h"
#include "MachineState.h"
#include "Text.h"
#include "Win32Api.h"

namespace winplat {
namespace sim {

// Only the plain folder number is matched, so callers strip flag bits first. Unknown folders give
// nullopt, which SHGetFolderPathW turns into E_INVALIDARG.
std::optional<std::string> KnownFolderPath(int csidl) {
  const bool machine64 = MachineBits() == 64;
  switch (csidl) {
    case CSIDL_COMMON_APPDATA: return std::string("C:\\ProgramData");
    case CSIDL_WINDOWS: return std::string("C:\\Windows");
    case CSIDL_SYSTEM: return std::string("C:\\Windows\\system32");
    case CSIDL_SYSTEMX86: return std::string(machine64 ? "C:\\Windows\\SysWOW64" : "C:\\Windows\\system32");
    // This folder depends on the bitness of the program, while the two x86 folders depend on that
    // of the machine.
    case CSIDL_PROGRAM_FILES: return std::string(IsWow64() ? "C:\\Program Files (x86)" : "C:\\Program Files");
    case CSIDL_PROGRAM_FILESX86: return std::string(machine64 ? "C:\\Program Files (x86)" : "C:\\Program Files");
    default: return std::nullopt;
  }
}

std::map<std::string, std::string> EnvironmentVariables() {
  MachineLock lock;
  std::map<std::string, std::string> variables = {
      {"SYSTEMROOT", "C:\\Windows"},
      {"WINDIR", "C:\\Windows"},
      {"SYSTEMDRIVE", "C:"},
      {"PROGRAMDATA", "C:\\ProgramData"},
      {"ALLUSERSPROFILE", "C:\\ProgramData"},
      {"PROGRAMFILES", *KnownFolderPath(CSIDL_PROGRAM_FILES)},
      {"COMSPEC", "C:\\Windows\\system32\\cmd.exe"},
  };
  if (MachineBits() == 64) {
    variables["PROGRAMFILES(X86)"] = "C:\\Program Files (x86)";
    variables["PROGRAMW6432"] = "C:\\Program Files";
  }
  for (const Record& record : LoadRecords("environment")) {
    // The lower-case key sits beside an upper-case default instead of replacing it. The copy below
    // merges the two.
    if (record.kind == "variable") variables[Lower(record.Get("name"))] = record.Get("value");
  }
  std::map<std::string, std::string> upper;
  for (const auto& entry : variables) {
    std::string key = entry.first;
    for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The map is sorted by byte value, so "WINDIR" is visited before "windir" and the machine's
    // own value overwrites the default. Storing the keys in another order would break this.
    upper[key] = entry.second;
  }
  return upper;
}

}  // namespace sim
}  // namespace winplat

using namespace winplat::sim;

HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  // The low byte is the folder; higher bits are flags such as CSIDL_FLAG_CREATE, which is read
  // from `folder` further down.
  const int csidl = folder & 0xFF;
  char csidlText[16];
  snprintf(csidlText, sizeof csidlText, "0x%x", csidl);
  DWORD code = 0;
  if (InjectFault("SHGetFolderPathW", {{"csidl", csidlText}}, &code)) return HRESULT_FROM_WIN32(code);
  if (path == nullptr) return E_INVALIDARG;
  path[0] = 0;
  const std::optional<std::string> windowsPath = KnownFolderPath(csidl);
  if (!windowsPath) return E_INVALIDARG;
  const std::string host = HostPath(*windowsPath);
  struct stat info;
  if (host.empty() || stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    bool created = false;
    if (!host.empty() && (folder & CSIDL_FLAG_CREATE) != 0) {
      std::string partial;
      // Creates the path one level at a time: for "/a/b/c" it tries "/a", "/a/b" and "/a/b/c".
      // Starting at 1 skips the root slash. mkdir fails on levels that exist, so its result is
      // ignored and the stat afterwards decides.
      for (size_t slash = host.find('/', 1); ; slash = host.find('/', slash + 1)) {
        partial = host.substr(0, slash);
        mkdir(partial.c_str(), 0777);
        if (slash == std::string::npos) break;
      }
      created = stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (!created) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
  }
  const WideText wide = Widen(*windowsPath);
  memcpy(path, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

// Puts exactly one backslash between the parts when `path` has none at its end: "C:\Windows" and
// "\Temp" give "C:\Windows\Temp". The result is built aside, so `path` is unchanged on failure.
BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more) {
  if (path == nullptr || more == nullptr) return FALSE;
  WideText joined = path;
  while (*more == u'\\') ++more;
  if (!joined.empty() && joined.back() != u'\\' && *more != 0) joined += u'\\';
  joined += more;
  // Leaves room for the terminator: at most MAX_PATH - 1 characters fit the buffer the caller must
  // supply.
  if (joined.size() >= MAX_PATH) return FALSE;
  memcpy(path, joined.c_str(), (joined.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (InjectFault("ExpandEnvironmentStringsW")) return 0;
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::map<std::string, std::string> variables = EnvironmentVariables();
  const std::string text = Narrow(source);
  std::string expanded;
  for (size_t i = 0; i < text.size();) {
    // The search runs over UTF-8 bytes, where '%' never occurs inside a longer character. A '%'
    // without a partner is copied as it is.
    const size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (close == std::string::npos) {
      expanded += text[i++];
      continue;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    auto it = variables.find(name);
    if (it == variables.end()) {
      // In "%a%WINDIR%" the name "A" is unknown, so "%a" is copied and the scan resumes at the
      // second '%', which then opens WINDIR.
      expanded += text.substr(i, close - i);  // the closing '%' may open the next name
      i = close;
    } else {
      expanded += it->second;
      i = close + 1;
    }
  }
  const WideText wide = Widen(expanded);
  const DWORD needed = static_cast<DWORD>(wide.size() + 1);
  // A buffer that is too small is left untouched. The return value is the size needed in
  // characters, terminator included, so the caller detects this by comparing it with `size`.
  if (destination != nullptr && size >= needed) memcpy(destination, wide.c_str(), needed * sizeof(WCHAR));
  return needed;
}
