/*
 * Turns Windows path text into host paths and back. Parse resolves the text into a drive and
 * components, Redirect may swap System32 for SysWOW64, and ToHost matches the components against
 * the disk; HostPath runs all three, and FullWindowsPath stops after the first. WindowsPathOfHost
 * goes the other way and also gives Parse its base for relative paths. The redirection switch is
 * one global shared by the threads of the process.
 */
#include "HostPaths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "MachineState.h"
#include "Text.h"

namespace winplat {
namespace sim {

namespace {

bool g_redirectionDisabled = false;

struct WindowsPath {
  char drive = 'z';                 // lower case
  std::vector<std::string> parts;   // resolved components
};

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

// realpath fails for a path that does not exist, and such a path is then used as it stands.
std::string RealOrSame(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

WindowsPath Parse(const std::string& path) {
  std::string text = path;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  if (!(text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == ':')) {
    const std::string base = WindowsPathOfHost(CurrentDirectory());
    // With C:\work as the current directory, "a.txt" becomes "C:\work\a.txt", while "\a.txt" takes
    // only the drive and becomes "C:\a.txt".
    text = text.empty() || text[0] != '\\' ? base + "\\" + text : base.substr(0, 2) + text;
  }
  WindowsPath parsed;
  parsed.drive = Lower(text.substr(0, 1))[0];
  size_t start = 2;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to drop, so extra ".." components are ignored.
      if (!parsed.parts.empty()) parsed.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parsed.parts.push_back(part);
    }
    start = end + 1;
  }
  return parsed;
}

void Redirect(WindowsPath& path) {
  if (g_redirectionDisabled || path.drive != 'c' || path.parts.size() < 2) return;
  if (!EqualNoCase(path.parts[0], "Windows") || !EqualNoCase(path.parts[1], "System32")) return;
  if (path.parts.size() >= 3) {
    const std::string& third = path.parts[2];
    static const char* const kExempt[] = {"catroot", "catroot2", "driverstore", "logfiles", "spool"};
    for (const char* exempt : kExempt) {
      if (EqualNoCase(third, exempt)) return;
    }
    // Only the "etc" folder below "drivers" is exempt: "drivers\etc\hosts" stays in System32,
    // while "drivers\x.sys" moves.
    if (EqualNoCase(third, "drivers") && path.parts.size() >= 4 && EqualNoCase(path.parts[3], "etc")) return;
  }
  if (IsWow64()) path.parts[1] = "SysWOW64";
}

// The existing entry of `folder` that matches `name` without regard to case, or `name`.
std::string MatchEntry(const std::string& folder, const std::string& name) {
  struct stat info;
  // An exact match wins without a scan, even where another entry differs only in case. lstat also
  // accepts a link whose target is missing.
  if (lstat((folder + "/" + name).c_str(), &info) == 0) return name;
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return name;
  // Without a match the name is kept as given, so paths of files yet to be created can be built.
  std::string match = name;
  while (dirent* entry = readdir(dir)) {
    if (EqualNoCase(entry->d_name, name)) {
      match = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return match;
}

std::string ToHost(const WindowsPath& path) {
  std::string host;
  if (path.drive != 'z') {
    const std::string machine = MachineDir();
    if (machine.empty()) return "";
    host = machine + "/drive/" + path.drive;
  }
  // Each match needs the folder found so far: "C:\TEMP\A.txt" first settles on an existing "Temp"
  // and then looks for "A.txt" inside it.
  for (const std::string& part : path.parts) host += "/" + MatchEntry(host, part);
  return host.empty() ? "/" : host;
}

}  // namespace

std::string HostPath(const std::string& windowsPath) {
  WindowsPath path = Parse(windowsPath);
  Redirect(path);
  return ToHost(path);
}

std::string HostPathUnredirected(const std::string& windowsPath) { return ToHost(Parse(windowsPath)); }

std::string FullWindowsPath(const std::string& windowsPath) {
  const WindowsPath path = Parse(windowsPath);
  std::string text(1, static_cast<char>(path.drive - 'a' + 'A'));
  text += ":";
  for (const std::string& part : path.parts) text += "\\" + part;
  return path.parts.empty() ? text + "\\" : text;
}

std::string WindowsPathOfHost(const std::string& hostPath) {
  std::string absolute = hostPath.empty() || hostPath[0] != '/' ? CurrentDirectory() + "/" + hostPath : hostPath;
  absolute = RealOrSame(absolute);
  const std::string machine = MachineDir();
  std::string windows = "Z:" + absolute;
  if (!machine.empty()) {
    // Both sides go through realpath, so the prefix test also holds when the machine's folder is
    // reached by a link.
    const std::string drives = RealOrSame(machine + "/drive") + "/";
    // The letter must be a whole component: below "/m/drive/", "c/x" becomes "C:\x", while "cache"
    // is no drive and keeps its Z: path.
    if (absolute.compare(0, drives.size(), drives) == 0 && absolute.size() > drives.size() &&
        IsDriveLetter(absolute[drives.size()]) &&
        (absolute.size() == drives.size() + 1 || absolute[drives.size() + 1] == '/')) {
      const char letter = static_cast<char>(Lower(absolute.substr(drives.size(), 1))[0] - 'a' + 'A');
      windows = std::string(1, letter) + ":" + absolute.substr(drives.size() + 1);
    }
  }
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  // A drive's own folder leaves just "C:", which needs the separator to mean the root.
  if (windows.size() == 2) windows += "\\";
  return windows;
}

std::string WindowsBaseName(const std::string& windowsPath) {
  const size_t slash = windowsPath.find_last_of("\\/");
  return slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1);
}

bool IsHostDirectory(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FsRedirectionDisabled() { return g_redirectionDisabled; }

void SetFsRedirectionDisabled(bool disabled) { g_redirectionDisabled = disabled; }

}  // namespace sim
}  // namespace winplat
