// "PortConfig.DLL" stand-in: the entries of the service's Windows port configuration library
// that the setup tool uses, over the port table of the state folder (WinStandinState.h).
//
// Texts are UTF-16 and sizes count 16-bit characters; names are kept as UTF-8 in the table.
// Every entry answers 0 on success, 0x80000009 with the count needed when the buffer is null
// or too small, 0x80000003 for a null argument, 0x80000001 when the port or item is missing or
// holds the other kind of value. BRD_EnumPortName gives the names in table order, each
// followed by a zero; with no ports its size query answers 0 with count 0. BRD_DelPort
// records each deletion in "calls". Fault rules use the function names with the attributes
// "port" (the UTF-8 name, escaped in the rule), "item" and, for BRD_EnumPortName, "buffer" (yes/no); the
// switch "enum-size-zero" makes the size query answer 0 with count 0 even when ports exist.
#include <cstring>
#include <string>

#include "ResultCodes.h"
#include "StandinExport.h"
#include "WinStandinState.h"

namespace {

using ResultCode::kBadArgument;
using ResultCode::kBufferTooSmall;
using ResultCode::kGeneralFailure;
using ResultCode::kOk;

std::string NameOf(const BrdChar* port) {
  std::u16string units;
  for (const BrdChar* p = port; *p; ++p) units += static_cast<char16_t>(*p);
  return winstandin::Utf8Of(units);
}

std::map<std::string, std::string> ItemCall(const std::string& port, unsigned int item) {
  return {{"port", port}, {"item", std::to_string(item)}};
}

unsigned int CopyOut(const std::u16string& units, unsigned int* count, BrdChar* buffer) {
  const unsigned int needed = static_cast<unsigned int>(units.size());
  if (buffer == nullptr || *count < needed) {
    *count = needed;
    return kBufferTooSmall;
  }
  for (size_t i = 0; i < units.size(); ++i) buffer[i] = static_cast<BrdChar>(units[i]);
  *count = needed;
  return kOk;
}

}  // namespace

#ifndef STANDIN_WITHOUT_BRD_EnumPortName
STANDIN_EXPORT unsigned int BRD_CALL BRD_EnumPortName(BrdChar*, unsigned int* count, BrdChar* buffer) {
  if (count == nullptr) return kBadArgument;
  if (auto fault = winstandin::ConsumeFault("BRD_EnumPortName", {{"buffer", buffer ? "yes" : "no"}})) return *fault;
  const winstandin::PortFile ports;
  std::u16string list;
  for (const std::string& name : ports.Names()) list += winstandin::Utf16Of(name) + u'\0';
  if (buffer == nullptr && (list.empty() || winstandin::HasFlag("enum-size-zero"))) {
    *count = 0;
    return kOk;
  }
  return CopyOut(list, count, buffer);
}
#endif

#ifndef STANDIN_WITHOUT_BRD_GetPortConfigNumber
STANDIN_EXPORT unsigned int BRD_CALL BRD_GetPortConfigNumber(BrdChar*, const BrdChar* port, unsigned int item,
                                                             unsigned int* value) {
  if (port == nullptr || value == nullptr) return kBadArgument;
  const std::string name = NameOf(port);
  if (auto fault = winstandin::ConsumeFault("BRD_GetPortConfigNumber", ItemCall(name, item))) return *fault;
  winstandin::PortItem found;
  if (!winstandin::PortFile().Item(name, item, &found) || !found.isNumber) return kGeneralFailure;
  *value = found.number;
  return kOk;
}
#endif

#ifndef STANDIN_WITHOUT_BRD_GetPortConfigString
STANDIN_EXPORT unsigned int BRD_CALL BRD_GetPortConfigString(BrdChar*, const BrdChar* port, unsigned int item,
                                                             unsigned int* count, BrdChar* buffer) {
  if (port == nullptr || count == nullptr) return kBadArgument;
  const std::string name = NameOf(port);
  if (auto fault = winstandin::ConsumeFault("BRD_GetPortConfigString", ItemCall(name, item))) return *fault;
  winstandin::PortItem found;
  if (!winstandin::PortFile().Item(name, item, &found) || found.isNumber) return kGeneralFailure;
  return CopyOut(winstandin::Utf16Of(found.text) + u'\0', count, buffer);
}
#endif

#ifndef STANDIN_WITHOUT_BRD_DelPort
STANDIN_EXPORT unsigned int BRD_CALL BRD_DelPort(BrdChar*, const BrdChar* port) {
  if (port == nullptr) return kBadArgument;
  const std::string name = NameOf(port);
  if (auto fault = winstandin::ConsumeFault("BRD_DelPort", {{"port", name}})) return *fault;
  winstandin::PortFile ports;
  if (!ports.Delete(name)) return kGeneralFailure;
  winstandin::LogCall("BRD_DelPort " + winstandin::Escape(name));
  return kOk;
}
#endif
