// Files of the file-layer tests that run in both builds: host files in a fresh folder for the
// narrow build, files of C:\Files on a fresh simulated Windows machine for the wide build
// (WideFiles.h). Path() is what the library is given, Host() where the bytes are on this machine.
#ifndef BRINDLE_TESTS_MARKUP_FILES_LAYERFILES_H_
#define BRINDLE_TESTS_MARKUP_FILES_LAYERFILES_H_

#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "Process.h"
#include "XmlDoc.h"

#ifdef XD_WIDE
#include "WideFiles.h"
#endif

namespace markupfiles {

#ifdef XD_WIDE
using LayerFiles = WideFiles;
#else
class LayerFiles : public testing::Test {
 protected:
  XD_STR Path(const std::string& name) const { return m_dir.File(name); }
  std::string Host(const std::string& name) const { return m_dir.File(name); }
  // The file `name` with these bytes; its path.
  XD_STR Stored(const std::string& bytes, const std::string& name = "file.xml") const {
    testsupport::WriteFile(Host(name), bytes);
    return Path(name);
  }

  testsupport::TempDir m_dir;
};
#endif

}  // namespace markupfiles

#endif  // BRINDLE_TESTS_MARKUP_FILES_LAYERFILES_H_
