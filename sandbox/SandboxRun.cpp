// sandboxrun: runs a command inside a sandbox (see Sandbox.h).
//
//   sandboxrun [--state DIR] [--install SOURCE=DESTINATION[=MODE]]... -- COMMAND [ARGS...]
//
// --state sets NORDE_STANDIN_STATE, the stand-ins' state folder, for the command.
// --install copies a host file into the sandbox (MODE in octal, default 755).
// The exit status is the command's, or 125 when the sandbox cannot be made, 127 when the
// command cannot be run.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Sandbox.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: sandboxrun [--state DIR] [--install SRC=DST[=MODE]]... -- COMMAND [ARGS...]\n");
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sandbox::Install> installs;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
      setenv("NORDE_STANDIN_STATE", argv[++i], 1);
    } else if (strcmp(argv[i], "--install") == 0 && i + 1 < argc) {
      const std::string spec = argv[++i];
      const size_t first = spec.find('=');
      if (first == std::string::npos) return Usage();
      const size_t second = spec.find('=', first + 1);
      sandbox::Install install;
      install.source = spec.substr(0, first);
      install.destination = spec.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      if (second != std::string::npos) install.mode = static_cast<mode_t>(strtoul(spec.c_str() + second + 1, nullptr, 8));
      installs.push_back(install);
    } else {
      return Usage();
    }
  }
  if (i + 1 >= argc) return Usage();
  std::string error;
  if (!sandbox::EnterSandbox(installs, &error)) {
    fprintf(stderr, "sandboxrun: %s\n", error.c_str());
    return 125;
  }
  execvp(argv[i + 1], argv + i + 1);
  fprintf(stderr, "sandboxrun: cannot run %s: %s\n", argv[i + 1], strerror(errno));
  return 127;
}
