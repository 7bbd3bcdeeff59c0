// The service simulator installs the kit with linsetup in its sandbox, then goes on serving
// with the kit's plug-in.
#include <gtest/gtest.h>

#include <string>

#include "Process.h"

namespace {

using testsupport::ProcessResult;

// The port CLASSONE has neither an ID nor a model in the scenario, so it tests that linsetup
// leaves ports of another type alone.
TEST(SimulatorSetup, PrunesOnceThenServesWithThePlugin) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder.File("scenario.txt"),
                         "port LISTED 0 USB001 0x1234 QL-R70\n"
                         "port UNLISTED 0 USB002 0x9999 Model Unknown\n"
                         "port CLASSONE 1 USB004\n"
                         "setup 0x3040200\n"
                         "setup 0x3040200\n"
                         "event 1 USB004\n");
  const ProcessResult result = testsupport::RunProcess({BRINDLESIM, "--scenario", folder.File("scenario.txt")});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  // Both setups print the same text, because linsetup reports success both after doing the work
  // and when it finds the work done.
  const std::string twoSetups =
      "setup: linsetup from " BUILD_DIR "/kit\n    Patch Apply Success.\nsetup: linsetup exit status 0\n"
      "setup: linsetup from " BUILD_DIR "/kit\n    Patch Apply Success.\nsetup: linsetup exit status 0\n";
  EXPECT_NE(result.out.find(twoSetups), std::string::npos) << result.out;
  // The event finds the port still registered after two setups.
  EXPECT_NE(result.out.find("outcome 4 (already registered), port CLASSONE"), std::string::npos) << result.out;
  // "UNLISTED " contains this text as well, so it proves that the listed port was kept only
  // together with the next check.
  EXPECT_NE(result.out.find("LISTED "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("UNLISTED"), std::string::npos) << result.out;
}

}  // namespace
