// TokenPos::ParseNode: reads one node of markup text.
//
// Every recovery rule of the forgiving reader is here:
//  - a text or whitespace node runs up to the next "<" or the end of the text;
//  - "<" followed by none of a name start, "/", "!", "?" is a "first_tag_syntax" fault, "<!"
//    followed by none of "-", "[", "D" an "exclamation_tag_syntax" fault, "<!-" without a
//    second "-" a "comment_tag_syntax" fault, "<![" without "C" a "cdata_section_syntax"
//    fault, and inside a document type "<!" followed by none of "-", "E", "A", "N" a
//    "doctype_tag_syntax" fault. A fault node runs on to the next ">" outside quotes
//    (included) or up to the next "<" (excluded);
//  - a node that the end of the text cuts off is an "unterminated_tag_syntax" fault.
// Only the first letter after "<!" and "<![" is checked. A delimiter may overlap the opening
// characters, so "<!-->" is a whole comment and "<?>" a whole processing instruction.
#include "XmlCharClass.h"
#include "XmlDoc.h"
#include "XmlTagScan.h"

using xmlchar::Class;
using xmlchar::IsSpace;

namespace {

// Offset of the first ">" at or after from that has suffix (the delimiter less its ">") right
// before it, not reaching back before floor; end when there is none.
int FindDelimiter(const XD_CHAR* text, int from, int end, XD_CHAR first, int suffixLength, int floor) {
  for (int i = from;; ++i) {
    i = xmlchar::Find(text, i, end, '>');
    if (i >= end) return end;
    if (i - suffixLength > floor && text[i - 1] == first && (suffixLength < 2 || text[i - 2] == first)) return i;
  }
}

}  // namespace

int TokenPos::Complete(NodePos& node, int type, int end) {
  next = end;
  node.nodeType = type;
  node.length = end - node.start;
  return type;
}

int TokenPos::Unterminated(NodePos& node, const XD_CHAR* type) {
  CXmlDoc::x_AddResult(node.meta, XD_T("unterminated_tag_syntax"), type, ResultType, node.start);
  return Complete(node, -1, textLength);
}

// Records the fault and runs the recovery from offset at.
int TokenPos::Fault(NodePos& node, const XD_CHAR* record, int at) {
  CXmlDoc::x_AddResult(node.meta, record, nullptr, 0, node.start);
  bool afterEquals = false;
  for (int i = at; i < textLength; ++i) {
    XD_CHAR c = text[i];
    if (c == '>') return Complete(node, -1, i + 1);
    if (c == '<') return Complete(node, -1, i);
    if (c == '=') {
      afterEquals = true;
    } else if ((c == '"' || c == '\'') && afterEquals) {
      // Inside quotes only the same quote closes them, but a "<" still ends the recovery.
      int j = i + 1;
      while (j < textLength && text[j] != c && text[j] != '<') ++j;
      if (j < textLength && text[j] == '<') return Complete(node, -1, j);
      i = j;
      afterEquals = false;
    } else if (!IsSpace(c)) {
      afterEquals = false;
    }
  }
  return Unterminated(node, XD_T("tag"));
}

int TokenPos::ParseStartTag(NodePos& node, int nameStart) {
  const XD_CHAR* t = text;
  const int end = textLength;
#ifdef XML_SCAN_SSE2
  // One block at the name start usually holds the whole name and the delimiters after it: its
  // delimiters from the name end on are kept for the scan below, which goes on after the block.
  unsigned firstDelimiters = 0;
  int i;
  int scan;
  if (nameStart + 16 <= end) {
    const __m128i block = xmlchar::LoadBlock(t + nameStart);
    const unsigned ends = xmlchar::NameEndMask(block);
    if (ends) {
      const int n = __builtin_ctz(ends);
      i = nameStart + n;
      firstDelimiters = xmlchar::TagDelimiterMask(block) & (~0u << n);
      scan = nameStart + 16;
    } else {
      i = xmlchar::FindNameEnd(t, nameStart + 16, end);
      scan = i;
    }
  } else {
    i = xmlchar::FindNameEnd(t, nameStart, end);
    scan = i;
  }
#else
  const int i = xmlchar::FindNameEnd(t, nameStart, end);
  int scan = i;
#endif
  if (i >= end) return Unterminated(node, XD_T("start_tag"));
  left = nameStart;
  right = i - 1;
  const int nameEnd = i;
  // Only ">" and quotes matter from here. A quote opens a quoted value when the last other
  // character before it (whitespace aside, and not within the name) is "="; inside a value
  // only the same quote closes it.
  auto opensValue = [t, nameEnd](int at) {
    int before = at - 1;
    while (before >= nameEnd && IsSpace(t[before])) --before;
    return before >= nameEnd && t[before] == '=';
  };
  auto closeTag = [&](int at) {
    xmlchar::StartTagScan tag;
    xmlchar::EndStartTag(t, nameEnd, at, tag);
    if (tag.empty) node.nodeFlags |= NodeEmptyElement;
    return Complete(node, NodeElement, at + 1);
  };
  XD_CHAR openQuote = 0;
#ifdef XML_SCAN_SSE2
  // Sixteen characters at a time: the delimiters of a block are visited in order from a mask.
  // Returns the node type once the tag closes, 0 while it goes on.
  auto visit = [&](int base, unsigned mask) {
    for (; mask; mask &= mask - 1) {
      const int at = base + __builtin_ctz(mask);
      const XD_CHAR c = t[at];
      if (openQuote) {
        if (c == openQuote) openQuote = 0;
      } else if (c == '>') {
        return closeTag(at);
      } else if (opensValue(at)) {
        openQuote = c;
      }
    }
    return 0;
  };
  if (const int type = visit(nameStart, firstDelimiters)) return type;
  for (; scan + 16 <= end; scan += 16) {
    const unsigned mask = xmlchar::TagDelimiterMask(xmlchar::LoadBlock(t + scan));
    if (const int type = visit(scan, mask)) return type;
  }
#endif
  for (; scan < end; ++scan) {
    const XD_CHAR c = t[scan];
    if (openQuote) {
      if (c == openQuote) openQuote = 0;
    } else if (c == '>') {
      return closeTag(scan);
    } else if ((c == '"' || c == '\'') && opensValue(scan)) {
      openQuote = c;
    }
  }
  return Unterminated(node, XD_T("start_tag"));
}

int TokenPos::ParseDocType(NodePos& node) {
  enum State { kNone, kAfterLt, kAfterBang, kAfterBangDash };
  enum Quotes { kNoQuotes, kToggle, kStartTag };
  const XD_CHAR* t = text;
  State state = kNone;
  XD_CHAR delimiter = 0;  // 0: none; otherwise the character before ">" ('>' itself for ">")
  int innerStart = 0;
  Quotes quoteRule = kNoQuotes;
  bool inSingle = false, inDouble = false, afterEquals = false;
  XD_CHAR openQuote = 0;
  for (int i = node.start + 3; i < textLength; ++i) {
    // Outside inner nodes only "<" and ">" change anything.
    if (!delimiter && state == kNone) {
      i = xmlchar::FindEither(t, i, textLength, '<', '>');
      if (i >= textLength) break;
    }
    XD_CHAR c = t[i];
    if (delimiter) {
      if (quoteRule == kToggle) {
        if (c == '"' && !inSingle) inDouble = !inDouble;
        if (c == '\'' && !inDouble) inSingle = !inSingle;
        if (inSingle || inDouble) continue;
      } else if (quoteRule == kStartTag) {
        if (openQuote) {
          if (c == openQuote) openQuote = 0;
          continue;
        }
        if ((c == '"' || c == '\'') && afterEquals) openQuote = c;
        if (c == '=') afterEquals = true;
        else if (!IsSpace(c)) afterEquals = false;
      }
      if (c == '>') {
        bool ends = delimiter == '>' ||
                    (delimiter == '?' && i - 1 > innerStart && t[i - 1] == '?') ||
                    (delimiter == '-' && i - 2 > innerStart + 1 && t[i - 1] == '-' && t[i - 2] == '-');
        if (ends) delimiter = 0;
      }
      continue;
    }
    switch (state) {
      case kAfterLt:
        state = kNone;
        quoteRule = kNoQuotes;
        if (Class(c) & xmlchar::kNameStart) {
          delimiter = '>';
          quoteRule = kStartTag;
          afterEquals = false;
          openQuote = 0;
        } else if (c == '/') {
          delimiter = '>';
        } else if (c == '!') {
          state = kAfterBang;
        } else if (c == '?') {
          delimiter = '?';
        } else {
          return Fault(node, XD_T("first_tag_syntax"), i + 1);
        }
        break;
      case kAfterBang:
        state = kNone;
        if (c == '-') {
          state = kAfterBangDash;
        } else if (c == 'E' || c == 'A' || c == 'N') {
          delimiter = '>';
          quoteRule = kToggle;
          inSingle = inDouble = false;
        } else {
          return Fault(node, XD_T("doctype_tag_syntax"), i + 1);
        }
        break;
      case kAfterBangDash:
        state = kNone;
        if (c != '-') return Fault(node, XD_T("comment_tag_syntax"), i + 1);
        delimiter = '-';
        break;
      case kNone:
        if (c == '<') {
          state = kAfterLt;
          innerStart = i;
        } else if (c == '>') {
          return Complete(node, NodeDocumentType, i + 1);
        }
        break;
    }
  }
  return Unterminated(node, XD_T("document_type"));
}

int TokenPos::ParseNode(NodePos& node) {
  const XD_CHAR* t = text;
  const int end = textLength;
  const int start = next;
  node.start = start;
  node.nodeFlags = 0;
  node.meta.clear();
  if (start >= end) {
    node.nodeType = 0;
    node.length = 0;
    return -2;
  }
  XD_CHAR c = t[start];
  if (c != '<') {
    int i = start;
    if (IsSpace(c)) {
      do ++i;
      while (i < end && IsSpace(t[i]));
      if (i >= end || t[i] == '<') return Complete(node, NodeWhitespace, i);
    }
    return Complete(node, NodeText, xmlchar::Find(t, i, end, '<'));
  }
  if (start + 1 >= end) return Unterminated(node, XD_T("tag"));
  c = t[start + 1];
  if (Class(c) & xmlchar::kNameStart) return ParseStartTag(node, start + 1);
  switch (c) {
    case '/': {
      int i = xmlchar::FindNameEnd(t, start + 2, end);
      if (i >= end) return Unterminated(node, XD_T("end_tag"));
      left = start + 2;
      right = i - 1;
      if (t[i] != '>') i = xmlchar::Find(t, i, end, '>');
      if (i >= end) return Unterminated(node, XD_T("end_tag"));
      return Complete(node, 0, i + 1);
    }
    case '?': {
      int i = start + 2;
      while (i < end && !(Class(t[i]) & xmlchar::kNameEnd)) ++i;
      if (i < end) {
        left = start + 2;
        right = i - 1;
        i = FindDelimiter(t, i, end, '?', 1, start);
      }
      if (i >= end) return Unterminated(node, XD_T("processing_instruction"));
      return Complete(node, NodeProcessingInstruction, i + 1);
    }
    case '!':
      break;
    default:
      return Fault(node, XD_T("first_tag_syntax"), start + 2);
  }
  if (start + 2 >= end) return Unterminated(node, XD_T("tag"));
  c = t[start + 2];
  if (c == '-') {
    if (start + 3 >= end) return Unterminated(node, XD_T("tag"));
    if (t[start + 3] != '-') return Fault(node, XD_T("comment_tag_syntax"), start + 4);
    int i = FindDelimiter(t, start + 4, end, '-', 2, start);
    if (i >= end) return Unterminated(node, XD_T("comment"));
    return Complete(node, NodeComment, i + 1);
  }
  if (c == '[') {
    if (start + 3 >= end) return Unterminated(node, XD_T("tag"));
    if (t[start + 3] != 'C') return Fault(node, XD_T("cdata_section_syntax"), start + 4);
    int i = FindDelimiter(t, start + 4, end, ']', 2, start);
    if (i >= end) return Unterminated(node, XD_T("cdata_section"));
    return Complete(node, NodeCDataSection, i + 1);
  }
  if (c == 'D') return ParseDocType(node);
  return Fault(node, XD_T("exclamation_tag_syntax"), start + 3);
}
