/*
 * Rebuilds a Windows command-line tail from argv, and leaves the full exit code in a file named
 * after the process id.
 */
#include "ProgramEntry.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "MachineState.h"

namespace winplat {
namespace sim {

WideText CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i > 1) tail += ' ';
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
      tail += argument;
      continue;
    }
    tail += '"';
    size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are literal unless a quote follows: one before a quote becomes 2 * 1 + 1 = 3,
      // one before a letter stays one.
      tail.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      tail += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled to keep them from escaping
    // it.
    tail.append(2 * backslashes, '\\');
    tail += '"';
  }
  return Widen(tail);
}

int ReportExitCode(DWORD code) noexcept {
  try {
    const std::string path = MachinePath("exit." + std::to_string(getpid()));
    if (!path.empty()) {
      std::ofstream out(path, std::ios::trunc);
      out << code << "\n";
    }
  } catch (...) {
    // Without memory for the record the starter sees the host status alone.
  }
  return static_cast<int>(code & 0xFF);
}

}  // namespace sim
}  // namespace winplat
