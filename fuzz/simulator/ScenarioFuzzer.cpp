// Any text as a scenario file of the service simulator. Parsing must end without a fault, and
// what a scenario accepted must reach the stand-ins as written: its ports survive the port
// table's file, each printer the printer simulator's scenario, and each compatible-table entry
// the property store's path rule.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <list>
#include <string>

#include "FuzzSupport.h"
#include "PortStore.h"
#include "PropertyHandler.h"
#include "simulator/Scenario.h"
#include "standins/printersim/Scenario.h"

namespace {

using fuzzsupport::Require;

// All three fields are compared whatever the kind, so a number left in a text value, or bytes left
// in a number, also counts as a difference.
bool SameValue(const standin::PortValue& a, const standin::PortValue& b) {
  return a.kind == b.kind && a.number == b.number && a.bytes == b.bytes;
}

// Sends the scenario's ports through Serialize and Parse in memory. Ports are paired by position,
// so the round trip must keep their order as well as their contents.
void CheckPorts(const simulator::Scenario& scenario) {
  standin::PortTable table;
  table.ports = scenario.ports;
  const standin::PortTable back = standin::PortStore::Parse(standin::PortStore::Serialize(table));
  // Has to come before the loop, which indexes back.ports with positions taken from table.ports.
  Require(back.ports.size() == table.ports.size(), "a port was lost in the port table's file");
  for (size_t i = 0; i < table.ports.size(); ++i) {
    const standin::StoredPort& port = table.ports[i];
    Require(back.ports[i].name == port.name, "a port name changed in the port table's file");
    // With equal counts, finding each original item by its key below also rules out extra items in
    // the copy.
    Require(back.ports[i].items.size() == port.items.size(), "a port item was lost in the port table's file");
    for (const auto& [item, value] : port.items) {
      const auto found = back.ports[i].items.find(item);
      Require(found != back.ports[i].items.end() && SameValue(found->second, value),
              "a port item changed in the port table's file");
    }
  }
}

// Steps of other kinds pass through unchecked.
void CheckStep(const simulator::Step& step) {
  if (step.kind == simulator::Step::kPrinter) {
    const printersim::Scenario printers = printersim::Scenario::Parse(simulator::PrinterSimEntry(step));
    // The count is settled before printers[0] is read, and an entry that parses into two printers
    // is refused too.
    Require(printers.errors.empty() && printers.printers.size() == 1, "a printer step is not one printer");
    const printersim::Printer& printer = printers.printers[0];
    Require(printer.identifier == step.text && printer.model == step.model && printer.deviceId == step.deviceId,
            "a printer reaches the printer simulator changed");
  } else if (step.kind == simulator::Step::kCompatible) {
    const std::list<std::string> parts = CPropertyHandler::Split(simulator::CompatibleEntryId(step));
    // The size test runs first, so std::next and back() never touch a list that is too short. A
    // text or model that Split breaks in two would give four parts and fail here. The first part
    // is not compared.
    Require(parts.size() == 3 && *std::next(parts.begin()) == step.text && parts.back() == step.model,
            "a compatible-table entry is stored under another path");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  simulator::Scenario scenario;
  std::string error;
  if (!simulator::ParseScenario(std::string(reinterpret_cast<const char*>(data), size), &scenario, &error)) {
    // rfind with position 0 matches only at the very start, so "line " further into the message
    // does not count.
    Require(error.rfind("line ", 0) == 0, "a refused scenario names no line");
    return 0;
  }
  CheckPorts(scenario);
  for (const simulator::Step& step : scenario.steps) CheckStep(step);
  return 0;
}
