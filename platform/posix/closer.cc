#include "platform/posix/closer.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace tamblo {
namespace {

// Each close waits a round trip of its own, so that several threads close side by side: as
// many as the readers keep files in flight would be needed to keep up with them all, but a
// close takes one request where a tag read takes three, and the closes that wait meanwhile
// are bounded by the files the run may hold open.
class Closer {
 public:
  static Closer& Get() {
    static Closer* closer = new Closer;  // never destroyed: its threads may still run at exit
    return *closer;
  }
  void SetMost(size_t most) {
    std::lock_guard<std::mutex> lock(m_);
    most_ = most;
  }
  void Hand(int fd) {
    {
      std::unique_lock<std::mutex> lock(m_);
      if (handed_ < most_ && Thread()) {
        waiting_.push_back(fd);
        ++handed_;
        cv_.notify_one();
        // More wait than threads are idle: one more closes side by side.
        if (waiting_.size() > idle_ && threads_ < kThreads) Start();
        return;
      }
    }
    ::close(fd);
  }
  void Finish() {
    std::unique_lock<std::mutex> lock(m_);
    done_cv_.wait(lock, [this] { return handed_ == 0; });
  }

 private:
  static constexpr size_t kThreads = 16;

  // Under the lock: a thread to close, started when there is none yet; false when none runs.
  bool Thread() {
    if (threads_ == 0) Start();
    return threads_ > 0;
  }
  // Under the lock.
  void Start() {
    if (failed_) return;
    try {
      std::thread([this] { Loop(); }).detach();
      ++threads_;
    } catch (...) {
      failed_ = true;  // the system gives no more threads: those running do the work
    }
  }
  void Loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return !waiting_.empty(); });
      --idle_;
      const int fd = waiting_.back();
      waiting_.pop_back();
      lock.unlock();
      ::close(fd);
      lock.lock();
      if (--handed_ == 0) done_cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_, done_cv_;
  std::vector<int> waiting_;
  size_t handed_ = 0;   // waiting or being closed
  size_t most_ = 0;
  size_t idle_ = 0;     // threads waiting for a descriptor
  size_t threads_ = 0;  // started
  bool failed_ = false;
};

}  // namespace

void CloseAside(int fd) { Closer::Get().Hand(fd); }

void SetMostClosingAside(size_t most) { Closer::Get().SetMost(most); }

void FinishClosingAside() { Closer::Get().Finish(); }

}  // namespace tamblo
