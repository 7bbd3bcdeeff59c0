// The forward reader of the streaming read mode: nodes read whole across blocks, the stack of
// open elements, and the window that keeps only what the cursor still needs.
#include "XmlStreamReader.h"

#include <algorithm>
#include <new>

#include "FilePos.h"
#include "XmlCharClass.h"
#include "XmlDoc.h"

namespace {

constexpr int64_t kLargestBasis = int64_t(64) << 20;
constexpr size_t kLargestWindow = size_t(1) << 30;

bool IsSpace(XD_CHAR c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An end tag closes the innermost open element whose name it matches, as the whole-document
// parser matches them (TokenPos::Match: "a" also closes "a[2]"), looked for among this many
// innermost elements, so that end tags matching nothing cost a bounded time each.
constexpr int kEndTagReach = 1024;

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
    if (type == -2 && m_depth > 0 && m_unended.empty()) m_unended = m_open[static_cast<size_t>(m_depth - 1)];
    nameStart = token.left;
    nameEnd = token.right + 1;
    return type;
  }
}

void XmlStreamReader::TakeNode(int type, const NodePos& node, int nameStart, int nameEnd) {
  m_scan = m_windowBase + node.start + std::max(node.length, 1);
  const XD_CHAR* name = m_window.data() + nameStart;
  const int nameLength = nameEnd - nameStart;
  if (type == NodeElement && !(node.nodeFlags & NodeEmptyElement)) {
    // The names' strings are kept and reused, so that a steady depth allocates nothing.
    if (m_open.size() <= static_cast<size_t>(m_depth)) m_open.emplace_back();
    m_open[static_cast<size_t>(m_depth++)].assign(name, static_cast<size_t>(nameLength));
  } else if (type == 0 && node.length > 0) {
    // Usually the end tag closes the innermost element and has its very name.
    if (m_depth > 0 && !(m_docFlags & DocFlagIgnoreCase)) {
      const XD_STR& innermost = m_open[static_cast<size_t>(m_depth - 1)];
      if (innermost.size() == static_cast<size_t>(nameLength) && std::equal(innermost.begin(), innermost.end(), name)) {
        --m_depth;
        return;
      }
    }
    TokenPos endTag(m_window.data(), m_docFlags, static_cast<int>(m_window.size()));
    endTag.left = nameStart;
    endTag.right = nameEnd - 1;
    for (int i = m_depth; i-- > std::max(0, m_depth - kEndTagReach);) {
      const XD_STR& open = m_open[static_cast<size_t>(i)];
      if (endTag.Match(open.c_str(), static_cast<int>(open.size()))) {
        m_depth = i;
        break;
      }
    }
  }
}

bool XmlStreamReader::SkipToDepth(int target) {
  NodePos node;
  int nameStart, nameEnd;
  while (m_depth > target) {
    const int type = ReadNode(node, nameStart, nameEnd);
    if (type == -2) return false;
    TakeNode(type, node, nameStart, nameEnd);
  }
  return true;
}

bool XmlStreamReader::NextElement() {
  const bool passContent = m_hasMain && m_mainContentOpen;
  m_hasMain = false;
  m_mainContentOpen = false;
  if (passContent && !SkipToDepth(m_level)) return false;
  NodePos node;
  int nameStart, nameEnd;
  while (m_depth == m_level) {
    const int type = ReadNode(node, nameStart, nameEnd);
    if (type == -2) return false;
    TakeNode(type, node, nameStart, nameEnd);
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
  const int depth = m_depth;
  const std::vector<XD_STR> open(m_open.begin(), m_open.begin() + depth);
  if (m_mainContentOpen) SkipToDepth(m_level);
  const int64_t end = WhitespaceToTag(m_scan);
  text.assign(m_window, static_cast<size_t>(m_mainStart - m_windowBase), static_cast<size_t>(end - m_mainStart));
  m_scan = scan;
  std::copy(open.begin(), open.end(), m_open.begin());
  m_depth = depth;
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
