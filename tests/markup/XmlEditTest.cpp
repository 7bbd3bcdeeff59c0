// Editing in place: each edit gives the exact text and leaves the records consistent.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "XmlDoc.h"
#include "XmlDocCheck.h"

namespace {

using xmltest::CheckConsistency;
using xmltest::DescribeTree;
using xmltest::Narrow;

// One row: text is parsed, select places the cursor, edit runs, and then its result and the whole
// text are compared. Many edits join several calls with &&, so a call that unexpectedly gives
// false stops the rest and shows in both.
struct EditCase {
  const char* label;
  const XD_CHAR* text;    // the document before the edit
  const XD_CHAR* select;  // FindElem path that sets the cursor first; null: cursor at the top
  std::function<bool(CXmlDoc&)> edit;
  // False does not always mean an unchanged text. A refused edit leaves the text alone, but a
  // fragment that is not well formed is inserted and still gives false.
  bool result;
  const char* expected;  // the text after the edit
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.label; }

// The rows also fix where line ends go. Without NodeNoLines an added element is followed by CR LF,
// and an empty parent opened for it gets one after its start tag as well, so "<a/>" becomes "<a>",
// "<b/>" and "</a>" on three lines. With NodeNoLines nothing is put between them.
const EditCase kEditCases[] = {
    {"element into an empty document", XD_T(""), nullptr,
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("a"), nullptr, 0); }, true, "<a/>\r\n"},
    {"first child of an empty element", XD_T("<a/>"), XD_T("a"),
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("b"), nullptr, NodeAsChild); }, true, "<a>\r\n<b/>\r\n</a>"},
    {"first child of an element spaced before its slash", XD_T("<a />"), XD_T("a"),
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("b"), nullptr, NodeAsChild | NodeNoLines); }, true,
     "<a ><b/></a>"},
    {"child of a start tag alone", XD_T("<a>"), XD_T("a"),
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("b"), nullptr, NodeAsChild); }, true, "<a>\r\n<b/>\r\n</a>"},
    {"child of an element without content", XD_T("<a></a>"), XD_T("a"),
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("c"), nullptr, NodeAsChild); }, true, "<a>\r\n<c/>\r\n</a>"},
    {"after an element followed by CR LF", XD_T("<r>\r\n<a/>\r\n<b/>\r\n</r>"), XD_T("r/a"),
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("n"), nullptr, 0); }, true, "<r>\r\n<a/>\r\n<n/>\r\n<b/>\r\n</r>"},
    {"last child when there is no main element", XD_T("<r>\r\n<a/>\r\n</r>"), XD_T("r/a"),
     [](CXmlDoc& d) {
       // This clears the main position but keeps r as the parent, so the new element has no
       // sibling to follow and goes after r's last child.
       d.ResetMainPos();
       return d.x_AddElem(XD_T("z"), nullptr, 0);
     },
     true, "<r>\r\n<a/>\r\n<z/>\r\n</r>"},
    {"before the main element", XD_T("<r><a/></r>"), XD_T("r/a"),
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("n"), nullptr, NodeInsertBefore | NodeNoLines); }, true,
     "<r><n/><a/></r>"},
    {"escaped value", XD_T(""), nullptr, [](CXmlDoc& d) { return d.x_AddElem(XD_T("e"), XD_T("x<y"), 0); }, true,
     "<e>x&lt;y</e>\r\n"},
    {"CDATA value", XD_T(""), nullptr,
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("e"), XD_T("x<y]]>"), NodeCData | NodeNoLines); }, true,
     "<e><![CDATA[x<y]]]]><![CDATA[>]]></e>"},
    {"number value and no end tag", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // The number is written in decimal. The other two flags change the empty form: NodeNoEndTag
       // leaves a start tag alone, and NodeSpaceBeforeSlash puts a blank before the slash.
       return d.x_AddElem(XD_T("n"), -42, NodeNoLines) && d.x_AddElem(XD_T("br"), nullptr, NodeNoEndTag | NodeNoLines) &&
              d.x_AddElem(XD_T("s"), nullptr, NodeSpaceBeforeSlash | NodeNoLines);
     },
     true, "<n>-42</n><br><s />"},
    {"no end tag refuses a value", XD_T("<r/>"), nullptr,
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("e"), XD_T("v"), NodeNoEndTag); }, false, "<r/>"},
    {"as child without a main element", XD_T("<r/>"), nullptr,
     [](CXmlDoc& d) { return d.x_AddElem(XD_T("e"), nullptr, NodeAsChild); }, false, "<r/>"},
    {"attribute escaped, then replaced", XD_T("<p/>"), XD_T("p"),
     [](CXmlDoc& d) { return d.AddAttrib(XD_T("a"), XD_T("say \"x\"")) && d.AddAttrib(XD_T("a"), XD_T("1")); }, true,
     "<p a=\"1\"/>"},
    {"attribute inserted before the slash, old value requoted", XD_T("<p x='1'/>"), XD_T("p"),
     [](CXmlDoc& d) { return d.AddAttrib(XD_T("y"), XD_T("2")) && d.AddAttrib(XD_T("x"), XD_T("3")); }, true,
     "<p x=\"3\" y=\"2\"/>"},
    {"attribute of an element with content", XD_T("<r><p x=1 >t</p><q/></r>"), XD_T("r/p"),
     [](CXmlDoc& d) { return d.x_SetAttrib(d.GetMainPos(), XD_T("x"), 22, 0) && d.AddAttrib(XD_T("z"), XD_T("&")); },
     true, "<r><p x=\"22\" z=\"&amp;\" >t</p><q/></r>"},
    {"attribute without a value gets one after its name", XD_T("<r><p a b= 1 c></p></r>"), XD_T("r/p"),
     [](CXmlDoc& d) {
       // Here a has no value at all, b has an unquoted one after a blank, and c touches the end of
       // the tag. The new value takes the place of the old one, so b keeps its blank and becomes
       // b= "2", and a and c gain an equals sign. The last term reads c back from its new place.
       return d.AddAttrib(XD_T("a"), XD_T("1")) && d.AddAttrib(XD_T("b"), XD_T("2")) &&
              d.x_SetAttrib(d.GetMainPos(), XD_T("c"), 3, 0) && d.GetAttrib(XD_T("c")) == XD_T("3");
     },
     true, "<r><p a=\"1\" b= \"2\" c=\"3\"></p></r>"},
    {"attribute refused where a stray quote runs to the end of the tag", XD_T("<r><a 'x></r>"), XD_T("r/a"),
     [](CXmlDoc& d) { return d.AddAttrib(XD_T("b"), XD_T("1")); }, false, "<r><a 'x></r>"},
    {"attribute removed", XD_T("<r><p a=\"1\" b='2' c /></r>"), XD_T("r/p"),
     [](CXmlDoc& d) {
       // The blank before an attribute goes with it, so after b and c are removed only the one
       // before the slash is left. A name that is not there gives false, hence the negation.
       return d.x_RemoveAttrib(d.GetMainPos(), XD_T("b")) && d.x_RemoveAttrib(d.GetMainPos(), XD_T("c")) &&
              !d.x_RemoveAttrib(d.GetMainPos(), XD_T("z"));
     },
     true, "<r><p a=\"1\" /></r>"},
    {"first of three siblings removed", XD_T("<r>\r\n<a/>\r\n<b/>\r\n<c/>\r\n</r>"), XD_T("r/a"),
     [](CXmlDoc& d) { return d.RemoveElem() && d.GetMainPos() == 0 && d.FindElem() && d.GetTagName() == XD_T("b"); },
     true, "<r>\r\n<b/>\r\n<c/>\r\n</r>"},
    {"last element removed with its whitespace", XD_T("<r><a><x/></a>\r\n</r>"), XD_T("r/a"),
     [](CXmlDoc& d) { return d.RemoveElem(); }, true, "<r></r>"},
    {"child element removed", XD_T("<r><a/><b/></r>"), XD_T("r"),
     [](CXmlDoc& d) { return d.FindChildElem(XD_T("b")) && d.RemoveChildElem() && d.GetChildPos() != 0; }, true,
     "<r><a/></r>"},
    {"well-formed fragment, twice", XD_T(""), nullptr,
     [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("<p/>\r\n"), 0) && d.x_AddSubDoc(XD_T("<p/>\r\n"), 0); }, true,
     "<p/>\r\n<p/>\r\n"},
    {"fragment as child", XD_T("<r><a/></r>"), XD_T("r"),
     [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("  <s><t/></s>  "), NodeAsChild); }, true,
     "<r><a/><s><t/></s>\r\n</r>"},
    {"two top-level elements", XD_T(""), nullptr, [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("<a/><b/>"), 0); }, false,
     "<a/><b/>\r\n"},
    {"plain text fragment", XD_T("<r><a/><b/></r>"), XD_T("r/a"),
     [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("plain"), 0); }, false, "<r><a/>plain<b/></r>"},
    {"unended fragment", XD_T("<r><a/></r>"), XD_T("r/a"),
     [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("<x><y/>"), 0); }, false, "<r><a/><x><y/></r>"},
    {"content of an empty element", XD_T("<p/>"), XD_T("p"),
     [](CXmlDoc& d) { return d.x_SetElemContent(XD_T("<x/>")); }, true, "<p><x/></p>"},
    {"content replaced", XD_T("<r><p>old<o/></p><q/></r>"), XD_T("r/p"),
     [](CXmlDoc& d) { return d.x_SetElemContent(XD_T("<x/>t<y>u</y>")); }, true, "<r><p><x/>t<y>u</y></p><q/></r>"},
    {"content not well formed", XD_T("<r><p>old</p></r>"), XD_T("r/p"),
     [](CXmlDoc& d) { return d.x_SetElemContent(XD_T("<x>")); }, false, "<r><p><x></p></r>"},
    {"data set as escaped text and as CDATA", XD_T("<r><d><old/></d><e/></r>"), XD_T("r/d"),
     [](CXmlDoc& d) {
       // The first call replaces the child element with escaped text, which moves e; FindSetData
       // must then find e at its new offset. The CDATA form keeps "<c>" as it is.
       return d.x_SetData(d.GetMainPos(), XD_T("a<b"), 0) && d.FindSetData(XD_T("e"), XD_T("<c>"), NodeCData);
     },
     true, "<r><d>a&lt;b</d><e><![CDATA[<c>]]></e></r>"},
    {"data replacing the child position's element", XD_T("<r><p><a/></p></r>"), XD_T("r/p"),
     [](CXmlDoc& d) {
       // The child position stood on the element that the text replaces, so it must become 0. Left
       // alone, it would name a released record when the next child is added.
       return d.FindChildElem(XD_T("a")) && d.x_SetData(d.GetMainPos(), XD_T("t"), 0) && d.GetChildPos() == 0 &&
              d.x_AddElem(XD_T("n"), nullptr, NodeAsChild | NodeNoLines);
     },
     true, "<r><p>t<n/></p></r>"},
    {"nodes added after the current one", XD_T("<r><a/></r>"), XD_T("r/a"),
     [](CXmlDoc& d) {
       // A node goes in after the current one and becomes current itself, which is why the
       // attribute at the end lands in the processing instruction. A CDATA section node refuses
       // "]]>", which would end it early, and that failed call must not move the cursor or change
       // the text.
       return d.x_AddNode(NodeComment, XD_T("c"), NodeNoLines) && d.x_AddNode(NodeText, XD_T("t&"), 0) &&
              d.x_AddNode(NodeCDataSection, XD_T("x"), 0) && !d.x_AddNode(NodeCDataSection, XD_T("]]>"), 0) &&
              d.x_AddNode(NodeProcessingInstruction, XD_T("pi v=\"1\""), NodeNoLines) &&
              d.x_SetAttrib(d.GetMainPos(), XD_T("w"), XD_T("2"), 0);
     },
     true, "<r><a/><!--c-->t&amp;<![CDATA[x]]><?pi v=\"1\" w=\"2\"?></r>"},
    {"data set while a later text node is current", XD_T("<r><c/>x</r>"), XD_T("r"),
     [](CXmlDoc& d) {
       // The main element is c while the text node after it is current. Giving c a value turns
       // four characters into eight, so the node's offset must move on by 4, or RemoveNode would
       // cut out the wrong characters.
       return d.IntoElem() && d.FindNode(NodeText) == NodeText && d.x_SetData(d.GetMainPos(), XD_T("v"), 0) &&
              d.RemoveNode();
     },
     true, "<r><c>v</c></r>"},
    {"attribute removed while a later text node is current", XD_T("<r><c a='1'/>x</r>"), XD_T("r"),
     [](CXmlDoc& d) {
       // The same in the other direction: the attribute and its blank take away six characters,
       // and the text node's offset must move back by 6.
       return d.IntoElem() && d.FindNode(NodeText) == NodeText && d.x_RemoveAttrib(d.GetMainPos(), XD_T("a")) &&
              d.RemoveNode();
     },
     true, "<r><c/></r>"},
    {"current node removed", XD_T("<r><a/><!--c--><b/></r>"), XD_T("r"),
     [](CXmlDoc& d) { return d.IntoElem() && d.FindNode(NodeComment) == NodeComment && d.RemoveNode(); }, true,
     "<r><a/><b/></r>"},
    // Building: attributes of the element just added are found without reading its tag again.
    {"elements built with attributes", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // IntoElem makes r the parent, so both p elements become its children. AddAttrib works on
       // the element added last, and adding the second p must direct it there and away from the
       // first.
       return d.x_AddElem(XD_T("r"), nullptr, 0) && d.IntoElem() && d.x_AddElem(XD_T("p"), nullptr, 0) &&
              d.AddAttrib(XD_T("id"), XD_T("1")) && d.AddAttrib(XD_T("value"), XD_T("USB&Printer")) &&
              d.x_AddElem(XD_T("p"), nullptr, 0) && d.AddAttrib(XD_T("id"), XD_T("2"));
     },
     true, "<r>\r\n<p id=\"1\" value=\"USB&amp;Printer\"/>\r\n<p id=\"2\"/>\r\n</r>\r\n"},
    {"attribute of the added element replaced, then more added", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // Replacing the value of a lengthens it from 1 character to 17 once escaped, so b, which
       // stands after it, moves on by 16. Whatever is noted about b's place must follow, because b
       // is replaced last. A null value is written as an empty one.
       return d.x_AddElem(XD_T("p"), nullptr, 0) && d.AddAttrib(XD_T("a"), XD_T("1")) &&
              d.AddAttrib(XD_T("b"), XD_T("2")) && d.AddAttrib(XD_T("a"), XD_T("x\"<'")) &&
              d.AddAttrib(XD_T("c"), XD_T("3")) && d.AddAttrib(XD_T("b"), nullptr);
     },
     true, "<p a=\"x&quot;&lt;&apos;\" b=\"\" c=\"3\"/>\r\n"},
    {"attributes of added elements of every form", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // The place for a new attribute differs by form: before the blank and slash, before the end
       // of a start tag with content after it, or before the end of a start tag alone. The last
       // value is escaped although it looks like a reference, which gives "&amp;amp;".
       return d.x_AddElem(XD_T("a"), nullptr, NodeSpaceBeforeSlash | NodeNoLines) && d.AddAttrib(XD_T("x"), XD_T("1")) &&
              d.AddAttrib(XD_T("x2"), XD_T("1")) && d.x_AddElem(XD_T("b"), XD_T("v&"), NodeNoLines) &&
              d.AddAttrib(XD_T("y"), XD_T("2")) && d.x_AddElem(XD_T("br"), nullptr, NodeNoEndTag | NodeNoLines) &&
              d.AddAttrib(XD_T("z"), XD_T("3")) && d.x_AddElem(XD_T("c"), XD_T("<]]>"), NodeCData) &&
              d.AddAttrib(XD_T("w"), XD_T("&amp;"));
     },
     true, "<a x=\"1\" x2=\"1\" /><b y=\"2\">v&amp;</b><br z=\"3\"><c w=\"&amp;amp;\"><![CDATA[<]]]]><![CDATA[>]]></c>\r\n"},
    {"names that a scan of the tag reads otherwise", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // What counts is how the written tag reads, not the name that was passed. An element named
       // "a b" already has an attribute b, so adding b fills that one in. In "x y" the value
       // belongs to y, so setting y replaces it, and "id/x" finds id. The empty name is written as
       // it is and does not stand in the way of f.
       return d.x_AddElem(XD_T("a b"), nullptr, 0) && d.AddAttrib(XD_T("b"), XD_T("1")) &&
              d.x_AddElem(XD_T("p"), nullptr, 0) && d.AddAttrib(XD_T("x y"), XD_T("1")) &&
              d.AddAttrib(XD_T("y"), XD_T("2")) && d.x_AddElem(XD_T("q"), nullptr, 0) &&
              d.AddAttrib(XD_T(""), XD_T("e")) && d.AddAttrib(XD_T("f"), XD_T("g")) &&
              d.x_AddElem(XD_T("s"), nullptr, 0) && d.AddAttrib(XD_T("id"), XD_T("1")) &&
              d.AddAttrib(XD_T("id/x"), XD_T("2")) && d.AddAttrib(XD_T("i"), XD_T("3"));
     },
     true, "<a b=\"1\"/>\r\n<p x y=\"2\"/>\r\n<q =\"e\" f=\"g\"/>\r\n<s id=\"2\" i=\"3\"/>\r\n"},
    {"attribute names of the added element compared without case", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // Set before the element is added, so the later names are compared without case: id finds
       // ID. Only the value is replaced, and the name keeps the spelling it was first given.
       d.SetDocFlags(DocFlagIgnoreCase);
       return d.x_AddElem(XD_T("p"), nullptr, 0) && d.AddAttrib(XD_T("ID"), XD_T("1")) &&
              d.AddAttrib(XD_T("b"), XD_T("2")) && d.AddAttrib(XD_T("id"), XD_T("3")) && d.AddAttrib(XD_T("B"), XD_T("4"));
     },
     true, "<p ID=\"3\" b=\"4\"/>\r\n"},
    {"more attributes on the added element than it notes", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // Seven different names, three of them given twice, at points before and after the list
       // grows past six. A repeated name must replace its value wherever it stands; each name is
       // its own value, so a miss would show as a doubled attribute.
       bool added = d.x_AddElem(XD_T("p"), nullptr, 0);
       for (const XD_CHAR* n : {XD_T("a1"), XD_T("a2"), XD_T("a3"), XD_T("a4"), XD_T("a5"), XD_T("a6"), XD_T("a1"),
                                XD_T("a5"), XD_T("a7"), XD_T("a6")}) {
         added = added && d.AddAttrib(n, n);
       }
       return added;
     },
     true, "<p a1=\"a1\" a2=\"a2\" a3=\"a3\" a4=\"a4\" a5=\"a5\" a6=\"a6\" a7=\"a7\"/>\r\n"},
    {"elements with attributes added between siblings", XD_T("<r>\r\n<a/>\r\n<b/>\r\n</r>"), XD_T("r/a"),
     [](CXmlDoc& d) {
       // After k is added to n, m goes in front of it and becomes the main element. The attribute
       // j must go into m, and n and b must move on with their records.
       return d.x_AddElem(XD_T("n"), nullptr, 0) && d.AddAttrib(XD_T("k"), XD_T("v")) &&
              d.x_AddElem(XD_T("m"), nullptr, NodeInsertBefore) && d.AddAttrib(XD_T("j"), XD_T("w"));
     },
     true, "<r>\r\n<a/>\r\n<m j=\"w\"/>\r\n<n k=\"v\"/>\r\n<b/>\r\n</r>"},
    {"attributes after moving into and out of the added element", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // Leaving c makes p the main element again, and j lengthens p's start tag by six
       // characters, so c moves. Going back in returns to c, whose i must be replaced at the new
       // offset and not added a second time.
       return d.x_AddElem(XD_T("p"), nullptr, 0) && d.IntoElem() && d.x_AddElem(XD_T("c"), nullptr, 0) &&
              d.AddAttrib(XD_T("i"), XD_T("1")) && d.OutOfElem() && d.AddAttrib(XD_T("j"), XD_T("2")) &&
              d.IntoElem() && d.AddAttrib(XD_T("i"), XD_T("3")) && d.AddAttrib(XD_T("k"), XD_T("4"));
     },
     true, "<p j=\"2\">\r\n<c i=\"3\" k=\"4\"/>\r\n</p>\r\n"},
    {"elements added after one followed by text", XD_T("<r><a/>text</r>"), XD_T("r/a"),
     [](CXmlDoc& d) {
       // The element o goes in directly after n, ahead of the CR LF that n brought, and brings its
       // own, so both line ends stand together before the text.
       return d.x_AddElem(XD_T("n"), nullptr, 0) && d.AddAttrib(XD_T("k"), XD_T("v")) &&
              d.x_AddElem(XD_T("o"), nullptr, 0) && d.AddAttrib(XD_T("l"), XD_T("w"));
     },
     true, "<r><a/><n k=\"v\"/><o l=\"w\"/>\r\n\r\ntext</r>"},
    {"values taken from the document's own text", XD_T("<a/>"), XD_T("a"),
     [](CXmlDoc& d) {
       // Both values point into the text that is being edited, so they have to be taken over
       // before it changes. By the second call the text already holds the new attribute, and + 1
       // skips its leading "<"; the references in it are escaped once more.
       return d.AddAttrib(XD_T("v"), d.GetDoc().c_str()) && d.x_AddElem(XD_T("b"), d.GetDoc().c_str() + 1, NodeNoLines);
     },
     true, "<a v=\"&lt;a/&gt;\"/><b>a v=\"&amp;lt;a/&amp;gt;\"/&gt;</b>"},
    // Records after the edit: only ancestors grow while no sibling follows; past the first
    // ancestor that has a next sibling, everything after it moves.
    {"attribute on a last child whose parent has a next sibling", XD_T("<r><a><b/></a><c><d/></c></r>"),
     XD_T("r/a"),
     [](CXmlDoc& d) {
       // The first attribute lengthens b, a and r by six characters and moves c and d, which come
       // after a. The second lengthens only d, c and r, as no element follows d or its ancestors.
       return d.IntoElem() && d.FindElem(XD_T("b")) && d.AddAttrib(XD_T("k"), XD_T("v")) && d.OutOfElem() &&
              d.FindElem(XD_T("c")) && d.IntoElem() && d.FindElem(XD_T("d")) && d.AddAttrib(XD_T("m"), XD_T("w"));
     },
     true, "<r><a><b k=\"v\"/></a><c><d m=\"w\"/></c></r>"},
    {"elements appended at the end of nested parents, then in the middle", XD_T("<r><a><b/></a></r>\r\n<!--t-->"),
     XD_T("r/a"),
     [](CXmlDoc& d) {
       // While n is the last child at every level, adding it and its attribute only lengthens a
       // and r. The comment after r has no element record but must stay where it is in the text.
       if (!d.IntoElem() || !d.FindElem(XD_T("b")) || !d.x_AddElem(XD_T("n"), XD_T("1&2"), NodeNoLines) ||
           !d.AddAttrib(XD_T("x"), XD_T("<"))) {
         return false;
       }
       // Starts again from the first child of a, so that b is found and m goes between b and n.
       // This time n has to move as well.
       d.ResetMainPos();
       return d.FindElem(XD_T("b")) && d.x_AddElem(XD_T("m"), nullptr, NodeNoLines) && d.AddAttrib(XD_T("y"), XD_T("'"));
     },
     true, "<r><a><b/><m y=\"&apos;\"/><n x=\"&lt;\">1&amp;2</n></a></r>\r\n<!--t-->"},
    {"last children removed from nested parents", XD_T("<r><a><b/><c/></a><d/></r>"), XD_T("r/a"),
     [](CXmlDoc& d) {
       // Takes away the last child of a and then the last child of r, so the links to the last
       // child have to be set anew at two levels.
       if (!d.IntoElem() || !d.FindElem(XD_T("c")) || !d.RemoveElem() || !d.OutOfElem() || !d.FindElem(XD_T("d")) ||
           !d.RemoveElem()) {
         return false;
       }
       // FindElem goes on from the main position, and a stands before the place where d was. The
       // reset lets the search begin at the first child of r.
       d.ResetMainPos();
       return d.FindElem(XD_T("a")) && d.IntoElem() && d.FindElem(XD_T("b")) && d.RemoveElem();
     },
     true, "<r><a></a></r>"},
    {"attribute of the added element removed and added again", XD_T(""), nullptr,
     [](CXmlDoc& d) {
       // The removal must also drop what is noted about a, or adding it again would write to a
       // place that no longer exists. Once the comment is the current node, AddAttrib is refused,
       // although a p with attributes stands before it.
       return d.x_AddElem(XD_T("p"), nullptr, 0) && d.AddAttrib(XD_T("a"), XD_T("1")) &&
              d.x_RemoveAttrib(d.GetMainPos(), XD_T("a")) && d.AddAttrib(XD_T("a"), XD_T("2")) &&
              d.AddAttrib(XD_T("b"), XD_T("3")) && d.x_AddNode(NodeComment, XD_T("c"), 0) &&
              !d.AddAttrib(XD_T("x"), XD_T("y"));
     },
     true, "<p a=\"2\" b=\"3\"/>\r\n<!--c-->\r\n"},
};

class Edits : public testing::TestWithParam<EditCase> {};

TEST_P(Edits, GiveTheExactTextAndConsistentRecords) {
  const EditCase& c = GetParam();
  CXmlDoc doc(c.text);
  if (c.select) {
    // Stops here if the path finds nothing, since the edit would otherwise run at the wrong place.
    ASSERT_TRUE(doc.FindElem(c.select));
  }
  EXPECT_EQ(c.edit(doc), c.result);
  EXPECT_EQ(Narrow(doc.GetDoc()), c.expected);
  EXPECT_EQ(CheckConsistency(doc), "") << DescribeTree(doc);
  // The records agree with a fresh parse of the same text (where the parser's repairs do not
  // leave moved elements at their old depth).
  CXmlDoc reparsed(doc.GetDoc().c_str());
  if (reparsed.GetResult().find(XD_T("unended_start_tag")) == XD_STR::npos) {
    EXPECT_EQ(DescribeTree(doc), DescribeTree(reparsed));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Edits, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                           std::string name;
                           // gtest allows only letters, digits and underscores in these names, so
                           // all else becomes an underscore. Labels must still differ after that,
                           // because two equal names in a suite are refused.
                           for (const char* p = info.param.label; *p; ++p) name += isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST(Editing, AddedElementsGetTheirRecordsAndTheCursor) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.x_AddElem(XD_T("a"), nullptr, 0));
  // The four characters are "<a/>"; the CR LF written after it is not part of the element.
  EXPECT_EQ(DescribeTree(doc), "a 0+4 (4,0) L0 F");
  ASSERT_TRUE(doc.x_AddElem(XD_T("b"), nullptr, NodeAsChild));
  // The element a is now its start tag 3, CR LF 2, b 4, CR LF 2 and end tag 4, together 15, and b
  // begins at 3 + 2 = 5.
  EXPECT_EQ(DescribeTree(doc), "a 0+15 (3,4) L0 F; b 5+4 (4,0) L1 F");
  // NodeAsChild puts the cursor's child position on the new element and leaves a as the main one.
  EXPECT_EQ(Narrow(doc.x_GetTagName(doc.GetChildPos())), "b");
  EXPECT_TRUE(doc.GetDocFlags() & DocFlagModified);
}

TEST(Editing, RemovedRecordsAreReusedLastReleasedFirst) {
  CXmlDoc doc(XD_T("<r><a><b/></a></r>"));
  ASSERT_TRUE(doc.FindElem(XD_T("r/a")));
  const int a = doc.GetMainPos();
  // Read before the removal, which releases both records.
  const int b = doc.GetElemRecord(a)->firstChild;
  ASSERT_TRUE(doc.RemoveElem());
  EXPECT_TRUE(doc.GetElemRecord(a)->IsFlag(ElemFlagDeleted));
  ASSERT_TRUE(doc.x_AddElem(XD_T("n"), nullptr, 0));
  EXPECT_EQ(doc.GetMainPos(), a);  // a was released after its child
  ASSERT_TRUE(doc.x_AddElem(XD_T("m"), nullptr, 0));
  // The record of b was released first and is therefore the second to be used again.
  EXPECT_EQ(doc.GetMainPos(), b);
  EXPECT_EQ(CheckConsistency(doc), "");
}

TEST(Editing, BuildsAPropertyStoreShapedDocument) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.x_AddElem(XD_T("xmlroot"), nullptr, 0));
  ASSERT_TRUE(doc.IntoElem());
  for (int t = 0; t < 3; ++t) {
    // Each type is added after the previous one, which OutOfElem at the end of the loop makes the
    // main element again.
    ASSERT_TRUE(doc.x_AddElem(XD_T("type"), nullptr, 0));
    ASSERT_TRUE(doc.AddAttrib(XD_T("value"), XD_T("doc")));
    ASSERT_TRUE(doc.IntoElem());
    for (int p = 0; p < 4; ++p) {
      ASSERT_TRUE(doc.x_AddElem(XD_T("property"), nullptr, 0));
      ASSERT_TRUE(doc.x_SetAttrib(doc.GetMainPos(), XD_T("id"), p, 0));
      ASSERT_TRUE(doc.AddAttrib(XD_T("value"), XD_T("<v>")));
      // Checked after each property, so that a failure points to the edit that caused it.
      ASSERT_EQ(CheckConsistency(doc), "");
    }
    ASSERT_TRUE(doc.OutOfElem());
  }
  CXmlDoc reparsed(doc.GetDoc().c_str());
  EXPECT_TRUE(reparsed.IsWellFormed());
  EXPECT_EQ(DescribeTree(doc), DescribeTree(reparsed));
  // Positions in a path count from 1, so type[3] is the last one added; the ids count from 0, so
  // '2' is its third property.
  ASSERT_TRUE(reparsed.FindElem(XD_T("/xmlroot/type[3]/property[@id='2']")));
  EXPECT_EQ(Narrow(reparsed.GetAttrib(XD_T("value"))), "<v>");
}

TEST(Editing, FormattedCopyPutsOneNodePerLine) {
  CXmlDoc doc(XD_T("<r><a>t</a><b><c/></b><!--x--></r>"));
  // An element that holds only text stays on one line, as a does, while b, which holds an element,
  // is opened up and its content indented by two more blanks.
  EXPECT_EQ(Narrow(doc.GetDocFormatted(2)), "<r>\r\n  <a>t</a>\r\n  <b>\r\n    <c/>\r\n  </b>\r\n  <!--x-->\r\n</r>\r\n");
  // The formatted text is a separate result and leaves the document as it was.
  EXPECT_EQ(Narrow(doc.GetDoc()), "<r><a>t</a><b><c/></b><!--x--></r>");
}

TEST(Editing, NamesBeyondTheRecordLimitsAreRefused) {
  CXmlDoc doc;
  XD_STR longName(ElemMaxEndTagLength, XD_CHAR('n'));
  // The end tag is three characters longer than the name and so exceeds the limit. Without a value
  // the element is written in its empty form, which has no end tag, and the same name is accepted
  // below.
  EXPECT_FALSE(doc.x_AddElem(longName.c_str(), XD_T("v"), 0));
  EXPECT_TRUE(doc.x_AddElem(longName.c_str(), nullptr, 0));
  EXPECT_EQ(CheckConsistency(doc), "");
}

// An element in its empty form ("<name/>" or a start tag alone) gains the end tag "</name>" when
// content goes into it. Where that end tag would not fit the record's field, every edit that
// would put content there is refused and leaves the text as it was; a name whose end tag just
// fits is accepted.
TEST(Editing, ContentIsRefusedWhereTheParentsEndTagWouldNotFit) {
  struct Edit {
    const char* label;
    bool intoParent;  // the cursor's parent is the element (else the element is the main one)
    std::function<bool(CXmlDoc&)> edit;
  };
  const Edit edits[] = {
      {"data", false, [](CXmlDoc& d) { return d.x_SetData(d.GetMainPos(), XD_T("v"), 0); }},
      {"empty data", false, [](CXmlDoc& d) { return d.x_SetData(d.GetMainPos(), XD_T(""), 0); }},
      {"CDATA data", false, [](CXmlDoc& d) { return d.x_SetData(d.GetMainPos(), XD_T("v"), NodeCData); }},
      {"content", false, [](CXmlDoc& d) { return d.x_SetElemContent(XD_T("<x/>")); }},
      {"child element", false, [](CXmlDoc& d) { return d.x_AddElem(XD_T("c"), nullptr, NodeAsChild); }},
      {"child element with a value", false, [](CXmlDoc& d) { return d.x_AddElem(XD_T("c"), XD_T("v"), NodeAsChild); }},
      {"child fragment", false, [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("<c/>"), NodeAsChild); }},
      {"child text fragment", false, [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("t"), NodeAsChild); }},
      {"element inside", true, [](CXmlDoc& d) { return d.x_AddElem(XD_T("c"), nullptr, 0); }},
      {"fragment inside", true, [](CXmlDoc& d) { return d.x_AddSubDoc(XD_T("<c/>"), 0); }},
      {"element node inside", true, [](CXmlDoc& d) { return d.x_AddNode(NodeElement, XD_T("c"), 0); }},
      {"text node inside", true, [](CXmlDoc& d) { return d.x_AddNode(NodeText, XD_T("t"), 0); }},
      {"comment node inside", true, [](CXmlDoc& d) { return d.x_AddNode(NodeComment, XD_T("c"), 0); }},
  };
  const XD_STR tooLong(ElemMaxEndTagLength - 2, XD_CHAR('n'));  // "</" + name + ">" is 1,024
  const XD_STR fits(ElemMaxEndTagLength - 3, XD_CHAR('m'));     // 1,023
  for (const Edit& e : edits) {
    for (const XD_STR& form : {XD_T("<") + tooLong + XD_T("/>"), XD_T("<") + tooLong + XD_T(" a='1'>")}) {
      // The sibling z follows the long element, so an edit that got through in part would also
      // show in z's record.
      const XD_STR text = XD_T("<r>") + form + XD_T("<z/></r>");
      CXmlDoc doc(text.c_str());
      // The wildcard takes the first child of r, so the long name need not be spelled out in the
      // path.
      ASSERT_TRUE(doc.FindElem(XD_T("r/*")));
      if (e.intoParent) {
        // Now the long element is the parent and there is no main element, so edits without
        // NodeAsChild also put their content inside it.
        ASSERT_TRUE(doc.IntoElem());
      }
      EXPECT_FALSE(e.edit(doc)) << e.label;
      EXPECT_TRUE(doc.GetDoc() == text) << e.label;
      EXPECT_EQ(CheckConsistency(doc), "") << e.label;
    }
    const XD_STR text = XD_T("<r><") + fits + XD_T("/><z/></r>");
    CXmlDoc doc(text.c_str());
    ASSERT_TRUE(doc.FindElem(XD_T("r/*")));
    if (e.intoParent) {
      ASSERT_TRUE(doc.IntoElem());
    }
    e.edit(doc);  // a text fragment is inserted with false as its result
    // Since the result varies, the changed text is what shows that the edit was accepted; the last
    // check shows that the added end tag matches.
    EXPECT_FALSE(doc.GetDoc() == text) << e.label;
    EXPECT_EQ(CheckConsistency(doc), "") << e.label;
    EXPECT_TRUE(CXmlDoc(doc.GetDoc().c_str()).IsWellFormed()) << e.label;
  }
}

// Attributes read again after an edit: the second and later reads of one tag come from the
// document's attribute index, which must never answer for a tag that has changed or moved.
struct AttribEditCase {
  const char* label;
  std::function<void(CXmlDoc&)> edit;
  const char* id;      // the id read after the edit
  const char* colour;  // the colour read after the edit
};

// Values are escaped once into a buffer when short and in two passes when longer: around the
// buffer's size, for element values and attribute values, the text is what EscapeText gives.
TEST(Editing, ValuesOfEveryLengthAreWrittenEscaped) {
  // The pieces grow differently when escaped: "a" stays at one character and "&" becomes five.
  // "&amp;" grows to nine, or stays at five when references are kept, so the escaped lengths fall
  // on various sides of a limit.
  const XD_STR pieces[] = {XD_T("a"), XD_T("&"), XD_T("<q\">"), XD_T("&amp;")};
  // The value is filled with whole pieces and may overshoot: for a length of 103, a four-character
  // piece gives 104 and a five-character one 105.
  for (int length = 100; length <= 160; length += 3) {
    for (const XD_STR& piece : pieces) {
      XD_STR value;
      while (static_cast<int>(value.size()) < length) value += piece;
      for (int flags : {0, static_cast<int>(NodeKeepReferences)}) {
        SCOPED_TRACE(Narrow(piece) + " x " + std::to_string(value.size()) + " flags " + std::to_string(flags));
        CXmlDoc doc;
        ASSERT_TRUE(doc.x_AddElem(XD_T("r"), nullptr, 0));
        ASSERT_TRUE(doc.IntoElem());
        ASSERT_TRUE(doc.x_AddElem(XD_T("e"), value.c_str(), flags | NodeNoLines));
        ASSERT_TRUE(doc.x_SetAttrib(doc.GetMainPos(), XD_T("v"), value.c_str(), flags));
        // Quotes are escaped only in the attribute, so the same value appears in two forms. The CR
        // LF at the end comes from r, which was added without NodeNoLines.
        const XD_STR expected = XD_T("<r><e v=\"") + CXmlDoc::EscapeText(value.c_str(), flags | NodeEscapeQuotes) +
                                XD_T("\">") + CXmlDoc::EscapeText(value.c_str(), flags) + XD_T("</e></r>\r\n");
        EXPECT_EQ(Narrow(doc.GetDoc()), Narrow(expected));
        // Kept references read back decoded.
        const XD_STR read = flags ? CXmlDoc::UnescapeText(value.c_str()) : value;
        EXPECT_EQ(doc.GetData(), read);
        EXPECT_EQ(doc.GetAttrib(XD_T("v")), read);
        EXPECT_EQ(CheckConsistency(doc), "") << DescribeTree(doc);
      }
    }
  }
}

// Every edit gives its document a stamp that no document has had: edits of a document and of
// its copies, interleaved across many blocks of stamps, never repeat one.
TEST(Editing, ChangeStampsAreNeverRepeatedAcrossDocumentsAndCopies) {
  CXmlDoc original(XD_T("<r/>"));
  // Done before the copies are made, since they take the cursor along: GetMainPos then gives r in
  // all three documents.
  ASSERT_TRUE(original.FindElem());
  CXmlDoc copy(original);
  CXmlDoc assigned;
  assigned = original;
  std::set<uint64_t> seen{original.GetChangeStamp()};
  // The copy holds the same text but must have a stamp of its own; insert reports false for a
  // stamp already in the set.
  EXPECT_TRUE(seen.insert(copy.GetChangeStamp()).second);
  EXPECT_TRUE(seen.insert(assigned.GetChangeStamp()).second);
  // Together with the three stamps above, the loop collects 15,003 different ones.
  for (int i = 0; i < 5000; ++i) {
    for (CXmlDoc* doc : {&original, &copy, &assigned}) {
      ASSERT_TRUE(doc->x_SetAttrib(doc->GetMainPos(), XD_T("n"), i, 0));
      ASSERT_TRUE(seen.insert(doc->GetChangeStamp()).second) << i;
    }
  }
}

TEST(Editing, AttributesReadAfterEveryKindOfEditAreCurrent) {
  const AttribEditCase cases[] = {
      {"value of the same length", [](CXmlDoc& d) { d.AddAttrib(XD_T("id"), XD_T("B")); }, "B", "red"},
      {"longer value", [](CXmlDoc& d) { d.AddAttrib(XD_T("colour"), XD_T("dark blue")); }, "A", "dark blue"},
      {"removed attribute", [](CXmlDoc& d) { d.x_RemoveAttrib(d.GetMainPos(), XD_T("colour")); }, "A", ""},
      {"element inserted before it",
       [](CXmlDoc& d) {
         // The new p becomes the main element, and the search goes on from it to q. Its tag reads
         // as before but stands further on, so what was noted for the old offset must not be used.
         d.x_AddElem(XD_T("p"), nullptr, NodeInsertBefore);
         d.FindElem(XD_T("q"));
       },
       "A", "red"},
      {"new document, a tag of the same length in the same place",
       [](CXmlDoc& d) {
         // The tag of q has the same offset and length as before, but its attributes are in
         // another order. An index recognised by place and length alone would still answer with
         // the old values or read at the wrong offsets.
         d.SetDoc(XD_T("<r><q colour=\"tan\" id=\"C\"/></r>"));
         d.FindElem();
         d.IntoElem();
         d.FindElem();
       },
       "C", "tan"},
  };
  for (const AttribEditCase& c : cases) {
    SCOPED_TRACE(c.label);
    CXmlDoc doc(XD_T("<r><q id=\"A\" colour=\"red\"/></r>"));
    ASSERT_TRUE(doc.FindElem());
    doc.IntoElem();
    ASSERT_TRUE(doc.FindElem());
    for (int read = 0; read < 3; ++read) {  // indexed from the second read on
      ASSERT_EQ(Narrow(doc.GetAttrib(XD_T("id"))), "A");
      ASSERT_EQ(Narrow(doc.GetAttrib(XD_T("colour"))), "red");
    }
    c.edit(doc);
    // Read three times again, so that the first answer after the edit is tested as well as those
    // from an index built anew.
    for (int read = 0; read < 3; ++read) {
      EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("id"))), c.id);
      EXPECT_EQ(Narrow(doc.GetAttrib(XD_T("colour"))), c.colour);
    }
  }
}

}  // namespace
