// The model-compatibility rule and the registry's replacement search, without device talk:
// a stand-in device answers the liveness checks.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>

#include "DeviceIO.h"
#include "PortInfoHandler.h"

namespace {

// Tests the choice of a port to take over in two layers: the comparison of two model names, then
// the search that applies it to registered ports. Registry fills the search with ports and
// PresenceDevice decides which connections count as present. RunPasses chains the four searches in
// the order on which the expected winners depend, and the tests compare the name of the chosen
// port, or an empty string when none qualifies.
TEST(IsCompatibleDeviceName, GenerationRule) {
  const struct {
    const char* newModel;
    const char* registered;
    bool compatible;
    unsigned long level;  // 99: not written
  } cases[] = {
      {"QL-R55IV", "QL-R55", true, 1},     {"QL-R55V", "QL-R55IV", true, 4},   {"QL-R55IV", "QL-R55V", false, 99},
      {"QL-R55", "QL-R55II", false, 99},   {"QL-R55IV", "QL-R55IV", true, 99}, {"ql-r55iv", "QL-R55IV", true, 99},
      {"ql-r55iv", "QL-R55", false, 99},   {"QL-R55IV-B", "QL-R55III", true, 3}, {"QL-R56IV", "QL-R55", false, 99},
      {"QL-X10", "QL-X20", true, 10},      {"QL-R55IIII", "QL-R55IV", true, 4}, {"QL-R55VV", "QL-R55IX", true, 9},
      {"QL-R55IIV", "QL-R55III", false, 99}, {"QL-R55XIV", "QL-R55X", true, 10}, {"", "", true, 99},
  };
  CPortInfoHandler registry;
  for (const auto& c : cases) {
    // Preset to a value no row expects as a generation, so a level left unwritten can be told from
    // a written one. Names that are equal apart from case return true and leave 99 in place.
    unsigned long level = 99;
    EXPECT_EQ(registry.IsCompatibleDeviceName(c.newModel, c.registered, &level), c.compatible)
        << c.newModel << " / " << c.registered;
    // The level is the generation of the registered model, not of the new one: QL-R55V over
    // QL-R55IV writes 4, and QL-R55 without a numeral counts as 1. Equal generations are accepted,
    // as with QL-X10 over QL-X20, where both X give 10.
    EXPECT_EQ(level, c.level) << c.newModel << " / " << c.registered;
  }
  unsigned long level = 0;
  EXPECT_FALSE(registry.IsCompatibleDeviceName(nullptr, "QL-R55", &level));
  EXPECT_FALSE(registry.IsCompatibleDeviceName("QL-R55", nullptr, &level));
  // Lower-case letters are no numerals, in line with the row where "ql-r55iv" does not replace
  // QL-R55. Ending below 127 keeps a signed char from overflowing in the loop.
  for (char c = 1; c < 127; ++c) EXPECT_EQ(registry.IsRomanCharacter(c), c == 'I' || c == 'V' || c == 'X') << c;
}

// A device whose liveness answers come from a set of present connections.
class PresenceDevice : public CDeviceIO {
 public:
  explicit PresenceDevice(std::set<std::string> present) : m_present(std::move(present)) {}
  unsigned int IsPortAlive(const char* identifier) override {
    ++m_checks;
    // Zero means present. The lookup is an exact, case-sensitive match, and it builds a
    // std::string, so the identifier must not be null.
    return m_present.count(identifier) != 0 ? 0 : 0x80000001;
  }
  // Counts every liveness question, whatever the answer, for the test that expects none.
  int m_checks = 0;

 private:
  std::set<std::string> m_present;
};

class Registry : public CPortInfoHandler {
 public:
  // Type 3 is the default because ports of that type are eligible; the OTHERTYPE row passes 2 and
  // is never taken.
  void Add(const char* name, unsigned int deviceId, const char* model, const char* sln, unsigned int type = 3) {
    CPortInfo* port = new CPortInfo();
    port->SetInfo(name, deviceId, model, sln, type);
    AddPortInfo(port);
  }
  // Makes the level kept by the search readable, so a test can check why a port won and not just
  // which one.
  unsigned long BestLevel() const { return m_bestLevel; }
};

// The four passes as the class-0 flow runs them, without the compatible-device table.
std::string RunPasses(Registry& registry, CDeviceIO* device, const char* model, unsigned int deviceId,
                      std::list<std::string> compatible = {}) {
  std::list<std::string> own = {model};
  std::string result;
  // Passes one and two accept the new printer's own model. With true the search takes ports
  // without a connection, with false those whose device is absent; the second runs only if the
  // first found nothing.
  if (registry.SearchPortInfo(nullptr, device, deviceId, &own, true, &result) ||
      registry.SearchPortInfo(nullptr, device, deviceId, &own, false, &result)) {
    return result;
  }
  // Both results are stored before they are combined, so pass four runs even after a hit in pass
  // three and can still change the result. Passing the model here brings in the generation rule
  // beside the compatible list.
  const bool third = registry.SearchPortInfo(model, device, deviceId, &compatible, true, &result);
  const bool fourth = registry.SearchPortInfo(model, device, deviceId, &compatible, false, &result);
  return third || fourth ? result : "";
}

// Port A has no connection but is a QL-R55, so pass one must not settle for it; B has the exact
// model and waits for pass two.
TEST(SearchPortInfo, SameModelOfAnAbsentDeviceIsTakenInPassTwo) {
  Registry registry;
  registry.Add("A", 32, "QL-R55", "");
  registry.Add("B", 32, "QL-R55IV", "USB-OLD");
  PresenceDevice device({});
  std::string port;
  std::list<std::string> own = {"QL-R55IV"};
  EXPECT_FALSE(registry.SearchPortInfo(nullptr, &device, 32, &own, true, &port));
  EXPECT_TRUE(registry.SearchPortInfo(nullptr, &device, 32, &own, false, &port));
  EXPECT_EQ(port, "B");
}

// Both devices are absent and both models are older than IV. E stands for generation 1 and F for
// 3, so F wins although E was added first.
TEST(SearchPortInfo, HighestGenerationWinsInPassFour) {
  Registry registry;
  registry.Add("E", 32, "QL-R55", "USB-E");
  registry.Add("F", 32, "QL-R55III", "USB-F");
  PresenceDevice device({});
  EXPECT_EQ(RunPasses(registry, &device, "QL-R55IV", 32), "F");
  EXPECT_EQ(registry.BestLevel(), 3u);
}

TEST(SearchPortInfo, PortsThatMustNeverBeTaken) {
  const struct {
    const char* name;
    unsigned int deviceId;
    const char* model;
    const char* sln;
    unsigned int type;
  } ports[] = {
      {"WRONGID", 33, "QL-R55IV", "", 3},
      {"LIVE", 32, "QL-R55IV", "USB-LIVE", 3},
      {"OTHERTYPE", 32, "QL-R55IV", "", 2},
      {"NEWER", 32, "QL-R55V", "", 3},
      {"OTHERPREFIX", 32, "QL-R56", "", 3},
  };
  // Each port gets a registry to itself, so an empty result is due to that row's own obstacle. The
  // compatible list even names QL-R55IV, which must not override a wrong id, a wrong type or a
  // present device.
  for (const auto& p : ports) {
    Registry registry;
    registry.Add(p.name, p.deviceId, p.model, p.sln, p.type);
    PresenceDevice device({"USB-LIVE"});
    EXPECT_EQ(RunPasses(registry, &device, "QL-R55IV", 32, {"QL-R55IV"}), "") << p.name;
  }
}

TEST(SearchPortInfo, AnyModelPorts) {
  Registry registry;
  registry.Add("BOUND", 32, "*", "USB-GONE");
  registry.Add("STAR", 32, "*", "");
  PresenceDevice device({});
  // BOUND was added first, but STAR has no connection and is therefore found one pass earlier.
  EXPECT_EQ(RunPasses(registry, &device, "QL-R55IV", 32), "STAR");

  Registry onlyBound;
  onlyBound.Add("BOUND", 32, "*", "USB-GONE");
  EXPECT_EQ(RunPasses(onlyBound, &device, "QL-R55IV", 32), "BOUND");

  // With no model name there is no own list: "*" ports still qualify.
  Registry unnamed;
  unnamed.Add("STAR", 32, "*", "");
  std::string port;
  EXPECT_TRUE(unnamed.SearchPortInfo(nullptr, &device, 32, nullptr, true, &port));
  EXPECT_EQ(port, "STAR");
}

TEST(SearchPortInfo, CompatibleTableEntriesIgnoreCase) {
  Registry registry;
  registry.Add("OLD", 32, "PT-9000", "USB-OLD");
  PresenceDevice device({});
  EXPECT_EQ(RunPasses(registry, &device, "QL-R55IV", 32, {"pt-9000"}), "OLD");
  Registry again;
  again.Add("OLD", 32, "PT-9000", "USB-OLD");
  // The same port with an empty list is refused, which proves that the list entry alone allowed
  // the match above.
  EXPECT_EQ(RunPasses(again, &device, "QL-R55IV", 32, {}), "");
}

// None of the 50 ports fits by id or model, so four passes over them must not cause a single
// liveness question; the cheap comparisons have to come first.
TEST(SearchPortInfo, LivenessIsOnlyAskedForCandidates) {
  Registry registry;
  for (int i = 0; i < 50; ++i) registry.Add(("P" + std::to_string(i)).c_str(), 7, "OTHER", "USB");
  PresenceDevice device({});
  RunPasses(registry, &device, "QL-R55IV", 32, {"A", "B"});
  EXPECT_EQ(device.m_checks, 0);
}

}  // namespace
