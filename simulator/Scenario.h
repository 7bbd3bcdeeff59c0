// A scenario of the service simulator: the ports the service has before it starts, and the
// device events it then meets, in order.
//
// Text format, one statement a line; words are separated by blanks; '#' starts a comment:
//   port NAME CLASS CONNECTION [DEVICE_ID [MODEL NAME...]]
//       a port of type 3 that exists before the first event (the rest of the line is the
//       model name)
//   event CLASS CONNECTION
//       the service sees a device of CLASS (0, 1, anything else) at CONNECTION and
//       calls DeviceReplace
//   printer CONNECTION DEVICE_ID MODEL NAME...
//       a printer (from the printer simulator) is plugged in at CONNECTION and answers
//       with that model name and device ID
//   unplug CONNECTION
//       the printer at CONNECTION is taken away
//   compatible DEVICE_ID REGISTERED_MODEL NEW_MODEL
//       the compatible-device table lets NEW_MODEL take over ports registered for
//       REGISTERED_MODEL with that device ID (neither model may hold "/")
//   fault FUNCTION CODE [KEY=VALUE...] [times=N]
//       from here on the named stand-in function fails with CODE (see the stand-ins'
//       fault rules)
//   clear-faults
//       removes every fault rule
//   say TEXT...
//       prints TEXT, to explain the next steps
//   setup [VERSION]
//       the kit is installed: the service unloads the plug-in while linsetup runs from the
//       kit folder, then loads it again (VERSION: the service version the service interface
//       stand-in reports; default its own)
// Numbers (CLASS, DEVICE_ID, CODE, VERSION) are decimal, or hexadecimal after 0x, of at most
// 32 bits. Ports must come before the first event.
#ifndef BRINDLE_SIMULATOR_SCENARIO_H_
#define BRINDLE_SIMULATOR_SCENARIO_H_

#include <string>
#include <vector>

#include "PortStore.h"

namespace simulator {

struct Step {
  enum Kind { kEvent, kPrinter, kUnplug, kCompatible, kFault, kClearFaults, kSay, kSetup } kind = kEvent;
  unsigned int deviceClass = 0;  // kEvent
  unsigned int deviceId = 0;     // kPrinter, kCompatible
  std::string text;              // kEvent, kPrinter, kUnplug: connection; kCompatible: registered
                                 // model; kFault: the rule; kSay: the text
  std::string model;             // kPrinter: its model; kCompatible: the new model
  unsigned int serviceVersion = 0;  // kSetup; 0: the stand-in's default
};

struct Scenario {
  std::vector<standin::StoredPort> ports;
  std::vector<Step> steps;
};

// Parses scenario text. On a fault returns false with "line N: what" in `error`.
bool ParseScenario(const std::string& text, Scenario* scenario, std::string* error);

// The stand-in state a step writes:
//   PrinterSimEntry    the printer simulator's scenario lines of a kPrinter step (its
//                      connection, model and device ID; see standins/printersim/README.md)
//   CompatibleEntryId  the identifier under which a kCompatible step enters the new model in
//                      the compatible-device table: "%2d/REGISTERED_MODEL/NEW_MODEL", the
//                      device ID as the plug-in formats it when it reads the table
std::string PrinterSimEntry(const Step& step);
std::string CompatibleEntryId(const Step& step);

// The scenario run when none is given: a printer swapped for a later model takes over its
// port, an unrelated printer gets a new one, known connections are found again.
const char* BuiltInScenario();

}  // namespace simulator

#endif  // BRINDLE_SIMULATOR_SCENARIO_H_
