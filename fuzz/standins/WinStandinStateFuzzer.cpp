// Any bytes as a state file of the Windows stand-ins ("BRDIF.DLL", "PortConfig.DLL") on the
// simulated machine; the first byte chooses:
//   0  "faults": consumed as the Linux stand-ins consume them, with the same results
//   1  "ports": every port enumerated and read through the DLL's entries, as winsetup does,
//      then the first one deleted
//   2  "version": the version BRD_GetBRDVersion reports
//   3  UTF-16 units (two bytes each): valid ones must survive the names' UTF-8 form unchanged,
//      and any must give valid UTF-8 that reads back as the units with U+FFFD for each
//      unpaired surrogate
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrdApi.h"
#include "FuzzSupport.h"
#include "StandinState.h"
#include "StateFolder.h"
#include "UnicodeCodec.h"
#include "WinStandinState.h"

extern "C" {
unsigned int BRD_Initialize();
unsigned int BRD_GetBRDVersion(unsigned int, unsigned int* version);
unsigned int BRD_Terminate();
unsigned int BRD_EnumPortName(BrdChar*, unsigned int* count, BrdChar* buffer);
unsigned int BRD_GetPortConfigNumber(BrdChar*, const BrdChar* port, unsigned int item, unsigned int* value);
unsigned int BRD_GetPortConfigString(BrdChar*, const BrdChar* port, unsigned int item, unsigned int* count,
                                     BrdChar* buffer);
unsigned int BRD_DelPort(BrdChar*, const BrdChar* port);
}

namespace {

using fuzzsupport::Require;

// The same calls through both readers of the rule format, from the same file.
void Faults(const std::string& text) {
  const std::map<std::string, std::string> calls[] = {{{"port", "P1"}, {"item", "4"}}, {}};
  std::vector<std::optional<unsigned int>> fromLinux, fromWindows;
  fuzzstate::StateFolder::Get().Write("faults", text);
  for (int round = 0; round < 3; ++round) {
    for (const auto& call : calls) fromLinux.push_back(standin::Faults::Consume("BRD_GetPortConfigString", call));
  }
  fuzzstate::StateFolder::Get().Write("faults", text);
  for (int round = 0; round < 3; ++round) {
    for (const auto& call : calls) fromWindows.push_back(winstandin::ConsumeFault("BRD_GetPortConfigString", call));
  }
  Require(fromLinux == fromWindows, "the Linux and the Windows stand-ins read a fault rule differently");
  Require(standin::Faults::Has("enum-size-zero") == winstandin::HasFlag("enum-size-zero"),
          "the Linux and the Windows stand-ins read a switch differently");
}

void Ports(const std::string& text) {
  fuzzstate::StateFolder::Get().Write("ports", text);
  fuzzstate::StateFolder::Get().Remove("calls");
  unsigned int count = 0;
  if (BRD_EnumPortName(nullptr, &count, nullptr) != kBrdBufferTooSmall) return;
  std::vector<BrdChar> names(count + 1, 0);
  Require(BRD_EnumPortName(nullptr, &count, names.data()) == kBrdOk, "the port list changed between two calls");
  std::vector<std::basic_string<BrdChar>> ports;
  for (const BrdChar* name = names.data(); name < names.data() + count; name += ports.back().size() + 1) {
    ports.emplace_back(name);
  }
  for (const auto& port : ports) {
    for (unsigned int item = 0; item <= 4; ++item) {
      unsigned int number = 0;
      BRD_GetPortConfigNumber(nullptr, port.c_str(), item, &number);
      unsigned int length = 0;
      if (BRD_GetPortConfigString(nullptr, port.c_str(), item, &length, nullptr) != kBrdBufferTooSmall) continue;
      std::vector<BrdChar> value(length, 0);
      Require(BRD_GetPortConfigString(nullptr, port.c_str(), item, &length, value.data()) == kBrdOk &&
                  length == value.size() && value.back() == 0,
              "an item's text does not fit the size its query gave");
    }
  }
  if (!ports.empty()) BRD_DelPort(nullptr, ports[0].c_str());
}

void Version(const std::string& text) {
  fuzzstate::StateFolder::Get().Write("version", text);
  unsigned int version = 0;
  BRD_Initialize();
  BRD_GetBRDVersion(0, &version);
  BRD_Terminate();
}

void Names(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  std::u16string expected = units;
  for (size_t i = 0; i < expected.size(); ++i) {
    const bool pairs = unicode::IsLeadSurrogate(expected[i]) && i + 1 < expected.size() &&
                       unicode::IsTrailSurrogate(expected[i + 1]);
    if (pairs) {
      ++i;
    } else if (unicode::IsSurrogate(expected[i])) {
      expected[i] = static_cast<char16_t>(unicode::kReplacementCharacter);
    }
  }
  const std::string bytes = winstandin::Utf8Of(units);
  Require(unicode::IsValidUtf8(bytes.data(), bytes.size()), "a UTF-16 name gave invalid UTF-8");
  Require(winstandin::Utf16Of(bytes) == expected, "a UTF-16 name changed through its UTF-8 form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: Faults(text); break;
    case 1: Ports(text); break;
    case 2: Version(text); break;
    default: Names(data + 1, size - 1); break;
  }
  return 0;
}
