// Navigation: paths, FindElem and its relatives, FindNode, IntoElem and OutOfElem.
#include <algorithm>
#include <climits>

#include "XmlCharClass.h"
#include "XmlDoc.h"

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

// Whether the element e has the attribute whose name starts the path at name (ended by "=" or
// "]"), and, when value is given, whether the attribute's value equals value (both unescaped).
bool AttribMatches(const XD_STR& text, int flags, const ElemPos& e, const XD_CHAR* name, const XD_CHAR* value,
                   int valueLength) {
  TokenPos token(text.c_str(), flags, e.start + e.StartTagLength());
  token.next = e.start + 1;
  if (!token.FindAttrib(name)) return false;
  if (!value) return true;
  const XD_CHAR* raw = text.c_str() + token.left;
  const int rawLength = token.right - token.left + 1;
  const XD_CHAR* rawEnd = raw + rawLength;
  const XD_CHAR* valueEnd = value + valueLength;
  if (std::find(raw, rawEnd, XD_CHAR('&')) == rawEnd && std::find(value, valueEnd, XD_CHAR('&')) == valueEnd) {
    return rawLength == valueLength && std::equal(raw, rawEnd, value);
  }
  return CXmlDoc::UnescapeText(raw, rawLength) == CXmlDoc::UnescapeText(value, valueLength);
}

}  // namespace

int CXmlDoc::x_NextInOrder(int pos) const {
  if (Elem(pos).firstChild) return Elem(pos).firstChild;
  while (pos) {
    if (Elem(pos).next) return Elem(pos).next;
    pos = Elem(pos).parent;
  }
  return 0;
}

int CXmlDoc::x_FindElem(int parent, int main, XD_CSTR text) {
  PathPos path(text);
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
  while (candidate) {
    const ElemPos& e = Elem(candidate);
    const int stepStart = path.index;
    const XD_CHAR* step = path.Step();
    const bool any = path.StepIsAny();
    bool match = any || TagMatches(docText, docFlags, e.start, step);
    if (match) {
      path.SkipStepName();
      if (path.HasPredicate()) {
        const XD_CHAR* p = path.path;
        int at = path.index + 1;
        if (p[at] >= '1' && p[at] <= '9') {
          // A position past any count of siblings stays there instead of wrapping.
          int n = 0;
          for (; p[at] >= '0' && p[at] <= '9'; ++at) {
            const int digit = p[at] - '0';
            n = n > (INT_MAX - digit) / 10 ? INT_MAX : n * 10 + digit;
          }
          for (; n > 1; --n) {
            do {
              candidate = Elem(candidate).next;
            } while (candidate && !any && !TagMatches(docText, docFlags, Elem(candidate).start, step));
            if (!candidate) return 0;
          }
        } else if (p[at] == '@') {
          const int nameEnd = path.WordEnd(at + 1);
          const XD_CHAR* value = nullptr;
          int valueLength = 0;
          if (p[nameEnd] == '=') {
            int valueStart = nameEnd + 1;
            int valueEnd;
            if (p[valueStart] == '\'' || p[valueStart] == '"') {
              XD_CHAR quote = p[valueStart++];
              valueEnd = valueStart;
              while (p[valueEnd] != quote) ++valueEnd;
            } else {
              valueEnd = valueStart;
              while (p[valueEnd] != ']') ++valueEnd;
            }
            value = p + valueStart;
            valueLength = valueEnd - valueStart;
          }
          match = AttribMatches(docText, docFlags, Elem(candidate), p + at + 1, value, valueLength);
        } else {
          bool found = false;
          for (int child = Elem(candidate).firstChild; child && !found; child = Elem(child).next) {
            found = TagMatches(docText, docFlags, Elem(child).start, p + at);
          }
          match = found;
        }
        if (match) {
          // Past the closing "]".
          int close = path.index + 1;
          while (p[close] != ']') {
            if (p[close] == '\'' || p[close] == '"') {
              XD_CHAR quote = p[close++];
              while (p[close] != quote) ++close;
            }
            ++close;
          }
          path.index = close + 1;
        }
      }
      if (match) {
        if (path.AtEnd()) return candidate;
        path.NextStep();
        candidate = Elem(candidate).firstChild;
        continue;
      }
      path.index = stepStart;
    }
    candidate = type == 3 ? x_NextInOrder(candidate) : Elem(candidate).next;
  }
  return 0;
}

bool CXmlDoc::FindElem(XD_CSTR name) {
  if ((docFlags & DocFlagWriteFile) || elemTree->GetSize() == 0) return false;
  int found = x_FindElem(posParent, posMain, name);
  if (!found) return false;
  x_SetPos(Elem(found).parent, found, 0);
  return true;
}

bool CXmlDoc::FindChildElem(XD_CSTR name) {
  if ((docFlags & DocFlagWriteFile) || elemTree->GetSize() == 0) return false;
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
  if (InStreamingMode() || elemTree->GetSize() == 0) return false;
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
  if (InStreamingMode() || elemTree->GetSize() == 0) return false;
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
  if (InStreamingMode() || !posMain || nodeType != NodeElement) return false;
  x_SetPos(posMain, posChild, 0);
  return true;
}

bool CXmlDoc::OutOfElem() {
  if (InStreamingMode() || !posParent) return false;
  x_SetPos(Elem(posParent).parent, posParent, posMain);
  return true;
}

int CXmlDoc::FindNode(int typeMask) {
  if (InStreamingMode() || elemTree->GetSize() == 0) return 0;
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
