// WorkerPool.h: the threads that run reader and writer thread bodies.
//
// Starting an operating-system thread per connection puts thread creation
// (and, on a busy or virtual machine, its long tail) in front of every answer;
// the pool keeps finished threads and hands them the next body instead. It
// grows whenever every thread is busy, so a body never waits for another
// one to end (a browser that holds its connection holds one thread, as a
// thread per connection would). Threads idle for a minute end, down to a
// small reserve. A thread that has just finished a body watches for the next
// one for a few microseconds before it sleeps: under load bodies come close
// together, and waking a sleeping thread costs more than the watch.
// Invariants:
//  (1) Submit never blocks and never fails: it starts a thread when none is idle.
//  (2) the destructor joins every thread; bodies still running are the
//      submitter's to end first (ThreadList::StopAll).
#ifndef DAEMON_WORKERPOOL_H
#define DAEMON_WORKERPOOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbald {

class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> job);

  std::size_t ThreadCount() const;

 private:
  void Work();
  bool Watch();
  void JoinEndedLocked();  // REQUIRES: mutex_ held

  static constexpr std::size_t kReserve = 16;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  std::atomic<std::size_t> queued_{0};      // jobs_.size(), readable without the lock
  std::size_t idle_ = 0;                    // guarded by mutex_
  std::size_t watching_ = 0;                // guarded by mutex_
  std::size_t live_ = 0;                    // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::vector<std::thread> threads_;        // guarded by mutex_
  std::vector<std::thread::id> ended_;      // guarded by mutex_; joined by the next Submit
};

}  // namespace nimbald

#endif
