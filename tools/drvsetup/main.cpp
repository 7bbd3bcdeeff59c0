// The entry of drvsetup: a windowless program on Windows, a plain program on the simulated
// machine elsewhere.
#include "DrvSetup.h"

#ifdef _WIN32
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  return static_cast<int>(DrvSetupMain(commandLine));
}
#else
#include "ProgramEntry.h"

int main(int argc, char** argv) {
  const winplat::sim::WideText commandLine = winplat::sim::CommandTail(argc, argv);
  return winplat::sim::ReportExitCode(DrvSetupMain(commandLine.c_str()));
}
#endif
