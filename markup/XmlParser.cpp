// Building element records from text: x_ParseElem, x_ParseDoc, SetDoc, IsWellFormed.
//
// One pass over the text, one node at a time, with an explicit stack of open elements and no
// recursion. Element names are never copied: the stack holds their offsets in the text.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "XmlCharClass.h"
#include "XmlDoc.h"
#include "XmlTagScan.h"

namespace {

// The open elements an end tag can close, found from the end tag's name alone.
//
// TokenPos::Match lets an end tag named T close an element named N when T equals N, or equals
// the part of N before one of " =/[]" or NUL in it ("a" closes "a=1" and "a[2]"). So an open
// element is filed under the key of its whole name and of each such part, and an end tag looks
// up the key of its own name: every element filed there matches it, unless two names share a
// 64-bit key, which the caller's check catches. Keys are hashed from a seed that differs between
// processes, so a text cannot be made to pile its names onto one key. When case is ignored the
// key folds letters up to the first character above 0x7F, as Match does.
//
// Elements are filed and withdrawn in stack order: the filings of one key form a chain from the
// innermost element down, and withdrawing the innermost element's filings restores each chain.
// Each lookup, filing and withdrawal takes constant time apart from hashing the name once, so
// the matching stays linear in the text however deep the stack and however alike its names.
class OpenNameIndex {
 public:
  OpenNameIndex(bool ignoreCase, uint64_t seed) : ignoreCase(ignoreCase), seed(seed) {}

  // The mark to withdraw back to: the number of filings so far.
  int Mark() const { return static_cast<int>(filings.size()); }
  // Files the element at depth under every key of its name.
  void File(const XD_CHAR* name, int length, int depth) {
    Hasher hasher(seed, ignoreCase);
    int run = 0;
    for (int i = 0; i < length; ++i) {
      const XD_CHAR c = name[i];
      if (c == 0 || (xmlchar::Unit(c) < 128 && (xmlchar::Class(c) & xmlchar::kPathEnd))) {
        hasher.AddRun(name + run, i - run);
        run = i;
        Add(hasher.Key(i), depth);
      }
    }
    hasher.AddRun(name + run, length - run);
    Add(hasher.Key(length), depth);
  }
  // Withdraws the filings made since mark, innermost first.
  void WithdrawTo(int mark) {
    while (Mark() > mark) {
      const Filing& filing = filings.back();
      const size_t slot = SlotOf(filing.key);
      if (filing.below >= 0) {
        slots[slot].top = filing.below;
      } else {
        Erase(slot);
      }
      filings.pop_back();
    }
  }
  // The innermost depth filed under the key of name for which matches(depth) holds; 0: none.
  template <class Matches>
  int Find(const XD_CHAR* name, int length, Matches matches) const {
    Hasher hasher(seed, ignoreCase);
    hasher.AddRun(name, length);
    for (int at = slots[SlotOf(hasher.Key(length))].top; at >= 0; at = filings[static_cast<size_t>(at)].below) {
      if (matches(filings[static_cast<size_t>(at)].depth)) return filings[static_cast<size_t>(at)].depth;
    }
    return 0;
  }

 private:
  struct Filing {
    uint64_t key;
    int depth;
    int below;  // the filing of the same key before this one, -1: none
  };
  struct Slot {
    uint64_t key;
    int top;  // the innermost filing of the key, -1: an empty slot
  };

  // The key of a name's first characters, taken at any point while they are added. Characters
  // are gathered into 64-bit words, so that the chain of multiplications runs once a word.
  class Hasher {
   public:
    Hasher(uint64_t seed, bool ignoreCase) : h(seed), fold(ignoreCase) {}
    void Add(XD_CHAR c) {
      unsigned u = xmlchar::Unit(c);
      if (u >= 0x80) {
        fold = false;
      } else if (fold && u - 'a' < 26u) {
        u -= 32;
      }
      word |= static_cast<uint64_t>(u) << shift;
      shift += kUnitBits;
      if (shift == 64) {
        h = Mix(h, word);
        word = 0;
        shift = 0;
      }
    }
    // Add for each of n characters; once letters are no longer folded, whole words at a time.
    void AddRun(const XD_CHAR* run, int n) {
      int i = 0;
      if (!fold && kLittleEndian) {
        while (i < n && shift) Add(run[i++]);
        for (; i + kUnitsPerWord <= n; i += kUnitsPerWord) h = Mix(h, xmlchar::Word<uint64_t>(run + i));
      }
      for (; i < n; ++i) Add(run[i]);
    }
    uint64_t Key(int length) const {
      uint64_t k = (shift ? Mix(h, word) : h) ^ (static_cast<uint64_t>(length) * 0x9E3779B97F4A7C15ull);
      k = (k ^ (k >> 30)) * 0xBF58476D1CE4E5B9ull;
      k = (k ^ (k >> 27)) * 0x94D049BB133111EBull;
      return k ^ (k >> 31);
    }

   private:
    static constexpr int kUnitBits = 8 * static_cast<int>(sizeof(XD_CHAR));
    static constexpr int kUnitsPerWord = 64 / kUnitBits;
    // Whether a word read from memory holds its first character in its lowest bits, as Add
    // gathers them.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static constexpr bool kLittleEndian = true;
#else
    static constexpr bool kLittleEndian = false;
#endif
    static uint64_t Mix(uint64_t h, uint64_t w) {
      h = (h ^ w) * 0x9FB21C651E98DF25ull;
      return h ^ (h >> 32);
    }
    uint64_t h;
    uint64_t word = 0;
    int shift = 0;
    bool fold;
  };

  // The slot holding key, or the empty slot where it would go.
  size_t SlotOf(uint64_t key) const {
    const size_t mask = slots.size() - 1;
    size_t at = static_cast<size_t>(key) & mask;
    while (slots[at].top >= 0 && slots[at].key != key) at = (at + 1) & mask;
    return at;
  }
  void Add(uint64_t key, int depth) {
    if ((used + 1) * 2 > slots.size()) Rehash(slots.size() * 2);
    const size_t slot = SlotOf(key);
    const int below = slots[slot].top;
    if (below < 0) ++used;
    slots[slot] = Slot{key, Mark()};
    filings.push_back(Filing{key, depth, below});
  }
  // Empties a slot, moving later slots of its probe run back so that every key stays reachable.
  void Erase(size_t hole) {
    const size_t mask = slots.size() - 1;
    for (size_t at = (hole + 1) & mask; slots[at].top >= 0; at = (at + 1) & mask) {
      const size_t home = static_cast<size_t>(slots[at].key) & mask;
      // The slot at "at" may fill the hole unless its home lies cyclically in (hole, at].
      const bool homeBetween = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
      if (!homeBetween) {
        slots[hole] = slots[at];
        hole = at;
      }
    }
    slots[hole].top = -1;
    --used;
  }
  void Rehash(size_t size) {
    std::vector<Slot> previous(size, Slot{0, -1});
    previous.swap(slots);
    for (const Slot& slot : previous) {
      if (slot.top >= 0) slots[SlotOf(slot.key)] = slot;
    }
  }

  bool ignoreCase;
  uint64_t seed;
  std::vector<Slot> slots = std::vector<Slot>(1024, Slot{0, -1});
  size_t used = 0;
  std::vector<Filing> filings;
};

// A seed for the name keys that differs between processes (the addresses of the library and of
// the stack move with each start) and between documents.
uint64_t NameKeySeed(const void* text, const void* stack) {
  static const char anchor = 0;
  return (reinterpret_cast<uintptr_t>(&anchor) * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<uintptr_t>(text) ^
         (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(stack)) << 17);
}

// The elements opened by one parse and not closed yet, numbered from 1 (the innermost has the
// highest number) above entry 0, the parse root, which is never matched nor popped. Names stay
// in the text: an entry holds the name's offset and length; entry 0's length is one that no end
// tag can have, so that a shortcut comparing an end tag with the top entry's name needs no depth
// check. The stack is held by pointers only, so that the parse loop's stores to records (int
// fields) do not make its position be read again.
//
// An end tag is matched against the top entry first; it nearly always matches there. The first
// end tag that does not turns on an index of the open names (OpenNameIndex), which from then on
// finds the innermost match of any end tag without walking the stack.
class ElemStack {
 public:
  struct Entry {
    int offset;
    int length;
    int pos;
    int childLevel;   // the level of its children (those of the parse root share its level)
    ElemPos* record;  // the record at pos
    int lastChild;    // 0 while it has none; the first child's prev is set when it closes
    int filed;        // the index's mark before this entry's filings
  };

  ElemStack(const ElemStack&) = delete;
  ElemStack& operator=(const ElemStack&) = delete;
  ElemStack(const XD_CHAR* text, bool ignoreCase, int rootPos, ElemPos* rootRecord, int rootLastChild)
      : text(text), ignoreCase(ignoreCase) {
    base = inlineEntries;
    top = base;
    limit = base + kInlineEntries;
    *top = Entry{0, ElemMaxEndTagLength, rootPos, rootRecord->Level(), rootRecord, rootLastChild, 0};
  }
  int Depth() const { return static_cast<int>(top - base); }
  Entry& Top() { return *top; }
  Entry& At(int d) { return base[d]; }
  void Push(int offset, int length, int pos, ElemPos* record) {
    if (top + 1 == limit) Grow();
    const int childLevel = top->childLevel + 1;
    *++top = Entry{offset, length, pos, childLevel, record, 0, 0};
    if (__builtin_expect(index != nullptr, 0)) File(*top);
  }
  void Pop() {
    if (__builtin_expect(index != nullptr, 0)) index->WithdrawTo(top->filed);
    --top;
  }
  void PopTo(int newDepth) {
    while (Depth() > newDepth) Pop();
  }
  // The depth of the innermost entry whose name matches the scanner's token, 0 when none does.
  int FindMatch(const TokenPos& scanner) {
    const int d = Depth();
    if (d == 0) return 0;
    const Entry& last = At(d);
    if (scanner.Match(text + last.offset, last.length)) return d;
    if (!index) {
      index.reset(new OpenNameIndex(ignoreCase, NameKeySeed(text, this)));
      for (int i = 1; i <= d; ++i) File(At(i));
    }
    return index->Find(text + scanner.left, scanner.right - scanner.left + 1, [this, &scanner](int depth) {
      const Entry& entry = At(depth);
      return scanner.Match(text + entry.offset, entry.length);
    });
  }

 private:
  void Grow() {
    const size_t depth = static_cast<size_t>(top - base);
    const size_t room = static_cast<size_t>(limit - base);
    if (entries.empty()) entries.assign(base, limit);
    entries.resize(room * 2);
    base = entries.data();
    top = base + depth;
    limit = base + entries.size();
  }
  void File(Entry& entry) {
    entry.filed = index->Mark();
    index->File(text + entry.offset, entry.length, static_cast<int>(&entry - base));
  }

  const XD_CHAR* text;
  bool ignoreCase;
  // A shallow document's entries stay in the object itself; a deeper one moves them to entries.
  static constexpr int kInlineEntries = 64;
  Entry inlineEntries[kInlineEntries];
  std::vector<Entry> entries;
  Entry* base;   // entries[0], the parse root
  Entry* top;    // the innermost open element, or base
  Entry* limit;  // the end of the room
  std::unique_ptr<OpenNameIndex> index;  // null until an end tag misses the top entry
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
    if (!x_ResultTextFull(resultText)) resultText += records;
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
      if (!x_ResultTextFull(resultText)) {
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
    if (!posDeletedHead && posFresh == elemTree.GetSize()) {
      const long long made = posFresh - freshAtStart;
      const long long left = textEnd - offset;
      const long long rest = made < 256 ? 0 : std::min(made * left / std::max(offset, 1), left / 3 + 1);
      const long long want = posFresh + std::max<long long>(rest + rest / 8 + 16, posFresh / 2);
      x_AllocElemPos(static_cast<int>(std::min<long long>(want, INT_MAX / 2)));
      for (int d = 0; d <= stack.Depth(); ++d) stack.At(d).record = &Elem(stack.At(d).pos);
    }
    return x_GetFreePos();
  };

  int next = 0;
  bool afterLongTag = false;
  for (;;) {
    const int at = next;
    if (at >= textEnd) break;
    // Text and whitespace need nothing but a skip to the next "<".
    if (text[at] != '<') {
      next = xmlchar::FindNear(text, at, textEnd, '<');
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
    // A start tag is read from masks when they tell; every other node by ParseNode. Right after
    // a start tag too long for the masks' window the next one is likely as long, as in a list of
    // entries: it goes to ParseNode at once rather than after a window read in vain.
    const bool startTag = (xmlchar::Class(after) & xmlchar::kNameStart) != 0;
    xmlchar::StartTagScan tag;
    if (!startTag || afterLongTag || !xmlchar::ScanStartTag(text, at, textEnd, tag)) {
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
          if (!x_ResultTextFull(resultText)) {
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
    afterLongTag = tagLength > xmlchar::kLongestScannedTag;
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
      freshEnd = posDeletedHead ? fresh : std::min(elemTree.GetSize(), ((fresh >> 16) + 1) << 16);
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

namespace {

// The records a short document's table holds in itself.
constexpr size_t kShortDocRecords = ElemPosTree::kInlineRecords;

}  // namespace

bool CXmlDoc::x_ParseDoc() {
  x_NewChangeStamp();
  x_SetPos(0, 0, 0);
  savedPosMaps.ReleaseMaps();
  posFresh = 1;
  size_t length = docText.size();
  // One record per 32 characters, and never less than a short document needs, so that the
  // empty document of a new object already holds the records of a short text parsed next.
  x_AllocElemPos(static_cast<int>(std::min<size_t>(std::max<size_t>(length / 64 + 8, kShortDocRecords), INT_MAX / 2)));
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
    elemTree.Release();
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
  if (elemTree.GetSize() == 0) return false;
  const ElemPos& root = Elem(0);
  if (docFlags & DocFlagReadFile) return !root.IsFlag(ElemFlagNotWellFormed);
  if (root.IsFlag(ElemFlagNotWellFormed) || !root.firstChild) return false;
  return Elem(root.firstChild).next == 0;
}
