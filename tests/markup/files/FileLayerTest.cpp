// Loading and saving whole files, in both builds (this source is compiled into the narrow and
// the wide test): byte-order marks, declared encodings, conversions, NUL removal, result
// records, character references, and the round trip back to the same bytes. The narrow build
// works on host files, the wide build on files of a simulated Windows machine (LayerFiles.h).
//
// Where the builds differ, the expectation says so: UTF-16 text takes a UTF-16 file as it is
// (UTF-8 text is converted from it), a body that names no encoding is detected in the wide
// build (read as UTF-8 in the narrow one), and only the narrow build reports what reading
// replaced. The wide build's own cases (code-page fallback, the platform's error numbers) are
// in WideFileLayerTest.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileFixtures.h"
#include "LayerFiles.h"
#include "Process.h"
#include "XmlDoc.h"

namespace {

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
// The records a UTF-16 file adds after "read" (on writing: after the mark): a conversion only
// where the text is not UTF-16.
const std::string kUtf16ReadConversion = kUtf16Text ? "" : " converted_to";
const std::string kUtf16WriteConversion = kUtf16Text ? "" : " converted_from";
// The loss a conversion on reading reports: only the narrow build's converter tells.
const std::string kReadLoss = kUtf16Text ? "" : " conversion_loss";
const std::string kTextEncoding = kUtf16Text ? "UTF-16" : "UTF-8";

const std::string kEacute = "\xC3\xA9";
const std::string kHiragana = "\xE3\x81\x82";  // U+3042, also in Shift_JIS, EUC-JP and GB2312

struct FileForm {
  const char* label;
  std::string fileBytes;  // the file as stored
  std::string text;       // the document text it holds, in UTF-8
  int flags;              // the document flags after loading
  std::string encoding;   // the encoding found
  std::string records;    // the records of the load
};

class FileFormTest : public LayerFiles, public testing::WithParamInterface<FileForm> {};

// Each form is read into the expected text with the expected records, and written back from
// that text and the flags of the read to exactly the same bytes.
TEST_P(FileFormTest, ReadsAndWritesBackTheSameBytes) {
  const FileForm& form = GetParam();
  XD_STR text = XD_T("old text");
  XD_STR results;
  int flags = 0;
  XD_STR encoding;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(form.fileBytes, "in.xml").c_str(), text, &results, &flags, &encoding), 0);
  EXPECT_EQ(Utf8Of(text), form.text);
  EXPECT_EQ(flags, form.flags);
  EXPECT_EQ(Utf8Of(encoding), form.encoding);
  EXPECT_EQ(RecordNames(results), form.records) << Utf8Of(results);

  int writeFlags = flags;
  ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("out.xml").c_str(), text, &results, &writeFlags));
  EXPECT_EQ(ReadFile(Host("out.xml")), form.fileBytes) << Utf8Of(results);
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
                 "bom read" + kUtf16ReadConversion},
        FileForm{"Utf16BeMark", "\xFE\xFF" + Utf16Be(kDeclaredUtf8), kDeclaredUtf8, DocFlagUtf16BeFile, "UTF-16BE",
                 "bom read endian_swap" + kUtf16ReadConversion},
        FileForm{"Utf16CharacterBeyondTheBmp", "\xFF\xFE" + Utf16Le("<a>\xF0\x9F\x98\x80</a>"),
                 "<a>\xF0\x9F\x98\x80</a>", DocFlagUtf16LeFile, "UTF-16LE", "bom read" + kUtf16ReadConversion},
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
        FileForm{"DeclaredWindows1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xC4\xE0</a>",
                 "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xD0\x94\xD0\xB0</a>", 0, "windows-1251",
                 "read converted_to"},
        FileForm{"HtmlMetaCharset",
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"
                 "</head><body>\xA4\xA2</body></html>",
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"
                 "</head><body>" + kHiragana + "</body></html>",
                 0, "euc-jp", "read converted_to"}),
    [](const testing::TestParamInfo<FileForm>& info) { return std::string(info.param.label); });

// The forms the builds read differently: a name the converter does not know, and a body that
// names no encoding. Only the reading finds out that the text is UTF-8; the caller is told at
// the open.
const FileForm kBuildForms[] = {
#ifdef XD_WIDE
    // An unknown name stands for the ANSI code page (1252 on this machine).
    FileForm{"UnknownEncodingIsTheAnsiCodePage", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\xE9\xFF\x80</a>",
             "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>" + kEacute + "\xC3\xBF\xE2\x82\xAC</a>", 0, "x-no-such",
             "read converted_to"},
    FileForm{"NoDeclarationDetectedAsUtf8", "plain " + kEacute, "plain " + kEacute, 0, "",
             "read utf8_detection converted_to"},
#else
    FileForm{"UnknownEncodingKeptByteForByte", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\xE9\xFF\x80</a>",
             "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\xE9\xFF\x80</a>", 0, "x-no-such", "read"},
    FileForm{"NoDeclarationNoMarkStartingWithText", "plain " + kEacute, "plain " + kEacute, 0, "",
             "read converted_to"},
#endif
};

INSTANTIATE_TEST_SUITE_P(BuildForms, FileFormTest, testing::ValuesIn(kBuildForms),
                         [](const testing::TestParamInfo<FileForm>& info) { return std::string(info.param.label); });

using FileLayerTest = LayerFiles;

TEST_F(FileLayerTest, EmptyFileLoadsAsEmptyTextWithFlagsUnchanged) {
  XD_STR text = XD_T("old");
  XD_STR results;
  int flags = DocFlagUtf16LeFile | DocFlagIgnoreCase;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("").c_str(), text, &results, &flags), 0);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(RecordNames(results), "read");
  EXPECT_EQ(RecordAttrib(results, "read", "length"), "0");
  EXPECT_EQ(RecordAttrib(results, "read", "encoding"), "");
  EXPECT_EQ(flags, DocFlagUtf16LeFile | DocFlagIgnoreCase);
}

TEST_F(FileLayerTest, FileOfOnlyAUtf8MarkIsSavedBackAsThoseThreeBytes) {
  CXmlDoc doc;
  const XD_STR path = Stored("\xEF\xBB\xBF");
  ASSERT_EQ(doc.Load(path.c_str()), 0);
  EXPECT_TRUE(doc.GetDoc().empty());
  EXPECT_EQ(doc.GetDocFlags(), DocFlagUtf8Bom);
  EXPECT_EQ(RecordNames(doc.GetResult()).substr(0, 8), "bom read");
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "read", "length"), "0");
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "read", "encoding"), "UTF-8");
  ASSERT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(Host("file.xml")), "\xEF\xBB\xBF");
  EXPECT_EQ(RecordNames(doc.GetResult()), "bom write");
}

TEST_F(FileLayerTest, Utf16WithoutMarkStartingWithLtLosesItsNuls) {
  XD_STR text;
  XD_STR results;
  const std::string bytes = Utf16Le("<a>text</a>");
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(bytes).c_str(), text, &results), 0);
  EXPECT_EQ(Utf8Of(text), "<a>text</a>");
  EXPECT_EQ(RecordNames(results), "read nulls_removed converted_to");
  EXPECT_EQ(RecordAttrib(results, "read", "length"), std::to_string(bytes.size()));
  EXPECT_EQ(RecordAttrib(results, "nulls_removed", "count"), "11");
  EXPECT_EQ(RecordAttrib(results, "converted_to", "length"), "11");
}

// A NUL unit of a UTF-16 file is removed as a NUL byte of any other file is.
TEST_F(FileLayerTest, NulUnitsOfAUtf16FileAreRemovedAndCounted) {
  XD_STR text;
  XD_STR results;
  const std::string bytes = "\xFF\xFE" + Utf16Le("<a>") + std::string(2, '\0') + Utf16Le("x</a>");
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(bytes).c_str(), text, &results), 0);
  EXPECT_EQ(Utf8Of(text), "<a>x</a>");
  EXPECT_EQ(RecordNames(results), "bom read nulls_removed" + kUtf16ReadConversion) << Utf8Of(results);
  EXPECT_EQ(RecordAttrib(results, "nulls_removed", "count"), "1");
}

TEST_F(FileLayerTest, InvalidUtf8ByteBecomesAQuestionMark) {
  XD_STR text;
  XD_STR results;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("<a>x\xFFy</a>").c_str(), text, &results), 0);
  EXPECT_EQ(Utf8Of(text), "<a>x?y</a>");
  EXPECT_EQ(RecordNames(results), "read converted_to" + kReadLoss);
  EXPECT_EQ(RecordAttrib(results, "converted_to", "length"), "10");
}

// UTF-8 is checked sixteen bytes at a time: a faulty sequence gives the same text and records
// wherever it falls in a block, after ASCII or after two-byte characters, with or without a mark.
TEST_F(FileLayerTest, InvalidUtf8AnywhereInABlockBecomesQuestionMarks) {
  struct Piece {
    std::string bytes;
    std::string text;
  };
  const Piece pieces[] = {{"\xFF", "?"}, {"\xC3(", "?("}, {"\xE6\x97(", "?" "?("}, {"\xC0\x80", "??"},
                          {"\xA9", "?"}, {kEacute, kEacute}};
  for (const Piece& piece : pieces) {
    const bool valid = piece.bytes == piece.text;
    for (int offset = 0; offset < 34; ++offset) {
      std::string pairs;
      while (pairs.size() + 2 <= static_cast<size_t>(offset)) pairs += kEacute;
      for (const std::string& before : {std::string(offset, 'x'), pairs + std::string(offset - pairs.size(), 'x')}) {
        for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
          const std::string after = "0123456789abcdef" + kEacute + "ghijklmnopqrstu</a>";
          XD_STR text;
          XD_STR results;
          ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(mark + "<a>" + before + piece.bytes + after).c_str(), text, &results), 0);
          const std::string where = piece.text + " at " + std::to_string(offset) + " after " + before;
          EXPECT_EQ(Utf8Of(text), "<a>" + before + piece.text + after) << where;
          EXPECT_EQ(RecordNames(results), (mark.empty() ? "" : "bom ") + std::string("read converted_to") +
                                              (valid ? "" : kReadLoss))
              << where;
        }
      }
    }
  }
}

TEST_F(FileLayerTest, DocumentFlaggedBigEndianReadsAFileWithoutMarkAsUtf16Be) {
  XD_STR text;
  XD_STR results;
  int flags = DocFlagUtf16BeFile;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(Utf16Be("<a>" + kEacute + "</a>")).c_str(), text, &results, &flags), 0);
  EXPECT_EQ(Utf8Of(text), "<a>" + kEacute + "</a>");
  EXPECT_EQ(flags, DocFlagUtf16BeFile);
  EXPECT_EQ(RecordNames(results), "read endian_swap" + kUtf16ReadConversion);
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
    XD_STR text;
    int flags = DocFlagUtf16BeFile;
    ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(c.bytes).c_str(), text, nullptr, &flags), 0);
    EXPECT_EQ(Utf8Of(text), "<a>" + kEacute + "</a>");
    EXPECT_EQ(flags, c.flags);
  }
}

TEST_F(FileLayerTest, NulBytesAreRemovedAndCounted) {
  XD_STR text;
  XD_STR results;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(std::string("<a>\0b\0\0</a>", 11)).c_str(), text, &results), 0);
  EXPECT_EQ(Utf8Of(text), "<a>b</a>");
  EXPECT_EQ(RecordAttrib(results, "read", "length"), "11");
  EXPECT_EQ(RecordAttrib(results, "nulls_removed", "count"), "3");
}

TEST_F(FileLayerTest, CallersEncodingOverridesOrReceivesTheFilesEncoding) {
  XD_STR text;
  XD_STR encoding = XD_T("ISO-8859-1");
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("<a>\xE9</a>").c_str(), text, nullptr, nullptr, &encoding), 0);
  EXPECT_EQ(Utf8Of(text), "<a>" + kEacute + "</a>");

  encoding.clear();
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("<?xml encoding=\"latin1\"?><a/>").c_str(), text, nullptr, nullptr, &encoding),
            0);
  EXPECT_EQ(Utf8Of(encoding), "latin1");

  // A UTF-16 file keeps its form; the caller learns it.
  encoding = XD_T("ISO-8859-1");
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("\xFF\xFE" + Utf16Le("<a/>")).c_str(), text, nullptr, nullptr, &encoding), 0);
  EXPECT_EQ(Utf8Of(text), "<a/>");
  EXPECT_EQ(Utf8Of(encoding), "UTF-16LE");

  encoding = XD_T("windows-1252");
  ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("written.xml").c_str(), TextOf("<a>\xE2\x82\xAC</a>"), nullptr, nullptr,
                                     &encoding));
  EXPECT_EQ(ReadFile(Host("written.xml")), "<a>\x80</a>");
}

// A character the file's encoding lacks is written as a reference, which reads back exactly.
TEST_F(FileLayerTest, UnconvertibleCharactersOnWritingBecomeReferences) {
  XD_STR results;
  const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>" + kHiragana + kEacute + "</a>";
  ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("latin1.xml").c_str(), TextOf(text), &results));
  EXPECT_EQ(ReadFile(Host("latin1.xml")), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>&#x3042;\xE9</a>");
  EXPECT_EQ(RecordNames(results), "converted_from character_references write");
  EXPECT_EQ(RecordAttrib(results, "character_references", "count"), "1");
  EXPECT_EQ(RecordAttrib(results, "write", "encoding"), "ISO-8859-1");
}

// What an encoding the caller names lacks is written as a character reference, which reads
// back exactly; no default character ever stands in for it.
TEST_F(FileLayerTest, CharactersTheCallersEncodingLacksBecomeReferences) {
  const std::string text = "<a>" + kHiragana + "</a>";
  const struct {
    const char* encoding;
    std::string bytes;
    std::string records;
    std::string written;  // the text the bytes hold
  } cases[] = {
      {"windows-1252", "<a>&#x3042;</a>", "converted_from character_references write", "<a>&#x3042;</a>"},
      {"ISO-8859-1", "<a>&#x3042;</a>", "converted_from character_references write", "<a>&#x3042;</a>"},
      {"Shift_JIS", "<a>\x82\xA0</a>", "converted_from write", text},
      {"UTF-8", text, "converted_from write", text},
  };
  for (const auto& c : cases) {
    XD_STR encoding = TextOf(c.encoding);
    XD_STR results;
    ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("out.xml").c_str(), TextOf(text), &results, nullptr, &encoding));
    EXPECT_EQ(ReadFile(Host("out.xml")), c.bytes) << c.encoding;
    EXPECT_EQ(RecordNames(results), c.records) << c.encoding;
    EXPECT_EQ(RecordAttrib(results, "converted_from", "encoding"), kTextEncoding);
    EXPECT_EQ(RecordAttrib(results, "converted_from", "length"), std::to_string(TextOf(c.written).size()));
    XD_STR back;
    ASSERT_EQ(CXmlDoc::ReadTextFile(Path("out.xml").c_str(), back, nullptr, nullptr, &encoding), 0);
    CXmlDoc doc(back.c_str());
    ASSERT_TRUE(doc.FindElem(XD_T("a")));
    EXPECT_EQ(Utf8Of(doc.GetData()), kHiragana) << c.encoding;
  }
}

// A text declaring UTF-16 is written with a mark, so that it reads back.
TEST_F(FileLayerTest, TextDeclaringUtf16IsWrittenWithItsMark) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + kEacute + "</a>";
  XD_STR results;
  int flags = 0;
  ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("utf16.xml").c_str(), TextOf(text), &results, &flags));
  EXPECT_EQ(ReadFile(Host("utf16.xml")), "\xFF\xFE" + Utf16Le(text));
  EXPECT_EQ(flags, DocFlagUtf16LeFile);
  EXPECT_EQ(RecordNames(results), "bom" + kUtf16WriteConversion + " write");
  XD_STR back;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Path("utf16.xml").c_str(), back), 0);
  EXPECT_EQ(Utf8Of(back), text);
}

TEST_F(FileLayerTest, LargeFilesInEveryFormRoundTrip) {
  std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<root>\r\n";
  for (int i = 0; text.size() < 300000; ++i) {
    text += "<property name=\"p" + std::to_string(i) + "\" type=\"string\">" + kHiragana + "value " +
            std::to_string(i * 7) + "</property>\r\n";
  }
  text += "</root>\r\n";
  const XD_STR written = TextOf(text);
  for (int flags : {0, int{DocFlagUtf8Bom}, int{DocFlagUtf16LeFile}, int{DocFlagUtf16BeFile}}) {
    const std::string name = "large" + std::to_string(flags) + ".xml";
    int writeFlags = flags;
    ASSERT_TRUE(CXmlDoc::WriteTextFile(Path(name).c_str(), written, nullptr, &writeFlags));
    if (flags == 0) {
      EXPECT_EQ(ReadFile(Host(name)), Iconv(text, "UTF-8", "SHIFT_JIS"));
    }
    XD_STR back;
    int readFlags = 0;
    ASSERT_EQ(CXmlDoc::ReadTextFile(Path(name).c_str(), back, nullptr, &readFlags), 0);
    EXPECT_TRUE(back == written) << flags;
    EXPECT_EQ(readFlags, flags);
  }
}

TEST_F(FileLayerTest, LoadParsesAndSaveWritesTheDocument) {
  const XD_STR path = Stored("\xFF\xFE" + Utf16Le("<a><b>" + kEacute + "</b></a>"));
  CXmlDoc doc;
  ASSERT_EQ(doc.Load(path.c_str()), 0);
  EXPECT_TRUE(doc.IsWellFormed());
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  ASSERT_TRUE(doc.FindChildElem(XD_T("b")));
  ASSERT_TRUE(doc.IntoElem());
  EXPECT_EQ(Utf8Of(doc.GetData()), kEacute);
  ASSERT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(Host("file.xml")), "\xFF\xFE" + Utf16Le("<a><b>" + kEacute + "</b></a>"));
}

// An edit of a UTF-16 file's document, with a character beyond the BMP, is saved in its form.
TEST_F(FileLayerTest, LoadAndSaveKeepAUtf16FileUtf16) {
  CXmlDoc doc;
  const std::string bytes = "\xFF\xFE" + Utf16Le("<a>\xF0\x9F\x98\x80</a>");
  ASSERT_EQ(doc.Load(Stored(bytes).c_str()), 0);
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  ASSERT_TRUE(doc.x_SetData(doc.GetMainPos(), TextOf("\xF0\x9F\x98\x81" + kEacute).c_str(), 0));
  ASSERT_TRUE(doc.Save(Path("file.xml").c_str()));
  EXPECT_EQ(ReadFile(Host("file.xml")), "\xFF\xFE" + Utf16Le("<a>\xF0\x9F\x98\x81" + kEacute + "</a>"));
}

TEST_F(FileLayerTest, SaveRefusesInStreamingModeAndLeavesTheFileAlone) {
  const XD_STR path = Stored("<old/>");
  CXmlDoc doc;
  doc.SetDoc(XD_T("<new/>"));
  for (int mode : {int{DocFlagReadFile}, int{DocFlagWriteFile}}) {
    doc.SetDocFlags(mode);
    EXPECT_FALSE(doc.Save(path.c_str()));
    EXPECT_EQ(ReadFile(Host("file.xml")), "<old/>");
  }
}

}  // namespace
