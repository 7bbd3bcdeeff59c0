// A temporary state folder for the stand-ins of one fuzzer process: NORDE_STANDIN_STATE names
// it while the process runs, and it is removed with its files at exit.
#ifndef BRINDLE_FUZZ_STANDINS_STATEFOLDER_H_
#define BRINDLE_FUZZ_STANDINS_STATEFOLDER_H_

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzzstate {

class StateFolder {
 public:
  StateFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/standin-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    m_path = pattern;
    setenv("NORDE_STANDIN_STATE", m_path.c_str(), 1);
  }
  ~StateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;

  std::string File(const char* name) const { return m_path + "/" + name; }
  // Replaces a state file's contents; aborts when it cannot be written.
  void Write(const char* name, const std::string& contents) const {
    FILE* file = fopen(File(name).c_str(), "wb");
    if (file == nullptr || fwrite(contents.data(), 1, contents.size(), file) != contents.size() || fclose(file) != 0) {
      abort();
    }
  }
  void Remove(const char* name) const { std::remove(File(name).c_str()); }

 private:
  std::string m_path;
};

}  // namespace fuzzstate

#endif  // BRINDLE_FUZZ_STANDINS_STATEFOLDER_H_
