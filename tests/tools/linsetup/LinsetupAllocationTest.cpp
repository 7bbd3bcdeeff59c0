// linsetup with its allocations failing, one per run (a test build whose operator new fails
// on demand): the tool never aborts. It ends with the general failure and its message, the
// service is running again if it was stopped, and the completion key is only there when the
// ports were pruned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FailurePoints.h"
#include "SetupRun.h"

namespace {

using standin::MakePort;
using testsupport::SetupResult;
using testsupport::SetupRun;

void Arrange(SetupRun& run) {
  run.UseProgram(LINSETUP_FAILING);
  run.SetEnvironment("LSAN_OPTIONS", testsupport::kKnownLeaksOption);
  run.SeedPorts({MakePort("A", 0, "USB001", 5, "Other"), MakePort("B", 0, "USB002", 42, "Other"),
                 MakePort("C", 0, "USB003", 7, "Kept"), MakePort("D", 1, "USB004")});
  run.WriteKitFile("VBZR.txt", "42\n");
  run.WriteKitFile("devicelist.txt", "Kept\nQL-800\n");
}

TEST(AllocationFailure, LinsetupEndsWithTheGeneralFailureAndRestartsTheService) {
  testsupport::TempDir scratch;
  const std::string countFile = scratch.File("count");
  SetupRun counting;
  Arrange(counting);
  counting.SetEnvironment("BRINDLE_ALLOCATION_COUNT", countFile);
  ASSERT_EQ(counting.Run().exitCode, 0);
  const std::vector<std::string> pruned = counting.PortNames();
  ASSERT_EQ(pruned, (std::vector<std::string>{"B", "C", "D"}));
  const unsigned long total = testsupport::AllocationCount(countFile);
  ASSERT_GT(total, 0u);

  for (unsigned long n : testsupport::FailurePoints(total, 60)) {
    SetupRun run;
    Arrange(run);
    run.SetEnvironment("BRINDLE_FAIL_ALLOCATION", std::to_string(n));
    const SetupResult result = run.Run();
    if (result.exitCode == 0) continue;  // the failing allocation was one the tool can do without
    ASSERT_EQ(result.exitCode, 1) << "allocation " << n << ": " << result.err;
    ASSERT_FALSE(result.out.empty()) << "allocation " << n;
    EXPECT_EQ(result.out.back(), testsupport::kFailure) << "allocation " << n;
    std::vector<std::string> serviceCommands;
    for (const std::string& command : run.Commands()) {
      if (command.rfind("norde_brdvcd ", 0) == 0) serviceCommands.push_back(command);
    }
    if (!serviceCommands.empty()) {
      EXPECT_EQ(serviceCommands.back(), "norde_brdvcd start") << "allocation " << n;
    }
    // A failure after the completion key was saved finds the work complete.
    if (run.Settings() && run.Settings()->find("REPLACE_PATCH_APPLY_DONE") != std::string::npos) {
      EXPECT_EQ(run.PortNames(), pruned) << "allocation " << n;
    }
  }
}

}  // namespace
