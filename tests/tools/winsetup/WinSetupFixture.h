// A simulated Windows machine with the service installed for winsetup: the stand-in
// "BRDIF.DLL" and "PortConfig.DLL" in C:\Program Files\norde\brindle, the property file in
// C:\ProgramData\norde\brindle, and a kit folder C:\Kit with "Replace.DLL" and the two lists.
// The stand-ins' state (version, ports, faults, calls) lives in a folder of its own.
#ifndef BRINDLE_TESTS_TOOLS_WINSETUP_WINSETUPFIXTURE_H_
#define BRINDLE_TESTS_TOOLS_WINSETUP_WINSETUPFIXTURE_H_

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "PortStore.h"
#include "StandinState.h"

namespace wintest {

// Ends in a backslash, like kKit, so that a file name can be appended directly.
constexpr char kServiceFolder[] = "C:\\Program Files\\norde\\brindle\\";
constexpr char kPropertyFile[] = "C:\\ProgramData\\norde\\brindle\\brd.setting";
constexpr char kKit[] = "C:\\Kit\\";
// Plain text is enough, since the tests only compare the copied bytes and do not load them as a
// library.
constexpr char kPlugin[] = "plug-in bytes";

// Each line gets a CR LF, the last one included, because tests compare property files byte for
// byte.
inline std::string CrLf(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
inline const std::string& BasePropertyText() {
  static const std::string text = CrLf({"<xmlroot>", "<property id=\"Other\" valuetype=\"string\" value=\"x\"/>", "</xmlroot>"});
  return text;
}
// The base text with the key line just before the closing root tag, which is where winsetup is
// expected to add it.
inline const std::string& DonePropertyText() {
  static const std::string text = CrLf({"<xmlroot>", "<property id=\"Other\" valuetype=\"string\" value=\"x\"/>",
                                        "<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"number\" value=\"1\"/>",
                                        "</xmlroot>"});
  return text;
}

class WinSetupMachine : public MachineTest {
 protected:
  // Call this first in a test. It fills in every default, and the other helpers then replace
  // single parts of it.
  void SetUpService(int bits, unsigned int version) {
    CreateMachine(bits);
    // A fatal failure inside CreateMachine() only returns from that function, so it has to be
    // checked before files are written to the machine.
    if (::testing::Test::HasFatalFailure()) return;
    setenv("NORDE_STANDIN_STATE", m_state.path().c_str(), 1);
    InstallLibrary("BRDIF.DLL", "BRDIF.so");
    InstallLibrary("PortConfig.DLL", "PortConfig.so");
    SetVersion(version);
    WriteWindowsFile(kPropertyFile, BasePropertyText());
    WriteWindowsFile(std::string(kKit) + "Replace.DLL", kPlugin);
    // The port tables rely on these lists: ID 42 and the models "QL-800" and "QL-R55IV" are the
    // entries that keep a port.
    WriteWindowsFile(std::string(kKit) + "VBZR.txt", "42\r\n");
    WriteWindowsFile(std::string(kKit) + "devicelist.txt", "QL-800\r\nQL-R55IV\r\n");
  }
  void TearDown() override {
    unsetenv("NORDE_STANDIN_STATE");
    MachineTest::TearDown();
  }

  // Puts a stand-in library (or a variant, such as "PortConfig-without-BRD_DelPort.so") into
  // the service folder under a DLL name.
  void InstallLibrary(const std::string& dllName, const std::string& builtName) {
    const std::string target = Host(std::string(kServiceFolder) + dllName);
    // Host paths use forward slashes, so cutting at the last one gives the parent folder.
    // Overwriting lets a test swap a variant for the library that SetUpService() installed.
    std::filesystem::create_directories(target.substr(0, target.rfind('/')));
    std::filesystem::copy_file(std::string(WINSTANDIN_DIR) + "/" + builtName, target,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void SetVersion(unsigned int version) { testsupport::WriteFile(m_state.File("version"), std::to_string(version)); }
  // Replaces the whole table, so a second call also undoes the deletions of an earlier run.
  void SetPorts(const std::vector<standin::StoredPort>& ports) {
    standin::PortTable table;
    table.ports = ports;
    ASSERT_TRUE(standin::PortStore(m_state.File("ports")).Replace(table));
  }
  void SetStandinFaults(const std::vector<std::string>& rules) {
    std::string text;
    for (const std::string& rule : rules) text += rule + "\n";
    testsupport::WriteFile(m_state.File("faults"), text);
  }
  // Names come in table order, not in the order the tool visits them; Deleted() shows that order.
  std::vector<std::string> PortsLeft() const {
    std::vector<std::string> names;
    for (const auto& port : standin::PortStore(m_state.File("ports")).Snapshot().ports) names.push_back(port.name);
    return names;
  }
  // The names BRD_DelPort deleted, in order.
  std::vector<std::string> Deleted() const {
    std::vector<std::string> names;
    const std::string path = m_state.File("calls");
    // Without a call log nothing was deleted, so the list is empty.
    if (!testsupport::Exists(path)) return names;
    for (const std::string& line : testsupport::Lines(testsupport::ReadFile(path))) {
      // "BRD_DelPort " is 12 characters long with its blank. What follows is the escaped port
      // name, which may be empty.
      if (line.rfind("BRD_DelPort ", 0) == 0) names.push_back(standin::Unescape(line.substr(12)));
    }
    return names;
  }
  // "<missing>" differs from every property text used here, so a test can compare for it directly.
  std::string PropertyText() const {
    const std::string host = Host(kPropertyFile);
    return testsupport::Exists(host) ? testsupport::ReadFile(host) : "<missing>";
  }
  // The bytes must match, so a different file of that name does not count as installed. Only the
  // 64-bit program folder is examined.
  bool PluginInstalled() const {
    const std::string host = Host(std::string(kServiceFolder) + "Replace.DLL");
    return testsupport::Exists(host) && testsupport::ReadFile(host) == kPlugin;
  }

  testsupport::TempDir m_state;
};

// A port of type 3 with a device ID and, unless null, a device name.
inline standin::StoredPort Port(const std::string& name, unsigned int deviceId, const char* deviceName) {
  standin::StoredPort port = standin::MakePort(name, 0, "USB001", deviceId, "");
  // An empty string still stores a text item, so the name can be read and is empty. With null no
  // item is added here.
  if (deviceName != nullptr) port.items[4] = standin::PortValue{standin::PortValue::kText, 0, deviceName};
  return port;
}

// Works on its own copy of the port. Item 0 holds the type, which the port rule looks at first.
inline standin::StoredPort OfType(standin::StoredPort port, unsigned int type) {
  port.items[0].number = type;
  return port;
}

}  // namespace wintest

#endif  // BRINDLE_TESTS_TOOLS_WINSETUP_WINSETUPFIXTURE_H_
