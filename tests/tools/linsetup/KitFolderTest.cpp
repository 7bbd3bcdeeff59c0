// The kit folder as a user receives it: produced by the install command, and run as it is.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SetupRun.h"

namespace {

using standin::MakePort;
using testsupport::ProcessResult;
using testsupport::SetupResult;
using testsupport::SetupRun;
using testsupport::TempDir;

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// The sort is by character code: capitals come first, which puts VBZR.txt ahead of devicelist.txt.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A path that stat cannot read counts as not executable, so a missing file fails the check too.
// Only the owner's execute bit is looked at.
bool IsExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

class KitFolder : public testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult install = testsupport::RunProcess(
        {CMAKE_COMMAND, "--install", BUILD_DIR, "--component", "kit", "--prefix", m_kit.path()});
    // A fatal failure in SetUp keeps the test body from running on a folder that is empty or half
    // filled.
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  }

  TempDir m_kit;
};

TEST_F(KitFolder, HoldsTheToolThePluginTheListsAndAReadme) {
  // The whole listing is compared, so a stray extra file in the kit fails as surely as a missing
  // one.
  EXPECT_EQ(FolderEntries(m_kit.path()),
            (std::vector<std::string>{"README.txt", "VBZR.txt", "devicelist.txt", "libreplace.so", "linsetup"}));
  EXPECT_TRUE(IsExecutable(m_kit.File("linsetup")));
  EXPECT_EQ(testsupport::ReadFile(m_kit.File("libreplace.so")), testsupport::ReadFile(REPLACE_LIBRARY));
}

// The example lists keep the ports of the models and IDs they name.
TEST_F(KitFolder, RunsFromTheInstalledFolder) {
  SetupRun run;
  run.UseInstalledKit(m_kit.path());
  run.SetServiceVersion(0x3040100);
  // The first and third ports share the number 5, so only the model QL-R70 can keep the first. The
  // second and third share the model X, so only the ID 4660 can keep the second. The third matches
  // neither list and is pruned.
  run.SeedPorts({MakePort("LISTED_MODEL", 0, "USB001", 5, "QL-R70"), MakePort("LISTED_ID", 0, "USB002", 4660, "X"),
                 MakePort("OTHER", 0, "USB003", 5, "X")});

  const SetupResult result = run.Run();

  EXPECT_EQ(result.out, std::vector<std::string>{testsupport::kSuccess}) << result.err;
  EXPECT_TRUE(run.PluginInstalled());
  EXPECT_EQ(run.PortNames(), (std::vector<std::string>{"LISTED_MODEL", "LISTED_ID"}));
}

}  // namespace
