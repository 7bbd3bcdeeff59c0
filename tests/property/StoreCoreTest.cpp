// The part of the property store that both builds share, run on each: the narrow build on
// host files, the wide build (XD_WIDE) on files of a simulated Windows machine. The same
// tables run on both; only the load codes and the rights of a new file differ by build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "PropertyHandler.h"
#include "StoreFiles.h"

#ifdef XD_WIDE
#include "FileSecurity.h"
#include "MachineSetup.h"
#endif

namespace {

using storetest::CrLf;
using storetest::StoreFiles;
using storetest::Text;

// The tests run the same property store calls with narrow or wide characters, with XD_T, XD_STR
// and Text turning one set of literals and tables into the type of the build. Path gives a file
// name as the store takes it and Host the place where the test itself reaches that file; in the
// wide build the two differ and must not be swapped. NewStore loads a small file and removes it,
// so the next Set creates it anew, whereas StoreWith leaves its file in place. FileBytes then
// reads the raw result, so encoding marks and line ends count in each comparison.
const std::string kDoneText = CrLf({"<xmlroot>", "<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"number\" value=\"1\"/>", "</xmlroot>"});

using StoreCore = StoreFiles;

TEST_F(StoreCore, NewFileHoldsExactlyTheCompletionKey) {
  auto store = NewStore();
  ASSERT_EQ(store->Set(XD_T("REPLACE_PATCH_APPLY_DONE"), 1u), 1);
  // The closing line end comes from the text NewStore loaded, "<xmlroot/>" with CR LF. The store
  // adds none after the root, as the encoding test below shows with files that lack it.
  EXPECT_EQ(FileBytes(), kDoneText);
  CPropertyHandler reader;
  ASSERT_EQ(reader.Load(Path("brd.setting").c_str()), 0);
  unsigned int value = 0;
  EXPECT_EQ(reader.Get(XD_T("REPLACE_PATCH_APPLY_DONE"), &value), 1);
  EXPECT_EQ(value, 1u);
}

TEST_F(StoreCore, NestedIdentifiersMakeDocuments) {
  auto store = NewStore();
  ASSERT_EQ(store->Set(XD_T("/A//B/"), XD_T("string"), XD_T("v")), 1);
  EXPECT_EQ(FileBytes(), CrLf({"<xmlroot>", "<type value=\"A\">", "<property id=\"B\" valuetype=\"string\" value=\"v\"/>",
                               "</type>", "</xmlroot>"}));
  ASSERT_EQ(store->Set(XD_T("X/Y/Z"), XD_T("string"), XD_T("<&>")), 1);
  XD_STR value;
  EXPECT_EQ(store->Get(XD_T("X/Y/Z"), XD_T("string"), &value), 1);
  EXPECT_EQ(value, XD_T("<&>"));
  EXPECT_EQ(store->Get(XD_T("A/B"), XD_T("string"), &value), 1);
  EXPECT_EQ(value, XD_T("v"));
}

TEST_F(StoreCore, OtherValueTypeIsNeitherReadNorChanged) {
  auto store = NewStore();
  ASSERT_EQ(store->Set(XD_T("K"), 5u), 1);
  const std::string before = FileBytes();
  XD_STR text = XD_T("unchanged");
  EXPECT_EQ(store->Get(XD_T("K"), XD_T("string"), &text), 0);
  EXPECT_EQ(text, XD_T("unchanged"));
  EXPECT_EQ(store->Set(XD_T("K"), XD_T("string"), XD_T("text")), 0);
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(StoreCore, NumbersReadAsLeadingDecimals) {
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "
  // 12abc" gives 12 and "abc" gives 0. "-1" wraps to 4294967295, which is 2^32 - 1. The bytes C2
  // A0 are a no-break space in UTF-8, which does not count as a blank, so the 9 after it is never
  // reached.
  const struct {
    const char* text;
    unsigned int value;
  } cases[] = {{"42", 42}, {"  12abc", 12}, {"abc", 0}, {"", 0}, {"-1", 4294967295u},
               {"+7", 7}, {"\xC2\xA0" "9", 0}};
  for (const auto& c : cases) {
    auto store = StoreWith(CrLf({"<xmlroot>", (std::string("<property id=\"N\" valuetype=\"number\" value=\"") + c.text + "\"/>").c_str(),
                                 "</xmlroot>"}));
    // Starting from 99 shows that a 0 was really written. Get returns 1 even for text without
    // digits, so the result does not tell such text from a stored 0.
    unsigned int value = 99;
    EXPECT_EQ(store->Get(XD_T("N"), &value), 1) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST_F(StoreCore, WalkStopsAtTheFirstMissingDocument) {
  auto store = StoreWith(CrLf({"<xmlroot>", "<property id=\"X\" valuetype=\"string\" value=\"root X\"/>",
                               "<type value=\"A\">", "<type value=\"B\">", "</type>",
                               "<property id=\"B\" valuetype=\"string\" value=\"entry B\"/>", "</type>", "</xmlroot>"}));
  // "X/Y" finds no document X and falls back to the root entry X. "A/B" enters document B, which
  // hides the entry B beside it, and "A/Q" finds neither a document nor an entry Q. Paths without
  // components find nothing.
  const struct {
    const char* id;
    int found;
    const char* value;
  } cases[] = {{"X/Y", 1, "root X"}, {"A/B", 0, ""}, {"A/Q", 0, ""}, {"", 0, ""}, {"///", 0, ""}};
  for (const auto& c : cases) {
    XD_STR value;
    EXPECT_EQ(store->Get(Text(c.id), XD_T("string"), &value), c.found) << c.id;
    EXPECT_EQ(value, Text(c.value)) << c.id;
  }
}

TEST(StoreSplit, KeepsNonEmptyComponentsInOrder) {
  const struct {
    const char* id;
    std::vector<std::string> parts;
  } cases[] = {{"", {}}, {"/", {}}, {"A", {"A"}}, {"/A//B/", {"A", "B"}}, {" 1/QL-R55IV", {" 1", "QL-R55IV"}}};
  for (const auto& c : cases) {
    std::vector<XD_STR> expected;
    for (const std::string& part : c.parts) expected.push_back(Text(part));
    // Blanks belong to a component, so " 1" keeps its space; only the slash separates.
    const std::list<XD_STR> got = CPropertyHandler::Split(Text(c.id));
    EXPECT_EQ(std::vector<XD_STR>(got.begin(), got.end()), expected) << c.id;
  }
}

TEST_F(StoreCore, FilesKeepTheirEncodingAcrossASave) {
  // The length has to be given because the text holds zero bytes, at which a C string would end: 2
  // bytes of mark and 10 characters of 2 bytes make 22.
  const std::string utf16 = std::string("\xFF\xFE<\0x\0m\0l\0r\0o\0o\0t\0/\0>\0", 22);
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"Utf8", "<xmlroot/>", "<xmlroot>\r\n<property id=\"K\" valuetype=\"number\" value=\"7\"/>\r\n</xmlroot>"},
      {"Utf8Mark", "\xEF\xBB\xBF<xmlroot/>",
       "\xEF\xBB\xBF<xmlroot>\r\n<property id=\"K\" valuetype=\"number\" value=\"7\"/>\r\n</xmlroot>"},
  };
  for (const auto& c : cases) {
    auto store = StoreWith(c.before);
    ASSERT_EQ(store->Set(XD_T("K"), 7u), 1) << c.name;
    EXPECT_EQ(FileBytes(), c.after) << c.name;
  }
  auto store = StoreWith(utf16);
  ASSERT_EQ(store->Set(XD_T("K"), 7u), 1);
  const std::string text = FileBytes();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(0, 2), "\xFF\xFE");
  std::string narrowed;
  // The loop starts behind the mark and takes one little-endian unit at a time. The text is ASCII,
  // so each high byte must be zero and the low bytes give the narrow text. An odd last byte would
  // be left out of the loop.
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    EXPECT_EQ(text[i + 1], '\0');
    narrowed += text[i];
  }
  EXPECT_EQ(narrowed, "<xmlroot>\r\n<property id=\"K\" valuetype=\"number\" value=\"7\"/>\r\n</xmlroot>");
}

TEST_F(StoreCore, FailedLoadLeavesAnEmptyStore) {
  CPropertyHandler store;
  EXPECT_EQ(store.Load(Path("missing.setting").c_str()), 0x20000005);
  // A failed lookup must leave this 7 alone, which a 0 as starting value could not show.
  unsigned int value = 7;
  EXPECT_EQ(store.Get(XD_T("K"), &value), 0);
  EXPECT_EQ(value, 7u);
  EXPECT_FALSE(testsupport::Exists(Host("missing.setting")));
}

TEST_F(StoreCore, SaveWithoutPathWritesNothing) {
  CPropertyHandler store;
  EXPECT_EQ(store.Set(XD_T("K"), 1u), 1);
  EXPECT_EQ(store.Save(), 1);
  EXPECT_FALSE(testsupport::Exists(Host("brd.setting")));
}

// --- What differs by build ---

#ifdef XD_WIDE
TEST_F(StoreCore, LoadReportsTheWindowsCodes) {
  CPropertyHandler store;
  EXPECT_EQ(store.Load(Path("missing.setting").c_str()), 0x20000005);
  EXPECT_EQ(store.Load(Text("C:\\NoFolder\\brd.setting").c_str()), 0x20000006);
  // The file exists from here on, so the codes in the table come from the injected faults and not
  // from a missing file.
  testsupport::WriteFile(Host("brd.setting"), "<xmlroot/>");
  // Errors 5 and 32 are the Win32 codes for access denied and a sharing violation, and each has
  // its own load code. Error 1 gives 0x80000001, which needs the cast because it exceeds a signed
  // int.
  const struct {
    const char* rule;
    int code;
  } faults[] = {{"CreateFileW 5 name=brd.setting", 0x20000003}, {"CreateFileW 32 name=brd.setting", 0x20000004},
                {"CreateFileW 1 name=brd.setting", static_cast<int>(0x80000001u)}};
  for (const auto& f : faults) {
    // Earlier rules are dropped first, so that each round meets its own fault alone.
    winplat::sim::MachineSetup::ClearFaults();
    winplat::sim::MachineSetup::AddFault(f.rule);
    EXPECT_EQ(store.Load(Path("brd.setting").c_str()), f.code) << f.rule;
    // The store then holds an empty document, usable without a file behind it.
    unsigned int value = 0;
    EXPECT_EQ(store.Get(XD_T("K"), &value), 0);
  }
}

TEST_F(StoreCore, NewFileIsOpenedToEveryoneAndAnExistingOneKeepsItsList) {
  auto created = NewStore();
  ASSERT_EQ(created->Set(XD_T("K"), 1u), 1);
  const auto acl = winplat::sim::GetFileAcl("C:\\Data\\brd.setting");
  ASSERT_TRUE(acl.has_value());
  ASSERT_FALSE(acl->aces.empty());
  // S-1-1-0 is the well-known Everyone group and 0x1F01FF is full access to a file. The entry has
  // to come first in the list.
  EXPECT_EQ(acl->aces.front().sid, "S-1-1-0");
  EXPECT_EQ(acl->aces.front().mask, 0x1F01FFu);

  testsupport::WriteFile(Host("other.setting"), "<xmlroot/>");
  // The list is taken before the store touches the file, so the comparison covers both Load and
  // Set.
  const auto before = winplat::sim::GetFileAcl("C:\\Data\\other.setting");
  CPropertyHandler existing;
  ASSERT_EQ(existing.Load(Path("other.setting").c_str()), 0);
  ASSERT_EQ(existing.Set(XD_T("K"), 1u), 1);
  const auto after = winplat::sim::GetFileAcl("C:\\Data\\other.setting");
  ASSERT_TRUE(before.has_value() && after.has_value());
  EXPECT_EQ(after->aces.size(), before->aces.size());
  for (const auto& ace : after->aces) EXPECT_NE(ace.sid, "S-1-1-0");
}

TEST_F(StoreCore, UnknownAttributesCountAsExisting) {
  // A file whose existence cannot be told is treated as existing: its list is not touched.
  auto store = NewStore();
  // NewStore has removed the file, so without this fault Set would create it with the entry for
  // Everyone, as in the previous test. Error 5 says only that the query was denied, not that the
  // file is absent.
  winplat::sim::MachineSetup::AddFault("GetFileAttributesW 5 name=brd.setting");
  ASSERT_EQ(store->Set(XD_T("K"), 1u), 1);
  const auto acl = winplat::sim::GetFileAcl("C:\\Data\\brd.setting");
  ASSERT_TRUE(acl.has_value());
  for (const auto& ace : acl->aces) EXPECT_NE(ace.sid, "S-1-1-0");
}
#else
TEST_F(StoreCore, NewFileGetsMode0777AndAnExistingOneKeepsItsMode) {
  auto created = NewStore();
  ASSERT_EQ(created->Set(XD_T("K"), 1u), 1);
  struct stat info {};
  ASSERT_EQ(stat(Host("brd.setting").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0777u);
  testsupport::WriteFile(Host("other.setting"), "<xmlroot/>");
  // A mode set explicitly does not depend on the umask, and 0640 differs from the 0777 of a new
  // file, so a wrongly applied default would show.
  chmod(Host("other.setting").c_str(), 0640);
  CPropertyHandler existing;
  ASSERT_EQ(existing.Load(Path("other.setting").c_str()), 0);
  ASSERT_EQ(existing.Set(XD_T("K"), 1u), 1);
  ASSERT_EQ(stat(Host("other.setting").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
#endif

}  // namespace
