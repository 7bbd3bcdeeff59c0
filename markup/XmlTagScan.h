// A short start tag read from character masks (internal to the library).
//
// ScanStartTag reads the start tag whose "<" is at offset at (a name start character follows it)
// and, when it accepts the tag, gives exactly what TokenPos::ParseNode gives for it: the tag's
// end, its name and whether it closes with "/>". It accepts only what a window of sixteen
// characters after the "<" tells alone, or of thirty-two when the first sixteen hold no ">":
// the first ">" of the window ends the tag, every quote before it pairs up as the delimiters of
// a value with "=" right before the opening one, and no apostrophe stands outside a value.
// Everything else is declined (false, tag untouched) and goes to ParseNode, as does a tag whose
// window would reach past the end of the text. A build without SSE2 always declines.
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
inline unsigned PrefixXor(unsigned mask) {
  mask ^= mask << 1;
  mask ^= mask << 2;
  mask ^= mask << 4;
  mask ^= mask << 8;
  mask ^= mask << 16;
  return mask;
}

// The characters of a window after the "<" that decide a start tag, bit n for character n.
struct TagWindowMasks {
  unsigned closers;  // ">"
  unsigned nameEnds;
  unsigned quotes;
  unsigned apostrophes;
  unsigned equals;

  TagWindowMasks(__m128i block, unsigned closers)
      : closers(closers),
        nameEnds(NameEndMask(block)),
        quotes(CharMask(block, '"')),
        apostrophes(CharMask(block, '\'')),
        equals(CharMask(block, '=')) {}
  // Appends the masks of the next sixteen characters.
  void Append(const TagWindowMasks& high) {
    closers |= high.closers << 16;
    nameEnds |= high.nameEnds << 16;
    quotes |= high.quotes << 16;
    apostrophes |= high.apostrophes << 16;
    equals |= high.equals << 16;
  }
};

// ScanStartTag's decision on the masks of the window, which holds a ">".
inline bool AcceptStartTag(const XD_CHAR* text, int at, const TagWindowMasks& m, StartTagScan& tag) {
  const int close = at + 1 + __builtin_ctz(m.closers);
  // The name ends at or before the ">", itself a name end. From the name end up to the ">",
  // "inside" marks the characters from an opening quote on; it reaches the ">" when a value is
  // still open there.
  const unsigned nameLength = __builtin_ctz(m.nameEnds);
  const unsigned closer = m.closers & (0u - m.closers);
  const unsigned within = (closer - 1) & (~0u << nameLength);
  const unsigned quotes = m.quotes & within;
  const unsigned inside = PrefixXor(quotes);
  const unsigned opening = quotes & inside;
  const unsigned apostrophes = m.apostrophes & within & ~inside;
  if ((inside & closer) | (opening & ~(m.equals << 1)) | apostrophes) return false;
  const int nameEnd = at + 1 + static_cast<int>(nameLength);
  const XD_CHAR last = close - 1 >= nameEnd ? text[close - 1] : XD_CHAR(0);
  const XD_CHAR beforeLast = close - 2 >= nameEnd ? text[close - 2] : XD_CHAR(0);
  tag.nameEnd = nameEnd;
  tag.end = close + 1;
  tag.empty = last == '/' && (beforeLast == 0 || IsSpace(beforeLast) || beforeLast == '"' || beforeLast == '\'');
  return true;
}

inline bool ScanStartTag(const XD_CHAR* text, int at, int textEnd, StartTagScan& tag) {
  if (at > textEnd - 17) return false;
  // The ">" first: the other masks of a block are made only for a window that holds one.
  const __m128i low = LoadBlock(text + at + 1);
  const unsigned lowClosers = CharMask(low, '>');
  if (lowClosers) return AcceptStartTag(text, at, TagWindowMasks(low, lowClosers), tag);
  if (at > textEnd - 33) return false;
  const __m128i high = LoadBlock(text + at + 17);
  const unsigned highClosers = CharMask(high, '>');
  if (!highClosers) return false;
  TagWindowMasks masks(low, 0);
  masks.Append(TagWindowMasks(high, highClosers));
  return AcceptStartTag(text, at, masks, tag);
}
#else
inline bool ScanStartTag(const XD_CHAR*, int, int, StartTagScan&) { return false; }
#endif

}  // namespace xmlchar

#endif  // BRINDLE_MARKUP_XMLTAGSCAN_H_
