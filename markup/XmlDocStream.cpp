// The streaming file modes of the document: Open, Close, Flush, and what the cursor operations
// do while a file is open for reading (the forward reader, XmlStreamReader.h) or for writing
// (the finished text leaves memory on each Flush).
#include <algorithm>
#include <memory>
#include <new>

#include "FilePos.h"
#include "XmlDoc.h"
#include "XmlStreamReader.h"

namespace {

constexpr int kEncodingFlags = DocFlagUtf16LeFile | DocFlagUtf8Bom | DocFlagUtf16BeFile;
constexpr int kModeFlags = DocFlagReadFile | DocFlagWriteFile | DocFlagAppendFile;

}  // namespace

bool CXmlDoc::Open(XD_CSTR path, int flags, XD_STR* encoding) {
  const int mode = flags & kModeFlags;
  const bool reading = mode == DocFlagReadFile;
  if (mode == 0 || (!reading && (mode & DocFlagReadFile))) return false;
  if (filePos) Close();
  SetDoc(nullptr);
  int fileMode = DocFlagReadFile;
  if (!reading) fileMode = (mode & DocFlagAppendFile) ? DocFlagWriteFile | DocFlagAppendFile : DocFlagWriteFile;
  std::unique_ptr<FilePos> file(new (std::nothrow) FilePos(((docFlags | flags) & kEncodingFlags) | fileMode));
  if (!file) return false;
  file->SetStreaming();
  if (const int error = file->FileOpen(path)) {
    resultText = file->Results();
    x_AddResult(resultText, XD_T("file_error"), nullptr, ResultNumber, error);
    return false;
  }
  file->FileSpecifyEncoding(encoding);
  docFlags = (docFlags & ~(kEncodingFlags | kModeFlags)) | (file->Flags() & (kEncodingFlags | kModeFlags));
  filePos = file.release();
  if (reading) {
    streamReader = new (std::nothrow) XmlStreamReader(*filePos, docText, docFlags, streamBlockBasis);
    if (!streamReader || !streamReader->Start()) {
      Close();
      return false;
    }
  }
  return true;
}

bool CXmlDoc::Close() {
  if (!filePos) return false;
  bool written = true;
  if (docFlags & DocFlagWriteFile) {
    written = (docText.empty() || x_StreamWrite(static_cast<int>(docText.size()))) && filePos->FileCommit();
  } else if (streamReader && streamReader->ReadFailed()) {
    written = false;
  }
  filePos->FileClose();
  XD_STR results = filePos->Results();
  if (streamReader && streamReader->EndedInsideElement()) {
    x_AddResult(results, XD_T("unended_start_tag"), streamReader->UnendedElement().c_str());
  }
  delete streamReader;
  streamReader = nullptr;
  delete filePos;
  filePos = nullptr;
  docFlags &= ~kModeFlags;
  SetDoc(nullptr);
  resultText = results;
  return written;
}

bool CXmlDoc::Flush() {
  if (!(docFlags & DocFlagWriteFile) || !filePos) return false;
  // The current element may still gain attributes and content; so may the parent while it has
  // no current child. Everything before them is finished.
  const int keep = posMain ? posMain : posParent;
  const int finished = keep ? Elem(keep).start : static_cast<int>(docText.size());
  if (finished <= 0) return true;
  if (!x_StreamWrite(finished)) return false;
  x_StreamDropWritten(finished);
  return true;
}

int64_t CXmlDoc::GetOpenFileSize() const { return filePos ? filePos->FileSize() : 0; }

int64_t CXmlDoc::GetOpenFileOffset() const { return filePos ? filePos->FileOffset() : 0; }

bool CXmlDoc::x_StreamWrite(int length) {
  try {
    return filePos->FileWriteBlock(XD_STRVIEW(docText.data(), static_cast<size_t>(length)));
  } catch (const std::bad_alloc&) {
    return false;  // nothing of the block was written; the text stays in the document
  }
}

// Releases every element that lies wholly in the written text; the elements on the way from the
// document to the cursor stay (their start tags are written, so their starts fall below 0),
// and every record left moves down by length.
void CXmlDoc::x_StreamDropWritten(int length) {
  docText.erase(0, static_cast<size_t>(length));
  x_NewChangeStamp();
  const int keep = posMain ? posMain : posParent;
  if (!keep) {
    for (int child = Elem(0).firstChild; child;) {
      const int next = Elem(child).next;
      x_ReleaseSubDoc(child);
      child = next;
    }
    Elem(0).firstChild = 0;
  }
  for (int pos = keep; pos; pos = Elem(pos).parent) {
    ElemPos& parent = Elem(Elem(pos).parent);
    const int first = parent.firstChild;
    if (first == pos) continue;
    const int last = Elem(first).prev;
    for (int child = first; child != pos;) {
      const int next = Elem(child).next;
      x_ReleaseSubDoc(child);
      child = next;
    }
    parent.firstChild = pos;
    Elem(pos).prev = last;
    Elem(pos).SetFlags(ElemFlagFirst);
  }
  Elem(0).length -= length;
  for (int pos = Elem(0).firstChild; pos; pos = x_NextInOrder(pos)) Elem(pos).start -= length;
}

// ---- Streaming reading --------------------------------------------------------------------

void CXmlDoc::x_StreamSetMain() {
  x_NewChangeStamp();
  ElemPos& e = Elem(1);
  const int tagLength = streamReader->ElementTagLength();
  e.start = streamReader->ElementStart();
  e.length = tagLength;
  e.tagLengths = 0;
  e.SetStartTagLength(tagLength);
  e.levelFlags = 0;
  e.SetLevel(std::min<int>(streamReader->ElementLevel(), ElemMaxLevel));
  e.parent = 0;
  e.firstChild = 0;
  e.next = 0;
  e.prev = 1;
  x_SetPos(0, 1, 0);
}

bool CXmlDoc::x_StreamFindElem(XD_CSTR name) {
  const bool anyElement = !name || !*name;
  if (!anyElement && x_StreamStepMatch(0, name) < 0) return false;
  int matches = 0;
  while (streamReader->NextElement()) {
    // A start tag too long for a record is passed over, as no path can reach it in memory.
    if (streamReader->ElementTagLength() > ElemMaxStartTagLength) continue;
    x_StreamSetMain();
    const int wanted = anyElement ? 1 : x_StreamStepMatch(1, name);
    if (wanted > 0 && ++matches >= wanted) return true;
  }
  if (streamReader->EndedInsideElement()) Elem(0).SetFlags(ElemFlagNotWellFormed);
  x_SetPos(0, 0, 0);
  return false;
}

XD_STR CXmlDoc::x_StreamGatherMain() const {
  XD_STR text;
  if (!streamReader->GatherElement(text)) return text;
  elemTree.At(1).start = streamReader->ElementStart();
  x_NewChangeStamp();
  return text;
}
