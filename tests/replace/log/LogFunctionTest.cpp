// CLogFunction's entry and exit lines and the parameter machinery, through the stand-in.
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "LogFunction.h"
#include "StandinLog.h"

namespace {

using logtest::StandinLogTest;
using Strings = std::vector<std::string>;
using W = CLogWrapper;

// Formats an address as the log does, in lower-case hex without a prefix, so that expected lines
// can name the locals of the running test.
std::string Hex(const void* pointer) {
  char text[32];
  snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
  return text;
}

class LogFunctionTest : public StandinLogTest {
 protected:
  void SetUp() override {
    StandinLogTest::SetUp();
    ASSERT_EQ(m_log.Initialize(nullptr, "SRV"), 0u);
  }
  // Lines written so far (the log is closed first).
  Strings Written() {
    // This ends the log, so a test calls Written once, after its traces have returned or left
    // their scope; otherwise their exit lines would not be there yet.
    m_log.Terminate();
    return Lines();
  }
};

// The trace DeviceReplace makes of itself, with the same five parameters.
unsigned int TracedCall(CLogWrapper* log, const char* library, unsigned int deviceClass, const char* identifier,
                        unsigned int* outcome, char* portName, unsigned int resultToReturn) {
  unsigned int result = 0;
  // The trace takes the address of result, not its value, and a list of code and value pairs
  // closed by kParamEnd. NoHandle leaves the second column empty, where a null handle prints 0.
  CLogFunction trace(log, W::NoHandle(), "DeviceReplace", &result, W::kParamText, library, W::kParamNumber,
                     deviceClass, W::kParamText, identifier, W::kParamOutNumber, outcome, W::kParamOutText,
                     portName, W::kParamEnd);
  if (resultToReturn == 0) {
    *outcome = 3;
    strcpy(portName, "PORT1");
  }
  // Must come before Return, which reads result through the stored pointer to fill the exit line.
  result = resultToReturn;
  trace.Return();
  return result;
}

// Input texts get enclosing quotes that are then escaped as CSV, hence three quotes on either
// side. The two output parameters are addresses on entry; on exit, with result 0, they become 3
// and the port name.
TEST_F(LogFunctionTest, SuccessfulExitShowsOutputsByValue) {
  unsigned int outcome = 0;
  char portName[256] = {};
  TracedCall(&m_log, "/opt/comm.so", 0x1a, "USB001", &outcome, portName, 0);
  const std::string addresses = Hex(&outcome) + "," + Hex(portName);
  EXPECT_EQ(Written(), (Strings{"->,,,DeviceReplace,\"\"\"/opt/comm.so\"\"\",1a,\"\"\"USB001\"\"\"," + addresses,
                                "<-,,0,DeviceReplace,\"\"\"/opt/comm.so\"\"\",1a,\"\"\"USB001\"\"\",3,\"\"\"PORT1\"\"\""}));
}

// Any nonzero result counts as failure here, so the exit line repeats the addresses instead of
// reading the outputs. The null identifier shows as NULL without quotes, which sets it apart from
// a text.
TEST_F(LogFunctionTest, FailingExitShowsResultAndAddressesAgain) {
  unsigned int outcome = 0;
  char portName[256] = {};
  TracedCall(&m_log, "/opt/comm.so", 0, nullptr, &outcome, portName, 0x80000001);
  const std::string tail = "\"\"\"/opt/comm.so\"\"\",0,NULL," + Hex(&outcome) + "," + Hex(portName);
  EXPECT_EQ(Written(), (Strings{"->,,,DeviceReplace," + tail, "<-,,80000001,DeviceReplace," + tail}));
}

TEST_F(LogFunctionTest, ExitLineIsWrittenOnceByReturnOrDestruction) {
  unsigned int result = 0;
  {
    CLogFunction trace(&m_log, nullptr, "Returned", &result, W::kParamEnd);
    // Assigned after the entry line was written; the 5 in the exit line shows that the result is
    // read at exit. The second Return and the destructor then add nothing.
    result = 5;
    trace.Return();
    trace.Return();
  }
  {
    CLogFunction trace(&m_log, nullptr, "Destroyed", &result, W::kParamEnd);
    result = 0;
  }
  // An empty list: the lines end with the name column.
  EXPECT_EQ(Written(), (Strings{"->,0,,Returned", "<-,0,5,Returned", "->,0,,Destroyed", "<-,0,0,Destroyed"}));
}

// Without a wrapper or a result pointer neither line appears, and an explicit Return on such a
// trace does nothing.
TEST_F(LogFunctionTest, NullWrapperOrResultSilencesTheTrace) {
  unsigned int result = 0;
  {
    CLogFunction noWrapper(nullptr, nullptr, "A", &result, W::kParamNumber, 1u, W::kParamEnd);
    CLogFunction noResult(&m_log, nullptr, "B", nullptr, W::kParamNumber, 1u, W::kParamEnd);
    noWrapper.Return();
    noResult.Return();
  }
  EXPECT_TRUE(Written().empty());
}

TEST_F(LogFunctionTest, TwoStepFormStartsOnlyWithEverythingGiven) {
  unsigned int result = 0;
  {
    // The three Log calls lack the name, the result and the wrapper in turn.
    CLogFunction incomplete;
    incomplete.Log(&m_log, nullptr, nullptr, &result, W::kParamEnd);
    incomplete.Log(&m_log, nullptr, "NoResult", nullptr, W::kParamEnd);
    incomplete.Log(nullptr, nullptr, "NoWrapper", &result, W::kParamEnd);
  }  // never armed: no exit line either
  {
    CLogFunction trace;
    trace.Log(&m_log, reinterpret_cast<void*>(0x10), "TwoStep", &result, W::kParamNumber, 0x20u, W::kParamEnd);
    // Changes the handle for the exit line alone: entry shows 10, exit shows 11. The parameter
    // 0x20 is kept from Log and appears in both.
    trace.SetLogHandle(reinterpret_cast<void*>(0x11));
    result = 1;
  }
  EXPECT_EQ(Written(), (Strings{"->,10,,TwoStep,20", "<-,11,1,TwoStep,20"}));
}

TEST_F(LogFunctionTest, InputParametersRenderByTheirCodes) {
  unsigned int result = 0;
  {
    CLogFunction trace(&m_log, nullptr, "Inputs", &result, W::kParamNumber, 0xffffffffu, W::kParamNumber64,
                       (1LL << 32) + 2, W::kParamNumberT, 9u, W::kParamHandle, 0x1234, W::kParamSocket, -1,
                       W::kParamText, "say \"hi\"", W::kParamText, "", W::kParamText,
                       static_cast<const char*>(nullptr), W::kParamEnd);
  }
  // The text say "hi" first gets enclosing quotes, then all four quotes are doubled and the field
  // is wrapped, so it ends in five quotes. An empty text gives six quotes, a null one NULL, and
  // socket -1 gives ffffffff.
  const std::string params = "ffffffff,100000002,9,1234,ffffffff,\"\"\"say \"\"hi\"\"\"\"\",\"\"\"\"\"\",NULL";
  EXPECT_EQ(Written(), (Strings{"->,0,,Inputs," + params, "<-,0,0,Inputs," + params}));
}

// The invalid handle renders as empty text, and no comma follows text that is still empty, so 5
// moves up to the first parameter column. In a later position the same handle leaves an empty
// column.
TEST_F(LogFunctionTest, InvalidHandleParameterFirstLeavesNoColumn) {
  unsigned int result = 0;
  {
    CLogFunction trace(&m_log, nullptr, "F", &result, W::kParamHandle, -1, W::kParamNumber, 5u, W::kParamEnd);
  }
  EXPECT_EQ(Written(), (Strings{"->,0,,F,5", "<-,0,0,F,5"}));
}

// The code 42 stops the reading of the list, so the 2 after it is lost, but both lines are still
// written with the 1 before it.
TEST_F(LogFunctionTest, CodeOutsideTheTableEndsTheList) {
  unsigned int result = 0;
  {
    CLogFunction trace(&m_log, nullptr, "F", &result, W::kParamNumber, 1u, 42u, W::kParamNumber, 2u, W::kParamEnd);
  }
  EXPECT_EQ(Written(), (Strings{"->,0,,F,1", "<-,0,0,F,1"}));
}

TEST_F(LogFunctionTest, OutputParametersByValueOnlyOnSuccess) {
  unsigned int number = 0xab;
  long long number64 = (1LL << 32) + 2;
  unsigned int numberT = 7;
  void* handle = W::NoHandle();
  int socket = 3;
  char text[] = "a,b";
  unsigned char block[] = {1};
  const std::string addresses = Hex(&number) + "," + Hex(&number64) + "," + Hex(&numberT) + "," + Hex(&handle) + "," +
                                Hex(&socket) + "," + Hex(text) + "," + Hex(block);
  // Both rounds use the same variables, so their entry lines are equal. With result 0 the exit
  // line shows values, except that the kParamData block stays an address; the invalid handle is
  // the empty column between 7 and 3. With result 5 it shows addresses again.
  for (unsigned int exitResult : {0u, 5u}) {
    unsigned int result = 0;
    {
      CLogFunction trace(&m_log, nullptr, "Outputs", &result, W::kParamOutNumber, &number, W::kParamOutNumber64,
                         &number64, W::kParamOutNumberT, &numberT, W::kParamOutHandle, &handle, W::kParamOutSocket,
                         &socket, W::kParamOutText, text, W::kParamData, block, W::kParamEnd);
      result = exitResult;
    }
  }
  EXPECT_EQ(Written(), (Strings{"->,0,,Outputs," + addresses,
                                "<-,0,0,Outputs,ab,100000002,7,,3,\"\"\"a,b\"\"\"," + Hex(block),
                                "->,0,,Outputs," + addresses, "<-,0,5,Outputs," + addresses}));
}

// In a finished list an unknown type becomes a placeholder and the items after it still render,
// whereas an unknown code in a trace's arguments ends the list. A null list gives empty text.
TEST(OutputParams, UnknownRecordRendersAsErrorItem) {
  std::list<W::stParam> params;
  W::stParam number;
  number.type = W::kParamNumber;
  number.number = 0x10;
  W::stParam unknown;
  unknown.type = 42;
  params.push_back(number);
  params.push_back(unknown);
  params.push_back(number);
  EXPECT_EQ(W::OutputParams(&params, false), "10,Error Item,10");
  EXPECT_EQ(W::OutputParams(nullptr, false), "");
}

}  // namespace
