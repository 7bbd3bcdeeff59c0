// A simulated Windows machine for the fuzz targets of the Windows side: created once per
// process in a temporary folder, named by WINPLAT_MACHINE while the process runs, removed with
// its files at exit.
#ifndef BRINDLE_FUZZ_COMMON_FUZZMACHINE_H_
#define BRINDLE_FUZZ_COMMON_FUZZMACHINE_H_

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "HostPaths.h"
#include "MachineSetup.h"

namespace fuzzmachine {

class FuzzMachine {
 public:
  explicit FuzzMachine(int bits = 64) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/winplat-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr || !winplat::sim::MachineSetup::Create(pattern, bits)) abort();
    m_dir = pattern;
    setenv("WINPLAT_MACHINE", m_dir.c_str(), 1);
  }
  ~FuzzMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  FuzzMachine(const FuzzMachine&) = delete;
  FuzzMachine& operator=(const FuzzMachine&) = delete;

  const std::string& Dir() const { return m_dir; }
  // The host path of a file or folder of the machine's state or drives.
  std::string StateFile(const std::string& name) const { return m_dir + "/" + name; }
  // Creates a Windows folder (with its parents) and returns its host path.
  static std::string MakeFolder(const std::string& windowsPath) {
    const std::string host = winplat::sim::HostPath(windowsPath);
    std::filesystem::create_directories(host);
    return host;
  }
  // Writes bytes to a host file; aborts when it cannot.
  static void WriteHostFile(const std::string& host, const std::string& bytes) {
    FILE* file = fopen(host.c_str(), "wb");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) abort();
  }

 private:
  std::string m_dir;
};

}  // namespace fuzzmachine

#endif  // BRINDLE_FUZZ_COMMON_FUZZMACHINE_H_
