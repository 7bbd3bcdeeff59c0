// Known folders and environment variables of the simulated machine, as the running program
// sees them (they differ between 32-bit and 64-bit programs on 64-bit Windows).
#ifndef BRINDLE_WINPLAT_SIM_KNOWNFOLDERS_H_
#define BRINDLE_WINPLAT_SIM_KNOWNFOLDERS_H_

#include <map>
#include <optional>
#include <string>

namespace winplat {
namespace sim {

// The Windows path of a CSIDL folder (without CSIDL_FLAG_CREATE); empty for folders the
// machine does not know.
std::optional<std::string> KnownFolderPath(int csidl);
// The environment: the variables Windows sets from its folders and bitness, then those the
// machine's "environment" file adds or overrides. Keys are upper case.
std::map<std::string, std::string> EnvironmentVariables();

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_KNOWNFOLDERS_H_
