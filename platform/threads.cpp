// SPDX-License-Identifier: MIT
#include "platform/threads.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

namespace xcf {

#if defined(_WIN32)

// The header holds these as plain void* so that it need not include windows.h; the casts below are
// only valid while the sizes agree.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*) &&
                  sizeof(HANDLE) == sizeof(void*),
              "Windows' lock, condition and thread handle are one pointer each");

namespace {
SRWLOCK* AsLock(void** lock) { return reinterpret_cast<SRWLOCK*>(lock); }
CONDITION_VARIABLE* AsCondition(void** condition) { return reinterpret_cast<CONDITION_VARIABLE*>(condition); }
}  // namespace

uint32_t UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The mask can come back as 0 for a process spread over several processor groups; the system's
  // count is used then.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    uint32_t count = 0;
    // Each step clears the lowest set bit, so a mask of binary 1011 takes three steps.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

Mutex::Mutex() { InitializeSRWLock(AsLock(&lock_)); }
// A slim lock holds no resource that would need releasing.
Mutex::~Mutex() = default;
void Mutex::Lock() { AcquireSRWLockExclusive(AsLock(&lock_)); }
void Mutex::Unlock() { ReleaseSRWLockExclusive(AsLock(&lock_)); }

Condition::Condition() { InitializeConditionVariable(AsCondition(&condition_)); }
Condition::~Condition() = default;
void Condition::Wait(Mutex* mutex) {
  // Releases the lock while asleep and holds it again on return. The last argument, 0, means the
  // lock is held exclusively, which is how Lock takes it.
  SleepConditionVariableSRW(AsCondition(&condition_), AsLock(&mutex->lock_), INFINITE, 0);
}
void Condition::NotifyOne() { WakeConditionVariable(AsCondition(&condition_)); }
void Condition::NotifyAll() { WakeAllConditionVariable(AsCondition(&condition_)); }

namespace {
// The entry lives inside the Thread object, which must therefore stay in place until run returns;
// the join in its destructor sees to that.
DWORD WINAPI RunThread(LPVOID entry) {
  const auto* what = static_cast<const Thread::Entry*>(entry);
  what->run(what->context);
  return 0;
}
}  // namespace

bool Thread::Start(void (*run)(void*), void* context) {
  // A second start before Join would overwrite the entry the running thread may still read, and
  // lose the handle needed to join it.
  if (started_) return false;
  entry_ = Entry{run, context};
  handle_ = CreateThread(nullptr, 0, RunThread, &entry_, 0, nullptr);
  started_ = handle_ != nullptr;
  return started_;
}

void Thread::Join() {
  if (!started_) return;
  WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  // Waiting does not free the handle, so it is closed here. Clearing started_ afterwards makes a
  // further Join do nothing and allows a new Start.
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  started_ = false;
}

#else

uint32_t UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  // The affinity mask may be narrower than the processors online, as under taskset. The call fails
  // when the kernel's mask does not fit cpu_set_t, and the online count serves instead.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<uint32_t>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

Mutex::Mutex() { pthread_mutex_init(&lock_, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(&lock_); }
void Mutex::Lock() { pthread_mutex_lock(&lock_); }
void Mutex::Unlock() { pthread_mutex_unlock(&lock_); }

Condition::Condition() { pthread_cond_init(&condition_, nullptr); }
Condition::~Condition() { pthread_cond_destroy(&condition_); }
// Unlocking and going to sleep are one atomic step, so a notification sent under the mutex is not
// lost in between. Callers recheck their condition in a loop, as wakeups may be spurious.
void Condition::Wait(Mutex* mutex) { pthread_cond_wait(&condition_, &mutex->lock_); }
void Condition::NotifyOne() { pthread_cond_signal(&condition_); }
void Condition::NotifyAll() { pthread_cond_broadcast(&condition_); }

namespace {
void* RunThread(void* entry) {
  const auto* what = static_cast<const Thread::Entry*>(entry);
  what->run(what->context);
  return nullptr;
}
}  // namespace

bool Thread::Start(void (*run)(void*), void* context) {
  if (started_) return false;
  entry_ = Entry{run, context};
  // On failure the contents of handle_ are undefined, so started_ is what tells Join whether there
  // is a thread to wait for.
  started_ = pthread_create(&handle_, nullptr, RunThread, &entry_) == 0;
  return started_;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(handle_, nullptr);
  started_ = false;
}

#endif

}  // namespace xcf
