// The host's threads, locks and condition variables, on the real thread API of each build
// (under Wine for the Windows one).
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tamblo {
namespace {

// Threads that add under one lock lose no addition, and Join makes their work visible.
TEST(ThreadsTest, LockedAdditionsFromManyThreadsAllCount) {
  Mutex m;
  long total = 0;
  constexpr int kThreads = 8, kEach = 20000;
  {
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<Thread>([&] {
        for (int i = 0; i < kEach; ++i) {
          Lock hold(m);
          ++total;
        }
      }));
      ASSERT_TRUE(threads.back()->started());
    }
    threads[0]->Join();  // joined here, the others by their destructors
  }
  EXPECT_EQ(long{kThreads} * kEach, total);
}

// A one-place hand-over in both directions: every value arrives, in order, with each side
// waiting for the other.
TEST(ThreadsTest, HandOverThroughOnePlaceKeepsEveryValueInOrder) {
  Mutex m;
  CondVar changed;
  bool full = false;
  int place = 0;
  constexpr int kValues = 5000;
  Thread producer([&] {
    for (int v = 1; v <= kValues; ++v) {
      Lock hold(m);
      while (full) changed.Wait(m);
      place = v;
      full = true;
      changed.WakeOne();
    }
  });
  std::vector<int> got;
  for (int i = 0; i < kValues; ++i) {
    Lock hold(m);
    while (!full) changed.Wait(m);
    got.push_back(place);
    full = false;
    changed.WakeOne();
  }
  producer.Join();
  ASSERT_EQ(static_cast<size_t>(kValues), got.size());
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(i + 1, got[i]);
}

// WakeAll wakes every waiter, not one of them.
TEST(ThreadsTest, WakeAllReleasesEveryWaiter) {
  Mutex m;
  CondVar cv;
  bool open = false;
  int waiting = 0, passed = 0;
  constexpr int kThreads = 6;
  std::vector<std::unique_ptr<Thread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::make_unique<Thread>([&] {
      Lock hold(m);
      ++waiting;
      cv.WakeAll();
      while (!open) cv.Wait(m);
      ++passed;
    }));
  }
  {
    Lock hold(m);
    while (waiting < kThreads) cv.Wait(m);
    open = true;
    cv.WakeAll();
  }
  for (auto& t : threads) t->Join();
  EXPECT_EQ(kThreads, passed);
  EXPECT_GE(ProcessorCount(), 1u);
}

thread_local int mark = 0;

// Fills `levels` frames of 16 KiB of the stack with `value` and reads them back on return.
bool Deep(int levels, char value) {
  volatile char frame[16 << 10];
  for (size_t i = 0; i < sizeof frame; i += 512) frame[i] = value;
  bool kept = levels <= 1 || Deep(levels - 1, value);
  for (size_t i = 0; i < sizeof frame; i += 512) kept = kept && frame[i] == value;
  return kept;
}

// Threads started after others have ended each begin afresh: their thread-local values as the
// program gives them, and a stack of half a megabyte at least, however stacks are made and kept.
TEST(ThreadsTest, LaterThreadsStartWithFreshThreadLocalsAndADeepStack) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Mutex m;
    int fresh = 0, deep = 0;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < 4; ++t) {
      threads.push_back(std::make_unique<Thread>([&, t] {
        const bool was_fresh = mark == 0;
        mark = t + 1;
        const bool kept = Deep(32, static_cast<char>(round * 4 + t + 1));
        Lock hold(m);
        fresh += was_fresh;
        deep += kept;
      }));
      ASSERT_TRUE(threads.back()->started());
    }
    for (auto& t : threads) t->Join();
    EXPECT_EQ(4, fresh);
    EXPECT_EQ(4, deep);
  }
}

}  // namespace
}  // namespace tamblo
