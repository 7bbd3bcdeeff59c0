// Building element records from text: x_ParseElem, x_ParseDoc, SetDoc, IsWellFormed.
//
// One pass over the text, one node at a time, with an explicit stack of open elements and no
// recursion. Element names are never copied: the stack holds their offsets in the text.
#include <algorithm>
#include <climits>
#include <vector>

#include "XmlDoc.h"

namespace {

// Names of the elements opened by one parse and not closed yet, numbered from 1.
class ElemStack {
 public:
  ElemStack() { names.reserve(7); }
  int Depth() const { return static_cast<int>(names.size()); }
  void Push(int offset, int length) {
    if (names.size() == names.capacity()) names.reserve(names.capacity() * 2);
    names.push_back(Name{offset, length});
  }
  void Pop() { names.pop_back(); }
  int Offset(int depth) const { return names[depth - 1].offset; }
  int Length(int depth) const { return names[depth - 1].length; }

 private:
  struct Name {
    int offset;
    int length;
  };
  std::vector<Name> names;
};

}  // namespace

int CXmlDoc::x_ParseElem(int parent, TokenPos& scanner) {
  const XD_CHAR* text = scanner.text;
  const int rootLevel = Elem(parent).Level();
  int open = parent;
  int inner = parent;
  int first = 0;
  ElemStack stack;
  NodePos node;
  scanner.next = 0;

  auto fault = [&](const XD_STR& records) {
    Elem(parent).SetFlags(ElemFlagNotWellFormed);
    Elem(inner).SetFlags(ElemFlagContentError);
    if (resultText.size() <= 999) resultText += records;
  };
  auto limitFault = [&](const XD_CHAR* record) {
    XD_STR records;
    x_AddResult(records, record, nullptr, 0, node.start);
    fault(records);
  };
  // Closes the innermost elements down to depth m, each as a start tag alone, moving their
  // children up beside them. offset2 is where the missing end tag was expected.
  auto closeUnended = [&](int m, int offset2) {
    if (stack.Depth() > m) Elem(parent).SetFlags(ElemFlagNotWellFormed);
    while (stack.Depth() > m) {
      int pos = inner;
      ElemPos& e = Elem(pos);
      int up = e.parent;
      int child = e.firstChild;
      e.SetEndTagLength(0);
      e.SetFlags(ElemFlagNoEndTag);
      e.firstChild = 0;
      e.length = e.StartTagLength();
      if (e.IsFlag(ElemFlagContentError)) {
        e.ClearFlags(ElemFlagContentError);
        Elem(up).SetFlags(ElemFlagContentError);
      }
      if (child) {
        e.next = child;
        ElemPos& c0 = Elem(child);
        int last = c0.prev;
        c0.prev = pos;
        c0.ClearFlags(ElemFlagFirst);
        for (int c = child; c; c = Elem(c).next) {
          Elem(c).parent = up;
          // The moved subtree rises one level.
          for (int d = c;;) {
            Elem(d).SetLevel(Elem(d).Level() - 1);
            if (Elem(d).firstChild) {
              d = Elem(d).firstChild;
              continue;
            }
            while (d != c && !Elem(d).next) d = Elem(d).parent;
            if (d == c) break;
            d = Elem(d).next;
          }
        }
        Elem(Elem(up).firstChild).prev = last;
      }
      XD_STR name(text + stack.Offset(stack.Depth()), static_cast<size_t>(stack.Length(stack.Depth())));
      if (resultText.size() <= 999) {
        x_AddResult(resultText, XD_T("unended_start_tag"), name.c_str(), 0, Elem(pos).start, offset2);
      }
      stack.Pop();
      inner = up;
    }
  };

  for (;;) {
    int type = scanner.ParseNode(node);
    if (type == NodeElement) {
      int depth = stack.Depth();
      if (node.length > ElemMaxStartTagLength) {
        limitFault(XD_T("tag_length_limit"));
        continue;
      }
      if (rootLevel + depth > ElemMaxLevel) {
        limitFault(XD_T("depth_limit"));
        continue;
      }
      int pos = x_GetFreePos();
      if (!first) first = pos;
      ElemPos& e = Elem(pos);
      e.start = node.start;
      e.tagLengths = static_cast<uint32_t>(node.length);
      e.levelFlags = static_cast<uint32_t>(rootLevel + depth);
      e.parent = open;
      e.firstChild = 0;
      e.next = 0;
      ElemPos& o = Elem(open);
      if (o.firstChild) {
        ElemPos& firstChild = Elem(o.firstChild);
        e.prev = firstChild.prev;
        Elem(firstChild.prev).next = pos;
        firstChild.prev = pos;
      } else {
        o.firstChild = pos;
        e.prev = pos;
        e.SetFlags(ElemFlagFirst);
      }
      if (node.nodeFlags & NodeEmptyElement) {
        e.length = node.length;
      } else {
        e.length = 0;
        stack.Push(scanner.left, scanner.right - scanner.left + 1);
        open = inner = pos;
      }
    } else if (type == 0) {
      int d = stack.Depth();
      int pos = inner;
      for (; d > 0; --d) {
        if (scanner.Match(text + stack.Offset(d), stack.Length(d))) break;
        pos = Elem(pos).parent;
      }
      if (d > 0 && node.length > ElemMaxEndTagLength) {
        limitFault(XD_T("tag_length_limit"));
        continue;
      }
      if (d == 0) {
        Elem(parent).SetFlags(ElemFlagNotWellFormed);
        Elem(inner).SetFlags(ElemFlagContentError);
        if (resultText.size() <= 999) {
          x_AddResult(resultText, XD_T("lone_end_tag"), scanner.GetTokenText().c_str(), 0, node.start);
        }
        continue;
      }
      ElemPos& e = Elem(pos);
      e.length = node.start + node.length - e.start;
      e.SetEndTagLength(node.length);
      closeUnended(d, scanner.left - 1);
      stack.Pop();
      open = inner = Elem(pos).parent;
    } else if (type == -1) {
      fault(node.meta);
    } else if (type == -2) {
      closeUnended(0, scanner.textLength);
      return first;
    }
  }
}

bool CXmlDoc::x_ParseDoc() {
  x_SetPos(0, 0, 0);
  savedPosMaps->ReleaseMaps();
  posFresh = 1;
  size_t length = docText.size();
  x_AllocElemPos(static_cast<int>(std::min<size_t>(length / 64 + 8, INT_MAX / 2)));
  posDeletedHead = 0;
  Elem(0).Clear();
  if (length > static_cast<size_t>(INT_MAX)) {
    // Offsets are 32 bits: such a text gets no records at all.
    Elem(0).SetFlags(ElemFlagNotWellFormed);
    x_AddResult(resultText, XD_T("document_length_limit"));
  } else if (length > 0) {
    TokenPos scanner(docText.c_str(), docFlags, static_cast<int>(length));
    int first = x_ParseElem(0, scanner);
    Elem(0).length = static_cast<int>(length);
    if (!first) {
      x_AddResult(resultText, XD_T("no_root_element"));
    } else {
      Elem(0).firstChild = first;
      if (Elem(first).next) x_AddResult(resultText, XD_T("root_has_sibling"));
    }
  }
  x_SetPos(0, 0, 0);
  return IsWellFormed();
}

bool CXmlDoc::SetDoc(XD_CSTR text) {
  if (InStreamingMode()) return false;
  if (text) {
    docText = text;
  } else {
    docText.clear();
    elemTree->Release();
  }
  resultText.clear();
  return x_ParseDoc();
}

bool CXmlDoc::SetDoc(const XD_STR& text) {
  if (InStreamingMode()) return false;
  docText = text;
  resultText.clear();
  return x_ParseDoc();
}

bool CXmlDoc::IsWellFormed() {
  if (docFlags & DocFlagWriteFile) return true;
  if (elemTree->GetSize() == 0) return false;
  const ElemPos& root = Elem(0);
  if (docFlags & DocFlagReadFile) return !root.IsFlag(ElemFlagNotWellFormed);
  if (root.IsFlag(ElemFlagNotWellFormed) || !root.firstChild) return false;
  return Elem(root.firstChild).next == 0;
}
