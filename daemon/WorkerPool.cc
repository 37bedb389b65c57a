// WorkerPool.cc: a growing pool of reusable threads with a stack of idle ones.
#include "daemon/WorkerPool.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace nimbald {
namespace {

constexpr std::time_t kIdleEndSeconds = 60;
constexpr auto kWatch = std::chrono::microseconds(100);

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

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

struct WorkerPool::Worker {
  std::atomic<std::uint32_t> state{kHanded};
  std::function<void()> job;  // written before state becomes kHanded, read after
  std::thread thread;
  bool watching = false;  // guarded by the pool's mutex_: idle, and not yet asleep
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

std::size_t WorkerPool::WatchingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return watching_;
}

void WorkerPool::Submit(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!idle_.empty()) {
    std::size_t pick = idle_.size() - 1;
    if (watching_ > 0 && !idle_[pick]->watching) {
      for (std::size_t i = pick; i-- > 0;) {
        if (idle_[i]->watching) {
          pick = i;
          break;
        }
      }
    }
    Worker* w = idle_[pick];
    idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(pick));
    w->job = std::move(job);
    w->state.store(kHanded, std::memory_order_release);
    // A watching worker sees the change without a wake-up: it stops watching
    // under the lock and only then waits on its word.
    bool asleep = !w->watching;
    lock.unlock();
    // Outside the lock, so that workers going idle meanwhile need not wait for
    // this call. The record stays valid: records are reused, never freed,
    // while the pool lives, and a wake-up that comes late is only spurious.
    if (asleep) FutexWake(w->state);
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

void WorkerPool::Watch(Worker& self) {
  auto end = std::chrono::steady_clock::now() + kWatch;
  for (unsigned spin = 1; self.state.load(std::memory_order_acquire) == kIdle; ++spin) {
    CpuRelax();
    if (spin % 64 == 0 && std::chrono::steady_clock::now() >= end) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  self.watching = false;
  --watching_;
}

bool WorkerPool::AwaitJob(Worker& self) {
  bool watch = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    self.state.store(kIdle, std::memory_order_relaxed);
    watch = watching_ < kWatchers;
    if (watch) ++watching_;
    self.watching = watch;
    idle_.push_back(&self);
  }
  if (watch) Watch(self);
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
