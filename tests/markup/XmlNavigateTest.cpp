// Navigation: FindElem with names and paths, the cursor, attributes and element text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmlDoc.h"
#include "XmlDocCheck.h"

namespace {

using xmltest::Narrow;

class Navigation : public testing::Test {
 protected:
  Navigation()
      : doc(XD_T("<root>\r\n")
                XD_T("  <item id=\"1\"><sub/></item>\r\n")
                XD_T("  <item id=\"7\" name='a \"q\"'>two</item>\r\n")
                XD_T("  <other/>\r\n")
                XD_T("  <item id='7' flag>three</item>\r\n")
                XD_T("</root>\r\n")) {}

  std::string MainId() const { return Narrow(doc.GetAttrib(XD_T("id"))); }
  std::string MainTag() const { return Narrow(doc.GetTagName()); }

  CXmlDoc doc;
};

TEST_F(Navigation, FindElemWalksSiblingsAndStaysOnTheLastFound) {
  ASSERT_TRUE(doc.FindElem(XD_T("root")));
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElem(XD_T("item")));
  EXPECT_EQ(MainId(), "1");
  ASSERT_TRUE(doc.FindElem(XD_T("item")));
  EXPECT_EQ(MainId(), "7");
  ASSERT_TRUE(doc.FindElem(XD_T("item")));
  EXPECT_EQ(Narrow(doc.GetData()), "three");
  EXPECT_FALSE(doc.FindElem(XD_T("item")));
  EXPECT_EQ(Narrow(doc.GetData()), "three");  // unchanged after a failed search
  doc.ResetMainPos();
  ASSERT_TRUE(doc.FindElem(XD_T("other")));
  EXPECT_TRUE(doc.FindElem(nullptr));
  EXPECT_EQ(Narrow(doc.GetData()), "three");
  EXPECT_TRUE(doc.OutOfElem());
  EXPECT_EQ(MainTag(), "root");
  EXPECT_FALSE(doc.OutOfElem());
}

TEST_F(Navigation, NamesMatchWholeWordsAndCaseOnlyWhenAsked) {
  CXmlDoc names(XD_T("<r><ab/><A/></r>"));
  ASSERT_TRUE(names.FindElem(XD_T("r")));
  ASSERT_TRUE(names.IntoElem());
  EXPECT_FALSE(names.FindElem(XD_T("a")));
  names.SetDocFlags(DocFlagIgnoreCase);
  ASSERT_TRUE(names.FindElem(XD_T("a")));
  EXPECT_EQ(Narrow(names.GetTagName()), "A");
  names.ResetMainPos();
  EXPECT_TRUE(names.FindElem(XD_T("AB")));
}

TEST_F(Navigation, EmptyNamesFindAnyElementAndAnEmptyDocumentNothing) {
  CXmlDoc empty;
  EXPECT_FALSE(empty.FindElem(XD_T("a")));
  EXPECT_FALSE(empty.FindElem());
  EXPECT_FALSE(empty.IntoElem());
  EXPECT_TRUE(doc.FindElem(XD_T("")));
  EXPECT_EQ(MainTag(), "root");
}

struct PathCase {
  const XD_CHAR* path;
  bool intoRoot;    // search from inside root instead of the top
  const char* found;  // "tag/id/data" of the element found, "" when none
};

const PathCase kPathCases[] = {
    {XD_T("/root/item[2]"), false, "item/7/two"},
    {XD_T("/root/item[3]"), true, "item/7/three"},
    {XD_T("/root/item[4]"), false, ""},
    {XD_T("/root/item[4294967297]"), false, ""},  // 2^32 + 1 names no first item
    {XD_T("item[4294967298]"), true, ""},
    {XD_T("root/*[99999999999999999999]"), false, ""},
    {XD_T("/root/item[0002]"), false, ""},  // a position starts with 1 to 9: "0002" names a child
    {XD_T("//item[@id='7']"), false, "item/7/two"},
    {XD_T("//item[@id=\"1\"]"), false, "item/1/"},
    {XD_T("//item[@flag]"), false, "item/7/three"},
    {XD_T("//item[@name='a \"q\"']"), false, "item/7/two"},
    {XD_T("//item[@name='a &quot;q&quot;']"), false, "item/7/two"},  // compared unescaped
    {XD_T("//item[@name='a &quot;q']"), false, ""},
    {XD_T("/root/item\"x"), false, ""},  // a quote ends the tag's name, not the step's
    {XD_T("item[sub]"), true, "item/1/"},
    {XD_T("item[@id=7]"), true, "item/7/two"},
    {XD_T("root/item"), false, "item/1/"},
    {XD_T("root/*[3]"), false, "other//"},
    {XD_T("root/item/@id"), false, "item/1/"},
    {XD_T("//sub"), false, "sub//"},
    {XD_T("*"), true, "item/1/"},
    {XD_T("root/"), false, ""},
    {XD_T("/"), false, ""},
    {XD_T("//item/sub"), false, ""},
    {XD_T("item[2"), true, ""},
    {XD_T("item[@id='7]"), true, ""},
    {XD_T("root/@id/x"), false, ""},
    // A bare value or a child's name holding a quote ends at "]" all the same.
    {XD_T("item[@id=7\"]"), true, ""},
    {XD_T("item[@name=a \"q\"]"), true, "item/7/two"},
    {XD_T("item[@id=7']/x"), true, ""},
    {XD_T("item[su\"b]"), true, ""},
    {XD_T("/root/item[@id=1\"]/sub"), false, ""},
};

class Paths : public Navigation, public testing::WithParamInterface<PathCase> {};

TEST_P(Paths, FindTheExpectedElement) {
  const PathCase& c = GetParam();
  if (c.intoRoot) {
    ASSERT_TRUE(doc.FindElem(XD_T("root")));
    ASSERT_TRUE(doc.IntoElem());
  }
  const int before = doc.GetMainPos();
  bool found = doc.FindElem(c.path);
  if (!*c.found) {
    EXPECT_FALSE(found);
    EXPECT_EQ(doc.GetMainPos(), before);
    return;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(MainTag() + "/" + MainId() + "/" + Narrow(doc.GetData()), c.found);
  EXPECT_EQ(doc.GetParentPos(), doc.x_GetParent(doc.GetMainPos()));
}

INSTANTIATE_TEST_SUITE_P(Table, Paths, testing::ValuesIn(kPathCases));

TEST_F(Navigation, AnywherePathsContinueAfterTheCursor) {
  ASSERT_TRUE(doc.FindElem(XD_T("//item[@id='7']")));
  EXPECT_EQ(Narrow(doc.GetData()), "two");
  ASSERT_TRUE(doc.FindElem(XD_T("//item[@id='7']")));
  EXPECT_EQ(Narrow(doc.GetData()), "three");
  EXPECT_FALSE(doc.FindElem(XD_T("//item[@id='7']")));
}

// Paths are read once and kept; a path too long to keep is read for each search, and finds
// the same, alternating with a kept one.
TEST_F(Navigation, LongAndShortPathsFindTheSameWhenSearchedAgain) {
  const XD_STR longValue(600, XD_T('x'));
  const XD_STR longPath = XD_T("/root/item[@name='") + longValue + XD_T("']");
  for (int round = 0; round < 3; ++round) {
    doc.ResetPos();
    EXPECT_FALSE(doc.FindElem(longPath.c_str()));
    doc.ResetPos();
    ASSERT_TRUE(doc.FindElem(XD_T("/root/item[@id='7']")));
    EXPECT_EQ(Narrow(doc.GetData()), "two");
  }
  const XD_STR longNamedText = XD_T("<root><item name='") + longValue + XD_T("'>long</item></root>");
  CXmlDoc longNamed(longNamedText.c_str());
  for (int round = 0; round < 2; ++round) {
    longNamed.ResetPos();
    ASSERT_TRUE(longNamed.FindElem(longPath.c_str()));
    EXPECT_EQ(Narrow(longNamed.GetData()), "long");
  }
}

TEST_F(Navigation, ChildAndPreviousElements) {
  ASSERT_TRUE(doc.FindChildElem(XD_T("item")));  // takes root as main first
  EXPECT_EQ(MainTag(), "root");
  EXPECT_EQ(Narrow(doc.x_GetAttrib(doc.GetChildPos(), XD_T("id"))), "1");
  ASSERT_TRUE(doc.FindChildElem(XD_T("other")));
  ASSERT_TRUE(doc.FindPrevChildElem(XD_T("item")));
  EXPECT_EQ(Narrow(doc.x_GetElemContent(doc.GetChildPos())), "two");
  ASSERT_TRUE(doc.IntoElem());
  EXPECT_EQ(Narrow(doc.GetData()), "two");
  ASSERT_TRUE(doc.FindPrevElem());
  EXPECT_EQ(MainId(), "1");
  EXPECT_FALSE(doc.FindPrevElem());
  doc.ResetMainPos();
  ASSERT_TRUE(doc.FindPrevElem(XD_T("item")));
  EXPECT_EQ(Narrow(doc.GetData()), "three");
  EXPECT_EQ(Narrow(doc.x_GetPath(doc.GetMainPos())), "/root[1]/item[3]");
}

// FindElemByAttrib gives the result and leaves the cursor where FindElem(name) repeated until
// GetAttrib(attrib) == value does, from every starting position, on tags of every form.
TEST(FindElemByAttrib, AgreesWithFindElemAndGetAttribRepeated) {
  const XD_CHAR* const documents[] = {
      XD_T("<r><e id=\"a\"/><x id=\"b\"/><e id=\"b\" v=\"1\"/><e id='b'/><E id=\"c\"/></r>"),
      XD_T("<r><e id=\"a&amp;b\"/><e id=\"&lt;\"/><e id=\"a&amp;amp;b\"/><e id=\"&#65;\"/></r>"),
      XD_T("<r><e id=a/><e flag id=\"b\"/><e id/><e  id = \"c\" /><e x=\"id\"/><e/><e id=\"d\"></e></r>"),
      XD_T("<r>\r\n  <e id=\"a\">text<e id=\"b\"/></e>\r\n  <!-- <e id=\"c\"/> -->\r\n  <e id=\"c\"/>\r\n</r>"),
  };
  const XD_CHAR* const names[] = {XD_T("e"), XD_T("E"), XD_T("x")};
  const XD_CHAR* const values[] = {XD_T("a"), XD_T("b"), XD_T("c"), XD_T("d"), XD_T(""), XD_T("a&b"), XD_T("<"),
                                   XD_T("a&amp;b"), XD_T("A"), XD_T("zz")};
  for (const XD_CHAR* text : documents) {
    for (const int flags : {0, static_cast<int>(DocFlagIgnoreCase)}) {
      CXmlDoc probe(text);
      probe.FindElem();
      probe.IntoElem();
      std::vector<int> starts{0};
      while (probe.FindElem()) starts.push_back(probe.GetMainPos());
      for (const int start : starts) {
        for (const XD_CHAR* name : names) {
          for (const XD_CHAR* value : values) {
            CXmlDoc fast(text), reference(text);
            for (CXmlDoc* doc : {&fast, &reference}) {
              doc->SetDocFlags(doc->GetDocFlags() | flags);
              doc->FindElem();
              doc->IntoElem();
              doc->x_SetPos(doc->GetParentPos(), start, 0);
            }
            bool expected = false;
            while (!expected && reference.FindElem(name)) expected = reference.GetAttrib(XD_T("id")) == value;
            SCOPED_TRACE(Narrow(text) + " from " + std::to_string(start) + " " + Narrow(name) + "=" + Narrow(value) +
                         " flags " + std::to_string(flags));
            EXPECT_EQ(fast.FindElemByAttrib(name, XD_T("id"), value), expected);
            EXPECT_EQ(fast.GetMainPos(), reference.GetMainPos());
          }
        }
      }
    }
  }
}

// [@id='value'] over siblings whose id is written in every form the in-place comparison meets:
// values that share a long start, differ in length, hold references, or stand second, or after
// spaces, or in single quotes. Each case names the element found (its n), or none ("").
struct ValuePredicateCase {
  const XD_CHAR* value;
  const char* found;
};

const ValuePredicateCase kValuePredicateCases[] = {
    {XD_T("PORT_SETTING_12"), "1"},   {XD_T("PORT_SETTING_1"), "2"},   {XD_T("PORT_SETTING_123"), "3"},
    {XD_T("PORT_SETTING_1234"), ""},  {XD_T("PORT_SETTING_"), ""},     {XD_T("PORT_SETTING_13"), ""},
    {XD_T("QORT_SETTING_12"), ""},    {XD_T("doc1"), "4"},             {XD_T("doc&amp;x"), "5"},
    {XD_T("doc&x"), "5"},             {XD_T("doc2"), ""},              {XD_T("doc3"), "7"},
    {XD_T("doc4"), "8"},              {XD_T("doc5"), "9"},             {XD_T("PORT_SETTING_9<"), "10"},
    {XD_T("PORT_SETTING_9"), ""},     {XD_T(""), "11"},                {XD_T("d"), ""},
};

class ValuePredicates : public testing::TestWithParam<ValuePredicateCase> {
 protected:
  ValuePredicates()
      : doc(XD_T("<r>")
                XD_T("<p id=\"PORT_SETTING_12\" n=\"1\"/><p id=\"PORT_SETTING_1\" n=\"2\"/>")
                XD_T("<p id=\"PORT_SETTING_123\" n=\"3\"/><p id=\"d&#111;c1\" n=\"4\"/>")
                XD_T("<p id=\"doc&amp;x\" n=\"5\"/><pp id=\"doc2\" n=\"6\"/><p n=\"7\" id=\"doc3\"/>")
                XD_T("<p id = \"doc4\" n=\"8\"/><p id='doc5' n=\"9\"/>")
                XD_T("<p id=\"PORT_SETTING_9&lt;\" n=\"10\"/><p id=\"\" n=\"11\"/>")
                XD_T("</r>")) {}

  // The n of the element path finds, "" when none.
  std::string Found(const XD_STR& path) {
    doc.ResetPos();
    return doc.FindElem(path.c_str()) ? Narrow(doc.GetAttrib(XD_T("n"))) : "";
  }

  CXmlDoc doc;
};

TEST_P(ValuePredicates, FindTheFirstSiblingWhoseValueEqualsOnceUnescaped) {
  const ValuePredicateCase& c = GetParam();
  const XD_STR value = c.value;
  EXPECT_EQ(Found(XD_T("/r/p[@id='") + value + XD_T("']")), c.found);
  EXPECT_EQ(Found(XD_T("r/p[@id=\"") + value + XD_T("\"]")), c.found);
  // The same search, element by element.
  doc.ResetPos();
  ASSERT_TRUE(doc.FindElem(XD_T("r")));
  ASSERT_TRUE(doc.IntoElem());
  std::string expected;
  while (expected.empty() && doc.FindElem(XD_T("p"))) {
    if (doc.x_HasAttrib(doc.GetMainPos(), XD_T("id")) &&
        doc.GetAttrib(XD_T("id")) == CXmlDoc::UnescapeText(value.c_str(), static_cast<int>(value.size()))) {
      expected = Narrow(doc.GetAttrib(XD_T("n")));
    }
  }
  EXPECT_EQ(expected, c.found);
}

INSTANTIATE_TEST_SUITE_P(Table, ValuePredicates, testing::ValuesIn(kValuePredicateCases));

// Predicate steps over groups of siblings large enough for the child index, against the same
// search made element by element.
//
// ScanPosition: the record that FindElem(name) repeated from the first child of the element at
// parentPath reaches first with attrib reading as value; 0 when none.
int ScanPosition(CXmlDoc doc, const XD_STR& parentPath, const XD_STR& name, const XD_STR& attrib,
                 const XD_STR& value) {
  doc.ResetPos();
  if (!doc.FindElem(parentPath.c_str()) || !doc.IntoElem()) return 0;
  const XD_STR unescaped = CXmlDoc::UnescapeText(value.c_str(), static_cast<int>(value.size()));
  while (doc.FindElem(name.c_str())) {
    if (doc.x_HasAttrib(doc.GetMainPos(), attrib.c_str()) && doc.GetAttrib(attrib.c_str()) == unescaped) {
      return doc.GetMainPos();
    }
  }
  return 0;
}

// The record FindElem(parentPath/name[@attrib='value']) finds from the document's start, 0 when
// none; a failed search must leave the cursor where it was.
int PathPosition(CXmlDoc& doc, const XD_STR& parentPath, const XD_STR& name, const XD_STR& attrib,
                 const XD_STR& value) {
  doc.ResetPos();
  const XD_STR path = parentPath + XD_T("/") + name + XD_T("[@") + attrib + XD_T("='") + value + XD_T("']");
  if (doc.FindElem(path.c_str())) return doc.GetMainPos();
  EXPECT_EQ(doc.GetMainPos(), 0) << Narrow(path);
  return 0;
}

// Twelve <p> under /r: duplicates, a missing attribute, id standing second, other quotes and
// spacing, a look-alike name; the second document adds a value holding a reference.
const XD_CHAR* const kIndexedGroup =
    XD_T("<p id=\"a\" n=\"1\"/><q id=\"b\" n=\"2\"/><p n=\"3\" id=\"b\"/><p id=\"a\" n=\"4\"/><p n=\"5\"/>")
    XD_T("<p id='c' n=\"6\"/><p id = \"d\" n=\"7\"/><pp id=\"e\" n=\"8\"/><p id=\"e\" n=\"9\"/>")
    XD_T("<p id=\"\" n=\"10\"/><p id=\"hh\" n=\"11\"/><p ID=\"z\" n=\"12\"/><p id=\"z\" n=\"13\"/>");

struct IndexedValueCase {
  const XD_CHAR* value;
  const char* found;  // n of the element found, "" when none
};

const IndexedValueCase kIndexedValueCases[] = {
    {XD_T("a"), "1"}, {XD_T("b"), "3"}, {XD_T("c"), "6"},   {XD_T("d"), "7"},  {XD_T("e"), "9"},
    {XD_T(""), "10"}, {XD_T("hh"), "11"}, {XD_T("h"), ""}, {XD_T("z"), "13"}, {XD_T("x"), ""},
};

TEST(ChildIndex, PredicateStepsFindWhatTheElementByElementSearchFinds) {
  const XD_STR plain = XD_STR(XD_T("<r>")) + kIndexedGroup + XD_T("</r>");
  const XD_STR withReference = XD_STR(XD_T("<r>")) + kIndexedGroup + XD_T("<p id=\"x&amp;y\" n=\"14\"/></r>");
  for (const XD_STR& text : {plain, withReference}) {
    CXmlDoc doc(text.c_str());
    for (int round = 0; round < 2; ++round) {  // the second round answers from the built index
      for (const IndexedValueCase& c : kIndexedValueCases) {
        const int found = PathPosition(doc, XD_T("/r"), XD_T("p"), XD_T("id"), c.value);
        EXPECT_EQ(found, ScanPosition(doc, XD_T("/r"), XD_T("p"), XD_T("id"), c.value)) << Narrow(c.value);
        EXPECT_EQ(found ? Narrow(doc.GetAttrib(XD_T("n"))) : "", c.found) << Narrow(c.value);
      }
    }
  }
  CXmlDoc doc(withReference.c_str());
  EXPECT_EQ(PathPosition(doc, XD_T("/r"), XD_T("p"), XD_T("id"), XD_T("x&amp;y")),
            ScanPosition(doc, XD_T("/r"), XD_T("p"), XD_T("id"), XD_T("x&y")));
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("n"))), "14");
}

// A property store's shape, searched two steps deep while edits that keep or move records come
// between the lookups: every answer must be the element-by-element one.
TEST(ChildIndex, LookupsFollowEditsBetweenThem) {
  XD_STR text = XD_T("<xmlroot>");
  for (int type = 0; type < 10; ++type) {
    text += XD_T("<type value=\"t") + XD_STR(1, static_cast<XD_CHAR>('0' + type)) + XD_T("\">");
    for (int id = 0; id < 10; ++id) text += XD_T("<property id=\"p") + XD_STR(1, static_cast<XD_CHAR>('0' + id)) + XD_T("\"/>");
    text += XD_T("</type>");
  }
  text += XD_T("</xmlroot>");
  CXmlDoc doc(text.c_str());
  auto expectAgreement = [&doc](const char* after) {
    for (const XD_CHAR* type : {XD_T("t0"), XD_T("t3"), XD_T("t9"), XD_T("tx")}) {
      const XD_STR typePath = XD_STR(XD_T("/xmlroot/type[@value='")) + type + XD_T("']");
      for (const XD_CHAR* id : {XD_T("p0"), XD_T("p5"), XD_T("p9"), XD_T("new")}) {
        EXPECT_EQ(PathPosition(doc, typePath, XD_T("property"), XD_T("id"), id),
                  ScanPosition(doc, typePath, XD_T("property"), XD_T("id"), id))
            << after << ": " << Narrow(typePath) << " " << Narrow(id);
      }
      EXPECT_EQ(PathPosition(doc, XD_T("/xmlroot"), XD_T("type"), XD_T("value"), type),
                ScanPosition(doc, XD_T("/xmlroot"), XD_T("type"), XD_T("value"), type))
          << after << ": " << Narrow(type);
    }
  };
  expectAgreement("parse");
  ASSERT_TRUE(doc.FindElem(XD_T("/xmlroot/type[@value='t3']/property[@id='p5']")));
  ASSERT_TRUE(doc.x_SetAttrib(doc.GetMainPos(), XD_T("id"), XD_T("p9"), 0));  // same length: no record moves
  expectAgreement("a value changed in place");
  ASSERT_TRUE(doc.FindElem(XD_T("/xmlroot/type[@value='t3']/property[@id='p2']")));
  ASSERT_TRUE(doc.x_AddElem(XD_T("property"), nullptr, NodeInsertBefore));
  ASSERT_TRUE(doc.AddAttrib(XD_T("id"), XD_T("p5")));
  expectAgreement("a sibling added before");
  ASSERT_TRUE(doc.FindElem(XD_T("/xmlroot/type[@value='t3']/property[@id='p0']")));
  ASSERT_TRUE(doc.RemoveElem());
  expectAgreement("an element removed");
  ASSERT_TRUE(doc.FindElem(XD_T("/xmlroot/type[@value='t0']")));
  ASSERT_TRUE(doc.x_SetAttrib(doc.GetMainPos(), XD_T("value"), XD_T("t9"), 0));
  expectAgreement("a parent's value changed");
  ASSERT_TRUE(doc.FindElem(XD_T("/xmlroot/type[@value='t9']/property[@id='p1']")));
  ASSERT_TRUE(doc.x_SetAttrib(doc.GetMainPos(), XD_T("id"), XD_T("n&amp;ew"), 0));
  expectAgreement("a value with a reference set");
}

// The attribute index answers repeated reads of one tag; every edit of the document must show
// in the next read, whether or not it moves the tag.
TEST(Attributes, RepeatedReadsFollowEveryEdit) {
  CXmlDoc doc(XD_T("<r><e a=\"1\" b=\"2\" c=\"x&amp;y\"/><f a=\"9\"/></r>"));
  ASSERT_TRUE(doc.FindElem(XD_T("/r/e")));
  auto reads = [&doc] {
    std::string all;
    for (int round = 0; round < 3; ++round) {
      all = Narrow(doc.GetAttrib(XD_T("a")) + XD_T("|") + doc.GetAttrib(XD_T("b")) + XD_T("|") +
                   doc.GetAttrib(XD_T("c")) + XD_T("|") + doc.GetAttrib(XD_T("d")));
    }
    return all;
  };
  EXPECT_EQ(reads(), "1|2|x&y|");
  ASSERT_TRUE(doc.x_SetAttrib(doc.GetMainPos(), XD_T("b"), XD_T("3"), 0));  // same length, same place
  EXPECT_EQ(reads(), "1|3|x&y|");
  ASSERT_TRUE(doc.x_SetAttrib(doc.GetMainPos(), XD_T("d"), XD_T("new"), 0));
  EXPECT_EQ(reads(), "1|3|x&y|new");
  ASSERT_TRUE(doc.x_RemoveAttrib(doc.GetMainPos(), XD_T("a")));
  EXPECT_EQ(reads(), "|3|x&y|new");
  const int main = doc.GetMainPos();
  doc.SetDoc(XD_T("<r><e a=\"5\" b=\"6\" c=\"7\"/><f a=\"9\"/></r>"));
  ASSERT_TRUE(doc.FindElem(XD_T("/r/e")));
  EXPECT_EQ(doc.GetMainPos(), main);  // the same record and place, another text
  EXPECT_EQ(reads(), "5|6|7|");
  CXmlDoc copy(XD_T("<r><e a=\"0\"/></r>"));
  ASSERT_TRUE(copy.FindElem(XD_T("/r/e")));
  EXPECT_EQ(Narrow(copy.GetAttrib(XD_T("a")) + copy.GetAttrib(XD_T("a"))), "00");
  copy = doc;
  EXPECT_EQ(Narrow(copy.GetAttrib(XD_T("a")) + copy.GetAttrib(XD_T("c"))), "57");
}

TEST(Attributes, ValuesNamesAndOffsets) {
  CXmlDoc doc(XD_T("<x flag y=\"1\" q='say \"hi\"' e=\"&lt;&#65;&#x42;&unknown;\" n=v/>"));
  ASSERT_TRUE(doc.FindElem());
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("flag"))), "flag");
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("y"))), "1");
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("z"))), "");
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("q"))), "say \"hi\"");
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("e"))), "<AB&unknown;");
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("n"))), "v/");
  EXPECT_EQ(Narrow(doc.GetAttribName(0)), "flag");
  EXPECT_EQ(Narrow(doc.GetAttribName(2)), "q");
  EXPECT_EQ(Narrow(doc.GetAttribName(5)), "");
  EXPECT_TRUE(doc.x_HasAttrib(doc.GetMainPos(), XD_T("flag")));
  int start, length, valueStart, valueLength;
  ASSERT_TRUE(doc.GetAttribOffsets(XD_T("y"), &start, &length, &valueStart, &valueLength));
  EXPECT_EQ(Narrow(doc.GetDoc().substr(start, length)), "y=\"1\"");
  EXPECT_EQ(Narrow(doc.GetDoc().substr(valueStart, valueLength)), "1");
  EXPECT_FALSE(doc.GetAttribOffsets(XD_T("z"), &start, &length, nullptr, nullptr));
}

// A tag whose first attribute is the one asked for, written name="value" after one space, is
// read straight from the text the first time and from the attribute index once it holds the
// tag; every near miss of that form must give what the full scan gives, on every read.
TEST(Attributes, FirstAttributeReadsAsTheFullScanReadsIt) {
  struct Case {
    const XD_CHAR* tag;
    const XD_CHAR* name;
    const char* value;
  };
  const Case cases[] = {
      {XD_T("<a id=\"1\"/>"), XD_T("id"), "1"},
      {XD_T("<a id=\"\"/>"), XD_T("id"), ""},
      {XD_T("<a id=\"x &amp; y\"/>"), XD_T("id"), "x & y"},
      {XD_T("<a id=\"1\" id=\"2\"/>"), XD_T("id"), "1"},
      {XD_T("<a ids=\"1\" id=\"2\"/>"), XD_T("id"), "2"},
      {XD_T("<a id=\"1\"/>"), XD_T("i"), ""},
      {XD_T("<a i=\"1\" id=\"2\"/>"), XD_T("id"), "2"},
      {XD_T("<a  id=\"1\"/>"), XD_T("id"), "1"},
      {XD_T("<a\tid=\"1\"/>"), XD_T("id"), "1"},
      {XD_T("<a id = \"1\"/>"), XD_T("id"), "1"},
      {XD_T("<a id='1\"'/>"), XD_T("id"), "1\""},
      {XD_T("<a id=\"a'b\" x=y/>"), XD_T("id"), "a'b"},
      {XD_T("<a id=1 n=\"2\"/>"), XD_T("id"), "1"},
      {XD_T("<a flag id=\"1\"/>"), XD_T("flag"), "flag"},
      {XD_T("<a id=\"1\"/>"), XD_T("id/x"), "1"},
      {XD_T("<a id=\"1\"/>"), XD_T("id=\"1\""), "1"},
      {XD_T("<a id=\"1\"/>"), XD_T(""), ""},
      {XD_T("<a:b c:d=\"1\"/>"), XD_T("c:d"), "1"},
      {XD_T("<a id=\"1\"  >"), XD_T("id"), "1"},
  };
  for (const Case& c : cases) {
    for (int flags : {0, static_cast<int>(DocFlagIgnoreCase)}) {
      CXmlDoc doc(c.tag);
      doc.SetDocFlags(flags);
      ASSERT_TRUE(doc.FindElem()) << Narrow(c.tag);
      // The full scan alone, as GetAttribOffsets runs it.
      int valueStart = 0, valueLength = 0;
      const XD_STR scanned = doc.GetAttribOffsets(c.name, nullptr, nullptr, &valueStart, &valueLength)
                                 ? CXmlDoc::UnescapeText(doc.GetDoc().c_str() + valueStart, valueLength)
                                 : XD_STR();
      for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(Narrow(c.tag) + " " + Narrow(c.name) + " flags " + std::to_string(flags) + " read " +
                     std::to_string(read));
        EXPECT_EQ(Narrow(doc.GetAttrib(c.name)), c.value);
        EXPECT_EQ(doc.GetAttrib(c.name), scanned);
      }
    }
  }
  // Letters folded only when asked: the name as written is the first pair, the name asked for
  // differs in case.
  CXmlDoc folded(XD_T("<a ID=\"1\"/>"));
  ASSERT_TRUE(folded.FindElem());
  EXPECT_EQ(Narrow(folded.GetAttrib(XD_T("id"))), "");
  folded.SetDocFlags(DocFlagIgnoreCase);
  EXPECT_EQ(Narrow(folded.GetAttrib(XD_T("id"))), "1");
  // A processing instruction's pairs read the same way.
  CXmlDoc declared(XD_T("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"));
  ASSERT_EQ(declared.FindNode(), NodeProcessingInstruction);
  EXPECT_EQ(Narrow(declared.GetAttrib(XD_T("version"))), "1.0");
  EXPECT_EQ(Narrow(declared.GetAttrib(XD_T("encoding"))), "UTF-8");
}

TEST(Attributes, ScansStopAtTheEndOfTheStartTag) {
  CXmlDoc doc(XD_T("<a y=>text x=\"1\"</a>"));
  ASSERT_TRUE(doc.FindElem());
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("x"))), "");
  EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("y"))), "");
  EXPECT_TRUE(doc.x_HasAttrib(doc.GetMainPos(), XD_T("y")));
}

TEST(ElementText, SubDocumentsTakeTheWhitespaceThatLeadsToATag) {
  CXmlDoc doc(XD_T("<r><a>1</a>\r\n<b>2</b>  text<c/></r>"));
  ASSERT_TRUE(doc.FindElem());
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  EXPECT_EQ(Narrow(doc.x_GetSubDoc(doc.GetMainPos())), "<a>1</a>\r\n");
  ASSERT_TRUE(doc.FindElem(XD_T("b")));
  EXPECT_EQ(Narrow(doc.x_GetSubDoc(doc.GetMainPos())), "<b>2</b>");
  EXPECT_EQ(Narrow(doc.x_GetElemContent(doc.GetMainPos())), "2");
  EXPECT_EQ(Narrow(doc.x_GetElemContent(0)), "");
}

TEST(ElementText, DataResolvesReferencesAndUnwrapsCData) {
  CXmlDoc doc(XD_T("<r><d>a&amp;b<![CDATA[<&>]]>&#x263A;</d><e><f/></e></r>"));
  ASSERT_TRUE(doc.FindElem());
  ASSERT_TRUE(doc.IntoElem());
  EXPECT_EQ(Narrow(doc.FindGetData(XD_T("d"))), "a&b<&>\xE2\x98\xBA");
  EXPECT_EQ(Narrow(doc.FindGetData(XD_T("e"))), "");
}

TEST(Nodes, FindNodeVisitsEveryKindOfNode) {
  CXmlDoc doc(XD_T("<?xml version=\"1.0\"?><!DOCTYPE r><r>t<!--c--><![CDATA[d]]><e/></x></r>"));
  std::string seen;
  for (int type; (type = doc.FindNode()) != 0;) {
    seen += std::to_string(type) + ":" + Narrow(doc.GetTagName()) + " ";
    if (type == NodeElement && doc.GetTagName() == XD_T("r")) doc.IntoElem();
  }
  EXPECT_EQ(seen, "16:xml 64:r 1:r 2:#text 32:#comment 8:#cdata-section 1:e 128: ");
  doc.ResetPos();
  EXPECT_EQ(doc.FindNode(NodeElement), NodeElement);
  doc.IntoElem();
  EXPECT_EQ(doc.FindNode(NodeComment), NodeComment);
  int start, length, innerStart, innerLength;
  ASSERT_TRUE(doc.GetOffsets(&start, &length, &innerStart, &innerLength));
  EXPECT_EQ(Narrow(doc.GetDoc().substr(innerStart, innerLength)), "c");
}

// Text inserted as a fragment may read as markup that swallows the next element's tag; the
// records still say where that element is, and FindNode goes by them.
TEST(Nodes, FindNodeFollowsTheRecordsPastTextThatReadsAsATag) {
  CXmlDoc doc(XD_T("<r><a/><c/>x</r>"));
  ASSERT_TRUE(doc.FindElem(XD_T("r/a")));
  EXPECT_FALSE(doc.x_AddSubDoc(XD_T("<q "), 0));
  EXPECT_EQ(Narrow(doc.GetDoc()), "<r><a/><q <c/>x</r>");
  doc.ResetMainPos();
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  EXPECT_EQ(doc.FindNode(NodeElement | NodeText), NodeElement);
  EXPECT_EQ(Narrow(doc.GetTagName()), "c");
  EXPECT_EQ(doc.FindNode(), NodeText);
  ASSERT_TRUE(doc.x_AddElem(XD_T("n"), nullptr, NodeNoLines));
  EXPECT_EQ(Narrow(doc.GetDoc()), "<r><a/><q <c/>x<n/></r>");
  EXPECT_EQ(xmltest::CheckConsistency(doc), "");
}

TEST(Nodes, ElementLevelsAndUserFlags) {
  CXmlDoc doc(XD_T("<a><b/></a>"));
  ASSERT_TRUE(doc.FindElem(XD_T("a/b")));
  EXPECT_EQ(doc.GetElemLevel(), 1);
  EXPECT_TRUE(doc.SetElemFlags(0x0F000000 | ElemFlagFirst));
  EXPECT_EQ(doc.GetElemFlags(), 0x0F000000);
  EXPECT_EQ(doc.GetDocElemCount(), 2);
}

TEST(Copies, CopyHoldsTextRecordsCursorAndSavedCursors) {
  CXmlDoc doc(XD_T("<a><b/><c/></a>"));
  ASSERT_TRUE(doc.FindElem(XD_T("a/c")));
  ASSERT_TRUE(doc.SavePos(XD_T("c")));
  CXmlDoc copy(doc);
  doc.SetDoc(XD_T("<z/>"));
  EXPECT_EQ(Narrow(copy.GetTagName()), "c");
  copy.ResetPos();
  ASSERT_TRUE(copy.RestorePos(XD_T("c")));
  EXPECT_EQ(Narrow(copy.GetTagName()), "c");
  EXPECT_EQ(xmltest::CheckConsistency(copy), "");
}

}  // namespace
