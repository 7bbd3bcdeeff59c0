// Conversions between encodings: the native Unicode rows, and the platform's converter
// (TextEncodingPlatform.h) for every other pair.
#include "TextEncoding.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "EncodingNames.h"
#include "TextEncodingPlatform.h"
#include "TextEncodingUtf16.h"
#include "UnicodeCodec.h"
#include "XmlDoc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define UTF8_SKIP_SSE2 1
#endif

namespace {

constexpr int kReplacement = '?';

bool IsNative(int codePage) {
  return codePage == CodePageUtf8 || codePage == CodePageUtf16 || codePage == CodePageUtf32;
}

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

// Adds character c to sink in the target's form; false when the sink is full.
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

// The bytes of a UTF-8 sequence cut off by the end of bytes: back to a lead byte whose
// sequence is valid so far but incomplete.
int Utf8RaggedEnd(const unsigned char* bytes, int length) {
  for (int back = 1; back <= 3 && back <= length; ++back) {
    const unsigned char byte = bytes[length - back];
    if (byte < 0x80) return 0;
    if (byte >= 0xC0) return ValidUtf8Length(bytes + length - back, bytes + length) < 0 ? back : 0;
  }
  return 0;
}

// Code pages whose characters depend on shift sequences before them.
bool IsStateful(int codePage) {
  return (codePage >= 50220 && codePage <= 50229) || codePage == 52936 || codePage == 65000;
}

// Bytes below this stand for themselves in every multi-byte code page (they are no trail byte).
constexpr unsigned char kFirstTrailByte = 0x30;

// The bytes before the first one whose top bit is set in highBits, the top bits of eight bytes
// loaded into a word in memory order (the kit's hosts are little-endian, as its UTF-16LE reads
// assume): the bits below that byte's top bit, one counted per byte.
int LeadingAsciiBytes(uint64_t highBits) {
  const uint64_t below = (highBits & (0 - highBits)) - 1;
  return static_cast<int>(((below & 0x0101010101010101ull) * 0x0101010101010101ull) >> 56) - 1;
}

// The same for four UTF-16 units: the units before the first with a bit of 0xFF80 set.
int LeadingAsciiUnits(uint64_t highBits) {
  const uint64_t below = (highBits & (0 - highBits)) - 1;
  return static_cast<int>(((below & 0x0001000100010001ull) * 0x0001000100010001ull) >> 48) - 1;
}

// Eight bytes at a time, from a character boundary: the first byte that is neither ASCII nor
// part of a valid two-byte sequence (the Latin, Greek and Cyrillic letters), or the last bytes,
// fewer than eight. A word passes when each byte with its top bit set is either a lead byte
// 110xxxxx of at least C2 or the continuation byte 10xxxxxx right after one; a lead byte that
// ends the word starts the next.
const unsigned char* SkipAsciiAndPairs(const unsigned char* text, const unsigned char* end) {
  constexpr uint64_t kTopBits = 0x8080808080808080ull;
  while (end - text >= 8) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    const uint64_t highBits = word & kTopBits;
    if (!highBits) {
      text += 8;
      continue;
    }
    // Bit 7 of each byte: set for a continuation byte (bit 6 clear), for a lead of two (bits 6
    // set, 5 clear, and one of bits 4 to 1 set: not C0 or C1).
    const uint64_t continuations = highBits & ~(word << 1);
    const uint64_t leads = highBits & (word << 1) & ~(word << 2) & ((word & 0x1E1E1E1E1E1E1E1Eull) + 0x7F7F7F7F7F7F7F7Full);
    if ((leads | continuations) != highBits || continuations != leads << 8) {
      return text + LeadingAsciiBytes(highBits);
    }
    text += (leads >> 63) ? 7 : 8;
  }
  return text;
}

#ifdef UTF8_SKIP_SSE2
// SkipAsciiAndPairs sixteen bytes at a time while sixteen are left, each byte class a mask of
// sixteen bits (compared as signed bytes: 80 to BF are continuations, C2 to DF leads of two). A
// block that is not all ASCII and pairs stops at the start of the first character that is
// neither, not at its first non-ASCII byte, so the pairs before a longer character are passed
// here too; a lead that ends a block starts the next. The last bytes, fewer than sixteen, are
// left to SkipAsciiAndPairs.
const unsigned char* SkipAsciiAndPairsSse2(const unsigned char* text, const unsigned char* end) {
  const __m128i belowLeads = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i aboveLeads = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i aboveContinuations = _mm_set1_epi8(static_cast<char>(0xC0));
  while (end - text >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const unsigned highBits = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (!highBits) {
      text += 16;
      continue;
    }
    const __m128i isLead = _mm_and_si128(_mm_cmpgt_epi8(block, belowLeads), _mm_cmpgt_epi8(aboveLeads, block));
    const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(isLead));
    const unsigned continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(aboveContinuations, block)));
    // Bits where the bytes stop being ASCII and whole pairs: a byte that is neither, a
    // continuation without a lead before it, or the byte after a lead that is no continuation
    // (bit 16 for a lead that ends the block).
    const unsigned faults = (highBits ^ leads ^ continuations) | (continuations ^ (leads << 1));
    if (!faults) {
      text += 16;
      continue;
    }
    const int first = __builtin_ctz(faults);
    const int stop = first - static_cast<int>((leads << 1) >> first & 1u);  // back to a lead still waiting
    if (first < 16) return text + stop;
    text += stop;
  }
  return text;
}
#endif

// The end of the run of valid UTF-8 that starts at text: end, or the first byte of a sequence
// that is invalid (sequence 0) or cut off by end (sequence -1).
const unsigned char* SkipValidUtf8(const unsigned char* text, const unsigned char* end, int& sequence) {
  sequence = 1;
  for (;;) {
#ifdef UTF8_SKIP_SSE2
    text = SkipAsciiAndPairsSse2(text, end);
#endif
    text = SkipAsciiAndPairs(text, end);
    if (text == end) return text;
    sequence = ValidUtf8Length(text, end);
    if (sequence <= 0) return text;
    text += sequence;
  }
}

// The UTF-8 form of UTF-16 units, as the general transcoder makes it (a lone surrogate becomes
// '?', counted in lossCount; only whole characters that fit): ASCII units four at a time (their
// low bytes packed from a little-endian word), the other units below U+0800 inline, the rest
// through the codec. kWrites false only counts (out and capacity unused).
template <bool kWrites>
int Utf16ToUtf8(const XD_UTF16* in, const XD_UTF16* end, char* out, int capacity, int& lossCount) {
  int length = 0;
  while (in < end) {
    if (end - in >= 4 && (!kWrites || capacity - length >= 4)) {
      // The ASCII units leading the next four: all four bytes are stored, those of the units
      // after them are overwritten next.
      uint64_t word;
      std::memcpy(&word, in, 8);
      if (kWrites) {
        const uint64_t pairs = word | (word >> 8);
        const uint32_t bytes = static_cast<uint32_t>(pairs & 0xFFFF) | static_cast<uint32_t>((pairs >> 16) & 0xFFFF0000);
        std::memcpy(out + length, &bytes, 4);
      }
      const uint64_t highBits = word & 0xFF80FF80FF80FF80ull;
      const int ascii = highBits ? LeadingAsciiUnits(highBits) : 4;
      length += ascii;
      in += ascii;
      if (ascii == 4) continue;
    }
    const unsigned unit = static_cast<uint16_t>(*in);
    if (unit < 0x80) {
      if (kWrites && length == capacity) break;
      if (kWrites) out[length] = static_cast<char>(unit);
      ++length;
      ++in;
      continue;
    }
    if (unit < 0x800) {
      if (kWrites && capacity - length < 2) break;
      if (kWrites) {
        out[length] = static_cast<char>(0xC0 | (unit >> 6));
        out[length + 1] = static_cast<char>(0x80 | (unit & 0x3F));
      }
      length += 2;
      ++in;
      continue;
    }
    int c = x_DecodeUtf16Unit(in, end);
    if (c < 0) {
      c = kReplacement;
      ++lossCount;
    }
    const int size = unicode::EncodeUtf8(static_cast<char32_t>(c), nullptr);
    if (kWrites) {
      if (size > capacity - length) break;
      unicode::EncodeUtf8(static_cast<char32_t>(c), out + length);
    }
    length += size;
  }
  return length;
}

// c when it is a character; else '?', counted in lossCount when countsLoss.
int Replaced(int c, bool countsLoss, int& lossCount) {
  if (c >= 0 && unicode::IsCharacter(static_cast<char32_t>(c))) return c;
  if (countsLoss) ++lossCount;
  return kReplacement;
}

// Runs a source of characters into a sink: next() gives the next code point (-1 when no
// character is there) or stops at the end. What is no character becomes '?', counted in
// lossCount when countsLoss. Stops when the sink is full.
template <typename Sink, typename Put, typename Next>
int Transcode(Sink& sink, Put put, Next next, bool countsLoss, int& lossCount) {
  int c;
  while (next(c)) {
    if (!put(sink, Replaced(c, countsLoss, lossCount))) break;
  }
  return sink.Length();
}

// Transcode out of UTF-8 into UTF-16, with the runs of ASCII widened eight bytes at a time;
// next() reads the other characters. A full sink stops the run where the general loop would.
template <typename Next>
int TranscodeUtf8ToUtf16(UnitSink<XD_UTF16>& sink, const char*& in, const char* end, Next next, bool countsLoss,
                         int& lossCount) {
  for (;;) {
    while (end - in >= 8) {
      uint64_t word;
      std::memcpy(&word, in, 8);
      if (word & 0x8080808080808080ull) break;
      XD_UTF16 units[8];
      for (int k = 0; k < 8; ++k) units[k] = static_cast<unsigned char>(in[k]);
      if (!sink.Put(units, 8)) break;
      in += 8;
    }
    int c;
    if (!next(c) || !PutUtf16(sink, Replaced(c, countsLoss, lossCount))) break;
  }
  return sink.Length();
}

// The same, into the form of targetCodePage (UTF-8, UTF-16 or UTF-32) with its capacity.
template <typename Next>
int TranscodeInto(void* target, int capacity, int targetCodePage, Next next, bool countsLoss, int& lossCount) {
  if (targetCodePage == CodePageUtf8) {
    UnitSink<char> sink(target, capacity);
    return Transcode(sink, PutUtf8, next, countsLoss, lossCount);
  }
  if (targetCodePage == CodePageUtf16) {
    UnitSink<XD_UTF16> sink(target, capacity);
    return Transcode(sink, PutUtf16, next, countsLoss, lossCount);
  }
  UnitSink<uint32_t> sink(target, capacity);
  return Transcode(sink, PutUtf32, next, countsLoss, lossCount);
}

}  // namespace

TextEncoding::TextEncoding(XD_CSTR sourceName, const void* source, int sourceLength)
    : m_sourceName(sourceName ? sourceName : XD_T("")), m_source(source), m_sourceLength(sourceLength) {}

int TextEncoding::UnitSize(XD_CSTR name) {
  const int codePage = x_GetEncodingCodePage(name);
  return codePage == CodePageUtf32 ? 4 : codePage == CodePageUtf16 ? 2 : 1;
}

bool TextEncoding::IsUtf8(const char* bytes, size_t length) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes);
  int sequence;
  return SkipValidUtf8(text, text + length, sequence) == text + length;
}

int TextEncoding::FindRaggedEnd(XD_CSTR encoding, const char* bytes, int length) {
  if (length <= 0) return 0;
  const int codePage = x_GetEncodingCodePage(encoding);
  if (codePage == CodePageUtf8) return Utf8RaggedEnd(reinterpret_cast<const unsigned char*>(bytes), length);
  if (codePage == CodePageUtf32) return length % 4;
  if (codePage == CodePageUtf16) {
    const int odd = length % 2;
    if (length - odd < 2) return odd;
    XD_UTF16 last;
    std::memcpy(&last, bytes + length - odd - 2, 2);
    return last >= 0xD800 && last <= 0xDBFF ? odd + 2 : odd;
  }
  if (IsStateful(codePage)) return -1;
  int start = length;
  while (start > 0 && static_cast<unsigned char>(bytes[start - 1]) >= kFirstTrailByte) --start;
  return TextEncodingPlatform::FindIncompleteEnd(encoding, bytes + start, length - start);
}

bool TextEncoding::CanConvert(XD_CSTR targetName, XD_CSTR sourceName) {
  return TextEncodingPlatform::CanConvert(targetName, sourceName);
}

int TextEncoding::PerformConversion(void* target, XD_CSTR targetName) {
  if (targetName) m_targetName = targetName;
  const int targetCodePage = x_GetEncodingCodePage(m_targetName.c_str());
  const int sourceCodePage = x_GetEncodingCodePage(m_sourceName.c_str());
  m_lossCount = 0;

  int length;
  if (IsNative(sourceCodePage) && IsNative(targetCodePage)) {
    length = ConvertNatively(target, sourceCodePage, targetCodePage);
  } else if (TextEncodingPlatform::ConvertsPair(sourceCodePage, targetCodePage)) {
    length = TextEncodingPlatform::Convert(m_targetName.c_str(), m_sourceName.c_str(), m_source, m_sourceLength,
                                           UnitSize(m_sourceName.c_str()), target, m_targetLength,
                                           UnitSize(m_targetName.c_str()), m_lossCount);
  } else {
    length = ConvertThroughUtf16(target);
  }
  m_targetLength = length;
  return length;
}

int TextEncoding::ConvertNatively(void* target, int sourceCodePage, int targetCodePage) {
  if (sourceCodePage == targetCodePage && sourceCodePage == CodePageUtf8) return CopyUtf8(target);
  if (sourceCodePage == targetCodePage && sourceCodePage == CodePageUtf16) return CopyUtf16(target);
  const int length = m_sourceLength > 0 ? m_sourceLength : 0;

  if (sourceCodePage == CodePageUtf16 && targetCodePage == CodePageUtf8) {
    const XD_UTF16* in = static_cast<const XD_UTF16*>(m_source);
    return target ? Utf16ToUtf8<true>(in, in + length, static_cast<char*>(target), m_targetLength, m_lossCount)
                  : Utf16ToUtf8<false>(in, in + length, nullptr, 0, m_lossCount);
  }
  if (sourceCodePage == CodePageUtf16) {
    const XD_UTF16* in = static_cast<const XD_UTF16*>(m_source);
    const XD_UTF16* end = in + length;
    auto next = [&](int& c) {
      if (in == end) return false;
      if (*in < 0x80) {
        c = *in++;
        return true;
      }
      c = x_DecodeUtf16Unit(in, end);  // a lone surrogate is -1, and the unit after it is kept
      return true;
    };
    return TranscodeInto(target, m_targetLength, targetCodePage, next, true, m_lossCount);
  }

  if (sourceCodePage == CodePageUtf32) {
    const char* in = static_cast<const char*>(m_source);
    int index = 0;
    auto next = [&](int& c) {
      if (index == length) return false;
      uint32_t unit;
      std::memcpy(&unit, in + 4 * index++, 4);
      c = unit > static_cast<uint32_t>(unicode::kMaxCharacter) ? -1 : static_cast<int>(unit);
      return true;
    };
    return TranscodeInto(target, m_targetLength, targetCodePage, next, TextEncodingPlatform::kCountsDecodingLoss,
                         m_lossCount);
  }

  const char* in = static_cast<const char*>(m_source);
  const char* end = in + length;
  auto next = [&](int& c) {
    if (in == end) return false;
    if (static_cast<unsigned char>(*in) < 0x80) {
      c = *in++;
      return true;
    }
    const char* at = in;
    c = CXmlDoc::DecodeCharUTF8(in, end);
    if (c >= 0) return true;
    if (in == end) return false;  // a sequence cut off by the end ends the conversion
    in = at + 1;                  // a byte that starts no character is passed over alone
    return true;
  };
  if (targetCodePage == CodePageUtf16) {
    UnitSink<XD_UTF16> sink(target, m_targetLength);
    return TranscodeUtf8ToUtf16(sink, in, end, next, TextEncodingPlatform::kCountsDecodingLoss, m_lossCount);
  }
  return TranscodeInto(target, m_targetLength, targetCodePage, next, TextEncodingPlatform::kCountsDecodingLoss,
                       m_lossCount);
}

int TextEncoding::CopyUtf8(void* target) {
  const unsigned char* in = static_cast<const unsigned char*>(m_source);
  const unsigned char* end = in + (m_sourceLength > 0 ? m_sourceLength : 0);
  char* out = static_cast<char*>(target);
  int length = 0;
  while (in < end) {
    // A run of valid characters is copied as it is.
    const unsigned char* run = in;
    int sequence;
    in = SkipValidUtf8(in, end, sequence);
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

    // A byte that starts no character becomes one '?', as the platform converter makes it.
    ++in;
    if (out && length == m_targetLength) break;
    if (out) out[length] = kReplacement;
    ++length;
    if (TextEncodingPlatform::kCountsDecodingLoss) ++m_lossCount;
  }
  return length;
}

// Units as they are, lone surrogates too; as many as fit.
int TextEncoding::CopyUtf16(void* target) {
  const int count = m_sourceLength > 0 ? m_sourceLength : 0;
  if (!target) return count;
  const int copied = count < m_targetLength ? count : m_targetLength;
  if (copied > 0) std::memcpy(target, m_source, sizeof(XD_UTF16) * static_cast<size_t>(copied));
  return copied > 0 ? copied : 0;
}

int TextEncoding::ConvertThroughUtf16(void* target) {
  TextEncoding toUtf16(m_sourceName.c_str(), m_source, m_sourceLength);
  const int measured = toUtf16.PerformConversion(nullptr, XD_T("UTF-16"));
  std::vector<XD_UTF16> utf16(static_cast<size_t>(measured > 0 ? measured : 1));
  const int utf16Length = toUtf16.PerformConversion(utf16.data());
  TextEncoding fromUtf16(XD_T("UTF-16"), utf16.data(), utf16Length);
  fromUtf16.SetTargetCapacity(m_targetLength);
  const int length = fromUtf16.PerformConversion(target, m_targetName.c_str());
  m_lossCount = toUtf16.LossCount() + fromUtf16.LossCount();
  return length;
}
