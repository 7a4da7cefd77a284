// Threads for the run's work ahead. They come from the host of the build: the Windows
// compilers here have no std::thread.
#pragma once

#include <functional>
#include <memory>

namespace tamblo {

/// A lock that one thread holds at a time. Not recursive.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class CondVar;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Holds a Mutex for its own lifetime.
class Lock {
 public:
  explicit Lock(Mutex& m) : m_(m) { m_.lock(); }
  ~Lock() { m_.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Mutex& m_;
};

/// Waiting for a change made under a Mutex. Wait may also return without one, so it is called
/// in a loop that tests the change.
class CondVar {
 public:
  CondVar();
  ~CondVar();
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  /// `held` is held by the caller; it is let go while waiting and held again on return.
  void Wait(Mutex& held);
  void WakeOne();
  void WakeAll();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A thread running `body` from its start. Join waits for it to end; the destructor joins a
/// thread not joined yet. `body` must not let an exception leave.
class Thread {
 public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  /// False when the system gave no thread: `body` never runs.
  bool started() const;
  void Join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The processors this program may run on; at least 1.
unsigned ProcessorCount();

}  // namespace tamblo
