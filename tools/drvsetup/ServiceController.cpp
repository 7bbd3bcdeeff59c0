/*
 * Stops and starts a Windows service together with the services that depend on it. A controller
 * owns the controllers of its dependents, so Stop and Start walk the tree by recursion and pass
 * the first error up. State queries and requests go through ServiceCommand, and the waits poll
 * until a time limit. Since only active dependents are listed, they must be loaded before Stop,
 * and the same object must then be used for Start, because its list tells which services to bring
 * back.
 */
#include "ServiceController.h"

#include <new>

namespace {

const WCHAR kSpoolerService[] = WP_T("Spooler");
const WCHAR kSpoolerProcess[] = WP_T("spoolsv.exe");
const WCHAR kStoppedListKey[] = WP_T("Software\\NORDE\\NORDE Quarra 4");
const WCHAR kStoppedListValue[] = WP_T("Service");

constexpr DWORD kSpoolerExitWaitMs = 60000;
constexpr DWORD kSpoolerExitPollMs = 3000;
constexpr DWORD kStopWaitMs = 60000;
constexpr DWORD kStartWaitMs = 10000;
constexpr DWORD kStatePollMs = 100;

// Closes a service control manager or service handle at the end of a scope.
class CServiceHandle {
 public:
  explicit CServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
  ~CServiceHandle() {
    if (m_handle != nullptr) CloseServiceHandle(m_handle);
  }
  CServiceHandle(const CServiceHandle&) = delete;
  CServiceHandle& operator=(const CServiceHandle&) = delete;
  SC_HANDLE Get() const { return m_handle; }

 private:
  SC_HANDLE m_handle;
};

}  // namespace

CServiceController::CServiceController(LPCWSTR serviceName) {
  m_serviceName[0] = 0;
  if (serviceName != nullptr) wcsncpy_s(m_serviceName, MAX_PATH, serviceName, MAX_PATH - 1);
  // Creating a controller for a dependent runs this constructor again, which is how the tree fills
  // to its full depth. For the spooler, the owner has to call LoadDependents itself.
  if (!IsSpooler()) LoadDependents();
}

CServiceController::~CServiceController() = default;

bool CServiceController::IsSpooler() const { return _wcsicmp(m_serviceName, kSpoolerService) == 0; }

bool CServiceController::LoadDependents() {
  CServiceHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE));
  if (manager.Get() == nullptr) return false;
  CServiceHandle service(OpenServiceW(manager.Get(), m_serviceName, SERVICE_ENUMERATE_DEPENDENTS));
  if (service.Get() == nullptr) return false;

  DWORD needed = 0;
  DWORD count = 0;
  // This call only asks for the size. Without an active dependent, needed stays 0 and there is
  // nothing to load.
  EnumDependentServicesW(service.Get(), SERVICE_ACTIVE, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  // Rounded up to whole records, so the buffer holds at least the needed bytes; the names that the
  // records point to lie in it too.
  const size_t entries = (needed + sizeof(ENUM_SERVICE_STATUSW) - 1) / sizeof(ENUM_SERVICE_STATUSW);
  std::unique_ptr<ENUM_SERVICE_STATUSW[]> buffer(new (std::nothrow) ENUM_SERVICE_STATUSW[entries]);
  if (!buffer) return false;
  if (!EnumDependentServicesW(service.Get(), SERVICE_ACTIVE, buffer.get(), needed, &needed, &count)) return false;
  for (DWORD i = 0; i < count; ++i) {
    // The constructor copies the name, so the buffer can be freed when this method returns.
    m_dependents.push_back(std::make_unique<CServiceController>(buffer[i].lpServiceName));
  }
  return true;
}

DWORD CServiceController::Stop() {
  // Windows refuses to stop a service while running services depend on it, so the dependents go
  // first.
  for (const auto& dependent : m_dependents) {
    const DWORD result = dependent->Stop();
    if (result != ERROR_SUCCESS) return result;
  }
  SERVICE_STATUS status = {};
  const DWORD queried = ServiceCommand(m_serviceName, kCommandQuery, &status);
  if (queried != ERROR_SUCCESS) return queried;
  // Leaving here keeps a service that was already stopped out of the registry list.
  if (status.dwCurrentState == SERVICE_STOPPED) return ERROR_SUCCESS;

  const DWORD sent = ServiceCommand(m_serviceName, kCommandStop, nullptr);
  if (!IsSpooler()) RecordStoppedService(m_serviceName);
  if (sent != ERROR_SUCCESS) return sent;
  return IsSpooler() ? WaitForSpoolerExit() : WaitForStopped();
}

DWORD CServiceController::WaitForSpoolerExit() {
  if (!IsSpoolerProcessRunning()) return ERROR_SUCCESS;
  // The time is counted in steps, not measured: 60000 / 3000 allows 20 sleeps, with a look at the
  // process list after each, before the timeout.
  for (DWORD waited = 0;; waited += kSpoolerExitPollMs) {
    if (waited >= kSpoolerExitWaitMs) return ERROR_SERVICE_REQUEST_TIMEOUT;
    Sleep(kSpoolerExitPollMs);
    if (!IsSpoolerProcessRunning()) return ERROR_SUCCESS;
  }
}

DWORD CServiceController::WaitForStopped() const {
  const DWORD started = GetTickCount();
  for (;;) {
    SERVICE_STATUS status = {};
    if (ServiceCommand(m_serviceName, kCommandQuery, &status) != ERROR_SUCCESS) return ERROR_SUCCESS;
    if (status.dwCurrentState == SERVICE_STOPPED) return ERROR_SUCCESS;
    if (status.dwWin32ExitCode != 0) return ERROR_SERVICE_REQUEST_TIMEOUT;
    // Unsigned subtraction stays right when the tick count wraps to 0: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    if (GetTickCount() - started >= kStopWaitMs) return ERROR_SERVICE_REQUEST_TIMEOUT;
    Sleep(kStatePollMs);
  }
}

DWORD CServiceController::Start() {
  SERVICE_STATUS status = {};
  const DWORD queried = ServiceCommand(m_serviceName, kCommandQuery, &status);
  if (queried != ERROR_SUCCESS) return queried;
  // A start request to a running service fails, which would end this method before the dependents
  // get their turn.
  if (status.dwCurrentState != SERVICE_RUNNING) {
    const DWORD sent = ServiceCommand(m_serviceName, kCommandStart, nullptr);
    if (sent != ERROR_SUCCESS) return sent;
    // The wait gives no result, so the dependents are started even if the service is not yet
    // running after the limit.
    WaitForRunning();
  }
  for (const auto& dependent : m_dependents) {
    const DWORD result = dependent->Start();
    if (result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

void CServiceController::WaitForRunning() const {
  const DWORD started = GetTickCount();
  for (;;) {
    SERVICE_STATUS status = {};
    if (ServiceCommand(m_serviceName, kCommandQuery, &status) != ERROR_SUCCESS) return;
    if (status.dwCurrentState == SERVICE_RUNNING) return;
    if (GetTickCount() - started > kStartWaitMs) return;
    Sleep(kStatePollMs);
  }
}

DWORD CServiceController::ServiceCommand(LPCWSTR serviceName, unsigned int command, SERVICE_STATUS* status) {
  CServiceHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE));
  if (manager.Get() == nullptr) return ERROR_SERVICE_NOT_ACTIVE;
  CServiceHandle service(OpenServiceW(manager.Get(), serviceName, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP));
  if (service.Get() == nullptr) return ERROR_SERVICE_ALREADY_RUNNING;

  switch (command) {
    case kCommandStart:
      return StartServiceW(service.Get(), 0, nullptr) ? ERROR_SUCCESS : ERROR_SERVICE_NOT_ACTIVE;
    case kCommandStop: {
      SERVICE_STATUS stopStatus = {};
      return ControlService(service.Get(), SERVICE_CONTROL_STOP, &stopStatus) ? ERROR_SUCCESS : ERROR_SERVICE_REQUEST_TIMEOUT;
    }
    case kCommandQuery:
      // With a null status, the query only tells whether the service could be opened.
      if (status != nullptr && !QueryServiceStatus(service.Get(), status)) return ERROR_INVALID_SERVICE_CONTROL;
      return ERROR_SUCCESS;
    default:
      return ERROR_SUCCESS;
  }
}

bool CServiceController::IsSpoolerProcessRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    found = _wcsicmp(entry.szExeFile, kSpoolerProcess) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

void CServiceController::RecordStoppedService(LPCWSTR serviceName) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStoppedListKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = REG_SZ;
  DWORD size = 0;
  // A value that cannot be read counts as an empty list.
  if (RegQueryValueExW(key, kStoppedListValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) size = 0;

  // Room for the old text (an odd byte count rounded up to whole characters), a comma, the
  // name, the terminator and one spare character; zero-filled so that the old text always
  // ends in a terminator.
  const size_t nameLength = wcslen(serviceName);
  // For a stored "Themes" with its terminator (14 bytes) and the name "Fax", this gives 7 + 3 + 2
  // = 12 characters: 10 for "Themes,Fax", the terminator and the spare one.
  const size_t count = (size + 1) / 2 + nameLength + 2;
  std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[count]());
  if (!buffer) {
    RegCloseKey(key);
    return;
  }
  if (size > 0) {
    DWORD read = size;
    if (RegQueryValueExW(key, kStoppedListValue, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.get()), &read) !=
        ERROR_SUCCESS) {
      RegCloseKey(key);
      return;
    }
    wcscat_s(buffer.get(), count, WP_T(","));
  } else {
    // The failed or empty query may have changed the type, so a new list starts as a plain string;
    // an existing list keeps the type it was read with.
    type = REG_SZ;
  }
  wcscat_s(buffer.get(), count, serviceName);
  // The whole buffer is stored, zeros at the end included. A later call appends at the first
  // terminator, so these zeros do not get into the text.
  RegSetValueExW(key, kStoppedListValue, 0, type, reinterpret_cast<const BYTE*>(buffer.get()),
                 static_cast<DWORD>(count * sizeof(WCHAR)));
  RegCloseKey(key);
}
