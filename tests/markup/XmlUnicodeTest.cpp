// Character codecs, UTF-8 detection and whole-text conversions.
#include <gtest/gtest.h>

#include <string>

#include "XmlDoc.h"

namespace {

// The decoder moves p forward, so the distance from the start tells how many bytes it took, on
// failure as well as on success.
int DecodeUtf8(const std::string& bytes, int* consumed = nullptr) {
  const char* p = bytes.data();
  int c = CXmlDoc::DecodeCharUTF8(p, bytes.data() + bytes.size());
  if (consumed) *consumed = static_cast<int>(p - bytes.data());
  return c;
}

TEST(Codecs, Utf8DecodingAcceptsOnlyCharacters) {
  int consumed;
  EXPECT_EQ(DecodeUtf8("A"), 'A');
  EXPECT_EQ(DecodeUtf8("\xC3\xA9"), 0xE9);
  EXPECT_EQ(DecodeUtf8("\xE2\x82\xAC"), 0x20AC);
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80"), 0x1F600);
  EXPECT_EQ(DecodeUtf8("\xF8\x80"), -1);
  // A lead byte cut off by the end of the text still counts as consumed, so a loop over faulty
  // input moves forward.
  EXPECT_EQ(DecodeUtf8("\xC3", &consumed), -1);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(DecodeUtf8("\xE2\x41", &consumed), -1);
  EXPECT_EQ(consumed, 1);  // the wrong continuation byte stays
  // An overlong NUL once turned the rest of a file into nothing when it was saved.
  EXPECT_EQ(DecodeUtf8("\xC0\x80"), -1);
  EXPECT_EQ(DecodeUtf8("\xE0\x80\x80"), -1);      // overlong
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), -1);      // a surrogate
  EXPECT_EQ(DecodeUtf8("\xF4\x90\x80\x80"), -1);  // beyond U+10FFFF
  EXPECT_EQ(DecodeUtf8("\x80"), -1);              // a stray continuation byte
}

TEST(Codecs, EncodingRoundTrips) {
  // The values sit at the edges of the encodings: 0x7FF is the last of two UTF-8 bytes, 0x800 the
  // first of three, 0xFFFF the last of a single UTF-16 unit, and 0x10000 the first that needs a
  // pair.
  for (int c : {0x41, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF}) {
    char bytes[4];
    int n = 0;
    CXmlDoc::EncodeCharUTF8(c, bytes, n);
    int counted = 0;
    // A null buffer only counts, and must arrive at the same length as writing does.
    CXmlDoc::EncodeCharUTF8(c, nullptr, counted);
    EXPECT_EQ(n, counted);
    EXPECT_EQ(DecodeUtf8(std::string(bytes, n)), c);
    XD_UTF16 units[2];
    int u = 0;
    CXmlDoc::EncodeCharUTF16(c, units, u);
    const XD_UTF16* p = units;
    EXPECT_EQ(CXmlDoc::DecodeCharUTF16(p, units + u), c);
  }
  XD_UTF16 pair[2];
  int u = 0;
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
  // ten, 0x200, to 0xDC00.
  CXmlDoc::EncodeCharUTF16(0x1F600, pair, u);
  EXPECT_EQ(pair[0], 0xD83D);
  EXPECT_EQ(pair[1], 0xDE00);
  const XD_UTF16 lone[] = {0xD83D, 0};
  const XD_UTF16* p = lone;
  EXPECT_EQ(CXmlDoc::DecodeCharUTF16(p, lone + 2), -1);
}

TEST(Codecs, DetectUtf8ReportsFaultsAtTheEnd) {
  int count = -1;
  bool atEnd = true;
  EXPECT_TRUE(CXmlDoc::DetectUTF8("abc\xC3\xA9", 5, &count, &atEnd));
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(atEnd);
  // The text stops in the middle of a character, which atEnd tells apart from a byte that is wrong
  // wherever it stands.
  EXPECT_FALSE(CXmlDoc::DetectUTF8("a\xC3", 2, &count, &atEnd));
  EXPECT_TRUE(atEnd);
  // The literal is split because "\xFFb" would be read as one longer hexadecimal escape.
  EXPECT_FALSE(CXmlDoc::DetectUTF8("a\xFF" "b", 3, &count, &atEnd));
  EXPECT_FALSE(atEnd);
  EXPECT_TRUE(CXmlDoc::DetectUTF8("a\0\xFF", 3, &count, &atEnd));  // stops at the NUL
}

TEST(Codecs, WholeTextConversions) {
  const std::string utf8 = "a\xC3\xA9\xF0\x9F\x98\x80";
  const int units = CXmlDoc::UTF8To16(nullptr, utf8.c_str(), static_cast<int>(utf8.size()));
  // The characters take 1, 2 and 4 bytes, 7 in all, and become 1, 1 and 2 units.
  ASSERT_EQ(units, 4);
  // UTF16To8 is given no source length, so the zeros left behind the four units mark the end.
  XD_UTF16 buffer[8] = {};
  // With a buffer the result is the number of bytes read, 7, and not the units written as in the
  // counting call.
  EXPECT_EQ(CXmlDoc::UTF8To16(buffer, utf8.c_str(), static_cast<int>(utf8.size())), static_cast<int>(utf8.size()));
  EXPECT_EQ(CXmlDoc::UTF16To8(nullptr, buffer, 0), static_cast<int>(utf8.size()));
  char back[16];
  EXPECT_EQ(CXmlDoc::UTF16To8(back, buffer, sizeof back), static_cast<int>(utf8.size()));
  EXPECT_EQ(std::string(back), utf8);
  char small[4];
  // The first two characters take 3 bytes and the terminator the fourth. Characters are written
  // whole or not at all.
  EXPECT_EQ(CXmlDoc::UTF16To8(small, buffer, 4), 3);  // the 4-byte character does not fit
  EXPECT_EQ(std::string(small), "a\xC3\xA9");
  EXPECT_EQ(CXmlDoc::UTF8To16(nullptr, "a\xFF" "b", 3), 3);  // '?' for the invalid byte
}

// In the narrow check the modulus of 130 exceeds the sum, so the sum shows unreduced; unsigned
// bytes would give 352 % 130, which is 92.
TEST(Codecs, HashSumsSignedBytes) {
  EXPECT_EQ(CXmlDoc::x_Hash(XD_T("a"), 7), 97 % 7);
  EXPECT_EQ(CXmlDoc::x_Hash(XD_T(""), 7), 0);
#ifndef XD_WIDE
  // 0xFF counts as -1: 97 - 1 = 96.
  EXPECT_EQ(CXmlDoc::x_Hash("a\xFF", 130), 96);
#endif
}

}  // namespace
