#include "PortPruner.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

constexpr unsigned int kItemType = 0;
constexpr unsigned int kItemDeviceId = 3;
constexpr unsigned int kItemDeviceName = 4;
constexpr unsigned int kExaminedType = 3;
constexpr unsigned int kModelConstantVersion = 0x3040200;
constexpr int kLineCapacity = 256;

const WCHAR* const kModelConstant = WP_T("QL-R55IV");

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
  bool Next(WCHAR (&line)[kLineCapacity]) { return fgetws(line, kLineCapacity, m_file) != nullptr; }

 private:
  FILE* m_file;
};

void CutAt(WCHAR* line, WCHAR character) {
  WCHAR* found = wcschr(line, character);
  if (found != nullptr) *found = 0;
}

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

bool CPortPruner::IdListed(unsigned int deviceId, bool* listed) const {
  ListFile ids(WP_T("VBZR.txt"));
  if (!ids.IsOpen()) return false;
  WCHAR line[kLineCapacity];
  *listed = false;
  while (!*listed && ids.Next(line)) *listed = static_cast<unsigned int>(_wtoi(line)) == deviceId;
  return true;
}

bool CPortPruner::NameListed(const WCHAR* name, bool* listed) const {
  ListFile models(WP_T("devicelist.txt"));
  if (!models.IsOpen()) return false;
  const size_t length = wcslen(name);
  *listed = m_serviceVersion >= kModelConstantVersion && wcsncmp(kModelConstant, name, length) == 0;
  WCHAR line[kLineCapacity];
  while (!*listed && models.Next(line)) {
    CutAt(line, '\r');
    CutAt(line, '\n');
    *listed = wcsncmp(line, name, length) == 0;
  }
  return true;
}

bool CPortPruner::Prune(const winplat::WideString& port) {
  unsigned int type = 0;
  if (m_ports.BRD_GetPortConfigNumber(nullptr, port.c_str(), kItemType, &type) != kBrdOk || type != kExaminedType) {
    return true;
  }
  unsigned int deviceId = 0;
  if (m_ports.BRD_GetPortConfigNumber(nullptr, port.c_str(), kItemDeviceId, &deviceId) != kBrdOk) return true;
  bool listed = false;
  if (!IdListed(deviceId, &listed)) return false;
  if (listed) return true;

  unsigned int count = 0;
  if (m_ports.BRD_GetPortConfigString(nullptr, port.c_str(), kItemDeviceName, &count, nullptr) == kBrdBufferTooSmall) {
    // One character more than asked for, so that the name ends with a zero whatever the
    // library writes.
    std::vector<WCHAR> name;
    try {
      name.assign(static_cast<size_t>(count) + 1, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (m_ports.BRD_GetPortConfigString(nullptr, port.c_str(), kItemDeviceName, &count, name.data()) == kBrdOk) {
      name.back() = 0;
      if (!NameListed(name.data(), &listed)) return false;
      if (listed) return true;
    }
  }
  return m_ports.BRD_DelPort(nullptr, port.c_str()) == kBrdOk;
}
