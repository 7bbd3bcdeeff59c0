// The simulator's scenario format: the numbers it accepts, and the stand-in state that its
// steps write.
#include <gtest/gtest.h>

#include <string>

#include "PropertyHandler.h"
#include "simulator/Scenario.h"
#include "standins/printersim/Scenario.h"

namespace {

struct NumberCase {
  const char* word;
  bool accepted;
  unsigned int value;
};

// Each word as the device ID of a port; a word refused is a fault of the scenario.
TEST(ScenarioFormat, NumbersAreDecimalOrHexadecimalOf32Bits) {
  const NumberCase cases[] = {
      {"32", true, 32},
      {"032", true, 32},  // zero-padded decimal, not octal
      {"0x20", true, 32},
      {"0X2a", true, 42},
      {"4294967295", true, 0xFFFFFFFFu},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"4294967296", false, 0},
      {"0x100000000", false, 0},
      {"-1", false, 0},
      {"-18446744073709551615", false, 0},
      {"+5", false, 0},
      {"0x", false, 0},
      {"12abc", false, 0},
  };
  for (const NumberCase& c : cases) {
    simulator::Scenario scenario;
    std::string error;
    const bool parsed = simulator::ParseScenario(std::string("port P 0 USB001 ") + c.word + " QL-R55\n", &scenario, &error);
    EXPECT_EQ(parsed, c.accepted) << c.word << ": " << error;
    if (parsed && c.accepted) {
      ASSERT_EQ(scenario.ports.size(), 1u);
      EXPECT_EQ(scenario.ports[0].items.at(3).number, c.value) << c.word;
    }
  }
}

TEST(ScenarioFormat, CompatibleModelsCannotHoldTheTablesSeparator) {
  for (const char* line : {"compatible 32 PT/9000 QL-R55IV", "compatible 32 PT-9000 QL/R55IV"}) {
    simulator::Scenario scenario;
    std::string error;
    EXPECT_FALSE(simulator::ParseScenario(line, &scenario, &error)) << line;
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
  simulator::Scenario scenario;
  std::string error;
  ASSERT_TRUE(simulator::ParseScenario("compatible 7 PT-9000 QL-R55IV", &scenario, &error)) << error;
  const std::list<std::string> parts = CPropertyHandler::Split(simulator::CompatibleEntryId(scenario.steps.at(0)));
  EXPECT_EQ(parts, (std::list<std::string>{" 7", "PT-9000", "QL-R55IV"}));
}

// A printer step becomes the printer simulator's scenario of that one printer.
TEST(ScenarioFormat, PrinterStepsReachThePrinterSimulatorUnchanged) {
  simulator::Scenario scenario;
  std::string error;
  ASSERT_TRUE(simulator::ParseScenario("printer NET:10.0.0.7%41 0x30 QL R55 %20 \xC3\xA9\n", &scenario, &error)) << error;
  const simulator::Step& step = scenario.steps.at(0);
  const printersim::Scenario printers = printersim::Scenario::Parse(simulator::PrinterSimEntry(step));
  EXPECT_TRUE(printers.errors.empty());
  ASSERT_EQ(printers.printers.size(), 1u);
  EXPECT_EQ(printers.printers[0].identifier, "NET:10.0.0.7%41");
  EXPECT_EQ(printers.printers[0].model, "QL R55 %20 \xC3\xA9");
  EXPECT_EQ(printers.printers[0].deviceId, 0x30u);
}

}  // namespace
