/*
 * Ties a device object to a state directory of its own, which the environment variable names for
 * as long as the device lives. Tests write a scenario or fault rules, drive the device, then read
 * back the journal, whole or for one function.
 */
#include "SimulatorFixture.h"

#include <cstdlib>

#include "Scenario.h"
#include "StandinState.h"

std::string SimulatorTest::LibraryPath(const std::string& name) {
  return std::string(STANDINS_DIR) + "/lib" + name + ".so";
}

SimulatorTest::SimulatorTest() {
  setenv("NORDE_STANDIN_STATE", m_state.path().c_str(), 1);
  m_device = std::make_unique<CDeviceIO>(&m_clock);
}

SimulatorTest::~SimulatorTest() {
  // Members are destroyed only after this body, so the device is released by hand while the
  // variable is still set.
  m_device.reset();
  unsetenv("NORDE_STANDIN_STATE");
}

void SimulatorTest::WriteScenario(const std::string& text) {
  const printersim::Scenario parsed = printersim::Scenario::Parse(text);
  // Parse errors fail the test without stopping it; the text is written all the same.
  for (const std::string& error : parsed.errors) ADD_FAILURE() << "scenario " << error;
  testsupport::WriteFile(printersim::Scenario::Path(), text);
}

void SimulatorTest::WriteFaults(const std::vector<std::string>& rules) { standin::Faults::Write(rules); }

std::vector<std::string> SimulatorTest::Journal() const {
  return testsupport::Lines(testsupport::ReadFile(m_state.File("printersim.journal")));
}

std::vector<std::string> SimulatorTest::JournalOf(const std::string& function) const {
  std::vector<std::string> lines;
  for (const std::string& line : Journal()) {
    // The space is compared too, so a function whose name merely begins with this one is left out.
    if (line.compare(0, function.size() + 1, function + " ") == 0) lines.push_back(line);
  }
  return lines;
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}
