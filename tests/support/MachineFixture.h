// A fresh simulated Windows machine for each test, in a temporary folder that
// WINPLAT_MACHINE names while the test runs.
#ifndef BRINDLE_TESTS_SUPPORT_MACHINEFIXTURE_H_
#define BRINDLE_TESTS_SUPPORT_MACHINEFIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSecurity.h"
#include "HostPaths.h"
#include "MachineSetup.h"
#include "Process.h"
#include "Registry.h"
#include "Text.h"

namespace wintest {

using winplat::sim::MachineSetup;
using winplat::sim::Narrow;
using winplat::sim::RegistryStore;
using winplat::sim::Widen;

// A running service (stopping and starting at once unless changed).
inline winplat::sim::ServiceInfo Running(const std::string& name, std::vector<std::string> depends = {}) {
  winplat::sim::ServiceInfo service;
  service.name = name;
  service.state = SERVICE_RUNNING;
  service.depends = std::move(depends);
  return service;
}

class MachineTest : public ::testing::Test {
 public:
  // The host path of a Windows path, without WOW64 redirection.
  static std::string Host(const std::string& windowsPath) { return winplat::sim::HostPathUnredirected(windowsPath); }

  // Writes a file, creating its folders.
  static void WriteWindowsFile(const std::string& windowsPath, const std::string& contents) {
    const std::string host = Host(windowsPath);
    std::filesystem::create_directories(host.substr(0, host.rfind('/')));
    testsupport::WriteFile(host, contents);
  }

 protected:
  void CreateMachine(int bits) {
    ASSERT_TRUE(MachineSetup::Create(m_dir.path(), bits));
    setenv("WINPLAT_MACHINE", m_dir.path().c_str(), 1);
    winplat::sim::SetFsRedirectionDisabled(false);
  }
  void TearDown() override {
    unsetenv("WINPLAT_MACHINE");
    winplat::sim::SetFsRedirectionDisabled(false);
  }

  static std::string StringValue(const std::string& key, const std::string& name) {
    const auto value = RegistryStore::GetValue(key, name);
    return value ? winplat::sim::StringOfRegistry(value->data) : "<missing>";
  }

  // "Function:name" of each logged call of the given functions, oldest first.
  static std::vector<std::string> CallsOf(const std::vector<std::string>& functions) {
    std::vector<std::string> calls;
    for (const auto& call : MachineSetup::Calls()) {
      for (const auto& function : functions) {
        if (call.kind == function) calls.push_back(call.kind + ":" + call.Get("name"));
      }
    }
    return calls;
  }

  testsupport::TempDir m_dir;
};

}  // namespace wintest

#endif  // BRINDLE_TESTS_SUPPORT_MACHINEFIXTURE_H_
