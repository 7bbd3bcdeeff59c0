// The entry of drvsetup: a windowless program on Windows, a plain program on the simulated
// machine elsewhere. No exception leaves it: one that escapes the flow exits with
// ERROR_NOT_ENOUGH_MEMORY for an allocation that failed, ERROR_INVALID_FUNCTION for any other
// (statuses the kit launcher counts as failures).
#include "DrvSetup.h"
#include "ExceptionBarrier.h"

namespace {

DWORD FailureStatus(BarrierFault fault) {
  return fault == BarrierFault::kMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_FUNCTION;
}

}  // namespace

#ifdef _WIN32
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  return static_cast<int>(CallWithBarrier([commandLine] { return DrvSetupMain(commandLine); }, FailureStatus));
}
#else
#include "ProgramEntry.h"

int main(int argc, char** argv) {
  const DWORD status = CallWithBarrier(
      [argc, argv] { return DrvSetupMain(winplat::sim::CommandTail(argc, argv).c_str()); }, FailureStatus);
  return winplat::sim::ReportExitCode(status);
}
#endif
