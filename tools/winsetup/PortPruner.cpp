#include "PortPruner.h"

#include <algorithm>
#include <cstdint>

#include "PortRule.h"

namespace {

// A list file of the current directory, closed when the reader goes.
class ListFile {
 public:
  explicit ListFile(const WCHAR* name) : m_file(_wfopen(name, WP_T("r"))) {}
  ~ListFile() {
    if (m_file != nullptr) fclose(m_file);
  }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  bool IsOpen() const { return m_file != nullptr; }
  // The next line or piece of a long line; false at the end.
  bool Next(WCHAR (&line)[PortRule::kLineCapacity]) { return fgetws(line, PortRule::kLineCapacity, m_file) != nullptr; }

 private:
  FILE* m_file;
};

// One port of "PortConfig.DLL", and the kit folder's lists, as the port rule reads them.
class LibraryPort {
 public:
  using Char = WCHAR;

  LibraryPort(CPortConfiguration& ports, const winplat::WideString& name) : m_ports(ports), m_name(name) {}

  unsigned int GetNumber(unsigned int item, unsigned int* value) {
    return m_ports.BRD_GetPortConfigNumber(nullptr, m_name.c_str(), item, value);
  }
  unsigned int GetString(unsigned int item, unsigned int* count, WCHAR* buffer) {
    return m_ports.BRD_GetPortConfigString(nullptr, m_name.c_str(), item, count, buffer);
  }
  template <typename Scan>
  static bool ReadList(const WCHAR* name, Scan scan) {
    ListFile file(name);
    if (!file.IsOpen()) return false;
    scan(file);
    return true;
  }
  // As the runtime reads it: a number beyond the 32-bit range saturates.
  static unsigned int LeadingNumber(const WCHAR* line) { return static_cast<unsigned int>(_wtoi(line)); }

 private:
  CPortConfiguration& m_ports;
  const winplat::WideString& m_name;
};

}  // namespace

void SplitString(const WCHAR* text, unsigned int count, std::list<winplat::WideString>* names) {
  winplat::WideString name;
  for (unsigned int i = 0; i < count; ++i) {
    if (text[i] != 0) {
      name += text[i];
      continue;
    }
    names->push_back(name);
    name.clear();
  }
  // Compared as unsigned 16-bit values, so surrogates sort below U+E000..U+FFFF.
  names->sort([](const winplat::WideString& a, const winplat::WideString& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](WCHAR x, WCHAR y) {
      return static_cast<uint16_t>(x) < static_cast<uint16_t>(y);
    });
  });
}

CPortPruner::CPortPruner(CPortConfiguration& ports, unsigned int serviceVersion)
    : m_ports(ports), m_serviceVersion(serviceVersion) {}

bool CPortPruner::Prune(const winplat::WideString& port) {
  LibraryPort access(m_ports, port);
  switch (PortRule::Judge(access, m_serviceVersion)) {
    case PortRule::Verdict::kKeep: return true;
    case PortRule::Verdict::kDelete: return m_ports.BRD_DelPort(nullptr, port.c_str()) == kBrdOk;
    case PortRule::Verdict::kFail: return false;
  }
  return false;
}
