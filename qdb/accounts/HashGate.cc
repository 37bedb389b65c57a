// HashGate.cc: a counting gate with one priority.
#include "qdb/accounts/HashGate.h"

namespace qdb::server {

void HashGate::Acquire(bool first) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  if (first) {
    ++first_waiting_;
    changed_.wait(lock, [this] { return free_ > 0; });
    --first_waiting_;
  } else {
    changed_.wait(lock, [this] { return free_ > 0 && first_waiting_ == 0; });
  }
  --waiting_;
  --free_;
  ++granted_;
  // The last `first` try in: others may be waiting beside a free slot.
  if (first && first_waiting_ == 0 && free_ > 0) {
    lock.unlock();
    changed_.notify_all();
  }
}

void HashGate::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
  }
  // All waiters look: a `first` one among them must get the slot.
  changed_.notify_all();
}

}  // namespace qdb::server
