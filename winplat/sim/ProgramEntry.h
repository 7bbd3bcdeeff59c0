// What a program's entry needs from the simulated machine: its Windows command line and a
// full 32-bit exit code.
#ifndef BRINDLE_WINPLAT_SIM_PROGRAMENTRY_H_
#define BRINDLE_WINPLAT_SIM_PROGRAMENTRY_H_

#include "Text.h"
#include "Win32Types.h"

namespace winplat {
namespace sim {

// The text after the program name on the Windows command line, rebuilt from the host
// arguments (as `system` split it): arguments joined by spaces, quoted by the Windows rules
// where they hold spaces, tabs or quotes or are empty.
WideText CommandTail(int argc, char** argv);
// Makes the running program report `code` as its full 32-bit exit code to a `system` call
// of the simulated machine that started it (host exit statuses keep only 8 bits). Returns
// the status to hand to the host. Never throws: when the code cannot be recorded, the starter
// sees the host status alone.
int ReportExitCode(DWORD code) noexcept;

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_PROGRAMENTRY_H_
