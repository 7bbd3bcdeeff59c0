// Any text as the printer simulator's scenario file ("printers"): parsed, every printer looked
// up by its identifier, and every reply the simulator would send built.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const printersim::Scenario scenario =
      printersim::Scenario::Parse(std::string(reinterpret_cast<const char*>(data), size));
  for (const printersim::Printer& printer : scenario.printers) {
    if (scenario.Find(printer.identifier) == nullptr) {
      std::fprintf(stderr, "printer scenario fuzzer: a printer is not found by its own identifier\n");
      std::abort();
    }
    for (printersim::Command command :
         {printersim::Command::kOnline, printersim::Command::kOffline, printersim::Command::kExtended}) {
      printer.ReplyTo(command);
    }
  }
  return 0;
}
