// The log formatter under allocation failure: each entry is built with every one of its
// allocations failing in turn. No failure reaches the caller, and the line sent is either the
// whole entry or, when building it failed, the entry's own name; a column renderer that fails
// inside a built line shows its own name in its column.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FailingAllocation.h"
#include "LogFunction.h"
#include "StandinLog.h"

namespace {

using logtest::StandinLogTest;

struct GuardCase {
  const char* entryName;  // what is sent when the line cannot be built
  std::function<void(CLogWrapper&)> write;
  std::string line;  // the line when nothing fails
};

unsigned char g_bytes[] = {0x01, 0xab, 0xff};
unsigned int g_values[] = {1, 2, 0x1f};

void* Pointer(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

std::vector<GuardCase> GuardCases() {
  void* h = Pointer(0x1f);
  return {
      {"InfoLog", [h](CLogWrapper& l) { l.InfoLog(h, "a text long enough to allocate", "n=%d", 5); },
       "Info,1f,,a text long enough to allocate,n=5"},
      {"EventLog", [h](CLogWrapper& l) { l.EventLog(h, Pointer(0xabc), 7, 3, g_values, 3, g_bytes, h, true); },
       "Event,1f,,abc,7,3,1:2:1f,3,01 ab ff,1f"},
      {"ResponseRequestLog",
       [h](CLogWrapper& l) { l.ResponseRequestLog(h, "OpenPrinterConnection", 0x2a, 0x80000001, "mode=%d", 1); },
       "<-,1f,80000001,OpenPrinterConnection,PacketID = 2a,mode=1"},
      {"APILog",
       [h](CLogWrapper& l) {
         unsigned int out = 7;
         l.APILog(h, "BRD_AddPort", 1, 2, "t", CLogWrapper::kParamText, "an input text of some length",
                  CLogWrapper::kParamOutNumber, &out, CLogWrapper::kParamEnd);
       },
       "API,1f,,BRD_AddPort,1,2,t,\"\"\"an input text of some length\"\"\",7"},
      {"Output",
       [h](CLogWrapper& l) {
         unsigned int result = 0;
         CLogFunction trace;
         trace.Log(&l, h, "DeviceReplaceWithALongName", &result, CLogWrapper::kParamEnd);
         trace.SetLogHandle(nullptr);
       },
       "->,1f,,DeviceReplaceWithALongName"},
  };
}

using LogEntryGuard = StandinLogTest;

TEST_F(LogEntryGuard, EveryFailingAllocationSendsTheEntryOrItsName) {
  ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  const void* formatter = reinterpret_cast<const void*>(&CLogWrapper::AddLog);
  for (const GuardCase& c : GuardCases()) {
    size_t sentAsName = 0;
    for (unsigned long n = 1;; ++n) {
      const size_t before = Lines().size();
      failalloc::Arm(n, formatter);
      c.write(m_log);
      const bool reached = failalloc::Disarm();
      const std::vector<std::string> lines = Lines();
      ASSERT_GT(lines.size(), before) << c.entryName << " round " << n;
      const std::string& sent = lines[before];
      if (!reached) {
        EXPECT_EQ(sent, c.line) << c.entryName;
        break;
      }
      if (sent == c.entryName) {
        ++sentAsName;
      } else {
        // A renderer absorbed the failure: the line keeps its shape, one column may be a name.
        EXPECT_EQ(sent.substr(0, 3), c.line.substr(0, 3)) << c.entryName << " round " << n << ": " << sent;
      }
      ASSERT_LT(n, 1000u) << c.entryName;
    }
    EXPECT_GT(sentAsName, 0u) << c.entryName;
  }
}

}  // namespace
