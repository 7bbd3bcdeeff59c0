// Test fixture: a CLogWrapper bound to the built logging-library stand-in, with a fresh state
// folder, and what the stand-in recorded.
#ifndef BRINDLE_TESTS_REPLACE_LOG_STANDINLOG_H_
#define BRINDLE_TESTS_REPLACE_LOG_STANDINLOG_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "DeviceLogFile.h"
#include "LogWrapper.h"
#include "Process.h"

namespace logtest {

inline std::string StandinLibrary(const std::string& variant = "") {
  return std::string(BRINDLE_STANDINS_DIR) + "/libdevicecontrollog" + variant + ".so";
}

class StandinLogTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NORDE_STANDIN_STATE", m_state.path().c_str(), 1); }
  void TearDown() override { unsetenv("NORDE_STANDIN_STATE"); }

  std::vector<standin::DeviceLogRecord> Records() const {
    return standin::ReadDeviceLog(m_state.File("devicecontrollog.log"));
  }
  // The texts of the line and data records, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& record : Records()) {
      if (record.kind == standin::DeviceLogRecord::kLine || record.kind == standin::DeviceLogRecord::kData) {
        lines.push_back(record.line);
      }
    }
    return lines;
  }
  // The kinds of all records as "init:<status>", "term", "log", "data".
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& record : Records()) {
      switch (record.kind) {
        case standin::DeviceLogRecord::kInitialize: {
          char status[24];
          snprintf(status, sizeof status, "init:%x", record.status);
          kinds.push_back(status);
          break;
        }
        case standin::DeviceLogRecord::kTerminate: kinds.push_back("term"); break;
        case standin::DeviceLogRecord::kLine: kinds.push_back("log"); break;
        case standin::DeviceLogRecord::kData: kinds.push_back("data"); break;
      }
    }
    return kinds;
  }
  void WriteFaults(const std::string& rules) { testsupport::WriteFile(m_state.File("faults"), rules); }

  testsupport::TempDir m_state;
  CLogWrapper m_log{StandinLibrary()};
};

}  // namespace logtest

#endif  // BRINDLE_TESTS_REPLACE_LOG_STANDINLOG_H_
