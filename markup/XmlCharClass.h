// Character classes of the markup scanner (internal to the library).
//
// One table of 128 entries classifies the ASCII characters; every character above 0x7F, in
// either build, counts as a name character.
//
// Where SSE2 is available both builds scan sixteen characters at a time through the same byte
// masks; only the load differs (LoadBlock). The wide build narrows sixteen units to sixteen
// bytes, every unit from 0x80 on becoming 0x7F or 0x80: no mask looks for a byte from 0x7F on,
// so the masks see exactly the classes the table gives. Find compares whole units instead. A
// load never reads past the sixteen characters it is given.
#ifndef BRINDLE_MARKUP_XMLCHARCLASS_H_
#define BRINDLE_MARKUP_XMLCHARCLASS_H_

#include <cstdint>
#include <cstring>

#include "XmlChar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define XML_SCAN_SSE2 1
#endif

namespace xmlchar {

enum : unsigned char {
  kSpace = 0x01,      // space, tab, line feed, carriage return
  kNameEnd = 0x02,    // ends a tag name while a node is read: whitespace, "/", ">"
  kTokenEnd = 0x04,   // ends a scanned name token: whitespace and <>=\/?!"';
  kNameStart = 0x10,  // may start a tag name: A-Z, _, :, and everything above 0x60
  kPathEnd = 0x20,    // ends a path word: space, =, /, [, ]
  kAttribNameEnd = 0x40,  // ends an attribute name in a tag: what ends a tag name, =, ?, NUL
};

extern const unsigned char kClassTable[128];

inline unsigned Unit(XD_CHAR c) {
#ifdef XD_WIDE
  return static_cast<unsigned>(c) & 0xFFFFu;
#else
  return static_cast<unsigned char>(c);
#endif
}

inline unsigned Class(XD_CHAR c) {
  unsigned u = Unit(c);
  return u < 128 ? kClassTable[u] : static_cast<unsigned>(kNameStart);
}

// Whether c ends a run that escaping copies as it is: < > & both quotes, and the NUL.
inline bool EndsPlainRun(XD_CHAR c) {
  constexpr uint64_t kStops = 1ull | (1ull << '<') | (1ull << '>') | (1ull << '&') | (1ull << '\'') | (1ull << '"');
  return Unit(c) < 64 && ((kStops >> Unit(c)) & 1) != 0;
}

inline bool IsSpace(XD_CHAR c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII a-z upper-cased; everything else unchanged.
inline XD_CHAR FoldUpper(XD_CHAR c) { return (c >= 'a' && c <= 'z') ? static_cast<XD_CHAR>(c - 32) : c; }

#ifdef XML_SCAN_SSE2
// The sixteen characters at p (no alignment needed) as sixteen bytes. The wide build keeps
// units below 0x80 as they are; the signed saturating pack turns units from 0x80 to 0x7FFF into
// 0x7F and those from 0x8000 on into 0x80.
inline __m128i LoadBlock(const XD_CHAR* p) {
#ifdef XD_WIDE
  static_assert(sizeof(XD_CHAR) == 2, "the wide load reads 16-bit units");
  return _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
#else
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
#endif
}

// Whether c can be looked for in a block from LoadBlock: it keeps every character below 0x7F
// as it is and no other.
inline bool InBlockRange(XD_CHAR c) { return Unit(c) < 0x7F; }

// Bit n set where character n of the sixteen at p is c; the wide build compares whole units.
inline unsigned UnitMask(const XD_CHAR* p, XD_CHAR c) {
#ifdef XD_WIDE
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
  const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted);
  const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), wanted);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
#else
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(c)))));
#endif
}
#endif

// Offset of the first c in text[from, end), or end.
inline int Find(const XD_CHAR* text, int from, int end, XD_CHAR c) {
  int i = from;
#ifdef XML_SCAN_SSE2
  for (; i + 16 <= end; i += 16) {
    const unsigned mask = UnitMask(text + i, c);
    if (mask) return i + __builtin_ctz(mask);
  }
#endif
  for (; i < end; ++i) {
    if (text[i] == c) return i;
  }
  return end;
}

// Find for the runs between tags, which one block nearly always holds: that block is read
// before the loop of Find is set up.
inline int FindNear(const XD_CHAR* text, int from, int end, XD_CHAR c) {
#ifdef XML_SCAN_SSE2
  if (from + 16 <= end) {
    const unsigned mask = UnitMask(text + from, c);
    if (mask) return from + __builtin_ctz(mask);
    from += 16;
  }
#endif
  return Find(text, from, end, c);
}

// Offset of the first a or b in text[from, end), or end.
inline int FindEither(const XD_CHAR* text, int from, int end, XD_CHAR a, XD_CHAR b) {
  int i = from;
#ifdef XML_SCAN_SSE2
  const __m128i wantedA = _mm_set1_epi8(static_cast<char>(a));
  const __m128i wantedB = _mm_set1_epi8(static_cast<char>(b));
  for (; InBlockRange(a) && InBlockRange(b) && i + 16 <= end; i += 16) {
    __m128i block = LoadBlock(text + i);
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, wantedA), _mm_cmpeq_epi8(block, wantedB)));
    if (mask) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < end; ++i) {
    if (text[i] == a || text[i] == b) return i;
  }
  return end;
}

// The bytes at p as one unsigned word of type W.
template <typename W>
inline W Word(const void* p) {
  W w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

#ifdef XML_SCAN_SSE2
// Bit n set where character n of the block ends a tag name (kNameEnd).
inline unsigned NameEndMask(__m128i block) {
  const __m128i blank =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
                   _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
  const __m128i ends = _mm_or_si128(
      blank, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('/')), _mm_cmpeq_epi8(block, _mm_set1_epi8('>'))));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}

// Bit n set where character n of the block is ">" or a quote.
inline unsigned TagDelimiterMask(__m128i block) {
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')), _mm_cmpeq_epi8(block, _mm_set1_epi8('"'))),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\'')))));
}
#endif

// Offset of the first character in text[from, end) that ends a tag name (kNameEnd), or end.
inline int FindNameEnd(const XD_CHAR* text, int from, int end) {
  int i = from;
#ifdef XML_SCAN_SSE2
  for (; i + 16 <= end; i += 16) {
    const unsigned mask = NameEndMask(LoadBlock(text + i));
    if (mask) return i + __builtin_ctz(mask);
  }
#endif
  while (i < end && !(Class(text[i]) & kNameEnd)) ++i;
  return i;
}

// Whether a[0, n) and b[0, n) hold the same characters; made for the short runs of names. Both
// builds compare the bytes a word at a time, the last word overlapping the one before.
inline bool SameChars(const XD_CHAR* a, const XD_CHAR* b, int n) {
  const char* x = reinterpret_cast<const char*>(a);
  const char* y = reinterpret_cast<const char*>(b);
  const size_t bytes = static_cast<size_t>(n) * sizeof(XD_CHAR);
  if (bytes >= 8) {
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
      if (Word<uint64_t>(x + i) != Word<uint64_t>(y + i)) return false;
    }
    return Word<uint64_t>(x + bytes - 8) == Word<uint64_t>(y + bytes - 8);
  }
  if (bytes >= 4) return Word<uint32_t>(x) == Word<uint32_t>(y) && Word<uint32_t>(x + bytes - 4) == Word<uint32_t>(y + bytes - 4);
  for (size_t i = 0; i < bytes; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// Copies from[0, n) to to[0, n) as memmove does (the runs may overlap). Runs of up to 32 bytes,
// the usual length of a name, a value or the tail behind an edit at the end of a document, go
// as two words each way, both read before either is written; longer ones go to memmove.
inline void MoveChars(XD_CHAR* to, const XD_CHAR* from, int n) {
  char* x = reinterpret_cast<char*>(to);
  const char* y = reinterpret_cast<const char*>(from);
  const size_t bytes = static_cast<size_t>(n) * sizeof(XD_CHAR);
  if (bytes > 32) {
    std::memmove(x, y, bytes);
  } else if (bytes >= 16) {
    char head[16], tail[16];
    std::memcpy(head, y, 16);
    std::memcpy(tail, y + bytes - 16, 16);
    std::memcpy(x, head, 16);
    std::memcpy(x + bytes - 16, tail, 16);
  } else if (bytes >= 8) {
    const uint64_t head = Word<uint64_t>(y), tail = Word<uint64_t>(y + bytes - 8);
    std::memcpy(x, &head, 8);
    std::memcpy(x + bytes - 8, &tail, 8);
  } else if (bytes >= 4) {
    const uint32_t head = Word<uint32_t>(y), tail = Word<uint32_t>(y + bytes - 4);
    std::memcpy(x, &head, 4);
    std::memcpy(x + bytes - 4, &tail, 4);
  } else if (bytes >= 2) {
    const uint16_t head = Word<uint16_t>(y), tail = Word<uint16_t>(y + bytes - 2);
    std::memcpy(x, &head, 2);
    std::memcpy(x + bytes - 2, &tail, 2);
  } else if (bytes) {
    *x = *y;
  }
}

// The decimal form of n.
XD_STR Decimal(long long n);

// Length of a NUL-terminated string.
int Length(const XD_CHAR* text);

// The length of name when it holds no character that ends a tag's or attribute's name token,
// else 0.
inline int PlainNameLength(const XD_CHAR* name) {
  int length = 0;
  for (; name[length]; ++length) {
    if (Class(name[length]) & kTokenEnd) return 0;
  }
  return length;
}

}  // namespace xmlchar

#endif  // BRINDLE_MARKUP_XMLCHARCLASS_H_
