// The forgiving parser: records built from texts, result records, repairs and limits.
#include <gtest/gtest.h>

#include "XmlDoc.h"
#include "XmlDocCheck.h"

namespace {

using xmltest::CheckConsistency;
using xmltest::DescribeTree;
using xmltest::Narrow;

// One row of the parse table. gtest copies the rows into its parameter generator, so the pointers
// must refer to storage that lasts for the whole run, as string literals do.
struct ParseCase {
  const char* label;
  const XD_CHAR* text;
  // Elements are joined with "; " and read as name, start+length, (start tag length, end tag
  // length), L with the level, then flag letters. F goes with the first child of a parent, N with
  // an element that needed an end tag and got none, C with one whose content has a stray end tag
  // or a badly formed tag. An empty element has end tag length 0 but no N.
  const char* tree;     // DescribeTree of the result
  // Records stand in the order the faults are found, not by offset. In "closed element not matched
  // again" the stray end tag at 16 precedes the unended start tag at 13, which only becomes known
  // when the end tag of r arrives.
  const char* results;  // GetResult
  // Cannot be derived from results: empty text leaves no record and still is not well formed.
  bool wellFormed;
};

// gtest finds this overload through the argument's namespace, so it must stay beside ParseCase.
// Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.label; }

// An element left open shrinks to its start tag and its children become its following siblings. In
// "children of an unended tag move up" b ends as 3+3, while c loses F but keeps L2, the level it
// was parsed at. offset2 is one past the less-than sign of the end tag that revealed the fault,
// there 10 + 1 = 11, or the text length if the text ran out, as 9 in "unterminated comment inside
// an element".
const ParseCase kParseCases[] = {
    {"empty text", XD_T(""), "", "", false},
    {"whitespace only", XD_T("  "), "", "<no_root_element/>", false},
    {"plain text", XD_T("text"), "", "<no_root_element/>", false},
    {"empty element", XD_T("<a/>"), "a 0+4 (4,0) L0 F", "", true},
    {"quoted slash-gt in a value", XD_T("<a x='1/>'/>"), "a 0+12 (12,0) L0 F", "", true},
    {"unquoted value swallows the slash", XD_T("<a b=c/>"), "a 0+8 (8,0) L0 FN",
     "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"8\"/>", false},
    {"lone end tag", XD_T("<a></b></a>"), "a 0+11 (3,4) L0 FC", "<lone_end_tag tagname=\"b\" offset=\"3\"/>", false},
    {"unended start tag", XD_T("<a><b></a>"), "a 0+10 (3,4) L0 F; b 3+3 (3,0) L1 FN",
     "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>", false},
    {"children of an unended tag move up", XD_T("<a><b><c/></a>"),
     "a 0+14 (3,4) L0 F; b 3+3 (3,0) L1 FN; c 6+4 (4,0) L2",
     "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"11\"/>", false},
    {"grandchildren move up with their parent", XD_T("<a><b><c><d/></c></a>"),
     "a 0+21 (3,4) L0 F; b 3+3 (3,0) L1 FN; c 6+11 (3,4) L2; d 9+4 (4,0) L3 F",
     "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"18\"/>", false},
    {"root has sibling", XD_T("<a/><b/>"), "a 0+4 (4,0) L0 F; b 4+4 (4,0) L0", "<root_has_sibling/>", false},
    {"comment, CDATA and processing instruction", XD_T("<a><!-- x --><![CDATA[<y>]]><?pi z?></a>"),
     "a 0+40 (3,4) L0 F", "", true},
    {"shortest comment", XD_T("<!-->"), "", "<no_root_element/>", false},
    {"document type with inner declarations",
     XD_T("<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ENTITY e 'a>b'><!-- c > -->]><r/>"), "r 66+4 (4,0) L0 F", "", true},
    {"declaration and line breaks", XD_T("<?xml version=\"1.0\"?>\r\n<a>\r\n<b x=\"1\">t</b>\r\n</a>\r\n"),
     "a 23+25 (3,4) L0 F; b 28+14 (9,4) L1 F", "", true},
    {"first tag syntax", XD_T("<a>< b</a>"), "a 0+10 (3,4) L0 FC", "<first_tag_syntax offset=\"3\"/>", false},
    {"two faults, one record each", XD_T("<a>< b<!x></a>"), "a 0+14 (3,4) L0 FC",
     "<first_tag_syntax offset=\"3\"/><exclamation_tag_syntax offset=\"6\"/>", false},
    {"comment and CDATA syntax", XD_T("<a><!-x><![X]></a>"), "a 0+18 (3,4) L0 FC",
     "<comment_tag_syntax offset=\"3\"/><cdata_section_syntax offset=\"8\"/>", false},
    {"doctype syntax", XD_T("<!DOCTYPE r [<!X>]><r/>"), "r 19+4 (4,0) L0 F",
     "<doctype_tag_syntax offset=\"0\"/>", false},
    {"document type longer than a block", XD_T("<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig/>"),
     "fontconfig 56+13 (13,0) L0 F", "", true},
    {"unterminated document type", XD_T("<!DOCTYPE r SYSTEM \"r.dtd\""), "",
     "<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/><no_root_element/>", false},
    {"start tag across two blocks, then a quoted greater-than",
     XD_T("<property id=\"PORT_SETTING_1\"><value kind=\"a>b\"/></property>"),
     "property 0+60 (30,11) L0 F; value 30+19 (19,0) L1 F", "", true},
    {"short tags after one longer than the mask window",
     XD_T("<r><entry name=\"a-long-entry-name\" value=\"long enough to pass the window\"/><e x='1/>'/><f/><g>t</g></r>"),
     "r 0+103 (3,4) L0 F; entry 3+72 (72,0) L1 F; e 75+12 (12,0) L1; f 87+4 (4,0) L1; g 91+8 (3,4) L1", "", true},
    {"unterminated start tag", XD_T("<a"), "", "<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/><no_root_element/>",
     false},
    {"unterminated comment inside an element", XD_T("<a><!-- x"), "a 0+3 (3,0) L0 FN",
     "<unterminated_tag_syntax type=\"comment\" offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" "
     "offset2=\"9\"/>",
     false},
    {"unterminated end tag", XD_T("<a></a"), "a 0+3 (3,0) L0 FN",
     "<unterminated_tag_syntax type=\"end_tag\" offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" "
     "offset2=\"6\"/>",
     false},
    {"end tag alone", XD_T("</x>"), "", "<lone_end_tag tagname=\"x\" offset=\"0\"/><no_root_element/>", false},
    {"end tag names are matched as written", XD_T("<a></A>"), "a 0+3 (3,0) L0 FN",
     "<lone_end_tag tagname=\"A\" offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"7\"/>",
     false},
    {"text after the root", XD_T("<a>x</a>junk<b/>"), "a 0+8 (3,4) L0 F; b 12+4 (4,0) L0", "<root_has_sibling/>",
     false},
    {"end tag naming an element deeper than the innermost", XD_T("<r><a=1><b></a></r>"),
     "r 0+19 (3,4) L0 F; a 3+12 (5,4) L1 F; b 8+3 (3,0) L2 FN",
     "<unended_start_tag tagname=\"b\" offset=\"8\" offset2=\"12\"/>", false},
    {"end tag closing the innermost of two same-named elements", XD_T("<r><a><x><a><y></a></x></a></r>"),
     "r 0+31 (3,4) L0 F; a 3+24 (3,4) L1 F; x 6+17 (3,4) L2 F; a 9+10 (3,4) L3 F; y 12+3 (3,0) L4 FN",
     "<unended_start_tag tagname=\"y\" offset=\"12\" offset2=\"16\"/>", false},
    {"closed element not matched again", XD_T("<r><a><b></a><c></a></r>"),
     "r 0+24 (3,4) L0 FC; a 3+10 (3,4) L1 F; b 6+3 (3,0) L2 FN; c 13+3 (3,0) L1 N",
     "<unended_start_tag tagname=\"b\" offset=\"6\" offset2=\"10\"/><lone_end_tag tagname=\"a\" offset=\"16\"/>"
     "<unended_start_tag tagname=\"c\" offset=\"13\" offset2=\"21\"/>",
     false},
    {"end tag naming the part before a later separator", XD_T("<r><a[2]=x><b></a[2]></r>"),
     "r 0+25 (3,4) L0 F; a[2] 3+18 (8,7) L1 F; b 11+3 (3,0) L2 FN",
     "<unended_start_tag tagname=\"b\" offset=\"11\" offset2=\"15\"/>", false},
    {"lone end tags sharing the open names' key", XD_T("<r><a=1><a=2></a=3></a=1></r>"),
     "r 0+29 (3,4) L0 F; a 3+22 (5,6) L1 FC; a 8+5 (5,0) L2 FN",
     "<lone_end_tag tagname=\"a=3\" offset=\"13\"/><unended_start_tag tagname=\"a=2\" offset=\"8\" offset2=\"20\"/>",
     false},
    {"lone less-than at the end", XD_T("<a/><"), "a 0+4 (4,0) L0 F",
     "<unterminated_tag_syntax type=\"tag\" offset=\"4\"/>", false},
};

// Holds no state: the test body parses every row into a fresh CXmlDoc, so rows do not depend on
// their order.
class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, BuildsRecordsAndResults) {
  const ParseCase& c = GetParam();
  CXmlDoc doc;
  EXPECT_EQ(doc.SetDoc(c.text), c.wellFormed);
  EXPECT_EQ(DescribeTree(doc), c.tree);
  EXPECT_EQ(Narrow(doc.GetResult()), c.results);
  // IsWellFormed has to repeat the verdict that SetDoc returned, hence the same expected value as
  // above.
  EXPECT_EQ(doc.IsWellFormed(), c.wellFormed);
  // An empty string means no inconsistency was found. Repaired trees are held to this as much as
  // well-formed ones.
  EXPECT_EQ(CheckConsistency(doc), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseTable, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           // gtest accepts only letters, digits and underscores in these names and
                           // requires them to be unique. Two labels that differ only in
                           // punctuation would collide, and labels should stay plain ASCII because
                           // isalnum is not defined for negative char values.
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p) name += isalnum(*p) ? *p : '_';
                           return name;
                         });

// An end tag that misses the innermost element is looked up among all the open ones: by its whole
// name or the part of an open name before "=", "[" or "]", and with DocFlagIgnoreCase by letters
// folded up to the first character above 0x7F, after which the names must be equal.
TEST(Parser, EndTagsMatchOpenElementsDeeperInTheStack) {
  struct Case {
    const XD_CHAR* name;
    const XD_CHAR* endTag;
    bool ignoreCase;
    bool closes;
  };
  // For example, a=1 is closed by A when case is ignored, since the part before "=" folds to the
  // same letter, but a=1 is not closed by a=2, which equals neither the whole name nor that part.
  // In the last row the letters after the accented one differ in case, so the end tag stays
  // unmatched.
  const Case cases[] = {
      {XD_T("a"), XD_T("a"), false, true},          {XD_T("A"), XD_T("a"), false, false},
      {XD_T("A"), XD_T("a"), true, true},           {XD_T("a=1"), XD_T("A"), true, true},
      {XD_T("a]x"), XD_T("a"), false, true},        {XD_T("ab"), XD_T("a"), false, false},
      {XD_T("a=1"), XD_T("a=2"), false, false},     {XD_T("\u00e9A"), XD_T("\u00e9a"), true, false},
      {XD_T("A\u00e9"), XD_T("a\u00e9"), true, true}, {XD_T("A\u00e9b"), XD_T("a\u00e9B"), true, false},
  };
  for (const Case& c : cases) {
    // The open b makes the end tag miss the innermost element, which forces the search through the
    // outer ones.
    const XD_STR text = XD_T("<r><") + XD_STR(c.name) + XD_T("><b></") + c.endTag + XD_T("></r>");
    CXmlDoc doc;
    // The flags must be set before SetDoc, because the end tags are matched during that call.
    doc.SetDocFlags(c.ignoreCase ? DocFlagIgnoreCase : 0);
    doc.SetDoc(text);
    const std::string label = Narrow(text) + (c.ignoreCase ? " ignoring case" : "");
    // Record 0 sits above the document element, so the path is record 0, r, then the named
    // element. It holds in both outcomes: if the named element stays open, b moves up behind it
    // and the named element is still the first child of r.
    const ElemPos* named = doc.GetElemRecord(doc.GetElemRecord(doc.GetElemRecord(0)->firstChild)->firstChild);
    EXPECT_EQ(named->EndTagLength() != 0, c.closes) << label;
    EXPECT_EQ(doc.GetResult().find(XD_T("lone_end_tag")) == XD_STR::npos, c.closes) << label;
    EXPECT_EQ(CheckConsistency(doc), "") << label;
  }
}

// The text has two faults, b left open and a stray end tag c at offset 10. Only the one recorded
// first reaches the message.
TEST(Parser, GetErrorUsesTheFirstParseMessageOnly) {
  CXmlDoc doc(XD_T("<a><b></a></c>"));
  EXPECT_EQ(Narrow(doc.GetError()), "start tag 'b' at offset 3 expecting end tag at offset 7");
}

TEST(Parser, GetErrorJoinsFileMessagesAfterTheParseMessage) {
  XD_STR results;
  CXmlDoc::x_AddResult(results, XD_T("bom"));
  CXmlDoc::x_AddResult(results, XD_T("read"), XD_T("UTF-8"), ResultEncoding | ResultLength, 12);
  CXmlDoc::x_AddResult(results, XD_T("nulls_removed"), nullptr, ResultCount, 2);
  // With no flags the string is written as tagname and the number as offset.
  CXmlDoc::x_AddResult(results, XD_T("lone_end_tag"), XD_T("x"), 0, 4);
  // Adds nothing to the joined message below, because lone_end_tag has already supplied the one
  // parse message.
  CXmlDoc::x_AddResult(results, XD_T("root_has_sibling"));
  CXmlDoc::x_AddResult(results, XD_T("file_error"), XD_T("No such file"), ResultMessage | ResultNumber, 2);
  EXPECT_EQ(Narrow(results),
            "<bom/><read encoding=\"UTF-8\" length=\"12\"/><nulls_removed count=\"2\"/>"
            "<lone_end_tag tagname=\"x\" offset=\"4\"/><root_has_sibling/><file_error msg=\"No such file\" n=\"2\"/>");
  // An empty encoding is left out of the message, so this record contributes only "length 0".
  CXmlDoc::x_AddResult(results, XD_T("write"), XD_T(""), ResultEncoding | ResultLength, 0);
  EXPECT_EQ(Narrow(CXmlDoc::GetResultMessage(results)),
            "BOM + UTF-8 length 12 removed 2 nulls lone end tag 'x' at offset 4 No such file length 0");
}

TEST(Parser, AddResultModifiesTheFirstRecordOfAName) {
  XD_STR results;
  CXmlDoc::x_AddResult(results, XD_T("read"), XD_T(""), ResultEncoding | ResultLength, 5);
  CXmlDoc::x_AddResult(results, XD_T("read"), XD_T(""), ResultEncoding | ResultLength, 6);
  // ResultModify rewrites just the attribute named by the flags: the first read record gains its
  // encoding and keeps length 5, and the second is untouched.
  CXmlDoc::x_AddResult(results, XD_T("read"), XD_T("UTF-8"), ResultEncoding | ResultModify);
  // Modifying a name that has no record adds nothing.
  CXmlDoc::x_AddResult(results, XD_T("missing"), XD_T("x"), ResultModify);
  EXPECT_EQ(Narrow(results), "<read encoding=\"UTF-8\" length=\"5\"/><read encoding=\"\" length=\"6\"/>");
}

TEST(Parser, AddResultEscapesValuesAndStopsAfter999Characters) {
  XD_STR results;
  CXmlDoc::x_AddResult(results, XD_T("file_error"), XD_T("a<\"b\"&"), ResultMessage);
  EXPECT_EQ(Narrow(results), "<file_error msg=\"a&lt;&quot;b&quot;&amp;\"/>");
  CXmlDoc flood;
  XD_STR text(XD_T("<r>"));
  for (int i = 0; i < 200; ++i) text += XD_T("</x>");
  flood.SetDoc(text);
  // A record begun below the limit is completed, so the total may pass 999. The records here take
  // at most 57 characters, which the margin of 60 covers.
  EXPECT_LE(flood.GetResult().size(), 999u + 60u);
  // Guards against stopping too early; all 200 records would need several thousand characters.
  EXPECT_GT(flood.GetResult().size(), 900u);
}

TEST(Parser, SetDocDropsTheOldTreeAndCursor) {
  CXmlDoc doc(XD_T("<a><b/><c/></a>"));
  ASSERT_TRUE(doc.FindElem(XD_T("a")));
  ASSERT_TRUE(doc.IntoElem());
  EXPECT_TRUE(doc.SetDoc(XD_T("<z/>")));
  // IntoElem had made a the parent. A position kept across SetDoc would index records of the old
  // tree.
  EXPECT_EQ(doc.GetParentPos(), 0);
  EXPECT_EQ(doc.GetMainPos(), 0);
  EXPECT_EQ(DescribeTree(doc), "z 0+4 (4,0) L0 F");
  // A null pointer behaves as empty text: SetDoc returns false and the previous document is gone.
  EXPECT_FALSE(doc.SetDoc(nullptr));
  EXPECT_EQ(doc.GetDoc(), XD_STR());
  EXPECT_EQ(doc.GetDocElemCount(), 0);
  EXPECT_FALSE(doc.FindElem());
}

TEST(Parser, LargeDocumentsGrowTheTableBeyondOneSegment) {
  XD_STR text(XD_T("<r>"));
  for (int i = 0; i < 140000; ++i) text += XD_T("<i/>");
  text += XD_T("</r>");
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetDoc(text));
  EXPECT_EQ(doc.GetDocElemCount(), 140001);
  // There are 140000 i elements plus r, and record 0 takes a further place in the table.
  EXPECT_GT(doc.GetRecordCount(), 140001);
  EXPECT_EQ(CheckConsistency(doc), "");
  ASSERT_TRUE(doc.FindElem(XD_T("/r/i[139999]")));
  // Path indexes count from 1, so i[139999] follows 139998 siblings of 4 characters and the 3
  // characters of the root's start tag.
  EXPECT_EQ(doc.GetElemRecord(doc.GetMainPos())->start, 3 + 4 * 139998);
}

// Fields that cannot hold a node make the node a recorded fault instead of a wrapped record.
TEST(Parser, NodesBeyondTheRecordLimitsAreFaults) {
  XD_STR longName(1100, XD_CHAR('n'));
  CXmlDoc endTag;
  endTag.SetDoc(XD_T("<") + longName + XD_T("></") + longName + XD_T(">"));
  // The start tag takes 1102 characters and fits, so the fault lies at the end tag that follows
  // it. The comparison stops at 39 characters, before the long name is repeated.
  EXPECT_EQ(Narrow(endTag.GetResult()).substr(0, 39), "<tag_length_limit offset=\"1102\"/><unend");
  // The rejected end tag does not close the element, which stays in the tree as unended.
  EXPECT_EQ(endTag.GetElemRecord(endTag.GetElemRecord(0)->firstChild)->EndTagLength(), 0);
  EXPECT_EQ(CheckConsistency(endTag), "");

  XD_STR bigTag(XD_T("<a x=\""));
  // The value alone fills the limit, and the 9 characters around it push the tag over. Unlike the
  // end tag case, no element is created, so the root is missing too.
  bigTag.append(ElemMaxStartTagLength, XD_CHAR('v'));
  bigTag += XD_T("\"/>");
  CXmlDoc startTag;
  EXPECT_FALSE(startTag.SetDoc(bigTag));
  EXPECT_EQ(Narrow(startTag.GetResult()), "<tag_length_limit offset=\"0\"/><no_root_element/>");

  XD_STR deep;
  // Opens ElemMaxLevel + 2 tags. Levels 0 to ElemMaxLevel fit, and only the last tag is one too
  // deep; it starts at 3 * 65536 = 196608.
  for (int i = 0; i <= ElemMaxLevel + 1; ++i) deep += XD_T("<d>");
  CXmlDoc depth;
  EXPECT_FALSE(depth.SetDoc(deep));
  EXPECT_EQ(Narrow(depth.GetResult()).substr(0, 29), "<depth_limit offset=\"196608\"/");
  EXPECT_EQ(depth.GetDocElemCount(), ElemMaxLevel + 1);
  EXPECT_EQ(CheckConsistency(depth), "");
}

}  // namespace
