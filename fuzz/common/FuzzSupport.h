// Helpers of the fuzz targets: the check that ends a run, a temporary folder for the files of
// one process, and whole-file writes.
#ifndef BRINDLE_FUZZ_COMMON_FUZZSUPPORT_H_
#define BRINDLE_FUZZ_COMMON_FUZZSUPPORT_H_

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// Ends the run as a finding (abort, so libFuzzer keeps the input) when `holds` is false.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}

// Writes bytes to a host file, replacing it; a failure ends the run.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  Require(file != nullptr && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && fclose(file) == 0,
          "cannot write a file of the run");
}

// A new folder below $TMPDIR (or /tmp), removed with its files when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    Require(mkdtemp(&pattern[0]) != nullptr, "cannot make a temporary folder");
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace fuzzsupport

#endif  // BRINDLE_FUZZ_COMMON_FUZZSUPPORT_H_
