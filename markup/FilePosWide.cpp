// One whole-file read or write of the wide build: platform handles, marks, code pages, and
// writes that either complete or leave the old bytes.
#ifdef XD_WIDE

#include "FilePosWide.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "EncodingNames.h"
#include "TextEncodingUtf16.h"
#include "TextEncodingWide.h"
#include "XmlDoc.h"

namespace {

// Ten attempts have nine pauses between them, so an open that keeps failing sleeps about 900 ms
// before it returns the error.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryDelayMs = 100;
// An encoding declaration is looked for only within these first bytes of a file.
constexpr int kFirstBlockSize = 1024;
constexpr size_t kMaxErrorMessage = 100;
// At most one of these stays set once a mark is found or chosen: the whole group is cleared before
// the row's flag goes in.
constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;
constexpr int kModeFlags = DocFlagReadFile | DocFlagWriteFile | DocFlagAppendFile;
// The largest file body, and the largest text in bytes, the layer reads or writes.
constexpr int64_t kLargestBody = int64_t(1) << 30;
// ReadFile and WriteFile move at most this much in one call.
constexpr int64_t kLargestTransfer = int64_t(1) << 30;

// One byte-order mark with the encoding name and document flag it stands for. A row of length 0
// ends the table, and the loops over it stop there.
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

// Closes the gaps left by NUL units in place and returns how many were dropped; the caller must
// shorten its own count. For the four units a, NUL, b, NUL the result is 2, a and b come first,
// and what follows them is leftover.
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
  // Stopping at the first NUL keeps UTF-16 text, whose ASCII characters each carry a zero byte,
  // from being taken for a readable declaration.
  const int upToNul = static_cast<int>(std::find(block, block + length, '\0') - block);
  TextEncoding job(XD_T("UTF-8"), block, upToNul);
  // Called without a buffer, the conversion only measures. The second call fills the text and its
  // result sets the final length.
  XD_STR text(job.PerformConversion(nullptr, XD_T("UTF-16")), XD_CHAR(0));
  text.resize(job.PerformConversion(&text[0]));
  return text;
}

}  // namespace

bool x_EndianSwapRequired(int flags) { return (flags & DocFlagUtf16BeFile) != 0; }

void x_EndianSwapUTF16(XD_UTF16* units, int count) {
  for (int i = 0; i < count; ++i) {
    // Going through an unsigned 16-bit value keeps the right shift from pulling in sign bits.
    // 0x4100 gives 0x0041 from the right shift and 0x410000 from the left one, whose high bits the
    // cast back drops, leaving 0x0041.
    const uint16_t unit = static_cast<uint16_t>(units[i]);
    units[i] = static_cast<XD_UTF16>((unit >> 8) | (unit << 8));
  }
}

FilePos::FilePos(int flags) : m_flags(flags) {}

FilePos::~FilePos() { FileClose(); }

bool FilePos::Appending() const { return (m_flags & DocFlagAppendFile) != 0; }

// Opens the handle first, then lets the mode decide how mark and encoding are settled. The error
// is held in a local before the handle is closed, because closing may change the system's last
// error.
int FilePos::FileOpen(XD_CSTR path) {
  m_results.clear();
  const int error = OpenWithRetries(path);
  if (error) return error;
  m_unitSize = 1;
  const int formError = (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) ? OpenForWriting() : OpenForReading();
  if (formError) {
    FileClose();
    // Cleared after FileClose, which may itself add a record; a failed open leaves none.
    m_results.clear();
  }
  return formError;
}

int FilePos::OpenWithRetries(XD_CSTR path) {
  // Readers share the file with readers; a writer has it to itself. A writer reads the old
  // bytes too, to put them back should its write fail, and opens without truncating.
  const bool writing = (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) != 0;
  const DWORD access = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share = writing ? 0 : FILE_SHARE_READ;
  // OPEN_ALWAYS creates a missing file for a writer, while a reader needs one that exists.
  const DWORD disposition = writing ? OPEN_ALWAYS : OPEN_EXISTING;
  const WCHAR* widePath = reinterpret_cast<const WCHAR*>(path);
  DWORD error = ERROR_INVALID_PARAMETER;
  // A null path skips the loop, so the initial ERROR_INVALID_PARAMETER is returned without a wait.
  // Any failure is retried, not just a sharing violation.
  for (int attempt = 0; attempt < kOpenAttempts && path; ++attempt) {
    if (attempt > 0) Sleep(kOpenRetryDelayMs);
    m_file = CreateFileW(widePath, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
  }
  if (m_file == INVALID_HANDLE_VALUE) return static_cast<int>(error);
  if (GetFileType(m_file) != FILE_TYPE_DISK) {
    FileClose();
    return static_cast<int>(ERROR_INVALID_FUNCTION);
  }
  return 0;
}

// Moves the file pointer as a side effect. ReadFully and WriteFully set their own position first,
// so neither depends on where this leaves it.
bool FilePos::SetLength(int64_t length) {
  LARGE_INTEGER distance;
  distance.QuadPart = length;
  return SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN) && SetEndOfFile(m_file);
}

// The whole length from offset, or false with the last error set (ERROR_HANDLE_EOF when the
// file is shorter).
bool FilePos::ReadFully(char* buffer, int64_t length, int64_t offset) {
  // An image stands in for the file and fails in the same way when it is too short, so the callers
  // need not know which one they read.
  if (m_image) {
    if (offset + length > static_cast<int64_t>(m_image->size())) {
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    memcpy(buffer, m_image->data() + offset, static_cast<size_t>(length));
    return true;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN)) return false;
  while (length > 0) {
    // The cap also keeps the 64-bit length within a DWORD; the loop takes any remainder in further
    // calls.
    const DWORD wanted = static_cast<DWORD>(std::min(length, kLargestTransfer));
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, wanted, &got, nullptr)) return false;
    if (got == 0) {
      SetLastError(ERROR_HANDLE_EOF);  // the file became shorter than its measured size
      return false;
    }
    buffer += got;
    length -= got;
  }
  return true;
}

bool FilePos::WriteFully(const char* buffer, int64_t length, int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN)) return false;
  while (length > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min(length, kLargestTransfer));
    DWORD written = 0;
    if (!WriteFile(m_file, buffer, wanted, &written, nullptr)) return false;
    // A successful call that moved nothing would otherwise repeat forever.
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    buffer += written;
    length -= written;
  }
  return true;
}

// Only the address of the image is kept, so the string must outlive the reads made from it.
int FilePos::OpenImage(const std::string& image) {
  m_image = &image;
  m_unitSize = 1;
  return OpenForReading();
}

// Settles the encoding from the first evidence found: a mark, the caller's big-endian flag, a
// declaration, then a leading '<'. If none applies, m_encoding stays empty and ReadBytes decides
// from the whole body. An empty file returns before any of this, with flags and encoding
// unchanged.
int FilePos::OpenForReading() {
  if (m_image) {
    m_fileSize = static_cast<int64_t>(m_image->size());
  } else {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_file, &size)) return static_cast<int>(GetLastError());
    m_fileSize = size.QuadPart;
  }
  if (m_fileSize > kLargestBody) return static_cast<int>(ERROR_FILE_TOO_LARGE);
  if (m_fileSize == 0) return 0;

  char block[kFirstBlockSize];
  // A 300-byte file is read whole here, a 5000-byte one only to byte 1024. The body is read again
  // later from m_fileOffset.
  const int blockLength = static_cast<int>(std::min<int64_t>(m_fileSize, kFirstBlockSize));
  if (!ReadFully(block, blockLength, 0)) return static_cast<int>(GetLastError());

  // These two flags may come only from a mark found below, so values passed in are dropped. The
  // big-endian flag stays, because it can also describe a file without a mark.
  m_flags &= ~(DocFlagUtf16LeFile | DocFlagUtf8Bom);
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (blockLength >= row->length && std::memcmp(block, row->bytes, row->length) == 0) {
      m_flags = (m_flags & ~kEncodingFlags) | row->flag;
      m_encoding = row->encoding;
      // The body starts after the mark, which therefore never reaches the text.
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
    m_encoding = CXmlDoc::GetDeclaredEncoding(FirstBlockText(block, blockLength).c_str());
    // A declaration readable byte by byte is not in UTF-16 or UTF-32, whatever it names.
    if (IsUtf16Or32(m_encoding)) m_encoding = XD_T("UTF-8");
    if (m_encoding.empty() && block[0] == '<') m_encoding = XD_T("UTF-8");
  }
  return 0;
}

int FilePos::OpenForWriting() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_file, &size)) return static_cast<int>(GetLastError());
  m_oldSize = size.QuadPart;
  // The old bytes are held in memory while the new ones are written.
  if (m_oldSize > kLargestBody && !Appending()) return static_cast<int>(ERROR_FILE_TOO_LARGE);
  // When the file is replaced, m_fileSize stays 0 whatever the old size, so the test below holds
  // both for a replacement and for appending to an empty file.
  if (Appending()) m_fileSize = m_oldSize;
  for (const BomRow* row = kBomTable; row->length; ++row) {
    // Should several encoding flags be set, the first in table order wins and the others are
    // cleared.
    if (!(m_flags & row->flag)) continue;
    m_flags = (m_flags & ~kEncodingFlags) | row->flag;
    m_encoding = row->encoding;
    if (row->length == 2) m_unitSize = 2;
    // A file being appended to keeps the mark it has; the mark is written with the text.
    if (m_fileSize == 0) {
      m_mark.assign(row->bytes, row->length);
      AddResult(XD_T("bom"), nullptr, 0);
    }
    break;
  }
  // Appending to 500 bytes gives offset 500; a new file with the UTF-8 mark gives 3.
  m_fileOffset = m_fileSize + static_cast<int64_t>(m_mark.size());
  return 0;
}

void FilePos::FileSpecifyEncoding(XD_STR* encoding) {
  if (!encoding || *encoding == m_encoding) return;
  if (m_unitSize != 1 || encoding->empty()) {
    *encoding = m_encoding;
  } else {
    m_encoding = *encoding;
    // Kept apart from m_encoding so that ReadsBack can give the checking reader the same name the
    // caller gave the writer.
    m_givenEncoding = *encoding;
  }
}

bool FilePos::IsUtf16File() const { return (m_flags & (DocFlagUtf16LeFile | DocFlagUtf16BeFile)) != 0; }

// An empty body is a success with a "read" record of length 0. On failure the text is cleared
// again, since the helpers may have sized it already.
bool FilePos::FileReadText(XD_STR& text) {
  m_results.clear();
  text.clear();
  m_operationLength = m_fileSize - m_fileOffset;  // at most kLargestBody
  if (m_operationLength <= 0) {
    m_operationLength = 0;
    AddResult(XD_T("read"), m_encoding.c_str(), ResultEncoding | ResultLength, 0);
    return true;
  }
  const bool read = IsUtf16File() ? ReadUtf16(text) : ReadBytes(text);
  if (!read) text.clear();
  return read;
}

// Reads bare body bytes from offset 0 with the flags, unit size and encoding this object already
// has; no mark is looked for. WritesAndReadsBack uses it to test single characters.
bool FilePos::ReadImageBody(const std::string& bytes, XD_STR& text) {
  m_image = &bytes;
  m_fileSize = static_cast<int64_t>(bytes.size());
  m_fileOffset = 0;
  return FileReadText(text);
}

bool FilePos::ReadUtf16(XD_STR& text) {
  // The extra unit makes room for an odd last byte. A body of 7 bytes gets 4 units, or 8 bytes, of
  // space; FileRead counts 3 whole units, and the resize below drops the half one.
  text.resize(static_cast<size_t>(m_operationLength / 2 + 1));
  if (!FileRead(&text[0])) return false;
  text.resize(m_unitsMoved);
  return true;
}

bool FilePos::ReadBytes(XD_STR& text) {
  std::vector<char> bytes(static_cast<size_t>(m_operationLength) + 1);
  if (!FileRead(bytes.data())) return false;
  if (m_encoding.empty()) {
    if (CXmlDoc::DetectUTF8(bytes.data(), m_unitsMoved)) {
      m_encoding = XD_T("UTF-8");
      // FileRead has already added the "read" record with an empty encoding, so this call modifies
      // that record.
      AddResult(XD_T("read"), XD_T("UTF-8"), ResultEncoding | ResultModify);
    }
    AddResult(XD_T("utf8_detection"), nullptr, 0);
  }
  TextEncoding job(m_encoding.c_str(), bytes.data(), m_unitsMoved);
  const int length = job.PerformConversion(nullptr, XD_T("UTF-16"));
  // Widened before doubling so that the product cannot overflow an int: 600 million units make 1.2
  // billion bytes, which is over the limit.
  if (int64_t(length) * 2 > kLargestBody) {
    FileErrorAddResult(ERROR_FILE_TOO_LARGE);
    return false;
  }
  text.reserve(length + length / 100 + 1);
  text.resize(length);
  text.resize(job.PerformConversion(&text[0]));
  AddResult(XD_T("converted_to"), XD_T("UTF-16"), ResultEncoding | ResultLength, static_cast<int>(text.size()));
  return true;
}

// Fills buffer, which must hold m_operationLength bytes, and leaves the count of usable units in
// m_unitsMoved. The "read" record carries the count before NULs are removed.
bool FilePos::FileRead(void* buffer) {
  if (!ReadFully(static_cast<char*>(buffer), m_operationLength, m_fileOffset)) {
    FileErrorAddResult(SystemError());
    return false;
  }
  m_fileOffset += m_operationLength;
  m_unitsMoved = static_cast<int>(m_operationLength / m_unitSize);
  AddResult(XD_T("read"), m_encoding.c_str(), ResultEncoding | ResultLength, m_unitsMoved);

  // Removal can come before the byte swap because a zero unit is zero in either byte order.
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

bool FilePos::IsExactText(const XD_STR& text) {
  const XD_UTF16* p = reinterpret_cast<const XD_UTF16*>(text.data());
  const XD_UTF16* end = p + text.size();
  while (p < end) {
    // The decoder moves p past what it examined, which is what advances the loop. A negative
    // result means the units are not a well-formed character.
    if (*p == 0 || x_DecodeUtf16Unit(p, end) < 0) return false;
  }
  return true;
}

bool FilePos::FileWriteText(const XD_STR& text) {
  m_results.clear();
  std::string image;
  // MakeImage works in memory only, so a text it refuses never reaches WriteImage and the file
  // keeps its bytes.
  return MakeImage(text, image) && WriteImage(image);
}

// Appends the encoded text to bytes, which may already hold the mark, and leaves in m_unitsMoved
// the length that WriteImage reports.
bool FilePos::EncodeBody(const XD_STR& text, std::string& bytes) {
  const int length = static_cast<int>(text.size());
  if (length == 0) {
    m_unitsMoved = 0;
    return true;
  }
  if (IsUtf16File()) {
    if (int64_t(length) * 2 > kLargestBody) {
      FileErrorAddResult(ERROR_FILE_TOO_LARGE);
      return false;
    }
    m_unitsMoved = length;
    // Swapping starts here, because a mark in front is already in the file's byte order.
    const size_t start = bytes.size();
    bytes.append(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(length) * 2);
    if (x_EndianSwapRequired(m_flags)) {
      // The bytes of a string hold no alignment promise; swap them pairwise.
      for (size_t i = start; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
      AddResult(XD_T("endian_swap"), nullptr, 0);
    }
    return true;
  }
  TextEncoding job(XD_T("UTF-16"), text.data(), length);
  const int unitSize = TextEncoding::UnitSize(m_encoding.c_str());
  const int64_t measured = job.PerformConversion(nullptr, m_encoding.c_str());
  // The measure is in units of the target encoding, so 300 million units of 4 bytes count as 1.2
  // billion bytes and are refused before the buffer is allocated.
  if (measured * unitSize > kLargestBody) {
    FileErrorAddResult(ERROR_FILE_TOO_LARGE);
    return false;
  }
  std::vector<char> converted(static_cast<size_t>(measured * unitSize) + 1);
  // The units of the file's encoding in bytes (UTF-32 has 4 bytes a unit).
  m_unitsMoved = job.PerformConversion(converted.data()) * unitSize;
  AddResult(XD_T("converted_from"), XD_T("UTF-16"), ResultEncoding | ResultLength, length);
  if (job.LossCount()) AddResult(XD_T("conversion_loss"), nullptr, 0);
  bytes.append(converted.data(), static_cast<size_t>(m_unitsMoved));
  return true;
}

// Growing the file with SetEndOfFile allocates its space.
int FilePos::ReserveLength(int64_t length) {
  // Only growth needs space. With an old size of 500, a length of 800 extends the file, while 200
  // returns 0 and leaves it alone.
  return length > m_oldSize && !SetLength(length) ? static_cast<int>(GetLastError()) : 0;
}

bool FilePos::CutTo(int64_t length) { return SetLength(length); }

int FilePos::SystemError() { return static_cast<int>(GetLastError()); }

bool FilePos::FileClose() {
  // The image is let go even when no handle is open; such an object still returns false.
  m_image = nullptr;
  if (m_file == INVALID_HANDLE_VALUE) return false;
  // A failed close is recorded, yet the handle is forgotten all the same, so the destructor does
  // not close it twice.
  if (!CloseHandle(m_file)) FileErrorAddResult(SystemError());
  m_file = INVALID_HANDLE_VALUE;
  // The encoding flags remain, so Flags() still tells the file's form after closing.
  m_flags &= ~kModeFlags;
  return true;
}

void FilePos::FileErrorAddResult(int error) {
  m_lastError = error;
  WCHAR buffer[512];
  // System messages may contain placeholders such as %1, and no arguments are passed here, so
  // inserts must be ignored. If no message is found the length is 0, and the record carries an
  // empty text with the number.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(error), 0,
                                      buffer, sizeof buffer / sizeof buffer[0], nullptr);
  XD_STR message(reinterpret_cast<const XD_CHAR*>(buffer), length);
  if (message.size() > kMaxErrorMessage) message.resize(kMaxErrorMessage);
  // System messages usually end in a line break; cutting at the first one keeps the record on a
  // single line.
  const size_t lineBreak = message.find_first_of(XD_T("\r\n"));
  if (lineBreak != XD_STR::npos) message.resize(lineBreak);
  AddResult(XD_T("file_error"), message.c_str(), ResultMessage | ResultNumber, error);
}

void FilePos::AddResult(XD_CSTR name, XD_CSTR value, int flags, int number) {
  CXmlDoc::x_AddResult(m_results, name, value, flags, number, -1);
}

#endif  // XD_WIDE
