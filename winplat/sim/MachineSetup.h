// Set-up and inspection of a simulated Windows machine, for the winmachine program and for
// tests. Everything acts on the machine that WINPLAT_MACHINE names, except Create.
//
// The registry, the clock, file access lists and paths have their own interfaces:
// RegistryStore (Registry.h), ClockNow/ClockSet/ClockAdvance (MachineState.h),
// GetFileAcl/SetFileAcl (FileSecurity.h) and HostPath (HostPaths.h).
#ifndef BRINDLE_WINPLAT_SIM_MACHINESETUP_H_
#define BRINDLE_WINPLAT_SIM_MACHINESETUP_H_

#include <optional>
#include <string>
#include <vector>

#include "MachineState.h"
#include "Services.h"

namespace winplat {
namespace sim {

class MachineSetup {
 public:
  // Makes `dir` a fresh machine of the given bitness and ANSI code page: the folders of a
  // Windows installation on drive C:, the clock at 1000000 ms, and the spooler service
  // running in "spoolsv.exe". State already in `dir` is removed. False on failure.
  static bool Create(const std::string& dir, int bits, UINT codePage = 1252);

  // Adds the service, or replaces the one of the same name.
  static void PutService(const ServiceInfo& service);
  static std::optional<ServiceInfo> FindService(const std::string& name);
  static std::vector<ServiceInfo> Services();

  static void AddProcess(const std::string& exeName);
  static void RemoveProcess(const std::string& exeName);

  static void AddPrinter(const std::string& name, const std::string& port, const std::string& driver);
  static void AddDriver(const std::string& name, const std::optional<std::string>& monitor);
  // Records of kind "printer" (name, port, driver) and "driver" (name, monitor).
  static std::vector<Record> Printers();
  static std::vector<Record> Drivers();

  static void SetVariable(const std::string& name, const std::string& value);

  // A fault rule line (see ConsumeFault), or none at all.
  static void AddFault(const std::string& rule);
  static void ClearFaults();
  static std::vector<std::string> Faults();

  // The calls that changed the machine, oldest first (see LogCall).
  static std::vector<Record> Calls();
  static void ClearCalls();
};

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_MACHINESETUP_H_
