#include "platform/threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <new>
#include <vector>

namespace tamblo {

// A lock that the threads reading ahead take often, for a few instructions each time: one
// that is held spins a little before it sleeps, as its holder is most often about to let go,
// where sleeping at once costs two switches of the processor and a wake of the kernel's.
struct Mutex::Impl {
  pthread_mutex_t m;
  Impl() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~Impl() { pthread_mutex_destroy(&m); }
};
Mutex::Mutex() : impl_(new Impl) {}
Mutex::~Mutex() = default;
void Mutex::lock() { pthread_mutex_lock(&impl_->m); }
void Mutex::unlock() { pthread_mutex_unlock(&impl_->m); }

struct CondVar::Impl {
  pthread_cond_t cv;
  Impl() { pthread_cond_init(&cv, nullptr); }
  ~Impl() { pthread_cond_destroy(&cv); }
};
CondVar::CondVar() : impl_(new Impl) {}
CondVar::~CondVar() = default;
void CondVar::Wait(Mutex& held) { pthread_cond_wait(&impl_->cv, &held.impl_->m); }
void CondVar::WakeOne() { pthread_cond_signal(&impl_->cv); }
void CondVar::WakeAll() { pthread_cond_broadcast(&impl_->cv); }

namespace {

// The process's table of descriptors grown, while the process has one thread, to what a run's
// threads hold open at once (files read ahead, folders kept). Once threads share it, each
// growing waits for every processor to pass a quiescent point, milliseconds on a busy machine,
// while every thread that opens a file waits with it: a first run over 500,000 files, its
// window ahead holding three files a page, grew it past 1,024 in the run, and each of the five
// threads then opening a file waited 47 ms on average. A run's threads and window ahead hold
// up to 4,160 on a share, with its 128 threads (ReadAhead::FilesBesidePages and
// kFilesPerPageAhead), the folders kept and the files closed aside a few hundred more; the
// table takes 8 bytes a descriptor.
void GrowDescriptorTable() {
  constexpr rlim_t kDescriptors = 8192;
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

namespace {

// Stacks for the threads, made once and kept for the life of the process: glibc hands a stack
// it made itself back to the kernel as its thread ends, and on a machine of many processors
// that stops each one that ran a thread of the process (a TLB flush), while at a run's end all
// of its threads end at once. A stack of our own is left as it is, for the next thread.
class Stacks {
 public:
  static constexpr size_t kSize = size_t{8} << 20;  // as the main thread's; untouched, unused

  void* Take() {
    {
      std::lock_guard<std::mutex> hold(m_);
      if (!free_.empty()) {
        void* stack = free_.back();
        free_.pop_back();
        return stack;
      }
    }
    void* stack = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return nullptr;
    // A guard at its end, as glibc gives its own stacks: an overflow faults.
    if (::mprotect(stack, static_cast<size_t>(::sysconf(_SC_PAGESIZE)), PROT_NONE) != 0) {
      ::munmap(stack, kSize);
      return nullptr;
    }
    return stack;
  }
  // Kept even when memory runs out: a stack not kept is only lost.
  void Give(void* stack) {
    std::lock_guard<std::mutex> hold(m_);
    try {
      free_.push_back(stack);
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  std::mutex m_;
  std::vector<void*> free_;
};

Stacks& OurStacks() {
  static Stacks* stacks = new Stacks;  // never destroyed: threads may end after main returns
  return *stacks;
}

}  // namespace

struct Thread::Impl {
  std::function<void()> body;
  pthread_t t{};
  bool joinable = false;
  void* stack = nullptr;

  static void* Start(void* self) {
    static_cast<Impl*>(self)->body();
    return nullptr;
  }
};
Thread::Thread(std::function<void()> body) : impl_(new Impl) {
  static const bool grown = (GrowDescriptorTable(), true);
  (void)grown;
  impl_->body = std::move(body);
  impl_->stack = OurStacks().Take();
  if (!impl_->stack) return;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) {
    OurStacks().Give(impl_->stack);
    impl_->stack = nullptr;
    return;
  }
  const bool made = ::pthread_attr_setstack(&attr, impl_->stack, Stacks::kSize) == 0 &&
                    ::pthread_create(&impl_->t, &attr, &Impl::Start, impl_.get()) == 0;
  ::pthread_attr_destroy(&attr);
  if (made) {
    impl_->joinable = true;
  } else {
    OurStacks().Give(impl_->stack);
    impl_->stack = nullptr;
  }
}
Thread::~Thread() { Join(); }
bool Thread::started() const { return impl_->joinable; }
void Thread::Join() {
  if (!impl_->joinable) return;
  ::pthread_join(impl_->t, nullptr);
  impl_->joinable = false;
  OurStacks().Give(impl_->stack);  // the thread has ended: nothing runs on it any more
  impl_->stack = nullptr;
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
