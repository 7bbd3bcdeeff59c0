// The forward reader of the streaming read mode: nodes read whole across blocks, the stack of
// open elements, and the window that keeps only what the cursor still needs.
#include "XmlStreamReader.h"

#include <algorithm>
#include <new>

#include "FilePos.h"
#include "XmlCharClass.h"
#include "XmlTagScan.h"  // xmlchar::StartTagScan and its masks
#include "XmlDoc.h"

namespace {

constexpr int64_t kLargestBasis = int64_t(64) << 20;
constexpr size_t kLargestWindow = size_t(1) << 30;

bool IsSpace(XD_CHAR c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
  const int first = at + 1;
  if (first + 16 > textEnd) return false;
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + first));
  const unsigned nameEnds = xmlchar::NameEndMask(block);
  if (!nameEnds) return false;
  const int nameEnd = first + __builtin_ctz(nameEnds);
  unsigned valid = ~0u << __builtin_ctz(nameEnds);  // the characters after the name
  unsigned insideBefore = 0;                         // 0xFFFF while a value goes on into the block
  bool equalsBefore = false;                         // the character before the block is "="
  for (int base = first;;) {
    const unsigned quotes = xmlchar::CharMask(block, '"') & valid;
    const unsigned inside = (xmlchar::PrefixXor16(quotes) ^ insideBefore) & 0xFFFFu;
    const unsigned closers = xmlchar::CharMask(block, '>') & valid & ~inside;
    // Only the characters before the first ">" outside a value count.
    const unsigned within = closers ? ((closers & (0u - closers)) - 1) & valid : valid & 0xFFFFu;
    const unsigned opening = quotes & inside & within;
    const unsigned equals = (xmlchar::CharMask(block, '=') << 1) | (equalsBefore ? 1u : 0u);
    const unsigned apostrophes = xmlchar::CharMask(block, '\'') & within & ~inside;
    if ((opening & ~equals) | apostrophes) return false;
    if (closers) {
      const int close = base + __builtin_ctz(closers);
      if (close + 1 >= textEnd) return false;
      const XD_CHAR last = close - 1 >= nameEnd ? text[close - 1] : XD_CHAR(0);
      const XD_CHAR beforeLast = close - 2 >= nameEnd ? text[close - 2] : XD_CHAR(0);
      tag.nameEnd = nameEnd;
      tag.end = close + 1;
      tag.empty = last == '/' && (beforeLast == 0 || IsSpace(beforeLast) || beforeLast == '"' || beforeLast == '\'');
      return true;
    }
    insideBefore = (inside & 0x8000u) ? 0xFFFFu : 0;
    equalsBefore = text[base + 15] == '=';
    base += 16;
    if (base + 16 > textEnd) return false;
    block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + base));
    valid = 0xFFFFu;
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
  const int64_t keep = KeepFrom();
  if (keep > m_windowBase) {
    m_window.erase(0, static_cast<size_t>(keep - m_windowBase));
    m_windowBase = keep;
  }
  if (m_window.size() + static_cast<size_t>(m_blockBasis) > kLargestWindow) return false;
  try {
    if (m_file.FileReadBlock(m_window, m_blockBasis)) return true;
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
  if (m_openNames.size() - m_openNamesUsed < length) m_openNames.resize(std::max(2 * m_openNames.size(), m_openNamesUsed + length));
  m_openStarts.push_back(static_cast<int>(m_openNamesUsed));
  std::copy(name, name + nameLength, m_openNames.data() + m_openNamesUsed);
  m_openNamesUsed += length;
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
  if (at + 1 >= end) return kNotPlain;
  if (t[at] != '<') {
    const int textEnd = xmlchar::Find(t, at, end, '<');
    if (textEnd >= end) return kNotPlain;
    m_scan = m_windowBase + textEnd;
    return NodeText;
  }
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
  if (!tag.empty) OpenElement(t + at + 1, tag.nameEnd - at - 1);
  m_scan = m_windowBase + tag.end;
  return NodeElement;
}

int XmlStreamReader::TakeNextNode(NodePos& node) {
  const int plain = TakePlainNode(node);
  if (plain != kNotPlain) return plain;
  int nameStart, nameEnd;
  const int type = ReadNode(node, nameStart, nameEnd);
  if (type != -2) TakeNode(type, node, nameStart, nameEnd);
  return type;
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
  while (Depth() > target) {
    if (TakeNextNode(node) == -2) return false;
  }
  return true;
}

bool XmlStreamReader::NextElement() {
  const bool passContent = m_hasMain && m_mainContentOpen;
  m_hasMain = false;
  m_mainContentOpen = false;
  if (passContent && !SkipToDepth(m_level)) return false;
  NodePos node;
  while (Depth() == m_level) {
    const int type = TakeNextNode(node);
    if (type == -2) return false;
    if (type == NodeElement) {
      m_hasMain = true;
      m_mainStart = m_windowBase + node.start;
      m_mainTagLength = node.length;
      m_mainEmpty = (node.nodeFlags & NodeEmptyElement) != 0;
      m_mainContentOpen = !m_mainEmpty;
      return true;
    }
  }
  return false;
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
  SkipToDepth(m_level);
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
