// Streaming reads and writes of the file layer, for both builds. A read block is converted as a
// whole-file read converts the body, with the bytes of a character cut off by the block's end
// kept for the next block; written blocks change nothing of the file until FileCommit. The
// contract is in FilePos.h; what the builds do differently is FilePosPlatform's.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "EncodingNames.h"
#include "FilePos.h"
#include "TextEncoding.h"
#include "XmlDoc.h"

namespace {

constexpr bool kUtf16Text = sizeof(XD_CHAR) == sizeof(XD_UTF16);
constexpr bool kBytesText = !kUtf16Text;
constexpr XD_CSTR kTextEncoding = kUtf16Text ? XD_T("UTF-16") : XD_T("UTF-8");
// The most one block reads, so that its bytes and text stay within int.
constexpr int64_t kLargestBlock = int64_t(1) << 30;
// The bytes the UTF-8 detection reads ahead at a time.
constexpr int64_t kLookAheadChunk = int64_t(1) << 16;
// The bytes a temporary is copied over its file in at a time.
constexpr int64_t kCopyChunk = int64_t(1) << 20;

// Appends byteLength bytes as units of the text, as they are.
void AppendUnits(XD_STR& text, const char* bytes, int byteLength) {
  const size_t units = static_cast<size_t>(byteLength) / sizeof(XD_CHAR);
  if (kBytesText) {
    text.append(reinterpret_cast<const XD_CHAR*>(bytes), units);
    return;
  }
  const size_t start = text.size();
  text.resize(start + units);
  if (units) std::memcpy(&text[start], bytes, units * sizeof(XD_CHAR));
}

}  // namespace

void FilePos::SetStreaming() { m_streaming = true; }

bool FilePos::FileAtEnd() const { return m_fileOffset >= m_fileSize && m_keptBytes.empty(); }

int64_t FilePos::FileSize() const { return m_fileSize; }

int64_t FilePos::FileOffset() const { return m_fileOffset; }

// --- Reading ---

bool FilePos::FileReadBlock(XD_STR& text, int64_t byteCount, size_t dropped) {
  m_pendingDrop = dropped;
  bool read = false;
  try {
    read = ReadBlock(text, byteCount);
  } catch (const std::bad_alloc&) {
    DropPending(text);
    throw;
  }
  DropPending(text);
  return read;
}

bool FilePos::ReadBlock(XD_STR& text, int64_t byteCount) {
  const int64_t rest = std::max<int64_t>(m_fileSize - m_fileOffset, 0);
  int64_t length = std::min({std::max<int64_t>(byteCount, 0), rest, kLargestBlock});
  const bool last = length == rest;
  // A block inside the file holds whole units of a UTF-16 file.
  if (!last) length -= length % m_unitSize;
  if (!IsUtf16File() && m_encoding.empty() && !FilePosPlatform::kDetectsUtf8) m_encoding = XD_T("UTF-8");

  const int kept = static_cast<int>(m_keptBytes.size());
  char* bytes = BlockBuffer(text, kept + length);
  if (kept) std::memcpy(bytes, m_keptBytes.data(), static_cast<size_t>(kept));
  m_operationLength = length;
  if (length > 0) {
    if (!FileRead(bytes + kept)) return false;
  } else {
    m_unitsMoved = 0;
    AddResult(XD_T("read"), m_encoding.c_str(), ResultEncoding | ResultLength, 0);
  }
  m_keptBytes.clear();
  return ConvertBlock(bytes, kept + m_unitsMoved * m_unitSize, last, text);
}

// UTF-8 into text of bytes goes into the spare text after room for the units the text keeps, so
// that a valid block becomes the text by a swap (TakeSpareAsText) rather than being copied onto
// its end. The room is taken only when the kept units are no more than the block: they are
// copied in front of the block then, which would cost more than the block itself otherwise.
// Everything else is read into the block words: room for units of up to 4 bytes, so that UTF-16
// and UTF-32 are read in place. Both buffers are kept from block to block, so that a stream
// allocates them once; the spare text is the text's old buffer, which is as large as the text
// was, so that it seldom grows.
char* FilePos::BlockBuffer(const XD_STR& text, int64_t length) {
  const size_t textUnits = text.size() - m_pendingDrop;
  m_blockInSpare = kBytesText && !IsUtf16File() && static_cast<int64_t>(textUnits) <= length &&
                   x_GetEncodingCodePage(m_encoding.c_str()) == CodePageUtf8;
  if (m_blockInSpare) {
    const size_t size = textUnits + static_cast<size_t>(length);
    if (m_spareText.size() < size) m_spareText.resize(size);
    return reinterpret_cast<char*>(&m_spareText[0]) + textUnits;
  }
  const size_t words = static_cast<size_t>(length / 4 + 1);
  if (m_blockWords.size() < words) m_blockWords.resize(words);
  return reinterpret_cast<char*>(m_blockWords.data());
}

XD_STR& FilePos::DropPending(XD_STR& text) {
  if (m_pendingDrop) text.erase(0, m_pendingDrop);
  m_pendingDrop = 0;
  return text;
}

void FilePos::TakeSpareAsText(XD_STR& text, int units) {
  const size_t kept = text.size() - m_pendingDrop;
  if (kept) std::memcpy(&m_spareText[0], text.data() + m_pendingDrop, kept * sizeof(XD_CHAR));
  m_spareText.resize(kept + static_cast<size_t>(units));
  text.swap(m_spareText);
  m_pendingDrop = 0;
}

// The body's encoding, when nothing named it, is decided at the first block as a whole-file read
// decides it: on the whole body, the rest of it read ahead.
bool FilePos::ConvertBlock(const char* bytes, int length, bool last, XD_STR& text) {
  if (!IsUtf16File() && m_encoding.empty() && !m_detected) {
    m_detected = true;
    bool utf8 = false;
    if (!BodyIsUtf8(bytes, length, last, &utf8)) return false;
    if (utf8) {
      m_encoding = XD_T("UTF-8");
      AddResult(XD_T("read"), XD_T("UTF-8"), ResultEncoding | ResultModify);
    }
    AddResult(XD_T("utf8_detection"), nullptr, 0);
  }
  const XD_CSTR encoding = IsUtf16File() ? XD_T("UTF-16") : m_encoding.c_str();
  // Text of bytes keeps the bytes of an encoding the converter does not take as they are.
  const bool asTheyAre = kBytesText && !IsUtf16File() && !CanConvertBlocks(encoding);
  int cut = 0;
  if (!last && !asTheyAre) {
    cut = TextEncoding::FindRaggedEnd(encoding, bytes, length);
    if (cut < 0) {
      AddResult(XD_T("truncation_error"), m_encoding.empty() ? XD_T("ANSI") : m_encoding.c_str(), ResultEncoding);
      cut = 0;
    }
  }
  m_keptBytes.assign(bytes + length - cut, static_cast<size_t>(cut));
  if (asTheyAre) {
    AppendUnits(DropPending(text), bytes, length);
    return true;
  }
  return AppendBlockText(bytes, length, cut, text);
}

bool FilePos::BodyIsUtf8(const char* bytes, int length, bool last, bool* utf8) {
  // The bytes not yet checked, NULs removed (as a whole-file read removes them before it
  // decides); a sequence cut off by a chunk's end is carried into the next.
  std::string unchecked(bytes, static_cast<size_t>(length));
  std::vector<char> chunk;
  for (int64_t offset = m_fileOffset;;) {
    const bool atEnd = last || offset >= m_fileSize;
    const int size = static_cast<int>(unchecked.size());
    if (atEnd) {
      *utf8 = CXmlDoc::DetectUTF8(unchecked.data(), size);
      return true;
    }
    const int cut = std::max(TextEncoding::FindRaggedEnd(XD_T("UTF-8"), unchecked.data(), size), 0);
    if (!CXmlDoc::DetectUTF8(unchecked.data(), size - cut)) {
      *utf8 = false;
      return true;
    }
    unchecked.erase(0, static_cast<size_t>(size - cut));
    const int64_t chunkLength = std::min(kLookAheadChunk, m_fileSize - offset);
    chunk.resize(static_cast<size_t>(chunkLength));
    if (!ReadFully(chunk.data(), chunkLength, offset)) {
      FileErrorAddResult(FilePosPlatform::LastError());
      return false;
    }
    offset += chunkLength;
    std::remove_copy(chunk.begin(), chunk.end(), std::back_inserter(unchecked), '\0');
  }
}

bool FilePos::CanConvertBlocks(XD_CSTR encoding) {
  if (!m_asked || m_askedEncoding != encoding) {
    m_askedAnswer = TextEncoding::CanConvert(kTextEncoding, encoding);
    m_askedEncoding = encoding;
    m_asked = true;
  }
  return m_askedAnswer;
}

// The conversions of FileReadText (ReadUtf16, ReadInTextForm, ReadBytes) on one block.
bool FilePos::AppendBlockText(const char* bytes, int length, int cut, XD_STR& text) {
  XD_CSTR encoding = m_encoding.c_str();
  // UTF-8 is converted with the cut bytes: the conversion ends without a character at a sequence
  // cut by the end, and a byte before that sequence that starts no character is then read as the
  // whole file reads it ('?'), not as a second cut sequence.
  const bool utf8 = !IsUtf16File() && x_GetEncodingCodePage(encoding) == CodePageUtf8;
  if (!utf8) length -= cut;
  int units = length / TextEncoding::UnitSize(encoding);
  if (IsUtf16File()) {
    // UTF-16 text takes the units as they are, without conversion records.
    if (kUtf16Text) {
      AppendUnits(DropPending(text), bytes, length - length % 2);
      return true;
    }
    encoding = XD_T("UTF-16");
    units = length / 2;
  } else if (kBytesText && utf8) {
    // Valid UTF-8 goes into text of bytes as it is.
    TextEncoding check(encoding, bytes, length);
    if (check.PerformConversion(nullptr, kTextEncoding) == length - cut && check.LossCount() == 0) {
      if (m_blockInSpare) {
        TakeSpareAsText(text, length - cut);
      } else {
        AppendUnits(DropPending(text), bytes, length - cut);
      }
      AddResult(XD_T("converted_to"), kTextEncoding, ResultEncoding | ResultLength, length - cut);
      return true;
    }
  }
  XD_STR converted;
  if (!ConvertToText(encoding, bytes, units, converted)) return false;
  DropPending(text) += converted;
  return true;
}

// --- Writing ---

int FilePos::OpenStreamForWriting(XD_CSTR path) {
  // The mark goes with the first block; a file appended to has its bytes after its old ones.
  m_markPending = !m_mark.empty();
  m_fileOffset = m_fileSize;
  if (Appending()) return 0;
  return m_temporary.CreateTemporary(path);
}

bool FilePos::FileWriteBlock(XD_STRVIEW text) {
  if (m_blockError) {
    FileErrorAddResult(m_blockError);
    return false;
  }
  // As a whole-file write: the encoding the text declares, else UTF-8.
  if (m_encoding.empty() && !text.empty() && !IsUtf16File()) {
    m_encoding = CXmlDoc::GetDeclaredEncoding(XD_STR(text).c_str());
    if (m_encoding.empty()) m_encoding = XD_T("UTF-8");
  }
  // The text goes out as it is unless a character cut off by the last block leads it.
  XD_STR joined;
  XD_STRVIEW units = text;
  if (!m_keptText.empty()) {
    joined = m_keptText;
    joined.append(text.data(), text.size());
    units = joined;
  }
  const int byteLength = static_cast<int>(units.size() * sizeof(XD_CHAR));
  const int cut = std::max(0, TextEncoding::FindRaggedEnd(kTextEncoding, reinterpret_cast<const char*>(units.data()),
                                                          byteLength)) /
                  static_cast<int>(sizeof(XD_CHAR));
  m_keptText.assign(units.data() + units.size() - cut, static_cast<size_t>(cut));
  units.remove_suffix(static_cast<size_t>(cut));

  std::string bytes = m_markPending ? m_mark : std::string();
  return EncodeStreamBytes(units, bytes) && WriteStreamBytes(bytes);
}

// Text that would not read back as written fails the stream, as a whole-file write of it fails.
bool FilePos::EncodeStreamBytes(XD_STRVIEW text, std::string& bytes) {
  if (EncodeBody(text, bytes) && !m_conversionLoss) return true;
  if (m_conversionLoss) FileErrorAddResult(FilePosPlatform::kCannotWriteBack);
  m_blockError = m_lastError;
  return false;
}

bool FilePos::WriteStreamBytes(const std::string& bytes) {
  FilePosPlatform& target = m_temporary.IsOpen() ? m_temporary : m_file;
  const int64_t length = static_cast<int64_t>(bytes.size());
  if (length > 0 && !target.WriteAt(bytes.data(), length, m_fileOffset)) {
    const int error = FilePosPlatform::LastError();
    target.CutTo(m_fileOffset);
    m_blockError = error;
    FileErrorAddResult(error);
    return false;
  }
  m_markPending = false;
  m_fileOffset += length;
  m_fileSize = m_fileOffset;
  AddResult(XD_T("write"), m_encoding.c_str(), ResultEncoding | ResultLength, m_unitsMoved);
  return true;
}

bool FilePos::FileCommit() {
  if (m_committed) return true;
  if (!m_streaming || !Writing() || !m_file.IsOpen()) {
    FileErrorAddResult(FilePosPlatform::kNotOpen);
    return false;
  }
  if (m_blockError) {
    FileErrorAddResult(m_blockError);
    return false;
  }
  // The rest of the text (a character the last block cut off) and a mark not yet written.
  if (!m_keptText.empty() || m_markPending) {
    XD_STR rest;
    rest.swap(m_keptText);
    std::string bytes = m_markPending ? m_mark : std::string();
    if (!EncodeStreamBytes(rest, bytes) || !WriteStreamBytes(bytes)) return false;
  }
  // Appended bytes are synced; a temporary is synced as it moves over the file, or copied over
  // it and the file synced.
  if (m_temporary.IsOpen() && !FilePosPlatform::kMovesOver) {
    if (!CopyTemporaryOver()) return false;
  } else if (!(m_temporary.IsOpen() ? m_temporary.MovesOver(m_file) : m_file.Sync())) {
    FileErrorAddResult(FilePosPlatform::LastError());
    return false;
  }
  m_committed = true;
  return true;
}

// Without a rename: the new length is reserved before the old bytes are touched, and a copy
// that fails after that puts the old bytes back, as a whole-file write does.
bool FilePos::CopyTemporaryOver() {
  std::vector<char> old(static_cast<size_t>(m_oldSize));
  if (m_oldSize > 0 && !m_file.ReadAt(old.data(), m_oldSize, 0)) {
    FileErrorAddResult(FilePosPlatform::LastError());
    return false;
  }
  const int reserveError = m_file.Reserve(std::max(m_fileSize, m_oldSize), m_oldSize);
  if (reserveError != 0) {
    m_file.CutTo(m_oldSize);
    FileErrorAddResult(reserveError);
    return false;
  }
  std::vector<char> chunk(static_cast<size_t>(std::min(kCopyChunk, std::max<int64_t>(m_fileSize, 1))));
  bool copied = true;
  for (int64_t at = 0; copied && at < m_fileSize; at += kCopyChunk) {
    const int64_t length = std::min(kCopyChunk, m_fileSize - at);
    copied = m_temporary.ReadAt(chunk.data(), length, at) && m_file.WriteAt(chunk.data(), length, at);
  }
  if (copied && m_file.CutTo(m_fileSize) && m_file.Sync()) return true;
  const int error = FilePosPlatform::LastError();
  if (m_oldSize > 0) m_file.WriteAt(old.data(), m_oldSize, 0);
  m_file.CutTo(m_oldSize);
  FileErrorAddResult(error);
  return false;
}

void FilePos::CloseStream() {
  if (!m_committed && Appending()) m_file.CutTo(m_oldSize);
  if (!m_committed) m_file.DiscardIfCreated();
  if (m_temporary.IsOpen()) m_temporary.Close();
}
