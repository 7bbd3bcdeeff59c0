// Fuzz target: the first byte chooses the document flags (byte-order form); the rest is a file
// that is loaded, saved and loaded again, and a text whose declared encoding is looked for.
// Every load of a file that exists must succeed. A save either writes a file whose load gives
// back the same document (the same text, or, where characters were written as references, the
// same text once references are resolved), or fails only because the text cannot be written so
// that it reads back, leaving the file it would have replaced untouched.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "XmlDoc.h"

namespace {

// A folder of the system's temporary area for the files of this run, removed at exit.
class FuzzFolder {
 public:
  FuzzFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/markupfiles-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    m_path = pattern;
  }
  ~FuzzFolder() {
    unlink(File("in").c_str());
    unlink(File("out").c_str());
    rmdir(m_path.c_str());
  }
  std::string File(const char* name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();
}

bool HasRecord(const std::string& results, const char* name) { return results.find(name) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder;
  if (size == 0) return 0;
  const int flags = (data[0] & 1 ? DocFlagUtf16BeFile : 0) | (data[0] & 2 ? DocFlagUtf8Bom : 0) |
                    (data[0] & 4 ? DocFlagUtf16LeFile : 0);
  ++data;
  --size;

  const std::string in = folder.File("in");
  const std::string out = folder.File("out");
  WriteBytes(in, data, size);

  CXmlDoc doc;
  doc.SetDocFlags(flags);
  if (doc.Load(in.c_str()) != 0) abort();
  const std::string loaded = doc.GetDoc();
  const std::string kept = "<kept/>";
  WriteBytes(out, reinterpret_cast<const uint8_t*>(kept.data()), kept.size());
  if (!doc.Save(out.c_str())) {
    // Only a text that cannot be written so that it reads back may fail, and it leaves the file.
    if (doc.GetResult().find("n=\"84\"") == std::string::npos) abort();
    CXmlDoc old;
    if (old.Load(out.c_str()) != 0 || old.GetDoc() != kept) abort();
    return 0;
  }
  const bool referenced = HasRecord(doc.GetResult(), "character_references");

  CXmlDoc again;
  again.SetDocFlags(doc.GetDocFlags());
  if (again.Load(out.c_str()) != 0) abort();
  if (referenced ? CXmlDoc::UnescapeText(again.GetDoc().c_str()) != CXmlDoc::UnescapeText(loaded.c_str())
                 : again.GetDoc() != loaded) {
    abort();
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  CXmlDoc::GetDeclaredEncoding(text.c_str());
  return 0;
}
