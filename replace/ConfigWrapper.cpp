/*
 * Passes port configuration calls on to a shared library opened at run time, and splits lists of
 * UTF-16LE names into UTF-8 strings. Initialize stores the library handle in m_library, Forward
 * resolves a function name against it for each call, and Terminate closes and clears it.
 * Initialize must therefore succeed before a forwarding method can reach the library. No resolved
 * address is kept between calls, so none can go stale when the library is unloaded and loaded
 * again. The name splitting is static and needs neither an object nor the library.
 */
#include "ConfigWrapper.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "PluginLog.h"
#include "UnicodeCodec.h"

namespace {

constexpr char kLibraryFolder[] = "/opt/norde/brindle/";
constexpr char kLibraryName[] = "libportconfig.so";
constexpr size_t kPathArea = 4096;

}  // namespace

// Nothing is opened here. With a null handle the destructor has nothing to free, so an object that
// was never initialized can be destroyed.
CConfigWrapper::CConfigWrapper(void* module) : m_module(module), m_library(nullptr) {}

// The qualified name spells out what holds in a destructor anyway: an override of Terminate in a
// derived class is not run at this point.
CConfigWrapper::~CConfigWrapper() { CConfigWrapper::Terminate(); }

unsigned int CConfigWrapper::Initialize() {
  char path[kPathArea];
  // The joined path takes 35 characters and its NUL, far below the size of the area.
  snprintf(path, sizeof path, "%s%s", kLibraryFolder, kLibraryName);
  // With lazy binding, a function the library itself needs but cannot find shows up at its first
  // call, not here. Deep binding makes the library prefer its own symbols to global ones of the
  // same name in the host process.
  m_library = FUNCTIONS::LoadLibrary(path, RTLD_LAZY | RTLD_DEEPBIND);
  if (m_library == nullptr) {
    LogPortConfigLoadError(g_LogWrapper, path);
    return ResultCode::kPortLibraryMissing;
  }
  return ResultCode::kOk;
}

unsigned int CConfigWrapper::Terminate() {
  // The test and the reset below belong together: without clearing the handle, the destructor
  // would free it a second time after an explicit Terminate.
  if (m_library != nullptr) {
    FUNCTIONS::FreeLibrary(m_library);
    m_library = nullptr;
  }
  return ResultCode::kOk;
}

namespace api = PortConfigApi;

// The template is defined in this source file, so only code here can instantiate it from a new
// signature. Function and the name string must describe the same library function: the cast
// accepts any type, and a mismatch would show only as a bad call at run time.
template <typename Function, typename... Args>
unsigned int CConfigWrapper::Forward(const char* function, Args... args) {
  auto entry = reinterpret_cast<Function>(FUNCTIONS::GetProcAddress(m_library, function));
  // A missing function gives the same code as a library that failed to load, so a caller cannot
  // tell the two apart by the result.
  if (entry == nullptr) return ResultCode::kPortLibraryMissing;
  return entry(args...);
}

// This is the pattern for all the forwarding methods: a function type from PortConfigApi, the
// exported name, then the parameters in the order of that type. A new one needs all three.
unsigned int CConfigWrapper::EnumPortName(char* reserved, unsigned int* size, char* buffer) {
  return Forward<api::EnumPortNameFunction>("BRD_EnumPortName", reserved, size, buffer);
}

unsigned int CConfigWrapper::GetPortConfigNumber(char* reserved, char* port, unsigned int item,
                                                 unsigned int* value) {
  return Forward<api::GetPortConfigNumberFunction>("BRD_GetPortConfigNumber", reserved, port, item, value);
}

unsigned int CConfigWrapper::GetPortConfigString(char* reserved, char* port, unsigned int item,
                                                 unsigned int* size, char* buffer) {
  return Forward<api::GetPortConfigStringFunction>("BRD_GetPortConfigString", reserved, port, item, size, buffer);
}

unsigned int CConfigWrapper::SetPortConfigNumber(char* reserved, char* port, unsigned int item,
                                                 unsigned int value) {
  return Forward<api::SetPortConfigNumberFunction>("BRD_SetPortConfigNumber", reserved, port, item, value);
}

unsigned int CConfigWrapper::SetPortConfigString(char* reserved, char* port, unsigned int item, char* text) {
  return Forward<api::SetPortConfigStringFunction>("BRD_SetPortConfigString", reserved, port, item, text);
}

unsigned int CConfigWrapper::AddPort(char* reserved, unsigned int* size, char* buffer) {
  return Forward<api::AddPortFunction>("BRD_AddPort", reserved, size, buffer);
}

unsigned int CConfigWrapper::DelPort(char* reserved, char* port) {
  return Forward<api::DelPortFunction>("BRD_DelPort", reserved, port);
}

unsigned int CConfigWrapper::GetPortCapabilityValue(char* reserved, char* port, unsigned int capability,
                                                    unsigned int index, unsigned int* value) {
  return Forward<api::GetPortCapabilityValueFunction>("BRD_GetPortCapabilityValue", reserved, port, capability, index,
                                                      value);
}

// There is no port here. The default, the range and the enumeration are asked for by capability
// alone, whereas GetPortCapabilityValue also takes a port and an index.
unsigned int CConfigWrapper::GetPortCapabilityDefault(char* reserved, unsigned int capability,
                                                      unsigned int* value) {
  return Forward<api::GetPortCapabilityDefaultFunction>("BRD_GetPortCapabilityDefault", reserved, capability, value);
}

unsigned int CConfigWrapper::GetPortCapabilityRange(char* reserved, unsigned int capability,
                                                    unsigned int* minimum, unsigned int* maximum) {
  return Forward<api::GetPortCapabilityRangeFunction>("BRD_GetPortCapabilityRange", reserved, capability, minimum,
                                                      maximum);
}

unsigned int CConfigWrapper::EnumPortCapabilityValue(char* reserved, unsigned int capability,
                                                     unsigned int* size, unsigned int* values) {
  return Forward<api::EnumPortCapabilityValueFunction>("BRD_EnumPortCapabilityValue", reserved, capability, size,
                                                       values);
}

unsigned int CConfigWrapper::DelPortConfig(char* reserved, char* port, unsigned int item) {
  return Forward<api::DelPortConfigFunction>("BRD_DelPortConfig", reserved, port, item);
}

// The size goes by value here, but by pointer in GetCustomValueBinary, where the library can write
// to it.
unsigned int CConfigWrapper::SetCustomValueBinary(char* reserved, char* port, char* key, unsigned int size,
                                                  unsigned char* data) {
  return Forward<api::SetCustomValueBinaryFunction>("BRD_SetCustomValueBinary", reserved, port, key, size, data);
}

unsigned int CConfigWrapper::SetCustomValueString(char* reserved, char* port, char* key, char* text) {
  return Forward<api::SetCustomValueStringFunction>("BRD_SetCustomValueString", reserved, port, key, text);
}

unsigned int CConfigWrapper::SetCustomValueNumber(char* reserved, char* port, char* key, unsigned int value) {
  return Forward<api::SetCustomValueNumberFunction>("BRD_SetCustomValueNumber", reserved, port, key, value);
}

unsigned int CConfigWrapper::GetCustomValueBinary(char* reserved, char* port, char* key, unsigned int* size,
                                                  unsigned char* data) {
  return Forward<api::GetCustomValueBinaryFunction>("BRD_GetCustomValueBinary", reserved, port, key, size, data);
}

unsigned int CConfigWrapper::GetCustomValueString(char* reserved, char* port, char* key, unsigned int* size,
                                                  char* text) {
  return Forward<api::GetCustomValueStringFunction>("BRD_GetCustomValueString", reserved, port, key, size, text);
}

unsigned int CConfigWrapper::GetCustomValueNumber(char* reserved, char* port, char* key, unsigned int* value) {
  return Forward<api::GetCustomValueNumberFunction>("BRD_GetCustomValueNumber", reserved, port, key, value);
}

unsigned int CConfigWrapper::DelCustomValue(char* reserved, char* port, char* key) {
  return Forward<api::DelCustomValueFunction>("BRD_DelCustomValue", reserved, port, key);
}

unsigned int CConfigWrapper::EnumCustomValue(char* reserved, char* port, unsigned int* size, char* buffer) {
  return Forward<api::EnumCustomValueFunction>("BRD_EnumCustomValue", reserved, port, size, buffer);
}

// For the units A, B, 0, C, 0, 0 (12 bytes) the first pass takes "AB" and moves to index 3, the
// second takes "C" and moves to index 5, and the zero there ends the list with a result of 2.
// Names already in the list are kept.
unsigned int CConfigWrapper::ParseString(char* buffer, unsigned int byteCount, std::list<std::string>& names,
                                         unsigned int maxNames) {
  if (buffer == nullptr) return 0;
  // Unsigned bytes keep values from 0x80 up from being sign-extended when two of them are joined
  // into a unit.
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
  // An odd last byte is dropped: 7 bytes count as 3 units.
  const unsigned int unitCount = byteCount / 2;
  // Joining the bytes by hand, low byte first, works for a buffer at any address and on a host of
  // either byte order.
  auto unitAt = [bytes](unsigned int i) { return static_cast<unsigned int>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  unsigned int taken = 0;
  unsigned int i = 0;
  // The bound is tested before the unit is read, so nothing past the counted bytes is touched.
  while (i < unitCount && unitAt(i) != 0 && (maxNames == 0 || taken < maxNames)) {
    std::u16string units;
    // A last name without a terminator ends at the bound and is still taken.
    for (; i < unitCount && unitAt(i) != 0; ++i) units += static_cast<char16_t>(unitAt(i));
    names.push_back(unicode::Utf16ToUtf8(units.data(), units.size()));  // a lone surrogate becomes U+FFFD
    ++taken;
    // After an unterminated last name this goes one past unitCount, which the loop's "less than"
    // test handles.
    ++i;  // past the terminator
  }
  return taken;
}
