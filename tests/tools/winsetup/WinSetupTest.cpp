// winsetup on the simulated machine: the whole flow as a table of scenarios, the port rule one
// port at a time, the order of the ports on UTF-16 names, and the program itself with its full
// 32-bit exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "FailurePoints.h"
#include "PortPruner.h"
#include "WinSetup.h"
#include "WinSetupFixture.h"

namespace wintest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The last version for which the work is done; one more, 0x3060000, already means nothing to do.
constexpr unsigned int kGateVersion = 0x305FFFF;
// From this version on the built-in model name counts beside the lists. The rule cases also use
// the version just below it.
constexpr unsigned int kModelConstantVersion = 0x3040200;

// The plug-in and the lists lie in C:\Kit, so the call must be made with that as the current
// directory. _chdir takes the Windows path, while chdir goes back to the host path saved before.
// The checks are EXPECT so that a failure does not skip the way back or the release of the buffer
// that getcwd allocated.
DWORD RunInKit() {
  char* previous = getcwd(nullptr, 0);
  EXPECT_EQ(_chdir("C:\\Kit"), 0);
  const DWORD result = WinSetupMain();
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  return result;
}

// --- The flow ---

// Ports of every kind the rule tells apart; only P-longer and P-unlisted go.
std::vector<standin::StoredPort> MixedPorts() {
  // With ID 42 and the models "QL-800" and "QL-R55IV" listed, P-other stays for its type, P-noid
  // for its missing ID, P-listed-id for its ID and P-model for its name. P-prefix stays because
  // "QL-R55" begins a listed line. "QL-R55IVX" is longer than that line, and "PT-100" with ID 9
  // matches nothing.
  return {OfType(Port("P-other", 9, "PT-100"), 1), Port("P-unlisted", 9, "PT-100"), Port("P-noid", 0, "PT-100"),
          Port("P-listed-id", 42, "PT-100"),       Port("P-model", 5, "QL-800"),    Port("P-prefix", 6, "QL-R55"),
          Port("P-longer", 8, "QL-R55IVX")};
}
// Table order, as PortsLeft() returns it. The tool visits the names sorted, so P-longer is judged
// before P-unlisted although it comes last here.
const std::vector<std::string> kAllPorts = {"P-other", "P-unlisted", "P-noid", "P-listed-id", "P-model", "P-prefix", "P-longer"};
const std::vector<std::string> kPrunedPorts = {"P-other", "P-noid", "P-listed-id", "P-model", "P-prefix"};

// The state of the property file after the run: the base text byte for byte, the base text with
// the key added, or no file.
enum class Property { kUnchanged, kDone, kMissing };

struct FlowScenario {
  const char* name;
  unsigned int version;
  // The word "class" declares WinSetupFlowTest at this point, since the class itself needs
  // FlowScenario and can only be defined after it.
  std::function<void(class WinSetupFlowTest&)> setUp;
  DWORD result;
  bool pluginInstalled;
  std::vector<std::string> portsLeft;
  Property property;
};

void PrintTo(const FlowScenario& scenario, std::ostream* out) { *out << scenario.name; }

// WithParamInterface adds the parameter to a fixture that already has its own base class. The
// using lines make two protected helpers public, because the free functions below call them from
// outside the class.
class WinSetupFlowTest : public WinSetupMachine, public ::testing::WithParamInterface<FlowScenario> {
 public:
  using WinSetupMachine::InstallLibrary;
  using WinSetupMachine::SetStandinFaults;

 protected:
  // Prepares a machine on which a run does the whole work. The scenario's own change follows in
  // the test body, so it can overwrite or remove what is set here.
  void SetUp() override {
    SetUpService(64, GetParam().version);
    SetPorts(MixedPorts());
  }
};

TEST_P(WinSetupFlowTest, Runs) {
  const FlowScenario& scenario = GetParam();
  // Must come before the run and after SetUp(), as most scenarios take away or replace something
  // that SetUp() installed.
  scenario.setUp(*this);
  EXPECT_EQ(RunInKit(), scenario.result);
  EXPECT_EQ(PluginInstalled(), scenario.pluginInstalled);
  EXPECT_THAT(PortsLeft(), ElementsAreArray(scenario.portsLeft));
  switch (scenario.property) {
    case Property::kUnchanged: EXPECT_EQ(PropertyText(), BasePropertyText()); break;
    case Property::kDone: EXPECT_EQ(PropertyText(), DonePropertyText()); break;
    case Property::kMissing: EXPECT_EQ(PropertyText(), "<missing>"); break;
  }
}

// For scenarios in which the version alone makes the difference.
void Nothing(WinSetupFlowTest&) {}
// A path that does not exist is no error for remove(), so a misspelt name would go unnoticed here
// and show only in the scenario's result.
void RemoveWindowsFile(const std::string& path) { std::filesystem::remove(MachineTest::Host(path)); }
std::function<void(WinSetupFlowTest&)> Faults(std::vector<std::string> rules) {
  return [rules](WinSetupFlowTest& test) { test.SetStandinFaults(rules); };
}
// Unlike Faults(), this makes calls of the simulated Windows system fail, such as opening, copying
// or writing a file.
std::function<void(WinSetupFlowTest&)> MachineFault(std::string rule) {
  return [rule](WinSetupFlowTest&) { MachineSetup::AddFault(rule); };
}
// Replaces a library that SetUp() has already installed by a variant, for instance one without a
// certain export.
std::function<void(WinSetupFlowTest&)> Library(std::string dll, std::string built) {
  return [dll, built](WinSetupFlowTest& test) { test.InstallLibrary(dll, built); };
}

const DWORD kFail = kWinSetupFailure;
const DWORD kCopyFail = kWinSetupCopyFailure;

// The expected states show the order of the work. Failures up to the copy leave everything alone,
// later ones leave the plug-in installed, and the key comes last, so a failed save finds the ports
// already pruned. When deleting P-unlisted is refused, P-longer is gone because it sorts earlier,
// and the key is not set. The table copies the port lists above when the program starts, so it has
// to stay below them.
const FlowScenario kFlows[] = {
    {"PrunesCopiesAndSetsTheKey", kGateVersion, Nothing, 0, true, kPrunedPorts, Property::kDone},
    {"VersionAboveTheGateTouchesNothing", kGateVersion + 1, Nothing, 0, false, kAllPorts, Property::kUnchanged},
    {"VersionAboveTheGateDoesNotNeedThePropertyFile", kGateVersion + 1, [](WinSetupFlowTest&) { RemoveWindowsFile(kPropertyFile); },
     0, false, kAllPorts, Property::kMissing},
    {"VersionLeftAtZeroStillWorks", 0, Faults({"BRD_GetBRDVersion 0x80000001"}), 0, true, kPrunedPorts, Property::kDone},
    {"MissingPropertyFileFailsBeforeTheCopy", kGateVersion, [](WinSetupFlowTest&) { RemoveWindowsFile(kPropertyFile); }, kFail,
     false, kAllPorts, Property::kMissing},
    {"UnreadablePropertyFileFails", kGateVersion, MachineFault("CreateFileW 32 name=brd.setting"), kFail, false, kAllPorts,
     Property::kUnchanged},
    {"MissingPluginLeavesThePortsAlone", kGateVersion, [](WinSetupFlowTest&) { RemoveWindowsFile("C:\\Kit\\Replace.DLL"); },
     kCopyFail, false, kAllPorts, Property::kUnchanged},
    {"RefusedCopyLeavesThePortsAlone", kGateVersion, MachineFault("CopyFileW 5 name=Replace.DLL"), kCopyFail, false, kAllPorts,
     Property::kUnchanged},
    {"EmptyPortListGoesStraightToTheKey", kGateVersion, Faults({"enum-size-zero"}), 0, true, kAllPorts, Property::kDone},
    {"NoPortListFails", kGateVersion, Faults({"BRD_EnumPortName 0x2000000b buffer=no"}), kFail, true, kAllPorts,
     Property::kUnchanged},
    {"FailedListReadFails", kGateVersion, Faults({"BRD_EnumPortName 0x80000001 buffer=yes"}), kFail, true, kAllPorts,
     Property::kUnchanged},
    {"FailedDeletionStopsTheRun", kGateVersion, Faults({"BRD_DelPort 0x80000001 port=P-unlisted"}), kFail, true,
     {"P-other", "P-unlisted", "P-noid", "P-listed-id", "P-model", "P-prefix"}, Property::kUnchanged},
    {"MissingIdListFails", kGateVersion, [](WinSetupFlowTest&) { RemoveWindowsFile("C:\\Kit\\VBZR.txt"); }, kFail, true, kAllPorts,
     Property::kUnchanged},
    {"MissingModelListFails", kGateVersion, [](WinSetupFlowTest&) { RemoveWindowsFile("C:\\Kit\\devicelist.txt"); }, kFail, true,
     kAllPorts, Property::kUnchanged},
    // The file is rewritten in place: a failed write leaves its old bytes.
    {"FailedSaveFails", kGateVersion, MachineFault("WriteFile 112"), kFail, true, kPrunedPorts, Property::kUnchanged},
    {"InterfaceLibraryMissing", kGateVersion, [](WinSetupFlowTest&) { RemoveWindowsFile(std::string(kServiceFolder) + "BRDIF.DLL"); },
     kFail, false, kAllPorts, Property::kUnchanged},
    {"InterfaceNotReady", kGateVersion, Faults({"BRD_Initialize 1"}), kFail, false, kAllPorts, Property::kUnchanged},
    {"InterfaceWithoutInitialize", kGateVersion, Library("BRDIF.DLL", "BRDIF-without-BRD_Initialize.so"), kFail, false, kAllPorts,
     Property::kUnchanged},
    {"InterfaceWithoutVersion", kGateVersion, Library("BRDIF.DLL", "BRDIF-without-BRD_GetBRDVersion.so"), kFail, false, kAllPorts,
     Property::kUnchanged},
    {"InterfaceWithoutTerminate", kGateVersion, Library("BRDIF.DLL", "BRDIF-without-BRD_Terminate.so"), kFail, false, kAllPorts,
     Property::kUnchanged},
    {"PortLibraryMissing", kGateVersion, [](WinSetupFlowTest&) { RemoveWindowsFile(std::string(kServiceFolder) + "PortConfig.DLL"); },
     kFail, true, kAllPorts, Property::kUnchanged},
    {"PortLibraryWithoutEnum", kGateVersion, Library("PortConfig.DLL", "PortConfig-without-BRD_EnumPortName.so"), kFail, true,
     kAllPorts, Property::kUnchanged},
    {"PortLibraryWithoutNumbers", kGateVersion, Library("PortConfig.DLL", "PortConfig-without-BRD_GetPortConfigNumber.so"), kFail,
     true, kAllPorts, Property::kUnchanged},
    {"PortLibraryWithoutStrings", kGateVersion, Library("PortConfig.DLL", "PortConfig-without-BRD_GetPortConfigString.so"), kFail,
     true, kAllPorts, Property::kUnchanged},
    {"PortLibraryWithoutDelete", kGateVersion, Library("PortConfig.DLL", "PortConfig-without-BRD_DelPort.so"), kFail, true,
     kAllPorts, Property::kUnchanged},
    {"ProgramFilesUnknown", kGateVersion, MachineFault("SHGetFolderPathW 1359 csidl=0x26"), kFail, false, kAllPorts,
     Property::kUnchanged},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, WinSetupFlowTest, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<FlowScenario>& info) { return std::string(info.param.name); });

class WinSetupFolderTest : public WinSetupMachine {};

// The presence of the key counts, not its value: the run succeeds and does not turn the 0 into a
// 1.
TEST_F(WinSetupFolderTest, KeyWithValueZeroLeavesTheFileAsItWas) {
  SetUpService(64, kGateVersion);
  SetPorts(MixedPorts());
  const std::string text =
      CrLf({"<xmlroot>", "<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"number\" value=\"0\"/>", "</xmlroot>"});
  WriteWindowsFile(kPropertyFile, text);
  EXPECT_EQ(RunInKit(), 0u);
  EXPECT_EQ(PropertyText(), text);
}

TEST_F(WinSetupFolderTest, MissingServiceFoldersAreCreated) {
  SetUpService(64, kGateVersion);
  // The property folder exists only under the current directory's fallback; the service
  // folders are made afresh when missing.
  std::filesystem::remove_all(Host("C:\\ProgramData\\norde"));
  EXPECT_EQ(RunInKit(), kWinSetupFailure);  // the property file went with its folder
  // The run has failed by now, yet the folder is there again, so it is created before the missing
  // file ends the run.
  EXPECT_TRUE(std::filesystem::is_directory(Host("C:\\ProgramData\\norde\\brindle")));
}

// When the system cannot name the data folder, the tool falls back to brd.setting in the current
// directory, which RunInKit() sets to the kit.
TEST_F(WinSetupFolderTest, WithoutDataFolderThePropertyFileIsInTheKit) {
  SetUpService(64, kGateVersion);
  // No ports, so that the result depends on the choice of the property file alone.
  SetPorts({});
  MachineSetup::AddFault("SHGetFolderPathW 1359 csidl=0x23");
  WriteWindowsFile("C:\\Kit\\brd.setting", BasePropertyText());
  EXPECT_EQ(RunInKit(), 0u);
  EXPECT_EQ(testsupport::ReadFile(Host("C:\\Kit\\brd.setting")), DonePropertyText());
  // The file at the usual place must stay as it was; only the one in the kit receives the key.
  EXPECT_EQ(PropertyText(), BasePropertyText());
}

// The first run sets the key. Then the ports are seeded again and the plug-in is taken out of the
// kit, so a second round of work would end in the copy failure. Result 0 with all ports left shows
// that the run stopped at the key.
TEST_F(WinSetupFolderTest, SecondRunFindsTheWorkDone) {
  SetUpService(64, kGateVersion);
  SetPorts(MixedPorts());
  ASSERT_EQ(RunInKit(), 0u);
  SetPorts(MixedPorts());
  std::filesystem::remove(Host("C:\\Kit\\Replace.DLL"));
  EXPECT_EQ(RunInKit(), 0u);
  EXPECT_THAT(PortsLeft(), ElementsAreArray(kAllPorts));
}

// A string entry with the right name does not stop the work, so copying and pruning happen before
// the run fails at the key. The file must keep its bytes, with neither a second entry nor a
// changed one.
TEST_F(WinSetupFolderTest, KeyOfAnotherValueTypeIsNotTheCompletionKey) {
  SetUpService(64, kGateVersion);
  SetPorts(MixedPorts());
  const std::string text =
      CrLf({"<xmlroot>", "<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"string\" value=\"1\"/>", "</xmlroot>"});
  WriteWindowsFile(kPropertyFile, text);
  // The work is done again, and setting the key fails on the entry of the other type.
  EXPECT_EQ(RunInKit(), kWinSetupFailure);
  EXPECT_TRUE(PluginInstalled());
  EXPECT_THAT(PortsLeft(), ElementsAreArray(kPrunedPorts));
  EXPECT_EQ(PropertyText(), text);
}

// --- The port rule, one port at a time ---

struct RuleCase {
  const char* name;
  unsigned int version;
  standin::StoredPort port;
  std::string idList;
  std::string modelList;
  std::vector<std::string> faults;
  bool deleted;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class PortRuleTest : public WinSetupMachine, public ::testing::WithParamInterface<RuleCase> {};

// There is just one port on the machine, so an empty table afterwards means that it was deleted.
// Both lists are overwritten, which removes the fixture's own entries from the decision.
TEST_P(PortRuleTest, KeepsOrDeletes) {
  const RuleCase& c = GetParam();
  SetUpService(64, c.version);
  SetPorts({c.port});
  WriteWindowsFile("C:\\Kit\\VBZR.txt", c.idList);
  WriteWindowsFile("C:\\Kit\\devicelist.txt", c.modelList);
  SetStandinFaults(c.faults);
  // Each case must finish with success: an item that cannot be read decides about the port but
  // does not fail the run.
  EXPECT_EQ(RunInKit(), 0u);
  EXPECT_EQ(PortsLeft().empty(), c.deleted);
}

// 0x30401FF, where the built-in model name does not count yet and a name is compared with the list
// alone.
const unsigned int kOld = kModelConstantVersion - 1;

// Some cases need working out. "none" reads as 0, which does not match ID 9. "QL-R55\rIV" is cut
// to "QL-R55", shorter than the name "QL-R55IV", so that port goes. After 255 filler characters
// the rest of the line is read as a piece of its own, "QL-800", and matches. The byte E9 in the
// list is the same letter as C3 A9 in the UTF-8 port name, while C3 A9 in the list is read as two
// characters and does not match.
const RuleCase kRules[] = {
    {"OtherTypeStays", kOld, OfType(Port("P", 9, "PT"), 1), "", "", {}, false},
    {"UnreadableTypeStays", kOld, Port("P", 9, "PT"), "", "", {"BRD_GetPortConfigNumber 0x80000001 item=0"}, false},
    {"MissingDeviceIdStays", kOld, Port("P", 0, "PT"), "", "", {}, false},
    {"ListedIdStaysWithoutItsNameRead", kOld, Port("P", 42, "PT"), "7\r\n42\n", "",
     {"BRD_GetPortConfigString 0x80000001 item=4"}, false},
    {"IdListLineIsALeadingNumber", kOld, Port("P", 42, "PT"), "  +42 printers\r\n", "", {}, false},
    {"IdListTextWithoutDigitsIsZero", kOld, Port("P", 9, "PT"), "none\r\n", "", {}, true},
    {"UnlistedNameGoes", kOld, Port("P", 9, "PT"), "", "QL-800\r\n", {}, true},
    {"ListedNameStays", kOld, Port("P", 9, "QL-800"), "", "QL-800\r\n", {}, false},
    {"LineEndingInCrLfMatchesTheWholeLine", kOld, Port("P", 9, "QL-R55IV"), "", "QL-R55IV\r\n", {}, false},
    {"NameThatIsAPrefixOfALineStays", kOld, Port("P", 9, "QL-R55"), "", "QL-R55IV\r\n", {}, false},
    {"NameLongerThanTheLineGoes", kOld, Port("P", 9, "QL-R55IVX"), "", "QL-R55IV\r\n", {}, true},
    {"LineCutAtItsFirstCarriageReturn", kOld, Port("P", 9, "QL-R55IV"), "", "QL-R55\rIV\n", {}, true},
    {"ModelConstantKeepsItsPrefixFromItsVersion", kModelConstantVersion, Port("P", 9, "QL-R55"), "", "", {}, false},
    {"ModelConstantItself", kModelConstantVersion, Port("P", 9, "QL-R55IV"), "", "", {}, false},
    {"ModelConstantDoesNotKeepLongerNames", kModelConstantVersion, Port("P", 9, "QL-R55IVX"), "", "", {}, true},
    {"ModelConstantNotBeforeItsVersion", kOld, Port("P", 9, "QL-R55"), "", "", {}, true},
    {"EmptyNameMatchesTheModelConstant", kModelConstantVersion, Port("P", 9, ""), "", "", {}, false},
    {"EmptyNameMatchesAnyLine", kOld, Port("P", 9, ""), "", "X\n", {}, false},
    {"UnreadableNameGoes", kModelConstantVersion, Port("P", 9, "QL-R55"), "", "QL-R55\n",
     {"BRD_GetPortConfigString 0x80000001 item=4 times=1"}, true},
    {"NameWithoutSizeAnswerGoes", kModelConstantVersion, Port("P", 9, "QL-R55"), "", "QL-R55\n",
     {"BRD_GetPortConfigString 0 item=4 times=1"}, true},
    {"NameReadFailingAfterTheSizeGoes", kModelConstantVersion, Port("P", 9, "QL-R55"), "", "QL-R55\n",
     {"BRD_GetPortConfigString 0x80000009 item=4 times=1", "BRD_GetPortConfigString 0x80000001 item=4"}, true},
    {"LongLinesAreReadInPieces", kOld, Port("P", 9, "QL-800"), "", std::string(255, 'x') + "QL-800\n", {}, false},
    {"ModelListIsEightBitText", kOld, Port("P", 9, "QL-\xC3\xA9"), "", "QL-\xE9\r\n", {}, false},
    {"ModelListInUtf8DoesNotMatchNonAsciiNames", kOld, Port("P", 9, "QL-\xC3\xA9"), "", "QL-\xC3\xA9\r\n", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PortRuleTest, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// --- Names and their order ---

TEST(SplitStringTest, CutsAtZerosKeepsEmptyNamesDropsTheTailAndSortsBy16BitValue) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> names;
  };
  // The lengths are given because the texts contain zeros, at which a plain literal would end. In
  // the fourth case the pieces are "B", "" and "A", and "rest" is dropped because no zero ends it;
  // sorted, the empty name comes first. In the last case U+1D400 begins with the unit D835, so it
  // sorts before FF21 although its code point is higher.
  const Case cases[] = {
      {u"", {}},
      {u"tail", {}},
      {std::u16string(u"B\0A\0", 4), {u"A", u"B"}},
      {std::u16string(u"B\0\0A\0rest", 9), {u"", u"A", u"B"}},
      {std::u16string(u"\uFF21\0\U0001D400\0\u00E9\0a\0", 9), {u"a", u"\u00E9", u"\U0001D400", u"\uFF21"}},
  };
  for (const Case& c : cases) {
    std::list<winplat::WideString> names;
    // The size is passed along, so a last name counts only if its zero is part of the text.
    SplitString(reinterpret_cast<const WCHAR*>(c.text.data()), static_cast<unsigned int>(c.text.size()), &names);
    std::vector<std::u16string> got;
    // Copied into standard strings so that both lists have the same type and can be compared as a
    // whole.
    for (const auto& name : names) got.emplace_back(name.begin(), name.end());
    EXPECT_EQ(got, c.names) << Narrow(c.text);
  }
}

class PortOrderTest : public WinSetupMachine {};

TEST_F(PortOrderTest, PortsAreVisitedInUtf16OrderNotInUtf8Order) {
  SetUpService(64, kGateVersion);
  // Full-width B (U+FF22) sorts after the surrogate pair of U+1D400 in UTF-16, before it in
  // UTF-8; the empty name sorts first.
  const char* fullWidthB = "\xEF\xBC\xA2";
  // Its first UTF-16 unit is D835, below FF22, but its first UTF-8 byte is F0, above EF. A sort on
  // the UTF-8 bytes would therefore swap the last two names.
  const char* mathA = "\xF0\x9D\x90\x80";
  // Neither ID 9 nor the model "PT" is listed, so every port is deleted and the call log shows the
  // complete visiting order.
  SetPorts({Port(fullWidthB, 9, "PT"), Port("b", 9, "PT"), Port(mathA, 9, "PT"), Port("", 9, "PT"),
            Port("\xC3\xA9", 9, "PT"), Port("A", 9, "PT")});
  EXPECT_EQ(RunInKit(), 0u);
  // The table would only show that the ports are gone, so the order is taken from the logged
  // calls.
  EXPECT_THAT(Deleted(), ElementsAre("", "A", "b", "\xC3\xA9", mathA, fullWidthB));
  EXPECT_TRUE(PortsLeft().empty());
}

// --- The program ---

class WinSetupProgramTest : public WinSetupMachine {
 protected:
  // Copies the built program into a folder of the kit and starts it from C:\Kit, as its lists and
  // plug-in are looked up in the current directory. Any earlier copy is overwritten, which lets
  // one test run it repeatedly.
  DWORD RunProgram(const std::string& built, const std::string& bin) {
    const std::string host = Host("C:\\Kit\\" + bin);
    std::filesystem::create_directories(host);
    std::filesystem::copy_file(built, host + "/winsetup", std::filesystem::copy_options::overwrite_existing);
    char* previous = getcwd(nullptr, 0);
    EXPECT_EQ(_chdir("C:\\Kit"), 0);
    // The path is relative to C:\Kit, so the change of directory has to come first.
    const int status = system(("\"" + bin + "\\winsetup.exe\"").c_str());
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    // The conversion keeps all 32 bits, so a result with the top bit set, negative as an int,
    // compares equal to its DWORD constant.
    return static_cast<DWORD>(status);
  }
};

// Three runs on one machine, in an order that matters: the two failing ones leave the ports and
// the key untouched, so the last can still do the whole work.
TEST_F(WinSetupProgramTest, ReportsEveryResultWithAllItsBits) {
  SetUpService(64, kGateVersion);
  SetPorts(MixedPorts());
  std::filesystem::remove(Host("C:\\Kit\\Replace.DLL"));
  EXPECT_EQ(RunProgram(WINSETUP_PROGRAM, "Bin\\BRD64"), kWinSetupCopyFailure);
  // The plug-in is still missing as well, but the result is now the general failure, because the
  // property file is needed before the copy.
  RemoveWindowsFile(kPropertyFile);
  EXPECT_EQ(RunProgram(WINSETUP_PROGRAM, "Bin\\BRD64"), kWinSetupFailure);
  // Puts back both missing files for the full run.
  WriteWindowsFile(kPropertyFile, BasePropertyText());
  WriteWindowsFile("C:\\Kit\\Replace.DLL", kPlugin);
  EXPECT_EQ(RunProgram(WINSETUP_PROGRAM, "Bin\\BRD64"), 0u);
  EXPECT_THAT(PortsLeft(), ElementsAreArray(kPrunedPorts));
  EXPECT_EQ(PropertyText(), DonePropertyText());
}

// winsetup built with an operator new that fails on demand (FailingAllocation.h): whichever
// allocation fails, the program ends with one of its results, never with an abort.
TEST_F(WinSetupProgramTest, FailingAllocationsEndInAResult) {
  testsupport::TempDir scratch;
  const std::string countFile = scratch.File("count");
  // Builds the machine afresh for each run, since an earlier one may have copied the plug-in,
  // deleted ports or set the key. With the key set, the next run would end early and not reach the
  // later allocations.
  auto arrange = [this] {
    SetUpService(64, kGateVersion);
    SetPorts(MixedPorts());
  };
  arrange();
  setenv("LSAN_OPTIONS", testsupport::kKnownLeaksOption, 1);
  setenv("BRINDLE_ALLOCATION_COUNT", countFile.c_str(), 1);
  // A first run in which nothing fails writes the number of allocations to the count file. It must
  // succeed, or the count would not cover the whole flow.
  ASSERT_EQ(RunProgram(WINSETUP_FAILING_PROGRAM, "Bin\\BRD64"), 0u);
  unsetenv("BRINDLE_ALLOCATION_COUNT");
  const unsigned long total = testsupport::AllocationCount(countFile);
  // With a count of 0 the loop below would have nothing to test and would pass unnoticed.
  ASSERT_GT(total, 0u);
  for (unsigned long n : testsupport::FailurePoints(total, 40)) {
    arrange();
    // Set only after arrange() and removed right after the run, so that just this one program run
    // sees it.
    setenv("BRINDLE_FAIL_ALLOCATION", std::to_string(n).c_str(), 1);
    const DWORD status = RunProgram(WINSETUP_FAILING_PROGRAM, "Bin\\BRD64");
    unsetenv("BRINDLE_FAIL_ALLOCATION");
    // Which of the three results appears depends on where the allocation failed, so any of them is
    // accepted; a crash or an abort would give another status.
    EXPECT_TRUE(status == kWinSetupSuccess || status == kWinSetupFailure || status == kWinSetupCopyFailure)
        << "allocation " << n << ": status " << status;
  }
  unsetenv("LSAN_OPTIONS");
}

// The libraries are copied to the x86 folder while those in the 64-bit folder stay, so both places
// would work and only the installed plug-in tells which one was used.
TEST_F(WinSetupProgramTest, The32BitBuildUsesThe32BitProgramFolder) {
  SetUpService(64, kGateVersion);
  SetPorts(MixedPorts());
  const std::string x86 = "C:\\Program Files (x86)\\norde\\brindle\\";
  for (const char* dll : {"BRDIF.DLL", "PortConfig.DLL"}) {
    // Creating a folder that already exists is no error, so the second pass of the loop does no
    // harm.
    std::filesystem::create_directories(Host(x86));
    std::filesystem::copy_file(Host(std::string(kServiceFolder) + dll), Host(x86 + dll));
  }
  EXPECT_EQ(RunProgram(WINSETUP32_PROGRAM, "Bin\\BRD32"), 0u);
  EXPECT_EQ(testsupport::ReadFile(Host(x86 + "Replace.DLL")), kPlugin);
  // PluginInstalled() looks in the 64-bit folder, which the 32-bit program must leave without the
  // plug-in.
  EXPECT_FALSE(PluginInstalled());
  EXPECT_THAT(PortsLeft(), ElementsAreArray(kPrunedPorts));
}

}  // namespace
}  // namespace wintest
