// Any input through SetDoc, a walk over every element with the reading operations, a path
// search, FindNode and UnescapeText. The records must stay consistent with the text, and the
// short start tag reader must read every tag it accepts as ParseNode does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "XmlDoc.h"
#include "XmlDocCheck.h"
#include "XmlTagScan.h"
#include "XmlToken.h"

namespace {

void Require(const std::string& fault, const char* where) {
  if (fault.empty()) return;
  std::fprintf(stderr, "%s: %s\n", where, fault.c_str());
  std::abort();
}

// The input as text of the build's character type: bytes, or pairs of bytes as UTF-16 units.
XD_STR TextOf(const uint8_t* data, size_t size) {
#ifdef XD_WIDE
  XD_STR text(size / 2, XD_CHAR(0));
  for (size_t i = 0; i < size / 2; ++i) text[i] = static_cast<XD_CHAR>(data[2 * i] | (data[2 * i + 1] << 8));
  return text;
#else
  return XD_STR(reinterpret_cast<const char*>(data), size);
#endif
}

// Every "<" followed by a name start, read by the short start tag reader and by ParseNode.
void CheckStartTagScan(const XD_STR& text) {
  const int length = static_cast<int>(text.size());
  for (int at = 0; at + 1 < length; ++at) {
    if (text[at] != '<' || !(xmlchar::Class(text[at + 1]) & xmlchar::kNameStart)) continue;
    xmlchar::StartTagScan tag;
    if (!xmlchar::ScanStartTag(text.c_str(), at, length, tag)) continue;
    TokenPos scanner(text.c_str(), 0, length);
    scanner.next = at;
    NodePos node;
    const bool same = scanner.ParseNode(node) == NodeElement && tag.end == node.start + node.length &&
                      tag.nameEnd == scanner.right + 1 && tag.empty == ((node.nodeFlags & NodeEmptyElement) != 0);
    if (!same) Require("start tag read from masks differs from ParseNode", "start tag scan");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const XD_STR text = TextOf(data, size);
  CXmlDoc doc;
  doc.SetDocFlags(size > 0 && (data[0] & 1) ? DocFlagIgnoreCase : 0);
  doc.SetDoc(text);
  Require(xmltest::CheckConsistency(doc), "after SetDoc");
  CheckStartTagScan(text);
  (void)doc.GetError();

  // Every element, depth first, with the reading operations.
  size_t visited = 0;
  doc.ResetPos();
  for (;;) {
    if (doc.FindElem()) {
      ++visited;
      (void)doc.GetTagName();
      Require(xmltest::CheckAttribs(doc), "attributes");
      (void)doc.GetData();
      (void)doc.x_GetSubDoc(doc.GetMainPos());
      doc.IntoElem();
      continue;
    }
    if (!doc.OutOfElem()) break;
  }
  if (visited != static_cast<size_t>(doc.GetDocElemCount())) Require("walk missed elements", "walk");

  // A path taken from the input, searched from the top a few times (an absolute path finds
  // the same element every time).
  const size_t pathLength = text.size() < 24 ? text.size() : 24;
  XD_STR path = text.substr(0, pathLength).c_str();
  doc.ResetPos();
  for (int found = 0; found < 16 && doc.FindElem(path.c_str()); ++found) (void)doc.GetAttribName(0);
  doc.ResetPos();
  for (int nodes = 0; doc.FindNode() && nodes < 1000; ++nodes) (void)doc.GetTagName();
  (void)CXmlDoc::UnescapeText(text.c_str(), static_cast<int>(text.size()));
  return 0;
}
