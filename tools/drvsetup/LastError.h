// The Win32 error of a failed call, never 0: a failure must not read as success when the
// call left no error code.
#ifndef BRINDLE_TOOLS_DRVSETUP_LASTERROR_H_
#define BRINDLE_TOOLS_DRVSETUP_LASTERROR_H_

#include "WinPlat.h"

// GetLastError(), or `fallback` when it is 0. Callers clear the error before the call.
inline DWORD LastErrorOr(DWORD fallback) {
  const DWORD code = GetLastError();
  return code != ERROR_SUCCESS ? code : fallback;
}

#endif  // BRINDLE_TOOLS_DRVSETUP_LASTERROR_H_
