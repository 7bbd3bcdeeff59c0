// Helpers for tests that run programs: temporary folders and child processes.
#ifndef BRINDLE_TESTS_PROCESS_H_
#define BRINDLE_TESTS_PROCESS_H_

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its contents on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

struct ProcessResult {
  int exitCode = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs `argv` with `input` on its standard input and the extra environment variables set,
// and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& environment = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool Exists(const std::string& path);

// Splits text into lines (without their "\n").
std::vector<std::string> Lines(const std::string& text);

}  // namespace testsupport

#endif  // BRINDLE_TESTS_PROCESS_H_
