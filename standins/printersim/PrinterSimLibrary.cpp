// libprintersim.so: a stand-in for the service's communication library that simulates
// printers at connection identifiers, as described by the scenario file (Scenario.h,
// README.md).
//
// Contract kept (what the plug-in relies on):
//  - BR_Open answers 0 with a non-zero handle, 0x40000004 ("not yet") as often as the
//    scenario says, 0x80000001 for an identifier without a printer, 0x80000003 for a bad
//    descriptor;
//  - received bytes reach the callback of BR_RegisterCallback on the connection's own thread;
//    none after BR_UnRegisterCallback (or BR_Close) has returned;
//  - BR_Lock gives one handle at a time the printer's exchange; another handle's BR_Lock and
//    BR_Send answer kBusy until BR_Unlock or BR_Close;
//  - BR_GetProperty(handle, 0, 4, area) writes the power state into the area's first word;
//  - BR_IsPortAlive answers 0 for a present printer, 0x80000001 otherwise.
//
// Every call is written to the journal "printersim.journal" of the state folder, one line
// each. Fault rules (StandinState.h) name the BR_ functions, with the attribute "id" (the
// connection identifier) where the call concerns a printer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <type_traits>

#include "Connection.h"
#include "DeviceCommApi.h"
#include "ResultCodes.h"
#include "Scenario.h"
#include "StandinState.h"

namespace {

using printersim::Command;
using printersim::Connection;
using printersim::Printer;
using printersim::Scenario;

using DeviceCommApi::kConnectionKind;
using DeviceCommApi::kDescriptorHeader;
using DeviceCommApi::kPowerProperty;
using ResultCode::kBadArgument;
using ResultCode::kBusy;
using ResultCode::kGeneralFailure;
using ResultCode::kOk;
using ResultCode::kOpenNotYet;

// The lengths are given because some commands contain zero bytes: without its length, the first
// string would end after three bytes instead of eleven.
const std::string kCommandBytes[] = {
    std::string("\x10\x14\x12\x00\x03\x1D\x49\x43\x1D\x49\x31", 11),
    std::string("\x10\x14\x12\x00\x03\x10\x14\x12\x00\x00", 10),
    std::string("\x1D\x49\x24", 3),
};
// Entry i is the command whose bytes stand in kCommandBytes[i]. BR_Send walks both arrays by this
// one's size, so a new command needs an entry at the same position in each.
const Command kCommands[] = {Command::kOnline, Command::kOffline, Command::kExtended};

// Bytes are separated by spaces, so 0x10 0x14 becomes "10 14". No bytes give "-", which keeps the
// journal field from being blank.
std::string Hex(const unsigned char* bytes, unsigned int length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    if (i != 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out.empty() ? "-" : out;
}

// A journal that cannot be opened or written is ignored, so logging never changes the result of
// the call being logged.
void Journal(const std::string& line) {
  const int fd = open(standin::StatePath("printersim.journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // The line and its newline go out in a single write on an O_APPEND descriptor, so that lines
  // from several threads or processes are each added at the end of the file rather than over one
  // another.
  const std::string text = line + "\n";
  const ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

std::string Code(unsigned int rc) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", rc);
  return text;
}

// The identifier named by a descriptor; empty when the descriptor is unusable.
bool IdentifierOf(const BRConnectionDescriptor* descriptor, std::string* identifier) {
  // The tests run from left to right, and each pointer is checked before it is followed. On
  // failure `identifier` is left as it was, so callers that start with an empty string journal an
  // empty one.
  if (descriptor == nullptr || descriptor->header != kDescriptorHeader || descriptor->kind != kConnectionKind ||
      descriptor->parameters == nullptr || descriptor->parameters[0] == nullptr) {
    return false;
  }
  *identifier = descriptor->parameters[0];
  return true;
}

// Counts "not yet" answers per identifier in the state folder, so that the count survives the
// library being unloaded. Counts start again whenever the scenario file changes.
bool TakeNotYet(const std::string& identifier, unsigned int limit) {
  // A printer without "not yet" answers needs neither the lock nor the count file.
  if (limit == 0) return false;
  const std::string path = standin::StatePath("printersim.opens");
  // The lock is held from reading the counts to writing them back, so two processes opening the
  // same printer cannot both take the same answer.
  standin::FileLock lock(path + ".lock");
  const std::string scenarioStamp = std::to_string(std::hash<std::string>()(standin::ReadFile(Scenario::Path())));
  std::map<std::string, unsigned int> counts;
  std::istringstream in(standin::ReadFile(path));
  std::string stamp;
  // With another stamp, or no first line, the map stays empty and the next write replaces the old
  // counts.
  if (std::getline(in, stamp) && stamp == "scenario " + scenarioStamp) {
    std::string name;
    unsigned int count = 0;
    while (in >> name >> count) counts[standin::Unescape(name)] = count;
  }
  // A new identifier starts at 0. With a limit of 2, the first two calls return true and the third
  // returns false without writing. The count is not reset by a successful open, so later opens go
  // straight through while the scenario stays the same.
  unsigned int& taken = counts[identifier];
  if (taken >= limit) return false;
  ++taken;
  std::string contents = "scenario " + scenarioStamp + "\n";
  // The file is replaced as a whole, so the counts of all other identifiers have to be written
  // again too.
  for (const auto& [name, count] : counts) contents += standin::Escape(name) + " " + std::to_string(count) + "\n";
  standin::WriteFileAtomically(path, contents);
  return true;
}

// The open connections of this process and the holder of each printer's lock.
class Registry {
 public:
  ~Registry() {
    // The library may be unloaded with connections still open: stop their threads first.
    std::map<unsigned int, std::shared_ptr<Connection>> open;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      // The connections are moved out so that Stop runs without m_mutex. A callback still running
      // may call a BR_ function that needs this mutex, and joining its thread while holding it
      // would deadlock.
      open.swap(m_connections);
    }
    for (auto& entry : open) entry.second->Stop();
  }

  // Handles count up from 1, and closing a connection does not free its number for reuse, so an
  // old handle does not reach a newer connection.
  unsigned int Add(const Printer& printer) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const unsigned int handle = m_nextHandle++;
    m_connections[handle] = std::make_shared<Connection>(handle, printer);
    return handle;
  }

  // The caller gets shared ownership, so the connection stays alive during its call even if
  // another thread closes the handle meanwhile. An unknown handle gives null.
  std::shared_ptr<Connection> Find(unsigned int handle) {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : it->second;
  }

  // Takes the connection out and frees its printer lock in one step under m_mutex, so a closed
  // handle does not go on blocking the printer. The connection is still running when it is
  // returned; BR_Close stops it after the mutex is released.
  std::shared_ptr<Connection> Remove(unsigned int handle) {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto it = m_connections.find(handle);
    if (it == m_connections.end()) return nullptr;
    std::shared_ptr<Connection> connection = it->second;
    m_connections.erase(it);
    ReleaseLock(connection->Settings().identifier, handle);
    return connection;
  }

  // True when the printer's lock is free or held by `handle`.
  bool MayUse(const std::string& identifier, unsigned int handle) {
    // This only looks and takes nothing, so a handle may send without BR_Lock as long as no other
    // handle holds the printer.
    std::lock_guard<std::mutex> hold(m_mutex);
    auto it = m_lockHolders.find(identifier);
    return it == m_lockHolders.end() || it->second == handle;
  }

  bool Lock(const std::string& identifier, unsigned int handle) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // emplace leaves an existing holder in place: if handle 1 holds the lock, handle 2 gets false
    // and handle 1 keeps it. Locking again with the same handle succeeds but is not counted, so
    // one unlock frees it.
    auto [it, inserted] = m_lockHolders.emplace(identifier, handle);
    return inserted || it->second == handle;
  }

  void Unlock(const std::string& identifier, unsigned int handle) {
    std::lock_guard<std::mutex> hold(m_mutex);
    ReleaseLock(identifier, handle);
  }

 private:
  // Caller holds m_mutex.
  void ReleaseLock(const std::string& identifier, unsigned int handle) {
    auto it = m_lockHolders.find(identifier);
    // Only the holder can free the lock; for any other handle this does nothing. The mutex is not
    // taken here because Remove and Unlock already hold it and it is not recursive.
    if (it != m_lockHolders.end() && it->second == handle) m_lockHolders.erase(it);
  }

  std::mutex m_mutex;
  unsigned int m_nextHandle = 1;
  std::map<unsigned int, std::shared_ptr<Connection>> m_connections;
  std::map<std::string, unsigned int> m_lockHolders;
};

Registry& Connections() {
  // Built on first use, and C++ makes that initialization thread-safe, so the BR_ functions need
  // no set-up call before them.
  static Registry registry;
  return registry;
}

// A returned value replaces the normal result of the call, and no value means carry on. Without an
// identifier the "id" attribute is left out rather than passed as an empty text.
std::optional<unsigned int> Fault(const char* function, const std::string& identifier) {
  if (identifier.empty()) return standin::Faults::Consume(function);
  return standin::Faults::Consume(function, {{"id", identifier}});
}

std::string IdentifierOfHandle(const std::shared_ptr<Connection>& connection) {
  return connection ? connection->Settings().identifier : std::string();
}

// Journals a call on a handle and returns its code.
unsigned int Done(const char* function, unsigned int handle, unsigned int rc, const std::string& detail = "") {
  // With handle 1, rc 0 and no detail the line reads "BR_Close handle=1 rc=0x0"; a detail goes
  // before rc with its own space.
  Journal(std::string(function) + " handle=" + std::to_string(handle) + (detail.empty() ? "" : " " + detail) +
          " rc=" + Code(rc));
  return rc;
}

}  // namespace

// C linkage keeps the plain function names that a lookup by name needs, and default visibility
// exports them even if the library is built with hidden symbols.
#define BR_EXPORT extern "C" __attribute__((visibility("default")))

// The checks run in a fixed order: arguments, fault rule, printer, "not yet" count. A call ended
// by a fault therefore uses up none of the printer's "not yet" answers, and an identifier without
// a printer is never counted.
BR_EXPORT unsigned int BR_Open(BRConnectionDescriptor* descriptor, unsigned int* handle) {
  std::string identifier;
  unsigned int rc = kOk;
  // The identifier is read before `handle` is tested, so a call with a null handle pointer is
  // still journalled with its identifier.
  if (!IdentifierOf(descriptor, &identifier) || handle == nullptr) {
    rc = kBadArgument;
  } else if (std::optional<unsigned int> fault = Fault("BR_Open", identifier)) {
    rc = *fault;
  } else {
    // `printer` points into this local scenario, which must outlive its use. The connection keeps
    // its own copy of the printer, so it does not depend on the scenario after the open.
    const Scenario scenario = Scenario::Load();
    const Printer* printer = scenario.Find(identifier);
    if (printer == nullptr) {
      rc = kGeneralFailure;
    } else if (TakeNotYet(identifier, printer->openNotYet)) {
      rc = kOpenNotYet;
    } else {
      *handle = Connections().Add(*printer);
    }
  }
  // Refused calls are journalled as well, so a null descriptor has to be allowed for here and is
  // shown as mode 0.
  Journal("BR_Open id=" + standin::Escape(identifier) + " mode=" + std::to_string(descriptor ? descriptor->mode : 0) +
          " handle=" + std::to_string(rc == kOk ? *handle : 0) + " rc=" + Code(rc));
  return rc;
}

BR_EXPORT unsigned int BR_Close(unsigned int handle) {
  // Removing the handle first keeps new calls from finding the connection while it is being
  // stopped. A second close of the same handle finds nothing and answers kGeneralFailure.
  std::shared_ptr<Connection> connection = Connections().Remove(handle);
  if (connection) connection->Stop();
  return Done("BR_Close", handle, connection ? kOk : kGeneralFailure);
}

BR_EXPORT unsigned int BR_Lock(unsigned int handle) {
  std::shared_ptr<Connection> connection = Connections().Find(handle);
  // An unknown handle is answered before the fault rules are asked, so it does not use up a fault
  // meant for a real connection.
  if (!connection) return Done("BR_Lock", handle, kGeneralFailure);
  const std::string identifier = IdentifierOfHandle(connection);
  if (std::optional<unsigned int> fault = Fault("BR_Lock", identifier)) return Done("BR_Lock", handle, *fault);
  // The call does not wait for the lock: while another handle holds it, the answer is kBusy at
  // once and the caller has to try again.
  return Done("BR_Lock", handle, Connections().Lock(identifier, handle) ? kOk : kBusy);
}

BR_EXPORT unsigned int BR_Unlock(unsigned int handle) {
  std::shared_ptr<Connection> connection = Connections().Find(handle);
  // The answer is kOk for any open handle, even one that does not hold the lock, in which case
  // nothing changes.
  if (connection) Connections().Unlock(IdentifierOfHandle(connection), handle);
  return Done("BR_Unlock", handle, connection ? kOk : kGeneralFailure);
}

BR_EXPORT unsigned int BR_Send(unsigned int handle, unsigned int /*mode*/, unsigned int /*timeout*/,
                               const unsigned char* data, unsigned int length, unsigned int* sent) {
  // Cleared first, so every failing return leaves the caller with 0 bytes sent.
  if (sent != nullptr) *sent = 0;
  std::shared_ptr<Connection> connection = Connections().Find(handle);
  // Converted before the checks so that refused calls can show their bytes in the journal too;
  // null data appears as "-".
  const std::string bytes = data != nullptr ? Hex(data, length) : "-";
  if (!connection) return Done("BR_Send", handle, kGeneralFailure, "bytes=" + bytes);
  if (data == nullptr || sent == nullptr) return Done("BR_Send", handle, kBadArgument, "bytes=" + bytes);
  const std::string identifier = IdentifierOfHandle(connection);
  if (std::optional<unsigned int> fault = Fault("BR_Send", identifier)) return Done("BR_Send", handle, *fault);
  if (!Connections().MayUse(identifier, handle)) return Done("BR_Send", handle, kBusy, "bytes=" + bytes);
  *sent = length;
  const std::string given(reinterpret_cast<const char*>(data), length);
  for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i) {
    // The data must equal a whole command. A command split over two calls, or two joined in one,
    // matches nothing: such bytes are accepted as fully sent but get no reply.
    if (given != kCommandBytes[i]) continue;
    const Printer& printer = connection->Settings();
    // A short send still answers kOk but reports one byte less, such as 10 of 11, and queues no
    // reply. The caller can notice it only by comparing `sent` with the length.
    if (printer.shortSends.count(kCommands[i]) != 0) {
      *sent = length - 1;
    } else {
      // Deliver only queues the chunks. The callback gets them on the connection's thread,
      // possibly before this function has returned.
      connection->Deliver(printer.ReplyTo(kCommands[i]));
    }
  }
  return Done("BR_Send", handle, kOk, "bytes=" + bytes + " sent=" + std::to_string(*sent));
}

BR_EXPORT unsigned int BR_RegisterCallback(unsigned int /*reserved*/, unsigned int handle,
                                           printersim::Callback callback, void* context) {
  std::shared_ptr<Connection> connection = Connections().Find(handle);
  if (!connection) return Done("BR_RegisterCallback", handle, kGeneralFailure);
  if (std::optional<unsigned int> fault = Fault("BR_RegisterCallback", IdentifierOfHandle(connection))) {
    return Done("BR_RegisterCallback", handle, *fault);
  }
  if (callback == nullptr) return Done("BR_RegisterCallback", handle, kBadArgument);
  // Registering has to come before Deliver: the connection's thread drops chunks that fall due
  // while no callback is set, so the onRegister bytes could be lost the other way round.
  connection->RegisterCallback(callback, context);
  connection->Deliver(connection->Settings().onRegister);
  return Done("BR_RegisterCallback", handle, kOk);
}

BR_EXPORT unsigned int BR_UnRegisterCallback(unsigned int /*reserved*/, unsigned int handle) {
  std::shared_ptr<Connection> connection = Connections().Find(handle);
  // This can block until a running callback ends, so the caller must not hold a lock that its
  // callback needs. A handle with no callback registered also answers kOk.
  if (connection) connection->UnRegisterCallback();
  return Done("BR_UnRegisterCallback", handle, connection ? kOk : kGeneralFailure);
}

BR_EXPORT unsigned int BR_GetProperty(unsigned int handle, unsigned int /*group*/, unsigned int property,
                                      void* area) {
  std::shared_ptr<Connection> connection = Connections().Find(handle);
  if (!connection) return Done("BR_GetProperty", handle, kGeneralFailure);
  if (std::optional<unsigned int> fault = Fault("BR_GetProperty", IdentifierOfHandle(connection))) {
    return Done("BR_GetProperty", handle, *fault);
  }
  if (area == nullptr || property != kPowerProperty) return Done("BR_GetProperty", handle, kBadArgument);
  // Read only after all checks have passed, because each ReadPower call moves on through the
  // printer's list of states. A refused or faulted call does not skip a state.
  const unsigned int state = connection->ReadPower();
  static_cast<unsigned int*>(area)[0] = state;
  return Done("BR_GetProperty", handle, kOk, "power=" + std::to_string(state));
}

BR_EXPORT unsigned int BR_SetProperty(unsigned int handle, unsigned int group, unsigned int property,
                                      unsigned int value, unsigned int reserved) {
  std::shared_ptr<Connection> connection = Connections().Find(handle);
  const std::string detail = "values=" + std::to_string(group) + "," + std::to_string(property) + "," +
                             std::to_string(value) + "," + std::to_string(reserved);
  if (!connection) return Done("BR_SetProperty", handle, kGeneralFailure, detail);
  if (std::optional<unsigned int> fault = Fault("BR_SetProperty", IdentifierOfHandle(connection))) {
    return Done("BR_SetProperty", handle, *fault, detail);
  }
  // The values are only journalled. Nothing is stored, so a later BR_GetProperty is not affected
  // by them.
  return Done("BR_SetProperty", handle, kOk, detail);
}

BR_EXPORT unsigned int BR_IsPortAlive(BRConnectionDescriptor* descriptor) {
  std::string identifier;
  unsigned int rc = kOk;
  if (!IdentifierOf(descriptor, &identifier)) {
    rc = kBadArgument;
  } else if (std::optional<unsigned int> fault = Fault("BR_IsPortAlive", identifier)) {
    rc = *fault;
  } else {
    const Scenario scenario = Scenario::Load();
    const Printer* printer = scenario.Find(identifier);
    // Only this function looks at `present`; BR_Open does not, so a printer listed as not present
    // fails here but can still be opened. No handle is needed and no "not yet" answer is used up.
    rc = printer != nullptr && printer->present ? kOk : kGeneralFailure;
  }
  Journal("BR_IsPortAlive id=" + standin::Escape(identifier) + " rc=" + Code(rc));
  return rc;
}

// The entries have the types the kit binds them with (DeviceCommApi.h).
static_assert(std::is_same_v<decltype(&BR_Open), DeviceCommApi::OpenFunction>);
// Names with C linkage carry no parameter types, so a changed signature would still be found by
// name and fail only when called. These checks turn such a mismatch into a build error; a new
// entry point needs its own line.
static_assert(std::is_same_v<decltype(&BR_Close), DeviceCommApi::HandleFunction>);
static_assert(std::is_same_v<decltype(&BR_Lock), DeviceCommApi::HandleFunction>);
static_assert(std::is_same_v<decltype(&BR_Unlock), DeviceCommApi::HandleFunction>);
static_assert(std::is_same_v<decltype(&BR_Send), DeviceCommApi::SendFunction>);
static_assert(std::is_same_v<decltype(&BR_RegisterCallback), DeviceCommApi::RegisterCallbackFunction>);
static_assert(std::is_same_v<decltype(&BR_UnRegisterCallback), DeviceCommApi::UnRegisterCallbackFunction>);
static_assert(std::is_same_v<decltype(&BR_GetProperty), DeviceCommApi::GetPropertyFunction>);
static_assert(std::is_same_v<decltype(&BR_SetProperty), DeviceCommApi::SetPropertyFunction>);
static_assert(std::is_same_v<decltype(&BR_IsPortAlive), DeviceCommApi::IsPortAliveFunction>);
