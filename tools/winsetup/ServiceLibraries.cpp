/*
 * Loads a library at run time and fills function pointers from the derived class's table of export
 * names and pointer addresses, the same table that Terminate clears them through.
 */
#include "ServiceLibraries.h"

#include "ResultCodes.h"

// Cannot release the library itself: the derived part is already gone and Unbind is pure here, so
// each derived destructor calls Terminate instead.
CLibraryBinding::~CLibraryBinding() = default;

unsigned int CLibraryBinding::Initialize(const winplat::WideString& path) {
  // Lets a repeated call replace the library without leaking the earlier handle.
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
  // Cleared before the library is freed, so no pointer is left into unloaded code.
  Unbind();
  if (m_library != nullptr) FreeLibrary(m_library);
  m_library = nullptr;
}

void* CLibraryBinding::Find(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

CServiceInterface::~CServiceInterface() { Terminate(); }

bool CServiceInterface::Bind() { return BindAll(Entries()); }

void CServiceInterface::Unbind() { ClearSymbols(Entries()); }

std::array<SymbolSlot, 3> CServiceInterface::Entries() {
  return {{{"BRD_Initialize", &BRD_Initialize},
           {"BRD_GetBRDVersion", &BRD_GetBRDVersion},
           {"BRD_Terminate", &BRD_Terminate}}};
}

CPortConfiguration::~CPortConfiguration() { Terminate(); }

bool CPortConfiguration::Bind() { return BindAll(Entries()); }

void CPortConfiguration::Unbind() { ClearSymbols(Entries()); }

std::array<SymbolSlot, 4> CPortConfiguration::Entries() {
  return {{{"BRD_EnumPortName", &BRD_EnumPortName},
           {"BRD_GetPortConfigNumber", &BRD_GetPortConfigNumber},
           {"BRD_GetPortConfigString", &BRD_GetPortConfigString},
           {"BRD_DelPort", &BRD_DelPort}}};
}
