// The flow of drvsetup: the driver product's version gate, the modes of the command line,
// queue removal (mode p), then module replacement (mode c). Run without options it does both
// and stops and restarts the spooler around the module replacement itself.
#ifndef BRINDLE_TOOLS_DRVSETUP_DRVSETUP_H_
#define BRINDLE_TOOLS_DRVSETUP_DRVSETUP_H_

#include "WinPlat.h"

// Exit statuses besides the Win32 error codes of a failed printer, path or copy operation.
enum : DWORD {
  kDrvSetupDone = 0,
  kDrvSetupVersionUnreadable = 2,
  kDrvSetupNoOwnFolder = 3,
  kDrvSetupOtherVersion = 50,
  kDrvSetupNoCommandLine = 1003,
};

// Runs the tool for the command-line text after the program name (null: none was passed)
// and returns its exit status.
DWORD DrvSetupMain(LPCWSTR commandLine);

#endif  // BRINDLE_TOOLS_DRVSETUP_DRVSETUP_H_
