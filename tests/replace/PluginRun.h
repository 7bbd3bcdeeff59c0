// Runs the real libreplace.so inside a sandbox, as the service would load it, with the
// port-configuration stand-in installed at the service's path and its state in a temporary
// folder of the host.
#ifndef BRINDLE_TESTS_PLUGINRUN_H_
#define BRINDLE_TESTS_PLUGINRUN_H_

#include <map>
#include <string>
#include <vector>

#include "DeviceLogFile.h"
#include "PortStore.h"
#include "Process.h"

namespace testsupport {

class PluginRun {
 public:
  PluginRun();

  // The stand-ins' state folder on the host (ports, faults).
  const std::string& StateDir() const { return m_state.path(); }
  standin::PortStore Ports() const { return standin::PortStore(m_state.File("ports")); }
  void SeedPorts(const std::vector<standin::StoredPort>& ports) const;
  // Names and connection identifiers of the ports, "NAME:class:connection", in table order.
  std::vector<std::string> PortSummary() const;
  void SetFaults(const std::vector<std::string>& rules) const;
  // The printer simulator's scenario (see standins/printersim/README.md).
  void SetPrinters(const std::string& scenario) const;
  // The text of the compatible-device table, installed as
  // /var/norde/brindle/brd.devicereplace in the sandbox.
  void SetCompatibleTable(const std::string& text);

  // Which library to install as /opt/norde/brindle/libportconfig.so: a file name in the
  // stand-ins' build folder, or empty for none.
  void UsePortConfig(const std::string& fileName) { m_portConfig = fileName; }
  // Which library to install as the communication library the host names by default
  // (/opt/norde/brindle/libbrcomm.so): a file name in the stand-ins' build folder, or empty
  // for none. The printer simulator by default.
  void UseCommunication(const std::string& fileName) { m_communication = fileName; }

  // Installs the logging-library stand-in at the service's path; its records are then in
  // LogRecords().
  void UseLog() { m_log = true; }
  std::vector<standin::DeviceLogRecord> LogRecords() const;

  // Feeds replacehost the given commands inside a fresh sandbox; returns its output lines.
  // Fails the current test when the host does not exit with 0.
  std::vector<std::string> Host(const std::string& commands) const;
  // Runs another host program in the sandbox as `program LIBREPLACE arguments...`; returns
  // its output lines. Fails the current test when it does not exit with 0.
  std::vector<std::string> Program(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment = {}) const;
  // One "call" command; returns its one output line.
  std::string Call(unsigned int deviceClass, const std::string& identifier) const;

 private:
  TempDir m_state;
  std::string m_portConfig = "libportconfig.so";
  // The sandboxrun command line up to the program to run.
  std::vector<std::string> SandboxCommand() const;

  std::string m_communication = "libprintersim.so";
  bool m_hasCompatibleTable = false;
  bool m_log = false;
};

}  // namespace testsupport

#endif  // BRINDLE_TESTS_PLUGINRUN_H_
