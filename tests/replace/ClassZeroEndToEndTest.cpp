// Printer swaps through the real libreplace.so in a sandbox: the printer simulator stands in
// for the communication library, the port-configuration stand-in for the port table, and
// the compatible-device table lies at the service's path. A very long connection identifier is
// tried with both device classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginRun.h"

namespace {

using standin::MakePort;
using testsupport::PluginRun;

// Each test builds its own PluginRun, seeds ports and printers in it, runs calls through the host
// and compares the printed result lines with the port table left behind. The swap rows cover class
// 0 decisions and failures, one row per run, with the table checked even when the call fails. The
// long-identifier test makes several calls against one run, so what the first call stores is what
// the later ones must find. The last test looks past the summary at the single items stored for a
// new port.
struct SwapCase {
  const char* name;
  std::vector<standin::StoredPort> seed;
  std::string printers;
  std::string compatibleTable;  // empty: no table file
  std::vector<std::string> faults;
  std::string command;
  std::string expectedLine;
  std::vector<std::string> expectedPorts;  // "NAME:class:connection" after the call
};

// Googletest picks this up by argument-dependent lookup when it reports a parameter, so a failure
// shows the row's name instead of a dump of the struct's bytes.
void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

// Describes one printer as a block of text lines. Each block starts with its own "printer" line
// and ends with a newline, so blocks can be joined to put several printers on the simulator, and
// further lines such as "power 2" can be appended after the last block.
std::string Printer(const std::string& identifier, const std::string& model, unsigned int deviceId,
                    bool present = true) {
  return "printer " + identifier + "\nmodel " + model + "\ndevice-id " + std::to_string(deviceId) + "\npresent " +
         (present ? "yes" : "no") + "\n";
}

// The nesting goes from the device id 32, through the registered model PT-9000, to the model that
// may replace it. The replacement is written as "qL-r55iv" while the simulated printer reports
// "QL-R55IV", so the take-over of LABELS succeeds only if the lookup ignores case.
const char kTable[] =
    "<xmlroot>\r\n"
    "<type value=\"32\">\r\n"
    "<type value=\"PT-9000\">\r\n"
    "<property id=\"qL-r55iv\" valuetype=\"string\" value=\"\"/>\r\n"
    "</type>\r\n"
    "</type>\r\n"
    "</xmlroot>\r\n";

// One instance runs per SwapCase row, and the rows share no ports, printers or faults.
class PrinterSwaps : public testing::TestWithParam<SwapCase> {};

// Everything the call depends on has to be in place before Host runs the command, because that one
// run is the whole exchange under test.
TEST_P(PrinterSwaps, ReportAndChangeThePortTable) {
  const SwapCase& c = GetParam();
  PluginRun run;
  run.SeedPorts(c.seed);
  run.SetPrinters(c.printers);
  // Leaving the call out keeps a row without a table different from a row whose table file exists
  // but holds nothing.
  if (!c.compatibleTable.empty()) run.SetCompatibleTable(c.compatibleTable);
  run.SetFaults(c.faults);
  const std::vector<std::string> lines = run.Host(c.command + "\n");
  // One command must give exactly one line; stopping here also keeps lines[0] from being read when
  // the host printed nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], c.expectedLine);
  // Compared for failing rows too: in FailedTakeOverChangesNothing the write of FRONT's item 1 is
  // refused with 0x80000044, and FRONT must still be bound to USB001.
  EXPECT_EQ(run.PortSummary(), c.expectedPorts);
}

// In the expected lines outcome 2 is a port taken over, 3 a new port, 4 a connection that already
// has a port, and 0 a failed call. With one port seeded, a new one is PORT2 even if the first is
// called FRONT. KnownConnectionNeedsNoDevice names a missing library and still succeeds, so the
// connection is looked up before the library is needed; "usb001" matches USB001 and keeps its
// spelling. In NoPortListStillAsksTheDevice the enumeration fails, so FRONT goes unnoticed and
// USB002 ends up on two ports.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, PrinterSwaps,
    testing::Values(
        SwapCase{"LaterModelTakesOverTheOldPort",
                 {MakePort("FRONT", 0, "USB001", 32, "QL-R55")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {},
                 "call 0 USB002",
                 "rc=0x00000000 outcome=2 port=FRONT",
                 {"FRONT:0:USB002"}},
        SwapCase{"ListedReplacementTakesOverIgnoringCase",
                 {MakePort("LABELS", 0, "USB001", 32, "PT-9000")},
                 Printer("USB002", "QL-R55IV", 32),
                 kTable,
                 {},
                 "call 0 USB002",
                 "rc=0x00000000 outcome=2 port=LABELS",
                 {"LABELS:0:USB002"}},
        SwapCase{"UnlistedModelGetsANewPort",
                 {MakePort("LABELS", 0, "USB001", 32, "PT-9000")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {},
                 "call 0 USB002",
                 "rc=0x00000000 outcome=3 port=PORT2",
                 {"LABELS:0:USB001", "PORT2:0:USB002"}},
        SwapCase{"OldPrinterStillPresentKeepsItsPort",
                 {MakePort("FRONT", 0, "USB001", 32, "QL-R55")},
                 Printer("USB001", "QL-R55", 32) + Printer("USB002", "QL-R55IV", 32),
                 "",
                 {},
                 "call 0 USB002",
                 "rc=0x00000000 outcome=3 port=PORT2",
                 {"FRONT:0:USB001", "PORT2:0:USB002"}},
        SwapCase{"OtherDeviceIdGetsANewPort",
                 {MakePort("FRONT", 0, "USB001", 33, "QL-R55")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {},
                 "call 0 USB002",
                 "rc=0x00000000 outcome=3 port=PORT2",
                 {"FRONT:0:USB001", "PORT2:0:USB002"}},
        SwapCase{"KnownConnectionNeedsNoDevice",
                 {MakePort("FRONT", 0, "usb001", 32, "QL-R55")},
                 "",
                 "",
                 {},
                 "call 0 USB001 /opt/norde/brindle/missing.so",
                 "rc=0x00000000 outcome=4 port=FRONT",
                 {"FRONT:0:usb001"}},
        SwapCase{"ClassOnePortIsNotAClassZeroPort",
                 {MakePort("DESK", 1, "USB002")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {},
                 "call 0 USB002",
                 "rc=0x00000000 outcome=3 port=PORT2",
                 {"DESK:1:USB002", "PORT2:0:USB002"}},
        SwapCase{"NoPortListStillAsksTheDevice",
                 {MakePort("FRONT", 0, "USB002", 32, "QL-R55")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {"BRD_EnumPortName 0x2000000b"},
                 "call 0 USB002",
                 "rc=0x00000000 outcome=3 port=PORT2",
                 {"FRONT:0:USB002", "PORT2:0:USB002"}},
        SwapCase{"CommunicationLibraryMissing",
                 {MakePort("FRONT", 0, "USB001", 32, "QL-R55")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {},
                 "call 0 USB002 /opt/norde/brindle/missing.so",
                 "rc=0x20000005 outcome=0 port=(untouched)",
                 {"FRONT:0:USB001"}},
        SwapCase{"PrinterSwitchedOffGivesNoModel",
                 {MakePort("FRONT", 0, "USB001", 32, "QL-R55")},
                 Printer("USB002", "QL-R55IV", 32) + "power 2\nreply offline\nreply online\n",
                 "",
                 {},
                 "call 0 USB002",
                 "rc=0x40000003 outcome=0 port=(untouched)",
                 {"FRONT:0:USB001"}},
        SwapCase{"OpenFailureIsReturned",
                 {MakePort("FRONT", 0, "USB001", 32, "QL-R55")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {"BR_Open 0x80000007 id=USB002"},
                 "call 0 USB002",
                 "rc=0x80000007 outcome=0 port=(untouched)",
                 {"FRONT:0:USB001"}},
        SwapCase{"FailedTakeOverChangesNothing",
                 {MakePort("FRONT", 0, "USB001", 32, "QL-R55")},
                 Printer("USB002", "QL-R55IV", 32),
                 "",
                 {"BRD_SetPortConfigString 0x80000044 port=FRONT item=1"},
                 "call 0 USB002",
                 "rc=0x80000044 outcome=0 port=(untouched)",
                 {"FRONT:0:USB001"}}),
    [](const testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// A connection identifier far longer than the registry's first reading area is read back
// whole, for either class: the next calls find its port and leave the port configuration as
// it is, and the identifier one character shorter is another connection. For class 0 the
// first port is not mistaken for one without a connection (which a printer of its model may
// take over): its printer is present.
class VeryLongIdentifier : public testing::TestWithParam<unsigned int> {};

// The order of the calls matters: the first creates PORT1, the repeated ones must find it, and
// only then does the shorter identifier add PORT2.
TEST_P(VeryLongIdentifier, IsFoundAgainAndNothingGrows) {
  const unsigned int deviceClass = GetParam();
  const std::string classText = std::to_string(deviceClass);
  PluginRun run;
  // Four characters of prefix and 100000 digits make 100004 characters; the shorter identifier has
  // 100003 and differs in nothing but its length.
  const std::string identifier = "NET:" + std::string(100000, '7');
  const std::string shorter = identifier.substr(0, identifier.size() - 1);
  run.SetPrinters(Printer(identifier, "QL-R55", 32) + Printer(shorter, "QL-R55", 32));
  EXPECT_EQ(run.Call(deviceClass, identifier), "rc=0x00000000 outcome=3 port=PORT1");
  const std::string portsFile = run.StateDir() + "/ports";
  // Taken after the port exists, so the comparison below concerns the repeated calls alone. It
  // compares the file's bytes, which also catches a rewrite or an added entry that the port
  // summary would not show.
  const std::string stored = testsupport::ReadFile(portsFile);
  const std::string call = "call " + classText + " " + identifier + "\n";
  // Both calls go through a single host run, so the second also covers a lookup that follows an
  // earlier call in the same run.
  EXPECT_EQ(run.Host(call + call),
            (std::vector<std::string>{"rc=0x00000000 outcome=4 port=PORT1", "rc=0x00000000 outcome=4 port=PORT1"}));
  EXPECT_EQ(testsupport::ReadFile(portsFile), stored);
  // A read or comparison that stopped early would see the two identifiers as equal and answer
  // outcome 4 with PORT1.
  EXPECT_EQ(run.Call(deviceClass, shorter), "rc=0x00000000 outcome=3 port=PORT2");
  // Both identifiers must come back in full length, which shows that adding PORT2 did not shorten
  // or replace the connection of PORT1.
  EXPECT_EQ(run.PortSummary(),
            (std::vector<std::string>{"PORT1:" + classText + ":" + identifier, "PORT2:" + classText + ":" + shorter}));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, VeryLongIdentifier, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<unsigned int>& info) {
                           // Gives the instances the names Class0 and Class1, as googletest
                           // accepts only unique names made of letters, digits and underscores.
                           return "Class" + std::to_string(info.param);
                         });

// Checks what a later swap has to go by: the model and device id which the printer reported are
// stored with the port, although the caller passed only a class and a connection.
TEST(EndToEnd, NewClassZeroPortRemembersModelAndDeviceId) {
  PluginRun run;
  run.SetPrinters(Printer("NET:10.0.0.7", "PT-P900", 48));
  EXPECT_EQ(run.Call(0, "NET:10.0.0.7"), "rc=0x00000000 outcome=3 port=PORT1");
  const standin::PortTable table = run.Ports().Snapshot();
  // Has to stop the test on failure, because the next line takes a reference to the first element.
  ASSERT_EQ(table.ports.size(), 1u);
  const standin::StoredPort& port = table.ports[0];
  EXPECT_EQ(port.items.at(0).number, 3u);
  EXPECT_EQ(port.items.at(2).number, 0u);
  // Items 3 and 4 hold the simulated printer's own answers, 48 and PT-P900, neither of which
  // appears in the call.
  EXPECT_EQ(port.items.at(3).number, 48u);
  EXPECT_EQ(port.items.at(4).bytes, "PT-P900");
  // Seen again: found by its connection.
  EXPECT_EQ(run.Call(0, "net:10.0.0.7"), "rc=0x00000000 outcome=4 port=PORT1");
}

}  // namespace
