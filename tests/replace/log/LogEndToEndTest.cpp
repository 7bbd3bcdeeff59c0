// End to end: the built libreplace.so, called by log_host inside the sandbox, logging through
// the logging-library stand-in installed at the service's path.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CsvReader.h"
#include "DeviceLogFile.h"
#include "Process.h"

namespace {

using standin::DeviceLogRecord;
using Strings = std::vector<std::string>;

constexpr char kServiceFolder[] = "/opt/norde/brindle/";

// What log_host printed for one call.
struct HostCall {
  // The values stay as printed text, so the addresses can be pasted into expected log lines as
  // they are. rc is hexadecimal without a prefix, such as 80000003.
  std::string outcomeAddress;
  std::string portAddress;
  std::string rc;
  std::string outcome;
  std::string port;
};

// Leaves out the two addresses: the expected calls hold them empty. They are checked through the
// log lines instead.
bool operator==(const HostCall& a, const HostCall& b) {
  return a.rc == b.rc && a.outcome == b.outcome && a.port == b.port;
}

// GoogleTest picks up this operator to print a HostCall when a comparison fails.
std::ostream& operator<<(std::ostream& out, const HostCall& call) {
  return out << "rc " << call.rc << " outcome " << call.outcome << " port '" << call.port << "'";
}

struct Installs {
  bool portConfig = true;       // install libportconfig.so
  std::string logLibrary = "";  // stand-in variant suffix to install; "none" installs none
};

// Splits each line at its first space, so a value may itself hold spaces, and a key with nothing
// after it gets an empty value. An outcome-address line starts a new call; lines before the first
// one are skipped, so the host has to print it ahead of the call's other lines.
std::vector<HostCall> ParseHostOutput(const std::string& out) {
  std::vector<HostCall> calls;
  for (const std::string& line : testsupport::Lines(out)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "outcome-address") calls.emplace_back();
    if (calls.empty()) continue;
    HostCall& call = calls.back();
    if (key == "outcome-address") call.outcomeAddress = value;
    if (key == "port-address") call.portAddress = value;
    if (key == "rc") call.rc = value;
    if (key == "outcome") call.outcome = value;
    if (key == "port") call.port = value;
  }
  return calls;
}

// Runs log_host in a sandbox whose stand-ins keep their state in `state`.
std::vector<HostCall> RunHost(const testsupport::TempDir& state, const Installs& installs, const Strings& arguments) {
  Strings command = {BRINDLE_SANDBOXRUN, "--state", state.path()};
  if (installs.portConfig) {
    command.push_back("--install");
    command.push_back(std::string(BRINDLE_STANDINS_DIR) + "/libportconfig.so=" + kServiceFolder + "libportconfig.so");
  }
  // The variant is chosen by the source name but installed under the one name the service uses:
  // "-without-DCLog_Log" takes libdevicecontrollog-without-DCLog_Log.so, and an empty suffix takes
  // the full library.
  if (installs.logLibrary != "none") {
    command.push_back("--install");
    command.push_back(std::string(BRINDLE_STANDINS_DIR) + "/libdevicecontrollog" + installs.logLibrary +
                      ".so=" + kServiceFolder + "libdevicecontrollog.so");
  }
  command.push_back("--");
  command.push_back(BRINDLE_LOG_HOST);
  command.push_back(BRINDLE_LIBREPLACE);
  command.insert(command.end(), arguments.begin(), arguments.end());
  const testsupport::ProcessResult result = testsupport::RunProcess(command);
  // A fatal assertion can't be used in a function that returns a value, so a failed run still
  // returns what was parsed. Callers must assert the number of calls before they index the result.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return ParseHostOutput(result.out);
}

std::vector<DeviceLogRecord> Records(const testsupport::TempDir& state) {
  return standin::ReadDeviceLog(state.File("devicecontrollog.log"));
}

// Record kinds as "init:<status>", "term" and the texts of line records.
Strings Describe(const std::vector<DeviceLogRecord>& records) {
  Strings described;
  for (const DeviceLogRecord& record : records) {
    switch (record.kind) {
      case DeviceLogRecord::kInitialize: {
        char status[24];
        // A status of 0x80000001 gives "init:80000001", 13 characters and the null, well within
        // the buffer.
        snprintf(status, sizeof status, "init:%x", record.status);
        described.push_back(status);
        break;
      }
      case DeviceLogRecord::kTerminate: described.push_back("term"); break;
      // The expected module SRV is left out; a different one appears as a prefix, so a line sent
      // under a wrong module name fails the comparison.
      case DeviceLogRecord::kLine: described.push_back((record.module == "SRV" ? "" : record.module + "|") + record.line); break;
      case DeviceLogRecord::kData: described.push_back("data|" + record.line); break;
    }
  }
  return described;
}

// A text argument gets quotes of its own, and the column is then quoted for CSV with the inner
// quotes doubled: USB001 becomes "USB001" and then """USB001""".
const std::string kComm = "\"\"\"/opt/comm.so\"\"\"";
const std::string kUsb = "\"\"\"USB001\"\"\"";

struct Scenario {
  const char* name;
  Installs installs;
  Strings arguments;
  HostCall expected;
  // The log records of the call, given the addresses the host printed.
  std::function<Strings(const HostCall&)> records;
};

std::string Addresses(const HostCall& call) { return call.outcomeAddress + "," + call.portAddress; }

// The expected order is init, entry, exit, term. The entry line shows the two output pointers as
// addresses. The exit line shows the values behind them when rc is 0, such as 3 and PORT1, but
// repeats the addresses when the call failed, which is why the failing cases share one tail
// between both lines.
std::vector<Scenario> Scenarios() {
  return {
      {"port created", {}, {"/opt/comm.so", "1", "USB001"}, {"", "", "0", "3", "PORT1"},
       [](const HostCall& c) {
         return Strings{"init:0", "->,,,DeviceReplace," + kComm + ",1," + kUsb + "," + Addresses(c),
                        "<-,,0,DeviceReplace," + kComm + ",1," + kUsb + ",3,\"\"\"PORT1\"\"\"", "term"};
       }},
      {"identifier null", {}, {"/opt/comm.so", "1", "-null"}, {"", "", "80000003", "0", ""},
       [](const HostCall& c) {
         // A null argument is logged as a bare NULL, which can't be confused with a text, since
         // texts carry quotes.
         const std::string tail = kComm + ",1,NULL," + Addresses(c);
         return Strings{"init:0", "->,,,DeviceReplace," + tail, "<-,,80000003,DeviceReplace," + tail, "term"};
       }},
      {"library null", {}, {"-null", "1", "USB001"}, {"", "", "80000003", "0", ""},
       [](const HostCall& c) {
         const std::string tail = "NULL,1," + kUsb + "," + Addresses(c);
         return Strings{"init:0", "->,,,DeviceReplace," + tail, "<-,,80000003,DeviceReplace," + tail, "term"};
       }},
      {"class not handled", {}, {"/opt/comm.so", "2", "USB001"}, {"", "", "0", "1", ""},
       [](const HostCall& c) {
         // rc is 0 here too, so the exit shows values: outcome 1 and an empty port, whose own two
         // quotes are doubled and wrapped into six.
         return Strings{"init:0", "->,,,DeviceReplace," + kComm + ",2," + kUsb + "," + Addresses(c),
                        "<-,,0,DeviceReplace," + kComm + ",2," + kUsb + ",1,\"\"\"\"\"\"", "term"};
       }},
      {"port configuration library missing", {false, ""}, {"/opt/comm.so", "1", "USB001"},
       {"", "", "2000000a", "0", ""},
       [](const HostCall& c) {
         // The load error falls between entry and exit. Its second column is 0, where the trace
         // lines leave theirs empty.
         const std::string tail = kComm + ",1," + kUsb + "," + Addresses(c);
         return Strings{"init:0", "->,,,DeviceReplace," + tail,
                        "Error,0,,PORT CONFIGURATION WRAPPER,/opt/norde/brindle/libportconfig.so File Load Error",
                        "<-,,2000000a,DeviceReplace," + tail, "term"};
       }},
  };
}

TEST(LogEndToEnd, EachCallIsTracedByteForByte) {
  for (const Scenario& scenario : Scenarios()) {
    testsupport::TempDir state;
    const std::vector<HostCall> calls = RunHost(state, scenario.installs, scenario.arguments);
    ASSERT_EQ(calls.size(), 1u) << scenario.name;
    EXPECT_EQ(calls[0], scenario.expected) << scenario.name;
    // The expected lines are built from the call just made, so this also proves that the logged
    // addresses are the ones the host passed.
    EXPECT_EQ(Describe(Records(state)), scenario.records(calls[0])) << scenario.name;
  }
}

TEST(LogEndToEnd, WithoutAWorkingLogEveryCallGivesTheSameResults) {
  // Each value goes into Installs::logLibrary. The last setup installs the full library and makes
  // it fail through the faults file instead.
  const std::map<std::string, std::string> logSetups = {
      {"absent", "none"},
      {"missing DCLog_Log", "-without-DCLog_Log"},
      {"missing DCLog_Terminate", "-without-DCLog_Terminate"},
      {"DCLog_Initialize failing", ""},
  };
  for (const auto& [logName, logLibrary] : logSetups) {
    for (const Scenario& scenario : Scenarios()) {
      testsupport::TempDir state;
      const bool failing = logName == "DCLog_Initialize failing";
      if (failing) testsupport::WriteFile(state.File("faults"), "DCLog_Initialize 0x80000001\n");
      Installs installs = scenario.installs;
      // Replaces the log library alone, so the scenario without a port configuration library still
      // runs without it.
      installs.logLibrary = logLibrary;
      const std::vector<HostCall> calls = RunHost(state, installs, scenario.arguments);
      ASSERT_EQ(calls.size(), 1u) << logName << ": " << scenario.name;
      EXPECT_EQ(calls[0], scenario.expected) << logName << ": " << scenario.name;
      // Nothing is logged: a failing DCLog_Initialize is the library's only sight of the call.
      EXPECT_EQ(Describe(Records(state)), failing ? Strings{"init:80000001"} : Strings{})
          << logName << ": " << scenario.name;
    }
  }
}

TEST(LogEndToEnd, EveryCallOpensAndClosesTheLog) {
  testsupport::TempDir state;
  // The last argument makes the host call twice in one process. The second call gives outcome 4
  // with the same port.
  const std::vector<HostCall> calls = RunHost(state, {}, {"/opt/comm.so", "1", "USB001", "2"});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (HostCall{"", "", "0", "3", "PORT1"}));
  EXPECT_EQ(calls[1], (HostCall{"", "", "0", "4", "PORT1"}));
  const Strings described = Describe(Records(state));
  // Four records a call: positions 0 to 3 belong to the first call and 4 to 7 to the second.
  // Position 5, the second entry line, holds addresses and is not compared here.
  ASSERT_EQ(described.size(), 8u);
  EXPECT_EQ(described[0], "init:0");
  EXPECT_EQ(described[3], "term");
  EXPECT_EQ(described[4], "init:0");
  EXPECT_EQ(described[6], "<-,,0,DeviceReplace," + kComm + ",1," + kUsb + ",4,\"\"\"PORT1\"\"\"");
  EXPECT_EQ(described[7], "term");
}

TEST(LogEndToEnd, AwkwardTextsReadBackAsColumns) {
  testsupport::TempDir state;
  // Holds a comma, quotes and a line break, so the column reads back whole only if the quoting is
  // right. The library path adds a comma of its own.
  const std::string identifier = "USB,\"7\"\nx";
  const std::vector<HostCall> calls = RunHost(state, {}, {"/opt/a,b.so", "1", identifier});
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<DeviceLogRecord> records = Records(state);
  ASSERT_EQ(records.size(), 4u);
  const auto entry = logtest::ReadCsvRecord(records[1].line);
  const auto exit = logtest::ReadCsvRecord(records[2].line);
  ASSERT_TRUE(entry.has_value()) << records[1].line;
  ASSERT_TRUE(exit.has_value()) << records[2].line;
  // Reading the record removes the CSV quoting but leaves the quotes put around a text argument.
  // Quotes inside the identifier are not doubled at that inner level, so the expected column is
  // simply the identifier between two quotes.
  EXPECT_EQ(*entry, (Strings{"->", "", "", "DeviceReplace", "\"/opt/a,b.so\"", "1", "\"" + identifier + "\"",
                             calls[0].outcomeAddress, calls[0].portAddress}));
  EXPECT_EQ(*exit, (Strings{"<-", "", "0", "DeviceReplace", "\"/opt/a,b.so\"", "1", "\"" + identifier + "\"", "3",
                            "\"PORT1\""}));
}

}  // namespace
