// The entry of winsetup: a console program without arguments on Windows, a plain program on
// the simulated machine elsewhere. The result is the whole 32-bit exit code.
#include "WinSetup.h"

#ifdef _WIN32
int wmain() { return static_cast<int>(WinSetupMain()); }
#else
#include "ProgramEntry.h"

int main() { return winplat::sim::ReportExitCode(WinSetupMain()); }
#endif
