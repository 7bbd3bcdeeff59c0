// Nothing lost by the store, on both builds: files whose load failed, a missing file, a file
// that lost its closing root tag, the byte order of an earlier file, and a declared encoding
// that lacks characters of the values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Process.h"
#include "PropertyHandler.h"
#include "StoreFiles.h"

#ifdef XD_WIDE
#include "MachineSetup.h"
#include "Text.h"
#else
#include "FileFaults.h"
#endif

namespace {

using storetest::CrLf;
using storetest::StoreFiles;
using storetest::Text;

const std::string kDoneText =
    CrLf({"<xmlroot>", "<property id=\"REPLACE_PATCH_APPLY_DONE\" valuetype=\"number\" value=\"1\"/>", "</xmlroot>"});

// ASCII text as UTF-16 big-endian bytes.
std::string Utf16BeAscii(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += std::string(1, '\0') + c;
  return bytes;
}

using StoreSafety = StoreFiles;

TEST_F(StoreSafety, MissingFileStartsTheEmptyStoreDocument) {
  CPropertyHandler store;
  EXPECT_EQ(store.Load(Path("brd.setting").c_str()), 0x20000005);
  ASSERT_EQ(store.Set(XD_T("REPLACE_PATCH_APPLY_DONE"), 1u), 1);
  EXPECT_EQ(FileBytes(), kDoneText);
}

// A file without any element gets the store's root; a declaration stays in front of it.
TEST_F(StoreSafety, FileWithoutElementsGetsTheRoot) {
  const struct {
    std::string bytes;
    std::string after;
  } cases[] = {
      {"", kDoneText},
      {"<?xml version=\"1.0\"?>\r\n", "<?xml version=\"1.0\"?>\r\n" + kDoneText},
  };
  for (const auto& c : cases) {
    auto store = StoreWith(c.bytes);
    ASSERT_EQ(store->Set(XD_T("REPLACE_PATCH_APPLY_DONE"), 1u), 1);
    EXPECT_EQ(FileBytes(), c.after);
  }
}

// Entries the parser would move out of an unclosed root stay inside it: the store closes what
// the file left open before it adds anything.
TEST_F(StoreSafety, ElementsLeftOpenAtTheEndAreClosedSoThatEntriesStayReachable) {
  const struct {
    const char* label;
    std::string bytes;
    std::string after;
  } cases[] = {
      {"ClosingRootTagMissing",
       CrLf({"<xmlroot>", "<property id=\"A\" valuetype=\"number\" value=\"1\"/>", "<type value=\"D\">",
             "<property id=\"B\" valuetype=\"number\" value=\"2\"/>", "</type>"}),
       CrLf({"<xmlroot>", "<property id=\"A\" valuetype=\"number\" value=\"1\"/>",
             "<property id=\"C\" valuetype=\"number\" value=\"3\"/>", "<type value=\"D\">",
             "<property id=\"B\" valuetype=\"number\" value=\"2\"/>", "</type>", "</xmlroot>"})},
      {"CutInsideADocument",
       "<xmlroot>\r\n<property id=\"A\" valuetype=\"number\" value=\"1\"/>\r\n<type value=\"D\">\r\n"
       "<property id=\"B\" valuetype=\"number\" value=\"2\"/>",
       CrLf({"<xmlroot>", "<property id=\"A\" valuetype=\"number\" value=\"1\"/>",
             "<property id=\"C\" valuetype=\"number\" value=\"3\"/>", "<type value=\"D\">",
             "<property id=\"B\" valuetype=\"number\" value=\"2\"/>", "</type>", "</xmlroot>"})},
  };
  for (const auto& c : cases) {
    auto store = StoreWith(c.bytes);
    unsigned int value = 0;
    EXPECT_EQ(store->Get(XD_T("A"), &value), 1) << c.label;
    EXPECT_EQ(store->Get(XD_T("D/B"), &value), 1) << c.label;
    EXPECT_EQ(value, 2u) << c.label;
    ASSERT_EQ(store->Set(XD_T("C"), 3u), 1) << c.label;
    EXPECT_EQ(FileBytes(), c.after) << c.label;
  }
}

// A file cut inside a tag cannot be closed: the store does not write a root in front of the
// entries it cannot place.
TEST_F(StoreSafety, FileCutInsideATagIsNotOverwritten) {
  const std::string bytes = "<xmlroot>\r\n<property id=\"A\" valuetype=\"number\" value=\"1\"/>\r\n<property id=\"B\" val";
  auto store = StoreWith(bytes);
  EXPECT_EQ(store->Set(XD_T("C"), 3u), 0);
  EXPECT_EQ(store->Save(), 0);
  EXPECT_EQ(FileBytes(), bytes);
}

// The byte order of one file does not carry over to the next file the store loads.
TEST_F(StoreSafety, BigEndianFileDoesNotMakeTheNextFileBigEndian) {
  const std::string bigEndian =
      "\xFE\xFF" + Utf16BeAscii("<xmlroot><property id=\"A\" valuetype=\"number\" value=\"1\"/></xmlroot>");
  testsupport::WriteFile(Host("be.setting"), bigEndian);
  auto store = StoreWith("<xmlroot>\r\n<property id=\"B\" valuetype=\"number\" value=\"2\"/>\r\n</xmlroot>\r\n");
  unsigned int value = 0;
  ASSERT_EQ(store->Load(Path("be.setting").c_str()), 0);
  EXPECT_EQ(store->Get(XD_T("A"), &value), 1);
  ASSERT_EQ(store->Load(Path("brd.setting").c_str()), 0);
  EXPECT_EQ(store->Get(XD_T("B"), &value), 1);
  EXPECT_EQ(value, 2u);
  ASSERT_EQ(store->Set(XD_T("C"), 3u), 1);
  EXPECT_EQ(FileBytes(), CrLf({"<xmlroot>", "<property id=\"B\" valuetype=\"number\" value=\"2\"/>",
                               "<property id=\"C\" valuetype=\"number\" value=\"3\"/>", "</xmlroot>"}));
}

// A store file declaring an encoding keeps the values that encoding lacks.
TEST_F(StoreSafety, DeclaredEncodingKeepsEveryCharacterOfTheValues) {
  const std::string value = "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5";
  for (const char* encoding : {"UTF-32", "ISO-8859-1"}) {
    auto store = StoreWith("<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\r\n<xmlroot/>\r\n");
    XD_STR text;
#ifdef XD_WIDE
    text = winplat::sim::Widen(value);
#else
    text = value;
#endif
    ASSERT_EQ(store->Set(XD_T("A/K"), XD_T("string"), text), 1) << encoding;
    ASSERT_EQ(store->Set(XD_T("N"), 5u), 1) << encoding;
    CPropertyHandler reader;
    ASSERT_EQ(reader.Load(Path("brd.setting").c_str()), 0);
    XD_STR back;
    EXPECT_EQ(reader.Get(XD_T("A/K"), XD_T("string"), &back), 1) << encoding;
    EXPECT_TRUE(back == text) << encoding;
  }
}

// --- A load that failed for a reason other than a missing file ---

#ifdef XD_WIDE
void FailTheNextRead() { winplat::sim::MachineSetup::AddFault("ReadFile 1 name=brd.setting times=1"); }
#else
markupfiles::FaultyFiles g_files;
void FailTheNextRead() { g_files.readFaultAt = 0; }
#endif

TEST_F(StoreSafety, StoreWhoseLoadFailedNeverWritesTheFile) {
  const std::string bytes = CrLf({"<xmlroot>", "<property id=\"A\" valuetype=\"number\" value=\"1\"/>",
                                  "<property id=\"B\" valuetype=\"number\" value=\"2\"/>", "</xmlroot>"});
  testsupport::WriteFile(Host("brd.setting"), bytes);
#ifndef XD_WIDE
  ScopedFilePosSystem installed(g_files);
#endif
  FailTheNextRead();
  CPropertyHandler store;
  EXPECT_EQ(store.Load(Path("brd.setting").c_str()), static_cast<int>(0x80000001u));
  unsigned int value = 0;
  EXPECT_EQ(store.Get(XD_T("A"), &value), 0);
  EXPECT_EQ(store.Set(XD_T("C"), 3u), 0);
  EXPECT_EQ(FileBytes(), bytes);

  // Once loaded, the store writes again.
  ASSERT_EQ(store.Load(Path("brd.setting").c_str()), 0);
  ASSERT_EQ(store.Set(XD_T("C"), 3u), 1);
  EXPECT_EQ(store.Get(XD_T("A"), &value), 1);
}

}  // namespace
