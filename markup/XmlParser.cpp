// Building element records from text: x_ParseElem, x_ParseDoc, SetDoc, IsWellFormed.
//
// One pass over the text, one node at a time, with an explicit stack of open elements and no
// recursion. Element names are never copied: the stack holds their offsets in the text.
#include <algorithm>
#include <climits>
#include <vector>

#include "XmlCharClass.h"
#include "XmlDoc.h"

namespace {

// The elements opened by one parse and not closed yet, numbered from 1 (the innermost has the
// highest number). Names stay in the text: an entry holds the name's offset and length.
//
// An end tag is matched against the entries from the top down; it nearly always matches the
// top. So that a run of end tags that match nothing cannot rescan a deep stack each time, the
// first end tag that does not match the top turns on hashing: from then on every entry carries
// the hash of its name's key (the name up to its first "=", "[" or "]", letters folded when case
// is ignored). A name can only match when the keys are equal, and a table of counts per hash
// bucket tells when no open element has the key at all.
class ElemStack {
 public:
  struct Entry {
    int offset;
    int length;
    int pos;
    ElemPos* record;  // the record at pos
    int lastChild;    // 0 while it has none; the first child's prev is set when it closes
    unsigned hash;
  };

  ElemStack(const XD_CHAR* text, bool ignoreCase) : text(text), ignoreCase(ignoreCase), entries(8) {}
  int Depth() const { return depth; }
  void Push(int offset, int length, int pos, ElemPos* record) {
    if (depth == static_cast<int>(entries.size())) entries.resize(entries.size() * 2);
    Entry& entry = entries[static_cast<size_t>(depth++)];
    entry = Entry{offset, length, pos, record, 0, 0};
    if (hashing) Count(entry);
  }
  void PopTo(int newDepth) {
    if (hashing) {
      while (depth > newDepth) --counts[entries[static_cast<size_t>(--depth)].hash % kBuckets];
    }
    depth = newDepth;
  }
  const Entry& At(int d) const { return entries[static_cast<size_t>(d - 1)]; }
  Entry& At(int d) { return entries[static_cast<size_t>(d - 1)]; }
  // The depth of the entry whose name matches the scanner's token, 0 when none does.
  int FindMatch(const TokenPos& scanner) {
    int d = depth;
    if (d == 0) return 0;
    const Entry& top = At(d);
    if (scanner.Match(text + top.offset, top.length)) return d;
    if (!hashing) {
      hashing = true;
      for (int i = 1; i <= d; ++i) Count(At(i));
    }
    const unsigned hash = KeyHash(text + scanner.left, scanner.right - scanner.left + 1, ignoreCase);
    if (!counts[hash % kBuckets]) return 0;
    for (--d; d > 0; --d) {
      const Entry& entry = At(d);
      if (entry.hash == hash && scanner.Match(text + entry.offset, entry.length)) return d;
    }
    return 0;
  }

  // Hash of the key of a name.
  static unsigned KeyHash(const XD_CHAR* name, int length, bool ignoreCase) {
    unsigned h = 2166136261u;
    for (int i = 0; i < length; ++i) {
      XD_CHAR c = name[i];
      if (c == '=' || c == '[' || c == ']') break;
      if (ignoreCase && c >= 'a' && c <= 'z') c = static_cast<XD_CHAR>(c - 32);
      h = (h ^ static_cast<unsigned>(c)) * 16777619u;
    }
    return h;
  }

 private:
  void Count(Entry& entry) {
    entry.hash = KeyHash(text + entry.offset, entry.length, ignoreCase);
    ++counts[entry.hash % kBuckets];
  }

  static constexpr unsigned kBuckets = 1024;
  const XD_CHAR* text;
  bool ignoreCase;
  bool hashing = false;
  std::vector<Entry> entries;  // entries[0, depth) are open; the rest is room
  int depth = 0;
  unsigned counts[kBuckets] = {};
};

}  // namespace

int CXmlDoc::x_ParseElem(int parent, TokenPos& scanner) {
  const XD_CHAR* text = scanner.text;
  const bool ignoreCase = (scanner.tokenFlags & DocFlagIgnoreCase) != 0;
  const int rootLevel = Elem(parent).Level();
  int open = parent;  // the element that receives new children; also where matching starts
  // The records of open and parent, and those of the stack entries, are kept as pointers. Only
  // growing the table can move records (those of its last segment); newPos then looks them up
  // again.
  ElemPos* openRecord = &Elem(parent);
  ElemPos* parentRecord = openRecord;
  auto setOpen = [&](int pos) {
    open = pos;
    openRecord = &Elem(pos);
  };
  int first = 0;
  ElemStack stack(text, ignoreCase);
  NodePos node;
  scanner.next = 0;
  // The last child of each open element is kept beside it (for the parse root here) rather than
  // in its first child's prev, which is only written when the element closes: appending then
  // touches only the new record and its previous sibling.
  int rootLast = Elem(parent).firstChild ? Elem(Elem(parent).firstChild).prev : 0;
  auto lastChildOf = [&](int depth) -> int& { return depth ? stack.At(depth).lastChild : rootLast; };
  // A first child's prev holds its own position until it is settled, so an only child needs no
  // write.
  auto settle = [&](const ElemPos& e, int lastChild) {
    if (!lastChild) return;
    const int firstChild = e.firstChild;
    if (firstChild != lastChild) Elem(firstChild).prev = lastChild;
  };

  auto fault = [&](const XD_STR& records) {
    Elem(parent).SetFlags(ElemFlagNotWellFormed);
    Elem(open).SetFlags(ElemFlagContentError);
    if (resultText.size() <= 999) resultText += records;
  };
  auto limitFault = [&](const XD_CHAR* record) {
    XD_STR records;
    x_AddResult(records, record, nullptr, 0, node.start);
    fault(records);
  };
  // Closes the open elements above depth m as start tags alone. The children of each move up
  // beside it, so that they all end as children of the element at depth m, after the closed
  // element they belonged to. offset2 is where the missing end tag was expected.
  auto closeUnended = [&](int m, int offset2) {
    const int depth = stack.Depth();
    if (depth <= m) return;
    Elem(parent).SetFlags(ElemFlagNotWellFormed);
    for (int d = depth; d > m; --d) {
      const ElemStack::Entry& entry = stack.At(d);
      ElemPos& e = Elem(entry.pos);
      e.SetEndTagLength(0);
      e.SetFlags(ElemFlagNoEndTag);
      e.length = e.StartTagLength();
      if (e.IsFlag(ElemFlagContentError)) {
        e.ClearFlags(ElemFlagContentError);
        Elem(e.parent).SetFlags(ElemFlagContentError);
      }
      if (resultText.size() <= 999) {
        XD_STR name(text + entry.offset, static_cast<size_t>(entry.length));
        x_AddResult(resultText, XD_T("unended_start_tag"), name.c_str(), 0, e.start, offset2);
      }
    }
    const int up = Elem(stack.At(m + 1).pos).parent;
    int tail = stack.At(m + 1).pos;
    for (int d = m + 1; d <= depth; ++d) {
      const ElemStack::Entry& entry = stack.At(d);
      ElemPos& e = Elem(entry.pos);
      const int child = e.firstChild;
      if (!child) continue;
      e.firstChild = 0;
      e.next = child;
      ElemPos& c0 = Elem(child);
      c0.prev = entry.pos;
      c0.ClearFlags(ElemFlagFirst);
      for (int c = child; c; c = Elem(c).next) Elem(c).parent = up;
      tail = entry.lastChild;
    }
    lastChildOf(m) = tail;
    stack.PopTo(m);
    setOpen(up);
  };

  // Records are handed out in text order. When the table runs out after enough records to judge,
  // it grows by what the rest of the text needs at the density of records read so far (at most
  // one record per three characters, the shortest element), so that a uniform text grows it
  // once; otherwise by half, as x_GetFreePos would.
  const int textEnd = scanner.textLength;
  const int freshAtStart = posFresh;
  auto newPos = [&](int offset) {
    if (!posDeletedHead && posFresh == elemTree->GetSize()) {
      const long long made = posFresh - freshAtStart;
      const long long left = textEnd - offset;
      const long long rest = made < 256 ? 0 : std::min(made * left / std::max(offset, 1), left / 3 + 1);
      const long long want = posFresh + std::max<long long>(rest + rest / 8 + 64, posFresh / 2);
      x_AllocElemPos(static_cast<int>(std::min<long long>(want, INT_MAX / 2)));
      for (int d = 1; d <= stack.Depth(); ++d) stack.At(d).record = &Elem(stack.At(d).pos);
      parentRecord = &Elem(parent);
      setOpen(open);
    }
    return x_GetFreePos();
  };

  for (;;) {
    // Two shortcuts ahead of ParseNode, for the nodes that need nothing but a skip or that close
    // the innermost element exactly as ParseNode and FindMatch would. Text, whitespace: skip to
    // the next "<". "</name>" naming the innermost open element (case kept): close it.
    const int at = scanner.next;
    if (at < textEnd && text[at] != '<') {
      scanner.next = xmlchar::Find(text, at, textEnd, '<');
      continue;
    }
    if (stack.Depth() > 0 && !ignoreCase && at + 1 < textEnd && text[at + 1] == '/') {
      const ElemStack::Entry& top = stack.At(stack.Depth());
      const int close = at + 2 + top.length;  // where the ">" must be
      if (close < textEnd && text[close] == '>' && top.length + 3 <= ElemMaxEndTagLength &&
          xmlchar::SameChars(text + top.offset, text + at + 2, top.length)) {
        scanner.left = at + 2;
        scanner.right = close - 1;
        scanner.next = close + 1;
        ElemPos& e = *top.record;
        e.length = close + 1 - e.start;
        e.SetEndTagLength(top.length + 3);
        settle(e, top.lastChild);
        stack.PopTo(stack.Depth() - 1);
        if (stack.Depth() > 0) {
          open = stack.At(stack.Depth()).pos;
          openRecord = stack.At(stack.Depth()).record;
        } else {
          open = parent;
          openRecord = parentRecord;
        }
        continue;
      }
    }
    const bool startTag = at + 1 < textEnd && (xmlchar::Class(text[at + 1]) & xmlchar::kNameStart);
    const int type = startTag ? scanner.ParseKnownStartTag(node) : scanner.ParseNode(node);
    if (type == NodeElement) {
      const int depth = stack.Depth();
      if (node.length > ElemMaxStartTagLength) {
        limitFault(XD_T("tag_length_limit"));
        continue;
      }
      if (rootLevel + depth > ElemMaxLevel) {
        limitFault(XD_T("depth_limit"));
        continue;
      }
      const int pos = newPos(node.start);
      if (!first) first = pos;
      ElemPos& e = Elem(pos);
      e.start = node.start;
      e.tagLengths = static_cast<uint32_t>(node.length);
      e.levelFlags = static_cast<uint32_t>(rootLevel + depth);
      e.parent = open;
      e.firstChild = 0;
      e.next = 0;
      int& last = lastChildOf(depth);
      if (last) {
        Elem(last).next = pos;
        e.prev = last;
      } else {
        openRecord->firstChild = pos;
        e.prev = pos;
        e.SetFlags(ElemFlagFirst);
      }
      last = pos;
      if (node.nodeFlags & NodeEmptyElement) {
        e.length = node.length;
      } else {
        e.length = 0;
        stack.Push(scanner.left, scanner.right - scanner.left + 1, pos, &e);
        open = pos;
        openRecord = &e;
      }
    } else if (type == 0) {
      const int d = stack.FindMatch(scanner);
      if (d > 0 && node.length > ElemMaxEndTagLength) {
        limitFault(XD_T("tag_length_limit"));
        continue;
      }
      if (d == 0) {
        Elem(parent).SetFlags(ElemFlagNotWellFormed);
        Elem(open).SetFlags(ElemFlagContentError);
        if (resultText.size() <= 999) {
          x_AddResult(resultText, XD_T("lone_end_tag"), scanner.GetTokenText().c_str(), 0, node.start);
        }
        continue;
      }
      ElemPos& e = *stack.At(d).record;
      e.length = node.start + node.length - e.start;
      e.SetEndTagLength(node.length);
      if (stack.Depth() > d) closeUnended(d, scanner.left - 1);
      settle(e, stack.At(d).lastChild);
      stack.PopTo(d - 1);
      setOpen(e.parent);
    } else if (type == -1) {
      fault(node.meta);
    } else if (type == -2) {
      closeUnended(0, scanner.textLength);
      settle(*parentRecord, rootLast);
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
