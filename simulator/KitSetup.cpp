#include "KitSetup.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "StandinState.h"

namespace simulator {

namespace {

constexpr char kPropertyFolder[] = "/var/norde/brindle";
constexpr char kPropertyFile[] = "/var/norde/brindle/brd.setting";

bool EnsurePropertyFile() {
  struct stat info {};
  // An existing file is kept as it is, so settings survive a repeated setup.
  if (stat(kPropertyFile, &info) == 0) return true;
  mkdir("/var/norde", 0755);
  mkdir(kPropertyFolder, 0755);
  FILE* file = fopen(kPropertyFile, "wb");
  if (file == nullptr) return false;
  fputs("<xmlroot>\r\n</xmlroot>\r\n", file);
  return fclose(file) == 0;
}

// Quotes a path for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds \'
  // and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<sandbox::Install> KitSetupInstalls(const std::string& standinsFolder) {
  return {{standinsFolder + "/libbrdif.so", "/opt/norde/brindle/libbrdif.so", 0755},
          {standinsFolder + "/norde_brdvcd", "/etc/init.d/norde_brdvcd", 0755}};
}

int RunKitSetup(const std::string& kitFolder, unsigned int serviceVersion) {
  if (serviceVersion != 0) {
    standin::WriteFileAtomically(standin::StatePath("brdif-version"), std::to_string(serviceVersion));
  } else {
    // Removes the version left by an earlier setup, which would otherwise still be reported.
    remove(standin::StatePath("brdif-version").c_str());
  }
  if (!EnsurePropertyFile()) {
    printf("setup: cannot create %s\n", kPropertyFile);
    return -1;
  }
  printf("setup: linsetup from %s\n", kitFolder.c_str());
  fflush(stdout);
  // If cd fails, linsetup is not run and the shell's nonzero status is returned. Error output is
  // merged so that both streams are printed in order.
  FILE* output = popen(("cd " + Quoted(kitFolder) + " && ./linsetup 2>&1").c_str(), "r");
  if (output == nullptr) {
    printf("setup: cannot start linsetup\n");
    return -1;
  }
  char line[512];
  while (fgets(line, sizeof line, output) != nullptr) printf("    %s", line);
  const int status = pclose(output);
  // A shell ended by a signal has no exit status, so it gives -1, as does a failing pclose.
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  printf("setup: linsetup exit status %d\n", exitStatus);
  return exitStatus;
}

}  // namespace simulator
