// The printer simulator's scenario format: the reply byte syntax, the printer keys and the
// default replies. The device tests trust the simulator, so its parser is tested too.
#include <gtest/gtest.h>

#include "Scenario.h"

namespace {

using printersim::Chunk;
using printersim::Command;
using printersim::ParseReply;
using printersim::Reply;
using printersim::Scenario;

// Turns chunks into plain pairs of pause and bytes, which the tests can compare and print as a
// whole.
std::vector<std::pair<unsigned int, std::string>> Flat(const Reply& reply) {
  std::vector<std::pair<unsigned int, std::string>> out;
  for (const Chunk& chunk : reply) out.emplace_back(chunk.delayMs, chunk.bytes);
  return out;
}

TEST(ScenarioTest, ReplySyntaxBuildsChunksWithPauses) {
  struct Case {
    const char* text;
    std::vector<std::pair<unsigned int, std::string>> chunks;
  };
  // Bytes are hex pairs or quoted text, and *3 repeats a byte. A bar or a pause starts a new
  // chunk, and pauses add up: 41 +3 +4 42 gives A at once and B after 7 ms. A bar at the end adds
  // no empty chunk.
  const Case cases[] = {
      {"", {}},
      {"37 4d 43", {{0, "7MC"}}},
      {"\"QL R\" 00", {{0, std::string("QL R\0", 5)}}},
      {"\"a\\\"b\\\\\"", {{0, "a\"b\\"}}},
      {"41 | 42", {{0, "A"}, {0, "B"}}},
      {"+5 41 +10 42 43", {{5, "A"}, {10, "BC"}}},
      {"41 +3 +4 42", {{0, "A"}, {7, "B"}}},
      {"20*3 |", {{0, "   "}}},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<Reply> reply = ParseReply(c.text, &error);
    ASSERT_TRUE(reply) << c.text << ": " << error;
    EXPECT_EQ(Flat(*reply), c.chunks) << c.text;
  }
  // A repeat count must be a plain decimal number within bounds: a sign, trailing letters and huge
  // values are refused, as are two repeats that come to 1200000 bytes together.
  for (const char* bad : {"4", "4G", "\"open", "20*x", "+x", "hello", "41*-1", "41*010x", "41*4294967295", "41*600000 42*600000"}) {
    std::string error;
    EXPECT_FALSE(ParseReply(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ScenarioTest, PrinterKeysAndDefaultReplies) {
  // Keys belong to the printer line above them. In an identifier %20 stands for a space, so
  // USB%201 is found as USB 1. The unknown key is reported with its line, counting the comment
  // line, and the rest is still used.
  const Scenario scenario = Scenario::Parse(
      "# two printers\n"
      "printer USB%201\n"
      "model QL-R55IV\n"
      "device-id 0x134\n"
      "present no\n"
      "open-not-yet 2\n"
      "power 1 1 0\n"
      "power-from 7000 2\n"
      "short-send extended\n"
      "printer USB2\n"
      "reply online 20\n"
      "chatter 5 14 00 00 0F\n"
      "bogus 1\n");
  ASSERT_EQ(scenario.errors.size(), 1u);
  EXPECT_EQ(scenario.errors[0], "line 13: unknown key bogus");
  const printersim::Printer* first = scenario.Find("USB 1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->model, "QL-R55IV");
  EXPECT_EQ(first->deviceId, 0x134u);
  EXPECT_FALSE(first->present);
  EXPECT_EQ(first->openNotYet, 2u);
  EXPECT_EQ(first->power, (std::vector<unsigned int>{1, 1, 0}));
  ASSERT_EQ(first->powerFrom.size(), 1u);
  EXPECT_EQ(first->powerFrom[0], std::make_pair(7000u, 2u));
  EXPECT_EQ(first->shortSends.count(Command::kExtended), 1u);
  // Without a reply line the answer is built from the printer's keys: 7MC, the model, a zero byte
  // and 0x01. The explicit length 13 keeps the zero byte.
  EXPECT_EQ(Flat(first->ReplyTo(Command::kOnline)), (decltype(Flat({})){{0, std::string("7MCQL-R55IV\0\x01", 13)}}));
  // The device ID 0x134 appears in decimal, as 308.
  EXPECT_EQ(Flat(first->ReplyTo(Command::kExtended)), (decltype(Flat({})){{0, std::string("=$308\0", 6)}}));
  EXPECT_EQ(Flat(first->ReplyTo(Command::kOffline)),
            (decltype(Flat({})){{0, std::string("7MCQL-R55IV\0" "7L1\x34\0", 17)}}));
  const printersim::Printer* second = scenario.Find("USB2");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->present);
  // The reply line replaces the default: hex 20 is one space.
  EXPECT_EQ(Flat(second->ReplyTo(Command::kOnline)), (decltype(Flat({})){{0, " "}}));
  EXPECT_EQ(second->chatterIntervalMs, 5u);
  // The length is needed, since the text would otherwise end at its first zero byte.
  EXPECT_EQ(second->chatter, std::string("\x14\x00\x00\x0F", 4));
  EXPECT_EQ(scenario.Find("usb2"), second);  // identifiers compare without regard to case
  EXPECT_EQ(scenario.Find("USB3"), nullptr);
}

}  // namespace
