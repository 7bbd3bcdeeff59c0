// The launcher's flow in-process on the simulated machine, with stand-in children: a
// "Bin\drvsetup.exe" that exits with a chosen status per mode and a "winsetup.exe" in each
// winsetup folder. Each scenario checks the console output, the key read, the timeline of
// children (command text and current directory) and service requests, and the registry list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KitMachine.h"
#include "KitRunner.h"

namespace kittest {
namespace {

using ::testing::ElementsAreArray;

// Runs CKitRunner inside the test process, so the current directory and the simulated machine are
// shared with the code under test. Each FlowCase sets the statuses of shell-script children and a
// change to the machine, and its expected timeline is a whole run or its leading steps, in some
// cases with other starts appended. The current directory must be the kit's root during a run,
// since the launcher's commands are relative to it, and it has to be put back afterwards. A
// separate test checks the delay between the two restarts in virtual time.
const char kStopFailure[] = "Error: Stop Services Failure.\n";
const char kStartFailure[] = "Error: Start Services Failure.\n";
const char kReplaceFailure[] = "Error:Replace QRD Module Failure.\n";
const char kQueueFailure[] = "Error:Delete Printer Queue Failure.\n";
const char kSuccess[] = "Patch Apply Success.\n";
const char kPressAnyKey[] = "Press any key.";

void WriteProgram(const std::string& hostPath, const std::string& script) {
  std::filesystem::create_directories(hostPath.substr(0, hostPath.rfind('/')));
  testsupport::WriteFile(hostPath, "#!/bin/sh\n" + script);
  chmod(hostPath.c_str(), 0755);
}

// One run of the launcher: the machine, the statuses the stand-in drvsetup exits with in
// each mode, what else to change, then the console output, the timeline and the registry
// list afterwards.
struct FlowCase {
  const char* name;
  int bits;
  // Statuses 0, 2 and 50 let the run go on; 1 and 5 are expected to end it before anything is
  // stopped.
  int removeStatus;
  int replaceStatus;
  std::function<void()> setUp;
  std::string output;
  std::vector<std::string> timeline;
  std::string stoppedList;
};

void PrintTo(const FlowCase& c, std::ostream* out) { *out << c.name; }

class KitRunnerFlowTest : public KitMachineTest, public ::testing::WithParamInterface<FlowCase> {
 protected:
  void SetUp() override {
    const FlowCase& c = GetParam();
    CreateKitMachine(c.bits);
    // The mode is the first argument, so one script serves both calls; any other mode exits with
    // 99.
    WriteProgram(Host(kKitRoot) + "/Bin/drvsetup.exe", "case \"$1\" in -p) exit " + std::to_string(c.removeStatus) +
                                                           ";; -c) exit " + std::to_string(c.replaceStatus) + ";; esac\nexit 99\n");
    for (const char* folder : {"BRD32", "BRD64"}) {
      // A nonzero status by default, so the success cases also show that winsetup's result has no
      // effect.
      WriteProgram(Host(kKitRoot) + "/Bin/" + folder + "/winsetup.exe", "exit 1\n");
    }
    c.setUp();
    MachineSetup::ClearCalls();
    // With a null buffer getcwd allocates the result, which TearDown frees.
    m_previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(Host(kKitRoot).c_str()), 0);
  }
  // Also runs when SetUp stopped early: m_previous may then be null, there is no directory to
  // return to, and free accepts null.
  void TearDown() override {
    if (m_previous != nullptr) {
      EXPECT_EQ(chdir(m_previous), 0);
    }
    free(m_previous);
    KitMachineTest::TearDown();
  }

  // Runs the launcher with two characters waiting on its input; returns its output and
  // whether exactly one of them was read.
  std::string Run(bool* readOneKey) {
    FILE* out = tmpfile();
    FILE* in = tmpfile();
    // If the launcher reads one key, x is consumed and y is next. Reading none would leave x next,
    // and reading both would leave the end of the file.
    fputs("xy", in);
    rewind(in);
    CKitRunner(out, in).Run();
    *readOneKey = fgetc(in) == 'y';
    // Output beyond 4096 bytes would be cut off; the expected texts are far shorter.
    std::string output(4096, '\0');
    rewind(out);
    output.resize(fread(&output[0], 1, output.size(), out));
    fclose(out);
    fclose(in);
    return output;
  }

  char* m_previous = nullptr;
};

TEST_P(KitRunnerFlowTest, Runs) {
  const FlowCase& c = GetParam();
  bool readOneKey = false;
  EXPECT_EQ(Run(&readOneKey), c.output + kPressAnyKey);
  EXPECT_TRUE(readOneKey);
  EXPECT_THAT(Timeline(), ElementsAreArray(c.timeline));
  EXPECT_EQ(StoppedList(c.bits), c.stoppedList);
}

void Nothing() {}

const std::vector<std::string> kWhole64 = WholeRun("Bin\\BRD64");
const std::vector<std::string> kWhole32 = WholeRun("Bin\\BRD32");
const char kAllStopped[] = "Fax,NORDE_BrindleAgent,NORDE_BrindleWatch,NORDE_Brindle";
const char kNoneStopped[] = "<missing>";

// The timeline of a whole 64-bit run up to its first `steps` entries, followed by `then`.
std::vector<std::string> Whole64Until(size_t steps, std::vector<std::string> then) {
  // steps may not exceed the 13 entries of a whole run. Cutting at 4 ends with "stop Spooler", at
  // 6 with "stop NORDE_BrindleWatch", at 7 with "stop NORDE_Brindle" and at 8 with the module
  // replacement.
  std::vector<std::string> timeline(kWhole64.begin(), kWhole64.begin() + steps);
  timeline.insert(timeline.end(), then.begin(), then.end());
  return timeline;
}

const std::string kQueuesOnly = std::string("run ") + kRemoveQueues + " in C:\\Kit";

// A request that fails through a fault is not in the timeline, but its service can already be in
// the registry list. With Fax refusing to stop, the timeline ends after the two runs while the
// list reads "Fax". A failed module replacement still leads to the full timeline, because the
// stopped services have to be started again.
const FlowCase kFlowCases[] = {
    {"WholeKitOn64BitWindows", 64, 0, 0, Nothing, kSuccess, kWhole64, kAllStopped},
    {"WholeKitOn32BitWindows", 32, 0, 0, Nothing, kSuccess, kWhole32, kAllStopped},
    {"WithoutIsWow64ProcessWinsetupRunsFromBrd32", 64, 0, 0,
     [] { MachineSetup::AddFault("GetProcAddress 127 name=IsWow64Process"); }, kSuccess, kWhole32, kAllStopped},
    {"FailingIsWow64ProcessCountsAs32Bit", 64, 0, 0, [] { MachineSetup::AddFault("IsWow64Process 5"); }, kSuccess,
     kWhole32, kAllStopped},
    {"DriverProductMissingGoesOn", 64, 2, 2, Nothing, kSuccess, kWhole64, kAllStopped},
    {"OtherDriverVersionGoesOn", 64, 50, 50, Nothing, kSuccess, kWhole64, kAllStopped},
    {"QueueRemovalFailureStopsNothing", 64, 5, 0, Nothing, kQueueFailure, {kQueuesOnly}, kNoneStopped},
    {"QueueRemovalStatus1IsAFailure", 32, 1, 0, Nothing, kQueueFailure, {kQueuesOnly}, kNoneStopped},
    {"MissingDrvsetupIsAQueueRemovalFailure", 64, 0, 0,
     [] { std::filesystem::remove(MachineTest::Host("C:\\Kit\\Bin\\drvsetup.exe")); }, kQueueFailure, {kQueuesOnly},
     kNoneStopped},
    {"ModuleReplacementFailureStillRestarts", 64, 0, 5, Nothing, kReplaceFailure, kWhole64, kAllStopped},
    {"ModuleReplacementStatus3IsAFailure", 32, 0, 3, Nothing, kReplaceFailure, kWhole32, kAllStopped},
    {"WinsetupStatusIsIgnored", 64, 0, 0,
     [] { WriteProgram(MachineTest::Host("C:\\Kit\\Bin\\BRD64\\winsetup.exe"), "exit 5\n"); }, kSuccess, kWhole64,
     kAllStopped},
    {"SpoolerThatWillNotStopIsStartedAgain", 64, 0, 0,
     [] { ChangeService("Spooler", [](auto& s) { s.lingerMs = 70000; }); }, kStopFailure,
     Whole64Until(4, {"start Spooler", "start Fax"}), "Fax"},
    {"SpoolerDependentThatWillNotStop", 64, 0, 0,
     [] { MachineSetup::AddFault("ControlService 1051 name=Fax"); }, kStopFailure, Whole64Until(2, {}), "Fax"},
    {"BrindleThatWillNotStopRestartsBothTrees", 64, 0, 0,
     [] { MachineSetup::AddFault("ControlService 1061 name=NORDE_Brindle"); }, kStopFailure,
     Whole64Until(6, {"start NORDE_BrindleWatch", "start NORDE_BrindleAgent", "start Spooler", "start Fax"}),
     kAllStopped},
    {"BrindleReportingAnErrorWhileStoppingStillStartsTheSpooler", 64, 0, 0,
     [] {
       // The stop request goes through here, so the timeline keeps seven steps, one more than with
       // the refused request above. The service then ends with error 1067 after 500 ms, and the
       // expected run shows no brindle start, only those of the spooler and Fax.
       ChangeService("NORDE_Brindle", [](auto& s) {
         s.stopMs = 500;
         s.stopExitCode = 1067;
       });
     },
     std::string(kStopFailure) + kStartFailure, Whole64Until(7, {"start Spooler", "start Fax"}), kAllStopped},
    {"BrindleDependentThatWillNotStop", 64, 0, 0,
     [] { ChangeService("NORDE_BrindleWatch", [](auto& s) { s.stopMs = winplat::sim::kNever; }); },
     std::string(kStopFailure) + kStartFailure,
     Whole64Until(6, {"start NORDE_BrindleAgent", "start Spooler", "start Fax"}),
     "Fax,NORDE_BrindleAgent,NORDE_BrindleWatch"},
    {"BrindleThatWillNotStartStillStartsTheSpooler", 64, 0, 0,
     [] { ChangeService("NORDE_Brindle", [](auto& s) { s.disabled = true; }); }, kStartFailure,
     Whole64Until(8, {"start Spooler", "start Fax"}), kAllStopped},
    {"SpoolerThatWillNotStart", 32, 0, 0, [] { MachineSetup::AddFault("StartServiceW 1058 name=Spooler"); },
     kStartFailure, {kWhole32.begin(), kWhole32.end() - 2}, kAllStopped},
    {"ReplacementAndStartFailuresBothShow", 64, 0, 7,
     [] { MachineSetup::AddFault("StartServiceW 1058 name=NORDE_Brindle"); },
     std::string(kReplaceFailure) + kStartFailure, Whole64Until(8, {"start Spooler", "start Fax"}), kAllStopped},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, KitRunnerFlowTest, ::testing::ValuesIn(kFlowCases),
                         [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// Separate from KitRunnerFlowTest because a TEST_F has no parameter, which that fixture's SetUp
// reads.
class KitRunnerTimingTest : public KitMachineTest {};

// The spooler comes back 1000 ms after the brindle service, and the services that were
// stopped before the run stay stopped.
TEST_F(KitRunnerTimingTest, SpoolerStartsASecondAfterBrindleAndIdleServicesStayStopped) {
  CreateKitMachine(64);
  WriteProgram(Host(kKitRoot) + "/Bin/drvsetup.exe", "exit 0\n");
  WriteProgram(Host(kKitRoot) + "/Bin/BRD64/winsetup.exe", "exit 0\n");
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(Host(kKitRoot).c_str()), 0);
  FILE* out = tmpfile();
  FILE* in = tmpfile();
  CKitRunner(out, in).Run();
  fclose(out);
  fclose(in);
  ASSERT_EQ(chdir(previous), 0);
  free(previous);

  // Compares the first start request of each service. Adding 1000 to the earlier time avoids the
  // unsigned wrap-around that a subtraction would give if the order were reversed.
  EXPECT_GE(TimeOf("StartServiceW", "Spooler"), TimeOf("StartServiceW", "NORDE_Brindle") + 1000);
  for (const char* service : {"Spooler", "Fax", "NORDE_Brindle", "NORDE_BrindleWatch", "NORDE_BrindleAgent"}) {
    EXPECT_EQ(ServiceState(service), "running") << service;
  }
  EXPECT_EQ(ServiceState("NORDE_BrindleIdle"), "stopped");
}

}  // namespace
}  // namespace kittest
