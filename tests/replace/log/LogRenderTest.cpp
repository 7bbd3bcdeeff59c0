// Column renderers of CLogWrapper, and the CSV round trip of the lines they build.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "CsvReader.h"
#include "LogWrapper.h"

namespace {

using W = CLogWrapper;

// Makes a pointer with a known number, so that the expected hex text can be written out. It points
// at no object.
void* Pointer(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

// With quoted set, the text gets enclosing quotes before the CSV escaping; a null text is allowed.
struct StrCase {
  const char* text;
  bool quoted;
  std::string expected;
};

// A comma, quote, line feed or carriage return makes the field wrapped, with inner quotes doubled.
// With quoted set, x becomes "x" and then """x""". A null text is NULL either way, while an empty
// quoted text gives six quotes, the same as an unquoted text of two quotes.
TEST(MakeStr, EscapesLikeCsvFields) {
  const StrCase cases[] = {
      {"plain", false, "plain"},
      {"a,b", false, "\"a,b\""},
      {"x", true, "\"\"\"x\"\"\""},
      {nullptr, false, "NULL"},
      {nullptr, true, "NULL"},
      {"", false, ""},
      {"", true, "\"\"\"\"\"\""},
      {"a\"b", false, "\"a\"\"b\""},
      {"\"\"", false, "\"\"\"\"\"\""},
      {"line\nfeed", false, "\"line\nfeed\""},
      {"carriage\rreturn", false, "\"carriage\rreturn\""},
      {"say \"hi\", then", true, "\"\"\"say \"\"hi\"\", then\"\"\""},
  };
  for (const StrCase& c : cases) {
    EXPECT_EQ(W::MakeStr(c.text, c.quoted), c.expected) << (c.text ? c.text : "(null)") << " quoted=" << c.quoted;
  }
}

TEST(MakeNum, PrintsLowerCaseHexWithoutPrefix) {
  struct Case {
    unsigned int value;
    const char* expected;
  };
  const Case cases[] = {{0, "0"}, {5, "5"}, {0x1f, "1f"}, {0xdeadbeef, "deadbeef"}, {0xffffffff, "ffffffff"}};
  for (const Case& c : cases) {
    unsigned int value = c.value;
    EXPECT_EQ(W::MakeNum(&value), c.expected);
    EXPECT_EQ(W::MakeNumT(&value), c.expected);
    // Values from 0x80000000 up become negative sockets, yet print as the same eight digits:
    // 0xffffffff is -1 and gives ffffffff.
    int socket = static_cast<int>(c.value);
    EXPECT_EQ(W::MakeSocket(&socket), c.expected);
  }
  EXPECT_EQ(W::MakeNum(nullptr), "NULL");
  EXPECT_EQ(W::MakeNumT(nullptr), "NULL");
  EXPECT_EQ(W::MakeSocket(nullptr), "NULL");
}

// The high half is taken as signed. When positive it is printed first and the low half is padded
// to eight digits, so 2^32 + 2 gives 1 and 00000002. When zero or negative it is dropped and the
// low half is not padded: 5 gives 5, and -1 gives ffffffff.
TEST(MakeNum64, PrintsTheHighHalfOnlyWhenPositive) {
  struct Case {
    long long value;
    const char* expected;
  };
  const Case cases[] = {
      {(1LL << 32) + 2, "100000002"},
      {5, "5"},
      {-1, "ffffffff"},
      {0, "0"},
      {1LL << 32, "100000000"},
      {0x7fffffff00000001LL, "7fffffff00000001"},
      {0x123456789abcdefLL, "123456789abcdef"},
      {-(1LL << 32), "0"},                // high half negative: only the low half
      {-(1LL << 32) + 0x10, "10"},
  };
  for (const Case& c : cases) {
    long long value = c.value;
    EXPECT_EQ(W::MakeNum64(&value), c.expected) << c.value;
  }
  EXPECT_EQ(W::MakeNum64(nullptr), "NULL");
}

// The argument points to the handle, so three cases stay apart: no pointer gives NULL, a null
// handle 0, and the invalid handle an empty column.
TEST(MakeHandle, InvalidHandleIsAnEmptyColumn) {
  void* invalid = W::NoHandle();
  void* null = nullptr;
  void* handle = Pointer(0x1234);
  EXPECT_EQ(W::MakeHandle(&invalid), "");
  EXPECT_EQ(W::MakeHandle(&null), "0");
  EXPECT_EQ(W::MakeHandle(nullptr), "NULL");
  EXPECT_EQ(W::MakeHandle(&handle), "1234");
}

TEST(MakeBin, PrintsThePointerNotTheBytes) {
  EXPECT_EQ(W::MakeBin(nullptr), "NULL");
  EXPECT_EQ(W::MakeBin(Pointer(0xabc)), "abc");  // never dereferenced
}

// Bytes take two digits, unlike the numbers of MakeNum, and no space trails. A null pointer gives
// NULL even with a length, while length 0 gives empty text.
TEST(MakeBinHex, PrintsEachByteSeparatedBySpaces) {
  unsigned char bytes[] = {0x01, 0xab, 0x00, 0xff};
  EXPECT_EQ(W::MakeBinHex(bytes, 2), "01 ab");
  EXPECT_EQ(W::MakeBinHex(bytes, 4), "01 ab 00 ff");
  EXPECT_EQ(W::MakeBinHex(bytes + 2, 1), "00");
  EXPECT_EQ(W::MakeBinHex(bytes, 0), "");
  EXPECT_EQ(W::MakeBinHex(nullptr, 4), "NULL");
}

// A colon needs no CSV quoting, so the list remains a single plain column.
TEST(MakeNumList, JoinsWithColons) {
  unsigned int values[] = {1, 0x1f, 0};
  EXPECT_EQ(W::MakeNumList(values, 3), "1:1f:0");
  EXPECT_EQ(W::MakeNumList(values, 1), "1");
  EXPECT_EQ(W::MakeNumList(values, 0), "");
  EXPECT_EQ(W::MakeNumList(nullptr, 3), "NULL");
}

// MakeFormat takes a va_list, which needs a variadic caller. The result is held in a local so that
// va_end runs before the return.
std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string result = W::MakeFormat(format, arguments);
  va_end(arguments);
  return result;
}

TEST(MakeFormat, FormatsThenEscapes) {
  EXPECT_EQ(Format("%s File Load Error", "/opt/x.so"), "/opt/x.so File Load Error");
  // The comma comes from the format, not from an argument; the column is quoted because escaping
  // sees the finished text 10,ff.
  EXPECT_EQ(Format("%d,%x", 10, 255), "\"10,ff\"");
  EXPECT_EQ(Format("no arguments"), "no arguments");
}

TEST(MakeFormat, CutsLongTextAt1023Characters) {
  const std::string longText(5000, 'x');
  EXPECT_EQ(Format("%s", longText.c_str()), std::string(1023, 'x'));
  // The cut applies before escaping: the escaped column may be longer.
  const std::string quotes(2000, '"');
  // Of 2000 quotes 1023 survive the cut; doubled they are 2046, and the two enclosing quotes come
  // on top.
  EXPECT_EQ(Format("%s", quotes.c_str()), "\"" + std::string(2046, '"') + "\"");
}

// The comma depends on the text already in the line, not on the text added. An empty first column
// therefore vanishes, while a later one keeps its place.
TEST(AddLog, PutsACommaOnlyAfterNonEmptyText) {
  std::string line;
  W::AddLog(line, "");
  EXPECT_EQ(line, "");
  W::AddLog(line, "a");
  EXPECT_EQ(line, "a");
  W::AddLog(line, "");
  EXPECT_EQ(line, "a,");
  W::AddLog(line, "b");
  EXPECT_EQ(line, "a,,b");
}

// Texts that challenge the escaping; each must read back unchanged.
const std::vector<std::string>& AwkwardTexts() {
  // The space after \xff matters: a hex escape takes in all hex digits that follow, and the b of
  // bytes is one.
  static const std::vector<std::string> texts = {
      "", "plain", ",", "a,b", "\"", "\"\"", "\"quoted\"", "x\"y", "line\nfeed", "cr\rlf\r\n",
      ",\",\n\r", "trailing,", ",leading", " spaces ", "\"a\",\"b\"", "NUL-free \x7f\x80\xff bytes",
  };
  return texts;
}

TEST(CsvRoundTrip, UnquotedColumnsReadBackAsTheirTexts) {
  std::string line;
  W::AddLog(line, "Info");  // a non-empty first column, as every entry kind has
  for (const std::string& text : AwkwardTexts()) W::AddLog(line, W::MakeStr(text.c_str(), false));
  const auto fields = logtest::ReadCsvRecord(line);
  ASSERT_TRUE(fields.has_value()) << line;
  std::vector<std::string> expected = {"Info"};
  expected.insert(expected.end(), AwkwardTexts().begin(), AwkwardTexts().end());
  EXPECT_EQ(*fields, expected);
}

// Reading removes the CSV layer alone, so the quotes that MakeStr put around the text come back as
// part of the field.
TEST(CsvRoundTrip, QuotedColumnsReadBackWithTheirEnclosingQuotes) {
  std::string line;
  W::AddLog(line, "->");
  std::vector<std::string> expected = {"->"};
  for (const std::string& text : AwkwardTexts()) {
    W::AddLog(line, W::MakeStr(text.c_str(), true));
    expected.push_back("\"" + text + "\"");
  }
  const auto fields = logtest::ReadCsvRecord(line);
  ASSERT_TRUE(fields.has_value()) << line;
  EXPECT_EQ(*fields, expected);
}

TEST(CsvRoundTrip, EachColumnAloneIsOneField) {
  for (const std::string& text : AwkwardTexts()) {
    for (bool quoted : {false, true}) {
      const auto fields = logtest::ReadCsvRecord(W::MakeStr(text.c_str(), quoted));
      ASSERT_TRUE(fields.has_value()) << text;
      // The empty unquoted text makes an empty record, which must still read as one empty field.
      // The check also guards front() below.
      ASSERT_EQ(fields->size(), 1u) << text;
      EXPECT_EQ(fields->front(), quoted ? "\"" + text + "\"" : text);
    }
  }
}

}  // namespace
