// The service simulator run as a user runs it: a scenario file in, a report out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Process.h"

namespace {

using testsupport::ProcessResult;
using testsupport::RunProcess;

// Without arguments the program plays its built-in scenario. The last expected text is a row of
// the port table: FRONTDESK now stands at USB002, although the first event found it registered at
// USB001.
TEST(ServiceSimulator, BuiltInScenarioTellsThePrinterSwap) {
  const ProcessResult result = RunProcess({BRINDLESIM});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* expected : {"class 0 at USB001 -> result 0x00000000, outcome 4 (already registered), port FRONTDESK",
                               "class 0 at USB002 -> result 0x00000000, outcome 2 (port taken over), port FRONTDESK",
                               "class 0 at NET:10.0.0.7 -> result 0x00000000, outcome 3 (port created), port PORT2",
                               "FRONTDESK    3     0      USB002"}) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  }
}

// With the example's table, the printer at USB002 still gets a new port, while the one at USB003
// takes over the existing port LABELS.
TEST(ServiceSimulator, CompatibleTableLetsAnotherFamilyTakeOver) {
  const ProcessResult result = RunProcess({BRINDLESIM, "--scenario", EXAMPLES_DIR "/compatible-table.txt"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("class 0 at USB002 -> result 0x00000000, outcome 3 (port created), port PORT2"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("class 0 at USB003 -> result 0x00000000, outcome 2 (port taken over), port LABELS"),
            std::string::npos)
      << result.out;
}

// The trace passes no handle, so the column after the arrow is empty. The entry line has no result
// yet; the exit line carries 0. The search stops before the parameters, which include addresses
// that can change from run to run.
TEST(ServiceSimulator, LogFlagShowsThePluginsTrace) {
  const ProcessResult result = RunProcess({BRINDLESIM, "--log"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("    log [SRV] ->,,,DeviceReplace,"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("    log [SRV] <-,,0,DeviceReplace,"), std::string::npos) << result.out;
}

TEST(ServiceSimulator, RunsAScenarioFile) {
  testsupport::TempDir folder;
  // The fault holds from its line until clear-faults, so it hits the second event alone. The third
  // event repeats the first identifier in lower case and must find the port made for it.
  testsupport::WriteFile(folder.File("swap.txt"),
                         "# two printers\n"
                         "port LOBBY 1 USB001 0x1234 Model A\n"
                         "event 1 USB009\n"
                         "fault BRD_AddPort 0x80000007\n"
                         "event 1 USB010\n"
                         "clear-faults\n"
                         "event 1 usb009\n");
  const ProcessResult result = RunProcess({BRINDLESIM, "--scenario", folder.File("swap.txt")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> lines = testsupport::Lines(result.out);
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    // rfind with position 0 matches at the start of the line or not at all, so indented lines and
    // lines that mention an event further on are left out.
    if (line.rfind("event ", 0) == 0) events.push_back(line);
  }
  // Events are numbered by themselves, not by their line in the scenario. The injected 0x80000007
  // comes back as the result, with outcome 0 and no port name.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "event 1: class 1 at USB009 -> result 0x00000000, outcome 3 (port created), port PORT2",
                        "event 2: class 1 at USB010 -> result 0x80000007, outcome 0 (nothing changed)",
                        "event 3: class 1 at usb009 -> result 0x00000000, outcome 4 (already registered), port PORT2"}));
  // The device ID given as 0x1234 is listed in decimal as 4660. LOBBY still stands at USB001, so
  // none of the events took it over.
  EXPECT_NE(result.out.find("LOBBY        3     1      USB001                   4660       Model A"), std::string::npos)
      << result.out;
}

TEST(ServiceSimulator, RejectsABadScenarioWithItsLineNumber) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder.File("bad.txt"), "event 1 USB001\nport LATE 1 USB002\n");
  const ProcessResult result = RunProcess({BRINDLESIM, "--scenario", folder.File("bad.txt")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("line 2: ports must come before the first event"), std::string::npos) << result.err;
  EXPECT_EQ(RunProcess({BRINDLESIM, "--scenario", folder.File("missing.txt")}).exitCode, 2);
}

}  // namespace
