/*
 * Fetches the library's port list, splits it into names and lets PortRule::Judge decide for each
 * port whether it stays, goes or ends the run. LibraryPort is the adapter in between: it answers
 * the rule's queries from the port library and opens the list files for it. The names are copied
 * before the first deletion, so deleting ports does not disturb the loop.
 */
#include "PortPruner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "KitLists.h"
#include "PortRule.h"
#include "ResultCodes.h"
#include "SplitString.h"

namespace {

struct FreeDeleter {
  void operator()(void* block) const { free(block); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

struct CloseDeleter {
  // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen does not reach
  // fclose.
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, CloseDeleter>;

// `size` zeroed bytes plus one more, so that a text the library fills to the last byte is
// still terminated. Null when the memory cannot be had.
Buffer AllocateZeroed(unsigned int size) {
  const size_t bytes = static_cast<size_t>(size) + 1;
  // Where size_t has 32 bits, a size of 0xFFFFFFFF plus one wraps to 0 and is refused here.
  if (bytes == 0) return Buffer();
  return Buffer(static_cast<char*>(calloc(bytes, 1)));
}

// One port of the library, and the kit folder's lists, as the port rule reads them.
class LibraryPort {
 public:
  using Char = char;

  LibraryPort(CPortLibrary& ports, std::string& name) : m_ports(ports), m_name(name) {}

  // The library takes a non-const char*, which is why the name is held by non-const reference.
  unsigned int GetNumber(unsigned int item, unsigned int* value) {
    return m_ports.GetPortConfigNumber(m_name.data(), item, value);
  }
  unsigned int GetString(unsigned int item, unsigned int* size, char* buffer) {
    return m_ports.GetPortConfigString(m_name.data(), item, size, buffer);
  }
  template <typename Scan>
  static bool ReadList(const char* name, Scan scan) {
    // The result tells only whether the file opened; what the scan finds must leave through the
    // scan object itself.
    const File file(fopen(name, "r"));
    if (!file) return false;
    KitLists::FileLines lines(file.get());
    scan(lines);
    return true;
  }
  static unsigned int LeadingNumber(const char* line) { return KitLists::LeadingNumber(line); }

 private:
  CPortLibrary& m_ports;
  std::string& m_name;
};

}  // namespace

CPortPruner::CPortPruner(CPortLibrary& ports, unsigned int serviceVersion)
    : m_ports(ports), m_serviceVersion(serviceVersion) {}

unsigned int CPortPruner::Prune() {
  unsigned int size = 0;
  const unsigned int query = m_ports.EnumPortName(&size, nullptr);
  if (query == ResultCode::kOk) return ResultCode::kOk;
  if (query != ResultCode::kBufferTooSmall || size == 0) return ResultCode::kGeneralFailure;
  const unsigned int capacity = size;
  Buffer list = AllocateZeroed(capacity);
  if (!list || m_ports.EnumPortName(&size, list.get()) != ResultCode::kOk) return ResultCode::kGeneralFailure;

  std::list<std::string> names;
  // The second call may change size, so the smaller value keeps the split inside the requested
  // bytes: with capacity 100 and a returned size of 120, 100 bytes are read.
  SplitString(list.get(), size < capacity ? size : capacity, &names);
  list.reset();

  for (std::string& name : names) {
    LibraryPort port(m_ports, name);
    switch (PortRule::Judge(port, m_serviceVersion)) {
      case PortRule::Verdict::kKeep:
        break;
      case PortRule::Verdict::kDelete:
        if (m_ports.DelPort(name.data()) != ResultCode::kOk) return ResultCode::kGeneralFailure;
        break;
      case PortRule::Verdict::kFail:
        return ResultCode::kGeneralFailure;
    }
  }
  return ResultCode::kOk;
}
