// The log file of the logging-library stand-in: what tests and the simulator read back.
#include <string>
#include <vector>

#include "StandinLog.h"

namespace {

using standin::DeviceLogRecord;

using DeviceLogFile = logtest::StandinLogTest;

DeviceLogRecord Record(DeviceLogRecord::Kind kind, std::string module = "", std::string line = "",
                       std::vector<unsigned char> data = {}, unsigned int status = 0) {
  DeviceLogRecord record;
  record.kind = kind;
  record.module = module;
  record.line = line;
  record.data = data;
  record.status = status;
  return record;
}

TEST_F(DeviceLogFile, RecordsReadBackUnchanged) {
  // These texts hold what could break a line-based file: tabs, also in a module name, a CR, an LF,
  // a backslash, and a backslash followed by the letter n, which must not come back as a line
  // break. The data includes a zero byte, and one data record has no bytes.
  const std::vector<DeviceLogRecord> written = {
      Record(DeviceLogRecord::kInitialize, "", "", {}, 0x80000001),
      Record(DeviceLogRecord::kLine, "SRV", "tab\there, cr\r lf\n back\\slash \\n"),
      Record(DeviceLogRecord::kData, "M\tX", "Read,,,3", {0x00, 0xab, 0xff}),
      Record(DeviceLogRecord::kData, "SRV", "", {}),
      Record(DeviceLogRecord::kTerminate),
  };
  for (const DeviceLogRecord& record : written) ASSERT_TRUE(standin::AppendDeviceLogRecord(record));
  const std::vector<DeviceLogRecord> read = Records();
  // Fatal on a mismatch, because the loop below indexes both vectors with the same position.
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(read[i].kind, written[i].kind) << i;
    EXPECT_EQ(read[i].status, written[i].status) << i;
    EXPECT_EQ(read[i].module, written[i].module) << i;
    EXPECT_EQ(read[i].line, written[i].line) << i;
    EXPECT_EQ(read[i].data, written[i].data) << i;
  }
  // One record a line, whatever the texts hold.
  EXPECT_EQ(testsupport::Lines(testsupport::ReadFile(m_state.File("devicecontrollog.log"))).size(), written.size());
}

TEST_F(DeviceLogFile, DescribesRecordsForPeople) {
  EXPECT_EQ(standin::DescribeDeviceLogRecord(Record(DeviceLogRecord::kLine, "SRV", "->,,,DeviceReplace")),
            "[SRV] ->,,,DeviceReplace");
  EXPECT_EQ(standin::DescribeDeviceLogRecord(Record(DeviceLogRecord::kData, "SRV", "Read,,,2", {1, 0xab})),
            "[SRV] Read,,,2 | 01 ab");
  EXPECT_EQ(standin::DescribeDeviceLogRecord(Record(DeviceLogRecord::kInitialize, "", "", {}, 5)), "(log opened: 5)");
  EXPECT_EQ(standin::DescribeDeviceLogRecord(Record(DeviceLogRecord::kTerminate)), "(log closed)");
}

TEST_F(DeviceLogFile, AbsentFileHasNoRecords) { EXPECT_TRUE(Records().empty()); }

}  // namespace
