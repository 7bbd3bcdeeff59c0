// Files opened by handle on the simulated machine: host files behind kernel handles.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "Faults.h"
#include "Handles.h"
#include "HostPaths.h"
#include "Text.h"
#include "Win32Api.h"

using namespace winplat::sim;

namespace {

// Owns the host descriptor for as long as the object sits in the handle table. CloseHandle
// destroys the object, and closing the descriptor also gives up the flock that CreateFileW took
// for the share mode.
class FileHandle : public HandleObject {
 public:
  FileHandle(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
  ~FileHandle() override { close(m_fd); }
  int Fd() const { return m_fd; }
  // The file's name, for fault rules.
  const std::string& Name() const { return m_name; }

 private:
  int m_fd;
  std::string m_name;
};

// The Win32 error for a failed host call on `host` (a missing folder on the way is 3).
DWORD ErrorOf(int error, const std::string& host) {
  // The error comes in as a value because the folder probe below makes host calls of its own,
  // which may overwrite errno.
  switch (error) {
    case ENOENT: {
      // ENOENT covers a missing file as well as a missing folder, so the parent is probed: for
      // "/m/drive/c/a/b.txt" the folder "/m/drive/c/a" decides between ERROR_FILE_NOT_FOUND and
      // ERROR_PATH_NOT_FOUND. A slash at index 0 would leave an empty parent, hence the "/".
      const size_t slash = host.rfind('/');
      const std::string parent = slash == 0 ? "/" : host.substr(0, slash);
      return slash != std::string::npos && IsHostDirectory(parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// The attributes fault rules of reads and writes match: the file's name and the offset of the
// file pointer.
std::map<std::string, std::string> CallAttributes(const FileHandle& handle) {
  // Seeking by 0 from the current position reports the file pointer without moving it. A pipe has
  // no position, so its offset reads "-1".
  return {{"name", handle.Name()}, {"offset", std::to_string(lseek(handle.Fd(), 0, SEEK_CUR))}};
}

// Both an unknown value and a handle of another kind, such as a process snapshot, give null and
// ERROR_INVALID_HANDLE. The table keeps ownership, so the pointer holds only until the handle is
// closed.
FileHandle* FindFile(HANDLE file) {
  FileHandle* found = FindHandle<FileHandle>(file);
  if (found == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

}  // namespace

namespace {

// The host lock that stands for the share mode of an open (see Win32Api.h); 0 for none.
int ShareLock(bool reads, bool writes, DWORD shareMode) {
  // The write test comes first, so an open for both reading and writing asks for the exclusive
  // lock. Readers that do not share writing take a shared lock: several of them coexist, but a
  // writer asking for LOCK_EX is refused while one is open.
  if (writes && (shareMode & FILE_SHARE_WRITE) == 0) return LOCK_EX;
  if (reads && (shareMode & FILE_SHARE_WRITE) == 0) return LOCK_SH;
  return 0;
}

}  // namespace

// Steps run from the fault rule through path mapping, open and lock to the cut. Every failure
// after the open must close the descriptor itself, since no FileHandle owns it until the last
// line.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD, HANDLE) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string name = Narrow(fileName);
  // The rule is asked before the host is touched, so an injected failure creates or cuts nothing.
  // InjectFault has already set the last error.
  if (InjectFault("CreateFileW", {{"path", FullWindowsPath(name)}, {"name", WindowsBaseName(name)}})) {
    return INVALID_HANDLE_VALUE;
  }
  const std::string host = HostPath(name);
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool reads = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  const bool writes = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_APPEND_DATA)) != 0;
  // Nothing waits in the open: a FIFO opens at once and is told apart by GetFileType.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  switch (creationDisposition) {
    // O_EXCL makes the host refuse an existing file with EEXIST, which ErrorOf reports as
    // ERROR_FILE_EXISTS.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; break;  // cut once the share mode allows it
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // The host would open a folder for reading without complaint, so folders are refused before the
  // open.
  if (IsHostDirectory(host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(ErrorOf(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  const int lock = ShareLock(reads, writes, shareMode);
  // LOCK_NB turns a conflict into an immediate failure instead of a wait. A flock belongs to the
  // open and not to the process, so two conflicting opens within one program collide as well.
  if (lock != 0 && flock(fd, lock | LOCK_NB) != 0) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // The cut comes after the lock, so an open refused for sharing leaves the content intact. EINVAL
  // is let through because a FIFO has no length to cut.
  if (creationDisposition == CREATE_ALWAYS && ftruncate(fd, 0) != 0 && errno != EINVAL) {
    // Saved first, because close may change errno.
    const int error = errno;
    close(fd);
    SetLastError(ErrorOf(error, host));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return OpenHandle(std::unique_ptr<HandleObject>(new FileHandle(fd, WindowsBaseName(name))));
}

// Reads until the count is met, the file ends or a pipe runs empty; the last two still succeed
// with a short count. With 10 bytes asked and 4 left, read gives 4, then 0, and the call returns
// TRUE with *bytesRead at 4.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
  // Zeroed up front so that each failing return below reports 0 bytes.
  if (bytesRead != nullptr) *bytesRead = 0;
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  if (InjectFault("ReadFile", CallAttributes(*handle))) return FALSE;
  DWORD total = 0;
  while (total < bytesToRead) {
    const ssize_t got = read(handle->Fd(), static_cast<char*>(buffer) + total, bytesToRead - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;  // an empty pipe: nothing more to read now
    if (got < 0) {
      // The descriptor is known to be open, so EBADF here means that it was opened for writing
      // only.
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

namespace {

// Writes the bytes at the file pointer; false with the Win32 error when they do not all fit.
bool WriteAll(int fd, const char* bytes, DWORD count, DWORD& written) {
  // Kept current after each host write, so the caller can report how much landed even when the
  // rest fails.
  written = 0;
  while (written < count) {
    const ssize_t put = write(fd, bytes + written, count - written);
    if (put < 0 && errno == EINTR) continue;
    // A return of 0 counts as a failure, as repeating it could loop without progress. A short
    // write is no failure: the loop goes on with the remaining bytes.
    if (put <= 0) {
      SetLastError(put < 0 && errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
      return false;
    }
    written += static_cast<DWORD>(put);
  }
  return true;
}

}  // namespace

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  // Taken once, so both rule names below match against the offset at which the write starts.
  const std::map<std::string, std::string> attributes = CallAttributes(*handle);
  if (InjectFault("WriteFile", attributes)) return FALSE;
  DWORD written = 0;
  DWORD code = 0;
  // A torn write puts half the bytes in the file, rounded down, and then fails: of 7 bytes, 3 are
  // written and counted in *bytesWritten. The rule's code is set again afterwards because WriteAll
  // may have replaced the last error.
  if (InjectFault("WriteFileTorn", attributes, &code)) {
    WriteAll(handle->Fd(), static_cast<const char*>(buffer), bytesToWrite / 2, written);
    if (bytesWritten != nullptr) *bytesWritten = written;
    SetLastError(code);
    return FALSE;
  }
  const bool whole = WriteAll(handle->Fd(), static_cast<const char*>(buffer), bytesToWrite, written);
  if (bytesWritten != nullptr) *bytesWritten = written;
  return whole ? TRUE : FALSE;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  struct stat info;
  if (size == nullptr || fstat(handle->Fd(), &info) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = info.st_size;
  return TRUE;
}

DWORD WINAPI GetFileType(HANDLE file) {
  FileHandle* handle = FindFile(file);
  struct stat info;
  if (handle == nullptr || fstat(handle->Fd(), &info) != 0) return FILE_TYPE_UNKNOWN;
  // FILE_TYPE_UNKNOWN can be a real answer too, so the last error is cleared to set it apart from
  // a bad handle, for which FindFile leaves ERROR_INVALID_HANDLE.
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(info.st_mode)) return FILE_TYPE_DISK;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  return S_ISCHR(info.st_mode) ? FILE_TYPE_CHAR : FILE_TYPE_UNKNOWN;
}

// Makes the file end at the file pointer, so callers place it with SetFilePointerEx first. The
// pointer itself stays where it is.
BOOL WINAPI SetEndOfFile(HANDLE file) {
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  if (InjectFault("SetEndOfFile", {{"name", handle->Name()}})) return FALSE;
  const off_t position = lseek(handle->Fd(), 0, SEEK_CUR);
  struct stat info;
  if (position < 0 || fstat(handle->Fd(), &info) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Growing allocates the new space, as NTFS does; a host file system that cannot allocate
  // ahead is only grown.
  const int reserved = position > info.st_size ? posix_fallocate(handle->Fd(), 0, position) : 0;
  // posix_fallocate returns its error instead of setting errno. EOPNOTSUPP and EINVAL are passed
  // over so that ftruncate below can still grow the file.
  if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
    SetLastError(reserved == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Does the shrinking, and the growing where nothing could be reserved. After a successful
  // reservation the length already equals the position and this changes nothing.
  if (ftruncate(handle->Fd(), position) != 0) {
    SetLastError(errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD moveMethod) {
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  // A target past the end is accepted without growing the file; a target before the start fails
  // and leaves the pointer unmoved. Distance 0 with FILE_CURRENT just asks for the position.
  const off_t position = lseek(handle->Fd(), static_cast<off_t>(distance.QuadPart), whence);
  if (position < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (newPointer != nullptr) newPointer->QuadPart = position;
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string name = Narrow(fileName);
  if (InjectFault("GetFileAttributesW", {{"path", FullWindowsPath(name)}, {"name", WindowsBaseName(name)}})) {
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string host = HostPath(name);
  struct stat info;
  // An empty host path skips the stat, so errno is consulted only when stat really failed.
  if (host.empty() || stat(host.c_str(), &info) != 0) {
    SetLastError(host.empty() ? ERROR_PATH_NOT_FOUND : ErrorOf(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Read-only is derived from whether this process may write the file, so the answer depends on
  // the user running it as well as on the mode bits.
  return access(host.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = Narrow(fileName);
  if (InjectFault("DeleteFileW", {{"path", FullWindowsPath(name)}, {"name", WindowsBaseName(name)}})) return FALSE;
  const std::string host = HostPath(name);
  // A folder makes unlink fail with EISDIR or EPERM, and ErrorOf turns both into
  // ERROR_ACCESS_DENIED.
  if (host.empty() || unlink(host.c_str()) != 0) {
    SetLastError(host.empty() ? ERROR_PATH_NOT_FOUND : ErrorOf(errno, host));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
  static const std::map<DWORD, const char*> kMessages = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
      {ERROR_HANDLE_EOF, "Reached the end of the file."},
      {ERROR_DISK_FULL, "There is not enough space on the disk."},
      {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
      {ERROR_INVALID_FUNCTION, "Incorrect function."},
  };
  const auto message = kMessages.find(messageId);
  // Only system messages listed in the table can be formatted; any other code returns 0, and
  // callers need a fallback text for it.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || message == kMessages.end() || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const WideText text = Widen(std::string(message->second) + "\r\n");
  // The size counts characters including the closing null. "Access is denied." has 17 characters
  // and 19 with the line break, so it needs a size of 20 and returns 19.
  if (text.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(text.size());
}
