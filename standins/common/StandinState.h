// Shared ground of the stand-ins for the service's closed libraries.
//
// Every stand-in keeps its state in files under one state folder, so that all processes
// that load it (the plug-in inside a service, a setup tool, a test) see the same state. The
// folder is named by the environment variable NORDE_STANDIN_STATE; without it the stand-ins
// use "/var/norde/standin" (inside a sandbox, that lies in the temporary /var).
//
// Faults are injected through the file "faults" in that folder, one rule a line:
//   <function> <code> [key=value ...]
// The named function then returns <code> (hexadecimal with 0x, or decimal) instead of doing
// its work, when every key given equals the call's (keys are stand-in specific, e.g. item=4
// or port=P1; values escaped as the state files escape them, compared with case). "times=N"
// limits the rule to the next N matching calls. Lines starting with '#' are comments. The
// rules are read as FaultRules.h reads them. Stand-ins read the file at every call, so tests
// can change it at any time.
#ifndef BRINDLE_STANDINS_STANDINSTATE_H_
#define BRINDLE_STANDINS_STANDINSTATE_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "StateEscape.h"

namespace standin {

// The state folder (created if missing).
std::string StateDir();
// A path inside the state folder.
std::string StatePath(const std::string& name);

// Holds an exclusive flock on a file for its own lifetime; the file is created if missing.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd;
};

// The fault rules of the state folder. Consume() is atomic across processes.
class Faults {
 public:
  // Returns the code of the first rule for `function` whose keys all equal the call's
  // attributes, and uses up one of its "times". Empty when no rule applies. Under the lock
  // file "faults.lock".
  static std::optional<unsigned int> Consume(const std::string& function,
                                             const std::map<std::string, std::string>& call = {});
  // Replaces the rules (for tests and tools).
  static void Write(const std::vector<std::string>& rules);
  // True when a rule line "<flag>" stands alone in the file (switches such as enum-size-zero).
  static bool Has(const std::string& flag);
};

// The escaping of the state files (StateEscape.h).
using stateescape::Escape;
using stateescape::Unescape;

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces a file's contents through a temporary file and rename. False on failure.
bool WriteFileAtomically(const std::string& path, const std::string& contents);

}  // namespace standin

#endif  // BRINDLE_STANDINS_STANDINSTATE_H_
