// Fuzz target: the first byte chooses the document flags (byte-order form); the rest is a file
// that is loaded, saved and loaded again, and a text whose declared encoding is looked for.
// Every load of a file that exists must succeed. A save either writes a file whose load gives
// back the same document (the same text, or, where characters were written as references, the
// same text once references are resolved), or fails only because the text cannot be written so
// that it reads back, leaving the file it would have replaced untouched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "XmlDoc.h"

namespace {

bool HasRecord(const std::string& results, const char* name) { return results.find(name) != std::string::npos; }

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
  fuzzsupport::Require(doc.Load(in.c_str()) == 0, "a file that exists did not load");
  const std::string loaded = doc.GetDoc();
  const std::string kept = "<kept/>";
  fuzzsupport::WriteFile(out, kept);
  if (!doc.Save(out.c_str())) {
    // Only a text that cannot be written so that it reads back may fail, and it leaves the file.
    fuzzsupport::Require(doc.GetResult().find("n=\"84\"") != std::string::npos, "a save failed for another reason");
    CXmlDoc old;
    fuzzsupport::Require(old.Load(out.c_str()) == 0 && old.GetDoc() == kept, "a failed save changed the file");
    return 0;
  }
  const bool referenced = HasRecord(doc.GetResult(), "character_references");

  CXmlDoc again;
  again.SetDocFlags(doc.GetDocFlags());
  fuzzsupport::Require(again.Load(out.c_str()) == 0, "a saved file did not load");
  fuzzsupport::Require(referenced ? CXmlDoc::UnescapeText(again.GetDoc().c_str()) == CXmlDoc::UnescapeText(loaded.c_str())
                                  : again.GetDoc() == loaded,
                       "a saved file did not read back as saved");

  const std::string text(reinterpret_cast<const char*>(data), size);
  CXmlDoc::GetDeclaredEncoding(text.c_str());
  return 0;
}
