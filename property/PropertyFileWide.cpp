// Loading and saving of the wide property store: Windows error codes and file rights.
#include "FileAccess.h"
#include "PropertyHandler.h"
#include "ResultCodes.h"
#include "WinPlat.h"

namespace {

constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;

int LoadResult(int error) {
  switch (error) {
    case 0: return 0;
    case ERROR_FILE_NOT_FOUND: return static_cast<int>(ResultCode::kFileNotFound);
    case ERROR_PATH_NOT_FOUND: return static_cast<int>(ResultCode::kFolderNotFound);
    case ERROR_ACCESS_DENIED: return static_cast<int>(ResultCode::kAccessDenied);
    case ERROR_SHARING_VIOLATION: return static_cast<int>(ResultCode::kFileBusy);
    default: return static_cast<int>(ResultCode::kGeneralFailure);
  }
}

const WCHAR* Wide(XD_CSTR text) { return reinterpret_cast<const WCHAR*>(text); }

}  // namespace

int CPropertyHandler::Load(XD_CSTR path) {
  SetPath(path);
  // The form of the last file (its byte-order mark) is not the next file's.
  m_doc->SetDocFlags(m_doc->GetDocFlags() & ~kEncodingFlags);
  const int error = path == nullptr ? static_cast<int>(ERROR_FILE_NOT_FOUND) : m_doc->Load(path);
  TakeLoadedDocument(error, error == static_cast<int>(ERROR_FILE_NOT_FOUND));
  return LoadResult(error);
}

int CPropertyHandler::Save() {
  if (m_path[0] == 0) return 1;
  if (m_saveRefused) return 0;
  const bool existed = GetFileAttributesW(Wide(m_path)) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND;
  if (!m_doc->Save(m_path)) return 0;
  if (!existed) GrantEveryoneFullAccess(Wide(m_path));
  return 1;
}
