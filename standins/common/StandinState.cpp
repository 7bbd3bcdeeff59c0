/*
 * Keeps state that several processes share as plain files in one folder: a name becomes a path, a
 * lock is taken on a companion file, and the data file is then read or replaced whole. The fault
 * rules go the same way, with the matching left to faultrules. ReadFile and WriteFileAtomically
 * take no lock themselves, so a read followed by a write needs one FileLock held across both.
 */
#include "StandinState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "FaultRules.h"

namespace standin {

namespace {

constexpr char kDefaultStateDir[] = "/var/norde/standin";

// mkdir makes one level at a time, so "/var/norde/standin" is built as "/var", "/var/norde", then
// the full path. Results are ignored because levels that already exist fail too.
void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

std::string StateDir() {
  const char* fromEnvironment = getenv("NORDE_STANDIN_STATE");
  std::string dir = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : kDefaultStateDir;
  struct stat status;
  if (stat(dir.c_str(), &status) != 0) MakeDirs(dir);
  return dir;
}

std::string StatePath(const std::string& name) { return StateDir() + "/" + name; }

// The lock file is separate from the data file because WriteFileAtomically renames a new file into
// place, and a lock on the replaced one would exclude nobody.
FileLock::FileLock(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  if (m_fd >= 0) {
    while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

FileLock::~FileLock() {
  if (m_fd >= 0) close(m_fd);  // closing releases the lock
}

std::optional<unsigned int> Faults::Consume(const std::string& function,
                                            const std::map<std::string, std::string>& call) {
  const std::string path = StatePath("faults");
  FileLock lock(path + ".lock");
  return faultrules::ConsumeInFile(path, function, call, faultrules::ValueCase::kExact);
}

void Faults::Write(const std::vector<std::string>& rules) {
  const std::string path = StatePath("faults");
  FileLock lock(path + ".lock");
  std::string contents;
  for (const std::string& rule : rules) contents += rule + "\n";
  WriteFileAtomically(path, contents);
}

bool Faults::Has(const std::string& flag) {
  const std::string path = StatePath("faults");
  FileLock lock(path + ".lock");
  return faultrules::HasInFile(path, flag);
}

std::string ReadFile(const std::string& path) {
  std::string contents;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return contents;
  struct stat status;
  // Sized from the file, read in one call as a rule; the loop takes whatever grew meanwhile.
  size_t capacity = fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<size_t>(status.st_size) + 1 : 4096;
  size_t length = 0;
  for (;;) {
    // A 10-byte file starts with capacity 11: one read takes 10 bytes, the next finds the end
    // without growing the buffer.
    if (length == capacity) capacity *= 2;
    contents.resize(capacity);
    const ssize_t got = read(fd, &contents[length], capacity - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  close(fd);
  contents.resize(length);
  return contents;
}

bool WriteFileAtomically(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".tmp." + std::to_string(getpid());
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // fclose must come before rename because it flushes the buffer; a failure there leaves the old
  // file in place.
  if (fclose(file) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace standin
