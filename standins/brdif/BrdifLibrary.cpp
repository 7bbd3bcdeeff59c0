// libbrdif.so stand-in: the service interface library, which reports the installed service
// version.
//
// State (see StandinState.h):
//  - "brdif-version": the version BRD_GetBRDVersion reports, a number in decimal or in
//    hexadecimal with 0x; without the file 0x3050000.
//  - "brdif.log": every call appends its function's name on a line of its own.
//  - fault rules for BRD_Initialize, BRD_GetBRDVersion and BRD_Terminate: the function
//    returns the rule's code and does nothing else (BRD_GetBRDVersion then leaves the
//    version untouched).
#include <cstdlib>
#include <string>
#include <type_traits>

#include "BrdIfApi.h"
#include "ResultCodes.h"
#include "StandinState.h"

namespace {

constexpr unsigned int kDefaultVersion = 0x3050000;

void Record(const char* function) {
  const std::string path = standin::StatePath("brdif.log");
  standin::FileLock lock(path + ".lock");
  standin::WriteFileAtomically(path, standin::ReadFile(path) + function + "\n");
}

unsigned int ConfiguredVersion() {
  const std::string text = standin::ReadFile(standin::StatePath("brdif-version"));
  return text.empty() ? kDefaultVersion : static_cast<unsigned int>(strtoul(text.c_str(), nullptr, 0));
}

}  // namespace

#define BRD_EXPORT extern "C" __attribute__((visibility("default")))

BRD_EXPORT unsigned int BRD_Initialize() {
  Record("BRD_Initialize");
  if (auto fault = standin::Faults::Consume("BRD_Initialize")) return *fault;
  return 0;
}

BRD_EXPORT unsigned int BRD_GetBRDVersion(char*, unsigned int* version) {
  Record("BRD_GetBRDVersion");
  if (auto fault = standin::Faults::Consume("BRD_GetBRDVersion")) return *fault;
  if (version == nullptr) return ResultCode::kBadArgument;
  *version = ConfiguredVersion();
  return 0;
}

BRD_EXPORT unsigned int BRD_Terminate() {
  Record("BRD_Terminate");
  if (auto fault = standin::Faults::Consume("BRD_Terminate")) return *fault;
  return 0;
}

// The entries have the types the kit binds them with (BrdIfApi.h).
static_assert(std::is_same_v<decltype(&BRD_Initialize), BrdIfApi::InitializeFunction>);
static_assert(std::is_same_v<decltype(&BRD_GetBRDVersion), BrdIfApi::GetVersionFunction>);
static_assert(std::is_same_v<decltype(&BRD_Terminate), BrdIfApi::TerminateFunction>);
