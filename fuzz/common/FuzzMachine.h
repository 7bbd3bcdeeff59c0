// A simulated Windows machine for the fuzz targets of the Windows side: created once per
// process in a temporary folder, named by WINPLAT_MACHINE while the process runs, removed with
// its files at exit.
#ifndef BRINDLE_FUZZ_COMMON_FUZZMACHINE_H_
#define BRINDLE_FUZZ_COMMON_FUZZMACHINE_H_

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "HostPaths.h"
#include "MachineSetup.h"

namespace fuzzmachine {

class FuzzMachine {
 public:
  explicit FuzzMachine(int bits = 64) : m_folder("winplat-fuzz") {
    fuzzsupport::Require(winplat::sim::MachineSetup::Create(m_folder.Path(), bits), "cannot create the machine");
    setenv("WINPLAT_MACHINE", m_folder.Path().c_str(), 1);
  }

  // The host path of a state file of the machine.
  std::string StateFile(const std::string& name) const { return m_folder.File(name); }
  // Creates a Windows folder (with its parents) and returns its host path.
  static std::string MakeFolder(const std::string& windowsPath) {
    const std::string host = winplat::sim::HostPath(windowsPath);
    std::filesystem::create_directories(host);
    return host;
  }

 private:
  fuzzsupport::TempFolder m_folder;
};

}  // namespace fuzzmachine

#endif  // BRINDLE_FUZZ_COMMON_FUZZMACHINE_H_
