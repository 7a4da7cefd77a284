#include "platform/threads.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tamblo {

struct Mutex::Impl {
  std::mutex m;
};
Mutex::Mutex() : impl_(new Impl) {}
Mutex::~Mutex() = default;
void Mutex::lock() { impl_->m.lock(); }
void Mutex::unlock() { impl_->m.unlock(); }

struct CondVar::Impl {
  std::condition_variable cv;
};
CondVar::CondVar() : impl_(new Impl) {}
CondVar::~CondVar() = default;
void CondVar::Wait(Mutex& held) {
  std::unique_lock<std::mutex> lock(held.impl_->m, std::adopt_lock);
  impl_->cv.wait(lock);
  lock.release();  // still held, by the caller
}
void CondVar::WakeOne() { impl_->cv.notify_one(); }
void CondVar::WakeAll() { impl_->cv.notify_all(); }

namespace {

// The process's table of descriptors grown, while the process has one thread, to what a run's
// threads hold open at once (files read ahead, folders kept). Once threads share it, each
// growing waits for every processor to pass a quiescent point, milliseconds on a busy machine,
// while every thread that opens a file waits with it.
void GrowDescriptorTable() {
  constexpr rlim_t kDescriptors = 1024;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 128) return;
  const int highest = static_cast<int>(std::min(limit.rlim_cur, kDescriptors) - 1);
  if (::fcntl(highest, F_GETFD) != -1) return;  // in use: the table is that large already
  const int fd = ::open("/", O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  if (fd < highest && ::dup2(fd, highest) == highest) ::close(highest);
  ::close(fd);
}

}  // namespace

struct Thread::Impl {
  std::thread t;
};
Thread::Thread(std::function<void()> body) : impl_(new Impl) {
  static const bool grown = (GrowDescriptorTable(), true);
  (void)grown;
  try {
    impl_->t = std::thread(std::move(body));
  } catch (const std::system_error&) {
  }
}
Thread::~Thread() { Join(); }
bool Thread::started() const { return impl_->t.joinable(); }
void Thread::Join() {
  if (impl_->t.joinable()) impl_->t.join();
}

unsigned ProcessorCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

}  // namespace tamblo
