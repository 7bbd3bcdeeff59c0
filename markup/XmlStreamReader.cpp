// The forward reader of the streaming read mode: nodes read whole across blocks, the stack of
// open elements, and the window that keeps only what the cursor still needs.
#include "XmlStreamReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "FilePos.h"
#include "XmlCharClass.h"
#include "XmlTagScan.h"  // xmlchar::StartTagScan, xmlchar::EndStartTag
#include "XmlDoc.h"

namespace {

constexpr int64_t kLargestBasis = int64_t(64) << 20;
constexpr size_t kLargestWindow = size_t(1) << 30;

// A blank: ' ', '\t', '\n' or '\r', told by one compare for every other character.
bool IsSpace(XD_CHAR c) {
  constexpr uint64_t kBlanks = (uint64_t(1) << ' ') | (uint64_t(1) << '\t') | (uint64_t(1) << '\n') | (uint64_t(1) << '\r');
  const auto unit = static_cast<std::make_unsigned_t<XD_CHAR>>(c);
  return unit <= ' ' && ((kBlanks >> unit) & 1) != 0;
}

// An end tag closes the innermost open element whose name it matches, as the whole-document
// parser matches them (TokenPos::Match: "a" also closes "a[2]"), looked for among this many
// innermost elements, so that end tags matching nothing cost a bounded time each.
constexpr int kEndTagReach = 1024;

#ifdef XML_SCAN_SSE2
// Reads the start tag whose "<" is at offset at (a name start character follows it) sixteen
// characters at a time, when it gives exactly what TokenPos::ParseNode gives for it and ends
// before the text's end: a name shorter than sixteen characters, and after it only values quoted
// with '"' right after an "=", no apostrophe outside them, up to the first ">" outside them.
// Everything else is declined (false, tag untouched), as by xmlchar::ScanStartTag.
bool ScanLongStartTag(const XD_CHAR* text, int at, int textEnd, xmlchar::StartTagScan& tag) {
  int base = at + 1;
  if (base + 16 > textEnd) return false;
  __m128i block = xmlchar::LoadBlock(text + base);
  const unsigned nameEnds = xmlchar::NameEndMask(block);
  if (!nameEnds) return false;
  const int nameEnd = base + __builtin_ctz(nameEnds);
  // The quotes and ">" after the name, visited in order; a value is passed from its opening
  // quote to the next quote, whatever lies between.
  unsigned delimiters = xmlchar::TagDelimiterMask(block) & (~0u << __builtin_ctz(nameEnds));
  unsigned quotes = xmlchar::CharMask(block, '"');
  bool inValue = false;
  for (;;) {
    if (inValue) {
      // The value goes on up to the block's first quote, or through the whole block.
      inValue = !quotes;
      delimiters &= ~((quotes & (0u - quotes)) * 2 - 1);
    }
    while (delimiters) {
      const int bit = __builtin_ctz(delimiters);
      const int p = base + bit;
      const XD_CHAR c = text[p];
      if (c == '>') {
        if (p + 1 >= textEnd) return false;
        xmlchar::EndStartTag(text, nameEnd, p, tag);
        return true;
      }
      if (c != '"' || text[p - 1] != '=') return false;
      const unsigned closing = quotes & (~1u << bit);
      if (!closing) {
        inValue = true;
        break;
      }
      delimiters &= ~((closing & (0u - closing)) * 2 - 1);
    }
    base += 16;
    if (base + 16 > textEnd) return false;
    block = xmlchar::LoadBlock(text + base);
    delimiters = xmlchar::TagDelimiterMask(block);
    quotes = xmlchar::CharMask(block, '"');
  }
}
#else
bool ScanLongStartTag(const XD_CHAR*, int, int, xmlchar::StartTagScan&) { return false; }
#endif

}  // namespace

XmlStreamReader::XmlStreamReader(FilePos& file, XD_STR& window, int docFlags, int blockBasis)
    : m_file(file), m_window(window), m_docFlags(docFlags), m_blockBasis(std::max(4, (blockBasis + 3) / 4 * 4)) {}

bool XmlStreamReader::Start() {
  m_window.clear();
  ReadMore();
  return !m_readFailed;
}

bool XmlStreamReader::ReadMore() {
  if (m_readFailed || m_file.FileAtEnd()) return false;
  // A node longer than what is left to scan asks for larger blocks.
  const int64_t unscanned = m_windowBase + static_cast<int64_t>(m_window.size()) - m_scan;
  if (unscanned >= m_blockBasis && m_blockBasis < kLargestBasis) m_blockBasis *= 2;
  // The units before KeepFrom are dropped as the block is read, so that the file layer can make
  // the window anew from the units kept and the block without moving either twice.
  const int64_t keep = KeepFrom();
  const size_t dropped = keep > m_windowBase ? static_cast<size_t>(keep - m_windowBase) : 0;
  m_windowBase += static_cast<int64_t>(dropped);
  if (m_window.size() - dropped + static_cast<size_t>(m_blockBasis) > kLargestWindow) {
    m_window.erase(0, dropped);
    return false;
  }
  try {
    if (m_file.FileReadBlock(m_window, m_blockBasis, dropped)) return true;
  } catch (const std::bad_alloc&) {
    // The window stays as it was: the reader ends there, as after a read error.
  }
  m_readFailed = true;
  return false;
}

int XmlStreamReader::ReadNode(NodePos& node, int& nameStart, int& nameEnd) {
  // Whitespace between tags changes nothing: it is passed over without a node of its own.
  const XD_CHAR* window = m_window.data();
  size_t at = static_cast<size_t>(m_scan - m_windowBase);
  while (at < m_window.size() && IsSpace(window[at])) ++at;
  if (at < m_window.size() && window[at] == '<') m_scan = m_windowBase + static_cast<int64_t>(at);
  for (;;) {
    TokenPos token(m_window.data(), m_docFlags, static_cast<int>(m_window.size()));
    token.next = static_cast<int>(m_scan - m_windowBase);
    const int type = token.ParseNode(node);
    // A node that runs into the window's end may go on in the next block.
    const bool reachesEnd = type == -2 || node.start + node.length >= static_cast<int>(m_window.size());
    if (reachesEnd && ReadMore()) continue;
    if (type == -2 && Depth() > 0 && m_unended.empty()) {
      m_unended.assign(OpenName(Depth() - 1), static_cast<size_t>(OpenNameLength(Depth() - 1)));
    }
    nameStart = token.left;
    nameEnd = token.right + 1;
    return type;
  }
}

int XmlStreamReader::OpenNameLength(int index) const {
  const size_t next = static_cast<size_t>(index + 1);
  const int end = next < m_openStarts.size() ? m_openStarts[next] : static_cast<int>(m_openNamesUsed);
  return end - m_openStarts[static_cast<size_t>(index)];
}

void XmlStreamReader::OpenElement(const XD_CHAR* name, int nameLength) {
  // The names' storage only grows, so that a steady depth allocates nothing.
  const size_t length = static_cast<size_t>(nameLength);
  if (m_openNames.size() - m_openNamesUsed < length) {
    m_openNames.resize(std::max(2 * m_openNames.size(), m_openNamesUsed + length));
  }
  m_openStarts.push_back(static_cast<int>(m_openNamesUsed));
  std::copy(name, name + nameLength, m_openNames.data() + m_openNamesUsed);
  m_openNamesUsed += length;
}

void XmlStreamReader::OpenShortElement(const XD_CHAR* name, int nameLength) {
  if (m_openNames.size() - m_openNamesUsed < kShortName) {
    m_openNames.resize(std::max(2 * m_openNames.size(), m_openNamesUsed + kShortName));
  }
  m_openStarts.push_back(static_cast<int>(m_openNamesUsed));
  std::memcpy(m_openNames.data() + m_openNamesUsed, name, kShortName * sizeof(XD_CHAR));
  m_openNamesUsed += static_cast<size_t>(nameLength);
}

void XmlStreamReader::CloseTo(int depth) {
  m_openNamesUsed = static_cast<size_t>(m_openStarts[static_cast<size_t>(depth)]);
  m_openStarts.resize(static_cast<size_t>(depth));
}

int XmlStreamReader::TakePlainNode(NodePos& node) {
  const XD_CHAR* t = m_window.data();
  const int end = static_cast<int>(m_window.size());
  int at = static_cast<int>(m_scan - m_windowBase);
  while (at < end && IsSpace(t[at])) ++at;
  if (at < end && t[at] != '<') {
    // Text changes no depth: it is passed on the way to the node after it.
    const int textEnd = xmlchar::Find(t, at, end, '<');
    if (textEnd >= end) return kNotPlain;
    m_scan = m_windowBase + textEnd;
    at = textEnd;
  }
  if (at + 1 >= end) return kNotPlain;
  const XD_CHAR after = t[at + 1];
  if (after == '/') {
    // "</name>" naming the innermost open element closes it, as TakeNode would.
    const int depth = Depth();
    if (depth == 0 || (m_docFlags & DocFlagIgnoreCase)) return kNotPlain;
    const int nameLength = OpenNameLength(depth - 1);
    const int close = at + 2 + nameLength;  // where the ">" must be
    if (close + 1 >= end || t[close] != '>' || !xmlchar::SameChars(OpenName(depth - 1), t + at + 2, nameLength)) {
      return kNotPlain;
    }
    CloseTo(depth - 1);
    m_scan = m_windowBase + close + 1;
    return 0;
  }
  xmlchar::StartTagScan tag;
  if (!(xmlchar::Class(after) & xmlchar::kNameStart) || !ScanLongStartTag(t, at, end, tag)) return kNotPlain;
  node.nodeType = NodeElement;
  node.start = at;
  node.length = tag.end - at;
  node.nodeFlags = tag.empty ? NodeEmptyElement : 0;
  if (!tag.empty) OpenShortElement(t + at + 1, tag.nameEnd - at - 1);
  m_scan = m_windowBase + tag.end;
  return NodeElement;
}

int XmlStreamReader::TakeNodes(int level, bool toElement, NodePos& node) {
  for (;;) {
    const int depth = Depth();
    if (toElement ? depth != level : depth <= level) return 0;
    int type = TakePlainNode(node);
    if (type == kNotPlain) {
      int nameStart, nameEnd;
      type = ReadNode(node, nameStart, nameEnd);
      if (type == -2) return type;
      TakeNode(type, node, nameStart, nameEnd);
    }
    if (toElement && type == NodeElement) return type;
  }
}

void XmlStreamReader::TakeNode(int type, const NodePos& node, int nameStart, int nameEnd) {
  m_scan = m_windowBase + node.start + std::max(node.length, 1);
  const XD_CHAR* name = m_window.data() + nameStart;
  const int nameLength = nameEnd - nameStart;
  if (type == NodeElement && !(node.nodeFlags & NodeEmptyElement)) {
    OpenElement(name, nameLength);
  } else if (type == 0 && node.length > 0 && Depth() > 0) {
    // Usually the end tag closes the innermost element and has its very name.
    const int depth = Depth();
    if (!(m_docFlags & DocFlagIgnoreCase) && OpenNameLength(depth - 1) == nameLength &&
        std::equal(name, name + nameLength, OpenName(depth - 1))) {
      CloseTo(depth - 1);
      return;
    }
    TokenPos endTag(m_window.data(), m_docFlags, static_cast<int>(m_window.size()));
    endTag.left = nameStart;
    endTag.right = nameEnd - 1;
    for (int i = depth; i-- > std::max(0, depth - kEndTagReach);) {
      if (endTag.Match(OpenName(i), OpenNameLength(i))) {
        CloseTo(i);
        break;
      }
    }
  }
}

bool XmlStreamReader::SkipToDepth(int target) {
  NodePos node;
  return TakeNodes(target, false, node) != -2;
}

bool XmlStreamReader::NextElement() {
  const bool passContent = m_hasMain && m_mainContentOpen;
  m_hasMain = false;
  m_mainContentOpen = false;
  if (passContent && !SkipToDepth(m_level)) return false;
  NodePos node;
  if (TakeNodes(m_level, true, node) != NodeElement) return false;
  m_hasMain = true;
  m_mainStart = m_windowBase + node.start;
  m_mainTagLength = node.length;
  m_mainEmpty = (node.nodeFlags & NodeEmptyElement) != 0;
  m_mainContentOpen = !m_mainEmpty;
  return true;
}

bool XmlStreamReader::IntoElement() {
  if (!m_hasMain) return false;
  ++m_level;
  m_hasMain = false;
  m_mainContentOpen = false;
  return true;
}

bool XmlStreamReader::OutOfElement() {
  if (m_level == 0) return false;
  m_hasMain = false;
  m_mainContentOpen = false;
  --m_level;
  // Usually the content was walked to its end tag, which left the depth at the level already.
  if (Depth() > m_level) SkipToDepth(m_level);
  return true;
}

bool XmlStreamReader::GatherElement(XD_STR& text) {
  if (!m_hasMain) return false;
  const int64_t scan = m_scan;
  const std::vector<XD_CHAR> openNames(m_openNames.data(), m_openNames.data() + m_openNamesUsed);
  const std::vector<int> openStarts(m_openStarts);
  if (m_mainContentOpen) SkipToDepth(m_level);
  const int64_t end = WhitespaceToTag(m_scan);
  text.assign(m_window, static_cast<size_t>(m_mainStart - m_windowBase), static_cast<size_t>(end - m_mainStart));
  m_scan = scan;
  std::copy(openNames.begin(), openNames.end(), m_openNames.begin());
  m_openNamesUsed = openNames.size();
  m_openStarts = openStarts;
  return true;
}

int64_t XmlStreamReader::WhitespaceToTag(int64_t position) {
  int64_t at = position;
  for (;;) {
    const int64_t windowEnd = m_windowBase + static_cast<int64_t>(m_window.size());
    while (at < windowEnd && IsSpace(m_window[static_cast<size_t>(at - m_windowBase)])) ++at;
    if (at < windowEnd) return m_window[static_cast<size_t>(at - m_windowBase)] == '<' ? at : position;
    if (!ReadMore()) return at;
  }
}
