// WorkerPool.h: the threads that run reader and writer thread bodies.
//
// Starting an operating-system thread per connection puts thread creation
// (and, on a busy or virtual machine, its long tail) in front of every answer;
// the pool keeps finished threads and hands them the next body instead. It
// grows whenever every thread is busy, so a body never waits for another
// one to end (a browser that holds its connection holds one thread, as a
// thread per connection would).
//
// Idle threads form a stack, and a body goes to the thread that became idle
// last: under light load one or two threads do all the work and stay warm in
// the caches and on their processors, while the rest sleep on and, after a
// minute without work, end (down to a small reserve). Each thread sleeps on
// its own word, so handing over a body wakes exactly that thread. An idle
// thread never spins: it sleeps at once, so an idle pool uses no processor
// time, and a busy machine's processors go to the work that is there.
// Invariants:
//  (1) Submit never blocks and never fails: it starts a thread when none is idle.
//  (2) a body submitted while a thread is idle goes to the idle thread that
//      became idle last.
//  (3) the destructor joins every thread; bodies still running are the
//      submitter's to end first (ThreadList::StopAll).
#ifndef DAEMON_WORKERPOOL_H
#define DAEMON_WORKERPOOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbald {

class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> job);

  // Threads alive, busy or idle.
  std::size_t ThreadCount() const;
  // Threads waiting for a body.
  std::size_t IdleCount() const;

  // Idle threads end only while more than this many threads are alive.
  static constexpr std::size_t kReserve = 16;

 private:
  struct Worker;

  void Work(Worker* self);
  // Waits until a body is handed to `self`; false when the thread is to end.
  bool AwaitJob(Worker& self);
  void JoinEndedLocked();          // REQUIRES: mutex_ held
  std::size_t LiveLocked() const;  // threads alive; REQUIRES: mutex_ held

  mutable std::mutex mutex_;
  std::vector<Worker*> idle_;                     // guarded by mutex_; back() became idle last
  std::vector<std::unique_ptr<Worker>> workers_;  // guarded by mutex_
  std::vector<Worker*> ended_;                    // guarded by mutex_; joined by the next Submit
  std::vector<Worker*> spare_;                    // guarded by mutex_; records of joined threads
  bool stopping_ = false;                         // guarded by mutex_
};

}  // namespace nimbald

#endif
