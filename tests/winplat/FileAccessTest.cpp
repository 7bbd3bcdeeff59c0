// GrantEveryoneFullAccess on files of the simulated machine: where the Everyone entry goes,
// what happens to the other entries and to the descriptor's inheritance setting, and that
// every failure leaves the list as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileAccess.h"
#include "MachineFixture.h"

namespace wintest {
namespace {

using winplat::sim::AceInfo;
using winplat::sim::FileAcl;

constexpr char kFile[] = "C:\\ProgramData\\norde\\brindle\\brd.setting";
constexpr DWORD kFull = 0x1F01FF;

// With the defaults this is an explicit allow entry; the inherited and the denying entries below
// pass their own flags or type.
AceInfo Ace(const char* sid, DWORD mask, BYTE flags = 0, BYTE type = ACCESS_ALLOWED_ACE_TYPE) {
  AceInfo ace;
  ace.type = type;
  ace.flags = flags;
  ace.mask = mask;
  ace.sid = sid;
  return ace;
}

// Turns a list into one text in list order, so a single comparison covers order, type, flags and
// mask, and a failure shows both lists readably. Full access for Everyone reads "S-1-1-0 0 0x0
// 0x1F01FF".
std::string Describe(const std::vector<AceInfo>& aces) {
  std::string text;
  for (const AceInfo& ace : aces) {
    char line[96];
    snprintf(line, sizeof line, "%s%s %d 0x%X 0x%X", text.empty() ? "" : "; ", ace.sid.c_str(), ace.type, ace.flags, ace.mask);
    text += line;
  }
  return text;
}

const AceInfo kAdmins = Ace("S-1-5-32-544", kFull);
const AceInfo kUsersDenied = Ace("S-1-5-32-545", 0x2, 0, ACCESS_DENIED_ACE_TYPE);
const AceInfo kEveryoneRead = Ace("S-1-1-0", 0x120089);
const AceInfo kEveryoneFull = Ace("S-1-1-0", kFull);
const AceInfo kInheritedSystem = Ace("S-1-5-18", kFull, INHERITED_ACE);
const AceInfo kInheritedUsers = Ace("S-1-5-32-545", 0x1200A9, INHERITED_ACE);
// Differs from kEveryoneRead only in the INHERITED_ACE flag, and that decides its fate: the
// explicit entry is replaced, this one is kept.
const AceInfo kInheritedEveryone = Ace("S-1-1-0", 0x120089, INHERITED_ACE);

struct GrantCase {
  const char* name;
  FileAcl before;
  WORD controlAfter;
  std::vector<AceInfo> acesAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const GrantCase& c, std::ostream* out) { *out << c.name; }

FileAcl Acl(WORD control, std::vector<AceInfo> aces) {
  FileAcl acl;
  acl.control = control;
  acl.aces = std::move(aces);
  return acl;
}

class GrantTest : public MachineTest, public ::testing::WithParamInterface<GrantCase> {
 protected:
  // The file has to exist before a test can give it an access list.
  void SetUp() override {
    CreateMachine(64);
    WriteWindowsFile(kFile, "<xmlroot/>");
  }
};

TEST_P(GrantTest, RewritesTheList) {
  const GrantCase& c = GetParam();
  ASSERT_TRUE(winplat::sim::SetFileAcl(kFile, c.before));
  GrantEveryoneFullAccess(Widen(kFile).c_str());
  const auto after = winplat::sim::GetFileAcl(kFile);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->control, c.controlAfter);
  EXPECT_FALSE(after->nullDacl);
  EXPECT_EQ(Describe(after->aces), Describe(c.acesAfter));
}

const WORD kPresent = SE_DACL_PRESENT;
const WORD kAuto = SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED;
const WORD kProtected = SE_DACL_PRESENT | SE_DACL_PROTECTED;

// In the first case the explicit kEveryoneRead is dropped, kAdmins and kUsersDenied keep their
// order, and the new full entry goes in before kInheritedSystem. The denying entry is not moved
// ahead of the allowing one. The control word is compared exactly: protection alone is kept, but
// together with auto-inherited only the latter remains.
const GrantCase kGrants[] = {
    {"ExplicitEveryoneIsReplacedAfterTheExplicitAndBeforeTheInherited",
     Acl(kAuto, {kEveryoneRead, kAdmins, kUsersDenied, kInheritedSystem, kInheritedEveryone}), kAuto,
     {kAdmins, kUsersDenied, kEveryoneFull, kInheritedSystem, kInheritedEveryone}},
    {"InheritedOnlyGetsEveryoneFirstAndStaysAutoInherited", Acl(kAuto, {kInheritedSystem, kInheritedUsers}), kAuto,
     {kEveryoneFull, kInheritedSystem, kInheritedUsers}},
    {"NoListGetsEveryoneAlone", Acl(0, {}), kPresent, {kEveryoneFull}},
    {"EmptyListGetsEveryoneAlone", Acl(kPresent, {}), kPresent, {kEveryoneFull}},
    {"ProtectedStaysProtected", Acl(kProtected, {kAdmins}), kProtected, {kAdmins, kEveryoneFull}},
    {"AutoInheritedWinsOverProtected", Acl(kAuto | SE_DACL_PROTECTED, {kAdmins}), kAuto, {kAdmins, kEveryoneFull}},
    {"TwoExplicitEveryoneEntriesBecomeOne", Acl(kPresent, {kEveryoneRead, kAdmins, kEveryoneRead}), kPresent,
     {kAdmins, kEveryoneFull}},
};

INSTANTIATE_TEST_SUITE_P(Lists, GrantTest, ::testing::ValuesIn(kGrants),
                         [](const ::testing::TestParamInfo<GrantCase>& info) { return std::string(info.param.name); });

// Has no SetUp of its own, so the test creates the machine and the file itself.
class GrantFailureTest : public MachineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GrantFailureTest, LeavesTheListAsItWas) {
  CreateMachine(64);
  WriteWindowsFile(kFile, "<xmlroot/>");
  const FileAcl before = Acl(kAuto, {kAdmins, kInheritedSystem});
  ASSERT_TRUE(winplat::sim::SetFileAcl(kFile, before));
  // Added only after the list is in place, so that preparing the file is not affected by the
  // fault.
  MachineSetup::AddFault(GetParam());
  GrantEveryoneFullAccess(Widen(kFile).c_str());
  const auto after = winplat::sim::GetFileAcl(kFile);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->control, before.control);
  EXPECT_EQ(Describe(after->aces), Describe(before.aces));
}

// Each string names a function and the error code it fails with. GetFileSecurityW appears with and
// without times=1, so a failure limited to one call must leave the list alone just as a lasting
// one does. The faults run from building the SID to the final write, and a half-built list must
// not reach the file at any of these steps.
INSTANTIATE_TEST_SUITE_P(Faults, GrantFailureTest,
                         ::testing::Values("AllocateAndInitializeSid 8", "GetFileSecurityW 5", "GetFileSecurityW 5 times=1",
                                           "InitializeAcl 87", "InitializeSecurityDescriptor 1338", "GetSecurityDescriptorDacl 1338", "AddAce 1344", "AddAccessAllowedAce 1344",
                                           "GetSecurityDescriptorControl 1338", "SetSecurityDescriptorControl 87", "SetSecurityDescriptorDacl 87",
                                           "SetFileSecurityW 5"));

// Uses no fixture, so it creates the machine and sets WINPLAT_MACHINE itself, and unsets it at the
// end to keep later tests from inheriting this folder. The check shows that the call does not
// create the missing file.
TEST(GrantMissingFileTest, DoesNothing) {
  testsupport::TempDir dir;
  ASSERT_TRUE(MachineSetup::Create(dir.path(), 64));
  setenv("WINPLAT_MACHINE", dir.path().c_str(), 1);
  GrantEveryoneFullAccess(Widen("C:\\missing.txt").c_str());
  EXPECT_FALSE(winplat::sim::GetFileAcl("C:\\missing.txt").has_value());
  unsetenv("WINPLAT_MACHINE");
}

// Shares the fixture of the parameterized tests but has no parameter, so GetParam must not be
// called here.
TEST_F(GrantTest, WithoutTheControlOperationTheListIsWrittenAlone) {
  ASSERT_TRUE(winplat::sim::SetFileAcl(kFile, Acl(kProtected, {kAdmins})));
  MachineSetup::AddFault("GetProcAddress 127 name=SetSecurityDescriptorControl");
  GrantEveryoneFullAccess(Widen(kFile).c_str());
  const auto after = winplat::sim::GetFileAcl(kFile);
  ASSERT_TRUE(after.has_value());
  // The list is still rewritten, but the protected bit is lost: kProtected goes in and kPresent
  // comes out, whereas ProtectedStaysProtected keeps it. A function that is found but fails, as in
  // the fault list above, leaves the file unchanged instead.
  EXPECT_EQ(after->control, kPresent);
  EXPECT_EQ(Describe(after->aces), Describe({kAdmins, kEveryoneFull}));
}

}  // namespace
}  // namespace wintest
