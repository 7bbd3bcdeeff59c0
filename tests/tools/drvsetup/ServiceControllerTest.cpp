// CServiceController on the simulated machine: scenarios of stopping and starting service
// trees, the spooler's process wait, and the registry list of stopped services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "MachineState.h"
#include "ServiceController.h"
#include "WinPlat.h"

namespace wintest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using winplat::sim::ServiceInfo;

// The list as a 32-bit program on 64-bit Windows writes it.
const char kListKey[] = "HKLM\\SOFTWARE\\WOW6432Node\\NORDE\\NORDE Quarra 4";

// Each test gets a fresh 64-bit machine, on which the registry writes of the 32-bit code land
// under WOW6432Node, where kListKey looks. Services have to be put after SetUp has run and, since
// the constructor loads dependents, before the controller is created.
class ServiceControllerTest : public MachineTest {
 protected:
  void SetUp() override { CreateMachine(64); }

  static void Put(const ServiceInfo& service) { MachineSetup::PutService(service); }
  // Takes everything from Running and changes only the state. The service isn't on the machine
  // until the caller passes it to Put.
  static ServiceInfo Stopped(const std::string& name, std::vector<std::string> depends = {}) {
    ServiceInfo service = Running(name, std::move(depends));
    service.state = SERVICE_STOPPED;
    return service;
  }
  // The result of the lookup is dereferenced at once, so the name must already be on the machine.
  static DWORD State(const std::string& name) { return MachineSetup::FindService(name)->state; }
  // Gives "<missing>" when the value was never written, which the tests use to tell "nothing
  // recorded" from a list.
  static std::string List() { return StringValue(kListKey, "Service"); }
  static uint64_t Elapsed(uint64_t since) { return winplat::sim::ClockNow() - since; }
};

// One scenario of Stop: the machine, then what Stop returns, the stop requests it sent (in
// order), the registry list afterwards and the least virtual time it took.
struct StopScenario {
  // Also becomes the test's name suffix, so it must be unique and hold only characters googletest
  // accepts in names.
  const char* name;
  // A function and not a ready machine, because the table is built before any test has created its
  // machine.
  std::function<void()> setUp;
  const WCHAR* service;
  bool loadDependents;
  DWORD result;
  // Holds only requests that got through: a ControlService call that fails by a fault leaves no
  // entry, so a refused stop has an empty list here.
  std::vector<std::string> stopRequests;
  std::string list;
  uint64_t minimumMs;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// StopScenario. Without it, a failing case would be printed as raw bytes.
void PrintTo(const StopScenario& scenario, std::ostream* out) { *out << scenario.name; }

class StopScenarioTest : public ServiceControllerTest, public ::testing::WithParamInterface<StopScenario> {};

TEST_P(StopScenarioTest, Runs) {
  const StopScenario& scenario = GetParam();
  // Must come before the controller is made, because the constructor already reads the running
  // dependents from the machine.
  scenario.setUp();
  const uint64_t start = winplat::sim::ClockNow();
  CServiceController controller(scenario.service);
  if (scenario.loadDependents) controller.LoadDependents();
  EXPECT_EQ(controller.Stop(), scenario.result);
  // Compares order and count, so an empty expectation also proves that no stop request was sent.
  EXPECT_THAT(CallsOf({"ControlService"}), ElementsAreArray(scenario.stopRequests));
  EXPECT_EQ(List(), scenario.list);
  EXPECT_GE(Elapsed(start), scenario.minimumMs);
}

// stopMs is virtual time, and kNever gives a service that stays in the stopping state. A nonzero
// exitCode makes Stop report 1053 even though the wait is far below its limit.
ServiceInfo Slow(ServiceInfo service, uint64_t stopMs, DWORD exitCode = 0) {
  service.stopMs = stopMs;
  service.stopExitCode = exitCode;
  return service;
}

// lingerMs is how long spoolsv.exe outlives its service. The scenarios pin the limit at sixty
// seconds: 60000 still succeeds, 61000 gives 1053.
ServiceInfo SpoolerLingering(uint64_t lingerMs) {
  ServiceInfo spooler = Running("Spooler");
  spooler.process = "spoolsv.exe";
  spooler.lingerMs = lingerMs;
  return spooler;
}

// Apart from the spooler, a service is recorded once it was found running and its stop was tried,
// even if that stop fails. Errors met earlier, in opening or querying, leave the list untouched.
const StopScenario kStopScenarios[] = {
    {"RunningServiceIsStoppedAndRecorded", [] { MachineSetup::PutService(Running("NORDE_Brindle")); },
     WP_T("NORDE_Brindle"), false, 0, {"ControlService:NORDE_Brindle"}, "NORDE_Brindle", 0},
    {"StoppedServiceIsLeftAloneAndNotRecorded",
     [] {
       ServiceInfo service = Running("NORDE_Brindle");
       service.state = SERVICE_STOPPED;
       MachineSetup::PutService(service);
     },
     WP_T("NORDE_Brindle"), false, 0, {}, "<missing>", 0},
    {"DependentsStopLeavesFirstAndAreRecordedInOrder",
     [] {
       MachineSetup::PutService(Running("NORDE_Brindle"));
       MachineSetup::PutService(Running("Mid", {"NORDE_Brindle"}));
       // The chain is Leaf needs Mid needs NORDE_Brindle. Stop goes down to the leaf before it
       // sends a request, which gives "Leaf,Mid,NORDE_Brindle".
       MachineSetup::PutService(Running("Leaf", {"Mid"}));
     },
     WP_T("NORDE_Brindle"), false, 0, {"ControlService:Leaf", "ControlService:Mid", "ControlService:NORDE_Brindle"},
     "Leaf,Mid,NORDE_Brindle", 0},
    {"LaterStopAppendsAfterAComma",
     [] {
       MachineSetup::PutService(Running("NORDE_Brindle"));
       RegistryStore::SetValue(kListKey, "Service", {REG_SZ, winplat::sim::RegistryString("Spooler2")});
     },
     WP_T("NORDE_Brindle"), false, 0, {"ControlService:NORDE_Brindle"}, "Spooler2,NORDE_Brindle", 0},
    {"ExitCodeWhileStoppingIs1053",
     [] { MachineSetup::PutService(Slow(Running("NORDE_Brindle"), 5000, 1067)); }, WP_T("NORDE_Brindle"),
     false, ERROR_SERVICE_REQUEST_TIMEOUT, {"ControlService:NORDE_Brindle"}, "NORDE_Brindle", 0},
    {"SlowStopIsAwaited", [] { MachineSetup::PutService(Slow(Running("NORDE_Brindle"), 4000)); },
     WP_T("NORDE_Brindle"), false, 0, {"ControlService:NORDE_Brindle"}, "NORDE_Brindle", 4000},
    {"HangingStopGivesUpAfterSixtySeconds",
     [] { MachineSetup::PutService(Slow(Running("NORDE_Brindle"), winplat::sim::kNever)); },
     WP_T("NORDE_Brindle"), false, ERROR_SERVICE_REQUEST_TIMEOUT, {"ControlService:NORDE_Brindle"}, "NORDE_Brindle",
     60000},
    {"RefusedStopIs1053AndStillRecorded",
     [] {
       MachineSetup::PutService(Running("NORDE_Brindle"));
       // The 1061 of the system call doesn't reach the caller: Stop turns it into 1053.
       MachineSetup::AddFault("ControlService 1061 name=NORDE_Brindle");
     },
     WP_T("NORDE_Brindle"), false, ERROR_SERVICE_REQUEST_TIMEOUT, {}, "NORDE_Brindle", 0},
    {"UnopenableDependentEndsTheStop",
     [] {
       MachineSetup::PutService(Running("NORDE_Brindle"));
       MachineSetup::PutService(Running("Dep", {"NORDE_Brindle"}));
       // Dep can't be opened, so Stop returns 1056 before NORDE_Brindle gets a request.
       MachineSetup::AddFault("OpenServiceW 5 name=Dep");
     },
     WP_T("NORDE_Brindle"), false, ERROR_SERVICE_ALREADY_RUNNING, {}, "<missing>", 0},
    {"FailingDependentLeavesTheRestRunning",
     [] {
       MachineSetup::PutService(Running("NORDE_Brindle"));
       // Bad is handled before Good and ends with exit code 1. That breaks off the whole stop, so
       // neither Good nor NORDE_Brindle gets a request and only Bad is listed.
       MachineSetup::PutService(Slow(Running("Bad", {"NORDE_Brindle"}), 100, 1));
       MachineSetup::PutService(Running("Good", {"NORDE_Brindle"}));
     },
     WP_T("NORDE_Brindle"), false, ERROR_SERVICE_REQUEST_TIMEOUT, {"ControlService:Bad"}, "Bad", 0},
    {"NoManagerIs1062",
     [] {
       MachineSetup::PutService(Running("NORDE_Brindle"));
       MachineSetup::AddFault("OpenSCManagerW 5");
     },
     WP_T("NORDE_Brindle"), false, ERROR_SERVICE_NOT_ACTIVE, {}, "<missing>", 0},
    {"FailedQueryIs1052",
     [] {
       MachineSetup::PutService(Running("NORDE_Brindle"));
       MachineSetup::AddFault("QueryServiceStatus 5 name=NORDE_Brindle");
     },
     WP_T("NORDE_Brindle"), false, ERROR_INVALID_SERVICE_CONTROL, {}, "<missing>", 0},
    {"SpoolerIsNeverRecordedAndItsProcessAwaited",
     [] {
       MachineSetup::PutService(SpoolerLingering(7000));
       // Fax is stopped first because this scenario loads the dependents explicitly. The
       // lower-case name passed to the controller still counts as the spooler, which keeps it out
       // of the list. With 7000 ms of lingering, the whole stop takes at least 9000 ms.
       MachineSetup::PutService(Running("Fax", {"Spooler"}));
     },
     WP_T("spooler"), true, 0, {"ControlService:Fax", "ControlService:Spooler"}, "Fax", 9000},
    {"SpoolerWithoutItsDependentsLoadedCannotStop",
     [] {
       MachineSetup::PutService(SpoolerLingering(0));
       // Fax is still running and unknown to the controller, so the spooler's stop is refused.
       // Unlike another service after a refusal, the spooler isn't recorded.
       MachineSetup::PutService(Running("Fax", {"Spooler"}));
     },
     WP_T("Spooler"), false, ERROR_SERVICE_REQUEST_TIMEOUT, {}, "<missing>", 0},
    {"SpoolerProcessStillThereAfterSixtySecondsIs1053", [] { MachineSetup::PutService(SpoolerLingering(61000)); },
     WP_T("Spooler"), true, ERROR_SERVICE_REQUEST_TIMEOUT, {"ControlService:Spooler"}, "<missing>", 60000},
    {"SpoolerProcessGoneJustInTime", [] { MachineSetup::PutService(SpoolerLingering(60000)); }, WP_T("Spooler"), true,
     0, {"ControlService:Spooler"}, "<missing>", 60000},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, StopScenarioTest, ::testing::ValuesIn(kStopScenarios),
                         [](const ::testing::TestParamInfo<StopScenario>& info) { return std::string(info.param.name); });

TEST_F(ServiceControllerTest, StartBringsTheRootUpBeforeItsDependents) {
  Put(Running("NORDE_Brindle"));
  Put(Running("Mid", {"NORDE_Brindle"}));
  Put(Running("Leaf", {"Mid"}));
  CServiceController controller(WP_T("NORDE_Brindle"));
  // Stops the tree through the same controller, which keeps the dependents it loaded while they
  // were running.
  ASSERT_EQ(controller.Stop(), 0u);
  MachineSetup::ClearCalls();
  EXPECT_EQ(controller.Start(), 0u);
  // The list holds Leaf before Mid; starting Leaf makes the service control manager start
  // Mid, which it needs, first.
  EXPECT_THAT(CallsOf({"StartServiceW"}),
              ElementsAre("StartServiceW:NORDE_Brindle", "StartServiceW:Mid", "StartServiceW:Leaf"));
  for (const char* name : {"NORDE_Brindle", "Mid", "Leaf"}) EXPECT_EQ(State(name), static_cast<DWORD>(SERVICE_RUNNING)) << name;
}

TEST_F(ServiceControllerTest, StartOfARunningServiceStillStartsItsDependents) {
  Put(Running("NORDE_Brindle"));
  Put(Running("Dep", {"NORDE_Brindle"}));
  CServiceController controller(WP_T("NORDE_Brindle"));
  ASSERT_EQ(controller.DependentCount(), 1u);
  // Dep had to be running when the controller was created, because stopped dependents aren't
  // loaded. It is stopped only now, so that Start has something to do.
  ServiceInfo dep = Stopped("Dep", {"NORDE_Brindle"});
  Put(dep);
  EXPECT_EQ(controller.Start(), 0u);
  EXPECT_THAT(CallsOf({"StartServiceW"}), ElementsAre("StartServiceW:Dep"));
}

TEST_F(ServiceControllerTest, SlowStartIsTakenAsStartedAfterTenSeconds) {
  ServiceInfo slow = Stopped("NORDE_Brindle");
  // The service never reaches the running state, yet Start returns 0 once its wait of ten seconds
  // is over. The upper bound leaves 300 ms for the last waiting step.
  slow.startMs = winplat::sim::kNever;
  Put(slow);
  const uint64_t start = winplat::sim::ClockNow();
  CServiceController controller(WP_T("NORDE_Brindle"));
  EXPECT_EQ(controller.Start(), 0u);
  EXPECT_GT(Elapsed(start), 10000u);
  EXPECT_LT(Elapsed(start), 10300u);
}

TEST_F(ServiceControllerTest, FailedStartIs1062AndStartsNoDependent) {
  Put(Stopped("NORDE_Brindle"));
  Put(Stopped("Dep", {"NORDE_Brindle"}));
  CServiceController controller(WP_T("NORDE_Brindle"));
  // Start reports 1062 whatever the system's own code was, here 1058. The failed call isn't
  // logged, so the call list stays empty.
  MachineSetup::AddFault("StartServiceW 1058 name=NORDE_Brindle");
  EXPECT_EQ(controller.Start(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_TRUE(CallsOf({"StartServiceW"}).empty());
}

TEST_F(ServiceControllerTest, DependentsAreLoadedAtCreationExceptForTheSpooler) {
  Put(Running("NORDE_Brindle"));
  Put(Running("Dep", {"NORDE_Brindle"}));
  Put(Running("Fax", {"Spooler"}));
  // Not running, so it isn't counted: DependentCount stays 1.
  Put(Stopped("Idle", {"NORDE_Brindle"}));
  CServiceController service(WP_T("NORDE_Brindle"));
  ASSERT_EQ(service.DependentCount(), 1u);
  EXPECT_EQ(Narrow(service.Dependent(0).Name()), "Dep");
  CServiceController spooler(WP_T("SPOOLER"));
  EXPECT_EQ(spooler.DependentCount(), 0u);
  EXPECT_TRUE(spooler.LoadDependents());
  // A second load appends to the first instead of replacing it, so two services become four
  // entries only if two were found; here one becomes two.
  EXPECT_TRUE(spooler.LoadDependents());
  EXPECT_EQ(spooler.DependentCount(), 2u);  // listed twice; harmless
  CServiceController lonely(WP_T("Dep"));
  EXPECT_FALSE(lonely.LoadDependents());
}

TEST_F(ServiceControllerTest, ServiceCommandQueriesAndIgnoresUnknownCommands) {
  Put(Running("NORDE_Brindle"));
  SERVICE_STATUS status = {};
  EXPECT_EQ(CServiceController::ServiceCommand(WP_T("NORDE_Brindle"), CServiceController::kCommandQuery, &status), 0u);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(CServiceController::ServiceCommand(WP_T("NORDE_Brindle"), CServiceController::kCommandQuery, nullptr), 0u);
  EXPECT_EQ(CServiceController::ServiceCommand(WP_T("NORDE_Brindle"), 7, nullptr), 0u);
  // The service is opened before the command is looked at, so a missing service fails even with a
  // command that would be ignored.
  EXPECT_EQ(CServiceController::ServiceCommand(WP_T("Missing"), 7, nullptr),
            static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  // The raw command fails on a running service, while Start on a controller accepts that state and
  // returns 0.
  EXPECT_EQ(CServiceController::ServiceCommand(WP_T("NORDE_Brindle"), CServiceController::kCommandStart, nullptr),
            static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

TEST_F(ServiceControllerTest, SpoolerProcessIsFoundWithoutRegardToCase) {
  MachineSetup::PutService(Stopped("Spooler"));
  EXPECT_FALSE(CServiceController::IsSpoolerProcessRunning());
  MachineSetup::AddProcess("SPOOLSV.EXE");
  EXPECT_TRUE(CServiceController::IsSpoolerProcessRunning());
  // A failed snapshot counts as "not running", although the process is still there.
  MachineSetup::AddFault("CreateToolhelp32Snapshot 5");
  EXPECT_FALSE(CServiceController::IsSpoolerProcessRunning());
}

TEST_F(ServiceControllerTest, RecordingKeepsOddSizedAndUnterminatedValuesInBounds) {
  // Five bytes: "AB" and half a character, without a terminator.
  RegistryStore::SetValue(kListKey, "Service", {REG_SZ, std::string("A\0B\0C", 5)});
  // The missing half of the last character is taken as zero, so C survives: five bytes read as
  // "ABC", and the result is "ABC,X".
  CServiceController::RecordStoppedService(WP_T("X"));
  EXPECT_EQ(List(), "ABC,X");
  RegistryStore::SetValue(kListKey, "Service", {REG_EXPAND_SZ, std::string("A\0B\0", 4)});
  CServiceController::RecordStoppedService(WP_T("Y"));
  EXPECT_EQ(List(), "AB,Y");
  // Appending keeps the type the value already had.
  EXPECT_EQ(RegistryStore::GetValue(kListKey, "Service")->type, static_cast<DWORD>(REG_EXPAND_SZ));
}

TEST_F(ServiceControllerTest, RecordingFailuresAreSilent) {
  MachineSetup::AddFault("RegCreateKeyExW 5");
  CServiceController::RecordStoppedService(WP_T("X"));
  EXPECT_EQ(List(), "<missing>");
  MachineSetup::ClearFaults();
  // The old entry shows the effect of the failed query: the list ends as "X" and not as "A,X".
  RegistryStore::SetValue(kListKey, "Service", {REG_SZ, winplat::sim::RegistryString("A")});
  MachineSetup::AddFault("RegQueryValueExW 5 name=Service times=1");
  MachineSetup::AddFault("RegQueryValueExW 5 name=Service times=1");
  CServiceController::RecordStoppedService(WP_T("X"));  // size query fails: starts a new list
  EXPECT_EQ(List(), "X");
}

TEST_F(ServiceControllerTest, LongNamesAreCutTo259Characters) {
  const std::string longName(300, 'S');
  // Must outlive the constructor call, which gets a pointer into this string.
  const winplat::WideString wide(Widen(longName));
  CServiceController controller(wide.c_str());
  EXPECT_EQ(Narrow(controller.Name()), longName.substr(0, 259));
}

}  // namespace
}  // namespace wintest
