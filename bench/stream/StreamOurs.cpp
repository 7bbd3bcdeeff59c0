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

// The streaming read and write modes are not in this build yet.
bool WalkOursStreaming(const char*, WalkResult&) { return false; }

bool WalkOursWholeDocument(const char* path, WalkResult& result) {
  CXmlDoc doc;
  if (doc.Load(path) != 0) return false;
  WalkDepthFirst(doc, result);
  return true;
}

bool WriteOursStreaming(const char*, long long, long long) { return false; }
