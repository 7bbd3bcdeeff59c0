#include "PortInfoHandler.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>

extern void* g_hDllInstance;

namespace {

// The library takes non-const texts but does not change them.
char* Text(const char* text) { return const_cast<char*>(text); }

}  // namespace

CPortInfoHandler::CPortInfoHandler() : m_wrapper(g_hDllInstance), m_bestLevel(0) {}

CPortInfoHandler::~CPortInfoHandler() { CPortInfoHandler::Terminate(); }

unsigned int CPortInfoHandler::Initialize() { return m_wrapper.Initialize(); }

unsigned int CPortInfoHandler::Terminate() {
  for (CPortInfo* record : m_ports) delete record;
  m_ports.clear();
  m_wrapper.Terminate();
  return ResultCode::kOk;
}

unsigned int CPortInfoHandler::CreatePortInfo(unsigned int deviceClass) {
  unsigned int size = 0;
  unsigned int rc = m_wrapper.EnumPortName(nullptr, &size, nullptr);
  if (rc != ResultCode::kOk && rc != ResultCode::kBufferTooSmall) return rc;

  std::unique_ptr<char[]> names(new (std::nothrow) char[size == 0 ? 1 : size]);
  if (!names) return ResultCode::kGeneralFailure;
  rc = m_wrapper.EnumPortName(nullptr, &size, names.get());
  if (rc != ResultCode::kOk) return rc;

  unsigned int offset = 0;
  const char* cursor = names.get();
  while (offset < size && *cursor != '\0') {
    // A name that runs to the end of the list without its NUL is taken up to the end.
    const size_t length = strnlen(cursor, size - offset);
    const std::string name(cursor, length);
    unsigned int portType = 0, portClass = 0, deviceId = 0;
    std::string sln;
    std::string deviceName;
    if (GetPortInfo(name.c_str(), &portType, &portClass, &deviceId, &sln, &deviceName) == ResultCode::kOk &&
        portClass == deviceClass) {
      auto record = std::make_unique<CPortInfo>();
      record->SetInfo(name.c_str(), deviceId, deviceName.c_str(), sln.c_str(), portType);
      AddPortInfo(record.release());
    }
    cursor += length + 1;
    offset += static_cast<unsigned int>(length) + 1;
  }
  return ResultCode::kOk;
}

unsigned int CPortInfoHandler::ReadNumber(const char* portName, unsigned int item, unsigned int* value) {
  return m_wrapper.GetPortConfigNumber(nullptr, Text(portName), item, value);
}

unsigned int CPortInfoHandler::ReadString(const char* portName, unsigned int item, std::string* text) {
  text->clear();
  // Most texts fit the first area. A longer one is read again into an area of the size the
  // library names; a text that grew between the two calls is asked for once more.
  std::string area(kPortTextArea, '\0');
  for (int attempt = 0; attempt < kTextReadAttempts; ++attempt) {
    unsigned int size = static_cast<unsigned int>(area.size());
    const unsigned int rc = m_wrapper.GetPortConfigString(nullptr, Text(portName), item, &size, &area[0]);
    if (rc == ResultCode::kOk) {
      area.resize(strnlen(area.data(), area.size()));  // the library's terminator, or the whole area
      text->swap(area);
      return rc;
    }
    // A size no larger than the area offered cannot be met by asking again.
    if (rc != ResultCode::kBufferTooSmall || size <= area.size()) return rc;
    area.assign(size, '\0');
  }
  return ResultCode::kBufferTooSmall;
}

unsigned int CPortInfoHandler::GetPortInfo(const char* portName, unsigned int* portType, unsigned int* deviceClass,
                                           unsigned int* deviceId, std::string* sln, std::string* deviceName) {
  if (portName == nullptr || portType == nullptr || deviceClass == nullptr || deviceId == nullptr ||
      sln == nullptr || deviceName == nullptr) {
    return ResultCode::kGeneralFailure;
  }
  unsigned int rc = ReadNumber(portName, kItemPortType, portType);
  if (rc != ResultCode::kOk) return rc;
  rc = ReadNumber(portName, kItemDeviceClass, deviceClass);
  if (rc != ResultCode::kOk) return rc;
  const bool itemsOptional = *deviceClass == 1;
  rc = ReadNumber(portName, kItemDeviceId, deviceId);
  if (rc != ResultCode::kOk && !itemsOptional) return rc;
  rc = ReadString(portName, kItemDeviceName, deviceName);
  if (rc != ResultCode::kOk && !itemsOptional) return rc;
  ReadString(portName, kItemConnection, sln);  // a port without a connection has an empty one
  return ResultCode::kOk;
}

void CPortInfoHandler::AddPortInfo(CPortInfo* record) {
  if (record == nullptr) return;
  std::unique_ptr<CPortInfo> owned(record);  // freed again if the list cannot take it
  const std::string name = owned->GetPortName();
  auto position = m_ports.begin();
  while (position != m_ports.end() && (*position)->GetPortName().compare(name) <= 0) ++position;
  m_ports.insert(position, owned.get());
  owned.release();
}

bool CPortInfoHandler::SearchPortInfo(const char* identifier, std::string* portName) {
  if (identifier == nullptr || portName == nullptr) return false;
  for (const CPortInfo* record : m_ports) {
    if (strcasecmp(record->GetSLN().c_str(), identifier) == 0) {
      *portName = record->GetPortName();
      return true;
    }
  }
  return false;
}

unsigned int CPortInfoHandler::CreatePort(unsigned int deviceClass, unsigned int deviceId, const char* deviceName,
                                          const char* identifier, std::string* portName) {
  if (identifier == nullptr || portName == nullptr) return ResultCode::kBadArgument;
  // Room for the name before the port exists: once it does, nothing may fail for want of
  // memory and leave the port behind unreported.
  portName->reserve(kPortTextArea);
  char name[kPortTextArea] = "";
  unsigned int capacity = kPortTextArea;
  unsigned int rc = m_wrapper.AddPort(nullptr, &capacity, name);
  if (rc != ResultCode::kOk) return rc;
  name[kPortTextArea - 1] = '\0';

  rc = m_wrapper.SetPortConfigNumber(nullptr, name, kItemPortType, kManagedPortType);
  if (rc == ResultCode::kOk && deviceId != 0) {
    rc = m_wrapper.SetPortConfigNumber(nullptr, name, kItemDeviceId, deviceId);
  }
  if (rc == ResultCode::kOk && deviceName != nullptr) {
    rc = m_wrapper.SetPortConfigString(nullptr, name, kItemDeviceName, Text(deviceName));
  }
  if (rc == ResultCode::kOk) rc = m_wrapper.SetPortConfigString(nullptr, name, kItemConnection, Text(identifier));
  // The device class goes last: a port without it is never loaded by a registry, so a port
  // that failed half-way is deleted again rather than left behind.
  if (rc == ResultCode::kOk) rc = m_wrapper.SetPortConfigNumber(nullptr, name, kItemDeviceClass, deviceClass);
  if (rc != ResultCode::kOk) {
    m_wrapper.DelPort(nullptr, name);
    return rc;
  }
  *portName = name;
  return ResultCode::kOk;
}

unsigned int CPortInfoHandler::UpdatePort(const char* portName, const char* identifier) {
  return m_wrapper.SetPortConfigString(nullptr, Text(portName), kItemConnection, Text(identifier));
}
