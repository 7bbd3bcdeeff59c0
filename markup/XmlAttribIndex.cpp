// The attribute index of the start tag read last.
#include "XmlAttribIndex.h"

#include <algorithm>
#include <iterator>

#include "XmlCharClass.h"
#include "XmlDoc.h"

// Answers attribute lookups from a private copy of one start tag and a table of its pairs. Find
// first tries the stamp, then compares the text with the copy through Matches, and calls Read only
// when the same place is looked up a second time in a row without a match. An empty copy matches
// nothing, so a fresh index goes through that first sighting as well.
bool AttribIndex::Matches(const XD_CHAR* text, int bodyStart, int tagEnd) const {
  const size_t length = static_cast<size_t>(tagEnd - bodyStart);
  return !m_tag.empty() && m_tag.size() == length && std::equal(m_tag.begin(), m_tag.end(), text + bodyStart);
}

// m_usual stays false until the scan reaches the tag's end. An unusual tag keeps its copy, so
// later lookups match it and get kUnknown without another scan.
void AttribIndex::Read(const XD_CHAR* text, int bodyStart, int tagEnd) {
  m_tag.assign(text + bodyStart, static_cast<size_t>(tagEnd - bodyStart));
  m_pairs.clear();
  std::fill(std::begin(m_firstWithKey), std::end(m_firstWithKey), 0);
  m_usual = false;
  // Scanning the copy, not the text, makes the offsets count from the body's start.
  TokenPos scanner(m_tag.c_str(), 0, static_cast<int>(m_tag.size()));
  int at;
  if (!scanner.SkipTagName(at)) return;
  TokenPos::QuotedAttrib pair;
  for (;;) {
    switch (scanner.NextQuotedAttrib(at, pair)) {
      case TokenPos::TagStep::kUnusual:
        m_pairs.clear();
        return;
      case TokenPos::TagStep::kEnd:
        m_usual = true;
        ChainByKey();
        return;
      case TokenPos::TagStep::kAttrib:
        m_pairs.push_back({pair.nameStart, pair.nameEnd, pair.valueStart, pair.valueEnd,
                           xmlchar::Find(m_tag.c_str(), pair.valueStart, pair.valueEnd, '&') == pair.valueEnd, 0});
        break;
    }
  }
}

// Walking backwards and putting each pair at the head leaves every chain in tag order. For id,
// class, color, the chain of 'c' starts at 2 (class) and goes on to 3 (color).
void AttribIndex::ChainByKey() {
  for (int i = static_cast<int>(m_pairs.size()) - 1; i >= 0; --i) {
    int& first = m_firstWithKey[Key(m_tag[static_cast<size_t>(m_pairs[static_cast<size_t>(i)].nameStart)])];
    m_pairs[static_cast<size_t>(i)].nextSameKey = first;
    first = i + 1;
  }
}

AttribIndex::Answer AttribIndex::Find(const XD_CHAR* text, int bodyStart, int tagEnd, int flags, uint64_t stamp,
                                      const XD_CHAR* name, Value* value) {
  if (!CheckedAt(text, bodyStart, tagEnd, stamp)) {
    if (!Matches(text, bodyStart, tagEnd)) {
      const bool seenBefore = text == m_seenText && bodyStart == m_seenStart && tagEnd == m_seenEnd;
      m_seenText = text;
      m_seenStart = bodyStart;
      m_seenEnd = tagEnd;
      // Makes CheckedAt fail, so the next lookup compares characters again.
      m_checkedStamp = 0;
      if (!seenBefore) return Answer::kUnknown;
      Read(text, bodyStart, tagEnd);
    }
    m_checkedText = text;
    m_checkedStart = bodyStart;
    m_checkedEnd = tagEnd;
    m_checkedStamp = stamp;
  }
  if (!m_usual) return Answer::kUnknown;
  const Pair* found = (flags & DocFlagIgnoreCase) ? FindFolded(flags, name) : FindExact(name);
  if (found == nullptr) return Answer::kAbsent;
  // With the body at 120, a value at table offset 9 starts at 129 in the text.
  value->start = bodyStart + found->valueStart;
  value->end = bodyStart + found->valueEnd;
  value->plain = found->plain;
  return Answer::kFound;
}

// Walks all pairs in order because the chains separate letter cases: 'A' has key 1, 'a' key 33.
const AttribIndex::Pair* AttribIndex::FindFolded(int flags, const XD_CHAR* name) const {
  TokenPos scanner(m_tag.c_str(), flags, static_cast<int>(m_tag.size()));
  for (const Pair& pair : m_pairs) {
    if (scanner.MatchAt(pair.nameStart, pair.nameEnd, name)) return &pair;
  }
  return nullptr;
}

// TokenPos::Match without letter folding: the attribute's name equals name, or a start of it
// that a path character (space = / [ ]) ends. A name's characters are never NUL, so name's end
// stops the comparison.
const AttribIndex::Pair* AttribIndex::FindExact(const XD_CHAR* name) const {
  const XD_CHAR* tag = m_tag.c_str();
  const XD_CHAR first = name[0];
  for (int at = m_firstWithKey[Key(first)]; at; at = m_pairs[static_cast<size_t>(at - 1)].nextSameKey) {
    const Pair& pair = m_pairs[static_cast<size_t>(at - 1)];
    // Different characters can share a key: 'z' (122) and ':' (58) both give 58.
    if (tag[pair.nameStart] != first) continue;
    const int length = pair.nameEnd - pair.nameStart;
    int i = 1;
    while (i < length && tag[pair.nameStart + i] == name[i]) ++i;
    if (i < length) continue;
    // Within name's bounds, since all characters before it matched. Attribute id accepts "id" and
    // "id]" but not "idx".
    const XD_CHAR after = name[length];
    if (after == 0 || (xmlchar::Unit(after) < 128 && (xmlchar::Class(after) & xmlchar::kPathEnd))) return &pair;
  }
  return nullptr;
}
