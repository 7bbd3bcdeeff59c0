#include "PortLibrary.h"

#include <dlfcn.h>

#include "Functions.h"
#include "ResultCodes.h"

CPortLibrary::~CPortLibrary() { CPortLibrary::Terminate(); }

unsigned int CPortLibrary::Initialize() {
  Terminate();
  m_library = FUNCTIONS::LoadLibrary(kLibraryPath, RTLD_LAZY | RTLD_DEEPBIND);
  if (m_library == nullptr) return ResultCode::kGeneralFailure;
  m_enumPortName =
      reinterpret_cast<PortConfigApi::EnumPortNameFunction>(FUNCTIONS::GetProcAddress(m_library, "BRD_EnumPortName"));
  m_getNumber = reinterpret_cast<PortConfigApi::GetPortConfigNumberFunction>(
      FUNCTIONS::GetProcAddress(m_library, "BRD_GetPortConfigNumber"));
  m_getString = reinterpret_cast<PortConfigApi::GetPortConfigStringFunction>(
      FUNCTIONS::GetProcAddress(m_library, "BRD_GetPortConfigString"));
  m_delPort = reinterpret_cast<PortConfigApi::DelPortFunction>(FUNCTIONS::GetProcAddress(m_library, "BRD_DelPort"));
  if (m_enumPortName == nullptr || m_getNumber == nullptr || m_getString == nullptr || m_delPort == nullptr) {
    Terminate();
    return ResultCode::kGeneralFailure;
  }
  return ResultCode::kOk;
}

unsigned int CPortLibrary::Terminate() {
  FUNCTIONS::FreeLibrary(m_library);
  m_library = nullptr;
  m_enumPortName = nullptr;
  m_getNumber = nullptr;
  m_getString = nullptr;
  m_delPort = nullptr;
  return ResultCode::kOk;
}

unsigned int CPortLibrary::EnumPortName(unsigned int* size, char* buffer) {
  return m_enumPortName(nullptr, size, buffer);
}

unsigned int CPortLibrary::GetPortConfigNumber(char* port, unsigned int item, unsigned int* value) {
  return m_getNumber(nullptr, port, item, value);
}

unsigned int CPortLibrary::GetPortConfigString(char* port, unsigned int item, unsigned int* size, char* buffer) {
  return m_getString(nullptr, port, item, size, buffer);
}

unsigned int CPortLibrary::DelPort(char* port) { return m_delPort(nullptr, port); }
