// Conversions between encodings: native Unicode rows, the platform converter, and the
// measuring pass agreeing with the converting pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "EncodingNames.h"
#include "TextEncoding.h"
#include "XmlDoc.h"

namespace {

// Bytes of UTF-16 or UTF-32 units in host order.
std::string Units16(const std::vector<uint16_t>& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}
std::string Units32(const std::vector<uint32_t>& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 4);
}

int UnitSize(const std::string& encoding) {
  const int codePage = CXmlDoc::GetEncodingCodePage(encoding.c_str());
  return codePage == CodePageUtf32 ? 4 : codePage == CodePageUtf16 ? 2 : 1;
}

struct Converted {
  int measured = 0;
  int measuredLoss = 0;
  std::string bytes;
  int loss = 0;
};

// Runs the two passes the file layer runs: measure with the target name, then convert into a
// buffer of exactly the measured size. Source and target are aligned for their units.
Converted Convert(const std::string& sourceName, const std::string& source, const std::string& targetName) {
  const int sourceUnit = UnitSize(sourceName);
  const int targetUnit = UnitSize(targetName);
  std::vector<uint32_t> sourceCopy(source.size() / 4 + 1);
  std::memcpy(sourceCopy.data(), source.data(), source.size());
  TextEncoding job(sourceName.c_str(), sourceCopy.data(), static_cast<int>(source.size()) / sourceUnit);
  Converted result;
  result.measured = job.PerformConversion(nullptr, targetName.c_str());
  result.measuredLoss = job.LossCount();
  std::vector<uint32_t> target(result.measured + 1, 0xA5A5A5A5u);
  const int length = job.PerformConversion(target.data());
  result.bytes.assign(reinterpret_cast<const char*>(target.data()), length * targetUnit);
  result.loss = job.LossCount();
  // Nothing is written beyond the measured length.
  const std::string after(reinterpret_cast<const char*>(target.data()) + result.measured * targetUnit, 4);
  EXPECT_EQ(after, "\xA5\xA5\xA5\xA5") << sourceName << " to " << targetName;
  return result;
}

struct ConversionCase {
  const char* label;
  std::string sourceName;
  std::string source;
  std::string targetName;
  std::string expected;
  int loss;
};

class ConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, BothPassesAgreeAndGiveTheExpectedBytes) {
  const ConversionCase& c = GetParam();
  const Converted result = Convert(c.sourceName, c.source, c.targetName);
  EXPECT_EQ(result.bytes, c.expected);
  EXPECT_EQ(result.measured * UnitSize(c.targetName), static_cast<int>(result.bytes.size()));
  EXPECT_EQ(result.loss, c.loss);
  EXPECT_EQ(result.measuredLoss, c.loss);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ConversionTest,
    testing::Values(
        // The platform converter, 1-byte units on both sides.
        ConversionCase{"Utf8ToWindows1252", "UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "windows-1252", "caf\xE9 \x80", 0},
        ConversionCase{"Windows1252ToUtf8", "windows-1252", "caf\xE9 \x80", "UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", 0},
        ConversionCase{"Latin1ToUtf8", "ISO-8859-1", "\xFF\xE9", "UTF-8", "\xC3\xBF\xC3\xA9", 0},
        ConversionCase{"ShiftJisToUtf8", "Shift_JIS", "\x82\xA0\x93\xFA", "UTF-8", "\xE3\x81\x82\xE6\x97\xA5", 0},
        ConversionCase{"Utf8ToShiftJis", "UTF-8", "\xE3\x81\x82\xE6\x97\xA5", "SJIS", "\x82\xA0\x93\xFA", 0},
        ConversionCase{"Gb2312ToUtf8", "GB2312", "\xC4\xE3\xBA\xC3", "UTF-8", "\xE4\xBD\xA0\xE5\xA5\xBD", 0},
        ConversionCase{"InvalidUtf8ByteBecomesQuestionMark", "UTF-8", "a\xFF" "b", "UTF-8", "a?b", 1},
        ConversionCase{"InvalidBytesEachBecomeOneQuestionMark", "UTF-8", "\x80\x80z", "UTF-8", "??z", 2},
        ConversionCase{"IncompleteSequenceAtTheEndStops", "UTF-8", "ab\xE3\x81", "UTF-8", "ab", 0},
        ConversionCase{"UnconvertibleCharacterIsOneQuestionMark", "UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC.", "ISO-8859-1", "??.", 2},
        ConversionCase{"StatefulTargetReturnsToItsInitialState", "UTF-8", "\xE6\x97\xA5", "ISO-2022-JP", "\x1B$BF|\x1B(B", 0},
        ConversionCase{"UnknownEncodingGivesNothing", "x-no-such", "abc", "UTF-8", "", 0},
        // UTF-16 and UTF-32 in host order.
        ConversionCase{"Utf8ToUtf16SurrogatePair", "UTF-8", "a\xF0\x9F\x98\x80", "UTF-16", Units16({'a', 0xD83D, 0xDE00}), 0},
        ConversionCase{"InvalidUtf8ToUtf16", "UTF-8", "a\xFF", "utf-16le", Units16({'a', '?'}), 1},
        ConversionCase{"Utf16ToUtf8", "UTF-16", Units16({'<', 0xE9, 0xD83D, 0xDE00}), "UTF-8", "<\xC3\xA9\xF0\x9F\x98\x80", 0},
        ConversionCase{"LoneSurrogateAtTheEnd", "UTF-16", Units16({'a', 0xD800}), "UTF-8", "a?", 1},
        // The unit after a lone surrogate is a character of its own.
        ConversionCase{"LoneSurrogateBeforeALetter", "UTF-16", Units16({'a', 0xD800, 'b', 0xDC00, 'c'}), "UTF-8", "a?b?c", 2},
        ConversionCase{"Utf16ToUtf32", "UTF-16", Units16({0xD83D, 0xDE00, 'x'}), "UTF-32", Units32({0x1F600, 'x'}), 0},
        ConversionCase{"Utf16ToLatin1ThroughConverter", "UTF-16", Units16({'a', 0xE9}), "ISO-8859-1", "a\xE9", 0},
        ConversionCase{"Windows1252ToUtf16IsHostOrder", "windows-1252", "\xE9\x80", "UTF-16", Units16({0xE9, 0x20AC}), 0},
        ConversionCase{"Utf32ToUtf8", "UTF-32", Units32({0x1F600, 'A'}), "UTF-8", "\xF0\x9F\x98\x80" "A", 0},
        ConversionCase{"Utf32BeyondUnicode", "UTF-32", Units32({0x110000, 'A'}), "UTF-8", "?A", 1},
        ConversionCase{"Utf32ToUtf16", "UTF-32", Units32({0x10437}), "UTF-16", Units16({0xD801, 0xDC37}), 0},
        ConversionCase{"Utf32ToLatin1ThroughConverter", "UTF-32", Units32({'a', 0xE9}), "ISO-8859-1", "a\xE9", 0},
        ConversionCase{"Utf8ToUtf32", "UTF-8", "A\xC3\xA9\xFF", "UTF-32", Units32({'A', 0xE9, '?'}), 1},
        ConversionCase{"Windows1252ToUtf32ThroughUtf16", "windows-1252", "\x80z", "UTF-32", Units32({0x20AC, 'z'}), 0},
        ConversionCase{"Utf8BomIsKept", "UTF-8", "\xEF\xBB\xBFx", "UTF-16", Units16({0xFEFF, 'x'}), 0}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.label); });

// Output far beyond the scratch buffer of the measuring pass, with characters of several sizes
// and invalid bytes that straddle the points where the scratch buffer starts over.
TEST(Conversion, LongTextsMeasureAsLongAsTheyConvert) {
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xFF", "<x/>"};
  std::string source;
  for (int i = 0; source.size() < 50000; ++i) source += pieces[(i * 7 + i / 3) % 6];
  for (const char* target : {"UTF-8", "windows-1252", "Shift_JIS", "ISO-2022-JP", "UTF-16", "UTF-32", "UTF-16BE"}) {
    const Converted result = Convert("UTF-8", source, target);
    EXPECT_EQ(result.measured * UnitSize(target), static_cast<int>(result.bytes.size())) << target;
    EXPECT_EQ(result.measuredLoss, result.loss) << target;
    EXPECT_GT(result.loss, 0) << target;
  }
  const Converted sjis = Convert("UTF-8", source, "Shift_JIS");
  const Converted back = Convert("Shift_JIS", sjis.bytes, "UTF-8");
  EXPECT_EQ(back.measured, static_cast<int>(back.bytes.size()));
}

// UTF-8 to UTF-8 is copied and validated natively; it must treat every faulty byte as the
// platform converter does (reached here through a name the table does not know).
TEST(Conversion, Utf8CopyAgreesWithThePlatformConverter) {
  const std::string inputs[] = {
      "plain ascii text that is longer than eight bytes",
      "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
      "\xC0\x80 overlong", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",
      "\xED\xA0\x80 surrogate", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xFE\xFF", "\x80 stray", "a\xBF\xBF", "\xC3(", "\xE6\x97(", "\xF0\x9F\x98(",
      "cut at the end \xE6\x97", "cut \xF0\x9F\x98", "cut \xC3", "\xF0\x9F\x98\x80\xF0\x9F\x98",
      std::string(20, '\x80') + "x" + std::string(9, 'y') + "\xE2\x82",
  };
  // The same faults, and valid two-byte characters, at every place in a word of eight bytes
  // and in a block of sixteen, after ASCII and after two-byte characters (which a block of
  // sixteen passes over before the fault), with and without bytes after them.
  std::vector<std::string> placed(std::begin(inputs), std::end(inputs));
  for (const char* piece : {"\xC3\xA9", "\xC2\x80\xDF\xBF", "\xC3\xA9\xA9", "\xC1\xBF", "\xC0\x80", "\xC3(",
                            "\xE6\x97\xA5", "\xA9\xC3", "\xC3\xC3\xA9", "\xC3", "\xDF\xC0", "\xC2\xE0\xA0\x80",
                            "\xFF\xBF", "\xED\xA0\x80"}) {
    for (int offset = 0; offset < 34; ++offset) {
      const std::string ascii(offset, 'x');
      std::string pairs;
      while (pairs.size() + 2 <= static_cast<size_t>(offset)) pairs += "\xD0\x96";
      pairs.append(offset - pairs.size(), 'x');
      for (const std::string& before : {ascii, pairs}) {
        placed.push_back(before + piece + "0123456789abcdef\xC3\xA9ghijklmnopqrstu");
        placed.push_back(before + piece);
      }
    }
  }
  for (const std::string& input : placed) {
    const Converted native = Convert("UTF-8", input, "UTF-8");
    const Converted platform = Convert("UTF-8", input, "ISO-10646/UTF8/");
    EXPECT_EQ(native.bytes, platform.bytes) << testing::PrintToString(input);
    EXPECT_EQ(native.loss, platform.loss) << input;
  }
  // Beyond U+10FFFF the platform converter passes four-byte forms through; they are no
  // Unicode characters, and no byte of them starts one, so each byte becomes '?'.
  const Converted beyond = Convert("UTF-8", "\xF4\x90\x80\x80 \xF5\x80\x80\x80", "UTF-8");
  EXPECT_EQ(beyond.bytes, "???? ????");
  EXPECT_EQ(beyond.loss, 8);
}

// UTF-16 to UTF-8 goes four ASCII units at a time; it must give what UTF-16 to UTF-32 to UTF-8
// gives, lone surrogates included, with every kind of unit at every place in a group of four,
// and when the target is full it must stop after the last whole character that fits.
TEST(Conversion, Utf16ToUtf8AgreesWithTheWayThroughUtf32) {
  const std::vector<uint16_t> pieces[] = {{'a'}, {'b', 'c'}, {'<', 'x', '/', '>'}, {0xE9}, {0x7FF}, {0x800},
                                          {0x65E5}, {0xFFFF}, {0xD83D, 0xDE00}, {0xD800}, {0xDC00}, {0x7F}};
  std::vector<std::vector<uint16_t>> inputs = {{}, {0xD800, 0xD800, 'a'}, {'a', 'b', 'c', 0xDBFF}};
  for (int length = 1; length < 40; ++length) {
    std::vector<uint16_t> units;
    for (int i = 0; static_cast<int>(units.size()) < length; ++i) {
      const std::vector<uint16_t>& piece = pieces[(i * 5 + length * 3 + i / 4) % 12];
      units.insert(units.end(), piece.begin(), piece.end());
    }
    inputs.push_back(units);
  }
  for (const std::vector<uint16_t>& units : inputs) {
    const Converted direct = Convert("UTF-16", Units16(units), "UTF-8");
    const Converted utf32 = Convert("UTF-16", Units16(units), "UTF-32");
    const Converted expected = Convert("UTF-32", utf32.bytes, "UTF-8");
    ASSERT_EQ(direct.bytes, expected.bytes);
    EXPECT_EQ(direct.loss, utf32.loss);
    EXPECT_EQ(direct.measuredLoss, utf32.loss);

    for (int capacity = 0; capacity <= static_cast<int>(expected.bytes.size()); ++capacity) {
      std::vector<char> target(expected.bytes.size() + 8, '#');
      TextEncoding job("UTF-16", units.data(), static_cast<int>(units.size()));
      job.SetTargetCapacity(capacity);
      const int length = job.PerformConversion(target.data(), "UTF-8");
      int whole = capacity;
      while (whole < static_cast<int>(expected.bytes.size()) && (expected.bytes[whole] & 0xC0) == 0x80) --whole;
      ASSERT_EQ(std::string(target.data(), length), expected.bytes.substr(0, whole)) << "capacity " << capacity;
      EXPECT_EQ(std::string(target.data() + capacity, 8), std::string(8, '#')) << "written beyond capacity";
    }
  }
}

// UTF-8 to UTF-16 widens runs of ASCII eight bytes at a time; it must give what UTF-8 to UTF-32
// to UTF-16 gives, with every kind of character and faulty byte at every place in a word of
// eight, and when the target is full it must stop after the last whole character that fits.
TEST(Conversion, Utf8ToUtf16AgreesWithTheWayThroughUtf32) {
  std::vector<std::string> inputs = {"", std::string(64, 'a'), "cut at the end \xE6\x97"};
  for (const char* piece : {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xFF", "\xC0\x80", "\xED\xA0\x80", "\x01"}) {
    for (int offset = 0; offset < 18; ++offset) {
      inputs.push_back(std::string(offset, 'x') + piece + "0123456789abcdef" + piece);
    }
  }
  for (const std::string& input : inputs) {
    const Converted direct = Convert("UTF-8", input, "UTF-16");
    const Converted utf32 = Convert("UTF-8", input, "UTF-32");
    const Converted expected = Convert("UTF-32", utf32.bytes, "UTF-16");
    ASSERT_EQ(direct.bytes, expected.bytes) << input;
    EXPECT_EQ(direct.loss, utf32.loss) << input;
    EXPECT_EQ(direct.measuredLoss, utf32.loss) << input;

    const int units = static_cast<int>(expected.bytes.size() / 2);
    std::vector<uint16_t> whole(units);
    if (units > 0) std::memcpy(whole.data(), expected.bytes.data(), expected.bytes.size());
    for (int capacity = 0; capacity <= units; ++capacity) {
      std::vector<uint16_t> target(units + 4, 0x2323);
      TextEncoding job("UTF-8", input.data(), static_cast<int>(input.size()));
      job.SetTargetCapacity(capacity);
      const int length = job.PerformConversion(target.data(), "UTF-16");
      int fits = capacity;
      if (fits > 0 && fits < units && whole[fits - 1] >= 0xD800 && whole[fits - 1] < 0xDC00) --fits;
      ASSERT_EQ(std::vector<uint16_t>(target.begin(), target.begin() + length),
                std::vector<uint16_t>(whole.begin(), whole.begin() + fits))
          << input << " capacity " << capacity;
      EXPECT_EQ(std::vector<uint16_t>(target.begin() + capacity, target.begin() + capacity + 4),
                std::vector<uint16_t>(4, 0x2323))
          << "written beyond capacity";
    }
  }
}

TEST(Conversion, ConverterKnowsThePair) {
  EXPECT_TRUE(TextEncoding::CanConvert("UTF-8", "UTF-8"));
  EXPECT_TRUE(TextEncoding::CanConvert("UTF-8", "Shift_JIS"));
  EXPECT_TRUE(TextEncoding::CanConvert("utf-8", "windows-1252"));
  EXPECT_TRUE(TextEncoding::CanConvert("UTF-8", ""));  // the platform's default encoding
  EXPECT_FALSE(TextEncoding::CanConvert("UTF-8", "x-no-such"));
  EXPECT_FALSE(TextEncoding::CanConvert("x-no-such", "UTF-8"));
}

// The test runs in the C locale, whose default encoding is ASCII.
TEST(Conversion, DefaultEncodingToAndFromUtf8) {
  EXPECT_EQ(CXmlDoc::AToUTF8("plain <ascii/>"), "plain <ascii/>");
  EXPECT_EQ(CXmlDoc::AToUTF8(""), "");
  int loss = -1;
  EXPECT_EQ(CXmlDoc::UTF8ToA("plain", &loss), "plain");
  EXPECT_EQ(loss, 0);
  EXPECT_EQ(CXmlDoc::UTF8ToA("caf\xC3\xA9", &loss), "caf?");
  EXPECT_EQ(loss, 1);
  EXPECT_EQ(CXmlDoc::UTF8ToA("x\xE6\x97\xA5"), "x?");
}

}  // namespace
