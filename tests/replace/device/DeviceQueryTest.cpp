// The model-name queries through the real CDeviceIO against the printer simulator: the reply
// forms, the power checks, the limits, the drain, and replies split over many callbacks on
// the simulator's thread.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ResultCodes.h"
#include "SimulatorFixture.h"

namespace {

const std::string kNul(1, '\0');
std::string NameReply(const std::string& name) { return "7MC" + name + kNul; }
std::string IdReply(unsigned char v) { return std::string("7L1") + static_cast<char>(v) + kNul; }

constexpr unsigned int kUntouchedId = 4711;
const char kUntouchedModel[] = "untouched";

struct QueryCase {
  const char* name;
  const char* printer;  // scenario lines of printer USB1 (power, replies)
  unsigned int rc;
  const char* model;
  unsigned int deviceId;
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

// Scenario lines that answer a command with exactly these bytes in one chunk.
std::string Reply(const char* command, const std::string& bytes) {
  return std::string("reply ") + command + " " + HexBytes(bytes) + "\n";
}

std::vector<QueryCase> Cases() {
  static const std::vector<std::string> lines = {
      // 0: online, name reply then a single ID byte
      "power 0\n" + Reply("online", NameReply("QL-R55IV") + "\x20"),
      // 1: underscore name before a name reply, then a short ID reply
      "power 0\n" + Reply("online", "_A" + kNul + NameReply("B") + "1\x05" + kNul),
      // 2: underscore name after a name reply is ignored
      "power 0\n" + Reply("online", NameReply("B") + "_A" + kNul + "1\x05" + kNul),
      // 3: extended-ID marker, then the decimal reply to the extended request
      "power 0\n" + Reply("online", NameReply("QL-720") + "\x01") + Reply("extended", "=$123" + kNul),
      // 4: a name cut by 0x1D
      "power 0\n" + Reply("online", "7MCA\x1D" "BC" + kNul + "\x20"),
      // 5: a status block before the ID byte
      "power 0\n" + Reply("online", std::string("\x14\x00\x00\x0F", 4) + "\x21"),
      // 6: short ID reply without an ID byte: success, ID untouched
      "power 0\n" + Reply("online", "1" + kNul),
      // 7: the online query passes over device-ID replies to their NUL
      "power 0\n" + Reply("online", IdReply(0x25) + "\x22"),
      // 8: offline: device-ID reply with 1, then a later one
      "power 1\nreply offline " + HexBytes(NameReply("QL-R55IV") + IdReply(1)) + " +30 " + HexBytes(IdReply(0x25)) + "\n",
      // 9: offline: the underscore header alone is skipped, the name reply behind it read
      "power 1\n" + Reply("offline", "_" + NameReply("A") + IdReply(9)),
      // 10: offline passes over short ID replies; a name cut by 0x1D
      "power 1\n" + Reply("offline", "1\x05" + kNul + "7MCQL\x1DX" + kNul + IdReply(6)),
      // 11: offline fails without an ID (at the power check: the printer went online); the
      // online query then succeeds
      "power 1 0\n" + Reply("offline", NameReply("OFF")) + Reply("online", NameReply("ON") + "\x23"),
      // 12: 1024 bytes without success end the query
      "power 0\n" + Reply("online", std::string(1024, '3')),
      // 13: offline and online both fail on a printer that is switched off
      "power 1 2\n" + Reply("offline", "") + Reply("online", ""),
  };
  return {
      {"NameThenIdByte", lines[0].c_str(), ResultCode::kOk, "QL-R55IV", 0x20},
      {"UnderscoreBeforeName", lines[1].c_str(), ResultCode::kOk, "B", 5},
      {"UnderscoreAfterName", lines[2].c_str(), ResultCode::kOk, "B", 5},
      {"ExtendedId", lines[3].c_str(), ResultCode::kOk, "QL-720", 123},
      {"NameCutBy1D", lines[4].c_str(), ResultCode::kOk, "A", 0x20},
      {"StatusBlock", lines[5].c_str(), ResultCode::kOk, kUntouchedModel, 0x21},
      {"EmptyShortId", lines[6].c_str(), ResultCode::kOk, kUntouchedModel, kUntouchedId},
      {"OnlineSkipsIdReply", lines[7].c_str(), ResultCode::kOk, kUntouchedModel, 0x22},
      {"OfflineIdOneThenLater", lines[8].c_str(), ResultCode::kOk, "QL-R55IV", 0x25},
      {"OfflineUnderscore", lines[9].c_str(), ResultCode::kOk, "A", 9},
      {"OfflineSkipsShortId", lines[10].c_str(), ResultCode::kOk, "QL", 6},
      {"OfflineFailsOnlineAnswers", lines[11].c_str(), ResultCode::kOk, "ON", 0x23},
      {"BufferLimit", lines[12].c_str(), ResultCode::kDeviceInfoNotObtained, kUntouchedModel, kUntouchedId},
      {"SwitchedOff", lines[13].c_str(), ResultCode::kDeviceInfoNotObtained, kUntouchedModel, kUntouchedId},
  };
}

class QueryTest : public SimulatorTest {
 protected:
  // Opens USB1 with the given printer lines and runs GetDeviceInfo.
  unsigned int Query(const std::string& printer, std::string* model, unsigned int* deviceId) {
    WriteScenario("printer USB1\n" + printer);
    EXPECT_EQ(m_device->Initialize(LibraryPath().c_str()), ResultCode::kOk);
    EXPECT_EQ(m_device->Open(0, "USB1"), ResultCode::kOk);
    *model = kUntouchedModel;
    *deviceId = kUntouchedId;
    return m_device->GetDeviceInfo(model, deviceId);
  }
};

class ReplyFormTest : public QueryTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ReplyFormTest, GivesTheExpectedModelAndId) {
  const QueryCase& c = GetParam();
  std::string model;
  unsigned int deviceId = 0;
  EXPECT_EQ(Query(c.printer, &model, &deviceId), c.rc);
  if (c.rc == ResultCode::kOk) {
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(deviceId, c.deviceId);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyFormTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// Every reply of the table again, each byte delivered by its own callback a millisecond
// apart while the query re-parses: the outcome is the same as with one arrival.
class SplitReplyTest : public QueryTest, public ::testing::WithParamInterface<QueryCase> {};

std::string SplitEveryByte(const std::string& printerLines) {
  std::string out;
  size_t start = 0;
  while (start < printerLines.size()) {
    size_t end = printerLines.find('\n', start);
    std::string line = printerLines.substr(start, end - start);
    if (line.rfind("reply ", 0) == 0) {
      std::string split;
      size_t i = 0;
      for (int words = 0; words < 2; ++words) i = line.find(' ', i) + 1;  // "reply <command> "
      split = line.substr(0, i);
      for (; i < line.size(); ++i) split += line[i] == ' ' ? std::string(" +1 ") : std::string(1, line[i]);
      line = split;
    }
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

TEST_P(SplitReplyTest, GivesTheSameResultAsOneArrival) {
  const QueryCase& c = GetParam();
  std::string model;
  unsigned int deviceId = 0;
  EXPECT_EQ(Query(SplitEveryByte(c.printer), &model, &deviceId), c.rc);
  if (c.rc == ResultCode::kOk) {
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(deviceId, c.deviceId);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SplitReplyTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// Replies cut at chosen places, the pieces 30 ms apart, so that the query scans each piece
// before the next arrives.
struct PiecesCase {
  const char* name;
  const char* power;                // the printer's power line
  const char* command;              // the command whose reply is cut
  std::vector<std::string> pieces;  // the reply's bytes, piece by piece
  const char* model;
  unsigned int deviceId;
};

void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.name; }

std::string PiecesReply(const PiecesCase& c) {
  std::string line = std::string("reply ") + c.command;
  for (size_t i = 0; i < c.pieces.size(); ++i) line += (i == 0 ? " " : " +30 ") + HexBytes(c.pieces[i]);
  return line + "\n";
}

class ReplyPiecesTest : public QueryTest, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(ReplyPiecesTest, GiveTheWholeReplysResult) {
  const PiecesCase& c = GetParam();
  std::string model;
  unsigned int deviceId = 0;
  ASSERT_EQ(Query(std::string(c.power) + "\n" + PiecesReply(c), &model, &deviceId), ResultCode::kOk);
  EXPECT_EQ(model, c.model);
  EXPECT_EQ(deviceId, c.deviceId);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyPiecesTest,
    ::testing::Values(
        // The ID has succeeded when the name reply begins; its rest comes later.
        PiecesCase{"NameAfterShortId", "power 0", "online",
                   {"1\x05" + kNul + "7MCQL", "0-R55" + kNul}, "QL0-R55", 5},
        PiecesCase{"NameCutInItsHeader", "power 0", "online", {"1\x05" + kNul + "7M", "CQL-R55" + kNul}, "QL-R55", 5},
        PiecesCase{"NameAfterDecimalId", "power 0", "online",
                   {"=$12" + kNul + "7MCQL-", "R5", "5" + kNul}, "QL-R55", 12},
        PiecesCase{"OtherTextAfterId", "power 0", "online", {"1\x05" + kNul + "3AB", "C" + kNul}, kUntouchedModel, 5},
        PiecesCase{"UnderscoreNameAfterId", "power 0", "online", {"1\x05" + kNul + "_QL", "-R55" + kNul}, "QL-R55", 5},
        // Offline: the device-ID reply counts once its closing NUL is there.
        PiecesCase{"OfflineIdReplyCut", "power 1", "offline", {NameReply("QL") + "7L1", "\x25" + kNul}, "QL", 0x25},
        PiecesCase{"OfflineIdReplyNotClosed", "power 1", "offline",
                   {"7L1\x25", "A" + kNul, IdReply(0x26)}, kUntouchedModel, 0x26},
        PiecesCase{"OfflineNameCut", "power 1", "offline", {"7MCQL", "-R55" + kNul + IdReply(0x25)}, "QL-R55", 0x25}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return info.param.name; });

// Limits measured on the virtual clock. Its virtual minute still sleeps at least a tenth of a
// second in real time, so that the simulator's thread delivers a reply before the limit even
// on a busy machine.
class QueryLimitTest : public SimulatorTest {
 protected:
  QueryLimitTest() : m_fast(2) { m_device = std::make_unique<CDeviceIO>(&m_fast); }

  void OpenPrinter(const std::string& printer) {
    WriteScenario("printer USB1\n" + printer);
    ASSERT_EQ(m_device->Initialize(LibraryPath().c_str()), ResultCode::kOk);
    ASSERT_EQ(m_device->Open(0, "USB1"), ResultCode::kOk);
  }

  VirtualClock m_fast;
  std::string m_model;
  unsigned int m_deviceId = 0;
};

TEST_F(QueryLimitTest, SilentOnlinePrinterEndsTheOnlineQueryAfterSixtySeconds) {
  OpenPrinter("power 0\nreply online\n");
  EXPECT_FALSE(m_device->GetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_GT(m_fast.Elapsed(), 59999u);
  EXPECT_LE(m_fast.Elapsed(), 60010u);
}

TEST_F(QueryLimitTest, SilentOfflinePrinterEndsTheOfflineQueryAfterSixtySeconds) {
  OpenPrinter("power 1\nreply offline 37 4C 31 01 00\n");
  EXPECT_FALSE(m_device->OfflineGetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_GT(m_fast.Elapsed(), 59999u);
  EXPECT_LE(m_fast.Elapsed(), 60010u);
}

TEST_F(QueryLimitTest, OfflineQueryFailsAtThePowerCheckAfterThePrinterWentOnline) {
  // Reads: GetDeviceInfo's own, then the checks at 5 s and 10 s after the send.
  OpenPrinter("power 1 1 0\nreply offline\nreply online\n");
  EXPECT_EQ(m_device->GetDeviceInfo(&m_model, &m_deviceId), ResultCode::kDeviceInfoNotObtained);
  const std::vector<std::string> sends = JournalOf("BR_Send");
  ASSERT_EQ(sends.size(), 2u);  // the offline command, then the online one
  // The offline query ended at its third power check (10 s); the online query then ran into
  // its 60 s limit, since an online printer passes its power checks.
  EXPECT_GE(m_fast.Elapsed(), 70000u);
  EXPECT_LE(m_fast.Elapsed(), 70030u);
}

TEST_F(QueryLimitTest, OnlineQueryFailsAtThePowerCheckOnceThePrinterIsOff) {
  OpenPrinter("power 0 0 0 2\nreply online\n");
  EXPECT_EQ(m_device->GetDeviceInfo(&m_model, &m_deviceId), ResultCode::kDeviceInfoNotObtained);
  EXPECT_GE(m_fast.Elapsed(), 15000u);
  EXPECT_LE(m_fast.Elapsed(), 15020u);
}

// The ID arrived, the name reply after it never ends: the query waits for it up to its limit
// and then succeeds with the ID alone.
TEST_F(QueryLimitTest, UnfinishedNameAfterTheIdEndsWithTheIdAtTheLimit) {
  OpenPrinter("power 0\nreply online " + HexBytes("1\x05" + kNul + "7MCQL") + "\n");
  m_model = kUntouchedModel;
  EXPECT_TRUE(m_device->GetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_EQ(m_deviceId, 5u);
  EXPECT_EQ(m_model, kUntouchedModel);
  EXPECT_GT(m_fast.Elapsed(), 59999u);
}

TEST_F(QueryLimitTest, EndlessChatterEndsTheDrainAtTheOverallLimit) {
  OpenPrinter("power 0\nchatter 2 14 00 00 0F\n");
  m_fast.AdvancePerReading(1000);
  EXPECT_FALSE(m_device->GetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_TRUE(JournalOf("BR_Send").empty());
}

TEST_F(QueryLimitTest, ShortSendsFailTheQuery) {
  OpenPrinter("power 0\nshort-send online\nshort-send offline\n");
  EXPECT_FALSE(m_device->GetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_FALSE(m_device->OfflineGetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_LT(m_fast.Elapsed(), 100u);
}

TEST_F(QueryLimitTest, ShortExtendedRequestFailsTheOnlineQuery) {
  OpenPrinter("power 0\nreply online 01\nshort-send extended\n");
  EXPECT_FALSE(m_device->GetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_EQ(JournalOf("BR_Send").size(), 2u);
}

TEST_F(QueryLimitTest, OfflineQueryNeedsTheSetPropertyCall) {
  OpenPrinter("power 1\n");
  WriteFaults({"BR_SetProperty 0x80000001"});
  EXPECT_FALSE(m_device->OfflineGetPrinterModelName(&m_model, &m_deviceId));
  EXPECT_TRUE(JournalOf("BR_Send").empty());
  ASSERT_EQ(JournalOf("BR_SetProperty").size(), 1u);
  EXPECT_NE(JournalOf("BR_SetProperty")[0].find("values=0,1,1,0"), std::string::npos);
}

TEST_F(QueryLimitTest, QueriesRefuseNullOutputs) {
  OpenPrinter("power 0\n");
  EXPECT_FALSE(m_device->GetPrinterModelName(nullptr, &m_deviceId));
  EXPECT_FALSE(m_device->OfflineGetPrinterModelName(&m_model, nullptr));
  EXPECT_EQ(m_device->GetDeviceInfo(nullptr, &m_deviceId), ResultCode::kBadArgument);
  EXPECT_TRUE(JournalOf("BR_Send").empty());
}

// Bytes that arrived before a query began are not parsed by it.
class StaleDataTest : public QueryTest {};

TEST_F(StaleDataTest, BytesFromBeforeTheCommandAreDrained) {
  std::string model;
  unsigned int deviceId = 0;
  EXPECT_EQ(Query("power 0\nreply register 20\n" + Reply("online", NameReply("A") + "\x21"), &model, &deviceId),
            ResultCode::kOk);
  EXPECT_EQ(deviceId, 0x21u);
}

TEST_F(StaleDataTest, TheOnlineQueryIgnoresWhatTheFailedOfflineQueryReceived) {
  VirtualClock fast(10);
  m_device = std::make_unique<CDeviceIO>(&fast);
  std::string model;
  unsigned int deviceId = 0;
  // 0x20 means nothing to the offline query, but would be an ID byte to the online one.
  EXPECT_EQ(Query("power 1\nreply offline 20\nreply online\n", &model, &deviceId),
            ResultCode::kDeviceInfoNotObtained);
}

TEST_F(QueryTest, TheExchangeRunsUnderTheDeviceLock) {
  std::string model;
  unsigned int deviceId = 0;
  ASSERT_EQ(Query("power 0\n", &model, &deviceId), ResultCode::kOk);
  EXPECT_EQ(model, "");
  std::vector<std::string> calls;  // without the power reads, whose number depends on timing
  for (const std::string& line : Journal()) {
    const std::string function = line.substr(0, line.find(' '));
    if (function != "BR_GetProperty") calls.push_back(function);
  }
  const std::vector<std::string> expected = {"BR_Open", "BR_RegisterCallback", "BR_Lock", "BR_Send", "BR_Send",
                                             "BR_Unlock"};
  EXPECT_EQ(calls, expected);
}

TEST_F(QueryTest, LockFailureIsPassedOn) {
  WriteFaults({"BR_Lock 0x80000002"});
  std::string model;
  unsigned int deviceId = 0;
  EXPECT_EQ(Query("power 0\n", &model, &deviceId), 0x80000002u);
  EXPECT_TRUE(JournalOf("BR_Send").empty());
}

TEST_F(QueryTest, QueryWithoutOpenConnectionIsRefused) {
  std::string model;
  unsigned int deviceId = 0;
  EXPECT_EQ(m_device->GetDeviceInfo(&model, &deviceId), ResultCode::kGeneralFailure);
}

// Several devices query at once; their events share one class-wide lock.
TEST_F(QueryTest, ConcurrentQueriesOnSeparateDevicesDoNotMix) {
  std::string scenario;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "M" + std::to_string(i);
    scenario += "printer USB" + std::to_string(i) + "\npower 0\n" +
                SplitEveryByte(Reply("online", NameReply(name) + static_cast<char>(0x40 + i)));
  }
  WriteScenario(scenario);
  std::vector<std::thread> threads;
  std::vector<std::string> models(4);
  std::vector<unsigned int> ids(4);
  std::vector<unsigned int> results(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      CDeviceIO device(&m_clock);
      results[i] = device.Initialize(LibraryPath().c_str());
      if (results[i] == ResultCode::kOk) results[i] = device.Open(0, ("USB" + std::to_string(i)).c_str());
      if (results[i] == ResultCode::kOk) results[i] = device.GetDeviceInfo(&models[i], &ids[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i], ResultCode::kOk);
    EXPECT_EQ(models[i], "M" + std::to_string(i));
    EXPECT_EQ(ids[i], 0x40u + i);
  }
}

}  // namespace
