// The token scans of TokenPos: names, name matching and attributes of a tag.
#include <algorithm>

#include "XmlCharClass.h"
#include "XmlDoc.h"

namespace xmlchar {

namespace {

// Gives the class bits for one ASCII code; a character may carry several. "=", "?" and NUL end an
// attribute's name but do not carry kNameEnd, so a scan must test the bit meant for what it reads.
constexpr unsigned char BuildClass(int c) {
  unsigned char k = 0;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k |= kSpace | kNameEnd | kTokenEnd;
  if (c == '/' || c == '>') k |= kNameEnd;
  if (c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' || c == '?' || c == '!' || c == '"' ||
      c == '\'' || c == ';' || c == 0)
    k |= kTokenEnd;
  // Above 0x60 this takes the lower-case letters and also "{", "|", "}", "~" and 0x7F.
  if ((c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c > 0x60) k |= kNameStart;
  if (c == ' ' || c == '=' || c == '/' || c == '[' || c == ']') k |= kPathEnd;
  if ((k & kNameEnd) || c == '=' || c == '?' || c == 0) k |= kAttribNameEnd;
  return k;
}

}  // namespace

// Eight consecutive entries, so the sixteen rows below fill the 128 places in code order.
#define XML_ROW(n) BuildClass(n), BuildClass(n + 1), BuildClass(n + 2), BuildClass(n + 3), \
  BuildClass(n + 4), BuildClass(n + 5), BuildClass(n + 6), BuildClass(n + 7)
const unsigned char kClassTable[128] = {
    XML_ROW(0),  XML_ROW(8),  XML_ROW(16),  XML_ROW(24),  XML_ROW(32),  XML_ROW(40),  XML_ROW(48),  XML_ROW(56),
    XML_ROW(64), XML_ROW(72), XML_ROW(80),  XML_ROW(88),  XML_ROW(96),  XML_ROW(104), XML_ROW(112), XML_ROW(120),
};
#undef XML_ROW

XD_STR Decimal(long long n) {
  XD_CHAR digits[24];
  int at = 24;
  // The magnitude is taken in unsigned arithmetic because negating the smallest long long would
  // overflow.
  unsigned long long u = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  // The body runs once even for zero, which gives "0". Digits come out lowest first, so the buffer
  // is filled from its end.
  do {
    digits[--at] = static_cast<XD_CHAR>('0' + u % 10);
    u /= 10;
  } while (u);
  if (n < 0) digits[--at] = '-';
  return XD_STR(digits + at, static_cast<size_t>(24 - at));
}

int Length(const XD_CHAR* text) {
  int n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace xmlchar

using xmlchar::Class;
using xmlchar::IsSpace;

int TokenPos::TextLength(const XD_CHAR* text) { return xmlchar::Length(text); }

// Sets an empty token (right one before left) at the first character that is not whitespace, and
// leaves next there for the caller to extend. False at the end of the text or at a NUL.
bool TokenPos::FindAny() {
  while (next < textLength && IsSpace(text[next])) ++next;
  left = next;
  right = next - 1;
  return next < textLength && text[next] != 0;
}

bool TokenPos::FindName() {
  if (!FindAny()) return false;
  int start = next;
  while (next < textLength && !(Class(text[next]) & xmlchar::kTokenEnd)) ++next;
  // A delimiter standing first is a token of its own; without this step next would not advance and
  // a loop over tokens would never end.
  if (next == start) ++next;
  right = next - 1;
  return true;
}

// From offset 0, "  <b" gives 2 and "  x" gives 0: whitespace followed by other text belongs to
// that text. Whitespace up to the end of the text is passed, since FindAny then fails with next
// already there.
int TokenPos::WhitespaceToTag(int offset) {
  next = offset;
  if (FindAny() && text[next] != '<') {
    next = offset;
    right = offset - 1;
  }
  return next;
}

bool TokenPos::Match(const XD_CHAR* name) const { return Match(name, -1); }

// Compares the token with the start of name, which may go on as a path: the token "item" matches
// "item[2]" because "[" is a path end, but not "items". A negative nameLength means that name ends
// at its NUL.
bool TokenPos::Match(const XD_CHAR* name, int nameLength) const {
  int n = right - left + 1;
  if (n < 0 || (nameLength >= 0 && nameLength < n)) return false;
  const XD_CHAR* token = text + left;
  if (nameLength == n && !(tokenFlags & 8 /* DocFlagIgnoreCase */)) {
    return std::equal(token, token + n, name);  // the common case: an end tag and its start tag
  }
  if (tokenFlags & 8 /* DocFlagIgnoreCase */) {
    // Letter case is ignored only until an equal unit of 0x80 or above has been passed; from there
    // on the units must be identical.
    bool fold = true;
    for (int i = 0; i < n; ++i) {
      XD_CHAR a = token[i];
      XD_CHAR b = name[i];
      // Tested before the equality below, so that a NUL in the token can't pair with the
      // terminator and lead the loop past the end of name.
      if (b == 0 && nameLength < 0) return false;
      if (a == b) {
        if (xmlchar::Unit(a) >= 0x80) fold = false;
        continue;
      }
      if (!fold || xmlchar::FoldUpper(a) != xmlchar::FoldUpper(b)) return false;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      if (token[i] != name[i] || (name[i] == 0 && nameLength < 0)) return false;
    }
  }
  if (nameLength >= 0 && n == nameLength) return true;
  XD_CHAR after = name[n];
  return after == 0 || (xmlchar::Unit(after) < 128 && (Class(after) & xmlchar::kPathEnd));
}

namespace {

// Ends an attribute's name, or the tag's name, in FindAttrib: whitespace, =, >, /, ? and NUL.
inline bool EndsAttribName(XD_CHAR c) {
  return xmlchar::Unit(c) < 128 && (xmlchar::kClassTable[xmlchar::Unit(c)] & xmlchar::kAttribNameEnd);
}

}  // namespace

bool TokenPos::SkipTagName(int& at) const {
  at = next;
  while (at < textLength && IsSpace(text[at])) ++at;
  if (at >= textLength || text[at] == '"' || text[at] == '\'' || EndsAttribName(text[at])) return false;
  while (at < textLength && !EndsAttribName(text[at])) ++at;
  return true;
}

// Reads one pair from at and leaves at just past its closing quote. In `<a id="7">` with at = 2,
// spaceStart is 2, the name is [3, 5), the value is [7, 8) and at becomes 9. On kEnd at stays on
// the closing character; on kUnusual at and pair may be half updated and must not be used.
TokenPos::TagStep TokenPos::NextQuotedAttrib(int& at, QuotedAttrib& pair) const {
  auto skipSpace = [this, &at] {
    while (at < textLength && IsSpace(text[at])) ++at;
  };
  pair.spaceStart = at;
  skipSpace();
  if (at >= textLength) return TagStep::kUnusual;
  const XD_CHAR first = text[at];
  if (first == '>' || first == '/' || first == '?') return TagStep::kEnd;
  if (first == '"' || first == '\'' || first == '=' || first == 0) return TagStep::kUnusual;
  pair.nameStart = at;
  while (at < textLength && !EndsAttribName(text[at])) ++at;
  pair.nameEnd = at;
  skipSpace();
  if (at >= textLength || text[at] != '=') return TagStep::kUnusual;  // e.g. an attribute without value
  ++at;
  skipSpace();
  if (at >= textLength || (text[at] != '"' && text[at] != '\'')) return TagStep::kUnusual;
  pair.valueStart = at + 1;
  pair.valueEnd = xmlchar::Find(text, pair.valueStart, textLength, text[at]);
  if (pair.valueEnd >= textLength) return TagStep::kUnusual;
  at = pair.valueEnd + 1;
  return TagStep::kAttrib;
}

bool TokenPos::MatchAt(int nameStart, int nameEnd, const XD_CHAR* name) {
  // A cheap rejection on the first character, which also leaves left and right alone; under the
  // ignore-case flag it could reject a valid match, so it is skipped there.
  if (!(tokenFlags & 8 /* DocFlagIgnoreCase */) && text[nameStart] != name[0]) return false;
  left = nameStart;
  right = nameEnd - 1;
  return Match(name);
}

// Walks the pairs until one has the wanted name, so the first of duplicates wins. kUnusual says
// nothing about whether the attribute exists, and left and right may have been changed by then;
// FindAttribAfter restores them.
TokenPos::Lookup TokenPos::FindQuotedAttrib(const XD_CHAR* name, int nameEnd) {
  int at = nameEnd;
  if (at > 0 && at < textLength && !EndsAttribName(text[at])) at = 0;  // not where this scan ends the name
  if (at == 0 && !SkipTagName(at)) return Lookup::kUnusual;
  QuotedAttrib pair;
  for (;;) {
    switch (NextQuotedAttrib(at, pair)) {
      case TagStep::kUnusual:
        return Lookup::kUnusual;
      case TagStep::kEnd:
        // Where the general scan stops too: on the one-character token, next before its space.
        tokenFlags &= ~TokenQuoted;
        left = right = at;
        next = pair.spaceStart;
        return Lookup::kAbsent;
      case TagStep::kAttrib:
        if (MatchAt(pair.nameStart, pair.nameEnd, name)) {
          preSpaceStart = pair.spaceStart;
          preSpaceLength = pair.nameStart - pair.spaceStart;
          tokenFlags |= TokenQuoted;
          left = pair.valueStart;
          // For an empty value this is left - 1, the form of an empty token.
          right = pair.valueEnd - 1;
          next = pair.valueEnd + 1;
          return Lookup::kFound;
        }
        break;
    }
  }
}

bool TokenPos::QuotedPairAt(const XD_CHAR* text, int nameEnd, int tagEnd, const XD_CHAR* name, int nameLength,
                            int* valueStart, int* valueEnd) {
  // The 3 counts the space, the "=" and the opening quote. For `<a id="7">`, nameEnd 2 and
  // nameLength 2 give start 7, with "=" at 5 and the quote at 6.
  const int start = nameEnd + nameLength + 3;
  // The bound on start comes first because it covers the reads that follow, all of them below
  // start.
  if (start >= tagEnd || text[nameEnd] != ' ' || text[start - 2] != '=' || text[start - 1] != '"' ||
      !xmlchar::SameChars(name, text + nameEnd + 1, nameLength)) {
    return false;
  }
  const int end = xmlchar::Find(text, start, tagEnd, '"');
  if (end >= tagEnd) return false;
  *valueStart = start;
  *valueEnd = end;
  return true;
}

// Tests only the pair right after the tag's name. False doesn't mean that the attribute is absent,
// and it leaves the token as it was. On success only left and right change, not next, the flags or
// the space fields.
bool TokenPos::FindFirstQuotedAttrib(const XD_CHAR* name, int nameLength) {
  // The tag's name as SkipTagName reads it, when no whitespace comes before it.
  int at = next;
  if (at >= textLength || EndsAttribName(text[at]) || text[at] == '"' || text[at] == '\'') return false;
  while (at < textLength && !EndsAttribName(text[at])) ++at;
  int valueStart, valueEnd;
  if (!QuotedPairAt(text, at, textLength, name, nameLength, &valueStart, &valueEnd)) return false;
  left = valueStart;
  right = valueEnd - 1;
  return true;
}

// Like FindQuotedAttrib, but for pairs set apart by exactly one space and with double quotes only,
// so names can be compared by length and characters. Only kFound changes the token, and then just
// left and right.
TokenPos::PairLookup TokenPos::FindSpacedQuotedAttrib(const XD_CHAR* name, int nameLength) {
  // Match folds letters under DocFlagIgnoreCase, and takes "[" or "]" for the end of a name.
  if (tokenFlags & 8 /* DocFlagIgnoreCase */) return PairLookup::kUnusual;
  for (int i = 0; i < nameLength; ++i) {
    if (Class(name[i]) & xmlchar::kPathEnd) return PairLookup::kUnusual;
  }
  int at = next;
  if (at >= textLength || EndsAttribName(text[at]) || text[at] == '"' || text[at] == '\'') return PairLookup::kUnusual;
  while (at < textLength && !EndsAttribName(text[at])) ++at;
  for (;;) {
    if (at >= textLength) return PairLookup::kUnusual;
    const XD_CHAR separator = text[at];
    if (separator == '>' || separator == '/' || separator == '?') return PairLookup::kAbsent;
    if (separator != ' ') return PairLookup::kUnusual;
    const int pairNameStart = at + 1;
    int pairNameEnd = pairNameStart;
    while (pairNameEnd < textLength && !EndsAttribName(text[pairNameEnd])) ++pairNameEnd;
    // An empty name here means a second space or a space before the tag's closing character, as in
    // `<a id="7" >`; such a tag is declined even though it may simply have ended.
    if (pairNameEnd == pairNameStart || pairNameEnd + 1 >= textLength || text[pairNameEnd] != '=' ||
        text[pairNameEnd + 1] != '"' || text[pairNameStart] == '"' || text[pairNameStart] == '\'') {
      return PairLookup::kUnusual;
    }
    const int valueStart = pairNameEnd + 2;
    const int valueEnd = xmlchar::Find(text, valueStart, textLength, '"');
    if (valueEnd >= textLength) return PairLookup::kUnusual;
    if (pairNameEnd - pairNameStart == nameLength && xmlchar::SameChars(text + pairNameStart, name, nameLength)) {
      left = valueStart;
      right = valueEnd - 1;
      return PairLookup::kFound;
    }
    at = valueEnd + 1;
  }
}

// With a null name, n is the index of the wanted attribute. With a name, n only selects the route:
// any value but 0 goes straight to the general scan.
bool TokenPos::FindAttrib(const XD_CHAR* name, int n) { return n == 0 ? FindAttribAfter(name, 0) : ScanForAttrib(name, n); }

bool TokenPos::FindAttribAfter(const XD_CHAR* name, int nameEnd) {
  if (name != nullptr) {
    // Tags made only of name="value" pairs are read in one pass; any other form takes the
    // general scan below, from the start again.
    const int start = next;
    // MatchAt may have moved left and right before the pass meets a form it declines, so the token
    // is put back before the general scan.
    const int flags = tokenFlags;
    const int startLeft = left;
    const int startRight = right;
    const Lookup lookup = FindQuotedAttrib(name, nameEnd);
    if (lookup != Lookup::kUnusual) return lookup == Lookup::kFound;
    next = start;
    tokenFlags = flags;
    left = startLeft;
    right = startRight;
  }
  return ScanForAttrib(name, 0);
}

// Reads the tag token by token. With a name it stops on the attribute's value, or on the name
// itself when it has no value; with a null name it stops on the name of attribute n.
bool TokenPos::ScanForAttrib(const XD_CHAR* name, int n) {
  // The first word is the tag's name and raises this to 0. In `<a x="1" y="2">`, scanned from the
  // "a", x is met at count 0 and y at count 1.
  int count = -1;
  // Zero can stand for "not found yet" because a matched name always comes after the tag's name,
  // so its right end is above 0.
  int foundNameRight = 0;
  bool afterEqual = false;
  for (;;) {
    int save = next;
    if (!FindAny()) {
      break;  // end of the text
    }
    int nameStart = next;
    XD_CHAR c = text[next];
    bool quoted = (c == '"' || c == '\'');
    if (quoted) {
      tokenFlags |= TokenQuoted;
      left = next + 1;
      next = xmlchar::Find(text, left, textLength, c);
      right = next - 1;
      if (next < textLength) ++next;
    } else {
      tokenFlags &= ~TokenQuoted;
      left = next;
      // An unquoted value runs to whitespace, ">" or NUL; "/" and "=" are part of it, so href=a/b
      // is read whole.
      if (afterEqual) {
        if (c == '>') {
          // "x=>": the value is empty and the tag ends here.
          right = left - 1;
          next = save;
          return foundNameRight != 0;
        }
        while (next < textLength && text[next] && !IsSpace(text[next]) && text[next] != '>') ++next;
      } else {
        while (next < textLength && text[next] && !IsSpace(text[next]) &&
               text[next] != '=' && text[next] != '>' && text[next] != '/' && text[next] != '?')
          ++next;
      }
      if (next == left) ++next;
      right = next - 1;
    }
    if (!quoted && !afterEqual) {
      XD_CHAR first = text[left];
      if (right == left && first == '=') {
        afterEqual = true;
        continue;
      }
      if (first == '>' || first == '/' || first == '?') {
        next = save;
        break;
      }
      // Another word came where "=" was due, so the matched attribute has no value and the token
      // goes back to its name below.
      if (foundNameRight != 0) {
        break;  // the matched name had no value
      }
      if (count != -1) {
        if (!name) {
          if (count == n) return true;
        } else if (Match(name)) {
          foundNameRight = right;
          preSpaceStart = save;
          preSpaceLength = nameStart - save;
        }
      }
      ++count;
      continue;
    }
    // This token was the value of an attribute that isn't wanted, or a stray quoted string; the
    // next word is a name again.
    if (foundNameRight == 0) {
      afterEqual = false;
      continue;
    }
    if (afterEqual) return true;
    break;
  }
  if (foundNameRight == 0) return false;
  // The text ended right after the "="; FindAny has left an empty token, which stands as the
  // value.
  if (afterEqual) return true;
  left = preSpaceStart + preSpaceLength;
  right = foundNameRight;
  next = right + 1;
  return true;
}

XD_STR TokenPos::GetTokenText() const {
  // right is inclusive, so an empty token has right below left, and the length below must not be
  // computed from it.
  if (right < left) return XD_STR();
  return XD_STR(text + left, static_cast<size_t>(right - left + 1));
}
