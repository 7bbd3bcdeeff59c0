// The Windows kit applied under wine with its real programs: the kit folder comes from the
// packaging script with the win32 builds of kitrunner, drvsetup and winsetup and the win64
// build of winsetup, inside drive C of a fresh 64-bit wine prefix. The prefix has the driver
// product's folders, version and package file, the brindle service as a real service
// ("NORDE_Brindle", the stand-in service program ServiceStandin.exe) with its stand-in
// libraries, property file and ports, and wine's own spooler, running. kitrunner runs from the
// kit's root with a key waiting on its input.
//
// The service stand-in journals each stop and start together with the first line of two
// files: the plug-in that winsetup installs and a module that drvsetup -c copies. Seeing the
// plug-in but not the module at the stop, and both at the start, shows that winsetup ran
// before the services were stopped and the module replacement while they were down.
//
// All tests share one prefix, made once (a gtest Environment); its wine server is kept alive
// between the wine commands, so that the services run on from one command to the next, and
// is ended after the last test. 32-bit programs run only inside the kit runs, as few as
// possible, because some hosts run them through an emulator. Skips when wine or the Windows
// builds are missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "PortStore.h"
#include "Process.h"
#include "WinePrefix.h"

namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

const char kUninstallKey[] =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9A14-7B3D-4F60-A1E8-3D9B0C47F215}";
const char kListKey[] = "HKLM\\Software\\NORDE\\NORDE Quarra 4";
const char kBrindle[] = "NORDE_Brindle";
const char kSpooler[] = "Spooler";

// Folders and files inside drive C.
const char kKit[] = "kitwine/Kit";
const char kServiceProgramFolder[] = "kitwine/service";
const char kStateFolder[] = "kitwine/state";
const char kStateFolderWindows[] = "C:\\kitwine\\state";
const char kServiceFolder[] = "Program Files/norde/brindle";
const char kPropertyFile[] = "ProgramData/norde/brindle/brd.setting";
const char kPlugin[] = "Program Files/norde/brindle/Replace.DLL";
const char kZenthrop64[] = "Program Files/NORDE/NORDE Quarra 4/Zenthrop/QRAZth.dll";
const char kZenthrop32[] = "Program Files (x86)/NORDE/NORDE Quarra 4/Zenthrop/QRAZth.dll";
const char kLanguage64[] = "windows/system32/qraqlco.dll";
const char kPackageFile[] = "windows/system32/spool/drivers/x64/3/QRA_Package.ini";

const char kPropertyText[] = "<xmlroot>\r\n</xmlroot>\r\n";
const char kGateFree[] = "0x305FFFF";
const char kModules[][16] = {"QRAZth.dll", "QRAZth64.dll", "qraqlco.dll", "qraqlco64.dll"};
// Ports of the service: one kept by its device ID in the example VBZR.txt, one kept by its
// model in the example devicelist.txt, one pruned.
const char kKeptById[] = "USB001";
const char kKeptByModel[] = "USB002";
const char kPruned[] = "USB003";

// The programs under test and the stand-ins, from the win32 and win64 build trees.
struct Programs {
  const char* kitrunner = KITRUNNER_EXE32;
  const char* drvsetup = DRVSETUP_EXE32;
  const char* winsetup32 = WINSETUP_EXE32;
  const char* winsetup64 = WINSETUP_EXE64;
  const char* standins64 = WINSTANDIN_DIR64;

  std::vector<std::string> Files() const {
    return {kitrunner, drvsetup, winsetup32, winsetup64, std::string(standins64) + "/BRDIF.DLL",
            std::string(standins64) + "/PortConfig.DLL", std::string(standins64) + "/ServiceStandin.exe"};
  }
};

// The wine prefix with the kit and the brindle service, made once before the first test and
// ended after the last one.
class KitPrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    s_wine = testsupport::FindWine();
    if (s_wine.empty()) return;
    for (const std::string& file : Programs().Files()) {
      if (!fs::exists(file)) {
        s_missing = file;
        return;
      }
    }
    const std::map<std::string, std::string> state = {{"NORDE_STANDIN_STATE", kStateFolderWindows}};
    s_prefix = std::make_unique<testsupport::WinePrefix>(s_wine, state);
    s_ready = Boot() && InstallKit() && InstallService();
  }

  void TearDown() override { s_prefix.reset(); }

  static bool HasWine() { return !s_wine.empty(); }
  static const std::string& Missing() { return s_missing; }
  static bool Ready() { return s_ready; }

  static testsupport::ProcessResult Wine(std::vector<std::string> arguments) { return s_prefix->Wine(std::move(arguments)); }

  // Runs kitrunner from the kit's root with a key press waiting on its input.
  static testsupport::ProcessResult ApplyKit() {
    return testsupport::RunProcess({"sh", "-c", "cd \"$0\" && exec \"$1\" kitrunner.exe", DriveC(kKit), s_wine}, "\n",
                                   s_prefix->Environment());
  }

  static std::string DriveC(const std::string& path) { return s_prefix->DriveC(path); }

 private:
  // Makes the prefix, then keeps its wine server alive between the commands: services end
  // with the server, which by default stops 3 s after the last command. The server lingers
  // two minutes, not for ever, so that a test program that dies before TearDown leaves
  // nothing running for long. The server and the prefix's system processes, which live on,
  // get no output pipe of ours to hold open.
  static bool Boot() {
    if (!s_prefix->Boot()) return false;
    const std::map<std::string, std::string> environment = s_prefix->Environment();
    const std::string server = s_prefix->Server();
    testsupport::RunProcess({server, "-w"}, "", environment);
    const std::string detached = "exec \"$@\" </dev/null >/dev/null 2>&1";
    return testsupport::RunProcess({"sh", "-c", detached, "sh", server, "-p120"}, "", environment).exitCode == 0 &&
           testsupport::RunProcess({"sh", "-c", detached, "sh", s_wine, "cmd", "/c", "exit", "0"}, "", environment)
                   .exitCode == 0;
  }

  // The kit folder from the packaging script, with the printer maker's files as stand-ins,
  // and the driver product that drvsetup works on.
  static bool InstallKit() {
    const Programs programs;
    const std::string supplied = s_prefix->Scratch("supplied");
    for (const char* bits : {"BRD32", "BRD64"}) {
      fs::create_directories(supplied + "/" + bits);
      testsupport::WriteFile(supplied + "/" + bits + "/Replace.DLL", std::string("plug-in ") + bits + "\r\n");
    }
    fs::create_directories(supplied + "/Module");
    for (const char* module : kModules) testsupport::WriteFile(supplied + "/Module/" + module, std::string("module ") + module + "\r\n");
    fs::create_directories(fs::path(DriveC(kKit)).parent_path());
    const testsupport::ProcessResult packaged =
        testsupport::RunProcess({PACKAGE_SCRIPT, "--kitrunner", programs.kitrunner, "--drvsetup", programs.drvsetup,
                                 "--winsetup32", programs.winsetup32, "--winsetup64", programs.winsetup64, supplied,
                                 DriveC(kKit)});
    if (packaged.exitCode != 0) {
      ADD_FAILURE() << "packaging: " << packaged.err;
      return false;
    }
    for (const char* file : {kZenthrop64, kZenthrop32, kPackageFile}) fs::create_directories(fs::path(DriveC(file)).parent_path());
    return Wine({"reg", "add", kUninstallKey, "/v", "DisplayVersion", "/t", "REG_SZ", "/d", "4.52.0", "/f", "/reg:32"})
               .exitCode == 0;
  }

  // The brindle service: its libraries where winsetup loads them, and the service program,
  // which journals the plug-in and a driver module at each stop and start.
  static bool InstallService() {
    const Programs programs;
    fs::create_directories(DriveC(kServiceFolder));
    fs::create_directories(DriveC(kStateFolder));
    fs::create_directories(fs::path(DriveC(kPropertyFile)).parent_path());
    for (const char* library : {"BRDIF.DLL", "PortConfig.DLL"}) {
      fs::copy_file(std::string(programs.standins64) + "/" + library, DriveC(kServiceFolder) + "/" + library);
    }
    fs::create_directories(DriveC(kServiceProgramFolder));
    fs::copy_file(std::string(programs.standins64) + "/ServiceStandin.exe", DriveC(kServiceProgramFolder) + "/ServiceStandin.exe");
    testsupport::WriteFile(DriveC(kServiceProgramFolder) + "/watched.txt",
                           "C:\\Program Files\\norde\\brindle\\Replace.DLL\r\n"
                           "C:\\Program Files\\NORDE\\NORDE Quarra 4\\Zenthrop\\QRAZth.dll\r\n");
    return Wine({"sc", "create", kBrindle, "binPath=", "C:\\kitwine\\service\\ServiceStandin.exe C:\\kitwine\\service"})
               .exitCode == 0;
  }

  static std::string s_wine;
  static std::string s_missing;
  static std::unique_ptr<testsupport::WinePrefix> s_prefix;
  static bool s_ready;
};

std::string KitPrefix::s_wine;
std::string KitPrefix::s_missing;
std::unique_ptr<testsupport::WinePrefix> KitPrefix::s_prefix;
bool KitPrefix::s_ready = false;

::testing::Environment* const g_kitPrefix = ::testing::AddGlobalTestEnvironment(new KitPrefix);

// Each test starts from the machine as the kit finds it: nothing of the kit applied, the
// spooler and the brindle service running, no registry list.
class KitRunnerWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KitPrefix::HasWine()) GTEST_SKIP() << "wine is not installed";
    if (!KitPrefix::Missing().empty()) GTEST_SKIP() << KitPrefix::Missing() << " is not built (presets win32 and win64)";
    ASSERT_TRUE(KitPrefix::Ready()) << "the wine prefix with the kit could not be made";
    for (const char* file : {kPlugin, kZenthrop64, kZenthrop32, kLanguage64}) fs::remove(DriveC(file));
    testsupport::WriteFile(DriveC(kPackageFile), "[QRA]");
    testsupport::WriteFile(DriveC(kPropertyFile), kPropertyText);
    testsupport::WriteFile(State("version"), kGateFree);
    testsupport::WriteFile(State("calls"), "");
    standin::PortTable table;
    for (const auto& [name, deviceId, model] : {std::make_tuple(kKeptById, 2216u, "QL-700"),
                                                 std::make_tuple(kKeptByModel, 9u, "QL-810W"),
                                                 std::make_tuple(kPruned, 10u, "PT-9")}) {
      standin::StoredPort port = standin::MakePort(name, 0, name, deviceId, "");
      port.items[4] = standin::PortValue{standin::PortValue::kText, 0, model};
      table.ports.push_back(port);
    }
    ASSERT_TRUE(standin::PortStore(State("ports")).Replace(table));
    fs::remove(ServiceFile(std::string(kBrindle) + ".refuse-stop"));
    KitPrefix::Wine({"reg", "delete", kListKey, "/v", "Service", "/f", "/reg:32"});
    for (const char* service : {kSpooler, kBrindle}) {
      if (ServiceState(service) != "RUNNING") KitPrefix::Wine({"net", "start", service});
      ASSERT_EQ(ServiceState(service), "RUNNING") << service;
    }
    testsupport::WriteFile(ServiceFile("journal.txt"), "");
  }

  static std::string DriveC(const std::string& path) { return KitPrefix::DriveC(path); }
  static std::string State(const std::string& name) { return DriveC(kStateFolder) + "/" + name; }
  static std::string ServiceFile(const std::string& name) { return DriveC(kServiceProgramFolder) + "/" + name; }
  static std::string Read(const std::string& path) { return fs::exists(path) ? testsupport::ReadFile(path) : "<none>"; }

  // The state word of "sc query", e.g. "RUNNING".
  static std::string ServiceState(const std::string& service) {
    std::istringstream in(KitPrefix::Wine({"sc", "query", service}).out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key, colon, number, state;
      if (words >> key >> colon >> number >> state && key == "STATE") return state;
    }
    return "<unknown>";
  }

  // The registry list of stopped services, as the 32-bit kitrunner sees it.
  static std::string StoppedList() {
    std::istringstream in(KitPrefix::Wine({"reg", "query", kListKey, "/v", "Service", "/reg:32"}).out);
    for (std::string line; std::getline(in, line);) {
      const size_t type = line.find("REG_SZ");
      if (type == std::string::npos) continue;
      const size_t text = line.find_first_not_of(' ', type + 6);
      const size_t end = line.find_last_not_of("\r ");
      return text == std::string::npos ? "" : line.substr(text, end + 1 - text);
    }
    return "<missing>";
  }

  // Splits the console output at its line ends; the last element is the unfinished line.
  static std::vector<std::string> ConsoleLines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(out.substr(start, end - start));
    }
    lines.push_back(out.substr(start));
    return lines;
  }

  static std::vector<std::string> Journal() {
    std::vector<std::string> lines = testsupport::Lines(testsupport::ReadFile(ServiceFile("journal.txt")));
    for (std::string& line : lines) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
  }

  static std::vector<std::string> Ports() {
    std::vector<std::string> names;
    for (const auto& port : standin::PortStore(State("ports")).Snapshot().ports) names.push_back(port.name);
    return names;
  }
};

TEST_F(KitRunnerWineTest, AppliesTheWholeKitOn64BitWindows) {
  const testsupport::ProcessResult result = KitPrefix::ApplyKit();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(ConsoleLines(result.out), ElementsAre("Patch Apply Success.", "Press any key."));
  // Stopped after winsetup installed the 64-bit plug-in, started after drvsetup -c copied
  // the modules.
  EXPECT_THAT(Journal(), ElementsAre("NORDE_Brindle stop\tplug-in BRD64\t-",
                                     "NORDE_Brindle start\tplug-in BRD64\tmodule QRAZth64.dll"));
  EXPECT_EQ(StoppedList(), "NORDE_Brindle");
  EXPECT_EQ(ServiceState(kSpooler), "RUNNING");
  EXPECT_EQ(ServiceState(kBrindle), "RUNNING");
  // drvsetup -c: the modules for 64-bit Windows, and the package file marked.
  EXPECT_EQ(Read(DriveC(kZenthrop64)), "module QRAZth64.dll\r\n");
  EXPECT_EQ(Read(DriveC(kZenthrop32)), "module QRAZth.dll\r\n");
  EXPECT_EQ(Read(DriveC(kLanguage64)), "module qraqlco64.dll\r\n");
  EXPECT_EQ(Read(DriveC(kPackageFile)), "[QRA_KVD]");
  // winsetup from Bin\BRD64: ports pruned and the work marked done.
  EXPECT_THAT(Ports(), ElementsAre(kKeptById, kKeptByModel));
  EXPECT_THAT(Read(DriveC(kPropertyFile)), ::testing::HasSubstr("REPLACE_PATCH_APPLY_DONE"));
}

TEST_F(KitRunnerWineTest, BrindleThatWillNotStopLeavesTheSpoolerRunning) {
  testsupport::WriteFile(ServiceFile(std::string(kBrindle) + ".refuse-stop"), "");
  const testsupport::ProcessResult result = KitPrefix::ApplyKit();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(ConsoleLines(result.out), ElementsAre("Error: Stop Services Failure.", "Press any key."));
  EXPECT_THAT(Journal(), ElementsAre("NORDE_Brindle refuse-stop\tplug-in BRD64\t-"));
  // A refused stop request is recorded all the same.
  EXPECT_EQ(StoppedList(), "NORDE_Brindle");
  // The spooler, stopped before the brindle service refused, is started again.
  EXPECT_EQ(ServiceState(kSpooler), "RUNNING");
  EXPECT_EQ(ServiceState(kBrindle), "RUNNING");
  // No module replacement.
  EXPECT_EQ(Read(DriveC(kZenthrop64)), "<none>");
  EXPECT_EQ(Read(DriveC(kPackageFile)), "[QRA]");
}

}  // namespace
