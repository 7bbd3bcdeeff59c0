// Any file read by the streaming reader with a tiny block basis, against the same file loaded
// whole: the first input byte chooses the basis (4 to 64 bytes), the rest is the file. For a
// file that loads well formed, the walk over every element (names, levels, attributes, data and
// element text) must give the same as the loaded document; for any other file the walk must end.
// Every attribute read must agree with the full scan of its tag, in both walks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "XmlDoc.h"

namespace {

// GetAttrib reads some tags straight from the text; it must give what the full scan of the tag,
// as GetAttribOffsets runs it, finds.
void CheckAgainstFullScan(const CXmlDoc& doc, const std::string& name, const std::string& value) {
  int valueStart = 0, valueLength = 0;
  const std::string scanned = doc.GetAttribOffsets(name.c_str(), nullptr, nullptr, &valueStart, &valueLength)
                                  ? CXmlDoc::UnescapeText(doc.GetDoc().c_str() + valueStart, valueLength)
                                  : std::string();
  if (value != scanned) {
    std::fprintf(stderr, "attribute %s reads \"%s\", the full scan finds \"%s\"\n", name.c_str(), value.c_str(),
                 scanned.c_str());
    std::abort();
  }
}

void Walk(CXmlDoc& doc, std::string& trace, int depth) {
  while (doc.FindElem()) {
    trace += "<" + doc.GetTagName() + " " + std::to_string(doc.GetElemLevel());
    for (int n = 0;; ++n) {
      const std::string name = doc.GetAttribName(n);
      if (name.empty()) break;
      const std::string value = doc.GetAttrib(name.c_str());
      CheckAgainstFullScan(doc, name, value);
      trace += " " + name + "=" + value;
    }
    // Data and element text read the element whole: kept to shallow levels so that a deep
    // input stays linear.
    if (depth < 3) trace += " " + doc.GetData() + "|" + doc.x_GetSubDoc(doc.GetMainPos());
    trace += ">";
    if (doc.IntoElem()) {
      Walk(doc, trace, depth + 1);
      doc.OutOfElem();
    }
  }
}

std::string TempFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/markup_stream_fuzzer." + std::to_string(getpid()) + ".xml";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string path = TempFile();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  CXmlDoc loaded;
  if (loaded.Load(path.c_str()) != 0) return 0;
  CXmlDoc streamed;
  streamed.SetStreamBlockBasis(4 + (data[0] % 61));
  if (!streamed.Open(path.c_str(), DocFlagReadFile)) return 0;
  std::string expected, actual;
  Walk(streamed, actual, 0);
  streamed.Close();
  if (!loaded.IsWellFormed()) return 0;
  Walk(loaded, expected, 0);
  if (expected != actual) {
    std::fprintf(stderr, "streamed walk differs from the loaded document\nloaded:   %s\nstreamed: %s\n",
                 expected.c_str(), actual.c_str());
    std::abort();
  }
  return 0;
}
