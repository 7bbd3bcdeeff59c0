// CServiceInterface: linsetup's binding to the service interface library libbrdif.so, which
// reports the installed service version.
//
// Initialize loads the library from "/opt/norde/brindle/libbrdif.so", or when that fails from
// "/opt/norde_brd/brindle/libbrdif.so", with lazy and deep binding, and resolves
// BRD_Initialize, BRD_GetBRDVersion and BRD_Terminate: all of them, or the object stays
// unloaded. Terminate unloads; the destructor repeats it. One thread at a time.
#ifndef BRINDLE_TOOLS_LINSETUP_SERVICEINTERFACE_H_
#define BRINDLE_TOOLS_LINSETUP_SERVICEINTERFACE_H_

#include <array>

#include "BrdIfApi.h"
#include "SymbolBinder.h"

class CServiceInterface {
 public:
  static constexpr const char* kLibraryPaths[] = {"/opt/norde/brindle/libbrdif.so",
                                                  "/opt/norde_brd/brindle/libbrdif.so"};

  CServiceInterface() = default;
  virtual ~CServiceInterface();
  CServiceInterface(const CServiceInterface&) = delete;
  CServiceInterface& operator=(const CServiceInterface&) = delete;

  // 0 when loaded and bound; 0x80000001 when neither path gives a library with all three
  // entries (nothing stays loaded).
  virtual unsigned int Initialize();
  // Unloads the library if loaded. Returns 0; safe to call repeatedly.
  virtual unsigned int Terminate();

  // Calls BRD_Initialize; when it returns 0, sets *version to 0, calls
  // BRD_GetBRDVersion(0, version) (whose own result is not examined) and BRD_Terminate, and
  // returns true. False, with *version unchanged, when not loaded or when BRD_Initialize
  // fails (BRD_Terminate is then not called).
  bool ReadVersion(unsigned int* version);

 private:
  // The entries in the order they are bound.
  std::array<SymbolSlot, 3> Entries();

  void* m_library = nullptr;
  BrdIfApi::InitializeFunction m_initialize = nullptr;
  BrdIfApi::GetVersionFunction m_getVersion = nullptr;
  BrdIfApi::TerminateFunction m_terminate = nullptr;
};

#endif  // BRINDLE_TOOLS_LINSETUP_SERVICEINTERFACE_H_
