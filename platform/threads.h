// SPDX-License-Identifier: MIT
// The little of threads the filter uses, over the platform's own: POSIX
// threads, or Windows' threads, slim locks and condition variables (so the
// DLL needs no threading runtime beside KERNEL32). Nothing here is global:
// whoever starts a thread joins it before the request returns.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace xcf {

// Processors this process may run on, at least 1.
uint32_t UsableProcessors();
// Threads that may run beside the caller's, one for each processor beyond
// its own, at most `most`.
inline uint32_t SpareProcessors(uint32_t most) {
  const uint32_t processors = UsableProcessors();
  const uint32_t spare = processors > 1 ? processors - 1 : 0;
  return spare < most ? spare : most;
}

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock();
  void Unlock();

 private:
  friend class Condition;
#if defined(_WIN32)
  void* lock_;  // an SRWLOCK, one pointer
#else
  pthread_mutex_t lock_;
#endif
};

// Holds a mutex for as long as it lives.
class MutexHold {
 public:
  explicit MutexHold(Mutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexHold() { mutex_->Unlock(); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex* mutex_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Waits on a mutex the caller holds; may wake without a notification.
  void Wait(Mutex* mutex);
  void NotifyOne();
  void NotifyAll();

 private:
#if defined(_WIN32)
  void* condition_;  // a CONDITION_VARIABLE, one pointer
#else
  pthread_cond_t condition_;
#endif
};

// One thread running run(context) until it returns.
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // False when the platform would not start it.
  bool Start(void (*run)(void*), void* context);
  // Waits for it to return; nothing when it never started.
  void Join();

  // What the started thread runs (the platform's thread function takes one pointer).
  struct Entry {
    void (*run)(void*);
    void* context;
  };

 private:
  Entry entry_{nullptr, nullptr};
  bool started_ = false;
#if defined(_WIN32)
  void* handle_ = nullptr;  // a HANDLE
#else
  pthread_t handle_{};
#endif
};

}  // namespace xcf
