/*
 * Keeps keys and values as records of one "registry" list and serves the Reg* calls from it. An
 * open or create call turns a root or handle plus a subkey into a physical path, applies the WOW64
 * view, and stores that path in a new handle. Value calls then use the handle's path as it is,
 * without redirecting again. Changes load the whole list, edit it and save it under MachineLock;
 * some callers already hold that lock, so it has to allow nesting.
 */
#include "Registry.h"

#include <cstring>

#include "Faults.h"
#include "Handles.h"
#include "MachineState.h"
#include "Services.h"
#include "Text.h"
#include "Win32Api.h"

namespace winplat {
namespace sim {

namespace {

// A key path without separators at its ends and with single separators.
std::string CleanPath(const std::string& path) {
  std::string clean;
  for (char c : path) {
    if (c == '/') c = '\\';
    // Drops a separator at the start or right after another one. "\HKLM//Run\" becomes "HKLM\Run"
    // once the loop below has removed the last separator.
    if (c == '\\' && (clean.empty() || clean.back() == '\\')) continue;
    clean += c;
  }
  while (!clean.empty() && clean.back() == '\\') clean.pop_back();
  return clean;
}

// Both sides are cleaned first, so stored and given paths may differ in slashes, doubled
// separators and case.
bool SameKey(const std::string& left, const std::string& right) { return EqualNoCase(CleanPath(left), CleanPath(right)); }

// The separator added to the prefix keeps siblings out: "HKLM\AppData" is not below "HKLM\App". A
// key is not below itself either, so DeleteKey tests for equality separately.
bool IsBelow(const std::string& path, const std::string& ancestor) {
  const std::string prefix = CleanPath(ancestor) + "\\";
  return StartsWithNoCase(CleanPath(path), prefix);
}

}  // namespace

bool RegistryStore::KeyExists(const std::string& keyPath) {
  MachineLock lock;
  for (const Record& record : LoadRecords("registry")) {
    if (record.kind == "key" && SameKey(record.Get("path"), keyPath)) return true;
  }
  return false;
}

// Keys that exist already keep their records, so creating a key twice adds nothing.
void RegistryStore::CreateKey(const std::string& keyPath) {
  MachineLock lock;
  std::vector<Record> records = LoadRecords("registry");
  const std::string path = CleanPath(keyPath);
  // Visits each leading part of the path, parents first. For "HKLM\A\B" the separators at 4 and 6
  // give "HKLM" and "HKLM\A"; then find returns npos, substr takes the whole path and the loop
  // ends.
  for (size_t end = path.find('\\'); ; end = path.find('\\', end + 1)) {
    const std::string part = path.substr(0, end);
    bool exists = false;
    for (const Record& record : records) exists = exists || (record.kind == "key" && SameKey(record.Get("path"), part));
    if (!exists) records.push_back(Record{"key", {{"path", part}}});
    if (end == std::string::npos) break;
  }
  SaveRecords("registry", records);
}

void RegistryStore::DeleteKey(const std::string& keyPath) {
  MachineLock lock;
  std::vector<Record> kept;
  for (const Record& record : LoadRecords("registry")) {
    // Key records hold their location in "path", value records in "key". Picking the right field
    // lets one test remove the key, its subkeys and the values of both.
    const std::string path = record.kind == "key" ? record.Get("path") : record.Get("key");
    if (!SameKey(path, keyPath) && !IsBelow(path, keyPath)) kept.push_back(record);
  }
  SaveRecords("registry", kept);
}

// Yields nullopt both for a missing key and for a missing value; an existing value with no data
// comes back with an empty string.
std::optional<RegistryValue> RegistryStore::GetValue(const std::string& keyPath, const std::string& name) {
  MachineLock lock;
  for (const Record& record : LoadRecords("registry")) {
    if (record.kind == "value" && SameKey(record.Get("key"), keyPath) && EqualNoCase(record.Get("name"), name)) {
      return RegistryValue{static_cast<DWORD>(ParseNumber(record.Get("type"))), BytesOfHex(record.Get("data"))};
    }
  }
  return std::nullopt;
}

void RegistryStore::SetValue(const std::string& keyPath, const std::string& name, const RegistryValue& value) {
  MachineLock lock;
  // Must run before the list is loaded, because it saves the list itself. With a copy loaded
  // earlier, the save below would drop the keys just created.
  CreateKey(keyPath);
  std::vector<Record> records = LoadRecords("registry");
  Record entry{"value", {{"key", CleanPath(keyPath)}, {"name", name}, {"type", std::to_string(value.type)}, {"data", HexOf(value.data)}}};
  bool replaced = false;
  for (Record& record : records) {
    if (record.kind == "value" && SameKey(record.Get("key"), keyPath) && EqualNoCase(record.Get("name"), name)) {
      record = entry;
      replaced = true;
    }
  }
  if (!replaced) records.push_back(entry);
  SaveRecords("registry", records);
}

// Returns whether a record matched. The list is saved in either case, unchanged when the value was
// missing.
bool RegistryStore::DeleteValue(const std::string& keyPath, const std::string& name) {
  MachineLock lock;
  std::vector<Record> kept;
  bool found = false;
  for (const Record& record : LoadRecords("registry")) {
    const bool match = record.kind == "value" && SameKey(record.Get("key"), keyPath) && EqualNoCase(record.Get("name"), name);
    found = found || match;
    if (!match) kept.push_back(record);
  }
  SaveRecords("registry", kept);
  return found;
}

std::string RegistryStore::ViewedPath(const std::string& keyPath, REGSAM access) {
  const std::string path = CleanPath(keyPath);
  // KEY_WOW64_64KEY asks for the physical path, so it switches redirection off for a 32-bit
  // program.
  if (!IsWow64() || (access & KEY_WOW64_64KEY) != 0) return path;
  const std::string software = "HKLM\\SOFTWARE\\";
  // The prefix ends in a separator, so "HKLM\SOFTWARE" itself is not redirected, only what lies
  // below it. Paths already under WOW6432Node stay as they are, or the node would be inserted
  // twice.
  if (!StartsWithNoCase(path, software) || StartsWithNoCase(path, software + "WOW6432Node")) return path;
  return path.substr(0, software.size()) + "WOW6432Node\\" + path.substr(software.size());
}

// Writes the low byte first whatever the host's byte order: "A" becomes 41 00, followed by the
// terminator 00 00.
std::string RegistryString(const std::string& utf8) {
  const WideText wide = Widen(utf8);
  std::string bytes;
  for (WCHAR c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes + std::string(2, '\0');
}

std::string StringOfRegistry(const std::string& data) {
  WideText wide;
  // The bound i + 1 leaves out an odd last byte, which cannot form a character. Data without a
  // terminator is read to its end.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    // The casts to unsigned char stop bytes from 0x80 up from being sign-extended into the other
    // half of the character.
    const WCHAR c = static_cast<WCHAR>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
    if (c == 0) break;
    wide += c;
  }
  return Narrow(wide);
}

}  // namespace sim
}  // namespace winplat

using namespace winplat::sim;

namespace {

// What an open HKEY refers to. The access mask is kept so that keys opened through this handle
// take over its WOW64 view.
class KeyHandle : public HandleObject {
 public:
  KeyHandle(std::string path, REGSAM access) : path(std::move(path)), access(access) {}
  std::string path;  // physical path
  REGSAM access;
};

// The physical path of `key` + `subKey` as this process sees it; "" for a bad handle.
std::string ResolveKey(HKEY key, LPCWSTR subKey, REGSAM access) {
  std::string base;
  REGSAM view = access;
  if (key == HKEY_LOCAL_MACHINE) {
    base = "HKLM";
  } else if (key == HKEY_CURRENT_USER) {
    base = "HKCU";
  } else if (key == HKEY_CLASSES_ROOT) {
    base = "HKCR";
  } else if (key == HKEY_USERS) {
    base = "HKU";
  } else if (KeyHandle* handle = FindHandle<KeyHandle>(key)) {
    base = handle->path;
    // A subkey opened through a handle keeps the view the parent was opened with, even when the
    // new call names none.
    view |= handle->access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    if (StartsWithNoCase(base, "HKLM\\SOFTWARE\\WOW6432Node")) view |= KEY_WOW64_64KEY;  // already redirected
  } else {
    return "";
  }
  const std::string sub = Narrow(subKey);
  // Without a subkey the result is the key itself, so a call can open a second handle to the same
  // key.
  return RegistryStore::ViewedPath(sub.empty() ? base : base + "\\" + sub, view);
}

// Shared by both open calls; `function` is the name under which a fault can be injected. The
// result is cleared before the checks that follow, so the caller holds a null key after a failure.
// A fault is asked for before the lookup and can therefore replace ERROR_FILE_NOT_FOUND.
LSTATUS OpenKey(HKEY key, LPCWSTR subKey, REGSAM access, PHKEY result, const char* function) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::string path = ResolveKey(key, subKey, access);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  DWORD code = 0;
  if (InjectFault(function, {{"path", path}}, &code)) return static_cast<LSTATUS>(code);
  if (!RegistryStore::KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  *result = static_cast<HKEY>(OpenHandle(std::make_unique<KeyHandle>(path, access)));
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  return OpenKey(key, subKey, KEY_ALL_ACCESS, result, "RegOpenKeyW");
}

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return OpenKey(key, subKey, desired, result, "RegOpenKeyExW");
}

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::string path = ResolveKey(key, subKey, desired);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  DWORD code = 0;
  if (InjectFault("RegCreateKeyExW", {{"path", path}}, &code)) return static_cast<LSTATUS>(code);
  // Held over the test and the creation, so that the disposition reported matches what this call
  // did.
  MachineLock lock;
  const bool existed = RegistryStore::KeyExists(path);
  if (!existed) RegistryStore::CreateKey(path);
  if (disposition != nullptr) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = static_cast<HKEY>(OpenHandle(std::make_unique<KeyHandle>(path, desired)));
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  KeyHandle* handle = FindHandle<KeyHandle>(key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  const std::string name = Narrow(valueName);
  DWORD code = 0;
  if (InjectFault("RegQueryValueExW", {{"path", handle->path}, {"name", name}}, &code)) return static_cast<LSTATUS>(code);
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  const std::optional<RegistryValue> value = RegistryStore::GetValue(handle->path, name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = value->type;
  const DWORD size = static_cast<DWORD>(value->data.size());
  // Null data is a size query: it succeeds and reports the bytes needed, if the caller gave a
  // place for them.
  if (data == nullptr) {
    if (dataSize != nullptr) *dataSize = size;
    return ERROR_SUCCESS;
  }
  // With too small a buffer the caller gets the needed size and the type, but no part of the data.
  if (*dataSize < size) {
    *dataSize = size;
    return ERROR_MORE_DATA;
  }
  memcpy(data, value->data.data(), size);
  *dataSize = size;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  KeyHandle* handle = FindHandle<KeyHandle>(key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  const std::string name = Narrow(valueName);
  DWORD code = 0;
  if (InjectFault("RegSetValueExW", {{"path", handle->path}, {"name", name}}, &code)) return static_cast<LSTATUS>(code);
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  // The handle's path is already physical. SetValue creates the key if it was deleted after the
  // handle was opened.
  RegistryStore::SetValue(handle->path, name, RegistryValue{type, std::string(reinterpret_cast<const char*>(data), dataSize)});
  LogCall("RegSetValueExW", {{"key", handle->path}, {"name", name}});
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  KeyHandle* handle = FindHandle<KeyHandle>(key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  const std::string name = Narrow(valueName);
  DWORD code = 0;
  if (InjectFault("RegDeleteValueW", {{"path", handle->path}, {"name", name}}, &code)) return static_cast<LSTATUS>(code);
  return RegistryStore::DeleteValue(handle->path, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  // The roots are constants without a handle object, so there is nothing to release.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT || key == HKEY_USERS) {
    return ERROR_SUCCESS;
  }
  // The typed lookup refuses handles of other kinds, which this call must not close.
  if (FindHandle<KeyHandle>(key) == nullptr) return ERROR_INVALID_HANDLE;
  CloseHandleObject(key);
  return ERROR_SUCCESS;
}
