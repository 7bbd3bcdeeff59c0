// The wide build's conversion engine: native UTF-8, UTF-16 and UTF-32, code pages otherwise.
#ifdef XD_WIDE

#include "TextEncodingWide.h"

#include <cstdint>
#include <cstring>

#include "EncodingNames.h"
#include "TextEncodingUtf16.h"
#include "WinPlat.h"
#include "XmlDoc.h"

namespace {

// Converts a text in two stages: SourceAsUtf16 brings the source into a temporary vector of UTF-16
// units, and FromUtf16 writes or counts those units in the target encoding. PerformConversion
// joins the stages and runs both again on each pass, so a measuring pass costs as much as a
// converting one. The passes are linked by m_targetLength, which holds the last result and serves
// as the capacity of the next pass.
constexpr XD_UTF16 kReplacement = '?';

bool IsNative(int codePage) {
  return codePage == CodePageUtf8 || codePage == CodePageUtf16 || codePage == CodePageUtf32;
}

// Whether the bytes from p to end are the start of a UTF-8 sequence cut off by the end.
bool IsCutSequence(const char* p, const char* end) {
  const unsigned char lead = static_cast<unsigned char>(*p);
  const int length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // With all its bytes present, a refused sequence is malformed, not cut. E2 82 at the end is cut:
  // the lead asks for three bytes and two are left.
  if (length == 0 || end - p >= length) return false;
  for (const char* q = p + 1; q < end; ++q) {
    if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) return false;
  }
  return true;
}

// Replacing surrogate values and values outside Unicode first means the encoder only sees real
// characters, which take one or two units.
void AppendUtf16(std::vector<XD_UTF16>& units, int c) {
  XD_UTF16 pair[2];
  int length = 0;
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  CXmlDoc::EncodeCharUTF16(c, pair, length);
  units.insert(units.end(), pair, pair + length);
}

std::vector<XD_UTF16> Utf8ToUtf16(const char* bytes, int length) {
  std::vector<XD_UTF16> units;
  // Enough for any input: no UTF-8 byte yields more than one unit, and a four-byte sequence yields
  // two.
  units.reserve(length);
  const char* p = bytes;
  const char* end = bytes + length;
  while (p < end) {
    const char* start = p;
    const int c = CXmlDoc::DecodeCharUTF8(p, end);
    if (c >= 0) {
      AppendUtf16(units, c);
      continue;
    }
    // The cut bytes are dropped without a '?'.
    if (IsCutSequence(start, end)) break;
    units.push_back(kReplacement);
    // Resuming one byte after the failed start keeps what follows: if C3 41 is refused, C3 becomes
    // '?' and 41 is then read as 'A'.
    p = start + 1;
  }
  return units;
}

std::vector<XD_UTF16> Utf32ToUtf16(const uint32_t* chars, int count) {
  std::vector<XD_UTF16> units;
  units.reserve(count);
  // The range is compared while the value is still unsigned, before the cast to int could turn a
  // large one negative. Surrogate values pass here and are replaced in AppendUtf16.
  for (int i = 0; i < count; ++i) AppendUtf16(units, static_cast<int>(chars[i] > 0x10FFFF ? kReplacement : chars[i]));
  return units;
}

}  // namespace

// Only the pointer to the source is kept, so the caller's data must outlive every pass.
TextEncoding::TextEncoding(XD_CSTR sourceName, const void* source, int sourceLength)
    : m_sourceName(sourceName ? sourceName : XD_T("")), m_source(source), m_sourceLength(sourceLength) {}

unsigned int TextEncoding::CodePage(XD_CSTR name) {
  const int codePage = x_GetEncodingCodePage(name);
  return codePage < 0 ? 0u : static_cast<unsigned int>(codePage);
}

int TextEncoding::UnitSize(XD_CSTR name) {
  switch (x_GetEncodingCodePage(name)) {
    case CodePageUtf32: return 4;
    case CodePageUtf16: return 2;
    default: return 1;
  }
}

bool TextEncoding::CanConvert(XD_CSTR targetName, XD_CSTR sourceName) {
  for (XD_CSTR name : {targetName, sourceName}) {
    const unsigned int codePage = CodePage(name);
    // Code page 0 is accepted without asking the platform, so an unknown name, which CodePage maps
    // to 0, also counts as convertible.
    if (!IsNative(static_cast<int>(codePage)) && codePage != 0 && !IsValidCodePage(codePage)) return false;
  }
  return true;
}

// WideCharToMultiByte fails outright for 65000 and 65001 when given a used-default pointer, so the
// answer here decides whether FromUtf16 passes one.
bool TextEncoding::ReportsDefaultCharacter(unsigned int codePage) {
  if (codePage >= 50220 && codePage <= 50222) return false;
  if (codePage >= 57002 && codePage <= 57011) return false;
  switch (codePage) {
    case 50225: case 50227: case 50229: case 52936: case 54936: case 65000: case 65001:
      return false;
    default:
      return true;
  }
}

std::vector<XD_UTF16> TextEncoding::SourceAsUtf16() const {
  const unsigned int codePage = CodePage(m_sourceName.c_str());
  // Must come before the platform calls, which take a length of -1 to mean text that ends at a
  // NUL.
  if (m_sourceLength <= 0) return {};
  switch (codePage) {
    case CodePageUtf16: {
      const XD_UTF16* units = static_cast<const XD_UTF16*>(m_source);
      return std::vector<XD_UTF16>(units, units + m_sourceLength);
    }
    case CodePageUtf8: return Utf8ToUtf16(static_cast<const char*>(m_source), m_sourceLength);
    case CodePageUtf32: return Utf32ToUtf16(static_cast<const uint32_t*>(m_source), m_sourceLength);
    default: break;
  }
  const char* bytes = static_cast<const char*>(m_source);
  // The call without a buffer returns the units needed; 0 means failure and yields an empty text.
  const int length = MultiByteToWideChar(codePage, 0, bytes, m_sourceLength, nullptr, 0);
  if (length <= 0) return {};
  std::vector<XD_UTF16> units(length);
  const int converted = MultiByteToWideChar(codePage, 0, bytes, m_sourceLength, reinterpret_cast<WCHAR*>(units.data()), length);
  units.resize(converted > 0 ? converted : 0);
  return units;
}

int TextEncoding::FromUtf16(const XD_UTF16* units, int count, void* target, int capacity) {
  const unsigned int codePage = CodePage(m_targetName.c_str());
  if (count == 0) return 0;
  if (codePage == CodePageUtf16) {
    if (target) memcpy(target, units, sizeof(XD_UTF16) * (count < capacity ? count : capacity));
    // Ten units into a capacity of six copy and return six; with a null target the result is ten.
    return target && count > capacity ? capacity : count;
  }
  if (codePage == CodePageUtf8 || codePage == CodePageUtf32) {
    char* bytes = static_cast<char*>(target);
    uint32_t* chars = static_cast<uint32_t*>(target);
    int written = 0;
    const XD_UTF16* p = units;
    const XD_UTF16* end = units + count;
    while (p < end) {
      int c = x_DecodeUtf16Unit(p, end);
      if (c < 0) {
        // A lone surrogate, also one that ends the text, is one '?' and one loss.
        c = kReplacement;
        // Counted in measuring passes too; PerformConversion clears the count first, so two passes
        // don't add up.
        ++m_lossCount;
      }
      if (codePage == CodePageUtf32) {
        if (target && written >= capacity) break;
        if (target) chars[written] = static_cast<uint32_t>(c);
        ++written;
        continue;
      }
      char encoded[4];
      int length = 0;
      CXmlDoc::EncodeCharUTF8(c, encoded, length);
      // Stops before a character that does not fit whole: with capacity 4, a two-byte character
      // followed by a three-byte one returns 2.
      if (target && written + length > capacity) break;
      if (target) memcpy(bytes + written, encoded, length);
      written += length;
    }
    return written;
  }
  BOOL usedDefault = FALSE;
  // One flag covers the whole text, so a code-page conversion adds at most one loss however many
  // characters were replaced.
  BOOL* askDefault = ReportsDefaultCharacter(codePage) ? &usedDefault : nullptr;
  const WCHAR* wide = reinterpret_cast<const WCHAR*>(units);
  int length = WideCharToMultiByte(codePage, 0, wide, count, nullptr, 0, nullptr, askDefault);
  if (length <= 0) return 0;
  if (target) {
    if (length > capacity) {
      // The platform writes all or nothing: convert whole, then keep what fits.
      std::vector<char> whole(length);
      length = WideCharToMultiByte(codePage, 0, wide, count, whole.data(), length, nullptr, askDefault);
      if (length > capacity) length = capacity;
      if (length > 0) memcpy(target, whole.data(), length);
    } else {
      length = WideCharToMultiByte(codePage, 0, wide, count, static_cast<char*>(target), capacity, nullptr, askDefault);
    }
  }
  if (usedDefault) ++m_lossCount;
  return length > 0 ? length : 0;
}

int TextEncoding::PerformConversion(void* target, XD_CSTR targetName) {
  if (targetName) m_targetName = targetName;
  m_lossCount = 0;
  const std::vector<XD_UTF16> units = SourceAsUtf16();
  // The old m_targetLength is read as capacity before the result overwrites it. It starts at 0, so
  // a job that has neither measured nor been given a capacity writes nothing.
  m_targetLength = FromUtf16(units.data(), static_cast<int>(units.size()), target, m_targetLength);
  return m_targetLength;
}

#endif  // XD_WIDE
