// Which printers the replacement search asks whether they are alive: the registry's search
// against the printer simulator, whose journal shows every liveness question it was asked.
// Each rule tests the device ID, the model, then presence, and only last whether a port was
// chosen already, so every port with the ID and a fitting model is asked about.
#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "PortInfoHandler.h"
#include "ResultCodes.h"
#include "SimulatorFixture.h"

namespace {

struct Port {
  const char* name;
  unsigned int deviceId;
  const char* model;
  const char* connection;
};

struct SearchCase {
  const char* name;
  std::vector<Port> ports;
  const char* present;            // scenario lines of the printers that answer
  const char* model;              // model name for the compatibility rule (null: none)
  std::vector<std::string> list;  // the list rule's names
  bool withList;                  // false: no list (only "*" ports qualify by list)
  const char* chosen;             // "" when none
  std::vector<std::string> asked; // connections asked about, in order
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class Registry : public CPortInfoHandler {
 public:
  void Add(const Port& port) {
    auto* record = new CPortInfo();
    record->SetInfo(port.name, port.deviceId, port.model, port.connection, kManagedPortType);
    AddPortInfo(record);
  }
};

class SearchLivenessTest : public SimulatorTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchLivenessTest, AsksEveryPortThatFitsInTheDefinedOrder) {
  const SearchCase& c = GetParam();
  WriteScenario(c.present);
  ASSERT_EQ(m_device->Initialize(LibraryPath().c_str()), ResultCode::kOk);
  Registry registry;
  for (const Port& port : c.ports) registry.Add(port);
  std::list<std::string> names(c.list.begin(), c.list.end());
  std::string chosen;
  const bool found = registry.SearchPortInfo(c.model, m_device.get(), 32, c.withList ? &names : nullptr, false, &chosen);
  EXPECT_EQ(found, c.chosen[0] != '\0');
  EXPECT_EQ(chosen, c.chosen);
  std::vector<std::string> asked;
  for (const std::string& line : JournalOf("BR_IsPortAlive")) {
    asked.push_back(line.substr(line.find("id=") + 3, line.find(' ', line.find("id=")) - line.find("id=") - 3));
  }
  EXPECT_EQ(asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchLivenessTest,
    ::testing::Values(
        SearchCase{"AnyModelPortsAfterTheChosenOne",
                   {{"A", 32, "*", "USB-A"}, {"B", 32, "*", "USB-B"}, {"C", 33, "*", "USB-C"}},
                   "",
                   nullptr,
                   {},
                   false,
                   "A",
                   {"USB-A", "USB-B"}},
        SearchCase{"MatchingAndAnyModelPortsAfterTheChosenOne",
                   {{"A", 32, "QL-R55", "USB-A"}, {"B", 32, "*", "USB-B"}, {"C", 32, "PT-9000", "USB-C"}},
                   "",
                   nullptr,
                   {"QL-R55"},
                   true,
                   "A",
                   {"USB-A", "USB-B"}},
        SearchCase{"EveryMatchingEntryOfTheList",
                   {{"A", 32, "QL-R55", "USB-A"}},
                   "",
                   nullptr,
                   {"QL-R55", "ql-r55"},
                   true,
                   "A",
                   {"USB-A", "USB-A"}},
        SearchCase{"ListRuleAfterTheCompatibilityRule",
                   {{"A", 32, "QL-R55", "USB-A"}},
                   "",
                   "QL-R55IV",
                   {"QL-R55"},
                   true,
                   "A",
                   {"USB-A", "USB-A"}},
        SearchCase{"PresentPrinterIsPassedOver",
                   {{"A", 32, "*", "USB-A"}, {"B", 32, "*", "USB-B"}},
                   "printer USB-A\npresent yes\n",
                   nullptr,
                   {},
                   false,
                   "B",
                   {"USB-A", "USB-B"}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

}  // namespace
