// The real drvsetup.exe under wine: the version gate through the registry, mode c copying
// and marking, and option parsing. All tests share one wine prefix in a temporary folder,
// because making a prefix takes long. The 32-bit program runs once (on this machine wine's
// 32-bit side may be slow); the other checks use the 64-bit build of the same source. A
// 32-bit program under a wine without 32-bit support exits 0 without running, so every
// check looks at what the program did, not only at its exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "WinePrefix.h"

namespace {

namespace fs = std::filesystem;

const char kUninstallKey[] =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9A14-7B3D-4F60-A1E8-3D9B0C47F215}";
const char kZenthrop[] = "NORDE/NORDE Quarra 4/Zenthrop";

std::string ProgramFromEnvironment(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The wine prefix of this test program, made once before the first test and ended after the
// last one.
class SharedPrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    s_wine = testsupport::FindWine();
    if (s_wine.empty()) return;
    s_prefix = std::make_unique<testsupport::WinePrefix>(s_wine);
    s_ready = s_prefix->Boot();
  }

  void TearDown() override { s_prefix.reset(); }

  static bool HasWine() { return !s_wine.empty(); }
  static bool Ready() { return s_ready; }
  static const testsupport::WinePrefix& Prefix() { return *s_prefix; }

 private:
  static std::string s_wine;
  static std::unique_ptr<testsupport::WinePrefix> s_prefix;
  static bool s_ready;
};

std::string SharedPrefix::s_wine;
std::unique_ptr<testsupport::WinePrefix> SharedPrefix::s_prefix;
bool SharedPrefix::s_ready = false;

::testing::Environment* const g_winePrefix = ::testing::AddGlobalTestEnvironment(new SharedPrefix);

class DrvSetupWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedPrefix::HasWine()) GTEST_SKIP() << "wine is not installed";
    ASSERT_TRUE(SharedPrefix::Ready()) << "the wine prefix could not be made";
  }

  static testsupport::ProcessResult Wine(std::vector<std::string> arguments) {
    return SharedPrefix::Prefix().Wine(std::move(arguments));
  }
  static std::string DriveC(const std::string& path) { return SharedPrefix::Prefix().DriveC(path); }

  // Sets or removes DisplayVersion in the registry view of a 32-bit or 64-bit program.
  static void SetVersion(const char* text, int bits) {
    const std::string view = bits == 32 ? "/reg:32" : "/reg:64";
    if (text == nullptr) {
      Wine({"reg", "delete", kUninstallKey, "/v", "DisplayVersion", "/f", view});
      return;
    }
    ASSERT_EQ(Wine({"reg", "add", kUninstallKey, "/v", "DisplayVersion", "/t", "REG_SZ", "/d", text, "/f", view}).exitCode, 0);
  }

  // A kit folder with the program and its modules; returns the program's host path.
  std::string LayKit(const std::string& program) {
    const std::string bin = m_kit.File("Bin");
    fs::create_directories(bin + "/Module");
    fs::copy_file(program, bin + "/drvsetup.exe", fs::copy_options::overwrite_existing);
    for (const char* module : {"QRAZth64.dll", "QRAZth.dll", "qraqlco64.dll", "qraqlco.dll"}) {
      testsupport::WriteFile(bin + "/Module/" + module, module);
    }
    for (const char* folder : {"Program Files", "Program Files (x86)"}) {
      fs::create_directories(DriveC(std::string(folder) + "/" + kZenthrop));
      fs::remove(DriveC(std::string(folder) + "/" + kZenthrop + "/QRAZth.dll"));
    }
    fs::remove(DriveC("windows/system32/qraqlco.dll"));
    fs::remove(DriveC("windows/syswow64/qraqlco.dll"));
    return bin + "/drvsetup.exe";
  }

  static std::string Read(const std::string& path) { return fs::exists(path) ? testsupport::ReadFile(path) : "<none>"; }

  testsupport::TempDir m_kit;
};

TEST_F(DrvSetupWineTest, Real32BitProgramReplacesModulesAndMarksThePackage) {
  const std::string program = ProgramFromEnvironment("BRINDLE_DRVSETUP_EXE32", DRVSETUP_EXE32);
  if (!fs::exists(program)) GTEST_SKIP() << "no 32-bit build at " << program;
  SetVersion("4.52.0", 32);
  const std::string exe = LayKit(program);
  const std::string package = DriveC("windows/system32/spool/drivers/x64/3/QRA_Package.ini");
  fs::create_directories(fs::path(package).parent_path());
  testsupport::WriteFile(package, "[Info]\r\n[QRA]");

  EXPECT_EQ(Wine({exe, "-c"}).exitCode, 0);
  EXPECT_EQ(Read(DriveC(std::string("Program Files/") + kZenthrop + "/QRAZth.dll")), "QRAZth64.dll");
  EXPECT_EQ(Read(DriveC(std::string("Program Files (x86)/") + kZenthrop + "/QRAZth.dll")), "QRAZth.dll");
  EXPECT_EQ(Read(DriveC("windows/system32/qraqlco.dll")), "qraqlco64.dll");
  EXPECT_EQ(Read(DriveC("windows/syswow64/qraqlco.dll")), "<none>");
  EXPECT_EQ(Read(package), "[Info]\r\n[QRA_KVD]");
}

// The 64-bit build of the same source: fast under wine, and a 64-bit program sees
// 32-bit-style folders (no WOW64), so it copies the 32-bit table.
class DrvSetupWine64Test : public DrvSetupWineTest {
 protected:
  void SetUp() override {
    DrvSetupWineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string program = ProgramFromEnvironment("BRINDLE_DRVSETUP_EXE64", DRVSETUP_EXE64);
    if (!fs::exists(program)) GTEST_SKIP() << "no 64-bit build at " << program;
    m_exe = LayKit(program);
    const std::string package = DriveC("windows/system32/spool/drivers/w32x86/3/QRA_Package.ini");
    fs::create_directories(fs::path(package).parent_path());
    testsupport::WriteFile(package, "[QRA]");
  }
  bool Copied() const { return Read(DriveC(std::string("Program Files/") + kZenthrop + "/QRAZth.dll")) == "QRAZth.dll"; }

  std::string m_exe;
};

TEST_F(DrvSetupWine64Test, VersionGateReadsTheRegistry) {
  struct Case {
    const char* version;
    int exitStatus;
  };
  for (const Case& c : {Case{nullptr, 2}, Case{"4.52", 2}, Case{"4.49.0", 50}, Case{"5.50.0", 50}, Case{"4.53.7", 0}}) {
    SCOPED_TRACE(c.version != nullptr ? c.version : "(none)");
    SetVersion(c.version, 64);
    EXPECT_EQ(Wine({m_exe, "-c"}).exitCode, c.exitStatus);
    EXPECT_EQ(Copied(), c.exitStatus == 0);
    fs::remove(DriveC(std::string("Program Files/") + kZenthrop + "/QRAZth.dll"));
  }
}

TEST_F(DrvSetupWine64Test, OptionsChooseTheModes) {
  SetVersion("4.50.0", 64);
  struct Case {
    const char* options;
    bool copies;
  };
  for (const Case& c : {Case{"-p", false}, Case{"-pc", false}, Case{"/C", true}}) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Wine({m_exe, c.options}).exitCode, 0);
    EXPECT_EQ(Copied(), c.copies);
    fs::remove(DriveC(std::string("Program Files/") + kZenthrop + "/QRAZth.dll"));
  }
  EXPECT_EQ(Read(DriveC("windows/system32/qraqlco.dll")), "qraqlco.dll");
  EXPECT_EQ(Read(DriveC("windows/system32/spool/drivers/w32x86/3/QRA_Package.ini")), "[QRA_KVD]");
}

}  // namespace
