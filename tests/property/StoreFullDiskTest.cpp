// End to end on a real full file system: a small tmpfs inside the sandbox's private mount
// namespace holds a property file and a filler that takes the rest of the space. A change
// that does not fit fails and leaves every byte of the file; once there is room, it is made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Process.h"
#include "PropertyHandler.h"
#include "Sandbox.h"

namespace {

const char kFolder[] = "/opt/full";
const char kFile[] = "/opt/full/brd.setting";
const char kFiller[] = "/opt/full/filler";
constexpr int kEntries = 30;

// Fills the file system with one file until it is full.
bool Fill() {
  const int fd = open(kFiller, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

bool HoldsTheEntries(const char* path) {
  CPropertyHandler store;
  if (store.Load(path) != 0) return false;
  unsigned int value = 0;
  for (int i = 0; i < kEntries; ++i) {
    if (!store.Get("entry" + std::to_string(i), &value) || value != static_cast<unsigned int>(i)) return false;
  }
  return true;
}

// The scenario, run inside the sandbox; "" when every step went as it should.
std::string RunOnAFullDisk() {
  std::string error;
  if (!sandbox::EnterSandbox({}, &error)) return "sandbox: " + error;
  if (mkdir(kFolder, 0755) != 0 || mount("full", kFolder, "tmpfs", 0, "size=64k,mode=0755") != 0) {
    return std::string("small tmpfs: ") + strerror(errno);
  }
  CPropertyHandler store;
  store.Load(kFile);
  for (int i = 0; i < kEntries; ++i) {
    if (!store.Set("entry" + std::to_string(i), static_cast<unsigned int>(i))) return "the store could not be filled";
  }
  const std::string before = testsupport::ReadFile(kFile);
  if (!Fill()) return "the file system did not fill up";

  const std::string big(16384, 'v');
  if (store.Set("big", big) != 0) return "a change larger than the free space succeeded";
  if (testsupport::ReadFile(kFile) != before) return "the failed change altered the file";
  if (!HoldsTheEntries(kFile)) return "entries were lost";

  if (unlink(kFiller) != 0) return "the filler could not be removed";
  if (store.Set("big", big) != 1) return "the change failed with room to spare";
  std::string value;
  CPropertyHandler reader;
  if (reader.Load(kFile) != 0 || !reader.Get("big", &value) || value != big) return "the change was not written";
  return HoldsTheEntries(kFile) ? "" : "entries were lost by the change";
}

TEST(StoreFullDisk, FailedChangeOnAFullFileSystemLeavesEveryByte) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    const std::string failure = RunOnAFullDisk();
    const bool told = write(report[1], failure.data(), failure.size()) == static_cast<ssize_t>(failure.size());
    _exit(failure.empty() && told ? 0 : 1);
  }
  close(report[1]);
  std::string failure;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, got);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
