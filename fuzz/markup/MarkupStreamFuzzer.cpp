// Any file read by the streaming reader with a tiny block basis, against the same file loaded
// whole: the first input byte chooses the basis (4 to 64 bytes), the rest is the file. For a
// file that loads well formed, the walk over every element (names, levels, attributes, data and
// element text) must give the same as the loaded document; for any other file the walk must end.
// Every attribute read must agree with the full scan of its tag, in both walks. Built narrow (a
// file under $TMPDIR) and wide (a file of the simulated machine).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "XmlDoc.h"
#ifdef XD_WIDE
#include "FuzzMachine.h"
#include "Text.h"
#else
#include <unistd.h>
#endif

namespace {

// The name the document is opened by after bytes were written to it.
XD_STR WriteInput(const std::string& bytes) {
#ifdef XD_WIDE
  static const fuzzmachine::FuzzMachine machine;
  static const std::string folder = fuzzmachine::FuzzMachine::MakeFolder("C:\\files");
  fuzzsupport::WriteFile(winplat::sim::HostPath("C:\\files\\in.xml"), bytes);
  return winplat::sim::Widen("C:\\files\\in.xml");
#else
  const char* dir = std::getenv("TMPDIR");
  static const std::string path =
      std::string(dir && *dir ? dir : "/tmp") + "/markup_stream_fuzzer." + std::to_string(getpid()) + ".xml";
  fuzzsupport::WriteFile(path, bytes);
  return path;
#endif
}

// The text as UTF-8, for the report of a difference.
std::string Printable(const XD_STR& text) {
#ifdef XD_WIDE
  return winplat::sim::Narrow(text);
#else
  return text;
#endif
}

// GetAttrib reads some tags straight from the text; it must give what the full scan of the tag,
// as GetAttribOffsets runs it, finds.
void CheckAgainstFullScan(const CXmlDoc& doc, const XD_STR& name, const XD_STR& value) {
  int valueStart = 0, valueLength = 0;
  const XD_STR scanned = doc.GetAttribOffsets(name.c_str(), nullptr, nullptr, &valueStart, &valueLength)
                             ? CXmlDoc::UnescapeText(doc.GetDoc().c_str() + valueStart, valueLength)
                             : XD_STR();
  if (value != scanned) {
    std::fprintf(stderr, "attribute %s reads \"%s\", the full scan finds \"%s\"\n", Printable(name).c_str(),
                 Printable(value).c_str(), Printable(scanned).c_str());
    std::abort();
  }
}

void AppendNumber(XD_STR& trace, int number) {
  for (char digit : std::to_string(number)) trace += static_cast<XD_CHAR>(digit);
}

void Walk(CXmlDoc& doc, XD_STR& trace, int depth) {
  while (doc.FindElem()) {
    trace += XD_T("<") + doc.GetTagName() + XD_T(" ");
    AppendNumber(trace, doc.GetElemLevel());
    for (int n = 0;; ++n) {
      const XD_STR name = doc.GetAttribName(n);
      if (name.empty()) break;
      const XD_STR value = doc.GetAttrib(name.c_str());
      CheckAgainstFullScan(doc, name, value);
      trace += XD_T(" ") + name + XD_T("=") + value;
    }
    // Data and element text read the element whole: kept to shallow levels so that a deep
    // input stays linear.
    if (depth < 3) trace += XD_T(" ") + doc.GetData() + XD_T("|") + doc.x_GetSubDoc(doc.GetMainPos());
    trace += XD_T(">");
    if (doc.IntoElem()) {
      Walk(doc, trace, depth + 1);
      doc.OutOfElem();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const XD_STR path = WriteInput(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  CXmlDoc loaded;
  if (loaded.Load(path.c_str()) != 0) return 0;
  CXmlDoc streamed;
  streamed.SetStreamBlockBasis(4 + (data[0] % 61));
  if (!streamed.Open(path.c_str(), DocFlagReadFile)) return 0;
  XD_STR expected, actual;
  Walk(streamed, actual, 0);
  streamed.Close();
  if (!loaded.IsWellFormed()) return 0;
  Walk(loaded, expected, 0);
  if (expected != actual) {
    std::fprintf(stderr, "streamed walk differs from the loaded document\nloaded:   %s\nstreamed: %s\n",
                 Printable(expected).c_str(), Printable(actual).c_str());
    std::abort();
  }
  return 0;
}
