// The real operating-system calls of the narrow file layer.
#ifndef XD_WIDE

#include "FilePosSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <thread>

// Passes file operations straight to the POSIX calls, leaving short counts, interrupted calls and
// errno to the caller. Current picks the object that serves them: the one a ScopedFilePosSystem
// has installed, else a real one built on first use.
FilePosSystem* FilePosSystem::s_installed = nullptr;

FilePosSystem& FilePosSystem::Current() {
  static FilePosSystem real;
  return s_installed != nullptr ? *s_installed : real;
}

int FilePosSystem::Open(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

int FilePosSystem::Close(int fd) { return close(fd); }

int FilePosSystem::Stat(int fd, struct stat* status) { return fstat(fd, status); }

int FilePosSystem::Lock(int fd, int operation) { return flock(fd, operation); }

ssize_t FilePosSystem::ReadAt(int fd, void* buffer, size_t length, off_t offset) {
  return pread(fd, buffer, length, offset);
}

ssize_t FilePosSystem::WriteAt(int fd, const void* buffer, size_t length, off_t offset) {
  return pwrite(fd, buffer, length, offset);
}

// Unlike its neighbours, posix_fallocate returns the error number itself rather than -1 with
// errno. It refuses length 0 with EINVAL, hence the shortcut. It never shrinks: length 10 grows a
// 4-byte file to 10 but leaves a 20-byte one alone.
int FilePosSystem::Reserve(int fd, off_t length) { return length > 0 ? posix_fallocate(fd, 0, length) : 0; }

int FilePosSystem::Truncate(int fd, off_t length) { return ftruncate(fd, length); }

int FilePosSystem::StatPath(const char* path, struct stat* status) { return stat(path, status); }

int FilePosSystem::Sync(int fd) { return fsync(fd); }

int FilePosSystem::ChangeMode(int fd, mode_t mode) { return fchmod(fd, mode); }

int FilePosSystem::Rename(const char* from, const char* to) { return rename(from, to); }

int FilePosSystem::Remove(const char* path) { return unlink(path); }

void FilePosSystem::SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Only the address is kept, so system must outlive this scope.
ScopedFilePosSystem::ScopedFilePosSystem(FilePosSystem& system) : m_previous(FilePosSystem::s_installed) {
  FilePosSystem::s_installed = &system;
}

// Nested scopes must end innermost first: with B inside A, ending B brings A back.
ScopedFilePosSystem::~ScopedFilePosSystem() { FilePosSystem::s_installed = m_previous; }

#endif  // XD_WIDE
