// CDeviceIO: binding, connection and callback. The model-name queries are in DeviceQuery.cpp.
#include "DeviceIO.h"

#include <dlfcn.h>

#include "Functions.h"
#include "ResultCodes.h"

namespace {

constexpr unsigned int kOpenTimeLimit = 120000;  // ms
constexpr unsigned int kOpenRetryPause = 100;    // ms

// The descriptor carries the array's pointer, so callers keep the array alive through the library
// call.
BRConnectionDescriptor MakeDescriptor(unsigned int mode, const char* const* parameters) {
  return BRConnectionDescriptor{DeviceCommApi::kDescriptorHeader, DeviceCommApi::kConnectionKind, mode, parameters};
}

}  // namespace

// The data event is manual-reset and starts unset: a wait that finds it set leaves it so until
// Reset is called.
CDeviceIO::CDeviceIO(CDeviceClock* clock)
    : m_clock(clock != nullptr ? clock : &CDeviceClock::System()), m_dataEvent(true, false) {}

CDeviceIO::~CDeviceIO() { CDeviceIO::Terminate(); }

unsigned int CDeviceIO::Initialize(const char* path) {
  if (path == nullptr) return ResultCode::kBadArgument;
  Terminate();
  // Deep binding makes the library prefer its own symbols to same-named ones already in the
  // process.
  m_library = FUNCTIONS::LoadLibrary(path, RTLD_LAZY | RTLD_DEEPBIND);
  if (m_library == nullptr) return ResultCode::kLibraryUnavailable;
  if (!BindSymbols(m_library, EntryPoints(), &FUNCTIONS::GetProcAddress)) {
    // m_library is already set here, so Terminate unloads it and clears the slots.
    Terminate();
    return ResultCode::kLibraryUnavailable;
  }
  return ResultCode::kOk;
}

unsigned int CDeviceIO::Open(unsigned int mode, const char* identifier) {
  if (identifier == nullptr) return ResultCode::kBadArgument;
  if (m_handle != 0) return ResultCode::kOk;
  if (m_open == nullptr || m_registerCallback == nullptr || !m_identifier.empty()) {
    return ResultCode::kGeneralFailure;
  }
  m_identifier = identifier;
  m_mode = mode;
  const char* const parameters[] = {m_identifier.c_str()};
  BRConnectionDescriptor descriptor = MakeDescriptor(m_mode, parameters);

  const unsigned int start = m_clock->GetTickCount();
  // The unsigned difference survives a wrap of the tick count: from 4294967290 to 10 is 16 ms.
  // Only the start of an attempt is limited; a BR_Open call in progress is not cut short.
  while (m_clock->GetTickCount() - start <= kOpenTimeLimit) {
    unsigned int handle = 0;
    const unsigned int rc = m_open(&descriptor, &handle);
    if (rc == ResultCode::kOk) {
      m_handle = handle;
      break;
    }
    if (rc != ResultCode::kOpenNotYet) return rc;
    m_clock->Sleep(kOpenRetryPause);
  }
  // Zero marks "no connection", so a kOk answer that left the handle at 0 ends here too.
  if (m_handle == 0) return ResultCode::kNoConnection;
  return m_registerCallback(0, m_handle, &CDeviceIO::PnPPortConnectorEvent, this);
}

// The callback is unregistered first, while the handle is still open; zeroing m_handle makes a
// second Close return early.
void CDeviceIO::Close() {
  if (m_library == nullptr || m_handle == 0) return;
  m_unRegisterCallback(0, m_handle);
  m_close(m_handle);
  m_identifier.clear();
  m_handle = 0;
}

// Close comes first because it calls into the library; the pointers are cleared last so that none
// leads into unloaded code.
void CDeviceIO::Terminate() {
  Close();
  if (m_library == nullptr) return;
  FUNCTIONS::FreeLibrary(m_library);
  m_library = nullptr;
  ClearSymbols(EntryPoints());
}

// The slots hold the members' addresses, so one table serves both the binding in Initialize and
// the clearing in Terminate.
std::array<SymbolSlot, 10> CDeviceIO::EntryPoints() {
  return {{{"BR_Open", &m_open},
           {"BR_Close", &m_close},
           {"BR_Lock", &m_lock},
           {"BR_Unlock", &m_unlock},
           {"BR_Send", &m_send},
           {"BR_RegisterCallback", &m_registerCallback},
           {"BR_UnRegisterCallback", &m_unRegisterCallback},
           {"BR_GetProperty", &m_getProperty},
           {"BR_SetProperty", &m_setProperty},
           {"BR_IsPortAlive", &m_isPortAlive}}};
}

// A failed read counts as off, which ends either query at its next power check.
unsigned int CDeviceIO::GetPortPower() {
  if (m_getProperty == nullptr) return kPowerOff;
  unsigned int area[2] = {0, 0};
  if (m_getProperty(m_handle, 0, DeviceCommApi::kPowerProperty, area) != ResultCode::kOk) return kPowerOff;
  return area[0];
}

unsigned int CDeviceIO::IsPortAlive(const char* identifier) {
  if (identifier == nullptr) return ResultCode::kBadArgument;
  if (m_isPortAlive == nullptr) return ResultCode::kNoLivenessCheck;
  const char* const parameters[] = {identifier};
  BRConnectionDescriptor descriptor = MakeDescriptor(0, parameters);
  return m_isPortAlive(&descriptor);
}

unsigned int CDeviceIO::PortConnectorEvent(unsigned int code, unsigned int /*number*/, unsigned int* /*address*/,
                                           unsigned int length, unsigned char* data) {
  if (code != kReceivedData || length == 0 || data == nullptr) return 0;
  // Bytes and event change under one lock, so EmptyReceived, which takes it too, cannot clear the
  // signal of bytes it did not remove.
  CLockEnter hold(&m_dataLock);
  CData joined(m_received, data, length);
  if (joined.Length() == 0) return 0;  // no memory for the joined block: keep what we have
  m_received = joined;
  m_dataEvent.Set(true);
  return 0;
}

unsigned int CDeviceIO::PnPPortConnectorEvent(unsigned int code, unsigned int number, unsigned int* address,
                                              unsigned int length, unsigned char* data, void* context) {
  if (context == nullptr) return 0;
  return static_cast<CDeviceIO*>(context)->PortConnectorEvent(code, number, address, length, data);
}
