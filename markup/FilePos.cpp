// One whole-file read or write: open and lock, byte-order marks, conversion, NUL removal.
#ifndef XD_WIDE

#include "FilePos.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "EncodingNames.h"
#include "TextEncoding.h"
#include "XmlDoc.h"

namespace {

constexpr int kOpenAttempts = 10;
constexpr std::chrono::milliseconds kOpenRetryDelay(100);
constexpr int kFirstBlockSize = 1024;
constexpr size_t kMaxErrorMessage = 100;
constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;
constexpr int kModeFlags = DocFlagReadFile | DocFlagWriteFile | DocFlagAppendFile;

// The byte-order marks, searched in this order up to the terminating row.
struct BomRow {
  const char* bytes;
  int length;
  const char* encoding;
  int flag;
};
const BomRow kBomTable[] = {
    {"\xEF\xBB\xBF", 3, "UTF-8", DocFlagUtf8Bom},
    {"\xFF\xFE", 2, "UTF-16LE", DocFlagUtf16LeFile},
    {"\xFE\xFF", 2, "UTF-16BE", DocFlagUtf16BeFile},
    {nullptr, 0, nullptr, 0},
};

// Bytes with room for units of up to 4 bytes, so that UTF-16 and UTF-32 can be read in place.
class AlignedBytes {
 public:
  explicit AlignedBytes(int byteLength) : m_words(byteLength / 4 + 1) {}
  char* data() { return reinterpret_cast<char*>(m_words.data()); }

 private:
  std::vector<uint32_t> m_words;
};

// Moves the units that are not 0 down over the zero units; returns how many were removed.
template <typename Unit>
Unit* FindNulUnit(Unit* units, Unit* end) {
  return std::find(units, end, Unit(0));
}

template <>
char* FindNulUnit(char* units, char* end) {
  char* nul = static_cast<char*>(std::memchr(units, 0, static_cast<size_t>(end - units)));
  return nul != nullptr ? nul : end;
}

template <typename Unit>
int RemoveNulUnits(Unit* units, int count) {
  Unit* end = units + count;
  Unit* firstNul = FindNulUnit(units, end);
  if (firstNul == end) return 0;
  return static_cast<int>(end - std::remove(firstNul, end, Unit(0)));
}

bool IsUtf16Or32(const std::string& encoding) {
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

int FilePos::FileOpen(const char* path) {
  m_results.clear();
  const int error = OpenLocked(path);
  if (error) return error;
  m_unitSize = 1;
  const int formError = (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) ? OpenForWriting() : OpenForReading();
  if (formError) {
    flock(fileno(m_file), LOCK_UN);
    fclose(m_file);
    m_file = nullptr;
    m_results.clear();
  }
  return formError;
}

int FilePos::OpenLocked(const char* path) {
  int openFlags = O_RDONLY;
  const char* mode = "rb";
  if (m_flags & DocFlagAppendFile) {
    openFlags = O_WRONLY | O_CREAT | O_APPEND;
    mode = "ab";
  } else if (m_flags & DocFlagWriteFile) {
    openFlags = O_WRONLY | O_CREAT;  // truncated once locked
    mode = "wb";
  }
  const bool truncate = (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) == DocFlagWriteFile;

  int error = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kOpenRetryDelay);
    const int fd = open(path, openFlags | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // Another holder keeping the file locked delays the open; after the last attempt it goes
    // on without the lock rather than fail for want of it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && attempt + 1 < kOpenAttempts) {
      close(fd);
      continue;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
      error = errno;
    } else if (S_ISDIR(status.st_mode)) {
      error = EISDIR;
    } else if (truncate && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
      error = errno;
    } else {
      m_file = fdopen(fd, mode);
      if (m_file) return 0;
      error = errno;
    }
    close(fd);
    return error;
  }
  return error;
}

int FilePos::OpenForReading() {
  if (fseek(m_file, 0, SEEK_END) != 0) return errno;
  const long size = ftell(m_file);
  if (size < 0) return errno;
  if (size > INT_MAX) return EFBIG;
  m_fileSize = static_cast<int>(size);
  rewind(m_file);
  if (m_fileSize == 0) return 0;

  char block[kFirstBlockSize + 1];
  const size_t wanted = m_fileSize < kFirstBlockSize ? m_fileSize : kFirstBlockSize;
  const size_t blockLength = fread(block, 1, wanted, m_file);
  if (blockLength < wanted && ferror(m_file)) return errno;
  block[blockLength] = '\0';

  // The mark decides the form of the file; only a file without one keeps DocFlagUtf16BeFile.
  m_flags &= ~(DocFlagUtf16LeFile | DocFlagUtf8Bom);
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (blockLength >= static_cast<size_t>(row->length) && std::memcmp(block, row->bytes, row->length) == 0) {
      m_flags = (m_flags & ~kEncodingFlags) | row->flag;
      m_encoding = row->encoding;
      m_fileOffset = row->length;
      if (row->length == 2) m_unitSize = 2;
      AddResult("bom", nullptr, 0);
      break;
    }
  }
  if (m_encoding.empty() && (m_flags & DocFlagUtf16BeFile)) {
    m_encoding = "UTF-16BE";
    m_unitSize = 2;
  } else if (m_encoding.empty()) {
    m_encoding = CXmlDoc::GetDeclaredEncoding(block);  // the block up to its first NUL
    // A declaration readable byte by byte is not in UTF-16 or UTF-32, whatever it names.
    if (IsUtf16Or32(m_encoding)) m_encoding = "UTF-8";
    if (m_encoding.empty() && block[0] == '<') m_encoding = "UTF-8";
  }
  if (fseek(m_file, m_fileOffset, SEEK_SET) != 0) return errno;
  return 0;
}

int FilePos::OpenForWriting() {
  const bool appending = (m_flags & DocFlagAppendFile) != 0;
  if (appending) {
    if (fseek(m_file, 0, SEEK_END) != 0) return errno;
    const long size = ftell(m_file);
    if (size < 0) return errno;
    if (size > INT_MAX) return EFBIG;
    m_fileSize = static_cast<int>(size);
  }
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (!(m_flags & row->flag)) continue;
    m_flags = (m_flags & ~kEncodingFlags) | row->flag;
    m_encoding = row->encoding;
    if (row->length == 2) m_unitSize = 2;
    if (m_fileSize == 0) {
      if (fwrite(row->bytes, 1, row->length, m_file) != static_cast<size_t>(row->length) || fflush(m_file) != 0) {
        return errno;
      }
      m_fileOffset = row->length;
      AddResult("bom", nullptr, 0);
    }
    break;
  }
  if (appending) m_fileOffset += m_fileSize;
  return 0;
}

void FilePos::FileSpecifyEncoding(std::string* encoding) {
  if (!encoding || *encoding == m_encoding) return;
  if (m_unitSize != 1 || encoding->empty()) {
    *encoding = m_encoding;
  } else {
    m_encoding = *encoding;
  }
}

bool FilePos::IsUtf16File() const { return (m_flags & (DocFlagUtf16LeFile | DocFlagUtf16BeFile)) != 0; }

bool FilePos::FileReadText(std::string& text) {
  m_results.clear();
  text.clear();
  m_operationLength = m_fileSize - m_fileOffset;
  if (m_operationLength <= 0) {
    m_operationLength = 0;
    AddResult("read", m_encoding.c_str(), ResultEncoding | ResultLength, 0);
    return true;
  }
  return IsUtf16File() ? ReadUtf16(text) : ReadBytes(text);
}

bool FilePos::ReadUtf16(std::string& text) {
  std::vector<XD_UTF16> units(m_operationLength / 2 + 1);
  if (!FileRead(units.data())) return false;
  ConvertToUtf8("UTF-16", units.data(), m_unitsMoved, text);
  return true;
}

bool FilePos::ReadBytes(std::string& text) {
  const bool toBeDetected = m_encoding.empty();
  if (toBeDetected) m_encoding = "UTF-8";

  if (x_GetEncodingCodePage(m_encoding.c_str()) == CodePageUtf8) return ReadUtf8(text);
  if (TextEncoding::CanConvert("UTF-8", m_encoding.c_str())) {
    AlignedBytes bytes(m_operationLength);
    if (!FileRead(bytes.data())) return false;
    // The units of the named encoding, never more than the bytes read.
    ConvertToUtf8(m_encoding.c_str(), bytes.data(), m_unitsMoved / TextEncoding::UnitSize(m_encoding.c_str()), text);
    return true;
  }

  // The converter does not know the encoding: the bytes are kept as they are.
  if (!ReadIntoText(text)) return false;
  if (toBeDetected) {
    if (CXmlDoc::DetectUTF8(text.data(), static_cast<int>(text.size()))) {
      AddResult("read", "UTF-8", ResultEncoding | ResultModify);
    } else {
      m_encoding.clear();
      const std::string bytes = std::move(text);
      ConvertToUtf8("", bytes.data(), static_cast<int>(bytes.size()), text);
    }
    AddResult("utf8_detection", nullptr, 0);
  }
  return true;
}

// The bytes of the operation read as they are into the text, with room for edits to come.
bool FilePos::ReadIntoText(std::string& text) {
  text.reserve(m_operationLength + m_operationLength / 100 + 1);
  text.resize(m_operationLength);
  if (!FileRead(&text[0])) {
    text.clear();
    return false;
  }
  text.resize(m_unitsMoved);
  return true;
}

// A UTF-8 file is read straight into the text and checked with the converter's measuring
// pass; only a file that is not valid UTF-8 is copied through the converter. The records are
// those of the conversion either way.
bool FilePos::ReadUtf8(std::string& text) {
  if (!ReadIntoText(text)) return false;
  const int length = static_cast<int>(text.size());
  TextEncoding check(m_encoding.c_str(), text.data(), length);
  if (check.PerformConversion(nullptr, "UTF-8") == length && check.LossCount() == 0) {
    AddResult("converted_to", "UTF-8", ResultEncoding | ResultLength, length);
    return true;
  }
  const std::string bytes = std::move(text);
  ConvertToUtf8(m_encoding.c_str(), bytes.data(), length, text);
  return true;
}

void FilePos::ConvertToUtf8(const char* encoding, const void* source, int sourceUnits, std::string& text) {
  TextEncoding job(encoding, source, sourceUnits);
  const int length = job.PerformConversion(nullptr, "UTF-8");
  text.reserve(length + length / 100 + 1);
  text.resize(length);
  text.resize(job.PerformConversion(&text[0]));
  AddResult("converted_to", "UTF-8", ResultEncoding | ResultLength, static_cast<int>(text.size()));
  if (job.LossCount()) AddResult("conversion_loss", nullptr, 0);
}

bool FilePos::FileRead(void* buffer) {
  if (fread(buffer, 1, m_operationLength, m_file) != static_cast<size_t>(m_operationLength)) {
    if (!ferror(m_file)) errno = EIO;  // the file became shorter than its measured size
    FileErrorAddResult();
    return false;
  }
  m_fileOffset += m_operationLength;
  m_unitsMoved = m_operationLength / m_unitSize;
  AddResult("read", m_encoding.c_str(), ResultEncoding | ResultLength, m_unitsMoved);

  const int removed = m_unitSize == 2 ? RemoveNulUnits(static_cast<XD_UTF16*>(buffer), m_unitsMoved)
                                      : RemoveNulUnits(static_cast<char*>(buffer), m_unitsMoved);
  if (removed) {
    AddResult("nulls_removed", nullptr, ResultCount, removed);
    m_unitsMoved -= removed;
  }
  if (m_unitSize == 2 && x_EndianSwapRequired(m_flags)) {
    x_EndianSwapUTF16(static_cast<XD_UTF16*>(buffer), m_unitsMoved);
    AddResult("endian_swap", nullptr, 0);
  }
  return true;
}

bool FilePos::FileWriteText(const std::string& text) {
  m_results.clear();
  const int length = static_cast<int>(text.size());
  if (length == 0) {
    m_unitsMoved = 0;
    AddResult("write", m_encoding.c_str(), ResultEncoding | ResultLength, 0);
    return true;
  }

  if (IsUtf16File()) {
    TextEncoding job("UTF-8", text.data(), length);
    std::vector<XD_UTF16> units(job.PerformConversion(nullptr, "UTF-16") + 1);
    m_unitsMoved = job.PerformConversion(units.data());
    AddResult("converted_from", "UTF-8", ResultEncoding | ResultLength, length);
    if (job.LossCount()) AddResult("conversion_loss", nullptr, 0);
    if (x_EndianSwapRequired(m_flags)) {
      x_EndianSwapUTF16(units.data(), m_unitsMoved);
      AddResult("endian_swap", nullptr, 0);
    }
    return FileWrite(units.data(), m_unitsMoved * 2);
  }

  if (!TextEncoding::CanConvert(m_encoding.c_str(), "UTF-8")) {
    m_unitsMoved = length;
    return FileWrite(text.data(), length);
  }
  TextEncoding job("UTF-8", text.data(), length);
  const int unitSize = TextEncoding::UnitSize(m_encoding.c_str());
  const int measured = job.PerformConversion(nullptr, m_encoding.c_str());
  AlignedBytes converted(measured * unitSize);
  m_unitsMoved = job.PerformConversion(converted.data()) * unitSize;
  AddResult("converted_from", "UTF-8", ResultEncoding | ResultLength, length);
  if (job.LossCount()) AddResult("conversion_loss", nullptr, 0);
  return FileWrite(converted.data(), m_unitsMoved);
}

bool FilePos::FileWrite(const void* buffer, int byteLength) {
  // Flushed at once, so that a write the system refuses is reported here and not lost at close.
  if (fwrite(buffer, 1, byteLength, m_file) != static_cast<size_t>(byteLength) || fflush(m_file) != 0) {
    FileErrorAddResult();
    return false;
  }
  m_fileOffset += byteLength;
  AddResult("write", m_encoding.c_str(), ResultEncoding | ResultLength, m_unitsMoved);
  return true;
}

bool FilePos::FileClose() {
  if (!m_file) return false;
  flock(fileno(m_file), LOCK_UN);
  if (fclose(m_file) != 0) FileErrorAddResult();
  m_file = nullptr;
  m_flags &= ~kModeFlags;
  return true;
}

void FilePos::FileErrorAddResult() {
  const int error = errno;
  std::string message = std::system_category().message(error);
  if (message.size() > kMaxErrorMessage) message.resize(kMaxErrorMessage);
  const size_t lineBreak = message.find_first_of("\r\n");
  if (lineBreak != std::string::npos) message.resize(lineBreak);
  AddResult("file_error", message.c_str(), ResultMessage | ResultNumber, error);
}

void FilePos::AddResult(const char* name, const char* value, int flags, int number) {
  CXmlDoc::x_AddResult(m_results, name, value, flags, number, -1);
}

#endif  // XD_WIDE
