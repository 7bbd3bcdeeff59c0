// The services and processes of the simulated machine ("services" file).
//
// A service record holds its state and how it behaves: how long it takes to start and stop
// (or that it never finishes), the Win32 exit code it reports once asked to stop, the
// services it depends on, whether it is disabled, and the process that runs it ("spoolsv.exe"
// for the spooler), which stays in the process list for a while after the service stopped.
// Pending states are settled against the virtual clock whenever the table is loaded.
#ifndef BRINDLE_WINPLAT_SIM_SERVICES_H_
#define BRINDLE_WINPLAT_SIM_SERVICES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "MachineState.h"
#include "Win32Types.h"

namespace winplat {
namespace sim {

constexpr uint64_t kNever = UINT64_MAX;

struct ServiceInfo {
  std::string name;
  DWORD state = SERVICE_STOPPED;
  uint64_t startMs = 0;              // time from start request to running, or kNever
  uint64_t stopMs = 0;               // time from stop request to stopped, or kNever
  DWORD stopExitCode = 0;            // dwWin32ExitCode reported once a stop was requested
  DWORD exitCode = 0;                // the code reported now
  std::vector<std::string> depends;  // services this one needs
  std::string process;               // executable name of its process, or ""
  uint64_t lingerMs = 0;             // how long the process outlives the service
  bool disabled = false;
  uint64_t until = 0;                // end of the pending state
  uint64_t stoppedAt = kNever;        // when it last reached the stopped state (kNever: not yet)

  static ServiceInfo FromRecord(const Record& record);
  Record ToRecord() const;
};

// The service table, loaded and settled under the caller's MachineLock.
class ServiceTable {
 public:
  static ServiceTable Load();
  bool Save() const;

  ServiceInfo* Find(const std::string& name);
  std::vector<ServiceInfo>& Services() { return m_services; }
  // Active services that depend on `name` directly or through others, each listed before
  // the services it depends on (the reverse of the order in which they start).
  std::vector<const ServiceInfo*> ActiveDependents(const std::string& name);
  // Win32 error codes: 0 when the request was accepted. A start starts the stopped services
  // the service needs first; a service that needs itself (a cycle) fails with
  // ERROR_SERVICE_DEPENDENCY_FAIL.
  DWORD RequestStart(const std::string& name);
  DWORD RequestStop(const std::string& name);

 private:
  void Settle();
  // Appends the dependents of `name` not entered yet, each after its own dependents; every
  // service it visits goes to `entered`, so a cycle ends.
  void CollectDependents(const std::string& name, std::vector<std::string>& order, std::vector<std::string>& entered);
  DWORD StartWithDependencies(const std::string& name, std::vector<std::string>& starting);

  std::vector<ServiceInfo> m_services;
  std::vector<Record> m_others;  // the process records of the file
  uint64_t m_now = 0;
};

// Executable names of the running processes: those listed in the machine and those of the
// services that run (or stopped less than their linger time ago).
std::vector<std::string> RunningProcessNames();
// True when the spooler service is running, or the machine has none.
bool SpoolerAvailable();

// Appends a record of a call that changed the machine to its "calls" file, so that tests can
// check what a tool did and in which order.
void LogCall(const std::string& function, const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_SERVICES_H_
