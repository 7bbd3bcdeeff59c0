// Security identifiers, access lists, descriptors and file security of the simulated
// machine. The binary layouts are those of Windows.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Faults.h"
#include "FileSecurity.h"
#include "HostPaths.h"
#include "MachineState.h"
#include "Services.h"
#include "Text.h"
#include "Win32Api.h"

namespace winplat {
namespace sim {

namespace {

// The control bits that are kept with a file and reported back. Others, such as SE_SELF_RELATIVE,
// describe one descriptor in memory and are masked out.
constexpr WORD kStoredControl = SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;

// A SID has 8 fixed bytes (revision, count, 6 of authority) and 4 for each sub-authority counted
// in byte 1. S-1-5-32-544 has two, so it takes 8 + 4 * 2 = 16 bytes.
DWORD SidLength(const void* sid) { return 8 + 4 * static_cast<const BYTE*>(sid)[1]; }

// Looks at the first two bytes only; the caller has to make sure that the sub-authorities they
// announce are really there.
bool ValidSid(const void* sid) { return sid != nullptr && static_cast<const BYTE*>(sid)[0] == SID_REVISION && static_cast<const BYTE*>(sid)[1] <= 15; }

// The bytes of the ACEs of an access list, and their count; false when they do not fit the
// list's size.
bool WalkAces(const ACL* acl, size_t* bytesInUse) {
  size_t offset = sizeof(ACL);
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    // The header has to fit before it is copied. The limit is the list's own AclSize, so a caller
    // that knows the real buffer size must compare the two first, as AcesOf does.
    if (offset + sizeof(ACE_HEADER) > acl->AclSize) return false;
    ACE_HEADER header;
    memcpy(&header, base + offset, sizeof header);
    // A size below the header's would make the next entry overlap this one; a size past the end
    // would lead later steps out of the list.
    if (header.AceSize < sizeof(ACE_HEADER) || offset + header.AceSize > acl->AclSize) return false;
    offset += header.AceSize;
  }
  *bytesInUse = offset;
  return true;
}

// The host path serves both as the file to look up and as the "path" of its security record.
std::string HostKey(const std::string& windowsPath) { return HostPath(windowsPath); }

// An empty host path counts as a missing file.
bool Exists(const std::string& host) {
  struct stat info;
  return !host.empty() && stat(host.c_str(), &info) == 0;
}

// What a file without a stored record reports: an unprotected list of inherited entries, with full
// access for administrators and the system account and a narrower mask for users.
FileAcl DefaultAcl() {
  FileAcl acl;
  acl.control = SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED;
  acl.aces = {{ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, "S-1-5-32-544"},
              {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, "S-1-5-18"},
              {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, 0x1200A9, "S-1-5-32-545"}};
  return acl;
}

}  // namespace

// Turns the "S-1-..." form into binary, or returns "" when the text is malformed. S-1-5-32-544
// becomes 01 02, then 00 00 00 00 00 05, then 20 00 00 00 and 20 02 00 00.
std::string SidBytes(const std::string& text) {
  std::istringstream in(text);
  std::string part;
  std::vector<uint64_t> numbers;
  if (!std::getline(in, part, '-') || (part != "S" && part != "s")) return "";
  while (std::getline(in, part, '-')) {
    // Checked before strtoull, which would accept signs and leading spaces.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return "";
    numbers.push_back(strtoull(part.c_str(), nullptr, 10));
  }
  // The numbers are the revision, the authority and then the sub-authorities. The first two are
  // required, and at most 15 may follow.
  if (numbers.size() < 2 || numbers[0] != 1 || numbers.size() - 2 > 15) return "";
  std::string bytes;
  bytes += static_cast<char>(SID_REVISION);
  bytes += static_cast<char>(numbers.size() - 2);
  // The authority is stored with its highest byte first, unlike the sub-authorities, which are
  // copied in the machine's own order.
  for (int shift = 40; shift >= 0; shift -= 8) bytes += static_cast<char>((numbers[1] >> shift) & 0xFF);
  for (size_t i = 2; i < numbers.size(); ++i) {
    const DWORD sub = static_cast<DWORD>(numbers[i]);
    bytes.append(reinterpret_cast<const char*>(&sub), sizeof sub);
  }
  return bytes;
}

// The reverse of SidBytes. It reads as many sub-authorities as byte 1 says without checking any
// length, so callers check the size beforehand.
std::string SidText(const void* sid) {
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | bytes[i];
  std::string text = "S-" + std::to_string(bytes[0]) + "-" + std::to_string(authority);
  for (BYTE i = 0; i < bytes[1]; ++i) {
    DWORD sub;
    // Copied rather than read through a pointer, as the SID may start at an unaligned address.
    memcpy(&sub, bytes + 8 + 4 * i, sizeof sub);
    text += "-" + std::to_string(sub);
  }
  return text;
}

std::string AclBytes(const std::vector<AceInfo>& aces) {
  std::string body;
  for (const AceInfo& ace : aces) {
    const std::string sid = SidBytes(ace.sid);
    // The 8 bytes are the 4 of the header and the 4 of the mask. With a 16-byte SID the entry
    // takes 24.
    const ACE_HEADER header{ace.type, ace.flags, static_cast<WORD>(8 + sid.size())};
    body.append(reinterpret_cast<const char*>(&header), sizeof header);
    body.append(reinterpret_cast<const char*>(&ace.mask), sizeof ace.mask);
    body += sid;
  }
  // Built after the entries because it holds their total size: one 24-byte entry gives 8 + 24 =
  // 32.
  const ACL acl{ACL_REVISION, 0, static_cast<WORD>(sizeof(ACL) + body.size()), static_cast<WORD>(aces.size()), 0};
  return std::string(reinterpret_cast<const char*>(&acl), sizeof acl) + body;
}

// Reads a list that may be damaged; `available` is the number of bytes that may be read. One bad
// entry makes the whole result nullopt, so callers never get part of a list.
std::optional<std::vector<AceInfo>> AcesOf(const void* acl, size_t available) {
  ACL header;
  size_t inUse = 0;
  if (acl == nullptr || available < sizeof header) return std::nullopt;
  memcpy(&header, acl, sizeof header);
  // AclSize is compared with the real size first, since WalkAces relies on it as its limit.
  if (header.AclSize > available || !WalkAces(static_cast<const ACL*>(acl), &inUse)) return std::nullopt;
  std::vector<AceInfo> aces;
  const BYTE* at = static_cast<const BYTE*>(acl) + sizeof(ACL);
  for (WORD i = 0; i < header.AceCount; ++i) {
    ACE_HEADER ace;
    memcpy(&ace, at, sizeof ace);
    // An entry holds its mask and a SID of its own size: 8 bytes of header and mask, then the
    // SID's 8 bytes and 4 for each sub-authority.
    if (ace.AceSize < 16 || SidLength(at + 8) > ace.AceSize - 8u) return std::nullopt;
    AceInfo info;
    info.type = ace.AceType;
    info.flags = ace.AceFlags;
    memcpy(&info.mask, at + 4, sizeof info.mask);
    info.sid = SidText(at + 8);
    aces.push_back(info);
    // Steps by the entry's stated size rather than the SID's length, so spare bytes behind a SID
    // are skipped.
    at += ace.AceSize;
  }
  return aces;
}

// Returns nullopt only when the file does not exist; a file without a record gets the default
// list.
std::optional<FileAcl> GetFileAcl(const std::string& windowsPath) {
  MachineLock lock;
  const std::string key = HostKey(windowsPath);
  if (!Exists(key)) return std::nullopt;
  for (const Record& record : LoadRecords("security")) {
    if (record.kind != "acl" || record.Get("path") != key) continue;
    FileAcl acl;
    acl.control = static_cast<WORD>(ParseNumber(record.Get("control")));
    // Three stored states are told apart: no "dacl" field means no DACL, "null" means a DACL that
    // is present but null, and anything else is a list in hex.
    acl.nullDacl = record.Get("dacl") == "null";
    if (!acl.nullDacl && record.Has("dacl")) {
      // A damaged stored list grants nothing.
      const std::string bytes = BytesOfHex(record.Get("dacl"));
      acl.aces = AcesOf(bytes.data(), bytes.size()).value_or(std::vector<AceInfo>());
    }
    return acl;
  }
  return DefaultAcl();
}

// Replaces the file's record instead of changing it: the old one is left out of the copy and a new
// one added at the end, so a path has one record afterwards. Returns false for a missing file or a
// failed save.
bool SetFileAcl(const std::string& windowsPath, const FileAcl& acl) {
  MachineLock lock;
  const std::string key = HostKey(windowsPath);
  if (!Exists(key)) return false;
  std::vector<Record> records;
  for (const Record& record : LoadRecords("security")) {
    if (!(record.kind == "acl" && record.Get("path") == key)) records.push_back(record);
  }
  Record entry{"acl", {{"path", key}, {"control", std::to_string(acl.control & kStoredControl)}}};
  // The field is written only when a DACL is present, because GetFileAcl reads its absence as "no
  // DACL".
  if ((acl.control & SE_DACL_PRESENT) != 0) entry.Set("dacl", acl.nullDacl ? "null" : HexOf(AclBytes(acl.aces)));
  records.push_back(entry);
  return SaveRecords("security", records);
}

}  // namespace sim
}  // namespace winplat

using namespace winplat::sim;

namespace {

// Sets the error and returns FALSE, so that a failed check can leave its function in one
// statement.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The absolute and the self-relative layout have Revision and Control at the same offsets, so
// Control can be read before the layout is known.
bool IsSelfRelative(PSECURITY_DESCRIPTOR descriptor) {
  return (static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control & SE_SELF_RELATIVE) != 0;
}

// A self-relative descriptor holds an offset from its own start, an absolute one a pointer. Null
// may mean a null DACL or none at all, so callers have to test SE_DACL_PRESENT too.
PACL DaclOf(PSECURITY_DESCRIPTOR descriptor) {
  if (IsSelfRelative(descriptor)) {
    const SECURITY_DESCRIPTOR_RELATIVE* relative = static_cast<SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    return relative->Dacl == 0 ? nullptr : reinterpret_cast<PACL>(static_cast<BYTE*>(descriptor) + relative->Dacl);
  }
  return static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Dacl;
}

}  // namespace

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0,
                                     DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6,
                                     DWORD sub7, PSID* sid) {
  if (InjectFault("AllocateAndInitializeSid")) return FALSE;
  if (authority == nullptr || sid == nullptr || subAuthorityCount > 8) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  // Has room for all 8 sub-authorities, 8 + 4 * 8 = 40 bytes, whatever the count; the unused ones
  // stay zero. The block belongs to the caller, who releases it with FreeSid.
  BYTE* bytes = static_cast<BYTE*>(calloc(1, 8 + 4 * 8));
  if (bytes == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  bytes[0] = SID_REVISION;
  bytes[1] = subAuthorityCount;
  memcpy(bytes + 2, authority->Value, 6);
  memcpy(bytes + 8, subs, 4 * subAuthorityCount);
  *sid = bytes;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) {
  free(sid);
  return nullptr;
}

// Returns 0 for an invalid SID, a length no valid SID has.
DWORD WINAPI GetLengthSid(PSID sid) { return ValidSid(sid) ? SidLength(sid) : 0; }

BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
  if (!ValidSid(sid1) || !ValidSid(sid2)) return Fail(ERROR_INVALID_SID);
  // FALSE can mean "different" or "invalid". Clearing the error lets the caller tell the two apart
  // with GetLastError.
  SetLastError(ERROR_SUCCESS);
  // Lengths are compared first, so memcmp does not read past the shorter SID.
  return SidLength(sid1) == SidLength(sid2) && memcmp(sid1, sid2, SidLength(sid1)) == 0 ? TRUE : FALSE;
}

BOOL WINAPI InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision) {
  if (InjectFault("InitializeAcl")) return FALSE;
  // AclSize is a 16-bit field, which sets the upper limit; the lower one is the header that is
  // written here.
  if (acl == nullptr || aclLength < sizeof(ACL) || aclLength > 0xFFFF) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (aclRevision != ACL_REVISION && aclRevision != ACL_REVISION_DS) return Fail(ERROR_INVALID_PARAMETER);
  acl->AclRevision = static_cast<BYTE>(aclRevision);
  acl->Sbz1 = 0;
  // Rounded down to a multiple of 4, so a length of 30 gives a list of 28 bytes. The memory behind
  // the header is left as it was.
  acl->AclSize = static_cast<WORD>(aclLength & ~3u);
  acl->AceCount = 0;
  acl->Sbz2 = 0;
  return TRUE;
}

BOOL WINAPI GetAclInformation(PACL acl, LPVOID information, DWORD informationLength,
                              ACL_INFORMATION_CLASS informationClass) {
  if (acl == nullptr || information == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  size_t inUse = 0;
  // The entries are walked for either class of information, so a damaged list fails even when just
  // its revision is asked for.
  if (!WalkAces(acl, &inUse)) return Fail(ERROR_INVALID_ACL);
  if (informationClass == AclSizeInformation) {
    if (informationLength < sizeof(ACL_SIZE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    ACL_SIZE_INFORMATION* size = static_cast<ACL_SIZE_INFORMATION*>(information);
    size->AceCount = acl->AceCount;
    size->AclBytesInUse = static_cast<DWORD>(inUse);
    // A list of 64 bytes with one 24-byte entry has 8 + 24 = 32 bytes in use and 32 free.
    size->AclBytesFree = static_cast<DWORD>(acl->AclSize - inUse);
    return TRUE;
  }
  if (informationClass == AclRevisionInformation && informationLength >= sizeof(DWORD)) {
    *static_cast<DWORD*>(information) = acl->AclRevision;
    return TRUE;
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

BOOL WINAPI GetAce(PACL acl, DWORD aceIndex, LPVOID* ace) {
  size_t inUse = 0;
  // The null tests have to come before AceCount is read, and the walk makes sure that the steps
  // below stay inside the list.
  if (acl == nullptr || ace == nullptr || aceIndex >= acl->AceCount || !WalkAces(acl, &inUse)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
  // The result points into the list and is not a copy: writing through it changes the list, and a
  // later AddAce may move other entries to that place.
  for (DWORD i = 0; i < aceIndex; ++i) at += reinterpret_cast<ACE_HEADER*>(at)->AceSize;
  *ace = at;
  return TRUE;
}

BOOL WINAPI AddAce(PACL acl, DWORD, DWORD startingAceIndex, LPVOID aceList, DWORD aceListLength) {
  if (InjectFault("AddAce")) return FALSE;
  size_t inUse = 0;
  if (acl == nullptr || aceList == nullptr || !WalkAces(acl, &inUse)) return Fail(ERROR_INVALID_PARAMETER);
  WORD added = 0;
  // Checks and counts all new entries before the list is touched, so a bad one leaves it
  // unchanged.
  for (DWORD offset = 0; offset < aceListLength; ++added) {
    const ACE_HEADER* header = reinterpret_cast<const ACE_HEADER*>(static_cast<BYTE*>(aceList) + offset);
    // The first test guards the other two, which read the header.
    if (offset + sizeof(ACE_HEADER) > aceListLength || header->AceSize < sizeof(ACE_HEADER) ||
        offset + header->AceSize > aceListLength) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    offset += header->AceSize;
  }
  if (inUse + aceListLength > acl->AclSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
  // An index past the end, such as 0xFFFFFFFF, means append.
  const DWORD index = startingAceIndex > acl->AceCount ? acl->AceCount : startingAceIndex;
  for (DWORD i = 0; i < index; ++i) at += reinterpret_cast<ACE_HEADER*>(at)->AceSize;
  // The bytes from the insertion point to the end of the used part move up to make room. Inserting
  // 24 bytes at index 1 of two 24-byte entries moves the 24 bytes at offset 32 to offset 56. The
  // two ranges can overlap, hence memmove.
  const size_t tail = reinterpret_cast<BYTE*>(acl) + inUse - at;
  memmove(at + aceListLength, at, tail);
  memcpy(at, aceList, aceListLength);
  acl->AceCount = static_cast<WORD>(acl->AceCount + added);
  return TRUE;
}

// Adds the entry behind the last one, with no inheritance flags. The revision argument is accepted
// but does not affect the list.
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
  if (InjectFault("AddAccessAllowedAce")) return FALSE;
  if (!ValidSid(sid)) return Fail(ERROR_INVALID_SID);
  size_t inUse = 0;
  if (acl == nullptr || !WalkAces(acl, &inUse)) return Fail(ERROR_INVALID_ACL);
  const DWORD sidLength = SidLength(sid);
  const WORD size = static_cast<WORD>(8 + sidLength);
  // Compares with the space really in use: a 16-byte SID needs 8 + 16 = 24 free bytes.
  if (inUse + size > acl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE* at = reinterpret_cast<BYTE*>(acl) + inUse;
  const ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, size};
  memcpy(at, &header, sizeof header);
  memcpy(at + 4, &accessMask, sizeof accessMask);
  memcpy(at + 8, sid, sidLength);
  acl->AceCount = static_cast<WORD>(acl->AceCount + 1);
  (void)aceRevision;
  return TRUE;
}

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (InjectFault("InitializeSecurityDescriptor")) return FALSE;
  if (descriptor == nullptr || revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_PARAMETER);
  // All zero means an absolute descriptor without a DACL, which is the state
  // SetSecurityDescriptorDacl expects.
  memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL daclPresent, PACL* dacl,
                                      LPBOOL daclDefaulted) {
  if (InjectFault("GetSecurityDescriptorDacl")) return FALSE;
  if (descriptor == nullptr || daclPresent == nullptr || dacl == nullptr || daclDefaulted == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const WORD control = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control;
  *daclPresent = (control & SE_DACL_PRESENT) != 0 ? TRUE : FALSE;
  // Without a DACL the other two outputs keep their old values, so callers must look at
  // daclPresent first.
  if (*daclPresent) {
    *dacl = DaclOf(descriptor);
    *daclDefaulted = (control & SE_DACL_DEFAULTED) != 0 ? TRUE : FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                      BOOL daclDefaulted) {
  if (InjectFault("SetSecurityDescriptorDacl")) return FALSE;
  if (descriptor == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  SECURITY_DESCRIPTOR* absolute = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  // A self-relative descriptor stores offsets and has no place for a pointer.
  if ((absolute->Control & SE_SELF_RELATIVE) != 0) return Fail(ERROR_INVALID_SECURITY_DESCR);
  // Both bits are cleared first, so a call with daclPresent FALSE removes an earlier DACL.
  absolute->Control = static_cast<WORD>(absolute->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  absolute->Dacl = nullptr;
  if (daclPresent) {
    absolute->Control |= SE_DACL_PRESENT;
    // Only the pointer is stored, so the list must live as long as the descriptor is used. Null is
    // allowed here and gives a DACL that is present but null.
    absolute->Dacl = dacl;
    if (daclDefaulted) absolute->Control |= SE_DACL_DEFAULTED;
  }
  return TRUE;
}

BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, PSECURITY_DESCRIPTOR_CONTROL control,
                                         LPDWORD revision) {
  if (InjectFault("GetSecurityDescriptorControl")) return FALSE;
  if (descriptor == nullptr || control == nullptr || revision == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *control = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control;
  *revision = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision;
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL bitsOfInterest,
                                         SECURITY_DESCRIPTOR_CONTROL bitsToSet) {
  if (InjectFault("SetSecurityDescriptorControl")) return FALSE;
  const WORD allowed = SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED | 0x0200 | 0x0800 | 0x2000;
  // One bit outside the permitted set in either mask refuses the whole call; SE_DACL_PRESENT, for
  // example, cannot be changed this way.
  if (descriptor == nullptr || (bitsOfInterest & ~allowed) != 0 || (bitsToSet & ~allowed) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  SECURITY_DESCRIPTOR* absolute = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  // Bits of interest take their value from bitsToSet and the rest stay. SE_DACL_PROTECTED with a
  // bitsToSet of 0 clears the protection.
  absolute->Control = static_cast<WORD>((absolute->Control & ~bitsOfInterest) | (bitsToSet & bitsOfInterest));
  return TRUE;
}

BOOL WINAPI GetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                             DWORD length, LPDWORD lengthNeeded) {
  const std::string name = Narrow(fileName);
  if (InjectFault("GetFileSecurityW", {{"path", FullWindowsPath(name)}})) return FALSE;
  if (lengthNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const std::optional<FileAcl> acl = GetFileAcl(name);
  if (!acl) return Fail(ERROR_FILE_NOT_FOUND);
  const bool withDacl = (requested & DACL_SECURITY_INFORMATION) != 0 && (acl->control & SE_DACL_PRESENT) != 0;
  const std::string dacl = withDacl && !acl->nullDacl ? AclBytes(acl->aces) : "";
  // The default list has entries of 24, 20 and 24 bytes, so it takes 8 + 68 = 76 and the
  // descriptor 20 + 76 = 96. The size is reported before the buffer is checked, so a first call
  // with a null buffer can ask for it.
  const DWORD needed = static_cast<DWORD>(sizeof(SECURITY_DESCRIPTOR_RELATIVE) + dacl.size());
  *lengthNeeded = needed;
  if (descriptor == nullptr || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SECURITY_DESCRIPTOR_RELATIVE header{};
  header.Revision = SECURITY_DESCRIPTOR_REVISION;
  // SE_DACL_PRESENT comes from the stored bits, and only if the caller asked for the DACL.
  header.Control = static_cast<WORD>(SE_SELF_RELATIVE | (withDacl ? (acl->control & kStoredControl) : 0));
  // The list follows the header directly. An offset of 0 together with SE_DACL_PRESENT stands for
  // a null DACL.
  header.Dacl = dacl.empty() ? 0 : static_cast<DWORD>(sizeof header);
  memcpy(descriptor, &header, sizeof header);
  memcpy(static_cast<BYTE*>(descriptor) + sizeof header, dacl.data(), dacl.size());
  return TRUE;
}

BOOL WINAPI SetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
  const std::string name = Narrow(fileName);
  if (InjectFault("SetFileSecurityW", {{"path", FullWindowsPath(name)}})) return FALSE;
  if (descriptor == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Keeps the existence check and the later save together; GetFileAcl and SetFileAcl take the lock
  // again inside.
  MachineLock lock;
  std::optional<FileAcl> acl = GetFileAcl(name);
  if (!acl) return Fail(ERROR_FILE_NOT_FOUND);
  // Only the DACL is stored, so a request for other parts succeeds without a change once the file
  // is known to exist.
  if ((information & DACL_SECURITY_INFORMATION) == 0) return TRUE;
  const WORD control = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control;
  const PACL dacl = (control & SE_DACL_PRESENT) != 0 ? DaclOf(descriptor) : nullptr;
  // A missing or null DACL gives an empty list, leaving nullopt to mean a damaged one.
  const std::optional<std::vector<AceInfo>> aces =
      dacl != nullptr ? AcesOf(dacl, dacl->AclSize) : std::optional<std::vector<AceInfo>>(std::vector<AceInfo>());
  if (!aces) return Fail(ERROR_INVALID_ACL);
  FileAcl stored;
  stored.control = static_cast<WORD>(control & (SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED));
  // A request for automatic inheritance is stored as the finished state, since the request bit
  // itself is not kept.
  if ((control & SE_DACL_AUTO_INHERIT_REQ) != 0) stored.control |= SE_DACL_AUTO_INHERITED;
  // Records a null DACL separately, because its entry list is as empty as that of a DACL without
  // entries.
  stored.nullDacl = (control & SE_DACL_PRESENT) != 0 && dacl == nullptr;
  stored.aces = *aces;
  SetFileAcl(name, stored);
  LogCall("SetFileSecurityW", {{"path", FullWindowsPath(name)}});
  return TRUE;
}
