// The encoding a text declares: the XML declaration, or an HTML meta tag inside the head.
// Built for the narrow and for the wide build.
#include <gtest/gtest.h>

#include <string>

#include "XmlDoc.h"

namespace {

// One case of the table: the text to search and the name expected back, where an empty encoding
// means the text must yield no name.
struct Declaration {
  XD_CSTR text;
  XD_CSTR encoding;
};

class DeclaredEncodingTest : public testing::TestWithParam<Declaration> {};

// The expected name is wrapped in XD_STR so that characters are compared, not pointers; case
// counts, so a name must come back spelled as the text has it.
TEST_P(DeclaredEncodingTest, FindsTheDeclaredName) {
  EXPECT_EQ(CXmlDoc::GetDeclaredEncoding(GetParam().text), XD_STR(GetParam().encoding));
}

const XD_CHAR kEucJpMeta[] = XD_T("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">");

// Keywords match in either case and blanks around the equals sign are skipped, so "charset =
// koi8-r" gives "koi8-r". In that same case the earlier meta with "charset=no" is passed over, as
// it has no http-equiv of Content-Type. A comment may precede the html element, but a body tag
// before it yields nothing. Adjacent XD_T pieces join into one text; the comma after them starts
// the expected name.
INSTANTIATE_TEST_SUITE_P(
    Texts, DeclaredEncodingTest,
    testing::Values(
        Declaration{XD_T("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>"), XD_T("Shift_JIS")},
        Declaration{XD_T("<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>"), XD_T("ISO-8859-1")},
        Declaration{XD_T("<?XML VERSION=\"1.0\" ENCODING=\"gb2312\"?>"), XD_T("gb2312")},
        Declaration{XD_T("<?xml encoding = \"utf-8\" ?>"), XD_T("utf-8")},
        Declaration{XD_T("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), XD_T("")},  // the declaration ends the search
        Declaration{XD_T(" <?xml version=\"1.0\" encoding=\"latin1\"?>"), XD_T("")},  // not at the start
        Declaration{XD_T("<?xml-stylesheet href=\"a\"?><?xml encoding=\"latin1\"?>"), XD_T("")},
        Declaration{XD_T("<root encoding=\"latin1\"/>"), XD_T("")},
        Declaration{XD_T(""), XD_T("")},
        Declaration{XD_T("plain text"), XD_T("")},
        Declaration{XD_T("<?xml version=\"1.0\" encoding=\"Shift_JIS\""), XD_T("")},  // unterminated
        Declaration{XD_T("<!-- c --><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">")
                    XD_T("</head></html>"), XD_T("euc-jp")},
        Declaration{XD_T("<HTML><HEAD><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=Big5\"></HEAD>"), XD_T("Big5")},
        Declaration{XD_T("<html><head><title>t</title><meta name=\"x\" content=\"charset=no\">")
                    XD_T("<meta http-equiv='Content-Type' content='text/html; charset = koi8-r'/></head>"), XD_T("koi8-r")},
        Declaration{XD_T("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html\"></head>"), XD_T("")},
        Declaration{XD_T("<html><head></head><body><meta http-equiv=\"Content-Type\" ")
                    XD_T("content=\"text/html; charset=euc-jp\"></body></html>"), XD_T("")},  // after the head
        Declaration{XD_T("<body><html><head><meta http-equiv=\"Content-Type\" content=\"charset=euc-jp\">"), XD_T("")}));

// Null is valid input and gives the same empty result as the empty text in the table.
TEST(DeclaredEncoding, NullTextDeclaresNothing) { EXPECT_EQ(CXmlDoc::GetDeclaredEncoding(nullptr), XD_STR()); }

// The same tag is found right after an html tag, even with no head tag or closing tags, and
// ignored when it stands alone.
TEST(DeclaredEncoding, MetaTagNeedsTheHtmlElementFirst) {
  // The joined string is a temporary that lives until the whole comparison ends, so the pointer
  // from c_str() stays valid during the call.
  EXPECT_EQ(CXmlDoc::GetDeclaredEncoding((XD_T("<html>") + XD_STR(kEucJpMeta)).c_str()), XD_T("euc-jp"));
  EXPECT_EQ(CXmlDoc::GetDeclaredEncoding(kEucJpMeta), XD_STR());
}

}  // namespace
