// The short ways of reading tags agree with the general ones: the mask reader of short start tags
// reads exactly as ParseNode does, and FindAttrib's one-pass lookup leaves exactly what the
// token-by-token scan leaves.
#include <gtest/gtest.h>

#include <ostream>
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
    {"tag ending in the second block", "<property id=\"PORT_SETTING_1\"/>", true},
    {"space and slash across the blocks", "<property id=\"PORT_SETTING_1\" />", true},
    {"greater-than inside a value in the second block", "<property id=\"PORT_SETTING>1\">", false},
    {"value left open up to the second block's end", "<property id=\"PORT_SETTING_1>", false},
    {"value in apostrophes, ending in the second block", "<property id='PORT_SETTING_1'>", false},
    {"tag longer than two blocks", "<property id=\"PORT_SETTING_1\" valuetype=\"number\"/>", false},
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

// ---- Attribute lookup ----

struct AttribLookup {
  bool found;
  int left, right, next, tokenFlags, preSpaceStart, preSpaceLength;
  bool operator==(const AttribLookup& o) const {
    return found == o.found && left == o.left && right == o.right && next == o.next && tokenFlags == o.tokenFlags &&
           (!found || (preSpaceStart == o.preSpaceStart && preSpaceLength == o.preSpaceLength));
  }
};

std::ostream& operator<<(std::ostream& out, const AttribLookup& l) {
  return out << (l.found ? "found" : "absent") << " left=" << l.left << " right=" << l.right << " next=" << l.next
             << " flags=" << l.tokenFlags << " pre=" << l.preSpaceStart << "+" << l.preSpaceLength;
}

template <typename Lookup>
AttribLookup LookUp(const XD_STR& tag, int flags, const XD_CHAR* name, Lookup lookup) {
  TokenPos scanner(tag.c_str(), flags, static_cast<int>(tag.size()));
  scanner.next = 1;
  const bool found = lookup(scanner, name);
  return {found, scanner.left, scanner.right, scanner.next, scanner.tokenFlags, scanner.preSpaceStart,
          scanner.preSpaceLength};
}

// FindAttrib against the general scan on one tag, for several names and both letter-case modes.
void ExpectLookupsAgree(const XD_STR& tag) {
  const char* const names[] = {"a", "b", "ab", "x", "A", "a b", "b]"};
  for (int flags : {0, int{DocFlagIgnoreCase}}) {
    for (const char* name : names) {
      const XD_STR wide = Widen(name);
      const AttribLookup fast =
          LookUp(tag, flags, wide.c_str(), [](TokenPos& t, const XD_CHAR* n) { return t.FindAttrib(n); });
      const AttribLookup general =
          LookUp(tag, flags, wide.c_str(), [](TokenPos& t, const XD_CHAR* n) { return t.ScanForAttrib(n); });
      EXPECT_EQ(fast, general) << "name " << name << " flags " << flags;
    }
  }
}

const char* const kAttribTags[] = {
    "<e a=\"1\" b=\"2\">",  "<e a='1' ab=\"\"/>",     "<e\ta = \"1\"\r\nb='x'  >", "<e b=\"1\"a=\"2\">",
    "<e a>",                "<e a b=\"1\">",          "<e x=1 a=\"2\">",         "<e a=\"1>",
    "<e \"a\"=\"1\">",        "<e =\"1\" a=\"2\">",      "<e A=\"1\" a=\"2\"?>",     "<?e a=\"1\"?>",
    "<e a=\"x>y\" b=\"2\"/>", "<e a=\"1\"b=\"2\" / >", "<e>",                    "<e/>",
};

TEST(AttribLookup, OnePassAgreesWithTheGeneralScan) {
  for (const char* tag : kAttribTags) {
    SCOPED_TRACE(tag);
    ExpectLookupsAgree(Widen(tag));
  }
}

TEST(AttribLookup, RandomTagsAgreeWithTheGeneralScan) {
  const char* const pieces[] = {"a", "b", "A", "\"", "'", "=", " ", "\t", "/", ">", "?", "1", "=\"v\"", " a=\"1\""};
  std::mt19937 random(54321);
  for (int i = 0; i < 20000; ++i) {
    std::string text = "<e";
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    if (random() % 2) text += ">";
    SCOPED_TRACE(text);
    ExpectLookupsAgree(Widen(text));
  }
}

}  // namespace
