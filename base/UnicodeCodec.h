// The one UTF-8 and UTF-16 codec of the kit: characters decoded from and encoded into either
// form, and whole texts converted between them.
//
// Valid UTF-8 is the form of RFC 3629: a lead byte C2-F4 followed by the continuation bytes
// 80-BF its value needs, no overlong form, no surrogate (U+D800-U+DFFF), nothing above
// U+10FFFF. Valid UTF-16 pairs a lead surrogate (D800-DBFF) with the trail (DC00-DFFF) right
// after it; a surrogate without its partner is not a character. Every reader of either form in
// the kit decides validity by these functions, so that a text one part accepts is the text
// another part reads.
//
// Decoders never read at or past `end`. A decoder that fails returns -1 and leaves p on the
// first unit it could not use: on the lead itself when the lead is not one, else on the faulty
// continuation (or at end), so that a caller that goes on after a failure resumes there or
// steps over at least one unit. Standard C++ only; no state; callable from any thread.
#ifndef BRINDLE_BASE_UNICODECODEC_H_
#define BRINDLE_BASE_UNICODECODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace unicode {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kMaxCharacter = 0x10FFFF;

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline bool IsLeadSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsTrailSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Whether c is a character that UTF-8 and UTF-16 can hold.
inline bool IsCharacter(char32_t c) { return c <= kMaxCharacter && !IsSurrogate(c); }

// One character of valid UTF-8 at p, p advanced past it; -1 for anything else.
inline int DecodeUtf8(const char*& p, const char* end) {
  if (p >= end) return -1;
  const unsigned lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) {
    ++p;
    return static_cast<int>(lead);
  }
  int continuations;
  unsigned c;
  // The range of the first continuation byte is what excludes overlong forms, surrogates and
  // values past U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  const char* q = p + 1;
  for (int i = 0; i < continuations; ++i, ++q) {
    if (q >= end) {
      p = q;
      return -1;
    }
    const unsigned byte = static_cast<unsigned char>(*q);
    if (byte < low || byte > high) {
      p = q;
      return -1;
    }
    low = 0x80;
    high = 0xBF;
    c = (c << 6) | (byte & 0x3F);
  }
  p = q;
  return static_cast<int>(c);
}

// One character of valid UTF-16 at p (units of any 16-bit type), p advanced past it; -1 for a
// surrogate without its partner.
template <class Unit>
int DecodeUtf16(const Unit*& p, const Unit* end) {
  if (p >= end) return -1;
  const char32_t first = static_cast<char32_t>(static_cast<uint16_t>(*p));
  if (!IsSurrogate(first)) {
    ++p;
    return static_cast<int>(first);
  }
  if (!IsLeadSurrogate(first)) return -1;
  if (p + 1 >= end || !IsTrailSurrogate(static_cast<uint16_t>(p[1]))) {
    ++p;
    return -1;
  }
  const char32_t second = static_cast<uint16_t>(p[1]);
  p += 2;
  return static_cast<int>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
}

// Writes the UTF-8 form of c (a character, IsCharacter) at out when out is not null; returns
// its length in bytes.
inline int EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    if (out) out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    if (out) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return 2;
  }
  if (c < 0x10000) {
    if (out) {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return 3;
  }
  if (out) {
    out[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
  }
  return 4;
}

// Writes the UTF-16 form of c (a character) at out when out is not null; returns its length in
// units (2 for a surrogate pair).
template <class Unit>
int EncodeUtf16(char32_t c, Unit* out) {
  if (c < 0x10000) {
    if (out) out[0] = static_cast<Unit>(c);
    return 1;
  }
  if (out) {
    out[0] = static_cast<Unit>(0xD800 | ((c - 0x10000) >> 10));
    out[1] = static_cast<Unit>(0xDC00 | (c & 0x3FF));
  }
  return 2;
}

// The UTF-8 form of length UTF-16 units; what is not a character becomes `replacement`, one
// for each unit that could not be used.
template <class Unit>
std::string Utf16ToUtf8(const Unit* text, size_t length, char32_t replacement = kReplacementCharacter) {
  std::string out;
  out.reserve(length);
  const Unit* p = text;
  const Unit* end = text + length;
  char bytes[4];
  while (p < end) {
    const Unit* before = p;
    int c = DecodeUtf16(p, end);
    if (c < 0) {
      c = static_cast<int>(replacement);
      if (p == before) ++p;
    }
    out.append(bytes, static_cast<size_t>(EncodeUtf8(static_cast<char32_t>(c), bytes)));
  }
  return out;
}

// The UTF-16 form of length bytes of UTF-8; each faulty stretch (a bad lead, or a lead with the
// continuation bytes it has before the fault) becomes one `replacement`.
template <class Unit>
std::basic_string<Unit> Utf8ToUtf16(const char* text, size_t length, char32_t replacement = kReplacementCharacter) {
  std::basic_string<Unit> out;
  out.reserve(length);
  const char* p = text;
  const char* end = text + length;
  Unit units[2];
  while (p < end) {
    const char* before = p;
    int c = DecodeUtf8(p, end);
    if (c < 0) {
      c = static_cast<int>(replacement);
      if (p == before) ++p;
    }
    out.append(units, static_cast<size_t>(EncodeUtf16(static_cast<char32_t>(c), units)));
  }
  return out;
}

// Whether length bytes are valid UTF-8 throughout.
inline bool IsValidUtf8(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
    } else if (DecodeUtf8(p, end) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace unicode

#endif  // BRINDLE_BASE_UNICODECODEC_H_
