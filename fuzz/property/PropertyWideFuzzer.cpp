// The wide property store (winsetup's) over a property file with arbitrary contents on the
// simulated machine: loaded, read, changed, and loaded again. Nothing may crash, hang or touch
// memory out of bounds, and a change that reports success must read back from the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzMachine.h"
#include "FuzzSupport.h"
#include "PropertyHandler.h"
#include "Text.h"

namespace {

using fuzzsupport::Require;

const char kPath[] = "C:\\ProgramData\\fuzz\\brd.setting";

const std::string& HostFile() {
  static const fuzzmachine::FuzzMachine machine;
  static const std::string host = fuzzmachine::FuzzMachine::MakeFolder("C:\\ProgramData\\fuzz") + "/brd.setting";
  return host;
}

XD_STR W(const char* text) { return winplat::sim::Widen(text); }

// A number and a string that a change has written must be read back by a store of their own.
void CheckReadBack(const XD_STR& path, const XD_STR& stringId, const XD_STR& stringValue, bool numberSet,
                   bool stringSet) {
  CPropertyHandler again;
  Require(again.Load(path.c_str()) == 0, "a file the store wrote cannot be loaded");
  unsigned int number = 0;
  if (numberSet) {
    Require(again.Get(W("REPLACE_PATCH_APPLY_DONE"), &number) == 1 && number == 1, "a number set does not read back");
  }
  XD_STR value;
  if (stringSet) {
    Require(again.Get(stringId, W("string"), &value) == 1 && value == stringValue, "a string set does not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::WriteFile(HostFile(), std::string(reinterpret_cast<const char*>(data), size));
  const XD_STR path = W(kPath);
  CPropertyHandler store;
  if (store.Load(path.c_str()) != 0) return 0;
  unsigned int number = 0;
  XD_STR value;
  store.Get(W("REPLACE_PATCH_APPLY_DONE"), &number);
  store.Get(W("A/B"), W("string"), &value);
  store.Get(W(" 1/QL-R55IV"), W("number"), &value);
  const bool numberSet = store.Set(W("REPLACE_PATCH_APPLY_DONE"), 1u) == 1;
  const XD_STR stringId = W("A/B/C");
  const XD_STR stringValue = W("v&<>\"'");
  const bool stringSet = store.Set(stringId, W("string"), stringValue) == 1;
  CheckReadBack(path, stringId, stringValue, numberSet, stringSet);
  return 0;
}
