/*
 * Runs the steps in a fixed order and ends at the first that fails: version gate, command line,
 * queue removal, module replacement. Nothing on the machine is changed before the gate passes, and
 * a failed queue removal keeps the modules from being replaced.
 */
#include "DrvSetup.h"

#include "DriverVersion.h"
#include "ModuleReplacer.h"
#include "PrinterQueueRemover.h"
#include "SetupModes.h"

namespace {

// The exit status of a failed operation, kept apart from the version gate's statuses.
DWORD WorkStatus(DWORD result) {
  const bool readsAsGate = result == kDrvSetupVersionUnreadable || result == kDrvSetupOtherVersion;
  // Error 2 leaves as 0x20000002, while error 5 passes unchanged.
  return readsAsGate ? (result | kDrvSetupWorkFailureBit) : result;
}

}  // namespace

DWORD DrvSetupMain(LPCWSTR commandLine) {
  DriverVersion version;
  if (!DriverVersion::Read(&version)) return kDrvSetupVersionUnreadable;
  if (!version.IsSupported()) return kDrvSetupOtherVersion;
  if (commandLine == nullptr) return kDrvSetupNoCommandLine;

  const SetupModes modes = SetupModes::Parse(commandLine);
  if (modes.removeQueues) {
    const DWORD result = CPrinterQueueRemover().Run();
    if (result != ERROR_SUCCESS) return WorkStatus(result);
  }
  if (modes.replaceModules) return WorkStatus(CModuleReplacer().Run(modes.Both()));
  return kDrvSetupDone;
}
