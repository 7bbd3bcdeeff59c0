// The port rule of the setup tools: which of the service's ports the kit keeps and which it
// deletes. linsetup applies it to byte names (char), winsetup to 16-bit ones (WCHAR); each
// reads the kit's list files its own way.
//
// A port is examined only when its type (item 0) reads as 3 and its device ID (item 3) can be
// read; otherwise it stays. An examined port stays when a line of the device ID list reads, as
// a leading decimal number, as its device ID, or when its device name (item 4) is listed: from
// service version Kit::kModelConstantVersion on any prefix of the model constant (the empty
// name too) is listed, and a line of the model list, cut at its first CR and then at its first
// LF, lists every name it begins with. Every other examined port is deleted, also when its name
// cannot be read. The device ID list is opened for every examined port, the model list for
// every port whose name was read; a list that cannot be opened fails the port, as does a name
// buffer that cannot be had.
//
// `Port` is a tool's view of one port and of the kit folder:
//   using Char = ...;
//   unsigned int GetNumber(unsigned int item, unsigned int* value);       the library's result
//   unsigned int GetString(unsigned int item, unsigned int* count, Char* buffer);
//   template <typename Scan> bool ReadList(const Char* name, Scan scan);  false when the list
//       cannot be opened; otherwise calls scan(lines), where lines.Next(Char (&)[kLineCapacity])
//       reads the next line, or the next piece of a longer one, and is false at the end
//   static unsigned int LeadingNumber(const Char* line);                  as the tool's runtime
#ifndef BRINDLE_TOOLS_COMMON_PORTRULE_H_
#define BRINDLE_TOOLS_COMMON_PORTRULE_H_

#include <cstddef>
#include <exception>
#include <limits>
#include <vector>

#include "KitConstants.h"
#include "ResultCodes.h"

namespace PortRule {

constexpr unsigned int kPortTypeItem = 0;
constexpr unsigned int kDeviceIdItem = 3;
constexpr unsigned int kDeviceNameItem = 4;
// The port type the rule examines; ports of other types stay.
constexpr unsigned int kExaminedPortType = 3;
// List lines are read in pieces of at most kLineCapacity - 1 characters.
constexpr int kLineCapacity = 256;

enum class Verdict { kKeep, kDelete, kFail };

// Whether `text` begins with the whole of `prefix`.
template <typename Char>
bool BeginsWith(const Char* text, const Char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// Whether a line of the model list lists `name`; the line is cut at its first CR, then at its
// first LF.
template <typename Char>
bool LineListsName(Char* line, const Char* name) {
  for (const Char end : {Char('\r'), Char('\n')}) {
    for (Char* c = line; *c != 0; ++c) {
      if (*c == end) {
        *c = 0;
        break;
      }
    }
  }
  return BeginsWith(line, name);
}

// Whether `name` counts as listed through the model constant at `serviceVersion`.
template <typename Char>
bool MatchesModelConstant(const Char* name, unsigned int serviceVersion) {
  return serviceVersion >= Kit::kModelConstantVersion && BeginsWith(Kit::KitText<Char>::kModelConstant.text, name);
}

// Reads `lines` until a line for which `matches(line)` holds; true when one does.
template <typename Char, typename Lines, typename Matches>
bool AnyLine(Lines& lines, Matches matches) {
  Char line[kLineCapacity];
  while (lines.Next(line)) {
    if (matches(line)) return true;
  }
  return false;
}

// Whether the device ID list `lines` has a line whose leading number, as `leadingNumber`
// reads it, is `deviceId`.
template <typename Char, typename Lines>
bool ListsDeviceId(Lines& lines, unsigned int deviceId, unsigned int (*leadingNumber)(const Char*)) {
  return AnyLine<Char>(lines, [&](Char* line) { return leadingNumber(line) == deviceId; });
}

// Whether the model list `lines` has a line that lists `name`.
template <typename Char, typename Lines>
bool ListsName(Lines& lines, const Char* name) {
  return AnyLine<Char>(lines, [&](Char* line) { return LineListsName(line, name); });
}

// The verdict on one port.
template <typename Port>
Verdict Judge(Port& port, unsigned int serviceVersion) {
  using Char = typename Port::Char;
  unsigned int type = 0;
  if (port.GetNumber(kPortTypeItem, &type) != ResultCode::kOk || type != kExaminedPortType) return Verdict::kKeep;
  unsigned int deviceId = 0;
  if (port.GetNumber(kDeviceIdItem, &deviceId) != ResultCode::kOk) return Verdict::kKeep;
  bool listed = false;
  const auto readIds = [&](auto& lines) { listed = ListsDeviceId<Char>(lines, deviceId, &Port::LeadingNumber); };
  if (!port.ReadList(Kit::KitText<Char>::kDeviceIdList.text, readIds)) return Verdict::kFail;
  if (listed) return Verdict::kKeep;

  unsigned int count = 0;
  if (port.GetString(kDeviceNameItem, &count, nullptr) != ResultCode::kBufferTooSmall) return Verdict::kDelete;
  // One character more than the library asked for, so that the name ends with a zero whatever
  // it writes; a size whose buffer cannot be had, or counted, fails the port.
  if (static_cast<std::size_t>(count) == std::numeric_limits<std::size_t>::max()) return Verdict::kFail;
  std::vector<Char> name;
  try {
    name.assign(static_cast<std::size_t>(count) + 1, Char(0));
  } catch (const std::exception&) {
    return Verdict::kFail;
  }
  if (port.GetString(kDeviceNameItem, &count, name.data()) != ResultCode::kOk) return Verdict::kDelete;
  name.back() = 0;
  const auto readModels = [&](auto& lines) {
    listed = MatchesModelConstant(name.data(), serviceVersion) || ListsName(lines, name.data());
  };
  if (!port.ReadList(Kit::KitText<Char>::kModelList.text, readModels)) return Verdict::kFail;
  return listed ? Verdict::kKeep : Verdict::kDelete;
}

}  // namespace PortRule

#endif  // BRINDLE_TOOLS_COMMON_PORTRULE_H_
