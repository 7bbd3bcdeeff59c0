// File copy and the wide-character C runtime of the simulated machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "Faults.h"
#include "HostPaths.h"
#include "Services.h"
#include "Text.h"
#include "Win32Api.h"
#include "WideCrt.h"

using namespace winplat::sim;

namespace {

// stat follows links, so a link to a regular file counts as a file; folders, pipes and dangling
// links do not.
bool IsFile(const std::string& host) {
  struct stat info;
  return stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ParentOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  // A slash at index 0 is the root itself, and cutting there would give an empty string.
  return slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

BOOL WINAPI CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
  if (existingFileName == nullptr || newFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string from = Narrow(existingFileName);
  const std::string to = Narrow(newFileName);
  if (InjectFault("CopyFileW",
                  {{"from", FullWindowsPath(from)}, {"to", FullWindowsPath(to)}, {"name", WindowsBaseName(to)}})) {
    return FALSE;
  }
  const std::string hostFrom = HostPath(from);
  const std::string hostTo = HostPath(to);
  // Picks the code for an unusable source: the file is missing from an existing folder, the folder
  // is missing or unmapped, or the source is a folder, in which case ERROR_ACCESS_DENIED replaces
  // the code set just before.
  if (hostFrom.empty() || !IsFile(hostFrom)) {
    const bool folderFound = !hostFrom.empty() && IsHostDirectory(ParentOf(hostFrom));
    SetLastError(folderFound ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    if (IsHostDirectory(hostFrom)) SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Tested ahead of the copy because a stream that fails to open gives no reason, and a missing
  // folder could not be told from a refused write.
  if (hostTo.empty() || !IsHostDirectory(ParentOf(hostTo))) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (IsHostDirectory(hostTo)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (failIfExists && access(hostTo.c_str(), F_OK) == 0) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  std::ifstream in(hostFrom, std::ios::binary);
  std::ofstream out(hostTo, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.close();
  if (!in || !out) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Reached only by a finished copy; refused and failed ones have returned above without a log
  // entry.
  LogCall("CopyFileW", {{"from", FullWindowsPath(from)}, {"to", FullWindowsPath(to)}});
  return TRUE;
}

FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode) {
  if (fileName == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string name = Narrow(fileName);
  if (InjectFault("_wfopen", {{"path", FullWindowsPath(name)}, {"name", WindowsBaseName(name)}})) {
    // C runtime callers look at errno, so it is set to EACCES whatever code the rule put in the
    // last error.
    errno = EACCES;
    return nullptr;
  }
  std::string hostMode;
  // Keeps the letters the host's fopen needs and drops the rest: "rt, ccs=UTF-8" becomes "r", and
  // "wb+" becomes "w+". The "b" is added back on opening, so line ends are not translated.
  for (char c : Narrow(mode)) {
    if (c == ',') break;  // ",ccs=..." encodings are not simulated
    if (c == 'r' || c == 'w' || c == 'a' || c == '+') hostMode += c;
  }
  const std::string host = HostPath(name);
  if (host.empty() || hostMode.empty()) {
    errno = host.empty() ? ENOENT : EINVAL;
    return nullptr;
  }
  return fopen(host.c_str(), (hostMode + "b").c_str());
}

// Each byte becomes one WCHAR without decoding. A line longer than the buffer comes in pieces:
// with count 4, "abcdef\n" is returned as "abc", "def" and "\n".
WCHAR* fgetws(WCHAR* buffer, int count, FILE* stream) {
  if (buffer == nullptr || count <= 0 || stream == nullptr) return nullptr;
  int length = 0;
  while (length < count - 1) {
    const int c = fgetc(stream);
    if (c == EOF) break;
    buffer[length++] = static_cast<WCHAR>(static_cast<unsigned char>(c));
    if (c == '\n') break;
  }
  // Null means the end was reached before any character, so a last line without a line break is
  // still delivered first. A count of 1 has no room for a character and also ends here.
  if (length == 0) return nullptr;
  buffer[length] = 0;
  return buffer;
}

int _wmkdir(const WCHAR* path) {
  const std::string name = Narrow(path);
  if (InjectFault("_wmkdir", {{"path", FullWindowsPath(name)}})) {
    errno = EACCES;
    return -1;
  }
  const std::string host = HostPath(name);
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Makes only the last component; a missing parent fails, with errno set by mkdir.
  return mkdir(host.c_str(), 0777);
}

errno_t _waccess_s(const WCHAR* path, int mode) {
  // Mode 0 asks for existence, 2 for writing, 4 for reading and 6 for both; any other bit is
  // refused.
  if (path == nullptr || (mode & ~6) != 0) return EINVAL;
  const std::string host = HostPath(Narrow(path));
  if (host.empty()) return ENOENT;
  int hostMode = F_OK;
  if ((mode & 2) != 0) hostMode |= W_OK;
  if ((mode & 4) != 0) hostMode |= R_OK;
  return access(host.c_str(), hostMode) == 0 ? 0 : errno;
}

// Changes the directory of the host process itself, which is the one relative Windows paths are
// resolved against in HostPaths.cpp.
int _chdir(const char* path) {
  if (path == nullptr) return -1;
  const std::string host = HostPath(path);
  return host.empty() ? -1 : chdir(host.c_str());
}

int _wchdir(const WCHAR* path) { return path == nullptr ? -1 : _chdir(Narrow(path).c_str()); }

size_t wcslen(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int wcscmp(const WCHAR* left, const WCHAR* right) {
  while (*left != 0 && *left == *right) ++left, ++right;
  return *left < *right ? -1 : *left > *right ? 1 : 0;
}

int wcsncmp(const WCHAR* left, const WCHAR* right, size_t count) {
  for (; count > 0; --count, ++left, ++right) {
    if (*left != *right) return *left < *right ? -1 : 1;
    // Stopping at the common end lets the count exceed both lengths, which wcsstr needs when less
    // text is left than the part it looks for.
    if (*left == 0) return 0;
  }
  return 0;
}

namespace {

// Folds ASCII letters only. Folding to lower case also fixes the order: "_" sorts before "A" in
// the comparisons that ignore case, but after it in wcscmp.
WCHAR Fold(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

}  // namespace

int _wcsnicmp(const WCHAR* left, const WCHAR* right, size_t count) {
  for (; count > 0; --count, ++left, ++right) {
    const WCHAR a = Fold(*left);
    const WCHAR b = Fold(*right);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return 0;
}

// SIZE_MAX stands for no limit; the comparison ends at the terminator.
int _wcsicmp(const WCHAR* left, const WCHAR* right) { return _wcsnicmp(left, right, SIZE_MAX); }

const WCHAR* wcschr(const WCHAR* text, WCHAR character) {
  for (;; ++text) {
    // Matching comes before the end test, so a search for 0 finds the terminator. wcsrchr keeps
    // the same order.
    if (*text == character) return text;
    if (*text == 0) return nullptr;
  }
}

WCHAR* wcschr(WCHAR* text, WCHAR character) {
  // The cast to const selects the other overload; without it this function would call itself
  // forever.
  return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(text), character));
}

const WCHAR* wcsrchr(const WCHAR* text, WCHAR character) {
  const WCHAR* found = nullptr;
  for (;; ++text) {
    if (*text == character) found = text;
    if (*text == 0) return found;
  }
}

WCHAR* wcsrchr(WCHAR* text, WCHAR character) {
  return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(text), character));
}

const WCHAR* wcsstr(const WCHAR* text, const WCHAR* part) {
  const size_t length = wcslen(part);
  // An empty part matches at once, even in an empty text, which is why the loop is entered when
  // length is 0.
  for (; *text != 0 || length == 0; ++text) {
    if (wcsncmp(text, part, length) == 0) return text;
    if (*text == 0) break;
  }
  return nullptr;
}

WCHAR* wcsstr(WCHAR* text, const WCHAR* part) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(text), part));
}

errno_t wcsncpy_s(WCHAR* destination, size_t size, const WCHAR* source, size_t count) {
  if (destination == nullptr || size == 0) return EINVAL;
  if (source == nullptr) {
    destination[0] = 0;
    return EINVAL;
  }
  size_t length = 0;
  while (length < count && source[length] != 0) ++length;
  // Equality fails too, because the terminator needs a place. With size 4, "abcd" and count 3 give
  // "abc", while count 4 empties the destination and returns ERANGE; nothing is silently
  // shortened.
  if (length >= size) {
    destination[0] = 0;
    return ERANGE;
  }
  memcpy(destination, source, length * sizeof(WCHAR));
  destination[length] = 0;
  return 0;
}

errno_t wcscpy_s(WCHAR* destination, size_t size, const WCHAR* source) {
  return wcsncpy_s(destination, size, source, SIZE_MAX);
}

errno_t wcscat_s(WCHAR* destination, size_t size, const WCHAR* source) {
  if (destination == nullptr || size == 0) return EINVAL;
  size_t length = 0;
  while (length < size && destination[length] != 0) ++length;
  // No terminator within the size means the destination holds no string to append to.
  if (length == size) {
    destination[0] = 0;
    return EINVAL;
  }
  const errno_t result = wcscpy_s(destination + length, size - length, source);
  // The failed copy emptied only the tail, so the old text is cleared here to leave an empty
  // string after any failure.
  if (result != 0) destination[0] = 0;
  return result;
}

int _wtoi(const WCHAR* text) {
  if (text == nullptr) return 0;
  while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  long long value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    value = value * 10 + (*text - u'0');
    // Capping at each digit keeps long inputs from overflowing. The cap is one above the largest
    // int so that "-2147483648" stays exact; a positive value is lowered to 2147483647 below.
    if (value > 2147483648LL) value = 2147483648LL;  // saturate as the Windows runtime does
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<int>(value);
}
