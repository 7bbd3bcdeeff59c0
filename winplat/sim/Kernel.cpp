// kernel32 of the simulated machine: last error, the virtual clock, modules, WOW64 and
// process snapshots.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Faults.h"
#include "Handles.h"
#include "HostPaths.h"
#include "MachineState.h"
#include "Services.h"
#include "Text.h"
#include "Win32Api.h"

using namespace winplat::sim;

namespace {

// Kept per thread, so a failure in one thread does not replace the code another is about to read.
thread_local DWORD t_lastError = 0;

// Made-up values that stand for modules and are not host library handles. They must be recognised
// before a module reaches dlsym or dlclose.
HMODULE const kKernel32 = reinterpret_cast<HMODULE>(0x10);
HMODULE const kAdvapi32 = reinterpret_cast<HMODULE>(0x20);
HMODULE const kProgram = reinterpret_cast<HMODULE>(0x30);

bool IsPseudoModule(HMODULE module) { return module == kKernel32 || module == kAdvapi32 || module == kProgram; }

template <class Function>
FARPROC AsProc(Function* function) {
  // The caller must cast the result back to the function's real signature before calling it.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct Export {
  HMODULE module;
  const char* name;
  FARPROC proc;
};

// What GetProcAddress can find in the two system modules. A function missing from the list is
// reported as ERROR_PROC_NOT_FOUND even if the program can call it directly, so new ones looked up
// by name must be added here.
const std::vector<Export>& Exports() {
  static const std::vector<Export> exports = {
      {kKernel32, "IsWow64Process", AsProc(&IsWow64Process)},
      {kKernel32, "Wow64DisableWow64FsRedirection", AsProc(&Wow64DisableWow64FsRedirection)},
      {kKernel32, "Wow64RevertWow64FsRedirection", AsProc(&Wow64RevertWow64FsRedirection)},
      {kKernel32, "GetTickCount", AsProc(&GetTickCount)},
      {kKernel32, "Sleep", AsProc(&Sleep)},
      {kAdvapi32, "SetSecurityDescriptorControl", AsProc(&SetSecurityDescriptorControl)},
  };
  return exports;
}

// Holds the process names as they were when the snapshot was made, with a cursor of its own, so
// walks over different snapshots do not disturb each other.
class ProcessSnapshot : public HandleObject {
 public:
  explicit ProcessSnapshot(std::vector<std::string> names) : m_names(std::move(names)) {}
  // Fills `entry` with the process at the cursor and moves on; false at the end.
  BOOL Next(LPPROCESSENTRY32W entry) {
    // The caller must fill in dwSize first; a smaller structure is refused before anything is
    // written to it.
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (m_cursor >= m_names.size()) {
      SetLastError(ERROR_NO_MORE_ITEMS);
      return FALSE;
    }
    // Clears everything after dwSize, which belongs to the caller.
    memset(reinterpret_cast<char*>(entry) + sizeof(DWORD), 0, sizeof(PROCESSENTRY32W) - sizeof(DWORD));
    // Ids are made from the position, giving 4, 8, 12 and so on, so they identify a process only
    // within its snapshot.
    entry->th32ProcessID = static_cast<DWORD>(4 * (m_cursor + 1));
    entry->cntThreads = 1;
    // Cut to leave room for the terminator in szExeFile.
    const WideText name = Widen(m_names[m_cursor]).substr(0, MAX_PATH - 1);
    memcpy(entry->szExeFile, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    ++m_cursor;
    return TRUE;
  }
  void Rewind() { m_cursor = 0; }

 private:
  std::vector<std::string> m_names;
  size_t m_cursor = 0;
};

}  // namespace

namespace winplat {
namespace sim {

bool InjectFault(const char* function, const std::map<std::string, std::string>& attributes, DWORD* code) {
  // Without a matching rule the last error is left untouched and the operation goes on.
  const std::optional<DWORD> fault = ConsumeFault(function, attributes);
  if (!fault) return false;
  t_lastError = *fault;
  if (code != nullptr) *code = *fault;
  return true;
}

}  // namespace sim
}  // namespace winplat

DWORD WINAPI GetLastError() { return t_lastError; }

void WINAPI SetLastError(DWORD code) { t_lastError = code; }

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(ClockNow()); }

// Passes the wait to the virtual clock, so timeouts measured with GetTickCount move on by the same
// amount.
void WINAPI Sleep(DWORD milliseconds) { ClockAdvance(milliseconds); }

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL WINAPI CloseHandle(HANDLE handle) {
  // An injected failure leaves the object in the table, so the handle is still open and can be
  // closed again.
  if (InjectFault("CloseHandle")) return FALSE;
  // The process handle is a constant with no table entry, so it is accepted before the lookup.
  if (handle == GetCurrentProcess()) return TRUE;
  if (!CloseHandleObject(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  // Null names the program itself and is answered before any fault rule is asked.
  if (moduleName == nullptr) return kProgram;
  const std::string name = Narrow(moduleName);
  if (InjectFault("GetModuleHandleW", {{"name", name}})) return nullptr;
  if (EqualNoCase(name, "kernel32.dll") || EqualNoCase(name, "kernel32")) return kKernel32;
  if (EqualNoCase(name, "advapi32.dll") || EqualNoCase(name, "advapi32")) return kAdvapi32;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (procName == nullptr || module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (InjectFault("GetProcAddress", {{"name", procName}})) return nullptr;
  if (IsPseudoModule(module)) {
    for (const Export& entry : Exports()) {
      if (entry.module == module && strcmp(entry.name, procName) == 0) return entry.proc;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Other modules come from LoadLibraryW and are host library handles.
  void* symbol = dlsym(module, procName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(symbol));
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
  const std::string name = Narrow(fileName);
  if (InjectFault("LoadLibraryW", {{"path", name}})) return nullptr;
  const std::string host = HostPath(name);
  // For "Tool.dll" the tries are "Tool.dll", "Tool.so" and "libtool.so" in the same folder, so a
  // host build of a library can stand in for the DLL a program names.
  std::vector<std::string> candidates = {host};
  const size_t dot = host.rfind('.');
  const size_t slash = host.rfind('/');
  if (dot != std::string::npos && EqualNoCase(host.substr(dot), ".dll")) {
    const std::string folder = host.substr(0, slash + 1);
    const std::string base = host.substr(slash + 1, dot - slash - 1);
    candidates.push_back(folder + base + ".so");
    candidates.push_back(folder + "lib" + Lower(base) + ".so");
  }
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // A file that exists but does not load is passed over for the next candidate. RTLD_NOW makes
    // unresolved functions fail here instead of at their first call.
    if (void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return static_cast<HMODULE>(library);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (IsPseudoModule(module)) return TRUE;
  return dlclose(module) == 0 ? TRUE : FALSE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (InjectFault("GetModuleFileNameW")) return 0;
  std::string path;
  if (module == nullptr || module == kProgram) {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the text is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    path = WindowsPathOfHost(std::string(buffer, static_cast<size_t>(length)));
  } else if (module == kKernel32 || module == kAdvapi32) {
    path = module == kKernel32 ? "C:\\Windows\\System32\\kernel32.dll" : "C:\\Windows\\System32\\advapi32.dll";
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const WideText wide = Widen(path);
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Strictly less, to leave room for the null: the 32 characters of
  // "C:\Windows\System32\kernel32.dll" need a size of 33. With a size of 10 the caller gets 9
  // characters and a null, and the return value 10, equal to the size, marks the cut.
  if (wide.size() < size) {
    memcpy(fileName, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(wide.size());
  }
  memcpy(fileName, wide.data(), (size - 1) * sizeof(WCHAR));
  fileName[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64Process) {
  if (InjectFault("IsWow64Process")) return FALSE;
  // Only the calling process can be asked about, through the value of GetCurrentProcess.
  if (process != GetCurrentProcess() || wow64Process == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64Process = IsWow64() ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* oldValue) {
  if (InjectFault("Wow64DisableWow64FsRedirection")) return FALSE;
  if (!IsWow64() || oldValue == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  *oldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(FsRedirectionDisabled() ? 1 : 0));
  // The earlier state was saved as 0 or 1 just before, so nested calls unwind in reverse order:
  // two disables save 0 and then 1, reverting with 1 keeps redirection off, and reverting with 0
  // turns it back on.
  SetFsRedirectionDisabled(true);
  return TRUE;
}

BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID oldValue) {
  if (InjectFault("Wow64RevertWow64FsRedirection")) return FALSE;
  if (!IsWow64()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  SetFsRedirectionDisabled(reinterpret_cast<uintptr_t>(oldValue) != 0);
  return TRUE;
}

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (InjectFault("CreateToolhelp32Snapshot")) return INVALID_HANDLE_VALUE;
  if ((flags & TH32CS_SNAPPROCESS) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenHandle(std::make_unique<ProcessSnapshot>(RunningProcessNames()));
}

BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  ProcessSnapshot* processes = FindHandle<ProcessSnapshot>(snapshot);
  if (processes == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Starts over on each call, so one snapshot can be walked more than once.
  processes->Rewind();
  return processes->Next(entry);
}

BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  ProcessSnapshot* processes = FindHandle<ProcessSnapshot>(snapshot);
  if (processes == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Carries on from the cursor; past the last process it returns FALSE with ERROR_NO_MORE_ITEMS,
  // which ends the caller's loop.
  return processes->Next(entry);
}
