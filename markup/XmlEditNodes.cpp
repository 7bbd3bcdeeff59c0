// Editing with parsed text and with nodes: fragments, element content, data, non-element
// nodes, removing attributes and nodes, and the formatted copy of a document.
#include "XmlCharClass.h"
#include "XmlDoc.h"

namespace {

bool Contains(const XD_CHAR* text, const XD_CHAR* part) {
  return XD_STR(text).find(part) != XD_STR::npos;
}

}  // namespace

// Parses text under a temporary parent at the level of parent's children and inserts it after
// before (or, with NodeAsChild flags, as a child). The cursor and result are x_AddSubDoc's.
bool CXmlDoc::x_AddSubDoc(XD_CSTR text, int flags) {
  // A file open for reading refuses the edit outright; one open for writing still takes siblings
  // at the cursor but not children.
  if (docFlags & DocFlagReadFile) return false;
  if ((flags & NodeAsChild) && (docFlags & DocFlagWriteFile)) return false;
  resultText.clear();
  if (!text) text = XD_T("");
  NodePos node;
  int parent, before;
  if (flags & NodeAsChild) {
    if (!posMain) return false;
    parent = posMain;
    before = posChild;
  } else {
    parent = posParent;
    before = posMain;
    node.start = nodeOffset;
    node.length = nodeLength;
  }
  return x_AddFragment(text, flags, parent, before, node);
}

// Parses text under the temporary record temp, splices the text into the document, moves the
// parsed records by the distance their text travelled, then relinks them under parent. before and
// node are updated along the way by x_InsertNew.
bool CXmlDoc::x_AddFragment(XD_CSTR text, int flags, int parent, int before, NodePos& node) {
  // A fragment at the top level stays at level 0.
  const int level = parent ? Elem(parent).Level() + 1 : 0;
  // These refusals come before the first change, so a failed call leaves the text and records as
  // they were.
  if (level > ElemMaxLevel || !x_EndTagFits(parent)) return false;
  if (x_InsertsBeforeWritten(parent, before, flags)) return false;
  const int temp = x_GetFreePos();
  Elem(temp).Clear();
  Elem(temp).SetLevel(level);
  TokenPos scanner(text, docFlags);
  const int first = x_ParseElem(temp, scanner);
  // The first child's prev is the last child, which gives the end of the fragment without a walk.
  const int last = first ? Elem(first).prev : 0;
  bool wellFormed = first && !Elem(temp).IsFlag(ElemFlagNotWellFormed);
  if (Elem(temp).IsFlag(ElemFlagContentError)) Elem(parent).SetFlags(ElemFlagContentError);
  int fragmentOffset = 0;
  if (wellFormed) {
    const ElemPos& l = Elem(last);
    fragmentOffset = Elem(first).start;
    // Only the span from the first element to the end of the last is inserted. For "  <a/> " the
    // first start is 2 and the length 4, so "<a/>" goes in and the outer spaces are dropped.
    node.meta.assign(text + fragmentOffset, static_cast<size_t>(l.start + l.length - fragmentOffset));
    // Several top-level elements are all inserted, yet the result is false.
    if (first != last) wellFormed = false;
  } else {
    // Text that did not parse cleanly goes in whole and without added line breaks; fragmentOffset
    // stays 0 because nothing is cut from its front.
    node.meta = text;
    flags |= NodeNoLines;
  }
  node.nodeFlags = flags;
  const int replaced = x_InsertNew(parent, before, node);
  if (first) {
    // Parsed starts count from the beginning of text. With fragmentOffset 2 and the insertion at
    // 10, shift is 8 and a start of 2 becomes 10. This must precede the relinking: the walk in
    // x_Adjust ends at temp, whose start tag length is 0, and so leaves the document's own records
    // alone.
    const int shift = node.start - fragmentOffset;
    Elem(first).start += shift;
    x_Adjust(first, shift, false);
    int at = first;
    while (at) {
      // Read before x_LinkElem overwrites next. Each linked element then becomes before, which
      // keeps the fragment in order.
      int following = Elem(at).next;
      x_LinkElem(parent, before, at);
      before = at;
      at = following;
    }
  }
  const int shift = static_cast<int>(node.meta.size()) - replaced;
  if (first) {
    // The fragment's records are in place already, so only what follows last moves and only the
    // ancestors grow. Text without elements is adjusted from its insertion point instead.
    x_Adjust(last, shift, true);
  } else {
    x_AdjustForNode(parent, before, shift);
  }
  x_ReleasePos(temp);
  if (flags & NodeAsChild) {
    x_SetPos(posParent, posMain, first);
  } else {
    x_SetPos(posParent, first, 0);
  }
  return wellFormed;
}

bool CXmlDoc::x_SetElemContent(XD_CSTR text) {
  resultText.clear();
  if (InStreamingMode() || !posMain || nodeLength || !x_EndTagFits(posMain)) return false;
  if (!text) text = XD_T("");
  const int main = posMain;
  if (Elem(main).firstChild) {
    for (int child = Elem(main).firstChild; child;) {
      int following = Elem(child).next;
      x_ReleaseSubDoc(child);
      child = following;
    }
    Elem(main).firstChild = 0;
    x_CheckSavedPos();
  }
  if (Elem(main).Level() + 1 > ElemMaxLevel) return false;
  const int temp = x_GetFreePos();
  Elem(temp).Clear();
  Elem(temp).SetLevel(Elem(main).Level() + 1);
  TokenPos scanner(text, docFlags);
  const int first = x_ParseElem(temp, scanner);
  const bool wellFormed = !Elem(temp).IsFlag(ElemFlagNotWellFormed);
  Elem(main).ClearFlags(ElemFlagContentError);
  if (Elem(temp).IsFlag(ElemFlagContentError)) Elem(main).SetFlags(ElemFlagContentError);
  NodePos node;
  node.meta = text;
  node.nodeFlags = NodeReplaceContent | NodeNoLines;
  int before = 0;
  const int replaced = x_InsertNew(main, before, node);
  if (first) {
    // The whole text is inserted, so its offsets need only node.start added. The parent links
    // change after this walk, which has to end at temp.
    Elem(first).start += node.start;
    x_Adjust(first, node.start, false);
    Elem(main).firstChild = first;
    for (int at = first; at; at = Elem(at).next) Elem(at).parent = main;
  }
  x_ReleasePos(temp);
  const int delta = static_cast<int>(node.meta.size()) - replaced;
  // With true, x_Adjust leaves main itself alone, so its length is added separately. Setting "hi"
  // in "<a/>" writes ">hi</a" over the "/": 6 characters for 1, delta 5, and the length goes from
  // 4 to 9, as in "<a>hi</a>".
  x_Adjust(main, delta, true);
  Elem(main).length += delta;
  x_SetPos(posParent, main, 0);
  return wellFormed;
}

bool CXmlDoc::x_SetData(int pos, XD_CSTR text, int flags) {
  if (InStreamingMode() || !pos || !text || !x_EndTagFits(pos)) return false;
  if (Elem(pos).firstChild) {
    for (int child = Elem(pos).firstChild; child;) {
      int following = Elem(child).next;
      x_ReleaseSubDoc(child);
      child = following;
    }
    Elem(pos).firstChild = 0;
    x_CheckSavedPos();
    // A cursor inside the old content comes back to the element.
    if (Elem(posParent).IsFlag(ElemFlagDeleted) || Elem(posMain).IsFlag(ElemFlagDeleted)) {
      x_SetPos(pos, 0, 0);
    } else if (Elem(posChild).IsFlag(ElemFlagDeleted)) {
      x_SetPos(posParent, posMain, 0);
    }
  }
  NodePos node;
  node.meta = (flags & NodeCData) ? x_EncodeCDATASection(text) : EscapeText(text, flags);
  node.nodeFlags = NodeReplaceContent | NodeNoLines;
  const ElemPos& e = Elem(pos);
  // An empty element also loses its "/" to the new end tag.
  const int changeStart = e.length == e.StartTagLength() ? e.start : e.StartContent();
  // Both bounds are taken before x_InsertNew, which can change the element's tag lengths. For
  // "<a>old</a>" at 0 they are 3 and 10; setting "hi" gives delta -1, and a current node at 12
  // moves to 11.
  const int changeEnd = e.start + e.length;
  int before = 0;
  const int replaced = x_InsertNew(pos, before, node);
  const int delta = static_cast<int>(node.meta.size()) - replaced;
  x_Adjust(pos, delta, true);
  Elem(pos).length += delta;
  x_MoveCurrentNode(changeStart, changeEnd, delta);
  return true;
}

// After text from changeStart to changeEnd changed length by delta: a current non-element node
// after the change moves with the text; one that overlapped it is dropped from the cursor.
void CXmlDoc::x_MoveCurrentNode(int changeStart, int changeEnd, int delta) {
  if (!nodeLength) return;
  // A node starting exactly at changeEnd counts as after the change, and one ending exactly at
  // changeStart stays where it is.
  if (nodeOffset >= changeEnd) {
    nodeOffset += delta;
  } else if (nodeOffset + nodeLength > changeStart) {
    x_SetPos(posParent, posMain, posChild);
  }
}

bool CXmlDoc::FindSetData(XD_CSTR name, XD_CSTR text, int flags) {
  return FindElem(name) && x_SetData(posMain, text, flags);
}

// Builds the markup for a node from its bare text. An empty result means refusal to x_AddNode, and
// flags is changed for the caller, so it must be read after the call.
XD_STR CXmlDoc::x_CreateNode(int type, XD_CSTR text, int& flags) const {
  XD_STR node;
  switch (type) {
    case NodeText:
    case NodeWhitespace:
      node = EscapeText(text, flags);
      break;
    case NodeCDataSection:
      // This sequence would end the section early, so such text is refused here rather than split.
      if (Contains(text, XD_T("]]>"))) return XD_STR();
      node = XD_T("<![CDATA[");
      node += text;
      node += XD_T("]]>");
      break;
    case NodeProcessingInstruction:
      node = XD_T("<?");
      node += text;
      node += XD_T("?>");
      break;
    case NodeComment:
      node = XD_T("<!--");
      node += text;
      node += XD_T("-->");
      break;
    case NodeDocumentType:
      // A document type is passed in complete, with its own delimiters.
      node = text;
      break;
    case NodeLoneEndTag:
      node = XD_T("</");
      node += text;
      node += '>';
      break;
    default:
      return XD_STR();
  }
  // A line break added beside text, CDATA or a lone end tag would become part of the content, so
  // these kinds go in exactly as built.
  if (type != NodeProcessingInstruction && type != NodeComment && type != NodeDocumentType) flags |= NodeNoLines;
  return node;
}

bool CXmlDoc::x_AddNode(int type, XD_CSTR text, int flags) {
  if (InStreamingMode() || !text) return false;
  if (type == NodeElement) return x_AddElem(text, nullptr, flags | NodeNoLines);
  if (!x_EndTagFits(posParent)) return false;
  NodePos node;
  node.meta = x_CreateNode(type, text, flags);
  if (node.meta.empty()) return false;
  node.nodeFlags = flags & ~(NodeAsChild | NodeReplaceContent);
  node.start = nodeOffset;
  node.length = nodeLength;
  int parent = posParent;
  int before = posMain;
  const int replaced = x_InsertNew(parent, before, node);
  // The shift counts an added line break, while node.length does not: "<!--x-->" plus a line break
  // shifts what follows by 10, but the current node is 8 long.
  x_AdjustForNode(parent, before, static_cast<int>(node.meta.size()) - replaced);
  x_SetPos(parent, before, 0);
  // Set after x_SetPos, which drops the current node from the cursor.
  nodeType = type;
  nodeOffset = node.start;
  nodeLength = node.length;
  return true;
}

bool CXmlDoc::x_RemoveAttrib(int pos, XD_CSTR name) {
  if (InStreamingMode() || !pos || !name) return false;
  const ElemPos& e = Elem(pos);
  TokenPos token(docText.c_str(), docFlags, e.start + e.StartTagLength());
  token.next = e.start + 1;
  if (!token.FindAttrib(name)) return false;
  const bool quoted = (token.tokenFlags & TokenPos::TokenQuoted) != 0;
  const int start = token.preSpaceStart;
  // token.right is the last character of the value, so one more step passes it and another passes
  // the closing quote. In <a b="1" c="2"> the value of b is at 6 and end is 8.
  const int end = token.right + 1 + (quoted ? 1 : 0);
  // The tag's own ">" must survive; a value that runs into it is refused before any text changes.
  if (end > e.start + e.StartTagLength() - 1) return false;
  const int removed = end - start;
  x_DocChange(start, removed, XD_STR());
  x_MoveCurrentNode(start, end, -removed);
  // x_Adjust moves the content and followers and resizes the ancestors, but not pos, whose two
  // lengths shrink here.
  ElemPos& changed = Elem(pos);
  changed.SetStartTagLength(changed.StartTagLength() - removed);
  changed.length -= removed;
  x_Adjust(pos, -removed, false);
  return true;
}

bool CXmlDoc::RemoveNode() {
  if (InStreamingMode()) return false;
  if (!nodeLength) return RemoveElem();
  x_DocChange(nodeOffset, nodeLength, XD_STR());
  // posMain is the element before the node, or 0 when none precedes it, which is how
  // x_AdjustForNode finds the first record to move.
  x_AdjustForNode(posParent, posMain, -nodeLength);
  x_SetPos(posParent, posMain, 0);
  return true;
}

XD_STR CXmlDoc::GetDocFormatted(int indent) const {
  XD_STR out;
  TokenPos token(docText.c_str(), docFlags, static_cast<int>(docText.size()));
  NodePos node;
  int depth = 0;
  auto newLine = [&](int level) {
    if (!out.empty()) out += XD_T("\r\n");
    out.append(static_cast<size_t>(level > 0 && indent > 0 ? level * indent : 0), XD_CHAR(' '));
  };
  for (;;) {
    const int type = token.ParseNode(node);
    if (type == -2) break;
    if (type == NodeWhitespace) continue;
    const XD_STR text = docText.substr(static_cast<size_t>(node.start), static_cast<size_t>(node.length));
    // Type 0 is an end tag. It steps out before level is taken, so it lines up with its start tag;
    // the test keeps depth from going negative on an unmatched one.
    if (type == 0 && depth > 0) --depth;
    const int level = depth;
    if (type == NodeElement && !(node.nodeFlags & NodeEmptyElement)) {
      // An element holding only text stays on one line.
      TokenPos ahead(docText.c_str(), docFlags, static_cast<int>(docText.size()));
      // A second scanner looks ahead, so token stays put unless the one-line form applies.
      ahead.next = token.next;
      NodePos inner, close;
      int innerType = ahead.ParseNode(inner);
      if (innerType == NodeText || innerType == NodeWhitespace) {
        if (ahead.ParseNode(close) == 0) {
          newLine(level);
          out += text;
          // Copies the text and end tag unchanged: in "<a>hi</a>" the range runs from 3 to 9.
          out.append(docText, static_cast<size_t>(inner.start), static_cast<size_t>(ahead.next - inner.start));
          token.next = ahead.next;
          continue;
        }
      }
      ++depth;
    }
    newLine(level);
    out += text;
  }
  // newLine breaks before a line, not after it, so the last line is ended here; an empty result
  // stays empty.
  if (!out.empty()) out += XD_T("\r\n");
  return out;
}
