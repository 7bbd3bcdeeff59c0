// Loading and saving whole files: byte-order marks, declared encodings, conversions, NUL
// removal, result records, and the round trip back to the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileFixtures.h"
#include "Process.h"
#include "XmlDoc.h"

namespace {

using markupfiles::Iconv;
using markupfiles::RecordAttrib;
using markupfiles::RecordNames;
using markupfiles::Utf16Be;
using markupfiles::Utf16Le;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kEacute = "\xC3\xA9";
const std::string kHiragana = "\xE3\x81\x82";  // U+3042, also in Shift_JIS, EUC-JP and GB2312

struct FileForm {
  const char* label;
  std::string fileBytes;  // the file as stored
  std::string text;       // the document text it holds
  int flags;              // the document flags after loading
  std::string encoding;   // the encoding found
  std::string records;    // the records of the load
};

class FileFormTest : public testing::TestWithParam<FileForm> {
 protected:
  TempDir m_dir;
};

// Each form is read into the expected text with the expected records, and written back from
// that text and the flags of the read to exactly the same bytes.
TEST_P(FileFormTest, ReadsAndWritesBackTheSameBytes) {
  const FileForm& form = GetParam();
  const std::string path = m_dir.File("in.xml");
  WriteFile(path, form.fileBytes);

  std::string text = "old text";
  std::string results;
  int flags = 0;
  std::string encoding;
  ASSERT_EQ(CXmlDoc::ReadTextFile(path.c_str(), text, &results, &flags, &encoding), 0);
  EXPECT_EQ(text, form.text);
  EXPECT_EQ(flags, form.flags);
  EXPECT_EQ(encoding, form.encoding);
  EXPECT_EQ(RecordNames(results), form.records) << results;

  const std::string copy = m_dir.File("out.xml");
  int writeFlags = flags;
  ASSERT_TRUE(CXmlDoc::WriteTextFile(copy.c_str(), text, &results, &writeFlags));
  EXPECT_EQ(ReadFile(copy), form.fileBytes) << results;
  EXPECT_EQ(writeFlags, form.flags);
}

const std::string kDeclaredUtf8 = "<?xml version=\"1.0\"?>\r\n<a>caf" + kEacute + "</a>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, FileFormTest,
    testing::Values(
        FileForm{"Utf8WithoutMark", kDeclaredUtf8, kDeclaredUtf8, 0, "UTF-8", "read converted_to"},
        FileForm{"Utf8Mark", "\xEF\xBB\xBF" + kDeclaredUtf8, kDeclaredUtf8, DocFlagUtf8Bom, "UTF-8",
                 "bom read converted_to"},
        FileForm{"Utf16LeMark", "\xFF\xFE" + Utf16Le(kDeclaredUtf8), kDeclaredUtf8, DocFlagUtf16LeFile, "UTF-16LE",
                 "bom read converted_to"},
        FileForm{"Utf16BeMark", "\xFE\xFF" + Utf16Be(kDeclaredUtf8), kDeclaredUtf8, DocFlagUtf16BeFile, "UTF-16BE",
                 "bom read endian_swap converted_to"},
        FileForm{"Utf16CharacterBeyondTheBmp", "\xFF\xFE" + Utf16Le("<a>\xF0\x9F\x98\x80</a>"),
                 "<a>\xF0\x9F\x98\x80</a>", DocFlagUtf16LeFile, "UTF-16LE", "bom read converted_to"},
        FileForm{"DeclaredShiftJis",
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xA0</a>",
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>" + kHiragana + "</a>", 0, "Shift_JIS",
                 "read converted_to"},
        FileForm{"DeclaredLatin1SingleQuotes",
                 "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9 \xFF</a>",
                 "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf" + kEacute + " \xC3\xBF</a>", 0, "ISO-8859-1",
                 "read converted_to"},
        FileForm{"DeclaredWindows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE2\x82\xAC</a>", 0, "windows-1252",
                 "read converted_to"},
        FileForm{"DeclaredGb2312", "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xC4\xE3</a>",
                 "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xE4\xBD\xA0</a>", 0, "GB2312", "read converted_to"},
        FileForm{"HtmlMetaCharset",
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"
                 "</head><body>\xA4\xA2</body></html>",
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"
                 "</head><body>" + kHiragana + "</body></html>",
                 0, "euc-jp", "read converted_to"},
        FileForm{"UnknownEncodingKeptByteForByte",
                 "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\xE9\xFF\x80</a>",
                 "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\xE9\xFF\x80</a>", 0, "x-no-such", "read"},
        // Only the reading finds out that the text is UTF-8; the caller is told at the open.
        FileForm{"NoDeclarationNoMarkStartingWithText", "plain " + kEacute, "plain " + kEacute, 0, "",
                 "read converted_to"}),
    [](const testing::TestParamInfo<FileForm>& info) { return std::string(info.param.label); });

class FileLayerTest : public testing::Test {
 protected:
  std::string Stored(const std::string& bytes) {
    const std::string path = m_dir.File("file.xml");
    WriteFile(path, bytes);
    return path;
  }

  TempDir m_dir;
};

TEST_F(FileLayerTest, EmptyFileLoadsAsEmptyTextWithFlagsUnchanged) {
  std::string text = "old";
  std::string results;
  int flags = DocFlagUtf16LeFile | DocFlagIgnoreCase;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("").c_str(), text, &results, &flags), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(RecordNames(results), "read");
  EXPECT_EQ(RecordAttrib(results, "read", "length"), "0");
  EXPECT_EQ(RecordAttrib(results, "read", "encoding"), "");
  EXPECT_EQ(flags, DocFlagUtf16LeFile | DocFlagIgnoreCase);
}

TEST_F(FileLayerTest, FileOfOnlyAUtf8MarkIsSavedBackAsThoseThreeBytes) {
  CXmlDoc doc;
  const std::string path = Stored("\xEF\xBB\xBF");
  ASSERT_EQ(doc.Load(path.c_str()), 0);
  EXPECT_EQ(doc.GetDoc(), "");
  EXPECT_EQ(doc.GetDocFlags(), DocFlagUtf8Bom);
  EXPECT_EQ(RecordNames(doc.GetResult()).substr(0, 8), "bom read");
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "read", "length"), "0");
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "read", "encoding"), "UTF-8");
  ASSERT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF");
  EXPECT_EQ(RecordNames(doc.GetResult()), "bom write");
}

TEST_F(FileLayerTest, Utf16WithoutMarkStartingWithLtLosesItsNuls) {
  std::string text;
  std::string results;
  const std::string bytes = Utf16Le("<a>text</a>");
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(bytes).c_str(), text, &results), 0);
  EXPECT_EQ(text, "<a>text</a>");
  EXPECT_EQ(RecordNames(results), "read nulls_removed converted_to");
  EXPECT_EQ(RecordAttrib(results, "read", "length"), std::to_string(bytes.size()));
  EXPECT_EQ(RecordAttrib(results, "nulls_removed", "count"), "11");
  EXPECT_EQ(RecordAttrib(results, "converted_to", "length"), "11");
}

TEST_F(FileLayerTest, InvalidUtf8ByteBecomesAQuestionMarkAndIsReported) {
  std::string text;
  std::string results;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("<a>x\xFFy</a>").c_str(), text, &results), 0);
  EXPECT_EQ(text, "<a>x?y</a>");
  EXPECT_EQ(RecordNames(results), "read converted_to conversion_loss");
  EXPECT_EQ(RecordAttrib(results, "converted_to", "length"), "10");
}

TEST_F(FileLayerTest, DocumentFlaggedBigEndianReadsAFileWithoutMarkAsUtf16Be) {
  std::string text;
  std::string results;
  int flags = DocFlagUtf16BeFile;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(Utf16Be("<a>" + kEacute + "</a>")).c_str(), text, &results, &flags), 0);
  EXPECT_EQ(text, "<a>" + kEacute + "</a>");
  EXPECT_EQ(flags, DocFlagUtf16BeFile);
  EXPECT_EQ(RecordNames(results), "read endian_swap converted_to");
}

// A mark decides the form even when the document's flags still tell of another file.
TEST_F(FileLayerTest, MarkOverridesTheFlagsOfAnEarlierFile) {
  const struct {
    std::string bytes;
    int flags;
  } cases[] = {
      {"\xEF\xBB\xBF<a>" + kEacute + "</a>", DocFlagUtf8Bom},
      {"\xFF\xFE" + Utf16Le("<a>" + kEacute + "</a>"), DocFlagUtf16LeFile},
  };
  for (const auto& c : cases) {
    std::string text;
    int flags = DocFlagUtf16BeFile;
    ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(c.bytes).c_str(), text, nullptr, &flags), 0);
    EXPECT_EQ(text, "<a>" + kEacute + "</a>");
    EXPECT_EQ(flags, c.flags);
  }
}

TEST_F(FileLayerTest, NulBytesAreRemovedAndCounted) {
  std::string text;
  std::string results;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(std::string("<a>\0b\0\0</a>", 11)).c_str(), text, &results), 0);
  EXPECT_EQ(text, "<a>b</a>");
  EXPECT_EQ(RecordAttrib(results, "read", "length"), "11");
  EXPECT_EQ(RecordAttrib(results, "nulls_removed", "count"), "3");
}

TEST_F(FileLayerTest, CallersEncodingOverridesOrReceivesTheFilesEncoding) {
  std::string text;
  std::string encoding = "ISO-8859-1";
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("<a>\xE9</a>").c_str(), text, nullptr, nullptr, &encoding), 0);
  EXPECT_EQ(text, "<a>" + kEacute + "</a>");

  encoding.clear();
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("<?xml encoding=\"latin1\"?><a/>").c_str(), text, nullptr, nullptr, &encoding), 0);
  EXPECT_EQ(encoding, "latin1");

  // A UTF-16 file keeps its form; the caller learns it.
  encoding = "ISO-8859-1";
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("\xFF\xFE" + Utf16Le("<a/>")).c_str(), text, nullptr, nullptr, &encoding), 0);
  EXPECT_EQ(text, "<a/>");
  EXPECT_EQ(encoding, "UTF-16LE");

  const std::string path = m_dir.File("written.xml");
  encoding = "windows-1252";
  ASSERT_TRUE(CXmlDoc::WriteTextFile(path.c_str(), "<a>\xE2\x82\xAC</a>", nullptr, nullptr, &encoding));
  EXPECT_EQ(ReadFile(path), "<a>\x80</a>");
}

// A character the file's encoding lacks is written as a reference, which reads back exactly.
TEST_F(FileLayerTest, UnconvertibleCharactersOnWritingBecomeReferences) {
  const std::string path = m_dir.File("latin1.xml");
  std::string results;
  const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>" + kHiragana + kEacute + "</a>";
  ASSERT_TRUE(CXmlDoc::WriteTextFile(path.c_str(), text, &results));
  EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>&#x3042;\xE9</a>");
  EXPECT_EQ(RecordNames(results), "converted_from character_references write");
  EXPECT_EQ(RecordAttrib(results, "character_references", "count"), "1");
  EXPECT_EQ(RecordAttrib(results, "write", "encoding"), "ISO-8859-1");
}

// A text declaring UTF-16 is written with a mark, so that it reads back.
TEST_F(FileLayerTest, TextDeclaringUtf16IsWrittenWithItsMark) {
  const std::string path = m_dir.File("utf16.xml");
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + kEacute + "</a>";
  int flags = 0;
  ASSERT_TRUE(CXmlDoc::WriteTextFile(path.c_str(), text, nullptr, &flags));
  EXPECT_EQ(ReadFile(path), "\xFF\xFE" + Utf16Le(text));
  EXPECT_EQ(flags, DocFlagUtf16LeFile);
  std::string back;
  ASSERT_EQ(CXmlDoc::ReadTextFile(path.c_str(), back), 0);
  EXPECT_EQ(back, text);
}

TEST_F(FileLayerTest, LargeFilesInEveryFormRoundTrip) {
  std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<root>\r\n";
  for (int i = 0; text.size() < 300000; ++i) {
    text += "<property name=\"p" + std::to_string(i) + "\" type=\"string\">" + kHiragana + "value " +
            std::to_string(i * 7) + "</property>\r\n";
  }
  text += "</root>\r\n";
  for (int flags : {0, int{DocFlagUtf8Bom}, int{DocFlagUtf16LeFile}, int{DocFlagUtf16BeFile}}) {
    const std::string path = m_dir.File("large" + std::to_string(flags) + ".xml");
    int writeFlags = flags;
    ASSERT_TRUE(CXmlDoc::WriteTextFile(path.c_str(), text, nullptr, &writeFlags));
    if (flags == 0) {
      EXPECT_EQ(ReadFile(path), Iconv(text, "UTF-8", "SHIFT_JIS"));
    }
    std::string back;
    int readFlags = 0;
    ASSERT_EQ(CXmlDoc::ReadTextFile(path.c_str(), back, nullptr, &readFlags), 0);
    EXPECT_EQ(back, text) << flags;
    EXPECT_EQ(readFlags, flags);
  }
}

TEST_F(FileLayerTest, LoadParsesAndSaveWritesTheDocument) {
  const std::string path = Stored("\xFF\xFE" + Utf16Le("<a><b>" + kEacute + "</b></a>"));
  CXmlDoc doc;
  ASSERT_EQ(doc.Load(path.c_str()), 0);
  EXPECT_TRUE(doc.IsWellFormed());
  ASSERT_TRUE(doc.FindElem("a"));
  ASSERT_TRUE(doc.FindChildElem("b"));
  ASSERT_TRUE(doc.IntoElem());
  EXPECT_EQ(doc.GetData(), kEacute);
  ASSERT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), "\xFF\xFE" + Utf16Le("<a><b>" + kEacute + "</b></a>"));
}

TEST_F(FileLayerTest, SaveRefusesInStreamingModeAndLeavesTheFileAlone) {
  const std::string path = Stored("<old/>");
  CXmlDoc doc;
  doc.SetDoc("<new/>");
  for (int mode : {int{DocFlagReadFile}, int{DocFlagWriteFile}}) {
    doc.SetDocFlags(mode);
    EXPECT_FALSE(doc.Save(path.c_str()));
    EXPECT_EQ(ReadFile(path), "<old/>");
  }
}

}  // namespace
