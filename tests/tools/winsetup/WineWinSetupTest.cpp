// The real winsetup.exe, 64-bit and 32-bit, under wine with the stand-in DLLs.
//
// Starting wine is slow, so every scenario of both builds runs in one command-interpreter
// session: the test writes a batch file that sets each scenario up (copying prepared state
// files), runs the program, records its exit code and copies what it left behind into a
// snapshot folder; the checks then read the snapshots. The wine prefix is kept in the build
// tree and made once. Skips when wine or the Windows builds are missing. (The prefix and
// loader handling follows tests/tools/drvsetup/DrvSetupWineTest.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "PortStore.h"
#include "Process.h"
#include "StandinState.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

// The two version values are adjacent: 0x305FFFF + 1 is 0x3060000. The gate scenario uses the
// second and must do nothing, the other scenarios use the first and must run, so a threshold moved
// by one in either direction fails a test.
const char kGateFree[] = "0x305FFFF";
const char kGateReached[] = "0x3060000";
const std::string kDone = "<xmlroot>\r\n<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"number\" value=\"1\"/>\r\n</xmlroot>\r\n";
const std::string kBase = "<xmlroot>\r\n</xmlroot>\r\n";
const char kPlugin[] = "plug-in bytes";

// Wine maps drive Z: to the root of the host file system, so an absolute host path only needs the
// drive and turned slashes: "/tmp/run.bat" gives "Z:\tmp\run.bat". A relative path would be
// resolved against the current folder of Z: instead.
std::string WindowsPath(const std::string& host) {
  std::string path = "Z:" + host;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

bool HaveWine() { return std::system("command -v wine >/dev/null 2>&1") == 0; }

// The 64-bit loader runs the session and the 64-bit program natively; the plain "wine" may be
// the 32-bit loader, which some hosts run only through an emulator, many times slower.
std::string WineLoader() {
  const char* wine64 = "/usr/lib/wine/wine64";
  return fs::exists(wine64) ? wine64 : "wine";
}

struct Build {
  const char* tag;
  const char* exe;
  const char* dlls;
  const char* programFiles;
};

const Build kBuilds[] = {
    {"64", WINSETUP64_EXE, WINSTANDIN64_DIR, "Program Files"},
    {"32", WINSETUP32_EXE, WINSTANDIN32_DIR, "Program Files (x86)"},
};

// The ports of the full run: names with non-ASCII characters and a surrogate pair; the rule
// keeps P-listed (device ID in VBZR.txt) and Q-model (listed model), deletes the rest in
// UTF-16 order.
standin::PortTable Ports() {
  // The three ports to delete sort differently by encoding. By UTF-16 units they are 00E9, D835
  // DC00, FF22; by UTF-8 bytes U+FF22 (EF) would come before U+1D400 (F0). The table starts with
  // U+FF22, so deleting in table order would be noticed too.
  standin::PortTable table;
  table.ports = {standin::MakePort("\xEF\xBC\xA2", 0, "USB1", 9, "PT"),       // U+FF22
                 standin::MakePort("P-listed", 0, "USB2", 42, "PT"),
                 standin::MakePort("\xF0\x9D\x90\x80", 0, "USB3", 9, "PT"),  // U+1D400
                 standin::MakePort("Q-model", 0, "USB4", 9, "QL-800"),
                 standin::MakePort("\xC3\xA9", 0, "USB5", 9, "QL-R55IVX")};  // U+00E9
  return table;
}

class WineWinSetupTest : public ::testing::Test {
 protected:
  // Runs the session once for the whole suite. When something is missing it returns with s_ran
  // still false; SetUp repeats the same checks first, so those tests are skipped and do not fail
  // on s_ran.
  static void SetUpTestSuite() {
    if (!HaveWine()) return;
    for (const Build& build : kBuilds) {
      if (!fs::exists(build.exe)) return;
    }
    s_ran = RunAll();
  }
  void SetUp() override {
    if (!HaveWine()) GTEST_SKIP() << "wine is not installed";
    for (const Build& build : kBuilds) {
      if (!fs::exists(build.exe)) GTEST_SKIP() << build.exe << " is not built (presets win32 and win64)";
    }
    ASSERT_TRUE(s_ran) << "the wine session failed";
  }

  // WINEDEBUG=-all silences wine's diagnostics. The empty override for mscoree and mshtml disables
  // both DLLs, which keeps a new prefix from asking to install Mono and Gecko and blocking an
  // unattended run.
  static std::map<std::string, std::string> Environment() {
    return {{"WINEPREFIX", WINE_PREFIX_DIR}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  }

  static bool RunAll();

  // A file the scenario did not leave reads as "<missing>", which keeps it apart from a file that
  // exists but is empty.
  static std::string Snapshot(const std::string& tag, const std::string& name) {
    const std::string path = s_root->File("snapshots/" + tag + "/" + name);
    return testsupport::Exists(path) ? testsupport::ReadFile(path) : "<missing>";
  }
  // The command interpreter prints %ERRORLEVEL% as a signed number, so 0x80000001 is recorded as
  // -2147483647. Reading it as long long and casting to uint32_t gives 0x80000001 back. An unknown
  // tag adds a failure and returns a value that no test expects.
  static uint32_t ExitCode(const std::string& tag) {
    std::istringstream in(testsupport::ReadFile(s_root->File("results.txt")));
    for (std::string word, code; in >> word >> code;) {
      if (word == tag) return static_cast<uint32_t>(std::stoll(code));
    }
    ADD_FAILURE() << "no result for " << tag;
    return 0xFFFFFFFF;
  }
  static std::vector<std::string> PortsOf(const std::string& tag) {
    std::vector<std::string> names;
    for (const auto& port : standin::PortStore::Parse(Snapshot(tag, "ports")).ports) names.push_back(port.name);
    return names;
  }
  // Names come back in the order of the calls, which the full run depends on. Each line of the log
  // carries 12 characters before the escaped port name; a shorter line would make substr throw. A
  // missing log gives the same empty list as an empty one.
  static std::vector<std::string> DeletedIn(const std::string& tag) {
    std::vector<std::string> names;
    const std::string calls = Snapshot(tag, "calls");
    if (calls == "<missing>") return names;
    for (const std::string& line : testsupport::Lines(calls)) names.push_back(standin::Unescape(line.substr(12)));
    return names;
  }

  // Points to the static TempDir inside RunAll, which owns the folder and outlives all tests of
  // the suite. It is null until RunAll has started, so the helpers above may be used only after
  // SetUp has passed.
  static testsupport::TempDir* s_root;
  static bool s_ran;
};

testsupport::TempDir* WineWinSetupTest::s_root = nullptr;
bool WineWinSetupTest::s_ran = false;

bool WineWinSetupTest::RunAll() {
  static testsupport::TempDir root;
  s_root = &root;
  const std::string prefix = WINE_PREFIX_DIR;
  // system.reg marks a prefix that has already been made; only without it is the slow wineboot
  // step run.
  if (!fs::exists(prefix + "/system.reg")) {
    fs::create_directories(prefix);
    if (testsupport::RunProcess({WineLoader(), "wineboot", "-i"}, "", Environment()).exitCode != 0) return false;
  }
  const std::string drive = prefix + "/drive_c/";
  const std::string data = drive + "ProgramData/norde/brindle/";
  // The prefix survives from one test run to the next, so whatever an earlier run installed has to
  // go first. The folder is made again because the batch file's copy commands do not create
  // folders.
  fs::remove_all(drive + "ProgramData/norde");
  fs::create_directories(data);
  const std::string kit = root.File("kit");
  const std::string state = root.File("state");
  const std::string prepared = root.File("prepared");
  for (const std::string& folder : {kit, state, prepared, root.File("snapshots")}) fs::create_directories(folder);
  testsupport::WriteFile(kit + "/VBZR.txt", "42\r\n");
  testsupport::WriteFile(kit + "/devicelist.txt", "QL-800\r\n");
  testsupport::WriteFile(prepared + "/Replace.DLL", kPlugin);
  testsupport::WriteFile(prepared + "/ports", standin::PortStore::Serialize(Ports()));
  testsupport::WriteFile(prepared + "/brd.setting", kBase);
  testsupport::WriteFile(prepared + "/gate-free", kGateFree);
  testsupport::WriteFile(prepared + "/gate-reached", kGateReached);
  testsupport::WriteFile(prepared + "/empty", "");

  const std::string w = WindowsPath(prepared) + "\\";
  const std::string ws = WindowsPath(state) + "\\";
  // Both builds use this same property file, unlike the service folder, which differs per build.
  // The scenarios therefore have to run one after another.
  const std::string property = "C:\\ProgramData\\norde\\brindle\\brd.setting";
  std::string batch = "@echo off\r\n";
  for (const Build& build : kBuilds) {
    const std::string service = std::string("C:\\") + build.programFiles + "\\norde\\brindle\\";
    fs::remove_all(drive + build.programFiles + "/norde");
    fs::create_directories(drive + build.programFiles + "/norde/brindle");
    for (const char* dll : {"BRDIF.DLL", "PortConfig.DLL"}) {
      // copy_file without options throws when the target exists, so this relies on the folder
      // having just been removed and made anew.
      fs::copy_file(std::string(build.dlls) + "/" + dll, drive + build.programFiles + "/norde/brindle/" + dll);
    }
    const std::string exe = WindowsPath(build.exe);
    // scenario tag, version file, property file present, plug-in present
    const struct {
      const char* name;
      const char* version;
      bool property;
      bool plugin;
    } scenarios[] = {
        {"gate", "gate-reached", true, true},
        {"nosetting", "gate-free", false, true},
        {"noplugin", "gate-free", true, false},
        {"full", "gate-free", true, true},
    };
    for (const auto& s : scenarios) {
      const std::string tag = std::string(s.name) + build.tag;
      const std::string snap = WindowsPath(root.File("snapshots/" + tag)) + "\\";
      fs::create_directories(root.File("snapshots/" + tag));
      // Version, ports and call log are overwritten before every run, so no scenario sees the port
      // deletions or logged calls of the one before it.
      batch += "copy /y \"" + w + s.version + "\" \"" + ws + "version\" >nul\r\n";
      batch += "copy /y \"" + w + "ports\" \"" + ws + "ports\" >nul\r\n";
      batch += "copy /y \"" + w + "empty\" \"" + ws + "calls\" >nul\r\n";
      batch += "if exist \"" + service + "Replace.DLL\" del \"" + service + "Replace.DLL\"\r\n";
      // Deleted even when a fresh copy follows, because an earlier scenario may have left its file
      // here and "nosetting" needs it absent.
      batch += "if exist \"" + property + "\" del \"" + property + "\"\r\n";
      if (s.property) batch += "copy /y \"" + w + "brd.setting\" \"" + property + "\" >nul\r\n";
      // The relative name means the kit folder, which is the session's current folder. "noplugin"
      // depends on the copy from the previous scenario being removed.
      batch += "if exist Replace.DLL del Replace.DLL\r\n";
      if (s.plugin) batch += "copy /y \"" + w + "Replace.DLL\" Replace.DLL >nul\r\n";
      batch += "\"" + exe + "\"\r\n";
      // This has to follow the program directly, before another command changes ERRORLEVEL. The
      // space before >> matters: in "echo full64 0>>" the 0 would be taken as a handle number and
      // the code would be lost.
      batch += "echo " + tag + " %ERRORLEVEL% >> \"" + WindowsPath(root.File("results.txt")) + "\"\r\n";
      batch += "copy /y \"" + ws + "ports\" \"" + snap + "ports\" >nul\r\n";
      batch += "copy /y \"" + ws + "calls\" \"" + snap + "calls\" >nul\r\n";
      // Copied only if present, so that a file the program did not leave shows up as "<missing>"
      // in the snapshot.
      batch += "if exist \"" + property + "\" copy /y \"" + property + "\" \"" + snap + "brd.setting\" >nul\r\n";
      batch += "if exist \"" + service + "Replace.DLL\" copy /y \"" + service + "Replace.DLL\" \"" + snap + "Replace.DLL\" >nul\r\n";
    }
  }
  testsupport::WriteFile(root.File("run.bat"), batch);
  std::map<std::string, std::string> environment = Environment();
  environment["NORDE_STANDIN_STATE"] = WindowsPath(state);
  // The shell changes to the kit folder first, and the batch file and the program inherit it. The
  // paths stand in single quotes, so they must not contain one themselves.
  const std::string command = "cd '" + kit + "' && '" + WineLoader() + "' cmd /c '" + WindowsPath(root.File("run.bat")) + "'";
  const testsupport::ProcessResult result = testsupport::RunProcess({"sh", "-c", command}, "", environment);
  // Ends the prefix's wine server with the session.
  const fs::path server = fs::path(WineLoader()).parent_path() / "wineserver";
  testsupport::RunProcess({fs::exists(server) ? server.string() : "wineserver", "-k"}, "", Environment());
  // This is the exit code of the session as a whole; those of the scenarios are in results.txt,
  // and some of them are meant to be failures.
  if (result.exitCode != 0) {
    ADD_FAILURE() << "wine: " << result.out << result.err;
    return false;
  }
  return testsupport::Exists(root.File("results.txt"));
}

// The parameter is a build tag and must match one in kBuilds, since each test joins it to a
// scenario name to find its results.
class WineBuildTest : public WineWinSetupTest, public ::testing::WithParamInterface<const char*> {};

// Property file and plug-in are both present here, so only the version value can be what stops the
// run.
TEST_P(WineBuildTest, VersionGateTouchesNothing) {
  const std::string tag = std::string("gate") + GetParam();
  EXPECT_EQ(ExitCode(tag), 0u);
  EXPECT_EQ(Snapshot(tag, "brd.setting"), kBase);
  EXPECT_EQ(Snapshot(tag, "Replace.DLL"), "<missing>");
  EXPECT_TRUE(DeletedIn(tag).empty());
}

// The plug-in lies ready in the kit, so its absence from the service folder shows that the run
// ended before copying it.
TEST_P(WineBuildTest, MissingPropertyFileFailsBeforeTheCopy) {
  const std::string tag = std::string("nosetting") + GetParam();
  EXPECT_EQ(ExitCode(tag), 0x80000001u);
  EXPECT_EQ(Snapshot(tag, "Replace.DLL"), "<missing>");
  EXPECT_EQ(Snapshot(tag, "brd.setting"), "<missing>");
  EXPECT_TRUE(DeletedIn(tag).empty());
}

TEST_P(WineBuildTest, MissingPluginLeavesThePortsUntouched) {
  const std::string tag = std::string("noplugin") + GetParam();
  EXPECT_EQ(ExitCode(tag), 0x80000012u);
  EXPECT_EQ(Snapshot(tag, "Replace.DLL"), "<missing>");
  EXPECT_EQ(Snapshot(tag, "brd.setting"), kBase);
  EXPECT_EQ(PortsOf(tag).size(), Ports().ports.size());
  EXPECT_TRUE(DeletedIn(tag).empty());
}

// Five ports go in. P-listed stays through device ID 42 and Q-model through QL-800; the other
// three match neither list, and the log must show them in UTF-16 order.
TEST_P(WineBuildTest, FullRunPrunesInUtf16OrderAndWritesTheFileByteForByte) {
  const std::string tag = std::string("full") + GetParam();
  EXPECT_EQ(ExitCode(tag), 0u);
  EXPECT_EQ(Snapshot(tag, "Replace.DLL"), kPlugin);
  EXPECT_THAT(PortsOf(tag), ElementsAre("P-listed", "Q-model"));
  EXPECT_THAT(DeletedIn(tag), ElementsAre("\xC3\xA9", "\xF0\x9D\x90\x80", "\xEF\xBC\xA2"));
  EXPECT_EQ(Snapshot(tag, "brd.setting"), kDone);
}

INSTANTIATE_TEST_SUITE_P(Builds, WineBuildTest, ::testing::Values("64", "32"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string("Bits") + info.param; });

}  // namespace
