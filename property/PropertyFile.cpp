// Loading and saving of the narrow property store: POSIX error numbers and file modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "PropertyHandler.h"
#include "ResultCodes.h"

namespace {

constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;

int LoadResult(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return static_cast<int>(ResultCode::kFileNotFound);
    case EACCES: return static_cast<int>(ResultCode::kAccessDenied);
    case EBUSY: return static_cast<int>(ResultCode::kFileBusy);
    default: return static_cast<int>(ResultCode::kGeneralFailure);
  }
}

}  // namespace

int CPropertyHandler::Load(const char* path) {
  SetPath(path);
  // The form of the last file (its byte-order mark) is not the next file's.
  m_doc->SetDocFlags(m_doc->GetDocFlags() & ~kEncodingFlags);
  const int error = path == nullptr ? ENOENT : m_doc->Load(path);
  TakeLoadedDocument(error, error == ENOENT);
  return LoadResult(error);
}

int CPropertyHandler::Save() {
  if (m_path[0] == '\0') return 1;
  if (m_saveRefused) return 0;
  bool existed = true;
  // Not blocking on a FIFO; the file layer refuses what is not a regular file.
  const int fd = open(m_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    close(fd);
  } else if (errno == ENOENT) {
    existed = false;
  }
  if (!m_doc->Save(m_path)) return 0;
  if (!existed) chmod(m_path, 0777);
  return 1;
}
