// Result records: adding them (x_AddResult) and composing one message line (GetError).
#include "XmlCharClass.h"
#include "XmlDoc.h"

namespace {

// The flags are tested in this order and the first match wins, so a call with both ResultType and
// ResultMessage writes "type". With none of the three set the value is a tag name, so the result
// is never null.
const XD_CHAR* ValueAttribute(int flags) {
  if (flags & ResultType) return XD_T("type");
  if (flags & ResultEncoding) return XD_T("encoding");
  if (flags & ResultMessage) return XD_T("msg");
  return XD_T("tagname");
}

// The number attribute, or null when "offset" is to be left out.
const XD_CHAR* NumberAttribute(int flags, int number) {
  // These three names are chosen by flag alone, so their number is written even when it is -1.
  if (flags & ResultNumber) return XD_T("n");
  if (flags & ResultCount) return XD_T("count");
  if (flags & ResultLength) return XD_T("length");
  // Offset 0 is a real position and is written; only -1 stands for no offset.
  return number != -1 ? XD_T("offset") : nullptr;
}

// Writes one attribute with a leading space, so it can directly follow the tag name or another
// attribute. The value goes in as it is, so a caller must already have escaped any double quote in
// it.
void AppendAttribute(XD_STR& out, const XD_CHAR* name, const XD_STR& value) {
  out += ' ';
  out += name;
  out += XD_T("=\"");
  out += value;
  out += '"';
}

}  // namespace

// Either appends a record or, with ResultModify, changes one already there. Without flags, name
// "unended_start_tag", value "b" and numbers 5 and 20 append <unended_start_tag tagname="b"
// offset="5" offset2="20"/>. A null value leaves its attribute out.
void CXmlDoc::x_AddResult(XD_STR& results, XD_CSTR name, XD_CSTR value, int flags, int number, int number2) {
  // Applies to both paths: a full text is neither extended nor modified.
  if (x_ResultTextFull(results)) return;
  const XD_CHAR* numberName = NumberAttribute(flags, number);
  if (!(flags & ResultModify)) {
    // The same text as adding an empty element at the end and setting its attributes in turn.
    XD_STR record(XD_T("<"));
    record += name;
    if (value) AppendAttribute(record, ValueAttribute(flags), EscapeText(value, NodeEscapeQuotes));
    if (numberName) AppendAttribute(record, numberName, xmlchar::Decimal(number));
    if (number2 != -1) AppendAttribute(record, XD_T("offset2"), xmlchar::Decimal(number2));
    record += XD_T("/>");
    results += record;
    return;
  }
  // Modifying parses the results into a document of its own, so the edit works on a copy and
  // results stays as it was until the last line.
  CXmlDoc doc(results.c_str());
  // FindElem leaves the found record at posMain, which the calls below rely on. When no record has
  // this name nothing is added in its place.
  if (!doc.FindElem(name)) return;
  if (value) doc.x_SetAttrib(doc.posMain, ValueAttribute(flags), value, 0);
  if (numberName) doc.x_SetAttrib(doc.posMain, numberName, number, 0);
  if (number2 != -1) doc.x_SetAttrib(doc.posMain, XD_T("offset2"), number2, 0);
  results = doc.docText;
}

// Walks the records in order and joins their messages with single spaces. Of the parse messages
// only the first is kept, while file messages are all kept. A "read" record with encoding UTF-8
// and length 100 followed by "no_root_element" gives "UTF-8 length 100 no root element".
XD_STR CXmlDoc::GetResultMessage(const XD_STR& results) {
  CXmlDoc records(results.c_str());
  XD_STR message;
  bool parseMessageSeen = false;
  while (records.FindElem()) {
    XD_STR name = records.GetTagName();
    // Reads from the record the loop currently stands on, so its result changes with each
    // FindElem.
    auto attrib = [&records](const XD_CHAR* attribName) { return records.GetAttrib(attribName); };
    auto withEncoding = [&]() {
      // The space belongs to the encoding, so a record without one gives "length 100" with no
      // stray blank in front.
      XD_STR encoding = attrib(XD_T("encoding"));
      return encoding.empty() ? XD_STR() : encoding + XD_T(" ");
    };
    // Both strings start empty for each record. Which one a branch fills decides whether the
    // message falls under the once-only rule below.
    XD_STR parseMessage;
    XD_STR fileMessage;
    XD_STR offset = attrib(XD_T("offset"));
    XD_STR tagSyntax = XD_T("tag syntax error at offset ") + offset;
    if (name == XD_T("root_has_sibling")) {
      parseMessage = XD_T("root element has sibling");
    } else if (name == XD_T("no_root_element")) {
      parseMessage = XD_T("no root element");
    } else if (name == XD_T("lone_end_tag")) {
      parseMessage = XD_T("lone end tag '") + attrib(XD_T("tagname")) + XD_T("' at offset ") + offset;
    } else if (name == XD_T("unended_start_tag")) {
      parseMessage = XD_T("start tag '") + attrib(XD_T("tagname")) + XD_T("' at offset ") + offset +
                     XD_T(" expecting end tag at offset ") + attrib(XD_T("offset2"));
    } else if (name == XD_T("first_tag_syntax")) {
      parseMessage = tagSyntax + XD_T(" expecting tag name / ! or ?");
    } else if (name == XD_T("exclamation_tag_syntax")) {
      parseMessage = tagSyntax + XD_T(" expecting 'DOCTYPE' [ or -");
    } else if (name == XD_T("doctype_tag_syntax")) {
      parseMessage = tagSyntax + XD_T(" expecting markup declaration");
    } else if (name == XD_T("comment_tag_syntax")) {
      parseMessage = tagSyntax + XD_T(" expecting - to begin comment");
    } else if (name == XD_T("cdata_section_syntax")) {
      parseMessage = tagSyntax + XD_T(" expecting 'CDATA'");
    } else if (name == XD_T("unterminated_tag_syntax")) {
      parseMessage = XD_T("unterminated tag at offset ") + offset;
    } else if (name == XD_T("tag_length_limit")) {
      parseMessage = XD_T("tag too long at offset ") + offset;
    } else if (name == XD_T("depth_limit")) {
      parseMessage = XD_T("element nested too deep at offset ") + offset;
    } else if (name == XD_T("document_length_limit")) {
      parseMessage = XD_T("document too long");
    } else if (name == XD_T("file_error")) {
      fileMessage = attrib(XD_T("msg"));
    } else if (name == XD_T("bom")) {
      fileMessage = XD_T("BOM +");
    } else if (name == XD_T("read") || name == XD_T("write")) {
      fileMessage = withEncoding() + XD_T("length ") + attrib(XD_T("length"));
    } else if (name == XD_T("converted_to")) {
      fileMessage = XD_T("to ") + withEncoding() + XD_T("length ") + attrib(XD_T("length"));
    } else if (name == XD_T("converted_from")) {
      // The trailing "to" is completed by the next record's message: length 10 here, then a "read"
      // of length 12, gives "length 10 to length 12". The order of the records therefore matters.
      fileMessage = withEncoding() + XD_T("length ") + attrib(XD_T("length")) + XD_T(" to");
    } else if (name == XD_T("nulls_removed")) {
      fileMessage = XD_T("removed ") + attrib(XD_T("count")) + XD_T(" nulls");
    } else if (name == XD_T("conversion_loss")) {
      fileMessage = XD_T("(chars lost in conversion!)");
    } else if (name == XD_T("utf8_detection")) {
      fileMessage = XD_T("(used UTF-8 detection)");
    } else if (name == XD_T("endian_swap")) {
      fileMessage = XD_T("endian swap");
    } else if (name == XD_T("truncation_error")) {
      fileMessage = XD_T("encoding ") + attrib(XD_T("encoding")) + XD_T(" adjustment error");
    }
    if (!parseMessage.empty()) {
      // Skips just this record; file messages after it are still added.
      if (parseMessageSeen) continue;
      parseMessageSeen = true;
      fileMessage = parseMessage;
    }
    // A name no branch knows leaves both strings empty, and skipping it here avoids a doubled
    // space.
    if (fileMessage.empty()) continue;
    if (!message.empty()) message += ' ';
    message += fileMessage;
  }
  return message;
}
