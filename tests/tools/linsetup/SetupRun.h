// Runs the real linsetup inside a sandbox as a user runs it from the kit folder: the
// stand-ins of the service (libbrdif.so, libportconfig.so, the init script) lie at the
// service's real paths, the property file "/var/norde/brindle/brd.setting" is placed in the
// sandbox's /var, and the current directory is a kit folder on the host holding
// libreplace.so, "VBZR.txt" and "devicelist.txt". The stand-ins keep their state in a
// temporary folder of the host, and the property file is carried over from one run to the
// next, so that a test can run the tool several times against one service.
//
// By default "sleep" is answered by a recorder that appends "sleep <args>" to the stand-ins'
// command log (next to the init script's "norde_brdvcd stop|start"), so runs take no time and
// the order of the commands can be checked; UseRealPause() runs the real one.
#ifndef BRINDLE_TESTS_TOOLS_LINSETUP_SETUPRUN_H_
#define BRINDLE_TESTS_TOOLS_LINSETUP_SETUPRUN_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PortStore.h"
#include "Process.h"

namespace testsupport {

constexpr char kSuccess[] = "Patch Apply Success.";
constexpr char kFailure[] = "Error:ERR_FAILURE";
constexpr char kStopFailure[] = "Error: Stop Services Failure.";
constexpr char kCopyFailure[] = "Error:Replace BRD Module Failure.";
constexpr char kStartFailure[] = "Error: Start Services Failure.";

// The key line the tool adds to the property file, CR LF excluded.
constexpr char kCompletionLine[] = R"(<property id="REPLACE_PATCH_APPLY_DONE" valuetype="number" value="1"/>)";

// A property file holding one string property and, when `completion` is given, the
// completion key as a number property with that value text.
std::string SettingsFile(const std::optional<std::string>& completion = std::nullopt);

struct SetupResult {
  int exitCode = -1;
  std::vector<std::string> out;  // the lines on standard output
  std::string err;
};

class SetupRun {
 public:
  // Service version 0x3050000, an empty port table, the property file of SettingsFile(),
  // empty lists, and the plug-in in the kit folder.
  SetupRun();

  // The stand-ins' state.
  standin::PortStore Ports() const { return standin::PortStore(m_state.File("ports")); }
  void SeedPorts(const std::vector<standin::StoredPort>& ports) const;
  // Names of the ports left, in table order.
  std::vector<std::string> PortNames() const;
  void SetFaults(const std::vector<std::string>& rules) const;
  void SetServiceVersion(unsigned int version) const;
  // The property file the service writes when it starts (see the init script stand-in).
  void SetSettingsWrittenOnStart(const std::string& text) const;

  // The property file before the next run; nullopt: there is none.
  void SetSettings(const std::optional<std::string>& text) { m_settings = text; }
  // The property file as the last run left it (nullopt: there was none).
  const std::optional<std::string>& Settings() const { return m_settings; }
  // Mounts the property file read-only inside the sandbox for the next runs.
  void MakeSettingsReadOnly() { m_readOnlySettings = true; }

  // Files of the kit folder.
  void WriteKitFile(const std::string& name, const std::string& contents) const;
  void RemoveKitFile(const std::string& name) const;

  // Which stand-in to install as the service interface library: a file in the stand-ins'
  // build folder ("" for none), at the first or the second of the tool's paths.
  void UseServiceInterface(const std::string& fileName, bool atSecondPath = false);
  // Which stand-in to install as /opt/norde/brindle/libportconfig.so ("" for none).
  void UsePortConfig(const std::string& fileName) { m_portConfig = fileName; }
  void UseRealPause() { m_realPause = true; }
  // Runs `program` (another build of the tool) instead of the built tool.
  void UseProgram(const std::string& program) { m_program = program; }
  // An environment variable for the tool's next runs.
  void SetEnvironment(const std::string& name, const std::string& value) { m_environment[name] = value; }
  // Runs "./linsetup" in `folder` (an installed kit) instead of the built tool in the kit
  // folder above.
  void UseInstalledKit(const std::string& folder) { m_installedKit = folder; }

  SetupResult Run();

  // Commands the service saw, in order: "norde_brdvcd stop|start" and "sleep 2".
  std::vector<std::string> Commands() const;
  // Calls into the service interface library, in order.
  std::vector<std::string> InterfaceCalls() const;
  // Whether the last run left the kit's plug-in in /opt/norde/brindle.
  bool PluginInstalled() const;

 private:
  TempDir m_state;
  TempDir m_kit;
  TempDir m_scratch;
  std::optional<std::string> m_settings;
  std::string m_serviceInterface = "libbrdif.so";
  bool m_interfaceAtSecondPath = false;
  std::string m_portConfig = "libportconfig.so";
  bool m_realPause = false;
  bool m_readOnlySettings = false;
  std::string m_installedKit;
  std::string m_program = LINSETUP;
  std::map<std::string, std::string> m_environment;
};

}  // namespace testsupport

#endif  // BRINDLE_TESTS_TOOLS_LINSETUP_SETUPRUN_H_
