// The wide build's file layer on a file of the simulated machine. The first byte chooses the
// document flags (bits 0 to 2: UTF-16BE file, UTF-8 mark, UTF-16LE file) and the machine's
// ANSI code page (bits 3 and 4: 1252, 932, 936, 1251); the rest is a file that is loaded,
// saved and loaded again, and a text whose declared encoding is looked for. Every load of a
// file that exists must succeed; a save must write unless the text cannot be written so that
// it reads back, and then it must leave the file; the second load must give back the text the
// first one produced whenever the save lost nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzMachine.h"
#include "FuzzSupport.h"
#include "MachineState.h"
#include "Text.h"
#include "XmlDoc.h"

namespace {

using fuzzsupport::Require;

const fuzzmachine::FuzzMachine& Machine() {
  static const fuzzmachine::FuzzMachine machine;
  static const std::string folder = fuzzmachine::FuzzMachine::MakeFolder("C:\\files");
  (void)folder;
  return machine;
}

void SetCodePage(unsigned int codePage) {
  Require(winplat::sim::SaveRecords("machine", {winplat::sim::Record{"machine", {{"bits", "64"}, {"acp", std::to_string(codePage)}}}}),
          "cannot set the machine's code page");
}

bool LostNothing(const XD_STR& results) { return results.find(XD_T("conversion_loss")) == XD_STR::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine();
  if (size == 0) return 0;
  const int flags = (data[0] & 1 ? DocFlagUtf16BeFile : 0) | (data[0] & 2 ? DocFlagUtf8Bom : 0) |
                    (data[0] & 4 ? DocFlagUtf16LeFile : 0);
  static const unsigned int kCodePages[] = {1252, 932, 936, 1251};
  SetCodePage(kCodePages[(data[0] >> 3) & 3]);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzsupport::WriteFile(winplat::sim::HostPath("C:\\files\\in.xml"), bytes);
  const XD_STR in = winplat::sim::Widen("C:\\files\\in.xml");
  const XD_STR out = winplat::sim::Widen("C:\\files\\out.xml");

  CXmlDoc doc;
  doc.SetDocFlags(flags);
  Require(doc.Load(in.c_str()) == 0, "a file that exists does not load");
  const XD_STR loaded = doc.GetDoc();
  const std::string kept = "<kept/>";
  fuzzsupport::WriteFile(winplat::sim::HostPath("C:\\files\\out.xml"), kept);
  if (!doc.Save(out.c_str())) {
    // Only a text that cannot be written so that it reads back may fail (a character its
    // encoding lacks where no reference may stand, or an encoding that cannot be read back),
    // and it leaves the file as it was.
    Require(doc.GetResult().find(XD_T("n=\"1113\"")) != XD_STR::npos, "a save failed for another reason");
    CXmlDoc old;
    Require(old.Load(out.c_str()) == 0 && old.GetDoc() == winplat::sim::Widen(kept), "a failed save changed the file");
    return 0;
  }
  const bool savedExactly = LostNothing(doc.GetResult());

  CXmlDoc again;
  again.SetDocFlags(doc.GetDocFlags());
  Require(again.Load(out.c_str()) == 0, "a saved file does not load");
  // A text that declares nothing comes back as it was saved; a leading U+FEFF (which NUL
  // removal can bring together) is read back as a byte-order mark.
  if (savedExactly && CXmlDoc::GetDeclaredEncoding(loaded.c_str()).empty() && (loaded.empty() || loaded[0] != 0xFEFF)) {
    Require(again.GetDoc() == loaded, "a saved text reads back changed");
  }
  CXmlDoc::GetDeclaredEncoding(winplat::sim::Widen(bytes).c_str());
  return 0;
}
