// LogRate.h: lets a log line through at most once per period, counting the
// ones held back, so that a flood of refused clients cannot flood the log.
// Invariant: safe to call from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace qdb::server {

class LogRate {
 public:
  explicit LogRate(std::chrono::seconds period) : period_(period) {}

  // True when a line may be written now; *held_back is then the number of
  // lines refused since the last one that went through.
  bool Due(std::uint64_t* held_back) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (written_ && now - last_ < period_) {
      ++held_back_;
      return false;
    }
    written_ = true;
    last_ = now;
    *held_back = held_back_;
    held_back_ = 0;
    return true;
  }

 private:
  const std::chrono::seconds period_;
  std::mutex mutex_;
  bool written_ = false;                        // guarded by mutex_
  std::chrono::steady_clock::time_point last_;  // guarded by mutex_
  std::uint64_t held_back_ = 0;                 // guarded by mutex_
};

}  // namespace qdb::server
