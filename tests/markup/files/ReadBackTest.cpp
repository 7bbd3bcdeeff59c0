// A save succeeds only when loading the file gives back the document: characters the declared
// encoding lacks become character references where XML reads them, and a save that cannot be
// read back fails before the file is touched.
#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "Process.h"
#include "XmlDoc.h"

namespace {

using markupfiles::RecordAttrib;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kMixed = "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5";  // "café € 日"

std::string Declared(const std::string& encoding, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n" + body;
}

class ReadBack : public testing::TestWithParam<const char*> {
 protected:
  TempDir m_dir;
};

// Every encoding the converter knows keeps every character, in an attribute and in text.
TEST_P(ReadBack, DeclaredEncodingKeepsEveryCharacterOfValuesAndText) {
  const std::string path = m_dir.File("doc.xml");
  CXmlDoc doc;
  doc.SetDoc(Declared(GetParam(), "<a v=\"" + kMixed + "\">" + kMixed + "</a>\r\n"));
  ASSERT_TRUE(doc.Save(path.c_str())) << doc.GetResult();

  CXmlDoc loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 0);
  ASSERT_TRUE(loaded.FindElem("a")) << loaded.GetDoc();
  EXPECT_EQ(loaded.GetAttrib("v"), kMixed);
  EXPECT_EQ(loaded.GetData(), kMixed);
  // Saved again, the file keeps the same bytes.
  const std::string bytes = ReadFile(path);
  ASSERT_TRUE(loaded.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ReadBack,
                         testing::Values("UTF-8", "UTF-16", "UTF-32", "UTF-32BE", "UCS-4", "ISO-8859-1",
                                         "Shift_JIS", "windows-1252", "US-ASCII", "EUC-JP"));

TEST(ReadBackFile, LackingCharactersAreWrittenAsReferences) {
  TempDir dir;
  const std::string path = dir.File("latin1.xml");
  CXmlDoc doc;
  doc.SetDoc(Declared("ISO-8859-1", "<a v=\"" + kMixed + "\">" + kMixed + "</a>"));
  ASSERT_TRUE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), Declared("ISO-8859-1", "<a v=\"caf\xE9 &#x20AC; &#x65E5;\">caf\xE9 &#x20AC; &#x65E5;</a>"));
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "character_references", "count"), "4");
}

struct Unwritable {
  const char* label;
  std::string text;
  std::string offset;  // the offset of the character that stopped the save, "" when none
};

class UnwritableTest : public testing::TestWithParam<Unwritable> {
 protected:
  TempDir m_dir;
};

// Where no reference can stand in, or the encoding cannot carry the markup, the save fails with
// a record and the old file keeps its bytes.
TEST_P(UnwritableTest, SaveFailsAndLeavesTheFileAlone) {
  const Unwritable& c = GetParam();
  const std::string path = m_dir.File("doc.xml");
  WriteFile(path, "<old/>\r\n");
  CXmlDoc doc;
  doc.SetDoc(c.text);
  EXPECT_FALSE(doc.Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), "<old/>\r\n");
  EXPECT_EQ(RecordAttrib(doc.GetResult(), "file_error", "n"), "84") << doc.GetResult();
  const std::string message = RecordAttrib(doc.GetResult(), "file_error", "msg");
  EXPECT_NE(message.find("cannot be written in"), std::string::npos) << message;
  if (!c.offset.empty()) {
    EXPECT_NE(message.find("offset " + c.offset), std::string::npos) << message;
  }
}

const std::string kLatin1 = Declared("ISO-8859-1", "");  // 45 characters

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableTest,
    testing::Values(
        Unwritable{"ElementName", kLatin1 + "<a\xE6\x97\xA5/>", "47"},
        Unwritable{"AttributeName", kLatin1 + "<a \xE6\x97\xA5=\"1\"/>", "48"},
        Unwritable{"Comment", kLatin1 + "<a><!-- \xE2\x82\xAC --></a>", "53"},
        Unwritable{"CData", kLatin1 + "<a><![CDATA[\xE2\x82\xAC]]></a>", "57"},
        Unwritable{"UnquotedValue", kLatin1 + "<a v=\xE2\x82\xAC/>", "50"},
        Unwritable{"InvalidUtf8InTheText", "<a>x\xFFy</a>", "4"},
        Unwritable{"Utf7", Declared("UTF-7", "<a>" + kMixed + "</a>"), ""},
        Unwritable{"Ebcdic", Declared("IBM037", "<a>plain</a>"), ""}),
    [](const testing::TestParamInfo<Unwritable>& info) { return std::string(info.param.label); });

}  // namespace
