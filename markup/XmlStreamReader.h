// XmlStreamReader: forward-only reading of a document that arrives block by block.
//
// The reader keeps a window of the document's text: the units from the start of the element it
// stands on (or from the scan position when it stands on none) up to what the file has given so
// far. It reads a further block when a node it scans runs into the window's end, and drops the
// units before the element it stands on when it reads one, so that memory holds one element's
// start tag and at most one block beyond what it scans, whatever the file's size.
//
// Offsets. Every position the reader keeps is absolute: units from the start of the document's
// text, counted as int64_t. The window holds the units from windowBase on, so a position p is at
// p - windowBase in the window; dropping units raises windowBase and moves no position. Offsets
// handed out (ElementStart) are window offsets, valid until the next call that may read (any
// call but the accessors).
//
// Levels. depth counts the elements whose start tag has been read and whose end tag has not; the
// cursor level is the depth of the element the cursor is inside (0: the document). The element
// the reader stands on (the main element) lies at the cursor level + 1. An end tag closes the
// innermost open element whose name it matches as the whole-document parser matches them, and
// every element opened inside it; an end tag that matches none of the 1024 innermost open
// elements is passed over, as the parser passes over a lone end tag.
//
// Block sizes: each read asks for the block basis (a multiple of 4, at least 4); when a node is
// larger than the part of the window left unscanned, the basis doubles for the next read, up to
// 64 MiB. A window that would pass 1 GiB stops reading and the reader reports the file's end.
//
// The reader borrows the file and the window's text; both outlive it. One thread at a time.
#ifndef BRINDLE_MARKUP_XMLSTREAMREADER_H_
#define BRINDLE_MARKUP_XMLSTREAMREADER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "XmlChar.h"
#include "XmlToken.h"

class FilePos;

class XmlStreamReader {
 public:
  XmlStreamReader(FilePos& file, XD_STR& window, int docFlags, int blockBasis);

  // Reads the first block; false when the file could not be read.
  bool Start();

  // Moves to the next element at the cursor level, passing over the rest of the main element.
  // False at the end of the level (the parent's end tag, read and passed) or of the file; the
  // reader then stands on no element.
  bool NextElement();
  // The main element becomes the parent: the cursor level goes one down. False without one.
  bool IntoElement();
  // Passes the rest of the parent and its end tag; the cursor level goes one up and the reader
  // stands on no element. False at the document level.
  bool OutOfElement();
  // The main element's text from its "<" to the end of its end tag, and the whitespace after it
  // when that whitespace runs up to a "<" or to the end of the file. The reader stays where it
  // was; the window keeps the element. False without a main element.
  bool GatherElement(XD_STR& text);

  bool HasElement() const { return m_hasMain; }
  // Window offset and start tag length of the main element.
  int ElementStart() const { return static_cast<int>(m_mainStart - m_windowBase); }
  int ElementTagLength() const { return m_mainTagLength; }
  bool ElementIsEmpty() const { return m_mainEmpty; }
  // The main element's level: 0 for a top-level element.
  int ElementLevel() const { return m_level; }
  // False once a block could not be read (a "file_error" record tells why).
  bool ReadFailed() const { return m_readFailed; }
  // Whether the file ended while elements were open; the innermost one's name.
  bool EndedInsideElement() const { return !m_unended.empty(); }
  const XD_STR& UnendedElement() const { return m_unended; }

 private:
  // Reads the node at the scan position whole, reading blocks as needed; ParseNode's type
  // (-2 at the end of the file). The node's offsets, and those of a tag's name in
  // [nameStart, nameEnd), are window offsets.
  int ReadNode(NodePos& node, int& nameStart, int& nameEnd);
  bool ReadMore();
  // Reads nodes until depth is target or lower; false at the end of the file.
  bool SkipToDepth(int target);
  // Reads nodes and takes them into the open-element stack while the depth is above level
  // (toElement false) or at level (true), and with toElement up to the first start tag read at
  // level. NodeElement when it stopped at one (node holds its window offsets and flags), 0 when
  // the depth left the range, -2 at the end of the file.
  int TakeNodes(int level, bool toElement, NodePos& node);
  // Takes the node at the scan position from the window alone when it is one of the common
  // nodes and ends inside the window: a start tag of plain name="value" pairs or the innermost
  // open element's own end tag, after text that ends inside the window, which is passed on the
  // way. Gives what ReadNode and TakeNode give for the tag; kNotPlain for any other node, with
  // nothing changed but the text passed.
  int TakePlainNode(NodePos& node);
  static constexpr int kNotPlain = -3;
  // Takes one node read by ReadNode into the open-element stack; the scan position moves past it.
  void TakeNode(int type, const NodePos& node, int nameStart, int nameEnd);
  void OpenElement(const XD_CHAR* name, int nameLength);
  // OpenElement for a name shorter than kShortName whose first kShortName units can be read:
  // they are copied whole, the units past the name left as room for the next name.
  void OpenShortElement(const XD_CHAR* name, int nameLength);
  static constexpr size_t kShortName = 16;
  // The open elements from level depth on are closed.
  void CloseTo(int depth);
  int Depth() const { return static_cast<int>(m_openStarts.size()); }
  const XD_CHAR* OpenName(int index) const { return m_openNames.data() + m_openStarts[static_cast<size_t>(index)]; }
  int OpenNameLength(int index) const;
  // Where the whitespace at position ends when it leads to a tag or to the end of the file;
  // otherwise position itself.
  int64_t WhitespaceToTag(int64_t position);
  int64_t KeepFrom() const { return m_hasMain ? m_mainStart : m_scan; }

  FilePos& m_file;
  XD_STR& m_window;
  int m_docFlags;
  int64_t m_blockBasis;
  int64_t m_windowBase = 0;  // units dropped before the window's first unit
  int64_t m_scan = 0;        // where the next node starts
  // The names of the open elements, outermost first, one after the other in the first
  // m_openNamesUsed units, and where each starts; the depth is the count of starts.
  std::vector<XD_CHAR> m_openNames;
  size_t m_openNamesUsed = 0;
  std::vector<int> m_openStarts;
  int m_level = 0;             // the cursor level
  bool m_hasMain = false;
  bool m_mainEmpty = false;
  int64_t m_mainStart = 0;
  int m_mainTagLength = 0;
  bool m_mainContentOpen = false;  // the main element's content has not been passed yet
  bool m_readFailed = false;
  XD_STR m_unended;
};

#endif  // BRINDLE_MARKUP_XMLSTREAMREADER_H_
