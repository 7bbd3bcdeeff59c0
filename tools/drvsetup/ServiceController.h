// CServiceController: one Windows service with the tree of its running dependent services.
//
// Stop takes the tree down from the leaves up, Start brings it back from the root down. Every
// command re-reads the service's state from the service control manager; the object keeps only
// the name and the dependents loaded so far. The print spooler ("Spooler", any case) is special:
// its dependents are loaded only when the owner asks, its stop is confirmed by "spoolsv.exe"
// leaving the process list, and it is never recorded. Every other service that Stop asks to
// stop is appended to the registry value "Service" under HKLM "Software\NORDE\NORDE Quarra 4".
//
// Results are Win32 error codes used with these meanings: 0 success; 1052 the state query
// failed; 1053 the stop request failed, the service reported an exit code while stopping, or
// it (or the spooler process) was still there after 60 s; 1056 the service could not be
// opened; 1062 the service control manager could not be opened, or the start request failed.
// Single-threaded; Stop and Start block in their waits (Sleep).
#ifndef BRINDLE_TOOLS_DRVSETUP_SERVICECONTROLLER_H_
#define BRINDLE_TOOLS_DRVSETUP_SERVICECONTROLLER_H_

#include <memory>
#include <vector>

#include "WinPlat.h"

class CServiceController {
 public:
  // Commands of ServiceCommand.
  enum : unsigned int { kCommandStart = 0, kCommandStop = 1, kCommandQuery = 2 };

  // Copies at most 259 characters of the name; loads the running dependents unless the
  // service is the spooler.
  explicit CServiceController(LPCWSTR serviceName);
  // Destroys the dependents, recursively.
  ~CServiceController();
  CServiceController(const CServiceController&) = delete;
  CServiceController& operator=(const CServiceController&) = delete;

  // Appends one controller per currently running dependent service (each loading its own
  // dependents unless it is the spooler). True when dependents were listed; false when there
  // are none or a call failed, leaving the list as it was.
  bool LoadDependents();
  // Stops the dependents in list order, then the service. The first failure ends it.
  DWORD Stop();
  // Starts the service (waiting up to 10 s for it to run), then the dependents in list order.
  // The first failure ends it.
  DWORD Start();

  // One command on one service with handles of its own: start, stop, or query into `status`
  // (may be null). Other commands do nothing and give 0 once the service could be opened.
  static DWORD ServiceCommand(LPCWSTR serviceName, unsigned int command, SERVICE_STATUS* status);
  // Whether a process "spoolsv.exe" (any case) exists.
  static bool IsSpoolerProcessRunning();
  // Appends the name to the registry list, after a "," when the list is not empty.
  // Failures are silent.
  static void RecordStoppedService(LPCWSTR serviceName);

  LPCWSTR Name() const { return m_serviceName; }
  size_t DependentCount() const { return m_dependents.size(); }
  const CServiceController& Dependent(size_t index) const { return *m_dependents[index]; }

 private:
  bool IsSpooler() const;
  // Waits for "spoolsv.exe" to leave: up to 60 s in steps of 3 s.
  static DWORD WaitForSpoolerExit();
  // Waits for the service to report stopped: up to 60 s in steps of 100 ms.
  DWORD WaitForStopped() const;
  // Waits up to 10 s for the service to report running; the wait always ends quietly.
  void WaitForRunning() const;

  WCHAR m_serviceName[MAX_PATH];
  std::vector<std::unique_ptr<CServiceController>> m_dependents;
};

#endif  // BRINDLE_TOOLS_DRVSETUP_SERVICECONTROLLER_H_
