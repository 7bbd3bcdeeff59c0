// Character classes of the markup scanner (internal to the library).
//
// One table of 128 entries classifies the ASCII characters; every character above 0x7F, in
// either build, counts as a name character.
#ifndef BRINDLE_MARKUP_XMLCHARCLASS_H_
#define BRINDLE_MARKUP_XMLCHARCLASS_H_

#include "XmlChar.h"

namespace xmlchar {

enum : unsigned char {
  kSpace = 0x01,      // space, tab, line feed, carriage return
  kNameEnd = 0x02,    // ends a tag name while a node is read: whitespace, "/", ">"
  kTokenEnd = 0x04,   // ends a scanned name token: whitespace and <>=\/?!"';
  kTagSpecial = 0x08, // needs attention inside a start tag: whitespace, =, quotes, >
  kNameStart = 0x10,  // may start a tag name: A-Z, _, :, and everything above 0x60
  kPathEnd = 0x20,    // ends a path word: space, =, /, [, ]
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

inline bool IsSpace(XD_CHAR c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII a-z upper-cased; everything else unchanged.
inline XD_CHAR FoldUpper(XD_CHAR c) { return (c >= 'a' && c <= 'z') ? static_cast<XD_CHAR>(c - 32) : c; }

// Offset of the first c in text[from, end), or end.
int Find(const XD_CHAR* text, int from, int end, XD_CHAR c);

// The decimal form of n.
XD_STR Decimal(long long n);

// Length of a NUL-terminated string.
int Length(const XD_CHAR* text);

}  // namespace xmlchar

#endif  // BRINDLE_MARKUP_XMLCHARCLASS_H_
