// Element records of a markup document and the segmented table that stores them.
//
// An element is known only by offsets into the document text and by links to its relatives;
// a record is eight 32-bit words. Record positions are signed 32-bit indexes whose high 16 bits
// select a segment of 65536 records and whose low 16 bits the record within it, so growing the
// table never copies more than one segment. Not thread-safe; owned by one CXmlDoc.
#ifndef BRINDLE_MARKUP_XMLELEMTREE_H_
#define BRINDLE_MARKUP_XMLELEMTREE_H_

#include <cstdint>

// Element flags, kept in bits 16-31 of word 3.
enum XmlElemFlag : int {
  ElemFlagDeleted = 0x00020000,        // released record; word 3 holds only this bit
  ElemFlagFirst = 0x00080000,          // first child of its parent
  ElemFlagNoEndTag = 0x00100000,       // start tag alone, ending in ">"
  ElemFlagContentError = 0x00200000,   // lone end tag or syntax fault inside
  ElemFlagNotWellFormed = 0x00800000,  // on a parse root: the parsed text was not well formed
  ElemFlagsUser = 0x0F000000,          // four bits for the application
};

// Limits of the record's bit fields. The parser turns a node beyond them into a recorded fault
// and the editing operations refuse to build one, so no field ever wraps.
enum XmlElemLimit : int {
  ElemMaxStartTagLength = 0x3FFFFF,  // 22 bits
  ElemMaxEndTagLength = 0x3FF,       // 10 bits
  ElemMaxLevel = 0xFFFF,             // 16 bits
};

// One element: start, length, tag lengths, level and flags, and the four links.
struct ElemPos {
  int32_t start;        // offset of the "<" that opens the element
  int32_t length;       // start tag to the end of the end tag
  uint32_t tagLengths;  // bits 0-21 start tag length, bits 22-31 end tag length
  uint32_t levelFlags;  // bits 0-15 level, bits 16-31 flags
  int32_t parent;       // 0 for a top-level element
  int32_t firstChild;   // 0: no children
  int32_t next;         // next sibling; in a released record the next released record
  int32_t prev;         // previous sibling; in the first child the last child

  int StartTagLength() const { return static_cast<int>(tagLengths & 0x3FFFFF); }
  int EndTagLength() const { return static_cast<int>(tagLengths >> 22); }
  void SetStartTagLength(int n) { tagLengths = (tagLengths & ~0x3FFFFFu) | (static_cast<uint32_t>(n) & 0x3FFFFFu); }
  void SetEndTagLength(int n) { tagLengths = (tagLengths & 0x3FFFFFu) | (static_cast<uint32_t>(n) << 22); }
  int Level() const { return static_cast<int>(levelFlags & 0xFFFF); }
  void SetLevel(int level) { levelFlags = (levelFlags & 0xFFFF0000u) | (static_cast<uint32_t>(level) & 0xFFFFu); }
  int Flags() const { return static_cast<int>(levelFlags & 0xFFFF0000u); }
  void SetFlags(int flags) { levelFlags |= static_cast<uint32_t>(flags) & 0xFFFF0000u; }
  void ClearFlags(int flags) { levelFlags &= ~(static_cast<uint32_t>(flags) & 0xFFFF0000u); }
  bool IsFlag(int flags) const { return (levelFlags & static_cast<uint32_t>(flags)) != 0; }
  // Start of the content and its length.
  int StartContent() const { return start + StartTagLength(); }
  int ContentLength() const { return length - StartTagLength() - EndTagLength(); }
  void Clear() { *this = ElemPos(); }
};
static_assert(sizeof(ElemPos) == 32, "an element record is eight 32-bit words");

// The segmented record table. All segments below the last are full (65536 records); the last
// holds size - 65536 * index records. Grow() makes records available without moving any other
// segment than the last. The pointers of the first few segments are held in the object itself,
// and so are the records of a table of at most kInlineRecords records: a short document's table
// allocates nothing. A table never shrinks but by Release.
class ElemPosTree {
 public:
  static constexpr int kInlineRecords = 24;

  ElemPosTree() = default;
  ~ElemPosTree() { Release(); }
  ElemPosTree(const ElemPosTree&) = delete;
  ElemPosTree& operator=(const ElemPosTree&) = delete;

  // Grows the table towards n records: to n itself when that stays within one segment past the
  // current last one, else to the end of that segment. Existing records keep their contents.
  void GrowElemPosTree(int n);
  // Frees every segment and the segment array; the table is then empty.
  void Release();
  // Deep copy of another table's records.
  void CopyFrom(const ElemPosTree& other);

  int GetSize() const { return size; }
  ElemPos& At(int pos) { return segments[pos >> 16][pos & 0xFFFF]; }
  const ElemPos& At(int pos) const { return segments[pos >> 16][pos & 0xFFFF]; }

 private:
  static constexpr int kInlineSegments = 4;
  bool SegmentsInline() const { return segments == inlineSegments; }
  // Gives segment index room for records records, keeping its first used ones.
  void ResizeSegment(int index, int used, int records);

  ElemPos inlineRecords[kInlineRecords];  // segment 0 while the table fits; left unwritten
  ElemPos* inlineSegments[kInlineSegments] = {};
  ElemPos** segments = inlineSegments;
  int size = 0;
  int segmentCapacity = kInlineSegments;
};

#endif  // BRINDLE_MARKUP_XMLELEMTREE_H_
