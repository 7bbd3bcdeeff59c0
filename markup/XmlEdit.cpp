// Editing in place: the splice, moving records after it, linking, inserting elements and
// attributes, removing elements.
//
// Every operation here leaves the text and the records consistent: each record holds its
// start and lengths in the changed text, record 0's length is the text length, and the first
// child's prev is the last child.
#include "XmlCharClass.h"
#include "XmlDoc.h"

namespace {

const XD_CHAR kLineBreak[] = XD_T("\r\n");

XD_CHAR* Put(XD_CHAR* out, const XD_CHAR* text, int length) {
  xmlchar::MoveChars(out, text, length);
  return out + length;
}

// A value escaped for the document (see CXmlDoc::EscapeInto) in one pass: a value that needs
// no escaping is its own escaped form; otherwise the part from the first character to escape is
// escaped into a buffer when it fits, or measured now and escaped again when it is written.
class EscapedValue {
 public:
  EscapedValue(XD_CSTR value, int flags) : value(value), flags(flags) {
    if (!value) return;
    while (!xmlchar::EndsPlainRun(value[plain])) ++plain;
    if (!value[plain]) return;
    restLength = CXmlDoc::EscapeIntoBounded(buffer, kBufferLength, value + plain, flags);
    if (restLength < 0) {
      restLength = CXmlDoc::EscapeInto(nullptr, value + plain, flags);
      buffered = false;
    }
  }
  int Length() const { return plain + restLength; }
  // Writes the escaped value at out; returns the end of what it wrote.
  XD_CHAR* WriteTo(XD_CHAR* out) const {
    out = Put(out, value, plain);
    if (buffered) return Put(out, buffer, restLength);
    return out + CXmlDoc::EscapeInto(out, value + plain, flags);
  }

 private:
  static constexpr int kBufferLength = 128;
  XD_CSTR value;
  int flags;
  int plain = 0;       // value[0, plain) needs no escaping
  int restLength = 0;  // the escaped length of the rest
  bool buffered = true;
  XD_CHAR buffer[kBufferLength];  // the escaped rest when it fits
};

// The length of name; plain tells whether a scan of a tag ends the name where it ends: it is
// not empty, does not start with a quote, and holds no whitespace, "=", "/", ">" or "?".
int NameLength(XD_CSTR name, bool& plain) {
  int length = 0;
  while (!(xmlchar::Class(name[length]) & xmlchar::kAttribNameEnd)) ++length;  // the NUL is one
  plain = !name[length] && length && *name != '"' && *name != '\'';
  if (name[length]) length += xmlchar::Length(name + length);
  return length;
}

// Whether the token starting at `at` in a start tag is a value, that is an "=" comes before it.
bool FollowsEqualSign(const XD_STR& text, int at) {
  while (at > 0 && xmlchar::IsSpace(text[static_cast<size_t>(at - 1)])) --at;
  return at > 0 && text[static_cast<size_t>(at - 1)] == '=';
}

}  // namespace

inline XD_CHAR* CXmlDoc::x_DocSplice(int offset, int length, int newLength) {
  const size_t size = docText.size();
  const size_t growth = static_cast<size_t>(newLength - length);
  if (newLength <= length || growth > size || size + growth > docText.capacity()) {
    return x_DocSpliceResize(offset, length, newLength);
  }
  // The text grows within its capacity: any of its own characters lengthen it (they are
  // overwritten), and the tail moves up. The caller fills the opened room.
  docText.append(docText.data(), growth);
  XD_CHAR* at = &docText[static_cast<size_t>(offset)];
  xmlchar::MoveChars(at + newLength, at + length, static_cast<int>(size) - offset - length);
  docFlags |= DocFlagModified;
  x_NewChangeStamp();
  return at;
}

XD_CHAR* CXmlDoc::x_DocSpliceResize(int offset, int length, int newLength) {
  const size_t total = docText.size() - static_cast<size_t>(length) + static_cast<size_t>(newLength);
  if (docText.capacity() < total) {
    docText.reserve(total + total / 2 + 128);
    if (newLength > length) return x_DocSplice(offset, length, newLength);
  }
  docText.replace(static_cast<size_t>(offset), static_cast<size_t>(length), static_cast<size_t>(newLength), XD_CHAR(0));
  docFlags |= DocFlagModified;
  x_NewChangeStamp();
  return &docText[static_cast<size_t>(offset)];
}

void CXmlDoc::x_DocChange(int offset, int length, const XD_STR& text) {
  Put(x_DocSplice(offset, length, static_cast<int>(text.size())), text.data(), static_cast<int>(text.size()));
}

void CXmlDoc::x_Adjust(int pos, int shift, bool afterPos) {
  // One walk in document order. depth counts levels below pos; a climb that reaches a depth
  // lower than any before arrives at an ancestor of pos, which grows by shift.
  int at = pos;
  if (pos && (afterPos || !Elem(pos).firstChild)) {
    // Nothing inside pos moves: while no sibling follows, only the ancestors grow.
    for (const ElemPos* e = &Elem(at); !e->next;) {
      at = e->parent;
      ElemPos& up = Elem(at);
      up.length += shift;
      if (up.StartTagLength() == 0) return;  // the document record, or a fragment's parent
      e = &up;
    }
    afterPos = true;
  }
  int depth = 0;
  int lowest = 0;
  bool descend = !afterPos;
  for (;;) {
    const ElemPos& e = Elem(at);
    if (descend && e.firstChild) {
      at = e.firstChild;
      ++depth;
      Elem(at).start += shift;
      continue;
    }
    descend = true;
    if (e.next) {
      at = e.next;
      Elem(at).start += shift;
      continue;
    }
    for (;;) {
      at = Elem(at).parent;
      --depth;
      ElemPos& up = Elem(at);
      if (depth < lowest) {
        lowest = depth;
        up.length += shift;
      }
      if (up.StartTagLength() == 0) return;  // the document record, or a fragment's parent
      if (up.next) break;
    }
    at = Elem(at).next;
    Elem(at).start += shift;
  }
}

// Text of shift characters was inserted (or removed, shift < 0) in parent's content right
// after the element pos, or before parent's first child when pos is 0.
void CXmlDoc::x_AdjustForNode(int parent, int pos, int shift) {
  if (!pos) pos = Elem(parent).firstChild;
  else {
    x_Adjust(pos, shift, true);
    return;
  }
  if (pos) {
    Elem(pos).start += shift;
    x_Adjust(pos, shift, false);
  } else if (parent) {
    Elem(parent).length += shift;
    x_Adjust(parent, shift, true);
  } else {
    Elem(0).length += shift;
  }
}

void CXmlDoc::x_LinkElem(int parent, int before, int pos) {
  ElemPos& e = Elem(pos);
  e.parent = parent;
  if (before) {
    e.ClearFlags(ElemFlagFirst);
    ElemPos& b = Elem(before);
    e.next = b.next;
    if (b.next) {
      Elem(b.next).prev = pos;
    } else {
      Elem(Elem(parent).firstChild).prev = pos;
    }
    b.next = pos;
    e.prev = before;
  } else {
    e.SetFlags(ElemFlagFirst);
    int oldFirst = Elem(parent).firstChild;
    if (oldFirst) {
      ElemPos& old = Elem(oldFirst);
      e.next = oldFirst;
      e.prev = old.prev;
      old.prev = pos;
      old.ClearFlags(ElemFlagFirst);
    } else {
      e.next = 0;
      e.prev = pos;
    }
    Elem(parent).firstChild = pos;
  }
  if (parent) e.SetLevel(Elem(parent).Level() + 1);
}

int CXmlDoc::x_UnlinkElem(int pos) {
  ElemPos& e = Elem(pos);
  ElemPos& parent = Elem(e.parent);
  int previous = 0;
  if (e.IsFlag(ElemFlagFirst)) {
    parent.firstChild = e.next;
    if (e.next) {
      ElemPos& following = Elem(e.next);
      following.prev = e.prev;
      following.SetFlags(ElemFlagFirst);
    }
  } else {
    Elem(e.prev).next = e.next;
    if (e.next) {
      Elem(e.next).prev = e.prev;
    } else {
      Elem(parent.firstChild).prev = e.prev;
    }
    previous = e.prev;
  }
  x_ReleaseSubDoc(pos);
  return previous;
}

bool CXmlDoc::x_EndTagFits(int parent) const {
  if (!parent) return true;
  const ElemPos& p = Elem(parent);
  if (p.length != p.StartTagLength()) return true;
  TokenPos token(docText.c_str(), docFlags, p.start + p.StartTagLength());
  token.next = p.start + 1;
  token.FindName();
  return token.right - token.left + 1 + 3 <= ElemMaxEndTagLength;
}

int CXmlDoc::x_StartAfter(int before, int flags) const {
  const ElemPos& b = Elem(before);
  const int end = b.start + b.length;
  if (flags & NodeNoLines) return end;
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  return token.WhitespaceToTag(end);
}

int CXmlDoc::x_InsertNew(int parent, int& before, NodePos& node) {
  const int flags = node.nodeFlags;
  if (x_AddsAfterSibling(before, node.length, flags)) {
    node.start = x_StartAfter(before, flags);
    node.length = static_cast<int>(node.meta.size());
    if (!(flags & NodeNoLines)) node.meta += kLineBreak;
    x_DocChange(node.start, 0, node.meta);
    return 0;
  }
  const ElemPos& p = Elem(parent);
  const bool emptyParent = parent && p.length == p.StartTagLength();
  const bool noContent = parent && p.length - p.StartTagLength() == p.EndTagLength();
  if (before && node.length == 0) {
    const ElemPos& b = Elem(before);
    node.start = b.start + ((flags & NodeInsertBefore) ? 0 : b.length);
  } else if (emptyParent) {
    node.start = p.start + p.StartTagLength() - (p.IsFlag(ElemFlagNoEndTag) ? 0 : 1);
  } else if (node.length) {
    if (!(flags & NodeInsertBefore)) node.start += node.length;
  } else if (flags & (NodeReplaceContent | NodeInsertBefore)) {
    node.start = p.StartContent();
  } else {
    node.start = p.start + p.length - p.EndTagLength();
  }
  if (!(flags & (NodeNoLines | NodeReplaceContent)) && !emptyParent) {
    TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
    node.start = token.WhitespaceToTag(node.start);
  }
  if (node.length == 0) {
    if (before && (flags & NodeInsertBefore)) {
      before = Elem(before).IsFlag(ElemFlagFirst) ? 0 : Elem(before).prev;
    } else if (!before && !(flags & NodeInsertBefore)) {
      before = p.firstChild ? Elem(p.firstChild).prev : 0;
    }
  }
  node.length = static_cast<int>(node.meta.size());
  if (!(flags & NodeNoLines)) {
    if (emptyParent || noContent) node.start += 2;
    node.meta += kLineBreak;
  }
  int offset = node.start;
  int replaced = 0;
  if (emptyParent) {
    XD_STR tag = x_GetTagName(parent);
    XD_STR text(XD_T(">"));
    if (!(flags & NodeNoLines)) text += kLineBreak;
    text += node.meta;
    text += XD_T("</");
    text += tag;
    node.meta.swap(text);
    ElemPos& pe = Elem(parent);
    if (pe.IsFlag(ElemFlagNoEndTag)) {
      offset = pe.start + pe.StartTagLength() - 1;
      pe.ClearFlags(ElemFlagNoEndTag);
    } else {
      offset = pe.start + pe.StartTagLength() - 2;
      replaced = 1;
      pe.SetStartTagLength(pe.StartTagLength() - 1);
    }
    pe.SetEndTagLength(static_cast<int>(tag.size()) + 3);
  } else if (flags & NodeReplaceContent) {
    offset = p.StartContent();
    replaced = p.ContentLength();
  } else if (noContent && !(flags & NodeNoLines)) {
    node.meta.insert(0, kLineBreak);
    offset = p.StartContent();
  }
  x_DocChange(offset, replaced, node.meta);
  return replaced;
}

bool CXmlDoc::x_AddElem(XD_CSTR name, XD_CSTR value, int flags) {
  if (docFlags & DocFlagReadFile) return false;
  if ((flags & NodeAsChild) && (!posMain || (docFlags & DocFlagWriteFile))) return false;
  const bool hasValue = value && *value;
  if ((flags & NodeNoEndTag) && hasValue) return false;
  if (!name) return false;
  if (x_InDocText(name) || x_InDocText(value)) {
    return x_AddElem(XD_STR(name).c_str(), value ? XD_STR(value).c_str() : nullptr, flags);
  }
  bool plainName;
  const int nameLength = NameLength(name, plainName);
  const int parent = (flags & NodeAsChild) ? posMain : posParent;
  if (nameLength + 4 > ElemMaxStartTagLength || (hasValue && nameLength + 3 > ElemMaxEndTagLength) ||
      (parent && Elem(parent).Level() + 1 > ElemMaxLevel) || !x_EndTagFits(parent)) {
    return false;
  }
  NodePos node;
  node.nodeFlags = flags;
  int before;
  if (flags & NodeAsChild) {
    before = posChild;
  } else {
    before = posMain;
    node.start = nodeOffset;
    node.length = nodeLength;
  }
  if (x_InsertsBeforeWritten(parent, before, flags)) return false;
  // The element's text: "<" name and the empty form's end, or ">" value "</" name ">".
  const bool cdata = hasValue && (flags & NodeCData);
  const XD_STR cdataValue = cdata ? x_EncodeCDATASection(value) : XD_STR();
  const EscapedValue escaped(cdata ? nullptr : value, flags);
  const int valueLength = cdata ? static_cast<int>(cdataValue.size()) : escaped.Length();
  const XD_CHAR* emptyEnd = (flags & NodeNoEndTag) ? XD_T(">") : (flags & NodeSpaceBeforeSlash) ? XD_T(" />") : XD_T("/>");
  const int emptyEndLength = (flags & NodeNoEndTag) ? 1 : (flags & NodeSpaceBeforeSlash) ? 3 : 2;
  const int length = hasValue ? valueLength + 5 + 2 * nameLength : 1 + nameLength + emptyEndLength;
  const int startTagLength = hasValue ? nameLength + 2 : length;
  const int endTagLength = hasValue ? nameLength + 3 : 0;
  auto writeElem = [&](XD_CHAR* out) {
    *out++ = '<';
    out = Put(out, name, nameLength);
    if (!hasValue) {
      Put(out, emptyEnd, emptyEndLength);
      return;
    }
    *out++ = '>';
    if (cdata) {
      out = Put(out, cdataValue.data(), valueLength);
    } else {
      out = escaped.WriteTo(out);
    }
    out = Put(out, XD_T("</"), 2);
    out = Put(out, name, nameLength);
    *out = '>';
  };
  int pos = x_GetFreePos();
  int shift;
  if (x_AddsAfterSibling(before, node.length, flags)) {
    // x_InsertNew's insertion after a sibling, written straight into the text.
    node.start = x_StartAfter(before, flags);
    const int lineBreak = (flags & NodeNoLines) ? 0 : 2;
    XD_CHAR* out = x_DocSplice(node.start, 0, length + lineBreak);
    writeElem(out);
    if (lineBreak) Put(out + length, kLineBreak, lineBreak);
    shift = length + lineBreak;
  } else {
    node.meta.resize(static_cast<size_t>(length));
    writeElem(&node.meta[0]);
    const int replaced = x_InsertNew(parent, before, node);
    shift = static_cast<int>(node.meta.size()) - replaced;
  }
  ElemPos& e = Elem(pos);
  e.Clear();
  e.start = node.start;
  e.length = length;
  e.SetStartTagLength(startTagLength);
  e.SetEndTagLength(endTagLength);
  if (flags & NodeNoEndTag) e.SetFlags(ElemFlagNoEndTag);
  x_LinkElem(parent, before, pos);
  x_Adjust(pos, shift, false);
  if (flags & NodeAsChild) {
    x_SetPos(posParent, posMain, pos);
  } else {
    x_SetPos(parent, pos, 0);
  }
  addedElem = AddedElem();
  if (plainName) {
    addedElem.stamp = changeStamp;
    addedElem.pos = pos;
    addedElem.nameEnd = addedElem.pairsEnd = node.start + 1 + nameLength;
  }
  return true;
}

bool CXmlDoc::x_AddElem(XD_CSTR name, int value, int flags) {
  return x_AddElem(name, xmlchar::Decimal(value).c_str(), flags);
}

bool CXmlDoc::x_SetAttrib(int pos, XD_CSTR name, int value, int flags) {
  return x_SetAttrib(pos, name, xmlchar::Decimal(value).c_str(), flags);
}

bool CXmlDoc::x_SetAttrib(int pos, XD_CSTR name, XD_CSTR value, int flags) {
  if ((docFlags & DocFlagReadFile) || !name) return false;
  if (x_InDocText(name) || x_InDocText(value)) {
    return x_SetAttrib(pos, XD_STR(name).c_str(), value ? XD_STR(value).c_str() : nullptr, flags);
  }
  const bool isElement = nodeType == NodeElement;
  const bool added = isElement && addedElem.Holds(pos, changeStamp);
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  if (added) {
    token.textLength = Elem(pos).start + Elem(pos).StartTagLength();  // as x_ScanAttrib bounds it
  } else if (!x_ScanAttrib(token, pos)) {
    return false;
  }
  const int tagEnd = token.textLength;  // one past the tag's ">"
  bool found = false;
  if (added && addedElem.attribCount <= AddedElem::kNamesNoted) {
    for (int i = 0; i < addedElem.attribCount && !found; ++i) {
      found = token.MatchAt(addedElem.nameStarts[i], addedElem.nameEnds[i], name);
    }
    // Where a scan of the tag stops: at its end, or on the pair found (read the usual way).
    token.next = addedElem.pairsEnd;
    if (found) {
      token.next = Elem(pos).start + 1;
      found = token.FindAttribAfter(name, addedElem.nameEnd);
    }
  } else {
    found = added ? token.FindAttribAfter(name, addedElem.nameEnd) : token.FindAttrib(name);
  }
  // Written at offset in place of replaced characters: for an absent attribute " name=", for
  // a name without a value "=", then the value in double quotes.
  int offset, replaced;
  int nameLength = 0;
  bool plainName = false;
  bool equalSign = !found;
  if (found) {
    bool quoted = (token.tokenFlags & TokenPos::TokenQuoted) != 0;
    offset = quoted ? token.left - 1 : token.left;
    replaced = token.right - token.left + 1 + (quoted ? 2 : 0);
    if (offset + replaced > tagEnd - 1) return false;  // a value that runs into the tag's end
    if (!quoted && !FollowsEqualSign(docText, token.left)) {
      // A name without a value: the token is the name itself, which stays before the new value.
      offset += replaced;
      replaced = 0;
      equalSign = true;
    }
  } else {
    offset = token.next;
    replaced = 0;
    if (offset > tagEnd - 1) return false;  // a stray quote ran the scan to the tag's end
    nameLength = NameLength(name, plainName);
  }
  const int escapeFlags = flags | NodeEscapeQuotes;
  const EscapedValue escaped(value, escapeFlags);
  const int valueLength = escaped.Length();
  const int written = (found ? 0 : 1 + nameLength) + (equalSign ? 1 : 0) + valueLength + 2;
  const int delta = written - replaced;
  if (isElement && Elem(pos).StartTagLength() + delta > ElemMaxStartTagLength) return false;
  XD_CHAR* out = x_DocSplice(offset, replaced, written);
  if (!found) {
    *out++ = ' ';
    out = Put(out, name, nameLength);
  }
  if (equalSign) *out++ = '=';
  *out++ = '"';
  out = escaped.WriteTo(out);
  *out = '"';
  if (isElement) {
    ElemPos& e = Elem(pos);
    e.SetStartTagLength(e.StartTagLength() + delta);
    e.length += delta;
    x_Adjust(pos, delta, false);
  } else {
    nodeLength += delta;
    x_AdjustForNode(posParent, posMain, delta);
  }
  if (added) x_NoteAddedAttrib(!found && plainName, offset, nameLength, written);
  return true;
}

void CXmlDoc::x_NoteAddedAttrib(bool newPlainPair, int offset, int nameLength, int written) {
  AddedElem& a = addedElem;
  if (!newPlainPair) {
    a = AddedElem();
    return;
  }
  a.stamp = changeStamp;
  if (a.attribCount < AddedElem::kNamesNoted) {
    a.nameStarts[a.attribCount] = offset + 1;  // after the space
    a.nameEnds[a.attribCount] = offset + 1 + nameLength;
  }
  ++a.attribCount;
  a.pairsEnd = offset + written;
}

bool CXmlDoc::RemoveElem() {
  if (InStreamingMode() || !posMain || nodeType != NodeElement) return false;
  int previous = x_RemoveElem(posMain);
  x_SetPos(posParent, previous, 0);
  return true;
}

bool CXmlDoc::RemoveChildElem() {
  if (InStreamingMode() || !posChild) return false;
  int previous = x_RemoveElem(posChild);
  x_SetPos(posParent, posMain, previous);
  return true;
}

int CXmlDoc::x_RemoveElem(int pos) {
  const ElemPos& e = Elem(pos);
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  int start = e.start;
  int end = token.WhitespaceToTag(e.start + e.length);
  x_DocChange(start, end - start, XD_STR());
  x_Adjust(pos, -(end - start), true);
  int previous = x_UnlinkElem(pos);
  x_CheckSavedPos();
  return previous;
}
