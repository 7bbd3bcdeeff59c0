// The streaming file modes of the document: a file read block by block gives the same elements,
// attributes and data as the whole file loaded, in every encoding and with blocks cut anywhere;
// a file written by Flush and Close holds what the same calls build in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FileFixtures.h"
#include "LayerFiles.h"
#include "XmlDoc.h"

namespace markupfiles {
namespace {

enum class Detail { kFlat, kTree, kTreeWithData };

// Every element depth first: name and attributes in order; with the tree, levels and nesting;
// with data, each element's data and element text too.
void Walk(CXmlDoc& doc, std::string& trace, Detail detail) {
  const bool tree = detail != Detail::kFlat;
  const bool withData = detail == Detail::kTreeWithData;
  while (doc.FindElem()) {
    trace += "<" + Utf8Of(doc.GetTagName());
    if (tree) trace += " L" + std::to_string(doc.GetElemLevel());
    for (int n = 0;; ++n) {
      const XD_STR name = doc.GetAttribName(n);
      if (name.empty()) break;
      trace += " " + Utf8Of(name) + "=" + Utf8Of(doc.GetAttrib(name.c_str()));
    }
    if (withData) {
      trace += " data=" + Utf8Of(doc.GetData());
      trace += " sub=" + Utf8Of(doc.x_GetSubDoc(doc.GetMainPos()));
    }
    trace += ">";
    doc.IntoElem();
    Walk(doc, trace, detail);
    doc.OutOfElem();
    if (tree) trace += "</>";
  }
}

std::string LoadedTrace(const XD_STR& path, Detail detail = Detail::kTreeWithData) {
  CXmlDoc doc;
  EXPECT_EQ(doc.Load(path.c_str()), 0);
  std::string trace;
  Walk(doc, trace, detail);
  return trace;
}

std::string StreamedTrace(const XD_STR& path, int blockBasis) {
  CXmlDoc doc;
  doc.SetStreamBlockBasis(blockBasis);
  EXPECT_TRUE(doc.Open(path.c_str(), DocFlagReadFile));
  std::string trace;
  Walk(doc, trace, Detail::kTreeWithData);
  EXPECT_TRUE(doc.IsWellFormed());
  EXPECT_TRUE(doc.Close());
  EXPECT_EQ(doc.GetDocFlags() & (DocFlagReadFile | DocFlagWriteFile), 0);
  return trace;
}

const char kMixed[] =
    "<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [<!ENTITY x \"y\">]>\r\n<!-- before -->\r\n"
    "<r a='1' b=\"two &amp; three\">\r\n"
    "  <item id=\"1\" name=\"caf\xC3\xA9\">plain text</item>\r\n"
    "  <item id=\"2\"><![CDATA[<not a tag> ]] ]>]]></item>\r\n"
    "  <empty/><empty2 x=\"&lt;&#x41;&#66;\"/>\r\n"
    "  <deep><a><b><c k=\"\xE6\x97\xA5\xE6\x9C\xAC\">\xF0\x9F\x98\x80 four bytes</c></b></a></deep>\r\n"
    "  <?pi inside?><!-- comment <with> markup -->\r\n"
    "  <long>"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "</long>\r\n"
    "  <mixed>one<b>bold</b>two</mixed>\r\n"
    "</r>\r\n";

// Start tags whose quotes, "=", ">" and "/>" fall at every position of a sixteen-character block,
// and the forms a quick scan of a tag must leave to the parser: apostrophes, a space after "=",
// a name of sixteen characters or more, an end tag with a space.
std::string ShiftedTags() {
  std::string text = "<r>\n";
  for (int k = 0; k < 34; ++k) {
    const std::string run(static_cast<size_t>(k), 'x');
    text += "<e" + std::string(static_cast<size_t>(k % 3), ' ') + " v=\"" + run + ">=\" w=\"it's " + run + "\"" +
            (k % 2 ? "/>" : ">" + run + "</e>") + "\n";
    text += "<f a='" + run + ">' b= \"" + run + ">\"c=\"\">" + run + "</f >\n";
  }
  text += "<a_name_of_twenty_units v=\"1\">text</a_name_of_twenty_units><g/><h /></r>\n";
  return text;
}

struct Form {
  const char* name;
  std::string (*bytes)(const std::string& utf8);
};

std::string AsIs(const std::string& utf8) { return utf8; }
std::string WithUtf8Mark(const std::string& utf8) { return "\xEF\xBB\xBF" + utf8; }
std::string AsUtf16Le(const std::string& utf8) { return "\xFF\xFE" + Utf16Le(utf8); }
std::string AsUtf16Be(const std::string& utf8) { return "\xFE\xFF" + Utf16Be(utf8); }

class DocStreamReadTest : public LayerFiles {};

TEST_F(DocStreamReadTest, GivesTheElementsAttributesAndDataOfTheLoadedFile) {
  const std::vector<Form> forms = {
      {"utf-8", AsIs}, {"utf-8 mark", WithUtf8Mark}, {"utf-16le", AsUtf16Le}, {"utf-16be", AsUtf16Be}};
  const std::vector<std::string> documents = {kMixed, Entries("p", 5000), "<r/>", "<r>\r\n</r>  \r\n", ShiftedTags()};
  for (const Form& form : forms) {
    for (size_t d = 0; d < documents.size(); ++d) {
      const XD_STR path = Stored(form.bytes(documents[d]));
      const std::string expected = LoadedTrace(path);
      ASSERT_FALSE(expected.empty());
      for (int basis : {4, 8, 12, 64, 16384}) {
        EXPECT_EQ(StreamedTrace(path, basis), expected) << form.name << " document " << d << " basis " << basis;
      }
    }
  }
}

// A first attribute is read straight from the window: tags at every offset of a block, cut by
// refills anywhere in them, read as the loaded file reads them.
TEST_F(DocStreamReadTest, FirstAttributesReadAcrossRefillsAtEveryOffset) {
  const std::string tags =
      "<e id=\"a&amp;b\" n=\"1\"/><e id=\"0123456789abcdefghij\">t</e><e idx=\"1\" id=\"2\"/>"
      "<e id='3'/><e  id=\"4\"/><e id=\"\"/>";
  for (int shift = 0; shift < 20; ++shift) {
    const XD_STR path = Stored("<r>" + std::string(static_cast<size_t>(shift), ' ') + tags + "</r>");
    const std::string expected = LoadedTrace(path);
    for (int basis : {4, 8, 12, 16, 20}) {
      EXPECT_EQ(StreamedTrace(path, basis), expected) << "shift " << shift << " basis " << basis;
    }
  }
}

TEST_F(DocStreamReadTest, DeclaredEncodingsAreReadAcrossBlocks) {
  struct Declared {
    const char* encoding;
    std::string text;  // UTF-8
  };
  const std::vector<Declared> cases = {
      {"ISO-8859-1", "<r n=\"caf\xC3\xA9\">\xC3\xA0 la \xC3\xA9t\xC3\xA9</r>"},
      {"Shift_JIS", "<r n=\"\xE6\x97\xA5\xE6\x9C\xAC\">\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99</r>"},
      {"GBK", "<r>\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87<i k=\"\xE4\xB8\xAD\"/></r>"},
  };
  for (const Declared& c : cases) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + std::string(c.encoding) + "\"?>\r\n";
    const XD_STR path = Stored(Iconv(declaration + c.text, "UTF-8", c.encoding));
    const std::string expected = LoadedTrace(path);
    for (int basis : {4, 8, 16384}) {
      EXPECT_EQ(StreamedTrace(path, basis), expected) << c.encoding << " basis " << basis;
    }
  }
}

// A file that names no encoding is read as its whole body decides (on Windows, UTF-8 only when
// all of it is UTF-8), however much of it the first block holds.
TEST_F(DocStreamReadTest, UndeclaredFilesAreDecidedOnTheWholeBodyAsLoadDecides) {
  using namespace std::string_literals;
  const std::string ascii = "<r>" + std::string(200, 'a') + "<i>plain</i>";
  const std::vector<std::pair<const char*, std::string>> files = {
      {"a Latin-1 byte after ASCII", ascii + "<i n=\"caf\xE9\">\xE0 la</i></r>"},
      {"UTF-8 after ASCII", ascii + "<i n=\"caf\xC3\xA9\">\xE6\x97\xA5</i></r>"},
      {"a sequence split by NULs", ascii + "<i>\xC3"s + '\0' + "\xA9"s + '\0' + "</i></r>"},
      {"NULs between ASCII", "\0<\0r\0>\0\xE9\0<\0/\0r\0>"s},
  };
  for (const auto& [name, bytes] : files) {
    const XD_STR path = Stored(bytes);
    const std::string expected = LoadedTrace(path);
    for (int basis : {4, 8, 64, 16384}) {
      EXPECT_EQ(StreamedTrace(path, basis), expected) << name << " basis " << basis;
    }
  }
}

TEST_F(DocStreamReadTest, FileEndingInsideAnElementGivesWhatWasReadAndSaysSo) {
  std::string text = kMixed;
  text.resize(text.find("<long>") + 20);
  const XD_STR path = Stored(text);
  // The loaded document repairs the tree at the end (the open elements end where their start
  // tags do); read forward, they hold what follows them. The elements are the same.
  const std::string loaded = LoadedTrace(path, Detail::kFlat);
  EXPECT_NE(loaded.find("<long>"), std::string::npos);
  for (int basis : {4, 16384}) {
    CXmlDoc doc;
    doc.SetStreamBlockBasis(basis);
    ASSERT_TRUE(doc.Open(path.c_str(), DocFlagReadFile));
    std::string trace;
    Walk(doc, trace, Detail::kFlat);
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_TRUE(doc.Close());
    EXPECT_EQ(trace, loaded) << basis;
    EXPECT_NE(Utf8Of(doc.GetResult()).find("unended_start_tag"), std::string::npos) << basis;
  }
}

TEST_F(DocStreamReadTest, WindowHoldsAboutOneBlockWhateverTheFileSize) {
  const XD_STR path = Stored(Entries("p", 400000));
  CXmlDoc doc;
  doc.SetStreamBlockBasis(256);
  ASSERT_TRUE(doc.Open(path.c_str(), DocFlagReadFile));
  ASSERT_TRUE(doc.FindElem());
  ASSERT_TRUE(doc.IntoElem());
  size_t largest = 0;
  int entries = 0;
  while (doc.FindElem(TextOf("property").c_str())) {
    EXPECT_EQ(Utf8Of(doc.GetAttrib(TextOf("id").c_str())), "p" + std::to_string(entries));
    ++entries;
    largest = std::max(largest, doc.GetDoc().size());
  }
  EXPECT_GT(entries, 5000);
  EXPECT_LT(largest, 1024u);
  EXPECT_EQ(doc.GetOpenFileOffset(), doc.GetOpenFileSize());
  EXPECT_TRUE(doc.Close());
}

TEST_F(DocStreamReadTest, PathsOfOneStepWithPredicatesFindForward) {
  const XD_STR path = Stored("<r><i id='1'/><j/><i id='2'>x</i><i id='3'/><i id='4'/></r>");
  CXmlDoc doc;
  doc.SetStreamBlockBasis(4);
  ASSERT_TRUE(doc.Open(path.c_str(), DocFlagReadFile));
  ASSERT_TRUE(doc.FindElem(TextOf("r").c_str()));
  ASSERT_TRUE(doc.IntoElem());
  // Paths the forward reader cannot follow find nothing and leave the reader where it was.
  for (const char* refused : {"r/i", "/r/i", "//i", "i[j]"}) {
    EXPECT_FALSE(doc.FindElem(TextOf(refused).c_str())) << refused;
  }
  ASSERT_TRUE(doc.FindElem(TextOf("i[@id='2']").c_str()));
  EXPECT_EQ(Utf8Of(doc.GetData()), "x");
  ASSERT_TRUE(doc.FindElem(TextOf("i[2]").c_str()));  // the second i after id 2
  EXPECT_EQ(Utf8Of(doc.GetAttrib(TextOf("id").c_str())), "4");
  EXPECT_FALSE(doc.FindElem(TextOf("i").c_str()));
  EXPECT_EQ(doc.GetMainPos(), 0);
  EXPECT_TRUE(doc.OutOfElem());
  EXPECT_FALSE(doc.FindElem());
  EXPECT_TRUE(doc.Close());
}

TEST_F(DocStreamReadTest, EditsAndBackwardMovesRefuseWhileReading) {
  const XD_STR path = Stored("<r><i/></r>");
  CXmlDoc doc;
  ASSERT_TRUE(doc.Open(path.c_str(), DocFlagReadFile));
  ASSERT_TRUE(doc.FindElem());
  EXPECT_FALSE(doc.x_AddElem(TextOf("n").c_str(), nullptr, 0));
  EXPECT_FALSE(doc.AddAttrib(TextOf("a").c_str(), TextOf("1").c_str()));
  EXPECT_FALSE(doc.FindPrevElem());
  EXPECT_FALSE(doc.SavePos());
  EXPECT_FALSE(doc.Save(Path("other.xml").c_str()));
  EXPECT_FALSE(doc.SetDoc(TextOf("<x/>")));
  EXPECT_GT(doc.GetOpenFileSize(), 0);
  EXPECT_TRUE(doc.Close());
  EXPECT_FALSE(doc.Close());
  EXPECT_EQ(doc.GetOpenFileSize(), 0);
}

// The mode flags belong to Open: set by hand on a document in memory they open no reader, and
// the document stays usable.
TEST_F(DocStreamReadTest, ReadFlagSetByHandOpensNoReader) {
  CXmlDoc doc(TextOf("<r><i>x</i></r>").c_str());
  doc.SetDocFlags(doc.GetDocFlags() | DocFlagReadFile);
  ASSERT_TRUE(doc.FindElem());
  EXPECT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElem());
  EXPECT_EQ(Utf8Of(doc.GetTagName()), "i");
  EXPECT_EQ(doc.GetOpenFileSize(), 0);
  EXPECT_FALSE(doc.Close());
}

TEST_F(DocStreamReadTest, OpenRefusesAMissingFileAndModesThatAreNone) {
  CXmlDoc doc;
  EXPECT_FALSE(doc.Open(Path("missing/none.xml").c_str(), DocFlagReadFile));
  EXPECT_NE(Utf8Of(doc.GetResult()).find("file_error"), std::string::npos);
  const XD_STR path = Stored("<r/>");
  for (int flags : {0, int(DocFlagUtf8Bom), DocFlagReadFile | DocFlagWriteFile, DocFlagReadFile | DocFlagAppendFile}) {
    EXPECT_FALSE(doc.Open(path.c_str(), flags)) << flags;
  }
}

// The same calls on a streaming document and on one in memory.
void Build(CXmlDoc& doc, bool flush) {
  doc.x_AddElem(TextOf("root").c_str(), nullptr, 0);
  doc.AddAttrib(TextOf("v").c_str(), TextOf("1").c_str());
  doc.IntoElem();
  for (int i = 0; i < 40; ++i) {
    doc.x_AddElem(TextOf("item").c_str(), TextOf(i % 3 ? "" : "a<b & \xC3\xA9").c_str(), 0);
    doc.AddAttrib(TextOf("id").c_str(), TextOf(std::to_string(i)).c_str());
    if (i % 10 == 5) {
      doc.IntoElem();
      doc.x_AddElem(TextOf("sub").c_str(), nullptr, 0);
      if (flush) {
        EXPECT_TRUE(doc.Flush());
      }
      doc.x_AddElem(TextOf("sub2").c_str(), TextOf("x").c_str(), 0);
      doc.OutOfElem();
    }
    if (flush && i % 7 == 0) {
      EXPECT_TRUE(doc.Flush());
    }
  }
  doc.OutOfElem();
  if (flush) {
    EXPECT_TRUE(doc.Flush());
  }
  doc.x_AddElem(TextOf("after").c_str(), nullptr, 0);
}

class DocStreamWriteTest : public LayerFiles {};

TEST_F(DocStreamWriteTest, FlushedFileHoldsTheDocumentBuiltInMemory) {
  CXmlDoc memory;
  Build(memory, false);
  for (int flags : {0, int(DocFlagUtf8Bom), int(DocFlagUtf16LeFile), int(DocFlagUtf16BeFile)}) {
    const XD_STR path = Path("written" + std::to_string(flags) + ".xml");
    CXmlDoc streamed;
    ASSERT_TRUE(streamed.Open(path.c_str(), DocFlagWriteFile | flags));
    Build(streamed, true);
    ASSERT_TRUE(streamed.Close()) << Utf8Of(streamed.GetResult());
    EXPECT_EQ(streamed.GetDocFlags() & (DocFlagWriteFile | DocFlagAppendFile), 0);

    CXmlDoc saved = memory;
    saved.SetDocFlags(flags);
    const XD_STR savedPath = Path("saved" + std::to_string(flags) + ".xml");
    ASSERT_TRUE(saved.Save(savedPath.c_str()));
    EXPECT_EQ(testsupport::ReadFile(Host("written" + std::to_string(flags) + ".xml")),
              testsupport::ReadFile(Host("saved" + std::to_string(flags) + ".xml")))
        << flags;
  }
}

TEST_F(DocStreamWriteTest, FlushKeepsTextAndRecordsSmallWhateverTheCount) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.Open(Path("many.xml").c_str(), DocFlagWriteFile));
  doc.x_AddElem(TextOf("root").c_str(), nullptr, 0);
  doc.IntoElem();
  for (int i = 0; i < 20000; ++i) {
    doc.x_AddElem(TextOf("item").c_str(), nullptr, 0);
    doc.AddAttrib(TextOf("id").c_str(), TextOf(std::to_string(i)).c_str());
    if (i % 100 == 99) {
      ASSERT_TRUE(doc.Flush());
      EXPECT_LT(doc.GetDoc().size(), 64u);
      EXPECT_LT(doc.GetRecordCount(), 1000);
    }
  }
  doc.OutOfElem();
  ASSERT_TRUE(doc.Close());
  CXmlDoc loaded;
  ASSERT_EQ(loaded.Load(Path("many.xml").c_str()), 0);
  ASSERT_TRUE(loaded.IsWellFormed());
  ASSERT_TRUE(loaded.FindElem());
  ASSERT_TRUE(loaded.IntoElem());
  int count = 0;
  while (loaded.FindElem()) {
    ASSERT_EQ(Utf8Of(loaded.GetAttrib(TextOf("id").c_str())), std::to_string(count++));
  }
  EXPECT_EQ(count, 20000);
}

TEST_F(DocStreamWriteTest, AppendAddsAfterTheFileWithoutASecondMark) {
  const XD_STR path = Stored("\xEF\xBB\xBF<a/>\r\n");
  CXmlDoc doc;
  ASSERT_TRUE(doc.Open(path.c_str(), DocFlagAppendFile | DocFlagUtf8Bom));
  doc.x_AddElem(TextOf("b").c_str(), TextOf("\xC3\xA9").c_str(), 0);
  ASSERT_TRUE(doc.Flush());
  doc.x_AddElem(TextOf("c").c_str(), nullptr, 0);
  ASSERT_TRUE(doc.Close());
  EXPECT_EQ(testsupport::ReadFile(Host("file.xml")), "\xEF\xBB\xBF<a/>\r\n<b>\xC3\xA9</b>\r\n<c/>\r\n");
}

TEST_F(DocStreamWriteTest, NavigationAndChildAddsRefuseWhileWriting) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.Open(Path("w.xml").c_str(), DocFlagWriteFile));
  ASSERT_TRUE(doc.x_AddElem(TextOf("r").c_str(), nullptr, 0));
  EXPECT_FALSE(doc.x_AddElem(TextOf("c").c_str(), nullptr, NodeAsChild));
  EXPECT_FALSE(doc.FindElem());
  EXPECT_FALSE(doc.Save(Path("other.xml").c_str()));
  EXPECT_TRUE(doc.Close());
  EXPECT_EQ(testsupport::ReadFile(Host("w.xml")), "<r/>\r\n");
}

// After a Flush the elements on the way to the cursor have their start tags in the file only:
// their tags read as empty and refuse changes, and nothing is inserted before written text.
TEST_F(DocStreamWriteTest, TagsAlreadyWrittenRefuseEditsAndInsertsBeforeThem) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.Open(Path("w.xml").c_str(), DocFlagWriteFile));
  ASSERT_TRUE(doc.x_AddElem(TextOf("r").c_str(), nullptr, 0) && doc.IntoElem());
  ASSERT_TRUE(doc.x_AddElem(TextOf("a").c_str(), nullptr, 0) && doc.x_AddElem(TextOf("b").c_str(), nullptr, 0));
  ASSERT_TRUE(doc.Flush());
  ASSERT_TRUE(doc.OutOfElem());
  EXPECT_FALSE(doc.AddAttrib(TextOf("x").c_str(), TextOf("1").c_str()));
  EXPECT_EQ(Utf8Of(doc.GetAttrib(TextOf("x").c_str())), "");
  EXPECT_EQ(Utf8Of(doc.GetTagName()), "");
  EXPECT_FALSE(doc.x_AddElem(TextOf("n").c_str(), nullptr, NodeInsertBefore));
  ASSERT_TRUE(doc.IntoElem());
  EXPECT_TRUE(doc.x_AddElem(TextOf("m").c_str(), nullptr, NodeInsertBefore));
  doc.ResetMainPos();
  EXPECT_FALSE(doc.x_AddElem(TextOf("k").c_str(), nullptr, NodeInsertBefore));
  EXPECT_FALSE(doc.x_AddSubDoc(TextOf("<k/>").c_str(), NodeInsertBefore));
  EXPECT_TRUE(doc.x_AddElem(TextOf("z").c_str(), nullptr, 0));
  ASSERT_TRUE(doc.Close());
  EXPECT_EQ(testsupport::ReadFile(Host("w.xml")), "<r>\r\n<a/>\r\n<m/>\r\n<b/>\r\n<z/>\r\n</r>\r\n");
}

}  // namespace
}  // namespace markupfiles
