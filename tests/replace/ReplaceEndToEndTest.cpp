// The real libreplace.so, loaded with dlopen inside a sandbox, against the
// port-configuration stand-in: class-1 outcomes, argument checks and failure paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginRun.h"

namespace {

using standin::MakePort;
using testsupport::PluginRun;

// One row of the table: the state before the call, one replacehost command, and the line and port
// table that must result. An empty seed or fault list is valid and means no ports or no forced
// failures.
struct OutcomeCase {
  const char* name;
  std::vector<standin::StoredPort> seed;
  std::vector<std::string> faults;
  std::string command;
  std::string expectedLine;
  std::vector<std::string> expectedPorts;  // "NAME:class:connection" after the call
};

// GoogleTest finds this overload through the argument's namespace and shows the row's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class ClassOneOutcomes : public testing::TestWithParam<OutcomeCase> {};

// Seed and faults are written before the host starts. The line count is asserted first because
// lines[0] must exist, and the port table is compared even in rows whose call fails, so an
// unwanted change shows up there too.
TEST_P(ClassOneOutcomes, ReportAndChangeThePortTable) {
  const OutcomeCase& c = GetParam();
  PluginRun run;
  run.SeedPorts(c.seed);
  run.SetFaults(c.faults);
  const std::vector<std::string> lines = run.Host(c.command + "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], c.expectedLine);
  EXPECT_EQ(run.PortSummary(), c.expectedPorts);
}

// Rows whose result is least obvious: "Zeta" wins over "alpha" because 'Z' (0x5A) sorts before 'a'
// (0x61) byte by byte. A port whose class cannot be read is passed over, so USB001 gets a second
// port although PORT1 holds it. Enumeration code 0x2000000b counts as an empty registry and
// creation goes on, while 0x80000042 ends the call. New names follow the table's next number,
// hence PORT2 after one seeded port. In the null-argument rows the outcome is 0 wherever there is
// somewhere to write it.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ClassOneOutcomes,
    testing::Values(
        OutcomeCase{"EmptyRegistryCreatesPort", {}, {}, "call 1 USB001",
                    "rc=0x00000000 outcome=3 port=PORT1", {"PORT1:1:USB001"}},
        OutcomeCase{"RegisteredConnectionIgnoresCase",
                    {MakePort("PORT1", 1, "USB001"), MakePort("PORT2", 1, "Net:10.0.0.7")},
                    {},
                    "call 1 net:10.0.0.7",
                    "rc=0x00000000 outcome=4 port=PORT2",
                    {"PORT1:1:USB001", "PORT2:1:Net:10.0.0.7"}},
        OutcomeCase{"SameConnectionOnOtherClassGetsSecondPort",
                    {MakePort("PORT1", 0, "USB001", 0x1234, "Model A")},
                    {},
                    "call 1 USB001",
                    "rc=0x00000000 outcome=3 port=PORT2",
                    {"PORT1:0:USB001", "PORT2:1:USB001"}},
        OutcomeCase{"FirstMatchInByteWiseNameOrder",
                    {MakePort("alpha", 1, "USB9"), MakePort("Zeta", 1, "usb9")},
                    {},
                    "call 1 USB9",
                    "rc=0x00000000 outcome=4 port=Zeta",
                    {"alpha:1:USB9", "Zeta:1:usb9"}},
        OutcomeCase{"UnreadablePortIsLeftOut",
                    {MakePort("PORT1", 1, "USB001")},
                    {"BRD_GetPortConfigNumber 0x80000001 port=PORT1 item=2"},
                    "call 1 USB001",
                    "rc=0x00000000 outcome=3 port=PORT2",
                    {"PORT1:1:USB001", "PORT2:1:USB001"}},
        OutcomeCase{"NoPortListMeansEmptyRegistry",
                    {MakePort("PORT1", 1, "USB001")},
                    {"BRD_EnumPortName 0x2000000b"},
                    "call 1 USB001",
                    "rc=0x00000000 outcome=3 port=PORT2",
                    {"PORT1:1:USB001", "PORT2:1:USB001"}},
        OutcomeCase{"OtherEnumerationFailureIsReturned",
                    {MakePort("PORT1", 1, "USB001")},
                    {"BRD_EnumPortName 0x80000042"},
                    "call 1 USB002",
                    "rc=0x80000042 outcome=0 port=(untouched)",
                    {"PORT1:1:USB001"}},
        OutcomeCase{"ClassNotHandled", {}, {}, "call 2 USB001", "rc=0x00000000 outcome=1 port=(untouched)", {}},
        OutcomeCase{"NullOutcome", {}, {}, "call-null-outcome 1 USB001", "rc=0x80000003 outcome=- port=(untouched)", {}},
        OutcomeCase{"NullPortArea", {}, {}, "call-null-port 1 USB001", "rc=0x80000003 outcome=0 port=(untouched)", {}},
        OutcomeCase{"NullLibraryEvenForClassOne", {}, {}, "call 1 USB001 -null-",
                    "rc=0x80000003 outcome=0 port=(untouched)", {}},
        OutcomeCase{"NullIdentifier", {}, {}, "call 1 -null-", "rc=0x80000003 outcome=0 port=(untouched)", {}}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// Each failing step of port creation: the call returns that step's code, the outcome stays 0,
// and the half-made port is gone again.
struct FailingStep {
  const char* name;
  // A rule for SetFaults: function, code to return, then optional conditions such as item=0.
  std::string fault;
  unsigned int code;
};

void PrintTo(const FailingStep& c, std::ostream* out) { *out << c.name; }

class FailingCreatePort : public testing::TestWithParam<FailingStep> {};

// The seeded port has another connection, so the call must create one, and the final comparison
// shows that the cleanup removed the new port without touching PORT1. The expected line takes 40
// characters plus its NUL, well within the 80 bytes.
TEST_P(FailingCreatePort, ReturnsTheCodeAndLeavesNoPort) {
  PluginRun run;
  run.SeedPorts({MakePort("PORT1", 1, "USB001")});
  run.SetFaults({GetParam().fault});
  char expected[80];
  snprintf(expected, sizeof expected, "rc=0x%08x outcome=0 port=(untouched)", GetParam().code);
  EXPECT_EQ(run.Call(1, "USB002"), expected);
  EXPECT_EQ(run.PortSummary(), std::vector<std::string>{"PORT1:1:USB001"});
}

// The type and the class are both written with BRD_SetPortConfigNumber; the item condition tells
// the two calls apart, so that each row fails at its own step.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FailingCreatePort,
    testing::Values(FailingStep{"AddPort", "BRD_AddPort 0x80000050", 0x80000050},
                    FailingStep{"PortType", "BRD_SetPortConfigNumber 0x80000051 item=0", 0x80000051},
                    FailingStep{"Connection", "BRD_SetPortConfigString 0x80000052 item=1", 0x80000052},
                    FailingStep{"DeviceClass", "BRD_SetPortConfigNumber 0x80000053 item=2", 0x80000053}),
    [](const testing::TestParamInfo<FailingStep>& info) { return std::string(info.param.name); });

// The port-configuration library absent, or lacking a function the flow calls.
struct MissingLibrary {
  const char* name;
  std::string installed;  // file in the stand-ins' build folder; empty: nothing installed
  // Also gives the port count expected after the call.
  std::vector<standin::StoredPort> seed;
};

void PrintTo(const MissingLibrary& c, std::ostream* out) { *out << c.name; }

class MissingPortConfig : public testing::TestWithParam<MissingLibrary> {};

// USB002 is in none of the seeds, so the flow would have to create a port. Comparing the number of
// ports is enough to show that none was added or left behind half made.
TEST_P(MissingPortConfig, Returns0x2000000aAndChangesNothing) {
  PluginRun run;
  run.SeedPorts(GetParam().seed);
  run.UsePortConfig(GetParam().installed);
  EXPECT_EQ(run.Call(1, "USB002"), "rc=0x2000000a outcome=0 port=(untouched)");
  EXPECT_EQ(run.PortSummary().size(), GetParam().seed.size());
}

// The last row seeds a port, so the missing string setter is met with a registry that is not
// empty; its count must stay 1.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, MissingPortConfig,
    testing::Values(MissingLibrary{"NotInstalled", "", {}},
                    MissingLibrary{"NoEnumPortName", "libportconfig-without-BRD_EnumPortName.so", {}},
                    MissingLibrary{"NoAddPort", "libportconfig-without-BRD_AddPort.so", {}},
                    MissingLibrary{"NoSetPortConfigString", "libportconfig-without-BRD_SetPortConfigString.so",
                                   {MakePort("PORT1", 1, "USB001")}}),
    [](const testing::TestParamInfo<MissingLibrary>& info) { return std::string(info.param.name); });

TEST(EndToEnd, LongPortNameIsCutToTheCallersArea) {
  PluginRun run;
  const std::string longName(400, 'N');
  run.SeedPorts({MakePort(longName, 1, "USB001")});
  // The stand-in hands the registry at most 255 characters of a name; the plug-in never
  // writes more than 256 bytes into the caller's area.
  const std::string line = run.Call(1, "USB001");
  // rfind with position 0 tests for a prefix. The outcome's digit is left out, so the check holds
  // whichever outcome is reported.
  EXPECT_EQ(line.rfind("rc=0x00000000 outcome=", 0), 0u) << line;
  const size_t port = line.find("port=");
  ASSERT_NE(port, std::string::npos);
  // The port name is the last field of the line, and 5 is the length of "port=". What remains may
  // be 255 characters, which with the closing NUL fills the 256-byte area.
  EXPECT_LE(line.size() - port - 5, 255u);
}

// All four calls go through one host process. The first two create PORT1 and PORT2; the last two
// must find them again, "usb001" matching PORT1 in spite of its case, and add nothing.
TEST(EndToEnd, RepeatedCallsAreStable) {
  PluginRun run;
  const std::vector<std::string> lines = run.Host("call 1 USB001\ncall 1 USB002\ncall 1 usb001\ncall 1 USB002\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"rc=0x00000000 outcome=3 port=PORT1", "rc=0x00000000 outcome=3 port=PORT2",
                                             "rc=0x00000000 outcome=4 port=PORT1",
                                             "rc=0x00000000 outcome=4 port=PORT2"}));
}

// Compares before with after instead of expecting the paths to be absent, since the machine
// running the tests may have them. The call's own line is dropped; the port in the state folder at
// the end proves that the call really ran, without which the other two checks would mean nothing.
TEST(EndToEnd, HostFoldersAreNotTouched) {
  const bool hadLibrary = testsupport::Exists("/opt/norde/brindle/libportconfig.so");
  const bool hadStandinState = testsupport::Exists("/var/norde/standin");
  PluginRun run;
  run.Call(1, "USB001");
  EXPECT_EQ(testsupport::Exists("/opt/norde/brindle/libportconfig.so"), hadLibrary);
  EXPECT_EQ(testsupport::Exists("/var/norde/standin"), hadStandinState);
  EXPECT_EQ(run.PortSummary(), std::vector<std::string>{"PORT1:1:USB001"});
}

// Reads the dynamic symbol table, which is what dlsym can reach. A further exported function, even
// a helper, makes the vector longer and fails the comparison.
TEST(Library, ExportsDeviceReplaceOnly) {
  const testsupport::ProcessResult nm = testsupport::RunProcess({"nm", "-D", "--defined-only", REPLACE_LIBRARY});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::vector<std::string> symbols;
  for (const std::string& line : testsupport::Lines(nm.out)) {
    const size_t lastBlank = line.rfind(' ');
    // nm puts the name last on the line, behind the address and the type letter, so the text after
    // the last blank is the symbol.
    if (lastBlank != std::string::npos) symbols.push_back(line.substr(lastBlank + 1));
  }
  EXPECT_EQ(symbols, std::vector<std::string>{"DeviceReplace"});
}

}  // namespace
