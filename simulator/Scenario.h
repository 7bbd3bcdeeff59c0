// A scenario of the service simulator: the ports the service has before it starts, and the
// device events it then meets, in order.
//
// Text format, one statement a line; words are separated by blanks; '#' starts a comment:
//   port NAME CLASS CONNECTION [DEVICE_ID [MODEL NAME...]]
//       a port of type 3 that exists before the first event (DEVICE_ID in hexadecimal
//       with 0x or decimal; the rest of the line is the model name)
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
//       REGISTERED_MODEL with that device ID
//   fault FUNCTION CODE [KEY=VALUE...] [times=N]
//       from here on the named stand-in function fails with CODE (see the stand-ins'
//       fault rules)
//   clear-faults
//       removes every fault rule
//   say TEXT...
//       prints TEXT, to explain the next steps
// Ports must come before the first event.
#ifndef BRINDLE_SIMULATOR_SCENARIO_H_
#define BRINDLE_SIMULATOR_SCENARIO_H_

#include <string>
#include <vector>

#include "PortStore.h"

namespace simulator {

struct Step {
  enum Kind { kEvent, kPrinter, kUnplug, kCompatible, kFault, kClearFaults, kSay } kind = kEvent;
  unsigned int deviceClass = 0;  // kEvent
  unsigned int deviceId = 0;     // kPrinter, kCompatible
  std::string text;              // kEvent, kPrinter, kUnplug: connection; kCompatible: registered
                                 // model; kFault: the rule; kSay: the text
  std::string model;             // kPrinter: its model; kCompatible: the new model
};

struct Scenario {
  std::vector<standin::StoredPort> ports;
  std::vector<Step> steps;
};

// Parses scenario text. On a fault returns false with "line N: what" in `error`.
bool ParseScenario(const std::string& text, Scenario* scenario, std::string* error);

// The scenario run when none is given: a printer swapped for a later model takes over its
// port, an unrelated printer gets a new one, known connections are found again.
const char* BuiltInScenario();

}  // namespace simulator

#endif  // BRINDLE_SIMULATOR_SCENARIO_H_
