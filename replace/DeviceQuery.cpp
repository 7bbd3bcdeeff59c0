// CDeviceIO: the model-name queries. Both send a fixed command, then poll the data event and
// re-parse everything received since the command on every arrival (DeviceReply.cpp).
#include "DeviceIO.h"
#include "DeviceReply.h"
#include "ResultCodes.h"

namespace {

constexpr unsigned char kOnlineQuery[] = {0x10, 0x14, 0x12, 0x00, 0x03, 0x1D, 0x49, 0x43, 0x1D, 0x49, 0x31};
constexpr unsigned char kOfflineQuery[] = {0x10, 0x14, 0x12, 0x00, 0x03, 0x10, 0x14, 0x12, 0x00, 0x00};
constexpr unsigned char kExtendedIdRequest[] = {0x1D, 0x49, 0x24};

constexpr unsigned int kSendTimeout = 0xFFFFFFFF;
constexpr unsigned int kDrainQuiet = 100;         // ms without new data that ends the drain
constexpr unsigned int kBufferLimit = 1023;       // more received bytes than this end the query
constexpr unsigned int kPollPause = 10;           // ms
constexpr unsigned int kPowerCheckInterval = 4999;  // ms; a check runs when more have passed
constexpr unsigned int kOverallLimit = 59999;       // ms; the query fails when more have passed

}  // namespace

// Time points of one query: its start (the command's send, once sent) and the last power
// check, on the object's clock.
class CDeviceIO::CQueryTimer {
 public:
  explicit CQueryTimer(CDeviceClock* clock) : m_clock(clock) { Restart(); }

  void Restart() { m_start = m_lastPowerCheck = m_clock->GetTickCount(); }
  bool OverallLimitPassed() const { return m_clock->GetTickCount() - m_start > kOverallLimit; }
  // True, and the check noted, when more than the check interval has passed since the last.
  bool PowerCheckDue() {
    const unsigned int now = m_clock->GetTickCount();
    if (now - m_lastPowerCheck <= kPowerCheckInterval) return false;
    m_lastPowerCheck = now;
    return true;
  }

 private:
  CDeviceClock* m_clock;
  unsigned int m_start = 0;
  unsigned int m_lastPowerCheck = 0;
};

unsigned int CDeviceIO::GetDeviceInfo(std::string* model, unsigned int* deviceId) {
  if (model == nullptr || deviceId == nullptr) return ResultCode::kBadArgument;
  if (m_handle == 0 || m_library == nullptr) return ResultCode::kGeneralFailure;
  const unsigned int rc = m_lock(m_handle);
  if (rc != ResultCode::kOk) return rc;
  // The device is unlocked however the exchange ends, also when an allocation fails in it.
  struct Unlock {
    CDeviceIO* device;
    ~Unlock() { device->m_unlock(device->m_handle); }
  } unlock{this};
  bool obtained = false;
  if (GetPortPower() != kPowerOnline) {
    obtained = OfflineGetPrinterModelName(model, deviceId) || GetPrinterModelName(model, deviceId);
  } else {
    obtained = GetPrinterModelName(model, deviceId);
  }
  return obtained ? ResultCode::kOk : ResultCode::kDeviceInfoNotObtained;
}

bool CDeviceIO::GetPrinterModelName(std::string* model, unsigned int* deviceId) {
  if (model == nullptr || deviceId == nullptr || m_send == nullptr) return false;
  CQueryTimer timer(m_clock);
  if (!Drain(timer) || !SendCommand(kOnlineQuery, sizeof kOnlineQuery)) return false;
  timer.Restart();
  bool nameReplySeen = false;
  return AwaitReplies(
      timer, [](unsigned int power) { return power != kPowerOff; },
      [&]() {
        const DeviceReply::OnlineScan scan =
            DeviceReply::ScanOnline(m_received.Bytes(), m_received.Length(), model, deviceId, &nameReplySeen);
        if (scan.end == DeviceReply::ScanEnd::kExtendedMarker && !RequestExtendedId(timer)) {
          return ScanOutcome::kFailed;
        }
        if (!scan.success) return ScanOutcome::kContinue;
        // A reply that began after the ID (a name in pieces) is waited for.
        return scan.end == DeviceReply::ScanEnd::kIncompleteReply ? ScanOutcome::kObtained : ScanOutcome::kSucceeded;
      });
}

bool CDeviceIO::OfflineGetPrinterModelName(std::string* model, unsigned int* deviceId) {
  if (model == nullptr || deviceId == nullptr || m_send == nullptr) return false;
  if (m_setProperty == nullptr || m_setProperty(m_handle, 0, 1, 1, 0) != ResultCode::kOk) return false;
  CQueryTimer timer(m_clock);
  if (!Drain(timer) || !SendCommand(kOfflineQuery, sizeof kOfflineQuery)) return false;
  timer.Restart();
  return AwaitReplies(
      timer, [](unsigned int power) { return power == kPowerOffline; },
      [&]() {
        return DeviceReply::ScanOffline(m_received.Bytes(), m_received.Length(), model, deviceId)
                   ? ScanOutcome::kSucceeded
                   : ScanOutcome::kContinue;
      });
}

template <typename Scan, typename PowerRule>
bool CDeviceIO::AwaitReplies(CQueryTimer& timer, PowerRule acceptedPower, Scan scan) {
  // Once a scan has obtained the device ID, a limit that ends the wait for the rest of the
  // replies still ends the query with success, with what the complete replies gave.
  bool obtained = false;
  for (;;) {
    if (ReceivedLength() > kBufferLimit || timer.OverallLimitPassed()) return obtained;
    if (timer.PowerCheckDue() && !acceptedPower(GetPortPower())) return obtained;
    if (!m_dataEvent.Wait(0)) {
      m_clock->Sleep(kPollPause);
      continue;
    }
    m_dataEvent.Reset();
    CLockEnter hold(&m_dataLock);
    const ScanOutcome outcome = scan();
    if (outcome == ScanOutcome::kObtained) obtained = true;
    if (outcome == ScanOutcome::kSucceeded || outcome == ScanOutcome::kFailed) {
      return outcome == ScanOutcome::kSucceeded;
    }
  }
}

bool CDeviceIO::RequestExtendedId(CQueryTimer& timer) {
  // The data lock is held: the callback waits for it, so nothing new arrives until we return.
  return Drain(timer) && SendCommand(kExtendedIdRequest, sizeof kExtendedIdRequest);
}

bool CDeviceIO::Drain(CQueryTimer& timer) {
  while (m_dataEvent.Wait(kDrainQuiet)) {
    if (timer.OverallLimitPassed()) return false;
    EmptyReceived();
  }
  EmptyReceived();
  return true;
}

void CDeviceIO::EmptyReceived() {
  CLockEnter hold(&m_dataLock);
  m_received = CData();
  m_dataEvent.Reset();
}

bool CDeviceIO::SendCommand(const unsigned char* bytes, unsigned int length) {
  unsigned int sent = 0;
  m_send(m_handle, m_mode, kSendTimeout, bytes, length, &sent);
  return sent >= length;
}

unsigned int CDeviceIO::ReceivedLength() {
  CLockEnter hold(&m_dataLock);
  return m_received.Length();
}
