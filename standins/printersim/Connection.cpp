/*
 * Delivers queued byte chunks to a callback at their due times, from one thread per connection.
 * Callers change the callback, the queue or the stop flag under one mutex and signal the condition
 * variable, and the thread then works out anew what to do next. The mutex is released during the
 * callback, and a delivering flag tells other threads that one is still running. Power readings
 * are computed on the caller's thread and share only the mutex.
 */
#include "Connection.h"

#include <algorithm>
#include <vector>

namespace printersim {

Connection::Connection(unsigned int handle, const Printer& printer)
    : m_handle(handle), m_printer(printer), m_opened(Clock::now()), m_thread(&Connection::Run, this) {}

Connection::~Connection() { Stop(); }

void Connection::RegisterCallback(Callback callback, void* context) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_callback = callback;
  m_context = context;
  m_nextChatter = Clock::now() + std::chrono::milliseconds(m_printer.chatterIntervalMs);
  m_changed.notify_all();
}

void Connection::UnRegisterCallback() {
  std::unique_lock<std::mutex> hold(m_mutex);
  m_callback = nullptr;
  m_context = nullptr;
  // On the connection's own thread the wait would never end, because m_delivering is cleared only
  // after the callback returns.
  if (std::this_thread::get_id() == m_thread.get_id()) return;  // called from the callback
  m_changed.wait(hold, [this] { return !m_delivering; });
}

void Connection::Deliver(const Reply& reply) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // Pauses count from the last queued chunk: if that is due at 50 ms, chunks with pauses of 10 and
  // 20 are due at 60 and 80.
  Clock::time_point due = m_queue.empty() ? Clock::now() : std::max(Clock::now(), m_queue.back().due);
  for (const Chunk& chunk : reply) {
    due += std::chrono::milliseconds(chunk.delayMs);
    m_queue.push_back(Pending{due, chunk.bytes});
  }
  m_changed.notify_all();
}

unsigned int Connection::ReadPower() {
  std::lock_guard<std::mutex> hold(m_mutex);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_opened).count();
  const unsigned int read = m_powerReads++;
  // Each read takes the next entry and the last one repeats: {1, 2} gives 1, 2, 2. The list must
  // not be empty.
  unsigned int state = m_printer.power[std::min<size_t>(read, m_printer.power.size() - 1)];
  unsigned int latestChange = 0;
  for (const auto& [from, changed] : m_printer.powerFrom) {
    // The latest start time already reached wins over the list: with changes at 100 and 500 ms, a
    // read at 300 ms gets the one from 100.
    if (elapsed >= from && from >= latestChange) {
      latestChange = from;
      state = changed;
    }
  }
  return state;
}

void Connection::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_callback = nullptr;
    m_context = nullptr;
    m_stopping = true;
    m_changed.notify_all();
  }
  // After a first Stop the thread is no longer joinable, so the destructor may call Stop again.
  // The mutex is released before joining because Run needs it to leave its loop.
  if (!m_thread.joinable()) return;
  if (std::this_thread::get_id() == m_thread.get_id()) {
    m_thread.detach();
  } else {
    m_thread.join();
  }
}

void Connection::Run() {
  std::unique_lock<std::mutex> hold(m_mutex);
  while (!m_stopping) {
    const Clock::time_point now = Clock::now();
    const bool chattering = m_callback != nullptr && m_printer.chatterIntervalMs != 0;
    if (chattering && now >= m_nextChatter) {
      // Chatter queues behind waiting reply chunks, even ones due later, so it never overtakes
      // them.
      m_queue.push_back(Pending{now, m_printer.chatter});
      m_nextChatter = now + std::chrono::milliseconds(m_printer.chatterIntervalMs);
    }
    if (!m_queue.empty() && m_queue.front().due <= now) {
      std::vector<unsigned char> bytes(m_queue.front().bytes.begin(), m_queue.front().bytes.end());
      m_queue.pop_front();
      if (m_callback == nullptr || bytes.empty()) continue;  // nobody listens: the bytes are lost
      // Both are copied under the mutex, since another thread may replace them once it is
      // released. Unlocking lets the callback call this connection's methods without deadlock.
      const Callback callback = m_callback;
      void* const context = m_context;
      m_delivering = true;
      hold.unlock();
      callback(DeviceCommApi::kReceivedData, 0, nullptr, static_cast<unsigned int>(bytes.size()), bytes.data(),
               context);
      hold.lock();
      m_delivering = false;
      m_changed.notify_all();
      continue;
    }
    Clock::time_point wake = Clock::time_point::max();
    if (!m_queue.empty()) wake = m_queue.front().due;
    if (chattering) wake = std::min(wake, m_nextChatter);
    if (wake == Clock::time_point::max()) {
      m_changed.wait(hold);
    } else {
      // An early or spurious wake does no harm, as the loop checks everything again.
      m_changed.wait_until(hold, wake);
    }
  }
}

}  // namespace printersim
