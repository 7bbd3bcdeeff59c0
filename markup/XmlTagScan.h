// A short start tag read from character masks (internal to the library).
//
// ScanStartTag reads the start tag whose "<" is at offset at (a name start character follows it)
// and, when it accepts the tag, gives exactly what TokenPos::ParseNode gives for it: the tag's
// end, its name and whether it closes with "/>". It accepts only what a window after the "<"
// tells alone: sixteen characters, grown sixteen at a time up to sixty-four while it holds no
// ">". The first ">" of the window ends the tag, every quote before it pairs up as the
// delimiters of a value with "=" right before the opening one, and no apostrophe stands outside
// a value. Everything else is declined (false, tag untouched) and goes to ParseNode, as does a
// tag whose window would reach past the end of the text. A build without SSE2 always declines.
//
// The tag's end is taken from the ">" alone and the rest is checked apart, so that the end, which
// the next node waits for, is known a few steps after the block is read.
#ifndef BRINDLE_MARKUP_XMLTAGSCAN_H_
#define BRINDLE_MARKUP_XMLTAGSCAN_H_

#include <cstdint>

#include "XmlCharClass.h"

namespace xmlchar {

// The window of characters after "<" that ScanStartTag reads, and the longest start tag it can
// accept: "<" and the window.
constexpr int kTagWindow = 64;
constexpr int kLongestScannedTag = kTagWindow + 1;

struct StartTagScan {
  int nameEnd;  // the name is [at + 1, nameEnd)
  int end;      // the tag is [at, end)
  bool empty;   // closed by "/>"
};

// Ends the start tag whose name ends at nameEnd at the ">" at offset close: the tag runs up to
// close + 1, and is empty when a "/" right before the ">" follows the name, a blank or a quote.
inline void EndStartTag(const XD_CHAR* text, int nameEnd, int close, StartTagScan& tag) {
  tag.nameEnd = nameEnd;
  tag.end = close + 1;
  tag.empty = false;
  // The character before the "/" is read only for a tag that has one.
  if (close - 1 >= nameEnd && text[close - 1] == '/') {
    const XD_CHAR beforeLast = close - 2 >= nameEnd ? text[close - 2] : XD_CHAR(0);
    tag.empty = beforeLast == 0 || IsSpace(beforeLast) || beforeLast == '"' || beforeLast == '\'';
  }
}

#ifdef XML_SCAN_SSE2
// Bit n set where character n of the block is c.
inline unsigned CharMask(__m128i block, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// Bit n set where an odd number of the bits 0..n of mask are set.
template <typename Word>
inline Word PrefixXor(Word mask) {
  mask ^= mask << 1;
  mask ^= mask << 2;
  mask ^= mask << 4;
  mask ^= mask << 8;
  mask ^= mask << 16;
  if constexpr (sizeof(Word) == 8) mask ^= mask << 32;
  return mask;
}

// The index of the lowest set bit of a mask that has one.
template <typename Word>
inline int LowestBit(Word mask) {
  if constexpr (sizeof(Word) == 8) {
    return __builtin_ctzll(mask);
  } else {
    return __builtin_ctz(mask);
  }
}

// The characters of a window after the "<" that decide a start tag, bit n for character n: a
// 32-bit word for a window of one block, a 64-bit word for a window grown past it.
template <typename Word>
struct TagWindowMasks {
  Word closers;  // ">"
  Word nameEnds;
  Word quotes;
  Word apostrophes;
  Word equals;

  // The masks of the window's first block.
  TagWindowMasks(__m128i block, unsigned blockClosers)
      : closers(blockClosers),
        nameEnds(NameEndMask(block)),
        quotes(CharMask(block, '"')),
        apostrophes(CharMask(block, '\'')),
        equals(CharMask(block, '=')) {}
  // Adds the block of sixteen characters that starts at character first of the window.
  void Add(__m128i block, unsigned blockClosers, int first) {
    closers |= static_cast<Word>(blockClosers) << first;
    nameEnds |= static_cast<Word>(NameEndMask(block)) << first;
    quotes |= static_cast<Word>(CharMask(block, '"')) << first;
    apostrophes |= static_cast<Word>(CharMask(block, '\'')) << first;
    equals |= static_cast<Word>(CharMask(block, '=')) << first;
  }
};

// ScanStartTag's decision on the masks of the window, which holds a ">".
template <typename Word>
inline bool AcceptStartTag(const XD_CHAR* text, int at, const TagWindowMasks<Word>& m, StartTagScan& tag) {
  const int close = at + 1 + LowestBit(m.closers);
  // The name ends at or before the ">", itself a name end. From the name end up to the ">",
  // "inside" marks the characters from an opening quote on; it reaches the ">" when a value is
  // still open there.
  const unsigned nameLength = static_cast<unsigned>(LowestBit(m.nameEnds));
  const Word closer = m.closers & (0 - m.closers);
  const Word within = (closer - 1) & static_cast<Word>(~Word{0} << nameLength);
  const Word quotes = m.quotes & within;
  const Word inside = PrefixXor(quotes);
  const Word opening = quotes & inside;
  const Word apostrophes = m.apostrophes & within & ~inside;
  if ((inside & closer) | (opening & ~static_cast<Word>(m.equals << 1)) | apostrophes) return false;
  EndStartTag(text, at + 1 + static_cast<int>(nameLength), close, tag);
  return true;
}

// ScanStartTag past two blocks that hold no ">": the window grows sixteen characters at a time
// up to sixty-four. Kept out of line (XmlTagScan.cpp), away from the parse loop.
bool ScanGrownStartTag(const XD_CHAR* text, int at, int textEnd, __m128i low, __m128i high, StartTagScan& tag);

inline bool ScanStartTag(const XD_CHAR* text, int at, int textEnd, StartTagScan& tag) {
  if (at > textEnd - 17) return false;
  // The ">" first: the other masks of a block are made only for a window that holds one.
  const __m128i low = LoadBlock(text + at + 1);
  const unsigned lowClosers = CharMask(low, '>');
  if (lowClosers) return AcceptStartTag(text, at, TagWindowMasks<uint32_t>(low, lowClosers), tag);
  if (at > textEnd - 33) return false;
  const __m128i high = LoadBlock(text + at + 17);
  const unsigned highClosers = CharMask(high, '>');
  if (!highClosers) return ScanGrownStartTag(text, at, textEnd, low, high, tag);
  TagWindowMasks<uint32_t> masks(low, 0);
  masks.Add(high, highClosers, 16);
  return AcceptStartTag(text, at, masks, tag);
}
#else
inline bool ScanStartTag(const XD_CHAR*, int, int, StartTagScan&) { return false; }
#endif

}  // namespace xmlchar

#endif  // BRINDLE_MARKUP_XMLTAGSCAN_H_
