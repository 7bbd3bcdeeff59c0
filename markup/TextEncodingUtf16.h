// Reading UTF-16 units one character at a time, for the conversions of both builds.
#ifndef BRINDLE_MARKUP_TEXTENCODINGUTF16_H_
#define BRINDLE_MARKUP_TEXTENCODINGUTF16_H_

#include "UnicodeCodec.h"
#include "XmlChar.h"

// The code point of the character at p, advancing p past it; -1 for a surrogate that is not
// half of a pair, and p then moves past that unit alone, so that the unit after it is kept.
// p must be before end.
inline int x_DecodeUtf16Unit(const XD_UTF16*& p, const XD_UTF16* end) {
  const XD_UTF16* start = p;
  const int c = unicode::DecodeUtf16(p, end);
  if (c < 0) p = start + 1;
  return c;
}

#endif  // BRINDLE_MARKUP_TEXTENCODINGUTF16_H_
