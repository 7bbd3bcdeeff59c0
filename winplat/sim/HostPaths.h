// Windows paths of the simulated machine and the host paths that hold them.
//
// Drive C: (and any letter but Z:) lies in "drive/<letter>" of the machine's folder; Z: is
// the host's root, as under wine, so that programs and kits outside the machine's folder can
// be named too. Relative paths are taken from the current directory. "/" and "\" both
// separate, repeated separators count once, "." and ".." are resolved, and each component
// matches an existing entry without regard to case, as on Windows.
//
// A 32-bit program on 64-bit Windows sees "C:\Windows\System32" redirected to
// "C:\Windows\SysWOW64" (except the folders Windows exempts, such as "spool") unless it
// switched the redirection off with Wow64DisableWow64FsRedirection.
#ifndef BRINDLE_WINPLAT_SIM_HOSTPATHS_H_
#define BRINDLE_WINPLAT_SIM_HOSTPATHS_H_

#include <string>

namespace winplat {
namespace sim {

// The host path for a Windows path (UTF-8), after redirection; "" when the path lies on a
// machine drive and there is no machine.
std::string HostPath(const std::string& windowsPath);
// The same without WOW64 redirection.
std::string HostPathUnredirected(const std::string& windowsPath);
// The canonical Windows path: drive letter in upper case, "\" separators, "." and ".."
// resolved (no redirection, no case matching). Relative paths are made absolute.
std::string FullWindowsPath(const std::string& windowsPath);
// The Windows path of a host path (Z:\... when it lies outside the machine's drives).
std::string WindowsPathOfHost(const std::string& hostPath);

// The last component of a Windows path ("/" or "\" separate), as fault rules name files.
std::string WindowsBaseName(const std::string& windowsPath);
// True when the host path names a folder.
bool IsHostDirectory(const std::string& hostPath);

// WOW64 file-system redirection of this process (on by default).
bool FsRedirectionDisabled();
void SetFsRedirectionDisabled(bool disabled);

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_HOSTPATHS_H_
