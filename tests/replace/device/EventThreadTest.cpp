// CEvent and CData across threads: wake-ups by Set and Pulse, multi-event waits woken from
// another thread, and buffers shared between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Event.h"

namespace {

TEST(EventThreadTest, SetFromAnotherThreadWakesAnEndlessWait) {
  CEvent event(false, false);
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(CEvent::kInfinite));
  setter.join();
}

TEST(EventThreadTest, PulseWakesWaitersAndLeavesTheEventReset) {
  CEvent event(true, false);
  std::atomic<int> woken{0};
  std::atomic<int> waiting{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      ++waiting;
      if (event.Wait(CEvent::kInfinite)) ++woken;
    });
  }
  // Pulse until every waiter is through: a pulse before a thread sleeps is not remembered.
  while (woken.load() < 3) {
    if (waiting.load() == 3) event.Pulse();
    std::this_thread::yield();
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventThreadTest, MultiWaitIsWokenBySettingOneOfItsEvents) {
  CEvent first(false, false), second(false, false);
  std::thread setter([&] { second.Set(); });
  int found = -1;
  while (found < 0) found = CEvent::Wait(CEvent::kInfinite, &first, &second);
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(second.Wait(0));
  setter.join();
}

TEST(EventThreadTest, SharedBlocksSurviveConcurrentCopiesAndReleases) {
  const unsigned char bytes[] = {9, 8, 7};
  CData shared(bytes, 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < 1000; ++i) {
        CData copy(shared);
        CData longer(copy, copy.Bytes(), 1);
        if (longer.Length() != 4 || longer.Bytes()[3] != 9) std::abort();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.Length(), 3u);
}

}  // namespace
