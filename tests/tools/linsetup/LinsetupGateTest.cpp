// linsetup's gates: the service version through the service interface library, and the
// completion key in the property file. Each case either does the whole work or nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SetupRun.h"

namespace {

using standin::MakePort;
using testsupport::SettingsFile;
using testsupport::SetupResult;
using testsupport::SetupRun;

// Commands are compared with the whole list, so order and number both count: one pause must follow
// the stop and another the start. The sleep entries come from the recorder script that SetupRun
// puts on the PATH.
const std::vector<std::string> kFullRunCommands = {"norde_brdvcd stop", "sleep 2", "norde_brdvcd start", "sleep 2"};

struct GateCase {
  // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // Runs after the SetupRun defaults and the seeded port are in place, so a case states only what
  // differs from a run that does the whole work.
  std::function<void(SetupRun&)> arrange;
  std::string message;
  int exitCode;
  bool worked;  // the service stopped, plug-in copied, port pruned, service started, key set
};

void PrintTo(const GateCase& c, std::ostream* out) { *out << c.name; }

class Gate : public testing::TestWithParam<GateCase> {};

TEST_P(Gate, DoesTheWholeWorkOrNothing) {
  const GateCase& c = GetParam();
  SetupRun run;
  // The kit's lists are empty by default, so a full run deletes this port. If it is still there
  // afterwards, pruning did not take place.
  run.SeedPorts({MakePort("UNSUPPORTED", 0, "USB001", 5, "Other")});
  c.arrange(run);
  // Taken after arrange, because the case may replace or remove the property file, and before
  // Run(), which overwrites the stored text with what the tool left.
  const std::optional<std::string> settingsBefore = run.Settings();

  const SetupResult result = run.Run();

  // The whole output must be this one line, so an additional message fails the case as well.
  EXPECT_EQ(result.out, std::vector<std::string>{c.message}) << result.err;
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  if (c.worked) {
    EXPECT_EQ(run.Commands(), kFullRunCommands);
    EXPECT_TRUE(run.PluginInstalled());
    EXPECT_EQ(run.PortNames(), std::vector<std::string>{});
    // Stops the test here when there is no property file, since the next line dereferences the
    // optional.
    ASSERT_TRUE(run.Settings().has_value());
    EXPECT_NE(run.Settings()->find(testsupport::kCompletionLine), std::string::npos) << *run.Settings();
  } else {
    EXPECT_EQ(run.Commands(), std::vector<std::string>{});
    EXPECT_FALSE(run.PluginInstalled());
    EXPECT_EQ(run.PortNames(), std::vector<std::string>{"UNSUPPORTED"});
    // Compares the full text, so even a rewrite with other line ends would show. When the file was
    // absent before, both sides are nullopt and it must still be absent.
    EXPECT_EQ(run.Settings(), settingsBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, Gate,
    testing::Values(
        // Above the gate the property file is not even needed.
        GateCase{"VersionAboveGateDoesNothing",
                 [](SetupRun& run) {
                   // One above the last version that needs work, 0x305FFFF. PropertyFileMissing
                   // removes the file at the default version 0x3050000 and fails, so success here
                   // shows that the version decides before the file is needed.
                   run.SetServiceVersion(0x3060000);
                   run.SetSettings(std::nullopt);
                 },
                 testsupport::kSuccess, 0, false},
        GateCase{"VersionAtGateDoesTheWork", [](SetupRun& run) { run.SetServiceVersion(0x305FFFF); },
                 testsupport::kSuccess, 0, true},
        GateCase{"CompletionKeyZeroStillCountsAsDone", [](SetupRun& run) { run.SetSettings(SettingsFile("0")); },
                 testsupport::kSuccess, 0, false},
        GateCase{"CompletionKeySet", [](SetupRun& run) { run.SetSettings(SettingsFile("1")); },
                 testsupport::kSuccess, 0, false},
        GateCase{"PropertyFileMissing", [](SetupRun& run) { run.SetSettings(std::nullopt); }, testsupport::kFailure,
                 1, false},
        GateCase{"NoServiceInterfaceLibrary", [](SetupRun& run) { run.UseServiceInterface(""); },
                 testsupport::kFailure, 1, false},
        GateCase{"ServiceInterfaceAtSecondPath", [](SetupRun& run) { run.UseServiceInterface("libbrdif.so", true); },
                 testsupport::kSuccess, 0, true},
        GateCase{"ServiceInterfaceAtSecondPathAboveGate",
                 [](SetupRun& run) {
                   // With the library only at the second path, doing nothing proves that the
                   // version was really read from there. A version left at 0 would have led to the
                   // whole work.
                   run.UseServiceInterface("libbrdif.so", true);
                   run.SetServiceVersion(0x3060000);
                 },
                 testsupport::kSuccess, 0, false},
        GateCase{"InterfaceWithoutInitialize",
                 [](SetupRun& run) { run.UseServiceInterface("libbrdif-without-BRD_Initialize.so"); },
                 testsupport::kFailure, 1, false},
        GateCase{"InterfaceWithoutGetBRDVersion",
                 [](SetupRun& run) { run.UseServiceInterface("libbrdif-without-BRD_GetBRDVersion.so"); },
                 testsupport::kFailure, 1, false},
        GateCase{"InterfaceWithoutTerminate",
                 [](SetupRun& run) { run.UseServiceInterface("libbrdif-without-BRD_Terminate.so"); },
                 testsupport::kFailure, 1, false},
        GateCase{"InterfaceNotReady", [](SetupRun& run) { run.SetFaults({"BRD_Initialize 0x80000001"}); },
                 testsupport::kFailure, 1, false},
        // The version query's own result is not examined: a version left at 0 means work.
        GateCase{"VersionNotReported",
                 [](SetupRun& run) {
                   // This version alone would mean no work, as in VersionAboveGateDoesNothing. The
                   // work is done only because the faulted query leaves the tool without it.
                   run.SetServiceVersion(0x3060000);
                   run.SetFaults({"BRD_GetBRDVersion 0x80000001"});
                 },
                 testsupport::kSuccess, 0, true}),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(ServiceInterface, TerminateFollowsOnlyASuccessfulInitialize) {
  // Two separate SetupRun objects are used because each has its own state folder, so the call log
  // of the failing run cannot mix with that of the second.
  SetupRun failing;
  failing.SetFaults({"BRD_Initialize 0x80000001"});
  failing.Run();
  EXPECT_EQ(failing.InterfaceCalls(), std::vector<std::string>{"BRD_Initialize"});

  SetupRun ready;
  // A version above the gate ends the run after the query, and the session must be closed on this
  // path too.
  ready.SetServiceVersion(0x3060000);
  ready.Run();
  EXPECT_EQ(ready.InterfaceCalls(),
            (std::vector<std::string>{"BRD_Initialize", "BRD_GetBRDVersion", "BRD_Terminate"}));
}

}  // namespace
