// The document object: lifetime, record allocation, the cursor, and reading the main element.
#include <atomic>
#include <cstdio>

#include "XmlCharClass.h"
#include "XmlDoc.h"

// The state SetDoc(nullptr) leaves, set without its parse: a new stamp and the record table of
// a short document, holding the empty root.
CXmlDoc::CXmlDoc() {
  x_NewChangeStamp();
  x_AllocElemPos(ElemPosTree::kInlineRecords);
  Elem(0).Clear();
}

CXmlDoc::CXmlDoc(XD_CSTR text) {
  SetDoc(text);
}

CXmlDoc::CXmlDoc(const CXmlDoc& other) {
  *this = other;
}

CXmlDoc& CXmlDoc::operator=(const CXmlDoc& other) {
  if (this == &other || InStreamingMode() || other.InStreamingMode()) return *this;
  docText = other.docText;
  resultText = other.resultText;
  docFlags = other.docFlags;
  posParent = other.posParent;
  posMain = other.posMain;
  posChild = other.posChild;
  posFresh = other.posFresh;
  posDeletedHead = other.posDeletedHead;
  nodeType = other.nodeType;
  nodeOffset = other.nodeOffset;
  nodeLength = other.nodeLength;
  elemTree.CopyFrom(other.elemTree);
  savedPosMaps.CopySavedPosMaps(&other.savedPosMaps);
  x_NewChangeStamp();
  return *this;
}

CXmlDoc::~CXmlDoc() {
  if (filePos) Close();
}

void CXmlDoc::x_TakeStampBlock() const {
  // The process-wide counter hands out stamps in blocks: an edit takes the next stamp of its
  // document's block without an atomic operation, and no two documents share a block.
  static std::atomic<uint64_t> lastStamp{0};
  constexpr uint64_t kStampBlock = 4096;
  nextStamp = lastStamp.fetch_add(kStampBlock) + 1;
  stampBlockEnd = nextStamp + kStampBlock;
}

// ---- Records ---------------------------------------------------------------------------------

void CXmlDoc::x_AllocElemPos(int n) {
  if (n == 0) n = posFresh + posFresh / 2;
  if (n <= posFresh) n = posFresh + 1;
  if (elemTree.GetSize() < n) elemTree.GrowElemPosTree(n);
}

int CXmlDoc::x_GetFreePosSlow() {
  if (posDeletedHead) {
    int pos = posDeletedHead;
    posDeletedHead = Elem(pos).next;
    return pos;
  }
  if (posFresh == elemTree.GetSize()) x_AllocElemPos(0);
  return posFresh++;
}

void CXmlDoc::x_ReleasePos(int pos) {
  ElemPos& e = Elem(pos);
  e.next = posDeletedHead;
  e.levelFlags = ElemFlagDeleted;
  posDeletedHead = pos;
}

// Releases pos and its descendants, children before their parents.
void CXmlDoc::x_ReleaseSubDoc(int pos) {
  int at = pos;
  for (;;) {
    while (Elem(at).firstChild) at = Elem(at).firstChild;
    // at has no children left: release it and go on with its next sibling or its parent.
    int nextPos = Elem(at).next;
    int up = Elem(at).parent;
    x_ReleasePos(at);
    if (at == pos) return;
    if (nextPos) {
      at = nextPos;
    } else {
      at = up;
      Elem(at).firstChild = 0;
    }
  }
}

const ElemPos* CXmlDoc::GetElemRecord(int pos) const {
  if (pos < 0 || pos >= elemTree.GetSize()) return nullptr;
  return &Elem(pos);
}

int CXmlDoc::GetDocElemCount() const {
  int released = 0;
  for (int pos = posDeletedHead; pos; pos = Elem(pos).next) ++released;
  return posFresh - 1 - released;
}

// ---- Cursor ----------------------------------------------------------------------------------

void CXmlDoc::x_SetPos(int parent, int main, int child) {
  posParent = parent;
  posMain = main;
  posChild = child;
  nodeOffset = 0;
  nodeLength = 0;
  nodeType = main ? NodeElement : 0;
}

int CXmlDoc::GetElemLevel() const { return posMain ? Elem(posMain).Level() : 0; }

int CXmlDoc::GetElemFlags() const { return posMain ? Elem(posMain).Flags() & 0x0F300000 : 0; }

bool CXmlDoc::SetElemFlags(int flags) {
  if (!posMain) return false;
  ElemPos& e = Elem(posMain);
  e.levelFlags = (e.levelFlags & ~static_cast<uint32_t>(ElemFlagsUser)) |
                 (static_cast<uint32_t>(flags) & static_cast<uint32_t>(ElemFlagsUser));
  return true;
}

int CXmlDoc::x_GetParent(int pos) const { return pos ? Elem(pos).parent : 0; }

// ---- Reading ---------------------------------------------------------------------------------

// The tag whose attributes pos names: the element pos while the current node is an element,
// or the current processing instruction when pos is the main position. Its body (just after
// "<") starts at bodyStart and the tag ends before tagEnd. false when there is no such tag.
bool CXmlDoc::x_AttribTag(int pos, int* bodyStart, int* tagEnd) const {
  if (pos && nodeType == NodeElement) {
    if (x_TagWrittenOut(pos)) return 0;
    const ElemPos& e = Elem(pos);
    *bodyStart = e.start + 1;
    *tagEnd = e.start + e.StartTagLength();
    return true;
  }
  if (pos == posMain && nodeLength && nodeType == NodeProcessingInstruction) {
    *bodyStart = nodeOffset + 2;
    *tagEnd = nodeOffset + nodeLength;
    return true;
  }
  return false;
}

// Places token on the body of the tag x_AttribTag names, the scan bounded by the tag's end.
// Returns 0 when there is no such tag.
int CXmlDoc::x_ScanAttrib(TokenPos& token, int pos) const {
  int bodyStart, tagEnd;
  if (!x_AttribTag(pos, &bodyStart, &tagEnd)) return 0;
  token.next = bodyStart;
  token.textLength = tagEnd;
  return 1;
}

namespace {

// An attribute's value from its raw characters; plain: they hold no "&", so they are the value
// as they stand.
XD_STR ValueText(const XD_CHAR* raw, int length, bool plain) {
  return plain ? XD_STR(raw, static_cast<size_t>(length)) : CXmlDoc::UnescapeText(raw, length);
}

// The value a quoted-pair scan left in left..right of the token.
XD_STR TokenValue(const TokenPos& token) {
  const XD_CHAR* raw = token.text + token.left;
  const int length = token.right + 1 - token.left;
  return ValueText(raw, length, xmlchar::Find(raw, 0, length, '&') == length);
}

}  // namespace

XD_STR CXmlDoc::x_GetAttrib(int pos, XD_CSTR name) const {
  int bodyStart, tagEnd;
  if (!name || !x_AttribTag(pos, &bodyStart, &tagEnd)) return XD_STR();
  TokenPos token(docText.c_str(), docFlags, tagEnd);
  token.next = bodyStart;
  // A streaming read moves its window without a new stamp, so the index checks its copy there.
  const uint64_t stamp = streamReader ? 0 : changeStamp;
  // The usual tag answers from the text alone: read once, it would not pay to index it. A tag
  // the index already holds answers from the table straight away.
  const int nameLength = xmlchar::PlainNameLength(name);
  if (nameLength && !attribIndex.Vouches(docText.c_str(), bodyStart, tagEnd, stamp) &&
      token.FindFirstQuotedAttrib(name, nameLength)) {
    return TokenValue(token);
  }
  AttribIndex::Value value;
  switch (attribIndex.Find(docText.c_str(), bodyStart, tagEnd, docFlags, stamp, name, &value)) {
    case AttribIndex::Answer::kFound:
      return ValueText(docText.c_str() + value.start, value.end - value.start, value.plain);
    case AttribIndex::Answer::kAbsent:
      return XD_STR();
    case AttribIndex::Answer::kUnknown:
      break;
  }
  if (nameLength) {
    switch (token.FindSpacedQuotedAttrib(name, nameLength)) {
      case TokenPos::PairLookup::kFound:
        return TokenValue(token);
      case TokenPos::PairLookup::kAbsent:
        return XD_STR();
      case TokenPos::PairLookup::kUnusual:
        break;
    }
  }
  if (!token.FindAttrib(name)) return XD_STR();
  return UnescapeText(docText.c_str() + token.left, token.right - token.left + 1);
}

bool CXmlDoc::x_HasAttrib(int pos, XD_CSTR name) const {
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  return name && x_ScanAttrib(token, pos) && token.FindAttrib(name);
}

XD_STR CXmlDoc::GetAttribName(int n) const {
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  if (x_ScanAttrib(token, posMain) && token.FindAttrib(nullptr, n)) return token.GetTokenText();
  return XD_STR();
}

bool CXmlDoc::GetAttribOffsets(XD_CSTR name, int* attribStart, int* attribLength, int* valueStart,
                               int* valueLength) const {
  if (!posMain || !name || x_TagWrittenOut(posMain)) return false;
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  const ElemPos& e = Elem(posMain);
  token.next = e.start + 1;
  token.textLength = e.start + e.StartTagLength();
  if (!token.FindAttrib(name)) return false;
  int start = token.preSpaceStart + token.preSpaceLength;
  if (attribStart) *attribStart = start;
  if (attribLength) *attribLength = token.right - start + 1 + ((token.tokenFlags & TokenPos::TokenQuoted) ? 1 : 0);
  if (valueStart) *valueStart = token.left;
  if (valueLength) *valueLength = token.right - token.left + 1;
  return true;
}

bool CXmlDoc::GetOffsets(int* start, int* length, int* contentStart, int* contentLength) const {
  int s, n, cs, cn;
  if (nodeLength) {
    s = nodeOffset;
    n = nodeLength;
    int open = 0, close = 0;
    switch (nodeType) {
      case NodeCDataSection: open = 9; close = 3; break;
      case NodeComment: open = 4; close = 3; break;
      case NodeProcessingInstruction: open = 2; close = 2; break;
      default: break;
    }
    if (open + close > n) open = close = 0;
    cs = s + open;
    cn = n - open - close;
  } else if (posMain) {
    const ElemPos& e = Elem(posMain);
    s = e.start;
    n = e.length;
    cs = e.StartContent();
    cn = e.ContentLength();
  } else {
    return false;
  }
  if (start) *start = s;
  if (length) *length = n;
  if (contentStart) *contentStart = cs;
  if (contentLength) *contentLength = cn;
  return true;
}

XD_STR CXmlDoc::x_GetElemContent(int pos) const {
  if (InStreamingMode() || !pos) return XD_STR();
  const ElemPos& e = Elem(pos);
  int n = e.ContentLength();
  if (n <= 0) return XD_STR();
  return docText.substr(static_cast<size_t>(e.StartContent()), static_cast<size_t>(n));
}

XD_STR CXmlDoc::x_GetSubDoc(int pos) const {
  if (streamReader && pos && pos == posMain) return x_StreamGatherMain();
  if (!pos || InStreamingMode()) return XD_STR();
  const ElemPos& e = Elem(pos);
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  int end = token.WhitespaceToTag(e.start + e.length);
  return docText.substr(static_cast<size_t>(e.start), static_cast<size_t>(end - e.start));
}

XD_STR CXmlDoc::x_GetTagName(int pos) const {
  if (!pos || x_TagWrittenOut(pos)) return XD_STR();
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  token.next = Elem(pos).start + 1;
  token.FindName();
  return token.GetTokenText();
}

XD_STR CXmlDoc::GetTagName() const {
  if (!nodeLength) return posMain ? x_GetTagName(posMain) : XD_STR();
  switch (nodeType) {
    case NodeText:
    case NodeWhitespace:
      return XD_T("#text");
    case NodeCDataSection:
      return XD_T("#cdata-section");
    case NodeComment:
      return XD_T("#comment");
    case NodeProcessingInstruction:
    case NodeDocumentType: {
      // The target after "<?", or the name after "<!DOCTYPE".
      TokenPos token(docText.c_str(), docFlags, nodeOffset + nodeLength);
      token.next = nodeOffset + 2;
      token.FindName();
      if (nodeType == NodeDocumentType) token.FindName();
      return token.GetTokenText();
    }
    default:
      return XD_STR();
  }
}

XD_STR CXmlDoc::x_GetData(int pos) const {
  if (streamReader && pos && pos == posMain) {
    // The element read whole into a document of its own answers as the loaded file would.
    CXmlDoc element;
    element.SetDocFlags(docFlags & DocFlagIgnoreCase);
    element.SetDoc(x_StreamGatherMain());
    return element.FindElem() ? element.GetData() : XD_STR();
  }
  if (!pos || InStreamingMode() || Elem(pos).firstChild) return XD_STR();
  const ElemPos& e = Elem(pos);
  int start = e.StartContent();
  TokenPos token(docText.c_str(), docFlags, start + e.ContentLength());
  token.next = start;
  XD_STR data;
  NodePos node;
  for (int type; (type = token.ParseNode(node)) != -2;) {
    const XD_CHAR* at = docText.c_str() + node.start;
    if (type == NodeText || type == NodeWhitespace) {
      data += UnescapeText(at, node.length);
    } else if (type == NodeCDataSection && node.length >= 12) {
      data.append(at + 9, static_cast<size_t>(node.length - 12));
    }
  }
  return data;
}

XD_STR CXmlDoc::FindGetData(XD_CSTR name) {
  return FindElem(name) ? x_GetData(posMain) : XD_STR();
}

XD_STR CXmlDoc::x_GetPath(int pos) const {
  XD_STR path;
  for (; pos; pos = Elem(pos).parent) {
    XD_STR name = x_GetTagName(pos);
    int index = 1;
    const ElemPos& e = Elem(pos);
    if (!e.IsFlag(ElemFlagFirst)) {
      int parent = e.parent;
      for (int sibling = Elem(parent).firstChild; sibling && sibling != pos; sibling = Elem(sibling).next) {
        if (x_GetTagName(sibling) == name) ++index;
      }
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "[%d]", index);
    XD_STR step(XD_T("/"));
    step += name;
    for (const char* d = digits; *d; ++d) step += static_cast<XD_CHAR>(*d);
    path.insert(0, step);
  }
  return path;
}
