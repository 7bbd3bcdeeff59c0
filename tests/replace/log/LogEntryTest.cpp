// CLogWrapper's binding and every entry kind, through the real logging-library stand-in.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CsvReader.h"
#include "PluginLog.h"
#include "ResultCodes.h"
#include "StandinLog.h"

namespace {

using logtest::StandinLibrary;
using logtest::StandinLogTest;
using standin::DeviceLogRecord;
using Strings = std::vector<std::string>;

// Drives CLogWrapper against a logging library loaded from disk and compares the records that
// library wrote. The first tests cover the life of the binding: Initialize, Terminate, an absent
// or incomplete library and a failing start. A table of entries then fixes the exact line of the
// entry kinds, and the last test does the same for the plug-in's own error entries. Tests normally
// initialize m_log, write, terminate and only then read the log, which must hold nothing but their
// own records. Pointer makes handles whose printed form is known, so 0x1f appears as 1f.
void* Pointer(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

// ---- Binding ----

using LogBinding = StandinLogTest;

TEST_F(LogBinding, SendsLinesWithTheModuleNameBetweenInitializeAndTerminate) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  EXPECT_TRUE(m_log.IsLoaded());
  m_log.Log("first");
  unsigned char bytes[] = {0x01, 0xab};
  m_log.LogData(2, bytes, "second");
  m_log.Terminate();
  m_log.Terminate();  // repeatable: nothing more happens
  // Callers may log without asking IsLoaded first; with the library unloaded the text is just
  // discarded.
  m_log.Log("dropped");
  EXPECT_FALSE(m_log.IsLoaded());

  const auto records = Records();
  ASSERT_EQ(Kinds(), (Strings{"init:0", "log", "data", "term"}));
  EXPECT_EQ(records[1].module, "SRV");
  EXPECT_EQ(records[1].line, "first");
  EXPECT_EQ(records[2].module, "SRV");
  EXPECT_EQ(records[2].line, "second");
  EXPECT_EQ(records[2].data, (std::vector<unsigned char>{0x01, 0xab}));
}

TEST_F(LogBinding, SecondInitializeKeepsTheFirstModuleName) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  // Initializing again while loaded reports success but changes nothing. The calls are not counted
  // either: the single Terminate below closes the log.
  EXPECT_EQ(m_log.Initialize(nullptr, "OTHER"), 0u);
  m_log.Log("line");
  m_log.Terminate();
  EXPECT_EQ(Kinds(), (Strings{"init:0", "log", "term"}));  // DCLog_Initialize once
  EXPECT_EQ(Records()[1].module, "SRV");
}

TEST_F(LogBinding, ModuleNameSurvivesTerminateAndANullName) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  m_log.Terminate();
  ASSERT_EQ(m_log.Initialize(nullptr, nullptr), 0u);
  m_log.Log("line");
  m_log.Terminate();
  // The records are init, term, init, log, term, so position 3 is the line written after the
  // second Initialize, whose null name left the earlier one in place.
  EXPECT_EQ(Records()[3].module, "SRV");
}

TEST_F(LogBinding, NullTextIsNotSent) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  m_log.Log(nullptr);
  unsigned char byte = 1;
  // The valid byte does not save the record: without a text, LogData sends nothing at all.
  m_log.LogData(1, &byte, nullptr);
  m_log.Terminate();
  EXPECT_EQ(Kinds(), (Strings{"init:0", "term"}));
}

TEST_F(LogBinding, AbsentLibraryFailsAndEveryEntryReturnsNormally) {
  // Nothing creates this path in the state folder, so loading is bound to fail. The calls below
  // then go through the entry kinds with arguments that would otherwise be valid, to show that
  // logging without a library never disturbs the caller.
  CLogWrapper absent(m_state.File("no-such-library.so"));
  EXPECT_EQ(absent.Initialize(nullptr, "SRV"), ResultCode::kLibraryUnavailable);
  EXPECT_FALSE(absent.IsLoaded());
  unsigned char bytes[] = {1, 2};
  unsigned int values[] = {1};
  unsigned int out = 0;
  absent.Log("x");
  absent.LogData(2, bytes, "x");
  absent.InfoLog(nullptr, "t", "%d", 1);
  absent.ErrorLog(nullptr, "t", "%d", 1);
  absent.PowerLog(nullptr, "%d", 1);
  absent.ThreadLog(nullptr, "t", 0, nullptr);
  absent.ReadLog(nullptr, 2, bytes);
  absent.ReadVorxLog(nullptr, 2, bytes);
  absent.WriteLog(nullptr, 1, 2, bytes);
  absent.EventLog(nullptr, nullptr, 1, 1, values, 2, bytes, nullptr, true);
  absent.ReceiveRequestLog(nullptr, "r", 1, "%d", 1);
  absent.ResponseRequestLog(nullptr, "r", 1, 0, "%d", 1);
  absent.APILog(nullptr, "f", 1, 2, "t", CLogWrapper::kParamOutNumber, &out, CLogWrapper::kParamEnd);
  absent.Terminate();
  EXPECT_TRUE(Records().empty());
}

TEST_F(LogBinding, FailingDCLogInitializeUnloadsAndReturnsItsStatus) {
  // times=1 limits the fault to the first call, so the same object can show that a failed start
  // leaves it able to initialize later.
  WriteFaults("DCLog_Initialize 0x80000001 times=1\n");
  // The library's own status is handed on here, unlike a library that can't be loaded, which gives
  // kLibraryUnavailable.
  EXPECT_EQ(m_log.Initialize(nullptr, "SRV"), 0x80000001u);
  EXPECT_FALSE(m_log.IsLoaded());
  m_log.Log("dropped");
  m_log.Terminate();  // nothing to terminate: no DCLog_Terminate
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);  // the rule is used up
  m_log.Log("kept");
  m_log.Terminate();
  // The failed start still left its init record, because the library was called. No term follows
  // it, since the first Terminate found nothing loaded.
  EXPECT_EQ(Kinds(), (Strings{"init:80000001", "init:0", "log", "term"}));
  EXPECT_EQ(Lines(), (Strings{"kept"}));
}

TEST_F(LogBinding, MissingEntryPointUnloadsWithoutInitializingOrTerminating) {
  // Each variant lacks one of the four entry points. In three of them DCLog_Initialize is present,
  // yet it must not be called before the others have been found: without DCLog_Terminate, for
  // instance, a started log could not be closed.
  for (const char* missing : {"DCLog_Initialize", "DCLog_Terminate", "DCLog_Log", "DCLog_LogData"}) {
    CLogWrapper incomplete(StandinLibrary(std::string("-without-") + missing));
    EXPECT_EQ(incomplete.Initialize(nullptr, "SRV"), ResultCode::kLibraryUnavailable) << missing;
    EXPECT_FALSE(incomplete.IsLoaded()) << missing;
    incomplete.Log("dropped");
    incomplete.Terminate();
    // Neither DCLog_Initialize nor an unmatched DCLog_Terminate was called.
    EXPECT_TRUE(Records().empty()) << missing;
  }
}

TEST_F(LogBinding, DestructorTerminates) {
  {
    CLogWrapper scoped(StandinLibrary());
    ASSERT_EQ(scoped.Initialize(nullptr, "SRV"), 0u);
  }
  // The inner scope has ended by now, so the term record can only come from the destructor.
  EXPECT_EQ(Kinds(), (Strings{"init:0", "term"}));
}

// ---- Entry kinds ----

struct EntryCase {
  const char* name;
  std::function<void(CLogWrapper&)> write;
  std::string line;
  // True when the bytes travel beside the line as a data record; false when the entry is a plain
  // line, and then data stays empty.
  bool withData;
  std::vector<unsigned char> data;
};

// The entries run after EntryCases has returned, so the arrays they point to can't be its locals.
unsigned char g_bytes[] = {0x01, 0xab, 0xff};
unsigned int g_values[] = {1, 2, 0x1f};

std::vector<EntryCase> EntryCases() {
  // The handle fills the second column in hexadecimal: this one gives 1f, a null handle gives 0,
  // and NoHandle() leaves the column empty. The third column is a status, and ResponseRequestLog
  // is the one entry in the table that fills it.
  void* h = Pointer(0x1f);
  // A null format drops its column together with the comma, so PowerLog ends at "Power,1f,".
  // Columns with a comma are quoted after formatting: "on %s" with "a,b" gives "on a,b" in quotes.
  // ThreadLog writes Start for 0 and, for 7, End with the reason. The read and write entries send
  // a data record when given bytes, but with a null pointer the same line goes out as plain text,
  // length included.
  return {
      {"InfoLog", [h](CLogWrapper& l) { l.InfoLog(h, "text", "n=%d", 5); }, "Info,1f,,text,n=5", false, {}},
      {"InfoLog without format", [](CLogWrapper& l) { l.InfoLog(CLogWrapper::NoHandle(), "a,b", nullptr); },
       "Info,,,\"a,b\"", false, {}},
      {"ErrorLog", [](CLogWrapper& l) { l.ErrorLog(nullptr, "T", "%s File Load Error", "/p.so"); },
       "Error,0,,T,/p.so File Load Error", false, {}},
      {"PowerLog", [h](CLogWrapper& l) { l.PowerLog(h, "on %s", "a,b"); }, "Power,1f,,\"on a,b\"", false, {}},
      {"PowerLog without format", [h](CLogWrapper& l) { l.PowerLog(h, nullptr); }, "Power,1f,", false, {}},
      {"ThreadLog start", [h](CLogWrapper& l) { l.ThreadLog(h, "recv", 0, nullptr); }, "Thread,1f,,recv,Start",
       false, {}},
      {"ThreadLog end", [h](CLogWrapper& l) { l.ThreadLog(h, "recv", 7, "why, then"); },
       "Thread,1f,,recv,End,\"why, then\"", false, {}},
      {"ReadLog", [h](CLogWrapper& l) { l.ReadLog(h, 3, g_bytes); }, "Read,1f,,3", true, {0x01, 0xab, 0xff}},
      {"ReadLog without data", [h](CLogWrapper& l) { l.ReadLog(h, 3, nullptr); }, "Read,1f,,3", false, {}},
      {"ReadVorxLog", [h](CLogWrapper& l) { l.ReadVorxLog(h, 2, g_bytes); }, "ReadE,1f,,2", true, {0x01, 0xab}},
      {"WriteLog", [h](CLogWrapper& l) { l.WriteLog(h, 0x10, 1, g_bytes); }, "Write,1f,,10,1", true, {0x01}},
      {"WriteLog without data", [h](CLogWrapper& l) { l.WriteLog(h, 0x10, 1, nullptr); }, "Write,1f,,10,1", false,
       {}},
      {"EventLog dump",
       [h](CLogWrapper& l) { l.EventLog(h, Pointer(0xabc), 7, 3, g_values, 2, g_bytes, Pointer(0xdef), true); },
       "Event,1f,,abc,7,3,1:2:1f,2,01 ab,def", false, {}},
      {"EventLog pointers",
       [h](CLogWrapper& l) {
         // With the last argument false the data is shown as its address and not dumped, so an
         // invented pointer such as 0x1234 must not be read. Null pointers show as NULL here,
         // while a null handle shows as 0.
         l.EventLog(h, nullptr, 7, 0, nullptr, 2, static_cast<unsigned char*>(Pointer(0x1234)), nullptr, false);
       },
       "Event,1f,,NULL,7,0,NULL,2,1234,NULL", false, {}},
      {"ReceiveRequestLog", [h](CLogWrapper& l) { l.ReceiveRequestLog(h, "Open", 0x2a, "mode=%d,x", 1); },
       "->,1f,,Open,PacketID = 2a,mode=1,x", false, {}},
      {"ReceiveRequestLog without format", [h](CLogWrapper& l) { l.ReceiveRequestLog(h, "Open", 0x2a, nullptr); },
       "->,1f,,Open,PacketID = 2a", false, {}},
      {"ResponseRequestLog",
       [h](CLogWrapper& l) { l.ResponseRequestLog(h, "Open", 0x2a, 0x80000001, "\"%s\"", "q"); },
       "<-,1f,80000001,Open,PacketID = 2a,\"q\"", false, {}},
  };
}

using LogEntries = StandinLogTest;

TEST_F(LogEntries, EveryKindWritesItsExactLine) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  const std::vector<EntryCase> cases = EntryCases();
  for (const EntryCase& c : cases) c.write(m_log);
  m_log.Terminate();

  std::vector<DeviceLogRecord> records = Records();
  // Must stop the test on a mismatch, as the loop reads records[i + 1], one past the init record.
  ASSERT_EQ(records.size(), cases.size() + 2);  // with init and term
  for (size_t i = 0; i < cases.size(); ++i) {
    const DeviceLogRecord& record = records[i + 1];
    EXPECT_EQ(record.line, cases[i].line) << cases[i].name;
    EXPECT_EQ(record.module, "SRV") << cases[i].name;
    // The kind tells which library function was used, which the text alone would not show: ReadLog
    // gives the same line with and without data.
    EXPECT_EQ(record.kind, cases[i].withData ? DeviceLogRecord::kData : DeviceLogRecord::kLine) << cases[i].name;
    EXPECT_EQ(record.data, cases[i].data) << cases[i].name;
  }
}

TEST_F(LogEntries, APILogShowsOutputsByValue) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  unsigned int out = 7;
  char buffer[] = "P1";
  // After the fixed arguments come pairs of a tag and a value, closed by kParamEnd, which is
  // needed even when there are no pairs, as in the second call. Output tags take a pointer and log
  // what it points to at that moment: out gives 7 and buffer gives P1 in quotes. The null text
  // before the pairs gives a bare NULL.
  m_log.APILog(Pointer(0x1f), "BRD_AddPort", 1, 2, "t", CLogWrapper::kParamText, "in", CLogWrapper::kParamOutNumber,
               &out, CLogWrapper::kParamOutText, buffer, CLogWrapper::kParamEnd);
  m_log.APILog(nullptr, "Bare", 0, 0, nullptr, CLogWrapper::kParamEnd);
  m_log.Terminate();
  EXPECT_EQ(Lines(), (Strings{"API,1f,,BRD_AddPort,1,2,t,\"\"\"in\"\"\",7,\"\"\"P1\"\"\"", "API,0,,Bare,0,0,NULL"}));
}

TEST_F(LogEntries, RequestTailIsNotEscaped) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  // The formatted tail follows the PacketID column as it is, so its commas make new columns:
  // "a,b,c" reads back as three fields. A caller whose value may hold a comma or a quote has to
  // quote it in the format, unlike with InfoLog, where the formatted text is escaped as one
  // column.
  m_log.ReceiveRequestLog(nullptr, "Get", 1, "a,b,c");
  m_log.Terminate();
  const auto fields = logtest::ReadCsvRecord(Lines().at(0));
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, (Strings{"->", "0", "", "Get", "PacketID = 1", "a", "b", "c"}));
}

TEST_F(LogEntries, LongFormattedTextIsCutAt1023Characters) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  const std::string longText(3000, 'z');
  m_log.InfoLog(nullptr, "t", "%s", longText.c_str());
  m_log.ResponseRequestLog(nullptr, "r", 1, 0, "%s", longText.c_str());
  m_log.Terminate();
  // The limit covers the formatted text alone: of 3000 characters 1023 remain, and the columns in
  // front, such as "Info,0,,t,", come on top. Nothing in the line marks the cut.
  EXPECT_EQ(Lines(), (Strings{"Info,0,,t," + std::string(1023, 'z'), "<-,0,0,r,PacketID = 1," + std::string(1023, 'z')}));
}

TEST_F(LogEntries, TextWithLineBreaksStaysOneRecord) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  // Both the title and the formatted text need quoting: one holds a line feed, the other a
  // carriage return, a comma and quotes. The breaks stay in the line as they are, so the file
  // format has to keep them from splitting the record.
  m_log.ErrorLog(nullptr, "two\nlines", "%s", "cr\r,\"q\"");
  m_log.Terminate();
  const Strings lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto fields = logtest::ReadCsvRecord(lines[0]);
  ASSERT_TRUE(fields.has_value()) << lines[0];
  EXPECT_EQ(*fields, (Strings{"Error", "0", "", "two\nlines", "cr\r,\"q\""}));
}

// ---- The plug-in's error entries ----

using PluginErrorEntries = StandinLogTest;

TEST_F(PluginErrorEntries, WriteTheirExactLines) {
  ASSERT_EQ(m_log.Initialize(nullptr, kPluginLogModule), 0u);
  LogPortConfigLoadError(m_log, "/opt/norde/brindle/libportconfig.so");
  LogCompatiDeviceLoadError(m_log, "/var/norde/brindle/brd.devicereplace");
  // A '%' in the path is text, not a conversion.
  LogCompatiDeviceLoadError(m_log, "/var/100%s/brd.devicereplace");
  m_log.Terminate();
  // The entries differ in more than their title: the first has handle 0 and adds "File Load Error"
  // after the path, while the others leave the handle column empty and end with the path.
  EXPECT_EQ(Lines(), (Strings{"Error,0,,PORT CONFIGURATION WRAPPER,/opt/norde/brindle/libportconfig.so File Load Error",
                              "Error,,,GetCompatiDevice,/var/norde/brindle/brd.devicereplace",
                              "Error,,,GetCompatiDevice,/var/100%s/brd.devicereplace"}));
}

}  // namespace
