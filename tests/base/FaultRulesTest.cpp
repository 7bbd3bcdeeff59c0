/*
 * Puts rule texts through the matcher and checks, for a call with given attributes, which code
 * comes back, what the text looks like afterwards and whether it counts as changed. Most of this
 * is a table run on a RuleText held in memory, one call for a row; a further test repeats the call
 * on one object to see the count run out. The fixture at the end does the same through a file,
 * where a count used up by one call must be seen by the next.
 */
#include "FaultRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "Process.h"

namespace {

using faultrules::Attributes;
using faultrules::RuleText;
using faultrules::ValueCase;

const Attributes kPortCall = {{"port", "P 1"}, {"item", "4"}};

// One call of Consume on a fresh RuleText. A rule line holds a function name, a code and then
// key=value words, where times is the count of uses left and the other keys must equal the call's
// attributes. A code of nullopt means that no rule applied.
struct ConsumeCase {
  const char* name;
  std::string text;
  Attributes call;
  ValueCase valueCase;
  std::optional<unsigned int> code;
  std::string textAfter;  // the text once the call was made
};

// gtest finds this overload by argument-dependent lookup and prints the row's name in place of the
// raw bytes of the struct.
void PrintTo(const ConsumeCase& c, std::ostream* out) { *out << c.name; }

class ConsumeTest : public ::testing::TestWithParam<ConsumeCase> {};

TEST_P(ConsumeTest, GivesTheCodeAndUsesUpOneTime) {
  const ConsumeCase& c = GetParam();
  RuleText rules(c.text);
  EXPECT_EQ(rules.Consume("Get", c.call, c.valueCase), c.code);
  EXPECT_EQ(rules.Text(), c.textAfter);
  // A rule without times applies without being counted, so a code can be given while Changed()
  // stays false.
  EXPECT_EQ(rules.Changed(), c.text != c.textAfter);
}

const ValueCase kExact = ValueCase::kExact;
// Ignoring case reaches the values only: p%201 then equals "P 1", but the key PORT still does not
// match port.
const ValueCase kNoCase = ValueCase::kIgnoreAsciiCase;

// Rules are tried from the top and the first that applies gives the code. In FirstApplyingRuleWins
// item=5 fails against the call's 4, the second line gives 2 and the third is not reached. Using a
// rule rewrites just the number after its last times: 2 becomes 1 while the double blank, the tab
// and the CR around it stay. A rule is passed over when its count is 0 or when its code or its
// last times is no number that fits, such as 0x100000000, one more than 32 bits hold.
const ConsumeCase kConsumeCases[] = {
    {"NoRules", "", kPortCall, kExact, std::nullopt, ""},
    {"BareRuleAppliesToEveryCall", "Get 5\n", {}, kExact, 5u, "Get 5\n"},
    {"OtherFunction", "Set 5\nGetter 6\n", kPortCall, kExact, std::nullopt, "Set 5\nGetter 6\n"},
    {"HexadecimalCode", "Get 0x80000001\n", {}, kExact, 0x80000001u, "Get 0x80000001\n"},
    {"KeysAllEqual", "Get 7 item=4 port=P%201\n", kPortCall, kExact, 7u, "Get 7 item=4 port=P%201\n"},
    {"OneKeyDiffers", "Get 7 item=4 port=P%202\n", kPortCall, kExact, std::nullopt, "Get 7 item=4 port=P%202\n"},
    {"KeyTheCallLacks", "Get 7 id=3\n", kPortCall, kExact, std::nullopt, "Get 7 id=3\n"},
    {"EscapedValueIsComparedUnescaped", "Get 7 port=P%201\n", kPortCall, kExact, 7u, "Get 7 port=P%201\n"},
    {"LowerCaseEscapeToo", "Get 7 port=%c3%a9\n", {{"port", "\xc3\xa9"}}, kExact, 7u, "Get 7 port=%c3%a9\n"},
    {"EmptyValueIsAPercent", "Get 7 port=%\n", {{"port", ""}}, kExact, 7u, "Get 7 port=%\n"},
    {"CaseCountsWhenExact", "Get 7 port=p%201\n", kPortCall, kExact, std::nullopt, "Get 7 port=p%201\n"},
    {"CaseIgnoredOnRequest", "Get 7 port=p%201\n", kPortCall, kNoCase, 7u, "Get 7 port=p%201\n"},
    {"KeysAlwaysWithCase", "Get 7 PORT=P%201\n", kPortCall, kNoCase, std::nullopt, "Get 7 PORT=P%201\n"},
    {"FirstApplyingRuleWins", "Get 1 item=5\nGet 2 item=4\nGet 3\n", kPortCall, kExact, 2u,
     "Get 1 item=5\nGet 2 item=4\nGet 3\n"},
    {"TimesCountsDownInPlace", "# note\n\nGet  9\ttimes=2 item=4 \r\nGet 3\n", kPortCall, kExact, 9u,
     "# note\n\nGet  9\ttimes=1 item=4 \r\nGet 3\n"},
    {"HexadecimalTimesWrittenBackDecimal", "Get 9 times=0x10\n", {}, kExact, 9u, "Get 9 times=15\n"},
    {"UsedUpRuleGivesWayToTheNext", "Get 9 times=0\nGet 3 times=1", {}, kExact, 3u, "Get 9 times=0\nGet 3 times=0"},
    {"LastTimesCounts", "Get 9 times=0 times=2\nGet 8 times=x times=1\n", {}, kExact, 9u,
     "Get 9 times=0 times=1\nGet 8 times=x times=1\n"},
    {"LastTimesCountsEvenAfterAFaultyOne", "Get 8 times=x times=1\n", {}, kExact, 8u, "Get 8 times=x times=0\n"},
    {"EscapedTimes", "Get 8 times=%33\n", {}, kExact, 8u, "Get 8 times=2\n"},
    {"OnlyTheAppliedRuleIsCounted", "Get 1 item=5 times=3\nGet 2 times=3\n", kPortCall, kExact, 2u,
     "Get 1 item=5 times=3\nGet 2 times=2\n"},
    {"CommentIsNoRule", "#Get 1\nGet 2\n", {}, kExact, 2u, "#Get 1\nGet 2\n"},
    {"CodeMissing", "Get\n", {}, kExact, std::nullopt, "Get\n"},
    {"CodeNotANumber", "Get 5x\nGet -1\nGet 0x100000000\n", {}, kExact, std::nullopt,
     "Get 5x\nGet -1\nGet 0x100000000\n"},
    {"TimesNotANumber", "Get 5 times=x\nGet 6 times=-1\nGet 7 times=\n", {}, kExact, std::nullopt,
     "Get 5 times=x\nGet 6 times=-1\nGet 7 times=\n"},
    {"WordWithoutEqualsNeverWidensTheRule", "Get 5 port P1\n", {{"port", "P1"}}, kExact, std::nullopt,
     "Get 5 port P1\n"},
};

INSTANTIATE_TEST_SUITE_P(Rules, ConsumeTest, ::testing::ValuesIn(kConsumeCases),
                         [](const ::testing::TestParamInfo<ConsumeCase>& info) { return std::string(info.param.name); });

// The count goes from 2 to 1 to 0. At 0 the line stays in the text but no longer applies, so the
// third call gets nothing.
TEST(FaultRules, TimesRunsOutAfterItsCount) {
  RuleText rules("Get 5 times=2\n");
  EXPECT_EQ(rules.Consume("Get", {}, kExact), 5u);
  EXPECT_EQ(rules.Consume("Get", {}, kExact), 5u);
  EXPECT_EQ(rules.Consume("Get", {}, kExact), std::nullopt);
  EXPECT_EQ(rules.Text(), "Get 5 times=0\n");
}

struct SwitchCase {
  const char* text;
  bool has;
};

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// Blanks around the word and a CR do not matter, but a second word on the line, a shorter word or
// another case makes the answer false.
TEST_P(SwitchTest, IsAWordAlone) { EXPECT_EQ(RuleText(GetParam().text).Has("enum-size-zero"), GetParam().has); }

INSTANTIATE_TEST_SUITE_P(Lines, SwitchTest,
                         ::testing::Values(SwitchCase{"enum-size-zero\n", true}, SwitchCase{"  enum-size-zero\r\n", true},
                                           SwitchCase{"Get 5\nenum-size-zero", true},
                                           SwitchCase{"enum-size-zero 5\n", false}, SwitchCase{"enum-size\n", false},
                                           SwitchCase{"ENUM-SIZE-ZERO\n", false}, SwitchCase{"", false}));

class FaultFileTest : public ::testing::Test {
 protected:
  std::string Read() const { return testsupport::ReadFile(m_path); }
  void Write(const std::string& text) const { testsupport::WriteFile(m_path, text); }

  testsupport::TempDir m_dir;
  // Built from m_dir, so it must be declared after it: members are initialised in the order of
  // their declaration. Only the name is made here; MissingFileHoldsNoRules needs the file to be
  // absent until Write is called.
  const std::string m_path = m_dir.File("faults");
};

TEST_F(FaultFileTest, WritesBackOnlyAChangedCount) {
  Write("Get 5 times=1\nSet 6\nswitch\n");
  // This rule has no times, so applying it must leave the file as it was. The Get rule below is
  // used up by its first call, and the second call finds times=0.
  EXPECT_EQ(faultrules::ConsumeInFile(m_path, "Set", {}, kExact), 6u);
  EXPECT_EQ(Read(), "Get 5 times=1\nSet 6\nswitch\n");
  EXPECT_EQ(faultrules::ConsumeInFile(m_path, "Get", {}, kExact), 5u);
  EXPECT_EQ(faultrules::ConsumeInFile(m_path, "Get", {}, kExact), std::nullopt);
  EXPECT_EQ(Read(), "Get 5 times=0\nSet 6\nswitch\n");
  EXPECT_TRUE(faultrules::HasInFile(m_path, "switch"));
}

TEST_F(FaultFileTest, MissingFileHoldsNoRules) {
  EXPECT_EQ(faultrules::ConsumeInFile(m_path, "Get", {}, kExact), std::nullopt);
  EXPECT_FALSE(faultrules::HasInFile(m_path, "switch"));
  // Asking about rules must not create the file.
  EXPECT_FALSE(std::ifstream(m_path).good());
}

}  // namespace
