// CPortLibrary: linsetup's binding to the service's port configuration library
// "/opt/norde/brindle/libportconfig.so", limited to the four functions the tool calls.
//
// Initialize loads the library with lazy and deep binding and resolves BRD_EnumPortName,
// BRD_GetPortConfigNumber, BRD_GetPortConfigString and BRD_DelPort: all of them, or the object
// stays unloaded. The forwarding methods pass the library's results through unchanged and
// give the null first argument themselves; they must only be called while loaded. Terminate
// unloads; the destructor repeats it. One thread at a time.
#ifndef BRINDLE_TOOLS_LINSETUP_PORTLIBRARY_H_
#define BRINDLE_TOOLS_LINSETUP_PORTLIBRARY_H_

#include <array>

#include "PortConfigApi.h"
#include "SymbolBinder.h"

class CPortLibrary {
 public:
  static constexpr char kLibraryPath[] = "/opt/norde/brindle/libportconfig.so";

  CPortLibrary() = default;
  virtual ~CPortLibrary();
  CPortLibrary(const CPortLibrary&) = delete;
  CPortLibrary& operator=(const CPortLibrary&) = delete;

  // 0 when loaded and bound; 0x80000001 when the library is missing or lacks a function.
  virtual unsigned int Initialize();
  // Unloads the library if loaded. Returns 0; safe to call repeatedly.
  virtual unsigned int Terminate();

  unsigned int EnumPortName(unsigned int* size, char* buffer);
  unsigned int GetPortConfigNumber(char* port, unsigned int item, unsigned int* value);
  unsigned int GetPortConfigString(char* port, unsigned int item, unsigned int* size, char* buffer);
  unsigned int DelPort(char* port);

 private:
  // The functions in the order they are bound.
  std::array<SymbolSlot, 4> Functions();

  void* m_library = nullptr;
  PortConfigApi::EnumPortNameFunction m_enumPortName = nullptr;
  PortConfigApi::GetPortConfigNumberFunction m_getNumber = nullptr;
  PortConfigApi::GetPortConfigStringFunction m_getString = nullptr;
  PortConfigApi::DelPortFunction m_delPort = nullptr;
};

#endif  // BRINDLE_TOOLS_LINSETUP_PORTLIBRARY_H_
