// A document and a sequence of edits, both decoded from the input; after every operation the
// records must agree with the text.
//
// Input: byte 0 chooses the starting document (from 250 on: one of many siblings); then pairs
// (operation, argument) of bytes; a run of bytes after a 0xFF operation byte is a text argument
// (up to the next 0xFF). After the consistency checks, a predicate search made in the document
// itself catches an index kept from an earlier search that an edit made stale.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "XmlDoc.h"
#include "XmlDocCheck.h"

namespace {

const char* const kDocuments[] = {
    "",
    "<a/>",
    "<r>\r\n<a x=\"1\"/>\r\n<b>text</b>\r\n<c><d/><e y='2'>t</e></c>\r\n</r>\r\n",
    ("<?xml version=\"1.0\"?>\r\n<xmlroot>\r\n<type value=\"d\">\r\n<property id=\"1\" value=\"v\"/>\r\n"
     "</type>\r\n</xmlroot>\r\n"),
    "<r><a><b></r><c/>x</d>",
};
// Chosen by a first byte from 250 on: enough siblings for the child index to take them.
const char* const kManySiblings =
    ("<r><p id=\"1\"/><p id=\"2\"/><item id=\"1\"/><p id=\"1\"/><p x=\"1\" id=\"3\"/><p/><p id='4'/>"
     "<p id=\"5\"/><p id=\"6\"/><a id=\"2\"/></r>");
const char* const kNames[] = {"a", "b", "item", "property", "p"};
const int kFlagChoices[] = {0, NodeNoLines, NodeAsChild, NodeInsertBefore, NodeCData, NodeNoEndTag,
                            NodeSpaceBeforeSlash, NodeAsChild | NodeInsertBefore};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data(data), size(size) {}
  bool More() const { return at < size; }
  int Byte() { return at < size ? data[at++] : 0; }
  std::string Text() {
    std::string text;
    while (at < size && data[at] != 0xFF) text += static_cast<char>(data[at++] ? data[at - 1] : ' ');
    if (at < size) ++at;
    return text;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const int choice = in.Byte();
  CXmlDoc doc(choice >= 250 ? kManySiblings : kDocuments[choice % 5]);
  for (int step = 0; in.More() && step < 64; ++step) {
    const int operation = in.Byte();
    const int argument = in.Byte();
    const char* name = kNames[argument % 5];
    const int flags = kFlagChoices[(argument >> 3) % 8];
    switch (operation % 20) {
      case 0: doc.FindElem(); break;
      case 1: doc.IntoElem(); break;
      case 2: doc.OutOfElem(); break;
      case 3: doc.ResetMainPos(); break;
      case 4: doc.x_AddElem(name, argument & 4 ? "v<&>" : nullptr, flags); break;
      case 5: doc.AddAttrib(name, "va'l\"ue"); break;
      case 6: doc.RemoveElem(); break;
      case 7: doc.x_AddSubDoc(in.Text().c_str(), flags & (NodeAsChild | NodeInsertBefore)); break;
      case 8: doc.x_SetElemContent(in.Text().c_str()); break;
      case 9: doc.x_SetData(doc.GetMainPos(), in.Text().c_str(), flags & NodeCData); break;
      case 10: doc.x_RemoveAttrib(doc.GetMainPos(), name); break;
      case 11: doc.FindNode(argument); break;
      case 12: doc.RemoveNode(); break;
      case 13: doc.x_AddNode(2 << (argument % 7), in.Text().c_str(), flags & NodeNoLines); break;
      case 14: doc.SavePos(name); break;
      case 15: doc.RestorePos(name); break;
      case 16: doc.FindChildElem(); break;
      case 17: doc.RemoveChildElem(); break;
      case 18: doc.FindElem(in.Text().c_str()); break;
      case 19: doc.x_SetAttrib(doc.GetMainPos(), name, argument, 0); break;
    }
    std::string fault = xmltest::CheckConsistency(doc);
    if (fault.empty()) fault = xmltest::CheckAttribs(doc);
    if (fault.empty()) fault = xmltest::CheckFindByPredicateInPlace(doc);
    if (!fault.empty()) {
      std::fprintf(stderr, "after operation %d (step %d): %s\n", operation % 20, step, fault.c_str());
      std::abort();
    }
  }
  return 0;
}
