// The kit's one UTF-8/UTF-16 codec: what counts as valid, where a failed decode leaves the read
// pointer, and whole-text conversion with replacements.
#include <gtest/gtest.h>

#include <string>

#include "UnicodeCodec.h"

namespace {

// One decode from the start of bytes. The pointer stops at the first byte that cannot belong to
// the character, so a faulty lead leaves consumed at 0 and a faulty second byte leaves it at 1.
struct Utf8Case {
  const char* name;
  std::string bytes;
  int character;  // -1: invalid
  size_t consumed;  // where the read pointer stands afterwards
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, DecodesValidFormsAndStopsAtTheFirstFaultyByte) {
  const Utf8Case& c = GetParam();
  const char* p = c.bytes.data();
  EXPECT_EQ(unicode::DecodeUtf8(p, c.bytes.data() + c.bytes.size()), c.character);
  EXPECT_EQ(static_cast<size_t>(p - c.bytes.data()), c.consumed);
  // Validity is asked of the whole text, so besides a decoded character it needs the decode to
  // have used up all the bytes.
  EXPECT_EQ(unicode::IsValidUtf8(c.bytes.data(), c.bytes.size()), c.character >= 0 && c.consumed == c.bytes.size());
}

// Some leads narrow the range of the second byte. After E0 it must be at least A0 and after F0 at
// least 90, or the form is overlong; after ED it is at most 9F, which keeps surrogates out, and
// after F4 at most 8F, which ends at 10FFFF. Those rows therefore stop at 1, while C0, C1 and F5
// upward begin no character and stop at 0. In CutAtTheEnd both bytes are good and the pointer
// reaches the end.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    testing::Values(Utf8Case{"Ascii", "A", 'A', 1}, Utf8Case{"TwoBytes", "\xC3\xA9", 0xE9, 2},
                    Utf8Case{"ThreeBytes", "\xE2\x82\xAC", 0x20AC, 3},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
                    Utf8Case{"LastCharacter", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
                    Utf8Case{"OverlongNul", "\xC0\x80", -1, 0}, Utf8Case{"OverlongSlash", "\xC1\xAF", -1, 0},
                    Utf8Case{"OverlongThreeBytes", "\xE0\x9F\xBF", -1, 1},
                    Utf8Case{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", -1, 1},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", -1, 1}, Utf8Case{"PastTheLast", "\xF4\x90\x80\x80", -1, 1},
                    Utf8Case{"LeadF5", "\xF5\x80\x80\x80", -1, 0}, Utf8Case{"LeadF8", "\xF8", -1, 0},
                    Utf8Case{"StrayContinuation", "\x80", -1, 0}, Utf8Case{"StrayContinuationBF", "\xBF\x41", -1, 0},
                    Utf8Case{"CutAtTheEnd", "\xE2\x82", -1, 2}, Utf8Case{"LeadAtTheEnd", "\xC3", -1, 1},
                    Utf8Case{"AsciiInsteadOfContinuation", "\xC3\x41", -1, 1}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Utf16Decoding, PairsMakeOneCharacterAndLoneSurrogatesNone) {
  // The lead gives 0xD83D - 0xD800 = 0x3D, times 0x400 is 0xF400; the trail adds 0x200 and the
  // pair's base 0x10000, which makes 0x1F600.
  const char16_t pair[] = {0xD83D, 0xDE00};
  const char16_t* p = pair;
  EXPECT_EQ(unicode::DecodeUtf16(p, pair + 2), 0x1F600);
  EXPECT_EQ(p, pair + 2);

  const char16_t leadThenLetter[] = {0xD83D, u'A'};
  p = leadThenLetter;
  EXPECT_EQ(unicode::DecodeUtf16(p, leadThenLetter + 2), -1);
  EXPECT_EQ(p, leadThenLetter + 1);  // the letter after a lone lead is read next, not swallowed

  const char16_t loneTrail[] = {0xDE00};
  p = loneTrail;
  EXPECT_EQ(unicode::DecodeUtf16(p, loneTrail + 1), -1);
  // A lone trail is not stepped over, unlike a lone lead, so a caller that wants to go on must
  // advance the pointer itself.
  EXPECT_EQ(p, loneTrail);

  const char16_t leadAtTheEnd[] = {0xD83D};
  p = leadAtTheEnd;
  EXPECT_EQ(unicode::DecodeUtf16(p, leadAtTheEnd + 1), -1);
  EXPECT_EQ(p, leadAtTheEnd + 1);
}

TEST(UnicodeConversion, RoundTripsEveryKindOfCharacter) {
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  const std::u16string utf16 = unicode::Utf8ToUtf16<char16_t>(utf8.data(), utf8.size());
  // The two characters beyond 0xFFFF take a pair each, so five characters become seven units. The
  // last pair, DBFF DFFF, is the highest there is.
  EXPECT_EQ(utf16, (std::u16string{u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}));
  EXPECT_EQ(unicode::Utf16ToUtf8(utf16.data(), utf16.size()), utf8);
}

TEST(UnicodeConversion, FaultsBecomeReplacementsWithoutLosingWhatFollows) {
  // A lone lead at the end, a lone trail, a lead followed by a letter.
  const std::u16string broken{u'a', 0xDE00, u'b', 0xD83D, u'c', 0xD83D};
  EXPECT_EQ(unicode::Utf16ToUtf8(broken.data(), broken.size(), U'?'), "a?b?c?");
  // An overlong NUL must not become a NUL that ends the text early.
  const std::string overlong = "<a>\xC0\x80x</a>";
  // C0 and 80 are each faulty where they stand and give two replacements. The cut form below is
  // one unfinished character and gives a single one.
  EXPECT_EQ(unicode::Utf8ToUtf16<char16_t>(overlong.data(), overlong.size(), U'?'), u"<a>??x</a>");
  const std::string cut = "x\xE2\x82";
  EXPECT_EQ(unicode::Utf8ToUtf16<char16_t>(cut.data(), cut.size(), U'?'), u"x?");
}

}  // namespace
