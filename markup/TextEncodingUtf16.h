// Reading UTF-16 units one character at a time, for the conversions of both builds.
#ifndef BRINDLE_MARKUP_TEXTENCODINGUTF16_H_
#define BRINDLE_MARKUP_TEXTENCODINGUTF16_H_

#include "XmlChar.h"

// The code point of the character at p, advancing p past it; -1 for a surrogate that is not
// half of a pair, and p then moves past that unit alone, so that the unit after it is kept.
// p must be before end.
inline int x_DecodeUtf16Unit(const XD_UTF16*& p, const XD_UTF16* end) {
  const unsigned unit = static_cast<unsigned>(*p++);
  if (unit < 0xD800 || unit > 0xDFFF) return static_cast<int>(unit);
  if (unit > 0xDBFF || p == end) return -1;
  const unsigned trail = static_cast<unsigned>(*p);
  if (trail < 0xDC00 || trail > 0xDFFF) return -1;
  ++p;
  return static_cast<int>(((unit - 0xD800) << 10) + (trail - 0xDC00) + 0x10000);
}

#endif  // BRINDLE_MARKUP_TEXTENCODINGUTF16_H_
