// WorkerPool.cc: a growing pool of reusable threads.
#include "daemon/WorkerPool.h"

#include <chrono>

namespace nimbald {
namespace {

constexpr auto kIdleEnd = std::chrono::seconds(60);
constexpr auto kWatch = std::chrono::microseconds(100);

}  // namespace

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (std::thread& t : threads) t.join();
}

void WorkerPool::JoinEndedLocked() {
  for (std::thread::id id : ended_) {
    for (std::size_t i = 0; i < threads_.size(); ++i) {
      if (threads_[i].get_id() != id) continue;
      // It has left the lock for good; only its return remains.
      threads_[i].join();
      threads_[i] = std::move(threads_.back());
      threads_.pop_back();
      break;
    }
  }
  ended_.clear();
}

std::size_t WorkerPool::ThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

void WorkerPool::Submit(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
  queued_.store(jobs_.size(), std::memory_order_release);
  if (idle_ + watching_ >= jobs_.size()) {
    lock.unlock();
    ready_.notify_one();
    return;
  }
  JoinEndedLocked();
  ++live_;
  threads_.emplace_back([this] { Work(); });
}

// Watches for a job for a moment; true when one came. Counted as idle meanwhile, so that
// Submit does not start a thread for a job this one is about to take.
bool WorkerPool::Watch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++watching_;
  }
  auto end = std::chrono::steady_clock::now() + kWatch;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < end) {
    seen = queued_.load(std::memory_order_acquire) > 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  --watching_;
  return seen;
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      queued_.store(jobs_.size(), std::memory_order_release);
      lock.unlock();
      job();
      Watch();
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woken = ready_.wait_for(lock, kIdleEnd, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woken && live_ > kReserve) break;
  }
  --live_;
  if (!stopping_) ended_.push_back(std::this_thread::get_id());
}

}  // namespace nimbald
