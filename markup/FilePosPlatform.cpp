// The file layer's platform: POSIX descriptors under a lock (narrow build) or Win32 handles
// with share modes (wide build). The policy is described in FilePosPlatform.h.
#include "FilePosPlatform.h"

#include <algorithm>
#include <string>

#ifdef XD_WIDE

namespace {

// ReadFile and WriteFile move at most this much in one call.
constexpr int64_t kLargestTransfer = int64_t(1) << 30;
// Names a temporary tries after the first, while files of those names exist.
constexpr int kTemporaryAttempts = 100;

bool SeekTo(HANDLE file, int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

FilePosPlatform::FilePosPlatform() = default;

FilePosPlatform::~FilePosPlatform() = default;

// Readers share the file with readers; a writer has it to itself.
int FilePosPlatform::Open(XD_CSTR path, bool writing) {
  const DWORD access = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share = writing ? 0 : FILE_SHARE_READ;
  const DWORD disposition = writing ? OPEN_ALWAYS : OPEN_EXISTING;
  m_file = CreateFileW(reinterpret_cast<const WCHAR*>(path), access, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_file == INVALID_HANDLE_VALUE ? LastError() : 0;
}

// A writer holds the path's file to itself, so no file is renamed over it while an open waits.
int FilePosPlatform::Claim(XD_CSTR /*path*/) {
  if (GetFileType(m_file) == FILE_TYPE_DISK) return 0;
  Close();
  return static_cast<int>(ERROR_INVALID_FUNCTION);
}

int FilePosPlatform::CreateTemporary(XD_CSTR path) {
  for (int attempt = 0;; ++attempt) {
    XD_STR name = path;
    for (char c : ".~" + std::to_string(GetTickCount()) + "-" + std::to_string(attempt) + ".tmp") name += XD_CHAR(c);
    m_file = CreateFileW(reinterpret_cast<const WCHAR*>(name.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file != INVALID_HANDLE_VALUE) {
      m_temporaryPath = name;
      return 0;
    }
    const int error = LastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == kTemporaryAttempts) return error;
  }
}

bool FilePosPlatform::Sync() { return true; }

bool FilePosPlatform::MovesOver(XD_CSTR /*path*/, FilePosPlatform& /*original*/) {
  SetError(ERROR_NOT_SUPPORTED);
  return false;
}

bool FilePosPlatform::IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

int FilePosPlatform::Size(int64_t& size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(m_file, &length)) return LastError();
  size = length.QuadPart;
  return 0;
}

bool FilePosPlatform::ReadAt(char* buffer, int64_t length, int64_t offset) {
  if (!SeekTo(m_file, offset)) return false;
  while (length > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min(length, kLargestTransfer));
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, wanted, &got, nullptr)) return false;
    if (got == 0) {
      SetError(kShortRead);  // the file became shorter than its measured size
      return false;
    }
    buffer += got;
    length -= got;
  }
  return true;
}

bool FilePosPlatform::WriteAt(const char* buffer, int64_t length, int64_t offset) {
  if (!SeekTo(m_file, offset)) return false;
  while (length > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min(length, kLargestTransfer));
    DWORD written = 0;
    if (!WriteFile(m_file, buffer, wanted, &written, nullptr)) return false;
    if (written == 0) {
      SetError(ERROR_DISK_FULL);
      return false;
    }
    buffer += written;
    length -= written;
  }
  return true;
}

// Growing the file with SetEndOfFile allocates its space.
int FilePosPlatform::Reserve(int64_t length, int64_t oldLength) {
  return length > oldLength && !CutTo(length) ? LastError() : 0;
}

bool FilePosPlatform::CutTo(int64_t length) { return SeekTo(m_file, length) && SetEndOfFile(m_file); }

bool FilePosPlatform::Close() {
  const bool closed = CloseHandle(m_file) != FALSE;
  m_file = INVALID_HANDLE_VALUE;
  if (!m_temporaryPath.empty()) DeleteFileW(reinterpret_cast<const WCHAR*>(m_temporaryPath.c_str()));
  m_temporaryPath.clear();
  return closed;
}

void FilePosPlatform::Pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

int FilePosPlatform::LastError() { return static_cast<int>(GetLastError()); }

void FilePosPlatform::SetError(int error) { SetLastError(static_cast<DWORD>(error)); }

XD_STR FilePosPlatform::ErrorMessage(int error) {
  WCHAR buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(error), 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  return XD_STR(reinterpret_cast<const XD_CHAR*>(buffer), length);
}

#else  // the narrow build

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

namespace {

constexpr int kLockPollMs = 10;
constexpr int kLockWaitMs = 10000;
constexpr int kTemporaryAttempts = 100;

// Whether the file at path is the one open as fd.
bool IsFileAt(FilePosSystem& system, int fd, const char* path) {
  struct stat opened, named;
  return system.Stat(fd, &opened) == 0 && system.StatPath(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FilePosPlatform::FilePosPlatform() : m_system(FilePosSystem::Current()) {}

FilePosPlatform::~FilePosPlatform() = default;

// A writer reads the old bytes too, to put them back should its write fail. Nothing waits in
// the open itself (a FIFO would wait for its other end); what is not a regular file is refused
// by Claim.
int FilePosPlatform::Open(XD_CSTR path, bool writing) {
  const int openFlags = (writing ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  m_fd = m_system.Open(path, openFlags, 0666);
  return m_fd < 0 ? errno : 0;
}

// A regular file, under the exclusive lock: waited for while another holder has it, EBUSY
// when it stays taken. A lock another holder has is never broken. A streaming write renames
// its temporary over the path while others wait on the old file's lock; they find that the
// path names another file (kReplaced) and open it again.
int FilePosPlatform::Claim(XD_CSTR path) {
  int error = 0;
  struct stat status;
  if (m_system.Stat(m_fd, &status) != 0) {
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(status.st_mode)) {
    error = EINVAL;
  } else {
    for (int waited = 0;;) {
      if (m_system.Lock(m_fd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        error = errno;
        break;
      }
      if (waited >= kLockWaitMs) {
        error = EBUSY;
        break;
      }
      m_system.SleepMilliseconds(kLockPollMs);
      waited += kLockPollMs;
    }
    if (!error && !IsFileAt(m_system, m_fd, path)) error = kReplaced;
  }
  if (error) {
    m_system.Close(m_fd);
    m_fd = -1;
  }
  return error;
}

// The temporary is made with no rights for others; MovesOver gives it the file's.
int FilePosPlatform::CreateTemporary(XD_CSTR path) {
  static std::atomic<unsigned> s_serial{0};
  for (int attempt = 0;; ++attempt) {
    const std::string name = std::string(path) + ".~" + std::to_string(getpid()) + "-" + std::to_string(s_serial++) + ".tmp";
    m_fd = m_system.Open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (m_fd >= 0) {
      m_temporaryPath = name;
      // Nobody else knows the name yet: the lock is free, and it keeps waiters out once the
      // temporary is the file at path.
      m_system.Lock(m_fd, LOCK_EX | LOCK_NB);
      return 0;
    }
    if (errno != EEXIST || attempt == kTemporaryAttempts) return errno;
  }
}

bool FilePosPlatform::Sync() {
  while (m_system.Sync(m_fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool FilePosPlatform::MovesOver(XD_CSTR path, FilePosPlatform& original) {
  struct stat status;
  if (original.m_system.Stat(original.m_fd, &status) != 0) return false;
  if (m_system.ChangeMode(m_fd, status.st_mode & 07777) != 0) return false;
  if (m_system.Rename(m_temporaryPath.c_str(), path) != 0) return false;
  m_temporaryPath.clear();
  // The rename lasts once the folder is synced; a folder that cannot be synced has the rename
  // all the same.
  const int folder = m_system.Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    m_system.Sync(folder);
    m_system.Close(folder);
  }
  return true;
}

bool FilePosPlatform::IsOpen() const { return m_fd >= 0; }

int FilePosPlatform::Size(int64_t& size) {
  struct stat status;
  if (m_system.Stat(m_fd, &status) != 0) return errno;
  size = status.st_size;
  return 0;
}

bool FilePosPlatform::ReadAt(char* buffer, int64_t length, int64_t offset) {
  while (length > 0) {
    const ssize_t got = m_system.ReadAt(m_fd, buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      errno = kShortRead;  // the file became shorter than its measured size
      return false;
    }
    buffer += got;
    length -= got;
    offset += got;
  }
  return true;
}

bool FilePosPlatform::WriteAt(const char* buffer, int64_t length, int64_t offset) {
  while (length > 0) {
    const ssize_t put = m_system.WriteAt(m_fd, buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    buffer += put;
    length -= put;
    offset += put;
  }
  return true;
}

int FilePosPlatform::Reserve(int64_t length, int64_t /*oldLength*/) {
  const int error = m_system.Reserve(m_fd, static_cast<off_t>(length));
  // A file system that cannot reserve space is written without the reservation.
  return error == EOPNOTSUPP || error == EINVAL || error == ENOSYS ? 0 : error;
}

bool FilePosPlatform::CutTo(int64_t length) { return m_system.Truncate(m_fd, static_cast<off_t>(length)) == 0; }

bool FilePosPlatform::Close() {
  // The temporary goes while it is still locked, so nobody who finds it holds it.
  if (!m_temporaryPath.empty()) m_system.Remove(m_temporaryPath.c_str());
  m_temporaryPath.clear();
  m_system.Lock(m_fd, LOCK_UN);
  const bool closed = m_system.Close(m_fd) == 0;
  m_fd = -1;
  return closed;
}

void FilePosPlatform::Pause(int milliseconds) { m_system.SleepMilliseconds(milliseconds); }

int FilePosPlatform::LastError() { return errno; }

void FilePosPlatform::SetError(int error) { errno = error; }

XD_STR FilePosPlatform::ErrorMessage(int error) { return std::system_category().message(error); }

#endif  // XD_WIDE
