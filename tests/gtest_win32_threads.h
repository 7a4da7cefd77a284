// Forced into every translation unit that uses gtest in the Windows build. The win32 thread
// model of the mingw compilers has no std::mutex or std::condition_variable, which gtest's
// Notification is built on; gtest needs that class only to start threads of its own tests,
// and our tests start none, so a flag that is waited on by spinning serves.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
