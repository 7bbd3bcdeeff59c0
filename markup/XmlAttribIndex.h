// AttribIndex: the attributes of the start tag read last, kept for further lookups on it.
//
// Callers often read several attributes of one element in a row. The first lookup on a tag
// only notes where the tag is; a second lookup on the same place reads the tag once into a
// table of its name="value" pairs and keeps a copy of the tag's characters. Every later lookup
// answers from the table, and only after checking that the tag in the text is still, character
// for character, that copy: an edit anywhere, a new text or another document cannot make it
// answer from stale offsets, so no edit needs to tell the index anything. A tag of any other
// form (an attribute without value, an unquoted value, a stray quote) is not indexed: the
// caller then scans it as usual.
//
// Offsets in the table count from the tag's body (just after "<"), so a copy that matches
// answers for any place the same characters stand. One instance serves one document and is
// not safe to share between threads.
#ifndef BRINDLE_MARKUP_XMLATTRIBINDEX_H_
#define BRINDLE_MARKUP_XMLATTRIBINDEX_H_

#include <vector>

#include "XmlChar.h"
#include "XmlToken.h"

class AttribIndex {
 public:
  enum class Answer { kFound, kAbsent, kUnknown };

  // Looks name up in the start tag whose body is text[bodyStart, tagEnd), with the document's
  // flags. kFound leaves the value's characters in [*valueStart, *valueEnd) of text;
  // kUnknown: the index cannot tell (first lookup on this tag, or an unusual tag).
  Answer Find(const XD_CHAR* text, int bodyStart, int tagEnd, int flags, const XD_CHAR* name, int* valueStart,
              int* valueEnd);

 private:
  bool Matches(const XD_CHAR* text, int bodyStart, int tagEnd) const;
  void Read(const XD_CHAR* text, int bodyStart, int tagEnd);
  // The first pair whose name matches as TokenPos::Match tells, with and without letter folding.
  const TokenPos::QuotedAttrib* FindFolded(int flags, const XD_CHAR* name) const;
  const TokenPos::QuotedAttrib* FindExact(const XD_CHAR* name) const;

  // The place of the last tag looked up, before it is indexed.
  const XD_CHAR* m_seenText = nullptr;
  int m_seenStart = -1;
  int m_seenEnd = -1;
  // The indexed tag: a copy of its body and its pairs (offsets from the body's start); empty
  // when no tag is indexed.
  XD_STR m_tag;
  bool m_usual = false;
  std::vector<TokenPos::QuotedAttrib> m_pairs;
};

#endif  // BRINDLE_MARKUP_XMLATTRIBINDEX_H_
