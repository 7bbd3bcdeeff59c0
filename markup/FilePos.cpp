// One whole-file read or write: open and lock, byte-order marks, conversion, NUL removal, and
// writes that either complete or leave the old bytes.
#ifndef XD_WIDE

#include "FilePos.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "EncodingNames.h"
#include "TextEncoding.h"
#include "XmlDoc.h"

namespace {

constexpr int kOpenAttempts = 10;
constexpr int kOpenRetryDelayMs = 100;
constexpr int kLockPollMs = 10;
constexpr int kLockWaitMs = 10000;
constexpr int kFirstBlockSize = 1024;
// The largest file body, and the largest text, the layer reads or writes; conversions and the
// document's own offsets stay within int with room to spare.
constexpr int64_t kLargestBody = int64_t(1) << 30;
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

FilePos::FilePos(int flags) : m_system(FilePosSystem::Current()), m_flags(flags) {}

FilePos::~FilePos() { FileClose(); }

bool FilePos::Appending() const { return (m_flags & DocFlagAppendFile) != 0; }

int FilePos::FileOpen(const char* path) {
  m_results.clear();
  const int error = OpenLocked(path);
  if (error) return error;
  m_unitSize = 1;
  const int formError = (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) ? OpenForWriting() : OpenForReading();
  if (formError) {
    FileClose();
    m_results.clear();
  }
  return formError;
}

int FilePos::OpenLocked(const char* path) {
  const bool writing = (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) != 0;
  // A writer reads the old bytes too, to put them back should its write fail. Nothing waits in
  // the open itself (a FIFO would wait for its other end); what is not a regular file is
  // refused once open.
  const int openFlags = (writing ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = -1;
  int error = 0;
  for (int attempt = 0; attempt < kOpenAttempts && fd < 0; ++attempt) {
    if (attempt > 0) m_system.SleepMilliseconds(kOpenRetryDelayMs);
    fd = m_system.Open(path, openFlags, 0666);
    if (fd < 0) error = errno;
  }
  if (fd < 0) return error;

  struct stat status;
  if (m_system.Stat(fd, &status) != 0) {
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(status.st_mode)) {
    error = EINVAL;
  } else {
    error = AwaitLock(fd);
  }
  if (error) {
    m_system.Close(fd);
    return error;
  }
  m_fd = fd;
  return 0;
}

// The exclusive lock, waited for while another holder has it; EBUSY when it stays taken.
int FilePos::AwaitLock(int fd) {
  for (int waited = 0;;) {
    if (m_system.Lock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (waited >= kLockWaitMs) return EBUSY;
    m_system.SleepMilliseconds(kLockPollMs);
    waited += kLockPollMs;
  }
}

int FilePos::OpenImage(const std::string& image) {
  m_image = &image;
  m_unitSize = 1;
  return OpenForReading();
}

int FilePos::OpenForReading() {
  if (m_image) {
    m_fileSize = static_cast<int64_t>(m_image->size());
  } else {
    struct stat status;
    if (m_system.Stat(m_fd, &status) != 0) return errno;
    m_fileSize = status.st_size;
  }
  if (m_fileSize > kLargestBody) return EFBIG;
  if (m_fileSize == 0) return 0;

  char block[kFirstBlockSize + 1];
  const int blockLength = static_cast<int>(std::min<int64_t>(m_fileSize, kFirstBlockSize));
  if (!ReadFully(block, blockLength, 0)) return errno;
  block[blockLength] = '\0';

  // The mark decides the form of the file; only a file without one keeps DocFlagUtf16BeFile.
  m_flags &= ~(DocFlagUtf16LeFile | DocFlagUtf8Bom);
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (blockLength >= row->length && std::memcmp(block, row->bytes, row->length) == 0) {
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
  return 0;
}

int FilePos::OpenForWriting() {
  struct stat status;
  if (m_system.Stat(m_fd, &status) != 0) return errno;
  m_oldSize = status.st_size;
  // The old bytes are held in memory while the new ones are written.
  if (m_oldSize > kLargestBody && !Appending()) return EFBIG;
  if (Appending()) m_fileSize = m_oldSize;
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (!(m_flags & row->flag)) continue;
    m_flags = (m_flags & ~kEncodingFlags) | row->flag;
    m_encoding = row->encoding;
    if (row->length == 2) m_unitSize = 2;
    // A file being appended to keeps the mark it has; the mark is written with the text.
    if (m_fileSize == 0) {
      m_mark.assign(row->bytes, row->length);
      AddResult("bom", nullptr, 0);
    }
    break;
  }
  m_fileOffset = m_fileSize + static_cast<int64_t>(m_mark.size());
  return 0;
}

void FilePos::FileSpecifyEncoding(std::string* encoding) {
  if (!encoding || *encoding == m_encoding) return;
  if (m_unitSize != 1 || encoding->empty()) {
    *encoding = m_encoding;
  } else {
    m_encoding = *encoding;
    m_givenEncoding = *encoding;
  }
}

bool FilePos::IsUtf16File() const { return (m_flags & (DocFlagUtf16LeFile | DocFlagUtf16BeFile)) != 0; }

bool FilePos::FileReadText(std::string& text) {
  m_results.clear();
  text.clear();
  m_operationLength = static_cast<int>(m_fileSize - m_fileOffset);  // at most kLargestBody
  if (m_operationLength <= 0) {
    m_operationLength = 0;
    AddResult("read", m_encoding.c_str(), ResultEncoding | ResultLength, 0);
    return true;
  }
  const bool read = IsUtf16File() ? ReadUtf16(text) : ReadBytes(text);
  if (!read) text.clear();
  return read;
}

bool FilePos::ReadImageBody(const std::string& bytes, std::string& text) {
  m_image = &bytes;
  m_fileSize = static_cast<int64_t>(bytes.size());
  m_fileOffset = 0;
  return FileReadText(text);
}

bool FilePos::ReadUtf16(std::string& text) {
  std::vector<XD_UTF16> units(m_operationLength / 2 + 1);
  if (!FileRead(units.data())) return false;
  return ConvertToUtf8("UTF-16", units.data(), m_unitsMoved, text);
}

bool FilePos::ReadBytes(std::string& text) {
  const bool toBeDetected = m_encoding.empty();
  if (toBeDetected) m_encoding = "UTF-8";

  if (x_GetEncodingCodePage(m_encoding.c_str()) == CodePageUtf8) return ReadUtf8(text);
  if (TextEncoding::CanConvert("UTF-8", m_encoding.c_str())) {
    AlignedBytes bytes(m_operationLength);
    if (!FileRead(bytes.data())) return false;
    // The units of the named encoding, never more than the bytes read.
    return ConvertToUtf8(m_encoding.c_str(), bytes.data(), m_unitsMoved / TextEncoding::UnitSize(m_encoding.c_str()),
                         text);
  }

  // The converter does not know the encoding: the bytes are kept as they are.
  if (!ReadIntoText(text)) return false;
  if (toBeDetected) {
    if (CXmlDoc::DetectUTF8(text.data(), static_cast<int>(text.size()))) {
      AddResult("read", "UTF-8", ResultEncoding | ResultModify);
    } else {
      m_encoding.clear();
      const std::string bytes = std::move(text);
      if (!ConvertToUtf8("", bytes.data(), static_cast<int>(bytes.size()), text)) return false;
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
  return ConvertToUtf8(m_encoding.c_str(), bytes.data(), length, text);
}

bool FilePos::ConvertToUtf8(const char* encoding, const void* source, int sourceUnits, std::string& text) {
  TextEncoding job(encoding, source, sourceUnits);
  const int length = job.PerformConversion(nullptr, "UTF-8");
  if (length > kLargestBody) {
    FileErrorAddResult(EFBIG);
    return false;
  }
  text.reserve(length + length / 100 + 1);
  text.resize(length);
  text.resize(job.PerformConversion(&text[0]));
  AddResult("converted_to", "UTF-8", ResultEncoding | ResultLength, static_cast<int>(text.size()));
  if (job.LossCount()) AddResult("conversion_loss", nullptr, 0);
  return true;
}

bool FilePos::FileRead(void* buffer) {
  if (!ReadFully(static_cast<char*>(buffer), m_operationLength, m_fileOffset)) {
    FileErrorAddResult(errno);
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

// The whole length from offset, or false with errno set (EIO when the file is shorter).
bool FilePos::ReadFully(char* buffer, int64_t length, int64_t offset) {
  if (m_image) {
    if (offset + length > static_cast<int64_t>(m_image->size())) {
      errno = EIO;
      return false;
    }
    std::memcpy(buffer, m_image->data() + offset, static_cast<size_t>(length));
    return true;
  }
  while (length > 0) {
    const ssize_t got = m_system.ReadAt(m_fd, buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      errno = EIO;  // the file became shorter than its measured size
      return false;
    }
    buffer += got;
    length -= got;
    offset += got;
  }
  return true;
}

bool FilePos::WriteFully(const char* buffer, int64_t length, int64_t offset) {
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

bool FilePos::IsExactText(const std::string& text) {
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  TextEncoding check("UTF-8", text.data(), static_cast<int>(text.size()));
  return check.PerformConversion(nullptr, "UTF-8") == static_cast<int>(text.size()) && check.LossCount() == 0;
}

bool FilePos::FileWriteText(const std::string& text) {
  m_results.clear();
  std::string image;
  return MakeImage(text, image) && WriteImage(image);
}

bool FilePos::EncodeBody(const std::string& text, std::string& bytes) {
  const int length = static_cast<int>(text.size());
  const size_t start = bytes.size();
  if (length == 0) {
    m_unitsMoved = 0;
    return true;
  }

  if (IsUtf16File()) {
    TextEncoding job("UTF-8", text.data(), length);
    const int64_t units = job.PerformConversion(nullptr, "UTF-16");
    if (units * 2 > kLargestBody) {
      FileErrorAddResult(EFBIG);
      return false;
    }
    // The units go straight into the bytes where those are aligned for them (after a mark of
    // two bytes), else through a buffer of their own.
    bytes.resize(start + units * 2);
    std::vector<XD_UTF16> buffer;
    XD_UTF16* converted = reinterpret_cast<XD_UTF16*>(&bytes[start]);
    if (reinterpret_cast<uintptr_t>(converted) % alignof(XD_UTF16) != 0) {
      buffer.resize(units + 1);
      converted = buffer.data();
    }
    m_unitsMoved = job.PerformConversion(converted);
    AddResult("converted_from", "UTF-8", ResultEncoding | ResultLength, length);
    if (job.LossCount()) AddResult("conversion_loss", nullptr, 0);
    if (x_EndianSwapRequired(m_flags)) {
      x_EndianSwapUTF16(converted, m_unitsMoved);
      AddResult("endian_swap", nullptr, 0);
    }
    if (!buffer.empty()) std::memcpy(&bytes[start], buffer.data(), m_unitsMoved * 2);
    bytes.resize(start + m_unitsMoved * 2);
    return true;
  }

  if (!TextEncoding::CanConvert(m_encoding.c_str(), "UTF-8")) {
    m_unitsMoved = length;
    bytes += text;
    return true;
  }
  TextEncoding job("UTF-8", text.data(), length);
  const int unitSize = TextEncoding::UnitSize(m_encoding.c_str());
  const int64_t measured = job.PerformConversion(nullptr, m_encoding.c_str());
  if (measured * unitSize > kLargestBody) {
    FileErrorAddResult(EFBIG);
    return false;
  }
  if (unitSize == 1) {
    bytes.resize(start + measured);
    m_unitsMoved = job.PerformConversion(&bytes[start]);
    bytes.resize(start + m_unitsMoved);
  } else {
    AlignedBytes converted(static_cast<int>(measured * unitSize));
    m_unitsMoved = job.PerformConversion(converted.data()) * unitSize;
    bytes.append(converted.data(), m_unitsMoved);
  }
  AddResult("converted_from", "UTF-8", ResultEncoding | ResultLength, length);
  if (job.LossCount()) AddResult("conversion_loss", nullptr, 0);
  return true;
}

int FilePos::ReserveLength(int64_t length) {
  const int error = m_system.Reserve(m_fd, static_cast<off_t>(length));
  // A file system that cannot reserve space is written without the reservation.
  return error == EOPNOTSUPP || error == EINVAL || error == ENOSYS ? 0 : error;
}

bool FilePos::CutTo(int64_t length) { return m_system.Truncate(m_fd, static_cast<off_t>(length)) == 0; }

int FilePos::SystemError() { return errno; }

bool FilePos::FileClose() {
  m_image = nullptr;
  if (m_fd < 0) return false;
  m_system.Lock(m_fd, LOCK_UN);
  if (m_system.Close(m_fd) != 0) FileErrorAddResult(errno);
  m_fd = -1;
  m_flags &= ~kModeFlags;
  return true;
}

void FilePos::FileErrorAddResult(int error) {
  m_lastError = error;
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
