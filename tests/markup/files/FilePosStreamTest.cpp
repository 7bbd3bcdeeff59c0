// Streaming reads and writes of the file layer, in both builds (this source is compiled into
// the narrow and the wide test, on the files of LayerFiles.h): blocks of any size give exactly
// the text of a whole-file read, FindRaggedEnd finds the character cut off by a block's end in
// each encoding family, and a streaming write gives the bytes of a whole-file write and leaves
// the old file alone until it is committed. The narrow build's faults are in
// FileStreamSafetyTest.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "FilePos.h"
#include "LayerFiles.h"
#include "Process.h"
#include "TextEncoding.h"
#include "XmlDoc.h"

namespace {

using markupfiles::AsciiText;
using markupfiles::Iconv;
using markupfiles::LayerFiles;
using markupfiles::RecordAttrib;
using markupfiles::RecordNames;
using markupfiles::TextOf;
using markupfiles::Utf16Be;
using markupfiles::Utf16Le;
using markupfiles::Utf8Of;
using testsupport::ReadFile;

constexpr bool kUtf16Text = sizeof(XD_CHAR) == sizeof(XD_UTF16);

const std::string kMixedUtf8 = "caf\xC3\xA9 \xE3\x81\x82\xE6\x97\xA5 \xF0\x9F\x98\x80\xF0\x9F\x98\x81 \xC2\xA5";
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
                              "\xE3\x83\x88";  // 日本語のテキスト
const std::string kChinese = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";  // 你好世界

std::string Declared(const std::string& encoding, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<a>" + body + "</a>\r\n";
}

// The whole file read block by block; the records of the open and of every block.
XD_STR ReadInBlocks(const XD_STR& path, int64_t blockSize, XD_STR* results = nullptr) {
  FilePos file(DocFlagReadFile);
  file.SetStreaming();
  EXPECT_EQ(file.FileOpen(path.c_str()), 0);
  XD_STR text;
  for (int64_t blocks = 0; !file.FileAtEnd(); ++blocks) {
    if (!file.FileReadBlock(text, blockSize) || blocks > file.FileSize()) {
      ADD_FAILURE() << "the blocks do not come to the end";
      break;
    }
  }
  if (results) *results = file.Results();
  file.FileClose();
  return text;
}

// The whole file read block by block as a window that keeps only its last units: before each
// block, all but keep units of the text are handed to FileReadBlock to drop; the units dropped,
// gathered in order, and the last window give the file's text.
XD_STR ReadInDroppingBlocks(const XD_STR& path, int64_t blockSize, size_t keep) {
  FilePos file(DocFlagReadFile);
  file.SetStreaming();
  EXPECT_EQ(file.FileOpen(path.c_str()), 0);
  XD_STR gathered;
  XD_STR window;
  for (int64_t blocks = 0; !file.FileAtEnd(); ++blocks) {
    const size_t dropped = window.size() > keep ? window.size() - keep : 0;
    gathered.append(window, 0, dropped);
    if (!file.FileReadBlock(window, blockSize, dropped) || blocks > file.FileSize()) {
      ADD_FAILURE() << "the blocks do not come to the end";
      break;
    }
  }
  file.FileClose();
  return gathered + window;
}

// --- Blocks read what a whole-file read reads ---

struct StreamedFile {
  std::string label;
  std::string bytes;
};

class BlockReadTest : public LayerFiles, public testing::WithParamInterface<StreamedFile> {};

TEST_P(BlockReadTest, BlocksOfEverySizeGiveTheWholeFileText) {
  const XD_STR path = Stored(GetParam().bytes);
  XD_STR whole;
  XD_STR wholeResults;
  ASSERT_EQ(CXmlDoc::ReadTextFile(path.c_str(), whole, &wholeResults), 0);
  ASSERT_FALSE(whole.empty());
  for (int64_t blockSize : {4, 8, 12, 16384}) {
    XD_STR results;
    EXPECT_EQ(Utf8Of(ReadInBlocks(path, blockSize, &results)), Utf8Of(whole)) << "blocks of " << blockSize;
    EXPECT_EQ(RecordAttrib(results, "truncation_error", "encoding"), "-") << "blocks of " << blockSize;
  }
}

// A window that drops what it passed (as the streaming reader's does) takes each block both ways:
// made anew from its kept units and the block, or with the block appended when it keeps more.
TEST_P(BlockReadTest, BlocksThatDropTheUnitsBeforeThemGiveTheWholeFileText) {
  const XD_STR path = Stored(GetParam().bytes);
  XD_STR whole;
  ASSERT_EQ(CXmlDoc::ReadTextFile(path.c_str(), whole), 0);
  for (int64_t blockSize : {4, 12, 16384}) {
    for (size_t keep : {0, 3, 40}) {
      EXPECT_EQ(Utf8Of(ReadInDroppingBlocks(path, blockSize, keep)), Utf8Of(whole))
          << "blocks of " << blockSize << " keeping " << keep;
    }
  }
}

// Each text once more behind 1, 2 and 3 bytes (or one unit), so that blocks of 4 bytes cut its
// characters at every offset.
std::vector<StreamedFile> Shifted(const std::string& label, const std::vector<std::string>& variants) {
  std::vector<StreamedFile> files;
  for (size_t shift = 0; shift < variants.size(); ++shift) {
    files.push_back({label + std::to_string(shift), variants[shift]});
  }
  return files;
}

std::vector<StreamedFile> StreamedFiles() {
  std::vector<StreamedFile> files;
  auto add = [&files](const std::vector<StreamedFile>& more) { files.insert(files.end(), more.begin(), more.end()); };
  const std::string utf8 = "<a>" + kMixedUtf8 + kJapanese + "</a>";
  add(Shifted("Utf8", {utf8, "<b>" + utf8, "<cc>" + utf8, "<ddd>" + utf8}));
  add(Shifted("Utf8Mark", {"\xEF\xBB\xBF" + utf8, "\xEF\xBB\xBF<b>" + utf8}));
  add(Shifted("Utf16Le", {"\xFF\xFE" + Utf16Le(utf8), "\xFF\xFE" + Utf16Le("<b>" + utf8)}));
  add(Shifted("Utf16Be", {"\xFE\xFF" + Utf16Be(utf8), "\xFE\xFF" + Utf16Be("<b>" + utf8)}));
  for (const char* encoding : {"Shift_JIS", "EUC-JP"}) {
    const std::string name = encoding;
    add(Shifted(name == "Shift_JIS" ? "ShiftJis" : "EucJp",
                {Iconv(Declared(name, kJapanese + "x" + kJapanese), "UTF-8", encoding),
                 Iconv(Declared(name, "x" + kJapanese + kJapanese), "UTF-8", encoding)}));
  }
  add(Shifted("Gbk", {Iconv(Declared("GBK", kChinese + "x" + kChinese), "UTF-8", "GBK"),
                      Iconv(Declared("GBK", "x" + kChinese + kChinese), "UTF-8", "GBK")}));
  // Four-byte characters whose trail bytes are digits.
  add(Shifted("Gb18030", {Iconv(Declared("GB18030", kChinese + "\xC2\xA5\xC2\xA5" + kChinese), "UTF-8", "GB18030"),
                          Iconv(Declared("GB18030", "x\xC2\xA5\xC2\xA5x" + kChinese), "UTF-8", "GB18030")}));
  files.push_back({"Latin1", Declared("ISO-8859-1", "caf\xE9 \xFF\xE9\xE9")});
  files.push_back({"NulBytesInsideACharacter", std::string("<a>x\0\xC3\0\xA9\0\0\xE3\0\x81\x82</a>", 17)});
  files.push_back({"NulUnitsOfUtf16", "\xFF\xFE" + Utf16Le("<a>") + std::string(2, '\0') +
                                          Utf16Le("\xF0\x9F\x98\x80") + std::string(4, '\0') + Utf16Le("x</a>")});
  files.push_back({"InvalidUtf8", "<a>x\xFFy\xE3\x81z\xC3</a>"});
  // A body that names no encoding: detected in the wide build, UTF-8 in the narrow one.
  files.push_back({"NoDeclarationUtf8CutInTheFirstBlock", "xx" + kJapanese + kMixedUtf8});
  files.push_back({"NoDeclarationNotUtf8", "\xE9t\xE9 caf\xE9"});
  return files;
}

INSTANTIATE_TEST_SUITE_P(Files, BlockReadTest, testing::ValuesIn(StreamedFiles()),
                         [](const testing::TestParamInfo<StreamedFile>& info) { return info.param.label; });

using StreamReadTest = LayerFiles;

// A stateful encoding cannot be converted block by block: every block says so.
TEST_F(StreamReadTest, EncodingWhoseCutCannotBeFoundIsReportedAndKeptAsItIs) {
  const std::string bytes = Iconv(Declared("ISO-2022-JP", kJapanese), "UTF-8", "ISO-2022-JP");
  XD_STR results;
  const XD_STR text = ReadInBlocks(Stored(bytes), 16, &results);
  EXPECT_EQ(RecordAttrib(results, "truncation_error", "encoding"), "ISO-2022-JP");
  EXPECT_EQ(Utf8Of(text).substr(0, 20), "<?xml version=\"1.0\" ");
}

// The records of every block stay until the file is closed.
// Each kind of block record is reported once, with the total of the blocks, so that the
// records of a long stream stay short and a late fault still finds room.
TEST_F(StreamReadTest, RecordsOfTheBlocksAddUpInOneRecordOfEachKind) {
  XD_STR results;
  ReadInBlocks(Stored("\xFE\xFF" + Utf16Be("<a>x</a><b>yz</b>")), 8, &results);
  const std::string block = kUtf16Text ? "read endian_swap" : "read endian_swap converted_to";
  EXPECT_EQ(RecordNames(results), "bom " + block);
  EXPECT_NE(Utf8Of(results).find("length=\"17\""), std::string::npos) << Utf8Of(results);
}

TEST_F(StreamReadTest, FileAboveTheWholeFileLimitIsReadInBlocks) {
  const XD_STR path = Stored("<a>\xC3\xA9");
  std::filesystem::resize_file(Host("file.xml"), (int64_t(1) << 30) + 4096);  // sparse
  XD_STR text;
  EXPECT_EQ(CXmlDoc::ReadTextFile(path.c_str(), text), FilePosPlatform::kFileTooLarge);

  FilePos file(DocFlagReadFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  EXPECT_EQ(file.FileSize(), (int64_t(1) << 30) + 4096);
  ASSERT_TRUE(file.FileReadBlock(text, 4));
  EXPECT_EQ(Utf8Of(text), "<a>");
  ASSERT_TRUE(file.FileReadBlock(text, 16384));
  EXPECT_EQ(Utf8Of(text), "<a>\xC3\xA9");  // the NUL bytes after it are removed
  EXPECT_EQ(file.FileOffset(), 16388);
  EXPECT_FALSE(file.FileAtEnd());
}

// --- FindRaggedEnd ---

std::string HostUtf16(const std::string& utf8) { return Iconv(utf8, "UTF-8", "UTF-16LE"); }

TEST(FindRaggedEnd, FindsTheCharacterCutOffInEachEncodingFamily) {
  const std::string lead = HostUtf16("\xF0\x9F\x98\x80").substr(0, 2);
  const struct {
    const char* encoding;
    std::string bytes;
    int cut;
  } cases[] = {
      {"UTF-8", "a\xE3\x81\x82", 0},
      {"UTF-8", "a\xE3\x81", 2},
      {"UTF-8", "a\xF0\x9F\x98", 3},
      {"UTF-8", "\xC3", 1},
      {"UTF-8", "a\xE3\x41", 0},      // no longer valid: nothing to wait for
      {"UTF-8", "\xED\xA0", 0},       // a surrogate never completes
      {"UTF-16", HostUtf16("ab") + lead, 2},
      {"UTF-16", HostUtf16("ab") + "x", 1},
      {"UTF-16", HostUtf16("ab") + lead + "x", 3},
      {"UTF-16", HostUtf16("a\xF0\x9F\x98\x80"), 0},
      {"UTF-32", "abcdef", 2},
      {"ISO-8859-1", "caf\xE9", 0},
      {"Shift_JIS", "a\x82\xA0", 0},
      {"Shift_JIS", "a\x82", 1},
      {"Shift_JIS", "\x82\xA0\x82", 1},
      {"EUC-JP", "a\xA4", 1},
      {"GBK", "\xC4\xE3\xC4", 1},
      {"GB18030", "x\x81\x30\x84\x36", 0},
      {"GB18030", "x\x81\x30\x84", 3},
      {"GB18030", "x\x81\x30", 2},
      {"ISO-2022-JP", "\x1B$B$\"", -1},
  };
  for (const auto& c : cases) {
    const int length = static_cast<int>(c.bytes.size());
    EXPECT_EQ(TextEncoding::FindRaggedEnd(AsciiText(c.encoding).c_str(), c.bytes.data(), length), c.cut)
        << c.encoding << " " << testing::PrintToString(c.bytes);
  }
}

// --- Streaming writes ---

// Every file in the folder of the layer's files.
std::vector<std::string> FolderEntries(const std::string& someFile) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(someFile).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

struct StreamedWrite {
  const char* label;
  int flags;
  const char* encoding;  // given as the document gives it; "" for none
  std::string text;      // UTF-8
};

class BlockWriteTest : public LayerFiles, public testing::WithParamInterface<StreamedWrite> {};

// Text cut into pieces of 1 to 5 units (inside characters too) is written as a whole-file
// write writes it, over an old file that stays until the commit.
TEST_P(BlockWriteTest, BlocksGiveTheBytesOfAWholeFileWrite) {
  const StreamedWrite& form = GetParam();
  const XD_STR text = TextOf(form.text);
  XD_STR encoding = AsciiText(form.encoding);
  int flags = form.flags;
  ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("whole.xml").c_str(), text, nullptr, &flags, &encoding));
  const std::string expected = ReadFile(Host("whole.xml"));

  for (size_t piece = 1; piece <= 5; ++piece) {
    const XD_STR path = Stored("<old/>", "stream.xml");
    FilePos file(form.flags | DocFlagWriteFile);
    file.SetStreaming();
    ASSERT_EQ(file.FileOpen(path.c_str()), 0);
    XD_STR given = AsciiText(form.encoding);
    if (file.Encoding().empty()) file.SetEncoding(given.empty() ? XD_STR(XD_T("UTF-8")) : given);
    file.FileSpecifyEncoding(&given);
    for (size_t at = 0; at < text.size(); at += piece) ASSERT_TRUE(file.FileWriteBlock(text.substr(at, piece)));
    EXPECT_EQ(ReadFile(Host("stream.xml")), "<old/>") << "changed before the commit";
    ASSERT_TRUE(file.FileCommit()) << Utf8Of(file.Results());
    EXPECT_EQ(file.FileSize(), static_cast<int64_t>(expected.size()));
    ASSERT_TRUE(file.FileClose());
    EXPECT_EQ(ReadFile(Host("stream.xml")), expected) << "pieces of " << piece;
    EXPECT_EQ(FolderEntries(Host("stream.xml")).size(), 2u) << "a temporary was left";
  }
}

const std::string kWriteText = "<?xml version=\"1.0\"?>\r\n<a>" + kMixedUtf8 + "</a>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, BlockWriteTest,
    testing::Values(StreamedWrite{"Utf8", 0, "", kWriteText},
                    StreamedWrite{"Utf8Mark", DocFlagUtf8Bom, "", kWriteText},
                    StreamedWrite{"Utf16Le", DocFlagUtf16LeFile, "", kWriteText},
                    StreamedWrite{"Utf16Be", DocFlagUtf16BeFile, "", kWriteText},
                    StreamedWrite{"ShiftJis", 0, "Shift_JIS", Declared("Shift_JIS", kJapanese)},
                    StreamedWrite{"Latin1", 0, "ISO-8859-1", Declared("ISO-8859-1", "caf\xC3\xA9")}),
    [](const testing::TestParamInfo<StreamedWrite>& info) { return std::string(info.param.label); });

using StreamWriteTest = LayerFiles;

TEST_F(StreamWriteTest, CloseWithoutCommitLeavesTheOldFileAndNoTemporary) {
  for (int mode : {int(DocFlagWriteFile), DocFlagWriteFile | DocFlagAppendFile}) {
    const XD_STR path = Stored("<old/>");
    FilePos file(mode | DocFlagUtf8Bom);
    file.SetStreaming();
    ASSERT_EQ(file.FileOpen(path.c_str()), 0);
    ASSERT_TRUE(file.FileWriteBlock(AsciiText("<new>")));
    ASSERT_TRUE(file.FileWriteBlock(AsciiText("</new>")));
    EXPECT_EQ(file.FileSize(), (mode & DocFlagAppendFile) ? 17 : 14);
    EXPECT_EQ(file.FileOffset(), file.FileSize());
    ASSERT_TRUE(file.FileClose());
    EXPECT_EQ(ReadFile(Host("file.xml")), "<old/>") << mode;
    EXPECT_EQ(FolderEntries(Host("file.xml")).size(), 1u) << mode;
  }
}

// A whole-file write refuses text that does not read back; a stream must not report it as
// written either, and cannot be committed after it.
TEST_F(StreamWriteTest, TextTheEncodingLacksFailsTheStreamAndKeepsTheOldFile) {
  const XD_STR path = Stored("<old/>");
  FilePos file(DocFlagWriteFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  file.SetEncoding(XD_T("ISO-8859-1"));
  ASSERT_TRUE(file.FileWriteBlock(TextOf("<a>caf\xC3\xA9")));
  EXPECT_FALSE(file.FileWriteBlock(TextOf("\xE6\x97\xA5</a>")));
  EXPECT_EQ(RecordAttrib(file.Results(), "file_error", "n"), std::to_string(FilePosPlatform::kCannotWriteBack));
  EXPECT_FALSE(file.FileCommit());
  file.FileClose();
  EXPECT_EQ(ReadFile(Host("file.xml")), "<old/>");
}

// Narrow text goes into a UTF-8 file as it is only when it is UTF-8: a byte that starts no
// character fails the stream, as it fails a whole-file write, and the old file stays.
TEST_F(StreamWriteTest, NarrowTextThatIsNotUtf8FailsTheStreamAndKeepsTheOldFile) {
  if (sizeof(XD_CHAR) > 1) GTEST_SKIP() << "wide text holds no bytes that are not UTF-8";
  const XD_STR text = TextOf("<a>\xFF\xC3x</a>");
  FilePos file(DocFlagWriteFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(Stored("<old/>").c_str()), 0);
  EXPECT_FALSE(file.FileWriteBlock(text));
  EXPECT_NE(Utf8Of(file.Results()).find("<conversion_loss/>"), std::string::npos) << Utf8Of(file.Results());
  EXPECT_FALSE(file.FileCommit());
  file.FileClose();
  EXPECT_EQ(ReadFile(Host("file.xml")), "<old/>");
  EXPECT_FALSE(CXmlDoc::WriteTextFile(Stored("<old/>", "whole.xml").c_str(), text));
  EXPECT_EQ(ReadFile(Host("whole.xml")), "<old/>");
}

TEST_F(StreamWriteTest, AppendedBlocksFollowTheOldBytesWithoutASecondMark) {
  const struct {
    std::string old;
    int flags;
    std::string expected;
  } cases[] = {
      {"\xEF\xBB\xBF<a>", DocFlagUtf8Bom, "\xEF\xBB\xBF<a>x\xC3\xA9</a>"},
      {"", DocFlagUtf8Bom, "\xEF\xBB\xBFx\xC3\xA9</a>"},
      {"\xFF\xFE" + Utf16Le("<a>"), DocFlagUtf16LeFile, "\xFF\xFE" + Utf16Le("<a>x\xC3\xA9</a>")},
  };
  for (const auto& c : cases) {
    const XD_STR path = Stored(c.old);
    FilePos file(c.flags | DocFlagWriteFile | DocFlagAppendFile);
    file.SetStreaming();
    ASSERT_EQ(file.FileOpen(path.c_str()), 0);
    if (file.Encoding().empty()) file.SetEncoding(XD_T("UTF-8"));
    ASSERT_TRUE(file.FileWriteBlock(TextOf("x\xC3\xA9")));
    ASSERT_TRUE(file.FileWriteBlock(AsciiText("</a>")));
    ASSERT_TRUE(file.FileCommit());
    EXPECT_EQ(file.FileSize(), static_cast<int64_t>(c.expected.size()));
    file.FileClose();
    EXPECT_EQ(ReadFile(Host("file.xml")), c.expected);
  }
}

TEST_F(StreamWriteTest, CommitWithoutBlocksWritesTheMarkOnly) {
  const XD_STR path = Stored("<old/>");
  FilePos file(DocFlagWriteFile | DocFlagUtf16LeFile);
  file.SetStreaming();
  ASSERT_EQ(file.FileOpen(path.c_str()), 0);
  ASSERT_TRUE(file.FileCommit());
  file.FileClose();
  EXPECT_EQ(ReadFile(Host("file.xml")), "\xFF\xFE");
}

}  // namespace
