// A wine prefix of a test program's own, in a temporary folder, for tests that run Windows
// programs under wine. Making a prefix takes long, so a test program makes one (usually in a
// gtest Environment) and shares it between its tests. Every command runs quietly, without a
// display, with HOME in the temporary folder and any extra variables the test names. The
// prefix's wine server is ended, and the folder removed, when the object goes.
#ifndef BRINDLE_TESTS_SUPPORT_WINEPREFIX_H_
#define BRINDLE_TESTS_SUPPORT_WINEPREFIX_H_

#include <map>
#include <string>
#include <vector>

#include "Process.h"

namespace testsupport {

// The wine loader to use: the 64-bit one where it is installed (64-bit programs then run
// without an emulator), else the plain one; empty when wine is not installed.
std::string FindWine();

class WinePrefix {
 public:
  WinePrefix(std::string loader, std::map<std::string, std::string> extraEnvironment = {});
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  // Makes the prefix by running a first command; true when it ran and drive C is there.
  bool Boot();

  // Runs `wine ARGUMENTS` in the prefix with `input` on its standard input.
  ProcessResult Wine(std::vector<std::string> arguments, const std::string& input = "") const;
  std::map<std::string, std::string> Environment() const;

  const std::string& Loader() const { return m_loader; }
  // The prefix's wine server program.
  std::string Server() const;
  // A host path inside drive C, e.g. DriveC("windows/system32").
  std::string DriveC(const std::string& path) const { return m_home.File("prefix/drive_c/" + path); }
  // A host path in the temporary folder, outside the prefix.
  std::string Scratch(const std::string& name) const { return m_home.File(name); }

 private:
  std::string m_loader;
  std::map<std::string, std::string> m_extraEnvironment;
  TempDir m_home;
};

}  // namespace testsupport

#endif  // BRINDLE_TESTS_SUPPORT_WINEPREFIX_H_
