// Any bytes as "VBZR.txt" or "devicelist.txt", and as the port configuration library's list
// of port names: read to the end without reading outside a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "KitLists.h"
#include "SplitString.h"

namespace {

// Names the port rule compares with list lines: empty, shorter and longer than typical lines,
// and one taken from the input itself.
std::vector<std::string> DeviceNames(const uint8_t* data, size_t size) {
  std::string fromInput;
  for (size_t i = 0; i < size && i < 300 && data[i] != '\0'; ++i) fromInput += static_cast<char>(data[i]);
  return {"", "QL-R55", "QL-R55IV", "QL-R55IVX", std::string(300, 'Q'), fromInput};
}

void ReadAsLists(const uint8_t* data, size_t size) {
  std::vector<uint8_t> contents(data, data + size);
  FILE* file = fmemopen(contents.data(), contents.size(), "r");
  if (file == nullptr) return;
  for (unsigned int deviceId : {0u, 42u, 0xFFFFFFFFu}) {
    rewind(file);
    KitLists::ListsDeviceId(file, deviceId);
  }
  for (const std::string& name : DeviceNames(data, size)) {
    rewind(file);
    KitLists::ListsModel(file, name.c_str());
    PortRule::MatchesModelConstant(name.c_str(), Kit::kModelConstantVersion);
  }
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) ReadAsLists(data, size);
  std::vector<char> text(data, data + size);
  std::list<std::string> names;
  SplitString(text.data(), static_cast<unsigned int>(text.size()), &names);
  return 0;
}
