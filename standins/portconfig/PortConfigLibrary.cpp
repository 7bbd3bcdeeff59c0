// libportconfig.so stand-in: the service's port configuration library, over PortStore.
//
// Contract kept (what the plug-in and the setup tools rely on):
//  - every function returns 0 on success; 0x80000009 with the size needed when a buffer is
//    missing or too small; 0x80000003 for a null argument; 0x80000001 when the port or item
//    does not exist or holds the other kind of value;
//  - BRD_EnumPortName gives the names one after another, each NUL-terminated, in creation
//    order; with no ports the size query answers 0 with size 0;
//  - BRD_AddPort creates a port named "PORT<n>", distinct from every existing name;
//  - changes persist in the state folder and are seen by every process.
// The capability functions of the real library are not provided.
//
// Fault rules (see StandinState.h) use the function names as given here, with the call
// attributes "port" and "item" where the function has them. The switch "enum-size-zero"
// makes the size query of BRD_EnumPortName answer 0 with size 0 even when ports exist.
#include <cstring>
#include <string>
#include <type_traits>

#include "PortConfigApi.h"
#include "PortStore.h"
#include "ResultCodes.h"
#include "StandinState.h"

namespace {

using ResultCode::kBadArgument;
using ResultCode::kBufferTooSmall;
using ResultCode::kGeneralFailure;
using ResultCode::kOk;

using standin::PortStore;
using standin::PortTable;
using standin::PortValue;
using standin::StoredPort;
using Attributes = std::map<std::string, std::string>;

// The attributes are what a fault rule's keys are compared with, as text.
Attributes PortAttributes(const char* port) { return {{"port", port != nullptr ? port : ""}}; }

// The item is given in decimal and compared as text, so a rule for item 16 must say item=16;
// item=0x10 does not match.
Attributes ItemAttributes(const char* port, unsigned int item) {
  return {{"port", port != nullptr ? port : ""}, {"item", std::to_string(item)}};
}

// Copies `bytes` plus a NUL into a caller's buffer of `*size` bytes, or reports the size.
unsigned int CopyOut(const std::string& bytes, unsigned int* size, char* buffer, bool terminate) {
  // *size is both input and output: the buffer's capacity on entry, the bytes needed on return,
  // whether or not the copy took place. For "abc" with a terminator 4 bytes are needed, so a
  // capacity of 3 copies nothing, sets *size to 4 and returns kBufferTooSmall.
  const unsigned int needed = static_cast<unsigned int>(bytes.size()) + (terminate ? 1 : 0);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return kBufferTooSmall;
  }
  // The length is explicit because binary values and name lists can hold NUL bytes.
  memcpy(buffer, bytes.data(), bytes.size());
  if (terminate) buffer[bytes.size()] = '\0';
  *size = needed;
  return kOk;
}

// Looks a value up; kind mismatches count as missing.
unsigned int ReadValue(const char* port, const std::function<const PortValue*(const StoredPort&)>& select,
                       PortValue::Kind kind, PortValue* out) {
  // Failure is the starting result, so every early return in the callback reports it; only a value
  // of the right kind changes it. A failed lookup leaves *out untouched.
  unsigned int rc = kGeneralFailure;
  PortStore().Read([&](const PortTable& table) {
    const StoredPort* stored = table.Find(port);
    if (stored == nullptr) return;
    // This pointer leads into the table lent to the callback, so the value is copied before the
    // callback ends.
    const PortValue* value = select(*stored);
    if (value == nullptr || value->kind != kind) return;
    *out = *value;
    rc = kOk;
  });
  return rc;
}

// Finds the port and changes it within one Update callback. Both flags are needed for success:
// found tells whether the port exists, saved whether Update succeeded. The write callback has no
// result of its own, so a caller that cares what it did must capture that itself, as
// BRD_DelCustomValue does.
unsigned int WriteValue(const char* port, const std::function<void(StoredPort&)>& write) {
  bool found = false;
  const bool saved = PortStore().Update([&](PortTable& table) {
    StoredPort* stored = table.Find(port);
    if (stored == nullptr) return false;
    found = true;
    write(*stored);
    return true;
  });
  return found && saved ? kOk : kGeneralFailure;
}

// Uses find so that a lookup never creates an entry; null means there is none. The pointer is good
// only while the map element exists.
const PortValue* FindIn(const std::map<unsigned int, PortValue>& items, unsigned int item) {
  auto it = items.find(item);
  return it == items.end() ? nullptr : &it->second;
}

const PortValue* FindIn(const std::map<std::string, PortValue>& custom, const std::string& key) {
  auto it = custom.find(key);
  return it == custom.end() ? nullptr : &it->second;
}

}  // namespace

// C linkage keeps the plain function name as the symbol, and default visibility keeps it exported
// even if the library is built with hidden symbols.
#define BRD_EXPORT extern "C" __attribute__((visibility("default")))

// Usually called twice: without a buffer for the size, then with one for the names. Ports PORT1
// and PORT2 give "PORT1", NUL, "PORT2", NUL, which is 12 bytes; no further NUL closes the list.
BRD_EXPORT unsigned int BRD_EnumPortName(char*, unsigned int* size, char* buffer) {
  if (size == nullptr) return kBadArgument;
  // The "buffer" attribute lets a rule hit only the size query (buffer=no) or only the fetch
  // (buffer=yes).
  if (auto fault = standin::Faults::Consume("BRD_EnumPortName", {{"buffer", buffer ? "yes" : "no"}})) return *fault;
  if (buffer == nullptr && standin::Faults::Has("enum-size-zero")) {
    *size = 0;
    return kOk;
  }
  std::string list;
  PortStore().Read([&list](const PortTable& table) {
    // Adding the character '\0' appends a real NUL; a string literal "\0" would append nothing.
    for (const StoredPort& port : table.ports) list += port.name + '\0';
  });
  // Handled apart because CopyOut answers every null buffer with kBufferTooSmall, while a size
  // query without ports has to succeed.
  if (list.empty() && buffer == nullptr) {
    *size = 0;
    return kOk;
  }
  // With a buffer but no ports, neither the buffer nor *size is changed.
  if (list.empty()) return kOk;
  // No terminator is asked for, since each name already brings its own.
  return CopyOut(list, size, buffer, false);
}

// Like the other entries, checks arguments first, then faults, then the store. A call refused for
// a null argument therefore uses up no "times" of a rule, and an injected fault leaves the outputs
// and the stored ports alone.
BRD_EXPORT unsigned int BRD_GetPortConfigNumber(char*, char* port, unsigned int item, unsigned int* value) {
  if (port == nullptr || value == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_GetPortConfigNumber", ItemAttributes(port, item))) return *fault;
  PortValue found;
  const unsigned int rc =
      ReadValue(port, [item](const StoredPort& p) { return FindIn(p.items, item); }, PortValue::kNumber, &found);
  // The caller's variable is written only on success; a missing item or one holding text leaves it
  // as it was.
  if (rc == kOk) *value = found.number;
  return rc;
}

BRD_EXPORT unsigned int BRD_GetPortConfigString(char*, char* port, unsigned int item, unsigned int* size,
                                                char* buffer) {
  if (port == nullptr || size == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_GetPortConfigString", ItemAttributes(port, item))) return *fault;
  PortValue found;
  const unsigned int rc =
      ReadValue(port, [item](const StoredPort& p) { return FindIn(p.items, item); }, PortValue::kText, &found);
  // The size includes the NUL, so a stored "abc" reports 4. A lookup failure returns before
  // CopyOut and leaves *size alone.
  return rc == kOk ? CopyOut(found.bytes, size, buffer, true) : rc;
}

BRD_EXPORT unsigned int BRD_SetPortConfigNumber(char*, char* port, unsigned int item, unsigned int value) {
  if (port == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_SetPortConfigNumber", ItemAttributes(port, item))) return *fault;
  // The assignment creates the item or replaces it together with its kind. After a number is set
  // over a text, BRD_GetPortConfigString fails for that item.
  return WriteValue(port, [&](StoredPort& p) { p.items[item] = PortValue{PortValue::kNumber, value, ""}; });
}

BRD_EXPORT unsigned int BRD_SetPortConfigString(char*, char* port, unsigned int item, char* text) {
  if (port == nullptr || text == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_SetPortConfigString", ItemAttributes(port, item))) return *fault;
  return WriteValue(port, [&](StoredPort& p) { p.items[item] = PortValue{PortValue::kText, 0, text}; });
}

BRD_EXPORT unsigned int BRD_DelPortConfig(char*, char* port, unsigned int item) {
  if (port == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_DelPortConfig", ItemAttributes(port, item))) return *fault;
  // The result of erase is ignored, so deleting an item that an existing port does not have still
  // succeeds, unlike BRD_DelCustomValue.
  return WriteValue(port, [&](StoredPort& p) { p.items.erase(item); });
}

// Creates a port only if its name can be handed to the caller. A query with a null buffer
// therefore just reports the size: for "PORT1" it sets *size to 6 and returns kBufferTooSmall, and
// no port is added.
BRD_EXPORT unsigned int BRD_AddPort(char*, unsigned int* size, char* buffer) {
  if (size == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_AddPort")) return *fault;
  unsigned int rc = kGeneralFailure;
  PortStore().Update([&](PortTable& table) {
    // The port is first added to a copy, because the name and its length are known only
    // afterwards. If the name does not fit, the copy is dropped and the real table stays
    // unchanged.
    PortTable trial = table;
    const std::string name = trial.AddGenerated().name;
    rc = CopyOut(name, size, buffer, true);
    if (rc != kOk) return false;
    table = trial;
    return true;
  });
  return rc;
}

BRD_EXPORT unsigned int BRD_DelPort(char*, char* port) {
  if (port == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_DelPort", PortAttributes(port))) return *fault;
  bool removed = false;
  // An assignment, not a comparison: the result of Remove is kept for the return code and also
  // handed to Update.
  PortStore().Update([&](PortTable& table) { return removed = table.Remove(port); });
  return removed ? kOk : kGeneralFailure;
}

BRD_EXPORT unsigned int BRD_SetCustomValueString(char*, char* port, char* key, char* text) {
  if (port == nullptr || key == nullptr || text == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_SetCustomValueString", PortAttributes(port))) return *fault;
  // Custom values live in a map of their own, keyed by text, so they cannot clash with numbered
  // items. The fault attributes name only the port, so a rule cannot single out a key.
  return WriteValue(port, [&](StoredPort& p) { p.custom[key] = PortValue{PortValue::kText, 0, text}; });
}

BRD_EXPORT unsigned int BRD_SetCustomValueNumber(char*, char* port, char* key, unsigned int value) {
  if (port == nullptr || key == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_SetCustomValueNumber", PortAttributes(port))) return *fault;
  return WriteValue(port, [&](StoredPort& p) { p.custom[key] = PortValue{PortValue::kNumber, value, ""}; });
}

BRD_EXPORT unsigned int BRD_SetCustomValueBinary(char*, char* port, char* key, unsigned int size,
                                                 unsigned char* data) {
  // Null data is accepted with size 0, which stores an empty binary value.
  if (port == nullptr || key == nullptr || (data == nullptr && size != 0)) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_SetCustomValueBinary", PortAttributes(port))) return *fault;
  // Built with an explicit length, so NUL bytes inside the data are kept.
  const std::string bytes(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  return WriteValue(port, [&](StoredPort& p) { p.custom[key] = PortValue{PortValue::kBinary, 0, bytes}; });
}

BRD_EXPORT unsigned int BRD_GetCustomValueString(char*, char* port, char* key, unsigned int* size, char* text) {
  if (port == nullptr || key == nullptr || size == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_GetCustomValueString", PortAttributes(port))) return *fault;
  PortValue found;
  const unsigned int rc =
      ReadValue(port, [key](const StoredPort& p) { return FindIn(p.custom, key); }, PortValue::kText, &found);
  // A value stored as binary or number counts as missing here, even if its bytes would read as
  // text.
  return rc == kOk ? CopyOut(found.bytes, size, text, true) : rc;
}

BRD_EXPORT unsigned int BRD_GetCustomValueNumber(char*, char* port, char* key, unsigned int* value) {
  if (port == nullptr || key == nullptr || value == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_GetCustomValueNumber", PortAttributes(port))) return *fault;
  PortValue found;
  const unsigned int rc =
      ReadValue(port, [key](const StoredPort& p) { return FindIn(p.custom, key); }, PortValue::kNumber, &found);
  if (rc == kOk) *value = found.number;
  return rc;
}

BRD_EXPORT unsigned int BRD_GetCustomValueBinary(char*, char* port, char* key, unsigned int* size,
                                                 unsigned char* data) {
  if (port == nullptr || key == nullptr || size == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_GetCustomValueBinary", PortAttributes(port))) return *fault;
  PortValue found;
  const unsigned int rc =
      ReadValue(port, [key](const StoredPort& p) { return FindIn(p.custom, key); }, PortValue::kBinary, &found);
  // Binary data gets no terminator, so *size is the exact byte count. An empty value still needs a
  // non-null buffer to return kOk; a null one gives kBufferTooSmall with size 0.
  return rc == kOk ? CopyOut(found.bytes, size, reinterpret_cast<char*>(data), false) : rc;
}

BRD_EXPORT unsigned int BRD_DelCustomValue(char*, char* port, char* key) {
  if (port == nullptr || key == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_DelCustomValue", PortAttributes(port))) return *fault;
  // WriteValue succeeds as soon as the port exists and is saved, so the flag is what reveals that
  // the key was absent.
  bool erased = false;
  const unsigned int rc = WriteValue(port, [&](StoredPort& p) { erased = p.custom.erase(key) > 0; });
  return rc == kOk && erased ? kOk : kGeneralFailure;
}

BRD_EXPORT unsigned int BRD_EnumCustomValue(char*, char* port, unsigned int* size, char* buffer) {
  if (port == nullptr || size == nullptr) return kBadArgument;
  if (auto fault = standin::Faults::Consume("BRD_EnumCustomValue", PortAttributes(port))) return *fault;
  std::string list;
  // Separates an unknown port, which is an error, from a port without custom values, which gives
  // an empty list.
  bool found = false;
  PortStore().Read([&](const PortTable& table) {
    if (const StoredPort* stored = table.Find(port)) {
      found = true;
      // The map yields keys in sorted order, not in the order they were set: "b" then "a" comes
      // out as "a", NUL, "b", NUL, 4 bytes.
      for (const auto& entry : stored->custom) list += entry.first + '\0';
    }
  });
  if (!found) return kGeneralFailure;
  // Here an empty list sets *size to 0 with or without a buffer, whereas BRD_EnumPortName does so
  // only without one.
  if (list.empty()) {
    *size = 0;
    return kOk;
  }
  return CopyOut(list, size, buffer, false);
}

// The entries have the types the kit binds them with (PortConfigApi.h).
static_assert(std::is_same_v<decltype(&BRD_EnumPortName), PortConfigApi::EnumPortNameFunction>);
// A signature that drifts from its declared type stops the build here; a symbol looked up by name
// at run time carries no type that could be checked.
static_assert(std::is_same_v<decltype(&BRD_GetPortConfigNumber), PortConfigApi::GetPortConfigNumberFunction>);
static_assert(std::is_same_v<decltype(&BRD_GetPortConfigString), PortConfigApi::GetPortConfigStringFunction>);
static_assert(std::is_same_v<decltype(&BRD_SetPortConfigNumber), PortConfigApi::SetPortConfigNumberFunction>);
static_assert(std::is_same_v<decltype(&BRD_SetPortConfigString), PortConfigApi::SetPortConfigStringFunction>);
static_assert(std::is_same_v<decltype(&BRD_AddPort), PortConfigApi::AddPortFunction>);
static_assert(std::is_same_v<decltype(&BRD_DelPort), PortConfigApi::DelPortFunction>);
static_assert(std::is_same_v<decltype(&BRD_DelPortConfig), PortConfigApi::DelPortConfigFunction>);
static_assert(std::is_same_v<decltype(&BRD_SetCustomValueBinary), PortConfigApi::SetCustomValueBinaryFunction>);
static_assert(std::is_same_v<decltype(&BRD_SetCustomValueString), PortConfigApi::SetCustomValueStringFunction>);
static_assert(std::is_same_v<decltype(&BRD_SetCustomValueNumber), PortConfigApi::SetCustomValueNumberFunction>);
static_assert(std::is_same_v<decltype(&BRD_GetCustomValueBinary), PortConfigApi::GetCustomValueBinaryFunction>);
static_assert(std::is_same_v<decltype(&BRD_GetCustomValueString), PortConfigApi::GetCustomValueStringFunction>);
static_assert(std::is_same_v<decltype(&BRD_GetCustomValueNumber), PortConfigApi::GetCustomValueNumberFunction>);
static_assert(std::is_same_v<decltype(&BRD_DelCustomValue), PortConfigApi::DelCustomValueFunction>);
static_assert(std::is_same_v<decltype(&BRD_EnumCustomValue), PortConfigApi::EnumCustomValueFunction>);
