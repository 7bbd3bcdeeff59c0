// The short ways of reading tags agree with the general ones: the mask reader of short start tags
// reads exactly as ParseNode does, the block scans find what a character-by-character scan finds
// whatever characters beyond ASCII stand around the delimiters, and FindAttrib's one-pass lookup
// leaves exactly what the token-by-token scan leaves; names compared a word at a time compare as
// character by character.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "XmlDoc.h"
#include "XmlDocCheck.h"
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
    {"tag ending in the third block", "<edit name=\"autohint\" mode=\"append\">", true},
    {"tag ending in the fourth block", "<property id=\"PORT_SETTING_1\" valuetype=\"number\"/>", true},
    {"slash and greater-than across the third and fourth blocks", "<a x=\"vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\"/>", true},
    {"greater-than as the window's last character", "<a x=\"vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\">", true},
    {"greater-than just past the window", "<a x=\"vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\">", false},
    {"greater-than inside a value in the fourth block", "<property id=\"PORT_SETTING_1\" valuetype=\"num>ber\"/>", false},
    {"value in apostrophes, ending in the third block", "<edit name=\"autohint\" mode='append'>", false},
    {"quote without equals in the fourth block", "<property id=\"PORT_SETTING_1\" valuetype \"number\"/>", false},
};

// Every case is followed by enough text for a block to be read, and read again with the text
// ending right after the tag: no window may reach past it, so only a tag that fills whole blocks
// after its "<" can still be read from masks.
TEST(StartTagScan, ReadsShortTagsAsParseNodeAndDeclinesTheRest) {
  for (const TagCase& c : kTagCases) {
    SCOPED_TRACE(c.label);
    const XD_STR tag = Widen(c.tag);
    EXPECT_EQ(ScanAgreesWithParseNode(tag + XD_STR(20, XD_CHAR('x'))), kMasksRead && c.accepted);
    const bool fillsBlocks = tag.size() % 16 == 1;
    EXPECT_EQ(ScanAgreesWithParseNode(tag), kMasksRead && c.accepted && fillsBlocks);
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

// Random tags up to seventy characters long, values mostly quoted as the masks accept them: any
// accepted one must be read as ParseNode reads it, and enough of those whose ">" lies past the
// first block must be accepted for the grown window to be exercised.
TEST(StartTagScan, RandomLongTagsAgreeWithParseNode) {
  const char* const pieces[] = {" x=\"v\"", " yy=\"\"", " z=\"a/b\"", "a", "a", "a", "\t", " ", "=", "\"", "'", "/", ">"};
  std::mt19937 random(9876);
  int acceptedPastFirstBlock = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = "<name";
    const size_t length = 14 + random() % 56;
    while (text.size() < length) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    text += (random() % 4 ? ">" : "/>") + std::string(20, 'x');
    SCOPED_TRACE(text);
    if (ScanAgreesWithParseNode(Widen(text)) && text.find('>') > 17) ++acceptedPastFirstBlock;
  }
  if (kMasksRead) {
    EXPECT_GT(acceptedPastFirstBlock, 500);
  }
}

// ---- Characters beyond ASCII in the block scans ----

// Characters whose wide unit, narrowed wrongly to one byte, would read as a delimiter (the low
// byte of U+013C is "<", of U+0122 '"', of U+3E3E and U+803E ">"), or lie at the edges of what a
// block keeps or where the narrowing saturates differently (U+00FF, U+0080, U+7FFF, U+8000,
// U+FFFD).
const char16_t kFarChars[] = {0x013C, 0x0122, 0x0127, 0x013D, 0x012F, 0x0120, 0x3E3E, 0x803E,
                              0xFF3E, 0x00FF, 0x0080, 0x7FFF, 0x8000, 0xFFFD};

// c in the build's character type: one unit, or its UTF-8 bytes.
XD_STR Encoded(char16_t c) {
#ifdef XD_WIDE
  return XD_STR(1, static_cast<XD_CHAR>(c));
#else
  const XD_UTF16 in[] = {static_cast<XD_UTF16>(c), 0};
  std::string out(4, '\0');
  out.resize(static_cast<size_t>(CXmlDoc::UTF16To8(&out[0], in, static_cast<int>(out.size()))));
  return out;
#endif
}

// Every "#" of pattern replaced with with.
XD_STR Fill(const std::string& pattern, const XD_STR& with) {
  XD_STR out;
  for (char c : pattern) out += c == '#' ? with : XD_STR(1, static_cast<XD_CHAR>(c));
  return out;
}

// The scans over random text of delimiters, name characters and far characters find what a
// character-by-character scan finds, from every start and for every character looked for.
TEST(BlockScan, FindsAsTheScalarScanAmongFarCharacters) {
  std::vector<XD_CHAR> alphabet = {'a', ' ', '\t', '\n', '\r', '/', '>', '<', '"', '\'', '=', '&'};
#ifdef XD_WIDE
  for (char16_t c : kFarChars) alphabet.push_back(static_cast<XD_CHAR>(c));
  alphabet.push_back(static_cast<XD_CHAR>(0xFFFF));
  alphabet.push_back(static_cast<XD_CHAR>(0xD83E));
#else
  for (char c : {'\x80', '\xBC', '\xC4', '\xFF'}) alphabet.push_back(c);
#endif
  std::mt19937 random(777);
  for (int round = 0; round < 300; ++round) {
    XD_STR text;
    const int length = 1 + static_cast<int>(random() % 48);
    for (int k = 0; k < length; ++k) {
      text += random() % 3 ? XD_CHAR('a') : alphabet[random() % alphabet.size()];
    }
    SCOPED_TRACE(xmltest::Narrow(text));
    const XD_CHAR* t = text.c_str();
    for (int from = 0; from <= length; ++from) {
      int nameEnd = from;
      while (nameEnd < length && !(xmlchar::Class(t[nameEnd]) & xmlchar::kNameEnd)) ++nameEnd;
      ASSERT_EQ(xmlchar::FindNameEnd(t, from, length), nameEnd) << "from " << from;
      for (XD_CHAR a : alphabet) {
        int first = from;
        while (first < length && t[first] != a) ++first;
        ASSERT_EQ(xmlchar::Find(t, from, length, a), first) << "from " << from << ", unit " << int(a);
        const XD_CHAR b = alphabet[random() % alphabet.size()];
        int either = from;
        while (either < length && t[either] != a && t[either] != b) ++either;
        ASSERT_EQ(xmlchar::FindEither(t, from, length, a, b), either)
            << "from " << from << ", units " << int(a) << " " << int(b);
      }
    }
  }
}

// Random start tags holding far characters: any accepted one is read as ParseNode reads it.
TEST(BlockScan, TagsWithFarCharactersAgreeWithParseNode) {
  std::vector<XD_STR> pieces = {XD_T("a"), XD_T("\""), XD_T("'"), XD_T("="), XD_T(" "), XD_T("/"), XD_T(">")};
  for (char16_t c : kFarChars) pieces.push_back(Encoded(c));
  std::mt19937 random(4242);
  for (int i = 0; i < 20000; ++i) {
    XD_STR text = XD_T("<a");
    const int length = static_cast<int>(random() % 18);
    for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    text += XD_T(">") + XD_STR(20, XD_CHAR('x'));
    SCOPED_TRACE(xmltest::Narrow(text));
    ScanAgreesWithParseNode(text);
  }
}

// A far character in a name, a value, text or next to delimiters, at every offset of a block,
// parses as a plain name character of the same length would: the same elements at the same
// offsets, the same results.
TEST(BlockScan, FarCharactersParseAsNameCharacters) {
  const char* const patterns[] = {
      "<n#me a=\"v\">t</n#me>",
      "<#>x</#>",
      "<a#>x</a#><b#/>",
      "<a b=\"#\">x</a><c d=\"x#\"/><e f='#'/>",
      "<a #=\"1\" b#=\"2\"/>",
      "<a b=\"1\"#c=\"2\">#</a>",
      "<a>#<b/>#</a>",
      "<a_name_longer_than_a_block# attr=\"value#value\" other='#'>#</a_name_longer_than_a_block#>",
      "<a><!--#--><?p #?><![CDATA[#]]></a>",
      "<!DOCTYPE a [#<!ENTITY e \"#>\">]><a>#</a>",
      "<a><b#</a>",
      "<a b=\"#></a>",
  };
  for (const char* pattern : patterns) {
    for (char16_t far : kFarChars) {
      const XD_STR farText = Encoded(far);
      const XD_STR plain(farText.size(), XD_CHAR('x'));
      const std::string farUtf8 = xmltest::Narrow(farText);
      for (int shift = 0; shift < 32; ++shift) {
        const std::string lead = "<r>" + std::string(static_cast<size_t>(shift), 'p');
        SCOPED_TRACE(lead + pattern + ", unit " + std::to_string(int(far)));
        CXmlDoc withFar, withPlain;
        withFar.SetDoc(Fill(lead + pattern + "</r>", farText));
        withPlain.SetDoc(Fill(lead + pattern + "</r>", plain));
        std::string described = xmltest::DescribeTree(withFar) + " | " + xmltest::Narrow(withFar.GetResult());
        for (size_t at; (at = described.find(farUtf8)) != std::string::npos;) {
          described.replace(at, farUtf8.size(), std::string(farText.size(), 'x'));
        }
        ASSERT_EQ(described, xmltest::DescribeTree(withPlain) + " | " + xmltest::Narrow(withPlain.GetResult()));
      }
    }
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

// FindSpacedQuotedAttrib against the general scan's finding: the same value when it answers,
// nothing changed when it leaves the tag to FindAttrib.
void ExpectSpacedLookupAgrees(const XD_STR& tag, int flags, const XD_CHAR* name, const AttribLookup& general) {
  const int nameLength = xmlchar::PlainNameLength(name);
  if (nameLength == 0) return;
  TokenPos scanner(tag.c_str(), flags, static_cast<int>(tag.size()));
  scanner.next = 1;
  switch (scanner.FindSpacedQuotedAttrib(name, nameLength)) {
    case TokenPos::PairLookup::kFound:
      EXPECT_TRUE(general.found);
      EXPECT_EQ(scanner.left, general.left);
      EXPECT_EQ(scanner.right, general.right);
      break;
    case TokenPos::PairLookup::kAbsent:
      EXPECT_FALSE(general.found);
      break;
    case TokenPos::PairLookup::kUnusual:
      EXPECT_EQ(scanner.left, 0);
      EXPECT_EQ(scanner.right, -1);
      EXPECT_EQ(scanner.next, 1);
      break;
  }
}

// FindAttrib and FindSpacedQuotedAttrib against the general scan on one tag, for several names
// and both letter-case modes.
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
      ExpectSpacedLookupAgrees(tag, flags, wide.c_str(), general);
    }
  }
}

const char* const kAttribTags[] = {
    "<e a=\"1\" b=\"2\">",  "<e a='1' ab=\"\"/>",     "<e\ta = \"1\"\r\nb='x'  >", "<e b=\"1\"a=\"2\">",
    "<e a>",                "<e a b=\"1\">",          "<e x=1 a=\"2\">",         "<e a=\"1>",
    "<e \"a\"=\"1\">",        "<e =\"1\" a=\"2\">",      "<e A=\"1\" a=\"2\"?>",     "<?e a=\"1\"?>",
    "<e a=\"x>y\" b=\"2\"/>", "<e a=\"1\"b=\"2\" / >", "<e>",                    "<e/>",
    "<e x=\"1\" ab=\"2\" a=\"&amp;\"/>", "<e ab=\"1\" b=\"a=\" a=\"2\">", "<e x=\"1\"  a=\"2\">", "<e x=\"1\" b]=\"2\">",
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

// Every length up to past two words, a difference at every place (in the low byte, and in the
// wide build in the high byte of a unit), and a difference just past the run, which must not count.
TEST(SameChars, AgreesWithACharacterByCharacterCompare) {
  for (int n = 0; n <= 20; ++n) {
    XD_STR a(static_cast<size_t>(n) + 1, XD_CHAR('a'));
    for (int i = 0; i <= n; ++i) a[static_cast<size_t>(i)] = static_cast<XD_CHAR>('a' + i);
    XD_STR b = a;
    b[static_cast<size_t>(n)] = XD_CHAR('#');
    EXPECT_TRUE(xmlchar::SameChars(a.c_str(), b.c_str(), n)) << "length " << n;
    std::vector<XD_CHAR> changes = {XD_CHAR('#')};
    if (sizeof(XD_CHAR) > 1) changes.push_back(static_cast<XD_CHAR>(0x100));
    for (int at = 0; at < n; ++at) {
      for (XD_CHAR change : changes) {
        XD_STR c = a;
        c[static_cast<size_t>(at)] = static_cast<XD_CHAR>(change == XD_CHAR('#') ? change : a[static_cast<size_t>(at)] | change);
        EXPECT_FALSE(xmlchar::SameChars(a.c_str(), c.c_str(), n)) << "length " << n << ", difference at " << at;
      }
    }
  }
}

// Every length across the word sizes the copy switches between (2, 4, 8, 16, 32 bytes and
// beyond), moved up and down by a few places inside one buffer so that the runs overlap, and
// moved apart: the result is memmove's.
TEST(MoveChars, MovesAsMemmoveDoes) {
  const int kRoom = 48;
  XD_STR original(static_cast<size_t>(3 * kRoom), XD_CHAR(0));
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<XD_CHAR>(sizeof(XD_CHAR) > 1 ? 0x3000 + i : 'A' + i % 50);
  for (int n = 0; n <= 40; ++n) {
    for (int shift : {-kRoom, -3, -2, -1, 0, 1, 2, 3, kRoom}) {
      XD_STR ours = original;
      XD_STR expected = original;
      const size_t from = static_cast<size_t>(kRoom);
      const size_t to = static_cast<size_t>(kRoom + shift);
      xmlchar::MoveChars(&ours[to], &ours[from], n);
      std::memmove(&expected[to], &expected[from], static_cast<size_t>(n) * sizeof(XD_CHAR));
      EXPECT_TRUE(ours == expected) << "length " << n << ", shift " << shift;
    }
  }
}

}  // namespace
