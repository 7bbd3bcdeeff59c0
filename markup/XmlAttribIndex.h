// AttribIndex: the attributes of the start tag read last, kept for further lookups on it.
//
// Callers often read several attributes of one element in a row. The first lookup on a tag
// only notes where the tag is; a second lookup on the same place reads the tag once into a
// table of its name="value" pairs and keeps a copy of the tag's characters. Every later lookup
// answers from the table, and only after checking that the tag in the text is still, character
// for character, that copy: an edit anywhere, a new text or another document cannot make it
// answer from stale offsets, so no edit needs to tell the index anything. The check is passed
// over only when the caller gives the same nonzero change stamp as at the last check, for the
// same place: a stamp that changes with every change of the text vouches that nothing moved.
// A tag of any other form (an attribute without value, an unquoted value, a stray quote) is
// not indexed: the caller then scans it as usual.
//
// Offsets in the table count from the tag's body (just after "<"), so a copy that matches
// answers for any place the same characters stand. One instance serves one document and is
// not safe to share between threads.
#ifndef BRINDLE_MARKUP_XMLATTRIBINDEX_H_
#define BRINDLE_MARKUP_XMLATTRIBINDEX_H_

#include <cstdint>
#include <vector>

#include "XmlChar.h"
#include "XmlCharClass.h"
#include "XmlToken.h"

class AttribIndex {
 public:
  enum class Answer { kFound, kAbsent, kUnknown };
  // A value found: its raw characters [start, end) of the text; plain: they hold no "&", so
  // they are the value as it stands.
  struct Value {
    int start = 0;
    int end = 0;
    bool plain = false;
  };

  // Looks name up in the start tag whose body is text[bodyStart, tagEnd), with the document's
  // flags; stamp: the text's change stamp, or 0 when the caller has none that covers every
  // change. kFound fills value; kUnknown: the index cannot tell (first lookup on this tag, or
  // an unusual tag).
  Answer Find(const XD_CHAR* text, int bodyStart, int tagEnd, int flags, uint64_t stamp, const XD_CHAR* name,
              Value* value);
  // Whether Find would answer for this tag from the table without reading the text: the tag is
  // indexed and the same nonzero stamp vouches for the same place.
  bool Vouches(const XD_CHAR* text, int bodyStart, int tagEnd, uint64_t stamp) const {
    return m_usual && CheckedAt(text, bodyStart, tagEnd, stamp);
  }

 private:
  // A name="value" pair of the indexed tag, offsets from the body's start.
  struct Pair {
    int nameStart;
    int nameEnd;
    int valueStart;
    int valueEnd;
    bool plain;  // the value holds no "&"
    int nextSameKey;  // the next pair whose name's first character has the same key, + 1; 0: none
  };
  // Pairs are chained by the low bits of their name's first character, in the tag's order.
  static constexpr int kKeys = 64;
  static int Key(XD_CHAR first) { return static_cast<int>(xmlchar::Unit(first) & (kKeys - 1)); }

  // Whether the copy matched the text at this place under this nonzero stamp.
  bool CheckedAt(const XD_CHAR* text, int bodyStart, int tagEnd, uint64_t stamp) const {
    return stamp != 0 && stamp == m_checkedStamp && text == m_checkedText && bodyStart == m_checkedStart &&
           tagEnd == m_checkedEnd;
  }
  bool Matches(const XD_CHAR* text, int bodyStart, int tagEnd) const;
  void Read(const XD_CHAR* text, int bodyStart, int tagEnd);
  void ChainByKey();
  // The first pair whose name matches as TokenPos::Match tells, with and without letter folding.
  const Pair* FindFolded(int flags, const XD_CHAR* name) const;
  const Pair* FindExact(const XD_CHAR* name) const;

  // The place of the last tag looked up, before it is indexed.
  const XD_CHAR* m_seenText = nullptr;
  int m_seenStart = -1;
  int m_seenEnd = -1;
  // The place and stamp at which the copy last matched the text (stamp 0: none).
  const XD_CHAR* m_checkedText = nullptr;
  int m_checkedStart = -1;
  int m_checkedEnd = -1;
  uint64_t m_checkedStamp = 0;
  // The indexed tag: a copy of its body and its pairs; empty when no tag is indexed.
  XD_STR m_tag;
  bool m_usual = false;
  std::vector<Pair> m_pairs;
  int m_firstWithKey[kKeys] = {};  // per key, the first pair's index + 1; 0: none
};

#endif  // BRINDLE_MARKUP_XMLATTRIBINDEX_H_
