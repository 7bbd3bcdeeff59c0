/*
 * Finds a wine loader and runs commands in a prefix inside the object's temporary folder. Each
 * command, the one that ends the server included, goes through RunProcess with the variables from
 * Environment, whose WINEPREFIX ties it to this prefix. Boot also checks for system32, so an exit
 * status of 0 alone is not enough.
 */
#include "WinePrefix.h"

#include <unistd.h>

#include <filesystem>
#include <utility>

namespace testsupport {

std::string FindWine() {
  for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

WinePrefix::WinePrefix(std::string loader, std::map<std::string, std::string> extraEnvironment)
    : m_loader(std::move(loader)), m_extraEnvironment(std::move(extraEnvironment)) {}

// Members are destroyed after this body, so the server is ended while m_home still holds its
// prefix.
WinePrefix::~WinePrefix() { RunProcess({Server(), "-k"}, "", Environment()); }

bool WinePrefix::Boot() {
  return Wine({"cmd", "/c", "exit", "0"}).exitCode == 0 && std::filesystem::exists(DriveC("windows/system32"));
}

ProcessResult WinePrefix::Wine(std::vector<std::string> arguments, const std::string& input) const {
  arguments.insert(arguments.begin(), m_loader);
  return RunProcess(arguments, input, Environment());
}

std::map<std::string, std::string> WinePrefix::Environment() const {
  std::map<std::string, std::string> environment = {{"WINEPREFIX", m_home.File("prefix")},
                                                    {"WINEDEBUG", "-all"},
                                                    {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                                    {"DISPLAY", ""},
                                                    {"HOME", m_home.path()}};
  // Set last, so a test's own WINEDEBUG, for example, replaces the default.
  for (const auto& [name, value] : m_extraEnvironment) environment[name] = value;
  return environment;
}

std::string WinePrefix::Server() const {
  // The loader /usr/lib/wine/wine64 gives /usr/lib/wine/wineserver; without a file there, the bare
  // name is looked up in PATH.
  const std::filesystem::path server = std::filesystem::path(m_loader).parent_path() / "wineserver";
  return std::filesystem::exists(server) ? server.string() : "wineserver";
}

}  // namespace testsupport
