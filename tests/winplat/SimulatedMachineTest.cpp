// The simulated Windows machine: every tool test trusts it, so each area is checked against
// the Win32 behaviour the tools rely on. This test program is a 32-bit Windows program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "MachineFixture.h"
#include "MachineState.h"
#include "WinPlat.h"

namespace wintest {
namespace {

using ::testing::ElementsAre;

// The key as the store itself names it, with WOW6432Node spelled out. The tests open it as
// SOFTWARE\Norde\Test, because a 32-bit program on 64-bit Windows is sent to that branch.
const char kKeyPath[] = "HKLM\\SOFTWARE\\WOW6432Node\\Norde\\Test";

// The machine is a 64-bit one because the WOW6432Node branch, which these tests depend on, has no
// role on 32-bit Windows.
class RegistryTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

TEST_F(RegistryTest, QueryReportsSizeTypeAndRefusesSmallBuffers) {
  RegistryStore::SetValue(kKeyPath, "Text", {REG_SZ, winplat::sim::RegistryString("4.52.0")});
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, WP_T("SOFTWARE\\Norde\\Test"), &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null data pointer asks for type and size only. The value was stored as "Text" and is asked
  // for as "text", so value names match whatever their case.
  EXPECT_EQ(RegQueryValueExW(key, WP_T("text"), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The size is in bytes and includes the terminator: "4.52.0" has 6 characters, so 7 WCHARs of 2
  // bytes make 14.
  EXPECT_EQ(size, 14u);
  // Three WCHARs are 6 bytes, too few for the 14 stored. The refused call must still write 14 to
  // the size, since a caller uses it to allocate the buffer for its next try.
  WCHAR small[3] = {};
  DWORD smallSize = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, WP_T("Text"), nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &smallSize),
            ERROR_MORE_DATA);
  EXPECT_EQ(smallSize, 14u);
  WCHAR text[16] = {};
  DWORD textSize = sizeof text;
  EXPECT_EQ(RegQueryValueExW(key, WP_T("Text"), nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &textSize),
            ERROR_SUCCESS);
  EXPECT_EQ(Narrow(text), "4.52.0");
  EXPECT_EQ(RegQueryValueExW(key, WP_T("Missing"), nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ThirtyTwoBitProgramsSeeTheWow64ViewOfSoftware) {
  RegistryStore::CreateKey("HKLM\\SOFTWARE\\Native");
  HKEY key = nullptr;
  // The plain open looks for SOFTWARE\WOW6432Node\Native, which does not exist. KEY_WOW64_64KEY in
  // the next call turns the redirection off for that open and reaches the key the store holds.
  EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, WP_T("SOFTWARE\\Native"), &key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WP_T("SOFTWARE\\Native"), 0, KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);

  DWORD disposition = 0;
  // "Software" differs in case from the store's "SOFTWARE", so this also shows that redirection
  // does not depend on the spelling. The key must land under WOW6432Node, and the last check makes
  // sure that no second copy appears in the 64-bit branch.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WP_T("Software\\NORDE\\NORDE Quarra 4"), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  const WCHAR list[] = WP_T("A,B");
  // The registry takes the length in bytes with the terminator, which sizeof of the array gives:
  // "A,B" is 4 WCHARs, so 8 bytes.
  EXPECT_EQ(RegSetValueExW(key, WP_T("Service"), 0, REG_SZ, reinterpret_cast<const BYTE*>(list), sizeof list),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(StringValue("HKLM\\SOFTWARE\\WOW6432Node\\NORDE\\NORDE Quarra 4", "Service"), "A,B");
  EXPECT_FALSE(RegistryStore::KeyExists("HKLM\\SOFTWARE\\NORDE"));
}

TEST_F(RegistryTest, FaultRulesFailMatchingCallsForTheirCount) {
  RegistryStore::CreateKey(kKeyPath);
  // A rule holds the call's name, the error code and then its conditions. The path is compared
  // with the redirected path, not with the text the program passed, and without regard to case.
  // With times=2 the first two opens fail with 5, which is ERROR_ACCESS_DENIED, and the third gets
  // through.
  MachineSetup::AddFault("RegOpenKeyW 5 path=hklm\\software\\wow6432node\\norde\\test times=2");
  // This rule names the same call but another path, so it must leave the opens below alone. If
  // conditions were ignored, the third open would fail with 1.
  MachineSetup::AddFault("RegOpenKeyW 1 path=HKLM\\SOFTWARE\\WOW6432Node\\Other");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, WP_T("SOFTWARE\\Norde\\Test"), &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, WP_T("SOFTWARE\\Norde\\Test"), &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, WP_T("SOFTWARE\\Norde\\Test"), &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

class FaultRulesTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

// The remaining count is kept in the stored rule itself: after one matching call times=2 reads
// times=1, while the note, the order of the rules and the escaped name stay as written. A space
// inside a value is written %20, because spaces separate the parts of a rule.
TEST_F(FaultRulesTest, CountGoesDownWhereItIsWrittenAndValuesReadEscaped) {
  MachineSetup::AddFault("# a note");
  MachineSetup::AddFault("GetModuleHandleW 5 times=2 name=Replace%20Copy.DLL");
  // Clearing the last error first proves that the 5 read below was set by the faulted call and not
  // left over from an earlier one.
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(WP_T("replace copy.dll")), nullptr);
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_THAT(MachineSetup::Faults(), ElementsAre("# a note", "GetModuleHandleW 5 times=1 name=Replace%20Copy.DLL"));
}

// One text in both encodings. Each test picks the direction, so the same struct serves round trips
// and one-way cases, and `name` only labels a failure.
struct TextCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(TextTest, ValidTextConvertsBothWays) {
  // The rows cover UTF-8 lengths of one to four bytes and the empty text. The four-byte character
  // U+1F5A8 lies above U+FFFF, so in UTF-16 it takes two units, D83D and DDA8.
  const TextCase cases[] = {{"Ascii", "Port 1", u"Port 1"},
                            {"TwoAndThreeBytes", "Dru\xc3\xa7k\xe2\x82\xac", u"Dru\u00e7k\u20ac"},
                            {"SurrogatePair", "\xf0\x9f\x96\xa8", u"\U0001F5A8"},
                            {"Empty", "", u""}};
  for (const TextCase& c : cases) {
    EXPECT_EQ(Narrow(c.utf16), c.utf8) << c.name;
    EXPECT_EQ(Widen(c.utf8), c.utf16) << c.name;
  }
}

TEST(TextTest, FaultyTextBecomesReplacementCharacters) {
  const TextCase narrowed[] = {{"LoneLead", "\xef\xbf\xbd" "A", {0xD800, u'A'}},
                               {"LoneTrail", "A\xef\xbf\xbd", {u'A', 0xDC00}},
                               {"LeadAtTheEnd", "\xef\xbf\xbd", {0xDBFF}}};
  for (const TextCase& c : narrowed) EXPECT_EQ(Narrow(c.utf16), c.utf8) << c.name;
  // One U+FFFD for each faulty stretch: a bad lead, or a lead with the continuations it has.
  const TextCase widened[] = {{"Truncated", "\xe2\x82" "A", u"\uFFFD" u"A"},
                              {"Overlong", "\xc0\xaf", u"\uFFFD\uFFFD"},
                              {"EncodedSurrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
                              {"StrayContinuation", "\x80" "A", u"\uFFFD" u"A"}};
  for (const TextCase& c : widened) EXPECT_EQ(Widen(c.utf8), c.utf16) << c.name;
}

class ServicesTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }

  // Runs one action on a service through a handle opened with exactly the `access` given, and
  // returns 0 when the action succeeds, else its last error. `action` is a plain function pointer,
  // so the lambdas passed in cannot capture anything; results leave through `status`.
  static DWORD Command(const WCHAR* name, DWORD access, bool (*action)(SC_HANDLE, SERVICE_STATUS*),
                       SERVICE_STATUS* status) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
    SC_HANDLE service = OpenServiceW(manager, name, access);
    SetLastError(0);
    const bool ok = service != nullptr && action(service, status);
    // The error is read before the handles are closed, since a later API call may overwrite the
    // last error.
    const DWORD error = ok ? 0 : GetLastError();
    if (service != nullptr) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return error;
  }
  // The status starts zeroed and none of the SERVICE_ states is 0, so a query that fills nothing
  // in cannot pass for a real state in the comparisons below.
  static DWORD StateOf(const WCHAR* name) {
    SERVICE_STATUS status = {};
    Command(name, SERVICE_QUERY_STATUS, [](SC_HANDLE s, SERVICE_STATUS* st) { return QueryServiceStatus(s, st) != 0; },
            &status);
    return status.dwCurrentState;
  }
  // A result of 0 means that the stop was accepted, not that it is complete: a service with a stop
  // time is still SERVICE_STOP_PENDING afterwards.
  static DWORD StopIt(const WCHAR* name) {
    SERVICE_STATUS status = {};
    return Command(name, SERVICE_STOP,
                   [](SC_HANDLE s, SERVICE_STATUS* st) { return ControlService(s, SERVICE_CONTROL_STOP, st) != 0; },
                   &status);
  }
  static DWORD StartIt(const WCHAR* name) {
    return Command(name, SERVICE_START, [](SC_HANDLE s, SERVICE_STATUS*) { return StartServiceW(s, 0, nullptr) != 0; },
                   nullptr);
  }
  // The names EnumDependentServicesW lists for the active dependents of a service, asked for
  // as the tools ask: the size first, then the records.
  static std::vector<std::string> ActiveDependents(const WCHAR* name) {
    std::vector<std::string> names;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
    SC_HANDLE service = OpenServiceW(manager, name, SERVICE_ENUMERATE_DEPENDENTS);
    EXPECT_NE(service, nullptr);
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // `needed` counts bytes for the records and the strings they point to. A vector of records
    // gives the right alignment, and the extra element makes up for the division rounding down.
    // The names are copied out before the buffer goes, because lpServiceName points into it.
    std::vector<ENUM_SERVICE_STATUSW> buffer(needed / sizeof(ENUM_SERVICE_STATUSW) + 1);
    EXPECT_TRUE(EnumDependentServicesW(service, SERVICE_ACTIVE, buffer.data(), needed, &needed, &count));
    for (DWORD i = 0; i < count; ++i) names.push_back(Narrow(buffer[i].lpServiceName));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return names;
  }
};

TEST_F(ServicesTest, StopAndStartTakeTheirTimeOnTheVirtualClock) {
  auto slow = Running("Slow");
  // The times are set before PutService, which is what hands the description to the machine. The
  // timeline is then: stop asked at 0, stopped at 2500, start asked at once, running at 3200.
  slow.stopMs = 2500;
  slow.startMs = 700;
  MachineSetup::PutService(slow);
  const DWORD before = GetTickCount();
  EXPECT_EQ(StopIt(WP_T("Slow")), 0u);
  EXPECT_EQ(StateOf(WP_T("Slow")), static_cast<DWORD>(SERVICE_STOP_PENDING));
  // A second stop during the pending one gets a different error from a stop once the service is
  // down (ERROR_SERVICE_NOT_ACTIVE below), so a tool can tell "wait" from "nothing to do".
  EXPECT_EQ(StopIt(WP_T("Slow")), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  // Sleeping to one millisecond short and then the last one pins the exact moment of the change; a
  // state that switched early or late would fail one of the two checks.
  Sleep(2499);
  EXPECT_EQ(StateOf(WP_T("Slow")), static_cast<DWORD>(SERVICE_STOP_PENDING));
  Sleep(1);
  EXPECT_EQ(StateOf(WP_T("Slow")), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(StopIt(WP_T("Slow")), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_EQ(StartIt(WP_T("Slow")), 0u);
  EXPECT_EQ(StateOf(WP_T("Slow")), static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_EQ(StartIt(WP_T("Slow")), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  Sleep(700);
  EXPECT_EQ(StateOf(WP_T("Slow")), static_cast<DWORD>(SERVICE_RUNNING));
  // The sleeps add up to 2499 + 1 + 700 = 3200, so the service calls themselves must not move the
  // clock.
  EXPECT_EQ(GetTickCount() - before, 3200u);
}

TEST_F(ServicesTest, DependentsAreListedTransitivelyLeavesFirstAndBlockTheStop) {
  // Leaf needs Mid and Mid needs Root, while Side and Idle need Root directly. Idle is stopped, so
  // it must be missing from a list of active dependents.
  MachineSetup::PutService(Running("Root"));
  MachineSetup::PutService(Running("Mid", {"Root"}));
  MachineSetup::PutService(Running("Leaf", {"Mid"}));
  MachineSetup::PutService(Running("Side", {"Root"}));
  auto stopped = Running("Idle", {"Root"});
  stopped.state = SERVICE_STOPPED;
  MachineSetup::PutService(stopped);

  // Leaf comes before Mid, so a tool that stops services in list order never meets one that still
  // has a running dependent. Leaf is listed although it depends on Root only through Mid.
  EXPECT_THAT(ActiveDependents(WP_T("root")), ElementsAre("Leaf", "Mid", "Side"));

  EXPECT_EQ(StopIt(WP_T("Mid")), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
  EXPECT_EQ(StopIt(WP_T("Leaf")), 0u);
  EXPECT_EQ(StopIt(WP_T("Mid")), 0u);
  EXPECT_EQ(StartIt(WP_T("Leaf")), 0u);  // starts what it needs first
  EXPECT_EQ(StateOf(WP_T("Mid")), static_cast<DWORD>(SERVICE_RUNNING));
  // Root was never stopped, so starting Leaf starts only Mid before it. The recorded calls show
  // one start for each service, the needed one first.
  EXPECT_THAT(CallsOf({"StartServiceW"}), ElementsAre("StartServiceW:Mid", "StartServiceW:Leaf"));
}

// Windows refuses circular dependencies when services are set up, but a machine's state file
// can still hold one: listing dependents and starting must end, and a cycle cannot start.
TEST_F(ServicesTest, DependencyCyclesEndInListsAndRefuseToStart) {
  // Two separate rings are needed: the running pair tests listing and stopping, the stopped pair
  // tests starting.
  MachineSetup::PutService(Running("Ring1", {"Ring2"}));
  MachineSetup::PutService(Running("Ring2", {"Ring1"}));
  auto waiting = Running("Wait", {"Ring3"});
  waiting.state = SERVICE_STOPPED;
  auto ring3 = Running("Ring3", {"Wait"});
  ring3.state = SERVICE_STOPPED;
  MachineSetup::PutService(waiting);
  MachineSetup::PutService(ring3);

  // Following dependents from Ring1 leads to Ring2 and back to Ring1. The walk must end there and
  // leave the service asked about out of its own list.
  EXPECT_THAT(ActiveDependents(WP_T("Ring1")), ElementsAre("Ring2"));

  EXPECT_EQ(StopIt(WP_T("Ring1")), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
  EXPECT_EQ(StartIt(WP_T("Wait")), static_cast<DWORD>(ERROR_SERVICE_DEPENDENCY_FAIL));
  // The failed start must not leave traces: neither member of the ring may remain pending or
  // running.
  EXPECT_EQ(StateOf(WP_T("Wait")), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(StateOf(WP_T("Ring3")), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServicesTest, HandlesGrantOnlyTheRightsAskedFor) {
  MachineSetup::PutService(Running("Svc"));
  SERVICE_STATUS status = {};
  // Svc is running and would accept a stop, so the refusal can come only from the handle, which
  // was opened with the query right alone.
  EXPECT_EQ(Command(WP_T("Svc"), SERVICE_QUERY_STATUS,
                    [](SC_HANDLE s, SERVICE_STATUS* st) { return ControlService(s, SERVICE_CONTROL_STOP, st) != 0; },
                    &status),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
  EXPECT_EQ(OpenServiceW(manager, WP_T("Nope"), SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseServiceHandle(manager);
}

TEST_F(ServicesTest, ServiceProcessOutlivesItsServiceByTheLingerTime) {
  auto spooler = Running("Spooler");
  spooler.process = "spoolsv.exe";
  // The linger time counts from the stop: at 4999 ms the process is still listed and at 5000 ms it
  // is gone. A tool that replaces files a service held open has to wait for the process, not just
  // for the service state.
  spooler.lingerMs = 5000;
  MachineSetup::PutService(spooler);
  MachineSetup::AddProcess("explorer.exe");
  const auto processes = []() {
    std::vector<std::string> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize holds the size of the structure before the call.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      names.push_back(Narrow(entry.szExeFile));
    }
    CloseHandle(snapshot);
    return names;
  };
  EXPECT_THAT(processes(), ElementsAre("explorer.exe", "spoolsv.exe"));
  EXPECT_EQ(StopIt(WP_T("Spooler")), 0u);
  Sleep(4999);
  EXPECT_THAT(processes(), ElementsAre("explorer.exe", "spoolsv.exe"));
  Sleep(1);
  EXPECT_THAT(processes(), ElementsAre("explorer.exe"));
}

class PrintersTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

TEST_F(PrintersTest, EnumerationReportsItsSizeThenFillsLevelTwoRecords) {
  MachineSetup::AddPrinter("Norde QL-800", "USB001", "Norde QL-800");
  MachineSetup::AddPrinter("Office", "LPT1:", "Generic");
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The byte count covers the records and their strings. Allocating whole PRINTER_INFO_2W elements
  // keeps the records aligned, and one more covers the remainder lost in the division. The name
  // pointers checked below point into this buffer.
  std::vector<PRINTER_INFO_2W> buffer(needed / sizeof(PRINTER_INFO_2W) + 1);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed,
                            &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Narrow(buffer[1].pPrinterName), "Office");
  EXPECT_EQ(Narrow(buffer[1].pPortName), "LPT1:");
  EXPECT_EQ(Narrow(buffer[1].pDriverName), "Generic");

  // A driver without a port monitor must come back with a null pMonitorName, not with an empty
  // string, so callers have to test the pointer before reading it.
  MachineSetup::AddDriver("Generic", std::nullopt);
  // This call only fetches the size and its result is not checked; if it went wrong, the assertion
  // on the next call would show it.
  EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &count);
  std::vector<DRIVER_INFO_3W> drivers(needed / sizeof(DRIVER_INFO_3W) + 1);
  ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 3, reinterpret_cast<LPBYTE>(drivers.data()), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(drivers[0].pMonitorName, nullptr);
}

TEST_F(PrintersTest, SpoolerMustRunAndDeletedPrintersAreGone) {
  MachineSetup::AddPrinter("Norde QL-800", "USB001", "Norde QL-800");
  // Deleting a printer needs administrative access on its handle, which the default access of
  // OpenPrinterW would not ask for.
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  // The name is a writable array because OpenPrinterW takes a non-const string. Its lower case
  // also shows that printer names match whatever their case.
  WCHAR name[] = WP_T("norde ql-800");
  ASSERT_TRUE(OpenPrinterW(name, &printer, &defaults));
  EXPECT_TRUE(DeletePrinter(printer));
  // The handle outlives the printer it was opened for, so it must still be closed after the
  // delete.
  EXPECT_TRUE(ClosePrinter(printer));
  EXPECT_TRUE(MachineSetup::Printers().empty());
  EXPECT_FALSE(OpenPrinterW(name, &printer, &defaults));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

  // The new machine already has a Spooler service. This is a copy of its description, so the
  // changed state takes effect only when it is put back.
  auto spooler = *MachineSetup::FindService("Spooler");
  spooler.state = SERVICE_STOPPED;
  MachineSetup::PutService(spooler);
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

// Known folders, environment and file redirection as a 32-bit program sees them.
struct FolderCase {
  // The bitness of the simulated Windows; the program asking is a 32-bit one in every case.
  int bits;
  int csidl;
  const char* folder;
};

// GoogleTest finds this function by its name and the argument's type and uses it to print the
// parameter. CSIDL_PROGRAM_FILES on 64-bit Windows reads "64-bit 0x26" instead of a dump of bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.bits << "-bit 0x" << std::hex << c.csidl; }

// There is no SetUp here, since the machine can be created only once the test's parameter gives
// its bitness.
class FoldersTest : public MachineTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FoldersTest, KnownFolderFollowsTheWindowsBitness) {
  CreateMachine(GetParam().bits);
  WCHAR path[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, GetParam().csidl, nullptr, SHGFP_TYPE_DEFAULT, path), S_OK);
  EXPECT_EQ(Narrow(path), GetParam().folder);
}

// On 64-bit Windows both Program Files IDs give the x86 folder to a 32-bit program. CSIDL_SYSTEM
// still gives the name system32, because redirection acts when a file is opened, not on the
// folder's name. The last row adds a flag to the ID, which must be split off before the folder is
// looked up.
INSTANTIATE_TEST_SUITE_P(
    Folders, FoldersTest,
    ::testing::Values(FolderCase{64, CSIDL_PROGRAM_FILES, "C:\\Program Files (x86)"},
                      FolderCase{64, CSIDL_PROGRAM_FILESX86, "C:\\Program Files (x86)"},
                      FolderCase{64, CSIDL_SYSTEM, "C:\\Windows\\system32"},
                      FolderCase{64, CSIDL_SYSTEMX86, "C:\\Windows\\SysWOW64"},
                      FolderCase{32, CSIDL_PROGRAM_FILES, "C:\\Program Files"},
                      FolderCase{32, CSIDL_PROGRAM_FILESX86, "C:\\Program Files"},
                      FolderCase{32, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, "C:\\ProgramData"}));

class PathsTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

TEST_F(PathsTest, MissingFoldersFailUnlessCreated) {
  // rmdir removes only an empty folder, so the test needs ProgramData to exist and hold nothing in
  // a new machine.
  ASSERT_EQ(rmdir(Host("C:\\ProgramData").c_str()), 0);
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_DEFAULT, path)));
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_DEFAULT, path), S_OK);
  EXPECT_TRUE(testsupport::Exists(Host("C:\\ProgramData")));
  // 0x25 is CSIDL_SYSTEM, a folder that does exist, so the failure comes from the rule alone. Its
  // code 3 must show up twice: wrapped in the result as 0x80070003 and plain as the last error.
  MachineSetup::AddFault("SHGetFolderPathW 3 csidl=0x25");
  SetLastError(0);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_DEFAULT, path), HRESULT_FROM_WIN32(3));
  EXPECT_EQ(GetLastError(), 3u);
}

TEST_F(PathsTest, EnvironmentOfA32BitProgramOn64BitWindows) {
  WCHAR text[64] = {};
  // Known names expand whatever their case, an unknown name stays with its percent signs, and the
  // single % after 100 is kept as it is. ProgramW6432 is how a 32-bit program finds the 64-bit
  // folder.
  const DWORD needed = ExpandEnvironmentStringsW(WP_T("%ProgramW6432%|%PROGRAMFILES%|%nope%|100%"), text, 64);
  EXPECT_EQ(Narrow(text), "C:\\Program Files|C:\\Program Files (x86)|%nope%|100%");
  // The returned length is in WCHARs and includes the terminator, hence the 1 added.
  EXPECT_EQ(needed, Widen(Narrow(text)).size() + 1);
  // C:\Windows has 10 characters, so 11 with the terminator.
  EXPECT_EQ(ExpandEnvironmentStringsW(WP_T("%windir%"), text, 3), 11u);  // too small: only the size
}

TEST_F(PathsTest, System32IsRedirectedExceptSpoolUntilSwitchedOff) {
  // Both files have the same name and differ in content, so what is read shows which folder the
  // path led to.
  WriteWindowsFile("C:\\Windows\\SysWOW64\\probe.txt", "32");
  WriteWindowsFile("C:\\Windows\\System32\\probe.txt", "64");
  const auto read = [](const WCHAR* path) {
    FILE* file = _wfopen(path, WP_T("r"));
    // The marker tells a file that could not be opened from one that is empty.
    if (file == nullptr) return std::string("<none>");
    char buffer[8] = {};
    const size_t length = fread(buffer, 1, sizeof buffer - 1, file);
    fclose(file);
    return std::string(buffer, length);
  };
  EXPECT_EQ(read(WP_T("c:\\windows\\system32\\PROBE.TXT")), "32");
  // The file is written only under System32, so reading it back through the same path proves that
  // the spool folder is exempt from redirection.
  WriteWindowsFile("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QRA_Package.ini", "[QRA]");
  EXPECT_EQ(read(WP_T("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QRA_Package.ini")), "[QRA]");

  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  // The path mixes both slashes, a doubled one, "." and "..". The folder x is never created here,
  // so "x/.." has to be resolved in the text and not on the disk.
  EXPECT_EQ(read(WP_T("C:/Windows//System32/./x/../probe.txt")), "64");
  // Revert needs the value that Disable stored in `old`. Without it the last read would still find
  // the 64-bit file.
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  EXPECT_EQ(read(WP_T("C:\\Windows\\System32\\probe.txt")), "32");
}

TEST_F(PathsTest, ProgramFileNameIsTheHostPathOnDriveZ) {
  WCHAR path[1024] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
  ASSERT_GT(length, 3u);
  EXPECT_EQ(Narrow(path).substr(0, 3), "Z:\\");
  // realpath allocates its result, so it has to be freed. Mapping the Windows name back must give
  // this same host path, which shows that drive Z stands for the host's root.
  char* program = realpath("/proc/self/exe", nullptr);
  EXPECT_EQ(winplat::sim::HostPath(Narrow(path)), program);
  free(program);
  WCHAR small[4] = {};
  // A result equal to the buffer size is the sign of a cut name. The 4 WCHARs hold "Z:\" and a
  // terminator, so even the cut name can be read as a string.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Narrow(small), "Z:\\");
}

TEST_F(PathsTest, CopyFileNeedsSourceAndTargetFolder) {
  WriteWindowsFile("C:\\Kit\\Module\\a.dll", "module");
  // The target folder exists here and the source exists in the next copy, so each failure has one
  // cause and its own error code.
  EXPECT_FALSE(CopyFileW(WP_T("C:\\Kit\\Module\\missing.dll"), WP_T("C:\\Kit\\b.dll"), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileW(WP_T("C:\\Kit\\Module\\a.dll"), WP_T("C:\\NoFolder\\b.dll"), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  WriteWindowsFile("C:\\Kit\\b.dll", "old");
  // TRUE refuses to replace an existing file. The last copy passes FALSE and must replace "old",
  // with the source's name given in another case.
  EXPECT_FALSE(CopyFileW(WP_T("C:\\Kit\\Module\\a.dll"), WP_T("C:\\Kit\\b.dll"), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileW(WP_T("C:\\kit\\module\\A.DLL"), WP_T("C:\\Kit\\b.dll"), FALSE));
  EXPECT_EQ(testsupport::ReadFile(Host("C:\\Kit\\b.dll")), "module");
}

TEST_F(PathsTest, SystemFollowsCmdQuotingAndReportsFullExitCodes) {
  const std::string script = Host("C:\\Kit\\Bin\\tool");
  // The script writes each argument in brackets on its own line next to itself, so a wrongly split
  // or joined argument shows, and it ends with 7. It is stored without an extension, though the
  // command asks for tool.exe.
  WriteWindowsFile("C:\\Kit\\Bin\\tool", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/args\"\nexit 7\n");
  chmod(script.c_str(), 0755);
  // The working directory belongs to the whole test process, so it is saved here and restored at
  // the end; later tests would otherwise start in this machine's folder.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(_chdir("C:\\Kit"), 0);
  // cmd drops the outermost pair of quotes and leaves the inner ones to group "two words". The
  // result is the plain exit code 7, not the wait status a POSIX system() returns, where 7 would
  // read as 1792.
  EXPECT_EQ(system("\"Bin\\tool.exe -p \"two words\"\""), 7);
  EXPECT_EQ(testsupport::ReadFile(Host("C:\\Kit\\Bin\\args")), "[-p]\n[two words]\n");
  // 9009 is what cmd reports for a command it cannot find. It does not fit into the 8 bits of a
  // POSIX exit code, so it cannot come from a child's own exit status.
  EXPECT_EQ(system("\"Bin\\missing.exe -c\""), 9009);
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
}

TEST(ClockTest, TickCountWrapsAtThirtyTwoBits) {
  testsupport::TempDir dir;
  ASSERT_TRUE(MachineSetup::Create(dir.path(), 32));
  // This test has no fixture, so it points the platform layer at its own machine and takes the
  // variable away again before the folder is deleted.
  setenv("WINPLAT_MACHINE", dir.path().c_str(), 1);
  // The clock itself is wider than the tick count: FFFFFF00 + 200 is 1 0000 0100 in hex, of which
  // GetTickCount returns the low 32 bits, 100.
  winplat::sim::ClockSet(0xFFFFFF00ull);
  const DWORD before = GetTickCount();
  Sleep(0x200);
  EXPECT_EQ(GetTickCount(), 0x100u);
  // Unsigned subtraction wraps too, so 100 - FFFFFF00 still gives 200. Time spans must be computed
  // as differences like this; comparing two tick counts directly fails across the wrap.
  EXPECT_EQ(GetTickCount() - before, 0x200u);
  unsetenv("WINPLAT_MACHINE");
}

class CodePagesTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

TEST_F(CodePagesTest, ConvertsThroughTheMachineCodePage) {
  EXPECT_EQ(GetACP(), 1252u);
  const char ansi[] = "caf\xE9 \x80";
  WCHAR wide[16] = {};
  // A length of -1 means up to and including the terminator, so 6 characters make 7. In code page
  // 1252 byte 80 is the euro sign, so it must become U+20AC and not U+0080.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 16), 7);
  EXPECT_EQ(wide[3], 0xE9);
  EXPECT_EQ(wide[5], 0x20AC);
  char back[16] = {};
  // With no buffer only the size is returned: 3 bytes for "caf", 2 for U+00E9, 1 for the space, 3
  // for the euro sign and 1 for the terminator make 10.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 10);
  ASSERT_EQ(WideCharToMultiByte(1252, 0, wide, -1, back, 16, nullptr, nullptr), 7);
  EXPECT_STREQ(back, ansi);
  // C3 starts a two-byte character, but "(" does not continue it. The flag makes that an error;
  // without it the lead becomes U+FFFD and "(" is kept, which gives 2 characters.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", 2, wide, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3(", 2, wide, 16), 2);
  EXPECT_EQ(wide[0], 0xFFFD);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

class SecurityTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

TEST_F(SecurityTest, FileAccessListsRoundTripThroughDescriptors) {
  WriteWindowsFile("C:\\ProgramData\\brd.setting", "<xmlroot/>");
  const WCHAR file[] = WP_T("C:\\ProgramData\\brd.setting");
  DWORD needed = 0;
  EXPECT_FALSE(GetFileSecurityW(file, DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // `oldAcl` below points into this buffer, so the buffer has to live until the last old entry is
  // copied.
  std::vector<BYTE> old(needed);
  ASSERT_TRUE(GetFileSecurityW(file, DACL_SECURITY_INFORMATION, old.data(), needed, &needed));
  BOOL present = FALSE, defaulted = FALSE;
  PACL oldAcl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(old.data(), &present, &oldAcl, &defaulted));
  ASSERT_TRUE(present);
  ACL_SIZE_INFORMATION size = {};
  ASSERT_TRUE(GetAclInformation(oldAcl, &size, sizeof size, AclSizeInformation));
  EXPECT_EQ(size.AceCount, 3u);

  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  EXPECT_EQ(GetLengthSid(everyone), 12u);
  // Room for exactly one more entry: its 4-byte header, 4-byte mask and the 12-byte SID make 20
  // bytes. That is why a further entry is refused once the old ones have been copied.
  const DWORD aclSize = size.AclBytesInUse + GetLengthSid(everyone) + 8;
  std::vector<BYTE> aclBuffer(aclSize);
  PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
  ASSERT_TRUE(InitializeAcl(acl, aclSize, ACL_REVISION));
  // The new entry goes in first and the old ones follow in their order, since MAXDWORD appends.
  // Afterwards the new one is therefore at index 0 and the last of the three old ones at index 3.
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0x1F01FF, everyone));
  for (DWORD i = 0; i < size.AceCount; ++i) {
    LPVOID ace = nullptr;
    ASSERT_TRUE(GetAce(oldAcl, i, &ace));
    ASSERT_TRUE(AddAce(acl, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize));
  }
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 1, everyone));  // full
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  // The descriptor keeps a pointer to the list rather than a copy, so `aclBuffer` must stay alive
  // until SetFileSecurityW has run.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  const auto setControl = winplat::ProcAs<LPFN_SETSECURITYDESCRIPTORCONTROL>(
      GetProcAddress(GetModuleHandleW(WP_T("advapi32.dll")), "SetSecurityDescriptorControl"));
  ASSERT_NE(setControl, nullptr);
  // The first flag argument says which control bits to change and the second gives their new
  // values, so the other bits stay as they are.
  ASSERT_TRUE(setControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
  ASSERT_TRUE(SetFileSecurityW(file, DACL_SECURITY_INFORMATION, &descriptor));
  // The entry holds its own copy of the SID, so the SID may be freed once it has been added.
  FreeSid(everyone);

  const auto acl2 = winplat::sim::GetFileAcl("C:\\ProgramData\\brd.setting");
  ASSERT_TRUE(acl2.has_value());
  EXPECT_EQ(acl2->control, SE_DACL_PRESENT | SE_DACL_PROTECTED);
  ASSERT_EQ(acl2->aces.size(), 4u);
  EXPECT_EQ(acl2->aces[0].sid, "S-1-1-0");
  EXPECT_EQ(acl2->aces[0].mask, 0x1F01FFu);
  EXPECT_EQ(acl2->aces[3].sid, "S-1-5-32-545");
  // Copying whole entries keeps their flags, so an entry that was inherited is still marked so in
  // the protected list.
  EXPECT_EQ(acl2->aces[3].flags, INHERITED_ACE);
}

// The machine's "security" file may hold any bytes: a stored access list is read only as far
// as it is whole, and a damaged one grants nothing.
TEST_F(SecurityTest, DamagedStoredAccessListsGrantNothing) {
  WriteWindowsFile("C:\\ProgramData\\x", "x");
  const std::string ace = "00001400ff011f00" "010100000000000100000000";  // allow S-1-1-0, 20 bytes
  // Each damaged row breaks one length that the reader has to check before going on. The whole
  // list comes first to show that this form can be read at all, so the zeros below are due to the
  // damage.
  const struct {
    const char* label;
    std::string dacl;
    size_t entries;
  } cases[] = {
      {"whole list", "02001c000100" "0000" + ace, 1},
      {"shorter than its header", "0200", 0},
      {"size past the stored bytes", "020048000100" "0000" + ace, 0},
      {"entry past the list", "020018000100" "0000" + ace, 0},
      {"SID past its entry", "020018000100" "0000" "00001000ff011f00" "0105000000000005", 0},
      {"entry without its mask", "02000c000100" "0000" "00000400", 0},
  };
  const std::string key = winplat::sim::HostPath("C:\\ProgramData\\x");
  for (const auto& c : cases) {
    winplat::sim::SaveRecords("security", {winplat::sim::Record{"acl", {{"path", key}, {"control", "4"}, {"dacl", c.dacl}}}});
    const auto acl = winplat::sim::GetFileAcl("C:\\ProgramData\\x");
    // A damaged list must come back as present but empty, not as absent: in Windows an empty
    // access list grants nobody anything, whereas a missing one leaves the file open to everyone.
    ASSERT_TRUE(acl.has_value()) << c.label;
    EXPECT_EQ(acl->control, SE_DACL_PRESENT) << c.label;
    ASSERT_EQ(acl->aces.size(), c.entries) << c.label;
    if (c.entries == 1) {
      EXPECT_EQ(acl->aces[0].sid, "S-1-1-0");
      EXPECT_EQ(acl->aces[0].mask, 0x1F01FFu);
    }
  }
}

class WinmachineTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }
};

TEST_F(WinmachineTest, SetsAndShowsState) {
  const std::string machine = WINMACHINE_PROGRAM;
  // Each command runs the program as a process of its own, so what the test then sees through
  // MachineSetup must have gone through the machine's stored state, not through memory.
  const auto run = [&](std::vector<std::string> words) {
    words.insert(words.begin(), machine);
    return testsupport::RunProcess(words);
  };
  EXPECT_EQ(run({"service", "set", "NORDE_Brindle", "state=running", "depends=Spooler", "stop=never"}).exitCode, 0);
  const auto brindle = MachineSetup::FindService("norde_brindle");
  ASSERT_TRUE(brindle.has_value());
  // The word "never" has to become the special value kNever, since a stop time is otherwise a
  // number of milliseconds.
  EXPECT_EQ(brindle->stopMs, winplat::sim::kNever);
  EXPECT_THAT(brindle->depends, ElementsAre("Spooler"));
  EXPECT_EQ(run({"reg", "set", "HKLM\\SOFTWARE\\X", "V", "REG_DWORD", "0x10"}).exitCode, 0);
  // Numbers may be given in hex but are shown in decimal, so 0x10 comes back as 16.
  EXPECT_EQ(run({"reg", "get", "HKLM\\SOFTWARE\\X", "V"}).out, "REG_DWORD 16\n");
  EXPECT_EQ(run({"printer", "add", "Q", "port=USB001", "driver=D"}).exitCode, 0);
  EXPECT_EQ(run({"printer", "list"}).out, "Q port=USB001 driver=D\n");
  EXPECT_EQ(run({"fault", "add", "CopyFileW", "5", "name=x.dll"}).exitCode, 0);
  EXPECT_THAT(MachineSetup::Faults(), ElementsAre("CopyFileW 5 name=x.dll"));
  WriteWindowsFile("C:\\f.txt", "");
  // 0x1004 joins SE_DACL_PRESENT (0x4) and SE_DACL_PROTECTED (0x1000). Here the output keeps to
  // hex, so the flags given as 0 are shown as 0x0.
  EXPECT_EQ(run({"acl", "set", "C:\\f.txt", "control=0x1004", "allow:S-1-1-0:0x1f01ff:0"}).exitCode, 0);
  EXPECT_EQ(run({"acl", "show", "C:\\f.txt"}).out, "control=0x1004\nallow:S-1-1-0:0x1f01ff:0x0\n");
  EXPECT_EQ(run({"bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace wintest
