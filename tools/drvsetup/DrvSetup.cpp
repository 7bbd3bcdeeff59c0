#include "DrvSetup.h"

#include "DriverVersion.h"
#include "ModuleReplacer.h"
#include "PrinterQueueRemover.h"
#include "SetupModes.h"

DWORD DrvSetupMain(LPCWSTR commandLine) {
  DriverVersion version;
  if (!DriverVersion::Read(&version)) return kDrvSetupVersionUnreadable;
  if (!version.IsSupported()) return kDrvSetupOtherVersion;
  if (commandLine == nullptr) return kDrvSetupNoCommandLine;

  const SetupModes modes = SetupModes::Parse(commandLine);
  if (modes.removeQueues) {
    const DWORD result = CPrinterQueueRemover().Run();
    if (result != ERROR_SUCCESS) return result;
  }
  if (modes.replaceModules) return CModuleReplacer().Run(modes.Both());
  return kDrvSetupDone;
}
