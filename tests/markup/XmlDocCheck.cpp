/*
 * Checks a CXmlDoc against itself: the positions and links in its records against the characters
 * of its text, and its direct searches against a plain search one element at a time. A check
 * returns an empty string when everything agrees and otherwise describes the disagreement. The
 * tree functions share Walk, which hands record positions to a callback in document order. The
 * search checks start both searches from the same place and compare the results and the cursors;
 * they work on copies, except for the in-place one, which puts the cursor back itself.
 */
#include "XmlDocCheck.h"

#include <sstream>

namespace xmltest {

std::string Narrow(const XD_STR& text) {
#ifdef XD_WIDE
  // A null buffer asks for the length alone, so the string has its exact size before the second
  // call fills it.
  std::string out(static_cast<size_t>(CXmlDoc::UTF16To8(nullptr, text.c_str(), 0)), '\0');
  CXmlDoc::UTF16To8(&out[0], text.c_str(), static_cast<int>(out.size()));
  return out;
#else
  return text;
#endif
}

namespace {

// Visits the elements below record 0 in document order, without recursion.
template <class Visit>
bool Walk(const CXmlDoc& doc, Visit visit) {
  const ElemPos* root = doc.GetElemRecord(0);
  // A document without records has nothing to visit and counts as walked to the end.
  if (!root) return true;
  int pos = root->firstChild;
  // With n records, a tree visits fewer than n positions. The guard runs out only when links lead
  // back to a position already visited, and the walk then ends with false instead of going round.
  int guard = doc.GetRecordCount() + 1;
  while (pos) {
    if (--guard < 0) return false;
    // The visitor runs before the record is read, so it can turn away a position outside the table
    // before it is used.
    if (!visit(pos)) return false;
    const ElemPos* e = doc.GetElemRecord(pos);
    if (e->firstChild) {
      pos = e->firstChild;
      continue;
    }
    while (pos && !doc.GetElemRecord(pos)->next) pos = doc.GetElemRecord(pos)->parent;
    // The climb above stops at the nearest element with a next sibling, starting from the current
    // one, or at 0, the document record, which ends the walk.
    if (pos) pos = doc.GetElemRecord(pos)->next;
  }
  return true;
}

}  // namespace

std::string CheckConsistency(const CXmlDoc& doc) {
  const XD_STR& text = doc.GetDoc();
  const ElemPos* root = doc.GetElemRecord(0);
  if (!root) return text.empty() ? "" : "no document record";
  std::ostringstream fault;
  // Compared first because this length is the content end of top-level elements below, and so the
  // bound for the reads from the text.
  if (root->length != static_cast<int>(text.size())) {
    fault << "document record length " << root->length << " != text length " << text.size();
    return fault.str();
  }
  const int size = doc.GetRecordCount();
  int count = 0;
  bool walked = Walk(doc, [&](int pos) {
    ++count;
    // Position 0 is the document record, so no link to an element may give it.
    if (pos <= 0 || pos >= size) {
      fault << "position " << pos << " outside the table";
      return false;
    }
    const ElemPos& e = *doc.GetElemRecord(pos);
    const ElemPos* parent = doc.GetElemRecord(e.parent);
    if (!parent) {
      fault << "element " << pos << " has parent " << e.parent << " outside the table";
      return false;
    }
    // Content leaves out the parent's own tags: a parent at 0+15 with tags of 3 and 4 characters
    // has content 3..11. Top-level elements may use the whole text.
    const int contentStart = e.parent ? parent->StartContent() : 0;
    const int contentEnd = e.parent ? parent->start + parent->length - parent->EndTagLength() : root->length;
    const int stl = e.StartTagLength(), etl = e.EndTagLength();
    // The order of this chain matters. Bounds and tag lengths are tested before the branches that
    // index the text, so those read within it, and the first branch that holds is the only one to
    // report.
    if (e.IsFlag(ElemFlagDeleted)) fault << "element " << pos << " is released";
    else if (e.start < contentStart || e.start + e.length > contentEnd || e.length < stl + etl || stl < 2)
      fault << "element " << pos << " at " << e.start << "+" << e.length << " outside its parent's content "
            << contentStart << ".." << contentEnd;
    else if (text[e.start] != '<' || text[e.start + stl - 1] != '>')
      fault << "element " << pos << " start tag at " << e.start << " is not <...>";
    else if (etl && (text[e.start + e.length - etl] != '<' || text[e.start + e.length - etl + 1] != '/' ||
                     text[e.start + e.length - 1] != '>'))
      fault << "element " << pos << " end tag is not </...>";
    else if (e.Level() < (e.parent ? parent->Level() + 1 : 0))
      fault << "element " << pos << " level " << e.Level() << " under parent level " << parent->Level();
    else if (e.IsFlag(ElemFlagFirst) != (parent->firstChild == pos))
      fault << "element " << pos << " first flag disagrees with its parent's first child";
    else if (parent->firstChild == pos && doc.GetElemRecord(e.prev)->next != 0)
      fault << "element " << pos << ": first child's prev " << e.prev << " is not the last child";
    else if (parent->firstChild != pos && doc.GetElemRecord(e.prev)->next != pos)
      fault << "element " << pos << ": prev " << e.prev << " does not lead back";
    else if (e.next) {
      // Siblings may have a gap between them, such as text or a comment, but the next must not
      // start before this element ends.
      const ElemPos* next = doc.GetElemRecord(e.next);
      if (!next || next->parent != e.parent || next->start < e.start + e.length)
        fault << "element " << pos << ": next " << e.next << " overlaps or has another parent";
    }
    return fault.str().empty();
  });
  // The visitor stops the walk only after noting a fault, so a stop without one means that the
  // guard ran out.
  if (!walked && fault.str().empty()) fault << "the tree has a cycle";
  if (!fault.str().empty()) return fault.str();
  // Elements that broken links have cut off are not visited, and only the count shows them.
  if (count != doc.GetDocElemCount()) {
    fault << count << " elements in the tree but GetDocElemCount() is " << doc.GetDocElemCount();
  }
  return fault.str();
}

std::string DescribeTree(const CXmlDoc& doc) {
  std::ostringstream out;
  Walk(doc, [&](int pos) {
    const ElemPos& e = *doc.GetElemRecord(pos);
    // Nothing has been written before the first element, so the separator appears only between
    // elements.
    if (out.tellp() > 0) out << "; ";
    // For example, "b 5+4 (4,0) L1 F" is an element b at offset 5, four characters long, all of it
    // start tag, at level 1 and the first child of its parent.
    out << Narrow(doc.x_GetTagName(pos)) << ' ' << e.start << '+' << e.length << " (" << e.StartTagLength() << ','
        << e.EndTagLength() << ") L" << e.Level();
    std::string flags;
    if (e.IsFlag(ElemFlagFirst)) flags += 'F';
    if (e.IsFlag(ElemFlagNoEndTag)) flags += 'N';
    if (e.IsFlag(ElemFlagContentError)) flags += 'C';
    if (!flags.empty()) out << ' ' << flags;
    return true;
  });
  return out.str();
}

std::string CheckAttribs(const CXmlDoc& doc) {
  // GetAttribOffsets reads the main element, GetAttrib the node the cursor is on.
  if (doc.GetNodeType() != NodeElement) return std::string();
  // Looks at no more than eight attributes; an empty name means that there are no more and ends
  // the loop sooner.
  for (int n = 0; n < 8; ++n) {
    const XD_STR name = doc.GetAttribName(n);
    if (name.empty()) break;
    int valueStart = 0, valueLength = 0;
    XD_STR expected;
    // Where no offsets are reported, expected stays empty and GetAttrib must give an empty text as
    // well.
    if (doc.GetAttribOffsets(name.c_str(), nullptr, nullptr, &valueStart, &valueLength)) {
      expected = CXmlDoc::UnescapeText(doc.GetDoc().c_str() + valueStart, valueLength);
    }
    for (int ask = 0; ask < 2; ++ask) {
      if (doc.GetAttrib(name.c_str()) != expected) {
        return "attribute " + Narrow(name) + " read " + std::to_string(ask + 1) + " time(s) is \"" +
               Narrow(doc.GetAttrib(name.c_str())) + "\", its text holds \"" + Narrow(expected) + "\"";
      }
    }
  }
  const std::string fault = CheckFindByAttrib(doc);
  // The searches come last because their reference side relies on GetAttrib, which the loop has
  // just compared with the text.
  return fault.empty() ? CheckFindByPredicate(doc) : fault;
}

namespace {

// CheckFindByPredicate's comparison, with the step searched in fast: a copy of doc, or doc
// itself (whose cursor the search then moves).
std::string PredicateFault(const CXmlDoc& doc, CXmlDoc& fast) {
  if (!doc.GetMainPos() || doc.GetNodeType() != NodeElement) return std::string();
  const XD_STR tag = doc.GetTagName();
  const XD_STR attrib = doc.GetAttribName(0);
  int valueStart = 0, valueLength = 0;
  if (tag.empty() || attrib.empty() ||
      !doc.GetAttribOffsets(attrib.c_str(), nullptr, nullptr, &valueStart, &valueLength)) {
    return std::string();
  }
  // The path carries the value as written, with its references, whereas the comparison further
  // down uses the decoded value.
  const XD_STR raw = doc.GetDoc().substr(static_cast<size_t>(valueStart), static_cast<size_t>(valueLength));
  const XD_STR pathChars = XD_T(" =/[]@*'\"\t\r\n");
  // A name with one of these characters would be read as path syntax, so such an element is passed
  // over without a fault.
  if (tag.find_first_of(pathChars) != XD_STR::npos || attrib.find_first_of(pathChars) != XD_STR::npos) {
    return std::string();
  }
  // A value with an apostrophe goes between double quotes. One with both kinds of quote fits
  // neither way and is left out below.
  const XD_CHAR quote = raw.find('\'') == XD_STR::npos ? '\'' : '"';
  // A path is a string ending at its first NUL: a value holding one cannot be asked for.
  if (raw.find(quote) != XD_STR::npos || raw.find(XD_CHAR(0)) != XD_STR::npos) return std::string();
  const XD_STR path = tag + XD_T("[@") + attrib + XD_T("=") + quote + raw + quote + XD_T("]");
  const XD_STR value = CXmlDoc::UnescapeText(raw.c_str(), static_cast<int>(raw.size()));
  // Copied before the reset of fast, which may be doc itself: a copy made later would start from a
  // cursor already moved.
  CXmlDoc reference(doc);
  fast.ResetMainPos();
  reference.ResetMainPos();
  bool expected = false;
  while (!expected && reference.FindElem(tag.c_str())) {
    // An absent attribute reads as empty, so its presence is asked for too; otherwise an empty
    // value would match a sibling that lacks the attribute.
    expected = reference.x_HasAttrib(reference.GetMainPos(), attrib.c_str()) &&
               reference.GetAttrib(attrib.c_str()) == value;
  }
  const int before = fast.GetMainPos();
  const bool found = fast.FindElem(path.c_str());
  // After a failed search the position is not compared, and the message shows the one from before
  // the search.
  const int at = found ? fast.GetMainPos() : before;
  if (found != expected || (found && at != reference.GetMainPos())) {
    return "FindElem(" + Narrow(path) + ") gives " + std::to_string(found) + " at " + std::to_string(at) +
           ", FindElem and GetAttrib " + std::to_string(expected) + " at " + std::to_string(reference.GetMainPos());
  }
  return std::string();
}

}  // namespace

std::string CheckFindByPredicate(const CXmlDoc& doc) {
  CXmlDoc fast(doc);
  return PredicateFault(doc, fast);
}

std::string CheckFindByPredicateInPlace(CXmlDoc& doc) {
  if (doc.GetNodeType() != NodeElement) return std::string();
  const int parent = doc.GetParentPos(), main = doc.GetMainPos(), child = doc.GetChildPos();
  const std::string fault = PredicateFault(doc, doc);
  // The search ran in doc and moved its cursor, so all three saved positions are set again,
  // whether or not a fault was found.
  doc.x_SetPos(parent, main, child);
  return fault;
}

std::string CheckFindByAttrib(const CXmlDoc& doc) {
  if (!doc.GetMainPos() || doc.GetNodeType() != NodeElement) return std::string();
  const XD_STR tag = doc.GetTagName();
  const XD_STR attrib = doc.GetAttribName(0);
  if (tag.empty() || attrib.empty()) return std::string();
  const XD_STR value = doc.GetAttrib(attrib.c_str());
  CXmlDoc fast(doc), reference(doc);
  fast.ResetMainPos();
  reference.ResetMainPos();
  // There is no test for presence here, unlike in PredicateFault: with an empty value, a sibling
  // without the attribute counts as a match.
  bool expected = false;
  while (!expected && reference.FindElem(tag.c_str())) expected = reference.GetAttrib(attrib.c_str()) == value;
  const bool found = fast.FindElemByAttrib(tag.c_str(), attrib.c_str(), value);
  // The cursors must agree after a failed search too, not only after a find.
  if (found != expected || fast.GetMainPos() != reference.GetMainPos()) {
    return "FindElemByAttrib(" + Narrow(tag) + ", " + Narrow(attrib) + ", \"" + Narrow(value) + "\") gives " +
           std::to_string(found) + " at " + std::to_string(fast.GetMainPos()) + ", FindElem and GetAttrib " +
           std::to_string(expected) + " at " + std::to_string(reference.GetMainPos());
  }
  return std::string();
}

}  // namespace xmltest
