// A file system for the narrow file layer whose calls fail where a test says, over the real
// files: a read error or the end of the file at a chosen offset, a full disk or an I/O error at a
// chosen byte of a write, a failed reservation or truncation. Each fault strikes once, as a
// passing fault of a real machine does, so that what the layer does next (putting the old bytes
// back) runs on a working disk. Waits are counted, not slept.
#ifndef BRINDLE_TESTS_SUPPORT_FILEFAULTS_H_
#define BRINDLE_TESTS_SUPPORT_FILEFAULTS_H_

#include <errno.h>

#include <cstdint>
#include <functional>

#include "FilePosSystem.h"

namespace markupfiles {

class FaultyFiles : public FilePosSystem {
 public:
  // A read that reaches this offset delivers the bytes before it and then fails with readError
  // (with readError 0: the file ends there).
  int64_t readFaultAt = -1;
  int readError = EIO;
  // A write that reaches this offset puts the bytes before it and then fails with writeError.
  int64_t writeFaultAt = -1;
  int writeError = ENOSPC;
  int reserveError = 0;   // the reservation fails with this
  int truncateError = 0;  // a truncation fails with this
  int syncError = 0;      // a sync of a file fails with this
  int renameError = 0;    // a rename fails with this
  // Milliseconds the layer waited, and what happens as it waits.
  int64_t waited = 0;
  std::function<void(int64_t waited)> onWait;

  ssize_t ReadAt(int fd, void* buffer, size_t length, off_t offset) override {
    if (readFaultAt >= 0 && offset + static_cast<int64_t>(length) > readFaultAt) {
      if (offset < readFaultAt) return FilePosSystem::ReadAt(fd, buffer, static_cast<size_t>(readFaultAt - offset), offset);
      const int error = readError;
      readFaultAt = -1;
      if (error == 0) return 0;
      errno = error;
      return -1;
    }
    return FilePosSystem::ReadAt(fd, buffer, length, offset);
  }

  ssize_t WriteAt(int fd, const void* buffer, size_t length, off_t offset) override {
    if (writeFaultAt >= 0 && offset + static_cast<int64_t>(length) > writeFaultAt) {
      if (offset < writeFaultAt) {
        return FilePosSystem::WriteAt(fd, buffer, static_cast<size_t>(writeFaultAt - offset), offset);
      }
      writeFaultAt = -1;
      errno = writeError;
      return -1;
    }
    return FilePosSystem::WriteAt(fd, buffer, length, offset);
  }

  int Reserve(int fd, off_t length) override {
    const int error = reserveError;
    reserveError = 0;
    return error != 0 ? error : FilePosSystem::Reserve(fd, length);
  }

  int Truncate(int fd, off_t length) override {
    const int error = truncateError;
    truncateError = 0;
    if (error == 0) return FilePosSystem::Truncate(fd, length);
    errno = error;
    return -1;
  }

  int Sync(int fd) override { return Fail(syncError) ? -1 : FilePosSystem::Sync(fd); }

  int Rename(const char* from, const char* to) override {
    return Fail(renameError) ? -1 : FilePosSystem::Rename(from, to);
  }

  void SleepMilliseconds(int milliseconds) override {
    waited += milliseconds;
    if (onWait) onWait(waited);
  }

 private:
  // Whether a fault of this error strikes now (once): errno is then set and the error cleared.
  static bool Fail(int& error) {
    if (error == 0) return false;
    errno = error;
    error = 0;
    return true;
  }
};

}  // namespace markupfiles

#endif  // BRINDLE_TESTS_SUPPORT_FILEFAULTS_H_
