#include "PortPruner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>

#include "KitLists.h"
#include "ResultCodes.h"
#include "SplitString.h"

namespace {

constexpr unsigned int kPortTypeItem = 0;
constexpr unsigned int kDeviceIdItem = 3;
constexpr unsigned int kDeviceNameItem = 4;
constexpr unsigned int kExaminedPortType = 3;

struct FreeDeleter {
  void operator()(void* block) const { free(block); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

struct CloseDeleter {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, CloseDeleter>;

// `size` zeroed bytes plus one more, so that a text the library fills to the last byte is
// still terminated. Null when the memory cannot be had.
Buffer AllocateZeroed(unsigned int size) {
  const size_t bytes = static_cast<size_t>(size) + 1;
  if (bytes == 0) return Buffer();
  return Buffer(static_cast<char*>(calloc(bytes, 1)));
}

File OpenList(const char* name) { return File(fopen(name, "r")); }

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
  SplitString(list.get(), size < capacity ? size : capacity, &names);
  list.reset();

  for (std::string& name : names) {
    switch (Judge(name)) {
      case Verdict::kKeep:
        break;
      case Verdict::kDelete:
        if (m_ports.DelPort(name.data()) != ResultCode::kOk) return ResultCode::kGeneralFailure;
        break;
      case Verdict::kFail:
        return ResultCode::kGeneralFailure;
    }
  }
  return ResultCode::kOk;
}

CPortPruner::Verdict CPortPruner::Judge(std::string& name) {
  unsigned int portType = 0;
  if (m_ports.GetPortConfigNumber(name.data(), kPortTypeItem, &portType) != ResultCode::kOk ||
      portType != kExaminedPortType) {
    return Verdict::kKeep;
  }
  unsigned int deviceId = 0;
  if (m_ports.GetPortConfigNumber(name.data(), kDeviceIdItem, &deviceId) != ResultCode::kOk) return Verdict::kKeep;
  const Verdict byDeviceId = JudgeDeviceId(deviceId);
  return byDeviceId == Verdict::kDelete ? JudgeDeviceName(name) : byDeviceId;
}

// kKeep when "VBZR.txt" lists the device ID, kDelete when it does not (the name decides).
CPortPruner::Verdict CPortPruner::JudgeDeviceId(unsigned int deviceId) {
  File idList = OpenList(KitLists::kDeviceIdList);
  if (!idList) return Verdict::kFail;
  return KitLists::ListsDeviceId(idList.get(), deviceId) ? Verdict::kKeep : Verdict::kDelete;
}

CPortPruner::Verdict CPortPruner::JudgeDeviceName(std::string& name) {
  unsigned int size = 0;
  if (m_ports.GetPortConfigString(name.data(), kDeviceNameItem, &size, nullptr) != ResultCode::kBufferTooSmall) {
    return Verdict::kDelete;
  }
  Buffer deviceName = AllocateZeroed(size);
  if (!deviceName) return Verdict::kFail;
  if (m_ports.GetPortConfigString(name.data(), kDeviceNameItem, &size, deviceName.get()) != ResultCode::kOk) {
    return Verdict::kDelete;
  }
  File modelList = OpenList(KitLists::kModelList);
  if (!modelList) return Verdict::kFail;
  const bool listed = KitLists::MatchesModelConstant(deviceName.get(), m_serviceVersion) ||
                      KitLists::ListsModel(modelList.get(), deviceName.get());
  return listed ? Verdict::kKeep : Verdict::kDelete;
}
