// A simulated Windows machine for the kit launcher's tests: the print spooler with a dependent
// service, and the brindle service with a chain of running dependents and one stopped
// dependent; a kit folder at C:\Kit; and the machine's call log read back as a timeline.
#ifndef BRINDLE_TESTS_TOOLS_KITRUNNER_KITMACHINE_H_
#define BRINDLE_TESTS_TOOLS_KITRUNNER_KITMACHINE_H_

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MachineFixture.h"

namespace kittest {

using wintest::MachineSetup;
using wintest::MachineTest;

const char kKitRoot[] = "C:\\Kit";
const char kStoppedListKey32[] = "HKLM\\SOFTWARE\\NORDE\\NORDE Quarra 4";
const char kStoppedListKey64[] = "HKLM\\SOFTWARE\\WOW6432Node\\NORDE\\NORDE Quarra 4";

// The command texts the launcher hands to the command interpreter.
const char kRemoveQueues[] = "\"Bin\\drvsetup.exe -p\"";
const char kWinSetup[] = "\"winsetup.exe\"";
const char kReplaceModules[] = "\"Bin\\drvsetup.exe -c\"";

// Changes one service of the machine.
template <class Change>
void ChangeService(const std::string& name, Change change) {
  winplat::sim::ServiceInfo service = *MachineSetup::FindService(name);
  change(service);
  MachineSetup::PutService(service);
}

class KitMachineTest : public wintest::MachineTest {
 protected:
  // A fresh machine of the given bitness with the services of a machine that runs brindle:
  // "Fax" depends on the spooler; "NORDE_BrindleWatch" depends on "NORDE_Brindle" and
  // "NORDE_BrindleAgent" on the watch, all running; "NORDE_BrindleIdle" depends on the
  // brindle service and is stopped. The brindle service runs in "brindle.exe".
  void CreateKitMachine(int bits) {
    CreateMachine(bits);
    MachineSetup::PutService(wintest::Running("Fax", {"Spooler"}));
    winplat::sim::ServiceInfo brindle = wintest::Running("NORDE_Brindle");
    brindle.process = "brindle.exe";
    MachineSetup::PutService(brindle);
    MachineSetup::PutService(wintest::Running("NORDE_BrindleWatch", {"NORDE_Brindle"}));
    MachineSetup::PutService(wintest::Running("NORDE_BrindleAgent", {"NORDE_BrindleWatch"}));
    winplat::sim::ServiceInfo idle = wintest::Running("NORDE_BrindleIdle", {"NORDE_Brindle"});
    idle.state = SERVICE_STOPPED;
    MachineSetup::PutService(idle);
  }

  static std::string ServiceState(const std::string& name) {
    const DWORD state = MachineSetup::FindService(name)->state;
    return state == SERVICE_RUNNING ? "running" : state == SERVICE_STOPPED ? "stopped" : "pending";
  }

  // The registry list of stopped services as a 32-bit program on this machine sees it.
  std::string StoppedList(int bits) const { return StringValue(bits == 64 ? kStoppedListKey64 : kStoppedListKey32, "Service"); }

  // The calls that show the launcher's flow, oldest first: "run <command> in <directory>",
  // "stop <service>", "start <service>", and with `withFiles` also "delete <printer>" and
  // "copy <destination>".
  static std::vector<std::string> Timeline(bool withFiles = false) {
    std::vector<std::string> timeline;
    for (const auto& call : MachineSetup::Calls()) {
      if (call.kind == "system") {
        timeline.push_back("run " + call.Get("command") + " in " + call.Get("cwd"));
      } else if (call.kind == "ControlService") {
        timeline.push_back("stop " + call.Get("name"));
      } else if (call.kind == "StartServiceW") {
        timeline.push_back("start " + call.Get("name"));
      } else if (withFiles && call.kind == "DeletePrinter") {
        timeline.push_back("delete " + call.Get("name"));
      } else if (withFiles && call.kind == "CopyFileW") {
        timeline.push_back("copy " + call.Get("to"));
      }
    }
    return timeline;
  }

  // The virtual time of the first logged call of that kind and name.
  static uint64_t TimeOf(const std::string& kind, const std::string& name) {
    for (const auto& call : MachineSetup::Calls()) {
      if (call.kind == kind && call.Get("name") == name) return winplat::sim::ParseNumber(call.Get("at"));
    }
    ADD_FAILURE() << "no call " << kind << " " << name;
    return 0;
  }
};

// The steps of a whole run on the machine of KitMachineTest, for the winsetup folder given.
inline std::vector<std::string> WholeRun(const std::string& winSetupFolder) {
  return {std::string("run ") + kRemoveQueues + " in C:\\Kit",
          std::string("run ") + kWinSetup + " in C:\\Kit\\" + winSetupFolder,
          "stop Fax",
          "stop Spooler",
          "stop NORDE_BrindleAgent",
          "stop NORDE_BrindleWatch",
          "stop NORDE_Brindle",
          std::string("run ") + kReplaceModules + " in C:\\Kit",
          "start NORDE_Brindle",
          "start NORDE_BrindleWatch",
          "start NORDE_BrindleAgent",
          "start Spooler",
          "start Fax"};
}

}  // namespace kittest

#endif  // BRINDLE_TESTS_TOOLS_KITRUNNER_KITMACHINE_H_
