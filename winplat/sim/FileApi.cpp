// Files opened by handle on the simulated machine: host files behind kernel handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "Faults.h"
#include "Handles.h"
#include "HostPaths.h"
#include "Text.h"
#include "Win32Api.h"

using namespace winplat::sim;

namespace {

class FileHandle : public HandleObject {
 public:
  explicit FileHandle(int fd) : m_fd(fd) {}
  ~FileHandle() override { close(m_fd); }
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

std::string BaseName(const std::string& windowsPath) {
  const size_t slash = windowsPath.find_last_of("\\/");
  return slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1);
}

bool IsDirectory(const std::string& host) {
  struct stat info;
  return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The Win32 error for a failed host call on `host` (a missing folder on the way is 3).
DWORD ErrorOf(int error, const std::string& host) {
  switch (error) {
    case ENOENT: {
      const size_t slash = host.rfind('/');
      const std::string parent = slash == 0 ? "/" : host.substr(0, slash);
      return slash != std::string::npos && IsDirectory(parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_INVALID_FUNCTION;
  }
}

FileHandle* FindFile(HANDLE file) {
  FileHandle* found = FindHandle<FileHandle>(file);
  if (found == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                          DWORD, HANDLE) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string name = Narrow(fileName);
  if (InjectFault("CreateFileW", {{"path", FullWindowsPath(name)}, {"name", BaseName(name)}})) return INVALID_HANDLE_VALUE;
  const std::string host = HostPath(name);
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool reads = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  const bool writes = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_APPEND_DATA)) != 0;
  int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (IsDirectory(host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(ErrorOf(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return OpenHandle(std::unique_ptr<HandleObject>(new FileHandle(fd)));
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (InjectFault("ReadFile")) return FALSE;
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  DWORD total = 0;
  while (total < bytesToRead) {
    const ssize_t got = read(handle->Fd(), static_cast<char*>(buffer) + total, bytesToRead - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (InjectFault("WriteFile")) return FALSE;
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  DWORD total = 0;
  while (total < bytesToWrite) {
    const ssize_t put = write(handle->Fd(), static_cast<const char*>(buffer) + total, bytesToWrite - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      SetLastError(put < 0 && errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
      if (bytesWritten != nullptr) *bytesWritten = total;
      return FALSE;
    }
    total += static_cast<DWORD>(put);
  }
  if (bytesWritten != nullptr) *bytesWritten = total;
  return TRUE;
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

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD moveMethod) {
  FileHandle* handle = FindFile(file);
  if (handle == nullptr) return FALSE;
  const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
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
  if (InjectFault("GetFileAttributesW", {{"path", FullWindowsPath(name)}, {"name", BaseName(name)}})) {
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string host = HostPath(name);
  struct stat info;
  if (host.empty() || stat(host.c_str(), &info) != 0) {
    SetLastError(host.empty() ? ERROR_PATH_NOT_FOUND : ErrorOf(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return access(host.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = Narrow(fileName);
  if (InjectFault("DeleteFileW", {{"path", FullWindowsPath(name)}, {"name", BaseName(name)}})) return FALSE;
  const std::string host = HostPath(name);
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
  };
  const auto message = kMessages.find(messageId);
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || message == kMessages.end() || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const WideText text = Widen(std::string(message->second) + "\r\n");
  if (text.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(text.size());
}
