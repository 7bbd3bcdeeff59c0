// The service control manager of the simulated machine.
#include <cstring>

#include "Faults.h"
#include "Handles.h"
#include "Services.h"
#include "Text.h"
#include "Win32Api.h"

using namespace winplat::sim;

namespace {

// Carries no data: its type alone lets FindHandle tell a manager handle from a service handle.
class ManagerHandle : public HandleObject {};

// Keeps the service's name and the rights asked for at open, not a pointer into a ServiceTable.
// Each call loads its own table, so a pointer kept here would dangle once the call that opened the
// handle returned.
class ServiceHandle : public HandleObject {
 public:
  ServiceHandle(std::string name, DWORD access) : name(std::move(name)), access(access) {}
  std::string name;
  DWORD access;
};

// The service of a handle that grants `right`; sets the last error and returns null otherwise.
ServiceHandle* ServiceWithRight(SC_HANDLE handle, DWORD right) {
  ServiceHandle* service = FindHandle<ServiceHandle>(handle);
  if (service == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every bit of `right` must have been requested at open. A `right` of 0 passes for any service
  // handle, which ControlService uses for controls other than stop.
  if ((service->access & right) != right) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return service;
}

// Fields not set below stay 0 through the memset. SERVICE_ACCEPT_STOP is reported for the running
// state alone, which matches RequestStop: it refuses a service in a pending state.
void FillStatus(const ServiceInfo& service, LPSERVICE_STATUS status) {
  memset(status, 0, sizeof *status);
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = service.state;
  status->dwControlsAccepted = service.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status->dwWin32ExitCode = service.exitCode;
}

}  // namespace

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR, DWORD) {
  if (InjectFault("OpenSCManagerW")) return nullptr;
  // A null or empty name means the local machine. Any other name is treated as a remote machine
  // that cannot be reached.
  if (machineName != nullptr && machineName[0] != 0) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  return static_cast<SC_HANDLE>(OpenHandle(std::make_unique<ManagerHandle>()));
}

// The name is looked up without regard to case, and the handle keeps the table's spelling. The
// requested access is stored unchecked here; ServiceWithRight enforces it on each later call.
SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  const std::string name = Narrow(serviceName);
  if (InjectFault("OpenServiceW", {{"name", name}})) return nullptr;
  if (FindHandle<ManagerHandle>(manager) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  const ServiceInfo* service = table.Find(name);
  if (service == nullptr) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  return static_cast<SC_HANDLE>(OpenHandle(std::make_unique<ServiceHandle>(service->name, desiredAccess)));
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
  ServiceHandle* service = ServiceWithRight(handle, SERVICE_QUERY_STATUS);
  if (service == nullptr) return FALSE;
  // The handle is resolved before the fault rule because the rule is matched on the service name,
  // which only the handle knows.
  if (InjectFault("QueryServiceStatus", {{"name", service->name}})) return FALSE;
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  // Load has just settled expired pending states; saving puts them in the file too, so a start
  // whose time has passed is stored as running. The lock spans load and save, so no other holder's
  // change is overwritten.
  table.Save();
  const ServiceInfo* info = table.Find(service->name);
  if (info == nullptr) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  FillStatus(*info, status);
  return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
  // Only a stop needs a right of its own; an interrogate works on any service handle.
  ServiceHandle* service = ServiceWithRight(handle, control == SERVICE_CONTROL_STOP ? SERVICE_STOP : 0);
  if (service == nullptr) return FALSE;
  if (InjectFault("ControlService", {{"name", service->name}})) return FALSE;
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE) {
    SetLastError(ERROR_INVALID_SERVICE_CONTROL);
    return FALSE;
  }
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  if (control == SERVICE_CONTROL_STOP) {
    const DWORD result = table.RequestStop(service->name);
    if (result != ERROR_SUCCESS) {
      SetLastError(result);
      return FALSE;
    }
    // An interrogate changes nothing, so only an accepted stop is written back.
    table.Save();
  }
  if (status != nullptr) FillStatus(*table.Find(service->name), status);
  return TRUE;
}

// The request works on a table in memory that is saved only on success. When a dependency fails,
// the states already changed for other dependencies are dropped with the table.
BOOL WINAPI StartServiceW(SC_HANDLE handle, DWORD, LPCWSTR*) {
  ServiceHandle* service = ServiceWithRight(handle, SERVICE_START);
  if (service == nullptr) return FALSE;
  if (InjectFault("StartServiceW", {{"name", service->name}})) return FALSE;
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  const DWORD result = table.RequestStart(service->name);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return FALSE;
  }
  table.Save();
  return TRUE;
}

BOOL WINAPI EnumDependentServicesW(SC_HANDLE handle, DWORD serviceState, LPENUM_SERVICE_STATUSW services,
                                   DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD servicesReturned) {
  ServiceHandle* service = ServiceWithRight(handle, SERVICE_ENUMERATE_DEPENDENTS);
  if (service == nullptr) return FALSE;
  if (InjectFault("EnumDependentServicesW", {{"name", service->name}})) return FALSE;
  if (bytesNeeded == nullptr || servicesReturned == nullptr || (serviceState & SERVICE_STATE_ALL) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  // These pointers refer to entries inside `table`, which must stay alive and unchanged until the
  // buffer is filled.
  std::vector<const ServiceInfo*> dependents;
  for (const ServiceInfo* dependent : table.ActiveDependents(service->name)) {
    if ((serviceState & SERVICE_ACTIVE) != 0) dependents.push_back(dependent);
  }
  size_t needed = dependents.size() * sizeof(ENUM_SERVICE_STATUSW);
  // The name is stored twice, as service name and as display name, each with its terminator. "Fax"
  // adds 2 * (3 + 1) * 2 = 16 bytes to its structure.
  for (const ServiceInfo* dependent : dependents) needed += 2 * (Widen(dependent->name).size() + 1) * sizeof(WCHAR);
  *bytesNeeded = static_cast<DWORD>(needed);
  *servicesReturned = 0;
  // A first call with no buffer gets ERROR_MORE_DATA and the size to allocate. With no dependents
  // needed is 0, so even a null buffer succeeds with a count of 0.
  if (needed > bufferSize || (needed > 0 && services == nullptr)) {
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  // The strings follow the array of structures in the same buffer, and the entries point at them.
  // The caller must therefore keep the whole buffer as long as it uses the names.
  WCHAR* text = reinterpret_cast<WCHAR*>(services + dependents.size());
  for (size_t i = 0; i < dependents.size(); ++i) {
    const WideText name = Widen(dependents[i]->name);
    services[i].lpServiceName = text;
    memcpy(text, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    text += name.size() + 1;
    services[i].lpDisplayName = text;
    memcpy(text, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    text += name.size() + 1;
    FillStatus(*dependents[i], &services[i].ServiceStatus);
  }
  *servicesReturned = static_cast<DWORD>(dependents.size());
  return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
  // FindHandle is asked for both types, so a valid handle of another kind, such as a file's, is
  // refused and stays open.
  if (FindHandle<ManagerHandle>(handle) == nullptr && FindHandle<ServiceHandle>(handle) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CloseHandleObject(handle);
  return TRUE;
}
