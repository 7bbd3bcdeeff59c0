// Files of the wide file-layer tests: a fresh simulated Windows machine with the folder
// C:\Files, and the host paths behind its files.
#ifndef BRINDLE_TESTS_MARKUP_FILES_WIDEFILES_H_
#define BRINDLE_TESTS_MARKUP_FILES_WIDEFILES_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostPaths.h"
#include "MachineSetup.h"
#include "Process.h"
#include "Text.h"
#include "XmlDoc.h"

namespace markupfiles {

class WideFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winplat::sim::MachineSetup::Create(m_dir.path(), 64));
    setenv("WINPLAT_MACHINE", m_dir.path().c_str(), 1);
    std::filesystem::create_directories(winplat::sim::HostPath("C:\\Files"));
  }
  void TearDown() override { unsetenv("WINPLAT_MACHINE"); }

  static XD_STR Path(const std::string& name) { return winplat::sim::Widen("C:\\Files\\" + name); }
  static std::string Host(const std::string& name) { return winplat::sim::HostPath("C:\\Files\\" + name); }
  // The file `name` below C:\Files with these bytes; its path.
  static XD_STR Stored(const std::string& bytes, const std::string& name = "file.xml") {
    testsupport::WriteFile(Host(name), bytes);
    return Path(name);
  }

  testsupport::TempDir m_dir;
};

}  // namespace markupfiles

#endif  // BRINDLE_TESTS_MARKUP_FILES_WIDEFILES_H_
