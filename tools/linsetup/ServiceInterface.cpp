/*
 * Loads the service interface library, binds its entries through one table that clearing also
 * uses, and reads the version in a session that ReadVersion opens and closes itself.
 */
#include "ServiceInterface.h"

#include <dlfcn.h>

#include "Functions.h"
#include "ResultCodes.h"

CServiceInterface::~CServiceInterface() { CServiceInterface::Terminate(); }

unsigned int CServiceInterface::Initialize() {
  Terminate();
  for (const char* path : kLibraryPaths) {
    m_library = FUNCTIONS::LoadLibrary(path, RTLD_LAZY | RTLD_DEEPBIND);
    // The first path that loads is final: if that library lacks an entry, Initialize fails without
    // trying the next path.
    if (m_library != nullptr) break;
  }
  if (m_library == nullptr) return ResultCode::kGeneralFailure;
  if (!BindSymbols(m_library, Entries(), &FUNCTIONS::GetProcAddress)) {
    Terminate();
    return ResultCode::kGeneralFailure;
  }
  return ResultCode::kOk;
}

unsigned int CServiceInterface::Terminate() {
  FUNCTIONS::FreeLibrary(m_library);
  m_library = nullptr;
  ClearSymbols(Entries());
  return ResultCode::kOk;
}

std::array<SymbolSlot, 3> CServiceInterface::Entries() {
  return {{{"BRD_Initialize", &m_initialize}, {"BRD_GetBRDVersion", &m_getVersion}, {"BRD_Terminate", &m_terminate}}};
}

bool CServiceInterface::ReadVersion(unsigned int* version) {
  // The handle is tested first because m_initialize is null while nothing is loaded.
  if (m_library == nullptr || m_initialize() != 0) return false;
  *version = 0;
  m_getVersion(nullptr, version);
  m_terminate();
  return true;
}
