/*
 * Turns the "services" records into a table, advances pending states by the virtual clock, applies
 * start and stop requests and writes the table back. Nothing runs in the background: a request
 * stores its deadline in `until`, and a later Load completes the change once the clock has reached
 * it. A change is made by Load, then a request, then Save, with one MachineLock held throughout so
 * that no other holder's update is lost. Requests alter only the table in memory, but accepted
 * ones are logged to "calls" at once.
 */
#include "Services.h"

#include <algorithm>
#include <sstream>

#include "Text.h"

namespace winplat {
namespace sim {

namespace {

uint64_t ParseDuration(const std::string& text) { return text == "never" ? kNever : ParseNumber(text); }

std::string DurationText(uint64_t value) { return value == kNever ? "never" : std::to_string(value); }

// Empty items are dropped, so "a,,b," gives "a" and "b", and an empty text gives no items. Spaces
// are kept as part of a name.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Adding to kNever would wrap around: with now = 5000 the sum would be 4999, a deadline already
// past, and the endless state would end at the next load.
uint64_t After(uint64_t now, uint64_t duration) { return duration == kNever ? kNever : now + duration; }

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& item) { return EqualNoCase(item, name); });
}

}  // namespace

// Attribute names differ from the fields in places: "exit" is the code a stop will report,
// "reported" the code shown now. ToRecord must use the same names.
ServiceInfo ServiceInfo::FromRecord(const Record& record) {
  ServiceInfo service;
  service.name = record.Get("name");
  service.state = static_cast<DWORD>(ParseNumber(record.Get("state"), SERVICE_STOPPED));
  service.startMs = ParseDuration(record.Get("start"));
  service.stopMs = ParseDuration(record.Get("stop"));
  service.stopExitCode = static_cast<DWORD>(ParseNumber(record.Get("exit")));
  service.exitCode = static_cast<DWORD>(ParseNumber(record.Get("reported")));
  service.depends = SplitList(record.Get("depends"));
  service.process = record.Get("process");
  service.lingerMs = ParseNumber(record.Get("linger"));
  service.disabled = record.Get("disabled") == "1";
  service.until = ParseDuration(record.Get("until"));
  // Without the attribute the service counts as never stopped. A default of 0 would make a service
  // that was stopped from the outset look as if it had stopped at time 0, and its process could
  // linger in the list.
  service.stoppedAt = ParseDuration(record.Get("stoppedAt", "never"));
  return service;
}

// Builds the record from the fields alone, so an attribute that FromRecord does not read is lost
// at the next Save. A new attribute has to be added to both functions.
Record ServiceInfo::ToRecord() const {
  std::string dependsText;
  for (const std::string& item : depends) dependsText += (dependsText.empty() ? "" : ",") + item;
  return Record{"service",
                {{"name", name},
                 {"state", std::to_string(state)},
                 {"start", DurationText(startMs)},
                 {"stop", DurationText(stopMs)},
                 {"exit", std::to_string(stopExitCode)},
                 {"reported", std::to_string(exitCode)},
                 {"depends", dependsText},
                 {"process", process},
                 {"linger", std::to_string(lingerMs)},
                 {"disabled", disabled ? "1" : "0"},
                 {"until", DurationText(until)},
                 {"stoppedAt", DurationText(stoppedAt)}}};
}

ServiceTable ServiceTable::Load() {
  MachineLock lock;
  ServiceTable table;
  table.m_now = ClockNow();
  for (const Record& record : LoadRecords("services")) {
    if (record.kind == "service") {
      table.m_services.push_back(ServiceInfo::FromRecord(record));
    } else {
      // Records of other kinds are kept untouched so that Save, which rewrites the whole list,
      // does not delete them.
      table.m_others.push_back(record);
    }
  }
  table.Settle();
  return table;
}

bool ServiceTable::Save() const {
  MachineLock lock;
  std::vector<Record> records = m_others;
  for (const ServiceInfo& service : m_services) records.push_back(service.ToRecord());
  return SaveRecords("services", records);
}

void ServiceTable::Settle() {
  for (ServiceInfo& service : m_services) {
    // The deadline itself counts as reached: with `until` at 7000 the state is still pending at
    // 6999 and settles at 7000.
    if (service.until == kNever || m_now < service.until) continue;
    if (service.state == SERVICE_START_PENDING) {
      service.state = SERVICE_RUNNING;
    } else if (service.state == SERVICE_STOP_PENDING) {
      service.state = SERVICE_STOPPED;
      // The stop is dated to its deadline, not to the time of this load. Linger times then come
      // out the same however late the table is loaded, and whether or not an earlier load was
      // saved.
      service.stoppedAt = service.until;
    }
  }
}

// Returns a pointer into m_services, valid only while the table lives and the vector is not
// resized. Of two entries with the same name the first wins.
ServiceInfo* ServiceTable::Find(const std::string& name) {
  for (ServiceInfo& service : m_services) {
    if (EqualNoCase(service.name, name)) return &service;
  }
  return nullptr;
}

void ServiceTable::CollectDependents(const std::string& name, std::vector<std::string>& order,
                                     std::vector<std::string>& entered) {
  entered.push_back(name);
  for (const ServiceInfo& service : m_services) {
    const bool dependsOnName = std::any_of(service.depends.begin(), service.depends.end(),
                                           [&](const std::string& item) { return EqualNoCase(item, name); });
    // A service entered before is listed already, or is on the way here (a cycle).
    if (!dependsOnName || Contains(entered, service.name)) continue;
    // The recursion comes before the push, so the deepest dependents are listed first. If B needs
    // A and C needs B, collecting for A gives C, B, an order in which they can be stopped.
    CollectDependents(service.name, order, entered);
    order.push_back(service.name);
  }
}

// The walk covers services in every state and the filter comes afterwards, so a running service is
// found even behind a stopped one. Pending services count as active.
std::vector<const ServiceInfo*> ServiceTable::ActiveDependents(const std::string& name) {
  std::vector<std::string> order;
  std::vector<std::string> entered;
  CollectDependents(name, order, entered);
  std::vector<const ServiceInfo*> active;
  for (const std::string& dependent : order) {
    const ServiceInfo* service = Find(dependent);
    if (service != nullptr && service->state != SERVICE_STOPPED && !EqualNoCase(dependent, name)) active.push_back(service);
  }
  return active;
}

DWORD ServiceTable::RequestStart(const std::string& name) {
  std::vector<std::string> starting;
  return StartWithDependencies(name, starting);
}

DWORD ServiceTable::StartWithDependencies(const std::string& name, std::vector<std::string>& starting) {
  ServiceInfo* service = Find(name);
  if (service == nullptr) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (service->state != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
  if (service->disabled) return ERROR_SERVICE_DISABLED;
  // A service that needs itself, directly or through others, cannot start.
  if (Contains(starting, name)) return ERROR_SERVICE_DEPENDENCY_FAIL;
  starting.push_back(name);
  // This service remains SERVICE_STOPPED while its dependencies start, so a cycle that leads back
  // here gets past the state check and is caught by `starting`.
  const std::vector<std::string> depends = service->depends;
  for (const std::string& dependency : depends) {
    ServiceInfo* needed = Find(dependency);
    if (needed == nullptr) return ERROR_SERVICE_DEPENDENCY_FAIL;
    // A dependency that is running or pending is accepted as it is; nothing waits for it to
    // finish. Any failure further down, such as a disabled service, reaches the caller as
    // ERROR_SERVICE_DEPENDENCY_FAIL.
    if (needed->state == SERVICE_STOPPED && StartWithDependencies(dependency, starting) != ERROR_SUCCESS) {
      return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
  }
  service = Find(name);
  service->exitCode = 0;
  service->until = After(m_now, service->startMs);
  // A start time of 0 makes the service run at once. With m_now = 5000 and startMs = 2000 it is
  // pending until 7000, when Settle makes it running.
  service->state = service->until == m_now ? SERVICE_RUNNING : SERVICE_START_PENDING;
  // Dependencies have logged their own starts in the recursion by now, so the log lists them
  // before the service that needs them.
  LogCall("StartServiceW", {{"name", service->name}});
  return ERROR_SUCCESS;
}

DWORD ServiceTable::RequestStop(const std::string& name) {
  ServiceInfo* service = Find(name);
  if (service == nullptr) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (service->state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
  // Both pending states are refused, so a second stop request cannot move the deadline of the
  // first.
  if (service->state != SERVICE_RUNNING) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  // Dependents are not stopped here. The caller has to stop them first, and one that is still
  // stopping blocks the request as well.
  if (!ActiveDependents(name).empty()) return ERROR_DEPENDENT_SERVICES_RUNNING;
  service = Find(name);
  service->exitCode = service->stopExitCode;
  service->until = After(m_now, service->stopMs);
  if (service->until == m_now) {
    service->state = SERVICE_STOPPED;
    // Settle sets this time only for pending stops, so an immediate stop has to record it here for
    // the linger time to work.
    service->stoppedAt = m_now;
  } else {
    service->state = SERVICE_STOP_PENDING;
  }
  LogCall("ControlService", {{"name", service->name}, {"control", "stop"}});
  return ERROR_SUCCESS;
}

// Names are not merged: two services that share a process list it twice.
std::vector<std::string> RunningProcessNames() {
  MachineLock lock;
  const uint64_t now = ClockNow();
  std::vector<std::string> names;
  for (const Record& record : LoadRecords("services")) {
    if (record.kind == "process") names.push_back(record.Get("name"));
  }
  ServiceTable table = ServiceTable::Load();
  for (const ServiceInfo& service : table.Services()) {
    if (service.process.empty()) continue;
    // With stoppedAt = 1000 and lingerMs = 500 the process is listed up to 1499 and gone at 1500.
    // The kNever test comes first because the subtraction makes sense only for a real time.
    const bool lingering = service.stoppedAt != kNever && now - service.stoppedAt < service.lingerMs;
    if (service.state != SERVICE_STOPPED || lingering) names.push_back(service.process);
  }
  return names;
}

bool SpoolerAvailable() {
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  const ServiceInfo* spooler = table.Find("Spooler");
  return spooler == nullptr || spooler->state == SERVICE_RUNNING;
}

// Reads, extends and rewrites the whole list under the lock, so calls logged by several processes
// keep their order and none is lost. The time is added as "at".
void LogCall(const std::string& function, const std::vector<std::pair<std::string, std::string>>& fields) {
  MachineLock lock;
  std::vector<Record> calls = LoadRecords("calls");
  Record record{function, fields};
  record.Set("at", std::to_string(ClockNow()));
  calls.push_back(record);
  SaveRecords("calls", calls);
}

}  // namespace sim
}  // namespace winplat
