// drvsetup on the simulated machine: its parts in-process, then the program itself, started
// through the machine's command interpreter from a kit folder, as a table of scenarios.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DriverVersion.h"
#include "FailurePoints.h"
#include "DrvSetup.h"
#include "MachineFixture.h"
#include "PackageMarker.h"
#include "PrinterQueueRemover.h"
#include "SetupModes.h"
#include "WinPlat.h"

namespace wintest {
namespace {

using ::testing::ElementsAreArray;

const char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9A14-7B3D-4F60-A1E8-3D9B0C47F215}";
const char kMonitor[] = "Norde QL Language Monitor 4";
const char kR12Monitor[] = "Norde QL-R12 Language Monitor 4";
// The destinations are spelled as the program passes them to CopyFileW. CopiedTo compares the text
// itself, so letter case matters, as in the lower-case system32 of kLanguage.
const char kZenthrop64[] = "C:\\Program Files\\NORDE\\NORDE Quarra 4\\Zenthrop\\QRAZth.dll";
const char kZenthropX86[] = "C:\\Program Files (x86)\\NORDE\\NORDE Quarra 4\\Zenthrop\\QRAZth.dll";
const char kLanguage[] = "C:\\Windows\\system32\\qraqlco.dll";
const char kPackage64[] = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QRA_Package.ini";
const char kPackage32[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\QRA_Package.ini";
// Marking replaces the closing bracket with "_KVD]": this text ends in [QRA], kMarkedText in
// [QRA_KVD], 4 bytes longer.
const char kPackageText[] = "[Info]\r\nName=QRA\r\n[QRA]";
const char kMarkedText[] = "[Info]\r\nName=QRA\r\n[QRA_KVD]";

// --- Parts ---

struct ModesCase {
  const char* commandLine;
  bool removeQueues;
  bool replaceModules;
};

void PrintTo(const ModesCase& c, std::ostream* out) { *out << '"' << c.commandLine << '"'; }

class SetupModesTest : public ::testing::TestWithParam<ModesCase> {};

// Parse takes the text after the program's name, so the rows hold options only.
TEST_P(SetupModesTest, Parses) {
  const winplat::WideString text = Widen(GetParam().commandLine);
  const SetupModes modes = SetupModes::Parse(text.c_str());
  EXPECT_EQ(modes.removeQueues, GetParam().removeQueues);
  EXPECT_EQ(modes.replaceModules, GetParam().replaceModules);
}

// Naming no known option selects both modes, and naming one selects that one alone. Only the
// letter right after a dash or slash counts: "-pc" is p alone, "-xp" is an unknown x and so
// selects both, and "- p" names nothing. The dash need not begin a word, as "word-p" shows.
INSTANTIATE_TEST_SUITE_P(CommandLines, SetupModesTest,
                         ::testing::Values(ModesCase{"", true, true}, ModesCase{"-p", true, false},
                                           ModesCase{"/P", true, false}, ModesCase{"-C", false, true},
                                           ModesCase{"-p -c", true, true}, ModesCase{"-pc", true, false},
                                           ModesCase{"-x", true, true}, ModesCase{"-x -c", false, true},
                                           ModesCase{"-xp", true, true}, ModesCase{"/c/p", true, true},
                                           ModesCase{"word-p", true, false}, ModesCase{"-", true, true},
                                           ModesCase{"- p", true, true}, ModesCase{"p c", true, true}));

struct VersionCase {
  const char* text;
  bool parsed;
  int major, minor, build;
  bool supported;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class DriverVersionTest : public ::testing::TestWithParam<VersionCase> {};

// The flag is asserted first, so a row with parsed false ends there and its zeros are never
// compared.
TEST_P(DriverVersionTest, Parses) {
  const VersionCase& c = GetParam();
  const winplat::WideString text = Widen(c.text);
  DriverVersion version;
  ASSERT_EQ(DriverVersion::Parse(text.c_str(), &version), c.parsed);
  if (!c.parsed) return;
  EXPECT_EQ(version.major, c.major);
  EXPECT_EQ(version.minor, c.minor);
  EXPECT_EQ(version.build, c.build);
  EXPECT_EQ(version.IsSupported(), c.supported);
}

// Major 4 with minors 50 to 53 is supported; 4.49 and 4.54 sit just outside. Two dots are
// required, but the numbers are read leniently: blanks and a sign may come first, text after the
// digits is dropped, and a part without digits is 0, so ".." parses as 0.0.0. A number too large
// for an int stops at 2147483647.
INSTANTIATE_TEST_SUITE_P(Texts, DriverVersionTest,
                         ::testing::Values(VersionCase{"4.52.0", true, 4, 52, 0, true},
                                           VersionCase{"4.53.7", true, 4, 53, 7, true},
                                           VersionCase{"4.50.1", true, 4, 50, 1, true},
                                           VersionCase{"4.49.0", true, 4, 49, 0, false},
                                           VersionCase{"4.54.0", true, 4, 54, 0, false},
                                           VersionCase{"5.50.0", true, 5, 50, 0, false},
                                           VersionCase{" +4.\t51beta.x", true, 4, 51, 0, true},
                                           VersionCase{"-4.50.0", true, -4, 50, 0, false},
                                           VersionCase{"..", true, 0, 0, 0, false},
                                           VersionCase{"99999999999.50.1", true, 2147483647, 50, 1, false},
                                           VersionCase{"4.52", false, 0, 0, 0, false},
                                           VersionCase{"", false, 0, 0, 0, false}));

struct MarkCase {
  const char* name;
  std::string before;
  std::string after;
  CPackageMarker::Outcome outcome;
};

void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

class PackageMarkerTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(PackageMarkerTest, Marks) {
  // tmpfile opens for reading and writing in binary mode, so the CR LF pairs stay as they are, and
  // the file disappears when it is closed.
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  // Mark receives the stream as the write leaves it, positioned at the end and not rewound.
  fwrite(GetParam().before.data(), 1, GetParam().before.size(), file);
  EXPECT_EQ(CPackageMarker::Mark(file), GetParam().outcome);
  rewind(file);
  // The 16 spare bytes let the read show any growth: marking adds 4 bytes, or 5 to an empty file.
  // A buffer of the old size would cut the marker off. The resize then trims the text to what was
  // really read.
  std::string after(GetParam().before.size() + 16, '\0');
  after.resize(fread(&after[0], 1, after.size(), file));
  fclose(file);
  EXPECT_EQ(after, GetParam().after);
}

// 615 bytes long: 8 for the first line, 600 fillers and 7 for the rest. An appended KVD therefore
// starts at offset 615, far beyond the first 260 bytes.
const std::string kLongPackage = "[Info]\r\n" + std::string(600, 'x') + "\r\n[QRA]";

// The last byte is replaced whatever surrounds it, and an empty file simply receives "_KVD]". Only
// a capital KVD counts as a marker, so "[kvd]" is marked as well.
INSTANTIATE_TEST_SUITE_P(
    Files, PackageMarkerTest,
    ::testing::Values(MarkCase{"EndsInQra", kPackageText, kMarkedText, CPackageMarker::Outcome::kMarked},
                      MarkCase{"AlreadyMarked", kMarkedText, kMarkedText, CPackageMarker::Outcome::kAlreadyMarked},
                      MarkCase{"MarkerPastTheFirst260Bytes", kLongPackage + "KVD", kLongPackage + "KVD",
                               CPackageMarker::Outcome::kAlreadyMarked},
                      MarkCase{"LongFileMarkedAtItsEnd", kLongPackage,
                               kLongPackage.substr(0, kLongPackage.size() - 1) + "_KVD]", CPackageMarker::Outcome::kMarked},
                      MarkCase{"MarkerIsCaseSensitive", "[kvd]", "[kvd_KVD]", CPackageMarker::Outcome::kMarked},
                      MarkCase{"Empty", "", "_KVD]", CPackageMarker::Outcome::kMarked}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

class DrvSetupPartsTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

// The stale error is planted on purpose: a result taken from GetLastError without a real failure
// would come back as 5 instead of 0.
TEST_F(DrvSetupPartsTest, NoPrintersIsSuccessWhateverTheLastError) {
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(CPrinterQueueRemover().Run(), 0u);
}

// The same null command line gives two statuses. Without a DisplayVersion the version check ends
// the run; once 4.51.0 is there, the run gets as far as the command line and reports that instead.
TEST_F(DrvSetupPartsTest, VersionGateComesBeforeTheCommandLine) {
  EXPECT_EQ(DrvSetupMain(nullptr), static_cast<DWORD>(kDrvSetupVersionUnreadable));
  RegistryStore::SetValue(std::string("HKLM\\SOFTWARE\\WOW6432Node\\") + (kUninstallKey + 9), "DisplayVersion",
                          {REG_SZ, winplat::sim::RegistryString("4.51.0")});
  EXPECT_EQ(DrvSetupMain(nullptr), static_cast<DWORD>(kDrvSetupNoCommandLine));
}

// --- The program ---

// One run of drvsetup: the machine, the command line, then the exit status, the printers
// left, the files copied (destination, as named), the package file afterwards ("" when
// absent) and the spooler's stop and start requests.
struct DrvScenario {
  // setUp adjusts the machine after the common arrangement is complete, so a row can remove files,
  // replace them or plant faults. It is called without a check and so must never be empty.
  const char* name;
  int bits;
  const char* version;  // null: the driver product is not installed
  const char* arguments;
  std::function<void()> setUp;
  DWORD exitStatus;
  std::vector<std::string> printersLeft;
  std::vector<std::string> copiedTo;
  std::string package;
  std::vector<std::string> spoolerCalls;
};

void PrintTo(const DrvScenario& scenario, std::ostream* out) { *out << scenario.name; }

// In the order SetUp adds them, since the lists are compared element by element.
const std::vector<std::string> kAllPrinters = {"Norde QL-800", "Norde QL-800 serial", "Label printer",
                                               "Norde PT-9", "Norde QL-R12 #2"};
// The two queues that go are Norde QL-800 on usb001, in small letters, and Norde QL-R12 #2. Each
// of the others differs in one respect: the serial one is on COM1:, Label printer does not carry
// its driver's name, and the PT-9 driver has another language monitor.
const std::vector<std::string> kOtherPrinters = {"Norde QL-800 serial", "Label printer", "Norde PT-9"};
// The copies in the order they are made. A 32-bit machine has no Program Files (x86), so the
// second one drops out there.
const std::vector<std::string> kCopies64 = {kZenthrop64, kZenthropX86, kLanguage};
const std::vector<std::string> kCopies32 = {kZenthrop64, kLanguage};
// The stop request comes first, then the start. Rows that run a single mode expect neither.
const std::vector<std::string> kSpoolerCycle = {"ControlService:Spooler", "StartServiceW:Spooler"};

class DrvSetupProgramTest : public MachineTest, public ::testing::WithParamInterface<DrvScenario> {
 protected:
  void SetUp() override {
    const DrvScenario& scenario = GetParam();
    CreateMachine(scenario.bits);
    if (scenario.version != nullptr) {
      // The product's value is in the 32-bit registry view: under WOW6432Node on 64-bit Windows,
      // directly under SOFTWARE on 32-bit Windows.
      const std::string key = std::string(scenario.bits == 64 ? "HKLM\\SOFTWARE\\WOW6432Node\\" : "HKLM\\SOFTWARE\\") +
                              (kUninstallKey + 9);
      RegistryStore::SetValue(key, "DisplayVersion", {REG_SZ, winplat::sim::RegistryString(scenario.version)});
    }
    // Each driver's language monitor is given here, and the printers below name their driver in
    // the last argument, so the monitor of a queue is found through its driver.
    MachineSetup::AddDriver("Norde QL-800", std::string(kMonitor));
    MachineSetup::AddDriver("Norde QL-R12", std::string(kR12Monitor));
    MachineSetup::AddDriver("Norde PT-9", std::string("Norde PT Language Monitor"));
    MachineSetup::AddPrinter("Norde QL-800", "usb001", "Norde QL-800");
    MachineSetup::AddPrinter("Norde QL-800 serial", "COM1:", "Norde QL-800");
    MachineSetup::AddPrinter("Label printer", "USB002", "Norde QL-800");
    MachineSetup::AddPrinter("Norde PT-9", "USB003", "Norde PT-9");
    MachineSetup::AddPrinter("Norde QL-R12 #2", "USB004", "Norde QL-R12");

    const std::string bin = Host("C:\\Kit\\Bin");
    std::filesystem::create_directories(bin + "/Module");
    std::filesystem::copy_file(DRVSETUP_PROGRAM, bin + "/drvsetup.exe");
    chmod((bin + "/drvsetup.exe").c_str(), 0755);
    // All four modules are present on both kinds of machine, so the destinations in the call log
    // tell which set the program chose.
    for (const char* module : {"QRAZth64.dll", "QRAZth.dll", "qraqlco64.dll", "qraqlco.dll"}) {
      testsupport::WriteFile(bin + "/Module/" + module, std::string("module ") + module);
    }
    // The program is not expected to create these folders: the row that removes one expects
    // ERROR_PATH_NOT_FOUND.
    std::filesystem::create_directories(Host("C:\\Program Files\\NORDE\\NORDE Quarra 4\\Zenthrop"));
    if (scenario.bits == 64) std::filesystem::create_directories(Host("C:\\Program Files (x86)\\NORDE\\NORDE Quarra 4\\Zenthrop"));
    WriteWindowsFile(PackagePath(), kPackageText);
    // The row's own changes come after the defaults so that they win. The call log is cleared
    // last, leaving only what the program itself does to be compared.
    scenario.setUp();
    MachineSetup::ClearCalls();
  }

  std::string PackagePath() const { return GetParam().bits == 64 ? kPackage64 : kPackage32; }

  static std::vector<std::string> Printers() {
    std::vector<std::string> names;
    for (const auto& printer : MachineSetup::Printers()) names.push_back(printer.Get("name"));
    return names;
  }
  // Targets in call order. In the rows where a copy fails, the expected list ends before the
  // target of that copy.
  static std::vector<std::string> CopiedTo() {
    std::vector<std::string> targets;
    for (const auto& call : MachineSetup::Calls()) {
      if (call.kind == "CopyFileW") targets.push_back(call.Get("to"));
    }
    return targets;
  }
};

TEST_P(DrvSetupProgramTest, Runs) {
  const DrvScenario& scenario = GetParam();
  char* previous = getcwd(nullptr, 0);
  // _chdir takes the Windows path of the kit, while the way back below uses chdir with the host
  // path. The command names the program relative to the kit folder, so it depends on this step.
  ASSERT_EQ(_chdir("C:\\Kit"), 0);
  // One pair of quotes encloses the program and its arguments together, as in "Bin\drvsetup.exe
  // -p"; the space is added only when there are arguments.
  const std::string command = std::string("\"Bin\\drvsetup.exe") + (*scenario.arguments ? " " : "") + scenario.arguments + "\"";
  const int status = system(command.c_str());
  ASSERT_EQ(chdir(previous), 0);
  // getcwd with a null buffer allocates the result with malloc, so it is released with free.
  free(previous);

  // The cast matches the unsigned type of the expected statuses; without it the comparison would
  // mix signed and unsigned values.
  EXPECT_EQ(static_cast<DWORD>(status), scenario.exitStatus);
  EXPECT_THAT(Printers(), ElementsAreArray(scenario.printersLeft));
  EXPECT_THAT(CopiedTo(), ElementsAreArray(scenario.copiedTo));
  const std::string package = Host(PackagePath());
  // An absent package reads as "", which is what the row without a package file expects.
  EXPECT_EQ(testsupport::Exists(package) ? testsupport::ReadFile(package) : "", scenario.package);
  EXPECT_THAT(CallsOf({"ControlService", "StartServiceW"}), ElementsAreArray(scenario.spoolerCalls));
}

// Rows without changes need something to call: an empty std::function would throw
// bad_function_call in SetUp.
void Nothing() {}

void RemoveSource(const char* module) { std::filesystem::remove(MachineTest::Host(std::string("C:\\Kit\\Bin\\Module\\") + module)); }

// Status 2 means an unreadable version and 50 another version. Win32 uses the same numbers for
// ERROR_FILE_NOT_FOUND and ERROR_NOT_SUPPORTED, so when the work itself fails with one of them,
// the row expects kDrvSetupWorkFailureBit as well; an error such as 5 comes back unchanged. The
// package is marked only after all copies succeed. Queues already deleted stay deleted when a
// later one fails: after the fault on QL-R12 #2, QL-800 is gone, and neither modules nor spooler
// are touched.
const DrvScenario kScenarios[] = {
    {"NoOptionsRunsBothModesAndCyclesTheSpooler", 64, "4.52.0", "", Nothing, 0, kOtherPrinters, kCopies64, kMarkedText,
     kSpoolerCycle},
    {"QueuesOnlyLeaveModulesAndSpoolerAlone", 64, "4.52.0", "-p", Nothing, 0, kOtherPrinters, {}, kPackageText, {}},
    {"SlashAndCapitalSelectTheSameMode", 64, "4.52.0", "/P", Nothing, 0, kOtherPrinters, {}, kPackageText, {}},
    {"CombinedLettersSelectOnlyTheFirst", 64, "4.52.0", "-pc", Nothing, 0, kOtherPrinters, {}, kPackageText, {}},
    {"ModulesOnlyOn64BitWindows", 64, "4.53.7", "-c", Nothing, 0, kAllPrinters, kCopies64, kMarkedText, {}},
    {"ModulesOnlyOn32BitWindows", 32, "4.50.0", "/C", Nothing, 0, kAllPrinters, kCopies32, kMarkedText, {}},
    {"UnknownOptionIsIgnored", 64, "4.52.0", "-x", Nothing, 0, kOtherPrinters, kCopies64, kMarkedText, kSpoolerCycle},
    {"BothOptionsGivenSeparately", 32, "4.52.0", "-p -c", Nothing, 0, kOtherPrinters, kCopies32, kMarkedText,
     kSpoolerCycle},
    {"DriverProductMissing", 64, nullptr, "", Nothing, 2, kAllPrinters, {}, kPackageText, {}},
    {"VersionWithOneDotIsUnreadable", 64, "4.52", "-c", Nothing, 2, kAllPrinters, {}, kPackageText, {}},
    {"VersionLongerThan129CharactersIsUnreadable", 64, "4.52.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
     "-c", Nothing, 2, kAllPrinters, {}, kPackageText, {}},
    {"OlderMinorIsAnotherVersion", 64, "4.49.0", "-p", Nothing, 50, kAllPrinters, {}, kPackageText, {}},
    {"OtherMajorIsAnotherVersion", 32, "5.50.0", "", Nothing, 50, kAllPrinters, {}, kPackageText, {}},
    {"MarkedPackageIsLeftAlone", 64, "4.52.0", "-c",
     [] { MachineTest::WriteWindowsFile(kPackage64, kLongPackage + "KVD" + kLongPackage); }, 0, kAllPrinters, kCopies64,
     kLongPackage + "KVD" + kLongPackage, {}},
    {"MissingPackageIsNotAnError", 64, "4.52.0", "-c", [] { std::filesystem::remove(MachineTest::Host(kPackage64)); }, 0,
     kAllPrinters, kCopies64, "", {}},
    {"MissingSourceModuleStopsTheCopies", 64, "4.52.0", "-c", [] { RemoveSource("qraqlco64.dll"); },
     kDrvSetupWorkFailureBit | ERROR_FILE_NOT_FOUND, kAllPrinters, {kZenthrop64, kZenthropX86}, kPackageText, {}},
    {"MissingDestinationFolderStopsTheCopies", 64, "4.52.0", "-c",
     [] { std::filesystem::remove_all(MachineTest::Host("C:\\Program Files (x86)\\NORDE")); }, ERROR_PATH_NOT_FOUND,
     kAllPrinters, {kZenthrop64}, kPackageText, {}},
    {"FailedCopyStillRestartsTheSpooler", 64, "4.52.0", "", [] { RemoveSource("QRAZth64.dll"); },
     kDrvSetupWorkFailureBit | ERROR_FILE_NOT_FOUND,
     kOtherPrinters, {}, kPackageText, kSpoolerCycle},
    {"FailedDeleteEndsTheRunBeforeModules", 64, "4.52.0", "",
     [] { MachineSetup::AddFault("DeletePrinter 5 name=Norde%20QL-R12%20#2"); },
     ERROR_ACCESS_DENIED, {"Norde QL-800 serial", "Label printer", "Norde PT-9", "Norde QL-R12 #2"}, {}, kPackageText, {}},
    {"QueueErrorThatReadsAsAVersionStatusIsMarked", 64, "4.52.0", "-p",
     [] { MachineSetup::AddFault("DeletePrinter 50 name=Norde%20QL-R12%20#2"); }, kDrvSetupWorkFailureBit | ERROR_NOT_SUPPORTED,
     {"Norde QL-800 serial", "Label printer", "Norde PT-9", "Norde QL-R12 #2"}, {}, kPackageText, {}},
    {"FailedOpenReportsItsErrorWithAllBits", 64, "4.52.0", "-p",
     [] { MachineSetup::AddFault("OpenPrinterW 1801 name=Norde%20QL-800"); }, ERROR_INVALID_PRINTER_NAME, kAllPrinters, {},
     kPackageText, {}},
    {"StoppedSpoolerFailsTheQueueRemoval", 64, "4.52.0", "-p",
     [] {
       // The service is copied, changed and put back; changing the copy alone would leave the
       // machine's spooler running.
       auto spooler = *MachineSetup::FindService("Spooler");
       spooler.state = SERVICE_STOPPED;
       MachineSetup::PutService(spooler);
     },
     RPC_S_SERVER_UNAVAILABLE, kAllPrinters, {}, kPackageText, {}},
    {"OwnFolderUnknown", 64, "4.52.0", "-c", [] { MachineSetup::AddFault("GetModuleFileNameW 5"); }, 3, kAllPrinters, {},
     kPackageText, {}},
    {"SystemFolderUnknown", 64, "4.52.0", "-c", [] { MachineSetup::AddFault("SHGetFolderPathW 1359 csidl=0x25"); }, 1359,
     kAllPrinters, {}, kPackageText, {}},
    {"WithoutIsWow64ProcessItCopiesThe32BitModules", 64, "4.52.0", "-c",
     [] { MachineSetup::AddFault("GetProcAddress 127 name=IsWow64Process"); }, 0, kAllPrinters,
     {kZenthropX86, kLanguage}, kPackageText, {}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, DrvSetupProgramTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<DrvScenario>& info) { return std::string(info.param.name); });

// drvsetup built with an operator new that fails on demand (FailingAllocation.h), run in both
// modes on a machine with the driver product: whichever allocation fails, the program ends
// with an exit status, never with an abort; a failure it cannot report otherwise is
// ERROR_NOT_ENOUGH_MEMORY.
class DrvSetupAllocationTest : public MachineTest {
 protected:
  // Called again for every failing allocation, in the same temporary folder. copy_file refuses to
  // replace an existing file, so this needs CreateMachine to begin without the drvsetup.exe of the
  // previous round.
  void Arrange() {
    CreateMachine(64);
    RegistryStore::SetValue(std::string("HKLM\\SOFTWARE\\WOW6432Node\\") + (kUninstallKey + 9), "DisplayVersion",
                            {REG_SZ, winplat::sim::RegistryString("4.52.0")});
    MachineSetup::AddDriver("Norde QL-800", std::string(kMonitor));
    // One queue to delete and one to keep, so the run passes through both outcomes of the queue
    // check.
    MachineSetup::AddPrinter("Norde QL-800", "usb001", "Norde QL-800");
    MachineSetup::AddPrinter("Label printer", "USB002", "Norde QL-800");
    const std::string bin = Host("C:\\Kit\\Bin");
    std::filesystem::create_directories(bin + "/Module");
    std::filesystem::copy_file(DRVSETUP_FAILING_PROGRAM, bin + "/drvsetup.exe");
    for (const char* module : {"QRAZth64.dll", "QRAZth.dll", "qraqlco64.dll", "qraqlco.dll"}) {
      testsupport::WriteFile(bin + "/Module/" + module, module);
    }
    std::filesystem::create_directories(Host("C:\\Program Files\\NORDE\\NORDE Quarra 4\\Zenthrop"));
    std::filesystem::create_directories(Host("C:\\Program Files (x86)\\NORDE\\NORDE Quarra 4\\Zenthrop"));
    WriteWindowsFile(kPackage64, kPackageText);
  }
  // Starts the program without options, which selects both modes and so covers the most code. The
  // checks are EXPECT, since ASSERT can only be used in functions that return void.
  DWORD Run() {
    char* previous = getcwd(nullptr, 0);
    EXPECT_EQ(_chdir("C:\\Kit"), 0);
    const int status = system("\"Bin\\drvsetup.exe\"");
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    return static_cast<DWORD>(status);
  }
};

TEST_F(DrvSetupAllocationTest, FailingAllocationsEndInAnExitStatus) {
  // A folder apart from the machine's own, so setting up the machine cannot disturb the count
  // file.
  testsupport::TempDir scratch;
  const std::string countFile = scratch.File("count");
  Arrange();
  // Set in the test's own environment, from which the started program inherits it; the same goes
  // for the two BRINDLE variables.
  setenv("LSAN_OPTIONS", testsupport::kKnownLeaksOption, 1);
  setenv("BRINDLE_ALLOCATION_COUNT", countFile.c_str(), 1);
  // The counting run must succeed, because a run that ended early would count too few allocations
  // and leave later ones untested.
  ASSERT_EQ(Run(), 0u);
  unsetenv("BRINDLE_ALLOCATION_COUNT");
  const unsigned long total = testsupport::AllocationCount(countFile);
  // AllocationCount gives 0 when no count was written; the loop below would then have no points
  // and check nothing.
  ASSERT_GT(total, 0u);
  std::map<DWORD, int> statuses;
  // At most 40 runs. With a total of 400, for example, the points are 1 + i * 399 / 39 in whole
  // numbers: 1, 11, 21 and so on up to 400. With 40 allocations or fewer, each one gets its turn.
  for (unsigned long n : testsupport::FailurePoints(total, 40)) {
    // The run before may have deleted the queue, copied modules or marked the package, so each one
    // starts from a newly arranged machine.
    Arrange();
    setenv("BRINDLE_FAIL_ALLOCATION", std::to_string(n).c_str(), 1);
    const DWORD status = Run();
    unsetenv("BRINDLE_FAIL_ALLOCATION");
    ++statuses[status];
    // A program ended by a signal shows as 128 plus its number, on Linux 134 for SIGABRT, which an
    // uncaught bad_alloc leads to, and 139 for SIGSEGV. The message names the allocation, so the
    // run can be repeated with that number.
    EXPECT_NE(status, 128u + SIGABRT) << "allocation " << n;
    EXPECT_NE(status, 128u + SIGSEGV) << "allocation " << n;
  }
  unsetenv("LSAN_OPTIONS");
  // The index adds a 0 for a status that never came up, so the check then fails in the ordinary
  // way. It proves that at least one injected failure was reported as lack of memory; the other
  // statuses are not restricted beyond the two signals.
  EXPECT_GT(statuses[ERROR_NOT_ENOUGH_MEMORY], 0);
}

class DrvSetupFilesTest : public MachineTest {};

TEST_F(DrvSetupFilesTest, On64BitWindowsEachModuleLandsInItsOwnFolder) {
  CreateMachine(64);
  RegistryStore::SetValue(std::string("HKLM\\SOFTWARE\\WOW6432Node\\") + (kUninstallKey + 9), "DisplayVersion",
                          {REG_SZ, winplat::sim::RegistryString("4.52.0")});
  const std::string bin = Host("C:\\Kit\\Bin");
  std::filesystem::create_directories(bin + "/Module");
  std::filesystem::copy_file(DRVSETUP_PROGRAM, bin + "/drvsetup");
  chmod((bin + "/drvsetup").c_str(), 0755);
  // Only three modules are supplied, without the 32-bit qraqlco.dll, so a 64-bit run must manage
  // without it. Each file holds its own name, which lets the checks below tell which source
  // reached which folder.
  for (const char* module : {"QRAZth64.dll", "QRAZth.dll", "qraqlco64.dll"}) {
    testsupport::WriteFile(bin + "/Module/" + module, module);
  }
  std::filesystem::create_directories(Host("C:\\Program Files\\NORDE\\NORDE Quarra 4\\Zenthrop"));
  std::filesystem::create_directories(Host("C:\\Program Files (x86)\\NORDE\\NORDE Quarra 4\\Zenthrop"));
  EXPECT_EQ(system(("\"" + bin + "/drvsetup.exe\" -c").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(Host(kZenthrop64)), "QRAZth64.dll");
  EXPECT_EQ(testsupport::ReadFile(Host(kZenthropX86)), "QRAZth.dll");
  // Host paths here are taken without WOW64 redirection, so this looks at the real System32. A
  // copy redirected as for a 32-bit program would have landed in SysWOW64, which the next check
  // rules out.
  EXPECT_EQ(testsupport::ReadFile(Host("C:\\Windows\\System32\\qraqlco.dll")), "qraqlco64.dll");
  EXPECT_FALSE(testsupport::Exists(Host("C:\\Windows\\SysWOW64\\qraqlco.dll")));
}

}  // namespace
}  // namespace wintest
