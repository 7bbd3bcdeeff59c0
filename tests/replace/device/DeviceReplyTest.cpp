// The reply scanners on their own: replies cut at every length, selectors at the end of the
// data, and the decimal reply. Data lies in buffers of exactly its length, so ASan reports
// any read past it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DeviceReply.h"

namespace {

// The terminator is a string of its own because a C string literal converted to std::string ends
// at its first NUL.
const std::string kNul(1, '\0');

// An output the scanner leaves alone keeps "-" or 999, so a reply that was ignored can be told
// from one that carried ID 0.
struct Outcome {
  bool success = false;
  std::string model = "-";
  unsigned int deviceId = 999;
  bool operator==(const Outcome& other) const {
    return success == other.success && model == other.model && deviceId == other.deviceId;
  }
};

Outcome Online(const std::string& bytes) {
  // A std::string has a readable NUL behind its data that would hide a read one byte too far; the
  // vector has no such byte.
  std::vector<unsigned char> exact(bytes.begin(), bytes.end());
  Outcome outcome;
  // The flag starts false on each call, so every reply is scanned as if no name had come before
  // it.
  bool nameReplySeen = false;
  outcome.success = DeviceReply::ScanOnline(exact.data(), static_cast<unsigned int>(exact.size()), &outcome.model,
                                            &outcome.deviceId, &nameReplySeen)
                        .success;
  return outcome;
}

std::string HexOf(const std::string& bytes) {
  std::string out;
  // Two hex digits, a space and snprintf's NUL fill the four chars exactly. The loop variable is
  // unsigned so that 0x80 prints as 80 and is not sign-extended.
  char digits[4];
  for (unsigned char b : bytes) {
    snprintf(digits, sizeof digits, "%02X ", b);
    out += digits;
  }
  return out;
}

Outcome Offline(const std::string& bytes) {
  std::vector<unsigned char> exact(bytes.begin(), bytes.end());
  Outcome outcome;
  outcome.success = DeviceReply::ScanOffline(exact.data(), static_cast<unsigned int>(exact.size()), &outcome.model,
                                             &outcome.deviceId);
  return outcome;
}

// A prefix of a reply either has no success yet or already has the whole reply's result.
TEST(DeviceReplyTest, CutRepliesNeverSucceedWithAnotherResult) {
  // Literals are split after a hex escape where a hex digit follows: "\x1DBC" would be read as one
  // escape. The last reply has NULs inside, so it gives its length.
  const std::vector<std::string> online = {
      "7MCQL-R55IV" + kNul + "\x20",
      "_A" + kNul + "7MCB" + kNul + "1\x05" + kNul,
      "=$4096" + kNul,
      "7MCA\x1D" "BC" + kNul + "1\x07" + kNul,
      std::string("\x14\x00\x00\x0F", 4) + "\x21",
  };
  for (const std::string& reply : online) {
    const Outcome whole = Online(reply);
    // Without a successful whole reply the cuts have nothing to be measured against, so the test
    // ends here.
    ASSERT_TRUE(whole.success) << reply;
    for (size_t cut = 0; cut < reply.size(); ++cut) {
      const Outcome part = Online(reply.substr(0, cut));
      if (part.success) {
        // Online cuts are compared by ID alone; the offline loop below compares the model too,
        // through operator==.
        EXPECT_EQ(part.deviceId, whole.deviceId) << "online reply cut at " << cut;
      }
    }
  }
  const std::vector<std::string> offline = {
      "7MCQL" + kNul + "7L1\x25" + kNul,
      "7L1\x01" + kNul + "7L1\x30" + kNul,
  };
  for (const std::string& reply : offline) {
    const Outcome whole = Offline(reply);
    ASSERT_TRUE(whole.success) << reply;
    for (size_t cut = 0; cut < reply.size(); ++cut) {
      const Outcome part = Offline(reply.substr(0, cut));
      EXPECT_TRUE(!part.success || part == whole) << "offline reply cut at " << cut;
    }
  }
}

// Each text stops inside or right after the start of a selector, so a scanner that compares the
// next byte without checking the length reads past the buffer. Both scanners get every text.
TEST(DeviceReplyTest, SelectorsBeyondTheDataDoNotMatch) {
  for (const std::string& data : {std::string("7"), std::string("7M"), std::string("7MC"), std::string("="),
                                  std::string("=$"), std::string("\x14\x00", 2), std::string("_")}) {
    EXPECT_FALSE(Online(data).success) << data;
    EXPECT_FALSE(Offline(data).success) << data;
  }
  EXPECT_FALSE(Offline("7L1").success);
  // The ID byte 0x25 is there, but the data ends before the closing NUL, so this is no success
  // yet.
  EXPECT_FALSE(Offline("7L1\x25").success);
}

TEST(DeviceReplyTest, DecimalReplyReadsEveryByteAsADigit) {
  EXPECT_EQ(Online("=$123" + kNul).deviceId, 123u);
  // No digits at all is still a complete reply: the ID is written as 0, not left at 999.
  EXPECT_EQ(Online("=$" + kNul).deviceId, 0u);
  EXPECT_TRUE(Online("=$" + kNul).success);
  // The value is built as 1 * 10 + (':' - '0') = 10 + 10 = 20.
  EXPECT_EQ(Online("=$1:" + kNul).deviceId, 20u);  // ':' counts as the digit 10
}

TEST(DeviceReplyTest, OnlineScanStopsAtTheExtendedMarkerAndAtAnIdByte) {
  // '1' 05 00 is a complete reply with ID 5. The 0x01 behind it ends the scan, so 0x22 is not
  // taken as an ID and 5 stays.
  std::vector<unsigned char> data = {'1', 0x05, 0x00, 0x01, 0x22};
  std::string model;
  unsigned int deviceId = 0;
  bool nameReplySeen = false;
  DeviceReply::OnlineScan scan = DeviceReply::ScanOnline(data.data(), 5, &model, &deviceId, &nameReplySeen);
  EXPECT_TRUE(scan.success);
  EXPECT_EQ(scan.end, DeviceReply::ScanEnd::kExtendedMarker);
  EXPECT_EQ(deviceId, 5u);
  // Now the ID byte comes first and ends the scan: the 5 left from the first scan is replaced by
  // 0x22, and the '1' reply behind it does not set it back.
  data = {0x22, '1', 0x05, 0x00};
  scan = DeviceReply::ScanOnline(data.data(), 4, &model, &deviceId, &nameReplySeen);
  EXPECT_EQ(scan.end, DeviceReply::ScanEnd::kIdByte);
  EXPECT_EQ(deviceId, 0x22u);
}

// The ID is known, but the name reply behind it has not ended yet: the scan says so, so that
// the query waits for the rest of the name.
TEST(DeviceReplyTest, OnlineScanTellsOfAReplyStillArrivingAfterTheId) {
  const std::string data = "1\x05" + kNul + "7MCQL";
  std::string model = "-";
  unsigned int deviceId = 0;
  bool nameReplySeen = false;
  const DeviceReply::OnlineScan scan = DeviceReply::ScanOnline(reinterpret_cast<const unsigned char*>(data.data()),
                                                               static_cast<unsigned int>(data.size()), &model,
                                                               &deviceId, &nameReplySeen);
  // Success and end are independent: an ID was found, yet the data ran out inside the name. The
  // model stays "-" because an unfinished name is not stored.
  EXPECT_TRUE(scan.success);
  EXPECT_EQ(scan.end, DeviceReply::ScanEnd::kIncompleteReply);
  EXPECT_EQ(deviceId, 5u);
  EXPECT_EQ(model, "-");
}

// A device-ID reply counts only when its fifth byte is the closing NUL; otherwise the bytes
// are another text, passed over to their NUL.
TEST(DeviceReplyTest, OfflineDeviceIdReplyNeedsItsClosingNul) {
  // In the second row the fifth byte is 'A', so 0x25 is no ID and 999 stays. In the fourth, the
  // skip runs to the NUL and passes over the inner 7L1 26 as well; only the 7L1 27 after it
  // counts. In the last, the NUL in fourth place is not taken as ID 0, and the scan goes on to
  // find 0x28.
  const struct {
    std::string data;
    bool success;
    unsigned int deviceId;
  } cases[] = {
      {"7L1\x25" + kNul, true, 0x25},
      {"7L1\x25" "A" + kNul, false, 999},
      {"7L1\x25" "A" + kNul + "7L1\x26" + kNul, true, 0x26},
      {"7L1\x25" "7L1\x26" + kNul + "7L1\x27" + kNul, true, 0x27},
      {"7L1" + kNul + "A" + kNul + "7L1\x28" + kNul, true, 0x28},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Offline(c.data);
    EXPECT_EQ(outcome.success, c.success) << HexOf(c.data);
    EXPECT_EQ(outcome.deviceId, c.deviceId) << HexOf(c.data);
  }
}

TEST(DeviceReplyTest, NameReplySeenInAnEarlierScanStillHidesUnderscoreNames) {
  std::string model = "B";
  unsigned int deviceId = 0;
  // The flag is also an input: set by the caller, it makes the scan ignore "_A" and keep "B". With
  // the flag false, the same bytes replace "B" by "A".
  bool nameReplySeen = true;
  const std::string data = "_A" + kNul;
  DeviceReply::ScanOnline(reinterpret_cast<const unsigned char*>(data.data()), 3, &model, &deviceId, &nameReplySeen);
  EXPECT_EQ(model, "B");
  nameReplySeen = false;
  DeviceReply::ScanOnline(reinterpret_cast<const unsigned char*>(data.data()), 3, &model, &deviceId, &nameReplySeen);
  EXPECT_EQ(model, "A");
}

TEST(DeviceReplyTest, NullDataScansNothing) {
  std::string model;
  unsigned int deviceId = 0;
  bool nameReplySeen = false;
  // The length is 10, not 0, so only a check of the pointer itself keeps the scanners from
  // reading.
  EXPECT_FALSE(DeviceReply::ScanOnline(nullptr, 10, &model, &deviceId, &nameReplySeen).success);
  EXPECT_FALSE(DeviceReply::ScanOffline(nullptr, 10, &model, &deviceId));
}

}  // namespace
