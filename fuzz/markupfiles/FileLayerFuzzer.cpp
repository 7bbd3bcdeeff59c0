// Fuzz target: the first byte chooses the document flags (byte-order form); the rest is a file
// that is loaded, saved and loaded again, and a text whose declared encoding is looked for.
// Every load of a file that exists must succeed, a save must write, and the second load must
// give back the text the first one produced whenever neither conversion lost anything.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "XmlDoc.h"

namespace {

bool LostNothing(const std::string& results) { return results.find("conversion_loss") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzzsupport::TempFolder folder("markupfiles-fuzz");
  if (size == 0) return 0;
  const int flags = (data[0] & 1 ? DocFlagUtf16BeFile : 0) | (data[0] & 2 ? DocFlagUtf8Bom : 0) |
                    (data[0] & 4 ? DocFlagUtf16LeFile : 0);
  ++data;
  --size;

  const std::string in = folder.File("in");
  const std::string out = folder.File("out");
  fuzzsupport::WriteFile(in, std::string(reinterpret_cast<const char*>(data), size));

  CXmlDoc doc;
  doc.SetDocFlags(flags);
  if (doc.Load(in.c_str()) != 0) abort();
  const std::string loaded = doc.GetDoc();
  const bool exact = LostNothing(doc.GetResult());
  if (!doc.Save(out.c_str())) abort();
  const bool savedExactly = LostNothing(doc.GetResult());

  CXmlDoc again;
  again.SetDocFlags(doc.GetDocFlags());
  if (again.Load(out.c_str()) != 0) abort();
  // Without losses, a text that declares nothing comes back as it was saved; a leading U+FEFF
  // (which NUL removal can bring together) is read back as a byte-order mark.
  if (exact && savedExactly && CXmlDoc::GetDeclaredEncoding(loaded.c_str()).empty() &&
      loaded.compare(0, 3, "\xEF\xBB\xBF") != 0 && again.GetDoc() != loaded) {
    abort();
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  CXmlDoc::GetDeclaredEncoding(text.c_str());
  return 0;
}
