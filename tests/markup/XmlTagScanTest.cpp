// The mask reader of short start tags: whatever it accepts, it reads exactly as ParseNode does.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "XmlDoc.h"
#include "XmlTagScan.h"
#include "XmlToken.h"

namespace {

#ifdef XML_SCAN_SSE2
constexpr bool kMasksRead = true;
#else
constexpr bool kMasksRead = false;  // this build always leaves tags to ParseNode
#endif

// Reads the start tag at the front of text both ways. Returns whether the mask reader accepted
// it; when it did, its reading must equal ParseNode's.
bool ScanAgreesWithParseNode(const XD_STR& text) {
  const int length = static_cast<int>(text.size());
  xmlchar::StartTagScan tag{-1, -1, false};
  const bool accepted = xmlchar::ScanStartTag(text.c_str(), 0, length, tag);
  if (accepted) {
    TokenPos scanner(text.c_str(), 0, length);
    NodePos node;
    EXPECT_EQ(scanner.ParseNode(node), NodeElement);
    EXPECT_EQ(tag.end, node.start + node.length);
    EXPECT_EQ(tag.nameEnd, scanner.right + 1);
    EXPECT_EQ(tag.empty, (node.nodeFlags & NodeEmptyElement) != 0);
  }
  return accepted;
}

XD_STR Widen(const std::string& text) { return XD_STR(text.begin(), text.end()); }

struct TagCase {
  const char* label;
  const char* tag;
  bool accepted;  // by a build that reads masks
};

const TagCase kTagCases[] = {
    {"bare name", "<a>", true},
    {"empty element", "<a/>", true},
    {"space before the slash", "<a />", true},
    {"one value", "<level3 d=\"3\">", true},
    {"two values, empty", "<a x=\"1\" y=\"\"/>", true},
    {"whitespace around attributes", "<a\tx=\"1\"\r\n>", true},
    {"slash inside a value", "<a x=\"/\">", true},
    {"apostrophe inside a value", "<a x=\"'\">", true},
    {"quote inside the name", "<a\"b>", true},
    {"unquoted value ending in a slash", "<a b=c/>", true},
    {"greater-than inside a value", "<a x=\">\">", false},
    {"value left open", "<a x=\"1>", false},
    {"value in apostrophes", "<a x='1'>", false},
    {"space between equals and quote", "<a x= \"1\">", false},
    {"quote without equals", "<a \"x\">", false},
    {"quote right after a closing quote", "<a x=\"=\"\">", false},
    {"tag longer than a block", "<property id=\"PORT_SETTING_1\"/>", false},
};

// Every case is followed by enough text for a block to be read, and read again with the text
// ending right after the tag, which no build reads from masks.
TEST(StartTagScan, ReadsShortTagsAsParseNodeAndDeclinesTheRest) {
  for (const TagCase& c : kTagCases) {
    SCOPED_TRACE(c.label);
    const XD_STR tag = Widen(c.tag);
    EXPECT_EQ(ScanAgreesWithParseNode(tag + XD_STR(20, XD_CHAR('x'))), kMasksRead && c.accepted);
    EXPECT_FALSE(ScanAgreesWithParseNode(tag));
  }
}

// Random short tags over the characters that matter to a start tag: any accepted one must be
// read as ParseNode reads it, and the simple shapes must be accepted often enough for the
// comparison to mean something.
TEST(StartTagScan, RandomTagsAgreeWithParseNode) {
  const char alphabet[] = {'a', 'b', '"', '\'', '=', ' ', '\t', '/', '>', '<'};
  std::mt19937 random(12345);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = "<a";
    const int length = static_cast<int>(random() % 18);
    for (int k = 0; k < length; ++k) text += alphabet[random() % sizeof alphabet];
    text += ">" + std::string(20, 'x');
    SCOPED_TRACE(text);
    if (ScanAgreesWithParseNode(Widen(text))) ++accepted;
  }
  if (kMasksRead) {
    EXPECT_GT(accepted, 2000);
  }
}

}  // namespace
