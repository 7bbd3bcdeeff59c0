// A CDeviceClock for tests: time moves only when the code under test sleeps (or, if asked, a
// fixed step at every reading), so limits of minutes pass in milliseconds. Each virtual sleep
// also sleeps a real fraction of its length, which gives other threads (the simulator's
// delivery thread) time to run. Readings start just before the 32-bit wrap, so every
// measured limit also crosses it.
#ifndef BRINDLE_TESTS_REPLACE_DEVICE_VIRTUALCLOCK_H_
#define BRINDLE_TESTS_REPLACE_DEVICE_VIRTUALCLOCK_H_

#include <atomic>
#include <chrono>
#include <thread>

#include "DeviceClock.h"

class VirtualClock final : public CDeviceClock {
 public:
  static constexpr unsigned int kStart = 0xFFFFF000u;

  // `realMicrosPerMilli`: real microseconds slept per virtual millisecond.
  explicit VirtualClock(unsigned int realMicrosPerMilli = 20) : m_realMicrosPerMilli(realMicrosPerMilli) {}

  unsigned int GetTickCount() override { return m_now.fetch_add(m_stepPerReading) + m_stepPerReading; }
  void Sleep(unsigned int milliseconds) override {
    m_now += milliseconds;
    std::this_thread::sleep_for(std::chrono::microseconds(milliseconds * m_realMicrosPerMilli));
  }

  // Virtual milliseconds passed since construction.
  unsigned int Elapsed() const { return m_now.load() - kStart; }
  void AdvancePerReading(unsigned int milliseconds) { m_stepPerReading = milliseconds; }

 private:
  const unsigned int m_realMicrosPerMilli;
  std::atomic<unsigned int> m_now{kStart};
  std::atomic<unsigned int> m_stepPerReading{0};
};

#endif  // BRINDLE_TESTS_REPLACE_DEVICE_VIRTUALCLOCK_H_
