// The encoding a text declares: the XML declaration, or an HTML meta tag inside the head.
#include <gtest/gtest.h>

#include <string>

#include "XmlDoc.h"

namespace {

// Checks which encoding name CXmlDoc::GetDeclaredEncoding finds in short XML and HTML texts, an
// empty result meaning that none is declared. One parameterized test runs over a table of texts,
// and separate tests take a null pointer and a meta tag with and without its html element.
struct Declaration {
  const char* text;
  // Compared exactly, so the name must come back in the text's own spelling: `Shift_JIS` and
  // `gb2312` keep their case.
  const char* encoding;
};

class DeclaredEncodingTest : public testing::TestWithParam<Declaration> {};

TEST_P(DeclaredEncodingTest, FindsTheDeclaredName) {
  // Instances are named by index alone; the streamed text shows which row failed.
  EXPECT_EQ(CXmlDoc::GetDeclaredEncoding(GetParam().text), GetParam().encoding) << GetParam().text;
}

const char kEucJpMeta[] = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">";

// Keywords match in either case, with either quote and with spaces around the equals sign. In the
// koi8-r row the meta without http-equiv is passed over, though its content holds `charset=no`,
// and the search goes on to the next one.
INSTANTIATE_TEST_SUITE_P(
    Texts, DeclaredEncodingTest,
    testing::Values(
        Declaration{"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>", "Shift_JIS"},
        Declaration{"<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>", "ISO-8859-1"},
        Declaration{"<?XML VERSION=\"1.0\" ENCODING=\"gb2312\"?>", "gb2312"},
        Declaration{"<?xml encoding = \"utf-8\" ?>", "utf-8"},
        Declaration{"<?xml version=\"1.0\"?><a encoding=\"x\"/>", ""},  // the declaration ends the search
        Declaration{" <?xml version=\"1.0\" encoding=\"latin1\"?>", ""},  // not at the start
        Declaration{"<?xml-stylesheet href=\"a\"?><?xml encoding=\"latin1\"?>", ""},
        Declaration{"<root encoding=\"latin1\"/>", ""},
        Declaration{"", ""},
        Declaration{"plain text", ""},
        Declaration{"<?xml version=\"1.0\" encoding=\"Shift_JIS\"", ""},  // unterminated
        Declaration{"<!-- c --><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"
                    "</head></html>", "euc-jp"},
        Declaration{"<HTML><HEAD><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=Big5\"></HEAD>", "Big5"},
        Declaration{"<html><head><title>t</title><meta name=\"x\" content=\"charset=no\">"
                    "<meta http-equiv='Content-Type' content='text/html; charset = koi8-r'/></head>", "koi8-r"},
        Declaration{"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html\"></head>", ""},
        Declaration{"<html><head></head><body><meta http-equiv=\"Content-Type\" "
                    "content=\"text/html; charset=euc-jp\"></body></html>", ""},  // after the head
        Declaration{"<body><html><head><meta http-equiv=\"Content-Type\" content=\"charset=euc-jp\">", ""}));

TEST(DeclaredEncoding, NullTextDeclaresNothing) { EXPECT_EQ(CXmlDoc::GetDeclaredEncoding(nullptr), ""); }

// No head tag is needed: `<html>` directly before the meta is enough.
TEST(DeclaredEncoding, MetaTagNeedsTheHtmlElementFirst) {
  EXPECT_EQ(CXmlDoc::GetDeclaredEncoding((std::string("<html>") + kEucJpMeta).c_str()), "euc-jp");
  EXPECT_EQ(CXmlDoc::GetDeclaredEncoding(kEucJpMeta), "");
}

}  // namespace
