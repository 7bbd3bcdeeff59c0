// The kit's setup run inside the simulator's sandbox: linsetup, started from a kit folder as
// a person installing the kit starts it, against the stand-ins of the service interface
// library and the service's init script.
#ifndef BRINDLE_SIMULATOR_KITSETUP_H_
#define BRINDLE_SIMULATOR_KITSETUP_H_

#include <string>
#include <vector>

#include "Sandbox.h"

namespace simulator {

// The stand-ins the setup needs in the sandbox, from the stand-ins' build folder.
std::vector<sandbox::Install> KitSetupInstalls(const std::string& standinsFolder);

// Inside the sandbox: lets the service interface stand-in report `serviceVersion` (0: its
// default), creates an empty property file "/var/norde/brindle/brd.setting" when there is
// none, runs "./linsetup" in `kitFolder` and prints its output and exit status. The service
// (the caller) must not have the plug-in loaded meanwhile: linsetup replaces it. Returns the
// exit status, or -1 when linsetup could not be started.
int RunKitSetup(const std::string& kitFolder, unsigned int serviceVersion);

}  // namespace simulator

#endif  // BRINDLE_SIMULATOR_KITSETUP_H_
