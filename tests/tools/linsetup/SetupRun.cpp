#include "SetupRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

// The wrapper script below spells out the same path, so the two must be changed together.
constexpr char kSettingsPath[] = "/var/norde/brindle/brd.setting";

// Runs inside the sandbox: $1 kit folder, $2 linsetup, $3 folder for what the run leaves,
// $4 "ro" to mount the property file read-only first.
constexpr char kWrapper[] = R"(
settings=/var/norde/brindle/brd.setting
if [ "$4" = ro ]; then
  mount --bind "$settings" "$settings" && mount -o remount,bind,ro "$settings" || exit 124
fi
cd "$1" || exit 126
"$2"
status=$?
cp "$settings" "$3/settings.after" 2>/dev/null
cmp -s /opt/norde/brindle/libreplace.so libreplace.so && : > "$3/plugin.installed"
exit $status
)";

constexpr char kSleepRecorder[] = "#!/bin/sh\necho \"sleep $*\" >> \"$NORDE_STANDIN_STATE/commands.log\"\n";

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Without a value the key line is left out altogether. A value of "0" still writes the line, which
// lets tests tell a missing key from one set to zero.
std::string SettingsFile(const std::optional<std::string>& completion) {
  std::string text = "<xmlroot>\r\n<property id=\"OWNER\" valuetype=\"string\" value=\"service\"/>\r\n";
  if (completion) {
    text += "<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"number\" value=\"" + *completion + "\"/>\r\n";
  }
  return text + "</xmlroot>\r\n";
}

SetupRun::SetupRun() : m_settings(SettingsFile()) {
  // Below the gate at 0x305FFFF, so a run without further arrangement does the whole work.
  SetServiceVersion(0x3050000);
  WriteFile(m_kit.File("libreplace.so"), ReadFile(REPLACE_LIBRARY));
  WriteKitFile("VBZR.txt", "");
  WriteKitFile("devicelist.txt", "");
  const std::string bin = m_scratch.File("bin");
  mkdir(bin.c_str(), 0755);
  WriteFile(bin + "/sleep", kSleepRecorder);
  // Without the execute bit the shell would pass over the recorder and find the real sleep further
  // along the PATH.
  chmod((bin + "/sleep").c_str(), 0755);
}

void SetupRun::SeedPorts(const std::vector<standin::StoredPort>& ports) const {
  standin::PortTable table;
  table.ports = ports;
  table.nextNumber = static_cast<unsigned int>(ports.size()) + 1;
  // On failure this leaves only SeedPorts; the calling test goes on unless it checks for a fatal
  // failure itself.
  ASSERT_TRUE(Ports().Replace(table));
}

std::vector<std::string> SetupRun::PortNames() const {
  std::vector<std::string> names;
  for (const standin::StoredPort& port : Ports().Snapshot().ports) names.push_back(port.name);
  return names;
}

// Rewrites the whole rule file, one rule per line: a second call replaces the earlier rules and an
// empty list clears them.
void SetupRun::SetFaults(const std::vector<std::string>& rules) const {
  std::string text;
  for (const std::string& rule : rules) text += rule + "\n";
  WriteFile(m_state.File("faults"), text);
}

void SetupRun::SetServiceVersion(unsigned int version) const {
  // Stored as decimal text, so 0x3050000 is written as 50659328.
  WriteFile(m_state.File("brdif-version"), std::to_string(version));
}

void SetupRun::SetSettingsWrittenOnStart(const std::string& text) const {
  WriteFile(m_state.File("settings-on-start"), text);
}

void SetupRun::WriteKitFile(const std::string& name, const std::string& contents) const {
  WriteFile(m_kit.File(name), contents);
}

void SetupRun::RemoveKitFile(const std::string& name) const { unlink(m_kit.File(name).c_str()); }

void SetupRun::UseServiceInterface(const std::string& fileName, bool atSecondPath) {
  m_serviceInterface = fileName;
  m_interfaceAtSecondPath = atSecondPath;
}

SetupResult SetupRun::Run() {
  const std::string before = m_scratch.File("settings.before");
  const std::string after = m_scratch.File("settings.after");
  const std::string installed = m_scratch.File("plugin.installed");
  // The wrapper creates these two files only when there is something to report. Left over from an
  // earlier run, they would pass for results of this one.
  unlink(after.c_str());
  unlink(installed.c_str());

  std::vector<std::string> argv = {SANDBOXRUN, "--state", m_state.path()};
  auto install = [&argv](const std::string& source, const std::string& destination) {
    argv.push_back("--install");
    argv.push_back(source + "=" + destination);
  };
  install(std::string(STANDINS_DIR) + "/norde_brdvcd", "/etc/init.d/norde_brdvcd");
  if (!m_serviceInterface.empty()) {
    install(std::string(STANDINS_DIR) + "/" + m_serviceInterface,
            m_interfaceAtSecondPath ? "/opt/norde_brd/brindle/libbrdif.so" : "/opt/norde/brindle/libbrdif.so");
  }
  if (!m_portConfig.empty()) {
    install(std::string(STANDINS_DIR) + "/" + m_portConfig, "/opt/norde/brindle/libportconfig.so");
  }
  if (m_settings) {
    WriteFile(before, *m_settings);
    install(before, std::string(kSettingsPath) + "=644");
  }
  const bool installedKit = !m_installedKit.empty();
  // After the script, sh takes "linsetup-run" as $0 and the next four arguments as $1 to $4, so
  // their order must match the wrapper. It changes to the kit folder first, which is why
  // "./linsetup" works for an installed kit.
  argv.insert(argv.end(), {"--", "/bin/sh", "-c", kWrapper, "linsetup-run", installedKit ? m_installedKit : m_kit.path(),
                           installedKit ? "./linsetup" : m_program, m_scratch.path(), m_readOnlySettings ? "ro" : "rw"});

  std::map<std::string, std::string> environment = m_environment;
  // The recorder's folder must come first to hide the real sleep. This also replaces a PATH given
  // through SetEnvironment().
  if (!m_realPause) environment["PATH"] = m_scratch.File("bin") + ":" + getenv("PATH");
  const ProcessResult process = RunProcess(argv, "", environment);

  SetupResult result;
  result.exitCode = process.exitCode;
  result.out = Lines(process.out);
  result.err = process.err;
  // If the tool left no property file, the next run starts without one too.
  m_settings = Exists(after) ? std::optional<std::string>(ReadFile(after)) : std::nullopt;
  return result;
}

std::vector<std::string> SetupRun::Commands() const { return NonEmptyLines(ReadFile(m_state.File("commands.log"))); }

std::vector<std::string> SetupRun::InterfaceCalls() const { return NonEmptyLines(ReadFile(m_state.File("brdif.log"))); }

bool SetupRun::PluginInstalled() const { return Exists(m_scratch.File("plugin.installed")); }

}  // namespace testsupport
