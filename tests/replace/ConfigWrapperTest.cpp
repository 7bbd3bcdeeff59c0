// The binding to the port configuration library without the library, and the name-list
// decoding.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "ConfigWrapper.h"
#include "PortInfoHandler.h"

namespace {

// Covers three pieces that work without the configuration library: the wrapper's answers before it
// is initialized, the decoding of name lists, and the order of the port records. For the decoding,
// Utf16List turns readable names into the raw bytes which ParseString splits again. OrderProbe
// adds records by name alone and reads the names back in stored order.
TEST(CConfigWrapper, ForwardsNothingBeforeInitialize) {
  CConfigWrapper wrapper(nullptr);
  unsigned int size = 0;
  unsigned int value = 0;
  char port[] = "PORT1";
  EXPECT_EQ(wrapper.EnumPortName(nullptr, &size, nullptr), 0x2000000au);
  EXPECT_EQ(wrapper.GetPortConfigNumber(nullptr, port, 0, &value), 0x2000000au);
  EXPECT_EQ(wrapper.AddPort(nullptr, &size, nullptr), 0x2000000au);
  EXPECT_EQ(wrapper.GetPortCapabilityDefault(nullptr, 0, &value), 0x2000000au);
  // Unlike the forwarded calls, Terminate succeeds without a preceding Initialize and may be
  // repeated.
  EXPECT_EQ(wrapper.Terminate(), 0u);
  EXPECT_EQ(wrapper.Terminate(), 0u);
}

// Builds a UTF-16LE name list from UTF-8 names (each followed by a NUL unit).
std::string Utf16List(std::initializer_list<std::u16string> names) {
  std::string bytes;
  for (const std::u16string& name : names) {
    for (char16_t unit : name) {
      // The low byte goes first whatever the byte order of the machine: U+20AC becomes AC 20.
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    bytes.append(2, '\0');
  }
  return bytes;
}

struct ParseCase {
  const char* name;
  std::string bytes;
  // Zero sets no limit: TwoNames passes 0 and gets both names, while LimitedCount passes 2 and
  // loses the third.
  unsigned int maxNames;
  std::list<std::string> expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseString : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseString, DecodesTheNameList) {
  // A copy, since ParseString is given a pointer to writable characters and the parameter is
  // const.
  std::string bytes = GetParam().bytes;
  std::list<std::string> names;
  // The empty row passes a null pointer with size 0 and must give no names.
  const unsigned int count = CConfigWrapper::ParseString(bytes.empty() ? nullptr : &bytes[0],
                                                         static_cast<unsigned int>(bytes.size()), names,
                                                         GetParam().maxNames);
  EXPECT_EQ(names, GetParam().expected);
  EXPECT_EQ(count, GetParam().expected.size());
}

// "AB" with its NUL takes 6 bytes. Cut to 4, both letters survive; cut to 3, the half unit is
// dropped and only "A" remains. In SurrogatePair the units D83D and DDA8 must be joined into one
// character of four UTF-8 bytes, not converted separately.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseString,
    testing::Values(ParseCase{"TwoNames", Utf16List({u"PORT1", u"PORT2"}), 0, {"PORT1", "PORT2"}},
                    ParseCase{"EndsAtEmptyName", Utf16List({u"A", u"", u"B"}), 0, {"A"}},
                    ParseCase{"LimitedCount", Utf16List({u"A", u"B", u"C"}), 2, {"A", "B"}},
                    ParseCase{"NonAsciiToUtf8", Utf16List({u"Dru\u00e7k\u20ac"}), 0, {"Dru\xc3\xa7k\xe2\x82\xac"}},
                    ParseCase{"SurrogatePair", Utf16List({u"\U0001F5A8"}), 0, {"\xf0\x9f\x96\xa8"}},
                    // The size ends the last name even without its NUL unit.
                    ParseCase{"UnterminatedLastName", Utf16List({u"AB"}).substr(0, 4), 0, {"AB"}},
                    ParseCase{"OddByteCount", Utf16List({u"AB"}).substr(0, 3), 0, {"A"}},
                    ParseCase{"Empty", "", 0, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Records go in after every record whose name is not greater, comparing bytes.
class OrderProbe : public CPortInfoHandler {
 public:
  void Add(const char* name) {
    CPortInfo* record = new CPortInfo();
    // The model is null because only the name decides the position.
    record->SetInfo(name, 0, nullptr, "USB001", kManagedPortType);
    AddPortInfo(record);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const CPortInfo* record : Ports()) names.push_back(record->GetPortName());
    return names;
  }
};

TEST(CPortInfoHandler, KeepsRecordsInByteWiseNameOrder) {
  OrderProbe registry;
  for (const char* name : {"b", "PORT10", "B", "PORT2", "a", "PORT1", "B"}) registry.Add(name);
  // A null record is ignored: the list below holds just the seven names added before, including
  // both entries for "B".
  registry.AddPortInfo(nullptr);
  // Bytes decide, so capitals precede small letters and PORT10 precedes PORT2, as '1' is less than
  // '2'.
  EXPECT_EQ(registry.Names(), (std::vector<std::string>{"B", "B", "PORT1", "PORT10", "PORT2", "a", "b"}));
  EXPECT_EQ(registry.Terminate(), 0u);
  EXPECT_TRUE(registry.Names().empty());
}

}  // namespace
