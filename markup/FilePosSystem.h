// FilePosSystem: the operating-system calls of the narrow file layer (FilePos.h).
//
// FilePos reaches files and the clock only through this interface, so that tests can make one
// call fail, return short, or let time pass without waiting. The base class makes the real
// POSIX calls; a test derives from it, overrides the calls it wants to change and installs its
// object with ScopedFilePosSystem. Every call reports as its POSIX counterpart does: -1 (or an
// error number where noted) with errno set.
//
// The installed system is process-wide. Install a replacement only while no other thread uses
// the file layer; the real system itself keeps no state and may be used from any thread.
// Narrow build only.
#ifndef BRINDLE_MARKUP_FILEPOSSYSTEM_H_
#define BRINDLE_MARKUP_FILEPOSSYSTEM_H_

#ifndef XD_WIDE

#include <sys/stat.h>
#include <sys/types.h>

class FilePosSystem {
 public:
  virtual ~FilePosSystem() = default;

  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual int Stat(int fd, struct stat* status);
  // flock.
  virtual int Lock(int fd, int operation);
  // pread and pwrite: may move fewer bytes than asked.
  virtual ssize_t ReadAt(int fd, void* buffer, size_t length, off_t offset);
  virtual ssize_t WriteAt(int fd, const void* buffer, size_t length, off_t offset);
  // Allocates the file's blocks up to length (posix_fallocate from 0), growing the file to
  // length when it is shorter. Returns 0 or an error number, as posix_fallocate does.
  virtual int Reserve(int fd, off_t length);
  // ftruncate.
  virtual int Truncate(int fd, off_t length);
  // stat of a path (following links), fsync, fchmod.
  virtual int StatPath(const char* path, struct stat* status);
  virtual int Sync(int fd);
  virtual int ChangeMode(int fd, mode_t mode);
  // rename and unlink.
  virtual int Rename(const char* from, const char* to);
  virtual int Remove(const char* path);
  virtual void SleepMilliseconds(int milliseconds);

  // The system the file layer uses now: the real one unless a test installed another.
  static FilePosSystem& Current();

 private:
  friend class ScopedFilePosSystem;
  static FilePosSystem* s_installed;
};

// Installs a system for the lifetime of this object, then restores the one before it.
class ScopedFilePosSystem {
 public:
  explicit ScopedFilePosSystem(FilePosSystem& system);
  ~ScopedFilePosSystem();
  ScopedFilePosSystem(const ScopedFilePosSystem&) = delete;
  ScopedFilePosSystem& operator=(const ScopedFilePosSystem&) = delete;

 private:
  FilePosSystem* m_previous;
};

#endif  // XD_WIDE

#endif  // BRINDLE_MARKUP_FILEPOSSYSTEM_H_
