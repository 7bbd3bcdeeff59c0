// References, escaping, CDATA and Base64.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "XmlDoc.h"
#include "XmlDocCheck.h"

namespace {

using xmltest::Narrow;

// Each byte becomes one unit without decoding, so this is right for ASCII only.
XD_STR Wide(const std::string& ascii) { return XD_STR(ascii.begin(), ascii.end()); }

struct UnescapeCase {
  const XD_CHAR* text;
  const char* decoded;  // UTF-8
};

// References are decoded once and the result is not read again: "&amp;lt;" gives "&lt;", not "<".
// A decimal number ends at its first non-digit, so "&#12a;" is character 12 and the "a" vanishes.
// 1114112 is 0x110000, one past the last code point, so both spellings of it stay as written.
const UnescapeCase kUnescapeCases[] = {
    {XD_T("&lt;&#65;&#x42;&unknown;"), "<AB&unknown;"},
    {XD_T("&amp;lt;"), "&lt;"},
    {XD_T("&AMP;&Amp;&#X41;"), "&&A"},
    {XD_T("a&b;c&"), "a&b;c&"},
    {XD_T("&#0;&#;&#x;&#12a;"), "&#0;&#;&#x;\x0C"},
    {XD_T("&#x1F600;&eacute;&Eacute;"), "\xF0\x9F\x98\x80\xC3\x89\xC3\x89"},  // capital first
    {XD_T("&thetasym;&thetasym1;"), "\xCF\x91&thetasym1;"},
    {XD_T("&#1114112;&#x110000;"), "&#1114112;&#x110000;"},
    // A surrogate names a character only as the high half of a pair of references written
    // together; alone it names nothing and stays as written, as beyond U+10FFFF.
    {XD_T("&#xD800;x&#55296; &#xdfff;x"), "&#xD800;x&#55296; &#xdfff;x"},
    {XD_T("&#xD83D;&#xDE00;&#55357;&#56832;"), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
    {XD_T("&#xDE00;&#xD83D;"), "&#xDE00;&#xD83D;"},
    {XD_T("&#xD83D;x&#xDE00;&#xD83D;&#65;"), "&#xD83D;x&#xDE00;&#xD83D;A"},
    {XD_T("&#xD83D;&#xD83D;&#xDE00;&#xDBFF;&#xDFFF"), "&#xD83D;\xF0\x9F\x98\x80&#xDBFF;&#xDFFF"},
    {XD_T("&apos;&quot;&nbsp;"), "'\"\xC2\xA0"},
    {XD_T("&gt;&amp&lt&am;p;&gtx;&lt"), ">&amp&lt&am;p;&gtx;&lt"},
};

TEST(Unescape, DecodesReferencesInOnePass) {
  for (const UnescapeCase& c : kUnescapeCases) {
    EXPECT_EQ(Narrow(CXmlDoc::UnescapeText(c.text)), c.decoded) << Narrow(c.text);
  }
  // The length of 3 cuts the text before the semicolon, and a reference without one is kept as it
  // stands.
  EXPECT_EQ(Narrow(CXmlDoc::UnescapeText(XD_T("&lt;&gt;"), 3)), "&lt");
  EXPECT_EQ(Narrow(CXmlDoc::UnescapeText(nullptr)), "");
}

// Every HTML 4.01 name (and apos) resolves; where names differ only in case, the one with a
// capital letter wins.
TEST(Unescape, EntityTableHoldsEveryName) {
  struct Entity {
    const char* name;
    int codePoint;
  };
  const Entity entities[] = {
#include "HtmlEntityNames.inc"
  };
  // HTML 4.01 defines 252 names, so a list that lost or gained a line fails here before the loops
  // run.
  ASSERT_EQ(sizeof(entities) / sizeof(entities[0]), 252u);
  // This holds the lower-case form of each name that contains a capital. It must be complete
  // before the second loop, because a lower-case name may be listed ahead of its capitalised
  // partner.
  std::set<std::string> capitalWins;
  for (const Entity& e : entities) {
    std::string lower;
    for (const char* p = e.name; *p; ++p) lower += static_cast<char>(tolower(*p));
    if (lower != e.name) capitalWins.insert(lower);
  }
  for (const Entity& e : entities) {
    std::string lower;
    for (const char* p = e.name; *p; ++p) lower += static_cast<char>(tolower(*p));
    // The lookup ignores case and prefers the capitalised name, so "&eacute;" gives U+00C9 and not
    // its own U+00E9. Such a shadowed name cannot match its listed code point and is passed over;
    // Eacute itself is still checked.
    if (lower == e.name && capitalWins.count(lower)) continue;
    XD_STR decoded = CXmlDoc::UnescapeText((XD_T("&") + Wide(e.name) + XD_T(";")).c_str());
#ifdef XD_WIDE
    const XD_UTF16* p = decoded.c_str();
    // Decoding advances p, so it is a separate pointer and the end is worked out from the string.
    EXPECT_EQ(CXmlDoc::DecodeCharUTF16(p, p + decoded.size()), e.codePoint) << e.name;
#else
    const char* p = decoded.c_str();
    EXPECT_EQ(CXmlDoc::DecodeCharUTF8(p, p + decoded.size()), e.codePoint) << e.name;
#endif
  }
  // HTML 4.01 does not define apos, so it needs a check of its own.
  EXPECT_EQ(Narrow(CXmlDoc::UnescapeText(XD_T("&apos;"))), "'");
}

TEST(Escape, EscapesMarkupCharactersAndKeepsReferencesOnRequest) {
  EXPECT_EQ(Narrow(CXmlDoc::EscapeText(XD_T("a<b>&'\""))), "a&lt;b&gt;&amp;'\"");
  EXPECT_EQ(Narrow(CXmlDoc::EscapeText(XD_T("a<b>&'\""), NodeEscapeQuotes)), "a&lt;b&gt;&amp;&apos;&quot;");
  // With NodeKeepReferences an ampersand that already begins a reference is left alone; without
  // it, as in the next check, text that was escaped before is escaped twice.
  EXPECT_EQ(Narrow(CXmlDoc::EscapeText(XD_T("a&amp;b"), NodeKeepReferences)), "a&amp;b");
  EXPECT_EQ(Narrow(CXmlDoc::EscapeText(XD_T("a&amp;b"))), "a&amp;amp;b");
  // Only the form counts, not whether the name is known: "&x.y-z;" is kept. "&1;" fails because a
  // name cannot start with a digit, "&a b;" because of the space, and the last "&" because nothing
  // follows it.
  EXPECT_EQ(Narrow(CXmlDoc::EscapeText(XD_T("&#65;&x.y-z;&1;&a b;&"), NodeKeepReferences)),
            "&#65;&x.y-z;&amp;1;&amp;a b;&amp;");
}

// Escaping into a buffer of limited room: the whole escaped text when it fits, else -1; a run
// or a replacement that would cross the limit must not be written past it.
TEST(Escape, BoundedEscapingWritesWithinItsRoomOrRefuses) {
  struct Case {
    const XD_CHAR* text;
    int flags;
    int capacity;
  };
  // Most texts come with a capacity that just fits and one that is a unit short: "a&b" becomes
  // "a&amp;b", 7 units, and two escaped quotes take 6 each, 12 together. "ab&" puts the
  // replacement at the very end, where it would cross the limit.
  const Case cases[] = {
      {XD_T("abcdef"), 0, 6},  {XD_T("abcdef"), 0, 5},          {XD_T("a&b"), 0, 7},
      {XD_T("a&b"), 0, 6},     {XD_T("ab&"), 0, 6},             {XD_T("ab&"), 0, 7},
      {XD_T("'\""), NodeEscapeQuotes, 12}, {XD_T("'\""), NodeEscapeQuotes, 11}, {XD_T("x&amp;"), NodeKeepReferences, 6},
      {XD_T("x&amp;"), NodeKeepReferences, 5}, {XD_T(""), 0, 0},  {XD_T("<"), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text) + " in " + std::to_string(c.capacity));
    const XD_STR escaped = CXmlDoc::EscapeText(c.text, c.flags);
    const XD_CHAR guard = XD_T('#');
    // Four guard units follow the permitted room. They also keep the buffer non-empty when the
    // capacity is 0.
    std::vector<XD_CHAR> out(static_cast<size_t>(c.capacity) + 4, guard);
    const int length = CXmlDoc::EscapeIntoBounded(out.data(), c.capacity, c.text, c.flags);
    if (static_cast<int>(escaped.size()) <= c.capacity) {
      ASSERT_EQ(length, static_cast<int>(escaped.size()));
      EXPECT_EQ(XD_STR(out.data(), static_cast<size_t>(length)), escaped);
    } else {
      EXPECT_EQ(length, -1);
    }
    // The guards are checked after a refusal too. What lies below the capacity is then left
    // unchecked, so callers cannot count on it being untouched.
    for (size_t i = static_cast<size_t>(c.capacity); i < out.size(); ++i) EXPECT_EQ(out[i], guard) << i;
  }
}

TEST(Escape, CDataSectionsSplitTheirEndMarker) {
  // A section ends at the first "]]>", so the marker is divided: "]]" closes one section and ">"
  // opens the next. Joined together, the contents give the original text again.
  EXPECT_EQ(Narrow(CXmlDoc::x_EncodeCDATASection(XD_T("a]]>b]]>"))),
            "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
  EXPECT_EQ(Narrow(CXmlDoc::x_EncodeCDATASection(XD_T(""))), "<![CDATA[]]>");
}

TEST(Base64, KnownTextsAndLineLayout) {
  const unsigned char abc[] = {'a', 'b', 'c'};
  // The output begins with a line break. Three bytes fill a group of four characters and get no
  // break after them, while a padded group is followed by one.
  EXPECT_EQ(Narrow(CXmlDoc::EncodeBase64(abc, 3)), "\r\nYWJj");
  EXPECT_EQ(Narrow(CXmlDoc::EncodeBase64(abc, 2)), "\r\nYWI=\r\n");
  EXPECT_EQ(Narrow(CXmlDoc::EncodeBase64(abc, 0)), "\r\n");
  // 48 bytes are 384 bits, or 64 characters of 6 bits, exactly one full line. With all bits set
  // each character is number 63, the slash. The full line brings its own break, and no second one
  // follows.
  std::vector<unsigned char> line(48, 0xFF);
  std::string encoded = Narrow(CXmlDoc::EncodeBase64(line.data(), 48));
  EXPECT_EQ(encoded, "\r\n" + std::string(64, '/') + "\r\n");
}

TEST(Base64, RoundTripsEveryLengthUpTo200) {
  std::vector<unsigned char> data(200);
  // Multiplying by the odd number 37 gives 200 different byte values, so misplaced bytes cannot
  // pass unnoticed.
  for (int i = 0; i < 200; ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
  for (int length = 0; length <= 200; ++length) {
    XD_STR text = CXmlDoc::EncodeBase64(data.data(), length);
    // Without a buffer the call returns the room to provide, which may be more than the decoded
    // length; the second call returns the exact length.
    int room = CXmlDoc::DecodeBase64(text, nullptr, 0);
    ASSERT_GE(room, length);
    std::vector<unsigned char> buffer(room);
    ASSERT_EQ(CXmlDoc::DecodeBase64(text, buffer.data(), room), length) << length;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + length, buffer.begin())) << length;
    // After the leading break each full line takes 64 characters and a 2-character break, so lines
    // start at 2, 68, 134 and so on. A shorter last line is not examined.
    for (size_t at = 2; at + 66 <= text.size(); at += 66) {
      ASSERT_EQ(text.substr(at + 64, 2), XD_T("\r\n")) << length;
    }
  }
}

TEST(Base64, TooSmallABufferGivesZero) {
  unsigned char buffer[6];
  // Eight characters decode to 6 bytes. With room for 5 the result is 0, not the 3 bytes of the
  // first group.
  EXPECT_EQ(CXmlDoc::DecodeBase64(XD_T("YWJjZGVm"), buffer, 5), 0);
  EXPECT_EQ(CXmlDoc::DecodeBase64(XD_T("YWJjZGVm"), buffer, 6), 6);
  EXPECT_EQ(CXmlDoc::DecodeBase64(XD_T("YWJjZA"), buffer, 5), 3);  // a short last group is dropped
}

}  // namespace
