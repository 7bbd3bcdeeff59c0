// CDeviceIO: the binding to the service's communication library and one connection to a
// device through it.
//
// States: Unloaded, then Loaded (Initialize), Open (Open), Loaded again (Close) and Unloaded
// (Terminate). Initialize binds all ten BR_ entry points or none; on a loaded object it
// terminates first. Terminate closes and unloads; it is safe to call again, and the
// destructor repeats it.
//
// Threads: every operation runs on the caller's thread, except PortConnectorEvent, which the
// library runs when it delivers received bytes, possibly on a thread of its own, at any time
// between the callback's registration in Open and the return of Close's unregistration. The
// received data is touched only under the data lock; lock order is the caller's locks, then
// the data lock, then CEvent::s_lock.
//
// Time: limits (120 s for Open, the queries' power checks and overall limits) are measured on
// the CDeviceClock given to the constructor, the system clock by default.
#ifndef BRINDLE_REPLACE_DEVICEIO_H_
#define BRINDLE_REPLACE_DEVICEIO_H_

#include <array>
#include <string>

#include "DeviceClock.h"
#include "DeviceCommApi.h"
#include "Event.h"
#include "Lock.h"
#include "SymbolBinder.h"

class CDeviceIO {
 public:
  // Event code of a callback that delivers received bytes.
  static constexpr unsigned int kReceivedData = DeviceCommApi::kReceivedData;
  // Power states returned by GetPortPower.
  static constexpr unsigned int kPowerOnline = 0;
  static constexpr unsigned int kPowerOffline = 1;
  static constexpr unsigned int kPowerOff = 2;

  // `clock` must outlive the object; null uses the system clock.
  explicit CDeviceIO(CDeviceClock* clock = nullptr);
  virtual ~CDeviceIO();
  CDeviceIO(const CDeviceIO&) = delete;
  CDeviceIO& operator=(const CDeviceIO&) = delete;

  // Loads the library at `path` (lazy and deep binding) and binds the ten entry points.
  // Returns 0; 0x80000003 for a null path; 0x20000005 when the library cannot be loaded or
  // lacks an entry point (the object then stays unloaded).
  virtual unsigned int Initialize(const char* path);
  // Opens the connection to `identifier` in `mode` and registers the callback. Retries for
  // up to 120 s, 100 ms apart, while the library answers "not yet" (0x40000004). Returns 0
  // (also when a connection is open already); 0x80000003 for a null identifier; 0x80000001
  // before Initialize or after a failed Open (the identifier stays stored); 0x80000006 when
  // time ran out; any other code of BR_Open, or BR_RegisterCallback's result, unchanged.
  virtual unsigned int Open(unsigned int mode, const char* identifier);
  // Asks the open device for its model name and device ID under BR_Lock: the offline query,
  // then the online one, unless the device is online (power state 0), when only the online
  // query runs. Returns 0 when a query succeeded; 0x80000003 for a null argument; 0x80000001
  // when no connection is open; BR_Lock's code when it fails; 0x40000003 when both failed.
  // On failure the outputs may have been written.
  virtual unsigned int GetDeviceInfo(std::string* model, unsigned int* deviceId);
  // Unregisters the callback (none comes after this) and closes the connection, if open.
  virtual void Close();
  // Close, then unload the library. Repeatable.
  virtual void Terminate();
  // The device's power state: kPowerOnline, kPowerOffline, or kPowerOff (also when the state
  // cannot be read).
  virtual unsigned int GetPortPower();
  // Whether a device is present at another connection: BR_IsPortAlive's code (0 or
  // 0x80000008 mean present), 0x80000008 when the library is not loaded, 0x80000003 for a
  // null identifier. Needs no open connection.
  virtual unsigned int IsPortAlive(const char* identifier);
  // Receiving end of the callback: appends the bytes of a kReceivedData event (with a
  // non-zero length and non-null data) to the received data and sets the data event; other
  // events are ignored. Returns 0.
  virtual unsigned int PortConnectorEvent(unsigned int code, unsigned int number, unsigned int* address,
                                          unsigned int length, unsigned char* data);
  // The online query. True when a device ID was obtained; the model name is written only if
  // a name reply arrived. A reply that has begun to arrive when the ID is known is waited for
  // (up to the query's limits), so a name that comes in pieces is taken whole. False at once
  // for a null argument or without a bound library.
  virtual bool GetPrinterModelName(std::string* model, unsigned int* deviceId);
  // The offline query; the same contract.
  virtual bool OfflineGetPrinterModelName(std::string* model, unsigned int* deviceId);

  // The callback registered with the library; forwards to the context's PortConnectorEvent
  // (returns 0 for a null context).
  static unsigned int PnPPortConnectorEvent(unsigned int code, unsigned int number, unsigned int* address,
                                            unsigned int length, unsigned char* data, void* context);

 private:
  // Shared frame of the queries (DeviceQuery.cpp).
  class CQueryTimer;
  // How a scan of the received data ends the wait: not yet; the device ID is obtained but a
  // reply is still arriving (wait for it); done with success; failed.
  enum class ScanOutcome { kContinue, kObtained, kSucceeded, kFailed };
  // Empties the received data while new bytes keep coming within 100 ms, then once more, so
  // that a query parses only what arrives after it began. False when bytes kept coming past
  // the query's overall limit.
  bool Drain(CQueryTimer& timer);
  void EmptyReceived();
  // Sends a command; true when every byte was sent.
  bool SendCommand(const unsigned char* bytes, unsigned int length);
  unsigned int ReceivedLength();
  // Polls for replies after a command was sent and runs `scan` (with the data lock held) on
  // every arrival, until it succeeds or fails, or a limit ends the query (with success when a
  // scan had obtained the device ID). `acceptedPower` tells whether a power state lets the
  // query go on.
  template <typename Scan, typename PowerRule>
  bool AwaitReplies(CQueryTimer& timer, PowerRule acceptedPower, Scan scan);
  // The extended-ID step of the online query, run with the data lock held.
  bool RequestExtendedId(CQueryTimer& timer);

  // The entry points in the order they are bound.
  std::array<SymbolSlot, 10> EntryPoints();

  CDeviceClock* m_clock;
  void* m_library = nullptr;
  DeviceCommApi::OpenFunction m_open = nullptr;
  DeviceCommApi::HandleFunction m_close = nullptr;
  DeviceCommApi::HandleFunction m_lock = nullptr;
  DeviceCommApi::HandleFunction m_unlock = nullptr;
  DeviceCommApi::SendFunction m_send = nullptr;
  DeviceCommApi::RegisterCallbackFunction m_registerCallback = nullptr;
  DeviceCommApi::UnRegisterCallbackFunction m_unRegisterCallback = nullptr;
  DeviceCommApi::GetPropertyFunction m_getProperty = nullptr;
  DeviceCommApi::SetPropertyFunction m_setProperty = nullptr;
  DeviceCommApi::IsPortAliveFunction m_isPortAlive = nullptr;
  std::string m_identifier;
  unsigned int m_mode = 0;
  unsigned int m_handle = 0;
  CData m_received;
  CLock m_dataLock;
  CEvent m_dataEvent;
};

#endif  // BRINDLE_REPLACE_DEVICEIO_H_
