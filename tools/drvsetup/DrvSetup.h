// The flow of drvsetup: the driver product's version gate, the modes of the command line,
// queue removal (mode p), then module replacement (mode c). Run without options it does both
// and stops and restarts the spooler around the module replacement itself.
#ifndef BRINDLE_TOOLS_DRVSETUP_DRVSETUP_H_
#define BRINDLE_TOOLS_DRVSETUP_DRVSETUP_H_

#include "WinPlat.h"

// Exit statuses besides the Win32 error codes of a failed printer, path or copy operation.
// The kit launcher reads 2 and 50 as "driver product absent or of another version" and goes
// on, so a failed operation whose error code is one of those two (ERROR_FILE_NOT_FOUND,
// ERROR_NOT_SUPPORTED) exits with the code and the application-defined bit 0x20000000:
// a missing module then reads as the failure it is.
enum : DWORD {
  kDrvSetupDone = 0,
  kDrvSetupVersionUnreadable = 2,
  kDrvSetupNoOwnFolder = 3,
  kDrvSetupOtherVersion = 50,
  kDrvSetupNoCommandLine = 1003,
  kDrvSetupWorkFailureBit = 0x20000000,
};

// Runs the tool for the command-line text after the program name (null: none was passed)
// and returns its exit status.
DWORD DrvSetupMain(LPCWSTR commandLine);

#endif  // BRINDLE_TOOLS_DRVSETUP_DRVSETUP_H_
