// Bindings to the service's Windows libraries, each loaded from the service folder at run
// time. Initialize loads the library and looks up every entry the tool uses: 0 when all are
// there, 0x80000001 otherwise (the library is then released again). Terminate releases it
// and may be called any number of times; the destructor calls it.
#ifndef BRINDLE_TOOLS_WINSETUP_SERVICELIBRARIES_H_
#define BRINDLE_TOOLS_WINSETUP_SERVICELIBRARIES_H_

#include <array>

#include "BrdApi.h"
#include "SymbolBinder.h"
#include "WinPlat.h"

class CLibraryBinding {
 public:
  CLibraryBinding() = default;
  virtual ~CLibraryBinding();
  CLibraryBinding(const CLibraryBinding&) = delete;
  CLibraryBinding& operator=(const CLibraryBinding&) = delete;

  virtual unsigned int Initialize(const winplat::WideString& path);
  virtual void Terminate();

 protected:
  // Binds the entries of the loaded library; false, with none bound, when one is missing.
  virtual bool Bind() = 0;
  virtual void Unbind() = 0;
  // Binds `entries` from the loaded library in their order, all or none (SymbolBinder.h).
  template <typename Table>
  bool BindAll(const Table& entries) const {
    return BindSymbols(m_library, entries, &Find);
  }

 private:
  // GetProcAddress as the binder's lookup.
  static void* Find(void* library, const char* name);

  HMODULE m_library = nullptr;
};

// "BRDIF.DLL": the installed service's version.
class CServiceInterface : public CLibraryBinding {
 public:
  ~CServiceInterface() override;
  BrdInitializeFunction BRD_Initialize = nullptr;
  BrdGetVersionFunction BRD_GetBRDVersion = nullptr;
  BrdTerminateFunction BRD_Terminate = nullptr;

 protected:
  bool Bind() override;
  void Unbind() override;

 private:
  std::array<SymbolSlot, 3> Entries();
};

// "PortConfig.DLL": the service's ports.
class CPortConfiguration : public CLibraryBinding {
 public:
  ~CPortConfiguration() override;
  BrdEnumPortNameFunction BRD_EnumPortName = nullptr;
  BrdGetPortConfigNumberFunction BRD_GetPortConfigNumber = nullptr;
  BrdGetPortConfigStringFunction BRD_GetPortConfigString = nullptr;
  BrdDelPortFunction BRD_DelPort = nullptr;

 protected:
  bool Bind() override;
  void Unbind() override;

 private:
  std::array<SymbolSlot, 4> Entries();
};

#endif  // BRINDLE_TOOLS_WINSETUP_SERVICELIBRARIES_H_
