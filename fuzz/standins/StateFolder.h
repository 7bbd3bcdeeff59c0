// The stand-ins' state folder of a fuzzer process: a temporary folder, made at the first
// Get(), that NORDE_STANDIN_STATE names while the process runs.
#ifndef BRINDLE_FUZZ_STANDINS_STATEFOLDER_H_
#define BRINDLE_FUZZ_STANDINS_STATEFOLDER_H_

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "FuzzSupport.h"

namespace fuzzstate {

class StateFolder {
 public:
  static const StateFolder& Get() {
    static const StateFolder folder;
    return folder;
  }

  void Write(const char* name, const std::string& contents) const { fuzzsupport::WriteFile(m_folder.File(name), contents); }
  void Remove(const char* name) const { std::remove(m_folder.File(name).c_str()); }

 private:
  StateFolder() : m_folder("standin-fuzz") { setenv("NORDE_STANDIN_STATE", m_folder.Path().c_str(), 1); }

  fuzzsupport::TempFolder m_folder;
};

}  // namespace fuzzstate

#endif  // BRINDLE_FUZZ_STANDINS_STATEFOLDER_H_
