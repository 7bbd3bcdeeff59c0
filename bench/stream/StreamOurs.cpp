// Our side of the streaming benchmark: the document library walking a file and writing one.
#include <charconv>

#include "StreamWalks.h"
#include "XmlDoc.h"

namespace {

// Visits every element after the cursor depth first and reads its "id".
void WalkDepthFirst(CXmlDoc& doc, WalkResult& result) {
  int depth = 0;
  for (;;) {
    if (doc.FindElem()) {
      ++result.elements;
      result.attributeBytes += static_cast<long long>(doc.GetAttrib("id").size());
      if (doc.IntoElem()) ++depth;
    } else if (depth > 0 && doc.OutOfElem()) {
      --depth;
    } else {
      return;
    }
  }
}

}  // namespace

bool WalkOursStreaming(const char* path, WalkResult& result) {
  CXmlDoc doc;
  if (!doc.Open(path, DocFlagReadFile, nullptr)) return false;
  WalkDepthFirst(doc, result);
  return doc.Close();
}

bool WalkOursWholeDocument(const char* path, WalkResult& result) {
  CXmlDoc doc;
  if (doc.Load(path) != 0) return false;
  WalkDepthFirst(doc, result);
  return true;
}

bool WriteOursStreaming(const char* path, long long count, long long flushEvery) {
  CXmlDoc out;
  if (!out.Open(path, DocFlagWriteFile, nullptr)) return false;
  bool ok = out.x_AddElem("root", nullptr, 0) && out.IntoElem();
  char number[24];
  for (long long i = 0; i < count && ok; ++i) {
    *std::to_chars(number, number + sizeof number - 1, i).ptr = '\0';
    ok = out.x_AddElem("item", nullptr, 0) && out.AddAttrib("id", number);
    if ((i + 1) % flushEvery == 0) ok = ok && out.Flush();
  }
  out.OutOfElem();
  return out.Close() && ok;
}
