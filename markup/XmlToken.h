// The scanner of markup text: tokens, names, attributes and whole nodes.
//
// A TokenPos reads a text it does not own (the text must outlive it and must not change while it
// is scanned). Offsets count characters of the build's character type. The text ends at its
// given length; a NUL inside the text counts as an ordinary character for ParseNode and as the
// end for the token scans (FindAny, FindName, FindAttrib), which read tags only.
#ifndef BRINDLE_MARKUP_XMLTOKEN_H_
#define BRINDLE_MARKUP_XMLTOKEN_H_

#include "XmlChar.h"

// Node types: the values of CXmlDoc::nodeType, of ParseNode and of the node operations.
enum XmlNodeType : int {
  NodeElement = 1,
  NodeText = 2,
  NodeWhitespace = 4,
  NodeCDataSection = 8,
  NodeProcessingInstruction = 16,
  NodeComment = 32,
  NodeDocumentType = 64,
  NodeLoneEndTag = 128,
};

// Flags of the editing operations; they are also the flags of the NodePos that carries new text.
enum XmlNodeFlag : int {
  NodeCData = 0x0001,             // an element's value is written as CDATA
  NodeNoLines = 0x0002,           // no line breaks around the new text
  NodeSpaceBeforeSlash = 0x0004,  // "<a />" instead of "<a/>"
  NodeKeepReferences = 0x0008,    // escaping keeps an "&" that begins a reference
  NodeNoEndTag = 0x0010,          // start tag alone, ending in ">"
  NodeEscapeQuotes = 0x0100,      // escaping covers both quotes too
  NodeReplaceContent = 0x1000,    // the new text replaces the parent's content
  NodeInsertBefore = 0x2000,      // before the reference element instead of after it
  NodeAsChild = 0x4000,           // inside the main element, after the child position
  NodeEmptyElement = 0x10000,     // ParseNode: the start tag closed with "/>"
};

// One node read by ParseNode, or the text an edit inserts.
struct NodePos {
  int nodeType = 0;  // node type, -1 for a fault, -2 for the end of the text
  int start = 0;
  int length = 0;
  int nodeFlags = 0;
  XD_STR meta;  // ParseNode: result records of the node's faults; edits: the text to insert
};

class TokenPos {
 public:
  // Scans text of the given length (-1: up to its NUL); flags are document flags (DocFlag...).
  TokenPos(const XD_CHAR* scanText, int flags, int length = -1)
      : text(scanText), textLength(length >= 0 ? length : TextLength(scanText)), tokenFlags(flags) {}

  // Skips whitespace from next; left = next, right = next - 1; true unless at the end.
  bool FindAny();
  // FindAny, then takes one name token (or one delimiter character) into left..right.
  bool FindName();
  // Tells where the whitespace after offset ends when it leads to a tag or to the end of the
  // text; otherwise offset itself. Leaves next at the result.
  int WhitespaceToTag(int offset);
  // Whether the token equals name, where name may go on with " =/[]" (a path step).
  // DocFlagIgnoreCase in the flags folds ASCII letters.
  bool Match(const XD_CHAR* name) const;
  bool Match(const XD_CHAR* name, int nameLength) const;
  // From next placed after a tag's "<": with a name, finds that attribute and leaves its value in
  // left..right (bit 0x8000 of tokenFlags tells it was quoted; a valueless attribute's value is
  // its name); without a name, finds attribute number n and leaves its name in left..right.
  bool FindAttrib(const XD_CHAR* name, int n = 0);
  // FindAttrib with a name, where the caller knows that the tag's name ends at nameEnd (0: it
  // does not know).
  bool FindAttribAfter(const XD_CHAR* name, int nameEnd);
  // FindAttrib with a name in the usual case, read straight from the tag: name (nameLength
  // characters, none of which ends a name token) is the first attribute after the tag's name,
  // written with one space before it and its value in '"' right after the "=". True with the
  // value in left..right, as FindAttrib finds it; false, with nothing changed, for any other
  // tag, which the caller then gives to FindAttrib.
  bool FindFirstQuotedAttrib(const XD_CHAR* name, int nameLength);
  // The test of FindFirstQuotedAttrib for a tag whose name ends at nameEnd, the tag ending
  // before tagEnd: true with the value's raw characters [valueStart, valueEnd).
  static bool QuotedPairAt(const XD_CHAR* text, int nameEnd, int tagEnd, const XD_CHAR* name, int nameLength,
                           int* valueStart, int* valueEnd);
  // FindAttrib with a name in the next most usual case, a tag written as its name followed by
  // pairs of one space, a name, "=" and a value in '"': kFound with the value in left..right, or
  // kAbsent, as FindAttrib would find; kUnusual, with nothing changed, for a tag of any other form
  // or a name (nameLength characters, none of which ends a name token) holding "[" or "]".
  enum class PairLookup { kFound, kAbsent, kUnusual };
  PairLookup FindSpacedQuotedAttrib(const XD_CHAR* name, int nameLength);
  // FindAttrib's general scan, token by token, for every form of tag; FindAttrib reads tags made
  // only of name="value" pairs in one pass and leaves the same results.
  bool ScanForAttrib(const XD_CHAR* name, int n = 0);
  // One name="value" (or name='value') pair of a tag, as offsets into the text; the ends are one
  // past the last character.
  struct QuotedAttrib {
    int spaceStart = 0;  // where the whitespace before the name starts
    int nameStart = 0;
    int nameEnd = 0;
    int valueStart = 0;
    int valueEnd = 0;
  };
  enum class TagStep { kAttrib, kEnd, kUnusual };
  // Reading a tag made only of quoted pairs, in one pass. SkipTagName moves at from next past
  // the tag's name (false when the tag does not start with one); NextQuotedAttrib then reads
  // the pair at at: kAttrib fills pair and moves at past it; kEnd: the tag ends at at (on
  // ">", "/" or "?"), its whitespace before starting at pair.spaceStart; kUnusual: any other
  // form (an attribute without value, an unquoted value, a stray quote, the text's end).
  bool SkipTagName(int& at) const;
  TagStep NextQuotedAttrib(int& at, QuotedAttrib& pair) const;
  // Match of the characters nameStart..nameEnd - 1, which become left..right.
  bool MatchAt(int nameStart, int nameEnd, const XD_CHAR* name);
  // The characters left..right.
  XD_STR GetTokenText() const;
  // Reads one node from next: returns its type, -1 for a fault (its result records in
  // node.meta), -2 at the end of the text. A start tag's name is left in left..right.
  int ParseNode(NodePos& node);
  // ParseNode for a node known to open with "<" at next followed by a name start character.
  int ParseKnownStartTag(NodePos& node) {
    node.start = next;
    node.nodeFlags = 0;
    node.meta.clear();
    return ParseStartTag(node, next + 1);
  }

  int left = 0;
  int right = -1;
  int next = 0;
  const XD_CHAR* text;
  int textLength;
  int tokenFlags;
  int preSpaceStart = 0;
  int preSpaceLength = 0;

  static constexpr int TokenQuoted = 0x8000;

 private:
  enum class Lookup { kFound, kAbsent, kUnusual };
  static int TextLength(const XD_CHAR* text);
  // FindAttrib's one-pass form for a tag whose attributes are all name="value" (or 'value'):
  // kFound or kAbsent with the same members as the general scan leaves; kUnusual, with the
  // members changed, when the tag has any other form.
  Lookup FindQuotedAttrib(const XD_CHAR* name, int nameEnd);
  XD_CHAR At(int offset) const { return offset < textLength ? text[offset] : XD_CHAR(0); }
  int ParseStartTag(NodePos& node, int nameStart);
  int ParseDocType(NodePos& node);
  int Fault(NodePos& node, const XD_CHAR* record, int at);
  int Unterminated(NodePos& node, const XD_CHAR* type);
  int Complete(NodePos& node, int type, int end);
};

#endif  // BRINDLE_MARKUP_XMLTOKEN_H_
