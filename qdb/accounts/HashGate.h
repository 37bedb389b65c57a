// HashGate.h: bounds how many password hashes run at once, and lets the
// tries that carry no recent failure go first.
//
// Each hash takes tens of megabytes and about a tenth of a second, so a burst
// of logins waits here instead of exhausting memory. When hashing is busy, a
// waiting try marked `first` (see LoginRules.h) takes the next free slot
// before any other waiting try: a flood of guessers cannot hold a good login
// back for longer than the hashes already running.
// Invariants:
//  (1) at most `slots` holders at once;
//  (2) while a `first` try waits, no other try is let in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qdb::server {

class HashGate {
 public:
  explicit HashGate(int slots) : free_(slots) {}

  // Holds one slot for its lifetime; it waits for the slot, holding no lock.
  class Pass {
   public:
    Pass(HashGate& gate, bool first) : gate_(gate) { gate_.Acquire(first); }
    ~Pass() { gate_.Release(); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    HashGate& gate_;
  };

  // Slots granted so far (for tests: every check passes here).
  std::uint64_t granted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return granted_;
  }
  // Tries waiting for a slot now.
  int waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }

 private:
  void Acquire(bool first);
  void Release();

  std::mutex mutex_;
  std::condition_variable changed_;
  int free_;                   // guarded by mutex_
  int first_waiting_ = 0;      // guarded by mutex_
  int waiting_ = 0;            // guarded by mutex_
  std::uint64_t granted_ = 0;  // guarded by mutex_
};

}  // namespace qdb::server
