// Nothing lost in the wide file layer, on files of a simulated Windows machine: reads that
// fail, writes cut off by a full disk, the share modes that keep readers and writers apart,
// what is not a disk file, files too large, and text with lone surrogates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "FileFixtures.h"
#include "FilePos.h"
#include "HostPaths.h"
#include "MachineSetup.h"
#include "Process.h"
#include "Text.h"
#include "TextEncoding.h"
#include "WideFiles.h"
#include "WinPlat.h"
#include "XmlDoc.h"

namespace {

using markupfiles::Entries;
using markupfiles::RecordAttrib;
using winplat::sim::Widen;

XD_STR W(const std::string& utf8) { return Widen(utf8); }

ino_t InodeOf(const std::string& host) {
  struct stat info {};
  EXPECT_EQ(stat(host.c_str(), &info), 0);
  return info.st_ino;
}

class WideFileSafety : public markupfiles::WideFiles {
 protected:
  static void Fault(const std::string& rule) { winplat::sim::MachineSetup::AddFault(rule); }
};

TEST_F(WideFileSafety, FailedReadFailsTheLoadWithAnEmptyDocument) {
  const struct {
    const char* rule;
    bool recorded;  // the body's read fails, not the open's
  } cases[] = {{"ReadFile 1 name=file.xml offset=3", true}, {"ReadFile 1 name=file.xml offset=0", false}};
  for (const auto& c : cases) {
    const XD_STR path = Stored("\xEF\xBB\xBF" + Entries("k", 3000));
    winplat::sim::MachineSetup::ClearFaults();
    Fault(c.rule);
    CXmlDoc doc(XD_T("<old/>"));
    EXPECT_EQ(doc.Load(path.c_str()), static_cast<int>(ERROR_INVALID_FUNCTION)) << c.rule;
    EXPECT_TRUE(doc.GetDoc().empty());
    EXPECT_FALSE(doc.FindElem());
    EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), c.recorded ? "1" : "-") << c.rule;
  }
}

TEST_F(WideFileSafety, FailedSaveLeavesTheSameFileWithItsOldBytes) {
  const struct {
    const char* rule;
    bool longer;
    const char* error;
  } cases[] = {
      {"SetEndOfFile 112 name=file.xml times=1", true, "112"},
      {"WriteFileTorn 112 name=file.xml times=1", true, "112"},
      {"WriteFileTorn 112 name=file.xml times=1", false, "112"},
      {"SetEndOfFile 5 name=file.xml times=1", false, "5"},  // cutting to the new length
      {"ReadFile 5 name=file.xml times=1", true, "5"},       // the old bytes cannot be read
  };
  for (const auto& c : cases) {
    const std::string old = Entries("old", 4000);
    const XD_STR path = Stored(old);
    const ino_t inode = InodeOf(Host("file.xml"));
    winplat::sim::MachineSetup::ClearFaults();
    Fault(c.rule);
    CXmlDoc doc(W(c.longer ? Entries("new", 9000) : Entries("n", 1000)).c_str());
    EXPECT_FALSE(doc.Save(path.c_str())) << c.rule;
    EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), c.error) << c.rule;
    EXPECT_TRUE(testsupport::ReadFile(Host("file.xml")) == old) << c.rule << ": the file was changed";
    EXPECT_EQ(InodeOf(Host("file.xml")), inode);
    ASSERT_TRUE(doc.Save(path.c_str()));
    EXPECT_EQ(W(testsupport::ReadFile(Host("file.xml"))), doc.GetDoc());
  }
}

// A writer has the file alone; readers share it with readers only.
TEST_F(WideFileSafety, ShareModesKeepReadersAndWritersApart) {
  const XD_STR path = Stored("<old/>");
  const WCHAR* name = reinterpret_cast<const WCHAR*>(path.c_str());
  CXmlDoc doc(XD_T("<new/>"));

  HANDLE writer = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(doc.Load(path.c_str()), static_cast<int>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(doc.Save(path.c_str()));
  CloseHandle(writer);

  HANDLE reader = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  XD_STR text;
  EXPECT_EQ(CXmlDoc::ReadTextFile(path.c_str(), text), 0);
  EXPECT_EQ(text, XD_T("<old/>"));
  doc.SetDoc(XD_T("<new/>"));
  EXPECT_FALSE(doc.Save(path.c_str()));
  CloseHandle(reader);
  EXPECT_EQ(testsupport::ReadFile(Host("file.xml")), "<old/>");

  EXPECT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(testsupport::ReadFile(Host("file.xml")), "<new/>");
}

TEST_F(WideFileSafety, WhatIsNotADiskFileIsRefused) {
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0600), 0);
  CXmlDoc doc(XD_T("<a/>"));
  EXPECT_EQ(doc.Load(Path("fifo").c_str()), static_cast<int>(ERROR_INVALID_FUNCTION));
  EXPECT_FALSE(doc.Save(Path("fifo").c_str()));
}

TEST_F(WideFileSafety, FilePastTheSizeLimitIsRefused) {
  const XD_STR path = Stored("<xmlroot>");
  ASSERT_EQ(truncate(Host("file.xml").c_str(), 2130000000), 0);  // sparse
  CXmlDoc doc(XD_T("<old/>"));
  EXPECT_EQ(doc.Load(path.c_str()), static_cast<int>(ERROR_FILE_TOO_LARGE));
  EXPECT_TRUE(doc.GetDoc().empty());
}

// --- Streaming writes ---

size_t FilesIn(const std::string& folder) {
  const std::filesystem::directory_iterator entries(folder);
  return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

// Without a rename, the commit copies the temporary over the file; a fault in a block or in
// that copy leaves the same file with its old bytes and no temporary.
TEST_F(WideFileSafety, FailedStreamLeavesTheSameFileWithItsOldBytes) {
  const struct {
    const char* rule;
    bool inABlock;  // the block fails; otherwise the commit
    const char* error;
  } cases[] = {
      {"WriteFileTorn 112 times=1", true, "112"},                   // the temporary's first block
      {"SetEndOfFile 112 name=file.xml times=1", false, "112"},     // reserving the new length
      {"WriteFileTorn 112 name=file.xml times=1", false, "112"},    // copying over the old bytes
      {"ReadFile 5 name=file.xml times=1", false, "5"},             // the old bytes cannot be read
  };
  const std::string block = Entries("new", 6000);
  for (const auto& c : cases) {
    const std::string old = Entries("old", 4000);
    const XD_STR path = Stored(old);
    const ino_t inode = InodeOf(Host("file.xml"));
    winplat::sim::MachineSetup::ClearFaults();
    Fault(c.rule);
    FilePos file(DocFlagWriteFile);
    file.SetStreaming();
    ASSERT_EQ(file.FileOpen(path.c_str()), 0) << c.rule;
    file.SetEncoding(XD_T("UTF-8"));
    EXPECT_EQ(file.FileWriteBlock(W(block)), !c.inABlock) << c.rule;
    EXPECT_FALSE(file.FileCommit()) << c.rule;
    EXPECT_EQ(RecordAttrib(file.Results(), "file_error", "n"), c.error) << c.rule;
    file.FileClose();
    EXPECT_TRUE(testsupport::ReadFile(Host("file.xml")) == old) << c.rule << ": the file was changed";
    EXPECT_EQ(InodeOf(Host("file.xml")), inode);
    EXPECT_EQ(FilesIn(std::filesystem::path(Host("file.xml")).parent_path()), 1u) << c.rule;
  }
}

// --- Lone surrogates ---

TEST(WideConversion, LoneSurrogateIsAQuestionMarkAndALossAlsoAtTheEnd) {
  const struct {
    XD_STR source;
    std::string utf8;
    int loss;
  } cases[] = {
      {XD_STR(XD_T("ab")) + XD_CHAR(0xD800), "ab?", 1},
      {XD_STR(XD_T("a")) + XD_CHAR(0xD800) + XD_T("b"), "a?b", 1},
      {XD_STR(XD_T("a")) + XD_CHAR(0xDC00) + XD_CHAR(0xD83D) + XD_CHAR(0xDE00), "a?\xF0\x9F\x98\x80", 1},
  };
  for (const auto& c : cases) {
    TextEncoding job(XD_T("UTF-16"), c.source.data(), static_cast<int>(c.source.size()));
    std::string bytes(job.PerformConversion(nullptr, XD_T("UTF-8")), '\0');
    bytes.resize(job.PerformConversion(&bytes[0]));
    EXPECT_EQ(bytes, c.utf8);
    EXPECT_EQ(job.LossCount(), c.loss);
  }
}

// Text with a lone surrogate is saved only in a form that keeps it: UTF-16 does, a code page
// cannot, and no reference stands for a surrogate.
TEST_F(WideFileSafety, LoneSurrogateIsSavedOnlyWhereItReadsBack) {
  const XD_STR loneInText = XD_STR(XD_T("<a v=\"x\">y")) + XD_CHAR(0xD800) + XD_T("</a>");
  const XD_STR loneAtTheEnd = XD_STR(XD_T("<a/>")) + XD_CHAR(0xDBFF);
  const XD_STR loneInAName = XD_STR(XD_T("<a")) + XD_CHAR(0xDC00) + XD_T("/>");
  for (const XD_STR& text : {loneInText, loneAtTheEnd, loneInAName}) {
    const XD_STR path = Stored("<old/>");
    CXmlDoc doc;
    doc.SetDoc(text);
    EXPECT_FALSE(doc.Save(path.c_str()));
    EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), "1113");
    EXPECT_EQ(testsupport::ReadFile(Host("file.xml")), "<old/>");

    doc.SetDocFlags(DocFlagUtf16LeFile);
    ASSERT_TRUE(doc.Save(path.c_str()));
    CXmlDoc loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), 0);
    EXPECT_EQ(loaded.GetDoc(), text);
  }
}

}  // namespace
