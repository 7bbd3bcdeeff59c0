// The attribute index of the start tag read last.
#include "XmlAttribIndex.h"

#include <algorithm>

#include "XmlCharClass.h"
#include "XmlDoc.h"

bool AttribIndex::Matches(const XD_CHAR* text, int bodyStart, int tagEnd) const {
  const size_t length = static_cast<size_t>(tagEnd - bodyStart);
  return !m_tag.empty() && m_tag.size() == length && std::equal(m_tag.begin(), m_tag.end(), text + bodyStart);
}

void AttribIndex::Read(const XD_CHAR* text, int bodyStart, int tagEnd) {
  m_tag.assign(text + bodyStart, static_cast<size_t>(tagEnd - bodyStart));
  m_pairs.clear();
  m_usual = false;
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
        return;
      case TokenPos::TagStep::kAttrib:
        m_pairs.push_back(pair);
        break;
    }
  }
}

AttribIndex::Answer AttribIndex::Find(const XD_CHAR* text, int bodyStart, int tagEnd, int flags,
                                      const XD_CHAR* name, int* valueStart, int* valueEnd) {
  if (!Matches(text, bodyStart, tagEnd)) {
    const bool seenBefore = text == m_seenText && bodyStart == m_seenStart && tagEnd == m_seenEnd;
    m_seenText = text;
    m_seenStart = bodyStart;
    m_seenEnd = tagEnd;
    if (!seenBefore) return Answer::kUnknown;
    Read(text, bodyStart, tagEnd);
  }
  if (!m_usual) return Answer::kUnknown;
  const TokenPos::QuotedAttrib* found = (flags & DocFlagIgnoreCase) ? FindFolded(flags, name) : FindExact(name);
  if (found == nullptr) return Answer::kAbsent;
  *valueStart = bodyStart + found->valueStart;
  *valueEnd = bodyStart + found->valueEnd;
  return Answer::kFound;
}

const TokenPos::QuotedAttrib* AttribIndex::FindFolded(int flags, const XD_CHAR* name) const {
  TokenPos scanner(m_tag.c_str(), flags, static_cast<int>(m_tag.size()));
  for (const TokenPos::QuotedAttrib& pair : m_pairs) {
    if (scanner.MatchAt(pair.nameStart, pair.nameEnd, name)) return &pair;
  }
  return nullptr;
}

// TokenPos::Match without letter folding: the attribute's name equals name, or a start of it
// that a path character (space = / [ ]) ends.
const TokenPos::QuotedAttrib* AttribIndex::FindExact(const XD_CHAR* name) const {
  const int nameLength = xmlchar::Length(name);
  const XD_CHAR* tag = m_tag.c_str();
  for (const TokenPos::QuotedAttrib& pair : m_pairs) {
    const int length = pair.nameEnd - pair.nameStart;
    if (length > nameLength || tag[pair.nameStart] != name[0]) continue;
    if (!std::equal(tag + pair.nameStart, tag + pair.nameEnd, name)) continue;
    const XD_CHAR after = name[length];
    if (after == 0 || (xmlchar::Unit(after) < 128 && (xmlchar::Class(after) & xmlchar::kPathEnd))) return &pair;
  }
  return nullptr;
}
