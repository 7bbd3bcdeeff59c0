// linsetup's failures after the gates: each step's message and exit status, the service
// started again when a step fails while it is stopped, and the completion key written last.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SetupRun.h"

namespace {

using standin::MakePort;
using testsupport::SetupResult;
using testsupport::SetupRun;

// When the stop itself is refused the run ends there: no pause follows, and no start is sent.
const std::vector<std::string> kStopOnly = {"norde_brdvcd stop"};
// Stopped, paused, and started again after the failure.
const std::vector<std::string> kRestarted = {"norde_brdvcd stop", "sleep 2", "norde_brdvcd start"};
// A successful start is followed by a second pause. Its presence in the log tells a run that got
// past the start from one that failed earlier or whose start was refused.
const std::vector<std::string> kFullRun = {"norde_brdvcd stop", "sleep 2", "norde_brdvcd start", "sleep 2"};

// Settings without a value count as having no key. The search is for the key's name alone, so a
// key stored with any value is found.
bool HasCompletionKey(const SetupRun& run) {
  return run.Settings() && run.Settings()->find("REPLACE_PATCH_APPLY_DONE") != std::string::npos;
}

// One failure and all that it should leave behind. The arrange function gets a run that already
// has its ports and model list, and breaks one thing in it. The commands and the ports left are
// compared in full and in order, so they also show how far the run got before it failed.
struct FailureCase {
  const char* name;
  std::function<void(SetupRun&)> arrange;
  std::string message;
  int exitCode;
  std::vector<std::string> commands;
  std::vector<std::string> portsLeft;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it, a failing case would be
// shown as a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailingStep : public testing::TestWithParam<FailureCase> {};

TEST_P(FailingStep, ReportsItAndLeavesTheServiceRunning) {
  const FailureCase& c = GetParam();
  SetupRun run;
  // Ports A and B match nothing in the model list written below and are due for deletion, while C
  // stays because of its model. A run that gets through the pruning therefore leaves just C.
  run.SeedPorts({MakePort("A", 0, "USB001", 5, "Other"), MakePort("B", 0, "USB002", 6, "Other"),
                 MakePort("C", 0, "USB003", 7, "Kept")});
  run.WriteKitFile("devicelist.txt", "Kept\n");
  // This comes last so that a case can remove or replace what was set up above, as
  // ModelListMissing does with devicelist.txt.
  c.arrange(run);

  const SetupResult result = run.Run();

  // The message has to be the only line of output, so a success line printed next to it would fail
  // the case.
  EXPECT_EQ(result.out, std::vector<std::string>{c.message}) << result.err;
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(run.Commands(), c.commands);
  EXPECT_EQ(run.PortNames(), c.portsLeft);
  // This holds for every case, including those where the ports are already pruned, because a saved
  // key would make the next run skip the work.
  EXPECT_FALSE(HasCompletionKey(run));
}

// Expected wherever the failure comes before the first deletion.
const std::vector<std::string> kAllPorts = {"A", "B", "C"};

// Exit status 17 goes with a refused stop or start, 18 with the plug-in copy, and 1 with the
// general failure. In DeletionRefused, A is deleted, B is refused and C is to be kept, which
// leaves B and C. In StartRefused the log equals that of a restart after a failure: the refused
// start is logged once, is not tried again, and no second pause follows.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FailingStep,
    testing::Values(
        FailureCase{"StopRefused", [](SetupRun& run) { run.SetFaults({"norde_brdvcd 1 action=stop"}); },
                    testsupport::kStopFailure, 17, kStopOnly, kAllPorts},
        FailureCase{"PluginNotInKit", [](SetupRun& run) { run.RemoveKitFile("libreplace.so"); },
                    testsupport::kCopyFailure, 18, kRestarted, kAllPorts},
        FailureCase{"NoPortLibrary", [](SetupRun& run) { run.UsePortConfig(""); }, testsupport::kFailure, 1,
                    kRestarted, kAllPorts},
        FailureCase{"PortLibraryWithoutEnumPortName",
                    [](SetupRun& run) { run.UsePortConfig("libportconfig-without-BRD_EnumPortName.so"); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"PortLibraryWithoutGetPortConfigNumber",
                    [](SetupRun& run) { run.UsePortConfig("libportconfig-without-BRD_GetPortConfigNumber.so"); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"PortLibraryWithoutGetPortConfigString",
                    [](SetupRun& run) { run.UsePortConfig("libportconfig-without-BRD_GetPortConfigString.so"); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"PortLibraryWithoutDelPort",
                    [](SetupRun& run) { run.UsePortConfig("libportconfig-without-BRD_DelPort.so"); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"SizeQueryFails", [](SetupRun& run) { run.SetFaults({"BRD_EnumPortName 0x80000042 buffer=no"}); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"NoPortList", [](SetupRun& run) { run.SetFaults({"BRD_EnumPortName 0x2000000b buffer=no"}); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"ListNotRead", [](SetupRun& run) { run.SetFaults({"BRD_EnumPortName 0x80000042 buffer=yes"}); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"DeviceIdListMissing", [](SetupRun& run) { run.RemoveKitFile("VBZR.txt"); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        FailureCase{"ModelListMissing", [](SetupRun& run) { run.RemoveKitFile("devicelist.txt"); },
                    testsupport::kFailure, 1, kRestarted, kAllPorts},
        // Ports deleted before the refusal stay deleted.
        FailureCase{"DeletionRefused", [](SetupRun& run) { run.SetFaults({"BRD_DelPort 0x80000001 port=B"}); },
                    testsupport::kFailure, 1, kRestarted, {"B", "C"}},
        // The work is done, but the key is not set, so that the next run tries again.
        FailureCase{"StartRefused", [](SetupRun& run) { run.SetFaults({"norde_brdvcd 1 action=start"}); },
                    testsupport::kStartFailure, 17, kRestarted, {"C"}},
        FailureCase{"KeyNotWritten", [](SetupRun& run) { run.MakeSettingsReadOnly(); }, testsupport::kFailure, 1,
                    kFullRun, {"C"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The key is written last: a run that failed half-way leaves it unset, the next run does the
// whole work again and sets it, and the run after that does nothing.
TEST(CompletionKey, FailedRunIsRepeatedInFullNextTime) {
  SetupRun run;
  run.SeedPorts({MakePort("A", 0, "USB001", 5, "Other"), MakePort("B", 0, "USB002", 6, "Other")});
  // The fault is used up by one refusal. The first run deletes A and fails on B; the second run
  // can then delete B.
  run.SetFaults({"BRD_DelPort 0x80000001 port=B times=1"});

  const SetupResult failed = run.Run();
  EXPECT_EQ(failed.out, std::vector<std::string>{testsupport::kFailure}) << failed.err;
  EXPECT_EQ(run.PortNames(), std::vector<std::string>{"B"});
  EXPECT_FALSE(HasCompletionKey(run));

  // The same SetupRun is used again, so the ports, the settings and the command log carry over
  // from the failed run.
  const SetupResult repeated = run.Run();
  EXPECT_EQ(repeated.out, std::vector<std::string>{testsupport::kSuccess}) << repeated.err;
  EXPECT_EQ(run.PortNames(), std::vector<std::string>{});
  EXPECT_TRUE(run.PluginInstalled());
  // An assertion that ends the test, because the next line dereferences the optional.
  ASSERT_TRUE(run.Settings().has_value());
  EXPECT_NE(run.Settings()->find(testsupport::kCompletionLine), std::string::npos);

  // With the key in place the tool still reports success, so only the command log can show that it
  // did nothing.
  const SetupResult skipped = run.Run();
  EXPECT_EQ(skipped.out, std::vector<std::string>{testsupport::kSuccess}) << skipped.err;
  // Three commands from the failed run and four from the repeated one make seven. An eighth would
  // mean that the third run had touched the service.
  std::vector<std::string> twoRuns = kRestarted;
  twoRuns.insert(twoRuns.end(), kFullRun.begin(), kFullRun.end());
  EXPECT_EQ(run.Commands(), twoRuns);
}

// The service may rewrite its property file when it starts; the key is added to what the
// file holds then, not to the copy read before the service was stopped.
TEST(CompletionKey, KeepsSettingsTheServiceWroteMeanwhile) {
  SetupRun run;
  // This text appears in the file only once the service is started, after the tool's first look at
  // its settings. If the tool saved its earlier copy with the key added, the OWNER value would be
  // lost and the first search below would fail.
  run.SetSettingsWrittenOnStart(
      "<xmlroot>\r\n<property id=\"OWNER\" valuetype=\"string\" value=\"restarted service\"/>\r\n</xmlroot>\r\n");

  const SetupResult result = run.Run();

  EXPECT_EQ(result.out, std::vector<std::string>{testsupport::kSuccess}) << result.err;
  ASSERT_TRUE(run.Settings().has_value());
  EXPECT_NE(run.Settings()->find("restarted service"), std::string::npos) << *run.Settings();
  EXPECT_NE(run.Settings()->find(testsupport::kCompletionLine), std::string::npos) << *run.Settings();
}

// The other tests see each pause as a "sleep 2" entry in the command log. Here the system's own
// command runs and leaves no entry, so just the stop and the start are expected, and the test
// really waits through both pauses, about four seconds.
TEST(Pause, RealSleepCommandIsRun) {
  SetupRun run;
  run.UseRealPause();
  const SetupResult result = run.Run();
  EXPECT_EQ(result.out, std::vector<std::string>{testsupport::kSuccess}) << result.err;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(run.Commands(), (std::vector<std::string>{"norde_brdvcd stop", "norde_brdvcd start"}));
}

}  // namespace
