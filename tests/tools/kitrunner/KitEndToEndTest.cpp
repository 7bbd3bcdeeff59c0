// The packaged Windows kit applied on the simulated machine: the kit folder comes from the
// packaging script with the Linux builds of kitrunner, drvsetup and winsetup, and kitrunner
// runs as a program from the kit's root, starting the others through the machine's command
// interpreter. The machine has the driver product with its drivers and printers, the
// spooler, and the brindle service with dependents, its stand-in libraries, property file
// and ports. Each scenario checks the console output, the exit status, the timeline of
// children, service requests, printer deletions and file copies, the services' states
// afterwards, the registry list of stopped services, and what winsetup did to the service:
// the plug-in of the right bitness installed, the ports pruned, the completion key set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "KitMachine.h"
#include "PortStore.h"

namespace kittest {
namespace {

using ::testing::ElementsAreArray;
using wintest::RegistryStore;

const char kUninstallKey[] = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9A14-7B3D-4F60-A1E8-3D9B0C47F215}";
const char kZenthrop[] = "C:\\Program Files\\NORDE\\NORDE Quarra 4\\Zenthrop\\QRAZth.dll";
const char kZenthropX86[] = "C:\\Program Files (x86)\\NORDE\\NORDE Quarra 4\\Zenthrop\\QRAZth.dll";
const char kLanguage[] = "C:\\Windows\\system32\\qraqlco.dll";
const char kPackage64[] = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QRA_Package.ini";
const char kPackage32[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\QRA_Package.ini";
const char kModules[][16] = {"QRAZth.dll", "QRAZth64.dll", "qraqlco.dll", "qraqlco64.dll"};
const char kServiceFolder[] = "C:\\Program Files\\norde\\brindle\\";
const char kPropertyFile[] = "C:\\ProgramData\\norde\\brindle\\brd.setting";
const char kPropertyText[] = "<xmlroot>\r\n</xmlroot>\r\n";
const char kPluginTarget[] = "C:\\Program Files\\norde\\brindle\\Replace.DLL";
// Ports of the service: one kept by its device ID in the example VBZR.txt, one kept by its
// model in the example devicelist.txt, one deleted.
const char kKeptById[] = "USB001";
const char kKeptByModel[] = "USB002";
const char kPruned[] = "USB003";

// One application of the kit: the machine, then what the person sees, the timeline, the
// states of the spooler and the brindle service afterwards, and the registry list.
struct KitCase {
  const char* name;
  int bits;
  std::function<void()> setUp;
  std::string output;
  std::vector<std::string> timeline;
  std::string spoolerState;
  std::string brindleState;
  // Outlives the restart: a successful run still expects the names here, and "<missing>" stands
  // for no list at all.
  std::string stoppedList;
  const char* plugin;  // the kit's plug-in that winsetup installed, or null for none
};

void PrintTo(const KitCase& c, std::ostream* out) { *out << c.name; }

class KitEndToEndTest : public KitMachineTest, public ::testing::WithParamInterface<KitCase> {
 protected:
  // The steps build on one another. The machine must exist before anything is placed on it, and
  // the kit must be packaged before the scenario's change, since ModuleMissingFromTheKit deletes a
  // file from it.
  void SetUp() override {
    const KitCase& c = GetParam();
    CreateKitMachine(c.bits);
    // On 64-bit Windows the key lies under WOW6432Node, where the registry keeps the software keys
    // of 32-bit programs; DriverProductAbsent deletes it there.
    RegistryStore::SetValue(std::string(c.bits == 64 ? "HKLM\\SOFTWARE\\WOW6432Node\\" : "HKLM\\SOFTWARE\\") + kUninstallKey,
                            "DisplayVersion", {REG_SZ, winplat::sim::RegistryString("4.52.0")});
    MachineSetup::AddDriver("Norde QL-800", std::string("Norde QL Language Monitor 4"));
    MachineSetup::AddDriver("Norde QL-R12", std::string("Norde QL-R12 Language Monitor 4"));
    MachineSetup::AddPrinter("Norde QL-800", "USB001", "Norde QL-800");
    // This queue uses the same driver as the first but a serial port. It is missing from
    // kDeletions, so a run that deletes it fails the timeline check.
    MachineSetup::AddPrinter("Norde QL-800 serial", "COM1:", "Norde QL-800");
    MachineSetup::AddPrinter("Norde QL-R12 #2", "USB004", "Norde QL-R12");
    std::filesystem::create_directories(Host("C:\\Program Files\\NORDE\\NORDE Quarra 4\\Zenthrop"));
    if (c.bits == 64) std::filesystem::create_directories(Host("C:\\Program Files (x86)\\NORDE\\NORDE Quarra 4\\Zenthrop"));
    WriteWindowsFile(c.bits == 64 ? kPackage64 : kPackage32, "[QRA]");
    InstallService();
    PackageKit();
    c.setUp();
    // Drops the calls made while arranging, so that the timeline starts with the kit's first step.
    // Faults added by the scenario stay in force.
    MachineSetup::ClearCalls();
  }

  // The brindle service as winsetup finds it: its stand-in libraries, its property file and
  // three ports.
  void InstallService() {
    for (const char* library : {"BRDIF", "PortConfig"}) {
      const std::string target = Host(std::string(kServiceFolder)) + "/" + library + ".DLL";
      std::filesystem::create_directories(Host(kServiceFolder));
      std::filesystem::copy_file(std::string(WINSTANDIN_DIR) + "/" + library + ".so", target);
    }
    // Written as decimal text: 0x3040200 becomes 50594304.
    testsupport::WriteFile(m_state.File("version"), std::to_string(0x3040200));
    WriteWindowsFile(kPropertyFile, kPropertyText);
    standin::PortTable table;
    for (const auto& [name, deviceId, model] : {std::make_tuple(kKeptById, 2216u, "QL-700"),
                                                 std::make_tuple(kKeptByModel, 9u, "QL-810W"),
                                                 std::make_tuple(kPruned, 10u, "PT-9")}) {
      standin::StoredPort port = standin::MakePort(name, 0, name, deviceId, "");
      port.items[4] = standin::PortValue{standin::PortValue::kText, 0, model};
      table.ports.push_back(port);
    }
    ASSERT_TRUE(standin::PortStore(m_state.File("ports")).Replace(table));
  }

  // Opens the store afresh on each call, so the result reflects what winsetup wrote from its own
  // process. Names come in stored order, which the test's matcher compares too.
  std::vector<std::string> Ports() const {
    std::vector<std::string> names;
    for (const auto& port : standin::PortStore(m_state.File("ports")).Snapshot().ports) names.push_back(port.name);
    return names;
  }

  // The printer maker's files as stand-ins, and the kit packaged from them.
  void PackageKit() {
    const std::string supplied = m_supplied.path();
    for (const char* bits : {"BRD32", "BRD64"}) {
      std::filesystem::create_directories(supplied + "/" + bits);
      // The content names the folder it came from, so the text of the installed plug-in shows
      // which of the two winsetup folders was used: "plug-in BRD64" after a run in BRD64.
      testsupport::WriteFile(supplied + "/" + bits + "/Replace.DLL", std::string("plug-in ") + bits);
    }
    std::filesystem::create_directories(supplied + "/Module");
    for (const char* module : kModules) testsupport::WriteFile(supplied + "/Module/" + module, std::string("module ") + module);
    // Only the drive's root is created. The script has to make the Kit folder itself, as it
    // refuses one that exists already.
    std::filesystem::create_directories(Host("C:\\"));
    const testsupport::ProcessResult packaged =
        testsupport::RunProcess({PACKAGE_SCRIPT, "--kitrunner", KITRUNNER_PROGRAM, "--drvsetup", DRVSETUP_PROGRAM,
                                 "--winsetup32", WINSETUP32_PROGRAM, "--winsetup64", WINSETUP64_PROGRAM, supplied,
                                 Host("C:\\") + "/Kit"});
    ASSERT_EQ(packaged.exitCode, 0) << packaged.err;
  }

  // Runs kitrunner from the kit's root with a key waiting on its input.
  testsupport::ProcessResult ApplyKit() {
    const std::string root = Host(kKitRoot);
    // The root is passed as $0 and quoted, so a path with spaces survives the shell. exec replaces
    // the shell with kitrunner, so the status collected is the program's own. The newline on
    // standard input answers the key prompt.
    return testsupport::RunProcess({"/bin/sh", "-c", "cd \"$0\" && exec ./kitrunner.exe", root}, "\n",
                                   {{"WINPLAT_MACHINE", m_dir.path()}, {"NORDE_STANDIN_STATE", m_state.path()}});
  }

  testsupport::TempDir m_supplied;
  testsupport::TempDir m_state;
};

TEST_P(KitEndToEndTest, AppliesTheKit) {
  const KitCase& c = GetParam();
  const testsupport::ProcessResult result = ApplyKit();
  // Zero is expected in the failing scenarios as well: kitrunner reports its failures in the text,
  // not in the status.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, c.output + "Press any key.");
  EXPECT_THAT(Timeline(true), ElementsAreArray(c.timeline));
  EXPECT_EQ(ServiceState("Spooler"), c.spoolerState);
  EXPECT_EQ(ServiceState("NORDE_Brindle"), c.brindleState);
  EXPECT_EQ(StoppedList(c.bits), c.stoppedList);
  const std::string plugin = Host(kPluginTarget);
  // With no plug-in expected, the run ended before winsetup, so ports and property file must be
  // exactly as InstallService left them.
  if (c.plugin == nullptr) {
    EXPECT_FALSE(testsupport::Exists(plugin));
    EXPECT_THAT(Ports(), ElementsAreArray({kKeptById, kKeptByModel, kPruned}));
    EXPECT_EQ(testsupport::ReadFile(Host(kPropertyFile)), kPropertyText);
  } else {
    EXPECT_EQ(testsupport::Exists(plugin) ? testsupport::ReadFile(plugin) : "<missing>", c.plugin);
    EXPECT_THAT(Ports(), ElementsAreArray({kKeptById, kKeptByModel}));
    EXPECT_THAT(testsupport::ReadFile(Host(kPropertyFile)), ::testing::HasSubstr("REPLACE_PATCH_APPLY_DONE"));
  }
}

// SetUp calls the scenario's function unconditionally, and calling an empty std::function throws,
// so cases with nothing to change name this one.
void Nothing() {}

// These strings and vectors are built at run time, in the order they appear in the file, so they
// have to stand above kKitCases, which copies them.
const std::string kRunQueues = std::string("run ") + kRemoveQueues + " in C:\\Kit";
const std::string kRunModules = std::string("run ") + kReplaceModules + " in C:\\Kit";
const std::vector<std::string> kDeletions = {"delete Norde QL-800", "delete Norde QL-R12 #2"};
// Dependents come before the service they depend on: Fax before Spooler, then the agent, the watch
// and the brindle service. NORDE_BrindleIdle is absent because it is already stopped.
const std::vector<std::string> kStops = {"stop Fax", "stop Spooler", "stop NORDE_BrindleAgent", "stop NORDE_BrindleWatch",
                                         "stop NORDE_Brindle"};
// The exact reverse of kStops, so each service runs before its dependents are started.
const std::vector<std::string> kStarts = {"start NORDE_Brindle", "start NORDE_BrindleWatch", "start NORDE_BrindleAgent",
                                          "start Spooler", "start Fax"};
const std::vector<std::string> kCopies64 = {std::string("copy ") + kZenthrop, std::string("copy ") + kZenthropX86,
                                            std::string("copy ") + kLanguage};
const std::vector<std::string> kCopies32 = {std::string("copy ") + kZenthrop, std::string("copy ") + kLanguage};
// Names in the order of their stop requests. The spooler is stopped as well but does not appear in
// the list.
const char kAllStopped[] = "Fax,NORDE_BrindleAgent,NORDE_BrindleWatch,NORDE_Brindle";

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// winsetup run from the folder, installing the plug-in.
std::vector<std::string> WinSetupIn(const std::string& folder) {
  return {std::string("run ") + kWinSetup + " in C:\\Kit\\Bin\\" + folder, std::string("copy ") + kPluginTarget};
}

const char kPlugin64[] = "plug-in BRD64";
const char kPlugin32[] = "plug-in BRD32";

// A printer deletion or file copy that fails leaves no timeline entry. In QueueRemovalFailing the
// fault hits the second printer: the first deletion is logged, and nothing follows, not even
// winsetup. In BrindleThatWillNotStop the stop request is accepted but never completes, so the
// module run and the brindle starts are missing, the state stays "pending", and both the stop and
// the start message appear. DriverProductAbsent succeeds with no deletions or copies.
const KitCase kKitCases[] = {
    {"WholeKitOn64BitWindows", 64, Nothing, "Patch Apply Success.\n",
     Join({{kRunQueues}, kDeletions, WinSetupIn("BRD64"), kStops, {kRunModules}, kCopies64, kStarts}), "running",
     "running", kAllStopped, kPlugin64},
    {"WholeKitOn32BitWindows", 32, Nothing, "Patch Apply Success.\n",
     Join({{kRunQueues}, kDeletions, WinSetupIn("BRD32"), kStops, {kRunModules}, kCopies32, kStarts}), "running",
     "running", kAllStopped, kPlugin32},
    {"DriverProductAbsent", 64,
     [] { RegistryStore::DeleteKey(std::string("HKLM\\SOFTWARE\\WOW6432Node\\") + kUninstallKey); },
     "Patch Apply Success.\n", Join({{kRunQueues}, WinSetupIn("BRD64"), kStops, {kRunModules}, kStarts}), "running",
     "running", kAllStopped, kPlugin64},
    {"QueueRemovalFailing", 64, [] { MachineSetup::AddFault("DeletePrinter 5 name=Norde%20QL-R12%20#2"); },
     "Error:Delete Printer Queue Failure.\n", {kRunQueues, "delete Norde QL-800"}, "running", "running", "<missing>", nullptr},
    {"BrindleThatWillNotStop", 64,
     [] { ChangeService("NORDE_Brindle", [](auto& s) { s.stopMs = winplat::sim::kNever; }); },
     "Error: Stop Services Failure.\nError: Start Services Failure.\n",
     Join({{kRunQueues}, kDeletions, WinSetupIn("BRD64"), kStops, {"start Spooler", "start Fax"}}), "running", "pending",
     kAllStopped, kPlugin64},
    {"ModuleReplacementFailing", 64,
     [] { std::filesystem::remove_all(MachineTest::Host("C:\\Program Files (x86)\\NORDE")); },
     "Error:Replace QRD Module Failure.\n",
     Join({{kRunQueues}, kDeletions, WinSetupIn("BRD64"), kStops, {kRunModules}, {kCopies64[0]}, kStarts}), "running",
     "running", kAllStopped, kPlugin64},
    // drvsetup fails with ERROR_FILE_NOT_FOUND, which must not read as "driver product absent".
    {"ModuleMissingFromTheKit", 64,
     [] { std::filesystem::remove(MachineTest::Host(std::string(kKitRoot) + "\\Bin\\Module\\QRAZth64.dll")); },
     "Error:Replace QRD Module Failure.\n",
     Join({{kRunQueues}, kDeletions, WinSetupIn("BRD64"), kStops, {kRunModules}, kStarts}), "running", "running",
     kAllStopped, kPlugin64},
    {"BrindleThatWillNotStart", 32, [] { ChangeService("NORDE_Brindle", [](auto& s) { s.disabled = true; }); },
     "Error: Start Services Failure.\n",
     Join({{kRunQueues}, kDeletions, WinSetupIn("BRD32"), kStops, {kRunModules}, kCopies32, {"start Spooler", "start Fax"}}),
     "running", "stopped", kAllStopped, kPlugin32},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, KitEndToEndTest, ::testing::ValuesIn(kKitCases),
                         [](const ::testing::TestParamInfo<KitCase>& info) { return std::string(info.param.name); });

// --- The packaging command ---

class PackageKitTest : public ::testing::Test {
 protected:
  // Writes the printer maker's files, all but `left out`.
  void Supply(const std::string& leftOut = "") {
    std::vector<std::string> files = {"BRD32/Replace.DLL", "BRD64/Replace.DLL"};
    for (const char* module : kModules) files.push_back(std::string("Module/") + module);
    for (const std::string& file : files) {
      // The default empty name equals no entry, so everything is written; otherwise leftOut must
      // match an entry exactly, such as "Module/qraqlco64.dll".
      if (file == leftOut) continue;
      std::filesystem::create_directories(std::filesystem::path(m_supplied.File(file)).parent_path());
      testsupport::WriteFile(m_supplied.File(file), "supplied " + file);
    }
  }
  testsupport::ProcessResult Package() {
    return testsupport::RunProcess({PACKAGE_SCRIPT, "--kitrunner", KITRUNNER_PROGRAM, "--drvsetup", DRVSETUP_PROGRAM,
                                    "--winsetup32", WINSETUP32_PROGRAM, "--winsetup64", WINSETUP64_PROGRAM,
                                    m_supplied.path(), m_out.File("Kit")});
  }
  // Every file of the kit, relative to its root, sorted.
  std::vector<std::string> KitFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_out.File("Kit"))) {
      if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), m_out.File("Kit")).string());
    }
    // Directory iteration has no fixed order. The sort is by character code, so capitals come
    // first: README.txt precedes kitrunner.exe in the expected list.
    std::sort(files.begin(), files.end());
    return files;
  }

  testsupport::TempDir m_supplied;
  testsupport::TempDir m_out;
};

TEST_F(PackageKitTest, LaysOutTheKitFolder) {
  Supply();
  // Supplied for BRD64 only, so one kit shows both outcomes: BRD64 carries the supplied text and
  // BRD32 falls back to the example file.
  testsupport::WriteFile(m_supplied.File("BRD64/VBZR.txt"), "77\r\n");
  const testsupport::ProcessResult result = Package();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(KitFiles(), ElementsAreArray({"Bin/BRD32/Replace.DLL", "Bin/BRD32/VBZR.txt", "Bin/BRD32/devicelist.txt",
                                            "Bin/BRD32/winsetup.exe", "Bin/BRD64/Replace.DLL", "Bin/BRD64/VBZR.txt",
                                            "Bin/BRD64/devicelist.txt", "Bin/BRD64/winsetup.exe", "Bin/Module/QRAZth.dll",
                                            "Bin/Module/QRAZth64.dll", "Bin/Module/qraqlco.dll",
                                            "Bin/Module/qraqlco64.dll", "Bin/drvsetup.exe", "README.txt",
                                            "kitrunner.exe"}));
  EXPECT_EQ(testsupport::ReadFile(m_out.File("Kit/Bin/BRD32/Replace.DLL")), "supplied BRD32/Replace.DLL");
  EXPECT_EQ(testsupport::ReadFile(m_out.File("Kit/Bin/BRD64/Replace.DLL")), "supplied BRD64/Replace.DLL");
  EXPECT_EQ(testsupport::ReadFile(m_out.File("Kit/Bin/BRD64/VBZR.txt")), "77\r\n");
  EXPECT_EQ(testsupport::ReadFile(m_out.File("Kit/Bin/BRD32/VBZR.txt")),
            testsupport::ReadFile(std::string(KIT_EXAMPLES) + "/VBZR.txt"));
  EXPECT_EQ(testsupport::ReadFile(m_out.File("Kit/kitrunner.exe")), testsupport::ReadFile(KITRUNNER_PROGRAM));
  EXPECT_EQ(testsupport::ReadFile(m_out.File("Kit/Bin/drvsetup.exe")), testsupport::ReadFile(DRVSETUP_PROGRAM));
}

// The two refusals are tested in sequence in the same folders. The first must leave no Kit folder
// behind, so the one present in the second half is the one created there.
TEST_F(PackageKitTest, RefusesAMissingSuppliedFileOrAnExistingKit) {
  Supply("Module/qraqlco64.dll");
  testsupport::ProcessResult result = Package();
  EXPECT_NE(result.exitCode, 0);
  EXPECT_THAT(result.err, ::testing::HasSubstr("Module/qraqlco64.dll"));
  EXPECT_FALSE(testsupport::Exists(m_out.File("Kit")));

  // Completes the supplied files, so that the existing folder is the only reason left to refuse.
  Supply();
  std::filesystem::create_directories(m_out.File("Kit"));
  result = Package();
  EXPECT_NE(result.exitCode, 0);
  EXPECT_THAT(result.err, ::testing::HasSubstr("exists already"));
}

}  // namespace
}  // namespace kittest
