#include "PropertyHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kRoot[] = "xmlroot";
const char kDocument[] = "type";
const char kProperty[] = "property";

std::string NumberText(unsigned int value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  return text;
}

int LoadResult(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 0x20000005;
    case EACCES: return 0x20000003;
    case EBUSY: return 0x20000004;
    default: return static_cast<int>(0x80000001u);
  }
}

}  // namespace

CPropertyHandler::CPropertyHandler() : m_doc(new CXmlDoc()) {
  memset(m_path, 0, sizeof m_path);
  ResetDocument();
}

CPropertyHandler::CPropertyHandler(char* path) : m_doc(new CXmlDoc()) {
  memset(m_path, 0, sizeof m_path);
  SetPath(path);
  if (path != nullptr && m_doc->Load(path) == 0 && m_doc->IsWellFormed()) {
    SetUpCursor(*m_doc);
  } else {
    ResetDocument();
  }
}

CPropertyHandler::~CPropertyHandler() { delete m_doc; }

void CPropertyHandler::SetPath(const char* path) {
  memset(m_path, 0, sizeof m_path);
  if (path != nullptr) strncpy(m_path, path, kPathCapacity - 1);
}

void CPropertyHandler::SetUpCursor(CXmlDoc& doc) {
  doc.FindElem(kRoot);
  doc.IntoElem();
  doc.ResetChildPos();
  doc.ResetMainPos();
  doc.SavePos("", 0);
}

void CPropertyHandler::ResetDocument() {
  m_doc->SetDoc(static_cast<const char*>(nullptr));
  m_doc->x_AddElem(kRoot, nullptr, 0);
  SetUpCursor(*m_doc);
}

void CPropertyHandler::Restore() { m_doc->RestorePos("", 0); }

int CPropertyHandler::Load(const char* path) {
  SetPath(path);
  const int error = path == nullptr ? ENOENT : m_doc->Load(path);
  // A failed load leaves no usable text; the store then holds an empty document.
  if (error != 0) m_doc->SetDoc(static_cast<const char*>(nullptr));
  SetUpCursor(*m_doc);
  return LoadResult(error);
}

int CPropertyHandler::Save() {
  if (m_path[0] == '\0') return 1;
  bool existed = true;
  const int fd = open(m_path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
  } else if (errno == ENOENT) {
    existed = false;
  }
  if (!m_doc->Save(m_path)) return 0;
  if (!existed) chmod(m_path, 0777);
  return 1;
}

std::list<std::string> CPropertyHandler::Split(std::string id) {
  std::list<std::string> components;
  size_t start = 0;
  while (start < id.size()) {
    size_t slash = id.find('/', start);
    if (slash == std::string::npos) slash = id.size();
    if (slash > start) components.push_back(id.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

bool CPropertyHandler::FindDocument(CXmlDoc& doc, const std::string& name) {
  while (doc.FindElem(kDocument)) {
    if (doc.GetAttrib("value") == name) return true;
  }
  return false;
}

bool CPropertyHandler::FindEntry(CXmlDoc& doc, const std::string& kind, const std::string& id) {
  while (doc.FindElem(kind.c_str())) {
    if (doc.GetAttrib("id") == id) return true;
  }
  return false;
}

std::string CPropertyHandler::WalkDocuments(const std::list<std::string>& components) {
  std::string name;
  for (const std::string& component : components) {
    name = component;
    if (!FindDocument(*m_doc, component)) break;
    m_doc->IntoElem();
  }
  return name;
}

std::string CPropertyHandler::WalkOrCreateDocuments(std::list<std::string> components) {
  std::string name = components.front();
  components.pop_front();
  while (!components.empty() && FindDocument(*m_doc, name)) {
    m_doc->IntoElem();
    name = components.front();
    components.pop_front();
  }
  while (!components.empty()) {
    m_doc->x_AddElem(kDocument, nullptr, 0);
    m_doc->AddAttrib("value", name.c_str());
    m_doc->IntoElem();
    name = components.front();
    components.pop_front();
  }
  return name;
}

// Lookups.

int CPropertyHandler::GetEX(std::string id, std::string kind, std::string valueType, std::string* value) {
  Restore();
  const std::list<std::string> components = Split(id);
  if (components.empty()) return 0;
  const std::string name = WalkDocuments(components);
  m_doc->ResetMainPos();
  if (!FindEntry(*m_doc, kind, name)) return 0;
  if (m_doc->GetAttrib("valuetype") != valueType) return 0;
  if (value != nullptr) *value = m_doc->GetAttrib("value");
  return 1;
}

int CPropertyHandler::Get(std::string id, std::string valueType, std::string* value) {
  return GetEX(id, kProperty, valueType, value);
}

int CPropertyHandler::Get(std::string id, std::string* value) { return Get(id, "string", value); }

int CPropertyHandler::Get(std::string id, unsigned int* value) {
  std::string text;
  if (!Get(id, "number", &text)) return 0;
  if (value != nullptr) *value = static_cast<unsigned int>(strtoul(text.c_str(), nullptr, 10));
  return 1;
}

namespace {

CData DecodeBinary(const std::string& text) {
  unsigned char area[CPropertyHandler::kBinaryArea];
  const int length = CXmlDoc::DecodeBase64(text, area, CPropertyHandler::kBinaryArea);
  return CData(area, static_cast<unsigned int>(length));
}

std::string EncodeBinary(const CData& value) {
  return CXmlDoc::EncodeBase64(value.Bytes(), static_cast<int>(value.Length()));
}

}  // namespace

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
  Restore();
  const std::list<std::string> components = Split(id);
  if (components.empty()) return 0;
  const std::string name = WalkOrCreateDocuments(components);
  if (FindEntry(*m_doc, kind, name)) {
    if (m_doc->GetAttrib("valuetype") != valueType) return 0;
    return m_doc->x_SetAttrib(m_doc->GetMainPos(), "value", value.c_str(), 0) ? Save() : 0;
  }
  const bool added = m_doc->x_AddElem(kind.c_str(), nullptr, 0) && m_doc->AddAttrib("id", name.c_str()) &&
                     m_doc->AddAttrib("valuetype", valueType.c_str()) && m_doc->AddAttrib("value", value.c_str());
  return added ? Save() : 0;
}

int CPropertyHandler::Set(std::string id, std::string valueType, std::string value) {
  return SetEX(id, kProperty, valueType, value);
}
int CPropertyHandler::Set(std::string id, char* value) { return Set(id, "string", std::string(value ? value : "")); }
int CPropertyHandler::Set(std::string id, std::string value) { return Set(id, "string", value); }
int CPropertyHandler::Set(std::string id, unsigned int value) { return Set(id, "number", NumberText(value)); }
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

int CPropertyHandler::DeleteEX(std::string id, std::string kind) {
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

int CPropertyHandler::EnumEX(std::string path, std::string kind, std::list<std::string>& ids) {
  Restore();
  ids.clear();
  const std::list<std::string> components = Split(path);
  if (components.empty()) {
    while (m_doc->FindElem(kDocument)) ids.push_back(m_doc->GetAttrib("value"));
    return 1;
  }
  WalkDocuments(components);
  while (m_doc->FindElem(kind.c_str())) ids.push_back(m_doc->GetAttrib("id"));
  return 1;
}

int CPropertyHandler::GetDocument(std::string path, std::string* text) {
  Restore();
  std::list<std::string> components = Split(path);
  if (components.empty()) {
    if (text != nullptr) *text = m_doc->GetDoc();
    return 1;
  }
  const std::string last = components.back();
  components.pop_back();
  WalkDocuments(components);
  if (!FindDocument(*m_doc, last)) return 0;
  if (text != nullptr) *text = "<xmlroot>" + m_doc->x_GetElemContent(m_doc->GetMainPos()) + "</xmlroot>";
  return 1;
}

int CPropertyHandler::SetDocument(std::string path, std::string text) {
  Restore();
  const std::list<std::string> components = Split(path);
  if (components.empty()) {
    m_doc->SetDoc(text);
    SetUpCursor(*m_doc);
    return Save();
  }
  const std::string last = WalkOrCreateDocuments(components);
  if (!FindDocument(*m_doc, last)) {
    m_doc->x_AddElem(kDocument, nullptr, 0);
    m_doc->AddAttrib("value", last.c_str());
  }
  CXmlDoc given(text.c_str());
  const std::string content = given.FindElem(kRoot) ? given.x_GetElemContent(given.GetMainPos()) : std::string();
  m_doc->x_SetElemContent(content.c_str());
  return Save();
}

int CPropertyHandler::DeleteDocument(std::string path) {
  Restore();
  const std::list<std::string> components = Split(path);
  if (components.empty()) return 0;
  if (!FindDocument(*m_doc, components.front())) return 0;
  if (!m_doc->RemoveElem()) return 0;
  Save();
  return 1;
}

int CPropertyHandler::GetProperties(std::string path, std::string* text) {
  Restore();
  const std::list<std::string> components = Split(path);
  if (!components.empty()) WalkDocuments(components);
  CXmlDoc collected;
  while (m_doc->FindElem(kProperty)) {
    collected.x_AddSubDoc(m_doc->x_GetSubDoc(m_doc->GetMainPos()).c_str(), 0);
  }
  if (text != nullptr) {
    *text = collected.GetDoc();
    if (!text->empty()) *text = "<xmlroot>" + *text + "</xmlroot>";
  }
  return 1;
}

int CPropertyHandler::SetProperties(std::string text) {
  CXmlDoc given(text.c_str());
  if (!given.IsWellFormed()) return 0;
  SetUpCursor(given);
  std::string target;
  if (FindEntry(given, kProperty, "ConfigurationPath")) {
    target = given.GetAttrib("value");
    given.RemoveElem();
  }
  Restore();
  const std::list<std::string> components = Split(target);
  if (!components.empty()) WalkDocuments(components);

  given.ResetMainPos();
  while (given.FindElem(kProperty)) {
    const std::string id = given.GetAttrib("id");
    const std::string valueType = given.GetAttrib("valuetype");
    m_doc->ResetMainPos();
    while (m_doc->FindElem(kProperty)) {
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
  if (!doc.RemoveElem()) return 0;
  *text = doc.GetDoc();
  return 1;
}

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
    if (!target->GetAttribOffsets(attribute.c_str(), &start, &length, nullptr, nullptr)) {
      target->AddAttrib(attribute.c_str(), source->GetAttrib(attribute.c_str()).c_str());
    }
  }
  return 1;
}
