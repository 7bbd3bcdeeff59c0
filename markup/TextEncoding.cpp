// Conversions between encodings: the native Unicode rows and the platform converter.
#ifndef XD_WIDE

#include "TextEncoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EncodingNames.h"
#include "TextEncodingUtf16.h"
#include "XmlDoc.h"

namespace {

constexpr int kScratchSize = 2048;
// In a measuring pass the scratch buffer starts over once this little room is left, which is
// more than any one character (with a shift sequence) takes.
constexpr size_t kScratchReserve = 9;
constexpr int kMaxCodePoint = 0x10FFFF;
constexpr int kReplacement = '?';

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char* const kHostUtf16 = "UTF-16BE";
const char* const kHostUtf32 = "UTF-32BE";
#else
const char* const kHostUtf16 = "UTF-16LE";
const char* const kHostUtf32 = "UTF-32LE";
#endif

// Collects target units into a buffer of fixed capacity, or only counts them when there is no
// buffer. A character is added whole or not at all.
template <typename Unit>
class UnitSink {
 public:
  UnitSink(void* target, int capacity) : m_target(static_cast<Unit*>(target)), m_capacity(capacity) {}

  bool PutOne(Unit unit) {
    if (m_target) {
      if (m_length == m_capacity) return false;
      m_target[m_length] = unit;
    }
    ++m_length;
    return true;
  }
  bool Put(const Unit* units, int count) {
    if (m_target) {
      if (count > m_capacity - m_length) return false;
      std::memcpy(m_target + m_length, units, count * sizeof(Unit));
    }
    m_length += count;
    return true;
  }
  int Length() const { return m_length; }

 private:
  Unit* m_target;
  int m_capacity;
  int m_length = 0;
};

// Adds code point c to sink in the target's form; false when the sink is full.
bool PutUtf8(UnitSink<char>& sink, int c) {
  if (c < 0x80) return sink.PutOne(static_cast<char>(c));
  char units[4];
  int count = 0;
  CXmlDoc::EncodeCharUTF8(c, units, count);
  return sink.Put(units, count);
}

bool PutUtf16(UnitSink<XD_UTF16>& sink, int c) {
  if (c < 0x10000) return sink.PutOne(static_cast<XD_UTF16>(c));
  XD_UTF16 units[2];
  int count = 0;
  CXmlDoc::EncodeCharUTF16(c, units, count);
  return sink.Put(units, count);
}

bool PutUtf32(UnitSink<uint32_t>& sink, int c) {
  const uint32_t unit = static_cast<uint32_t>(c);
  return sink.Put(&unit, 1);
}

// The length of the UTF-8 character at text, or 1 when no character starts there.
size_t Utf8CharLength(const char* text, size_t length) {
  if (static_cast<unsigned char>(*text) < 0xC0) return 1;  // ASCII or a continuation byte
  const char* end = text + length;
  const char* after = text;
  if (CXmlDoc::DecodeCharUTF8(after, end) < 0 || after == text) return 1;
  return static_cast<size_t>(after - text);
}

// The length of the valid UTF-8 sequence at text (1 to 4); 0 when it is invalid (overlong,
// a surrogate, beyond U+10FFFF, a stray or missing continuation byte); -1 when the text ends
// inside a sequence that is valid so far. The same rules as the platform converter's.
int ValidUtf8Length(const unsigned char* text, const unsigned char* end) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  if (lead < 0xC2) {
    return 0;
  } else if (lead < 0xE0) {
    length = 2;
  } else if (lead < 0xF0) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead < 0xF5) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (text + i == end) return -1;
    if (text[i] < low || text[i] > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// The first byte at or after text that is not ASCII, or end.
const unsigned char* SkipAscii(const unsigned char* text, const unsigned char* end) {
  while (end - text >= 8) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    if (word & 0x8080808080808080ull) break;
    text += 8;
  }
  while (text < end && *text < 0x80) ++text;
  return text;
}

bool IsEncodable(int c) { return c >= 0 && c <= kMaxCodePoint; }

void WriteUnit(char* out, int unitSize, uint32_t value) {
  if (unitSize == 1) {
    *out = static_cast<char>(value);
  } else if (unitSize == 2) {
    const uint16_t unit = static_cast<uint16_t>(value);
    std::memcpy(out, &unit, 2);
  } else {
    std::memcpy(out, &value, 4);
  }
}

// Runs a source of characters into a sink: next() gives the next code point (-1 when it cannot
// be decoded) or stops at the end. Undecodable and unencodable characters become '?' and are
// counted in lossCount. Stops when the sink is full.
template <typename Sink, typename Put, typename Next>
int Transcode(Sink& sink, Put put, Next next, int& lossCount) {
  int c;
  while (next(c)) {
    if (!IsEncodable(c)) {
      c = kReplacement;
      ++lossCount;
    }
    if (!put(sink, c)) break;
  }
  return sink.Length();
}

}  // namespace

TextEncoding::TextEncoding(const char* sourceName, const void* source, int sourceLength)
    : m_sourceName(sourceName ? sourceName : ""), m_source(source), m_sourceLength(sourceLength) {}

int TextEncoding::PerformConversion(void* target, const char* targetName) {
  if (targetName) m_targetName = targetName;
  const int targetCodePage = x_GetEncodingCodePage(m_targetName.c_str());
  const int sourceCodePage = x_GetEncodingCodePage(m_sourceName.c_str());
  m_lossCount = 0;

  int length;
  if (sourceCodePage == CodePageUtf32 && (targetCodePage == CodePageUtf8 || targetCodePage == CodePageUtf16)) {
    length = FromUtf32(target, targetCodePage);
  } else if (sourceCodePage == CodePageUtf32) {
    length = IConv(target, 1, 4);
  } else if (sourceCodePage == CodePageUtf16 && (targetCodePage == CodePageUtf32 || targetCodePage == CodePageUtf8)) {
    length = FromUtf16(target, targetCodePage);
  } else if (sourceCodePage == CodePageUtf16) {
    length = IConv(target, 1, 2);
  } else if (sourceCodePage == CodePageUtf8 && targetCodePage == CodePageUtf8) {
    length = CopyUtf8(target);
  } else if (sourceCodePage == CodePageUtf8 && targetCodePage == CodePageUtf16) {
    length = FromUtf8(target, targetCodePage);
  } else if (targetCodePage == CodePageUtf16) {
    length = IConv(target, 2, 1);
  } else if (targetCodePage != CodePageUtf32) {
    length = IConv(target, 1, 1);
  } else if (sourceCodePage == CodePageUtf8) {
    length = FromUtf8(target, targetCodePage);
  } else {
    length = ToUtf32ThroughUtf16(target);
  }
  m_targetLength = length;
  return length;
}

int TextEncoding::CopyUtf8(void* target) {
  const unsigned char* in = static_cast<const unsigned char*>(m_source);
  const unsigned char* end = in + m_sourceLength;
  char* out = static_cast<char*>(target);
  int length = 0;
  while (in < end) {
    // A run of valid characters is copied as it is.
    const unsigned char* run = in;
    int sequence = 1;
    while (in < end) {
      in = SkipAscii(in, end);
      if (in == end) break;
      sequence = ValidUtf8Length(in, end);
      if (sequence <= 0) break;
      in += sequence;
    }
    int runLength = static_cast<int>(in - run);
    if (out && runLength > m_targetLength - length) {
      // Only whole characters that fit.
      runLength = m_targetLength - length;
      while (runLength > 0 && (run[runLength] & 0xC0) == 0x80) --runLength;
      std::memcpy(out + length, run, runLength);
      return length + runLength;
    }
    if (out) std::memcpy(out + length, run, runLength);
    length += runLength;
    if (in == end || sequence < 0) break;  // the end, or a sequence cut off by it

    // An invalid sequence becomes one '?', as the platform converter's path makes it.
    in += Utf8CharLength(reinterpret_cast<const char*>(in), end - in);
    if (out && length == m_targetLength) break;
    if (out) out[length] = kReplacement;
    ++length;
    ++m_lossCount;
  }
  return length;
}

int TextEncoding::FromUtf32(void* target, int targetCodePage) {
  const char* in = static_cast<const char*>(m_source);
  int index = 0;
  auto next = [&](int& c) {
    if (index == m_sourceLength) return false;
    uint32_t unit;
    std::memcpy(&unit, in + 4 * index++, 4);
    c = unit > static_cast<uint32_t>(kMaxCodePoint) ? -1 : static_cast<int>(unit);
    return true;
  };
  if (targetCodePage == CodePageUtf8) {
    UnitSink<char> sink(target, m_targetLength);
    return Transcode(sink, PutUtf8, next, m_lossCount);
  }
  UnitSink<XD_UTF16> sink(target, m_targetLength);
  return Transcode(sink, PutUtf16, next, m_lossCount);
}

int TextEncoding::FromUtf16(void* target, int targetCodePage) {
  const XD_UTF16* in = static_cast<const XD_UTF16*>(m_source);
  const XD_UTF16* end = in + m_sourceLength;
  auto next = [&](int& c) {
    if (in == end) return false;
    if (*in < 0x80) {
      c = *in++;
      return true;
    }
    c = x_DecodeUtf16Unit(in, end);  // a lone surrogate is -1, and the unit after it is kept
    return true;
  };
  if (targetCodePage == CodePageUtf8) {
    UnitSink<char> sink(target, m_targetLength);
    return Transcode(sink, PutUtf8, next, m_lossCount);
  }
  UnitSink<uint32_t> sink(target, m_targetLength);
  return Transcode(sink, PutUtf32, next, m_lossCount);
}

int TextEncoding::FromUtf8(void* target, int targetCodePage) {
  const char* in = static_cast<const char*>(m_source);
  const char* end = in + m_sourceLength;
  auto next = [&](int& c) {
    if (in == end) return false;
    if (static_cast<unsigned char>(*in) < 0x80) {
      c = *in++;
      return true;
    }
    const char* at = in;
    c = CXmlDoc::DecodeCharUTF8(in, end);
    if (in == at) ++in;  // an undecodable byte is passed over
    return true;
  };
  if (targetCodePage == CodePageUtf16) {
    UnitSink<XD_UTF16> sink(target, m_targetLength);
    return Transcode(sink, PutUtf16, next, m_lossCount);
  }
  UnitSink<uint32_t> sink(target, m_targetLength);
  return Transcode(sink, PutUtf32, next, m_lossCount);
}

int TextEncoding::ToUtf32ThroughUtf16(void* target) {
  // No character of a byte encoding takes more UTF-16 units than it has bytes.
  std::vector<XD_UTF16> utf16(m_sourceLength > 0 ? m_sourceLength : 1);
  TextEncoding toUtf16(m_sourceName.c_str(), m_source, m_sourceLength);
  toUtf16.SetTargetCapacity(m_sourceLength);
  const int utf16Length = toUtf16.PerformConversion(utf16.data(), "UTF-16");
  TextEncoding toUtf32("UTF-16", utf16.data(), utf16Length);
  toUtf32.SetTargetCapacity(m_targetLength);
  const int length = toUtf32.PerformConversion(target, m_targetName.c_str());
  m_lossCount = toUtf16.LossCount() + toUtf32.LossCount();
  return length;
}

int TextEncoding::IConv(void* target, int targetUnitSize, int sourceUnitSize) {
  iconv_t converter = iconv_open(IConvName(m_targetName).c_str(), IConvName(m_sourceName).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return 0;

  const bool measuring = target == nullptr;
  const bool utf8Source = x_GetEncodingCodePage(m_sourceName.c_str()) == CodePageUtf8;
  char scratch[kScratchSize];
  char* in = const_cast<char*>(static_cast<const char*>(m_source));
  size_t inLeft = static_cast<size_t>(sourceUnitSize) * (m_sourceLength > 0 ? m_sourceLength : 0);
  char* out = measuring ? scratch : static_cast<char*>(target);
  size_t outLeft = measuring ? kScratchSize : static_cast<size_t>(targetUnitSize) * (m_targetLength > 0 ? m_targetLength : 0);
  size_t produced = 0;

  // A measuring pass starts its scratch buffer over when it has less room than needed.
  auto makeRoom = [&](size_t needed) {
    if (measuring && outLeft < needed) {
      out = scratch;
      outLeft = kScratchSize;
    }
    return outLeft >= needed;
  };

  bool flushed = false;
  while (!flushed) {
    char* outBefore = out;
    size_t result;
    if (inLeft > 0) {
      result = iconv(converter, &in, &inLeft, &out, &outLeft);
    } else {
      // The end of the input: a stateful encoding writes its return to the initial state.
      result = iconv(converter, nullptr, nullptr, &out, &outLeft);
      flushed = true;
    }
    const int error = errno;
    produced += out - outBefore;
    if (result != static_cast<size_t>(-1)) {
      m_lossCount += static_cast<int>(result);
    } else if (error == EILSEQ && inLeft >= static_cast<size_t>(sourceUnitSize)) {
      // An illegal or unconvertible sequence becomes '?': one source unit is passed over, or a
      // whole UTF-8 character that the target encoding lacks.
      const size_t skip = sourceUnitSize == 1 && utf8Source ? Utf8CharLength(in, inLeft) : sourceUnitSize;
      in += skip;
      inLeft -= skip;
      if (!makeRoom(targetUnitSize)) break;
      WriteUnit(out, targetUnitSize, kReplacement);
      out += targetUnitSize;
      outLeft -= targetUnitSize;
      produced += targetUnitSize;
      ++m_lossCount;
    } else if (error == E2BIG && measuring && outLeft < kScratchSize) {
      // The scratch buffer is full: start it over and go on (also with the final flush).
      out = scratch;
      outLeft = kScratchSize;
      flushed = false;
    } else {
      break;  // an incomplete sequence at the end, a full target, or a converter fault
    }
    makeRoom(kScratchReserve + 1);
  }
  iconv_close(converter);
  // A length beyond int is reported as INT_MAX; callers refuse texts that long.
  return static_cast<int>(std::min<size_t>(produced / targetUnitSize, INT_MAX));
}

std::string TextEncoding::IConvName(const std::string& name) {
  std::string converterName = name;
  for (char& c : converterName) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  // Without an order in the name the converter would assume big-endian units and write a
  // byte-order mark; the library's UTF-16 and UTF-32 are in host order and carry no mark.
  if (converterName == "UTF-16") return kHostUtf16;
  if (converterName == "UTF-32") return kHostUtf32;
  return converterName;
}

int TextEncoding::UnitSize(const char* name) {
  const int codePage = x_GetEncodingCodePage(name);
  return codePage == CodePageUtf32 ? 4 : codePage == CodePageUtf16 ? 2 : 1;
}

bool TextEncoding::CanConvert(const char* targetName, const char* sourceName) {
  iconv_t converter = iconv_open(IConvName(targetName ? targetName : "").c_str(),
                                 IConvName(sourceName ? sourceName : "").c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

#endif  // XD_WIDE
