// linsetup's port rule: which ports a full run keeps and which it deletes, in which order it
// visits them, and list files of any content.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "SetupRun.h"

namespace {

using standin::MakePort;
using standin::StoredPort;
using testsupport::SetupResult;
using testsupport::SetupRun;

StoredPort TypedPort(const std::string& name, unsigned int type, unsigned int deviceId, const std::string& model) {
  StoredPort port = MakePort(name, 0, "USB001", deviceId, model);
  port.items[0].number = type;
  return port;
}

StoredPort UntypedPort(const std::string& name) {
  StoredPort port = MakePort(name, 0, "USB001", 5, "Other");
  port.items.erase(0);
  return port;
}

// Device IDs: 42; 7 after a blank and before CR LF; 99 as the second piece of a line longer
// than the line buffer.
const std::string kDeviceIds = "42\n 7\r\n" + std::string(255, ' ') + "99\n";
const std::string kModels = "QL-T10\r\nPT-9\n";

// One port for each branch of the rule, in an order that is not the byte order of the names.
std::vector<StoredPort> RuleTable() {
  return {
      TypedPort("typeTwo", 2, 5, "Other"),       // kept: not of type 3
      UntypedPort("noType"),                      // kept: type unreadable
      TypedPort("noId", 3, 0, "Other"),           // kept: device ID unreadable
      TypedPort("id42", 3, 42, "Other"),          // kept: listed ID
      TypedPort("id7", 3, 7, "Other"),            // kept: listed ID, blank and CR LF around it
      TypedPort("id99", 3, 99, "Other"),          // kept: piece of a long line
      TypedPort("id8", 3, 8, "Other"),            // deleted: neither ID nor model listed
      TypedPort("crlf", 3, 5, "QL-T10"),          // kept: model line ending in CR LF
      TypedPort("shortName", 3, 5, "PT"),         // kept: the line is longer than the name
      TypedPort("longName", 3, 5, "PT-9X"),       // deleted: the line is shorter than the name
      TypedPort("r55", 3, 5, "QL-R55"),           // model constant's prefix
      TypedPort("r55iv", 3, 5, "QL-R55IV"),       // the model constant itself
      TypedPort("r55ivx", 3, 5, "QL-R55IVX"),     // deleted: longer than the constant
      TypedPort("noName", 3, 5, ""),              // deleted: name unreadable
  };
}

struct RuleCase {
  const char* name;
  unsigned int version;
  std::string models;
  std::vector<std::string> kept;  // in table order
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class PortRule : public testing::TestWithParam<RuleCase> {};

TEST_P(PortRule, KeepsWhatTheListsCover) {
  SetupRun run;
  run.SetServiceVersion(GetParam().version);
  run.SeedPorts(RuleTable());
  run.WriteKitFile("VBZR.txt", kDeviceIds);
  run.WriteKitFile("devicelist.txt", GetParam().models);

  const SetupResult result = run.Run();

  ASSERT_EQ(result.out, std::vector<std::string>{testsupport::kSuccess}) << result.err;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(run.PortNames(), GetParam().kept);
}

const std::vector<std::string> kKeptWithoutConstant = {"typeTwo", "noType", "noId", "id42", "id7",
                                                       "id99", "crlf", "shortName"};
const std::vector<std::string> kKeptWithConstant = {"typeTwo", "noType", "noId", "id42", "id7",
                                                    "id99", "crlf", "shortName", "r55", "r55iv"};

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, PortRule,
    testing::Values(RuleCase{"ModelConstantFromItsVersionOn", 0x3040200, kModels, kKeptWithConstant},
                    RuleCase{"NoModelConstantOneVersionBelow", 0x30401FF, kModels, kKeptWithoutConstant},
                    RuleCase{"ModelLineBelowTheConstantsVersion", 0x30401FF, kModels + "QL-R55IV\n",
                             kKeptWithConstant}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// The deletion of "a" is refused: the names before it in byte order ("" and "B") have been
// visited and deleted, "b" after it has not been visited.
TEST(PortRule, VisitsNamesInByteOrderIncludingAnEmptyName) {
  SetupRun run;
  run.SeedPorts({TypedPort("b", 3, 5, "Other"), TypedPort("a", 3, 5, "Other"), TypedPort("", 3, 5, "Other"),
                 TypedPort("B", 3, 5, "Other")});
  run.SetFaults({"BRD_DelPort 0x80000001 port=a"});

  const SetupResult result = run.Run();

  EXPECT_EQ(result.out, std::vector<std::string>{testsupport::kFailure}) << result.err;
  EXPECT_EQ(run.PortNames(), (std::vector<std::string>{"b", "a"}));
}

TEST(PortRule, EmptyPortListStillInstallsAndRecords) {
  SetupRun run;
  run.RemoveKitFile("VBZR.txt");  // not needed when there is no port to judge
  const SetupResult result = run.Run();
  EXPECT_EQ(result.out, std::vector<std::string>{testsupport::kSuccess}) << result.err;
  EXPECT_TRUE(run.PluginInstalled());
  EXPECT_EQ(run.Commands(), (std::vector<std::string>{"norde_brdvcd stop", "sleep 2", "norde_brdvcd start", "sleep 2"}));
  ASSERT_TRUE(run.Settings().has_value());
  EXPECT_NE(run.Settings()->find(testsupport::kCompletionLine), std::string::npos);
}

std::string RandomBytes(std::mt19937& random, size_t size) {
  const char kFavoured[] = {'\0', '\r', '\n', ' ', '-', '4', '2', 'Q', 'L'};
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    const unsigned int pick = random() % 4;
    bytes += pick == 0 ? static_cast<char>(random() % 256) : kFavoured[random() % sizeof kFavoured];
  }
  return bytes;
}

// Lists of arbitrary bytes (NUL bytes, lone carriage returns, lines far longer than the line
// buffer, no final line feed) are read to their end without harm.
TEST(PortRule, ListsOfAnyBytesAreReadSafely) {
  std::mt19937 random(20240611);
  SetupRun run;
  run.SeedPorts({TypedPort("id42", 3, 42, "Other"), TypedPort("model", 3, 5, "QL-T10"),
                 TypedPort("other", 3, 5, "Other")});
  run.WriteKitFile("VBZR.txt", RandomBytes(random, 5000) + std::string(1000, '9'));
  run.WriteKitFile("devicelist.txt", RandomBytes(random, 5000) + std::string(600, 'Q'));

  const SetupResult result = run.Run();

  EXPECT_EQ(result.out, std::vector<std::string>{testsupport::kSuccess}) << result.err;
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
