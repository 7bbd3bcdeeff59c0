// Any bytes as winsetup's list files "VBZR.txt" and "devicelist.txt" on the simulated machine,
// with one port whose device ID and name come from the input too, and as the port-name list of
// "PortConfig.DLL". The port rule must keep or delete the port exactly as linsetup's rule
// does for the same lists, and the names must split as linsetup splits them.
//
// Input: byte 0 chooses the service version (bit 0: before 0x3040200 or from it on) and the
// port type (bit 1: 3 or 2); bytes 1 to 4 are the device ID (little-endian); byte 5 is the
// length n of the device name, bytes 6 to 5+n the name (each byte one character); the rest is
// "VBZR.txt", up to the first two bytes FF FF, then "devicelist.txt".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>

#include "FuzzMachine.h"
#include "FuzzSupport.h"
#include "KitLists.h"
#include "PortPruner.h"
#include "SplitString.h"

namespace {

using fuzzsupport::Require;

// The port the fake port configuration library answers for.
struct Port {
  unsigned int type = 3;
  unsigned int deviceId = 0;
  winplat::WideString name;
  bool deleted = false;
} g_port;

unsigned int GetNumber(WCHAR*, const WCHAR*, unsigned int item, unsigned int* value) {
  *value = item == 0 ? g_port.type : g_port.deviceId;
  return item == 0 || item == 3 ? kBrdOk : 0x80000001;
}

unsigned int GetString(WCHAR*, const WCHAR*, unsigned int, unsigned int* count, WCHAR* buffer) {
  const unsigned int needed = static_cast<unsigned int>(g_port.name.size() + 1);
  if (buffer == nullptr || *count < needed) {
    *count = needed;
    return kBrdBufferTooSmall;
  }
  for (unsigned int i = 0; i < needed; ++i) buffer[i] = g_port.name.c_str()[i];
  return kBrdOk;
}

unsigned int DeletePort(WCHAR*, const WCHAR*) {
  g_port.deleted = true;
  return kBrdOk;
}

// The kit folder C:\Kit of the machine, made the current directory.
const std::string& KitFolder() {
  static const fuzzmachine::FuzzMachine machine;
  static const std::string folder = fuzzmachine::FuzzMachine::MakeFolder("C:\\Kit");
  static const bool entered = chdir(folder.c_str()) == 0;
  Require(entered, "cannot enter the kit folder");
  return folder;
}

// linsetup's decision for the same lists: true when the port stays.
bool LinsetupKeeps(const std::string& ids, const std::string& models, const std::string& name, unsigned int version) {
  if (g_port.type != 3) return true;
  FILE* idList = fmemopen(const_cast<char*>(ids.data()), ids.size(), "r");
  const bool idListed = idList != nullptr && !ids.empty() && KitLists::ListsDeviceId(idList, g_port.deviceId);
  if (idList != nullptr) fclose(idList);
  if (idListed) return true;
  if (PortRule::MatchesModelConstant(name.c_str(), version)) return true;
  FILE* modelList = fmemopen(const_cast<char*>(models.data()), models.size(), "r");
  const bool listed = modelList != nullptr && !models.empty() && KitLists::ListsModel(modelList, name.c_str());
  if (modelList != nullptr) fclose(modelList);
  return listed;
}

// Both tools read a number past 32 bits differently (each as its runtime does), so lines
// with ten digits or more are left out of the comparison.
bool HasLongNumber(const std::string& text) {
  size_t run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run >= 10) return true;
  }
  return false;
}

void ComparePortNames(const std::string& bytes) {
  winplat::WideString wide;
  for (unsigned char c : bytes) wide += static_cast<WCHAR>(c);
  std::list<winplat::WideString> wideNames;
  SplitString(wide.data(), static_cast<unsigned int>(wide.size()), &wideNames);
  std::string narrow = bytes;
  std::list<std::string> narrowNames;
  SplitString(&narrow[0], static_cast<unsigned int>(narrow.size()), &narrowNames);
  Require(wideNames.size() == narrowNames.size(), "the two tools split the port names differently");
  auto narrowName = narrowNames.begin();
  for (const winplat::WideString& name : wideNames) {
    std::string bytesOfName;
    for (WCHAR c : name) bytesOfName += static_cast<char>(c);
    Require(bytesOfName == *narrowName++, "the two tools order the port names differently");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& kit = KitFolder();
  if (size < 6 || size < 6u + data[5]) return 0;
  const unsigned int version = data[0] & 1 ? Kit::kModelConstantVersion : Kit::kModelConstantVersion - 1;
  g_port.type = data[0] & 2 ? 2 : 3;
  g_port.deviceId = data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<unsigned int>(data[4]) << 24);
  std::string name;
  for (size_t i = 0; i < data[5]; ++i) {
    if (data[6 + i] != 0) name += static_cast<char>(data[6 + i]);
  }
  g_port.name.clear();
  for (unsigned char c : name) g_port.name += static_cast<WCHAR>(c);
  g_port.deleted = false;
  const std::string lists(reinterpret_cast<const char*>(data) + 6 + data[5], size - 6 - data[5]);
  const size_t split = lists.find("\xFF\xFF");
  const std::string ids = lists.substr(0, split);
  const std::string models = split == std::string::npos ? std::string() : lists.substr(split + 2);
  fuzzsupport::WriteFile(kit + "/VBZR.txt", ids);
  fuzzsupport::WriteFile(kit + "/devicelist.txt", models);

  CPortConfiguration library;
  library.BRD_GetPortConfigNumber = GetNumber;
  library.BRD_GetPortConfigString = GetString;
  library.BRD_DelPort = DeletePort;
  CPortPruner pruner(library, version);
  Require(pruner.Prune(WP_T("PORT1")), "the port rule failed with both lists present");
  if (!HasLongNumber(ids)) {
    Require(g_port.deleted != LinsetupKeeps(ids, models, name, version), "winsetup and linsetup decide differently");
  }
  ComparePortNames(lists);
  return 0;
}
