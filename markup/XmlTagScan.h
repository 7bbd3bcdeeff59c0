// A short start tag read from character masks (internal to the library).
//
// ScanStartTag reads the start tag whose "<" is at offset at (a name start character follows it)
// and, when it accepts the tag, gives exactly what TokenPos::ParseNode gives for it: the tag's
// end, its name and whether it closes with "/>". It accepts only what one block of sixteen
// characters after the "<" tells alone: the first ">" of the block ends the tag, every quote
// before it pairs up as the delimiters of a value with "=" right before the opening one, and no
// apostrophe stands outside a value. Everything else is declined (false, tag untouched) and goes
// to ParseNode, as does a tag within sixteen characters of the end of the text. Only the narrow
// build scans this way; the wide build always declines.
//
// The tag's end is taken from the ">" alone and the rest is checked apart, so that the end, which
// the next node waits for, is known a few steps after the block is read.
#ifndef BRINDLE_MARKUP_XMLTAGSCAN_H_
#define BRINDLE_MARKUP_XMLTAGSCAN_H_

#include "XmlCharClass.h"

namespace xmlchar {

struct StartTagScan {
  int nameEnd;  // the name is [at + 1, nameEnd)
  int end;      // the tag is [at, end)
  bool empty;   // closed by "/>"
};

#ifdef XML_SCAN_SSE2
// Bit n set where character n of the block is c.
inline unsigned CharMask(__m128i block, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// Bit n set where an odd number of the bits 0..n of mask are set.
inline unsigned PrefixXor16(unsigned mask) {
  mask ^= mask << 1;
  mask ^= mask << 2;
  mask ^= mask << 4;
  mask ^= mask << 8;
  return mask & 0xFFFFu;
}

inline bool ScanStartTag(const XD_CHAR* text, int at, int textEnd, StartTagScan& tag) {
  if (at > textEnd - 17) return false;
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
  const unsigned closers = CharMask(block, '>');
  if (!closers) return false;
  const int close = at + 1 + __builtin_ctz(closers);
  // The name ends at or before the ">", itself a name end. From the name end up to the ">",
  // "inside" marks the characters from an opening quote up to its closing one.
  const unsigned nameLength = __builtin_ctz(NameEndMask(block));
  const unsigned within = ((closers & (0u - closers)) - 1) & (~0u << nameLength);
  const unsigned quotes = CharMask(block, '"') & within;
  const unsigned inside = PrefixXor16(quotes);
  const unsigned opening = quotes & inside;
  const unsigned apostrophes = CharMask(block, '\'') & within & ~inside;
  if ((inside & 0x8000u) | (opening & ~(CharMask(block, '=') << 1)) | apostrophes) return false;
  const int nameEnd = at + 1 + static_cast<int>(nameLength);
  const XD_CHAR last = close - 1 >= nameEnd ? text[close - 1] : XD_CHAR(0);
  const XD_CHAR beforeLast = close - 2 >= nameEnd ? text[close - 2] : XD_CHAR(0);
  tag.nameEnd = nameEnd;
  tag.end = close + 1;
  tag.empty = last == '/' && (beforeLast == 0 || IsSpace(beforeLast) || beforeLast == '"' || beforeLast == '\'');
  return true;
}
#else
inline bool ScanStartTag(const XD_CHAR*, int, int, StartTagScan&) { return false; }
#endif

}  // namespace xmlchar

#endif  // BRINDLE_MARKUP_XMLTAGSCAN_H_
