// The operations of the narrow property store beyond those both builds share
// (PropertyCore.cpp): text and binary values, kinds, removal, listings and whole documents.
#include "PropertyHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kRoot[] = "xmlroot";
const char kDocument[] = "type";
// The one entry kind that Delete, GetProperties, SetProperties and the two ConfigXML helpers look
// for; entries saved under another kind through the EX operations are passed over by them.
const char kProperty[] = "property";

// The largest 32-bit value, 4294967295, has ten digits, so it fits the 16 characters with its NUL.
std::string NumberText(unsigned int value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  return text;
}

}  // namespace

// A null path is given the error of a missing file, so both cases take the same way through
// TakeLoadedDocument. The test for well-formed text comes after that call, because it has to judge
// the document as the call leaves it.
CPropertyHandler::CPropertyHandler(char* path) : m_doc(new CXmlDoc()) {
  memset(m_path, 0, sizeof m_path);
  SetPath(path);
  const int error = path != nullptr ? m_doc->Load(path) : ENOENT;
  TakeLoadedDocument(error, error == ENOENT);
  // A file whose text is not well formed is not used; it keeps its entries, as saves are
  // refused.
  if (!m_doc->IsWellFormed()) {
    ResetDocument();
    m_saveRefused = true;
  }
}

// Lookups.

int CPropertyHandler::GetEX(std::string id, std::string kind, std::string valueType, std::string* value) {
  return GetEntry(id, kind, valueType, value);
}

int CPropertyHandler::Get(std::string id, std::string* value) { return Get(id, "string", value); }

namespace {

CData DecodeBinary(const std::string& text) {
  // 4092 is 1364 groups of three bytes, so a value that just fits takes 5456 Base64 characters,
  // line breaks not counted.
  unsigned char area[CPropertyHandler::kBinaryArea];
  const int length = CXmlDoc::DecodeBase64(text, area, CPropertyHandler::kBinaryArea);
  return CData(area, static_cast<unsigned int>(length));
}

std::string EncodeBinary(const CData& value) {
  return CXmlDoc::EncodeBase64(value.Bytes(), static_cast<int>(value.Length()));
}

}  // namespace

// The entry must have the value type "binary": for a string entry of the same id the result is 0
// and the caller's value keeps its old content.
int CPropertyHandler::Get(std::string id, CData& value) {
  std::string text;
  if (!Get(id, "binary", &text)) return 0;
  value = DecodeBinary(text);
  return 1;
}

int CPropertyHandler::GetEX(std::string id, std::string kind, std::string* value) {
  return GetEX(id, kind, "string", value);
}

int CPropertyHandler::GetEX(std::string id, std::string kind, unsigned int* value) {
  std::string text;
  if (!GetEX(id, kind, "number", &text)) return 0;
  // The entry is looked up before the pointer is tested, so a null pointer turns the call into a
  // test of whether the number exists.
  if (value != nullptr) *value = static_cast<unsigned int>(atoi(text.c_str()));
  return 1;
}

int CPropertyHandler::GetEX(std::string id, std::string kind, CData& value) {
  std::string text;
  if (!GetEX(id, kind, "binary", &text)) return 0;
  value = DecodeBinary(text);
  return 1;
}

// Changes.

int CPropertyHandler::SetEX(std::string id, std::string kind, std::string valueType, std::string value) {
  return SetEntry(id, kind, valueType, value);
}

// A std::string must not be built from a null pointer, so null is stored as an empty string. The
// entry is still created or changed, not removed.
int CPropertyHandler::Set(std::string id, char* value) { return Set(id, "string", std::string(value ? value : "")); }
int CPropertyHandler::Set(std::string id, std::string value) { return Set(id, "string", value); }
int CPropertyHandler::Set(std::string id, CData value) { return Set(id, "binary", EncodeBinary(value)); }

int CPropertyHandler::SetEX(std::string id, std::string kind, char* value) {
  return SetEX(id, kind, "string", std::string(value ? value : ""));
}
int CPropertyHandler::SetEX(std::string id, std::string kind, std::string value) {
  return SetEX(id, kind, "string", value);
}
int CPropertyHandler::SetEX(std::string id, std::string kind, unsigned int value) {
  return SetEX(id, kind, "number", NumberText(value));
}
int CPropertyHandler::SetEX(std::string id, std::string kind, CData value) {
  return SetEX(id, kind, "binary", EncodeBinary(value));
}

// For "a/b/c" the loop enters document a, then b, and leaves "c" in name as the thing to remove. A
// document missing on the way gives 0 with nothing removed or saved, and documents are never
// created here.
int CPropertyHandler::DeleteEX(std::string id, std::string kind) {
  if (!IsKind(kind)) return 0;
  Restore();
  std::list<std::string> components = Split(id);
  if (components.empty()) return 0;
  std::string name = components.front();
  components.pop_front();
  while (!components.empty()) {
    if (!FindDocument(*m_doc, name)) return 0;
    m_doc->IntoElem();
    name = components.front();
    components.pop_front();
  }
  // The entry is tried first. When an entry and a document share the name, one call removes the
  // entry and a second call removes the document with all it contains.
  if (!FindEntry(*m_doc, kind, name) && !FindDocument(*m_doc, name)) return 0;
  if (!m_doc->RemoveElem()) return 0;
  Save();
  return 1;
}

int CPropertyHandler::Delete(std::string id) { return DeleteEX(id, kProperty); }

// Listings and whole documents.

int CPropertyHandler::Enum(std::string path, std::list<std::string>& names) {
  Restore();
  names.clear();
  const std::list<std::string> components = Split(path);
  if (!components.empty()) WalkDocuments(components);
  while (m_doc->FindElem(kDocument)) names.push_back(m_doc->GetAttrib("value"));
  return 1;
}

// With an empty path the list receives the names of the top-level documents, and kind is not
// looked at. With a path, a kind that IsKind refuses gives an empty list and still 1.
int CPropertyHandler::EnumEX(std::string path, std::string kind, std::list<std::string>& ids) {
  Restore();
  ids.clear();
  const std::list<std::string> components = Split(path);
  if (components.empty()) {
    while (m_doc->FindElem(kDocument)) ids.push_back(m_doc->GetAttrib("value"));
    return 1;
  }
  WalkDocuments(components);
  while (IsKind(kind) && m_doc->FindElem(kind.c_str())) ids.push_back(m_doc->GetAttrib("id"));
  return 1;
}

int CPropertyHandler::GetDocument(std::string path, std::string* text) {
  Restore();
  std::list<std::string> components = Split(path);
  if (components.empty()) {
    if (text != nullptr) *text = m_doc->GetDoc();
    return 1;
  }
  // The last component is kept back so that the walk enters only the parents. The document itself
  // then becomes the main element, which is what the content is read from.
  const std::string last = components.back();
  components.pop_back();
  WalkDocuments(components);
  if (!FindDocument(*m_doc, last)) return 0;
  // The content excludes the document's own tag, so the wrapped text has the form SetDocument
  // takes apart again.
  if (text != nullptr) *text = "<xmlroot>" + m_doc->x_GetElemContent(m_doc->GetMainPos()) + "</xmlroot>";
  return 1;
}

int CPropertyHandler::SetDocument(std::string path, std::string text) {
  Restore();
  const std::list<std::string> components = Split(path);
  if (components.empty()) {
    m_doc->SetDoc(text);
    // SetDoc replaces the text that the saved cursor pointed into, so a new starting point must be
    // saved before the next Restore.
    SetUpCursor(*m_doc);
    return Save();
  }
  // The parents are created as needed, but the last document is not. Whether it is found or added
  // below, it is the main element when its content is set.
  const std::string last = WalkOrCreateDocuments(components);
  if (!FindDocument(*m_doc, last)) {
    m_doc->x_AddElem(kDocument, nullptr, 0);
    m_doc->AddAttrib("value", last.c_str());
  }
  CXmlDoc given(text.c_str());
  // A text without an xmlroot element counts as empty content, so the document stays but loses
  // what it held.
  const std::string content = given.FindElem(kRoot) ? given.x_GetElemContent(given.GetMainPos()) : std::string();
  m_doc->x_SetElemContent(content.c_str());
  return Save();
}

int CPropertyHandler::DeleteDocument(std::string path) {
  Restore();
  const std::list<std::string> components = Split(path);
  if (components.empty()) return 0;
  // Only the first component is used: "a/b" removes the whole of a.
  if (!FindDocument(*m_doc, components.front())) return 0;
  if (!m_doc->RemoveElem()) return 0;
  Save();
  return 1;
}

int CPropertyHandler::GetProperties(std::string path, std::string* text) {
  Restore();
  const std::list<std::string> components = Split(path);
  if (!components.empty()) WalkDocuments(components);
  // The copies are gathered side by side in a separate document, which leaves the store as it was;
  // the root is put around them as text at the end.
  CXmlDoc collected;
  while (m_doc->FindElem(kProperty)) {
    collected.x_AddSubDoc(m_doc->x_GetSubDoc(m_doc->GetMainPos()).c_str(), 0);
  }
  if (text != nullptr) {
    *text = collected.GetDoc();
    // Without any entries the result is an empty text, not an empty xmlroot element.
    if (!text->empty()) *text = "<xmlroot>" + *text + "</xmlroot>";
  }
  return 1;
}

// The text is parsed and checked before the store's cursor moves, so a refused text changes
// nothing. All entries are merged in memory first and written by one save at the end.
int CPropertyHandler::SetProperties(std::string text) {
  CXmlDoc given(text.c_str());
  if (!given.IsWellFormed()) return 0;
  SetUpCursor(given);
  std::string target;
  // This entry only says where the others go. It is removed from the parsed text so that the merge
  // does not store it as a property; without it the target is the top level.
  if (FindEntry(given, kProperty, "ConfigurationPath")) {
    target = given.GetAttrib("value");
    given.RemoveElem();
  }
  Restore();
  const std::list<std::string> components = Split(target);
  if (!components.empty()) WalkDocuments(components);

  // The search for the path entry has moved the cursor, and entries in front of it would be missed
  // without going back.
  given.ResetMainPos();
  while (given.FindElem(kProperty)) {
    const std::string id = given.GetAttrib("id");
    const std::string valueType = given.GetAttrib("valuetype");
    m_doc->ResetMainPos();
    while (m_doc->FindElem(kProperty)) {
      // Both attributes must agree. A given "a" of type number replaces a stored number "a", but a
      // stored string "a" stays beside it.
      if (m_doc->GetAttrib("id") == id && m_doc->GetAttrib("valuetype") == valueType) {
        m_doc->RemoveElem();
        break;
      }
    }
    m_doc->x_AddSubDoc(given.x_GetSubDoc(given.GetMainPos()).c_str(), 0);
  }
  return Save();
}

// Helpers on texts and documents.

int CPropertyHandler::GetAttributeFromConfigXML(std::string text, std::string id, std::string* value) {
  // The search covers the entries directly inside xmlroot, not those in nested documents. The
  // value comes back as its stored text, whatever its value type.
  CXmlDoc doc(text.c_str());
  if (!doc.IsWellFormed()) return 0;
  SetUpCursor(doc);
  if (!FindEntry(doc, kProperty, id)) return 0;
  if (value != nullptr) *value = doc.GetAttrib("value");
  return 1;
}

int CPropertyHandler::DeletePropertyFromConfigXML(std::string* text, std::string id) {
  if (text == nullptr) return 0;
  CXmlDoc doc(text->c_str());
  SetUpCursor(doc);
  if (!FindEntry(doc, kProperty, id)) return 0;
  // The caller's text is assigned only after the removal worked, so a result of 0 leaves it
  // untouched.
  if (!doc.RemoveElem()) return 0;
  *text = doc.GetDoc();
  return 1;
}

// The source must already stand on the element to compare with, while the target is searched from
// the first child of its current parent.
int CPropertyHandler::Match(char* name, char* attribName, CXmlDoc* target, CXmlDoc* source) {
  if (name == nullptr || attribName == nullptr || target == nullptr || source == nullptr) return 0;
  const std::string wanted = source->GetAttrib(attribName);
  target->ResetMainPos();
  bool found = false;
  while (!found && target->FindElem(name)) found = target->GetAttrib(attribName) == wanted;
  if (!found) return 0;
  for (int i = 0;; ++i) {
    const std::string attribute = source->GetAttribName(i);
    if (attribute.empty()) break;
    int start = 0;
    int length = 0;
    // The offsets serve only as a test for presence. With id="1" value="x" in the source and
    // id="1" value="y" in the target, value stays "y"; an attribute found only in the source is
    // added.
    if (!target->GetAttribOffsets(attribute.c_str(), &start, &length, nullptr, nullptr)) {
      target->AddAttrib(attribute.c_str(), source->GetAttrib(attribute.c_str()).c_str());
    }
  }
  return 1;
}
