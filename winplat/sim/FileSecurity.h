// Access lists of files on the simulated machine ("security" file), for set-up and
// inspection. A file without a stored list has the list Windows gives a new file below
// C:\: inherited full access for Administrators and SYSTEM, read and execute for Users, with
// the descriptor marked auto-inherited.
#ifndef BRINDLE_WINPLAT_SIM_FILESECURITY_H_
#define BRINDLE_WINPLAT_SIM_FILESECURITY_H_

#include <optional>
#include <string>
#include <vector>

#include "Win32Types.h"

namespace winplat {
namespace sim {

struct AceInfo {
  BYTE type = ACCESS_ALLOWED_ACE_TYPE;
  BYTE flags = 0;
  DWORD mask = 0;
  std::string sid;  // "S-1-1-0"
};

struct FileAcl {
  WORD control = SE_DACL_PRESENT;  // SE_DACL_PRESENT, SE_DACL_PROTECTED, SE_DACL_AUTO_INHERITED
  bool nullDacl = false;           // present but null: everyone has every right
  std::vector<AceInfo> aces;
};

// The list of an existing file; empty when the file does not exist. A stored list that is not
// whole (see AcesOf) reads as a list without entries, which grants nothing.
std::optional<FileAcl> GetFileAcl(const std::string& windowsPath);
// Stores the list of an existing file; false when it does not exist.
bool SetFileAcl(const std::string& windowsPath, const FileAcl& acl);

// Binary forms, as the security functions use them.
std::string SidBytes(const std::string& text);  // "" when the text is not a SID
std::string SidText(const void* sid);
std::string AclBytes(const std::vector<AceInfo>& aces);
// The entries of an access list of which `available` bytes can be read; empty when the list
// is not whole: its size or an entry's runs past those bytes, or an entry lacks its mask or a
// SID that fits it.
std::optional<std::vector<AceInfo>> AcesOf(const void* acl, size_t available);

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_FILESECURITY_H_
