// Both builds: the bytes a write puts in a file are those that read back as the text written,
// and they replace the old bytes whole or not at all.
//
// A write first makes the whole file in memory and reads it back as a load of the file would
// (the mark, the declaration, detection, NUL removal, conversion). When the text does not come
// back, the characters the file's encoding cannot hold are written as character references
// where XML reads references (text and quoted attribute values), and the result is checked
// again; a "character_references" record tells how many were written. A character the
// encoding lacks anywhere else (a name, a comment, a processing instruction, a CDATA section),
// text that is not valid in the document's own encoding, or an encoding that cannot carry the
// markup itself makes the write fail, with a "file_error" record, before the file is touched.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "EncodingNames.h"
#include "FilePos.h"
#include "TextEncoding.h"
#include "TextEncodingUtf16.h"
#include "XmlDoc.h"
#include "XmlToken.h"

namespace {

constexpr size_t kMaxErrorMessage = 100;

XD_STR Ascii(const std::string& text) { return XD_STR(text.begin(), text.end()); }

// The code point of the character at p (before end), p advanced past it; -1, with p advanced
// past at least one unit, when the units there are not the canonical form of one character.
// One for each text type: UTF-8 bytes, UTF-16 units; a build uses the one of its text.
[[maybe_unused]] int DecodeCharacter(const char*& p, const char* end) {
  const char* at = p;
  const int c = CXmlDoc::DecodeCharUTF8(p, end);
  if (p == at) ++p;
  return c;
}

[[maybe_unused]] int DecodeCharacter(const XD_UTF16*& p, const XD_UTF16* end) { return x_DecodeUtf16Unit(p, end); }

// Whether units are text without NUL that decodes character by character in its canonical form:
// UTF-8 checked by words, UTF-16 unit by unit.
[[maybe_unused]] bool IsCanonicalText(const char* units, size_t length) {
  return std::memchr(units, 0, length) == nullptr && TextEncoding::IsUtf8(units, length);
}

[[maybe_unused]] bool IsCanonicalText(const XD_UTF16* units, size_t length) {
  const XD_UTF16* end = units + length;
  while (units < end) {
    if (*units == 0 || DecodeCharacter(units, end) < 0) return false;
  }
  return true;
}

// The length of the character at p (before end) and its code point; -1 when the units there are
// not the canonical form of one character.
int NextCharacter(const XD_CHAR* p, const XD_CHAR* end, int& length) {
  const XD_CHAR* q = p;
  const int c = DecodeCharacter(q, end);
  length = static_cast<int>(q - p);
  return c;
}

// Whether XML reads a reference to c back as c.
bool IsReferable(int c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

XD_STR Reference(int c) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (; c; c >>= 4) digits.insert(digits.begin(), kHex[c & 0xF]);
  return Ascii("&#x" + digits + ";");
}

// Rewrites text with the characters that `holds` refuses as character references where XML
// reads them. `holds` is asked about each character outside ASCII, with its units.
template <typename HoldsUnits>
class ReferenceWriter {
 public:
  ReferenceWriter(const XD_STR& text, HoldsUnits holds) : m_text(text), m_holds(holds) {}

  // False when a character the encoding lacks stands where no reference can stand in for it;
  // FailedOffset() is then its offset.
  bool Write(XD_STR& out) {
    TokenPos scanner(m_text.c_str(), 0, static_cast<int>(m_text.size()));
    NodePos node;
    int covered = 0;
    for (;;) {
      const int type = scanner.ParseNode(node);
      if (type == -2 || node.start + node.length <= covered) break;
      if (!Copy(covered, node.start, false, out)) return false;  // nothing should lie between nodes
      const int end = node.start + node.length;
      const bool done = type == NodeText || type == NodeWhitespace ? Copy(node.start, end, true, out)
                        : type == NodeElement                       ? CopyStartTag(node.start, end, out)
                                                                    : Copy(node.start, end, false, out);
      if (!done) return false;
      covered = end;
    }
    return Copy(covered, static_cast<int>(m_text.size()), false, out);
  }
  int FailedOffset() const { return m_failedOffset; }
  int ReferenceCount() const { return m_references; }

 private:
  // Quoted attribute values take references; names and the rest of the tag do not.
  bool CopyStartTag(int start, int end, XD_STR& out) {
    XD_CHAR quote = 0;
    bool afterEquals = false;
    int runStart = start;
    for (int i = start; i < end; ++i) {
      const XD_CHAR c = m_text[i];
      if (quote) {
        if (c != quote) continue;
        if (!Copy(runStart, i, true, out)) return false;
        runStart = i;
        quote = 0;
      } else if ((c == '"' || c == '\'') && afterEquals) {
        if (!Copy(runStart, i + 1, false, out)) return false;
        runStart = i + 1;
        quote = c;
        afterEquals = false;
      } else if (c == '=') {
        afterEquals = true;
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        afterEquals = false;
      }
    }
    return Copy(runStart, end, quote != 0, out);
  }

  bool Copy(int start, int end, bool referable, XD_STR& out) {
    const XD_CHAR* text = m_text.c_str();
    int runStart = start;
    for (int i = start; i < end;) {
      if (static_cast<unsigned>(text[i]) < 0x80) {
        ++i;
        continue;
      }
      int length = 0;
      const int c = NextCharacter(text + i, text + end, length);
      if (c >= 0 && IsHeld(c, text + i, length)) {
        i += length;
        continue;
      }
      if (!referable || c < 0 || !IsReferable(c)) {
        m_failedOffset = i;
        return false;
      }
      out.append(text + runStart, static_cast<size_t>(i - runStart));
      out += Reference(c);
      ++m_references;
      i += length;
      runStart = i;
    }
    out.append(text + runStart, static_cast<size_t>(end - runStart));
    return true;
  }

  bool IsHeld(int c, const XD_CHAR* units, int length) {
    const auto known = m_answers.find(c);
    if (known != m_answers.end()) return known->second;
    const bool holds = m_holds(XD_STR(units, static_cast<size_t>(length)));
    m_answers.emplace(c, holds);
    return holds;
  }

  const XD_STR& m_text;
  HoldsUnits m_holds;
  std::map<int, bool> m_answers;
  int m_failedOffset = -1;
  int m_references = 0;
};

template <typename HoldsUnits>
ReferenceWriter<HoldsUnits> MakeReferenceWriter(const XD_STR& text, HoldsUnits holds) {
  return ReferenceWriter<HoldsUnits>(text, holds);
}

}  // namespace

bool FilePos::IsExactText(const XD_STR& text) { return IsCanonicalText(text.data(), text.size()); }

bool FilePos::ReadsBack(const std::string& image, const FilePos& writer, const XD_STR& text) {
  if (OpenImage(image) != 0) return false;
  XD_STR encoding = writer.m_givenEncoding;
  if (!encoding.empty()) FileSpecifyEncoding(&encoding);
  // Unicode text that the reader takes in the very form it was written in comes back exactly;
  // only other text is decoded and compared.
  if (ReadsInTheFormOf(writer) && IsExactText(text)) return true;
  XD_STR back;
  return FileReadText(back) && back == text;
}

bool FilePos::ReadsInTheFormOf(const FilePos& writer) const {
  constexpr int kEncodingFlags = DocFlagUtf8Bom | DocFlagUtf16LeFile | DocFlagUtf16BeFile;
  if ((m_flags & kEncodingFlags) != (writer.m_flags & kEncodingFlags) ||
      m_fileOffset != static_cast<int64_t>(writer.m_mark.size())) {
    return false;
  }
  if (IsUtf16File()) return true;
  // An encoding still unknown is found by UTF-8 detection, which exact text passes.
  const bool readsUtf8 = m_encoding.empty() || x_GetEncodingCodePage(m_encoding.c_str()) == CodePageUtf8;
  return readsUtf8 && x_GetEncodingCodePage(writer.m_encoding.c_str()) == CodePageUtf8;
}

bool FilePos::WritesAndReadsBack(const XD_STR& units, FilePos& probe) {
  const XD_STR records = m_results;
  std::string bytes;
  XD_STR back;
  const bool holds = EncodeBody(units, bytes) && probe.ReadImageBody(bytes, back) && back == units;
  m_results = records;
  return holds;
}

bool FilePos::MakeImage(const XD_STR& text, std::string& image) {
  const XD_STR records = m_results;
  image = m_mark;
  if (!EncodeBody(text, image)) return false;
  // Appended text is not a file of its own; only whole files are read back.
  if (Appending()) return true;
  FilePos probe(DocFlagReadFile);
  if (probe.ReadsBack(image, *this, text)) return true;

  auto writer = MakeReferenceWriter(text, [&](const XD_STR& units) { return WritesAndReadsBack(units, probe); });
  XD_STR referenced;
  if (writer.Write(referenced)) {
    m_results = records;
    image = m_mark;
    FilePos check(DocFlagReadFile);
    if (EncodeBody(referenced, image) && check.ReadsBack(image, *this, referenced)) {
      AddResult(XD_T("character_references"), nullptr, ResultCount, writer.ReferenceCount());
      return true;
    }
  }
  m_results = records;
  std::string message = "text cannot be written in " +
                        std::string(m_encoding.begin(), m_encoding.end()) + " and read back";
  if (writer.FailedOffset() >= 0) message += " (character at offset " + std::to_string(writer.FailedOffset()) + ")";
  if (message.size() > kMaxErrorMessage) message.resize(kMaxErrorMessage);
  m_lastError = FilePosPlatform::kCannotWriteBack;
  CXmlDoc::x_AddResult(m_results, XD_T("file_error"), Ascii(message).c_str(), ResultMessage | ResultNumber,
                       FilePosPlatform::kCannotWriteBack, -1);
  return false;
}

// The new length is reserved before the old bytes are touched, so a full disk fails the write
// while they are still whole; a write that fails after that point puts them back into the space
// they held and gives the file its old length.
bool FilePos::WriteImage(const std::string& image) {
  const int64_t start = Appending() ? m_fileSize : 0;
  const int64_t end = start + static_cast<int64_t>(image.size());
  std::unique_ptr<char[]> oldBytes;
  if (!Appending() && m_oldSize > 0) {
    oldBytes.reset(new char[static_cast<size_t>(m_oldSize)]);
    if (!ReadFully(oldBytes.get(), m_oldSize, 0)) {
      FileErrorAddResult(FilePosPlatform::LastError());
      return false;
    }
  }
  const int reserveError = m_file.Reserve(std::max(end, m_oldSize), m_oldSize);
  if (reserveError != 0) {
    m_file.CutTo(m_oldSize);
    FileErrorAddResult(reserveError);
    return false;
  }
  if (!m_file.WriteAt(image.data(), static_cast<int64_t>(image.size()), start) || !m_file.CutTo(end)) {
    FileErrorAddResult(FilePosPlatform::LastError());
    if (oldBytes) m_file.WriteAt(oldBytes.get(), m_oldSize, 0);
    m_file.CutTo(m_oldSize);
    return false;
  }
  m_fileSize = end;
  m_fileOffset = end;
  AddResult(XD_T("write"), m_encoding.c_str(), ResultEncoding | ResultLength, m_unitsMoved);
  return true;
}
