// The registry of the simulated machine ("registry" file): keys and typed values.
//
// Keys are full paths below a root ("HKLM\SOFTWARE\..."), compared without regard to case;
// values keep their type and raw bytes (strings as UTF-16LE, as Windows stores them). A
// 32-bit program on 64-bit Windows sees "HKLM\SOFTWARE\X" at "HKLM\SOFTWARE\WOW6432Node\X"
// unless it opens a key with KEY_WOW64_64KEY.
#ifndef BRINDLE_WINPLAT_SIM_REGISTRY_H_
#define BRINDLE_WINPLAT_SIM_REGISTRY_H_

#include <optional>
#include <string>

#include "Win32Types.h"

namespace winplat {
namespace sim {

struct RegistryValue {
  DWORD type = REG_NONE;
  std::string data;  // raw bytes
};

// Direct access to the stored registry by physical key path, for set-up and inspection.
class RegistryStore {
 public:
  static bool KeyExists(const std::string& keyPath);
  // Creates the key and its parents.
  static void CreateKey(const std::string& keyPath);
  // Removes the key with its values and subkeys.
  static void DeleteKey(const std::string& keyPath);
  static std::optional<RegistryValue> GetValue(const std::string& keyPath, const std::string& name);
  // Creates the key when it is missing.
  static void SetValue(const std::string& keyPath, const std::string& name, const RegistryValue& value);
  static bool DeleteValue(const std::string& keyPath, const std::string& name);
  // The key path a program of this process sees for `keyPath` (WOW64 registry view).
  static std::string ViewedPath(const std::string& keyPath, REGSAM access);
};

// Helpers for string values: UTF-16LE bytes with a terminator, and back (up to the first
// NUL character).
std::string RegistryString(const std::string& utf8);
std::string StringOfRegistry(const std::string& data);

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_REGISTRY_H_
