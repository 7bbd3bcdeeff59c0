// CXmlDoc: one XML document held as a single text plus a table of element records.
//
// Nothing is copied out of the text when it is parsed: each element is a record of offsets and
// links (XmlElemTree.h); names and values are read from the text when asked for, and every edit
// splices the text and shifts the records after the splice. A cursor of three record positions
// (parent, main, child) walks the document; it can be saved under a name (XmlSavedPos.h).
//
// The parser is forgiving: it never stops at a fault. It records each fault as a result record
// (GetResult, GetError), repairs the tree so that every element has an extent, and marks the
// document not well formed. Beyond the record's bit fields (start tag longer than 4,194,303
// characters, end tag longer than 1,023, depth above 65,535, text longer than 2^31 - 1
// characters) the parser records "tag_length_limit", "depth_limit" or "document_length_limit"
// instead of building a record that would wrap; the editing operations refuse such elements.
//
// One source, two builds: the narrow build holds UTF-8 in char, the wide build (XD_WIDE) UTF-16
// in XD_UTF16. Offsets and lengths count characters of the build's type.
//
// A document is used by one thread at a time; it takes no locks. The static operations keep no
// state and may be called from any thread.
#ifndef BRINDLE_MARKUP_XMLDOC_H_
#define BRINDLE_MARKUP_XMLDOC_H_

#include <cstdint>
#include <functional>
#include <string>

#include "XmlAttribIndex.h"
#include "XmlChar.h"
#include "XmlChildIndex.h"
#include "XmlElemTree.h"
#include "XmlSavedPos.h"
#include "XmlToken.h"

class FilePos;
class XmlStreamReader;

// Document flags (CXmlDoc::docFlags).
enum XmlDocFlag : int {
  DocFlagUtf16LeFile = 1,    // the file is UTF-16 little-endian (mark FF FE)
  DocFlagModified = 2,       // the text was changed by an edit
  DocFlagUtf8Bom = 4,        // the file carries the UTF-8 mark EF BB BF
  DocFlagIgnoreCase = 8,     // names are compared without ASCII letter case
  DocFlagReadFile = 16,      // a file is open for streaming reading (Open)
  DocFlagWriteFile = 32,     // a file is open for streaming writing (Open)
  DocFlagAppendFile = 64,    // streaming writing appends to the file
  DocFlagUtf16BeFile = 128,  // the file is UTF-16 big-endian (mark FE FF)
};

// Flags of x_AddResult.
enum XmlResultFlag : int {
  ResultCount = 0x01,     // number attribute is "count"
  ResultType = 0x02,      // value attribute is "type"
  ResultNumber = 0x04,    // number attribute is "n"
  ResultEncoding = 0x08,  // value attribute is "encoding"
  ResultLength = 0x10,    // number attribute is "length"
  ResultModify = 0x20,    // update the first record of that name instead of adding one
  ResultMessage = 0x40,   // value attribute is "msg"
};

class CXmlDoc {
 public:
  CXmlDoc();                              // an empty document
  explicit CXmlDoc(XD_CSTR text);  // parses text
  CXmlDoc(const CXmlDoc& other);
  CXmlDoc& operator=(const CXmlDoc& other);
  ~CXmlDoc();

  // ---- Text and parsing --------------------------------------------------------------------
  // Replaces the document by text (null: empty document) and parses it; the cursor is cleared
  // and saved cursors are dropped. Returns IsWellFormed().
  bool SetDoc(XD_CSTR text);
  bool SetDoc(const XD_STR& text);
  // True when the tree comes from text with exactly one top-level element and no fault.
  bool IsWellFormed();
  // Rebuilds the whole tree from the document text; returns IsWellFormed().
  bool x_ParseDoc();
  // Parses scanner's text into elements under parent (a record whose level is the base);
  // returns the first element created (0: none). Faults go to the result text.
  int x_ParseElem(int parent, TokenPos& scanner);
  const XD_STR& GetDoc() const { return docText; }
  // The result records of the last parse, load, save or fragment edit.
  const XD_STR& GetResult() const { return resultText; }
  // The result records as one message line.
  XD_STR GetError() const { return GetResultMessage(resultText); }
  // The message line of a text of result records: of the parse records only the first gives
  // its message; every file record gives its own.
  static XD_STR GetResultMessage(const XD_STR& results);
  // A result text longer than this takes no more records.
  static constexpr size_t ResultTextLimit = 999;
  static bool x_ResultTextFull(const XD_STR& results) { return results.size() > ResultTextLimit; }
  // Adds (or with ResultModify updates) one result record; nothing once the results are full.
  // number -1 leaves out "offset", number2 -1 leaves out "offset2".
  static void x_AddResult(XD_STR& results, XD_CSTR name, XD_CSTR value = nullptr,
                          int flags = 0, int number = -1, int number2 = -1);

  // ---- Cursor and navigation ---------------------------------------------------------------
  void ResetPos() { x_SetPos(0, 0, 0); }
  void ResetMainPos() { x_SetPos(posParent, 0, 0); }
  void ResetChildPos() { x_SetPos(posParent, posMain, 0); }
  // Moves to the next element among the parent's children matching name: a tag name, "*", or
  // a path ("a/b", "/root/item[2]", "//item[@id='7']", "a[c]", "a/@x"). Null or "" match any.
  // A failed search leaves the cursor unchanged.
  bool FindElem(XD_CSTR name = nullptr);
  bool FindChildElem(XD_CSTR name = nullptr);
  // FindElem(name) repeated until GetAttrib(attrib) equals value (an absent attribute reads as
  // ""), in one pass that reads no attribute into a string unless it holds a reference. On
  // success the element found is the main position; otherwise the main position is the last
  // element named name that was passed, as the repeated FindElem leaves it (unchanged when
  // none was).
  bool FindElemByAttrib(XD_CSTR name, XD_CSTR attrib, const XD_STR& value);
  bool FindPrevElem(XD_CSTR name = nullptr);       // plain names only
  bool FindPrevChildElem(XD_CSTR name = nullptr);  // plain names only
  // Moves to the next node of any of the types in typeMask (0: any), text nodes included.
  // Returns the node's type, 0 when none is left.
  int FindNode(int typeMask = 0);
  bool IntoElem();
  bool OutOfElem();
  // x_FindElem: the position of the next element after main (0: before the first child of
  // parent) matching path, or 0.
  int x_FindElem(int parent, int main, XD_CSTR path);
  void x_SetPos(int parent, int main, int child);

  // ---- Reading -------------------------------------------------------------------------------
  XD_STR GetTagName() const;
  XD_STR GetData() const { return x_GetData(posMain); }
  XD_STR FindGetData(XD_CSTR name);
  XD_STR GetAttrib(XD_CSTR name) const { return x_GetAttrib(posMain, name); }
  XD_STR GetAttribName(int n) const;
  bool GetAttribOffsets(XD_CSTR name, int* attribStart, int* attribLength, int* valueStart,
                        int* valueLength) const;
  // Start and length of the current node or element, and of its content.
  bool GetOffsets(int* start, int* length, int* contentStart, int* contentLength) const;
  int GetDocElemCount() const;
  int GetElemLevel() const;
  int GetElemFlags() const;
  bool SetElemFlags(int flags);
  int GetNodeType() const { return nodeType; }
  // The unescaped value of an attribute ("" when absent) of the element at pos while the current
  // node is an element, or of the current processing instruction when pos is the main position.
  XD_STR x_GetAttrib(int pos, XD_CSTR name) const;
  bool x_HasAttrib(int pos, XD_CSTR name) const;
  // The content decoded: references resolved, CDATA unwrapped, comments and processing
  // instructions left out; "" for an element with child elements.
  XD_STR x_GetData(int pos) const;
  // The content exactly as written.
  XD_STR x_GetElemContent(int pos) const;
  // The element's text and the whitespace after it when that whitespace leads to a tag.
  XD_STR x_GetSubDoc(int pos) const;
  XD_STR x_GetTagName(int pos) const;
  // "/root[1]/item[2]": tag names with the position among same-named siblings.
  XD_STR x_GetPath(int pos) const;
  int x_GetParent(int pos) const;
  // Decodes character and entity references over length characters (-1: up to the NUL). A
  // reference that names no character (unknown, 0, a surrogate outside a pair of references,
  // beyond U+10FFFF) stays as written: decoding never adds a character that is not UTF-8
  // (UTF-16 in the wide build).
  static XD_STR UnescapeText(XD_CSTR text, int length = -1);
  static int x_Hash(XD_CSTR text, int slots);

  // Positions of the cursor and read-only access to the records, for checks and tools.
  int GetParentPos() const { return posParent; }
  int GetMainPos() const { return posMain; }
  int GetChildPos() const { return posChild; }
  // The record at pos, or null when pos is outside the table.
  const ElemPos* GetElemRecord(int pos) const;
  int GetRecordCount() const { return elemTree.GetSize(); }

  // ---- Saved cursors ------------------------------------------------------------------------
  // Stores the cursor under name (null refused; "" is a name) in map number map.
  bool SavePos(XD_CSTR name = XD_T(""), int map = 0);
  // Returns to a stored cursor; false and the cursor unchanged for a name never saved, saved
  // before the last parse, or whose element was removed.
  bool RestorePos(XD_CSTR name = XD_T(""), int map = 0);
  // Creates the maps up to number map with slotCount slots each.
  void SetMapSize(int slotCount, int map = 0);
  const SavedPosMapArray& GetSavedPosMaps() const { return savedPosMaps; }
  // Drops saved cursors whose record was released.
  void x_CheckSavedPos();

  // ---- Editing -------------------------------------------------------------------------------
  // Every edit splices the text and moves the records after the splice; text and records stay
  // consistent. Line breaks are CR LF. Names are written as given, without checks.
  //
  // Adds an element after the main element (NodeInsertBefore: before it), or with NodeAsChild
  // inside the main element after the child position, and makes it current. The value is
  // escaped (NodeCData: a CDATA section); NodeNoEndTag refuses a value.
  bool x_AddElem(XD_CSTR name, XD_CSTR value, int flags);
  bool x_AddElem(XD_CSTR name, int value, int flags);
  bool AddAttrib(XD_CSTR name, XD_CSTR value) { return x_SetAttrib(posMain, name, value, 0); }
  // Replaces an attribute's value (written in double quotes) or adds the attribute after the
  // last one; the tag is the element at pos, or the current processing instruction.
  bool x_SetAttrib(int pos, XD_CSTR name, XD_CSTR value, int flags);
  bool x_SetAttrib(int pos, XD_CSTR name, int value, int flags);
  // Removes an attribute with the whitespace before it.
  bool x_RemoveAttrib(int pos, XD_CSTR name);
  // Removes the main element with its descendants and the whitespace after it that leads to a
  // tag; the cursor moves to the previous sibling (none when it was the first).
  bool RemoveElem();
  bool RemoveChildElem();
  // Removes the current node of any type.
  bool RemoveNode();
  // Parses text and inserts it after the main element (NodeAsChild: as a child). True only for
  // one well-formed element; other text is inserted as it is, with the parse's result records.
  bool x_AddSubDoc(XD_CSTR text, int flags);
  // Replaces the main element's content by text, parsed; true when it is well formed.
  bool x_SetElemContent(XD_CSTR text);
  // Replaces an element's content by escaped text (NodeCData: a CDATA section).
  bool x_SetData(int pos, XD_CSTR text, int flags);
  bool FindSetData(XD_CSTR name, XD_CSTR text, int flags = 0);
  // Adds a node of the given type after the current node (see x_CreateNode for its text).
  bool x_AddNode(int type, XD_CSTR text, int flags);
  // A copy of the text laid out one node per line, indented by indent spaces per level.
  XD_STR GetDocFormatted(int indent) const;
  // Escapes < & > (and with NodeEscapeQuotes ' and "); NodeKeepReferences keeps "&...;".
  static XD_STR EscapeText(XD_CSTR text, int flags = 0);
  // EscapeText written at out (null: only counted); returns the length of the escaped text.
  static int EscapeInto(XD_CHAR* out, XD_CSTR text, int flags);
  // EscapeInto writing at most capacity characters at out; -1 (out partly written) when the
  // escaped text is longer.
  static int EscapeIntoBounded(XD_CHAR* out, int capacity, XD_CSTR text, int flags);
  // "<![CDATA[" + text + "]]>", any "]]>" inside split across two sections.
  static XD_STR x_EncodeCDATASection(XD_CSTR text);
  // Base64 starting with CR LF, lines of 64 characters each ended by CR LF.
  static XD_STR EncodeBase64(const unsigned char* data, int length);
  // Decodes into buffer; size 0 returns the room needed; 0 when buffer is too small.
  static int DecodeBase64(const XD_STR& text, unsigned char* buffer, int size);

  // Edit primitives on explicit positions; each leaves text and records consistent only in
  // the combinations the operations above use.
  int x_InsertNew(int parent, int& before, NodePos& node);
  void x_LinkElem(int parent, int before, int pos);
  int x_UnlinkElem(int pos);
  int x_RemoveElem(int pos);
  void x_Adjust(int pos, int shift, bool afterPos);
  void x_DocChange(int offset, int length, const XD_STR& text);
  // x_DocChange for text the caller writes itself: replaces length characters at offset by
  // newLength characters and returns where they start, for the caller to fill at once.
  XD_CHAR* x_DocSplice(int offset, int length, int newLength);
  // x_DocSplice's way when the text does not grow within its capacity.
  XD_CHAR* x_DocSpliceResize(int offset, int length, int newLength);

  // ---- Unicode helpers (both builds) -----------------------------------------------------
  // Decode one character and advance p; -1 when invalid (p then stays on the faulty unit).
  static int DecodeCharUTF8(const char*& p, const char* end);
  static int DecodeCharUTF16(const XD_UTF16*& p, const XD_UTF16* end);
  // Encode one character at out + length (out null: count only) and advance length.
  static void EncodeCharUTF8(int c, char* out, int& length);
  static void EncodeCharUTF16(int c, XD_UTF16* out, int& length);
  // NUL-terminated UTF-16 to UTF-8; with out, stops before a character that does not fit and
  // ends with NUL when there is room. Returns the UTF-8 length.
  static int UTF16To8(char* out, const XD_UTF16* in, int capacity);
  // UTF-8 of length bytes (or up to a decoded NUL) to UTF-16. Returns the UTF-16 length when
  // out is null, else the number of input bytes consumed.
  static int UTF8To16(XD_UTF16* out, const char* in, int length);
  // Whether text is valid UTF-8 up to length or its first NUL byte.
  static bool DetectUTF8(const char* text, int length, int* nonAsciiCount = nullptr,
                         bool* errorAtEnd = nullptr);

  // ---- Encodings and files (XmlDocEncoding.cpp, XmlDocFile.cpp) -----------------------------
  static int GetEncodingCodePage(XD_CSTR encodingName);
  static std::string AToUTF8(const std::string& text);
  static std::string UTF8ToA(const std::string& text, int* lossCount = nullptr);
  // Load: 0 when the whole file was read (and parsed), else the error number of the open or
  // the read, with the text empty. Save: true when the file holds the text and reads back as
  // it; false with the file as it was (see FilePos.h). No exception leaves either.
  int Load(XD_CSTR path);
  bool Save(XD_CSTR path);
  static int ReadTextFile(XD_CSTR path, XD_STR& text, XD_STR* results = nullptr, int* flags = nullptr,
                          XD_STR* encoding = nullptr);
  static bool WriteTextFile(XD_CSTR path, const XD_STR& text, XD_STR* results = nullptr,
                            int* flags = nullptr, XD_STR* encoding = nullptr);
  static XD_STR GetDeclaredEncoding(XD_CSTR text);

  int GetDocFlags() const { return docFlags; }
  void SetDocFlags(int flags) { docFlags = flags; }
  // A stamp that changes with every change of the text or the records (a parse, an edit, a
  // copy, a flush) and that no other document of the process has had: a caller that noted it
  // may keep what it found (record positions) for as long as it stays the same.
  uint64_t GetChangeStamp() const { return changeStamp; }

  // ---- Streaming files (XmlDocStream.cpp) -----------------------------------------------------
  // A file of any size, read or written block by block in constant memory.
  //
  // Reading (Open with DocFlagReadFile): the document holds a window of the file's text and
  // moves forward only. FindElem finds the next matching sibling, passing what it skips; a path
  // is one step (a name or "*", with [N], [@name] or [@name='value']), anything else finds
  // nothing. IntoElem and OutOfElem work as in memory, except that after OutOfElem no element is
  // current (the one left lies behind). GetTagName, GetAttrib, GetAttribName and GetElemLevel
  // read the current element; GetData and x_GetSubDoc read it whole (its whole text is then held
  // once), and the cursor stays on it. A failed FindElem leaves no element current. Editing,
  // saved cursors, FindNode and the backward searches refuse.
  //
  // Writing (Open with DocFlagWriteFile, or DocFlagAppendFile to append): elements are added with
  // x_AddElem, AddAttrib, IntoElem and OutOfElem as in memory (NodeAsChild refused). Flush writes
  // the text before the current element (before the parent's start while none is current) and
  // drops it with its records; Close writes the rest. A new file (and a replaced one) takes its
  // form from the encoding flags of Open's flags and the document's; an append adds no mark. A
  // replaced file keeps its old bytes until Close has written the new ones whole.
  //
  // Open: false, with the cause in GetResult(), when the file cannot be opened or flags name no
  // mode (16; 32 or 64 alone or together). An open stream is closed first. encoding as for
  // ReadTextFile. Close: false when no file was open or a write failed ("file_error" in
  // GetResult()); the document is then empty, with the records of the whole stream as its result
  // text and the mode flags clear. Flush: false when not writing or the write failed (the text
  // stays in the document).
  bool Open(XD_CSTR path, int flags, XD_STR* encoding = nullptr);
  bool Close();
  bool Flush();
  // The open file's size and the byte offset of the next read or write; 0 when none is open.
  int64_t GetOpenFileSize() const;
  int64_t GetOpenFileOffset() const;
  // The first block size of streaming reads, in bytes (rounded up to a multiple of 4); 16384
  // unless set. Takes effect at the next Open.
  void SetStreamBlockBasis(int bytes) { streamBlockBasis = bytes; }
  // Streaming reading: whether the element at pos matches path, one step long. 0: no; N >= 1:
  // yes, wanted as the N-th match ([N]; else 1); -1: a path the forward reader cannot follow.
  // With pos 0 only the path is checked (1 or -1).
  int x_StreamStepMatch(int pos, XD_CSTR path) const;

 private:
  // The next stamp of this document's block (see x_TakeStampBlock).
  void x_NewChangeStamp() const {
    if (nextStamp == stampBlockEnd) x_TakeStampBlock();
    changeStamp = nextStamp++;
  }
  void x_TakeStampBlock() const;
  ElemPos& Elem(int pos) { return elemTree.At(pos); }
  const ElemPos& Elem(int pos) const { return elemTree.At(pos); }
  void x_AllocElemPos(int n = 0);
  // Hands out a record: the last released one, else the next fresh one (growing the table).
  int x_GetFreePos() {
    if (!posDeletedHead && posFresh < elemTree.GetSize()) return posFresh++;
    return x_GetFreePosSlow();
  }
  int x_GetFreePosSlow();
  void x_ReleasePos(int pos);
  void x_ReleaseSubDoc(int pos);
  bool InStreamingMode() const { return (docFlags & (DocFlagReadFile | DocFlagWriteFile)) != 0; }
  // Streaming writing: whether the element at pos had its start tag written and dropped by a
  // Flush (it lies on the way to the cursor); its tag is no longer in the text to read or edit.
  bool x_TagWrittenOut(int pos) const { return pos && Elem(pos).start < 0; }
  // Whether text inserted with NodeInsertBefore before the element before (0: at the start of
  // parent's content) would go into the written text.
  bool x_InsertsBeforeWritten(int parent, int before, int flags) const {
    if (!(flags & NodeInsertBefore)) return false;
    return before ? x_TagWrittenOut(before) : parent && Elem(parent).StartContent() < 0;
  }
  // Whether content may go into parent: an element in its empty form gains an end tag, which
  // must fit the record's field.
  bool x_EndTagFits(int parent) const;
  bool x_AttribTag(int pos, int* bodyStart, int* tagEnd) const;
  int x_ScanAttrib(TokenPos& token, int pos) const;
  int x_NextInOrder(int pos) const;
  XD_STR x_CreateNode(int type, XD_CSTR text, int& flags) const;
  bool x_AddFragment(XD_CSTR text, int flags, int parent, int before, NodePos& node);
  void x_AdjustForNode(int parent, int pos, int shift);
  void x_MoveCurrentNode(int changeStart, int changeEnd, int delta);
  // Whether new text goes after the sibling before, where x_StartAfter tells (nodeLength: the
  // length of a current non-element node the text would follow instead).
  // Whether text points into the document's own text, which the splice of an edit moves: such
  // an argument is copied before the edit writes it.
  bool x_InDocText(XD_CSTR text) const {
    std::less<const XD_CHAR*> before;
    return text && !before(text, docText.data()) && !before(docText.data() + docText.capacity(), text);
  }
  // After x_SetAttrib wrote a pair of written characters at offset on the element noted in
  // addedElem: a new pair with a plain name is noted; otherwise (a value replaced, which may
  // move the pairs after it, or a name that is not plain) the element is no longer followed.
  void x_NoteAddedAttrib(bool newPlainPair, int offset, int nameLength, int written);
  static bool x_AddsAfterSibling(int before, int nodeLength, int flags) {
    return before && !nodeLength && !(flags & (NodeInsertBefore | NodeReplaceContent));
  }
  // Where text added after the element before starts: right after it, or (unless NodeNoLines)
  // past the whitespace that leads from it to a tag.
  int x_StartAfter(int before, int flags) const;
  // Streaming read mode: the reader's current element as record 1, the cursor on it.
  void x_StreamSetMain();
  bool x_StreamFindElem(XD_CSTR name);
  // The current element's whole text (see XmlStreamReader::GatherElement); record 1 follows the
  // window, which reading may move.
  XD_STR x_StreamGatherMain() const;
  bool x_StreamWrite(int length);
  void x_StreamDropWritten(int length);

  XD_STR docText;
  XD_STR resultText;
  int posParent = 0;
  int posMain = 0;
  int posChild = 0;
  int posFresh = 1;
  int posDeletedHead = 0;
  int nodeType = 0;
  int nodeOffset = 0;
  int nodeLength = 0;
  int docFlags = 0;
  mutable uint64_t changeStamp = 0;  // reading a streamed element whole moves the window
  mutable uint64_t nextStamp = 0;      // the rest of this document's block of stamps; a copy
  mutable uint64_t stampBlockEnd = 0;  // takes a block of its own
  FilePos* filePos = nullptr;  // the file open in a streaming mode, else null
  XmlStreamReader* streamReader = nullptr;  // streaming reading: the forward reader
  int streamBlockBasis = 16384;
  SavedPosMapArray savedPosMaps;
  mutable ElemPosTree elemTree;  // reading a streamed element whole moves record 1 with the window
  mutable AttribIndex attribIndex;  // GetAttrib's table of the tag read last; checks itself

  // The element the last x_AddElem wrote, while the text is as the edits since then left it
  // (the change stamp is the one noted): its tag is "<" name, then only the name="value"
  // pairs that x_SetAttrib added, then its end. All names are plain (a scan of the tag ends
  // each where it ends). x_SetAttrib then finds an attribute without reading the tag: among
  // the names noted here, or past the tag's name once more pairs were added than are noted.
  struct AddedElem {
    static constexpr int kNamesNoted = 4;
    uint64_t stamp = 0;
    int pos = 0;
    int nameEnd = 0;      // where the tag's name ends
    int pairsEnd = 0;     // where the last pair ends (nameEnd while there is none)
    int attribCount = 0;  // pairs added
    int nameStarts[kNamesNoted];
    int nameEnds[kNamesNoted];
    bool Holds(int at, uint64_t currentStamp) const { return at && at == pos && stamp == currentStamp; }
  };
  AddedElem addedElem;
  ChildIndex childIndex;  // x_FindElem's first children by attribute value; keyed on the change stamp
};

#endif  // BRINDLE_MARKUP_XMLDOC_H_
