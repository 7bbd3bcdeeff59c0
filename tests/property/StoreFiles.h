// The files of the store tests that run on both builds: host files for the narrow store, files
// below C:\Data of a fresh simulated Windows machine for the wide one (XD_WIDE).
#ifndef BRINDLE_TESTS_PROPERTY_STOREFILES_H_
#define BRINDLE_TESTS_PROPERTY_STOREFILES_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "Process.h"
#include "PropertyHandler.h"

#ifdef XD_WIDE
#include "HostPaths.h"
#include "MachineSetup.h"
#endif

namespace storetest {

// The lines, each ended with CR LF.
inline std::string CrLf(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

inline XD_STR Text(const std::string& ascii) { return XD_STR(ascii.begin(), ascii.end()); }

// Files of the build: host files, or files below C:\Data of a fresh simulated machine.
class StoreFiles : public testing::Test {
 protected:
  void SetUp() override {
#ifdef XD_WIDE
    ASSERT_TRUE(winplat::sim::MachineSetup::Create(m_dir.path(), 64));
    setenv("WINPLAT_MACHINE", m_dir.path().c_str(), 1);
    std::filesystem::create_directories(Host("brd.setting").substr(0, Host("brd.setting").rfind('/')));
#endif
  }
  void TearDown() override {
#ifdef XD_WIDE
    unsetenv("WINPLAT_MACHINE");
#endif
  }
#ifdef XD_WIDE
  static std::string WindowsPath(const std::string& name) { return "C:\\Data\\" + name; }
  XD_STR Path(const std::string& name) const { return Text(WindowsPath(name)); }
  std::string Host(const std::string& name) const { return winplat::sim::HostPathUnredirected(WindowsPath(name)); }
#else
  XD_STR Path(const std::string& name) const { return m_dir.File(name); }
  std::string Host(const std::string& name) const { return m_dir.File(name); }
#endif
  // A store loaded from a file with these bytes.
  std::unique_ptr<CPropertyHandler> StoreWith(const std::string& bytes) {
    testsupport::WriteFile(Host("brd.setting"), bytes);
    std::unique_ptr<CPropertyHandler> store(new CPropertyHandler());
    EXPECT_EQ(store->Load(Path("brd.setting").c_str()), 0);
    return store;
  }
  // A store whose file went away after the load: the first change creates it again.
  std::unique_ptr<CPropertyHandler> NewStore() {
    auto store = StoreWith("<xmlroot/>\r\n");
    std::filesystem::remove(Host("brd.setting"));
    return store;
  }
  std::string FileBytes() { return testsupport::ReadFile(Host("brd.setting")); }

  testsupport::TempDir m_dir;
};

}  // namespace storetest

#endif  // BRINDLE_TESTS_PROPERTY_STOREFILES_H_
