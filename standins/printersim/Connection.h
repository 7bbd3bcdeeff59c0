// One open connection of the printer simulator and the thread that delivers its bytes.
//
// Bytes queued with Deliver reach the registered callback on the connection's own thread,
// in order, each chunk after its pause. Chatter (unsolicited bytes at an interval) flows
// while a callback is registered. UnRegisterCallback returns only when no callback is
// running and none will start (unless called from inside the callback itself). Stop ends
// the thread; the destructor stops it too. All methods are thread-safe.
#ifndef BRINDLE_STANDINS_PRINTERSIM_CONNECTION_H_
#define BRINDLE_STANDINS_PRINTERSIM_CONNECTION_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceCommApi.h"
#include "Scenario.h"

namespace printersim {

// The callback of BR_RegisterCallback (DeviceCommApi.h).
using Callback = BRCallback;

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(unsigned int handle, const Printer& printer);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  unsigned int Handle() const { return m_handle; }
  const Printer& Settings() const { return m_printer; }

  void RegisterCallback(Callback callback, void* context);
  void UnRegisterCallback();
  // Queues the chunks of a reply after everything queued before.
  void Deliver(const Reply& reply);
  // The power state for the next BR_GetProperty read.
  unsigned int ReadPower();
  void Stop();

 private:
  struct Pending {
    Clock::time_point due;
    std::string bytes;
  };
  void Run();

  const unsigned int m_handle;
  const Printer m_printer;
  const Clock::time_point m_opened;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  Callback m_callback = nullptr;
  void* m_context = nullptr;
  bool m_delivering = false;
  bool m_stopping = false;
  unsigned int m_powerReads = 0;
  std::deque<Pending> m_queue;
  Clock::time_point m_nextChatter;
  std::thread m_thread;  // last: started when everything else is ready
};

}  // namespace printersim

#endif  // BRINDLE_STANDINS_PRINTERSIM_CONNECTION_H_
