// CEvent's states and waits on one thread.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>

#include "Event.h"

namespace {

TEST(EventTest, ManualResetEventStaysSetUntilReset) {
  // The first argument chooses manual reset, the second the initial state. Wait(0) polls without
  // blocking.
  CEvent event(true, false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.IsSet(0));
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  // Set(false) clears the event as Reset does; Set(true) before it gives it something to clear.
  event.Set(true);
  event.Set(false);
  EXPECT_FALSE(event.Wait(0));
  EXPECT_EQ(event.GetReference(), &event);
}

TEST(EventTest, AutomaticResetEventIsConsumedByOneWait) {
  CEvent event(false, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(10));
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, PulseWithoutWaiterIsNotRemembered) {
  // This event starts set, so the failed wait shows that Pulse also leaves a set event reset.
  CEvent manual(true, true);
  manual.Pulse();
  EXPECT_FALSE(manual.Wait(0));
  CEvent automatic(false, false);
  automatic.Pulse();
  EXPECT_FALSE(automatic.Wait(0));
}

TEST(EventTest, TimedWaitOnAnUnsetEventTimesOut) {
  CEvent event(true, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(100));
  // The deadline drops the sub-millisecond part of now: allow that much early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(99));
}

TEST(EventTest, DeadlineLiesTheGivenTimeAheadAndIsNormalised) {
  // The values cover no delay, a carry into the seconds and a whole day. At .700 s past a second,
  // 999 ms gives 1.699 s, which must become one more second and 699000000 ns.
  for (unsigned long ms : {0ul, 1ul, 999ul, 1000ul, 1500ul, 86400000ul}) {
    timeval before{};
    gettimeofday(&before, nullptr);
    timespec deadline{};
    EXPECT_EQ(CEvent::getTimeout(&deadline, ms), &deadline);
    // The clock is read before the call, so the deadline can't lie below the target; the 50 ms
    // above it allow for time passing between the two readings.
    const long long target = before.tv_sec * 1000LL + before.tv_usec / 1000 + static_cast<long long>(ms);
    const long long got = deadline.tv_sec * 1000LL + deadline.tv_nsec / 1000000;
    EXPECT_GE(got, target) << ms;
    EXPECT_LE(got, target + 50) << ms;
    EXPECT_GE(deadline.tv_nsec, 0);
    EXPECT_LT(deadline.tv_nsec, 1000000000L);
    EXPECT_EQ(deadline.tv_nsec % 1000000, 0);
  }
}

TEST(EventTest, MultiWaitReportsTheFirstSignalledEventInOrder) {
  CEvent a(false, false), b(false, false), c(false, true), d(true, true), e(false, false);
  // Both c and d are set; the lower index wins, and only c is consumed, so the next call finds d
  // at 3.
  EXPECT_EQ(CEvent::Wait(0, &a, &b, &c, &d, &e), 2);
  EXPECT_FALSE(c.Wait(0));                       // automatic reset consumed by the report
  EXPECT_EQ(CEvent::Wait(0, &a, &b, &c, &d, &e), 3);
  EXPECT_EQ(CEvent::Wait(0, &a, &b, &c, &d, &e), 3);  // manual reset stays set
  d.Reset();
  EXPECT_EQ(CEvent::Wait(0, &a, &b, &c, &d, &e), -1);
  EXPECT_EQ(CEvent::Wait(20, &a, nullptr, &c), -1);
  e.Set();
  // Null pointers are skipped but keep their place, so e is still reported as 4.
  EXPECT_EQ(CEvent::Wait(0, nullptr, nullptr, nullptr, nullptr, &e), 4);
}

TEST(EventTest, MultiWaitOverAnArrayReportsAnIndex) {
  CEvent a(true, false), b(true, true);
  CEvent* events[] = {&a, nullptr, &b};
  // The null entry counts as index 1, which puts b at 2.
  EXPECT_EQ(CEvent::Wait(0, 3, events), 2);
  b.Reset();
  EXPECT_EQ(CEvent::Wait(10, 3, events), -1);
  // With no events to wait for, the call returns -1, as it does on a timeout.
  EXPECT_EQ(CEvent::Wait(0, 0, events), -1);
  EXPECT_EQ(CEvent::Wait(0, 3, nullptr), -1);
}

}  // namespace
