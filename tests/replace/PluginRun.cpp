#include "PluginRun.h"

#include <gtest/gtest.h>

#include "StandinState.h"

namespace testsupport {

PluginRun::PluginRun() = default;

void PluginRun::SeedPorts(const std::vector<standin::StoredPort>& ports) const {
  standin::PortTable table;
  table.ports = ports;
  table.nextNumber = static_cast<unsigned int>(ports.size()) + 1;
  ASSERT_TRUE(Ports().Replace(table));
}

std::vector<std::string> PluginRun::PortSummary() const {
  std::vector<std::string> summary;
  for (const standin::StoredPort& port : Ports().Snapshot().ports) {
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

std::vector<std::string> PluginRun::Host(const std::string& commands) const {
  std::vector<std::string> argv = {SANDBOXRUN, "--state", m_state.path()};
  if (!m_portConfig.empty()) {
    argv.push_back("--install");
    argv.push_back(std::string(STANDINS_DIR) + "/" + m_portConfig + "=/opt/norde/brindle/libportconfig.so");
  }
  if (!m_communication.empty()) {
    argv.push_back("--install");
    argv.push_back(std::string(STANDINS_DIR) + "/" + m_communication + "=/opt/norde/brindle/libbrcomm.so");
  }
  if (m_hasCompatibleTable) {
    argv.push_back("--install");
    argv.push_back(m_state.File("brd.devicereplace") + "=/var/norde/brindle/brd.devicereplace=644");
  }
  argv.insert(argv.end(), {"--", REPLACEHOST, REPLACE_LIBRARY});
  const ProcessResult result = RunProcess(argv, commands);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return Lines(result.out);
}

std::string PluginRun::Call(unsigned int deviceClass, const std::string& identifier) const {
  const std::vector<std::string> lines = Host("call " + std::to_string(deviceClass) + " " + identifier + "\n");
  return lines.size() == 1 ? lines[0] : "(no single line of output)";
}

}  // namespace testsupport
