// Navigation: paths, FindElem and its relatives, FindNode, IntoElem and OutOfElem.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "XmlCharClass.h"
#include "XmlDoc.h"
#include "XmlStreamReader.h"

namespace {

bool IsPathEnd(XD_CHAR c) { return c == 0 || (xmlchar::Unit(c) < 128 && (xmlchar::Class(c) & xmlchar::kPathEnd)); }

// The parsed form of a name given to FindElem.
//   type 0: any element; 1: relative to the cursor ("a/b"); 2: absolute ("/a/b");
//   3: anywhere after the cursor ("//a"), one step only; -1: invalid, finds nothing.
// A step is a name or "*", optionally followed by a predicate: [N] (the N-th match, from 1),
// [@name] or [@name=value] (value in either quotes or bare up to "]"), or [child] (a child of
// that name). "/@name" after the last step is allowed and ignored by the search.
class PathPos {
 public:
  explicit PathPos(const XD_CHAR* text) : path(text) {
    if (!path || !*path) return;
    if (path[0] == '/') {
      pathType = path[1] == '/' ? 3 : 2;
      index = pathType == 3 ? 2 : 1;
    } else {
      pathType = 1;
    }
    firstStep = index;
    if (!Validate()) pathType = -1;
    index = firstStep;
  }

  int Type() const { return pathType; }
  const XD_CHAR* Step() const { return path + index; }
  bool StepIsAny() const { return path[index] == '*'; }
  bool AtEnd() const { return path[index] == 0 || index == attribNameIndex - 2; }
  void SkipStepName() { index = StepIsAny() ? index + 1 : WordEnd(index); }
  bool HasPredicate() const { return path[index] == '['; }
  // Moves past "/" to the next step.
  void NextStep() { ++index; }

  const XD_CHAR* path;
  int pathType = 0;
  int index = 0;
  int firstStep = 0;
  int attribNameIndex = 0;

  int WordEnd(int at) const {
    while (!IsPathEnd(path[at])) ++at;
    return at;
  }

 private:
  // Walks the whole path once; false when it is malformed.
  bool Validate() {
    for (;;) {
      if (path[index] == 0) return false;
      SkipStepName();
      if (path[index] == '[') {
        int at = index + 1;
        XD_CHAR c = path[at];
        if (c >= '1' && c <= '9') {
          while (path[at] >= '0' && path[at] <= '9') ++at;
        } else if (c == '@') {
          at = WordEnd(at + 1);
          if (path[at] == '=') {
            XD_CHAR quote = path[at + 1];
            if (quote == '\'' || quote == '"') {
              at += 2;
              while (path[at] && path[at] != quote) ++at;
              if (!path[at]) return false;
              ++at;
            } else {
              while (path[at] && path[at] != ']') ++at;
            }
          }
        } else {
          at = WordEnd(at);
        }
        if (path[at] != ']') return false;
        index = at + 1;
      }
      if (path[index] == 0) return true;
      if (path[index] != '/') return false;
      if (path[index + 1] == '@') {
        attribNameIndex = index + 2;
        int end = WordEnd(attribNameIndex);
        return path[end] == 0;
      }
      if (pathType == 3) return false;
      ++index;
    }
  }
};


// Whether the element at start has a tag name that matches name (a path step).
bool TagMatches(const XD_STR& text, int flags, int start, const XD_CHAR* name) {
  if (!(flags & DocFlagIgnoreCase)) {
    // The tag name runs from start + 1 to the first character that ends a name token; it
    // matches when the step has the same characters and then ends.
    const XD_CHAR* tag = text.c_str() + start + 1;
    const XD_CHAR* tagEnd = text.c_str() + text.size();
    int i = 0;
    while (tag + i < tagEnd && tag[i] == name[i] && !(xmlchar::Class(tag[i]) & xmlchar::kTokenEnd)) ++i;
    const bool tagEnds = tag + i == tagEnd || (xmlchar::Class(tag[i]) & xmlchar::kTokenEnd);
    return i > 0 && tagEnds && IsPathEnd(name[i]);
  }
  TokenPos token(text.c_str(), flags, static_cast<int>(text.size()));
  token.next = start + 1;
  return token.FindName() && token.Match(name);
}

// A step's predicate, read from the path once per step of a search rather than once for
// every candidate element.
struct StepPredicate {
  enum Kind { kNone, kPosition, kAttrib, kChild };
  int stepStart = -1;  // the path index the step was read at; -1: nothing read yet
  int nameEnd = 0;     // the path index after the step's name
  // The step's name holds no character that ends a tag's name token, so a tag matches exactly
  // when its name has the step's characters and ends there.
  bool plainName = false;
  int after = 0;       // the path index after the closing "]"
  Kind kind = kNone;
  int position = 0;                    // kPosition: N of [N], saturated
  const XD_CHAR* name = nullptr;       // kAttrib: the attribute name; kChild: the child's name
  int plainNameLength = 0;             // kAttrib: the name's length when it is a plain name, else 0
  const XD_CHAR* value = nullptr;      // kAttrib: the value to compare, null for [@name]
  int valueLength = 0;
  bool valueHasReference = false;      // the value holds "&", so it is compared unescaped
  // The value holds neither "&" nor '"', so a tag's quoted raw value equals it exactly when it
  // has its characters: see ValueInPlace.
  bool plainValue = false;

  // A step name[@attrib='value'] of plain names and a plain value: ValueInPlace can compare.
  bool InPlaceStep() const { return kind == kAttrib && plainName && plainNameLength && plainValue; }

  void Read(const PathPos& path) {
    stepStart = path.index;
    PathPos reader = path;
    reader.SkipStepName();
    nameEnd = reader.index;
    plainName = nameEnd > stepStart;
    for (int at = stepStart; at < nameEnd && plainName; ++at) {
      plainName = !(xmlchar::Class(path.path[at]) & xmlchar::kTokenEnd);
    }
    kind = kNone;
    if (!reader.HasPredicate()) return;
    const XD_CHAR* p = path.path;
    int at = nameEnd + 1;
    if (p[at] >= '1' && p[at] <= '9') {
      // A position past any count of siblings stays there instead of wrapping.
      kind = kPosition;
      position = 0;
      for (; p[at] >= '0' && p[at] <= '9'; ++at) {
        const int digit = p[at] - '0';
        position = position > (INT_MAX - digit) / 10 ? INT_MAX : position * 10 + digit;
      }
    } else if (p[at] == '@') {
      kind = kAttrib;
      name = p + at + 1;
      const int wordEnd = path.WordEnd(at + 1);
      plainNameLength = wordEnd - (at + 1);
      for (int i = at + 1; i < wordEnd && plainNameLength; ++i) {
        if (xmlchar::Class(p[i]) & xmlchar::kTokenEnd) plainNameLength = 0;
      }
      value = nullptr;
      valueLength = 0;
      plainValue = false;
      at = wordEnd;
      if (p[wordEnd] == '=') {
        int valueStart = wordEnd + 1;
        int valueEnd;
        if (p[valueStart] == '\'' || p[valueStart] == '"') {
          XD_CHAR quote = p[valueStart++];
          valueEnd = valueStart;
          while (p[valueEnd] != quote) ++valueEnd;
          at = valueEnd + 1;
        } else {
          valueEnd = valueStart;
          while (p[valueEnd] != ']') ++valueEnd;
          at = valueEnd;
        }
        value = p + valueStart;
        valueLength = valueEnd - valueStart;
        valueHasReference = xmlchar::Find(value, 0, valueLength, '&') < valueLength;
        plainValue = !valueHasReference && xmlchar::Find(value, 0, valueLength, '"') == valueLength;
      }
    } else {
      kind = kChild;
      name = p + at;
      at = path.WordEnd(at);
    }
    // at stands on the closing "]", where Validate found it.
    after = at + 1;
  }
};

// A path x_FindElem searched, validated and with its steps read. The paths searched lately in
// a thread are kept (up to kKept paths of at most kLongestKept characters; then all are
// dropped), so that a path searched again is neither validated nor read again. A path is held
// as a copy that its parsed form points into; a path is the same when its text is the same,
// compared whole. What Of returns is valid until the thread's next call.
class ParsedPath {
 public:
  static constexpr size_t kKept = 256;
  static constexpr size_t kLongestKept = 512;
  using Chars = XD_STRVIEW;

  explicit ParsedPath(Chars source) : text(source), path(text.c_str()) {}

  // The parsed form of text (not null).
  static ParsedPath& Of(const XD_CHAR* text) {
    thread_local std::unordered_map<Chars, std::unique_ptr<ParsedPath>, std::hash<Chars>, XdSameText> kept;
    const Chars key(text);
    if (key.size() > kLongestKept) {
      thread_local std::unique_ptr<ParsedPath> unkept;
      unkept = std::make_unique<ParsedPath>(key);
      return *unkept;
    }
    const auto found = kept.find(key);
    if (found != kept.end()) return *found->second;
    if (kept.size() >= kKept) kept.clear();
    auto parsed = std::make_unique<ParsedPath>(key);
    ParsedPath& added = *parsed;
    kept.emplace(Chars(added.text), std::move(parsed));
    return added;
  }

  // The path, validated, at its first step.
  const PathPos& Path() const { return path; }

  // The predicate of the step at the path index at.index, read on first request.
  const StepPredicate& Step(const PathPos& at) {
    for (const StepPredicate& step : steps) {
      if (step.stepStart == at.index) return step;
    }
    steps.emplace_back();
    steps.back().Read(at);
    return steps.back();
  }

 private:
  const XD_STR text;
  const PathPos path;
  std::deque<StepPredicate> steps;  // read steps stay where they are as others are added
};

// The index of the first of the first length characters where a and b differ, else length.
// Where the byte order allows, characters are compared a machine word at a time, the last word
// overlapping the one before it.
inline int FirstDifference(const XD_CHAR* a, const XD_CHAR* b, int length) {
  int i = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr int kWordChars = static_cast<int>(sizeof(uint64_t) / sizeof(XD_CHAR));
  constexpr int kCharBits = static_cast<int>(8 * sizeof(XD_CHAR));
  if (length >= kWordChars) {
    for (;; i += kWordChars) {
      if (i + kWordChars > length) i = length - kWordChars;
      uint64_t left, right;
      std::memcpy(&left, a + i, sizeof left);
      std::memcpy(&right, b + i, sizeof right);
      if (left != right) return i + __builtin_ctzll(left ^ right) / kCharBits;
      if (i + kWordChars == length) return length;
    }
  }
#endif
  while (i < length && a[i] == b[i]) ++i;
  return i;
}

inline bool SameChars(const XD_CHAR* a, const XD_CHAR* b, int length) { return FirstDifference(a, b, length) == length; }

// TagMatches for a step read into predicate.
bool StepMatches(const XD_STR& text, int flags, int start, const XD_CHAR* step, const StepPredicate& predicate) {
  const int length = predicate.nameEnd - predicate.stepStart;
  if ((flags & DocFlagIgnoreCase) || !predicate.plainName || start + 1 + length >= static_cast<int>(text.size())) {
    return TagMatches(text, flags, start, step);
  }
  const XD_CHAR* tag = text.c_str() + start + 1;
  return SameChars(tag, step, length) && (xmlchar::Class(tag[length]) & xmlchar::kTokenEnd);
}

// The value of attrib when it stands first in e's start tag, written name="value" (the usual
// form, and the first pair the general lookup would reach), as raw text; false when the tag
// starts otherwise. nameEnd: where e's tag name ends (0: not known); attribLength: the length
// of attrib, a plain name compared case and all (0: it is not).
bool FirstQuotedValue(const XD_STR& text, const ElemPos& e, int nameEnd, const XD_CHAR* attrib, int attribLength,
                      const XD_CHAR** raw, int* rawLength) {
  int valueStart, valueEnd;
  if (!nameEnd || !attribLength ||
      !TokenPos::QuotedPairAt(text.c_str(), nameEnd, e.start + e.StartTagLength(), attrib, attribLength, &valueStart,
                              &valueEnd)) {
    return false;
  }
  *raw = text.c_str() + valueStart;
  *rawLength = valueEnd - valueStart;
  return true;
}

// The raw value of e's attribute attrib: FirstQuotedValue, else the general lookup; false when
// e has no such attribute.
bool RawAttribValue(const XD_STR& text, int flags, const ElemPos& e, int nameEnd, const XD_CHAR* attrib,
                    int attribLength, const XD_CHAR** raw, int* rawLength) {
  if ((flags & DocFlagIgnoreCase) == 0 && FirstQuotedValue(text, e, nameEnd, attrib, attribLength, raw, rawLength)) {
    return true;
  }
  TokenPos token(text.c_str(), flags, e.start + e.StartTagLength());
  token.next = e.start + 1;
  if (!token.FindAttribAfter(attrib, nameEnd)) return false;
  *raw = text.c_str() + token.left;
  *rawLength = token.right - token.left + 1;
  return true;
}

enum class InPlace { kEqual, kDifferent, kUnknown };

// The predicate's plain value compared with the raw value of the attribute FirstQuotedValue
// would read, in place: where the two first differ on a character other than "&", no
// reference can make them equal once unescaped. kUnknown: FirstQuotedValue would not read the
// tag, or a reference decides.
inline InPlace ValueInPlace(const XD_STR& text, const ElemPos& e, int nameEnd, const StepPredicate& predicate) {
  const int attribLength = predicate.plainNameLength;
  const int tagEnd = e.start + e.StartTagLength();
  const int valueStart = nameEnd + attribLength + 3;
  const XD_CHAR* at = text.c_str();
  if (valueStart >= tagEnd || at[nameEnd] != ' ' || at[valueStart - 2] != '=' || at[valueStart - 1] != '"' ||
      !SameChars(predicate.name, at + nameEnd + 1, attribLength)) {
    return InPlace::kUnknown;
  }
  // The predicate's value holds no '"' and no "&": the raw value, up to its closing quote,
  // first differs from it where the quote or a reference stands, or where the two differ.
  const int compared = std::min(predicate.valueLength, tagEnd - valueStart);
  const int differs = valueStart + FirstDifference(at + valueStart, predicate.value, compared);
  if (differs >= tagEnd || at[differs] == '&') return InPlace::kUnknown;
  if (at[differs] == '"') return differs - valueStart == predicate.valueLength ? InPlace::kEqual : InPlace::kDifferent;
  // The raw value goes on past the difference: FirstQuotedValue reads it when it ends in the tag.
  return xmlchar::Find(at, differs, tagEnd, '"') < tagEnd ? InPlace::kDifferent : InPlace::kUnknown;
}

// For a step that InPlaceStep accepts, in a document compared case and all: the first of
// candidate and its next siblings that the step may match, passing over those whose name
// differs or whose value ValueInPlace finds different; 0 when there is none. elem reads a
// record.
template <typename Records>
int NextInPlaceCandidate(const Records& elem, const XD_STR& text, int candidate, const XD_CHAR* step,
                         const StepPredicate& predicate) {
  const int length = predicate.nameEnd - predicate.stepStart;
  const int textLength = static_cast<int>(text.size());
  for (; candidate; candidate = elem(candidate).next) {
    const ElemPos& e = elem(candidate);
    const int nameEnd = e.start + 1 + length;
    if (nameEnd >= textLength) return candidate;  // StepMatches decides
    const XD_CHAR* tag = text.c_str() + e.start + 1;
    if (tag[0] != step[0] || !SameChars(tag, step, length) || !(xmlchar::Class(tag[length]) & xmlchar::kTokenEnd)) {
      continue;
    }
    if (ValueInPlace(text, e, nameEnd, predicate) != InPlace::kDifferent) return candidate;
  }
  return 0;
}

// For a step that InPlaceStep accepts, in a document compared case and all, searched from
// firstChild, the first child of parent: the child the search finds, from the document's
// child index (0: none), or ChildIndex::kUnknown. A child is read for the index as
// NextInPlaceCandidate and AttribMatches read it; one whose raw value holds a reference, which
// only the unescaped comparison decides, leaves its group unindexed.
template <typename Records>
int IndexedChild(ChildIndex& index, uint64_t stamp, int flags, const Records& elem, const XD_STR& text, int parent,
                 int firstChild, const XD_CHAR* step, const StepPredicate& predicate) {
  using Chars = ChildIndex::Chars;
  const int length = predicate.nameEnd - predicate.stepStart;
  const int textLength = static_cast<int>(text.size());
  auto read = [&](int pos, Chars* raw) {
    const ElemPos& e = elem(pos);
    const int nameEnd = e.start + 1 + length;
    if (nameEnd >= textLength) return ChildIndex::Child::kUndecided;
    const XD_CHAR* tag = text.c_str() + e.start + 1;
    if (!SameChars(tag, step, length) || !(xmlchar::Class(tag[length]) & xmlchar::kTokenEnd)) {
      return ChildIndex::Child::kOther;
    }
    const XD_CHAR* value;
    int valueLength;
    if (!RawAttribValue(text, flags, e, nameEnd, predicate.name, predicate.plainNameLength, &value, &valueLength)) {
      return ChildIndex::Child::kOther;
    }
    if (xmlchar::Find(value, 0, valueLength, '&') < valueLength) return ChildIndex::Child::kUndecided;
    *raw = Chars(value, static_cast<size_t>(valueLength));
    return ChildIndex::Child::kValue;
  };
  return index.FirstChild(
      stamp, flags, parent, Chars(step, static_cast<size_t>(length)),
      Chars(predicate.name, static_cast<size_t>(predicate.plainNameLength)),
      Chars(predicate.value, static_cast<size_t>(predicate.valueLength)), firstChild,
      [&elem](int pos) { return elem(pos).next; }, read);
}

// Whether the element e has the predicate's attribute and, when the predicate gives a value,
// whether the attribute's value equals it (both unescaped). nameEnd: where e's tag name ends,
// when known (0: not known).
bool AttribMatches(const XD_STR& text, int flags, const ElemPos& e, const StepPredicate& predicate, int nameEnd) {
  if (predicate.plainValue && nameEnd && predicate.plainNameLength && !(flags & DocFlagIgnoreCase)) {
    const InPlace answer = ValueInPlace(text, e, nameEnd, predicate);
    if (answer != InPlace::kUnknown) return answer == InPlace::kEqual;
  }
  const XD_CHAR* raw;
  int rawLength;
  if (!RawAttribValue(text, flags, e, nameEnd, predicate.name, predicate.plainNameLength, &raw, &rawLength)) {
    return false;
  }
  if (!predicate.value) return true;
  const XD_CHAR* value = predicate.value;
  const int valueLength = predicate.valueLength;
  if (rawLength == valueLength && std::equal(raw, raw + rawLength, value)) return true;
  if (!predicate.valueHasReference && xmlchar::Find(raw, 0, rawLength, '&') == rawLength) return false;
  return CXmlDoc::UnescapeText(raw, rawLength) == CXmlDoc::UnescapeText(value, valueLength);
}

// Whether the value of e's attribute attrib, unescaped, equals value; an absent attribute reads
// as empty, as GetAttrib gives it. nameEnd and attribLength as for FirstQuotedValue.
bool AttribEquals(const XD_STR& text, int flags, const ElemPos& e, const XD_CHAR* attrib, int attribLength,
                  const XD_STR& value, int nameEnd) {
  const XD_CHAR* raw;
  int rawLength;
  if (!RawAttribValue(text, flags, e, nameEnd, attrib, attribLength, &raw, &rawLength)) return value.empty();
  if (xmlchar::Find(raw, 0, rawLength, '&') == rawLength) {
    return static_cast<size_t>(rawLength) == value.size() && std::equal(raw, raw + rawLength, value.c_str());
  }
  return CXmlDoc::UnescapeText(raw, rawLength) == value;
}

}  // namespace

bool CXmlDoc::FindElemByAttrib(XD_CSTR name, XD_CSTR attrib, const XD_STR& value) {
  if (streamReader && attrib) {
    while (x_StreamFindElem(name)) {
      if (x_GetAttrib(posMain, attrib) == value) return true;
    }
    return false;
  }
  if ((docFlags & DocFlagWriteFile) || elemTree.GetSize() == 0 || !name || !attrib) return false;
  PathPos path(name);
  if (path.Type() == 1 && !path.StepIsAny()) path.SkipStepName();
  if (path.Type() != 1 || path.path[path.index] != 0) {
    // Not one tag name as FindElem reads it: a path, "*", or nothing that FindElem finds.
    bool found = false;
    while (!found && FindElem(name)) found = GetAttrib(attrib) == value;
    return found;
  }
  // A plain name, compared case and all, matches a tag that has its characters and then ends;
  // the attributes are then read from there.
  const bool exact = !(docFlags & DocFlagIgnoreCase);
  const int nameLength = exact ? xmlchar::PlainNameLength(name) : 0;
  const int attribLength = exact ? xmlchar::PlainNameLength(attrib) : 0;
  const int textLength = static_cast<int>(docText.size());
  int passed = 0;
  bool found = false;
  for (int candidate = posMain ? Elem(posMain).next : Elem(posParent).firstChild; candidate && !found;
       candidate = Elem(candidate).next) {
    const ElemPos& e = Elem(candidate);
    int nameEnd = 0;
    if (nameLength && e.start + 1 + nameLength < textLength) {
      const XD_CHAR* tag = docText.c_str() + e.start + 1;
      if (tag[0] != name[0] || !std::equal(name + 1, name + nameLength, tag + 1) ||
          !(xmlchar::Class(tag[nameLength]) & xmlchar::kTokenEnd)) {
        continue;
      }
      nameEnd = e.start + 1 + nameLength;
    } else if (!TagMatches(docText, docFlags, e.start, name)) {
      continue;
    }
    passed = candidate;
    found = AttribEquals(docText, docFlags, e, attrib, attribLength, value, nameEnd);
  }
  if (passed) x_SetPos(Elem(passed).parent, passed, 0);
  return found;
}

int CXmlDoc::x_StreamStepMatch(int pos, XD_CSTR text) const {
  PathPos path(text);
  const int type = path.Type();
  if (type == 0) return 1;
  if (type != 1) return -1;
  const int stepStart = path.index;
  const XD_CHAR* step = path.Step();
  const bool any = path.StepIsAny();
  StepPredicate predicate;
  predicate.Read(path);
  if (predicate.kind == StepPredicate::kChild) return -1;
  path.index = predicate.kind == StepPredicate::kNone ? predicate.nameEnd : predicate.after;
  if (!path.AtEnd()) return -1;
  if (!pos) return 1;
  const ElemPos& e = Elem(pos);
  if (!any && !StepMatches(docText, docFlags, e.start, step, predicate)) return 0;
  if (predicate.kind == StepPredicate::kAttrib) {
    const int nameEnd = any || !predicate.plainName ? 0 : e.start + 1 + predicate.nameEnd - stepStart;
    return AttribMatches(docText, docFlags, e, predicate, nameEnd) ? 1 : 0;
  }
  return predicate.kind == StepPredicate::kPosition ? predicate.position : 1;
}

int CXmlDoc::x_NextInOrder(int pos) const {
  if (Elem(pos).firstChild) return Elem(pos).firstChild;
  while (pos) {
    if (Elem(pos).next) return Elem(pos).next;
    pos = Elem(pos).parent;
  }
  return 0;
}

int CXmlDoc::x_FindElem(int parent, int main, XD_CSTR text) {
  ParsedPath& parsed = ParsedPath::Of(text ? text : XD_T(""));
  PathPos path = parsed.Path();
  const int type = path.Type();
  if (type < 0) return 0;
  int candidate;
  if (type == 3) {
    int from = main ? main : parent;
    candidate = Elem(from).firstChild;
    for (int at = from; !candidate && at; at = Elem(at).parent) candidate = Elem(at).next;
  } else if (type == 2) {
    candidate = Elem(0).firstChild;
  } else {
    candidate = main ? Elem(main).next : Elem(parent).firstChild;
    if (type == 0) return candidate;
  }
  // The parent whose first child the current step's search starts at, else -1: only such a
  // search may take its answer from the child index.
  int stepParent = InStreamingMode() ? -1 : type == 2 ? 0 : type == 1 && !main ? parent : -1;
  const StepPredicate* read = nullptr;
  const bool exact = !(docFlags & DocFlagIgnoreCase);
  const auto records = [this](int pos) -> const ElemPos& { return Elem(pos); };
  while (candidate) {
    const int stepStart = path.index;
    const XD_CHAR* step = path.Step();
    const bool any = path.StepIsAny();
    if (!read || read->stepStart != stepStart) read = &parsed.Step(path);
    const StepPredicate& predicate = *read;
    if (type != 3 && exact && !any && predicate.InPlaceStep()) {
      if (stepParent >= 0) {
        const int indexed = IndexedChild(childIndex, changeStamp, docFlags, records, docText, stepParent, candidate,
                                         step, predicate);
        if (indexed != ChildIndex::kUnknown) candidate = indexed;
        stepParent = -1;
        if (!candidate) break;
      }
      candidate = NextInPlaceCandidate(records, docText, candidate, step, predicate);
      if (!candidate) break;
    }
    const ElemPos& e = Elem(candidate);
    bool match = any || StepMatches(docText, docFlags, e.start, step, predicate);
    if (match) {
      path.index = predicate.nameEnd;
      switch (predicate.kind) {
        case StepPredicate::kNone:
          break;
        case StepPredicate::kPosition:
          for (int n = predicate.position; n > 1; --n) {
            do {
              candidate = Elem(candidate).next;
            } while (candidate && !any && !StepMatches(docText, docFlags, Elem(candidate).start, step, predicate));
            if (!candidate) return 0;
          }
          break;
        case StepPredicate::kAttrib:
          match = AttribMatches(docText, docFlags, Elem(candidate), predicate,
                                any || !predicate.plainName ? 0 : e.start + 1 + predicate.nameEnd - stepStart);
          break;
        case StepPredicate::kChild: {
          bool found = false;
          for (int child = Elem(candidate).firstChild; child && !found; child = Elem(child).next) {
            found = TagMatches(docText, docFlags, Elem(child).start, predicate.name);
          }
          match = found;
          break;
        }
      }
      if (match && predicate.kind != StepPredicate::kNone) path.index = predicate.after;
      if (match) {
        if (path.AtEnd()) return candidate;
        path.NextStep();
        stepParent = candidate;
        candidate = Elem(candidate).firstChild;
        continue;
      }
      path.index = stepStart;
    }
    stepParent = -1;
    candidate = type == 3 ? x_NextInOrder(candidate) : Elem(candidate).next;
  }
  return 0;
}

bool CXmlDoc::FindElem(XD_CSTR name) {
  if (streamReader) return x_StreamFindElem(name);
  if ((docFlags & DocFlagWriteFile) || elemTree.GetSize() == 0) return false;
  if (!name || !*name) {
    // Any element: the next sibling, as x_FindElem gives it, without reading a path.
    const int next = posMain ? Elem(posMain).next : Elem(posParent).firstChild;
    if (!next) return false;
    x_SetPos(Elem(next).parent, next, 0);
    return true;
  }
  int found = x_FindElem(posParent, posMain, name);
  if (!found) return false;
  x_SetPos(Elem(found).parent, found, 0);
  return true;
}

bool CXmlDoc::FindChildElem(XD_CSTR name) {
  if (InStreamingMode() || elemTree.GetSize() == 0) return false;
  if (!posMain && !FindElem()) return false;
  int found = x_FindElem(posMain, posChild, name);
  if (!found) return false;
  int main = Elem(found).parent;
  x_SetPos(main ? Elem(main).parent : 0, main, found);
  return true;
}

namespace {

bool NameMatches(const XD_STR& text, int flags, int start, const XD_CHAR* name) {
  return !name || !*name || TagMatches(text, flags, start, name);
}

}  // namespace

bool CXmlDoc::FindPrevElem(XD_CSTR name) {
  if (InStreamingMode() || elemTree.GetSize() == 0) return false;
  int first = Elem(posParent).firstChild;
  int candidate = posMain ? (posMain == first ? 0 : Elem(posMain).prev) : (first ? Elem(first).prev : 0);
  while (candidate && !NameMatches(docText, docFlags, Elem(candidate).start, name)) {
    candidate = candidate == first ? 0 : Elem(candidate).prev;
  }
  if (!candidate) return false;
  x_SetPos(posParent, candidate, 0);
  return true;
}

bool CXmlDoc::FindPrevChildElem(XD_CSTR name) {
  if (InStreamingMode() || elemTree.GetSize() == 0) return false;
  if (!posMain && !FindElem()) return false;
  int first = Elem(posMain).firstChild;
  int candidate = posChild ? (posChild == first ? 0 : Elem(posChild).prev) : (first ? Elem(first).prev : 0);
  while (candidate && !NameMatches(docText, docFlags, Elem(candidate).start, name)) {
    candidate = candidate == first ? 0 : Elem(candidate).prev;
  }
  if (!candidate) return false;
  x_SetPos(posParent, posMain, candidate);
  return true;
}

bool CXmlDoc::IntoElem() {
  if (!posMain || nodeType != NodeElement) return false;
  if (streamReader) {
    if (!streamReader->IntoElement()) return false;
    x_SetPos(0, 0, 0);
    return true;
  }
  x_SetPos(posMain, posChild, 0);
  return true;
}

bool CXmlDoc::OutOfElem() {
  if (streamReader) {
    if (!streamReader->OutOfElement()) return false;
    x_SetPos(0, 0, 0);
    return true;
  }
  if (!posParent) return false;
  x_SetPos(Elem(posParent).parent, posParent, posMain);
  return true;
}

int CXmlDoc::FindNode(int typeMask) {
  if (InStreamingMode() || elemTree.GetSize() == 0) return 0;
  const ElemPos& parent = Elem(posParent);
  const int contentEnd = posParent ? parent.start + parent.length - parent.EndTagLength()
                                   : static_cast<int>(docText.size());
  TokenPos token(docText.c_str(), docFlags, contentEnd);
  if (nodeLength) {
    token.next = nodeOffset + nodeLength;
  } else if (posMain) {
    token.next = Elem(posMain).start + Elem(posMain).length;
  } else {
    token.next = parent.StartContent();
  }
  // The records decide where elements are; the text between two of them is read node by node
  // and never past the next element, so a found node always lies between its neighbours.
  NodePos node;
  int previous = posMain;
  for (;;) {
    const int element = previous ? Elem(previous).next : parent.firstChild;
    const int limit = element ? Elem(element).start : contentEnd;
    if (token.next >= limit) {
      if (!element) return 0;
      if (!typeMask || (typeMask & NodeElement)) {
        x_SetPos(posParent, element, 0);
        return NodeElement;
      }
      previous = element;
      token.next = Elem(element).start + Elem(element).length;
      continue;
    }
    token.textLength = limit;
    int type = token.ParseNode(node);
    if (type == 0) type = NodeLoneEndTag;
    if (type < 0 || type == NodeElement || (typeMask && !(typeMask & type))) continue;
    x_SetPos(posParent, previous, 0);
    nodeType = type;
    nodeOffset = node.start;
    nodeLength = node.length;
    return type;
  }
}
