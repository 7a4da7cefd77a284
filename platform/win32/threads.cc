// The Win32 thread API: slim reader/writer locks held exclusively, condition variables,
// threads started by the C runtime so that it sets itself up for them.
#include "platform/threads.h"

#include <process.h>
#include <windows.h>

namespace tamblo {

struct Mutex::Impl {
  SRWLOCK lock = SRWLOCK_INIT;
};
Mutex::Mutex() : impl_(new Impl) {}
Mutex::~Mutex() = default;
void Mutex::lock() { ::AcquireSRWLockExclusive(&impl_->lock); }
void Mutex::unlock() { ::ReleaseSRWLockExclusive(&impl_->lock); }

struct CondVar::Impl {
  CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
};
CondVar::CondVar() : impl_(new Impl) {}
CondVar::~CondVar() = default;
// The last 0 says the lock is held exclusively, as Mutex::lock takes it. It is released during the
// sleep and held again on return. Wake-ups can be spurious, so a caller must test its condition
// again in a loop.
void CondVar::Wait(Mutex& held) {
  ::SleepConditionVariableSRW(&impl_->cv, &held.impl_->lock, INFINITE, 0);
}
void CondVar::WakeOne() { ::WakeConditionVariable(&impl_->cv); }
void CondVar::WakeAll() { ::WakeAllConditionVariable(&impl_->cv); }

struct Thread::Impl {
  // The new thread runs this object in place through a pointer, so it must outlive the thread; the
  // destructor joins before impl_ goes.
  std::function<void()> body;
  HANDLE handle = nullptr;
};

namespace {
unsigned __stdcall Start(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}
}  // namespace

Thread::Thread(std::function<void()> body) : impl_(new Impl) {
  impl_->body = std::move(body);
  const uintptr_t h = ::_beginthreadex(nullptr, 0, &Start, &impl_->body, 0, nullptr);
  // _beginthreadex returns 0 on failure, which leaves the handle null: started() is then false and
  // Join() returns at once.
  impl_->handle = reinterpret_cast<HANDLE>(h);
}
Thread::~Thread() { Join(); }
bool Thread::started() const { return impl_->handle != nullptr; }
void Thread::Join() {
  if (!impl_->handle) return;
  ::WaitForSingleObject(impl_->handle, INFINITE);
  ::CloseHandle(impl_->handle);
  // Cleared so that a second Join(), such as the destructor's, does not wait on a closed handle.
  impl_->handle = nullptr;
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, 0, so n ends at 3.
    for (; process; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace tamblo
