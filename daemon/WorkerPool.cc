// WorkerPool.cc: a growing pool of reusable threads with a stack of idle ones.
#include "daemon/WorkerPool.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace nimbald {
namespace {

constexpr std::time_t kIdleEndSeconds = 60;

// A worker's word. Only Submit and the destructor, under the pool's lock, move
// an idle worker on to kHanded or kStop; the worker itself moves to the others.
enum State : std::uint32_t { kBusy, kIdle, kHanded, kStop };

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is waited on in place");

std::uint32_t* Word(std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(&word);
}

// True when the wait ended by its time-out.
bool FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::time_t seconds) {
  struct timespec relative = {seconds, 0};
  long r = ::syscall(SYS_futex, Word(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
  return r == -1 && errno == ETIMEDOUT;
}

void FutexWake(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

struct WorkerPool::Worker {
  std::atomic<std::uint32_t> state{kHanded};
  std::function<void()> job;  // written before state becomes kHanded, read after
  std::thread thread;
};

WorkerPool::WorkerPool() = default;

WorkerPool::~WorkerPool() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Worker* w : idle_) {
      w->state.store(kStop, std::memory_order_release);
      FutexWake(w->state);
    }
    idle_.clear();
    workers.swap(workers_);
  }
  for (auto& w : workers) {
    if (w->thread.joinable()) w->thread.join();
  }
}

void WorkerPool::JoinEndedLocked() {
  for (Worker* ended : ended_) {
    // It has left the lock for good; only its return remains.
    ended->thread.join();
    spare_.push_back(ended);
  }
  ended_.clear();
}

std::size_t WorkerPool::LiveLocked() const {
  return workers_.size() - ended_.size() - spare_.size();
}

std::size_t WorkerPool::ThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return LiveLocked();
}

std::size_t WorkerPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

void WorkerPool::Submit(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!idle_.empty()) {
    Worker* w = idle_.back();
    idle_.pop_back();
    w->job = std::move(job);
    w->state.store(kHanded, std::memory_order_release);
    lock.unlock();
    // Outside the lock, so that workers going idle meanwhile need not wait for
    // this call. The record stays valid: records are reused, never freed,
    // while the pool lives, and a wake-up that comes late is only spurious.
    // A worker that has not begun to wait yet sees kHanded and never sleeps.
    FutexWake(w->state);
    return;
  }
  JoinEndedLocked();
  Worker* w = nullptr;
  if (!spare_.empty()) {
    w = spare_.back();
    spare_.pop_back();
  } else {
    workers_.push_back(std::make_unique<Worker>());
    w = workers_.back().get();
  }
  w->job = std::move(job);
  w->state.store(kHanded, std::memory_order_relaxed);
  w->thread = std::thread([this, w] { Work(w); });
}

void WorkerPool::Work(Worker* self) {
  do {
    std::function<void()> job = std::move(self->job);
    self->job = nullptr;
    job();
  } while (AwaitJob(*self));
}

bool WorkerPool::AwaitJob(Worker& self) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    self.state.store(kIdle, std::memory_order_relaxed);
    idle_.push_back(&self);
  }
  while (true) {
    std::uint32_t state = self.state.load(std::memory_order_acquire);
    if (state == kHanded) {
      self.state.store(kBusy, std::memory_order_relaxed);
      return true;
    }
    if (state == kStop) return false;
    if (!FutexWait(self.state, kIdle, kIdleEndSeconds)) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Handing over happens under the lock: still idle here means still on the stack.
    if (self.state.load(std::memory_order_acquire) != kIdle) continue;
    if (LiveLocked() <= kReserve) continue;
    idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
    ended_.push_back(&self);
    return false;
  }
}

}  // namespace nimbald
