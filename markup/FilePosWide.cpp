// One whole-file read or write of the wide build: platform handles, marks, code pages.
#ifdef XD_WIDE

#include "FilePosWide.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "EncodingNames.h"
#include "TextEncodingWide.h"
#include "XmlDoc.h"

namespace {

constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryDelayMs = 100;
constexpr int kFirstBlockSize = 1024;
constexpr size_t kMaxErrorMessage = 100;
constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;
constexpr int kModeFlags = DocFlagReadFile | DocFlagWriteFile | DocFlagAppendFile;
// Larger bodies do not fit the library's int lengths.
constexpr int64_t kLargestBody = 0x7FFFFFFE;

struct BomRow {
  const char* bytes;
  int length;
  XD_CSTR encoding;
  int flag;
};
const BomRow kBomTable[] = {
    {"\xEF\xBB\xBF", 3, XD_T("UTF-8"), DocFlagUtf8Bom},
    {"\xFF\xFE", 2, XD_T("UTF-16LE"), DocFlagUtf16LeFile},
    {"\xFE\xFF", 2, XD_T("UTF-16BE"), DocFlagUtf16BeFile},
    {nullptr, 0, nullptr, 0},
};

template <typename Unit>
int RemoveNulUnits(Unit* units, int count) {
  Unit* end = units + count;
  Unit* firstNul = std::find(units, end, Unit(0));
  if (firstNul == end) return 0;
  return static_cast<int>(end - std::remove(firstNul, end, Unit(0)));
}

bool IsUtf16Or32(const XD_STR& encoding) {
  switch (x_GetEncodingCodePage(encoding.c_str())) {
    case CodePageUtf16:
    case 1201:
    case 12000:
    case 12001:
    case CodePageUtf32:
      return true;
    default:
      return false;
  }
}

// The UTF-16 text of the first block's bytes up to their first NUL.
XD_STR FirstBlockText(const char* block, int length) {
  const int upToNul = static_cast<int>(std::find(block, block + length, '\0') - block);
  TextEncoding job(XD_T("UTF-8"), block, upToNul);
  XD_STR text(job.PerformConversion(nullptr, XD_T("UTF-16")), XD_CHAR(0));
  text.resize(job.PerformConversion(&text[0]));
  return text;
}

}  // namespace

bool x_EndianSwapRequired(int flags) { return (flags & DocFlagUtf16BeFile) != 0; }

void x_EndianSwapUTF16(XD_UTF16* units, int count) {
  for (int i = 0; i < count; ++i) {
    const uint16_t unit = static_cast<uint16_t>(units[i]);
    units[i] = static_cast<XD_UTF16>((unit >> 8) | (unit << 8));
  }
}

FilePos::FilePos(int flags) : m_flags(flags) {}

FilePos::~FilePos() { FileClose(); }

int FilePos::FileOpen(XD_CSTR path) {
  m_results.clear();
  const int error = OpenWithRetries(path);
  if (error) return error;
  m_unitSize = 1;
  const int formError = (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) ? OpenForWriting() : OpenForReading();
  if (formError) {
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_results.clear();
  }
  return formError;
}

int FilePos::OpenWithRetries(XD_CSTR path) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (m_flags & DocFlagAppendFile) {
    access = FILE_APPEND_DATA;
    disposition = OPEN_ALWAYS;
  } else if (m_flags & DocFlagWriteFile) {
    access = GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  }
  const WCHAR* widePath = reinterpret_cast<const WCHAR*>(path);
  DWORD error = ERROR_INVALID_PARAMETER;
  for (int attempt = 0; attempt < kOpenAttempts && path; ++attempt) {
    if (attempt > 0) Sleep(kOpenRetryDelayMs);
    m_file = CreateFileW(widePath, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file != INVALID_HANDLE_VALUE) return 0;
    error = GetLastError();
  }
  return static_cast<int>(error);
}

bool FilePos::Seek(int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN) != FALSE;
}

int FilePos::OpenForReading() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_file, &size)) return static_cast<int>(GetLastError());
  m_fileSize = size.QuadPart;
  if (m_fileSize == 0) return 0;

  char block[kFirstBlockSize];
  const DWORD wanted = static_cast<DWORD>(std::min<int64_t>(m_fileSize, kFirstBlockSize));
  DWORD blockLength = 0;
  if (!ReadFile(m_file, block, wanted, &blockLength, nullptr)) return static_cast<int>(GetLastError());

  m_flags &= ~(DocFlagUtf16LeFile | DocFlagUtf8Bom);
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (blockLength >= static_cast<DWORD>(row->length) && std::memcmp(block, row->bytes, row->length) == 0) {
      m_flags = (m_flags & ~kEncodingFlags) | row->flag;
      m_encoding = row->encoding;
      m_fileOffset = row->length;
      if (row->length == 2) m_unitSize = 2;
      AddResult(XD_T("bom"), nullptr, 0);
      break;
    }
  }
  if (m_encoding.empty() && (m_flags & DocFlagUtf16BeFile)) {
    m_encoding = XD_T("UTF-16BE");
    m_unitSize = 2;
  } else if (m_encoding.empty()) {
    m_encoding = CXmlDoc::GetDeclaredEncoding(FirstBlockText(block, static_cast<int>(blockLength)).c_str());
    // A declaration readable byte by byte is not in UTF-16 or UTF-32, whatever it names.
    if (IsUtf16Or32(m_encoding)) m_encoding = XD_T("UTF-8");
    if (m_encoding.empty() && block[0] == '<') m_encoding = XD_T("UTF-8");
  }
  if (!Seek(m_fileOffset)) return static_cast<int>(GetLastError());
  return 0;
}

int FilePos::OpenForWriting() {
  const bool appending = (m_flags & DocFlagAppendFile) != 0;
  if (appending) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_file, &size)) return static_cast<int>(GetLastError());
    m_fileSize = size.QuadPart;
  }
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (!(m_flags & row->flag)) continue;
    m_flags = (m_flags & ~kEncodingFlags) | row->flag;
    m_encoding = row->encoding;
    if (row->length == 2) m_unitSize = 2;
    if (m_fileSize == 0) {
      DWORD written = 0;
      if (!WriteFile(m_file, row->bytes, static_cast<DWORD>(row->length), &written, nullptr) ||
          written != static_cast<DWORD>(row->length)) {
        return static_cast<int>(GetLastError());
      }
      m_fileOffset = row->length;
      AddResult(XD_T("bom"), nullptr, 0);
    }
    break;
  }
  if (appending) m_fileOffset += m_fileSize;
  return 0;
}

void FilePos::FileSpecifyEncoding(XD_STR* encoding) {
  if (!encoding || *encoding == m_encoding) return;
  if (m_unitSize != 1 || encoding->empty()) {
    *encoding = m_encoding;
  } else {
    m_encoding = *encoding;
  }
}

bool FilePos::IsUtf16File() const { return (m_flags & (DocFlagUtf16LeFile | DocFlagUtf16BeFile)) != 0; }

bool FilePos::FileReadText(XD_STR& text) {
  m_results.clear();
  text.clear();
  m_operationLength = m_fileSize - m_fileOffset;
  if (m_operationLength <= 0) {
    m_operationLength = 0;
    AddResult(XD_T("read"), m_encoding.c_str(), ResultEncoding | ResultLength, 0);
    return true;
  }
  if (m_operationLength > kLargestBody) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    FileErrorAddResult();
    return false;
  }
  return IsUtf16File() ? ReadUtf16(text) : ReadBytes(text);
}

bool FilePos::ReadUtf16(XD_STR& text) {
  text.resize(static_cast<size_t>(m_operationLength / 2 + 1));
  if (!FileRead(&text[0])) {
    text.clear();
    return false;
  }
  text.resize(m_unitsMoved);
  return true;
}

bool FilePos::ReadBytes(XD_STR& text) {
  std::vector<char> bytes(static_cast<size_t>(m_operationLength) + 1);
  if (!FileRead(bytes.data())) return false;
  if (m_encoding.empty()) {
    if (CXmlDoc::DetectUTF8(bytes.data(), m_unitsMoved)) {
      m_encoding = XD_T("UTF-8");
      AddResult(XD_T("read"), XD_T("UTF-8"), ResultEncoding | ResultModify);
    }
    AddResult(XD_T("utf8_detection"), nullptr, 0);
  }
  TextEncoding job(m_encoding.c_str(), bytes.data(), m_unitsMoved);
  const int length = job.PerformConversion(nullptr, XD_T("UTF-16"));
  text.reserve(length + length / 100 + 1);
  text.resize(length);
  text.resize(job.PerformConversion(&text[0]));
  AddResult(XD_T("converted_to"), XD_T("UTF-16"), ResultEncoding | ResultLength, static_cast<int>(text.size()));
  return true;
}

bool FilePos::FileRead(void* buffer) {
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(m_operationLength);
  if (!ReadFile(m_file, buffer, wanted, &got, nullptr) || got != wanted) {
    if (got != wanted && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_HANDLE_EOF);
    FileErrorAddResult();
    return false;
  }
  m_fileOffset += m_operationLength;
  m_unitsMoved = static_cast<int>(m_operationLength / m_unitSize);
  AddResult(XD_T("read"), m_encoding.c_str(), ResultEncoding | ResultLength, m_unitsMoved);

  const int removed = m_unitSize == 2 ? RemoveNulUnits(static_cast<XD_UTF16*>(buffer), m_unitsMoved)
                                      : RemoveNulUnits(static_cast<char*>(buffer), m_unitsMoved);
  if (removed) {
    AddResult(XD_T("nulls_removed"), nullptr, ResultCount, removed);
    m_unitsMoved -= removed;
  }
  if (m_unitSize == 2 && x_EndianSwapRequired(m_flags)) {
    x_EndianSwapUTF16(static_cast<XD_UTF16*>(buffer), m_unitsMoved);
    AddResult(XD_T("endian_swap"), nullptr, 0);
  }
  return true;
}

bool FilePos::FileWriteText(const XD_STR& text) {
  m_results.clear();
  const int length = static_cast<int>(text.size());
  if (length == 0) {
    m_unitsMoved = 0;
    AddResult(XD_T("write"), m_encoding.c_str(), ResultEncoding | ResultLength, 0);
    return true;
  }
  if (IsUtf16File()) {
    m_unitsMoved = length;
    if (!x_EndianSwapRequired(m_flags)) return FileWrite(text.data(), int64_t(length) * 2);
    XD_STR swapped = text;
    x_EndianSwapUTF16(reinterpret_cast<XD_UTF16*>(&swapped[0]), length);
    AddResult(XD_T("endian_swap"), nullptr, 0);
    return FileWrite(swapped.data(), int64_t(length) * 2);
  }
  TextEncoding job(XD_T("UTF-16"), text.data(), length);
  std::vector<char> converted(job.PerformConversion(nullptr, m_encoding.c_str()) + 1);
  // The units of the file's encoding in bytes (UTF-32 has 4 bytes a unit).
  m_unitsMoved = job.PerformConversion(converted.data()) * TextEncoding::UnitSize(m_encoding.c_str());
  AddResult(XD_T("converted_from"), XD_T("UTF-16"), ResultEncoding | ResultLength, length);
  if (job.LossCount()) AddResult(XD_T("conversion_loss"), nullptr, 0);
  return FileWrite(converted.data(), m_unitsMoved);
}

bool FilePos::FileWrite(const void* buffer, int64_t byteLength) {
  DWORD written = 0;
  if (!WriteFile(m_file, buffer, static_cast<DWORD>(byteLength), &written, nullptr) ||
      written != static_cast<DWORD>(byteLength)) {
    FileErrorAddResult();
    return false;
  }
  m_fileOffset += byteLength;
  AddResult(XD_T("write"), m_encoding.c_str(), ResultEncoding | ResultLength, m_unitsMoved);
  return true;
}

bool FilePos::FileClose() {
  if (m_file == INVALID_HANDLE_VALUE) return false;
  if (!CloseHandle(m_file)) FileErrorAddResult();
  m_file = INVALID_HANDLE_VALUE;
  m_flags &= ~kModeFlags;
  return true;
}

void FilePos::FileErrorAddResult() {
  const DWORD error = GetLastError();
  WCHAR buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      buffer, sizeof buffer / sizeof buffer[0], nullptr);
  XD_STR message(reinterpret_cast<const XD_CHAR*>(buffer), length);
  if (message.size() > kMaxErrorMessage) message.resize(kMaxErrorMessage);
  const size_t lineBreak = message.find_first_of(XD_T("\r\n"));
  if (lineBreak != XD_STR::npos) message.resize(lineBreak);
  AddResult(XD_T("file_error"), message.c_str(), ResultMessage | ResultNumber, static_cast<int>(error));
}

void FilePos::AddResult(XD_CSTR name, XD_CSTR value, int flags, int number) {
  CXmlDoc::x_AddResult(m_results, name, value, flags, number, -1);
}

#endif  // XD_WIDE
