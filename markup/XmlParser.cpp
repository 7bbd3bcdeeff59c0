// Building element records from text: x_ParseElem, x_ParseDoc, SetDoc, IsWellFormed.
//
// One pass over the text, one node at a time, with an explicit stack of open elements and no
// recursion. Element names are never copied: the stack holds their offsets in the text.
#include <algorithm>
#include <climits>
#include <vector>

#include "XmlCharClass.h"
#include "XmlDoc.h"
#include "XmlTagScan.h"

namespace {

// The elements opened by one parse and not closed yet, numbered from 1 (the innermost has the
// highest number) above entry 0, the parse root, which is never matched nor popped. Names stay
// in the text: an entry holds the name's offset and length; entry 0's length is one that no end
// tag can have, so that a shortcut comparing an end tag with the top entry's name needs no depth
// check. The stack is held by pointers only, so that the parse loop's stores to records (int
// fields) do not make its position be read again.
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
    int childLevel;   // the level of its children (those of the parse root share its level)
    ElemPos* record;  // the record at pos
    int lastChild;    // 0 while it has none; the first child's prev is set when it closes
    unsigned hash;
  };

  ElemStack(const XD_CHAR* text, bool ignoreCase, int rootPos, ElemPos* rootRecord, int rootLastChild)
      : text(text), ignoreCase(ignoreCase), entries(16) {
    base = entries.data();
    top = base;
    limit = base + entries.size();
    *top = Entry{0, ElemMaxEndTagLength, rootPos, rootRecord->Level(), rootRecord, rootLastChild, 0};
  }
  int Depth() const { return static_cast<int>(top - base); }
  Entry& Top() { return *top; }
  Entry& At(int d) { return base[d]; }
  void Push(int offset, int length, int pos, ElemPos* record) {
    if (top + 1 == limit) Grow();
    const int childLevel = top->childLevel + 1;
    *++top = Entry{offset, length, pos, childLevel, record, 0, 0};
    if (hashing) Count(*top);
  }
  void Pop() {
    if (hashing) --counts[top->hash % kBuckets];
    --top;
  }
  void PopTo(int newDepth) {
    while (Depth() > newDepth) Pop();
  }
  // The depth of the entry whose name matches the scanner's token, 0 when none does.
  int FindMatch(const TokenPos& scanner) {
    int d = Depth();
    if (d == 0) return 0;
    const Entry& last = At(d);
    if (scanner.Match(text + last.offset, last.length)) return d;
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
  void Grow() {
    const size_t depth = static_cast<size_t>(top - base);
    entries.resize(entries.size() * 2);
    base = entries.data();
    top = base + depth;
    limit = base + entries.size();
  }
  void Count(Entry& entry) {
    entry.hash = KeyHash(text + entry.offset, entry.length, ignoreCase);
    ++counts[entry.hash % kBuckets];
  }

  static constexpr unsigned kBuckets = 1024;
  const XD_CHAR* text;
  bool ignoreCase;
  bool hashing = false;
  std::vector<Entry> entries;
  Entry* base;   // entries[0], the parse root
  Entry* top;    // the innermost open element, or base
  Entry* limit;  // the end of the room
  unsigned counts[kBuckets] = {};
};

}  // namespace

int CXmlDoc::x_ParseElem(int parent, TokenPos& scanner) {
  const XD_CHAR* text = scanner.text;
  const int textEnd = scanner.textLength;
  const bool ignoreCase = (scanner.tokenFlags & DocFlagIgnoreCase) != 0;
  // The last child of each open element is kept in its stack entry (the parse root's in entry 0)
  // rather than in its first child's prev, which is only written when the element closes:
  // appending then touches only the new record and its previous sibling.
  const int rootFirst = Elem(parent).firstChild;
  ElemStack stack(text, ignoreCase, parent, &Elem(parent), rootFirst ? Elem(rootFirst).prev : 0);
  int first = 0;
  NodePos node;
  // A first child's prev holds its own position until it is settled, so an only child needs no
  // write.
  auto settle = [this](ElemPos& e, int lastChild) {
    if (!lastChild) return;
    const int firstChild = e.firstChild;
    if (firstChild != lastChild) Elem(firstChild).prev = lastChild;
  };

  auto fault = [this, parent, &stack](const XD_STR& records) {
    Elem(parent).SetFlags(ElemFlagNotWellFormed);
    stack.Top().record->SetFlags(ElemFlagContentError);
    if (resultText.size() <= 999) resultText += records;
  };
  auto limitFault = [&fault](const XD_CHAR* record, int offset) {
    XD_STR records;
    x_AddResult(records, record, nullptr, 0, offset);
    fault(records);
  };
  // Closes the open elements above depth m as start tags alone. The children of each move up
  // beside it, so that they all end as children of the element at depth m, after the closed
  // element they belonged to. offset2 is where the missing end tag was expected.
  auto closeUnended = [this, parent, text, &stack](int m, int offset2) {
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
    stack.At(m).lastChild = tail;
    stack.PopTo(m);
  };

  // Records are handed out in text order. The fresh records left in the current segment are
  // taken one after another without lookups: fresh up to freshEnd, freshRecord being the record
  // at fresh. Past them takeSlow asks the table, which hands out released records first. When
  // the table runs out after enough records to judge, it grows by what the rest of the text
  // needs at the density of records read so far (at most one record per three characters, the
  // shortest element), so that a uniform text grows it once; otherwise by half, as x_GetFreePos
  // would. Growing can move the records of the last segment: the stack's are looked up again.
  int fresh = posFresh;
  int freshEnd = fresh;
  ElemPos* freshRecord = nullptr;
  const int freshAtStart = posFresh;
  auto takeSlow = [this, textEnd, freshAtStart, &stack](int offset) {
    if (!posDeletedHead && posFresh == elemTree->GetSize()) {
      const long long made = posFresh - freshAtStart;
      const long long left = textEnd - offset;
      const long long rest = made < 256 ? 0 : std::min(made * left / std::max(offset, 1), left / 3 + 1);
      const long long want = posFresh + std::max<long long>(rest + rest / 8 + 64, posFresh / 2);
      x_AllocElemPos(static_cast<int>(std::min<long long>(want, INT_MAX / 2)));
      for (int d = 0; d <= stack.Depth(); ++d) stack.At(d).record = &Elem(stack.At(d).pos);
    }
    return x_GetFreePos();
  };

  int next = 0;
  for (;;) {
    const int at = next;
    if (at >= textEnd) break;
    // Text and whitespace need nothing but a skip to the next "<".
    if (text[at] != '<') {
      next = xmlchar::Find(text, at, textEnd, '<');
      continue;
    }
    const XD_CHAR after = at < textEnd - 1 ? text[at + 1] : XD_CHAR(0);
    // "</name>" naming the innermost open element (case kept) closes it exactly as ParseNode
    // and FindMatch would.
    if (after == '/' && !ignoreCase) {
      ElemStack::Entry& top = stack.Top();
      const int close = at + 2 + top.length;  // where the ">" must be
      if (top.length + 3 <= ElemMaxEndTagLength && close < textEnd && text[close] == '>' &&
          xmlchar::SameChars(text + top.offset, text + at + 2, top.length)) {
        ElemPos& e = *top.record;
        e.length = close + 1 - e.start;
        e.SetEndTagLength(top.length + 3);
        settle(e, top.lastChild);
        stack.Pop();
        next = close + 1;
        continue;
      }
    }
    // A start tag is read from masks when they tell; every other node by ParseNode.
    const bool startTag = (xmlchar::Class(after) & xmlchar::kNameStart) != 0;
    xmlchar::StartTagScan tag;
    if (!startTag || !xmlchar::ScanStartTag(text, at, textEnd, tag)) {
      scanner.next = at;
      const int type = startTag ? scanner.ParseKnownStartTag(node) : scanner.ParseNode(node);
      next = scanner.next;
      if (type == 0) {
        const int d = stack.FindMatch(scanner);
        if (d > 0 && node.length > ElemMaxEndTagLength) {
          limitFault(XD_T("tag_length_limit"), node.start);
          continue;
        }
        if (d == 0) {
          Elem(parent).SetFlags(ElemFlagNotWellFormed);
          stack.Top().record->SetFlags(ElemFlagContentError);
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
      } else if (type == -1) {
        fault(node.meta);
      }
      if (type != NodeElement) continue;
      tag.nameEnd = scanner.right + 1;
      tag.end = next;
      tag.empty = (node.nodeFlags & NodeEmptyElement) != 0;
    } else {
      next = tag.end;
    }

    const int tagLength = tag.end - at;
    ElemStack::Entry& open = stack.Top();
    if (tagLength > ElemMaxStartTagLength) {
      limitFault(XD_T("tag_length_limit"), at);
      continue;
    }
    if (open.childLevel > ElemMaxLevel) {
      limitFault(XD_T("depth_limit"), at);
      continue;
    }
    int pos;
    ElemPos* record;
    if (fresh < freshEnd) {
      pos = fresh++;
      record = freshRecord++;
    } else {
      posFresh = fresh;
      pos = takeSlow(at);
      if (!first) first = pos;  // the run of fresh records starts empty: the first goes here
      record = &Elem(pos);
      fresh = posFresh;
      freshEnd = posDeletedHead ? fresh : std::min(elemTree->GetSize(), ((fresh >> 16) + 1) << 16);
      freshRecord = fresh < freshEnd ? &Elem(fresh) : nullptr;
    }
    uint32_t levelFlags = static_cast<uint32_t>(open.childLevel);
    record->start = at;
    record->length = tag.empty ? tagLength : 0;
    record->tagLengths = static_cast<uint32_t>(tagLength);
    record->parent = open.pos;
    record->firstChild = 0;
    record->next = 0;
    const int last = open.lastChild;
    if (last) {
      Elem(last).next = pos;
      record->prev = last;
    } else {
      open.record->firstChild = pos;
      record->prev = pos;
      levelFlags |= ElemFlagFirst;
    }
    record->levelFlags = levelFlags;
    open.lastChild = pos;
    if (!tag.empty) stack.Push(at + 1, tag.nameEnd - at - 1, pos, record);
  }
  posFresh = fresh;
  closeUnended(0, textEnd);
  settle(*stack.At(0).record, stack.At(0).lastChild);
  return first;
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
