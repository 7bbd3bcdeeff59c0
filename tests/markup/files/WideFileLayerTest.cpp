// The wide build's own file-layer cases, on files of a simulated Windows machine: detection with
// the ANSI code page as fallback (also streamed), and the platform's error numbers. What the two builds test
// alike is in FileLayerTest.cpp, which the wide test runs too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileFixtures.h"
#include "FilePos.h"
#include "HostPaths.h"
#include "MachineSetup.h"
#include "MachineState.h"
#include "Text.h"
#include "WideFiles.h"
#include "XmlDoc.h"

namespace {

using markupfiles::Iconv;
using markupfiles::RecordAttrib;
using markupfiles::RecordNames;
using markupfiles::WideFiles;
using winplat::sim::Narrow;
using winplat::sim::Widen;

XD_STR W(const std::string& utf8) { return Widen(utf8); }

const std::string kEacute = "\xC3\xA9";

using WideFileLayerTest = WideFiles;

TEST_F(WideFileLayerTest, TextThatIsNotUtf8FallsBackToTheAnsiCodePage) {
  XD_STR text;
  XD_STR results;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("plain caf\xE9").c_str(), text, &results), 0);
  EXPECT_EQ(Narrow(text), "plain caf" + kEacute);
  EXPECT_EQ(RecordNames(results), "read utf8_detection converted_to");
  EXPECT_EQ(RecordAttrib(results, "read", "encoding"), "");
  EXPECT_EQ(RecordAttrib(results, "converted_to", "encoding"), "UTF-16");
  EXPECT_EQ(RecordAttrib(results, "converted_to", "length"), "10");
}

TEST_F(WideFileLayerTest, FailuresGiveThePlatformsErrorNumbers) {
  CXmlDoc doc;
  EXPECT_EQ(doc.Load(Path("missing.xml").c_str()), static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(doc.Load(W("C:\\NoFolder\\x.xml").c_str()), static_cast<int>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(doc.GetDoc().empty());
  EXPECT_FALSE(doc.Save(W("C:\\NoFolder\\x.xml").c_str()));

  // Ten attempts, 100 ms apart on the machine's clock, then the last attempt's error.
  Stored("<a/>", "busy.xml");
  winplat::sim::MachineSetup::AddFault("CreateFileW 32 name=busy.xml times=9");
  const uint64_t before = winplat::sim::ClockNow();
  EXPECT_EQ(doc.Load(Path("busy.xml").c_str()), 0);
  EXPECT_EQ(winplat::sim::ClockNow() - before, 900u);
  winplat::sim::MachineSetup::AddFault("CreateFileW 32 name=busy.xml times=10");
  EXPECT_EQ(doc.Load(Path("busy.xml").c_str()), static_cast<int>(ERROR_SHARING_VIOLATION));

  winplat::sim::MachineSetup::ClearFaults();
  winplat::sim::MachineSetup::AddFault("WriteFile 112");
  doc.SetDoc(XD_T("<a/>"));
  EXPECT_FALSE(doc.Save(Path("full.xml").c_str()));
  EXPECT_EQ(RecordNames(doc.GetResult()), "converted_from file_error");
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), "112");
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "msg"), "There is not enough space on the disk.");
}

// A machine whose ANSI code page is Shift_JIS: a streamed body that names no encoding and is
// not UTF-8 is read in that code page, its cut characters found there, block by block as a
// whole-file read reads it.
class ShiftJisMachine : public WideFiles {
 protected:
  void SetUp() override {
    WideFiles::SetUp();
    ASSERT_TRUE(winplat::sim::MachineSetup::Create(m_dir.path(), 64, 932));
    std::filesystem::create_directories(winplat::sim::HostPath("C:\\Files"));
  }
};

TEST_F(ShiftJisMachine, StreamedAnsiBodyGivesTheWholeFileText) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE";  // 日本語の
  const XD_STR path = Stored(Iconv("x" + japanese + " <a>" + japanese + "x" + japanese + "</a>", "UTF-8", "SHIFT_JIS"));
  XD_STR whole;
  ASSERT_EQ(CXmlDoc::ReadTextFile(path.c_str(), whole), 0);
  EXPECT_EQ(Narrow(whole).substr(0, 13), "x" + japanese);
  for (int64_t blockSize : {4, 8, 12, 16384}) {
    FilePos file(DocFlagReadFile);
    file.SetStreaming();
    ASSERT_EQ(file.FileOpen(path.c_str()), 0);
    XD_STR text;
    while (!file.FileAtEnd()) ASSERT_TRUE(file.FileReadBlock(text, blockSize));
    EXPECT_EQ(Narrow(text), Narrow(whole)) << "blocks of " << blockSize;
    EXPECT_EQ(RecordAttrib(file.Results(), "truncation_error", "encoding"), "-");
    EXPECT_EQ(RecordAttrib(file.Results(), "read", "encoding"), "");
  }
}

// A byte no character of the code page starts with, too far from the block's end for a cut to
// step over it: where the cut character ends cannot be found in the ANSI code page.
TEST_F(ShiftJisMachine, BlockWithoutAFindableCutIsReportedInTheAnsiCodePage) {
  const XD_STR path = Stored("x\x93\xFA\xFF" "abcdefgh" "\x93\xFA");
  FilePos file(DocFlagReadFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  XD_STR text;
  ASSERT_TRUE(file.FileReadBlock(text, 8));
  EXPECT_EQ(RecordAttrib(file.Results(), "truncation_error", "encoding"), "ANSI");
  EXPECT_EQ(Narrow(text), "x\xE6\x97\xA5\xEF\xBF\xBD" "abcd");
}

}  // namespace
