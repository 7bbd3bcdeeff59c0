// The wide build looks encoding names up in the same table: every entry, widened, gives its
// code page, and the rules before the table hold for 16-bit names too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EncodingNames.h"
#include "XmlDoc.h"

namespace {

XD_STR Widen(const std::string& name) { return XD_STR(name.begin(), name.end()); }

TEST(WideEncodingNames, EveryTableEntryGivesItsCodePage) {
  int names = 0;
  for (int bucket = 0; bucket < kEncodingNameBuckets; ++bucket) {
    const std::string text = g_encodingNameTable[bucket];
    for (size_t at = 0; at < text.size(); ++names) {
      const int length = std::atoi(text.substr(at, 2).c_str());
      const int codePage = std::atoi(text.substr(at + 2, 5).c_str());
      const XD_STR name = Widen(text.substr(at + kEncodingEntryHeaderLength, length));
      EXPECT_EQ(CXmlDoc::x_Hash(name.c_str(), kEncodingNameBuckets), bucket);
      EXPECT_EQ(CXmlDoc::GetEncodingCodePage(name.c_str()), codePage);
      at += kEncodingEntryHeaderLength + length;
    }
  }
  EXPECT_EQ(names, 365);
}

TEST(WideEncodingNames, RulesBeforeTheTable) {
  EXPECT_EQ(CXmlDoc::GetEncodingCodePage(XD_T("Latin1")), 28591);
  EXPECT_EQ(CXmlDoc::GetEncodingCodePage(XD_T("UTF-32BE")), 65005);
  EXPECT_EQ(CXmlDoc::GetEncodingCodePage(XD_T("utf-32")), 12000);
  EXPECT_EQ(CXmlDoc::GetEncodingCodePage(XD_T("")), 0);
  EXPECT_EQ(CXmlDoc::GetEncodingCodePage(Widen(std::string(100, 'x')).c_str()), -1);
  // A unit beyond ASCII whose low byte would spell a listed name matches nothing.
  const XD_CHAR lookalike[] = {XD_CHAR(0x0155), XD_CHAR('t'), XD_CHAR('f'), XD_CHAR('8'), 0};
  EXPECT_EQ(CXmlDoc::GetEncodingCodePage(lookalike), -1);
}

}  // namespace
