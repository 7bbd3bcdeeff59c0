// The entry of winsetup: a console program without arguments on Windows, a plain program on
// the simulated machine elsewhere. The result is the whole 32-bit exit code. No exception
// leaves it: one that escapes the flow (an allocation that failed) is the general failure.
#include "ExceptionBarrier.h"
#include "WinSetup.h"

namespace {

DWORD GuardedWinSetup() {
  return CallWithBarrier(WinSetupMain, [](BarrierFault) { return kWinSetupFailure; });
}

}  // namespace

#ifdef _WIN32
int wmain() { return static_cast<int>(GuardedWinSetup()); }
#else
#include "ProgramEntry.h"

int main() { return winplat::sim::ReportExitCode(GuardedWinSetup()); }
#endif
