// Loading and saving of the narrow property store: POSIX error numbers and file modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "PropertyHandler.h"

namespace {

int LoadResult(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 0x20000005;
    case EACCES: return 0x20000003;
    case EBUSY: return 0x20000004;
    default: return static_cast<int>(0x80000001u);
  }
}

}  // namespace

int CPropertyHandler::Load(const char* path) {
  SetPath(path);
  const int error = path == nullptr ? ENOENT : m_doc->Load(path);
  // A failed load leaves no usable text; the store then holds an empty document.
  if (error != 0) m_doc->SetDoc(static_cast<const char*>(nullptr));
  SetUpCursor(*m_doc);
  return LoadResult(error);
}

int CPropertyHandler::Save() {
  if (m_path[0] == '\0') return 1;
  bool existed = true;
  const int fd = open(m_path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
  } else if (errno == ENOENT) {
    existed = false;
  }
  if (!m_doc->Save(m_path)) return 0;
  if (!existed) chmod(m_path, 0777);
  return 1;
}
