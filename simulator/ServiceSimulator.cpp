// brindlesim: plays the brindle service against libreplace.so.
//
//   brindlesim [--scenario FILE] [--log] [--plugin LIBREPLACE] [--standins DIR] [--kit DIR]
//
// Prepares a sandbox (a private mount namespace whose /opt, /etc/init.d and /var are
// temporary) with the plug-in and the stand-ins of the service's libraries at the service's
// paths, registers the scenario's ports, then loads the plug-in as the service does and
// calls DeviceReplace for each device event, printing the result code, the outcome and the
// port name, and at the end the port table. Without --scenario it runs a built-in scenario
// (see Scenario.h for the format). With --log it also prints, after each event, the lines
// the plug-in wrote to the service's log. A scenario's "setup" runs linsetup from the kit
// folder (--kit, default the kit staged in the build tree). Nothing outside the sandbox is
// changed.
//
// Exit status: 0 when the scenario ran (whatever the plug-in answered), 2 for a bad command
// line or scenario, 125 when the sandbox or the plug-in cannot be set up, 1 when the
// simulator itself runs out of memory (no exception leaves it).
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DeviceLogFile.h"
#include "ExceptionBarrier.h"
#include "KitSetup.h"
#include "PortStore.h"
#include "PropertyHandler.h"
#include "Sandbox.h"
#include "Scenario.h"
#include "StandinState.h"

namespace {

const char kServiceFolder[] = "/opt/norde/brindle";
const char kStandinState[] = "/var/norde/standin";
const char kReplaceTable[] = "/var/norde/brindle/brd.devicereplace";
// The communication library path the service passes with every event; the printer simulator
// is installed there.
const char kCommunicationLibrary[] = "/opt/norde/brindle/libbrcomm.so";

typedef unsigned int (*DeviceReplaceFunction)(const char*, unsigned int, const char*, unsigned int*, char*);

struct Options {
  std::string scenarioFile;
  std::string plugin = BRINDLE_PLUGIN_PATH;
  std::string standins = BRINDLE_STANDINS_DIR;
  std::string kit = BRINDLE_KIT_DIR;
  bool showLog = false;
};

int Usage() {
  fprintf(stderr, "usage: brindlesim [--scenario FILE] [--log] [--plugin LIBREPLACE] [--standins DIR] [--kit DIR]\n");
  return 2;
}

const char* OutcomeText(unsigned int outcome) {
  switch (outcome) {
    case 0: return "nothing changed";
    case 1: return "class not handled";
    case 2: return "port taken over";
    case 3: return "port created";
    case 4: return "already registered";
    default: return "unknown outcome";
  }
}

std::string ItemText(const standin::StoredPort& port, unsigned int item) {
  auto found = port.items.find(item);
  if (found == port.items.end()) return "-";
  if (found->second.kind == standin::PortValue::kNumber) {
    char number[16];
    snprintf(number, sizeof number, "%u", found->second.number);
    return number;
  }
  return found->second.bytes;
}

void PrintPortTable() {
  printf("\nPort table (%s):\n", kServiceFolder);
  printf("  %-12s %-5s %-6s %-24s %-10s %s\n", "port", "type", "class", "connection", "device ID", "model");
  for (const standin::StoredPort& port : standin::PortStore().Snapshot().ports) {
    printf("  %-12s %-5s %-6s %-24s %-10s %s\n", port.name.c_str(), ItemText(port, 0).c_str(),
           ItemText(port, 2).c_str(), ItemText(port, 1).c_str(), ItemText(port, 3).c_str(),
           ItemText(port, 4).c_str());
  }
}

std::vector<std::string> g_faultRules;
// The printers plugged in, by connection, in the printer simulator's scenario format.
std::map<std::string, std::string> g_printers;

void WritePrinters() {
  std::string scenario;
  for (const auto& printer : g_printers) scenario += printer.second;
  standin::WriteFileAtomically(standin::StatePath("printers"), scenario);
}

void AddCompatibleModel(const simulator::Step& step) {
  std::string path = std::string(kReplaceTable);
  CPropertyHandler table(&path[0]);
  table.Set(simulator::CompatibleEntryId(step), std::string());
}

// Prints the log records written since `*seen` records, and moves `*seen` past them.
void PrintNewLogRecords(size_t* seen) {
  const std::vector<standin::DeviceLogRecord> records = standin::ReadDeviceLog(standin::DeviceLogPath());
  for (size_t i = *seen; i < records.size(); ++i) {
    printf("    log %s\n", standin::DescribeDeviceLogRecord(records[i]).c_str());
  }
  *seen = records.size();
}

void RunStep(DeviceReplaceFunction deviceReplace, const simulator::Step& step, int* eventNumber) {
  switch (step.kind) {
    case simulator::Step::kSay:
      printf("  # %s\n", step.text.c_str());
      return;
    case simulator::Step::kPrinter:
      g_printers[step.text] = simulator::PrinterSimEntry(step);
      WritePrinters();
      printf("  (printer %s, device ID %u, plugged in at %s)\n", step.model.c_str(), step.deviceId, step.text.c_str());
      return;
    case simulator::Step::kUnplug:
      g_printers.erase(step.text);
      WritePrinters();
      printf("  (printer at %s unplugged)\n", step.text.c_str());
      return;
    case simulator::Step::kCompatible:
      AddCompatibleModel(step);
      printf("  (compatible-device table: %s may replace %s, device ID %u)\n", step.model.c_str(), step.text.c_str(),
             step.deviceId);
      return;
    case simulator::Step::kFault:
      g_faultRules.push_back(step.text);
      standin::Faults::Write(g_faultRules);
      printf("  (fault injected: %s)\n", step.text.c_str());
      return;
    case simulator::Step::kClearFaults:
      g_faultRules.clear();
      standin::Faults::Write(g_faultRules);
      printf("  (faults cleared)\n");
      return;
    case simulator::Step::kSetup:  // run by the caller, which holds the plug-in
      return;
    case simulator::Step::kEvent:
      break;
  }
  unsigned int outcome = 0;
  char port[256] = "";
  const unsigned int rc = deviceReplace(kCommunicationLibrary, step.deviceClass, step.text.c_str(), &outcome, port);
  const bool named = outcome >= 2 && outcome <= 4;
  printf("event %d: class %u at %s -> result 0x%08x, outcome %u (%s)%s%s\n", ++*eventNumber, step.deviceClass,
         step.text.c_str(), rc, outcome, OutcomeText(outcome), named ? ", port " : "", named ? port : "");
}

bool LoadPlugin(const std::string& path, void** library, DeviceReplaceFunction* deviceReplace) {
  *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  *deviceReplace =
      *library == nullptr ? nullptr : reinterpret_cast<DeviceReplaceFunction>(dlsym(*library, "DeviceReplace"));
  if (*deviceReplace == nullptr) {
    fprintf(stderr, "brindlesim: cannot load DeviceReplace from %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  return true;
}

bool ReadScenario(const Options& options, simulator::Scenario* scenario) {
  std::string text = simulator::BuiltInScenario();
  if (!options.scenarioFile.empty()) {
    FILE* file = fopen(options.scenarioFile.c_str(), "rb");
    if (file == nullptr) {
      fprintf(stderr, "brindlesim: cannot read %s: %s\n", options.scenarioFile.c_str(), strerror(errno));
      return false;
    }
    text.clear();
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    fclose(file);
  }
  std::string error;
  if (!simulator::ParseScenario(text, scenario, &error)) {
    fprintf(stderr, "brindlesim: %s: %s\n", options.scenarioFile.empty() ? "built-in scenario" : options.scenarioFile.c_str(),
            error.c_str());
    return false;
  }
  return true;
}

int RunSimulator(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--log") {
      options.showLog = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (argument == "--scenario") {
      options.scenarioFile = argv[++i];
    } else if (argument == "--plugin") {
      options.plugin = argv[++i];
    } else if (argument == "--standins") {
      options.standins = argv[++i];
    } else if (argument == "--kit") {
      options.kit = argv[++i];
    } else {
      return Usage();
    }
  }
  simulator::Scenario scenario;
  if (!ReadScenario(options, &scenario)) return 2;

  const std::string plugin = std::string(kServiceFolder) + "/libreplace.so";
  std::string error;
  const std::string folder = kServiceFolder;
  std::vector<sandbox::Install> installs = {
      {options.plugin, plugin, 0755},
      {options.standins + "/libportconfig.so", folder + "/libportconfig.so", 0755},
      {options.standins + "/libdevicecontrollog.so", folder + "/libdevicecontrollog.so", 0755},
      {options.standins + "/libprintersim.so", kCommunicationLibrary, 0755}};
  for (const sandbox::Install& install : simulator::KitSetupInstalls(options.standins)) installs.push_back(install);
  if (!sandbox::EnterSandbox(installs, &error)) {
    fprintf(stderr, "brindlesim: cannot prepare the sandbox: %s\n", error.c_str());
    return 125;
  }
  setenv("NORDE_STANDIN_STATE", kStandinState, 1);
  mkdir("/var/norde", 0775);
  mkdir("/var/norde/brindle", 0775);
  standin::PortTable table;
  table.ports = scenario.ports;
  table.nextNumber = static_cast<unsigned int>(scenario.ports.size()) + 1;
  if (!standin::PortStore().Replace(table)) {
    fprintf(stderr, "brindlesim: cannot register the scenario's ports\n");
    return 125;
  }
  void* library = nullptr;
  DeviceReplaceFunction deviceReplace = nullptr;
  if (!LoadPlugin(plugin, &library, &deviceReplace)) return 125;

  printf("brindle service simulator: plug-in %s, %zu port(s) registered\n\n", plugin.c_str(), scenario.ports.size());
  int eventNumber = 0;
  size_t logRecordsSeen = 0;
  for (const simulator::Step& step : scenario.steps) {
    if (step.kind == simulator::Step::kSetup) {
      // The service is stopped while the kit replaces its plug-in, and loads it again after.
      dlclose(library);
      simulator::RunKitSetup(options.kit, step.serviceVersion);
      if (!LoadPlugin(plugin, &library, &deviceReplace)) return 125;
      continue;
    }
    RunStep(deviceReplace, step, &eventNumber);
    if (options.showLog && step.kind == simulator::Step::kEvent) PrintNewLogRecords(&logRecordsSeen);
  }
  PrintPortTable();
  dlclose(library);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return CallWithBarrier([argc, argv] { return RunSimulator(argc, argv); },
                         [](BarrierFault fault) {
                           fprintf(stderr, "brindlesim: %s\n",
                                   fault == BarrierFault::kMemory ? "out of memory" : "internal error");
                           return 1;
                         });
}
