#include "ServiceInterface.h"

#include <dlfcn.h>

#include "Functions.h"
#include "ResultCodes.h"

CServiceInterface::~CServiceInterface() { CServiceInterface::Terminate(); }

unsigned int CServiceInterface::Initialize() {
  Terminate();
  for (const char* path : kLibraryPaths) {
    m_library = FUNCTIONS::LoadLibrary(path, RTLD_LAZY | RTLD_DEEPBIND);
    if (m_library != nullptr) break;
  }
  if (m_library == nullptr) return ResultCode::kGeneralFailure;
  m_initialize = reinterpret_cast<BrdIfApi::InitializeFunction>(FUNCTIONS::GetProcAddress(m_library, "BRD_Initialize"));
  m_getVersion =
      reinterpret_cast<BrdIfApi::GetVersionFunction>(FUNCTIONS::GetProcAddress(m_library, "BRD_GetBRDVersion"));
  m_terminate = reinterpret_cast<BrdIfApi::TerminateFunction>(FUNCTIONS::GetProcAddress(m_library, "BRD_Terminate"));
  if (m_initialize == nullptr || m_getVersion == nullptr || m_terminate == nullptr) {
    Terminate();
    return ResultCode::kGeneralFailure;
  }
  return ResultCode::kOk;
}

unsigned int CServiceInterface::Terminate() {
  FUNCTIONS::FreeLibrary(m_library);
  m_library = nullptr;
  m_initialize = nullptr;
  m_getVersion = nullptr;
  m_terminate = nullptr;
  return ResultCode::kOk;
}

bool CServiceInterface::ReadVersion(unsigned int* version) {
  if (m_library == nullptr || m_initialize() != 0) return false;
  *version = 0;
  m_getVersion(nullptr, version);
  m_terminate();
  return true;
}
