// Consistency checks of a CXmlDoc's records against its text, shared by the tests and the fuzz
// targets, and a compact description of the tree for tables of expected records.
#ifndef BRINDLE_TESTS_MARKUP_XMLDOCCHECK_H_
#define BRINDLE_TESTS_MARKUP_XMLDOCCHECK_H_

#include <string>

#include "XmlDoc.h"

namespace xmltest {

// "" when every record in use agrees with the text and with its relatives; otherwise a
// description of the first disagreement. Checks: record 0 spans the text; each element lies
// within its parent's content and after its previous sibling; tags begin with "<" and "</"
// and end with ">"; links (parent, first-child flag, prev of the first child is the last
// child) and levels (never above the parent's; elements moved up by
// the parser's repairs keep their deeper level); no element in the tree is released; the count of elements equals
// GetDocElemCount().
std::string CheckConsistency(const CXmlDoc& doc);

// "" when the cursor is not on an element, or when GetAttrib, asked twice for each of the main
// element's first attributes (the second answer may come from the document's attribute index),
// gives the value that stands at the offsets GetAttribOffsets reports, and CheckFindByAttrib
// and CheckFindByPredicate hold; otherwise the first disagreement.
std::string CheckAttribs(const CXmlDoc& doc);

// "" when FindElemByAttrib, for the main element's tag, its first attribute and that
// attribute's value, searched from before the parent's first child, finds what FindElem and
// GetAttrib repeated find and leaves the cursor where they leave it; otherwise a description.
std::string CheckFindByAttrib(const CXmlDoc& doc);

// "" when FindElem with the step tag[@attrib='raw value'] (the main element's tag, its first
// attribute and that attribute's value as written), searched from before the parent's first
// child, finds the first sibling that FindElem(tag) reaches and whose attribute GetAttrib reads
// as the value; otherwise a description. Tags whose name or value a path cannot hold are left.
std::string CheckFindByPredicate(const CXmlDoc& doc);

// CheckFindByPredicate with the search made in doc itself rather than in a copy, so that what
// doc keeps from earlier searches (its child index) is put to the test; the cursor is put back.
std::string CheckFindByPredicateInPlace(CXmlDoc& doc);

// The elements in document order as "name start+length (startTag,endTag) Llevel [flags]",
// separated by "; ". Flags are shown as F (first), N (no end tag), C (content error).
std::string DescribeTree(const CXmlDoc& doc);

// UTF-8 form of a text of the build's character type.
std::string Narrow(const XD_STR& text);

}  // namespace xmltest

#endif  // BRINDLE_TESTS_MARKUP_XMLDOCCHECK_H_
