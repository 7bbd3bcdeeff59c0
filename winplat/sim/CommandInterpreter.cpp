// The command interpreter of the simulated machine: `system` runs a command as "cmd /c"
// does. Outer quotes are removed by cmd's rule (when the text starts with a quote, the first
// and the last quote go unless the quoted text is exactly an existing program's name); the
// program name may be a backslash path, relative to the current directory; a name ending
// in ".exe" runs the host program of that name, or of that name without ".exe" (the Linux
// build of the tool). The arguments are split as Windows programs split their command line.
// A program that cannot be found gives 9009, as cmd does. Each command is logged as a call
// "system" with the command text as given and the current directory, before it runs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostPaths.h"
#include "MachineState.h"
#include "Services.h"
#include "Text.h"
#include "WideCrt.h"

using namespace winplat::sim;

namespace {

constexpr int kNotRecognized = 9009;

bool IsProgram(const std::string& host) {
  struct stat info;
  return !host.empty() && stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(host.c_str(), X_OK) == 0;
}

// The host program for a Windows program name, or "".
std::string FindProgram(const std::string& name) {
  const std::string host = HostPath(name);
  if (IsProgram(host)) return host;
  if (name.size() > 4 && EqualNoCase(name.substr(name.size() - 4), ".exe")) {
    const std::string bare = HostPath(name.substr(0, name.size() - 4));
    if (IsProgram(bare)) return bare;
  } else if (IsProgram(HostPath(name + ".exe"))) {
    return HostPath(name + ".exe");
  }
  return "";
}

// cmd's rule for the quotes of "cmd /c <text>".
std::string StripOuterQuotes(const std::string& command) {
  if (command.empty() || command[0] != '"') return command;
  const size_t closing = command.find('"', 1);
  const bool twoQuotes = closing != std::string::npos && command.find('"', closing + 1) == std::string::npos;
  if (twoQuotes) {
    const std::string inside = command.substr(1, closing - 1);
    const bool special = inside.find_first_of("&<>()@^|") != std::string::npos;
    if (!special && inside.find(' ') != std::string::npos && !FindProgram(inside).empty()) return command;
  }
  const size_t last = command.rfind('"');
  return command.substr(1, last - 1) + command.substr(last + 1);
}

// Splits a command line as the Windows C runtime splits it into arguments.
std::vector<std::string> SplitArguments(const std::string& line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        argument.append(backslashes, '\\');
        if (i >= line.size()) break;
        if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
        argument += line[i];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// The full exit code that a program of the machine reported (see ReportExitCode), when its
// low byte matches the host status; the host status otherwise.
int FullExitCode(pid_t child, int hostStatus) {
  const std::string path = MachinePath("exit." + std::to_string(child));
  if (path.empty()) return hostStatus;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return hostStatus;
  unsigned long code = 0;
  const bool read = fscanf(file, "%lu", &code) == 1;
  fclose(file);
  remove(path.c_str());
  return read && static_cast<int>(code & 0xFF) == hostStatus ? static_cast<int>(code) : hostStatus;
}

}  // namespace

int WinPlatSystem(const char* command) {
  if (command == nullptr) return 1;  // an interpreter is present
  char* directory = getcwd(nullptr, 0);
  LogCall("system", {{"command", command}, {"cwd", directory != nullptr ? WindowsPathOfHost(directory) : ""}});
  free(directory);
  const std::string line = StripOuterQuotes(command);
  std::vector<std::string> arguments = SplitArguments(line);
  if (arguments.empty()) return 0;
  const std::string program = FindProgram(arguments[0]);
  if (program.empty()) {
    fprintf(stderr, "'%s' is not recognized as an internal or external command,\noperable program or batch file.\n",
            arguments[0].c_str());
    return kNotRecognized;
  }
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    arguments[0] = program;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(kNotRecognized);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
  return FullExitCode(child, WEXITSTATUS(status));
}
