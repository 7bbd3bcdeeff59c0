/*
 * Builds a throwaway file system view for the calling process and fills it with files. The order
 * matters: first a new mount namespace, then private propagation, then the temporary mounts, and
 * the copies last so that they land in those mounts. Each step stops the sequence on failure, and
 * the steps already done are not undone, so a process that gets false is left partly inside the
 * sandbox. Error texts are built from errno at the point of failure.
 */
#include "Sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace sandbox {

namespace {

bool Fail(std::string* error, const std::string& what) {
  // Reads errno, so call it straight after the failing call, before another one can overwrite the
  // value.
  if (error != nullptr) *error = what + ": " + strerror(errno);
  return false;
}

bool IsDirectory(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteSmallFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A short write counts as failure: the kernel takes an ID map in a single write, so the rest
  // could not be sent afterwards.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Unprivileged callers get a user namespace in which they are root, which allows the mounts.
bool Unshare(std::string* error) {
  if (unshare(CLONE_NEWNS) == 0) return true;
  // Only a lack of privilege leads to the user namespace; other errors are reported at once.
  if (errno != EPERM) return Fail(error, "unshare");
  // The IDs must be read before unshare: in the new namespace they show as the overflow ID until
  // the maps are written.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Fail(error, "unshare (user namespace)");
  // Without privilege the kernel refuses a gid_map until setgroups is denied, so this comes first.
  WriteSmallFile("/proc/self/setgroups", "deny");
  // The fields are inside ID, outside ID and count: "0 1000 1" makes user 1000 root inside and
  // maps nobody else.
  if (!WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return Fail(error, "user namespace id maps");
  }
  return true;
}

// Lays an overlay over `target` whose upper layer lives in a fresh tmpfs.
bool OverlayWithTmpfs(const char* target, std::string* error) {
  char scratch[] = "/tmp/brindle-sandbox-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return Fail(error, "mkdtemp");
  if (mount("sandbox", scratch, "tmpfs", 0, "mode=0755") != 0) {
    rmdir(scratch);
    return Fail(error, std::string("tmpfs at ") + scratch);
  }
  // An overlay needs its upper and work folders on the same file system, so both are made in the
  // one tmpfs.
  const std::string upper = std::string(scratch) + "/upper";
  const std::string work = std::string(scratch) + "/work";
  mkdir(upper.c_str(), 0755);
  mkdir(work.c_str(), 0755);
  const std::string options = std::string("lowerdir=") + target + ",upperdir=" + upper + ",workdir=" + work;
  const bool mounted = mount("sandbox", target, "overlay", 0, options.c_str()) == 0;
  // The cleanup calls may change errno, which Fail still needs for the overlay's own error.
  const int savedErrno = errno;
  // The overlay keeps its layers alive; the scratch folder itself is no longer needed.
  umount2(scratch, MNT_DETACH);
  rmdir(scratch);
  errno = savedErrno;
  return mounted ? true : Fail(error, std::string("overlay at ") + target);
}

bool MakeParents(const std::string& path) {
  // Starts at 1 to skip the leading slash, and creates only what precedes a slash:
  // "/opt/norde/x.so" makes "/opt" and "/opt/norde", not "x.so".
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

bool InstallFile(const Install& install, std::string* error) {
  if (!MakeParents(install.destination)) return Fail(error, "folders of " + install.destination);
  std::ifstream in(install.source, std::ios::binary);
  if (!in) return Fail(error, "reading " + install.source);
  std::ofstream out(install.destination, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  // Closing flushes the buffer, so a write error that appears only then is caught by the test
  // below.
  out.close();
  if (!out) return Fail(error, "writing " + install.destination);
  if (chmod(install.destination.c_str(), install.mode) != 0) return Fail(error, "chmod " + install.destination);
  return true;
}

bool EnterSandbox(const std::vector<Install>& installs, std::string* error) {
  if (!Unshare(error)) return false;
  // Where the host's mounts are shared, the mounts below would otherwise spread back to it.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail(error, "private propagation");
  if (mount("sandbox", "/opt", "tmpfs", 0, "mode=0755") != 0) return Fail(error, "tmpfs at /opt");
  if (IsDirectory("/etc/init.d")) {
    if (mount("sandbox", "/etc/init.d", "tmpfs", 0, "mode=0755") != 0) return Fail(error, "tmpfs at /etc/init.d");
  } else {
    // A mount needs an existing folder, and creating one directly would change the host's /etc;
    // through the overlay it lands in the tmpfs.
    if (!OverlayWithTmpfs("/etc", error)) return false;
    if (mkdir("/etc/init.d", 0755) != 0) return Fail(error, "mkdir /etc/init.d");
  }
  if (!OverlayWithTmpfs("/var", error)) return false;
  for (const Install& install : installs) {
    if (!InstallFile(install, error)) return false;
  }
  return true;
}

}  // namespace sandbox
