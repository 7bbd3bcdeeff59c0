// Several processes on one property file: writers loop Load + Set of their own entry, readers
// loop Load. Every Load that succeeds sees every entry, and afterwards every entry is still
// there with the values nobody changed; the file lock keeps each read and write whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Process.h"
#include "PropertyHandler.h"

namespace {

constexpr int kWriters = 4;
constexpr int kReaders = 2;
constexpr int kFixedEntries = 40;
constexpr auto kRunTime = std::chrono::seconds(3);

// Exit statuses of the workers.
enum Outcome { kFine = 0, kEntryMissing = 1, kSetFailed = 2, kNothingDone = 3 };

std::string Id(const char* prefix, int i) { return prefix + std::to_string(i); }

// Whether the store holds every entry of the file, the fixed ones with their values.
bool HoldsEveryEntry(CPropertyHandler& store) {
  unsigned int value = 0;
  for (int i = 0; i < kFixedEntries; ++i) {
    if (!store.Get(Id("fixed", i), &value) || value != static_cast<unsigned int>(i * 11)) return false;
  }
  for (int i = 0; i < kWriters; ++i) {
    if (!store.Get(Id("writer", i), &value)) return false;
  }
  return true;
}

// Loops `step` until the run time is over; the worker's outcome.
int Work(const std::function<int(int round)>& step) {
  const auto end = std::chrono::steady_clock::now() + kRunTime;
  int done = 0;
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    const int outcome = step(round);
    if (outcome == kFine) ++done;
    if (outcome != kFine && outcome != kNothingDone) return outcome;
  }
  return done > 0 ? kFine : kNothingDone;
}

TEST(StoreContention, WritersAndReadersOnOneFileLoseNothing) {
  testsupport::TempDir dir;
  const std::string path = dir.File("brd.setting");
  {
    CPropertyHandler seed;
    ASSERT_EQ(seed.Load(path.c_str()), 0x20000005);
    for (int i = 0; i < kFixedEntries; ++i) ASSERT_EQ(seed.Set(Id("fixed", i), static_cast<unsigned int>(i * 11)), 1);
    for (int i = 0; i < kWriters; ++i) ASSERT_EQ(seed.Set(Id("writer", i), 0u), 1);
  }

  std::vector<std::function<int(int)>> workers;
  for (int i = 0; i < kWriters; ++i) {
    workers.push_back([&path, i](int round) {
      CPropertyHandler store;
      if (store.Load(path.c_str()) != 0) return int{kNothingDone};  // the lock stayed taken
      if (!HoldsEveryEntry(store)) return int{kEntryMissing};
      return store.Set(Id("writer", i), static_cast<unsigned int>(round + 1)) ? int{kFine} : int{kSetFailed};
    });
  }
  for (int i = 0; i < kReaders; ++i) {
    workers.push_back([&path](int) {
      CPropertyHandler store;
      if (store.Load(path.c_str()) != 0) return int{kNothingDone};
      return HoldsEveryEntry(store) ? int{kFine} : int{kEntryMissing};
    });
  }
  std::vector<pid_t> children;
  for (const auto& worker : workers) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(Work(worker));
    children.push_back(child);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kFine) << (i < kWriters ? "writer " : "reader ") << i;
  }

  CPropertyHandler after;
  ASSERT_EQ(after.Load(path.c_str()), 0);
  EXPECT_TRUE(HoldsEveryEntry(after));
}

}  // namespace
