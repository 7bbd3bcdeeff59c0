// One whole-file read or write, for both builds: open and claim, byte-order marks, conversion,
// NUL removal, and writes that either complete or leave the old bytes. What the builds do
// differently is FilePosPlatform's; what follows from the text type is marked here.
#include "FilePos.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "EncodingNames.h"
#include "TextEncoding.h"
#include "XmlDoc.h"

namespace {

constexpr int kOpenAttempts = 10;
constexpr int kOpenRetryDelayMs = 100;
constexpr int kFirstBlockSize = 1024;
// The largest file body, and the largest text in bytes, the layer reads or writes; conversions
// and the document's own offsets stay within int with room to spare.
constexpr int64_t kLargestBody = int64_t(1) << 30;
constexpr size_t kMaxErrorMessage = 100;
constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;
constexpr int kModeFlags = DocFlagReadFile | DocFlagWriteFile | DocFlagAppendFile;

// The text type (XmlChar.h): UTF-8 in char, or UTF-16 units. A file in the text's own Unicode
// form is read straight into the text; only text of bytes can hold the bytes of an encoding
// the converter does not take.
constexpr bool kUtf16Text = sizeof(XD_CHAR) == sizeof(XD_UTF16);
constexpr bool kBytesText = !kUtf16Text;
constexpr XD_CSTR kTextEncoding = kUtf16Text ? XD_T("UTF-16") : XD_T("UTF-8");

// The byte-order marks, searched in this order up to the terminating row.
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

// Bytes with room for units of up to 4 bytes, so that UTF-16 and UTF-32 can be read in place.
// They are left as allocated (not zero-filled): every byte used is read or converted into first.
class AlignedBytes {
 public:
  explicit AlignedBytes(int64_t byteLength) : m_words(new uint32_t[static_cast<size_t>(byteLength / 4 + 1)]) {}
  char* data() { return reinterpret_cast<char*>(m_words.get()); }

 private:
  std::unique_ptr<uint32_t[]> m_words;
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

// UTF-16 units four at a time: a word holds a zero unit when some unit borrows in the
// subtraction of one from each without having had its top bit set.
template <>
XD_UTF16* FindNulUnit(XD_UTF16* units, XD_UTF16* end) {
  while (end - units >= 4) {
    uint64_t word;
    std::memcpy(&word, units, 8);
    if ((word - 0x0001000100010001ull) & ~word & 0x8000800080008000ull) break;
    units += 4;
  }
  return std::find(units, end, XD_UTF16(0));
}

template <typename Unit>
int RemoveNulUnits(Unit* units, int count) {
  Unit* end = units + count;
  Unit* firstNul = FindNulUnit(units, end);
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

// The first block's bytes up to their first NUL as text, for the declaration they may hold:
// text of bytes takes them as they are, UTF-16 text has them decoded as UTF-8.
XD_STR FirstBlockText(const char* block, int length) {
  const int upToNul = static_cast<int>(std::find(block, block + length, '\0') - block);
  if (kBytesText) return XD_STR(block, block + upToNul);
  TextEncoding job(XD_T("UTF-8"), block, upToNul);
  XD_STR text(static_cast<size_t>(job.PerformConversion(nullptr, kTextEncoding)), XD_CHAR(0));
  text.resize(static_cast<size_t>(job.PerformConversion(&text[0])));
  return text;
}

// Swaps the bytes of each 16-bit unit of bytes from start on (a string holds no alignment
// promise for units).
void SwapBytePairs(std::string& bytes, size_t start) {
  for (size_t i = start; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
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

bool FilePos::Writing() const { return (m_flags & (DocFlagWriteFile | DocFlagAppendFile)) != 0; }

bool FilePos::Appending() const { return (m_flags & DocFlagAppendFile) != 0; }

int FilePos::FileOpen(XD_CSTR path) {
  ClearResults();
  const int error = OpenWithRetries(path);
  if (error) return error;
  m_unitSize = 1;
  int formError = Writing() ? OpenForWriting() : OpenForReading();
  if (!formError && m_streaming && Writing()) formError = OpenStreamForWriting(path);
  if (formError) {
    FileClose();
    ClearResults();
  }
  return formError;
}

// Ten attempts, 100 ms apart; then the file is claimed (FilePosPlatform::Claim) without
// waiting on what is not a file. A file replaced while the claim waited is opened again.
int FilePos::OpenWithRetries(XD_CSTR path) {
  if (!path) return FilePosPlatform::kNoPath;
  int error = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) m_file.Pause(kOpenRetryDelayMs);
    error = m_file.Open(path, Writing());
    if (error) continue;
    error = m_file.Claim(path);
    if (error != FilePosPlatform::kReplaced) return error;
  }
  return error;
}

int FilePos::OpenImage(const std::string& image) {
  m_image = &image;
  m_unitSize = 1;
  return OpenForReading();
}

int FilePos::OpenForReading() {
  if (m_image) {
    m_fileSize = static_cast<int64_t>(m_image->size());
  } else if (const int error = m_file.Size(m_fileSize)) {
    return error;
  }
  // A streaming read takes the body block by block, whatever its size.
  if (m_fileSize > kLargestBody && !m_streaming) return FilePosPlatform::kFileTooLarge;
  if (m_fileSize == 0) return 0;

  char block[kFirstBlockSize];
  const int blockLength = static_cast<int>(std::min<int64_t>(m_fileSize, kFirstBlockSize));
  if (!ReadFully(block, blockLength, 0)) return FilePosPlatform::LastError();

  // The mark decides the form of the file; only a file without one keeps DocFlagUtf16BeFile.
  m_flags &= ~(DocFlagUtf16LeFile | DocFlagUtf8Bom);
  for (const BomRow* row = kBomTable; row->length; ++row) {
    if (blockLength >= row->length && std::memcmp(block, row->bytes, row->length) == 0) {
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
    m_encoding = CXmlDoc::GetDeclaredEncoding(FirstBlockText(block, blockLength).c_str());
    // A declaration readable byte by byte is not in UTF-16 or UTF-32, whatever it names.
    if (IsUtf16Or32(m_encoding)) m_encoding = XD_T("UTF-8");
    if (m_encoding.empty() && block[0] == '<') m_encoding = XD_T("UTF-8");
  }
  return 0;
}

int FilePos::OpenForWriting() {
  if (const int error = m_file.Size(m_oldSize)) return error;
  // The old bytes are held in memory while the new ones are written (or copied over them at
  // the end of a streaming write that cannot move its temporary over the file).
  const bool holdsOldBytes = !m_streaming || !FilePosPlatform::kMovesOver;
  if (m_oldSize > kLargestBody && !Appending() && holdsOldBytes) return FilePosPlatform::kFileTooLarge;
  if (Appending()) m_fileSize = m_oldSize;
  for (const BomRow* row = kBomTable; row->length; ++row) {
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
  m_fileOffset = m_fileSize + static_cast<int64_t>(m_mark.size());
  return 0;
}

void FilePos::FileSpecifyEncoding(XD_STR* encoding) {
  if (!encoding || *encoding == m_encoding) return;
  if (m_unitSize != 1 || encoding->empty()) {
    *encoding = m_encoding;
  } else {
    m_encoding = *encoding;
    m_givenEncoding = *encoding;
  }
}

bool FilePos::IsUtf16File() const { return (m_flags & (DocFlagUtf16LeFile | DocFlagUtf16BeFile)) != 0; }

bool FilePos::FileReadText(XD_STR& text) {
  ClearResults();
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

bool FilePos::ReadImageBody(const std::string& bytes, XD_STR& text) {
  m_image = &bytes;
  m_fileSize = static_cast<int64_t>(bytes.size());
  m_fileOffset = 0;
  return FileReadText(text);
}

// UTF-16 text takes the units as they are (a lone surrogate too), without conversion records;
// UTF-8 text is converted from them.
bool FilePos::ReadUtf16(XD_STR& text) {
  if (kUtf16Text) return ReadIntoText(text);
  AlignedBytes units(m_operationLength);
  if (!FileRead(units.data())) return false;
  return ConvertToText(XD_T("UTF-16"), units.data(), m_unitsMoved, text);
}

bool FilePos::ReadBytes(XD_STR& text) {
  if (m_encoding.empty() && !FilePosPlatform::kDetectsUtf8) m_encoding = XD_T("UTF-8");
  if (kBytesText && x_GetEncodingCodePage(m_encoding.c_str()) == CodePageUtf8) return ReadInTextForm(text);
  // An encoding the converter does not take: text of bytes keeps the bytes as they are.
  if (kBytesText && !TextEncoding::CanConvert(kTextEncoding, m_encoding.c_str())) return ReadIntoText(text);

  AlignedBytes bytes(m_operationLength);
  if (!FileRead(bytes.data())) return false;
  if (m_encoding.empty()) {
    if (CXmlDoc::DetectUTF8(bytes.data(), m_unitsMoved)) {
      m_encoding = XD_T("UTF-8");
      AddResult(XD_T("read"), XD_T("UTF-8"), ResultEncoding | ResultModify);
    }
    AddResult(XD_T("utf8_detection"), nullptr, 0);
  }
  // The units of the named encoding, never more than the bytes read.
  return ConvertToText(m_encoding.c_str(), bytes.data(), m_unitsMoved / TextEncoding::UnitSize(m_encoding.c_str()),
                       text);
}

// The bytes of the operation read as they are into the text (one unit of the text for each
// unit of the file), with room for edits to come.
bool FilePos::ReadIntoText(XD_STR& text) {
  const size_t units = static_cast<size_t>((m_operationLength + sizeof(XD_CHAR) - 1) / sizeof(XD_CHAR));
  text.reserve(units + units / 100 + 1);
  text.resize(units);
  if (!FileRead(&text[0])) {
    text.clear();
    return false;
  }
  text.resize(static_cast<size_t>(m_unitsMoved));
  return true;
}

// A body in the encoding of text of bytes (UTF-8) is read straight into the text and checked
// with the converter's measuring pass; only a body that is not valid UTF-8 is copied through
// the converter. The records are those of the conversion either way.
bool FilePos::ReadInTextForm(XD_STR& text) {
  if (!ReadIntoText(text)) return false;
  const int length = static_cast<int>(text.size());
  TextEncoding check(m_encoding.c_str(), text.data(), length);
  if (check.PerformConversion(nullptr, kTextEncoding) == length && check.LossCount() == 0) {
    AddResult(XD_T("converted_to"), kTextEncoding, ResultEncoding | ResultLength, length);
    return true;
  }
  const XD_STR bytes = std::move(text);
  return ConvertToText(m_encoding.c_str(), bytes.data(), length, text);
}

bool FilePos::ConvertToText(XD_CSTR encoding, const void* source, int sourceUnits, XD_STR& text) {
  TextEncoding job(encoding, source, sourceUnits);
  const int length = job.PerformConversion(nullptr, kTextEncoding);
  if (int64_t(length) * int64_t(sizeof(XD_CHAR)) > kLargestBody) {
    FileErrorAddResult(FilePosPlatform::kFileTooLarge);
    return false;
  }
  text.reserve(static_cast<size_t>(length) + length / 100 + 1);
  text.resize(static_cast<size_t>(length));
  text.resize(static_cast<size_t>(job.PerformConversion(&text[0])));
  AddResult(XD_T("converted_to"), kTextEncoding, ResultEncoding | ResultLength, static_cast<int>(text.size()));
  if (job.LossCount()) AddResult(XD_T("conversion_loss"), nullptr, 0);
  return true;
}

bool FilePos::FileRead(void* buffer) {
  if (!ReadFully(static_cast<char*>(buffer), m_operationLength, m_fileOffset)) {
    FileErrorAddResult(FilePosPlatform::LastError());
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

// The whole length from offset, or false with the platform's error set (kShortRead when the
// file or image is shorter).
bool FilePos::ReadFully(char* buffer, int64_t length, int64_t offset) {
  if (!m_image) return m_file.ReadAt(buffer, length, offset);
  if (offset + length > static_cast<int64_t>(m_image->size())) {
    FilePosPlatform::SetError(FilePosPlatform::kShortRead);
    return false;
  }
  std::memcpy(buffer, m_image->data() + offset, static_cast<size_t>(length));
  return true;
}

bool FilePos::FileWriteText(const XD_STR& text) {
  ClearResults();
  std::string image;
  return MakeImage(text, image) && WriteImage(image);
}

bool FilePos::EncodeBody(XD_STRVIEW text, std::string& bytes) {
  const int length = static_cast<int>(text.size());
  m_conversionLoss = false;
  if (length == 0) {
    m_unitsMoved = 0;
    return true;
  }
  const size_t start = bytes.size();
  if (IsUtf16File() && kUtf16Text) {
    // UTF-16 text goes into a UTF-16 file as it is, without conversion records.
    if (int64_t(length) * 2 > kLargestBody) {
      FileErrorAddResult(FilePosPlatform::kFileTooLarge);
      return false;
    }
    m_unitsMoved = length;
    bytes.append(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(length) * 2);
  } else if (IsUtf16File()) {
    if (!ConvertFromText(text, XD_T("UTF-16"), bytes)) return false;
  } else if (kBytesText && !TextEncoding::CanConvert(m_encoding.c_str(), kTextEncoding)) {
    // An encoding the converter does not take: the bytes of the text as they are.
    m_unitsMoved = length;
    bytes.append(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(length));
    return true;
  } else {
    return ConvertFromText(text, m_encoding.c_str(), bytes);
  }
  if (x_EndianSwapRequired(m_flags)) {
    SwapBytePairs(bytes, start);
    AddResult(XD_T("endian_swap"), nullptr, 0);
  }
  return true;
}

// Appends text converted into encoding to bytes, with the records of the conversion. The units
// moved are those of the encoding for a UTF-16 file, else its bytes.
bool FilePos::ConvertFromText(XD_STRVIEW text, XD_CSTR encoding, std::string& bytes) {
  const int length = static_cast<int>(text.size());
  const size_t start = bytes.size();
  TextEncoding job(kTextEncoding, text.data(), length);
  const int unitSize = TextEncoding::UnitSize(encoding);
  // UTF-8 text that is valid is its own UTF-8 form: one pass checks it, one copies it.
  const bool asItIs = kBytesText && x_GetEncodingCodePage(encoding) == CodePageUtf8 &&
                      TextEncoding::IsUtf8(reinterpret_cast<const char*>(text.data()), text.size());
  const int64_t measured = asItIs ? length : job.PerformConversion(nullptr, encoding);
  if (measured * unitSize > kLargestBody) {
    FileErrorAddResult(FilePosPlatform::kFileTooLarge);
    return false;
  }
  int units;
  if (asItIs) {
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size());
    units = length;
  } else if (unitSize == 1) {
    bytes.resize(start + static_cast<size_t>(measured));
    units = job.PerformConversion(&bytes[start]);
  } else {
    AlignedBytes converted(measured * unitSize);
    units = job.PerformConversion(converted.data());
    bytes.append(converted.data(), static_cast<size_t>(units) * unitSize);
  }
  bytes.resize(start + static_cast<size_t>(units) * unitSize);
  m_unitsMoved = IsUtf16File() ? units : units * unitSize;
  AddResult(XD_T("converted_from"), kTextEncoding, ResultEncoding | ResultLength, length);
  m_conversionLoss = !asItIs && job.LossCount() != 0;
  if (m_conversionLoss) AddResult(XD_T("conversion_loss"), nullptr, 0);
  return true;
}

bool FilePos::FileClose() {
  m_image = nullptr;
  if (!m_file.IsOpen()) return false;
  if (m_streaming && Writing()) CloseStream();
  if (!m_file.Close()) FileErrorAddResult(FilePosPlatform::LastError());
  m_flags &= ~kModeFlags;
  return true;
}

void FilePos::FileErrorAddResult(int error) {
  m_lastError = error;
  XD_STR message = FilePosPlatform::ErrorMessage(error);
  if (message.size() > kMaxErrorMessage) message.resize(kMaxErrorMessage);
  const size_t lineBreak = message.find_first_of(XD_T("\r\n"));
  if (lineBreak != XD_STR::npos) message.resize(lineBreak);
  AddResult(XD_T("file_error"), message.c_str(), ResultMessage | ResultNumber, error);
}

namespace {

const XD_CSTR kBlockRecords[] = {XD_T("read"),  XD_T("converted_to"), XD_T("converted_from"),
                                 XD_T("write"), XD_T("nulls_removed"), XD_T("endian_swap"),
                                 XD_T("conversion_loss"), XD_T("truncation_error")};
constexpr size_t kBlockRecordKinds = sizeof kBlockRecords / sizeof kBlockRecords[0];

bool SameName(XD_CSTR a, XD_CSTR b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

// A stream reports each kind of block record once, so that the records of a file of any size
// stay short and a fault late in the file still finds room: a later block adds its number to
// the first record of its kind. A streaming read keeps that sum aside until the records are
// read or another record is added (FlushBlockRecords), so that a block edits no record.
void FilePos::AddResult(XD_CSTR name, XD_CSTR value, int flags, int number) {
  if (m_streaming && !(flags & ResultModify)) {
    for (size_t kind = 0; kind < kBlockRecordKinds; ++kind) {
      if (!SameName(name, kBlockRecords[kind])) continue;
      int64_t& total = m_blockTotals[kind];
      const bool first = total < 0;
      total = (first ? 0 : total) + std::max(number, 0);
      if (first) break;
      if (number >= 0) {
        const int sum = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
        if (Writing()) {
          CXmlDoc::x_AddResult(m_results, name, value, flags | ResultModify, sum, -1);
        } else {
          PendingBlockRecord& pending = m_pendingBlocks[kind];
          pending.waiting = true;
          if (value) pending.value = value;
          pending.hasValue = pending.hasValue || value;
          pending.flags = flags | ResultModify;
          pending.sum = sum;
        }
      }
      return;
    }
  }
  FlushBlockRecords();
  CXmlDoc::x_AddResult(m_results, name, value, flags, number, -1);
}

void FilePos::ClearResults() {
  m_results.clear();
  for (PendingBlockRecord& pending : m_pendingBlocks) pending.waiting = false;
}

void FilePos::FlushBlockRecords() {
  for (size_t kind = 0; kind < kBlockRecordKinds; ++kind) {
    PendingBlockRecord& pending = m_pendingBlocks[kind];
    if (!pending.waiting) continue;
    pending.waiting = false;
    CXmlDoc::x_AddResult(m_results, kBlockRecords[kind], pending.hasValue ? pending.value.c_str() : nullptr,
                         pending.flags, pending.sum, -1);
  }
}

const XD_STR& FilePos::Results() {
  FlushBlockRecords();
  return m_results;
}
