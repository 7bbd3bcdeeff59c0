/*
 * Replaces a file's access list by building a complete new one in memory. The old descriptor is
 * read first, then its explicit entries, the new Everyone entry and the inherited entries are
 * appended in that order, and the inheritance bits are carried over. Only the final
 * SetFileSecurityW touches the file, so any earlier return leaves it unchanged.
 */
#include "FileAccess.h"

#include <vector>

namespace {

constexpr DWORD kFullFileAccess = 0x1F01FF;
// The size of an access list header without entries, used when there is no old list.
constexpr DWORD kBareAclSize = 8;
constexpr DWORD kAllowedAceFixedSize = 8;  // header and mask before the SID

// Releases what the routine allocated, whatever way it ends.
class Everyone {
 public:
  Everyone() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &m_sid)) m_sid = nullptr;
  }
  ~Everyone() {
    if (m_sid != nullptr) FreeSid(m_sid);
  }
  Everyone(const Everyone&) = delete;
  Everyone& operator=(const Everyone&) = delete;
  PSID Sid() const { return m_sid; }

 private:
  PSID m_sid = nullptr;
};

bool ReadDescriptor(const WCHAR* path, std::vector<BYTE>& descriptor) {
  DWORD needed = 0;
  // The probe with an empty buffer has to fail with "insufficient buffer"; any other outcome gives
  // no usable size.
  if (GetFileSecurityW(path, DACL_SECURITY_INFORMATION, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  descriptor.assign(needed, 0);
  return GetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed) != FALSE;
}

bool AppendAce(PACL acl, void* ace) {
  // MAXDWORD appends at the end, so the order of the calls is the order of the entries.
  return AddAce(acl, ACL_REVISION, MAXDWORD, ace, static_cast<PACE_HEADER>(ace)->AceSize) != FALSE;
}

// The old descriptor's inheritance setting on the new one, where the system can set it.
bool CarryInheritance(PSECURITY_DESCRIPTOR oldDescriptor, PSECURITY_DESCRIPTOR newDescriptor) {
  // Takes no reference on the module, so there is nothing to free.
  HMODULE advapi = GetModuleHandleW(WP_T("advapi32.dll"));
  const auto setControl = advapi == nullptr ? nullptr
      : winplat::ProcAs<LPFN_SETSECURITYDESCRIPTORCONTROL>(GetProcAddress(advapi, "SetSecurityDescriptorControl"));
  if (setControl == nullptr) return true;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(oldDescriptor, &control, &revision)) return false;
  SECURITY_DESCRIPTOR_CONTROL bits = 0;
  if (control & SE_DACL_AUTO_INHERITED) {
    // The request bit has to accompany the auto-inherited bit, or the system drops the latter when
    // it stores the descriptor.
    bits = SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
  } else if (control & SE_DACL_PROTECTED) {
    bits = SE_DACL_PROTECTED;
  }
  // The same bits serve as mask and value, so no other control bit changes.
  return bits == 0 || setControl(newDescriptor, bits, bits) != FALSE;
}

}  // namespace

void GrantEveryoneFullAccess(const WCHAR* path) {
  Everyone everyone;
  if (everyone.Sid() == nullptr) return;
  std::vector<BYTE> oldDescriptor;
  if (!ReadDescriptor(path, oldDescriptor)) return;

  SECURITY_DESCRIPTOR newDescriptor;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL oldAcl = nullptr;
  if (!InitializeSecurityDescriptor(&newDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !GetSecurityDescriptorDacl(oldDescriptor.data(), &present, &oldAcl, &defaulted)) {
    return;
  }
  ACL_SIZE_INFORMATION sizes = {0, kBareAclSize, 0};
  // A list can be marked present and still be null; it is then treated as no list.
  if (oldAcl == nullptr) present = FALSE;
  if (present && !GetAclInformation(oldAcl, &sizes, sizeof sizes, AclSizeInformation)) return;

  // The Everyone SID takes 12 bytes, so a file without a list needs 8 + 12 + 8 = 28. Dropped
  // entries merely leave unused room.
  const DWORD newSize = sizes.AclBytesInUse + GetLengthSid(everyone.Sid()) + kAllowedAceFixedSize;
  std::vector<BYTE> newAclBytes(newSize, 0);
  PACL newAcl = reinterpret_cast<PACL>(newAclBytes.data());
  if (!InitializeAcl(newAcl, newSize, ACL_REVISION)) return;

  // Shared by both loops: the first stops at the first inherited entry and the second resumes
  // there.
  DWORD next = 0;
  if (present) {
    for (; next < sizes.AceCount; ++next) {
      void* ace = nullptr;
      if (!GetAce(oldAcl, next, &ace)) return;
      if (static_cast<PACE_HEADER>(ace)->AceFlags & INHERITED_ACE) break;
      // The entry type is not checked, and a denying entry has the same layout, so an explicit
      // denial for Everyone is dropped too.
      const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      if (EqualSid(sid, everyone.Sid())) continue;
      if (!AppendAce(newAcl, ace)) return;
    }
  }
  if (!AddAccessAllowedAce(newAcl, ACL_REVISION, kFullFileAccess, everyone.Sid())) return;
  if (present) {
    for (; next < sizes.AceCount; ++next) {
      void* ace = nullptr;
      if (!GetAce(oldAcl, next, &ace) || !AppendAce(newAcl, ace)) return;
    }
  }
  // The descriptor keeps only a pointer to the list, so `newAclBytes` must live until the file has
  // been written.
  if (!SetSecurityDescriptorDacl(&newDescriptor, TRUE, newAcl, FALSE)) return;
  if (!CarryInheritance(oldDescriptor.data(), &newDescriptor)) return;
  SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &newDescriptor);
}
