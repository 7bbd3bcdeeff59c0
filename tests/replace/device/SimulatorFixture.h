// Fixture for tests of CDeviceIO against the printer simulator, loaded by path as the plug-in
// loads the service's communication library. Each test gets its own state folder (scenario,
// fault rules, journal) and a virtual clock.
#ifndef BRINDLE_TESTS_REPLACE_DEVICE_SIMULATORFIXTURE_H_
#define BRINDLE_TESTS_REPLACE_DEVICE_SIMULATORFIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceIO.h"
#include "Process.h"
#include "VirtualClock.h"

class SimulatorTest : public ::testing::Test {
 protected:
  static std::string LibraryPath(const std::string& name = "printersim");

  SimulatorTest();
  ~SimulatorTest() override;

  // Writes the scenario file (its format: standins/printersim/README.md). Fails the test
  // when the simulator would not understand a line.
  void WriteScenario(const std::string& text);
  void WriteFaults(const std::vector<std::string>& rules);
  // The simulator's journal, one call a line.
  std::vector<std::string> Journal() const;
  // Journal lines that start with `function`.
  std::vector<std::string> JournalOf(const std::string& function) const;

  testsupport::TempDir m_state;
  VirtualClock m_clock;
  std::unique_ptr<CDeviceIO> m_device;
};

// Hexadecimal text of bytes ("37 4D 43") for the scenario's reply syntax.
std::string HexBytes(const std::string& bytes);

#endif  // BRINDLE_TESTS_REPLACE_DEVICE_SIMULATORFIXTURE_H_
