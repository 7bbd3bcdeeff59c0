// The wide build's file layer on files of a simulated Windows machine: the narrow layer's
// round-trip forms again (where the two builds behave alike), UTF-16 read and written
// without conversion, Windows code pages, detection with the ANSI code page as fallback,
// losses on writing, and the platform's error numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileFixtures.h"
#include "HostPaths.h"
#include "MachineSetup.h"
#include "MachineState.h"
#include "Process.h"
#include "Text.h"
#include "WideFiles.h"
#include "XmlDoc.h"

namespace {

using markupfiles::RecordAttrib;
using markupfiles::RecordNames;
using markupfiles::Utf16Be;
using markupfiles::Utf16Le;
using markupfiles::WideFiles;
using winplat::sim::Narrow;
using winplat::sim::Widen;

XD_STR W(const std::string& utf8) { return Widen(utf8); }

const std::string kEacute = "\xC3\xA9";
const std::string kHiragana = "\xE3\x81\x82";

struct WideForm {
  const char* label;
  std::string fileBytes;
  std::string text;  // UTF-8 of the document text
  int flags;
  std::string encoding;
  std::string records;
};

class WideFormTest : public WideFiles, public testing::WithParamInterface<WideForm> {};

TEST_P(WideFormTest, ReadsAndWritesBackTheSameBytes) {
  const WideForm& form = GetParam();
  XD_STR text = XD_T("old text");
  XD_STR results;
  int flags = 0;
  XD_STR encoding;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(form.fileBytes).c_str(), text, &results, &flags, &encoding), 0);
  EXPECT_EQ(Narrow(text), form.text);
  EXPECT_EQ(flags, form.flags);
  EXPECT_EQ(Narrow(encoding), form.encoding);
  EXPECT_EQ(RecordNames(results), form.records) << Narrow(results);

  int writeFlags = flags;
  ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("out.xml").c_str(), text, &results, &writeFlags));
  EXPECT_EQ(testsupport::ReadFile(Host("out.xml")), form.fileBytes) << Narrow(results);
  EXPECT_EQ(writeFlags, form.flags);
}

const std::string kDeclaredUtf8 = "<?xml version=\"1.0\"?>\r\n<a>caf" + kEacute + "</a>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, WideFormTest,
    testing::Values(
        WideForm{"Utf8WithoutMark", kDeclaredUtf8, kDeclaredUtf8, 0, "UTF-8", "read converted_to"},
        WideForm{"Utf8Mark", "\xEF\xBB\xBF" + kDeclaredUtf8, kDeclaredUtf8, DocFlagUtf8Bom, "UTF-8", "bom read converted_to"},
        WideForm{"Utf16LeMarkReadStraight", "\xFF\xFE" + Utf16Le(kDeclaredUtf8), kDeclaredUtf8, DocFlagUtf16LeFile,
                 "UTF-16LE", "bom read"},
        WideForm{"Utf16BeMarkSwapped", "\xFE\xFF" + Utf16Be(kDeclaredUtf8), kDeclaredUtf8, DocFlagUtf16BeFile, "UTF-16BE",
                 "bom read endian_swap"},
        WideForm{"Utf16SurrogatePair", "\xFF\xFE" + Utf16Le("<a>\xF0\x9F\x98\x80</a>"), "<a>\xF0\x9F\x98\x80</a>",
                 DocFlagUtf16LeFile, "UTF-16LE", "bom read"},
        WideForm{"CodePage932", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xA0</a>",
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>" + kHiragana + "</a>", 0, "Shift_JIS", "read converted_to"},
        WideForm{"CodePage28591", "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9 \xFF</a>",
                 "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf" + kEacute + " \xC3\xBF</a>", 0, "ISO-8859-1",
                 "read converted_to"},
        WideForm{"CodePage1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE2\x82\xAC</a>", 0, "windows-1252", "read converted_to"},
        WideForm{"CodePage936", "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xC4\xE3</a>",
                 "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xE4\xBD\xA0</a>", 0, "GB2312", "read converted_to"},
        WideForm{"CodePage1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xC4\xE0</a>",
                 "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xD0\x94\xD0\xB0</a>", 0, "windows-1251",
                 "read converted_to"},
        WideForm{"HtmlMetaCharset",
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"
                 "</head><body>\xA4\xA2</body></html>",
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"
                 "</head><body>" + kHiragana + "</body></html>",
                 0, "euc-jp", "read converted_to"},
        // An unknown name stands for the ANSI code page (1252 on this machine).
        WideForm{"UnknownEncodingIsTheAnsiCodePage", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>\xE9\xFF\x80</a>",
                 "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>" + kEacute + "\xC3\xBF\xE2\x82\xAC</a>", 0, "x-no-such",
                 "read converted_to"},
        WideForm{"NoDeclarationDetectedAsUtf8", "plain " + kEacute, "plain " + kEacute, 0, "",
                 "read utf8_detection converted_to"}),
    [](const testing::TestParamInfo<WideForm>& info) { return std::string(info.param.label); });

using WideFileLayerTest = WideFiles;

TEST_F(WideFileLayerTest, EmptyFileLoadsAsEmptyTextWithFlagsUnchanged) {
  XD_STR text = XD_T("old");
  XD_STR results;
  int flags = DocFlagUtf16LeFile | DocFlagIgnoreCase;
  ASSERT_EQ(CXmlDoc::ReadTextFile(Stored("").c_str(), text, &results, &flags), 0);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(RecordNames(results), "read");
  EXPECT_EQ(RecordAttrib(results, "read", "length"), "0");
  EXPECT_EQ(flags, DocFlagUtf16LeFile | DocFlagIgnoreCase);
}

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

TEST_F(WideFileLayerTest, NulUnitsAreRemovedInBothForms) {
  const struct {
    std::string bytes;
    std::string records;
    const char* count;
  } cases[] = {{Utf16Le("<a>text</a>"), "read nulls_removed converted_to", "11"},
               {"\xFF\xFE" + Utf16Le("<a>") + std::string(2, '\0') + Utf16Le("x</a>"), "bom read nulls_removed", "1"}};
  for (const auto& c : cases) {
    XD_STR text;
    XD_STR results;
    ASSERT_EQ(CXmlDoc::ReadTextFile(Stored(c.bytes).c_str(), text, &results), 0);
    EXPECT_EQ(Narrow(text).substr(0, 3), "<a>");
    EXPECT_EQ(RecordNames(results), c.records) << Narrow(results);
    EXPECT_EQ(RecordAttrib(results, "nulls_removed", "count"), c.count);
  }
}

// What a code page lacks is written as a character reference, which reads back exactly; the
// platform's default character never stands in for it.
TEST_F(WideFileLayerTest, CharactersTheCodePageLacksBecomeReferences) {
  const struct {
    const char* encoding;
    std::string bytes;
    std::string records;
    const char* length;
  } cases[] = {
      {"windows-1252", "<a>&#x3042;</a>", "converted_from character_references write", "15"},
      {"ISO-8859-1", "<a>&#x3042;</a>", "converted_from character_references write", "15"},
      {"Shift_JIS", "<a>\x82\xA0</a>", "converted_from write", "8"},
      {"UTF-8", "<a>" + kHiragana + "</a>", "converted_from write", "8"},
  };
  for (const auto& c : cases) {
    XD_STR encoding = W(c.encoding);
    XD_STR results;
    ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("out.xml").c_str(), W("<a>" + kHiragana + "</a>"), &results, nullptr, &encoding));
    EXPECT_EQ(testsupport::ReadFile(Host("out.xml")), c.bytes) << c.encoding;
    EXPECT_EQ(RecordNames(results), c.records) << c.encoding;
    EXPECT_EQ(RecordAttrib(results, "converted_from", "encoding"), "UTF-16");
    EXPECT_EQ(RecordAttrib(results, "converted_from", "length"), c.length);
    XD_STR back;
    ASSERT_EQ(CXmlDoc::ReadTextFile(Path("out.xml").c_str(), back, nullptr, nullptr, &encoding), 0);
    CXmlDoc doc(back.c_str());
    ASSERT_TRUE(doc.FindElem(XD_T("a")));
    EXPECT_EQ(Narrow(doc.GetData()), kHiragana) << c.encoding;
  }
}

TEST_F(WideFileLayerTest, DeclaredUtf16IsWrittenWithItsMark) {
  XD_STR results;
  int flags = 0;
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>";
  ASSERT_TRUE(CXmlDoc::WriteTextFile(Path("out.xml").c_str(), W(text), &results, &flags));
  EXPECT_EQ(testsupport::ReadFile(Host("out.xml")), "\xFF\xFE" + Utf16Le(text));
  EXPECT_EQ(flags, DocFlagUtf16LeFile);
  EXPECT_EQ(RecordNames(results), "bom write");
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

TEST_F(WideFileLayerTest, LoadAndSaveKeepAUtf16FileUtf16) {
  CXmlDoc doc;
  const std::string bytes = "\xFF\xFE" + Utf16Le("<a>\xF0\x9F\x98\x80</a>");
  ASSERT_EQ(doc.Load(Stored(bytes).c_str()), 0);
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  ASSERT_TRUE(doc.x_SetData(doc.GetMainPos(), W("\xF0\x9F\x98\x81" + kEacute).c_str(), 0));
  ASSERT_TRUE(doc.Save(Path("file.xml").c_str()));
  EXPECT_EQ(testsupport::ReadFile(Host("file.xml")), "\xFF\xFE" + Utf16Le("<a>\xF0\x9F\x98\x81" + kEacute + "</a>"));
}

}  // namespace
