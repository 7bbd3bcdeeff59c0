/*
 * Loads the port library and fills four function pointers from one table, Functions(), which
 * binding and clearing share, so an entry added there is covered by both. The forwarding methods
 * call these pointers without a check, and the pointers are null until Initialize succeeds and
 * again after Terminate.
 */
#include "PortLibrary.h"

#include <dlfcn.h>

#include "Functions.h"
#include "ResultCodes.h"

CPortLibrary::~CPortLibrary() { CPortLibrary::Terminate(); }

unsigned int CPortLibrary::Initialize() {
  // Releases a library from an earlier call first; otherwise its handle would be lost when
  // m_library is overwritten.
  Terminate();
  m_library = FUNCTIONS::LoadLibrary(kLibraryPath, RTLD_LAZY | RTLD_DEEPBIND);
  if (m_library == nullptr) return ResultCode::kGeneralFailure;
  if (!BindSymbols(m_library, Functions(), &FUNCTIONS::GetProcAddress)) {
    Terminate();
    return ResultCode::kGeneralFailure;
  }
  return ResultCode::kOk;
}

unsigned int CPortLibrary::Terminate() {
  // The handle is null here on a first Initialize and on repeated calls.
  FUNCTIONS::FreeLibrary(m_library);
  m_library = nullptr;
  ClearSymbols(Functions());
  return ResultCode::kOk;
}

std::array<SymbolSlot, 4> CPortLibrary::Functions() {
  return {{{"BRD_EnumPortName", &m_enumPortName},
           {"BRD_GetPortConfigNumber", &m_getNumber},
           {"BRD_GetPortConfigString", &m_getString},
           {"BRD_DelPort", &m_delPort}}};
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
