// The library-wide lock and its scoped holder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Lock.h"

namespace {

TEST(CLock, IsRecursiveAndFreeAfterAsManyUnlocks) {
  CLock lock;
  {
    CLockEnter outer(&lock);
    CLockEnter inner(&lock);  // the same thread may lock again
  }
  std::atomic<bool> acquired{false};
  // Another thread has to try, because this one could enter a recursive lock again even with an
  // unlock missing. A lock still held would leave join waiting.
  std::thread other([&] {
    CLockEnter hold(&lock);
    acquired = true;
  });
  other.join();
  EXPECT_TRUE(acquired);
}

TEST(CLock, HolderExcludesOtherThreads) {
  CLock lock;
  // A plain int, so that only the lock keeps increments from being lost.
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      CLockEnter hold(&lock);
      ++counter;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
}

TEST(CLockEnter, NullHolderNeitherLocksNorUnlocks) {
  CLockEnter nothing(nullptr);
  SUCCEED();
}

}  // namespace
