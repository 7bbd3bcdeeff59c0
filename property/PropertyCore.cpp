// The part of the property store that both builds share: the cursor, paths of documents and
// the general and number lookups and changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "PropertyHandler.h"

namespace {

const XD_CHAR kRoot[] = XD_T("xmlroot");
const XD_CHAR kDocument[] = XD_T("type");
const XD_CHAR kProperty[] = XD_T("property");

XD_STR NumberText(unsigned int value) {
  char digits[16];
  snprintf(digits, sizeof digits, "%u", value);
  return XD_STR(digits, digits + strlen(digits));
}

// strtoul in base 10 over the text; characters outside ASCII are neither digits nor spaces.
unsigned int NumberOf(const XD_STR& text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (XD_CHAR c : text) ascii += static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '\x01';
  return static_cast<unsigned int>(strtoul(ascii.c_str(), nullptr, 10));
}

// The names of the elements still open where text ends, innermost first. False when the text
// ends inside a tag, where no end tag can be added.
bool ElementsOpenAtEnd(const XD_STR& text, std::vector<XD_STR>& open) {
  TokenPos scanner(text.c_str(), 0, static_cast<int>(text.size()));
  NodePos node;
  for (;;) {
    const int type = scanner.ParseNode(node);
    if (type == -2) break;
    if (type == -1 && node.start + node.length >= static_cast<int>(text.size())) return false;
    if (type == NodeElement && !(node.nodeFlags & NodeEmptyElement)) {
      open.push_back(scanner.GetTokenText());
    } else if (type == 0) {
      // An end tag closes the innermost open element of its name and those opened after it.
      const auto match = std::find(open.rbegin(), open.rend(), scanner.GetTokenText());
      if (match != open.rend()) open.erase(std::next(match).base(), open.end());
    }
  }
  std::reverse(open.begin(), open.end());
  return true;
}

// Adds the end tags of the elements left open at the end of the document's text, each on a line
// of its own, so that what the elements held stays inside them. False when some cannot be
// closed.
bool CloseElementsOpenAtEnd(CXmlDoc& doc) {
  std::vector<XD_STR> open;
  if (!ElementsOpenAtEnd(doc.GetDoc(), open)) return false;
  if (open.empty()) return true;
  XD_STR text = doc.GetDoc();
  if (text.back() != '\n') text += XD_T("\r\n");
  for (const XD_STR& name : open) text += XD_T("</") + name + XD_T(">\r\n");
  doc.SetDoc(text);
  return true;
}

// Whether the first top-level xmlroot is closed at its start tag while elements follow it: the
// elements meant to be inside it, which a change would leave behind the end tag it writes.
bool RootLeftEntriesBehind(CXmlDoc& doc) {
  doc.ResetPos();
  if (!doc.FindElem(kRoot) || !(doc.GetElemFlags() & ElemFlagNoEndTag)) return false;
  return doc.FindElem();
}

bool IsKindStart(XD_CHAR c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || static_cast<unsigned>(c) >= 0x80;
}

}  // namespace

CPropertyHandler::CPropertyHandler() : m_doc(new CXmlDoc()) {
  memset(m_path, 0, sizeof m_path);
  ResetDocument();
}

CPropertyHandler::~CPropertyHandler() { delete m_doc; }

void CPropertyHandler::SetPath(XD_CSTR path) {
  memset(m_path, 0, sizeof m_path);
  for (unsigned int i = 0; path != nullptr && path[i] && i < kPathCapacity - 1; ++i) m_path[i] = path[i];
}

void CPropertyHandler::SetUpCursor(CXmlDoc& doc) {
  doc.FindElem(kRoot);
  doc.IntoElem();
  doc.ResetChildPos();
  doc.ResetMainPos();
  doc.SavePos(XD_T(""), 0);
}

void CPropertyHandler::ResetDocument() {
  m_doc->SetDoc(static_cast<XD_CSTR>(nullptr));
  m_doc->x_AddElem(kRoot, nullptr, 0);
  SetUpCursor(*m_doc);
}

void CPropertyHandler::Restore() { m_doc->RestorePos(XD_T(""), 0); }

void CPropertyHandler::TakeLoadedDocument(int error, bool missing) {
  m_saveRefused = false;
  if (error != 0) {
    ResetDocument();
    m_saveRefused = !missing;
    return;
  }
  if (!m_doc->IsWellFormed() && !CloseElementsOpenAtEnd(*m_doc)) m_saveRefused = true;
  if (RootLeftEntriesBehind(*m_doc)) m_saveRefused = true;
  // A file without any element (empty, or a declaration alone) gets the store's root.
  m_doc->ResetPos();
  if (!m_doc->FindElem()) m_doc->x_AddElem(kRoot, nullptr, 0);
  m_doc->ResetPos();
  SetUpCursor(*m_doc);
}

bool CPropertyHandler::IsKind(const XD_STR& kind) {
  if (kind.empty() || !IsKindStart(kind[0])) return false;
  for (XD_CHAR c : kind) {
    if (!IsKindStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

std::list<XD_STR> CPropertyHandler::Split(XD_STR id) {
  std::list<XD_STR> components;
  size_t start = 0;
  while (start < id.size()) {
    size_t slash = id.find(XD_CHAR('/'), start);
    if (slash == XD_STR::npos) slash = id.size();
    if (slash > start) components.push_back(id.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

bool CPropertyHandler::FindDocument(CXmlDoc& doc, const XD_STR& name) {
  return doc.FindElemByAttrib(kDocument, XD_T("value"), name);
}

bool CPropertyHandler::FindEntry(CXmlDoc& doc, const XD_STR& kind, const XD_STR& id) {
  return doc.FindElemByAttrib(kind.c_str(), XD_T("id"), id);
}

bool CPropertyHandler::FindFirstEntry(const XD_STR& kind, const XD_STR& id) {
  if (m_doc->GetChangeStamp() != m_entriesStamp) {
    m_entries.clear();
    m_entriesStamp = m_doc->GetChangeStamp();
  }
  const int parent = m_doc->GetParentPos();
  XD_STR key(reinterpret_cast<const XD_CHAR*>(&parent), sizeof parent / sizeof(XD_CHAR));
  key += kind;
  key += XD_CHAR(0);
  key += id;
  const auto found = m_entries.find(key);
  if (found != m_entries.end()) {
    m_doc->x_SetPos(parent, found->second, 0);
    return true;
  }
  m_doc->ResetMainPos();
  if (!FindEntry(*m_doc, kind, id)) return false;
  m_entries.emplace(std::move(key), m_doc->GetMainPos());
  return true;
}

XD_STR CPropertyHandler::WalkDocuments(const std::list<XD_STR>& components) {
  XD_STR name;
  for (const XD_STR& component : components) {
    name = component;
    if (!FindDocument(*m_doc, component)) break;
    m_doc->IntoElem();
  }
  return name;
}

XD_STR CPropertyHandler::WalkOrCreateDocuments(std::list<XD_STR> components) {
  XD_STR name = components.front();
  components.pop_front();
  while (!components.empty() && FindDocument(*m_doc, name)) {
    m_doc->IntoElem();
    name = components.front();
    components.pop_front();
  }
  while (!components.empty()) {
    m_doc->x_AddElem(kDocument, nullptr, 0);
    m_doc->AddAttrib(XD_T("value"), name.c_str());
    m_doc->IntoElem();
    name = components.front();
    components.pop_front();
  }
  return name;
}

int CPropertyHandler::GetEntry(const XD_STR& id, const XD_STR& kind, const XD_STR& valueType, XD_STR* value) {
  if (!IsKind(kind)) return 0;
  Restore();
  const std::list<XD_STR> components = Split(id);
  if (components.empty()) return 0;
  const XD_STR name = WalkDocuments(components);
  if (!FindFirstEntry(kind, name)) return 0;
  if (m_doc->GetAttrib(XD_T("valuetype")) != valueType) return 0;
  if (value != nullptr) *value = m_doc->GetAttrib(XD_T("value"));
  return 1;
}

int CPropertyHandler::SetEntry(const XD_STR& id, const XD_STR& kind, const XD_STR& valueType, const XD_STR& value) {
  if (!IsKind(kind)) return 0;
  Restore();
  const std::list<XD_STR> components = Split(id);
  if (components.empty()) return 0;
  const XD_STR name = WalkOrCreateDocuments(components);
  if (FindFirstEntry(kind, name)) {
    if (m_doc->GetAttrib(XD_T("valuetype")) != valueType) return 0;
    if (!m_doc->x_SetAttrib(m_doc->GetMainPos(), XD_T("value"), value.c_str(), 0)) return 0;
    m_entriesStamp = m_doc->GetChangeStamp();  // a value changed: every entry stays where it was
    return Save();
  }
  const bool added = m_doc->x_AddElem(kind.c_str(), nullptr, 0) && m_doc->AddAttrib(XD_T("id"), name.c_str()) &&
                     m_doc->AddAttrib(XD_T("valuetype"), valueType.c_str()) &&
                     m_doc->AddAttrib(XD_T("value"), value.c_str());
  return added ? Save() : 0;
}

int CPropertyHandler::Get(XD_STR id, XD_STR valueType, XD_STR* value) {
  return GetEntry(id, kProperty, valueType, value);
}

int CPropertyHandler::Get(XD_STR id, unsigned int* value) {
  XD_STR text;
  if (!Get(id, XD_T("number"), &text)) return 0;
  if (value != nullptr) *value = NumberOf(text);
  return 1;
}

int CPropertyHandler::Set(XD_STR id, XD_STR valueType, XD_STR value) {
  return SetEntry(id, kProperty, valueType, value);
}

int CPropertyHandler::Set(XD_STR id, unsigned int value) { return Set(id, XD_T("number"), NumberText(value)); }
