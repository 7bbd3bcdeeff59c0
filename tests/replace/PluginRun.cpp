/*
 * Turns the settings a test makes into a sandboxrun command line, runs a host program with it and
 * hands back the output split into lines. The setters only write files into the state folder or
 * change members, so they must come before the call to Host, Program or Call that should see them.
 * Host and Program each build the command anew, while the state folder stays the same. A port
 * table left by one run is therefore what PortSummary reads and what the next run meets.
 */
#include "PluginRun.h"

#include <gtest/gtest.h>

#include "StandinState.h"

namespace testsupport {

PluginRun::PluginRun() = default;

// Replaces the whole table. Numbering goes on after the seed: one seeded port gives nextNumber 2,
// so the next port created is PORT2. A failing ASSERT leaves this function only, not the calling
// test.
void PluginRun::SeedPorts(const std::vector<standin::StoredPort>& ports) const {
  standin::PortTable table;
  table.ports = ports;
  table.nextNumber = static_cast<unsigned int>(ports.size()) + 1;
  ASSERT_TRUE(Ports().Replace(table));
}

std::vector<std::string> PluginRun::PortSummary() const {
  std::vector<std::string> summary;
  for (const standin::StoredPort& port : Ports().Snapshot().ports) {
    // A missing item reads as "?" instead of throwing, so a half-made port still shows in the
    // summary.
    auto item = [&](unsigned int number) -> std::string {
      auto found = port.items.find(number);
      if (found == port.items.end()) return "?";
      return found->second.kind == standin::PortValue::kNumber ? std::to_string(found->second.number)
                                                              : found->second.bytes;
    };
    summary.push_back(port.name + ":" + item(2) + ":" + item(1));
  }
  return summary;
}

void PluginRun::SetFaults(const std::vector<std::string>& rules) const {
  std::string text;
  for (const std::string& rule : rules) text += rule + "\n";
  WriteFile(m_state.File("faults"), text);
}

void PluginRun::SetPrinters(const std::string& scenario) const { WriteFile(m_state.File("printers"), scenario); }

void PluginRun::SetCompatibleTable(const std::string& text) {
  WriteFile(m_state.File("brd.devicereplace"), text);
  m_hasCompatibleTable = true;
}

std::vector<standin::DeviceLogRecord> PluginRun::LogRecords() const {
  return standin::ReadDeviceLog(m_state.File("devicecontrollog.log"));
}

// The install pairs must stand before "--"; callers append the program and its arguments behind
// it.
std::vector<std::string> PluginRun::SandboxCommand() const {
  std::vector<std::string> argv = {SANDBOXRUN, "--state", m_state.path()};
  auto install = [&argv](const std::string& source, const std::string& destination) {
    argv.push_back("--install");
    argv.push_back(source + "=" + destination);
  };
  if (!m_portConfig.empty()) {
    install(std::string(STANDINS_DIR) + "/" + m_portConfig, "/opt/norde/brindle/libportconfig.so");
  }
  if (!m_communication.empty()) {
    install(std::string(STANDINS_DIR) + "/" + m_communication, "/opt/norde/brindle/libbrcomm.so");
  }
  if (m_log) install(std::string(STANDINS_DIR) + "/libdevicecontrollog.so", "/opt/norde/brindle/libdevicecontrollog.so");
  if (m_hasCompatibleTable) {
    install(m_state.File("brd.devicereplace"), "/var/norde/brindle/brd.devicereplace=644");
  }
  argv.push_back("--");
  return argv;
}

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value; the
// lines come back even after a failure.
std::vector<std::string> PluginRun::Host(const std::string& commands) const {
  std::vector<std::string> argv = SandboxCommand();
  argv.insert(argv.end(), {REPLACEHOST, REPLACE_LIBRARY});
  const ProcessResult result = RunProcess(argv, commands);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return Lines(result.out);
}

std::vector<std::string> PluginRun::Program(const std::string& program, const std::vector<std::string>& arguments,
                                            const std::map<std::string, std::string>& environment) const {
  std::vector<std::string> argv = SandboxCommand();
  argv.insert(argv.end(), {program, REPLACE_LIBRARY});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = RunProcess(argv, "", environment);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return Lines(result.out);
}

// The substitute text makes a comparison fail readably where lines[0] might not exist.
std::string PluginRun::Call(unsigned int deviceClass, const std::string& identifier) const {
  const std::vector<std::string> lines = Host("call " + std::to_string(deviceClass) + " " + identifier + "\n");
  return lines.size() == 1 ? lines[0] : "(no single line of output)";
}

}  // namespace testsupport
