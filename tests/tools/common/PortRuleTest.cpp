// The port rule on a port and lists of its own, in both character types the tools use: the
// verdict, and which lists were opened for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PortRule.h"
#include "ResultCodes.h"

namespace {

using PortRule::Verdict;

// One below the constant and the constant itself, so the rows meet both sides of the version
// boundary.
constexpr unsigned int kOld = Kit::kModelConstantVersion - 1;
constexpr unsigned int kNew = Kit::kModelConstantVersion;
constexpr unsigned int kUnread = 0xFFFFFFFF;  // an item the library does not answer for

// One row: what the port answers, what the two lists hold, and the verdict and opened lists
// expected from them.
struct RuleCase {
  const char* name;
  unsigned int type;
  unsigned int deviceId;
  std::string deviceName;  // "?" : the name cannot be read
  std::vector<std::string> idLines;
  std::vector<std::string> modelLines;
  unsigned int version;
  Verdict verdict;
  std::vector<std::string> opened;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

// One port and the kit folder, in characters of type `Char`.
template <typename Character>
class FakePort {
 public:
  using Char = Character;
  // Keeps a reference, so the case must outlive the port; the rows and the test parameters do.
  explicit FakePort(const RuleCase& c) : m_case(c) {}

  unsigned int GetNumber(unsigned int item, unsigned int* value) {
    // An item other than the port type is answered with the device id.
    const unsigned int answer = item == PortRule::kPortTypeItem ? m_case.type : m_case.deviceId;
    if (answer == kUnread) return ResultCode::kGeneralFailure;
    *value = answer;
    return ResultCode::kOk;
  }

  // Follows the ask-for-the-size protocol: the count includes the terminating null, so "PT" needs
  // 3. With no buffer or a smaller count, the needed count is stored and kBufferTooSmall returned;
  // a second call with room for 3 succeeds.
  unsigned int GetString(unsigned int, unsigned int* count, Char* buffer) {
    if (m_case.deviceName == "?") return ResultCode::kGeneralFailure;
    const unsigned int needed = static_cast<unsigned int>(m_case.deviceName.size()) + 1;
    if (buffer == nullptr || *count < needed) {
      *count = needed;
      return ResultCode::kBufferTooSmall;
    }
    for (unsigned int i = 0; i < needed; ++i) buffer[i] = static_cast<Char>(m_case.deviceName.c_str()[i]);
    return ResultCode::kOk;
  }

  // The lines of one list, each cut to the rule's line buffer.
  class Lines {
   public:
    explicit Lines(const std::vector<std::string>& lines) : m_lines(lines) {}
    bool Next(Char (&line)[PortRule::kLineCapacity]) {
      if (m_next == m_lines.size()) return false;
      const std::string& text = m_lines[m_next++];
      size_t i = 0;
      // Stops one short of the capacity to leave room for the null. Line ends in the text are
      // passed on, so cutting them off is left to the rule.
      for (; i < text.size() && i + 1 < PortRule::kLineCapacity; ++i) line[i] = static_cast<Char>(text[i]);
      line[i] = 0;
      return true;
    }

   private:
    const std::vector<std::string>& m_lines;
    size_t m_next = 0;
  };

  template <typename Scan>
  bool ReadList(const Char* name, Scan scan) {
    std::string narrow;
    for (; *name != 0; ++name) narrow += static_cast<char>(*name);
    // Recorded before the scan and in call order, so a list counts as opened even when it has no
    // lines.
    opened.push_back(narrow);
    // Any name but VBZR.txt gets the model lines; a wrong name still shows up in the comparison of
    // opened.
    const std::vector<std::string>& lines = narrow == "VBZR.txt" ? m_case.idLines : m_case.modelLines;
    Lines reader(lines);
    scan(reader);
    return true;
  }

  // "42 printers" gives 42; a line that does not begin with a digit gives 0.
  static unsigned int LeadingNumber(const Char* line) {
    unsigned int value = 0;
    for (; *line >= '0' && *line <= '9'; ++line) value = value * 10 + static_cast<unsigned int>(*line - '0');
    return value;
  }

  std::vector<std::string> opened;

 private:
  const RuleCase& m_case;
};

const std::vector<std::string> kIds = {"VBZR.txt"};
const std::vector<std::string> kBoth = {"VBZR.txt", "devicelist.txt"};

// Type 3 is the one that gets judged; type 1 is kept with no list opened. The id list comes first,
// and an id found there, such as 42, keeps the port without the model list. Otherwise the name
// must be a prefix of a model line cut at its first CR or LF: QL-R55 fits QL-R55IV, while
// QL-R55IVX does not. An empty name is a prefix of "X" but has nothing to match when there are no
// lines.
const RuleCase kCases[] = {
    {"OtherTypeStaysUnread", 1, 9, "PT", {}, {}, kOld, Verdict::kKeep, {}},
    {"UnreadableTypeStays", kUnread, 9, "PT", {}, {}, kOld, Verdict::kKeep, {}},
    {"UnreadableDeviceIdStays", 3, kUnread, "PT", {}, {}, kOld, Verdict::kKeep, {}},
    {"ListedIdStaysWithoutTheModelList", 3, 42, "PT", {"7", "42 printers"}, {}, kOld, Verdict::kKeep, kIds},
    {"UnreadableNameGoesWithoutTheModelList", 3, 9, "?", {}, {"QL-800"}, kNew, Verdict::kDelete, kIds},
    {"UnlistedNameGoes", 3, 9, "PT", {}, {"QL-800"}, kOld, Verdict::kDelete, kBoth},
    {"NameThatBeginsALineStays", 3, 9, "QL-R55", {}, {"QL-R55IV\r\n"}, kOld, Verdict::kKeep, kBoth},
    {"NameLongerThanTheLineGoes", 3, 9, "QL-R55IVX", {}, {"QL-R55IV\r\n"}, kOld, Verdict::kDelete, kBoth},
    {"LineCutAtItsFirstCarriageReturn", 3, 9, "QL-R55IV", {}, {"QL-R55\rIV\n"}, kOld, Verdict::kDelete, kBoth},
    {"LineCutAtItsFirstLineFeed", 3, 9, "QL-R55IV", {}, {"QL-R55\nIV\r"}, kOld, Verdict::kDelete, kBoth},
    {"EmptyNameMatchesAnyLine", 3, 9, "", {}, {"X"}, kOld, Verdict::kKeep, kBoth},
    {"EmptyNameWithoutLinesGoes", 3, 9, "", {}, {}, kOld, Verdict::kDelete, kBoth},
    {"ModelConstantPrefixStaysFromItsVersion", 3, 9, "QL-R55", {}, {}, kNew, Verdict::kKeep, kBoth},
    {"ModelConstantNotBeforeItsVersion", 3, 9, "QL-R55", {}, {}, kOld, Verdict::kDelete, kBoth},
    {"ModelConstantDoesNotKeepLongerNames", 3, 9, "QL-R55IVX", {}, {}, kNew, Verdict::kDelete, kBoth},
};

// Each call makes its own port, because opened grows with every list read. Comparing it as a
// vector checks the order as well as the names.
template <typename Char>
void ExpectRule(const RuleCase& c) {
  FakePort<Char> port(c);
  EXPECT_EQ(PortRule::Judge(port, c.version), c.verdict);
  EXPECT_EQ(port.opened, c.opened);
}

class PortRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PortRuleTest, JudgesBytesAndSixteenBitNamesAlike) {
  ExpectRule<char>(GetParam());
  ExpectRule<char16_t>(GetParam());
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PortRuleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

}  // namespace
