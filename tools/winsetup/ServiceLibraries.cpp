#include "ServiceLibraries.h"

#include "ResultCodes.h"

CLibraryBinding::~CLibraryBinding() = default;

unsigned int CLibraryBinding::Initialize(const winplat::WideString& path) {
  Terminate();
  m_library = LoadLibraryW(path.c_str());
  if (m_library == nullptr) return ResultCode::kGeneralFailure;
  if (!Bind()) {
    Terminate();
    return ResultCode::kGeneralFailure;
  }
  return ResultCode::kOk;
}

void CLibraryBinding::Terminate() {
  Unbind();
  if (m_library != nullptr) FreeLibrary(m_library);
  m_library = nullptr;
}

FARPROC CLibraryBinding::Find(const char* name) const { return GetProcAddress(m_library, name); }

CServiceInterface::~CServiceInterface() { Terminate(); }

bool CServiceInterface::Bind() {
  BRD_Initialize = winplat::ProcAs<BrdInitializeFunction>(Find("BRD_Initialize"));
  BRD_GetBRDVersion = winplat::ProcAs<BrdGetVersionFunction>(Find("BRD_GetBRDVersion"));
  BRD_Terminate = winplat::ProcAs<BrdTerminateFunction>(Find("BRD_Terminate"));
  return BRD_Initialize != nullptr && BRD_GetBRDVersion != nullptr && BRD_Terminate != nullptr;
}

void CServiceInterface::Unbind() {
  BRD_Initialize = nullptr;
  BRD_GetBRDVersion = nullptr;
  BRD_Terminate = nullptr;
}

CPortConfiguration::~CPortConfiguration() { Terminate(); }

bool CPortConfiguration::Bind() {
  BRD_EnumPortName = winplat::ProcAs<BrdEnumPortNameFunction>(Find("BRD_EnumPortName"));
  BRD_GetPortConfigNumber = winplat::ProcAs<BrdGetPortConfigNumberFunction>(Find("BRD_GetPortConfigNumber"));
  BRD_GetPortConfigString = winplat::ProcAs<BrdGetPortConfigStringFunction>(Find("BRD_GetPortConfigString"));
  BRD_DelPort = winplat::ProcAs<BrdDelPortFunction>(Find("BRD_DelPort"));
  return BRD_EnumPortName != nullptr && BRD_GetPortConfigNumber != nullptr && BRD_GetPortConfigString != nullptr &&
         BRD_DelPort != nullptr;
}

void CPortConfiguration::Unbind() {
  BRD_EnumPortName = nullptr;
  BRD_GetPortConfigNumber = nullptr;
  BRD_GetPortConfigString = nullptr;
  BRD_DelPort = nullptr;
}
