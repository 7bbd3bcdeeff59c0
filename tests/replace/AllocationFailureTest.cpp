// DeviceReplace with every one of its allocations failing in turn (failingcallhost): no
// exception reaches the service. A failed call answers 0x80000001 with outcome 0 and leaves
// the port configuration as it was; the library lock is free again after it, the log is
// closed, and the printer was unlocked. A failure that the code can absorb (in the log's
// renderers) may leave the call successful, with the usual outcome; one inside the read of the
// compatible-device table leaves the table unreadable, and the call goes on as without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FailurePoints.h"
#include "PluginRun.h"

namespace {

using standin::DeviceLogRecord;
using standin::MakePort;
using testsupport::PluginRun;

struct RoundsCase {
  const char* name;
  std::vector<standin::StoredPort> seed;
  std::string printers;
  bool compatibleTable;
  std::vector<std::string> arguments;  // class, identifier
  std::string success;                 // the line of a call that reached no failing allocation
  std::string withoutTable;            // the line of a call that could not read the table
};

void PrintTo(const RoundsCase& c, std::ostream* out) { *out << c.name; }

const char kTable[] =
    "<xmlroot>\r\n"
    "<type value=\"32\">\r\n"
    "<type value=\"PT-9000\">\r\n"
    "<property id=\"QL-R55IV\" valuetype=\"string\" value=\"\"/>\r\n"
    "</type>\r\n"
    "</type>\r\n"
    "</xmlroot>\r\n";

const char kFailed[] = "rc=0x80000001 outcome=0 port=(untouched) ports=same";

class FailingAllocations : public testing::TestWithParam<RoundsCase> {};

TEST_P(FailingAllocations, EveryOneEndsInAResultCode) {
  const RoundsCase& c = GetParam();
  PluginRun run;
  run.UseLog();
  run.SeedPorts(c.seed);
  run.SetPrinters(c.printers);
  if (c.compatibleTable) run.SetCompatibleTable(kTable);
  const std::vector<std::string> lines =
      run.Program(FAILINGCALLHOST, c.arguments, {{"LSAN_OPTIONS", testsupport::kKnownLeaksOption}});
  ASSERT_GE(lines.size(), 3u);
  ASSERT_EQ(lines.back().rfind("rounds=", 0), 0u) << lines.back();
  const std::string& last = lines[lines.size() - 2];
  EXPECT_EQ(last, c.success + " ports=changed");
  size_t failed = 0;
  for (size_t round = 0; round + 2 < lines.size(); ++round) {
    if (lines[round] == kFailed) {
      ++failed;
    } else if (!c.withoutTable.empty() && lines[round] == c.withoutTable + " ports=changed") {
      continue;
    } else {
      EXPECT_EQ(lines[round], last) << "round " << round + 1;
    }
  }
  EXPECT_GT(failed, 0u);

  // Every call opened the log once and closed it again.
  int open = 0;
  for (const DeviceLogRecord& record : run.LogRecords()) {
    if (record.kind == DeviceLogRecord::kInitialize) {
      EXPECT_EQ(open++, 0);
    } else if (record.kind == DeviceLogRecord::kTerminate) {
      EXPECT_EQ(open--, 1);
    }
  }
  EXPECT_EQ(open, 0);

  // The printer was unlocked after every exchange that locked it.
  const std::vector<std::string> journal =
      testsupport::Lines(testsupport::ReadFile(run.StateDir() + "/printersim.journal"));
  int locks = 0;
  int unlocks = 0;
  for (const std::string& line : journal) {
    if (line.rfind("BR_Lock ", 0) == 0 && line.find("rc=0x0") != std::string::npos) ++locks;
    if (line.rfind("BR_Unlock ", 0) == 0) ++unlocks;
  }
  EXPECT_EQ(locks, unlocks);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FailingAllocations,
    testing::Values(
        RoundsCase{"ClassOneNewPort",
                   {MakePort("PORT1", 1, "USB001"), MakePort("PORT2", 0, "USB003", 32, "QL-R55")},
                   "",
                   false,
                   {"1", "USB002"},
                   "rc=0x00000000 outcome=3 port=PORT3",
                   ""},
        RoundsCase{"ClassZeroListedReplacement",
                   {MakePort("LABELS", 0, "USB001", 32, "PT-9000"), MakePort("DESK", 1, "USB003")},
                   "printer USB002\nmodel QL-R55IV\ndevice-id 32\n",
                   true,
                   {"0", "USB002"},
                   "rc=0x00000000 outcome=2 port=LABELS",
                   "rc=0x00000000 outcome=3 port=PORT3"}),
    [](const testing::TestParamInfo<RoundsCase>& info) { return std::string(info.param.name); });

}  // namespace
